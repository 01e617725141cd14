// The chart of accounts' rules that need no page: numbers and names of new
// accounts, the checks of a new number or liquid name, and how postings
// follow a renumbering or a renaming.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const w = loadWeb(['model.js', 'combo.js', 'kontoplan.js', 'rapporter.js']);
const plain = (x) => JSON.parse(JSON.stringify(x));

function use(o = {}) {
  const doc = w.newDocument({ forening: 'Testforening', aar: 2024, tom: o.tom });
  if (o.konti) doc.konti.push(...o.konti);
  doc.posteringer = o.posteringer || [];
  w.D = doc;
  w.ver++;
  return doc;
}

const konto = (nr, gruppe) => ({ nr, navn: 'K' + nr, gruppe, type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 });

test('number of a new account', () => {
  const cases = [
    // [what the chart holds, group, expected]
    ['standard', 'KKO', '4191'],
    ['standard', 'OMS', '1091'],
    ['standard', 'BAL', '9021'],
    ['empty', 'VO', '2000'],
    ['empty', 'SFO', '4000'],
    ['empty', 'KKO', '4200'],
    ['empty', 'AFS', '4500'],
    ['empty', 'FIN', '4600'],
    ['empty', 'EKS', '5000'],
    ['empty', 'BAL', '9000'],
    ['empty', 'XYZ', '1000'],
  ];
  for (const [chart, gid, want] of cases) {
    use({ tom: chart === 'empty' });
    assert.equal(w.nytKontoNr(gid), want, `${chart} ${gid}`);
  }
  // A start number taken by another group's account moves on, as does a next
  // number that another group already uses.
  use({ tom: true, konti: [konto('4000', 'KKO'), konto('4001', 'KKO')] });
  assert.equal(w.nytKontoNr('SFO'), '4002');
  use({ konti: [konto('4191', 'EKS')] });
  assert.equal(w.nytKontoNr('KKO'), '4192');
});

test('adding accounts and liquid accounts', () => {
  const doc = use({ tom: true });
  const i = w.tilfoejKonto('OMS');
  const j = w.tilfoejKonto('OMS');
  const k = w.tilfoejKonto('VO');
  assert.deepEqual(plain([doc.konti[i], doc.konti[j].nr, doc.konti[k].type]), [
    { nr: '1000', navn: 'Ny konto', gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 },
    '1001', 'Udgift',
  ]);

  w.tilfoejLikvid();
  w.tilfoejLikvid();
  assert.deepEqual(plain(doc.likvide.slice(3)), [{ navn: 'Ny konto', startsaldo: 0 }, { navn: 'Ny konto 2', startsaldo: 0 }]);
  // The first free name is taken, also below ones in use.
  doc.likvide.splice(3, 1);
  assert.equal(w.nytLikvidNavn(), 'Ny konto');
  doc.likvide.push({ navn: 'Ny konto', startsaldo: 0 }, { navn: 'Ny konto 3', startsaldo: 0 });
  assert.equal(w.nytLikvidNavn(), 'Ny konto 4');
});

test('checks of a new account number', () => {
  const doc = use();
  const husleje = doc.konti.findIndex((a) => a.nr === '4010');
  const cases = [
    ['40a', 'Kontonummer skal være et tal'],
    ['1234567', 'Kontonummer skal være et tal'],
    ['', 'Kontonummer skal være et tal'],
    ['-4010', 'Kontonummer skal være et tal'],
    ['40 10', 'Kontonummer skal være et tal'],
    ['4020', 'Konto 4020 findes allerede'],
    ['4010', ''],
    ['4011', ''],
    ['123456', ''],
    ['7', ''],
  ];
  for (const [ny, want] of cases) assert.equal(w.kontoNrFejl(husleje, ny), want, ny);
});

test('renumbering carries the postings along, and only those', () => {
  const ps = [];
  for (let i = 1; i <= 12; i++) ps.push({ id: i, bilag: i, dato: '2024-01-01', konto: '4010', modkonto: 'Bank', beloeb: 10, momssats: 0, tekst: '' });
  ps.push({ id: 13, bilag: 13, dato: '2024-01-01', konto: '4020', modkonto: 'Bank', beloeb: 5, momssats: 0, tekst: '' });
  const doc = use({ posteringer: ps });
  doc.budget = { 4010: 1200 };
  const i = doc.konti.findIndex((a) => a.nr === '4010');
  assert.equal(w.antalPaaKonto('4010'), 12);
  w.flytKonto(i, '4011');
  assert.equal(doc.konti[i].nr, '4011');
  assert.equal(w.antalPaaKonto('4010'), 0);
  assert.equal(w.antalPaaKonto('4011'), 12);
  assert.equal(doc.posteringer[12].konto, '4020');
  assert.deepEqual(plain(doc.budget), { 4010: 1200 });
  // Reports see the move at once after a change.
  w.ver++;
  assert.equal(w.acctValue('4011', [1]), -120);
});

test('liquid accounts: name checks and renaming with the postings', () => {
  const doc = use({
    posteringer: [
      { id: 1, bilag: 1, dato: '2024-01-01', konto: '1010', modkonto: 'Bank', beloeb: 10, momssats: 0, tekst: '' },
      { id: 2, bilag: 2, dato: '2024-01-01', konto: '1010', modkonto: 'Kasse', beloeb: 10, momssats: 0, tekst: '' },
      { id: 3, bilag: 3, dato: '2024-01-01', konto: '1010', modkonto: 'Bank', beloeb: 10, momssats: 0, tekst: '' },
    ],
  });
  for (const [ny, want] of [['', 'Navnet er tomt eller findes allerede'], ['Kasse', 'Navnet er tomt eller findes allerede'],
    ['Bank', ''], ['Hovedkonto', ''], ['kasse', '']]) {
    assert.equal(w.likvidNavnFejl(0, ny), want, ny);
  }
  assert.equal(w.antalPaaLikvid('Bank'), 2);
  w.omdoebLikvid(0, 'Hovedkonto');
  assert.deepEqual(plain(doc.posteringer.map((p) => p.modkonto)), ['Hovedkonto', 'Kasse', 'Hovedkonto']);
  assert.equal(doc.likvide[0].navn, 'Hovedkonto');
  w.ver++;
  assert.equal(w.likvidSaldo('Hovedkonto'), 20);
});

test('an account or liquid account with postings in the closed period keeps its number and name', () => {
  const doc = use({
    posteringer: [
      { id: 1, bilag: 1, dato: '2024-03-31', konto: '4010', modkonto: 'Bank', beloeb: 10, momssats: 0, tekst: '' },
      { id: 2, bilag: 2, dato: '2024-04-01', konto: '4020', modkonto: 'Kasse', beloeb: 10, momssats: 0, tekst: '' },
    ],
  });
  doc.settings.laastTil = '2024-03-31';
  const nr = (n) => doc.konti.findIndex((a) => a.nr === n);
  const likvid = (n) => doc.likvide.findIndex((l) => l.navn === n);
  assert.equal(w.kontoNrFejl(nr('4010'), '4011'),
    'Regnskabet er låst til og med 31.03.2024, så kontoen kan ikke få nyt nummer: den har posteringer i den låste periode.');
  assert.equal(w.likvidNavnFejl(likvid('Bank'), 'Hovedkonto'),
    'Regnskabet er låst til og med 31.03.2024, så den likvide konto kan ikke omdøbes: den har posteringer i den låste periode.');
  // Postings after the lock move as before.
  assert.equal(w.kontoNrFejl(nr('4020'), '4021'), '');
  assert.equal(w.likvidNavnFejl(likvid('Kasse'), 'Kontanter'), '');
});

test('search matches the whole text in number and name', () => {
  use();
  const hits = (q) => w.D.konti.filter((a) => w.kontoMatcher(a, q)).map((a) => a.nr);
  assert.deepEqual(plain(hits('hus')), ['4010']);
  assert.deepEqual(plain(hits('4010 hus')), ['4010']);
  assert.deepEqual(plain(hits('401')), ['4010']);
  assert.deepEqual(plain(hits('husleje 4010')), []);
  assert.equal(hits('').length, 34);
});

test('every change of the chart is in the record of changes, with the account it concerns', () => {
  const doc = use({ posteringer: [{ id: 1, bilag: 1, dato: '2024-01-01', konto: '9010', modkonto: 'Bank', beloeb: 10, momssats: 0, tekst: '' }] });
  const rec = () => plain(w.aendringPoster(doc).map((e) => e.slice(1)));
  const i = w.tilfoejKonto('BAL');
  const k = doc.konti[i];
  assert.equal(w.saetKontoFelt(k, 'navn', 'Depositum'), true);
  assert.equal(w.saetKontoFelt(k, 'navn', 'Depositum'), false); // the same name is no change
  w.saetKontoFelt(k, 'side', 'Aktiv');
  w.saetKontoFelt(k, 'side', ''); // back to following the balance: no side stored
  assert.equal('side' in k, false);
  w.saetKontoFelt(doc.konti.find((a) => a.nr === '1050'), 'momskode', 'Salgsmoms');
  w.saetKontoFelt(doc.konti.find((a) => a.nr === '4620'), 'type', 'Udgift');
  w.omdoebGruppe(doc.grupper.find((g) => g.id === 'BAL'), 'Balance');
  // Renumbering the VAT settlement account takes the choice along, and
  // records the move of its posting too.
  w.flytKonto(doc.konti.findIndex((a) => a.nr === '9010'), '9011');
  assert.equal(w.momsafregningKonto(doc), '9011');
  assert.equal(w.saetMomsafregningKonto('9021'), true);
  assert.equal(w.saetMomsafregningKonto('9021'), false);
  w.sletFraKontoplan(doc.konti, k);
  const l = doc.likvide[w.tilfoejLikvid()];
  w.omdoebLikvid(doc.likvide.indexOf(l), 'Spar');
  w.sletFraKontoplan(doc.likvide, l);
  const ny = { nr: '9021', navn: 'Ny konto', gruppe: 'BAL', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 };
  assert.deepEqual(rec(), [
    ['kontoNy', null, null, ny],
    ['kontoRet', null, { nr: '9021', navn: 'Ny konto' }, { nr: '9021', navn: 'Depositum' }],
    ['kontoRet', null, { nr: '9021', side: null }, { nr: '9021', side: 'Aktiv' }],
    ['kontoRet', null, { nr: '9021', side: 'Aktiv' }, { nr: '9021', side: null }],
    ['kontoRet', null, { nr: '1050', momskode: 'Ingen moms' }, { nr: '1050', momskode: 'Salgsmoms' }],
    ['kontoRet', null, { nr: '4620', type: 'Indtægt' }, { nr: '4620', type: 'Udgift' }],
    ['kontoRet', null, { gruppe: 'BAL', navn: 'Balancekonti' }, { gruppe: 'BAL', navn: 'Balance' }],
    ['kontoRet', null, { nr: '9010' }, { nr: '9011' }],
    ['omnummer', [1], { konto: '9010' }, { konto: '9011' }],
    ['indstilling', null, { momsafregningKonto: '9011' }, { momsafregningKonto: '9021' }],
    ['kontoSlet', null, { ...ny, navn: 'Depositum' }, null],
    ['kontoNy', null, null, { navn: 'Ny konto', startsaldo: 0 }],
    ['kontoRet', null, { navn: 'Ny konto' }, { navn: 'Spar' }],
    ['kontoSlet', null, { navn: 'Spar', startsaldo: 0 }, null],
  ]);
});

test('the VAT settlement account chosen where there was none: stored, recorded only when it changes', () => {
  const doc = use();
  // The standard chart's 9010 is the choice already; naming it stores it
  // without a change to record.
  assert.equal(w.saetMomsafregningKonto('9010'), false);
  assert.equal(doc.settings.momsafregningKonto, '9010');
  assert.equal(w.saetMomsafregningKonto(''), true);
  assert.equal(w.momsafregningKonto(doc), '');
  assert.deepEqual(plain(w.aendringPoster(doc).map((e) => e.slice(1))),
    [['indstilling', null, { momsafregningKonto: '9010' }, { momsafregningKonto: '' }]]);
});
