// Invoices as a treasurer uses them: writing one (with the refusals of
// misread amounts, dates and taken numbers), the printed page read back from
// a PDF, booking a payment and taking it back, deleting, and the dialog with
// the association's details.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const {
  browserSuite, reloadApp, waitYear, expectEqual, expectTrue, expectText, expectValue, expectAttr, expectCount, waitPage, goTo,
  toastMark, expectToast, expectToasts,
} = require('../lib/harness.js');
const { loadWeb, aendringerAf } = require('../lib/web.js');

const model = loadWeb(['model.js']);

function newDoc(change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Kivo Testforening', cvr: '12345678', aar: 2024 })));
  d.konti.find((a) => a.nr === '1040').momskode = 'Salgsmoms';
  d.fakturaer = [];
  if (change) change(d);
  return d;
}

const L = (tekst, antal, pris, konto) => ({ tekst, antal, pris, konto });
const F = (nr, linjer, extra = {}) => ({
  nr, dato: '2024-05-01', forfald: '2099-01-01', kunde: { navn: 'Kunde ' + nr, adresse: '', email: '', cvr: '' }, linjer, note: '', ...extra,
});

const ui = browserSuite();

// Opens the invoice view; window.print only records what would be printed.
async function invoices(doc) {
  const { host, page } = await ui.open({ years: { 2024: doc } }, '#faktura');
  await page.waitForSelector('.page-head h1');
  await page.evaluate(() => {
    window.printed = [];
    window.print = () => window.printed.push({ title: document.title, marked: document.body.classList.contains('fak-printing') });
  });
  return { host, page };
}

const waitDisk = (host, pred) => waitYear(host, 2024, pred);

// Toasts seen are taken off the screen, so none covers a later click.
const clearToasts = (page) => page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
const lineSel = (i, f) => `#fkLinjer tr[data-l="${i}"] [data-lf="${f}"]`;
const line = (page, i, f) => page.locator(lineSel(i, f));
const focused = (page) => page.evaluate(() => document.activeElement.id);
// Runs `action` and waits for the one toast it shows.
async function toastOf(page, action, expected) {
  const mark = await toastMark(page);
  await action();
  await expectToast(page, mark, expected);
}

test('writing an invoice: defaults, the due date following the date, refusals, saving and printing', async () => {
  const { host, page } = await invoices(newDoc((d) => { d.settings.naesteFaktura = 40; }));
  await expectText(page, '.page-head h1', 'Fakturaer');
  await expectText(page, 'main', /Ingen fakturaer endnu\./);
  await expectText(page, '.banner', /Start med at udfylde foreningens adresse og bankoplysninger, så de kommer med på fakturaen\./);

  await page.click('text=＋ Lav den første faktura');
  await expectText(page, '.page-head h1', 'Ny faktura');
  await expectValue(page, '#fkNr', '40');
  // Today lies after 2024: the date proposed is the year's last day.
  await expectValue(page, '#fkDato', '31.12.2024');
  await expectValue(page, '#fkForfald', '14.01.2025');
  await expectEqual(() => focused(page), 'fkNavn');
  // The date typed the Danish way; the untouched due date follows it.
  await page.fill('#fkDato', '3101');
  await page.press('#fkDato', 'Tab');
  await expectValue(page, '#fkDato', '31.01.2024');
  await expectValue(page, '#fkForfald', '14.02.2024');
  // A due date set by hand stays when the date moves (the field has been
  // left, so the move is handled).
  await page.fill('#fkForfald', '01.03.2024');
  await page.fill('#fkDato', '10.02.2024');
  await page.press('#fkDato', 'Tab');
  await expectTrue(async () => (await focused(page)) !== 'fkDato', 'the date field to be left');
  assert.equal(await page.inputValue('#fkForfald'), '01.03.2024');

  await clearToasts(page);
  await toastOf(page, () => page.click('text=Gem og lav PDF'), '! Skriv kundens navn');
  await page.fill('#fkNavn', 'Boldklubben <Frem>');
  await page.fill('#fkAdresse', 'Stadionvej 1\n2100 København Ø');
  await toastOf(page, () => page.click('text=Gem og lav PDF'), '! Tilføj mindst én linje');

  // Choosing an account names an empty line after it; amounts tidy on leaving.
  await line(page, 0, 'konto').selectOption('1040');
  await expectValue(page, lineSel(0, 'tekst'), 'Arrangementer og billetter');
  await line(page, 0, 'antal').fill('1,5');
  await line(page, 0, 'pris').fill('1.000');
  await line(page, 0, 'pris').press('Tab');
  await expectValue(page, lineSel(0, 'pris'), '1.000,00');
  await expectText(page, '#fkTotal', '1.500,00');

  await page.click('text=＋ Tilføj linje');
  await expectEqual(() => page.evaluate(() => document.activeElement.getAttribute('data-lf')), 'tekst', 'the cursor is in the new description');
  await expectValue(page, lineSel(1, 'konto'), '1040', 'the new line takes the last account');
  await line(page, 1, 'tekst').fill('Leje af sal');
  await line(page, 1, 'konto').selectOption('1060');
  // An English thousands comma is no Danish amount: refused, never read as 1,25.
  await line(page, 1, 'pris').fill('1,250.00');
  await line(page, 1, 'pris').press('Tab');
  await expectAttr(page, lineSel(1, 'pris'), 'class', /\bbad\b/);
  assert.equal(await line(page, 1, 'pris').inputValue(), '1,250.00', 'the text stays for the user to mend');
  await toastOf(page, () => page.click('text=Gem og lav PDF'), '! Skriv en pris på alle linjer');
  await line(page, 1, 'antal').fill('1e3');
  await line(page, 1, 'pris').fill('-250');
  await toastOf(page, () => page.click('text=Gem og lav PDF'), '! Skriv et antal på alle linjer, fx 1 eller 1,5');
  await line(page, 1, 'antal').fill('2');
  // An unreadable date is refused with the journal's message, not guessed.
  await page.fill('#fkForfald', '31.02.2024');
  await toastOf(page, () => page.click('text=Gem og lav PDF'), '! Datoen 31.02.2024 findes ikke i kalenderen.');
  assert.equal(await page.evaluate(() => D.fakturaer.length), 0, 'nothing stored by a refusal');
  await page.fill('#fkForfald', '05.01.2025'); // due after New Year is fine
  // The invoice date itself lies in the open year, as every date booked does.
  await page.fill('#fkDato', '10.02.2025');
  await toastOf(page, () => page.click('text=Gem og lav PDF'), '! Datoen skal ligge i regnskabsåret 2024.');
  await expectAttr(page, '#fkDato', 'class', /\bbad\b/);
  await expectEqual(() => focused(page), 'fkDato');
  await page.fill('#fkDato', '10.02.2024');
  await page.click('.page-head [data-fa="vis"]');
  await expectText(page, '.dlg .fak-vis', /Forfald05\.01\.2025.*Boldklubben <Frem>/s);
  await expectEqual(() => page.$$eval('.dlg .btns .btn', (bs) => bs.map((b) => b.textContent)), ['Luk']);
  await page.click('.dlg [data-svar="ja"]');
  await page.fill('#fkNote', 'Tak for lån af salen!');
  await page.click('text=Gem og lav PDF');

  await page.waitForSelector('.fak-tbl');
  await expectEqual(() => page.evaluate(() => window.printed), [{ title: 'Faktura 40 - Boldklubben <Frem>', marked: true }]);
  const d = await waitDisk(host, (x) => x.fakturaer.length === 1);
  assert.deepEqual(d.fakturaer[0], {
    nr: 40, dato: '2024-02-10', forfald: '2025-01-05',
    kunde: { navn: 'Boldklubben <Frem>', adresse: 'Stadionvej 1\n2100 København Ø', email: '', cvr: '' },
    linjer: [L('Arrangementer og billetter', 1.5, 1000, '1040'), L('Leje af sal', 2, -250, '1060')],
    note: 'Tak for lån af salen!',
    // Saved as PDF: from now on it is credited, never deleted.
    udskrevet: new Intl.DateTimeFormat('sv-SE', { timeZone: 'Europe/Copenhagen' }).format(new Date()),
  });
  assert.equal(d.settings.naesteFaktura, 41);
  assert.deepEqual(d.posteringer, [], 'an invoice books nothing');
  // Written and printed, each once in the record.
  const om = { nr: 40, dato: '2024-02-10', kunde: 'Boldklubben <Frem>', beloeb: 1000 };
  assert.deepEqual(aendringerAf(d).map((e) => e.slice(1)), [
    ['fakturaNy', null, null, om], ['fakturaUdskrevet', null, null, { ...om, udskrevet: d.fakturaer[0].udskrevet }],
  ]);
  // The title comes back once the print dialog has closed.
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  await expectEqual(() => page.title(), 'Kivo Testforening · Regnskab 2024');

  // A second invoice may not take number 40, also after a reload.
  await reloadApp(page);
  await page.waitForSelector('.fak-tbl');
  await page.click('text=＋ Ny faktura');
  await expectValue(page, '#fkNr', '41');
  await page.fill('#fkNr', '40');
  await page.fill('#fkNavn', 'Boldklubben <Frem>');
  await expectValue(page, '#fkAdresse', 'Stadionvej 1\n2100 København Ø', 'a known customer fills the address');
  await line(page, 0, 'konto').selectOption('1060');
  await line(page, 0, 'pris').fill('100');
  await toastOf(page, () => page.click('text=Gem og lav PDF'), '! Fakturanr. 40 findes allerede');
  await page.click('text=Annuller');
  await expectCount(page, '.fak-tbl tbody tr', 1);

  // Printed, 40 opens read-only with the reason; "Kreditér" is the way to change it.
  await page.click('.fak-tbl tbody tr[data-i]', { position: { x: 20, y: 10 } });
  await expectText(page, '.page-head h1', 'Faktura 40');
  await expectText(page, '#fkLaast', 'Faktura 40 er udskrevet eller gemt som PDF ' + model.fdate(d.fakturaer[0].udskrevet) +
    ' og kan ikke rettes. Lav en kreditnota i stedet (Kreditér).');
  await expectValue(page, lineSel(0, 'pris'), '1.000,00');
  assert.deepEqual(await page.$$eval('#fakForm input, #fakForm textarea, #fakForm select, #fakForm button',
    (els) => els.filter((e) => !e.matches(':disabled')).length), 0, 'every field read-only');
  assert.deepEqual(await page.$$eval('.page-head .btn', (bs) => bs.map((b) => b.textContent)), ['Tilbage', 'Kreditér', 'Vis', 'PDF']);
  await page.click('.page-head [data-fa="krediter"]');
  await expectText(page, '.page-head h1', 'Ny kreditnota');
  await expectValue(page, '#fkDato', '31.12.2024');
  await page.click('text=Annuller');
  await expectCount(page, '.fak-tbl tbody tr', 1);
  assert.deepEqual(page.kivoErrors, []);
});

test('the printed invoice as a PDF page', async () => {
  const doc = newDoc((d) => {
    d.settings.fakturaInfo = { adresse: 'Klubvej 7\n8000 Aarhus C', telefon: '12 34 56 78', email: 'kasserer@klub.dk', reg: '1234', konto: '0012345678', mobilepay: '98765' };
    d.fakturaer = [
      F(17, [L('Billetter til sommerfest', 4, 125, '1040'), L('Leje af telt', 1, 1500, '1060')], {
        dato: '2024-06-03', forfald: '2024-06-17', note: 'Tak for jeres støtte!\nVi ses til næste år.',
        kunde: { navn: 'Aarhus Spejderne', adresse: 'Skovvej 2\n8200 Aarhus N', email: 'spejd@x.dk', cvr: '87654321' },
      }),
      F(18, [L('Kontingent', 1, 300, '1060')], { dato: '2024-06-04', forfald: '2024-06-18', kunde: { navn: 'Hans Hansen', adresse: '', email: '', cvr: '' } }),
    ];
  });
  const { page } = await invoices(doc);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-faktura-'));
  try {
    const pdfText = async (nr) => {
      const n = await page.evaluate(() => window.printed.length);
      await page.click(`.fak-tbl tr:has(td:first-child b:text-is("${nr}")) [data-fa="pdf"]`);
      await waitPage(page, (k) => window.printed.length === k + 1, n, 'the print dialog');
      const file = path.join(tmp, `faktura-${nr}.pdf`);
      await page.pdf({ path: file, format: 'A4', printBackground: true });
      await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
      return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    };
    const t = await pdfText(17);
    for (const re of [
      /Kivo Testforening/, /Klubvej 7/, /8000 Aarhus C/, /Tlf\. 12 34 56 78/, /kasserer@klub\.dk/, /CVR 12345678/,
      /Faktura/, /Fakturanr\.\s+17/, /Dato\s+03\.06\.2024/, /Forfald\s+17\.06\.2024/,
      /FAKTURA TIL/i, /Aarhus Spejderne/, /Skovvej 2/, /8200 Aarhus N/, /CVR 87654321/,
      /Beskrivelse\s+Antal\s+Pris\s+Moms\s+Beløb/, /Billetter til sommerfest\s+4\s+125,00\s+25 %\s+500,00/, /Leje af telt\s+1\s+1\.500,00\s+0\s*%\s+1\.500,00/,
      // 500 on "Salgsmoms" holds 100 VAT; the tent is without VAT.
      /Beløb ekskl\. moms\s+1\.900,00/, /Moms 25 %\s+100,00/, /I alt DKK\s+2\.000,00/,
      /Betaling/, /Betales senest 17\.06\.2024\. Angiv fakturanr\. 17 ved betaling\./,
      /Reg\.nr\. 1234 · Kontonr\. 0012345678/, /MobilePay: 98765/, /Tak for jeres støtte!/, /Vi ses til næste år\./,
    ]) assert.match(t, re);
    assert.ok(!t.includes('momsregistreret'), 'no VAT note when there is VAT');
    assert.ok(!t.includes('spejd@x.dk'), 'the customer e-mail is never printed');
    for (const hidden of ['Ubetalte fakturaer', 'Ny faktura', 'Oplysninger på fakturaen', 'Bogføring', 'Alt er gemt']) {
      assert.ok(!t.includes(hidden), `"${hidden}" is printed`);
    }
    // Leaving the view without the dialog's close also gives the page back.
    await page.click(`.fak-tbl tr:has(td:first-child b:text-is("17")) [data-fa="pdf"]`);
    await waitPage(page, () => window.printed.length === 2, null, 'the print dialog');
    await goTo(page, '#bogforing');
    await waitPage(page, () => !document.body.classList.contains('fak-printing'), null, 'the page back');
    await expectEqual(() => page.title(), 'Kivo Testforening · Regnskab 2024');
    await goTo(page, '#faktura');
    await page.waitForSelector('.fak-tbl');
    const u = await pdfText(18);
    assert.match(u, /I alt DKK\s+300,00/);
    // The club charges VAT (1040): no line with VAT is no reason to say it does not.
    assert.match(u, /Moms\s+0,00/);
    assert.ok(!u.includes('momsregistreret'));
    assert.ok(!u.includes('Moms 25 %'));
    assert.ok(!u.includes('Aarhus Spejderne'));
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  assert.deepEqual(page.kivoErrors, []);
});

test('booking a payment and taking it back leaves the journal exactly as it was', async () => {
  const journal = [
    { id: 1, bilag: 5, dato: '2024-01-10', konto: '1010', modkonto: 'Bank', beloeb: 300, momssats: 0, tekst: 'Kontingent' },
    { id: 2, bilag: 6, dato: '2024-02-10', konto: '4010', modkonto: 'Kasse', beloeb: 1200, momssats: 0, tekst: 'Husleje' },
  ];
  const paid = F(3, [L('Gammel', 1, 50, '1060')], { betalt: { dato: '2024-04-01', modkonto: 'Bank', bilag: 4, ids: [] } });
  const doc = newDoc((d) => {
    d.posteringer = journal;
    d.fakturaer = [
      F(3, [L('Ubetalt med samme nr.', 1, 10, '1060')], { forfald: '2024-01-01' }),
      F(7, [L('Billetter', 2, 625, '1040'), L('Leje', 1, 400, '1060'), L('Flere billetter', 1, 99.99, '1040')], { kunde: { navn: 'Foreningen Sol', adresse: '', email: '', cvr: '' } }),
      paid,
    ];
  });
  const { host, page } = await invoices(doc);
  await expectEqual(() => page.$$eval('.kpi', (els) => els.map((e) => e.textContent)),
    ['Ubetalte fakturaer21.760 kr. i alt', 'Forfaldne110 kr.', 'Betalt i 202450 kr.1 faktura']);
  await expectEqual(() => page.$$eval('.fak-tbl tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent + ' ' + tr.cells[5].textContent)),
    ['7 Ubetalt', '3 Forfalden', '3 Betalt 01.04.2024 · bilag 4']);

  const row7 = page.locator('.fak-tbl tbody tr', { hasText: 'Foreningen Sol' });
  await row7.locator('[data-fa="betalt"]').click();
  await page.waitForSelector('#fpDato');
  await expectText(page, '.dlg h2', 'Faktura 7 er betalt');
  await expectText(page, '.dlg', /Foreningen Sol · 1\.749,99 kr\./);
  await expectText(page, '.dlg', /Der bogføres én postering pr\. konto med samme bilagsnummer\./);
  // Today lies after 2024: the date offered is the year's last day.
  await expectValue(page, '#fpDato', '31.12.2024');
  await page.fill('#fpDato', '3.6');
  await page.selectOption('#fpLik', 'Kasse');
  await toastOf(page, () => page.click('text=Bogfør betaling'), 'Faktura 7 er bogført som bilag 7');
  const d = await waitDisk(host, (x) => x.posteringer.length === 4);
  const t = 'Faktura 7 – Foreningen Sol';
  assert.deepEqual(d.posteringer.slice(2), [
    { id: 3, bilag: 7, dato: '2024-06-03', konto: '1040', modkonto: 'Kasse', beloeb: 1349.99, momssats: 25, tekst: t, kilde: 'faktura' },
    { id: 4, bilag: 7, dato: '2024-06-03', konto: '1060', modkonto: 'Kasse', beloeb: 400, momssats: 0, tekst: t, kilde: 'faktura' },
  ]);
  assert.deepEqual(d.fakturaer[1].betalt, { dato: '2024-06-03', modkonto: 'Kasse', bilag: 7, ids: [3, 4] });
  assert.equal(d.settings.fakturaInfo.lik, 'Kasse');

  // A paid invoice opens read-only, saying why.
  await row7.click({ position: { x: 20, y: 10 } });
  await expectText(page, '.page-head h1', 'Faktura 7');
  await expectText(page, '#fkLaast', 'Faktura 7 er betalt og bogført og kan ikke rettes. Lav en kreditnota i stedet (Kreditér).');
  await expectText(page, '.page-head .sub', 'Betalt · 03.06.2024 · bilag 7');
  assert.equal(await page.$$eval('#fakForm input, #fakForm select', (els) => els.filter((e) => !e.matches(':disabled')).length), 0);
  await page.click('.page-head [data-fa="annuller"]');
  await expectText(page, '.page-head h1', 'Fakturaer');

  await row7.locator('[data-fa="fortryd"]').click();
  await expectText(page, '.dlg h2', 'Fortryd betaling?');
  await expectText(page, '.dlg', /Posteringen for faktura 7 \(bilag 7\) bliver slettet, og fakturaen bliver ubetalt igen\./);
  await toastOf(page, () => page.click('.dlg .btn.danger'), 'Betalingen er fortrudt');
  const back = await waitDisk(host, (x) => x.posteringer.length === 2);
  assert.deepEqual(back.posteringer, journal);
  assert.equal(back.fakturaer[1].betalt, undefined);
  assert.equal(back.settings.fakturaInfo.lik, 'Kasse');

  // Rows open by keyboard; deleting the unpaid 3 keeps the paid 3 and its record.
  await page.focus('.fak-tbl tbody tr:has-text("Forfalden")');
  await page.keyboard.press('Enter');
  await expectText(page, '.page-head h1', 'Faktura 3');
  await page.click('.page-head [data-fa="slet"]');
  await expectText(page, '.dlg h2', 'Slet faktura 3?');
  await toastOf(page, () => page.click('.dlg .btn.danger'), 'Fakturaen er slettet');
  const after = await waitDisk(host, (x) => x.fakturaer.length === 2);
  assert.deepEqual(after.fakturaer.map((f) => [f.nr, !!f.betalt]), [[7, false], [3, true]]);
  assert.deepEqual(page.kivoErrors, []);
});

test('the settings dialog keeps untouched fields, reads the term and refuses a bad first number', async () => {
  const { host, page } = await invoices(newDoc((d) => {
    d.settings.fakturaInfo = { telefon: '11 11 11 11', lik: 'Kasse', dage: 10 };
    d.fakturaer = [F(12, [L('x', 1, 10, '1060')])];
  }));
  await page.click('.page-head [data-fa="indst"]');
  await expectText(page, '.dlg h2', 'Oplysninger på fakturaen');
  await expectValue(page, '#fi_naesteFaktura', '13');
  await expectValue(page, '#fi_dage', '10');
  await page.fill('#fi_telefon', '99 99 99 99');
  await page.click('.dlg [data-svar="nej"]');

  await page.click('.page-head [data-fa="indst"]');
  await expectValue(page, '#fi_telefon', '11 11 11 11');
  await page.fill('#fi_adresse', 'Klubvej 7');
  await page.fill('#fi_dage', '0');
  await page.fill('#fi_naesteFaktura', '1.000');
  await clearToasts(page);
  const mark = await toastMark(page);
  await page.click('.dlg [data-svar="ja"]');
  await expectToasts(page, mark, ['Oplysningerne er gemt', '! Første fakturanummer er ikke ændret: skriv et helt tal over 0']);
  const d = await waitDisk(host, (x) => x.settings.fakturaInfo && x.settings.fakturaInfo.adresse);
  assert.deepEqual(d.settings.fakturaInfo, { telefon: '11 11 11 11', lik: 'Kasse', dage: 14, adresse: 'Klubvej 7' });
  assert.equal(d.settings.naesteFaktura, undefined);
  await expectCount(page, '.banner', 0, 'the banner goes once the address is there');

  await page.click('.page-head [data-fa="indst"]');
  await page.fill('#fi_dage', '-3');
  await page.fill('#fi_naesteFaktura', '200');
  await page.click('.dlg [data-svar="ja"]');
  const e = await waitDisk(host, (x) => x.settings.naesteFaktura === 200);
  assert.equal(e.settings.fakturaInfo.dage, 0);
  await page.click('text=＋ Ny faktura');
  await expectValue(page, '#fkNr', '200');
  assert.deepEqual(page.kivoErrors, []);
});

test('a long list draws its rows as it scrolls, and rows open by keyboard', async () => {
  const many = [];
  for (let nr = 1; nr <= 300; nr++) many.push(F(nr, [L('Kontingent', 1, nr, '1060')], { kunde: { navn: 'Medlem ' + nr, adresse: '', email: '', cvr: '' } }));
  const { page } = await invoices(newDoc((d) => { d.fakturaer = many; }));
  const drawn = () => page.$$eval('.fak-tbl tbody tr[data-i]', (trs) => trs.map((tr) => tr.cells[0].textContent));
  const first = await drawn();
  assert.equal(first[0], '300');
  assert.ok(first.length < 300, 'only the rows in view are drawn');
  await page.$eval('#fakTabel', (b) => { b.scrollTop = b.scrollHeight; });
  await expectTrue(async () => (await drawn()).includes('1'), 'the last rows');
  await page.locator('.fak-tbl tbody tr[data-i]').last().focus();
  await expectEqual(() => page.evaluate(() => document.activeElement.cells[2].textContent), 'Medlem 1');
  await page.keyboard.press('Enter');
  await expectText(page, '.page-head h1', 'Faktura 1');
  await expectValue(page, '#fkNavn', 'Medlem 1');
  assert.deepEqual(page.kivoErrors, []);
});
