// Statements straight from the bank, as a treasurer meets them: a camt.053
// file read, its lines booked, the books then agreeing with the bank's own
// balance ("Afstemt til og med"); a difference shown in red and explained
// in "Afstemning"; a balance typed by hand; and two identical coffees on one
// day counted by occurrence.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { browserSuite, readYear, until, waitToastText } = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);
const ui = browserSuite();
// January 2026 of account 9570 0001234567: opening 10.000,00; a MobilePay
// batch of three memberships of 150,00, a hall rent of 1.250,00 and its
// reversal the next day (money in again), an insurance of 89,95, and a
// pending payment left out; closing 10.360,05.
const CAMT = path.join(__dirname, '..', 'fixtures', 'import', 'camt', 'camt053-v02-bban.xml');

function year(change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Svømmeklubben', aar: 2026, bank: '10.000', kasse: '500' })));
  if (change) change(d);
  return d;
}


async function go(page, hash, ready) {
  await page.evaluate((h) => { location.hash = h; }, hash);
  await page.waitForSelector(ready, { state: 'attached', timeout: 20000 });
}

async function choose(page, n, typed) {
  const field = page.locator('#impBody tr[data-n]').nth(n).locator('[data-konto]');
  await field.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(typed);
  await page.keyboard.press('Enter');
}

test('a camt.053 statement booked agrees with the bank; a deleted posting shows as a difference and is explained', async () => {
  const { host, page } = await ui.open({ years: { 2026: year() } }, '#import');
  await page.waitForSelector('#impFile', { state: 'attached' });
  await page.setInputFiles('#impFile', CAMT);
  await page.waitForSelector('#impBody tr[data-n]');
  assert.equal(await page.textContent('.imp-camt'), 'Kontoudtog camt.053 · konto 95700001234567 · DKK · primo 10.000,00 (01.01.2026) · ' +
    'ultimo 10.360,05 (31.01.2026)1 postering, som banken endnu ikke har bogført, er ikke taget med.');
  const lines = await page.$$eval('#impBody tr[data-n]', (trs) => trs.map((tr) => [tr.cells[1].textContent, tr.cells[2].textContent,
    tr.querySelector('[data-bel]').value]));
  assert.deepEqual(lines, [
    ['05.01.2026', 'Jens Hansen · Kontingent 2026 – MobilePay overførsel', '150,00'],
    ['05.01.2026', 'Åse Østergård · Kontingent 2026 – MobilePay overførsel', '150,00'],
    ['05.01.2026', 'Lise Berg · Kontingent 2026 (Lise) – MobilePay overførsel', '150,00'],
    ['08.01.2026', 'Idrætshuset A/S · Faktura 2026-017 – Hal-leje januar', '-1.250,00'],
    ['09.01.2026', 'Idrætshuset A/S · Tilbageførsel: Hal-leje januar', '1.250,00'],
    ['12.01.2026', 'Forsikring & Pension · +71<000004711234567 – Betalingsservice', '-89,95'],
  ]);
  for (const [n, konto] of [[0, '1010'], [1, '1010'], [2, '1010'], [3, '4010'], [4, '4010'], [5, '4030']]) await choose(page, n, konto);
  await page.locator('#impBody tr[data-n]').nth(4).locator('[data-on]').check();
  await page.click('#impBook');
  await page.waitForSelector('#modal:not([hidden]) .dlg');
  await page.click('#modal button:text("Bogfør")');
  await until(() => readYear(host, 2026).posteringer.length === 6, 20000, 'six postings');
  const d = readYear(host, 2026);
  // The opening balance stands at the end of the day before the statement.
  assert.deepEqual(d.afstemning.Bank.punkter, [{ dato: '2025-12-31', saldo: 10000, kilde: 'camt', fil: 'camt053-v02-bban.xml' },
    { dato: '2026-01-31', saldo: 10360.05, kilde: 'camt', fil: 'camt053-v02-bban.xml' }]);
  assert.equal(d.afstemning.Bank.linjer.length, 6);
  assert.equal(d.likvide[0].bankkonto, '95700001234567');

  // The overview: the books agree with the bank.
  await go(page, '#overblik', '.ob-lik');
  await page.waitForSelector('.ob-lik .afst');
  assert.equal(await page.textContent('.ob-lik .afst'), 'Afstemt til og med 31.01.2026');

  // The insurance deleted in the journal: 89,95 too much in the books.
  await go(page, '#bogforing', '#bogTable');
  await page.click('#bogTable tr[data-i]:has-text("Forsikring")');
  await page.click('.bog-entry [data-act="delete"]');
  await page.waitForSelector('#modal:not([hidden]) .dlg');
  await page.click('#modal button:text("Slet")');
  await waitToastText(page, 'Posteringen er slettet');
  await go(page, '#overblik', '.ob-lik');
  await page.waitForSelector('.ob-lik a.afst');
  assert.equal(await page.textContent('.ob-lik a.afst'), 'Forskel 89,95 kr. mod banken pr. 31.01.2026');
  await page.click('.ob-lik a.afst');
  await page.waitForSelector('.afst-status');
  assert.equal(await page.textContent('.afst-status'),
    'Forskel 89,95 kr. pr. 31.01.2026: banken siger 10.360,05 kr., bogføringen 10.450,00 kr. Sidst afstemt til og med 31.12.2025.');
  assert.deepEqual(await page.$$eval('.afst-tbl', (ts) => ts.map((t) => [...t.querySelectorAll('tbody tr')].map((tr) => tr.textContent))), [
    ['12.01.2026Forsikring & Pension · +71<000004711234567 – Betalingsservice-89,95'],
  ]);

  // A balance typed by hand for Kasse, whose statements have none.
  await page.selectOption('#afstKonto', 'Kasse');
  await page.waitForFunction(() => /Kasse/.test(document.querySelector('#main .card h2:last-of-type').textContent));
  await page.fill('#afstDato', '31.01.2026');
  await page.fill('#afstSaldo', '500');
  await page.click('[data-act="punkt"]');
  await waitToastText(page, 'Bankens saldo pr. 31.01.2026 er gemt');
  await page.waitForSelector('.afst-status.ok');
  assert.equal(await page.textContent('.afst-status'), 'Afstemt til og med 31.01.2026: bogføringen og banken siger begge 500,00 kr.');
  assert.deepEqual(page.kivoErrors, []);
});

test('two identical coffees on one day and one posting: one looks booked, the other is new, and both can be booked', async () => {
  const { host, page } = await ui.open({
    years: { 2026: year((d) => { d.posteringer = [{ id: 1, bilag: 1, dato: '2026-05-04', konto: '4110', modkonto: 'Bank', beloeb: 35, momssats: 0, tekst: 'Kaffe' }]; }) },
  }, '#import');
  await page.waitForSelector('#impFile', { state: 'attached' });
  const csv = 'Dato;Tekst;Beløb;Saldo\r\n04.05.2026;Kaffe;-35,00;9.965,00\r\n04.05.2026;Kaffe;-35,00;9.930,00\r\n';
  await page.setInputFiles('#impFile', { name: 'maj.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.waitForSelector('#impBody tr[data-n]');
  const status = () => page.$$eval('#impBody tr[data-n]', (trs) => trs.map((tr) => [tr.cells[5].textContent, tr.querySelector('[data-on]').checked]));
  assert.deepEqual(await status(), [['Ser ud til at være bogført', false], ['Ny', true]]);
  // The file has the bank's balance: it is said before booking.
  assert.match(await page.textContent('.imp-camt'), /Filen har bankens saldo: 9\.930,00 kr\. pr\. 04\.05\.2026/);
  await page.locator('#impBody tr[data-n]').nth(0).locator('[data-on]').check();
  for (const n of [0, 1]) await choose(page, n, '4110');
  await page.click('#impBook');
  await page.waitForSelector('#modal:not([hidden]) .dlg');
  await page.click('#modal button:text("Bogfør")');
  await until(() => readYear(host, 2026).posteringer.length === 3, 20000, 'both booked');
  // 10.000 − 35 × 3 = 9.895 in the books against the bank's 9.930: the
  // posting typed by hand was the first coffee all along.
  const d = readYear(host, 2026);
  // Before the first coffee the bank said 9.930 + 35 + 35 = 10.000.
  assert.deepEqual(d.afstemning.Bank.punkter.map((p) => [p.dato, p.saldo]), [['2026-05-03', 10000], ['2026-05-04', 9930]]);
  await go(page, '#afstemning?konto=Bank', '.afst-status');
  assert.equal(await page.textContent('.afst-status'),
    'Forskel -35,00 kr. pr. 04.05.2026: banken siger 9.930,00 kr., bogføringen 9.895,00 kr. Sidst afstemt til og med 03.05.2026.');
});
