// The chart of accounts in the browser against the real host: each commit is
// checked on screen and in the saved year file.
'use strict';
const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startHost, launchBrowser, openApp, readYear } = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);

function fixture() {
  const doc = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Testforening', aar: 2024, bank: '1000' })));
  doc.posteringer = [];
  for (let i = 1; i <= 12; i++) {
    const mm = String(i).padStart(2, '0');
    doc.posteringer.push({ id: i, bilag: i, dato: `2024-${mm}-01`, konto: '4010', modkonto: 'Bank', beloeb: 4000, momssats: 0, tekst: 'Husleje ' + mm });
  }
  return doc;
}

const DOC = fixture();
const idx = (nr) => DOC.konti.findIndex((a) => a.nr === nr);
const row = (nr) => `#kpCards tr[data-i="${idx(nr)}"]`;
const likRow = (i) => `#kpCards tr[data-li="${i}"]`;

describe('Kontoplan', () => {
  let host, browser, page;

  before(async () => {
    host = await startHost({ years: { 2024: DOC } });
    browser = await launchBrowser();
    page = await openApp(browser, host, '#kontoplan');
    await page.waitForSelector('#kpCards .kp-gruppe');
    // Every dialog the view opens is recorded, so a test can tell how often it asked.
    await page.evaluate(() => {
      window.__dialogs = [];
      const real = window.modal;
      window.modal = (o) => { window.__dialogs.push({ title: o.title, text: o.text, ok: o.ok, danger: !!o.danger }); return real(o); };
    });
  });

  after(async () => {
    if (browser) await browser.close();
    if (host) await host.stop();
  });

  beforeEach(async () => {
    await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; window.__dialogs.length = 0; });
  });

  const dialogs = () => page.evaluate(() => window.__dialogs);
  const toasts = () => page.$$eval('#toasts .toast', (els) => els.map((e) => (e.classList.contains('err') ? 'ERR ' : '') + e.textContent));
  async function waitToast(text) {
    await page.waitForFunction((t) => [...document.querySelectorAll('#toasts .toast')].some((e) =>
      (e.classList.contains('err') ? 'ERR ' : '') + e.textContent === t), text, { timeout: 3000 })
      .catch(async () => assert.fail(`toast "${text}" not shown; toasts: ${JSON.stringify(await toasts())}`));
    // Seen: out of the way, so a toast neither covers a later click nor passes for a later message.
    await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
  }
  async function commit(selector, value) {
    await page.fill(selector, value);
    await page.press(selector, 'Tab');
  }
  // Waits until the saved year file satisfies `check` (which asserts).
  async function saved(check) {
    let last;
    for (let i = 0; i < 50; i++) {
      try { return check(readYear(host, 2024)); } catch (e) { last = e; }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw last;
  }
  const value = (selector) => page.inputValue(selector);

  test('renumbering an account with postings asks once and moves every posting', async () => {
    await commit(`${row('4010')} [data-f=nr]`, '4011');
    await page.waitForSelector('#modal [data-svar=ja]');
    assert.deepEqual(await dialogs(), [{ title: 'Skift kontonummer?', text: '12 posteringer flyttes fra 4010 til 4011.', ok: 'Skift', danger: false }]);
    await page.click('#modal [data-svar=ja]');
    await waitToast('Kontoplanen er gemt');
    assert.equal(await value(`${row('4010')} [data-f=nr]`), '4011');
    await saved((d) => {
      assert.deepEqual(d.posteringer.map((p) => p.konto), Array(12).fill('4011'));
      assert.equal(d.konti[idx('4010')].nr, '4011');
    });
    assert.equal((await dialogs()).length, 1);
    assert.equal(await page.getAttribute(`${row('4010')} [data-act=del]`, 'title'), 'Slet konto (12 posteringer)');
  });

  test('a cancelled renumbering puts the old number back and changes nothing', async () => {
    await commit(`${row('4010')} [data-f=nr]`, '4012');
    await page.click('#modal [data-svar=nej]');
    await page.waitForFunction((s) => document.querySelector(s).value === '4011', `${row('4010')} [data-f=nr]`);
    assert.equal(await page.evaluate(() => D.posteringer.filter((p) => p.konto === '4011').length), 12);
    assert.equal(await page.evaluate(() => acct('4012')), null);
  });

  test('refused account numbers', async () => {
    for (const [typed, msg] of [['40a', 'Kontonummer skal være et tal'], ['1234567', 'Kontonummer skal være et tal'],
      ['4020', 'Konto 4020 findes allerede']]) {
      await commit(`${row('4010')} [data-f=nr]`, typed);
      await waitToast('ERR ' + msg);
      assert.equal(await value(`${row('4010')} [data-f=nr]`), '4011', typed);
    }
    assert.equal((await dialogs()).length, 0);
    assert.equal(await page.evaluate(() => D.konti.filter((a) => a.nr === '4020').length), 1);
  });

  test('an account without postings is renumbered without a question', async () => {
    await commit(`${row('4020')} [data-f=nr]`, ' 4021 ');
    await waitToast('Kontoplanen er gemt');
    assert.equal((await dialogs()).length, 0);
    assert.equal(await value(`${row('4020')} [data-f=nr]`), '4021');
    await saved((d) => assert.equal(d.konti[idx('4020')].nr, '4021'));
  });

  test('name, type and VAT code are committed field by field', async () => {
    await commit(`${row('4030')} [data-f=navn]`, '  ');
    await waitToast('ERR Kontonavn må ikke være tomt');
    assert.equal(await value(`${row('4030')} [data-f=navn]`), 'Forsikringer');

    await commit(`${row('4030')} [data-f=navn]`, ' Forsikring af hus ');
    await page.selectOption(`${row('1050')} [data-f=type]`, 'Udgift');
    await page.selectOption(`${row('1050')} [data-f=moms]`, 'Salgsmoms EU (Ydelser)');
    await saved((d) => {
      assert.equal(d.konti[idx('4030')].navn, 'Forsikring af hus');
      assert.equal(d.konti[idx('1050')].type, 'Udgift');
      assert.equal(d.konti[idx('1050')].momskode, 'Salgsmoms EU (Ydelser)');
    });
    assert.equal(await value(`${row('4030')} [data-f=navn]`), 'Forsikring af hus');
    assert.deepEqual(await toasts(), Array(3).fill('Kontoplanen er gemt'));
  });

  test('opening amount: Danish input stored rounded, bad input refused and kept for correction', async () => {
    const f = `${row('1010')} [data-f=saldo]`;
    assert.equal(await value(f), '0,00');
    await commit(f, '1.250,5');
    await waitToast('Kontoplanen er gemt');
    assert.equal(await value(f), '1.250,50');
    await saved((d) => assert.equal(d.konti[idx('1010')].startsaldo, 1250.5));

    await commit(f, 'abc');
    await waitToast('ERR Ugyldigt beløb');
    assert.equal(await value(f), 'abc');
    assert.equal(await page.$eval(f, (e) => e.classList.contains('bad')), true);
    assert.equal(await page.evaluate(() => acct('1010').startsaldo), 1250.5);

    await commit(f, '');
    await waitToast('Kontoplanen er gemt');
    assert.equal(await value(f), '0,00');
    await saved((d) => assert.equal(d.konti[idx('1010')].startsaldo, 0));
  });

  test('group names', async () => {
    const g = '#kpCards [data-f=gnavn][data-gi="0"]';
    assert.equal(await page.getAttribute(g, 'title'), 'Klik for at omdøbe gruppen');
    await commit(g, '');
    assert.equal(await value(g), 'Indtægter');
    assert.deepEqual(await toasts(), []);
    await commit(g, ' Foreningens indtægter ');
    await waitToast('Gruppen er omdøbt');
    await saved((d) => assert.equal(d.grupper[0].navn, 'Foreningens indtægter'));
    assert.equal(await value(g), 'Foreningens indtægter');
  });

  test('liquid accounts: refused and accepted renaming, opening balance', async () => {
    await commit(`${likRow(0)} [data-f=lnavn]`, 'Kasse');
    await waitToast('ERR Navnet er tomt eller findes allerede');
    assert.equal(await value(`${likRow(0)} [data-f=lnavn]`), 'Bank');
    await commit(`${likRow(0)} [data-f=lnavn]`, ' ');
    assert.equal(await value(`${likRow(0)} [data-f=lnavn]`), 'Bank');

    await commit(`${likRow(0)} [data-f=lnavn]`, 'Hovedkonto');
    await waitToast('Gemt');
    await saved((d) => {
      assert.equal(d.likvide[0].navn, 'Hovedkonto');
      assert.deepEqual(d.posteringer.map((p) => p.modkonto), Array(12).fill('Hovedkonto'));
    });

    await commit(`${likRow(1)} [data-f=lsaldo]`, '-12.500');
    await saved((d) => assert.equal(d.likvide[1].startsaldo, -12500));
    assert.equal(await value(`${likRow(1)} [data-f=lsaldo]`), '-12.500,00');
    await commit(`${likRow(1)} [data-f=lsaldo]`, '1,2,3');
    await waitToast('ERR Ugyldigt beløb');
    assert.equal(await value(`${likRow(1)} [data-f=lsaldo]`), '1,2,3');
  });

  test('deleting: refused while postings use it, confirmed otherwise', async () => {
    await page.click(`${row('4010')} [data-act=del]`);
    await waitToast('ERR 4011 · Husleje har 12 posteringer og kan ikke slettes');
    await page.click(`${likRow(0)} [data-act=ldel]`);
    await waitToast('ERR Hovedkonto er brugt på 12 posteringer og kan ikke slettes');
    assert.equal((await dialogs()).length, 0);

    await page.click(`${row('4040')} [data-act=del]`);
    await page.click('#modal [data-svar=nej]');
    assert.ok(await page.$(row('4040')));
    await page.click(`${row('4040')} [data-act=del]`);
    await page.click('#modal [data-svar=ja]');
    await page.waitForFunction(() => !D.konti.some((a) => a.nr === '4040'));
    assert.deepEqual((await dialogs()).map((d) => [d.title, d.text, d.ok, d.danger]), [
      ['Slet konto?', '4040 · Vedligeholdelse og reparationer slettes fra kontoplanen.', 'Slet', true],
      ['Slet konto?', '4040 · Vedligeholdelse og reparationer slettes fra kontoplanen.', 'Slet', true],
    ]);
    assert.equal(await page.$$eval('#kpCards [data-f=nr]', (els) => els.filter((e) => e.value === '4040').length), 0);

    await page.click(`${likRow(2)} [data-act=ldel]`);
    await page.click('#modal [data-svar=ja]');
    await saved((d) => {
      assert.ok(!d.konti.some((a) => a.nr === '4040'));
      assert.deepEqual(d.likvide.map((l) => l.navn), ['Hovedkonto', 'Kasse']);
    });
    assert.equal((await dialogs())[2].text, 'MobilePay slettes.');
  });

  test('search shows only matching accounts and hides the liquid accounts', async () => {
    await page.fill('#kpSoeg', 'hus');
    await page.waitForFunction(() => document.querySelectorAll('#kpCards .kp-gruppe').length === 1);
    const card = await page.$eval('#kpCards .kp-gruppe', (c) => ({
      head: c.querySelector('.kp-ghead').textContent.trim(),
      nrs: [...c.querySelectorAll('[data-f=nr]')].map((e) => e.value),
      group: c.querySelector('[data-f=gnavn]').value,
    }));
    // "Forsikring af hus" was renamed above; the search looks in names as they are now.
    assert.deepEqual(card, { head: '· 2 konti', nrs: ['4011', '4030'], group: 'Faste omkostninger' });
    assert.equal(await page.$('#kpCards .kp-likvide'), null);
    await page.fill('#kpSoeg', '');
    await page.waitForSelector('#kpCards .kp-likvide');
    assert.equal(await page.$$eval('#kpCards .kp-gruppe', (c) => c.length), 8);
  });

  test('adding accounts and liquid accounts puts the focus in the new name', async () => {
    await page.fill('#kpSoeg', 'hus');
    await page.click('#kpCards .kp-gruppe [data-act=add]');
    const focus = () => page.evaluate(() => {
      const e = document.activeElement;
      return { f: e.dataset.f, value: e.value, sel: [e.selectionStart, e.selectionEnd], nr: e.closest('tr').querySelector('input').value };
    });
    assert.deepEqual(await focus(), { f: 'navn', value: 'Ny konto', sel: [0, 8], nr: '4191' });
    assert.equal(await value('#kpSoeg'), '');
    await page.click('#kpCards .kp-gruppe:nth-child(3) [data-act=add]');
    assert.deepEqual(await focus(), { f: 'navn', value: 'Ny konto', sel: [0, 8], nr: '3021' });

    await page.click('#kpCards [data-act=addlik]');
    await page.click('#kpCards [data-act=addlik]');
    const lf = await page.evaluate(() => [document.activeElement.dataset.f, document.activeElement.value]);
    assert.deepEqual(lf, ['lnavn', 'Ny konto 2']);
    await saved((d) => {
      const added = d.konti.filter((a) => a.navn === 'Ny konto').map((a) => [a.nr, a.gruppe, a.type, a.momskode, a.startsaldo]);
      assert.deepEqual(added, [['4191', 'KKO', 'Udgift', 'Ingen moms', 0], ['3021', 'SFO', 'Udgift', 'Ingen moms', 0]]);
      assert.deepEqual(d.likvide.map((l) => l.navn), ['Hovedkonto', 'Kasse', 'Ny konto', 'Ny konto 2']);
    });
    assert.deepEqual(page.kivoErrors, []);
  });
});
