// The new year's opening balances after a late posting in the old year: the
// treasurer starts 2027, goes back to 2026, books a late bank deposit, and
// 2027 then says that its opening balances are stale and carries them again.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startHost, launchBrowser, openApp, waitLoaded, readYear, waitYear, expectEqual, expectText, expectCount, toastMark, expectToast, goTo, waitPage,
} = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);

function year2026() {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Sejlklubben Vind', aar: 2026, bank: '48.000', kasse: '500' })));
  d.posteringer.push({ id: 1, bilag: 1, dato: '2026-03-01', konto: '1010', modkonto: 'Bank', beloeb: 346.5, momssats: 0, tekst: 'Kontingent' });
  return d;
}

const manualBackups = (host) => fs.readdirSync(path.join(host.dataDir, 'backup')).filter((f) => f.includes('_manuel_'));

let browser;
let host;
test.before(async () => {
  browser = await launchBrowser();
  host = await startHost({ years: { 2026: year2026() } });
});
test.after(async () => {
  if (browser) await browser.close();
  if (host) await host.stop();
});

test('a late deposit in the old year: the new year shows the difference and carries it again', async () => {
  const page = await openApp(browser, host, '#opsaetning');
  // Start 2027 from 2026.
  await page.click('text=Start regnskabsår 2027');
  let mark = await toastMark(page);
  await page.click('#modal button:text("Opret 2027")');
  // 2026 is not locked: a late deposit is coming.
  await expectText(page, '#modal h2', 'Lås 2026?');
  await page.click('#modal button:text("Ikke nu")');
  await expectToast(page, mark, 'Regnskabsår 2027 er oprettet');
  assert.deepEqual(readYear(host, 2027).settings.overfoert,
    { aar: 2026, likvide: { Bank: 48346.5, Kasse: 500, MobilePay: 0 }, konti: { 9010: 0, 9020: 0 }, moms: 0, resultat: 346.5 });
  // The check against 2026 has run (it keeps 2026's closing figures) and found nothing.
  await waitPage(page, () => aabningSlut && aabningSlut.aar === 2026, null, 'the check of the opening balances');
  assert.equal(await page.$('#aabningBanner'), null);
  // The treasurer corrects the cash box's opening balance by hand in 2027.
  await page.evaluate(() => { D.likvide[1].startsaldo = 475; changed(); });
  await waitYear(host, 2027, (d) => d.likvide[1].startsaldo === 475, 'the hand-typed figure');

  // Back to 2026, and a late deposit of 500 kr. into the bank.
  await page.goto(host.url + '#opsaetning');
  await waitLoaded(page);
  await page.waitForSelector('#opsAar');
  mark = await toastMark(page);
  await page.selectOption('#opsAar', '2026');
  await expectToast(page, mark, 'Regnskabsår 2026 er åbnet');
  await goTo(page, '#bogforing');
  await page.waitForSelector('#bogForm');
  await page.focus('#bKonto');
  await page.keyboard.type('donation');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.keyboard.type('500');
  await page.keyboard.press('Enter');
  await waitYear(host, 2026, (d) => d.posteringer.length === 2, 'the late deposit');

  // 2027 again: the notice names the difference and the hand-typed figure.
  await goTo(page, '#opsaetning');
  await page.waitForSelector('#opsAar');
  mark = await toastMark(page);
  await page.selectOption('#opsAar', '2027');
  await expectToast(page, mark, 'Regnskabsår 2027 er åbnet');
  await expectText(page, '#aabningBanner b', /^Åbningsbalancen for 2027 passer ikke med slutningen af 2026\.$/);
  const rows = () => page.$$eval('#aabningBanner tbody tr', (trs) => trs.map((tr) =>
    [tr.querySelector('input').checked, ...[...tr.cells].slice(1).map((c) => c.textContent)]));
  await expectEqual(rows, [
    [true, 'Bank', '48.846,50', '48.346,50', '500,00', ''],
    [false, 'Kasse', '500,00', '475,00', '25,00', 'rettet i hånden (overført var 500,00) – overskrives'],
  ]);
  // It stays in every view until settled.
  await goTo(page, '#overblik');
  await expectText(page, '.page-head h1', 'Overblik');
  assert.ok(await page.isVisible('#aabningBanner'));

  const backupsBefore = manualBackups(host).length;
  mark = await toastMark(page);
  await page.click('#aabningOverfoer');
  await expectToast(page, mark, 'Saldi fra 2026 er overført igen');
  const d = readYear(host, 2027);
  assert.deepEqual(d.likvide.map((l) => [l.navn, l.startsaldo]), [['Bank', 48846.5], ['Kasse', 475], ['MobilePay', 0]]);
  assert.deepEqual(d.settings.overfoert,
    { aar: 2026, likvide: { Bank: 48846.5, Kasse: 500, MobilePay: 0 }, konti: { 9010: 0, 9020: 0 }, moms: 0, resultat: 846.5 });
  assert.equal(manualBackups(host).length, backupsBefore + 1);
  // The hand-typed figure is still shown, now alone; Bank is settled.
  await expectEqual(() => page.$$eval('#aabningBanner tbody tr td:nth-child(2)', (tds) => tds.map((t) => t.textContent)), ['Kasse']);

  // Chosen too, it is carried over, and the notice goes.
  await page.check('#aabningBanner [data-aab="0"]');
  await page.click('#aabningOverfoer');
  await expectCount(page, '#aabningBanner', 0);
  await waitYear(host, 2027, (y) => y.likvide[1].startsaldo === 500, 'the cash box carried');
  await page.close();
});
