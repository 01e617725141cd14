// Bank import matching on tables as the host gives them: dates, amounts,
// columns, the marks of booked, other-year and skipped lines, suggestions
// and booking, with the standard chart of accounts.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const plain = (v) => JSON.parse(JSON.stringify(v));

// A page's worth of scripts with a 2024 document open; `withBilag` loads the
// receipt reader too, whose keyword rules serve outgoing amounts.
function page({ withBilag = true, change } = {}) {
  const files = ['model.js', ...(withBilag ? ['bilag.js'] : []), 'import_model.js'];
  const w = loadWeb(files);
  const d = w.newDocument({ forening: 'Test', aar: 2024 });
  if (change) change(d);
  w.D = d;
  w.ver++;
  return w;
}

const P = (id, dato, konto, beloeb, tekst, modkonto = 'Bank') =>
  ({ id, bilag: id, dato, konto, modkonto, beloeb, momssats: 0, tekst });

// An import state for a table whose columns are found as the view finds them.
function imp(w, table, extra = {}) {
  const s = { rows: table, file: 'x.csv', map: w.detectMapping(table), lik: 'Bank', filter: 'alle', ...extra };
  w.buildImportLines(s);
  return s;
}

test('dates: ISO and day-first forms; a date not in the calendar is no date', () => {
  const w = page();
  const cases = [
    ['05.01.2024', '2024-01-05'],
    ['5/1/24', '2024-01-05'],
    ['2024-1-5 10:22', '2024-01-05'],
    ['05-01-2024', '2024-01-05'],
    ['5.1-2024', '2024-01-05'],
    ['  05.01.24 12:00 ', '2024-01-05'],
    ['29.02.2024', '2024-02-29'],
    // Year first with slashes or points, as some banks write "Bogføringsdato".
    ['2022/08/30', '2022-08-30'],
    ['2022.8.3', '2022-08-03'],
    ['2022/08/30 14:02', '2022-08-30'],
    ['2022/08-30', ''],
    ['2022/08/301', ''],
    ['2022/02/30', ''],
    ['31.12.2100', '2100-12-31'],
    ['31.02.2024', ''],
    ['29.02.2023', ''],
    ['2024-13-01', ''],
    ['2024-04-31', ''],
    ['13.13.2024', ''],
    ['00.01.2024', ''],
    ['01.02.1989', ''],
    ['05.01.20245', ''],
    ['5.1.2024x', ''],
    ['jan 5 2024', ''],
    ['', ''],
    [null, ''],
  ];
  for (const [text, want] of cases) assert.equal(w.parseDateStr(text), want, String(text));
});

test('text keys: three words of letters, without digits and signs', () => {
  const w = page();
  const cases = [
    ['Dankort-køb 1234 NETTO ØSTERBRO 12.03', 'dankort køb netto'],
    ['MobilePay  Jensen', 'mobilepay jensen'],
    ['Café Ærø/Søby', 'café ærø søby'],
    ['Bağış Ahmet Öz', 'bağış ahmet öz'],
    ['1234 / 56,00', ''],
    ['', ''],
  ];
  for (const [text, want] of cases) assert.equal(w.impKey(text), want, text);
});

test('amounts from the file: Danish and point forms read, what could be misread is not', () => {
  const w = page();
  // [cell, column style, from a CSV?, expected value or NaN]
  const cases = [
    ['1.234,56', '', true, 1234.56],
    ['-1.234,56', 'da', false, -1234.56],
    ['-75,5', '', true, -75.5],
    ['1 234,50 kr.', '', true, 1234.5],
    ['-1234.56', '', false, -1234.56],
    ['12.5', 'pt', true, 12.5],
    ['1500', '', false, 1500],
    ['+200', '', true, 200],
    ['1.234.567', '', false, 1234567],
    ['1234.5600000000002', 'pt', false, 1234.56],
    // One group point and three digits: 1234 where the column is Danish or
    // the file a CSV, unreadable where it could be 1.234.
    ['1.234', 'da', false, 1234],
    ['1.234', '', true, 1234],
    ['1.234', '', false, NaN],
    ['1.234', 'pt', true, NaN],
    ['1,234.56', '', true, NaN],
    ['1,234', '', true, NaN],
    ['1.2345', '', true, NaN],
    ['1234.567', 'pt', false, NaN],
    ['0x10', '', true, NaN],
    ['1e6', '', true, NaN],
    ['1,2,3', '', true, NaN],
    ['Infinity', '', true, NaN],
    ['12.000.000.000.000', '', true, NaN],
    ['-', '', true, NaN],
    ['', '', true, NaN],
  ];
  for (const [cell, style, csv, want] of cases) {
    const got = w.readBankAmt(cell, style, csv);
    if (Number.isNaN(want)) assert.ok(Number.isNaN(got), `${cell} gave ${got}`);
    else assert.equal(got, want, cell);
  }
  const styles = [
    [['1.234,56', '-50'], 'da'],
    [['1.234.567', '1.234'], 'da'],
    [['-1234.56', '1.234'], 'pt'],
    [['1.2345'], 'pt'],
    [['1.234', '500'], ''],
    [['1.234,56', '-12.50'], ''],
  ];
  for (const [cells, want] of styles) assert.equal(w.amtStyle(cells), want, cells.join(' '));
});

test('columns: header words, dates, negative numbers and in/out pairs', () => {
  const w = page();
  const cases = [
    ['header Dato, Tekst, Beløb, Saldo', [
      ['Dato', 'Tekst', 'Beløb', 'Saldo'],
      ['05.03.2024', 'Netto', '-100,00', '1.900,00'],
      ['06.03.2024', 'Kontingent', '250,00', '2.150,00'],
    ], { hdr: 0, dato: 0, tekst: 1, beloeb: 2, ud: -1, ref: -1, saldo: 3, modpart: -1 }],
    // No header; the balance has no negative numbers, the amount has.
    ['no header: date, text, balance, amount', [
      ['05.03.2024', 'Netto Østerbro', '1.900,00', '-100,00'],
      ['06.03.2024', 'Kontingent Jensen', '2.150,00', '250,00'],
      ['07.03.2024', 'Husleje marts', '150,00', '-2.000,00'],
    ], { hdr: -1, dato: 0, tekst: 1, beloeb: 3, ud: -1, ref: -1, saldo: -1, modpart: -1 }],
    ['in and out columns, an extra text', [
      ['Bogført', 'Egen reference', 'Beskrivelse', 'Indsat', 'Hævet', 'Saldo'],
      ['2024-03-05', '4711', 'Netto', '', '100,00', '1.900,00'],
      ['2024-03-06', '', 'Kontingent', '250,00', '', '2.150,00'],
    ], { hdr: 0, dato: 0, tekst: 2, beloeb: 3, ud: 4, ref: 1, saldo: 5, modpart: -1 }],
    // Bank name lines above the header; 20 rows are searched.
    ['header below a preamble', [
      ['Kontoudtog'], ['Konto 1234-5678901'], ['Dato', 'Tekst', 'Beløb'],
      ['05.03.2024', 'Netto', '-100,00'],
    ], { hdr: 2, dato: 0, tekst: 1, beloeb: 2, ud: -1, ref: -1, saldo: -1, modpart: -1 }],
    // An empty "Modtager" before the filled "Navn": the text is the name.
    ['an empty text column is passed over', [
      ['Bogføringsdato', 'Beløb', 'Afsender', 'Modtager', 'Navn', 'Beskrivelse', 'Saldo', 'Valuta', 'Afstemt'],
      ['02-04-2024', '-1.234,50', '1234 5678901', '', 'HOFOR', 'Vand marts', '8.765,50', 'DKK', ''],
      ['03-04-2024', '250,00', '1234 5678901', '', 'Jensen', 'Kontingent', '9.015,50', 'DKK', ''],
    ], { hdr: 0, dato: 0, tekst: 4, beloeb: 1, ud: -1, ref: -1, saldo: 6, modpart: -1 }],
    // The interest date comes first, but the statement's date is the booking date.
    ['the booking date over the interest date', [
      ['Rentedato', 'Bogført', 'Tekst', 'Beløb', 'Saldo'],
      ['29.12.2023', '02.01.2024', 'Kontingent', '1.250,00', '3.250,00'],
      ['05.01.2024', '05.01.2024', 'Netto', '-100,00', '3.150,00'],
    ], { hdr: 0, dato: 1, tekst: 2, beloeb: 3, ud: -1, ref: -1, saldo: 4, modpart: -1 }],
    // Year-first booking dates; "Modtager" holds account numbers and IBANs,
    // which say nothing of what a line is: the name is the text.
    ['year-first dates, a "Modtager" of account numbers beside the name', [
      ['Bogføringsdato', 'Beløb', 'Afsender', 'Modtager', 'Navn', 'Beskrivelse', 'Saldo', 'Valuta', 'Afstemt'],
      ['2024/08/30', '-1.234,50', '1234 5678901', 'DK5000400440116243', 'HOFOR', 'Vand august', '8.765,50', 'DKK', ''],
      ['2024/08/31', '250,00', '1234 5678901', 'DK5000400440116243', 'Jensen', 'Kontingent', '9.015,50', 'DKK', ''],
    ], { hdr: 0, dato: 0, tekst: 4, beloeb: 1, ud: -1, ref: -1, saldo: 6, modpart: -1 }],
    // The UUIDs are longer than any title, and no title header was known.
    ['a "Transaction ID" of UUIDs before the "Title"', [
      ['Date', 'Transaction ID', 'Title', 'Amount', 'Currency'],
      ['2024-08-30', '3f2b8c1e-4a5d-4e6f-9a7b-1c2d3e4f5a6b', 'Kontingent', '250,00', 'DKK'],
      ['2024-08-31', '9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b', 'Hal-leje', '-1.000,00', 'DKK'],
    ], { hdr: 0, dato: 0, tekst: 2, beloeb: 3, ud: -1, ref: -1, saldo: -1, modpart: -1 }],
    ['no header: long transaction numbers beside the words', [
      ['30.08.2024', 'TX2024083000A1B2C3D4E5', 'Kontingent Jensen', '250,00'],
      ['31.08.2024', 'TX2024083100F6A7B8C9D0', 'Dankort-køb Netto', '-89,95'],
    ], { hdr: -1, dato: 0, tekst: 2, beloeb: 3, ud: -1, ref: -1, saldo: -1, modpart: -1 }],
    // Only identifiers: one of them is still the text, rather than none.
    ['a transaction number as the only text', [
      ['Dato', 'Transaktions-ID', 'Beløb'],
      ['30.08.2024', 'TX2024083000A1B2C3D4E5', '250,00'],
    ], { hdr: 0, dato: 0, tekst: 1, beloeb: 2, ud: -1, ref: -1, saldo: -1, modpart: -1 }],
    ['nothing that looks like a statement', [['a', 'b'], ['c', 'd']],
      { hdr: -1, dato: -1, tekst: 0, beloeb: -1, ud: -1, ref: -1, saldo: -1, modpart: -1 }],
  ];
  for (const [what, table, want] of cases) assert.deepEqual(plain(w.detectMapping(table)), want, what);
});

test('lines: booked, other-year and skipped marks; unreadable rows are counted, never booked', () => {
  const w = page({
    change(d) {
      d.posteringer = [
        P(1, '2024-03-05', '4190', 100, 'Netto'), // V −100 on Bank
        P(2, '2024-04-02', '1010', 250, 'Kontingent'), // V +250 on Bank
        P(3, '2024-03-05', '4190', 50, 'Kasse', 'Kasse'), // another liquid account
      ];
      d.importSkip = { 'gebyr kvartal': true };
    },
  });
  const table = [
    ['Dato', 'Tekst', 'Beløb'],
    ['05.03.2024', 'Netto', '-100,00'], // 0: booked, same day
    ['05.03.2024', 'Netto', '-100,00'], // 1: the one posting is used up
    ['20.04.2024', 'Kontingent', '250,00'], // 2: booked, same month
    ['30.12.2023', 'Renter', '1,50'], // 3: another year
    ['31.03.2024', 'Gebyr kvartal 1', '-29,00'], // 4: skipped before
    ['31.02.2024', 'Umulig dato', '-10,00'], // impossible date
    ['01.03.2024', 'Nul', '0,00'], // zero
    ['01.03.2024', 'Engelsk', '1,234.56'], // misreadable amount
    ['', 'Saldo primo', '1.000,00'], // no date
    ['05.03.2024', 'Kasse', '-50,00'], // 9: booked on Kasse, not on Bank
  ];
  const s = imp(w, table);
  assert.equal(s.skipped, 4);
  assert.deepEqual(plain(s.lines.map((l) => [l.i, l.dato, l.beloeb, l.status, l.on])), [
    [3, '2023-12-30', 1.5, 'aar', false],
    [0, '2024-03-05', -100, 'dub', false],
    [1, '2024-03-05', -100, 'ok', true],
    [9, '2024-03-05', -50, 'ok', true],
    [4, '2024-03-31', -29, 'skip', false],
    [2, '2024-04-20', 250, 'dub', false],
  ]);
  // Against Kasse, the Kasse posting marks its line instead.
  const k = imp(w, table, { lik: 'Kasse' });
  assert.deepEqual(plain(k.lines.filter((l) => l.status === 'dub').map((l) => l.i)), [9]);
});

test('lines: a voucher booked on two accounts the same day marks the one statement line of its sum', () => {
  // An invoice paid into the bank with lines on two accounts: two postings
  // under voucher 7, 99,99 and 499,98; the bank shows 599,97 once.
  const w = page({
    change(d) {
      d.posteringer = [
        { ...P(1, '2024-06-20', '1010', 99.99, 'Faktura 1'), bilag: 7 },
        { ...P(2, '2024-06-20', '1010', 499.98, 'Faktura 1'), bilag: 7 },
        { ...P(3, '2024-06-21', '1010', 10, 'Andet'), bilag: 8 },
        { ...P(4, '2024-06-22', '1010', 20, 'Andet'), bilag: 8 },
      ];
    },
  });
  const s = imp(w, [
    ['Dato', 'Tekst', 'Beløb'],
    ['20.06.2024', 'Indbetaling faktura 1', '599,97'],
    ['20.06.2024', 'Indbetaling faktura 1', '599,97'], // a second payment of the same sum is new
    ['21.06.2024', 'To dage', '30,00'], // one voucher on two days is no split of one movement
  ]);
  assert.deepEqual(plain(s.lines.map((l) => [l.i, l.status])), [[0, 'dub'], [1, 'ok'], [2, 'ok']]);
});

test('lines: money in and out, extra text, and the key from the bank text alone', () => {
  const w = page({ change(d) { d.importSkip = { netto: true }; } });
  const table = [
    ['Dato', 'Tekst', 'Indsat', 'Hævet', 'Reference'],
    ['05.03.2024', 'NETTO  Østerbro', '', '-100,00', '4711'],
    ['06.03.2024', 'Netto', '', '100,00', ''],
    ['07.03.2024', 'Kontingent Jensen', '250,00', '', ''],
    ['08.03.2024', 'Retur', '50,00', '20,00', ''],
    ['09.03.2024', 'Uklart', '1.2345', '', ''],
  ];
  const s = imp(w, table);
  assert.equal(s.skipped, 1);
  assert.deepEqual(plain(s.lines.map((l) => [l.tekst, l.key, l.beloeb, l.status])), [
    ['NETTO Østerbro – 4711', 'netto østerbro', -100, 'ok'],
    ['Netto', 'netto', -100, 'skip'],
    ['Kontingent Jensen', 'kontingent jensen', 250, 'ok'],
    ['Retur', 'retur', 30, 'ok'],
  ]);
});

test('no date or amount column: every row is counted as skipped', () => {
  const w = page();
  const s = { rows: [['a', 'b'], ['c', 'd'], ['e', 'f']], map: { hdr: -1, dato: -1, tekst: 0, beloeb: -1, ud: -1, ref: -1 }, lik: 'Bank' };
  w.buildImportLines(s);
  assert.deepEqual([s.lines.length, s.skipped], [0, 3]);
});

test('suggestions: remembered, earlier postings, income rules and the receipt rules', () => {
  const w = page({
    change(d) {
      d.importRegler = { 'husleje marts': '4010', 'gammel regel': '9999' };
      d.posteringer = [
        P(1, '2024-01-10', '4040', 300, 'Låsesmed Hansen'),
        P(2, '2024-01-11', '4060', 500, 'Låsesmed Hansen'), // the last one counts
        P(3, '2024-01-12', '1090', 80, 'Låsesmed Hansen'), // income: only for money in
        P(4, '2024-01-13', '4190', 80, '1234'), // digits alone: no key
      ];
    },
  });
  const s = (bank, amount, full) => plain(w.suggestImport(bank, amount, full));
  const cases = [
    [['Husleje marts 2024', -100], { konto: '4010', why: 'husket fra sidste import' }],
    // Money in on the remembered expense account runs against it: the text's
    // own rule wins (leje -> Udlejning af lokaler).
    [['Husleje marts 2024', 100], { konto: '1060', why: 'gættet ud fra teksten' }],
    [['Gammel regel', 100], null], // the remembered account is gone
    [['LÅSESMED HANSEN 12', -500], { konto: '4060', why: 'samme tekst som tidligere postering' }],
    [['LÅSESMED HANSEN', 80], { konto: '1090', why: 'samme tekst som tidligere postering' }],
    [['1234', -10, '1234 – Låsesmed Hansen'], { konto: '4060', why: 'samme tekst som tidligere postering' }],
    [['KONTINGENT 2024 JENSEN', 250], { konto: '1010', why: 'gættet ud fra teksten' }],
    [['Tilskud fra kommunen', 5000], { konto: '1030', why: 'gættet ud fra teksten' }],
    [['Renter', 1.5], { konto: '4620', why: 'gættet ud fra teksten' }],
    [['Kontingent', -300], null], // an outgoing amount never gets an income rule
    [['Dankort-køb NETTO ØSTERBRO', -100], { konto: '2010', why: 'gættet ud fra teksten' }],
    [['Circle K Vejle', -400], { konto: '4100', why: 'gættet ud fra teksten' }],
    [['Overførsel til Jensen', -100], null],
    [['5678', -10], null],
  ];
  for (const [args, want] of cases) assert.deepEqual(s(...args), want, args.join(' '));
  // Without the receipt reader on the page outgoing lines get no guess.
  const bare = page({ withBilag: false });
  assert.equal(bare.suggestImport('NETTO ØSTERBRO', -100), null);
  assert.equal(plain(bare.suggestImport('Kontingent', 100)).konto, '1010');
});

test('booking: one voucher per line, signs by account type, VAT rate, memory of choices and skips', () => {
  const w = page({
    change(d) {
      d.settings.startBilag = 40;
      d.konti.find((a) => a.nr === '2010').momskode = 'Købsmoms';
      d.posteringer = [P(7, '2024-01-02', '1010', 100, 'Start')];
      d.posteringer[0].bilag = 41;
      d.importSkip = { kontingent: true, 'gebyr kvartal': true };
    },
  });
  const table = [
    ['Dato', 'Tekst', 'Beløb', 'Bilagsref'],
    ['10.03.2024', 'Netto Østerbro', '-100,00', '4711'],
    ['02.03.2024', 'Kontingent Jensen', '250,00', ''],
    ['03.03.2024', 'Gebyr kvartal', '-29,00', ''],
    ['04.03.2024', 'Ukendt', '-5,00', ''],
    ['05.03.2024', '9876', '-7,00', 'Husleje'],
    ['31.12.2023', 'Renter', '1,00', ''],
    ['11.03.2024', 'Netto Østerbro', '-60,00', ''],
  ];
  const s = imp(w, table);
  const by = (t) => s.lines.filter((l) => l.tekst.startsWith(t));
  by('Gebyr')[0].on = false; // stays unticked: remembered as skipped
  by('Ukendt')[0].on = false;
  by('9876')[0].konto = '4010';
  by('Netto')[1].konto = '2020'; // the later line of the same key decides
  const plan = w.impPlan(s);
  assert.deepEqual([plan.book.length, plan.fravalgt], [4, 2]);
  assert.equal(w.bookImport(s), 4);
  const made = plain(w.D.posteringer.slice(1));
  assert.deepEqual(made, [
    { id: 8, bilag: 42, dato: '2024-03-02', konto: '1010', modkonto: 'Bank', beloeb: 250, momssats: 0, tekst: 'Kontingent Jensen', kilde: 'bank' },
    { id: 9, bilag: 43, dato: '2024-03-05', konto: '4010', modkonto: 'Bank', beloeb: 7, momssats: 0, tekst: '9876 – Husleje', kilde: 'bank' },
    { id: 10, bilag: 44, dato: '2024-03-10', konto: '2010', modkonto: 'Bank', beloeb: 100, momssats: 25, tekst: 'Netto Østerbro – 4711', kilde: 'bank' },
    { id: 11, bilag: 45, dato: '2024-03-11', konto: '2020', modkonto: 'Bank', beloeb: 60, momssats: 0, tekst: 'Netto Østerbro', kilde: 'bank' },
  ]);
  // Each choice is remembered by its text, and by its text and direction.
  assert.deepEqual(plain(w.D.importRegler), {
    'kontingent jensen': '1010', '+|kontingent jensen': '1010', husleje: '4010', '-|husleje': '4010',
    'netto østerbro': '2020', '-|netto østerbro': '2020',
  });
  // The other-year line was never ticked but is not "new": it is not
  // remembered as skipped; ticking the Kontingent line took it off the list.
  assert.deepEqual(plain(w.D.importSkip), { kontingent: true, 'gebyr kvartal': true, ukendt: true });

  // The same statement again: what was booked now looks booked, the choices
  // are remembered, the unticked lines are skipped.
  w.ver++;
  const again = imp(w, table);
  assert.deepEqual(plain(again.lines.map((l) => [l.tekst, l.status, l.konto, l.why])), [
    ['Renter', 'aar', '4620', 'gættet ud fra teksten'],
    ['Kontingent Jensen', 'dub', '1010', 'husket fra sidste import'],
    ['Gebyr kvartal', 'skip', '4610', 'gættet ud fra teksten'],
    ['Ukendt', 'skip', '', ''],
    ['9876 – Husleje', 'dub', '4010', 'husket fra sidste import'],
    ['Netto Østerbro – 4711', 'dub', '2020', 'husket fra sidste import'],
    ['Netto Østerbro', 'dub', '2020', 'husket fra sidste import'],
  ]);
});

test('booking keeps working when the memory in a document is broken', () => {
  const w = page({ change(d) { d.importRegler = 'x'; d.importSkip = null; } });
  const s = imp(w, [['Dato', 'Tekst', 'Beløb'], ['01.03.2024', 'Kontingent', '100,00']]);
  assert.equal(w.bookImport(s), 1);
  assert.deepEqual(plain([w.D.importRegler, w.D.importSkip]), [{ kontingent: '1010', '+|kontingent': '1010' }, {}]);
});

test('chips, shown lines, column and header-row labels', () => {
  const w = page();
  const L = (on, konto, beloeb) => ({ on, konto, beloeb });
  const lines = [L(true, '1010', 100), L(true, '', -30.1), L(false, '4010', -5), L(true, '777', 1.05)];
  assert.deepEqual(plain(w.impCounts(lines)), { alle: 4, mangler: 2, klar: 1, over: 1, on: 3, netto: 70.95 });
  assert.deepEqual(['alle', 'mangler', 'klar', 'over'].map((f) => plain(w.impShown(lines, f))),
    [[0, 1, 2, 3], [1, 3], [0], [2]]);

  const table = [['Dato', '', 'Beløb'], ['05.03.2024', 'En meget lang tekst fra banken om noget', '-100,00', 'x']];
  assert.deepEqual([0, 1, 2, 3].map((c) => w.impColLabel(table, 0, c)), ['Dato', 'Kolonne 2', 'Beløb', 'Kolonne 4']);
  assert.equal(w.impColLabel(table, -1, 0), 'Kolonne 1');
  assert.deepEqual(plain(w.impHdrChoices(table)), [
    [-1, 'Række 1 (ingen overskrift)'],
    [0, 'Efter række 1: Dato · Beløb'],
    [1, 'Efter række 2: 05.03.2024 · En meget lang tekst fra ban'],
  ]);
  assert.equal(w.impHdrChoices(Array.from({ length: 30 }, () => ['x'])).length, 16);
});

test('typed amounts: only what the journal takes, never 0', () => {
  const w = page();
  const cases = [['1.250,50', 1250.5], ['-75', -75], ['kr. 250', 250], ['12.5', 12.5],
    ['1,250.00', NaN], ['1.2345', NaN], ['0x10', NaN], ['1e6', NaN], ['0,004', NaN], ['', NaN],
    ['2.000.000.000.000', NaN]];
  for (const [text, want] of cases) {
    const got = w.impTypedAmount(text);
    if (Number.isNaN(want)) assert.ok(Number.isNaN(got), `${text} gave ${got}`);
    else assert.equal(got, want, text);
  }
});

// A municipality that both lets the hall and gives a grant: the rent, then
// the grant, then the rent again, each imported on its own.
test('remembered accounts follow the direction: rent and grant from one sender end on the right accounts', () => {
  const w = page();
  const book = (tekst, beloeb, dato, choose) => {
    const s = imp(w, [['Dato', 'Tekst', 'Beløb'], [dato, tekst, beloeb]]);
    const l = s.lines[0];
    const seen = { konto: l.konto, status: l.status, on: l.on, why: l.why };
    if (choose) {
      l.konto = choose;
      l.on = true;
    }
    w.bookImport(s);
    w.ver++;
    return seen;
  };
  // January: the rent; nothing known, the treasurer picks Husleje.
  book('Øster Ådal Kommune Halleje', '-4.500,00', '05.01.2024', '4010');
  // February: the grant from the same sender. The remembered Husleje would
  // book money in on an expense account; the text's rule finds Tilskud.
  const grant = book('Øster Ådal Kommune lokaletilskud', '6.000,00', '10.02.2024');
  assert.deepEqual(grant, { konto: '1030', status: 'ok', on: true, why: 'gættet ud fra teksten' });
  // March: the rent again, remembered for money out.
  const rent = book('Øster Ådal Kommune Halleje', '-4.500,00', '05.03.2024');
  assert.deepEqual(rent, { konto: '4010', status: 'ok', on: true, why: 'husket fra sidste import' });
  assert.deepEqual(plain(w.D.posteringer.map((p) => [p.konto, p.beloeb])), [['4010', 4500], ['1030', 6000], ['4010', 4500]]);
});

test('an account against the direction with nothing better is held back as "Tjek konto", not ticked', () => {
  const w = page({ change(d) { d.importRegler = { 'refusion fra kursus': '4110' }; } });
  const s = imp(w, [['Dato', 'Tekst', 'Beløb'], ['02.04.2024', 'Refusion fra kursus', '300,00'], ['03.04.2024', 'Refusion fra kursus', '-300,00']]);
  assert.deepEqual(plain(s.lines.map((l) => [l.beloeb, l.konto, l.status, l.on, l.why])), [
    [300, '4110', 'tjek', false,
      'husket fra sidste import – 4110 · Møder og bestyrelse er en udgiftskonto, men beløbet er en indbetaling – tjek kontoen'],
    [-300, '4110', 'ok', true, 'husket fra sidste import'],
  ]);
  // Left unticked it is neither booked nor remembered as skipped.
  const plan = w.impPlan(s);
  assert.deepEqual([plan.book.length, plan.fravalgt, plan.tjek], [1, 0, 1]);
  w.bookImport(s);
  assert.deepEqual(plain(w.D.importSkip), {});
  // The same text and direction: what one choice may be offered for.
  const lines = [
    { tekst: 'Kiosk', key: 'kiosk', beloeb: 50, konto: '1050', status: 'ok' },
    { tekst: 'Kiosk', key: 'kiosk', beloeb: 20, konto: '', status: 'ok' },
    { tekst: 'Kiosk', key: 'kiosk', beloeb: 30, konto: '4010', status: 'tjek', on: false },
    { tekst: 'Kiosk', key: 'kiosk', beloeb: -20, konto: '', status: 'ok' }, // money out: another thing
    { tekst: 'Kiosk', key: 'kiosk', beloeb: 40, konto: '', status: 'dub' }, // booked already
    { tekst: 'Andet', key: 'andet', beloeb: 40, konto: '', status: 'ok' },
  ];
  const andre = w.impSammeTekst(lines, lines[0]);
  assert.deepEqual(Array.from(andre, (l) => lines.indexOf(l)), [1, 2]);
  w.impBrugPaa(andre, '1050');
  assert.deepEqual(plain(lines.slice(1, 3).map((l) => [l.konto, l.status, l.on, l.why])),
    [['1050', 'ok', null, 'valgt af dig'], ['1050', 'ok', true, 'valgt af dig']]);
});

test('a statement line booked as a transfer to or from another liquid account; both statements then see it booked', () => {
  const w = page();
  const s = imp(w, [['Dato', 'Tekst', 'Beløb'], ['04.03.2024', 'MobilePay udbetaling', '5.000,00'], ['06.03.2024', 'Kontant indsat', '-1.000,00']]);
  s.lines[0].konto = 'L:MobilePay';
  s.lines[1].konto = 'L:Kasse';
  s.lines[1].on = true;
  assert.equal(w.impPlan(s).book.length, 2);
  w.bookImport(s);
  w.ver++;
  assert.deepEqual(plain(w.D.posteringer), [
    { id: 1, bilag: 1, dato: '2024-03-04', konto: '', modkonto: 'MobilePay', tilLikvid: 'Bank', beloeb: 5000, momssats: 0, tekst: 'MobilePay udbetaling', kilde: 'bank' },
    { id: 2, bilag: 2, dato: '2024-03-06', konto: '', modkonto: 'Bank', tilLikvid: 'Kasse', beloeb: 1000, momssats: 0, tekst: 'Kontant indsat', kilde: 'bank' },
  ]);
  // Balances: Bank +5.000 − 1.000, MobilePay −5.000, Kasse +1.000; no result.
  assert.deepEqual(['Bank', 'Kasse', 'MobilePay'].map((n) => w.likvidSaldo(n)), [4000, 1000, -5000]);
  assert.equal(w.totals([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]).W, 0);
  // The memory learns the transfer for its direction only.
  assert.equal(w.D.importRegler['+|mobilepay udbetaling'], 'L:MobilePay');
  assert.equal(w.D.importRegler['mobilepay udbetaling'], undefined);
  // The same Bank statement again: both lines look booked, and the
  // transfer is suggested again for a new payout.
  const again = imp(w, [['Dato', 'Tekst', 'Beløb'], ['04.03.2024', 'MobilePay udbetaling', '5.000,00'],
    ['06.03.2024', 'Kontant indsat', '-1.000,00'], ['04.04.2024', 'MobilePay udbetaling', '2.000,00']]);
  assert.deepEqual(plain(again.lines.map((l) => [l.status, l.konto])), [['dub', 'L:MobilePay'], ['dub', 'L:Kasse'], ['ok', 'L:MobilePay']]);
  // MobilePay's own statement shows the payout as booked too.
  const mp = imp(w, [['Dato', 'Tekst', 'Beløb'], ['04.03.2024', 'Udbetaling til bankkonto', '-5.000,00']], { lik: 'MobilePay' });
  assert.equal(mp.lines[0].status, 'dub');
  // A transfer to the statement's own account cannot be booked.
  const self = imp(w, [['Dato', 'Tekst', 'Beløb'], ['09.03.2024', 'X', '10,00']]);
  self.lines[0].konto = 'L:Bank';
  self.lines[0].on = true;
  assert.equal(w.impPlan(self).book.length, 0);
});

// "Tilbagebetaling husleje" +500, booked on 4010 Husleje by the user's own
// choice, then imported twice more.
test('a refund is remembered: the user\'s account for its text and direction wins, is proposed again as a refund, and is ticked', () => {
  const w = page();
  const statement = (...lines) => [['Dato', 'Tekst', 'Beløb'], ...lines];
  const seen = (s) => plain(s.lines.map((l) => [l.tekst, l.konto, l.why, l.status, l.on, w.impTagAf(l)[0]]));
  const first = imp(w, statement(['10.03.2024', 'Tilbagebetaling husleje', '500,00']));
  // The words name rent, and a guess from them points at letting rooms:
  // for money that comes back, that is never ticked by itself.
  assert.deepEqual(seen(first), [['Tilbagebetaling husleje', '1060',
    'gættet ud fra teksten – teksten siger, at pengene kommer tilbage – tjek kontoen', 'tjek', false, 'Tjek konto']]);
  w.impSaetKonto(first.lines[0], '4010', 'valgt af dig');
  assert.deepEqual(seen(first), [['Tilbagebetaling husleje', '4010', 'valgt af dig', 'ok', true, 'Tilbagebetaling']]);
  assert.equal(w.bookImport(first), 1);
  assert.deepEqual(plain(w.D.posteringer.map((p) => [p.konto, p.beloeb])), [['4010', -500]]);
  w.ver++;

  // Again, with the next refund: the booked line looks booked, the new one
  // gets the user's account, ticked, as a refund.
  const march = ['10.03.2024', 'Tilbagebetaling husleje', '500,00'];
  const april = ['10.04.2024', 'Tilbagebetaling husleje', '500,00'];
  const again = imp(w, statement(march, april));
  assert.deepEqual(seen(again), [
    ['Tilbagebetaling husleje', '4010', 'husket fra sidste import – tilbagebetaling', 'dub', false, 'Ser ud til at være bogført'],
    ['Tilbagebetaling husleje', '4010', 'husket fra sidste import – tilbagebetaling', 'ok', true, 'Tilbagebetaling'],
  ]);
  assert.equal(w.bookImport(again), 1);
  w.ver++;
  assert.deepEqual(plain(imp(w, statement(march, april)).lines.map((l) => [l.status, l.on])), [['dub', false], ['dub', false]]);
  // Money out of the same text is another thing: its own direction.
  assert.deepEqual(plain(w.suggestImport('Tilbagebetaling husleje', -500)), { konto: '4010', why: 'husket fra sidste import' });

  // An account against the direction that the user never chose for it (the
  // memory of the other direction) still waits for a look; so does a
  // reversal's guess.
  const cases = [
    [['Refusion kursus', 300], { konto: '4110', why: 'husket fra sidste import',
      tjek: '4110 · Møder og bestyrelse er en udgiftskonto, men beløbet er en indbetaling – tjek kontoen' }],
    [['Tilbageførsel: Hal-leje januar', 1250], { konto: '1060', why: 'gættet ud fra teksten',
      tjek: 'teksten siger, at pengene kommer tilbage – tjek kontoen' }],
    [['Hal-leje januar', 1250], { konto: '1060', why: 'gættet ud fra teksten' }],
  ];
  w.D.importRegler['refusion kursus'] = '4110';
  for (const [args, want] of cases) assert.deepEqual(plain(w.suggestImport(...args)), want, args[0]);
});

// The host's reply for a camt file: its statements, each with lines of
// [date, text, counterparty, amount], in the shape /api/import/laes gives.
function camtSvar(udtog) {
  const raekker = [['Dato', 'Tekst', 'Modpart', 'Beløb', 'Reference']];
  const kontoudtog = udtog.map((u, k) => {
    const fra = raekker.length;
    for (const [dato, tekst, modpart, beloeb] of u.linjer) raekker.push([dato, tekst, modpart, beloeb.toFixed(2), 'R' + raekker.length]);
    return {
      afvigelse: u.afvigelse || '', antal: u.linjer.length, fra, fraDato: u.fraDato || '', id: 'U' + k, konto: u.konto,
      saldi: u.saldi || [], tilDato: u.tilDato || '', udeladt: 0, valuta: u.valuta || 'DKK',
    };
  });
  const f = kontoudtog[0];
  return { format: 'camt.053', konto: f.konto, kontoudtog, raekker, saldi: f.saldi, udeladt: 0, valuta: f.valuta };
}
const bal = (type, dato, beloeb) => ({ type, dato, beloeb: beloeb.toFixed(2) });

test('a file of three statements: each booked on its own liquid account, foreign currency never ticked, balances kept apart', () => {
  const w = page({
    change(d) {
      d.likvide.push({ navn: 'Opsparing', startsaldo: 20000 });
      d.likvide[0].startsaldo = 1000;
      // The same day and amount as the savings line, but on Bank: it does
      // not make the savings line look booked.
      d.posteringer = [P(1, '2024-01-15', '1090', 40, 'Renter')];
    },
  });
  const svar = camtSvar([
    { konto: 'DK1111', saldi: [bal('OPBD', '2024-01-01', 1000), bal('CLBD', '2024-01-31', 1200)],
      linjer: [['2024-01-05', 'Kontingent', 'Anna', 250], ['2024-01-20', 'Porto', 'PostNord', -50]] },
    { konto: 'DK2222', saldi: [bal('OPBD', '2024-01-01', 20000), bal('CLBD', '2024-01-31', 20040)],
      linjer: [['2024-01-15', 'Renter', 'Banken', 40]] },
    { konto: 'DE3333', valuta: 'EUR', saldi: [bal('OPBD', '2024-01-01', 500), bal('CLBD', '2024-01-31', 480)],
      linjer: [['2024-01-10', 'Gebühr', 'Bank', -20]] },
  ]);
  const s = w.impNy(svar, 'jan.xml');
  const view = () => plain(s.lines.map((l) => [l.u, l.tekst, l.lik, l.status, l.on, !!l.spaerret]));
  // Nothing remembered: the first account in kroner goes to Bank; the
  // others wait for the user, never on Bank by themselves.
  assert.deepEqual(plain(s.udtog.map((u) => [u.konto, u.valuta, u.lik])), [['DK1111', 'DKK', 'Bank'], ['DK2222', 'DKK', ''], ['DE3333', 'EUR', '']]);
  assert.deepEqual(view(), [
    [0, 'Anna · Kontingent', 'Bank', 'ok', true, false], [0, 'PostNord · Porto', 'Bank', 'ok', true, false],
    [1, 'Banken · Renter', '', 'uden', false, true], [2, 'Bank · Gebühr', '', 'uden', false, true],
  ]);
  s.lines[1].konto = '4190'; // the user's choice survives another statement's account
  w.impSaetUdtogLik(s, 1, 'Opsparing');
  w.impSaetUdtogLik(s, 2, 'MobilePay');
  assert.deepEqual(view(), [
    [0, 'Anna · Kontingent', 'Bank', 'ok', true, false], [0, 'PostNord · Porto', 'Bank', 'ok', true, false],
    [1, 'Banken · Renter', 'Opsparing', 'ok', true, false], [2, 'Bank · Gebühr', 'MobilePay', 'valuta', false, false],
  ]);
  assert.equal(s.lines[1].konto, '4190');
  assert.deepEqual(plain(w.impShown(s.lines, 'alle', 1)), [2]);
  s.lines[2].konto = '1090';
  const plan = w.impPlan(s);
  assert.deepEqual([plan.book.length, plan.fravalgt], [3, 0], 'the unticked line in euro is not remembered as skipped');
  assert.equal(w.bookImport(s), 3);
  assert.deepEqual(plain(w.D.posteringer.slice(1).map((p) => [p.dato, p.konto, p.modkonto, p.beloeb])), [
    ['2024-01-05', '1010', 'Bank', 250], ['2024-01-20', '4190', 'Bank', 50], ['2024-01-15', '1090', 'Opsparing', 40],
  ]);
  // Each account's balances go to its own liquid account, the euro ones to
  // none; each bank account is remembered where it went.
  const punkter = (navn) => plain((w.D.afstemning[navn] || { punkter: [] }).punkter.map((p) => [p.dato, p.saldo]));
  assert.deepEqual([punkter('Bank'), punkter('Opsparing'), punkter('MobilePay')],
    [[['2023-12-31', 1000], ['2024-01-31', 1200]], [['2023-12-31', 20000], ['2024-01-31', 20040]], []]);
  assert.deepEqual(plain(w.D.likvide.map((l) => [l.navn, l.bankkonto || ''])),
    [['Bank', 'DK1111'], ['Kasse', ''], ['MobilePay', 'DE3333'], ['Opsparing', 'DK2222']]);
  assert.deepEqual(plain(w.aendringPoster(w.D).at(-1).slice(1)),
    ['import', [2, 3, 4], null, { fil: 'jan.xml', linjer: 3, likvid: 'Bank, Opsparing' }]);
  w.ver++;
  const again = w.impNy(svar, 'jan.xml');
  assert.deepEqual(plain(again.udtog.map((u) => u.lik)), ['Bank', 'Opsparing', 'MobilePay']);
  assert.deepEqual(plain(again.lines.map((l) => l.status)), ['dub', 'dub', 'dub', 'valuta']);

  // A file of one statement always has a liquid account, even in euro.
  const one = w.impNy(camtSvar([{ konto: 'DE9999', valuta: 'EUR', linjer: [['2024-02-01', 'Gebühr', 'Bank', -5]] }]), 'eur.xml');
  assert.deepEqual(plain([one.lik, one.lines.map((l) => [l.status, l.on])]), ['Bank', [['valuta', false]]]);
});

test('a statement whose balances do not add up: held back until the user answers, then imported without its balances and recorded', () => {
  const w = page();
  const afvigelse = 'Kontoudtoget stemmer ikke: primo 1.000,00 + posteringer 250,00 = 1.250,00, men ultimo er 1.200,00 (forskel 50,00).';
  const s = w.impNy(camtSvar([{ konto: 'DK1111', afvigelse, saldi: [bal('OPBD', '2024-01-01', 1000), bal('CLBD', '2024-01-31', 1200)],
    linjer: [['2024-01-10', 'Salg', 'Kiosk', 250]] }]), 'fejl.xml');
  assert.deepEqual(plain(s.lines.map((l) => [l.status, l.on, l.spaerret, l.konto])), [['afvig', false, true, '1050']]);
  assert.equal(w.impForskelAf(afvigelse), '50,00');
  s.lines[0].on = true; // ticked by any other way: still not booked
  assert.deepEqual([w.impPlan(s).book.length, w.impPunkter(s).length], [0, 0]);
  w.impTving(s, 0);
  assert.deepEqual(plain(s.lines.map((l) => [l.status, l.on, !!l.spaerret])), [['ok', true, false]]);
  assert.equal(w.bookImport(s), 1);
  assert.equal(w.D.afstemning, undefined, 'no balance of a statement that does not add up is kept');
  assert.deepEqual(plain(w.aendringPoster(w.D).slice(-2).map((e) => e.slice(1))), [
    ['import', [1], null, { fil: 'fejl.xml', linjer: 1, likvid: 'Bank' }],
    ['importAfvigelse', [1], null, { fil: 'fejl.xml', konto: 'DK1111', likvid: 'Bank', linjer: 1, afvigelse }],
  ]);
});
