// The books against the bank's own balance, on the pure model: the
// checkpoints a statement brings (camt balances, a CSV's balance column in
// either order of time), the statement lines kept once, and what explains a
// difference, worked out by hand; and two identical lines of one day
// counted by occurrence.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const plain = (x) => JSON.parse(JSON.stringify(x));

function page(change) {
  const w = loadWeb(['model.js', 'import_model.js']);
  const d = plain(w.newDocument({ forening: 'Klubben', aar: 2026, bank: '1.000' }));
  if (change) change(d);
  w.D = d;
  w.ver++;
  return w;
}

const P = (id, dato, konto, beloeb, tekst) => ({ id, bilag: id, dato, konto, modkonto: 'Bank', beloeb, momssats: 0, tekst });

function imp(w, rows, extra = {}) {
  const s = { rows, file: 'udtog.csv', map: w.detectMapping(rows), lik: 'Bank', filter: 'alle', ...extra };
  w.buildImportLines(s);
  return s;
}

test('checkpoints: a CSV balance column in either order of time, and a camt statement\'s balances', () => {
  const w = page();
  const oldestFirst = [['Dato', 'Tekst', 'Beløb', 'Saldo'],
    ['02.02.2026', 'Kontingent', '300,00', '1.300,00'], ['03.02.2026', 'Gebyr', '-10,00', '1.290,00'], ['03.02.2026', 'Kaffe', '-35,00', '1.255,00']];
  assert.deepEqual(plain(w.impPunkter(imp(w, oldestFirst))), [{ dato: '2026-02-03', saldo: 1255, kilde: 'fil', fil: 'udtog.csv' }]);
  const newestFirst = [oldestFirst[0], oldestFirst[3], oldestFirst[2], oldestFirst[1]];
  assert.deepEqual(plain(w.impPunkter(imp(w, newestFirst))), [{ dato: '2026-02-03', saldo: 1255, kilde: 'fil', fil: 'udtog.csv' }]);
  assert.deepEqual(plain(w.impPunkter(imp(w, [['Dato', 'Tekst', 'Beløb'], ['02.02.2026', 'X', '1,00']]))), []);
  const camt = { format: 'camt.053', saldi: [], kontoudtog: [
    { saldi: [{ type: 'OPBD', dato: '2026-01-01', beloeb: '1000.00' }, { type: 'CLBD', dato: '2026-01-31', beloeb: '1290.00' }] },
    { saldi: [{ type: 'PRCD', dato: '2026-01-31', beloeb: '1290.00' }, { type: 'CLBD', dato: '2026-02-28', beloeb: '-15.50' }] },
  ] };
  assert.deepEqual(plain(w.impPunkter({ camt, file: 'jan-feb.xml' }).map((p) => [p.dato, p.saldo, p.kilde])),
    [['2026-01-31', 1290, 'camt'], ['2026-01-31', 1290, 'camt'], ['2026-02-28', -15.5, 'camt']]);
});

test('a difference explained: a line not booked, a posting on no statement, an amount that differs', () => {
  // Opening 1.000. The bank's statement of February (balance 1.255 on
  // 3 February) has membership 300, a fee −10 and a coffee −35.
  const w = page((d) => {
    d.posteringer = [
      P(1, '2026-02-02', '1010', 300, 'Kontingent'), // on the statement
      P(2, '2026-02-03', '4610', 12, 'Gebyr'), // the fee typed as 12, the bank took 10
      P(3, '2026-02-03', '4110', 80, 'Blomster'), // paid in cash, booked on Bank by mistake
    ];
  });
  const rows = [['Dato', 'Tekst', 'Beløb', 'Saldo'],
    ['02.02.2026', 'Kontingent', '300,00', '1.300,00'], ['03.02.2026', 'Gebyr', '-10,00', '1.290,00'], ['03.02.2026', 'Kaffe', '-35,00', '1.255,00']];
  const s = imp(w, rows);
  assert.equal(w.gemAfstemningFraImport(s), 1);
  // Read once more, the same lines are not kept twice.
  w.gemAfstemningFraImport(imp(w, rows));
  assert.equal(w.D.afstemning.Bank.linjer.length, 3);
  const a = w.afstemning(w.D, 'Bank');
  // Books: 1.000 + 300 − 12 − 80 = 1.208; bank 1.255: 1.208 − 1.255 = −47.
  assert.deepEqual([a.program, a.nyeste.saldo, a.forskel, a.afstemtTil], [1208, 1255, -47, '']);
  assert.deepEqual(plain(a.ikkeBogfoert), [{ dato: '2026-02-03', beloeb: -35, tekst: 'Kaffe' }]);
  assert.deepEqual(plain(a.ikkePaaUdtog.map((p) => [p.p.id, p.beloeb])), [[3, -80]]);
  assert.deepEqual(plain(a.beloebForskel.map((x) => [x.post.p.id, x.post.beloeb, x.linje.beloeb])), [[2, -12, -10]]);
  // −80 (not on the statement) + 35 (not booked) − 2 (the fee) = −47.
  assert.equal(a.forklaret, -47);

  // Mended: the coffee booked, the fee corrected, the flowers moved to Kasse.
  w.D.posteringer[1].beloeb = 10;
  w.D.posteringer[2].modkonto = 'Kasse';
  w.D.posteringer.push(P(4, '2026-02-03', '4110', 35, 'Kaffe'));
  w.ver++;
  const b = w.afstemning(w.D, 'Bank');
  assert.deepEqual([b.forskel, b.afstemtTil, b.ikkeBogfoert.length, b.ikkePaaUdtog.length], [0, '2026-02-03', 0, 0]);
  // A balance typed by hand for a later day takes over as the newest.
  w.gemPunkter(w.D, 'Bank', [{ dato: '2026-03-31', saldo: 1200, kilde: 'haand', fil: '' }]);
  const c = w.afstemning(w.D, 'Bank');
  assert.deepEqual([c.nyeste.dato, c.forskel, c.afstemtTil], ['2026-03-31', 55, '2026-02-03']);
});

test('two identical coffees on one day against one posting: one looks booked, the other is new and can be ticked', () => {
  const w = page((d) => { d.posteringer = [P(1, '2026-05-04', '4110', 35, 'Kaffe')]; });
  const s = imp(w, [['Dato', 'Tekst', 'Beløb'], ['04.05.2026', 'Kaffe', '-35,00'], ['04.05.2026', 'Kaffe', '-35,00']]);
  assert.deepEqual(plain(s.lines.map((l) => [l.status, l.on])), [['dub', false], ['ok', true]]);
  // Both booked by the user all the same: the second posting is made too.
  s.lines.forEach((l) => { l.on = true; l.konto = '4110'; });
  assert.equal(w.bookImport(s), 2);
  w.ver++;
  const again = imp(w, [['Dato', 'Tekst', 'Beløb'], ['04.05.2026', 'Kaffe', '-35,00'], ['04.05.2026', 'Kaffe', '-35,00']]);
  assert.deepEqual(plain(again.lines.map((l) => l.status)), ['dub', 'dub']);
});
