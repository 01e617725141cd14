// Books a board and an auditor can sign, as a treasurer meets them: a year
// closed and the next one started (every balance carried, the equity plus
// the result), the trial balance with equal sums, a transfer between the
// club's own accounts, the live line of what a posting does, the account
// picker and its tip, and late changes in the old year carried again. The
// year is IF Fremad's 2025 (tests/lib/fremad_year.js), worked out by hand.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { browserSuite, readYear, until, waitToastText, expectDialog } = require('../lib/harness.js');
const { aendringerAf } = require('../lib/web.js');
const { fremadYear } = require('../lib/fremad_year.js');

const ui = browserSuite();

// Waits until fn (run in the page) gives the wanted value, then asserts it,
// so a view still being drawn is waited for and a wrong one is reported.
async function expectPage(page, fn, want, arg) {
  let last;
  try {
    await until(async () => {
      last = await page.evaluate(fn, arg);
      return JSON.stringify(last) === JSON.stringify(want);
    }, 20000, 'the page to show ' + JSON.stringify(want));
  } catch {
    // Fall through to the assertion, which says what was seen instead.
  }
  assert.deepEqual(last, want);
}

// The lines of a statement table (label and amount) in a container.
const stmtLines = (sel) => [...document.querySelectorAll(sel + ' table.stmt tbody tr:not(.st-head)')]
  .map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]);



async function go(page, hash, ready) {
  await page.evaluate((h) => { location.hash = h; }, hash);
  await page.waitForSelector(ready, { timeout: 20000 });
}

test('a year closes and the next opens with every balance; the trial balance agrees in both', async () => {
  const { host, page } = await ui.open({ years: { 2025: fremadYear() } }, '#regnskab');
  await page.waitForSelector('.rep-balance table.stmt');
  // The outlay of 200 on 9020 is owed to the club: an asset. The VAT owed is
  // the year's 239,07 less the 150 paid on 9010.
  const balance2025 = [
    ['Bank', '16.420,35'], ['Kasse', '850,00'], ['MobilePay', '0,00'], ['9020 · Udlæg og mellemregning', '200,00'],
    ['Aktiver i alt', '17.470,35'],
    ['Egenkapital primo', '10.500,00'], ['Årets resultat', '6.881,28'],
    ['Skyldig moms', '89,07'], ['Passiver i alt', '17.470,35'],
  ];
  await expectPage(page, stmtLines, balance2025, '.rep-balance');
  assert.equal(await page.textContent('.rep-balance .rep-check'), '✓ Aktiver og passiver stemmer.');

  // The trial balance, reached from the statements.
  await page.click('a.btn[href="#saldobalance"]');
  await page.waitForSelector('.sb-tbl');
  await expectPage(page, () => [...document.querySelectorAll('.sb-tbl tfoot td')].map((t) => t.textContent),
    ['', 'I alt', '', '17.945,35', '17.945,35']);
  assert.equal(await page.textContent('.sb-card .rep-check'), '✓ Debet og kredit stemmer.');
  assert.equal(await page.getAttribute('#nav a[data-view="saldobalance"]', 'class'), 'nav-sub active');
  // Up to March only: the same identity, taken at the end of the month.
  await page.selectOption('#sbPer', 'm3');
  await expectPage(page, () => document.querySelector('.sb-card .rep-title').textContent, 'Saldobalance · pr. udgangen af marts 2025');
  await expectPage(page, () => {
    const t = [...document.querySelectorAll('.sb-tbl tfoot td')].map((x) => x.textContent);
    return t[3] === t[4] && t[3] !== '0,00';
  }, true);

  // 2026 is started from the setup view, and 2025 is locked on the way.
  await go(page, '#opsaetning', '#opsAar');
  await page.click('text=Start regnskabsår 2026');
  await page.waitForSelector('#modal:not([hidden]) .dlg');
  await page.click('#modal button:text("Opret 2026")');
  await expectDialog(page, 'Lås 2025?');
  await page.click('#modal button:text("Lås 2025")');
  await waitToastText(page, 'Regnskabsår 2026 er oprettet');
  assert.equal(readYear(host, 2025).settings.laastTil, '2025-12-31');
  assert.equal(readYear(host, 2026).settings.laastTil, undefined);
  assert.deepEqual(aendringerAf(readYear(host, 2026)).map((e) => [e[1], e[4]]), [['overfoer', { fra: 2025 }]]);
  const d = readYear(host, 2026);
  assert.deepEqual(d.likvide, [{ navn: 'Bank', startsaldo: 16420.35 }, { navn: 'Kasse', startsaldo: 850 }, { navn: 'MobilePay', startsaldo: 0 }]);
  assert.deepEqual(d.konti.filter((a) => a.startsaldo).map((a) => [a.nr, a.startsaldo]), [['9010', -150], ['9020', -200]]);
  assert.equal(d.settings.momsPrimo, 239.07);

  await go(page, '#regnskab', '.rep-balance table.stmt');
  // 17.270,35 − (−150 − 200) − 239,07 = 17.381,28 = 10.500,00 + 6.881,28.
  await expectPage(page, stmtLines, [
    ['Bank', '16.420,35'], ['Kasse', '850,00'], ['MobilePay', '0,00'], ['9020 · Udlæg og mellemregning', '200,00'],
    ['Aktiver i alt', '17.470,35'],
    ['Egenkapital primo', '17.381,28'], ['Årets resultat', '0,00'],
    ['Skyldig moms', '89,07'], ['Passiver i alt', '17.470,35'],
  ], '.rep-balance');
  assert.equal(await page.textContent('.rep-balance .rep-check'), '✓ Aktiver og passiver stemmer.');
  // The opening figures show in the chart of accounts, where they are set,
  // as the balance shows them: the VAT owed with what was paid on 9010, the
  // outlay on its side.
  await go(page, '#kontoplan', '[data-f="momsprimo"]');
  assert.equal(await page.inputValue('[data-f="momsprimo"]'), '89,07');
  assert.equal(await page.inputValue('#kpCards tr:has([data-f=nr][value="9020"]) [data-f=saldo]'), '200,00');
  // The VAT owed is typed whole; 9010's part stays where it is.
  await page.fill('[data-f="momsprimo"]', '100');
  await page.press('[data-f="momsprimo"]', 'Tab');
  await until(() => readYear(host, 2026).settings.momsPrimo === 250, 20000, 'the VAT owed 100 saved as 250 beside 9010\'s −150');
  assert.equal(readYear(host, 2026).konti.find((a) => a.nr === '9010').startsaldo, -150);
  await page.fill('[data-f="momsprimo"]', '89,07');
  await page.press('[data-f="momsprimo"]', 'Tab');
  await until(() => readYear(host, 2026).settings.momsPrimo === 239.07, 20000, 'the VAT owed back at 89,07');
  await go(page, '#saldobalance', '.sb-tbl');
  // Debit: Bank, Kasse and 9020 200; credit: VAT 89,07 and the equity
  // 17.381,28 — 17.470,35 on both sides.
  await expectPage(page, () => [...document.querySelectorAll('.sb-tbl tfoot td')].map((t) => t.textContent).slice(3),
    ['17.470,35', '17.470,35']);
  assert.deepEqual(page.kivoErrors, []);
});

test('a late posting on a balance account in the old year is offered to the new year again, with the VAT', async () => {
  const old = fremadYear();
  const { host, page } = await ui.open({ years: { 2025: old } }, '#opsaetning');
  await page.waitForSelector('#opsAar');
  await page.click('text=Start regnskabsår 2026');
  await page.waitForSelector('#modal:not([hidden]) .dlg');
  await page.click('#modal button:text("Opret 2026")');
  await expectDialog(page, 'Lås 2025?');
  await page.click('#modal button:text("Ikke nu")');
  await waitToastText(page, 'Regnskabsår 2026 er oprettet');
  // Back in 2025: a late kiosk sale of 125,00 into Kasse and a late outlay
  // of 50,00 from the bank, booked in the journal.
  await go(page, '#opsaetning', '#opsAar');
  await page.selectOption('#opsAar', '2025');
  await waitToastText(page, 'Regnskabsår 2025 er åbnet');
  await go(page, '#bogforing', '#bogForm');
  const book = async (konto, mod, amount) => {
    const n = await page.evaluate(() => D.posteringer.length);
    await page.fill('#bDato', '30.12.2025');
    await page.focus('#bKonto');
    await page.keyboard.type(konto);
    await page.keyboard.press('Enter');
    await page.selectOption('#bMod', mod);
    await page.fill('#bBeloeb', amount);
    await page.focus('#bBeloeb');
    await page.keyboard.press('Enter');
    await page.waitForFunction((k) => D.posteringer.length === k, n + 1);
  };
  await book('1050', 'Kasse', '125');
  await book('9020', 'Bank', '50');
  await until(() => readYear(host, 2025).posteringer.length === 12, 20000, 'the late postings saved');

  await go(page, '#opsaetning', '#opsAar');
  await page.selectOption('#opsAar', '2026');
  await page.waitForSelector('#aabningBanner', { timeout: 20000 });
  await expectPage(page, () => [...document.querySelectorAll('#aabningBanner tbody tr')].map((tr) =>
    [tr.cells[1].textContent, tr.cells[2].textContent, tr.cells[3].textContent, tr.querySelector('input').checked]), [
    ['Bank', '16.370,35', '16.420,35', true],
    ['Kasse', '975,00', '850,00', true],
    // On its side, as the balance shows it: 250 owed to the club, 200 carried.
    ['9020 · Udlæg og mellemregning (aktiv)', '250,00', '200,00', true],
    // 264,07 of VAT less the 150 paid on 9010, against the 89,07 carried.
    ['Skyldig moms', '114,07', '89,07', true],
  ]);
  await page.click('#aabningOverfoer');
  await waitToastText(page, 'Saldi fra 2025 er overført igen');
  await until(() => readYear(host, 2026).settings.momsPrimo === 264.07, 20000, 'the carried figures saved');
  const d = readYear(host, 2026);
  assert.equal(d.konti.find((a) => a.nr === '9020').startsaldo, -250);
  assert.deepEqual(d.likvide.map((l) => l.startsaldo), [16370.35, 975, 0]);
  assert.equal(await page.$('#aabningBanner'), null);
  await go(page, '#regnskab', '.rep-balance table.stmt');
  await expectPage(page, () => document.querySelector('.rep-balance .rep-check').textContent, '✓ Aktiver og passiver stemmer.');
});

test('a transfer between own accounts is one posting; the live line says what a posting does', async () => {
  const { host, page } = await ui.open({ years: { 2025: fremadYear() } }, '#bogforing');
  await page.waitForSelector('#bogForm');
  const line = () => page.evaluate(() => {
    const el = document.getElementById('bogVirkning');
    return [el.textContent, el.classList.contains('tilbage')];
  });
  await page.fill('#bDato', '01.12.2025');
  // −75 typed on the bank fees: a refund, and the line says so before booking.
  await page.focus('#bKonto');
  await page.keyboard.type('gebyr');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.focus('#bBeloeb');
  await page.keyboard.type('-75');
  await expectPage(page, () => document.getElementById('bogVirkning').textContent,
    'Bank +75,00 kr. · Bankgebyrer: tilbageført udgift 75,00 kr.');
  assert.deepEqual(await line(), ['Bank +75,00 kr. · Bankgebyrer: tilbageført udgift 75,00 kr.', true]);
  await page.fill('#bBeloeb', '75');
  await expectPage(page, () => document.getElementById('bogVirkning').textContent, 'Bank −75,00 kr. · Bankgebyrer: udgift 75,00 kr.');
  assert.deepEqual(await line(), ['Bank −75,00 kr. · Bankgebyrer: udgift 75,00 kr.', false]);

  // Cash carried to the bank: "Overførsel til Bank" from Kasse.
  await page.fill('#bBeloeb', '');
  await page.focus('#bKonto');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('overførsel til bank');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#bKonto'), 'Overførsel til Bank');
  await page.selectOption('#bMod', 'Bank');
  await page.fill('#bBeloeb', '500');
  await page.fill('#bTekst', 'Kasse til bank');
  await page.focus('#bTekst');
  await page.keyboard.press('Enter');
  await waitToastText(page, 'En overførsel skal gå mellem to forskellige likvide konti. Vælg en anden modkonto.');
  assert.equal(await page.evaluate(() => D.posteringer.length), 10);
  await page.selectOption('#bMod', 'Kasse');
  await expectPage(page, () => document.getElementById('bogVirkning').textContent, 'Kasse −500,00 kr. · Bank +500,00 kr. (overførsel)');
  await page.focus('#bTekst');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => D.posteringer.length === 11);
  await until(() => readYear(host, 2025).posteringer.length === 11, 20000, 'the transfer saved');
  const p = readYear(host, 2025).posteringer.at(-1);
  assert.deepEqual(p, { id: 11, bilag: 11, dato: '2025-12-01', konto: '', modkonto: 'Kasse', beloeb: 500, momssats: 0, tekst: 'Kasse til bank', tilLikvid: 'Bank' });
  await expectPage(page, () => {
    const tr = [...document.querySelectorAll('#bogTable tbody tr[data-i]')].find((r) => r.textContent.includes('Kasse til bank'));
    return tr && [tr.cells[3].textContent, tr.cells[6].textContent, tr.cells[7].textContent];
  }, ['Overførsel til Bank', 'Overførsel', '-500,00']);

  // On both account cards, and nowhere in the result.
  for (const [konto, want] of [['Bank', ['Overførsel fra Kasse', '500,00']], ['Kasse', ['Overførsel til Bank', '-500,00']]]) {
    await go(page, '#kontokort', '#kkKonto');
    await page.focus('#kkKonto');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(konto.toLowerCase());
    await page.keyboard.press('Enter');
    await page.selectOption('#kkPer', 'm12');
    await expectPage(page, () => [...document.querySelectorAll('.kk-tbl tbody tr')].slice(1)
      .map((tr) => [tr.cells[3].textContent, tr.cells[4].textContent]), [want]);
    assert.equal(await page.textContent('#kkOut .rep-title'), konto + ' · December 2025');
  }
  await go(page, '#regnskab', '.rep-resultat');
  await expectPage(page, () => [...document.querySelectorAll('.rep-resultat tr.st-grand td')].map((t) => t.textContent), ['Nettoresultat', '6.881,28']);
  assert.deepEqual(page.kivoErrors, []);
});

test('the picker and its tip agree: ↓ Enter takes the first match, an exact name ranks first', async () => {
  const { page } = await ui.open({ years: { 2025: fremadYear() } }, '#bogforing');
  await page.waitForSelector('#bogForm');
  // The tip under the form says: type, then ↓ and Enter.
  assert.match(await page.textContent('#bogAcct'), /vælg med ↓ Enter/);
  await page.focus('#bKonto');
  await page.keyboard.type('kont');
  // Before any key the first match is marked as the one Enter takes.
  await expectPage(page, () => [...document.querySelectorAll('.bog-konto .combo-item.def, .bog-konto .combo-item.on')]
    .map((e) => e.className + ':' + e.textContent), ['combo-item def:1010Kontingenter']);
  await page.keyboard.press('ArrowDown');
  await expectPage(page, () => document.querySelector('.bog-konto .combo-item.on').textContent, '1010Kontingenter');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#bKonto'), '1010 · Kontingenter');
  // A second ↓ goes on to the next match.
  await page.focus('#bKonto');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('kont');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#bKonto'), '4070 · Kontorartikler og porto');

  // In the account card "bank" is the bank, not the bank fees.
  await go(page, '#kontokort', '#kkKonto');
  await page.focus('#kkKonto');
  await page.keyboard.type('bank');
  await page.keyboard.press('Enter');
  await expectPage(page, () => document.querySelector('#kkOut .rep-title') && document.querySelector('#kkOut .rep-title').textContent,
    'Bank · Hele året 2025');
});
