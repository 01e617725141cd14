// The bank import never books money the wrong way without a word: a
// remembered account that runs against a line's direction is not ticked, the
// memory learns money in and money out apart, a choice is offered for the
// other lines of the same text, a line can be booked as a transfer to or
// from another of the club's own accounts, and a refund the user booked is
// proposed again as a refund.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { browserSuite, readYear, until } = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);
const ui = browserSuite();

function newDoc(change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Svømmeklubben', aar: 2025, bank: '20.000' })));
  if (change) change(d);
  return d;
}

// A statement file as the bank writes it, picked on the start screen.
async function load(page, name, lines) {
  await page.evaluate(() => { location.hash = '#import'; });
  await page.waitForSelector('#impFile', { state: 'attached', timeout: 20000 });
  const text = 'Dato;Tekst;Beløb\r\n' + lines.map((l) => l.join(';')).join('\r\n') + '\r\n';
  await page.setInputFiles('#impFile', { name, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') });
  await page.waitForSelector('#impBody tr[data-n]', { timeout: 20000 });
}

// The review as the user sees it: text, account, reason, status, ticked.
const review = (page) => page.$$eval('#impBody tr[data-n]', (trs) => trs.map((tr) => [
  tr.cells[2].textContent, tr.querySelector('[data-konto]').value, tr.querySelector('.imp-why').textContent,
  tr.cells[5].textContent, tr.querySelector('[data-on]').checked,
]));

async function expectReview(page, want) {
  let last;
  await until(async () => JSON.stringify(last = await review(page)) === JSON.stringify(want), 20000, 'the review').catch(() => {});
  assert.deepEqual(last, want);
}

// Picks an account in a line's field by typing and Enter; the line is
// found by its text, or by its place in the list when a number is given.
async function choose(page, which, typed) {
  const rows = page.locator('#impBody tr[data-n]');
  const field = (typeof which === 'number' ? rows.nth(which) : rows.filter({ hasText: which }).first()).locator('[data-konto]');
  await field.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(typed);
  await page.keyboard.press('Enter');
}

async function book(page, host, n) {
  await page.click('#impBook');
  await page.waitForSelector('#modal:not([hidden]) .dlg');
  await page.click('#modal button:text("Bogfør")');
  await until(() => readYear(host, 2025).posteringer.length === n, 20000, n + ' postings in the year file');
  await page.waitForSelector('#bogForm', { timeout: 20000 });
}

test('rent and a grant from one sender end on the right accounts, imported one after the other', async () => {
  const { host, page } = await ui.open({ years: { 2025: newDoc() } }, '#import');
  // January: the rent. The treasurer chooses Husleje.
  await load(page, 'januar.csv', [['05.01.2025', 'Øster Ådal Kommune Halleje', '-4.500,00']]);
  await choose(page, 'Halleje', '4010');
  await expectReview(page, [['Øster Ådal Kommune Halleje', '4010 · Husleje', 'valgt af dig', 'Ny', true]]);
  await book(page, host, 1);
  // February: the grant from the same municipality. Husleje, remembered for
  // the same first words, would take money in on an expense account.
  await load(page, 'februar.csv', [['10.02.2025', 'Øster Ådal Kommune lokaletilskud', '6.000,00']]);
  await expectReview(page, [['Øster Ådal Kommune lokaletilskud', '1030 · Tilskud (kommune og fonde)', 'gættet ud fra teksten', 'Ny', true]]);
  await book(page, host, 2);
  // March: the rent again, remembered for money out.
  await load(page, 'marts.csv', [['05.03.2025', 'Øster Ådal Kommune Halleje', '-4.500,00']]);
  await expectReview(page, [['Øster Ådal Kommune Halleje', '4010 · Husleje', 'husket fra sidste import', 'Ny', true]]);
  await book(page, host, 3);
  const d = readYear(host, 2025);
  assert.deepEqual(d.posteringer.map((p) => [p.konto, p.beloeb]), [['4010', 4500], ['1030', 6000], ['4010', 4500]]);
  assert.deepEqual(d.importRegler, {
    'øster ådal kommune': '4010', '-|øster ådal kommune': '4010', '+|øster ådal kommune': '1030',
  });
  assert.deepEqual(page.kivoErrors, []);
});

test('"Tjek konto" holds a line back; one choice is offered for the same text; a line booked as a transfer', async () => {
  const { host, page } = await ui.open({
    years: { 2025: newDoc((d) => { d.importRegler = { 'refusion kursus': '4110' }; }) },
  }, '#import');
  await load(page, 'april.csv', [
    ['02.04.2025', 'Refusion kursus', '300,00'],
    ['03.04.2025', 'Café Solsikken', '-120,00'],
    ['10.04.2025', 'Café Solsikken', '-85,50'],
    ['17.04.2025', 'Café Solsikken', '-64,00'],
    ['20.04.2025', 'MobilePay overførsel', '2.000,00'],
  ]);
  const tjek = 'husket fra sidste import – 4110 · Møder og bestyrelse er en udgiftskonto, men beløbet er en indbetaling – tjek kontoen';
  const rows = await review(page);
  assert.deepEqual(rows[0], ['Refusion kursus', '4110 · Møder og bestyrelse', tjek, 'Tjek konto', false]);
  // One café line gets Møder og bestyrelse; the bar offers it for the other two.
  await choose(page, 1, '4110');
  await page.waitForSelector('#impSamme:not([hidden])');
  assert.equal(await page.textContent('#impSamme span'),
    'Brug 4110 · Møder og bestyrelse til de 2 andre linjer med samme tekst (“Café Solsikken”)?');
  await page.click('#impSamme button:text("Brug til alle 2")');
  // The MobilePay payout is money moved from the club's MobilePay account.
  await choose(page, 'MobilePay overførsel', 'overførsel mobilepay');
  await until(async () => (await review(page))[4][1] === 'Overførsel til/fra MobilePay', 20000, 'the transfer chosen');
  await expectReview(page, [
    ['Refusion kursus', '4110 · Møder og bestyrelse', tjek, 'Tjek konto', false],
    ['Café Solsikken', '4110 · Møder og bestyrelse', 'valgt af dig', 'Ny', true],
    ['Café Solsikken', '4110 · Møder og bestyrelse', 'valgt af dig', 'Ny', true],
    ['Café Solsikken', '4110 · Møder og bestyrelse', 'valgt af dig', 'Ny', true],
    ['MobilePay overførsel', 'Overførsel til/fra MobilePay', 'valgt af dig', 'Ny', true],
  ]);
  // The held-back line is named in the question and left out.
  await page.click('#impBook');
  await page.waitForSelector('#modal:not([hidden]) .dlg');
  assert.match(await page.textContent('#modal p'), /1 linje med “Tjek konto” bogføres ikke\./);
  await page.click('#modal button:text("Bogfør")');
  await until(() => readYear(host, 2025).posteringer.length === 4, 20000, 'four postings');
  const d = readYear(host, 2025);
  assert.deepEqual(d.posteringer.map((p) => [p.konto, p.modkonto, p.tilLikvid, p.beloeb]), [
    ['4110', 'Bank', undefined, 120], ['4110', 'Bank', undefined, 85.5], ['4110', 'Bank', undefined, 64],
    ['', 'MobilePay', 'Bank', 2000],
  ]);
  assert.equal(d.importSkip['refusion kursus'], undefined, 'a line held back for a look is not remembered as skipped');

  // The same statement again: the four booked lines look booked; the refund
  // is still waiting for its account, and choosing one ticks it.
  await load(page, 'april.csv', [
    ['02.04.2025', 'Refusion kursus', '300,00'],
    ['20.04.2025', 'MobilePay overførsel', '2.000,00'],
  ]);
  await expectReview(page, [
    ['Refusion kursus', '4110 · Møder og bestyrelse', tjek, 'Tjek konto', false],
    ['MobilePay overførsel', 'Overførsel til/fra MobilePay', 'husket fra sidste import', 'Ser ud til at være bogført', false],
  ]);
  await choose(page, 'Refusion kursus', '1090');
  await expectReview(page, [
    ['Refusion kursus', '1090 · Øvrige indtægter', 'valgt af dig', 'Ny', true],
    ['MobilePay overførsel', 'Overførsel til/fra MobilePay', 'husket fra sidste import', 'Ser ud til at være bogført', false],
  ]);
  assert.deepEqual(page.kivoErrors, []);
});

// "Tilbagebetaling husleje" +500: the words name rent, so a guess of
// letting rooms waits for a look; the user books it on Husleje, and the
// next import proposes Husleje again, ticked, as a refund.
test('a refund booked on the user\'s own account is remembered and proposed again as a refund', async () => {
  const { host, page } = await ui.open({ years: { 2025: newDoc() } }, '#import');
  const march = ['10.03.2025', 'Tilbagebetaling husleje', '500,00'];
  await load(page, 'marts.csv', [march]);
  await expectReview(page, [['Tilbagebetaling husleje', '1060 · Udlejning af lokaler',
    'gættet ud fra teksten – teksten siger, at pengene kommer tilbage – tjek kontoen', 'Tjek konto', false]]);
  await choose(page, 'Tilbagebetaling', '4010');
  await expectReview(page, [['Tilbagebetaling husleje', '4010 · Husleje', 'valgt af dig', 'Tilbagebetaling', true]]);
  await book(page, host, 1);
  // The booked refund looks booked; April's is Husleje again, ticked.
  await load(page, 'april.csv', [march, ['10.04.2025', 'Tilbagebetaling husleje', '500,00']]);
  const husket = 'husket fra sidste import – tilbagebetaling';
  await expectReview(page, [
    ['Tilbagebetaling husleje', '4010 · Husleje', husket, 'Ser ud til at være bogført', false],
    ['Tilbagebetaling husleje', '4010 · Husleje', husket, 'Tilbagebetaling', true],
  ]);
  await book(page, host, 2);
  // Money back on an expense account lowers the expense.
  assert.deepEqual(readYear(host, 2025).posteringer.map((p) => [p.dato, p.konto, p.modkonto, p.beloeb]),
    [['2025-03-10', '4010', 'Bank', -500], ['2025-04-10', '4010', 'Bank', -500]]);
  assert.deepEqual(page.kivoErrors, []);
});
