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
