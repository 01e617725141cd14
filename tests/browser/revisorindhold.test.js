// What the auditor asks for next, read back from the package the program
// writes: the trial balance with equal sums, the VAT return for the year,
// its quarters and halves, the invoices with a page each, the postings with
// the amount without VAT, and a first section that says whether the figures
// agree. The year is IF Fremad's 2025 (tests/lib/fremad_year.js) with one
// paid and one unpaid invoice; every figure is worked out by hand.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { browserSuite, readYear, until } = require('../lib/harness.js');
const { aendringerAf } = require('../lib/web.js');
const { fremadYear } = require('../lib/fremad_year.js');

const ui = browserSuite();

// 2025 with invoice 1 (rent of the pitch, 1.250,00 on 1060 without VAT,
// paid into the bank on 10 May as voucher 11) and invoice 2 (500,00 on
// 1050 with VAT, unpaid). The payment makes the bank 17.670,35, the assets
// 18.520,35 + 200,00 owed to the club on 9020 = 18.720,35, the result
// 8.131,28 and both sums of the trial balance 17.945,35 + 1.250,00 = 19.195,35.
function yearWithInvoices() {
  const d = fremadYear();
  d.posteringer.push({ id: 11, bilag: 11, dato: '2025-05-10', konto: '1060', modkonto: 'Bank', beloeb: 1250, momssats: 0, tekst: 'Faktura 1 – Boldklubben Øst', kilde: 'faktura' });
  d.fakturaer = [
    { nr: 1, dato: '2025-04-25', forfald: '2025-05-09', kunde: { navn: 'Boldklubben Øst', adresse: 'Østergade 1', email: '', cvr: '' },
      linjer: [{ tekst: 'Leje af bane', antal: 1, pris: 1250, konto: '1060' }], note: '',
      betalt: { dato: '2025-05-10', modkonto: 'Bank', bilag: 11, ids: [11] } },
    { nr: 2, dato: '2025-12-01', forfald: '2025-12-15', kunde: { navn: 'Café <Hjørnet>', adresse: '', email: '', cvr: '' },
      linjer: [{ tekst: 'Kioskvarer', antal: 2, pris: 250, konto: '1050' }], note: '' },
  ];
  d.settings.naesteFaktura = 3;
  return d;
}

const csvLines = (file) => {
  const text = fs.readFileSync(file, 'utf8');
  assert.ok(text.startsWith('\uFEFF'), path.basename(file) + ' begins with a byte order mark');
  return text.slice(1).split('\r\n');
};

test('the package holds the trial balance, the VAT return, the invoices and the agreement of the figures', async () => {
  const fake = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-revisor-bin-'));
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-revisor-unpack-'));
  try {
    fs.writeFileSync(path.join(fake, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    const { host, page } = await ui.open({ years: { 2025: yearWithInvoices() }, env: { PATH: fake + ':' + process.env.PATH } }, '#regnskab');
    await page.waitForSelector('.rep-balance');
    await page.click('.page-head button:has-text("Revisorpakke")');
    await page.waitForSelector('#modal:not([hidden]) .dlg');
    await page.click('#modal button:has-text("Lav pakken")');
    await page.waitForFunction(() => {
      const h = document.querySelector('#modal:not([hidden]) h2');
      return h && h.textContent === 'Revisorpakken er klar';
    }, null, { timeout: 30000 });
    const zip = path.join(host.dataDir, 'Revisor', 'Revisorpakke IF Fremad 2025.zip');
    await until(() => fs.existsSync(zip), 20000, 'the package');
    execFileSync('unzip', ['-q', zip, '-d', tmp]);
    const names = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n').sort();
    assert.deepEqual(names, ['Fakturaer 2025.csv', 'LÆS MIG.txt', 'Momsregnskab 2025.csv', 'Posteringer 2025.csv',
      'Regnskab 2025.html', 'Saldobalance 2025.csv', 'fakturaer/Faktura 1.html', 'fakturaer/Faktura 2.html', 'Ændringer 2025.csv']);

    // The trial balance: a balance that is debit less credit, as the columns
    // beside it; 9020 "Balance" on the debit side (owed to the club); the VAT owed
    // under 9010, where 150 of it was paid: 239,07 − 150 = 89,07. By hand:
    // 400 + 75 + 200 + 17.670,35 + 850 = 19.195,35 debit;
    // 6.000 + 1.356,28 + 1.250 + 89,07 + 10.500 = 19.195,35 credit.
    const sb = csvLines(path.join(tmp, 'Saldobalance 2025.csv'));
    assert.equal(sb[0], 'Konto;Navn;Type;Saldo 31.12.2025;Debet;Kredit');
    assert.deepEqual(sb.filter((l) => !/;0,00;0,00$/.test(l)).slice(1), [
      '1010;Kontingenter;Indtægt;-6000,00;0,00;6000,00',
      '1050;Salg (kiosk og café);Indtægt;-1356,28;0,00;1356,28',
      '1060;Udlejning af lokaler;Indtægt;-1250,00;0,00;1250,00',
      '2010;Varekøb til kiosk og café;Udgift;400,00;400,00;0,00',
      '4610;Bankgebyrer;Udgift;75,00;75,00;0,00',
      '9020;Udlæg og mellemregning;Balance;200,00;200,00;0,00',
      ';Bank;Likvid;17670,35;17670,35;0,00',
      ';Kasse;Likvid;850,00;850,00;0,00',
      '9010;Skyldig moms;Moms;-89,07;0,00;89,07',
      ';Egenkapital primo;Egenkapital;-10500,00;0,00;10500,00',
      ';I alt;;0,00;19195,35;19195,35',
    ]);

    // The VAT return: 250 + 89,07 of sales VAT, 100 of purchase VAT.
    assert.deepEqual(csvLines(path.join(tmp, 'Momsregnskab 2025.csv')), [
      'Periode;Salgsmoms (udgående moms);Moms af varekøb i udlandet;Moms af ydelseskøb i udlandet;Købsmoms (indgående moms);' +
        'Afgiftsbeløb i alt;Rubrik A – varer;Rubrik A – ydelser;Rubrik B – varer;Rubrik B – ydelser;Rubrik C',
      'Hele året;339,07;0,00;0,00;100,00;239,07;0,00;0,00;0,00;0,00;0,00',
      '1. kvartal;250,00;0,00;0,00;100,00;150,00;0,00;0,00;0,00;0,00;0,00',
      '2. kvartal;0,00;0,00;0,00;0,00;0,00;0,00;0,00;0,00;0,00;0,00',
      '3. kvartal;89,07;0,00;0,00;0,00;89,07;0,00;0,00;0,00;0,00;0,00',
      '4. kvartal;0,00;0,00;0,00;0,00;0,00;0,00;0,00;0,00;0,00;0,00',
      '1. halvår;250,00;0,00;0,00;100,00;150,00;0,00;0,00;0,00;0,00;0,00',
      '2. halvår;89,07;0,00;0,00;0,00;89,07;0,00;0,00;0,00;0,00;0,00',
    ]);

    // The invoices: 500 with VAT is 400 + 100; the rent carries none.
    assert.deepEqual(csvLines(path.join(tmp, 'Fakturaer 2025.csv')), [
      'Nr.;Dato;Kunde;Forfald;Beløb ex. moms;Moms;I alt;Betalt;Betalingsdato;Bilag;Krediterer',
      '1;25.04.2025;Boldklubben Øst;09.05.2025;1250,00;0,00;1250,00;Ja;10.05.2025;11;',
      '2;01.12.2025;Café <Hjørnet>;15.12.2025;400,00;100,00;500,00;Nej;;;',
    ]);
    const invoice = await ui.browser.context.newPage();
    try {
      await invoice.goto('file://' + path.join(tmp, 'fakturaer', 'Faktura 2.html'));
      assert.equal(await invoice.textContent('.fak-titel'), 'Faktura');
      assert.equal(await invoice.textContent('.fak-til b'), 'Café <Hjørnet>');
      assert.equal(await invoice.textContent('.fak-total td.num'), '500,00');
      // Its look comes with it: the title is the invoice's blue.
      assert.equal(await invoice.$eval('.fak-titel', (e) => getComputedStyle(e).color), 'rgb(37, 99, 235)');

      // The postings: the amount without VAT as the journal's export has it,
      // and a transfer named for what it is.
      const post = csvLines(path.join(tmp, 'Posteringer 2025.csv'));
      assert.equal(post[0], 'Bilag;Dato;Konto;Kontonavn;Type;Modkonto;Beløb;Momssats;Beløb ex. moms;Tekst;Bilagsfil');
      assert.ok(post.includes('2;02.02.2025;1050;Salg (kiosk og café);Indtægt;Kasse;1250,00;25,00;1000,00;Kiosk;'));
      assert.ok(post.includes('4;10.03.2025;;Overførsel til Bank;Overførsel;Kasse;1000,00;0,00;1000,00;Kasse til bank;'));
      assert.ok(post.includes('7;01.07.2025;9010;Momsafregning;Balance;Bank;150,00;0,00;150,00;Moms 1. halvår;'));
      // Summed by type, "Udgift" is the expenses of the income statement
      // without VAT: 400 + 75.
      const udgift = post.slice(1).map((l) => l.split(';')).filter((c) => c[4] === 'Udgift')
        .reduce((t, c) => t + Number(c[8].replace(',', '.')), 0);
      assert.equal(udgift, 475);

      // The report says first of all that the figures agree.
      await invoice.goto('file://' + path.join(tmp, 'Regnskab 2025.html'));
      assert.equal(await invoice.textContent('.rev-afstemning'),
        '✓ Balancen stemmer: aktiver og passiver er begge 18.720,35 kr. Saldobalancen stemmer: debet og kredit er begge 19.195,35 kr.');
      assert.deepEqual(await invoice.$$eval('#moms tbody tr:first-child td', (tds) => tds.map((t) => t.textContent).slice(0, 6)),
        ['Hele året', '339,07', '0,00', '0,00', '100,00', '239,07']);
      assert.deepEqual(await invoice.$$eval('#saldobalance tbody tr:last-child td', (tds) => tds.map((t) => t.textContent)),
        ['', 'I alt', '', '19.195,35', '19.195,35']);
      assert.deepEqual(await invoice.$$eval('#fakturaer a', (as) => as.map((a) => a.getAttribute('href'))),
        ['fakturaer/Faktura 1.html', 'fakturaer/Faktura 2.html']);
      // The liquid account cards carry the transfers on both sides.
      const kasse = await invoice.$$eval('.kort', (ks) => ks.find((k) => k.querySelector('h3').textContent.startsWith('Kasse'))
        .textContent);
      assert.match(kasse, /Overførsel til Bank-1\.000,00/);
    } finally {
      await invoice.close();
    }
    // After the package the year is offered locked through 31 December.
    await page.click('#modal button:has-text("OK")');
    await page.waitForFunction(() => {
      const h = document.querySelector('#modal:not([hidden]) h2');
      return h && h.textContent === 'Lås 2025?';
    }, null, { timeout: 20000 });
    await page.click('#modal button:has-text("Lås 2025")');
    await until(() => readYear(host, 2025).settings.laastTil === '2025-12-31', 20000, 'the lock saved');
    assert.deepEqual(aendringerAf(readYear(host, 2025)).map((e) => [e[1], e[3], e[4]]), [
      ['revisorpakke', null, { fil: 'Revisorpakke IF Fremad 2025.zip' }],
      ['laas', null, '2025-12-31'],
    ]);
    assert.deepEqual(page.kivoErrors, []);
  } finally {
    fs.rmSync(fake, { recursive: true, force: true });
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
