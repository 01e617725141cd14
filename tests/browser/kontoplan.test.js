// The chart of accounts in the browser against the real host: each commit is
// checked on screen and in the saved year file.
'use strict';
const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const {
  startHost, launchBrowser, openApp, readYear, expectPoll, expectEqual, expectValue, expectAttr, expectCount, expectVisible, waitPage,
  toastLog,
} = require('../lib/harness.js');
const { loadWeb, aendringerAf } = require('../lib/web.js');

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

  // The toasts of the page's log up to `seen` have been waited for.
  let seen = 0;
  beforeEach(async () => {
    await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; window.__dialogs.length = 0; });
    seen = (await toastLog(page)).length;
  });

  const dialogs = () => page.evaluate(() => window.__dialogs);
  // The toasts shown since the last one waited for ("! " before an error's).
  const toasts = async () => (await toastLog(page)).slice(seen);
  // Waits for the toast `text` after the last one waited for; it is then seen,
  // so it cannot pass for a later message.
  async function waitToast(text) {
    const log = await expectPoll(() => toastLog(page), (l) =>
      assert.ok(l.indexOf(text, seen) >= 0, `the toast "${text}"; shown since: ${JSON.stringify(l.slice(seen))}`));
    seen = log.indexOf(text, seen) + 1;
    // Out of the way, so a toast does not cover a later click.
    await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
  }
  async function commit(selector, value) {
    await page.fill(selector, value);
    await page.press(selector, 'Tab');
  }
  // Waits until the saved year file satisfies `check` (which asserts).
  const saved = (check) => expectPoll(() => readYear(host, 2024), check);
  const value = (selector) => page.inputValue(selector);

  test('renumbering an account with postings asks once and moves every posting', async () => {
    await commit(`${row('4010')} [data-f=nr]`, '4011');
    await page.waitForSelector('#modal [data-svar=ja]');
    assert.deepEqual(await dialogs(), [{ title: 'Skift kontonummer?', text: '12 posteringer flyttes fra 4010 til 4011.', ok: 'Skift', danger: false }]);
    await page.click('#modal [data-svar=ja]');
    await waitToast('Kontoplanen er gemt');
    await expectValue(page, `${row('4010')} [data-f=nr]`, '4011');
    await saved((d) => {
      assert.deepEqual(d.posteringer.map((p) => p.konto), Array(12).fill('4011'));
      assert.equal(d.konti[idx('4010')].nr, '4011');
    });
    assert.equal((await dialogs()).length, 1);
    await expectAttr(page, `${row('4010')} [data-act=del]`, 'title', 'Slet konto (12 posteringer)');
  });

  test('a cancelled renumbering puts the old number back and changes nothing', async () => {
    await commit(`${row('4010')} [data-f=nr]`, '4012');
    await page.click('#modal [data-svar=nej]');
    await expectValue(page, `${row('4010')} [data-f=nr]`, '4011');
    assert.equal(await page.evaluate(() => D.posteringer.filter((p) => p.konto === '4011').length), 12);
    assert.equal(await page.evaluate(() => acct('4012')), null);
  });

  test('refused account numbers', async () => {
    for (const [typed, msg] of [['40a', 'Kontonummer skal være et tal'], ['1234567', 'Kontonummer skal være et tal'],
      ['4020', 'Konto 4020 findes allerede']]) {
      await commit(`${row('4010')} [data-f=nr]`, typed);
      await waitToast('! ' + msg);
      await expectValue(page, `${row('4010')} [data-f=nr]`, '4011', typed);
    }
    assert.equal((await dialogs()).length, 0);
    assert.equal(await page.evaluate(() => D.konti.filter((a) => a.nr === '4020').length), 1);
  });

  test('an account without postings is renumbered without a question', async () => {
    await commit(`${row('4020')} [data-f=nr]`, ' 4021 ');
    await waitToast('Kontoplanen er gemt');
    assert.equal((await dialogs()).length, 0);
    await expectValue(page, `${row('4020')} [data-f=nr]`, '4021');
    await saved((d) => assert.equal(d.konti[idx('4020')].nr, '4021'));
  });

  test('name, type and VAT code are committed field by field', async () => {
    await commit(`${row('4030')} [data-f=navn]`, '  ');
    await waitToast('! Kontonavn må ikke være tomt');
    await expectValue(page, `${row('4030')} [data-f=navn]`, 'Forsikringer');

    await commit(`${row('4030')} [data-f=navn]`, ' Forsikring af hus ');
    await page.selectOption(`${row('1050')} [data-f=type]`, 'Udgift');
    await page.selectOption(`${row('1050')} [data-f=moms]`, 'Salgsmoms EU (Ydelser)');
    await saved((d) => {
      assert.equal(d.konti[idx('4030')].navn, 'Forsikring af hus');
      assert.equal(d.konti[idx('1050')].type, 'Udgift');
      assert.equal(d.konti[idx('1050')].momskode, 'Salgsmoms EU (Ydelser)');
    });
    await expectValue(page, `${row('4030')} [data-f=navn]`, 'Forsikring af hus');
    await expectEqual(toasts, Array(3).fill('Kontoplanen er gemt'));
  });

  test('opening amount: Danish input stored rounded, bad input refused and kept for correction', async () => {
    const f = `${row('1010')} [data-f=saldo]`;
    assert.equal(await value(f), '0,00');
    await commit(f, '1.250,5');
    await waitToast('Kontoplanen er gemt');
    await expectValue(page, f, '1.250,50');
    await saved((d) => assert.equal(d.konti[idx('1010')].startsaldo, 1250.5));

    await commit(f, 'abc');
    // The refusal's toast is the sign that the field has been handled.
    await waitToast('! Ugyldigt beløb');
    assert.equal(await value(f), 'abc');
    assert.equal(await page.$eval(f, (e) => e.classList.contains('bad')), true);
    assert.equal(await page.evaluate(() => acct('1010').startsaldo), 1250.5);

    await commit(f, '');
    await waitToast('Kontoplanen er gemt');
    await expectValue(page, f, '0,00');
    await saved((d) => assert.equal(d.konti[idx('1010')].startsaldo, 0));
  });

  test('group names', async () => {
    const g = '#kpCards [data-f=gnavn][data-gi="0"]';
    assert.equal(await page.getAttribute(g, 'title'), 'Klik for at omdøbe gruppen');
    // An empty name is put back (the field was emptied): the sign that it is
    // handled, and nothing said.
    await commit(g, '');
    await expectValue(page, g, 'Indtægter');
    assert.deepEqual(await toasts(), []);
    await commit(g, ' Foreningens indtægter ');
    await waitToast('Gruppen er omdøbt');
    await saved((d) => assert.equal(d.grupper[0].navn, 'Foreningens indtægter'));
    await expectValue(page, g, 'Foreningens indtægter');
  });

  test('liquid accounts: refused and accepted renaming, opening balance', async () => {
    await commit(`${likRow(0)} [data-f=lnavn]`, 'Kasse');
    await waitToast('! Navnet er tomt eller findes allerede');
    await expectValue(page, `${likRow(0)} [data-f=lnavn]`, 'Bank');
    await commit(`${likRow(0)} [data-f=lnavn]`, ' ');
    await expectValue(page, `${likRow(0)} [data-f=lnavn]`, 'Bank');

    await commit(`${likRow(0)} [data-f=lnavn]`, 'Hovedkonto');
    await waitToast('Gemt');
    await saved((d) => {
      assert.equal(d.likvide[0].navn, 'Hovedkonto');
      assert.deepEqual(d.posteringer.map((p) => p.modkonto), Array(12).fill('Hovedkonto'));
    });

    await commit(`${likRow(1)} [data-f=lsaldo]`, '-12.500');
    await saved((d) => assert.equal(d.likvide[1].startsaldo, -12500));
    await expectValue(page, `${likRow(1)} [data-f=lsaldo]`, '-12.500,00');
    await commit(`${likRow(1)} [data-f=lsaldo]`, '1,2,3');
    await waitToast('! Ugyldigt beløb');
    assert.equal(await value(`${likRow(1)} [data-f=lsaldo]`), '1,2,3');
  });

  test('deleting: refused while postings use it, confirmed otherwise', async () => {
    await page.click(`${row('4010')} [data-act=del]`);
    await waitToast('! 4011 · Husleje har 12 posteringer og kan ikke slettes');
    await page.click(`${likRow(0)} [data-act=ldel]`);
    await waitToast('! Hovedkonto er brugt på 12 posteringer og kan ikke slettes');
    assert.equal((await dialogs()).length, 0);

    await page.click(`${row('4040')} [data-act=del]`);
    await page.click('#modal [data-svar=nej]');
    // The dialog answers as it closes.
    await expectVisible(page, '#modal', false);
    assert.ok(await page.$(row('4040')));
    await page.click(`${row('4040')} [data-act=del]`);
    await page.click('#modal [data-svar=ja]');
    await waitPage(page, () => !D.konti.some((a) => a.nr === '4040'), null, 'account 4040 to be deleted');
    assert.deepEqual((await dialogs()).map((d) => [d.title, d.text, d.ok, d.danger]), [
      ['Slet konto?', '4040 · Vedligeholdelse og reparationer slettes fra kontoplanen.', 'Slet', true],
      ['Slet konto?', '4040 · Vedligeholdelse og reparationer slettes fra kontoplanen.', 'Slet', true],
    ]);
    await expectEqual(() => page.$$eval('#kpCards [data-f=nr]', (els) => els.filter((e) => e.value === '4040').length), 0);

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
    await expectCount(page, '#kpCards .kp-gruppe', 1);
    // "Forsikring af hus" was renamed above; the search looks in names as they are now.
    await expectEqual(() => page.$eval('#kpCards .kp-gruppe', (c) => ({
      head: c.querySelector('.kp-ghead').textContent.trim(),
      nrs: [...c.querySelectorAll('[data-f=nr]')].map((e) => e.value),
      group: c.querySelector('[data-f=gnavn]').value,
    })), { head: '· 2 konti', nrs: ['4011', '4030'], group: 'Faste omkostninger' });
    // Drawn with the one group found: the liquid accounts are not.
    assert.equal(await page.$('#kpCards .kp-likvide'), null);
    await page.fill('#kpSoeg', '');
    await page.waitForSelector('#kpCards .kp-likvide');
    await expectCount(page, '#kpCards .kp-gruppe', 8);
  });

  test('adding accounts and liquid accounts puts the focus in the new name', async () => {
    await page.fill('#kpSoeg', 'hus');
    await page.click('#kpCards .kp-gruppe [data-act=add]');
    const focus = () => page.evaluate(() => {
      const e = document.activeElement;
      return { f: e.dataset.f, value: e.value, sel: [e.selectionStart, e.selectionEnd], nr: e.closest('tr').querySelector('input').value };
    });
    await expectEqual(focus, { f: 'navn', value: 'Ny konto', sel: [0, 8], nr: '4191' });
    await expectValue(page, '#kpSoeg', '');
    await page.click('#kpCards .kp-gruppe:nth-child(3) [data-act=add]');
    await expectEqual(focus, { f: 'navn', value: 'Ny konto', sel: [0, 8], nr: '3021' });

    await page.click('#kpCards [data-act=addlik]');
    await page.click('#kpCards [data-act=addlik]');
    await expectEqual(() => page.evaluate(() => [document.activeElement.dataset.f, document.activeElement.value]), ['lnavn', 'Ny konto 2']);
    await saved((d) => {
      const added = d.konti.filter((a) => a.navn === 'Ny konto').map((a) => [a.nr, a.gruppe, a.type, a.momskode, a.startsaldo]);
      assert.deepEqual(added, [['4191', 'KKO', 'Udgift', 'Ingen moms', 0], ['3021', 'SFO', 'Udgift', 'Ingen moms', 0]]);
      assert.deepEqual(d.likvide.map((l) => l.navn), ['Hovedkonto', 'Kasse', 'Ny konto', 'Ny konto 2']);
    });
    assert.deepEqual(page.kivoErrors, []);
  });

  test('a balance account: "Balance" with its side, its opening amount on that side, the VAT settlement account, all in the record', async () => {
    const before = aendringerAf(readYear(host, 2024)).length;
    const bal = '#kpCards .kp-gruppe:nth-child(8)';
    const ny = `${bal} tr:has([data-f=nr][value="9021"])`;
    await page.click(`${bal} [data-act=add]`);
    await page.waitForSelector(ny);
    // No sign rule to choose on a balance account: the word and its side.
    const optioner = () => page.$eval(`${ny} [data-f=side]`, (s) => [...s.options].map((o) => [o.value, o.textContent, o.selected]));
    assert.deepEqual(await optioner(), [['', 'Balance · efter saldo (aktiv)', true], ['Aktiv', 'Balance · aktiv', false], ['Passiv', 'Balance · passiv', false]]);
    assert.equal(await page.textContent('#kpCards tr:has([data-f=nr][value="9010"]) .kp-type'), 'Balance · skyldig moms');
    await commit(`${ny} [data-f=navn]`, 'Depositum');
    await waitToast('Kontoplanen er gemt');
    // 5.000 paid out and owned, typed on its side; kept in the account's own sign.
    await commit(`${ny} [data-f=saldo]`, '5.000');
    await waitToast('Kontoplanen er gemt');
    await waitPage(page, () => acct('9021').startsaldo === -5000, null, 'the opening amount −5.000 in the account\'s sign');
    await expectValue(page, `${ny} [data-f=saldo]`, '5.000,00');
    // Chosen as a liability, the same amount reads −5.000 there.
    await page.selectOption(`${ny} [data-f=side]`, 'Passiv');
    await waitToast('Kontoplanen er gemt');
    await expectValue(page, `${ny} [data-f=saldo]`, '-5.000,00');
    await page.selectOption(`${ny} [data-f=side]`, '');
    await waitToast('Kontoplanen er gemt');
    await expectValue(page, `${ny} [data-f=saldo]`, '5.000,00');
    // The VAT is paid on 9020 from now on: 9010 gets a side, 9020 is part of the VAT owed.
    await page.selectOption('#kpCards [data-f=momskonto]', '9020');
    await waitToast('Kontoplanen er gemt');
    await expectEqual(() => page.$$eval(`${bal} tbody tr`, (trs) => trs.map((tr) => tr.cells[2].textContent.slice(0, 22))),
      ['Balance · efter saldo ', 'Balance · skyldig moms', 'Balance · efter saldo ']);
    await page.click(`${ny} [data-act=del]`);
    await page.click('#modal [data-svar=ja]');
    const acct9021 = { nr: '9021', navn: 'Ny konto', gruppe: 'BAL', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 };
    await saved((d) => assert.deepEqual(aendringerAf(d).slice(before).map((e) => e.slice(1)), [
      ['kontoNy', null, null, acct9021],
      ['kontoRet', null, { nr: '9021', navn: 'Ny konto' }, { nr: '9021', navn: 'Depositum' }],
      ['primo', null, { 9021: 0 }, { 9021: -5000 }],
      ['kontoRet', null, { nr: '9021', side: null }, { nr: '9021', side: 'Passiv' }],
      ['kontoRet', null, { nr: '9021', side: 'Passiv' }, { nr: '9021', side: null }],
      ['indstilling', null, { momsafregningKonto: '9010' }, { momsafregningKonto: '9020' }],
      ['kontoSlet', null, { ...acct9021, navn: 'Depositum', startsaldo: -5000 }, null],
    ]));
    assert.deepEqual(page.kivoErrors, []);
  });
});
