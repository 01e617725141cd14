'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

function fixture() {
  const w = loadWeb(['model.js', 'combo.js', 'bogforing.js']);
  const d = w.newDocument({ forening: 'Test', aar: 2024 });
  d.konti.find((a) => a.nr === '4010').momskode = 'Købsmoms';
  d.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  const P = (id, bilag, dato, konto, modkonto, beloeb, momssats, tekst, extra) =>
    ({ id, bilag, dato, konto, modkonto, beloeb, momssats, tekst, ...extra });
  d.posteringer = [
    P(1, 1, '2024-01-15', '1010', 'Bank', 1250, 0, 'Kontingent januar'),
    P(2, 2, '2024-02-03', '4010', 'Bank', 1000, 25, 'Husleje februar'),
    P(3, 3, '2024-02-10', '55', 'Kasse', 50, 0, 'Ukendt'),
    P(4, 3, '2024-03-01', '9010', 'Bank', 5000, 0, 'Momsafregning', { vedhaeft: '2024/bilag-3.jpg' }),
    P(5, 10, '2024-03-05', '1050', 'MobilePay', 99.99, 25, 'Kiosk; "salg"'),
    P(6, 4, '2024-03-05', '4020', 'Kasse', 300, 0, 'Ærø-tur'),
  ];
  w.D = d;
  w.ver++;
  return w;
}

const ids = (list) => Array.from(list, (e) => e.p.id);
const F = (f) => ({ q: '', maaned: '', konto: '', type: '', ...f });

test('search looks through every field, in both amount forms', () => {
  const w = fixture();
  const cases = [
    ['1.250', [1]],
    ['1250', [1]],
    ['1.250,00', [1]],
    ['99,99', [5]],
    ['99.99', [5]],
    ['husleje bank', [2]],
    ['HUSLEJE', [2]],
    ['bank husleje', [2]],
    ['03.2024', [4, 5, 6]],
    ['kasse', [3, 6]],
    ['kiosk', [5]],
    ['café', [5]], // through the account name
    ['momsafregning', [4]],
    ['  februar   ', [2]],
    ['husleje kasse', []],
  ];
  for (const [q, want] of cases) assert.deepEqual(ids(w.bogFilter(w.bogEntries(), F({ q }))), want, q);
});

test('an amount is found in every form a treasurer types it', () => {
  const w = fixture();
  const P = (id, bilag, konto, beloeb, tekst) => ({ id, bilag, dato: '2024-04-01', konto, modkonto: 'Bank', beloeb, momssats: 0, tekst });
  w.D.posteringer.push(P(7, 11, '4610', 35, 'Gebyr'), P(8, 12, '1090', 1234.5, 'Salg'), P(9, 13, '4010', 4200, 'Husleje april'));
  w.ver++;
  const cases = [
    ['4200,00', [9]], ['4.200', [9]], ['-4200', [9]], ['1234,5', [8]], ['1234,50', [8]], ['1.234,5', [8]],
    // Money out as the list shows it, with any minus, and "kr." on either side.
    ['-35', [7]], ['\u221235', [7]], ['\u221235,00', [7]], ['kr. 35', [7]], ['35 kr.', [7]], ['kr.35', [7]], ['-1.000', [2]],
    ['+1.234,50', [8]], ['-1234', []],
  ];
  for (const [q, want] of cases) assert.deepEqual(ids(w.bogFilter(w.bogEntries(), F({ q }))), want, q);
});

test('the live line names the liquid account first, also before the amount is typed', () => {
  const w = fixture();
  const gebyr = w.acct('4610');
  const cases = [
    [gebyr, null, 'Kasse', NaN, 0, 'Kasse', 'Kasse · Bankgebyrer: skriv beløbet'],
    [gebyr, null, 'Kasse', 75, 0, 'Kasse \u221275,00 kr.', 'Kasse \u221275,00 kr. · Bankgebyrer: udgift 75,00 kr.'],
    [w.acct('1050'), null, 'MobilePay', -125, 25, 'MobilePay \u2212125,00 kr.',
      'MobilePay \u2212125,00 kr. · Salg (kiosk og café): tilbageført indtægt 100,00 kr. · tilbageført salgsmoms 25,00 kr.'],
    [null, 'Bank', 'Kasse', 500, 0, 'Kasse \u2212500,00 kr.', 'Kasse \u2212500,00 kr. · Bank +500,00 kr. (overførsel)'],
    [null, null, 'Kasse', 75, 0, null, null],
  ];
  for (const [a, til, mod, bel, rate, likvid, tekst] of cases) {
    const v = w.posteringVirkning(a, til, mod, bel, rate);
    assert.deepEqual(v && [v.likvid, v.tekst], likvid === null ? null : [likvid, tekst], tekst);
  }
});

test('month, account and type filters; an unknown account passes only "Alle"', () => {
  const w = fixture();
  const cases = [
    [{ maaned: '2' }, [2, 3]],
    [{ konto: '4010' }, [2]],
    [{ konto: '55' }, [3]],
    [{ type: 'Indtægt' }, [1, 5]],
    [{ type: 'Udgift' }, [2, 6]],
    [{ type: 'BAL' }, [4]],
    [{ type: 'Udgift', maaned: '3', q: 'kasse' }, [6]],
    [{}, [1, 2, 3, 4, 5, 6]],
  ];
  for (const [f, want] of cases) assert.deepEqual(ids(w.bogFilter(w.bogEntries(), F(f))), want, JSON.stringify(f));
});

test('sorting by each header; equal values go by voucher number, highest first', () => {
  const w = fixture();
  const cases = [
    ['bilag', -1, [5, 6, 3, 4, 2, 1]],
    ['bilag', 1, [1, 2, 3, 4, 6, 5]],
    ['dato', 1, [1, 2, 3, 4, 5, 6]],
    ['dato', -1, [5, 6, 4, 3, 2, 1]],
    // As text: 55 comes after 4020, not first.
    ['konto', 1, [1, 5, 2, 6, 3, 4]],
    ['konto', -1, [4, 3, 6, 2, 5, 1]],
    // Danish order: Æ after U.
    ['tekst', 1, [2, 5, 1, 4, 3, 6]],
    ['modkonto', 1, [4, 2, 1, 6, 3, 5]],
    ['modkonto', -1, [5, 6, 3, 4, 2, 1]],
    ['beloeb', -1, [1, 5, 3, 6, 2, 4]],
    ['beloeb', 1, [4, 2, 6, 3, 5, 1]],
  ];
  for (const [k, dir, want] of cases) {
    assert.deepEqual(ids(w.bogSorted({ k, dir })), want, k + ' ' + dir);
    const cmp = w.bogCompare(k, dir);
    assert.deepEqual(ids(w.bogEntries().slice().sort(cmp)), want, 'compare ' + k + ' ' + dir);
  }
});

test('export holds the filtered postings in document order, in the CSV convention', () => {
  const w = fixture();
  // Shown sorted by voucher, highest first; exported in document order.
  const list = w.bogFilter(w.bogEntries(), F({ maaned: '3' }));
  assert.equal(w.csv(w.bogExportRows(list)),
    '\uFEFFBilag;Dato;Kontonr;Kontonavn;Modkonto;Beløb;Momssats;Beløb ex. moms;Type;Tekst\r\n' +
    '3;01.03.2024;9010;Momsafregning;Bank;5000,00;0,00;5000,00;Balance;Momsafregning\r\n' +
    '10;05.03.2024;1050;Salg (kiosk og café);MobilePay;99,99;25,00;79,99;Indtægt;"Kiosk; ""salg"""\r\n' +
    '4;05.03.2024;4020;El, vand og varme;Kasse;300,00;0,00;300,00;Udgift;Ærø-tur');
  const unknown = w.bogExportRows(w.bogFilter(w.bogEntries(), F({ konto: '55' })));
  assert.deepEqual(Array.from(unknown[1]), ['3', '10.02.2024', '55', '', 'Kasse', 50, 0, 50, '', 'Ukendt']);
});

test('the search text follows a change once the change counter moves', () => {
  const w = fixture();
  assert.deepEqual(ids(w.bogFilter(w.bogEntries(), F({ q: 'nyt navn' }))), []);
  w.D.posteringer[0].tekst = 'Nyt navn';
  w.D.konti.find((a) => a.nr === '4010').navn = 'Lokaleleje';
  w.ver++;
  assert.deepEqual(ids(w.bogFilter(w.bogEntries(), F({ q: 'nyt navn' }))), [1]);
  assert.deepEqual(ids(w.bogFilter(w.bogEntries(), F({ q: 'lokaleleje' }))), [2]);
  assert.deepEqual(ids(w.bogSorted({ k: 'tekst', dir: 1 })), [2, 5, 4, 1, 3, 6]);
});

test('the default date is today in local time within the open year, else 1 January', () => {
  const w = fixture();
  const cases = [
    [new Date(2024, 2, 5, 0, 30), '2024-03-05'], // just after midnight: still the local day
    [new Date(2024, 11, 31, 23, 59), '2024-12-31'],
    [new Date(2025, 0, 1, 0, 10), '2024-01-01'],
    [new Date(2023, 11, 31, 23, 0), '2024-01-01'],
  ];
  for (const [now, want] of cases) assert.equal(w.defaultDate(now), want, String(now));
});
