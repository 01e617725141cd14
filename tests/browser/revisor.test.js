// The auditor package from the user's side: the buttons, the question, the
// success dialog with the file name and the red line for missing images, the
// error toast; and the written report opened from the unpacked folder, where
// every "Vis" link must reach its image.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost, launchBrowser, openApp, readYear, expectTrue, expectVisible, waitPage, goTo, toastLog } = require('../lib/harness.js');
const { revisorYear, writeReceipts } = require('../lib/revisor_year.js');

const dialog = (page) => page.$eval('#modal', (m) => ({
  hidden: m.hidden,
  title: m.querySelector('h2') && m.querySelector('h2').textContent,
  text: m.querySelector('.dlg > p') && m.querySelector('.dlg > p').textContent,
  bold: [...m.querySelectorAll('.dlg > p b')].map((b) => b.textContent),
  items: [...m.querySelectorAll('li')].map((li) => li.textContent),
  note: m.querySelector('.dlg > p.small') && m.querySelector('.dlg > p.small').textContent,
  buttons: [...m.querySelectorAll('.btns button')].map((b) => b.textContent),
}));
const waitDialog = (page, title) => waitPage(page, (t) => {
  const h = document.querySelector('#modal:not([hidden]) h2');
  return h && h.textContent === t;
}, title, `the dialog "${title}"`);

describe('revisorpakke i browseren', () => {
  let host, browser, page, fake, tmp;

  before(async () => {
    fake = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-revisor-bin-'));
    fs.writeFileSync(path.join(fake, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-revisor-unpack-'));
    host = await startHost({ years: { 2024: revisorYear() }, env: { PATH: fake + ':' + process.env.PATH } });
    writeReceipts(host.dataDir);
    browser = await launchBrowser();
    page = await openApp(browser, host, '#opsaetning');
  });

  after(async () => {
    if (browser) await browser.close();
    if (host) await host.stop();
    for (const d of [fake, tmp]) if (d) fs.rmSync(d, { recursive: true, force: true });
  });

  test('cancel makes nothing; a pending change is saved first; success shows the file and the red line', async () => {
    const revisorDir = path.join(host.dataDir, 'Revisor');
    await page.click('button:has-text("Lav revisorpakke")');
    await waitDialog(page, 'Lav revisorpakke');
    assert.deepEqual(await dialog(page), {
      hidden: false,
      title: 'Lav revisorpakke',
      text: 'Der laves én zip-fil med alt, hvad revisoren skal bruge for 2024:',
      bold: [],
      items: ['Resultatopgørelse, balance og kontokort (kan åbnes i en browser og udskrives)',
        'Alle posteringer, saldobalance, momsregnskab og fakturaer til Excel', 'Alle fakturaer og bilagsbilleder'],
      note: 'Revisoren skal ikke installere noget. Send zip-filen på mail, eller giv den på en USB-nøgle.',
      buttons: ['Annuller', 'Lav pakken'],
    });
    await page.click('#modal button:has-text("Annuller")');
    // The dialog answers as it closes. (A package made anyway would also show
    // as a second file in the folder below.)
    await expectVisible(page, '#modal', false);
    assert.equal(fs.existsSync(revisorDir), false);

    // A new name typed just before: the package and the saved year carry it.
    await page.fill('#opsNavn', 'Foreningen Frem & Co');
    await page.press('#opsNavn', 'Tab');
    await page.click('button:has-text("Lav revisorpakke")');
    await waitDialog(page, 'Lav revisorpakke');
    await page.click('#modal button:has-text("Lav pakken")');
    await waitDialog(page, 'Revisorpakken er klar');
    const done = await dialog(page);
    assert.deepEqual(done.bold, ['Revisorpakke Foreningen Frem _ Co 2024.zip', 'Revisor']);
    assert.deepEqual(done.buttons, ['OK']);
    assert.equal(done.text, 'Filen Revisorpakke Foreningen Frem _ Co 2024.zip er gemt i mappen Revisor, som nu er åbnet.' +
      'Vedhæft den i en mail til revisoren, eller kopiér den til en USB-nøgle.' +
      '2 bilag kunne ikke findes og er ikke med.');
    const red = await page.$eval('.rev-mangler', (e) => getComputedStyle(e).color);
    const [r, g, b] = red.match(/\d+/g).map(Number);
    assert.ok(r > 150 && g < 100 && b < 100, red);
    assert.equal(readYear(host, 2024).settings.forening, 'Foreningen Frem & Co');
    await page.click('#modal button:has-text("OK")');
    // Then the year is offered locked through 31 December; not now.
    await waitDialog(page, 'Lås 2024?');
    await page.click('#modal button:has-text("Ikke nu")');
    await expectTrue(() => page.$eval('#modal', (m) => m.hidden), 'the question answered');
    assert.equal(readYear(host, 2024).settings.laastTil, undefined);
    assert.deepEqual(fs.readdirSync(revisorDir), ['Revisorpakke Foreningen Frem _ Co 2024.zip']);
  });

  test('the report from the unpacked folder: every "Vis" link of an image in the package shows it', async () => {
    const zip = path.join(host.dataDir, 'Revisor', 'Revisorpakke Foreningen Frem _ Co 2024.zip');
    execFileSync('unzip', ['-q', zip, '-d', tmp]);
    // "LÆS MIG" names the folders the package holds and no other: the
    // receipts' folder, and no invoice folder in a year without invoices.
    const laesMig = fs.readFileSync(path.join(tmp, 'LÆS MIG.txt'), 'utf8');
    const named = ['bilag', 'fakturaer'].filter((d) => laesMig.includes(d + '\\'));
    const held = fs.readdirSync(tmp).filter((d) => fs.statSync(path.join(tmp, d)).isDirectory());
    assert.deepEqual(named, ['bilag']);
    assert.deepEqual(held, named);
    assert.match(laesMig, /Fakturaer 2024\.csv – årets fakturaer \(der er ingen i året\)\./);
    const report = await browser.context.newPage();
    try {
      await report.goto('file://' + path.join(tmp, 'Regnskab 2024.html'));
      assert.equal(await report.title(), 'Foreningen Frem & Co – Regnskab 2024');
      const links = await report.$$eval('a', (as) => as.filter((a) => a.textContent === 'Vis')
        .map((a) => ({ href: a.getAttribute('href'), url: a.href, target: a.target })));
      assert.equal(links.length, 17);
      assert.ok(links.every((l) => l.target === '_blank'));
      // Load every distinct target as an image the way the browser follows the link.
      const targets = [...new Set(links.map((l) => l.url))];
      const loaded = await report.evaluate((urls) => Promise.all(urls.map((u) => new Promise((res) => {
        const img = new Image();
        img.onload = () => res([u, img.naturalWidth]);
        img.onerror = () => res([u, 0]);
        img.src = u;
      }))), targets);
      const byHref = Object.fromEntries(links.map((l) => [l.href, loaded.find((x) => x[0] === l.url)[1]]));
      assert.deepEqual(byHref, {
        'bilag/2024_bilag-1.jpg': 24,
        'bilag/2024_kvittering æøå.png': 24,
        'bilag/2024_bilag-10.jpg': 24,
        // The two the host could not find are not in the package.
        'bilag/2024_findes-ikke.jpg': 0,
        'bilag/.._app.json': 0,
      });
      // The statements are there, their print header is not shown.
      assert.equal(await report.textContent('#resultat .rep-title'), 'Resultatopgørelse · Hele året 2024');
      assert.equal(await report.$eval('.print-head', (e) => getComputedStyle(e).display), 'none');
    } finally {
      await report.close();
    }
  });

  test('a host failure shows the error toast and no dialog', async () => {
    // A folder where the package should go makes the host fail.
    const target = path.join(host.dataDir, 'Revisor', 'Revisorpakke Foreningen Frem _ Co 2024.zip');
    fs.rmSync(target);
    fs.mkdirSync(path.join(target, 'x'), { recursive: true });
    await goTo(page, '#regnskab');
    await page.click('.page-head button:has-text("Revisorpakke")');
    await waitDialog(page, 'Lav revisorpakke');
    await page.click('#modal button:has-text("Lav pakken")');
    await expectTrue(async () => (await toastLog(page)).some((t) => t.startsWith('! Pakken kunne ikke laves: Kan ikke omdøbe ')), 'the error toast');
    assert.equal(await page.$eval('#modal', (m) => m.hidden), true);
  });
});
