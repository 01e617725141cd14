'use strict';
// Danish number and date formats, the amount parser, escaping and CSV.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const w = loadWeb(['model.js']);

// Object.is equality, so a −0 where 0 is due fails too.
function table(fn, name, cases) {
  for (const [input, want] of cases) {
    const got = fn(input);
    assert.ok(Object.is(got, want), `${name}(${JSON.stringify(input)}) = ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
}

test('r2 rounds to øre with halves towards +infinity', () => {
  table(w.r2, 'r2', [
    [1.005, 1.01],
    [0.125, 0.13],
    [-0.125, -0.12],
    [1.004, 1],
    [-1.005, -1],
    [2.675, 2.68],
    [1234.5, 1234.5],
    [79.992, 79.99],
    [0, 0],
    ['12.345', 12.35],
  ]);
  assert.ok(Number.isNaN(w.r2(undefined)));
});

test('fmt gives two decimals in the Danish form and never a minus on zero', () => {
  table(w.fmt, 'fmt', [
    [1234.5, '1.234,50'],
    [-0.004, '0,00'],
    [-0, '0,00'],
    [undefined, '0,00'],
    [null, '0,00'],
    [NaN, '0,00'],
    ['abc', '0,00'],
    [0, '0,00'],
    [0.005, '0,01'],
    [-0.005, '0,00'],
    [-0.006, '-0,01'],
    [1.005, '1,01'],
    [999.995, '1.000,00'],
    [100, '100,00'],
    [1000, '1.000,00'],
    [-1234567.891, '-1.234.567,89'],
    [123456789012.34, '123.456.789.012,34'],
  ]);
});

test('fmt0 rounds to whole kroner, halves up, Danish groups', () => {
  table(w.fmt0, 'fmt0', [
    [1234.5, '1.235'],
    [-1234.5, '-1.234'],
    [0.5, '1'],
    [-0.5, '0'],
    [-0.4, '0'],
    [999, '999'],
    [1000000, '1.000.000'],
    [undefined, '0'],
  ]);
});

test('sgn names the colour class from the rounded amount', () => {
  table(w.sgn, 'sgn', [
    [-0.01, 'neg'],
    [-0.004, ''],
    [0, ''],
    [0.005, 'pos'],
    [12, 'pos'],
    [undefined, ''],
  ]);
});

test('fdate rearranges an ISO date without checking it', () => {
  table(w.fdate, 'fdate', [
    ['', ''],
    [null, ''],
    [undefined, ''],
    ['2024-03-05', '05.03.2024'],
    ['2024-13-45', '45.13.2024'],
  ]);
});

test('amtInput fills an amount field with what parseAmt reads back', () => {
  table(w.amtInput, 'amtInput', [
    ['', ''],
    [null, ''],
    [undefined, ''],
    [NaN, ''],
    ['abc', ''],
    [1234.5, '1.234,50'],
    [-12500, '-12.500,00'],
    [0, '0,00'],
  ]);
  for (const v of [1234.5, -12500, 0.1, 1250, 999999.99]) {
    assert.equal(w.parseAmt(w.amtInput(v)), v);
  }
});

test('parseAmt reads amounts as Danish users type them', () => {
  table(w.parseAmt, 'parseAmt', [
    ['1.250', 1250],
    ['1.250,50', 1250.5],
    ['12,5', 12.5],
    ['12.5', 12.5],
    ['kr. 100', 100],
    ['100 kr', 100],
    ['100 KR.', 100],
    ['1 250,00', 1250],
    ['1\u00a0250,00', 1250],
    ['1.2345', 1.2345],
    ['-12.500', -12500],
    ['1.234.567', 1234567],
    ['1.234.567,89', 1234567.89],
    ['+5', 5],
    ['  -7,25 ', -7.25],
    [42, 42],
  ]);
  for (const s of ['', '   ', 'abc', '1,2,3', 'kr', null, undefined, 'Infinity', '1e999']) {
    assert.ok(Number.isNaN(w.parseAmt(s)), `parseAmt(${JSON.stringify(s)}) should be NaN`);
  }
});

test('a typed amount is taken only in a Danish form; what parseAmt would misread is refused', () => {
  const NO = NaN;
  const cases = [
    // plain forms keep working
    ['1234', 1234], ['1234,5', 1234.5], ['1.234,50', 1234.5], ['12.5', 12.5], ['-75', -75],
    ['kr. 250', 250], ['250 kr.', 250], ['1 234,50', 1234.5], ['1.250', 1250], ['-12.500', -12500],
    ['1.234.567', 1234567], [',5', 0.5], ['+5', 5], ['0,01', 0.01], ['1.000.000.000.000', 1e12],
    // parseAmt reads these, but they are no Danish amount
    ['1,250.00', NO], ['1.2345', NO], ['0x10', NO], ['1e6', NO], ['1E3', NO], ['12,500', NO],
    ['0,004', NO], ['1.000.000.000.001', NO], ['100000000000000000000', NO], ['Infinity', NO],
    ['1.23.456', NO], ['', NO], ['kr.', NO], ['12a', NO], ['--5', NO],
  ];
  for (const [input, want] of cases) {
    const got = w.parseAmtStrict(input);
    assert.ok(Object.is(got, want), `parseAmtStrict(${JSON.stringify(input)}) = ${got}, want ${want}`);
  }
});

test('a typed date is read day first, in the open year, and only when the calendar has it', () => {
  const y = 2026;
  const ok = [
    ['05.01.2026', '2026-01-05'], ['5.1.2026', '2026-01-05'], ['5.1', '2026-01-05'], ['5/1', '2026-01-05'],
    ['5-1', '2026-01-05'], ['05012026', '2026-01-05'], ['050126', '2026-01-05'], ['0501', '2026-01-05'],
    ['5/3-26', '2026-03-05'], ['  31.12.2026 ', '2026-12-31'], ['2026-01-05', '2026-01-05'], ['29.02.2028', null],
  ];
  for (const [input, iso] of ok) {
    const r = w.parseDato(input, y);
    if (iso) assert.deepEqual({ ...r }, { iso }, input);
    else assert.equal(r.fejl, 'Datoen skal ligge i regnskabsåret 2026.', input);
  }
  const refused = [
    ['', 'Skriv en dato, fx 05.01.2026.'],
    ['abc', 'Datoen kan ikke læses. Skriv den som dag.måned.år, fx 05.01.2026.'],
    ['5.1.2026.1', 'Datoen kan ikke læses. Skriv den som dag.måned.år, fx 05.01.2026.'],
    ['31.02.2026', 'Datoen 31.02.2026 findes ikke i kalenderen.'],
    ['29.02.2026', 'Datoen 29.02.2026 findes ikke i kalenderen.'],
    ['2026-13-01', 'Datoen 2026-13-01 findes ikke i kalenderen.'],
    ['00.01.2026', 'Datoen 00.01.2026 findes ikke i kalenderen.'],
    ['05.01.2025', 'Datoen skal ligge i regnskabsåret 2026.'],
    ['01.01.27', 'Datoen skal ligge i regnskabsåret 2026.'],
  ];
  for (const [input, fejl] of refused) assert.deepEqual({ ...w.parseDato(input, y) }, { fejl }, input);
  // An invoice may fall due after New Year: with anyYear the year is free.
  assert.deepEqual({ ...w.parseDato('14.01.2027', y, true) }, { iso: '2027-01-14' });
  assert.deepEqual({ ...w.parseDato('29.02.2028', y, true) }, { iso: '2028-02-29' });
});

test('esc makes any value safe inside markup and attributes', () => {
  assert.equal(w.esc(`<a href="x" title='y'>Tom & Jerry</a>`),
    '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/a&gt;');
  assert.equal(w.esc(null), '');
  assert.equal(w.esc(undefined), '');
  assert.equal(w.esc(0), '0');
  assert.equal(w.esc('&amp;'), '&amp;amp;');
});

test('csv writes the exact bytes of the export convention', () => {
  assert.equal(w.csv([['a;b', -1234.5]]), '\uFEFF"a;b";-1234,50');
  const text = w.csv([
    ['Dato', 'Tekst', 'Beløb'],
    ['05.03.2024', 'sagde "hej"', 1234567.891],
    [null, 'to\nlinjer', -0.004],
    [undefined, 'CR\ralene', 0],
  ]);
  assert.equal(text,
    '\uFEFFDato;Tekst;Beløb\r\n' +
    '05.03.2024;"sagde ""hej""";1234567,89\r\n' +
    ';"to\nlinjer";0,00\r\n' +
    ';"CR\ralene";0,00');
  assert.equal(Buffer.from(text, 'utf8').subarray(0, 3).toString('hex'), 'efbbbf');
  assert.equal(w.csv([]), '\uFEFF');
  assert.equal(w.csvCell('1.250'), '1.250', 'a text stays text even when it looks like a number');
});
