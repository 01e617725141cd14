// Figures of the account card, the income statement, the balance and the VAT
// return, computed from small documents without a page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

// The frame's print header is not loaded in Node; a marker stands in for it.
const w = loadWeb(['model.js', 'combo.js', 'kontoplan.js', 'rapporter.js'], {
  printHead: (t) => '<PH:' + t + '>',
});

let nextPid = 1;
function post(dato, konto, beloeb, momssats = 0, extra = {}) {
  const id = nextPid++;
  return { id, bilag: id, dato, konto, modkonto: 'Bank', beloeb, momssats, tekst: 'p' + id, ...extra };
}

// The standard chart with the given VAT codes and opening amounts, and the
// given postings.
function use({ moms = {}, primo = {}, bank = 0, posteringer = [], tom = false } = {}) {
  const doc = w.newDocument({ forening: 'Testforening', aar: 2024, bank: String(bank), tom });
  for (const a of doc.konti) {
    if (moms[a.nr]) a.momskode = moms[a.nr];
    if (primo[a.nr] !== undefined) a.startsaldo = primo[a.nr];
  }
  doc.posteringer = posteringer;
  w.D = doc;
  w.ver++;
  nextPid = 1;
  return doc;
}

// Arrays made inside the script context have that context's prototypes.
const plain = (x) => JSON.parse(JSON.stringify(x));
const r2 = (x) => Math.round(x * 100) / 100;
const line = (lines, label) => lines.find((l) => l.label === label);

test('account card of an expense account: a quarter, and a month after an earlier posting', () => {
  use({ posteringer: [post('2024-03-20', '4010', 200), post('2024-01-15', '4010', 100), post('2024-02-01', '4020', 999)] });
  const q1 = w.kontokortData('4010', 'q1');
  assert.equal(q1.titel, '4010 · Husleje');
  assert.equal(q1.kolonne, 'Modkonto');
  assert.equal(q1.primo, 0);
  assert.deepEqual(plain(q1.linjer.map((l) => [l.p.dato, l.beloeb, l.saldo, l.modpost])),
    [['2024-01-15', -100, -100, 'Bank'], ['2024-03-20', -200, -300, 'Bank']]);
  assert.equal(q1.bevaegelse, -300);
  assert.equal(q1.ultimo, -300);

  const mar = w.kontokortData('4010', 'm3');
  assert.equal(mar.primo, -100);
  assert.deepEqual(plain(mar.linjer.map((l) => l.beloeb)), [-200]);
  assert.equal(mar.ultimo, -300);

  // An account's opening amount is the first balance of the year.
  w.D.konti.find((a) => a.nr === '4010').startsaldo = 50;
  w.ver++;
  assert.equal(w.kontokortData('4010', 'm3').primo, -50);
  assert.equal(w.kontokortData('4010', 'q2').linjer.length, 0);
  assert.equal(w.kontokortData('4010', 'q2').ultimo, -250);
});

test('account card of a liquid account, its CSV and file name', () => {
  use({ bank: 1000, moms: { 1050: 'Salgsmoms' }, posteringer: [post('2024-02-10', '1050', 1250, 25, { tekst: 'Kiosk; uge 6' })] });
  const feb = w.kontokortData('L:Bank', 'm2');
  assert.equal(feb.titel, 'Bank');
  assert.equal(feb.kolonne, 'Konto');
  assert.equal(feb.primo, 1000);
  assert.equal(feb.ultimo, 2250);
  assert.equal(feb.linjer[0].modpost, '1050 · Salg (kiosk og café)');
  assert.equal(w.kontokortData('L:Bank', 'm3').primo, 2250);
  assert.equal(w.kontokortFilnavn(feb), 'Kontokort Bank 2024.csv');
  assert.equal(w.kontokortCsv(feb),
    '\uFEFFDato;Bilag;Tekst;Modpost;Beløb;Saldo\r\n10.02.2024;1;"Kiosk; uge 6";1050 · Salg (kiosk og café);1250,00;2250,00');
});

test('account card of a balance account reads on its side of the balance; lines sort by date, then voucher', () => {
  const doc = use({
    posteringer: [
      post('2024-04-02', '9020', 300, 0, { bilag: 9 }),
      post('2024-04-02', '9020', 50, 0, { bilag: 3 }),
      post('2024-04-01', '9020', 20, 0, { bilag: 12 }),
    ],
  });
  // 370 paid out and still owed to the association: an asset, positive.
  const k = w.kontokortData('9020', 'q2');
  assert.deepEqual(plain(k.linjer.map((l) => l.p.bilag)), [12, 3, 9]);
  assert.deepEqual(plain(k.linjer.map((l) => [l.beloeb, l.saldo])), [[20, 20], [50, 70], [300, 370]]);
  assert.deepEqual([k.side, k.ultimo], ['Aktiv', 370]);
  assert.match(w.kontokortHtml(k), /9020 · Udlæg og mellemregning <span class="muted">\(aktiv\) · 2\. kvartal 2024/);
  // Chosen as a liability, the same money reads as a negative figure there.
  doc.konti.find((a) => a.nr === '9020').side = 'Passiv';
  const p = w.kontokortData('9020', 'q2');
  assert.deepEqual([p.side, p.ultimo, p.linjer[0].beloeb], ['Passiv', -370, -20]);
});

test('account card: nothing chosen, or an account no longer in the chart', () => {
  use();
  assert.equal(w.kontokortData('', 'aar'), null);
  assert.equal(w.kontokortData('4011', 'aar'), null);
  assert.equal(w.kontokortValgFindes('4010'), true);
  assert.equal(w.kontokortValgFindes('L:Bank'), true);
  assert.equal(w.kontokortValgFindes('L:Hovedkonto'), false);
});

test('income statement includes opening amounts only when the period holds January', () => {
  use({ primo: { 1010: 500 }, posteringer: [post('2024-05-01', '1010', 80)] });
  const kont = (per) => line(w.resultatLinjer(per, false), '1010 · Kontingenter');
  for (const per of ['aar', 'q1', 'h1', 'm1']) {
    assert.equal(r2(kont(per).value), per === 'q1' || per === 'm1' ? 500 : 580, per);
  }
  assert.equal(kont('q2').value, 80);
  assert.equal(kont('m3'), undefined);
});

test('income statement layout: zero lines, running totals and the AFS rule', () => {
  use({ moms: { 1050: 'Salgsmoms' }, posteringer: [post('2024-02-10', '1050', 1250, 25), post('2024-03-01', '4010', 300)] });
  const lines = w.resultatLinjer('aar', false);
  assert.deepEqual(plain(lines.map((l) => [l.kind, l.label, l.value === undefined ? null : r2(l.value)])), [
    ['head', 'Indtægter', null],
    ['acct', '1050 · Salg (kiosk og café)', 1000],
    ['sub', 'Indtægter i alt', 1000],
    ['head', 'Direkte omkostninger', null],
    ['sub', 'Direkte omkostninger i alt', 0],
    ['total', 'Dækningsbidrag', 1000],
    ['head', 'Markedsføring', null],
    ['sub', 'Markedsføring i alt', 0],
    ['total', 'Markedsføringsbidrag', 1000],
    ['head', 'Faste omkostninger', null],
    ['acct', '4010 · Husleje', -300],
    ['sub', 'Faste omkostninger i alt', -300],
    ['total', 'Indtjeningsbidrag', 700],
    ['head', 'Afskrivninger', null],
    ['sub', 'Afskrivninger i alt', 0],
    ['total', 'Driftsresultat', 700],
    ['head', 'Finansielle poster', null],
    ['sub', 'Finansielle poster i alt', 0],
    ['head', 'Ekstraordinære poster', null],
    ['sub', 'Ekstraordinære poster i alt', 0],
    ['grand', 'Nettoresultat', 700],
  ]);
  // With the flag every account is listed, in numeric order within its group.
  const all = w.resultatLinjer('aar', true).filter((l) => l.kind === 'acct').map((l) => l.label.slice(0, 4));
  assert.equal(all.length, 32); // 34 standard accounts less the two BAL accounts
  assert.deepEqual(plain(all.slice(0, 3)), ['1010', '1020', '1030']);

  // An empty chart: every section but AFS, and still every running total.
  use({ tom: true });
  const empty = w.resultatLinjer('aar', false);
  assert.deepEqual(plain(empty.filter((l) => l.kind === 'head').map((l) => l.label)),
    ['Indtægter', 'Direkte omkostninger', 'Markedsføring', 'Faste omkostninger', 'Finansielle poster', 'Ekstraordinære poster']);
  assert.deepEqual(plain(empty.filter((l) => l.kind === 'total' || l.kind === 'grand').map((l) => l.label)),
    ['Dækningsbidrag', 'Markedsføringsbidrag', 'Indtjeningsbidrag', 'Driftsresultat', 'Nettoresultat']);
});

test('an amount that rounds to zero is no line; a renamed or missing group', () => {
  const doc = use({ posteringer: [post('2024-01-05', '4010', 0.004)] });
  assert.equal(line(w.resultatLinjer('aar', false), '4010 · Husleje'), undefined);
  assert.ok(line(w.resultatLinjer('aar', true), '4010 · Husleje'));
  doc.grupper = doc.grupper.filter((g) => g.id !== 'VO');
  doc.grupper[0].navn = 'Indtægter i foreningen';
  w.ver++;
  const labels = w.resultatLinjer('aar', false).map((l) => l.label);
  assert.ok(labels.includes('VO') && labels.includes('VO i alt'));
  assert.ok(labels.includes('Indtægter i foreningen i alt'));
});

test('one sale with VAT: result, VAT owed and a balance that agrees', () => {
  use({ bank: 1000, moms: { 1050: 'Salgsmoms' }, posteringer: [post('2024-02-10', '1050', 1250, 25)] });
  assert.equal(r2(line(w.resultatLinjer('aar', false), 'Nettoresultat').value), 1000);
  const b = w.balanceTal('aar');
  assert.deepEqual(plain(b.aktiver.map((x) => [x.label, x.value])), [['Bank', 2250], ['Kasse', 0], ['MobilePay', 0]]);
  assert.equal(b.aktiverIalt, 2250);
  assert.equal(b.primo, 1000);
  assert.equal(r2(b.resultat), 1000);
  assert.equal(r2(b.moms), 250);
  // 9010 is the VAT settlement account: part of the VAT owed, no line of its own.
  assert.deepEqual(plain(b.balkonti.map((x) => [x.label, x.value, x.side])), [['9020 · Udlæg og mellemregning', 0, 'Aktiv']]);
  assert.equal(r2(b.passiverIalt), 2250);
  assert.equal(b.stemmer, true);
  const [res, bal] = w.regnskabTables('aar', false);
  assert.match(res, /^<PH:Resultatopgørelse Hele året>/);
  assert.match(res, /Resultatopgørelse <span class="muted">· Hele året 2024<\/span>/);
  assert.match(res, /<tr class="st-grand"><td>Nettoresultat<\/td><td class="num pos">1\.000,00<\/td><\/tr>/);
  assert.match(bal, /Balance <span class="muted">· pr\. 31\.12\. 2024<\/span>/);
  assert.match(bal, /<td>Skyldig moms<\/td><td class="num">250,00<\/td>/);
  assert.match(bal, /✓ Aktiver og passiver stemmer\./);
  assert.doesNotMatch(bal, /stemmer ikke/);
});

test('what the balance check catches', () => {
  // An opening amount on an income account has no money behind it.
  use({ primo: { 1010: 500 } });
  let b = w.balanceTal('aar');
  assert.equal(b.difference, 500);
  assert.equal(b.stemmer, false);
  assert.match(w.regnskabTables('aar', false)[1],
    /<div class="banner err[^"]*">Balancen stemmer ikke \(difference 500,00\)\. Tjek posteringer med ukendte konti\.<\/div>/);

  // A posting on an account the chart does not hold moves the bank only.
  use({ posteringer: [post('2024-01-05', '7777', 40)] });
  b = w.balanceTal('aar');
  assert.equal(b.difference, -40);
  assert.equal(b.stemmer, false);

  // A balance account and reverse-charge VAT keep the sides equal.
  use({ moms: { 2010: 'Købsmoms EU (Vare)', 4010: 'Købsmoms' },
    posteringer: [post('2024-01-05', '9020', 300), post('2024-02-05', '2010', 1000, 25), post('2024-02-06', '4010', 125, 25)] });
  b = w.balanceTal('aar');
  assert.equal(r2(b.moms), -25);
  assert.deepEqual(plain(b.balkonti.map((x) => [x.nr, x.value, x.side, x.vist])), [['9020', -300, 'Aktiv', 300]]);
  assert.equal(b.stemmer, true);
});

test('the balance for March is taken at the end of March', () => {
  use({ bank: 100, posteringer: [post('2024-01-05', '1010', 300), post('2024-03-31', '4010', 50), post('2024-04-01', '1010', 1000)] });
  const b = w.balanceTal('m3');
  assert.equal(b.sidsteMaaned, 3);
  assert.equal(b.aktiver[0].value, 350);
  assert.equal(b.resultat, 250);
  assert.equal(b.stemmer, true);
  assert.equal(w.balanceTal('q2').aktiver[0].value, 1350);
  assert.match(w.regnskabTables('m3', false)[1], /· pr\. udgangen af marts 2024</);
  assert.match(w.regnskabTables('h1', false)[1], /· pr\. udgangen af juni 2024</);
  assert.match(w.regnskabTables('q4', false)[1], /· pr\. 31\.12\. 2024</);
});

test('VAT return of an EU goods purchase', () => {
  use({ moms: { 2010: 'Købsmoms EU (Vare)', 1050: 'Salgsmoms' },
    posteringer: [post('2024-03-10', '2010', 1000, 25), post('2024-02-10', '1050', 1250, 25)] });
  const mar = w.momsTal('m3');
  assert.equal(mar.ingenMoms, false);
  assert.deepEqual(plain([mar.t.U, mar.t.AC, mar.t.AD, mar.t.T, mar.afgift, mar.t.X]), [0, 250, 0, 250, 0, 1000]);
  assert.equal(mar.maaneder, null);
  const labels = w.momsLinjer(mar);
  assert.equal(line(labels, 'Afgiftsbeløb i alt').kind, 'grand');
  assert.equal(line(labels, 'Rubrik A – varer: værdien uden moms af varekøb i andre EU-lande').value, 1000);

  const q1 = w.momsTal('q1');
  assert.equal(q1.afgift, 250);
  assert.deepEqual(plain(q1.maaneder.map((m) => [m.navn, m.U, m.T, m.udland, m.afgift])),
    [['Januar', 0, 0, 0, 0], ['Februar', 250, 0, 0, 250], ['Marts', 0, 250, 250, 0]]);
});

test('the "Ingen moms" banner follows the accounts VAT codes', () => {
  const doc = use();
  assert.equal(w.momsTal('aar').ingenMoms, true);
  doc.konti[0].momskode = '';
  assert.equal(w.momsTal('aar').ingenMoms, true);
  doc.konti[0].momskode = ' Salgsmoms ';
  assert.equal(w.momsTal('aar').ingenMoms, false);
});

// IF Fremad's 2026, worked by hand in tests/lib/fremad_year.js: a deposit
// of 5.000 paid from the bank onto 9030, and 2025's VAT of 769 paid on 9010.
const { fremad2026 } = require('../lib/fremad_year.js');
const shown = (lines) => plain(lines.map((l) => [l.kind, l.label, l.value === undefined ? null : r2(l.value)]));

test('a deposit paid from the bank stands under the assets, the VAT paid on 9010 inside the VAT owed', () => {
  const doc = fremad2026();
  w.D = doc;
  w.ver++;
  const b = w.balanceTal('aar');
  assert.deepEqual(shown(w.balanceLinjer(b)), [
    ['head', 'Aktiver', null],
    ['acct', 'Bank', 45797.85],
    ['acct', 'Kasse', 5500],
    ['acct', 'MobilePay', 200],
    ['acct', '9020 · Udlæg og mellemregning', 0],
    ['acct', '9030 · Depositum', 5000], // paid out, still the association's
    ['total', 'Aktiver i alt', 56497.85],
    ['head', 'Passiver', null],
    ['acct', 'Egenkapital primo', 43269.35], // 43.538,35 + 500 − 769
    ['acct', 'Årets resultat', 12228.5], // 31.200 + 12 − 18.983,50
    ['acct', 'Skyldig moms', 1000], // 769 + 1.000 − 769 paid
    ['total', 'Passiver i alt', 56497.85],
  ]);
  assert.equal(b.stemmer, true);
  assert.deepEqual(plain(b.momsDele), { primo: 769, aar: 1000, afregnet: -769 });

  // The annual report's notes: the deposit on its side, the VAT in four lines.
  const noter = w.aarsNoter(b);
  assert.match(noter, /<td>9030 · Depositum<\/td><td>Aktiv<\/td><td class="num">0,00<\/td><td class="num">5\.000,00<\/td><td class="num">5\.000,00<\/td>/);
  assert.doesNotMatch(noter, /9010 · Momsafregning<\/td><td>/);
  const moms = [...noter.slice(noter.indexOf('Note 2')).matchAll(/<td>([^<]*)<\/td><td class="num">([^<]*)<\/td>/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(moms, [['Skyldig moms primo', '769,00'], ['Moms af årets posteringer (salgsmoms − købsmoms)', '1.000,00'],
    ['Betalt (−) eller modtaget moms på 9010 · Momsafregning', '-769,00'], ['Skyldig moms ultimo', '1.000,00']]);

  // The trial balance: the deposit is debit, the settlement account is the
  // VAT owed's line (under its number), and the sums agree by hand:
  // 2.000 + 15.000 + 1.983,50 + 5.000 + 45.797,85 + 5.500 + 200 = 75.481,35 debit;
  // 25.000 + 200 + 6.000 + 12 + 1.000 + 43.269,35 = 75.481,35 credit.
  const tb = w.saldobalanceTal('aar');
  assert.deepEqual(plain(tb.linjer.filter((r) => r.debet || r.kredit).map((r) => [r.konto || r.navn, r.type, r.debet, r.kredit])), [
    ['1010', 'Indtægt', 0, 25000], ['1040', 'Indtægt', 0, 200], ['1050', 'Indtægt', 0, 6000], ['2010', 'Udgift', 2000, 0],
    ['4010', 'Udgift', 15000, 0], ['4610', 'Udgift', 1983.5, 0], ['4620', 'Indtægt', 0, 12], ['9030', 'Balance', 5000, 0],
    ['Bank', 'Likvid', 45797.85, 0], ['Kasse', 'Likvid', 5500, 0], ['MobilePay', 'Likvid', 200, 0],
    ['9010', 'Moms', 0, 1000], ['Egenkapital primo', 'Egenkapital', 0, 43269.35],
  ]);
  assert.deepEqual([tb.debet, tb.kredit, tb.stemmer], [75481.35, 75481.35, true]);
  // Its file: "Balance" for a balance account, and a balance that is debit
  // less credit, as the two columns beside it.
  const sb = w.csv(w.saldobalanceCsvRows(tb, 2026, false)).slice(1).split('\r\n');
  assert.equal(sb[0], 'Konto;Navn;Type;Saldo 31.12.2026;Debet;Kredit');
  assert.ok(sb.includes('9030;Depositum;Balance;5000,00;5000,00;0,00'));
  assert.ok(sb.includes('1010;Kontingenter;Indtægt;-25000,00;0,00;25000,00'));
  assert.ok(sb.includes('9010;Skyldig moms;Moms;-1000,00;0,00;1000,00'));
  assert.equal(sb.at(-1), ';I alt;;0,00;75481,35;75481,35');

  // The account card of the deposit reads 5.000 as an asset.
  const k = w.kontokortData('9030', 'aar');
  assert.deepEqual([k.side, k.primo, k.linjer[0].beloeb, k.ultimo], ['Aktiv', 0, 5000, 5000]);
});

test('a loan received stands under the liabilities; a chosen side holds whatever the sign', () => {
  const doc = fremad2026();
  // Money received from the municipality and owed back, 2.000 of it repaid.
  doc.konti.push({ nr: '9040', navn: 'Lån fra kommunen', gruppe: 'BAL', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 });
  doc.posteringer.push({ id: 10, bilag: 10, dato: '2026-02-01', konto: '9040', modkonto: 'Bank', beloeb: 20000, momssats: 0, tekst: 'Lån' },
    { id: 11, bilag: 11, dato: '2026-11-01', konto: '9040', modkonto: 'Bank', beloeb: -2000, momssats: 0, tekst: 'Afdrag' });
  w.D = doc;
  w.ver++;
  let b = w.balanceTal('aar');
  // Both sides grow by the 18.000 still owed: the bank holds it.
  assert.deepEqual(shown(w.balanceLinjer(b)).filter((l) => l[0] !== 'head'), [
    ['acct', 'Bank', 63797.85], ['acct', 'Kasse', 5500], ['acct', 'MobilePay', 200],
    ['acct', '9020 · Udlæg og mellemregning', 0], ['acct', '9030 · Depositum', 5000],
    ['total', 'Aktiver i alt', 74497.85],
    ['acct', 'Egenkapital primo', 43269.35], ['acct', 'Årets resultat', 12228.5],
    ['acct', '9040 · Lån fra kommunen', 18000],
    ['acct', 'Skyldig moms', 1000],
    ['total', 'Passiver i alt', 74497.85],
  ]);
  assert.equal(b.stemmer, true);
  // The side chosen in the chart holds also when the balance has the other
  // sign: the deposit chosen as a liability reads −5.000 there, and both
  // totals drop by the 5.000 it left the assets.
  doc.konti.find((a) => a.nr === '9030').side = 'Passiv';
  w.ver++;
  b = w.balanceTal('aar');
  assert.deepEqual(plain(b.balkonti.map((x) => [x.nr, x.side, x.vist])), [['9020', 'Aktiv', 0], ['9030', 'Passiv', -5000], ['9040', 'Passiv', 18000]]);
  assert.deepEqual([r2(b.aktiverIalt), r2(b.passiverIalt), b.stemmer], [69497.85, 69497.85, true]);
  const tb = w.saldobalanceTal('aar');
  assert.deepEqual([tb.debet, tb.kredit], [93481.35, 93481.35]); // 75.481,35 + 18.000 in the bank and on the loan
});

test('the VAT settlement account: chosen in the chart, or none; the totals do not move', () => {
  const doc = fremad2026();
  w.D = doc;
  w.ver++;
  assert.equal(w.momsafregningKonto(doc), '9010');
  // With no settlement account 9010 is an ordinary balance account: the 769
  // paid stands under the assets and the VAT owed is what the postings say.
  doc.settings.momsafregningKonto = '';
  w.ver++;
  let b = w.balanceTal('aar');
  assert.deepEqual([r2(b.moms), plain(b.momsDele)], [1769, { primo: 769, aar: 1000, afregnet: 0 }]);
  assert.deepEqual(plain(b.balkonti.find((x) => x.nr === '9010')), { nr: '9010', label: '9010 · Momsafregning', value: -769, side: 'Aktiv', vist: 769, primo: 0, bevaegelse: 769 });
  assert.deepEqual([r2(b.aktiverIalt), r2(b.passiverIalt)], [57266.85, 57266.85]);
  assert.match(w.aarsNoter(b), /ingen konto til momsafregning er valgt i Kontoplan/);
  // A chart whose VAT is paid on 9005 names it; 9010 is then the VAT owed no more.
  doc.konti.push({ nr: '9005', navn: 'Moms betalt', gruppe: 'BAL', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 });
  doc.posteringer.find((p) => p.konto === '9010').konto = '9005';
  doc.settings.momsafregningKonto = '9005';
  w.ver++;
  b = w.balanceTal('aar');
  assert.deepEqual([r2(b.moms), b.momskonto.label, r2(b.aktiverIalt), r2(b.passiverIalt)], [1000, '9005 · Moms betalt', 56497.85, 56497.85]);
  // A choice that names no balance account (deleted since) is none.
  doc.settings.momsafregningKonto = '4010';
  assert.equal(w.momsafregningKonto(doc), '');
});
