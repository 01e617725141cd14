'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

function standard() {
  const w = loadWeb(['model.js', 'combo.js']);
  w.D = w.newDocument({ forening: 'Test', aar: 2024 });
  w.ver++;
  return w;
}

const nrs = (items) => Array.from(items, (i) => i.value);

test('items follow the chart order, liquid accounts only on request', () => {
  const w = standard();
  // An account of an unknown group sorts with the first group (as the chart
  // does) and has an empty group name.
  w.D.konti.push({ nr: '900', navn: 'Småkasse', gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 });
  w.D.konti.push({ nr: '7000', navn: 'Løs', gruppe: 'XYZ', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 });
  const items = w.comboItems(false);
  assert.equal(items.length, 36);
  assert.deepEqual(nrs(items).slice(0, 3), ['900', '1010', '1020']);
  assert.equal(items.find((i) => i.value === '7000').gruppe, '');
  const kont = items.find((i) => i.value === '1010');
  assert.deepEqual({ ...kont }, {
    value: '1010', label: '1010 · Kontingenter', nr: '1010', navn: 'Kontingenter', gruppe: 'Indtægter',
    search: '1010 kontingenter indtægter',
  });

  const withLik = w.comboItems(true);
  assert.equal(withLik.length, 39);
  assert.deepEqual(Array.from(withLik.slice(36), (i) => ({ ...i })), ['Bank', 'Kasse', 'MobilePay'].map((n) => ({
    value: 'L:' + n, label: n, nr: '', navn: n, gruppe: 'Likvide beholdninger', search: n.toLowerCase() + ' likvide',
  })));
});

test('typing 40 lists 4010..4090 first, then the other hits in chart order', () => {
  const w = standard();
  assert.deepEqual(nrs(w.comboMatch(w.comboItems(false), '40')),
    ['4010', '4020', '4030', '4040', '4050', '4060', '4070', '4080', '4090', '1040', '4140']);
});

test('matching by pieces over number, name and group name', () => {
  const w = standard();
  const items = w.comboItems(true);
  const cases = [
    ['', 37], // everything: 34 accounts and 3 liquid accounts
    ['kontingent forbund', ['4140']],
    ['forbund kontingent', ['4140']],
    ['faste', ['4010', '4020', '4030', '4040', '4050', '4060', '4070', '4080', '4090', '4100', '4110', '4120', '4130', '4140', '4190']],
    ['likvide', ['L:Bank', 'L:Kasse', 'L:MobilePay']],
    ['bank', ['L:Bank', '4610']], // the whole name first: Bank, then Bankgebyrer
    ['zzz', []],
  ];
  for (const [q, want] of cases) {
    const got = nrs(w.comboMatch(items, q));
    if (typeof want === 'number') assert.equal(got.length, want, q);
    else assert.deepEqual(got, want, q);
  }
});

test('number hits first, then name hits, chart order otherwise', () => {
  const w = loadWeb(['model.js', 'combo.js']);
  w.D = {
    grupper: [{ id: 'A', navn: 'Alfa' }, { id: 'B', navn: 'Beta' }],
    konti: [
      { nr: '310', navn: 'Kursus 10', gruppe: 'A', type: 'Udgift' },
      { nr: '100', navn: 'Hundrede', gruppe: 'A', type: 'Udgift' },
      { nr: '200', navn: '10-klip', gruppe: 'A', type: 'Udgift' },
      { nr: '1000', navn: '10 kort', gruppe: 'B', type: 'Udgift' },
      { nr: '500', navn: 'Intet', gruppe: 'B', type: 'Udgift' },
    ],
    likvide: [],
  };
  w.ver++;
  // 1000 begins with 10 in both number and name, 100 in number only, 200 in
  // name only, 310 merely contains it.
  assert.deepEqual(nrs(w.comboMatch(w.comboItems(false), '10')), ['1000', '100', '200', '310']);
  // The whole query counts for the two keys, not its pieces.
  assert.deepEqual(nrs(w.comboMatch(w.comboItems(false), '10 k')), ['1000', '200', '310']);
});

test('highlighting marks every piece, any case, and escapes everything', () => {
  const w = loadWeb(['model.js', 'combo.js']);
  const cases = [
    ['Husleje', ['hus'], '<mark>Hus</mark>leje'],
    ['<Husleje & co>', ['hus', 'co'], '&lt;<mark>Hus</mark>leje &amp; <mark>co</mark>&gt;'],
    ['Abab', ['ab'], '<mark>Abab</mark>'],
    ['Kasse"x\'', ['s'], 'Ka<mark>ss</mark>e&quot;x&#39;'],
    ['Rengøring', ['ør'], 'Reng<mark>ør</mark>ing'],
    // İ lowercases to two characters; the mark must still sit on "stan".
    ['İstanbul', ['stan'], 'İ<mark>stan</mark>bul'],
    ['4010', [], '4010'],
    ['<b>', [], '&lt;b&gt;'],
  ];
  for (const [text, pieces, want] of cases) assert.equal(w.comboMark(text, pieces), want, text);
});

test('the list shows group headings, the highlight and the no-match row', () => {
  const w = standard();
  const m = w.comboMatch(w.comboItems(false), '1010');
  const html = w.comboListHtml(m, '1010', 0);
  assert.equal(html, '<div class="combo-group" role="presentation">Indtægter</div>' +
    '<div class="combo-item on" role="option" id="combo-0" aria-selected="true" data-i="0">' +
    '<span class="combo-nr"><mark>1010</mark></span><span class="combo-name">Kontingenter</span></div>');
  const two = w.comboListHtml(w.comboMatch(w.comboItems(false), 'afskr'), 'afskr', 0);
  assert.equal((two.match(/combo-group/g) || []).length, 1);
  // With nothing typed every item is listed, under one heading per group.
  const groups = w.comboListHtml(w.comboMatch(w.comboItems(false), ''), '', 3).match(/combo-group" role="presentation">[^<]*/g);
  assert.deepEqual(groups.map((g) => g.slice(g.indexOf('>') + 1)), ['Indtægter', 'Direkte omkostninger', 'Markedsføring',
    'Faste omkostninger', 'Afskrivninger', 'Finansielle poster', 'Ekstraordinære poster', 'Balancekonti']);
  assert.equal(w.comboListHtml([], '<x>', 0), '<div class="combo-none" role="option" aria-disabled="true" ' +
    'aria-selected="false">Ingen konti matcher “&lt;x&gt;”</div>');
});

test('an exact number or whole name ranks first; nothing highlighted marks the first as the default; transfers', () => {
  const w = standard();
  w.D.konti.push({ nr: '101', navn: 'Kontingent junior', gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 });
  w.ver++;
  const items = w.comboItems(true);
  const cases = [
    ['101', ['101', '1010']], // the number itself before the numbers that begin with it
    ['kasse', ['L:Kasse']],
    ['kontingenter', ['1010', '4140']],
    ['kontingent junior', ['101']],
  ];
  for (const [q, want] of cases) assert.deepEqual(nrs(w.comboMatch(items, q)), want, q);
  // The journal's tip, "kont" ↓ Enter, takes the first of these.
  const std = standard().comboItems(false);
  assert.deepEqual(nrs(w.comboMatch(std, 'kont')), ['1010', '4070', '4140', '9010', '9020']); // the last two by their group's name
  // No highlight yet: the first item carries the default mark and is not selected.
  const html = w.comboListHtml(w.comboMatch(items, 'kont'), 'kont', -1);
  assert.match(html, /class="combo-item def" role="option" id="combo-0" aria-selected="false"/);
  assert.doesNotMatch(html, /combo-item on/);
  // The journal offers the liquid accounts as the receiving side of a transfer.
  const ovf = w.comboItems('overfoersel').filter((i) => i.value.startsWith('L:'));
  assert.deepEqual(Array.from(ovf, (i) => [i.value, i.label, i.gruppe]), [
    ['L:Bank', 'Overførsel til Bank', 'Overførsel mellem egne konti'],
    ['L:Kasse', 'Overførsel til Kasse', 'Overførsel mellem egne konti'],
    ['L:MobilePay', 'Overførsel til MobilePay', 'Overførsel mellem egne konti'],
  ]);
  assert.deepEqual(nrs(w.comboMatch(w.comboItems('overfoersel'), 'overførsel bank')), ['L:Bank']);
});
