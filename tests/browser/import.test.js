// Bank import as a treasurer does it, through the real host reading real
// statement files: review, correct, book, and import the same file again.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  browserSuite, waitYear, expectEqual, expectMatch, expectTrue, expectText, expectCount, goTo, toastLog, toastMark, expectToast,
} = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);
const FIX = path.join(__dirname, '..', 'fixtures', 'import');
// Semicolons, Windows-1252, dd-mm-yyyy, 1.234,56 and a balance column; one
// line of 2023 and one dated 31-02-2024, which is no day.
const CSV_1252 = path.join(FIX, 'forening-2024-windows1252.csv');
// UTF-8 with a byte order mark, money in and out in columns of their own.
const CSV_IND_UD = path.join(FIX, 'ind-ud-utf8-bom.csv');
// Shared strings (one with runs), a date style, amounts as numbers.
const XLSX = path.join(FIX, 'kontoudtog.xlsx');

function newDoc(change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Testforeningen', aar: 2024 })));
  d.konti.find((a) => a.nr === '4010').momskode = 'Købsmoms';
  if (change) change(d);
  return d;
}

const ui = browserSuite();

async function importView(doc) {
  const { host, page } = await ui.open({ years: { 2024: doc } }, '#import');
  await page.waitForSelector('#impDrop');
  return { host, page };
}

async function pick(page, file) {
  await page.setInputFiles('#impFile', file);
  await page.waitForSelector('#impBody');
}

// Drops a file on the start screen as the desktop would.
async function drop(page, file) {
  const bytes = [...fs.readFileSync(file)];
  await page.evaluate(({ name, bytes }) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(bytes)], name));
    const zone = document.getElementById('impDrop');
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, { name: path.basename(file), bytes });
  await page.waitForSelector('#impBody');
}

// The review table as the user sees it: date, text, amount, account, reason,
// status, ticked.
const table = (page) => page.$$eval('#impBody tr[data-n]', (trs) => trs.map((tr) => [
  tr.cells[1].textContent, tr.cells[2].textContent, tr.querySelector('[data-bel]').value,
  tr.querySelector('[data-konto]').value, tr.querySelector('.imp-why').textContent,
  tr.cells[5].textContent, tr.querySelector('[data-on]').checked,
]));
const row = (page, text) => page.locator('#impBody tr', { hasText: text });
const chips = (page) => page.$$eval('#impChips button', (bs) => bs.map((b) => b.textContent));
const waitDisk = (host, pred) => waitYear(host, 2024, pred);
// Runs `action` and waits for the one toast it shows.
async function toastOf(page, action, expected) {
  const mark = await toastMark(page);
  await action();
  await expectToast(page, mark, expected);
}

test('a Danish bank CSV is reviewed, corrected and booked; the second import knows it', async () => {
  const { host, page } = await importView(newDoc((d) => {
    d.posteringer = [{ id: 1, bilag: 1, dato: '2024-01-15', konto: '1010', modkonto: 'Bank', beloeb: 150, momssats: 0, tekst: 'MobilePay Åse Østergård' }];
  }));
  await expectText(page, 'main', /Træk kontoudtoget herind.*eller.*Vælg fil…/);
  await pick(page, CSV_1252);
  await expectText(page, '.page-head .sub', 'Fil: forening-2024-windows1252.csv · 9 rækker');
  const G = 'gættet ud fra teksten';
  await expectEqual(() => table(page), [
    ['30.12.2023', 'Renter 2023', '3,25', '4620 · Renteindtægter', G, 'Andet år', false],
    ['02.01.2024', 'Kontingent Søren Ærø', '1.250,00', '1010 · Kontingenter', G, 'Ny', true],
    ['05.01.2024', 'Husleje januar', '-4.000,00', '4010 · Husleje', G, 'Ny', true],
    ['08.01.2024', 'Dankort-køb NETTO ØSTERBRO 1234', '-245,50', '2010 · Varekøb til kiosk og café', G, 'Ny', true],
    ['10.01.2024', 'Gebyr €-overførsel', '-12,50', '4610 · Bankgebyrer', G, 'Ny', true],
    ['12.01.2024', 'Overførsel til Jensen', '-300,00', '', '', 'Ny', true],
    ['15.01.2024', 'MobilePay Åse Østergård', '150,00', '1010 · Kontingenter', 'samme tekst som tidligere postering',
      'Ser ud til at være bogført', false],
  ]);
  await expectText(page, '#impSum',
    '5 linjer markeret · netto -3.308,00 kr. · 1 mangler konto · 1 rækker uden dato/beløb sprunget over');
  await expectEqual(() => chips(page), ['Alle (7)', 'Mangler konto (1)', 'Klar (4)', 'Springes over (2)']);
  assert.ok(await page.isDisabled('#impBook'), 'a ticked line without an account blocks booking');
  assert.equal(await row(page, 'Jensen').locator('[data-konto]').getAttribute('placeholder'), 'Udgiftskonto…');

  // The missing account, by keyboard: filter, type, Enter.
  await page.click('[data-filter="mangler"]');
  await expectCount(page, '#impBody tr[data-n]', 1);
  await row(page, 'Jensen').locator('[data-konto]').focus();
  await page.keyboard.type('øvrige udg');
  await page.keyboard.press('Enter');
  await expectText(row(page, 'Jensen'), '.imp-why', 'valgt af dig');
  await expectEqual(() => chips(page), ['Alle (7)', 'Mangler konto (0)', 'Klar (5)', 'Springes over (2)']);
  await page.click('[data-filter="alle"]');
  await expectCount(page, '#impBody tr[data-n]', 7);
  // The fee is left out, so it is skipped at the next import too.
  await row(page, 'Gebyr').locator('[data-on]').uncheck();
  await expectText(page, '#impBook', 'Bogfør 4 posteringer');

  await page.click('#impBook');
  await page.waitForSelector('#modal .dlg');
  await expectText(page, '#modal h2', 'Bogfør 4 posteringer?');
  await expectEqual(() => page.innerText('#modal p'), 'Linjerne bogføres med modkonto Bank og får bilagsnummer fra 2 og frem.\n\n' +
    '1 linje, du har fravalgt, bogføres ikke og springes automatisk over ved næste import.');
  await page.click('#modal [data-svar="ja"]');
  await page.waitForSelector('#bogForm');
  assert.equal(await page.evaluate(() => location.hash), '#bogforing');
  await expectTrue(async () => (await toastLog(page)).includes('4 posteringer er bogført'), 'the toast "4 posteringer er bogført"');

  const d = await waitDisk(host, (x) => x.posteringer.length === 5);
  const B = (id, dato, konto, beloeb, momssats, tekst) =>
    ({ id, bilag: id, dato, konto, modkonto: 'Bank', beloeb, momssats, tekst, kilde: 'bank' });
  assert.deepEqual(d.posteringer.slice(1), [
    B(2, '2024-01-02', '1010', 1250, 0, 'Kontingent Søren Ærø'),
    B(3, '2024-01-05', '4010', 4000, 25, 'Husleje januar'),
    B(4, '2024-01-08', '2010', 245.5, 0, 'Dankort-køb NETTO ØSTERBRO 1234'),
    B(5, '2024-01-12', '4190', 300, 0, 'Overførsel til Jensen'),
  ]);
  // Each choice by its text, and by its text and direction.
  assert.deepEqual(d.importRegler, {
    'kontingent søren ærø': '1010', '+|kontingent søren ærø': '1010', 'husleje januar': '4010', '-|husleje januar': '4010',
    'dankort køb netto': '2010', '-|dankort køb netto': '2010', 'overførsel til jensen': '4190', '-|overførsel til jensen': '4190',
  });
  assert.deepEqual(d.importSkip, { 'gebyr overførsel': true });
  await expectText(page, '#saveState', /^Gemt /);

  // The same file again, dropped this time.
  await goTo(page, '#import');
  await page.waitForSelector('#impDrop');
  await drop(page, CSV_1252);
  await expectEqual(async () => (await table(page)).map((r) => [r[1], r[3], r[4], r[5], r[6]]), [
    ['Renter 2023', '4620 · Renteindtægter', G, 'Andet år', false],
    ['Kontingent Søren Ærø', '1010 · Kontingenter', 'husket fra sidste import', 'Ser ud til at være bogført', false],
    ['Husleje januar', '4010 · Husleje', 'husket fra sidste import', 'Ser ud til at være bogført', false],
    ['Dankort-køb NETTO ØSTERBRO 1234', '2010 · Varekøb til kiosk og café', 'husket fra sidste import', 'Ser ud til at være bogført', false],
    ['Gebyr €-overførsel', '4610 · Bankgebyrer', G, 'Springes over (husket)', false],
    ['Overførsel til Jensen', '4190 · Øvrige udgifter', 'husket fra sidste import', 'Ser ud til at være bogført', false],
    ['MobilePay Åse Østergård', '1010 · Kontingenter', 'samme tekst som tidligere postering', 'Ser ud til at være bogført', false],
  ]);
  await expectText(page, '#impBook', 'Bogfør 0 posteringer');
  assert.ok(await page.isDisabled('#impBook'));
  assert.deepEqual(page.kivoErrors, []);
});

test('a workbook booked on another liquid account, with a corrected amount and the bulk account', async () => {
  const { host, page } = await importView(newDoc());
  await pick(page, XLSX);
  await expectEqual(() => page.$eval('#impDato', (s) => s.selectedOptions[0].textContent), 'Bogført');
  await expectEqual(() => page.$eval('#impBeloeb', (s) => s.selectedOptions[0].textContent), 'Beløb');
  await expectEqual(async () => (await table(page)).map((r) => r.slice(0, 4)), [
    ['02.01.2024', 'Kontingent Søren', '1.234,56', '1010 · Kontingenter'],
    ['05.01.2024', 'Halleje januar', '-2.500,00', ''],
    ['31.01.2024', 'Renter', '0,10', '4620 · Renteindtægter'],
  ]);

  await page.selectOption('#impLik', 'Kasse');
  await expectEqual(() => page.evaluate(() => document.activeElement.id), 'impLik', 'the focus stays on the picker');

  // A typed amount that is no Danish amount changes nothing.
  const bel = row(page, 'Renter').locator('[data-bel]');
  for (const bad of ['1,250.00', '1e6', '0']) {
    await bel.fill(bad);
    await toastOf(page, () => bel.press('Enter'), '! Skriv et beløb, fx 1.250,00.');
    await expectEqual(() => bel.inputValue(), '0,10', bad);
    await expectMatch(() => bel.getAttribute('class'), /\bbad\b/, bad);
  }
  await bel.fill('0,25');
  await bel.press('Enter');
  await expectText(page, '#impSum', /^3 linjer markeret · netto -1.265,19 kr\. · 1 mangler konto$/);
  assert.equal(await bel.inputValue(), '0,25');

  // "Sæt" without an account, then with one typed but not yet picked.
  await toastOf(page, () => page.click('[data-act="bulk"]'), '! Vælg en konto først');
  await page.fill('#impBulk', '4190');
  await toastOf(page, () => page.click('[data-act="bulk"]'), 'Konto sat på 1 linjer');
  await expectText(row(page, 'Halleje'), '.imp-why', 'sat manuelt');

  await page.click('#impBook');
  await page.waitForSelector('#modal .dlg');
  await expectEqual(() => page.innerText('#modal p'), 'Linjerne bogføres med modkonto Kasse og får bilagsnummer fra 1 og frem.');
  await page.click('#modal [data-svar="ja"]');
  const d = await waitDisk(host, (x) => x.posteringer.length === 3);
  assert.deepEqual(d.posteringer.map((p) => [p.bilag, p.dato, p.konto, p.modkonto, p.beloeb, p.tekst]), [
    [1, '2024-01-02', '1010', 'Kasse', 1234.56, 'Kontingent Søren'],
    [2, '2024-01-05', '4190', 'Kasse', 2500, 'Halleje januar'],
    [3, '2024-01-31', '4620', 'Kasse', 0.25, 'Renter'],
  ]);
  assert.deepEqual(page.kivoErrors, []);
});

test('refused files, money in and out, the pickers, labels, and "Vælg en anden fil"', async () => {
  const { page } = await importView(newDoc());
  await toastOf(page, () => page.setInputFiles('#impFile', { name: 'kontoudtog.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n') }),
    '! Det er en PDF. Hent kontoudtoget som CSV eller Excel i netbanken');
  assert.ok(await page.$('#impDrop'), 'the start screen stays');

  await pick(page, CSV_IND_UD);
  const chosen = (id) => page.$eval(id, (s) => s.selectedOptions[0].textContent);
  await expectEqual(async () => [await chosen('#impDato'), await chosen('#impTekst'), await chosen('#impBeloeb'), await chosen('#impUd')],
    ['Bogføringsdato', 'Tekst', 'Ind', 'Ud']);
  await expectEqual(async () => (await table(page)).map((r) => r.slice(1, 4)), [
    ['Tilskud fra kommunen', '5.000,00', '1030 · Tilskud (kommune og fonde)'],
    ['Køb af bolde – 10 stk.', '-899,95', ''],
    ['Café-salg', '312,00', '1050 · Salg (kiosk og café)'],
  ]);

  // Every field can be reached and named without seeing the page.
  const unnamed = await page.$$eval('main input, main select', (els) => els
    .filter((el) => el.type !== 'file' && !el.getAttribute('aria-label') && !el.closest('label'))
    .map((el) => el.outerHTML));
  assert.deepEqual(unnamed, []);
  assert.deepEqual(await page.$$eval('#impTable thead th', (th) => th.length), 6);

  // Without the out column the bought balls have no amount: left out and counted.
  await page.selectOption('#impUd', '-1');
  await expectEqual(async () => (await table(page)).map((r) => r[1]), ['Tilskud fra kommunen', 'Café-salg']);
  await expectText(page, '#impSum', / · 1 rækker uden dato\/beløb sprunget over$/);

  // The review survives a visit to another view.
  await goTo(page, '#bogforing');
  await page.waitForSelector('#bogForm');
  await goTo(page, '#import');
  await page.waitForSelector('#impBody');
  await expectEqual(() => chosen('#impUd'), '— ingen —');

  await page.click('[data-act="andenfil"]');
  await page.waitForSelector('#impDrop');
  await expectEqual(() => page.evaluate(() => ui.imp), null);
  assert.deepEqual(page.kivoErrors, []);
});

test('a long statement: only rows in view are drawn, scrolling keeps the field being typed in, ticks reach every line', async () => {
  const { page } = await importView(newDoc());
  const n = 600;
  const lines = ['Dato;Tekst;Beløb'];
  for (let i = 0; i < n; i++) lines.push(`${String(1 + (i % 28)).padStart(2, '0')}-03-2024;Overførsel ${2 * i};-${i + 1},00`); // even: no "365", a grocery chain to the receipt rules
  await page.setInputFiles('#impFile', { name: 'lang.csv', mimeType: 'text/csv', buffer: Buffer.from(lines.join('\n')) });
  await page.waitForSelector('#impBody tr[data-k]');
  const drawnRows = () => page.$$eval('#impBody tr[data-k]', (t) => t.map((r) => +r.dataset.k));
  assert.ok((await drawnRows()).length < 200, 'not every line is drawn');

  // Typing in a row, then scrolling on: the row stays, with focus and text.
  const field = page.locator('#impBody tr[data-k="3"] [data-konto]');
  await field.focus();
  await page.keyboard.type('øvrige');
  await page.$eval('#impTable', (b) => { b.scrollTop = 1500; });
  await expectTrue(async () => (await drawnRows()).includes(60), 'rows further down');
  assert.equal(await page.evaluate(() => document.activeElement.closest('tr').dataset.k), '3');
  assert.equal(await field.inputValue(), 'øvrige');
  await page.keyboard.press('Escape');

  await page.$eval('#impTable', (b) => { b.scrollTop = b.scrollHeight; });
  await expectTrue(async () => (await drawnRows()).includes(n - 1), 'the last line');
  const last = await page.$eval(`#impBody tr[data-k="${n - 1}"]`, (tr) => tr.cells[2].textContent);
  assert.equal(last, 'Overførsel 1174', 'sorted by date, then file order: the last line of the 28th');

  await page.uncheck('#impAll');
  await expectText(page, '#impSum', /^0 linjer markeret/);
  await page.check('#impAll');
  await expectText(page, '#impSum', new RegExp(`^${n} linjer markeret · netto -180\\.300,00 kr\\. · ${n} mangler konto$`));
  assert.deepEqual(page.kivoErrors, []);
});

test('Danish CSV files: dates written year first, and a column of identifiers never taken as the text', async () => {
  const { page } = await importView(newDoc());
  const chosen = (id) => page.$eval(id, (s) => s.selectedOptions[0].textContent);
  // [file, the chosen date, text and amount columns, the lines: date, text, amount]
  const cases = [
    // Newest first, "Modtager" of account numbers and IBANs beside "Navn".
    ['aar-foerst-modtager-iban-bom.csv', ['Bogføringsdato', 'Navn', 'Beløb'], [
      ['27.08.2024', 'Nets', '-45,00'], ['28.08.2024', 'Søren Ærø', '250,00'], ['30.08.2024', 'HOFOR', '-1.234,50'],
    ]],
    // Commas between quoted fields, "1.234,50" inside them, UUIDs before "Title".
    ['transaktions-id-komma-bom.csv', ['Date', 'Title', 'Amount'], [
      ['01.08.2024', 'Kontingent Jensen', '1.234,50'], ['05.08.2024', 'Dankort-køb Netto', '-89,95'], ['12.08.2024', 'Hal-leje august', '-2.500,00'],
    ]],
    // Windows-1252, the booking date before the interest date, both year first.
    ['aar-foerst-windows1252.csv', ['Bogføringsdato', 'Tekst', 'Beløb'], [
      ['02.09.2024', 'Indbetaling fra Åse Østergård', '1.250,00'], ['03.09.2024', 'Gebyr €-overførsel', '-12,50'],
    ]],
  ];
  for (const [file, columns, lines] of cases) {
    await pick(page, path.join(FIX, file));
    await expectEqual(async () => [await chosen('#impDato'), await chosen('#impTekst'), await chosen('#impBeloeb')], columns, file);
    await expectEqual(async () => (await table(page)).map((r) => r.slice(0, 3)), lines, file);
    // Every row is read: none skipped for want of a date or an amount.
    await expectText(page, '#impSum', /^\d+ linjer markeret · netto [-\d.,]+ kr\.( · \d+ mangler konto)?$/);
    await page.click('[data-act="andenfil"]');
    await page.waitForSelector('#impDrop');
  }
  assert.deepEqual(page.kivoErrors, []);
});
