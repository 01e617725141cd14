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

// The host's reply for a camt file: its statements, each with lines of
// [date, text, counterparty, amount], in the shape /api/import/laes gives.
function camtSvar(udtog) {
  const raekker = [['Dato', 'Tekst', 'Modpart', 'Beløb', 'Reference']];
  const kontoudtog = udtog.map((u, k) => {
    const fra = raekker.length;
    for (const [dato, tekst, modpart, beloeb] of u.linjer) raekker.push([dato, tekst, modpart, beloeb.toFixed(2), 'R' + raekker.length]);
    return {
      afvigelse: u.afvigelse || '', antal: u.linjer.length, fra, fraDato: u.fraDato || '', id: 'U' + k, konto: u.konto || '',
      saldi: u.saldi || [], tilDato: u.tilDato || '', udeladt: 0, valuta: u.valuta || 'DKK',
    };
  });
  const f = kontoudtog[0];
  return { format: 'camt.053', konto: f.konto, kontoudtog, raekker, saldi: f.saldi, udeladt: 0, valuta: f.valuta };
}
const bal = (type, dato, beloeb) => ({ type, dato, beloeb: beloeb.toFixed(2) });

test('checkpoints: a CSV balance column in either order of time, and a camt statement\'s balances', () => {
  const w = page();
  // Before the oldest line (its balance less its amount) and after the newest.
  const want = [{ dato: '2026-02-01', saldo: 1000, kilde: 'fil', fil: 'udtog.csv' }, { dato: '2026-02-03', saldo: 1255, kilde: 'fil', fil: 'udtog.csv' }];
  const oldestFirst = [['Dato', 'Tekst', 'Beløb', 'Saldo'],
    ['02.02.2026', 'Kontingent', '300,00', '1.300,00'], ['03.02.2026', 'Gebyr', '-10,00', '1.290,00'], ['03.02.2026', 'Kaffe', '-35,00', '1.255,00']];
  assert.deepEqual(plain(w.impPunkter(imp(w, oldestFirst))), want);
  const newestFirst = [oldestFirst[0], oldestFirst[3], oldestFirst[2], oldestFirst[1]];
  assert.deepEqual(plain(w.impPunkter(imp(w, newestFirst))), want);
  assert.deepEqual(plain(w.impPunkter(imp(w, [['Dato', 'Tekst', 'Beløb'], ['02.02.2026', 'X', '1,00']]))), []);
  // Two statements of one account: the opening balance stands at the end
  // of the day before the first day (or at its own date when the bank
  // dates it before the period), the previous closing at its date; a
  // balance before the eve of the year says nothing of this year's books.
  const cases = [
    [[bal('OPBD', '2026-01-01', 1000), bal('CLBD', '2026-01-31', 1290)], '', [['2025-12-31', 1000], ['2026-01-31', 1290]]],
    [[bal('PRCD', '2026-01-31', 1290), bal('CLBD', '2026-02-28', -15.5)], '', [['2026-01-31', 1290], ['2026-02-28', -15.5]]],
    [[bal('OPBD', '2026-02-28', -15.5), bal('ITBD', '2026-03-02', 7)], '2026-03-01', [['2026-02-28', -15.5]]],
    [[bal('OPBD', '2025-12-01', 900), bal('CLBD', '2025-12-31', 1000)], '', [['2025-12-31', 1000]]],
  ];
  for (const [saldi, fraDato, expected] of cases) {
    const s = w.impNy(camtSvar([{ konto: 'DK1', saldi, fraDato, linjer: [['2026-01-05', 'X', 'Y', 1]] }]), 'jan-feb.xml');
    assert.deepEqual(plain(w.impPunkter(s).map((p) => [p.dato, p.saldo])), expected, JSON.stringify(saldi));
    assert.ok(w.impPunkter(s).every((p) => p.kilde === 'camt' && p.fil === 'jan-feb.xml'));
  }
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
  assert.equal(w.gemAfstemningFraImport(s), 2);
  // Read once more, the same lines are not kept twice.
  w.gemAfstemningFraImport(imp(w, rows));
  assert.equal(w.D.afstemning.Bank.linjer.length, 3);
  const a = w.afstemning(w.D, 'Bank');
  // Books: 1.000 + 300 − 12 − 80 = 1.208; bank 1.255: 1.208 − 1.255 = −47.
  // Before the statement's first line both said 1.000.
  assert.deepEqual([a.program, a.nyeste.saldo, a.forskel, a.afstemtTil, a.fra], [1208, 1255, -47, '2026-02-01', '2026-02-01']);
  assert.deepEqual(plain(a.ikkeBogfoert), [{ dato: '2026-02-03', beloeb: -35, tekst: 'Kaffe' }]);
  assert.deepEqual(plain(a.ikkePaaUdtog.map((p) => [p.p.id, p.beloeb])), [[3, -80]]);
  assert.deepEqual(plain(a.beloebForskel.map((x) => [x.post.p.id, x.post.beloeb, x.linje.beloeb])), [[2, -12, -10]]);
  // −80 (not on the statement) + 35 (not booked) − 2 (the fee) = −47.
  assert.deepEqual([a.forklaret, a.uforklaret], [-47, 0]);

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

// The case as it was met: ten postings of January to April, then a camt
// statement of May imported, booked and taken back with "Fortryd import".
// Worked by hand: Bank opens at 10.000,00; the ten postings net
// 1.500 − 2.000 + 6.000 − 25 + 750 − 1.200 + 380 − 1.250 + 500 + 520
// = 5.175,00, so the bank's opening balance of May is 15.175,00. The ten
// lines of May net 300 − 2.000 − 29 + 412,50 − 899,95 + 2.500 − 1.089,95
// + 150 − 45,75 − 365 = −1.067,15, so the bank closes May at 14.107,85.
// Taken back, the books say 15.175,00: 1.067,15 more than the bank, and
// the ten lines not booked are the whole of it.
test('after "Fortryd import" only the lines not booked explain the difference; postings before the statement are never listed', () => {
  const tidlige = [['01-10', 1500], ['01-20', -2000], ['02-05', 6000], ['02-18', -25], ['03-01', 750], ['03-15', -1200],
    ['03-28', 380], ['04-02', -1250], ['04-12', 500], ['04-25', 520]];
  const maj = [['05-02', 300], ['05-05', -2000], ['05-07', -29], ['05-10', 412.5], ['05-12', -899.95], ['05-15', 2500],
    ['05-20', -1089.95], ['05-22', 150], ['05-27', -45.75], ['05-30', -365]];
  const linjer = maj.map(([d, b], n) => ['2026-' + d, 'Maj ' + (n + 1), 'Modpart ' + (n + 1), b]);
  const sum = (xs) => xs.reduce((s, x) => s + x[1], 0);
  assert.deepEqual([Math.round(sum(tidlige) * 100), Math.round(sum(maj) * 100)], [517500, -106715]);
  // With the opening balance, and with a closing balance alone.
  const cases = [
    [[bal('OPBD', '2026-05-01', 15175), bal('CLBD', '2026-05-31', 14107.85)], '2026-04-30'],
    [[bal('CLBD', '2026-05-31', 14107.85)], ''],
  ];
  for (const [saldi, afstemtTil] of cases) {
    const w = page((d) => {
      d.likvide[0].startsaldo = 10000;
      d.posteringer = tidlige.map(([dt, b], n) => P(n + 1, '2026-' + dt, b > 0 ? '1090' : '4190', Math.abs(b), 'Tidlig ' + (n + 1)));
    });
    const s = w.impNy(camtSvar([{ konto: 'DK1', saldi, linjer }]), 'maj.xml');
    s.lines.forEach((l) => { l.konto = l.beloeb > 0 ? '1090' : '4190'; });
    assert.equal(w.bookImport(s), 10);
    w.ver++;
    assert.equal(w.afstemning(w.D, 'Bank').forskel, 0);
    w.impFortryd(w.impTidligere(w.D)[0].nr);
    w.ver++;
    const a = w.afstemning(w.D, 'Bank');
    assert.deepEqual(plain([a.program, a.forskel, a.afstemtTil, a.forklaret, a.uforklaret, a.ikkePaaUdtog.length, a.beloebForskel.length]),
      [15175, 1067.15, afstemtTil, 1067.15, 0, 0, 0], JSON.stringify(saldi));
    assert.deepEqual(plain(a.ikkeBogfoert.map((l) => l.tekst)), linjer.map((l) => l[2] + ' · ' + l[1]));

    // A January posting deleted as well: the books are short before the
    // period too. The opening balance says by how much; that part is not
    // put on any list, and nothing is left unexplained.
    w.D.posteringer.shift();
    w.ver++;
    const b = w.afstemning(w.D, 'Bank');
    assert.deepEqual(plain([b.forskel, b.ikkePaaUdtog.length, b.ikkeBogfoert.length, b.forklaret]), [-432.85, 0, 10, 1067.15]);
    assert.deepEqual([b.foerForskel, b.uforklaret], saldi.length > 1 ? [-1500, 0] : [0, -1500]);
  }
});
