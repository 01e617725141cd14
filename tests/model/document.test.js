'use strict';
// The accounts document: standard chart, the wizard's first document,
// normalising a loaded one, and the next year's document.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

// Objects made inside the script's context have that context's prototypes;
// a JSON round trip makes them comparable with plain test values.
const plain = (v) => JSON.parse(JSON.stringify(v));

test('the standard chart: eight groups and 34 accounts', () => {
  const w = loadWeb();
  assert.deepEqual(Array.from(w.GRUPPER_STD, (g) => g.id), ['OMS', 'VO', 'SFO', 'KKO', 'AFS', 'FIN', 'EKS', 'BAL']);
  assert.equal(w.KONTI_STD.length, 34);
  const nrs = Array.from(w.KONTI_STD, (a) => a.nr);
  assert.equal(new Set(nrs).size, 34, 'numbers are unique');
  assert.deepEqual(nrs.slice(0, 3), ['1010', '1020', '1030']);
  assert.deepEqual(nrs.slice(-3), ['5020', '9010', '9020']);
  for (const a of w.KONTI_STD) {
    assert.match(a.nr, /^\d{4}$/);
    assert.ok(w.GRUPPER_STD.some((g) => g.id === a.gruppe), a.nr + ' has a standard group');
    assert.ok(a.type === 'Indtægt' || a.type === 'Udgift', a.nr);
    assert.equal(a.momskode, 'Ingen moms');
    assert.equal(a.startsaldo, 0);
  }
  const byNr = Object.fromEntries(w.KONTI_STD.map((a) => [a.nr, a]));
  assert.deepEqual(plain(byNr['4620']), { nr: '4620', navn: 'Renteindtægter', gruppe: 'FIN', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 });
  assert.equal(byNr['1050'].navn, 'Salg (kiosk og café)');
  assert.equal(byNr['9010'].gruppe, 'BAL');
  assert.equal(w.KONTI_STD.filter((a) => a.type === 'Indtægt').length, 9);
});

test('newDocument builds the wizard\'s first document', () => {
  const w = loadWeb();
  const doc = w.newDocument({ forening: '  Boldklubben Frem ', cvr: ' 12345678 ', aar: '2024', tom: false, bank: '1.250,50', kasse: 'abc', mobilepay: '' });
  assert.deepEqual(plain({ ...doc, grupper: undefined, konti: undefined }), {
    format: 'kivo-regnskab',
    version: 1,
    settings: { forening: 'Boldklubben Frem', cvr: '12345678', aar: 2024, startBilag: 1 },
    likvide: [{ navn: 'Bank', startsaldo: 1250.5 }, { navn: 'Kasse', startsaldo: 0 }, { navn: 'MobilePay', startsaldo: 0 }],
    posteringer: [],
    importRegler: {},
  });
  assert.equal(doc.konti.length, 34);
  assert.deepEqual(plain(doc.grupper), plain(w.GRUPPER_STD));
  assert.deepEqual(plain(doc.konti), plain(w.KONTI_STD));

  // The document owns its chart: editing it leaves the standard lists alone.
  doc.konti[0].navn = 'Ændret';
  doc.grupper[0].navn = 'Ændret';
  assert.equal(w.KONTI_STD[0].navn, 'Kontingenter');
  assert.equal(w.GRUPPER_STD[0].navn, 'Indtægter');

  const balances = [['1.250', 1250], ['-12,34', -12.34], ['100 kr', 100], ['  ', 0], [undefined, 0], ['1,2,3', 0], ['-12,345', 0], ['1,250.00', 0]];
  for (const [typed, want] of balances) {
    assert.equal(w.newDocument({ forening: 'X', aar: 2025, bank: typed }).likvide[0].startsaldo, want, String(typed));
  }
});

test('newDocument with "Tom kontoplan" keeps the eight groups and no accounts', () => {
  const w = loadWeb();
  const doc = w.newDocument({ forening: 'Klub', cvr: '', aar: 2025, tom: true, bank: '', kasse: '', mobilepay: '' });
  assert.equal(doc.grupper.length, 8);
  assert.equal(doc.konti.length, 0);
  assert.equal(doc.likvide.length, 3);
});

test('normalizeDoc fills the missing lists and keeps everything else', () => {
  const w = loadWeb();
  const konti = [{ nr: '1', navn: 'A', x: 1 }];
  const doc = { format: 'ruvo-regnskab', settings: { aar: 2024, ekstra: 'ja' }, konti, likvide: null, fremtid: { a: [1, 2] } };
  assert.equal(w.normalizeDoc(doc), doc, 'the same object');
  assert.equal(doc.konti, konti);
  assert.deepEqual(plain(doc), {
    format: 'ruvo-regnskab',
    settings: { aar: 2024, ekstra: 'ja' },
    konti: [{ nr: '1', navn: 'A', x: 1 }],
    likvide: [],
    fremtid: { a: [1, 2] },
    posteringer: [],
    grupper: [],
  });
  assert.equal(w.normalizeDoc(null), null);
});

test('nextFakNr: the stored counter or one above the highest invoice', () => {
  const w = loadWeb();
  const cases = [
    ['nothing', {}, undefined, 1],
    ['counter only', { naesteFaktura: 7 }, [], 7],
    ['counter 0 counts as 1', { naesteFaktura: 0 }, undefined, 1],
    ['counter not a number', { naesteFaktura: 'x' }, [{ nr: 2 }], 3],
    ['invoice above counter', { naesteFaktura: 3 }, [{ nr: 1 }, { nr: 9 }, { nr: 4 }], 10],
    ['counter above invoices', { naesteFaktura: 20 }, [{ nr: 9 }], 20],
    ['invoice number as text, and none', {}, [{ nr: '12' }, { nr: 'abc' }, {}], 13],
  ];
  for (const [what, settings, fakturaer, want] of cases) {
    assert.equal(w.nextFakNr({ settings, fakturaer }), want, what);
  }
});

function oldYear() {
  return {
    format: 'kivo-regnskab',
    version: 1,
    fremtidigtFelt: { beholdes: true },
    settings: { aar: 2024, forening: 'Klub', cvr: '1', startBilag: 40, budget: true, logo: 'data:image/png;base64,AA', naesteFaktura: 3, fakturaInfo: { dage: 14 } },
    grupper: [{ id: 'OMS', navn: 'Indtægter' }, { id: 'KKO', navn: 'Faste' }],
    konti: [
      { nr: '1010', navn: 'Kontingenter', gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 500, farve: 'blaa' },
      { nr: '4010', navn: 'Husleje', gruppe: 'KKO', type: 'Udgift', momskode: 'Købsmoms', startsaldo: 0 },
    ],
    likvide: [
      { navn: 'Bank', startsaldo: 100, regNr: '1234' },
      { navn: 'Kasse', startsaldo: 50.005 },
      { navn: 'MobilePay', startsaldo: 0 },
    ],
    posteringer: [
      { id: 1, bilag: 40, dato: '2024-01-05', konto: '1010', modkonto: 'Bank', beloeb: 300, momssats: 0, tekst: '' },
      { id: 2, bilag: 41, dato: '2024-12-30', konto: '4010', modkonto: 'Bank', beloeb: 1000.333, momssats: 25, tekst: '' },
      { id: 3, bilag: 42, dato: '2024-06-01', konto: '4010', modkonto: 'Kasse', beloeb: 10, momssats: 25, tekst: '' },
    ],
    fakturaer: [
      { nr: 1, dato: '2024-02-01', kunde: { navn: 'A' }, linjer: [], betalt: { dato: '2024-02-10', modkonto: 'Bank', bilag: 50, ids: [9] } },
      { nr: 7, dato: '2024-11-01', kunde: { navn: 'B' }, linjer: [{ tekst: 'Leje', antal: 1, pris: 100, konto: '1010' }], note: 'x' },
      { nr: 2, dato: '2024-03-01', kunde: { navn: 'C' }, linjer: [], betalt: { dato: '2024-03-02', modkonto: 'Bank', bilag: 51, ids: [10] } },
    ],
    budget: { 1010: 5000 },
    importRegler: { 'netto': '4010' },
    importSkip: { 'overfoersel': true },
  };
}

test('newYearDoc renews year, postings, opening amounts, liquid accounts and invoices', () => {
  const w = loadWeb();
  const doc = oldYear();
  const copyBefore = plain(doc);
  const nd = w.newYearDoc(doc);

  assert.deepEqual(plain(doc), copyBefore, 'the old year is not changed');
  assert.equal(nd.settings.aar, 2025);
  assert.equal(nd.settings.startBilag, 1);
  assert.deepEqual(plain(nd.posteringer), []);
  assert.deepEqual(Array.from(nd.konti, (a) => a.startsaldo), [0, 0]);
  assert.equal(nd.konti[0].farve, 'blaa', 'unknown keys of accounts stay');
  // Bank 100 + 300 − 1000.333 = −600.333, carried negative and rounded.
  assert.deepEqual(plain(nd.likvide), [
    { navn: 'Bank', startsaldo: -600.33 },
    { navn: 'Kasse', startsaldo: 40.01 },
    { navn: 'MobilePay', startsaldo: 0 },
  ]);
  assert.deepEqual(Array.from(nd.fakturaer, (f) => f.nr), [7], 'only the unpaid invoice');
  assert.deepEqual(plain(nd.fakturaer[0]), copyBefore.fakturaer[1]);
  assert.equal(nd.settings.naesteFaktura, 8);
  // The VAT of the year's purchases, 1.010,333 kr. at 25 %, is 202,07 kr. to
  // have back: the new year opens with it as VAT owed below 0.
  assert.equal(nd.settings.momsPrimo, -202.07);

  // Everything else passes unchanged.
  const rest = (d) => plain({ ...d, settings: { ...d.settings, aar: 0, startBilag: 0, naesteFaktura: 0, momsPrimo: undefined }, konti: undefined, likvide: undefined, posteringer: undefined, fakturaer: undefined });
  assert.deepEqual(rest(nd), rest(copyBefore));
  assert.equal(nd.fremtidigtFelt.beholdes, true);

  // A deep copy: changing the new year never reaches the old one.
  nd.konti[1].navn = 'Ny';
  nd.fakturaer[0].kunde.navn = 'Ny';
  nd.settings.fakturaInfo.dage = 30;
  assert.deepEqual(plain(doc), copyBefore);
});

test('newYearDoc leaves D and the rows cache as they were', () => {
  const w = loadWeb();
  const open = oldYear();
  w.D = open;
  w.ver = 5;
  const cached = w.rows();
  const other = oldYear();
  other.posteringer.push({ id: 4, bilag: 43, dato: '2024-07-01', konto: '1010', modkonto: 'Bank', beloeb: 600.333, momssats: 0 });
  const nd = w.newYearDoc(other);
  assert.equal(nd.likvide[0].startsaldo, 0, 'balances come from the document given');
  assert.equal(w.D, open);
  assert.equal(w.rows(), cached, 'cache untouched');
  assert.equal(w.rows().length, 3);
  // And with the open document itself, nothing needs a fresh cache either.
  assert.equal(w.newYearDoc(w.D).likvide[0].startsaldo, -600.33);
  assert.equal(w.rows(), cached);
});

test('newYearDoc of a document without invoices gives an empty list and counter 1', () => {
  const w = loadWeb();
  const doc = oldYear();
  delete doc.fakturaer;
  delete doc.settings.naesteFaktura;
  const nd = w.newYearDoc(doc);
  assert.deepEqual(plain(nd.fakturaer), []);
  assert.equal(nd.settings.naesteFaktura, 1);
});
