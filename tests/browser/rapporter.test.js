// The account card, the statements and the VAT return on screen, the account
// card's CSV file, and what a printed report holds.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost, launchBrowser, openApp, expectEqual, expectText, expectCount, expectValue, waitPage } = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);

// Bank opens at 1.000,00. Rent in January and March, a kiosk sale with VAT in
// February, and goods bought in another EU country in March:
//   result −300, Bank 950, VAT owed 250, and the balance agrees.
function fixture() {
  const doc = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Kivo Testforening', cvr: '12345678', aar: 2024, bank: '1.000' })));
  doc.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  doc.konti.find((a) => a.nr === '2010').momskode = 'Købsmoms EU (Vare)';
  const p = (id, dato, konto, beloeb, momssats, tekst) => ({ id, bilag: id, dato, konto, modkonto: 'Bank', beloeb, momssats, tekst });
  doc.posteringer = [
    p(1, '2024-01-10', '4010', 100, 0, 'Husleje januar'),
    p(2, '2024-02-05', '1050', 1250, 25, 'Kiosk; februar'),
    p(3, '2024-03-10', '4010', 200, 0, 'Husleje marts'),
    p(4, '2024-03-15', '2010', 1000, 25, 'Varer fra Tyskland'),
  ];
  return doc;
}

// The rows of a statement table as [kind, label, amount, colour].
function stmtRows(page, selector) {
  return page.$$eval(selector + ' table.stmt tr', (trs) => trs.map((tr) => {
    const td = tr.querySelectorAll('td');
    const amt = td[1];
    return [tr.className.replace('st-', ''), td[0].textContent, amt ? amt.textContent : null,
      amt ? (amt.classList.contains('neg') ? 'neg' : amt.classList.contains('pos') ? 'pos' : '') : null];
  }));
}

describe('Rapporter', () => {
  let host, browser, page, tmp;

  before(async () => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-rapporter-'));
    host = await startHost({ years: { 2024: fixture() } });
    browser = await launchBrowser();
    page = await openApp(browser, host, '#regnskab');
    await page.waitForSelector('.rep-resultat table.stmt');
  });

  after(async () => {
    if (browser) await browser.close();
    if (host) await host.stop();
    if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  });

  test('statements for the whole year: contribution layout, balance and its check', async () => {
    // The view is drawn at once (awaited above): what it shows now, it shows.
    assert.equal(await page.textContent('.page-head h1'), 'Regnskab');
    assert.deepEqual(await page.$$eval('.page-head .actions button', (bs) => bs.map((b) => b.textContent)),
      ['Udskriv årsregnskab', 'Revisorpakke', 'Udskriv / PDF']);
    assert.equal(await page.textContent('.rep-resultat h2'), 'Resultatopgørelse · Hele året 2024');
    assert.deepEqual(await stmtRows(page, '.rep-resultat'), [
      ['head', 'Indtægter', null, null],
      ['acct', '1050 · Salg (kiosk og café)', '1.000,00', ''],
      ['sub', 'Indtægter i alt', '1.000,00', 'pos'],
      ['head', 'Direkte omkostninger', null, null],
      ['acct', '2010 · Varekøb til kiosk og café', '-1.000,00', ''],
      ['sub', 'Direkte omkostninger i alt', '-1.000,00', 'neg'],
      ['total', 'Dækningsbidrag', '0,00', ''],
      ['head', 'Markedsføring', null, null],
      ['sub', 'Markedsføring i alt', '0,00', ''],
      ['total', 'Markedsføringsbidrag', '0,00', ''],
      ['head', 'Faste omkostninger', null, null],
      ['acct', '4010 · Husleje', '-300,00', ''],
      ['sub', 'Faste omkostninger i alt', '-300,00', 'neg'],
      ['total', 'Indtjeningsbidrag', '-300,00', 'neg'],
      ['head', 'Afskrivninger', null, null],
      ['sub', 'Afskrivninger i alt', '0,00', ''],
      ['total', 'Driftsresultat', '-300,00', 'neg'],
      ['head', 'Finansielle poster', null, null],
      ['sub', 'Finansielle poster i alt', '0,00', ''],
      ['head', 'Ekstraordinære poster', null, null],
      ['sub', 'Ekstraordinære poster i alt', '0,00', ''],
      ['grand', 'Nettoresultat', '-300,00', 'neg'],
    ]);
    assert.equal(await page.textContent('.rep-balance h2'), 'Balance · pr. 31.12. 2024');
    // 9020 stands where its type sends money while it is 0; 9010, the VAT
    // settlement account, is part of the VAT owed.
    assert.deepEqual((await stmtRows(page, '.rep-balance')).map((r) => r.slice(0, 3)), [
      ['head', 'Aktiver', null],
      ['acct', 'Bank', '950,00'],
      ['acct', 'Kasse', '0,00'],
      ['acct', 'MobilePay', '0,00'],
      ['acct', '9020 · Udlæg og mellemregning', '0,00'],
      ['total', 'Aktiver i alt', '950,00'],
      ['head', 'Passiver', null],
      ['acct', 'Egenkapital primo', '1.000,00'],
      ['acct', 'Årets resultat', '-300,00'],
      ['acct', 'Skyldig moms', '250,00'],
      ['total', 'Passiver i alt', '950,00'],
    ]);
    assert.equal(await page.textContent('.rep-balance .rep-check'), '✓ Aktiver og passiver stemmer.');
    assert.equal(await page.$('.rep-balance .banner'), null);
  });

  test('period and zero lines redraw both statements and are remembered', async () => {
    await page.selectOption('#rePer', 'm3');
    await expectText(page, '.rep-balance h2', 'Balance · pr. udgangen af marts 2024');
    await expectText(page, '.rep-resultat h2', 'Resultatopgørelse · Marts 2024');
    await expectEqual(async () => (await stmtRows(page, '.rep-resultat')).filter((r) => r[0] === 'acct').map((r) => r.slice(1, 3)),
      [['2010 · Varekøb til kiosk og café', '-1.000,00'], ['4010 · Husleje', '-200,00']]);
    // The balance covers January to March whatever the period's first month.
    const bal = await stmtRows(page, '.rep-balance');
    assert.deepEqual(bal.find((r) => r[1] === 'Årets resultat').slice(0, 3), ['acct', 'Årets resultat', '-300,00']);

    // The view is drawn anew on the click, so the box is clicked, not "checked".
    await page.click('#reNul');
    await expectCount(page, '.rep-resultat tr.st-acct', 32);
    // Away and back: the view drawn anew remembers both.
    await page.click('a[data-view=moms]');
    await page.waitForSelector('#moPer');
    await page.click('a[data-view=regnskab]');
    await page.waitForSelector('.rep-resultat table.stmt');
    await expectValue(page, '#rePer', 'm3');
    assert.equal(await page.isChecked('#reNul'), true);
    await page.click('#reNul');
    await page.selectOption('#rePer', 'aar');
    await expectCount(page, '.rep-resultat tr.st-acct', 3);
  });

  test('the VAT return of an EU goods purchase, and the monthly table', async () => {
    await page.click('a[data-view=moms]');
    await page.waitForSelector('#moPer');
    assert.equal(await page.$('.banner.warn'), null);
    assert.equal(await page.$$eval('.mo-maaned tbody tr', (r) => r.length), 12);
    await page.selectOption('#moPer', 'm3');
    await expectText(page, '#moOut h2', 'Marts 2024');
    const rows = await stmtRows(page, '#moOut');
    assert.deepEqual(rows.map((r) => [r[1], r[2]]), [
      ['Moms', null],
      ['Salgsmoms (udgående moms)', '0,00'],
      ['Moms af varekøb i udlandet (både EU og 3. lande)', '250,00'],
      ['Moms af ydelseskøb i udlandet med omvendt betalingspligt', '0,00'],
      ['Købsmoms (indgående moms)', '250,00'],
      ['Afgiftsbeløb i alt', '0,00'],
      ['Rubrikker', null],
      ['Rubrik A – varer: værdien uden moms af varekøb i andre EU-lande', '1.000,00'],
      ['Rubrik A – ydelser: værdien uden moms af ydelseskøb i andre EU-lande', '0,00'],
      ['Rubrik B – varer: værdien af varesalg uden moms til andre EU-lande *', '0,00'],
      ['Rubrik B – ydelser: værdien af ydelsessalg uden moms til andre EU-lande *', '0,00'],
      ['Rubrik C: værdien af varer og ydelser, der sælges momsfrit til udlandet', '0,00'],
    ]);
    assert.ok(rows.every((r) => !r[3]), 'VAT amounts are not coloured');
    assert.equal(await page.$('.mo-maaned'), null);
    assert.ok((await page.textContent('#moOut')).includes('* Udfyldes rubrik B, skal der også indsendes en liste.'));

    await page.selectOption('#moPer', 'q1');
    await page.waitForSelector('.mo-maaned');
    assert.deepEqual(await page.$$eval('.mo-maaned tbody tr', (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent))), [
      ['Januar', '0,00', '0,00', '0,00', '0,00'],
      ['Februar', '250,00', '0,00', '0,00', '250,00'],
      ['Marts', '0,00', '250,00', '250,00', '0,00'],
    ]);
  });

  test('account card: quarter and month, export of the lines', async () => {
    await page.click('a[data-view=kontokort]');
    await page.waitForSelector('#kkKonto');
    assert.equal(await page.textContent('#kkOut'), 'Vælg en konto for at se kontokortet');
    await page.click('#kkKonto');
    await page.keyboard.type('husl');
    await page.keyboard.press('Enter');
    await page.selectOption('#kkPer', 'q1');
    const table = () => page.$$eval('#kkOut table tr', (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent)));
    await expectText(page, '#kkOut h2', '4010 · Husleje · 1. kvartal 2024');
    await expectEqual(table, [
      ['Dato', 'Bilag', 'Tekst', 'Modkonto', 'Beløb', 'Saldo'],
      ['Primo saldo', '0,00'],
      ['10.01.2024', '1', 'Husleje januar', 'Bank', '-100,00', '-100,00'],
      ['10.03.2024', '3', 'Husleje marts', 'Bank', '-200,00', '-300,00'],
      ['2 posteringer · bevægelse i perioden', '-300,00', '-300,00'],
    ]);
    await page.selectOption('#kkPer', 'm3');
    await expectText(page, '#kkOut h2', /Marts 2024$/);
    await expectEqual(table, [
      ['Dato', 'Bilag', 'Tekst', 'Modkonto', 'Beløb', 'Saldo'],
      ['Primo saldo', '-100,00'],
      ['10.03.2024', '3', 'Husleje marts', 'Bank', '-200,00', '-300,00'],
      ['1 posteringer · bevægelse i perioden', '-200,00', '-300,00'],
    ]);
    const [dl] = await Promise.all([page.waitForEvent('download'), page.click('button[data-act=csv]')]);
    assert.equal(dl.suggestedFilename(), 'Kontokort 4010 · Husleje 2024.csv');
    assert.equal(fs.readFileSync(await dl.path(), 'utf8'),
      '\uFEFFDato;Bilag;Tekst;Modpost;Beløb;Saldo\r\n10.03.2024;3;Husleje marts;Bank;-200,00;-300,00');

    // A period without lines offers no file: the next file offered is that
    // of a period with lines (downloads are reported in the order offered).
    await page.selectOption('#kkPer', 'm4');
    await page.waitForSelector('text=Ingen posteringer i perioden');
    const offered = [];
    page.on('download', (d) => offered.push(d));
    await page.click('button[data-act=csv]');
    await page.selectOption('#kkPer', 'm3');
    await expectText(page, '#kkOut h2', /Marts 2024$/);
    await page.click('button[data-act=csv]');
    await expectEqual(() => offered.length, 1);
    assert.equal(fs.readFileSync(await offered[0].path(), 'utf8'),
      '\uFEFFDato;Bilag;Tekst;Modpost;Beløb;Saldo\r\n10.03.2024;3;Husleje marts;Bank;-200,00;-300,00');
  });

  test('account card of the bank for February', async () => {
    await page.click('#kkKonto');
    await page.keyboard.type('bank likvide');
    await page.keyboard.press('Enter');
    await page.selectOption('#kkPer', 'm2');
    await expectText(page, '#kkOut h2', 'Bank · Februar 2024');
    await expectEqual(() => page.$$eval('#kkOut table tr', (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent))), [
      ['Dato', 'Bilag', 'Tekst', 'Konto', 'Beløb', 'Saldo'],
      ['Primo saldo', '900,00'],
      ['05.02.2024', '2', 'Kiosk; februar', '1050 · Salg (kiosk og café)', '1.250,00', '2.150,00'],
      ['1 posteringer · bevægelse i perioden', '1.250,00', '2.150,00'],
    ]);
    const [dl] = await Promise.all([page.waitForEvent('download'), page.click('button[data-act=csv]')]);
    assert.equal(dl.suggestedFilename(), 'Kontokort Bank 2024.csv');
    assert.equal(fs.readFileSync(await dl.path(), 'utf8'),
      '\uFEFFDato;Bilag;Tekst;Modpost;Beløb;Saldo\r\n05.02.2024;2;"Kiosk; februar";1050 · Salg (kiosk og café);1250,00;2150,00');

    // Print media: the header shows, the side bar, the buttons and the filters do not.
    await page.emulateMedia({ media: 'print' });
    const shown = await page.evaluate(() => ['.side', '.page-head .actions', '.kk-filters', '#kkOut .print-head']
      .map((s) => getComputedStyle(document.querySelector(s)).display !== 'none'));
    await page.emulateMedia({ media: null });
    assert.deepEqual(shown, [false, false, false, true]);
    assert.equal(await page.isVisible('#kkOut .print-head'), false);
  });

  test('an opening amount on an income account makes the balance differ', async () => {
    await page.click('a[data-view=kontoplan]');
    const f = '#kpCards tr:has(input[value="1010"]) [data-f=saldo]';
    await page.fill(f, '500');
    await page.press(f, 'Tab');
    await waitPage(page, () => acct('1010').startsaldo === 500, null, 'the opening amount 500');
    await page.click('a[data-view=regnskab]');
    await page.waitForSelector('.rep-balance');
    // The statements are drawn at once: what they lack now, they lack.
    assert.equal(await page.textContent('.rep-balance .banner.err'),
      'Balancen stemmer ikke (difference 500,00). Tjek posteringer med ukendte konti.');
    assert.equal(await page.$('text=✓ Aktiver og passiver stemmer.'), null);
    // Back to a balance that agrees for the printing test below.
    await page.click('a[data-view=kontoplan]');
    await page.fill(f, '0');
    await page.press(f, 'Tab');
    await waitPage(page, () => acct('1010').startsaldo === 0, null, 'the opening amount 0');
    await page.click('a[data-view=regnskab]');
    await page.waitForSelector('.rep-balance .rep-check');
  });

  test('printing the statements to PDF: the margins name the association, the report and the day; no side bar', async () => {
    const file = path.join(tmp, 'regnskab.pdf');
    await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    await page.pdf({ path: file, preferCSSPageSize: true });
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${String(d.getDate()).padStart(2, '0')}.${String(d.getMonth() + 1).padStart(2, '0')}.${d.getFullYear()}`;
    });
    assert.match(text, /Kivo Testforening · CVR 12345678/);
    assert.match(text, /Regnskab · Hele året 2024/);
    assert.match(text, new RegExp(`Udskrevet ${today.replace(/\./g, '\\.')}`));
    assert.match(text, /Nettoresultat\s+-300,00/);
    assert.match(text, /Passiver i alt\s+950,00/);
    for (const hidden of ['Bogføring', 'Kontoplan', 'Udskriv / PDF', 'Vis konti uden bevægelser', 'Alt er gemt', 'Gemt ']) {
      assert.ok(!text.includes(hidden), `"${hidden}" is printed`);
    }
    assert.deepEqual(page.kivoErrors, []);
  });
});
