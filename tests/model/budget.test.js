// Budget figures: booked amounts, months passed, typed amounts and the
// figures fetched from the year before.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const w = loadWeb(['model.js', 'overblik.js', 'budget.js']);
const plain = (v) => JSON.parse(JSON.stringify(v));

const K = (nr, gruppe, type, extra = {}) => ({ nr, navn: 'Konto ' + nr, gruppe, type, momskode: 'Ingen moms', startsaldo: 0, ...extra });
let pid = 1;
const P = (dato, konto, beloeb, momssats = 0) => ({ id: pid++, bilag: pid, dato, konto, modkonto: 'Bank', beloeb, momssats, tekst: '' });

function open(konti, posteringer = [], budget) {
  const doc = w.newDocument({ forening: 'Test', aar: 2024 });
  doc.konti = konti;
  doc.posteringer = posteringer;
  if (budget) doc.budget = budget;
  w.D = doc;
  w.ver++;
  return doc;
}

test('budgetFakt: booked income and expense both positive, opening amount with January', () => {
  const ind = K('1010', 'OMS', 'Indtægt', { startsaldo: 300 });
  const udg = K('4010', 'KKO', 'Udgift', { startsaldo: 200 });
  open([ind, udg], [P('2024-02-01', '1010', 5000), P('2024-05-01', '4010', 12000), P('2024-06-01', '4010', -500)]);
  assert.equal(w.budgetFakt(ind), 5300);
  // The opening amount is in result terms (income +, expense −), like acctValue.
  assert.equal(w.budgetFakt(udg), 11300);
  assert.equal(w.budgetFakt(udg, [4, 5, 6]), 11500, 'no opening amount without January');
});

test('budgetElapsed by the injected clock', () => {
  const may = new Date(2024, 4, 15, 12, 0, 0);
  for (const [aar, now, want] of [
    [2023, may, 12],
    [2024, may, 5],
    [2025, may, 0],
    [2024, new Date(2024, 0, 1, 0, 0, 1), 1],
    [2024, new Date(2024, 11, 31, 23, 59), 12],
  ]) {
    assert.equal(w.budgetElapsed(aar, now), want, `${aar} at ${now}`);
  }
});

test('a typed budget amount drops its sign, rounds to øre, and refuses non-numbers', () => {
  for (const [text, want] of [
    ['-1.500', 1500], ['1.500', 1500], ['  2.500,55 ', 2500.55], ['', 0], ['   ', 0], ['0', 0], ['0,00', 0], ['-0', 0],
  ]) {
    assert.equal(w.budgetInput(text), want, JSON.stringify(text));
  }
  // More than two decimals, exponents and English forms are misreads, not amounts.
  for (const text of ['abc', '1,2,3', '1e999', '--5', '2.500,556', '0,001', '1,500.00', '0x10']) assert.ok(Number.isNaN(w.budgetInput(text)), text);
});

test('rounding to the nearest hundred, halves up', () => {
  for (const [v, want] of [[1250, 1300], [1249.99, 1200], [49, 0], [50, 100], [-1250, 1300], [149.994, 100], [149.999999999, 200],
    [1249.9999999999, 1300], [0, 0], ['x', 0]]) {
    assert.equal(w.budgetRund100(v), want, String(v));
  }
});

test('fetching the actual figures of the year before', () => {
  open([
    K('1010', 'OMS', 'Indtægt'),
    K('1020', 'OMS', 'Indtægt'),
    K('1030', 'OMS', 'Indtægt'),
    K('1040', 'OMS', 'Indtægt', { momskode: 'Salgsmoms', startsaldo: 99999 }),
    K('4010', 'KKO', 'Udgift', { startsaldo: 5000 }),
    K('9010', 'BAL', 'Udgift'),
  ]);
  const before = {
    settings: { aar: 2023 },
    // The old chart had other types and codes; the open chart decides.
    konti: [K('1040', 'OMS', 'Indtægt'), K('4010', 'OMS', 'Indtægt'), K('5555', 'KKO', 'Udgift')],
    posteringer: [
      P('2023-01-10', '1010', 1000), P('2023-02-10', '1010', 250), // 1.250 -> 1.300
      P('2023-03-01', '1020', 1249.99), // -> 1.200
      P('2023-03-02', '1030', 49), // -> nothing
      P('2023-04-01', '1040', 1562.5, 25), // 1.250 without VAT in the open chart -> 1.300
      P('2023-05-01', '4010', 1300), P('2023-06-01', '4010', -100), // expense 1.200
      P('2023-07-01', '9010', 8000), // balance account
      P('2023-08-01', '5555', 7000), // gone from the open chart
    ],
  };
  const got = plain(w.budgetHentTal(before, 'faktisk'));
  assert.deepEqual(got, { 1010: 1300, 1020: 1200, 1040: 1300, 4010: 1200 });
  // Nothing was written into the open document by the computation itself.
  assert.equal(w.D.budget, undefined);
});

test('fetching the budget of the year before rounds it too and keeps to the open chart', () => {
  open([K('1010', 'OMS', 'Indtægt'), K('4010', 'KKO', 'Udgift'), K('4020', 'KKO', 'Udgift')]);
  const before = { settings: { aar: 2023 }, budget: { 1010: 1250, 4010: 333.33, 4020: 0, 7777: 5000 }, posteringer: [P('2023-01-01', '1010', 90000)] };
  assert.equal(w.budgetHarBudget(before), true);
  assert.deepEqual(plain(w.budgetHentTal(before, 'budget')), { 1010: 1300, 4010: 300 });
  assert.equal(w.budgetHarBudget({ budget: { 1010: 0 } }), false);
  assert.equal(w.budgetHarBudget({}), false);
  assert.deepEqual(plain(w.budgetHentTal({ posteringer: null }, 'faktisk')), {});
});
