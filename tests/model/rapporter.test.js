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

test('account card of a balance account moves with the money; lines sort by date, then voucher', () => {
  use({
    posteringer: [
      post('2024-04-02', '9020', 300, 0, { bilag: 9 }),
      post('2024-04-02', '9020', 50, 0, { bilag: 3 }),
      post('2024-04-01', '9020', 20, 0, { bilag: 12 }),
    ],
  });
  const k = w.kontokortData('9020', 'q2');
  assert.deepEqual(plain(k.linjer.map((l) => l.p.bilag)), [12, 3, 9]);
  assert.deepEqual(plain(k.linjer.map((l) => l.beloeb)), [-20, -50, -300]);
  assert.equal(k.ultimo, -370);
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
  assert.deepEqual(plain(b.balkonti.map((x) => [x.label, x.value])), [['9010 · Momsafregning', 0], ['9020 · Udlæg og mellemregning', 0]]);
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
  assert.equal(b.balkonti[1].value, -300);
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
