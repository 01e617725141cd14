// Every change leaves a trace, as a treasurer and an auditor meet it: a
// correction and a deletion in "Ændringer" with what stood before, the
// versions of a corrected posting, a closed period that refuses booking,
// correcting, deleting, paying and importing in Danish, the lock lifted
// only after two questions and recorded, an import taken back and
// importable again, and the notice when the auditor package is older than
// the year's latest change. Files from before the record load and start it
// at their first change.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { browserSuite, readYear, until, waitToastText, expectDialog } = require('../lib/harness.js');
const { loadWeb, aendringerAf } = require('../lib/web.js');

const model = loadWeb(['model.js']);
const ui = browserSuite();

// A year of 2026 made before the record was kept: no "aendringer".
function oldFile(change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Roklubben', aar: 2026, bank: '5.000' })));
  d.posteringer = [
    { id: 1, bilag: 1, dato: '2026-01-10', konto: '4010', modkonto: 'Bank', beloeb: 1000, momssats: 0, tekst: 'Husleje januar' },
    { id: 2, bilag: 2, dato: '2026-02-10', konto: '4010', modkonto: 'Bank', beloeb: 1000, momssats: 0, tekst: 'Husleje februar' },
    { id: 3, bilag: 3, dato: '2026-04-02', konto: '1010', modkonto: 'Bank', beloeb: 250, momssats: 0, tekst: 'Kontingent' },
  ];
  if (change) change(d);
  return d;
}


async function go(page, hash, ready) {
  await page.evaluate((h) => { location.hash = h; }, hash);
  await page.waitForSelector(ready, { state: 'attached', timeout: 20000 });
}

// Opens posting `bilag` in the journal's correction form.
async function openPosting(page, bilag) {
  await go(page, '#bogforing', '#bogForm');
  await page.click(`#bogTable tr[data-i]:has(td:first-child:text-is("${bilag}"))`);
  await page.waitForFunction((b) => document.querySelector('.bog-entry h2').textContent === 'Ret postering – bilag ' + b, String(bilag));
}

const listRows = (page) => page.$$eval('.ae-tbl tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(1).map((c) => c.textContent)));

test('a correction and a deletion show in "Ændringer" with what stood before; a file from before starts its record', async () => {
  const { host, page } = await ui.open({ years: { 2026: oldFile() } }, '#bogforing');
  await page.waitForSelector('#bogForm');
  // The amount of the February rent corrected from 1.000 to 1.100.
  await openPosting(page, 2);
  await page.fill('#bBeloeb', '1.100');
  await page.focus('#bBeloeb');
  await page.keyboard.press('Enter');
  await waitToastText(page, 'Bilag 2 er rettet');
  // The April membership deleted.
  await openPosting(page, 3);
  await page.click('.bog-entry [data-act="delete"]');
  await expectDialog(page, 'Slet postering?');
  await page.click('#modal button:text("Slet")');
  await waitToastText(page, 'Posteringen er slettet');
  await until(() => aendringerAf(readYear(host, 2026)).length === 2, 20000, 'two entries saved');
  const rec = aendringerAf(readYear(host, 2026));
  assert.deepEqual(rec.map((e) => e.slice(1)), [
    ['ret', 2, { beloeb: 1000 }, { beloeb: 1100 }],
    ['slet', 3, { id: 3, bilag: 3, dato: '2026-04-02', konto: '1010', modkonto: 'Bank', beloeb: 250, momssats: 0, tekst: 'Kontingent' }],
  ]);
  // Moments in whole seconds, now; the year file holds the record as its lines.
  assert.ok(rec.every((e) => Math.abs(e[0] - Date.now() / 1000) < 600), 'moments in seconds, now');
  assert.match(readYear(host, 2026).aendringer, /^\d{10} ret 2 \[\{"beloeb":1000\},\{"beloeb":1100\}\]\n\d+ slet 3 \[\{"id":3,/);

  // The list: newest first, the deleted posting whole, the correction's before and after.
  await go(page, '#aendringer', '.ae-tbl');
  assert.deepEqual(await listRows(page), [
    ['Slettet', 'bilag 3 (02.04.2026)', 'Konto: 1010 · Kontingenter; Modkonto: Bank; Beløb: 250,00; Tekst: Kontingent'],
    ['Rettet', 'bilag 2 (10.02.2026)', 'Beløb: 1.000,00 → 1.100,00'],
  ]);
  assert.match(await page.textContent('.ae-tbl tbody tr:first-child .ae-tid'), /^\d\d\.\d\d\.\d{4} \d\d\.\d\d\.\d\d$/);
  // Filtered by kind, and by a month with no change.
  await page.selectOption('#aeArt', 'ret');
  await page.waitForFunction(() => document.querySelectorAll('.ae-tbl tbody tr').length === 1);
  await page.selectOption('#aeArt', '');
  const other = String(((new Date().getMonth() + 1) % 12) + 1);
  await page.selectOption('#aeMd', other);
  await page.waitForSelector('#aeOut .empty');
  assert.equal(await page.textContent('#aeOut .empty'), 'Ingen ændringer');

  // "Vis ændringer" on the corrected posting: the version before and after.
  await openPosting(page, 2);
  await page.click('.bog-entry [data-act="versioner"]');
  await expectDialog(page, 'Ændringer af posteringen');
  assert.deepEqual(await page.$$eval('.ae-versioner tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(1).map((c) => c.textContent))), [
    ['Før første ændring', '10.02.2026', '2', '4010 · Husleje', 'Bank', '1.000,00', '0 %', 'Husleje februar'],
    ['Rettet', '10.02.2026', '2', '4010 · Husleje', 'Bank', '1.100,00', '0 %', 'Husleje februar'],
  ]);
  assert.deepEqual(page.kivoErrors, []);
});

test('a closed period refuses booking, correcting, deleting, paying and importing; lifting the lock asks twice', async () => {
  const { host, page } = await ui.open({
    years: {
      2026: oldFile((d) => {
        d.fakturaer = [{ nr: 1, dato: '2026-01-05', forfald: '2026-01-19', kunde: { navn: 'Kunde' }, linjer: [{ tekst: 'Leje', antal: 1, pris: 400, konto: '1060' }], note: '' }];
      }),
    },
  }, '#opsaetning');
  await page.waitForSelector('#opsLaasDato');
  await page.fill('#opsLaasDato', '31.03.2026');
  await page.click('[data-act="laas"]');
  await expectDialog(page, 'Lås regnskabet til og med 31.03.2026?');
  await page.click('#modal button:text("Lås til og med 31.03.2026")');
  await waitToastText(page, 'Regnskabet er låst til og med 31.03.2026');
  await until(() => readYear(host, 2026).settings.laastTil === '2026-03-31', 20000, 'the lock saved');
  const laast = 'Regnskabet er låst til og med 31.03.2026, så ';

  // Booking on a date in the period.
  await go(page, '#bogforing', '#bogForm');
  await page.fill('#bDato', '15.03.2026');
  await page.focus('#bKonto');
  await page.keyboard.type('1010');
  await page.keyboard.press('Enter');
  await page.fill('#bBeloeb', '100');
  await page.focus('#bBeloeb');
  await page.keyboard.press('Enter');
  await waitToastText(page, laast + 'der kan ikke bogføres på den dato.');
  // A posting in the period opens read-only, and Delete on its row is refused.
  await page.click('#bogTable tr[data-i]:has(td:first-child:text-is("1"))');
  await page.waitForFunction(() => document.querySelector('.bog-entry h2').textContent === 'Postering – bilag 1 (låst)');
  assert.equal(await page.textContent('#bogLaast'), laast + 'posteringen kan ikke rettes eller slettes.');
  assert.equal(await page.locator('.bog-entry button[type="submit"], .bog-entry [data-act="delete"]').count(), 0);
  await page.focus('#bogTable tr[data-i]:has(td:first-child:text-is("1"))');
  await page.keyboard.press('Delete');
  await waitToastText(page, laast + 'posteringen kan ikke slettes.');
  // Moving a posting from after the period into it.
  await openPosting(page, 3);
  await page.fill('#bDato', '01.03.2026');
  await page.focus('#bBeloeb');
  await page.keyboard.press('Enter');
  await waitToastText(page, laast + 'posteringen kan ikke flyttes ind i perioden.');
  assert.equal(await page.evaluate(() => D.posteringer.length), 3);

  // Paying the invoice on a date in the period.
  await go(page, '#faktura', '.fak-tbl');
  await page.click('.fak-tbl button:has-text("Betalt")');
  await expectDialog(page, 'Faktura 1 er betalt');
  await page.fill('#fpDato', '20.03.2026');
  await page.click('#modal button:text("Bogfør betaling")');
  await waitToastText(page, laast + 'der kan ikke bogføres en betaling på den dato.');

  // Importing: the line in the period is marked and never booked.
  await go(page, '#import', '#impFile');
  const csv = 'Dato;Tekst;Beløb\r\n28.03.2026;Gebyr marts;-10,00\r\n02.04.2026;Gebyr april;-12,00\r\n';
  await page.setInputFiles('#impFile', { name: 'april.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.waitForSelector('#impBody tr[data-n]');
  assert.deepEqual(await page.$$eval('#impBody tr[data-n]', (trs) => trs.map((tr) => [tr.cells[5].textContent, tr.querySelector('[data-on]').checked])),
    [['Låst periode', false], ['Ny', true]]);
  // Ticked by hand it is still left out, and the question says so.
  await page.locator('#impBody tr[data-n]').first().locator('[data-on]').check();
  await page.click('#impBook');
  await expectDialog(page, 'Bogfør 1 posteringer?');
  assert.match(await page.textContent('#modal p'), /Regnskabet er låst til og med 31\.03\.2026, så 1 markeret linje på eller før den dato springes over\./);
  await page.click('#modal button:text("Bogfør")');
  await until(() => readYear(host, 2026).posteringer.length === 4, 20000, 'the April fee booked');
  assert.deepEqual(readYear(host, 2026).posteringer.map((p) => p.tekst).slice(3), ['Gebyr april']);

  // Opening balances of a locked year cannot be changed.
  await go(page, '#kontoplan', '[data-f="lsaldo"]');
  assert.equal(await page.getAttribute('[data-f="lsaldo"]', 'readonly'), '');

  // Lifting the lock: two questions; a no to the second changes nothing.
  await go(page, '#opsaetning', '[data-act="laas-op"]');
  await page.click('[data-act="laas-op"]');
  await expectDialog(page, 'Ophæv låsen?');
  await page.click('#modal button:text("Ophæv låsen")');
  await expectDialog(page, 'Er du sikker?');
  await page.click('#modal button:text("Annuller")');
  assert.equal(await page.evaluate(() => D.settings.laastTil), '2026-03-31');
  await page.click('[data-act="laas-op"]');
  await expectDialog(page, 'Ophæv låsen?');
  await page.click('#modal button:text("Ophæv låsen")');
  await expectDialog(page, 'Er du sikker?');
  await page.click('#modal button:text("Ja, ophæv låsen")');
  await waitToastText(page, 'Låsen er ophævet');
  await until(() => readYear(host, 2026).settings.laastTil === undefined, 20000, 'the lock lifted on disk');
  const rec = aendringerAf(readYear(host, 2026)).filter((e) => e[1] === 'laas').map((e) => e.slice(3));
  assert.deepEqual(rec, [[null, '2026-03-31'], ['2026-03-31', null]]);
  assert.deepEqual(page.kivoErrors, []);
});

test('an import is taken back as one step, a posting corrected since stays, and the lines can be imported again', async () => {
  const { host, page } = await ui.open({ years: { 2026: oldFile() } }, '#import');
  const csv = 'Dato;Tekst;Beløb\r\n05.05.2026;Kontingent Hansen;300,00\r\n06.05.2026;Kontingent Berg;300,00\r\n07.05.2026;Gave fra Jens;150,00\r\n';
  const load = async () => {
    await go(page, '#import', '#impFile');
    await page.setInputFiles('#impFile', { name: 'maj.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await page.waitForSelector('#impBody tr[data-n]');
  };
  await load();
  await page.locator('#impBody tr[data-n]').nth(2).locator('[data-konto]').click();
  await page.keyboard.type('1020');
  await page.keyboard.press('Enter');
  await page.click('#impBook');
  await expectDialog(page, 'Bogfør 3 posteringer?');
  await page.click('#modal button:text("Bogfør")');
  await until(() => readYear(host, 2026).posteringer.length === 6, 20000, 'three imported');
  // The gift's text is corrected in the journal.
  await openPosting(page, 6);
  await page.fill('#bTekst', 'Gave fra Jens Hansen');
  await page.focus('#bTekst');
  await page.keyboard.press('Enter');
  await waitToastText(page, 'Bilag 6 er rettet');

  await go(page, '#import', '.imp-tidligere');
  assert.deepEqual(await page.$$eval('.imp-tidligere tbody tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[2].textContent, tr.cells[3].textContent])),
    [['maj.csv', '3', 'Fortryd import']]);
  await page.click('[data-fortryd]');
  await expectDialog(page, 'Fortryd import?');
  const text = await page.textContent('#modal p');
  assert.match(text, /^Importen af “maj\.csv” fra \d\d\.\d\d\.\d{4} \d\d\.\d\d\.\d\d med 3 posteringer tages tilbage: 2 posteringer slettes, og linjerne kan importeres igen\./);
  assert.match(text, /Rettet siden importen og bliver stående: bilag 6 \(07\.05\.2026, 150,00 kr\.\)\./);
  await page.click('#modal button:text("Fortryd import")');
  await waitToastText(page, 'Importen er fortrudt: 2 posteringer er slettet');
  await until(() => readYear(host, 2026).posteringer.length === 4, 20000, 'two taken back');
  await page.waitForSelector('.imp-tidligere .tag');
  assert.equal(await page.textContent('.imp-tidligere .tag'), 'Fortrudt');
  const last = aendringerAf(readYear(host, 2026)).at(-1);
  assert.deepEqual([last[1], last[2], last[4].rettet], ['importFortryd', [4, 5], [6]]);

  // The same file again: the two lines taken back are new, the gift is booked.
  await load();
  assert.deepEqual(await page.$$eval('#impBody tr[data-n]', (trs) => trs.map((tr) => tr.cells[5].textContent)),
    ['Ny', 'Ny', 'Ser ud til at være bogført']);
  assert.deepEqual(page.kivoErrors, []);
});

test('the overview and the statements say when the auditor package is older than the latest change', async () => {
  const t = Math.floor(Date.now() / 1000) - 3600;
  const { page } = await ui.open({
    years: { 2026: oldFile((d) => { d.aendringer = (t - 60) + ' ny 3\n60 revisorpakke - [null,{"fil":"P.zip"}]'; }) },
  }, '#overblik');
  await page.waitForSelector('.kpis');
  assert.equal(await page.$('.rev-aeldre'), null, 'nothing changed since the package');
  await openPosting(page, 3);
  await page.fill('#bTekst', 'Kontingent april');
  await page.focus('#bTekst');
  await page.keyboard.press('Enter');
  await waitToastText(page, 'Bilag 3 er rettet');
  for (const [hash, ready] of [['#overblik', '.kpis'], ['#regnskab', '.rep-balance']]) {
    await go(page, hash, ready);
    await page.waitForSelector('.rev-aeldre');
    assert.match(await page.textContent('.rev-aeldre'),
      /^Revisorpakken er ældre end seneste ændring\. Pakken er lavet \d\d\.\d\d\.\d{4} \d\d\.\d\d\.\d\d, regnskabet er ændret \d\d\.\d\d\.\d{4} \d\d\.\d\d\.\d\d\. Lav en ny revisorpakke, før den sendes\.$/);
  }
});

test('"Ændringer" reads as words: the chart, the settings, invoices and the bank, postings by voucher and date', async () => {
  const afvigelse = 'Kontoudtoget stemmer ikke: primo 1.000,00 + posteringer 250,00 = 1.250,00, men ultimo er 1.200,00 (forskel 50,00).';
  const d = oldFile((x) => {
    x.konti.push({ nr: '9030', navn: 'Depositum', gruppe: 'BAL', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0, side: 'Aktiv' });
    // One payment, two postings under one voucher.
    for (const [id, konto] of [[4, '1040'], [5, '1060']]) {
      x.posteringer.push({ id, bilag: 4, dato: '2026-03-20', konto, modkonto: 'Bank', beloeb: 500, momssats: 0, tekst: 'Faktura 1 – Jensen', kilde: 'faktura' });
    }
    for (const [art, ids, foer, efter] of [
      ['kontoNy', null, null, { nr: '9030', navn: 'Depositum', gruppe: 'BAL', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 }],
      ['kontoRet', null, { nr: '9030', side: null }, { nr: '9030', side: 'Aktiv' }],
      ['indstilling', null, { forening: 'Roklubben', cvr: '' }, { forening: 'Roklubben Frem', cvr: '29403473' }],
      ['fakturaNy', null, null, { nr: 1, dato: '2026-03-05', kunde: 'Jensen', beloeb: 1250 }],
      ['fakturaRet', null, { nr: 1, 'linjer.1.pris': 1250 }, { nr: 1, 'linjer.1.pris': 1000 }],
      ['fakturaUdskrevet', null, null, { nr: 1, dato: '2026-03-05', kunde: 'Jensen', beloeb: 1000, udskrevet: '2026-03-06' }],
      ['betal', [4, 5], null, { faktura: 1, dato: '2026-03-20' }],
      ['importAfvigelse', [3], null, { fil: 'april.xml', konto: 'DK5000400440116243', likvid: 'Bank', linjer: 1, afvigelse }],
    ]) model.noterAendring(x, art, ids, foer, efter);
  });
  const { page } = await ui.open({ years: { 2026: d } }, '#aendringer');
  await page.waitForSelector('.ae-tbl');
  assert.deepEqual(await listRows(page), [
    ['Importeret, selv om bankens saldi ikke stemte', 'bilag 3 (02.04.2026)', 'Fil “april.xml” · bankkonto DK5000400440116243 · 1 postering på Bank · ' + afvigelse],
    ['Faktura betalt', 'bilag 4 (20.03.2026)', 'Faktura 1 · 2 posteringer'],
    ['Faktura udskrevet', '', 'Faktura 1 · 05.03.2026 · Jensen · 1.000,00 kr.'],
    ['Faktura ændret', '', 'Faktura 1 · Linje 1, pris: 1.250,00 → 1.000,00'],
    ['Faktura oprettet', '', 'Faktura 1 · 05.03.2026 · Jensen · 1.250,00 kr.'],
    ['Opsætning ændret', '', 'Foreningens navn: Roklubben → Roklubben Frem; CVR-nummer: – → 29403473'],
    ['Konto ændret', '', 'Konto 9030 · Depositum · Side: efter saldo → Aktiv'],
    ['Konto oprettet', '', 'Konto 9030 · Depositum · Gruppe: Balancekonti; Type: Udgift; Momskode: Ingen moms; Startsaldo: 0,00'],
  ]);
  // Each kind can be picked by its Danish name.
  const arter = await page.$$eval('#aeArt option', (os) => os.map((o) => o.textContent));
  for (const navn of ['Konto oprettet', 'Konto ændret', 'Konto slettet', 'Opsætning ændret', 'Faktura oprettet', 'Faktura ændret', 'Faktura udskrevet']) {
    assert.ok(arter.includes(navn), navn);
  }
  await page.selectOption('#aeArt', 'fakturaRet');
  await page.waitForFunction(() => document.querySelectorAll('.ae-tbl tbody tr').length === 1);

  // "Ændringer 2026.csv": every entry, before and after in words, never JSON.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-act="export"]')]);
  assert.equal(download.suggestedFilename(), 'Ændringer 2026.csv');
  const rows = fs.readFileSync(await download.path(), 'utf8').replace(/^\uFEFF/, '').split('\r\n')
    .map((r) => [...r.matchAll(/(?:^|;)("(?:[^"]|"")*"|[^;]*)/g)].map((m) => m[1].replace(/^"([\s\S]*)"$/, '$1').replace(/""/g, '"')));
  assert.deepEqual(rows[0], ['Tidspunkt', 'Handling', 'Posteringer', 'Bilag', 'Dato', 'Beløb', 'Beskrivelse', 'Før', 'Efter']);
  assert.equal(rows.length, 9);
  assert.deepEqual(rows.find((r) => r[1] === 'Faktura ændret').slice(6), ['Faktura 1 · Linje 1, pris: 1.250,00 → 1.000,00',
    'Nummer: 1; Linje 1, pris: 1.250,00', 'Nummer: 1; Linje 1, pris: 1.000,00']);
  assert.deepEqual(rows.find((r) => r[1] === 'Faktura betalt').slice(2, 6), ['bilag 4 (20.03.2026)', '', '', '']);
  for (const r of rows) for (const cell of r) assert.doesNotMatch(cell, /[{}[\]]/, 'no JSON: ' + cell);
  assert.deepEqual(page.kivoErrors, []);
});
