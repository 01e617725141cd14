// A sports club's year worked by hand, closed and carried into the next:
// the balance of both years, what the new year opens with (the liquid
// accounts, the balance accounts, the VAT owed and the equity), the trial
// balance with its equal sums, and a transfer between the club's own
// accounts on both account cards. Every expected figure below is worked out
// by hand in the comments, not by the code under test.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');
const { fremadYear } = require('../lib/fremad_year.js');

const w = loadWeb(['model.js', 'combo.js', 'kontoplan.js', 'rapporter.js', 'aabning.js'], {
  printHead: (t) => '<div class="print-head">' + t + '</div>',
});
const plain = (x) => JSON.parse(JSON.stringify(x));

function use(doc) {
  w.D = doc;
  w.ver++;
  return doc;
}

const year2025 = fremadYear;

test('the year worked by hand: balance, trial balance and the transfer on both account cards', () => {
  use(year2025());
  const b = w.balanceTal('aar');
  // Bank 10.000 + 6.000 − 500 + 1.000 − 300 − 75 − 150 + 445,35 = 16.420,35
  // Kasse 500 + 1.250 − 1.000 + 100 = 850; MobilePay 445,35 − 445,35 = 0
  assert.deepEqual(plain(b.aktiver.map((x) => [x.label, w.r2(x.value)])), [['Bank', 16420.35], ['Kasse', 850], ['MobilePay', 0]]);
  // The outlay of 200 on 9020 is owed to the club: an asset.
  assert.deepEqual(plain(b.balkonti.map((x) => [x.label, x.side, w.r2(x.vist)])), [['9020 · Udlæg og mellemregning', 'Aktiv', 200]]);
  assert.equal(w.r2(b.aktiverIalt), 17470.35); // 17.270,35 + 200
  assert.equal(w.r2(b.primo), 10500); // the opening liquid holdings
  assert.equal(w.r2(b.resultat), 6881.28); // 6.000 + 1.000 − 400 − 75 + 356,28
  // The VAT of the year, 250 − 100 + 89,07 = 239,07, less the 150 paid on 9010.
  assert.equal(w.r2(b.moms), 89.07);
  assert.equal(w.r2(b.passiverIalt), 17470.35); // 10.500 + 6.881,28 + 89,07
  assert.equal(b.stemmer, true);
  // Equity at the end: what the assets leave after the VAT owed.
  assert.equal(w.r2(b.primo + b.resultat), w.r2(b.aktiverIalt - b.moms));

  const tb = w.saldobalanceTal('aar');
  const vist = tb.linjer.filter((r) => r.debet || r.kredit).map((r) => [r.konto || r.navn, r.debet, r.kredit]);
  assert.deepEqual(plain(vist), [
    ['1010', 0, 6000],
    ['1050', 0, 1356.28], // 1.000 + 356,28
    ['2010', 400, 0],
    ['4610', 75, 0],
    ['9020', 200, 0],
    ['Bank', 16420.35, 0],
    ['Kasse', 850, 0],
    ['9010', 0, 89.07], // the VAT owed, with what was paid on 9010
    ['Egenkapital primo', 0, 10500],
  ]);
  // 200 + 400 + 75 + 16.420,35 + 850 = 17.945,35 on both sides.
  assert.deepEqual([tb.debet, tb.kredit, tb.difference, tb.stemmer], [17945.35, 17945.35, 0, true]);

  // The transfer of 10 March: out of Kasse, into Bank, on both cards.
  const kasse = w.kontokortData('L:Kasse', 'm3');
  assert.deepEqual(plain(kasse.linjer.map((l) => [l.modpost, l.beloeb, l.saldo])), [['Overførsel til Bank', -1000, 750]]);
  assert.equal(kasse.primo, 1750); // 500 + 1.250
  const bank = w.kontokortData('L:Bank', 'm3');
  assert.deepEqual(plain(bank.linjer.map((l) => [l.modpost, l.beloeb])), [['Overførsel fra Kasse', 1000]]);
  assert.equal(bank.ultimo, 16500); // 10.000 + 6.000 − 500 + 1.000
  // It touches no income, expense or VAT figure.
  const m3 = w.totals([3]);
  assert.deepEqual([m3.S, m3.R, m3.W, m3.U, m3.T, m3.n], [0, 0, 0, 0, 0, 1]);
});

test('the next year opens with every balance of 31 December and the equity plus the result', () => {
  const old = year2025();
  const ny = plain(w.newYearDoc(old));
  assert.equal(ny.settings.aar, 2026);
  assert.deepEqual(ny.likvide, [
    { navn: 'Bank', startsaldo: 16420.35 },
    { navn: 'Kasse', startsaldo: 850 },
    { navn: 'MobilePay', startsaldo: 0 },
  ]);
  assert.deepEqual(ny.konti.filter((a) => a.startsaldo !== 0).map((a) => [a.nr, a.startsaldo]), [['9010', -150], ['9020', -200]]);
  assert.equal(ny.settings.momsPrimo, 239.07);

  use(ny);
  let b = w.balanceTal('aar');
  // 17.270,35 of liquid holdings less the opening balances of 9010 (−150),
  // 9020 (−200) and the VAT owed (239,07): 10.500 + 6.881,28 = 17.381,28,
  // the equity of 2025 plus its result.
  assert.equal(w.r2(b.primo), 17381.28);
  assert.equal(w.r2(b.resultat), 0);
  // The VAT owed opens at 239,07 − 150 = 89,07, as 2025 closed.
  assert.equal(w.r2(b.moms), 89.07);
  assert.deepEqual(plain(b.momsDele), { primo: 89.07, aar: 0, afregnet: 0 });
  assert.deepEqual(plain(b.balkonti.map((x) => [x.nr, x.side, w.r2(x.vist), w.r2(x.primo)])), [['9020', 'Aktiv', 200, 200]]);
  assert.deepEqual([w.r2(b.aktiverIalt), w.r2(b.passiverIalt), b.stemmer], [17470.35, 17470.35, true]);
  // Carried figures that the chart shows on their side too: 9020 opens at 200 owed to the club.
  use(ny);
  assert.deepEqual(plain([w.kontokortData('9020', 'aar').primo, w.kontokortData('9020', 'aar').side]), [200, 'Aktiv']);

  // January 2026: the rest of 2025's VAT, 89,07, is paid from the bank on
  // the VAT settlement account. Nothing is owed any more (89,07 − 89,07),
  // and the balance agrees.
  ny.posteringer.push({ id: 1, bilag: 1, dato: '2026-01-10', konto: '9010', modkonto: 'Bank', beloeb: 89.07, momssats: 0, tekst: 'Moms 2. halvår 2025' });
  use(ny);
  b = w.balanceTal('aar');
  assert.equal(w.r2(b.aktiverIalt), 17381.28); // 16.420,35 − 89,07 + 850 + 200
  assert.deepEqual(plain(b.momsDele), { primo: 89.07, aar: 0, afregnet: -89.07 });
  assert.equal(w.r2(b.moms), 0);
  assert.equal(w.r2(b.passiverIalt), 17381.28);
  assert.equal(b.stemmer, true);
  const tb = w.saldobalanceTal('aar');
  // Debit 16.331,28 + 850 + 200 (9020) = 17.381,28; credit 0 (VAT) +
  // 17.381,28 (equity).
  assert.deepEqual([tb.debet, tb.kredit], [17381.28, 17381.28]);
});

test('a balance account that changed sides stands on both with the year it belongs there, and each column adds up', () => {
  const ny = plain(w.newYearDoc(year2025()));
  // 2026: the outlay of 200 is paid back, and 300 is held for a member.
  ny.posteringer.push({ id: 1, bilag: 1, dato: '2026-02-01', konto: '9020', modkonto: 'Bank', beloeb: -500, momssats: 0, tekst: 'Retur og depot' });
  use(ny);
  w.forrigeAarDoc = year2025();
  try {
    const s = w.sidsteAarTal('aar');
    const b = w.balanceTal('aar');
    const lines = w.balanceLinjer(b, s.balance);
    const rows = plain(lines.map((l) => [l.label, l.value === undefined ? null : w.r2(l.value), l.sidste === undefined ? null : w.r2(l.sidste)]));
    const i = rows.findIndex((r) => r[0] === 'Passiver');
    assert.deepEqual(rows.slice(0, i).filter((r) => r[0].startsWith('9020')), [['9020 · Udlæg og mellemregning', 0, 200]]);
    assert.deepEqual(rows.slice(i).filter((r) => r[0].startsWith('9020')), [['9020 · Udlæg og mellemregning', 300, 0]]);
    // Each year's column adds up to that year's totals, by hand:
    // 2026: Bank 16.920,35 + Kasse 850 = 17.770,35; 17.381,28 + 300 + 89,07.
    // 2025: 17.270,35 + 200 = 17.470,35; 10.500 + 6.881,28 + 89,07.
    const sum = (from, to, col) => w.r2(lines.slice(from, to).filter((l) => l.kind === 'acct').reduce((t, l) => t + (col ? l.sidste : l.value), 0));
    const ai = lines.findIndex((l) => l.label === 'Aktiver i alt');
    const pi = lines.findIndex((l) => l.label === 'Passiver i alt');
    assert.deepEqual([sum(0, ai, false), sum(0, ai, true)], [17770.35, 17470.35]);
    assert.deepEqual([sum(ai, pi, false), sum(ai, pi, true)], [17770.35, 17470.35]);
    assert.deepEqual([w.r2(lines[ai].value), w.r2(lines[ai].sidste), w.r2(lines[pi].value), w.r2(lines[pi].sidste)],
      [17770.35, 17470.35, 17770.35, 17470.35]);
  } finally {
    w.forrigeAarDoc = null;
  }
});

test('a year made before opening balances of balance accounts and VAT counted shows the figures it always did', () => {
  const old = year2025();
  delete old.settings.momsPrimo;
  use(old);
  const b = w.balanceTal('aar');
  // The VAT owed is the year's 239,07 less the 150 paid on 9010.
  assert.deepEqual([w.r2(b.primo), w.r2(b.moms), b.stemmer], [10500, 89.07, true]);
  // An opening balance typed on a balance account counts in the balance:
  // the equity gives way for it, so both sides still agree.
  old.konti.find((a) => a.nr === '9020').startsaldo = 1000; // a loan of 1.000 owed on 1 January
  use(old);
  const c = w.balanceTal('aar');
  assert.deepEqual(plain([w.r2(c.primo), c.balkonti[0].side, w.r2(c.balkonti[0].vist), c.stemmer]), [9500, 'Passiv', 800, true]);
  // So does the VAT owed typed as an opening figure.
  old.settings.momsPrimo = 50;
  use(old);
  const m = w.balanceTal('aar');
  assert.deepEqual([w.r2(m.primo), w.r2(m.moms), m.stemmer], [9450, 139.07, true]); // 50 + 239,07 − 150 paid
});

test('trial balance rounding: lines to the øre, an øre left over gets its own line', () => {
  // Three sales of 0,01 kr. with 25 % VAT on three accounts: each holds
  // 0,008 kr. of income and 0,002 of VAT. Shown to the øre each income line
  // is 0,01 (0,03 in all) and the VAT 0,01 (of 0,006), while the bank holds
  // 0,03: the credit side shows 0,04 against 0,03 of debit, though nothing
  // is wrong. The øre gets a line of its own instead of a red difference.
  const d = plain(w.newDocument({ forening: 'X', aar: 2025 }));
  ['1040', '1050', '1060'].forEach((nr, i) => {
    d.konti.find((a) => a.nr === nr).momskode = 'Salgsmoms';
    d.posteringer.push({ id: i + 1, bilag: i + 1, dato: '2025-05-01', konto: nr, modkonto: 'Bank', beloeb: 0.01, momssats: 25, tekst: '' });
  });
  use(d);
  const tb = w.saldobalanceTal('aar');
  const shown = tb.linjer.filter((r) => r.debet || r.kredit).map((r) => [r.navn, r.debet, r.kredit]);
  assert.deepEqual(plain(shown), [
    ['Arrangementer og billetter', 0, 0.01], ['Salg (kiosk og café)', 0, 0.01], ['Udlejning af lokaler', 0, 0.01],
    ['Bank', 0.03, 0], ['Skyldig moms', 0, 0.01], ['Øreafrunding', 0.01, 0],
  ]);
  assert.deepEqual([tb.debet, tb.kredit, tb.stemmer], [0.04, 0.04, true]);
  // A real difference is never taken for rounding.
  d.posteringer.push({ id: 9, bilag: 9, dato: '2025-05-02', konto: '7777', modkonto: 'Bank', beloeb: 0.02, momssats: 0, tekst: '' });
  use(d);
  const off = w.saldobalanceTal('aar');
  assert.equal(off.stemmer, false);
  assert.ok(!off.linjer.some((r) => r.navn === 'Øreafrunding'));
});
