'use strict';
// Derived values of postings, the rows cache, sums, lookups and numbering.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const VALUES = ['K', 'L', 'R', 'S', 'W', 'V', 'AC', 'AD', 'T', 'U', 'X', 'Y', 'Z', 'AA', 'AB'];

function close(got, want, what) {
  assert.ok(Math.abs(got - want) < 1e-9, `${what}: got ${got}, want ${want}`);
}

// Every derived value named in `want` has that value; every other one is 0.
function assertDerived(c, want, what) {
  for (const k of VALUES) close(c[k], want[k] || 0, `${what} ${k}`);
}

function konto(nr, type, momskode, gruppe = 'KKO') {
  return { nr, navn: 'Konto ' + nr, gruppe, type, momskode, startsaldo: 0 };
}

function docWith(konti, posteringer = [], extra = {}) {
  return {
    format: 'kivo-regnskab',
    version: 1,
    settings: { aar: 2024, forening: 'Test', startBilag: 1 },
    grupper: [{ id: 'OMS', navn: 'Indtægter' }, { id: 'KKO', navn: 'Faste' }, { id: 'BAL', navn: 'Balance' }],
    konti,
    likvide: [{ navn: 'Bank', startsaldo: 1000 }, { navn: 'Kasse', startsaldo: 'x' }],
    posteringer,
    ...extra,
  };
}

test('calc gives the derived values of the worked examples', () => {
  const w = loadWeb();
  w.D = docWith([
    konto('1040', 'Indtægt', 'Salgsmoms', 'OMS'),
    konto('2010', 'Udgift', 'Købsmoms'),
    konto('4090', 'Udgift', 'Købsmoms EU (Vare)'),
    konto('4091', 'Udgift', 'Købsmoms EU (Ydelser)'),
    konto('1050', 'Indtægt', 'Salgsmoms EU (Vare)', 'OMS'),
    konto('9010', 'Udgift', 'Ingen moms', 'BAL'),
  ]);
  const cases = [
    ['1250 income Salgsmoms', '1040', 1250, 25, { K: 1000, L: 250, S: 1000, W: 1000, V: 1250, U: 250 }],
    ['1250 expense Købsmoms', '2010', 1250, 25, { K: 1000, L: 250, R: 1000, W: -1000, V: -1250, T: 250 }],
    ['-250 refund Købsmoms', '2010', -250, 25, { K: -200, L: -50, R: -200, W: 200, V: 250, T: -50 }],
    ['1000 Købsmoms EU (Vare)', '4090', 1000, 25, { K: 1000, R: 1000, W: -1000, V: -1000, AC: 250, T: 250, X: 1000 }],
    ['1000 Købsmoms EU (Ydelser)', '4091', 1000, 25, { K: 1000, R: 1000, W: -1000, V: -1000, AD: 250, T: 250, Y: 1000 }],
    ['2000 Salgsmoms EU (Vare)', '1050', 2000, 25, { K: 2000, S: 2000, W: 2000, V: 2000, Z: 2000 }],
    ['5000 on balance account 9010', '9010', 5000, 0, { K: 5000, V: -5000 }],
    ['99.99 income Salgsmoms', '1040', 99.99, 25, { K: 79.992, L: 19.998, S: 79.992, W: 79.992, V: 99.99, U: 19.998 }],
  ];
  for (const [what, nr, beloeb, momssats, want] of cases) {
    const c = w.calc({ id: 1, bilag: 1, dato: '2024-05-02', konto: nr, modkonto: 'Bank', beloeb, momssats });
    assertDerived(c, want, what);
    assert.equal(c.m, 5, what);
    assert.equal(c.a, w.acct(nr), what);
  }
  // Derived values are kept unrounded.
  const c = w.calc({ dato: '2024-01-01', konto: '1040', beloeb: 99.99, momssats: 25 });
  assert.notEqual(w.r2(c.K), c.K);
});

test('calc: unknown accounts, odd VAT codes, unused rates and balance accounts', () => {
  const w = loadWeb();
  w.D = docWith([
    konto('1', 'Udgift', '  Købsmoms '),
    konto('2', 'Udgift', 'Købsmoms 25%'),
    konto('3', 'Udgift', 'Købsmoms'),
    konto('4', 'Indtægt', 'Salgsmoms EU (Ydelser)', 'OMS'),
    konto('5', 'Indtægt', 'Salgsmoms Udland', 'OMS'),
    konto('6', 'Indtægt', 'Ingen moms', 'OMS'),
    konto('7', 'Indtægt', 'Ingen moms', 'BAL'),
    konto('8', 'Udgift', 'Købsmoms Udland (Vare)'),
    konto('9', 'Udgift', 'Købsmoms Udland (Ydelser)'),
    konto('10', 'Indtægt', 'Salgsmoms EU (Med Moms)', 'OMS'),
    { nr: '11', navn: 'Uden type og kode', gruppe: 'KKO' },
    konto('3', 'Indtægt', 'Salgsmoms', 'OMS'), // a second "3": the first one counts
  ]);
  const p = (konto, beloeb, momssats = 25, dato = '2024-02-10') => ({ konto, beloeb, momssats, dato, modkonto: 'Bank' });
  const cases = [
    ['unknown account', p('7777', 400), { K: 400, V: 400 }, 0],
    ['missing konto', { beloeb: 400, momssats: 25 }, { K: 400, V: 400 }, 0],
    ['code with spaces counts', p('1', 125), { K: 100, L: 25, R: 100, W: -100, V: -125, T: 25 }, 2],
    ['unknown code is Ingen moms', p('2', 125), { K: 125, R: 125, W: -125, V: -125 }, 0],
    ['rate 0 on Købsmoms', p('3', 125, 0), { K: 125, R: 125, W: -125, V: -125 }, 2],
    ['rate ignored on EU services sale', p('4', 100), { K: 100, S: 100, W: 100, V: 100, AA: 100 }, 5],
    ['rate ignored on sale abroad', p('5', 100), { K: 100, S: 100, W: 100, V: 100, AB: 100 }, 6],
    ['rate ignored on Ingen moms', p('6', 100), { K: 100, S: 100, W: 100, V: 100 }, 0],
    ['income balance account raises liquid', p('7', 300, 0), { K: 300, V: 300 }, 0],
    ['goods from outside EU', p('8', 1000), { K: 1000, R: 1000, W: -1000, V: -1000, AC: 250, T: 250 }, 9],
    ['services from outside EU', p('9', 1000), { K: 1000, R: 1000, W: -1000, V: -1000, AD: 250, T: 250 }, 10],
    ['EU sale with Danish VAT', p('10', 125), { K: 100, L: 25, S: 100, W: 100, V: 125, U: 25 }, 3],
    ['account without type or code', p('11', 50), { K: 50, V: 50 }, 0],
    ['amount and rate not numbers', p('3', 'mange', 'x'), {}, 2],
    ['amount as numeric text', p('3', '125', '25'), { K: 100, L: 25, R: 100, W: -100, V: -125, T: 25 }, 2],
  ];
  for (const [what, posting, want, code] of cases) {
    const c = w.calc(posting);
    assertDerived(c, want, what);
    assert.equal(c.code, code, what);
  }
  assert.equal(w.calc(p('7777', 1)).a, null);
  assert.equal(w.calc(p('7', 1)).bal, true);
  assert.equal(w.calc(p('3', 1)).a.type, 'Udgift', 'the first account with a number wins');
  // Empty amount: no −0 that could print as a minus somewhere.
  assert.ok(Object.is(w.calc(p('3', 0)).V, 0));
});

test('month is read from the date text alone', () => {
  const w = loadWeb();
  const cases = [['2024-03-05', 3], ['2023-12-31', 12], ['', 0], [undefined, 0], [null, 0], ['2024', 0], ['2024-xx-01', 0]];
  for (const [d, m] of cases) assert.equal(w.month(d), m, String(d));
});

test('rows pairs each posting with its values and is made again only when ver moves', () => {
  const w = loadWeb();
  const posts = [
    { id: 1, bilag: 1, dato: '2024-01-10', konto: '1', modkonto: 'Bank', beloeb: 100, momssats: 0 },
    { id: 2, bilag: 2, dato: '2024-02-10', konto: '2', modkonto: 'Bank', beloeb: 50, momssats: 0 },
  ];
  w.D = docWith([konto('1', 'Indtægt', 'Ingen moms', 'OMS'), konto('2', 'Udgift', 'Ingen moms')], posts);
  const first = w.rows();
  assert.equal(first.length, 2);
  assert.equal(first[0].p, posts[0], 'the posting object itself');
  assert.equal(first[1].c.W, -50);
  assert.equal(w.rows(), first, 'same list while ver stands still');

  // A change without ver++ is not seen.
  posts[1].beloeb = 80;
  w.D.posteringer.push({ id: 3, bilag: 3, dato: '2024-03-01', konto: '1', modkonto: 'Bank', beloeb: 5, momssats: 0 });
  assert.equal(w.rows(), first);
  assert.equal(w.totals([1, 2, 3]).n, 2);

  w.ver++;
  const second = w.rows();
  assert.notEqual(second, first);
  assert.equal(second.length, 3);
  assert.equal(second[1].c.W, -80);
  assert.equal(w.totals([1, 2, 3]).n, 3);

  // Loading a document resets the cache even when ver would match.
  w.D = docWith([], []);
  w.resetRows();
  assert.equal(w.rows().length, 0);

  w.D = null;
  w.ver++;
  assert.equal(w.rows().length, 0, 'no document, no rows');
});

test('rows stay true to their postings through removals, insertions and edits', () => {
  const w = loadWeb();
  const posts = [];
  for (let i = 1; i <= 40; i++) {
    posts.push({ id: i, bilag: i, dato: `2024-${String(1 + (i % 12)).padStart(2, '0')}-01`, konto: i % 3 ? '1' : '2', modkonto: 'Bank', beloeb: i * 10.5, momssats: 25 });
  }
  w.D = docWith([konto('1', 'Indtægt', 'Salgsmoms', 'OMS'), konto('2', 'Udgift', 'Købsmoms')], posts);
  const check = (what) => {
    const list = w.rows();
    assert.equal(list.length, w.D.posteringer.length, what);
    list.forEach((r, i) => {
      assert.equal(r.p, w.D.posteringer[i], `${what}: row ${i} holds its posting`);
      assertDerived(r.c, w.calc(r.p), `${what}: row ${i}`);
      assert.equal(r.c.m, w.calc(r.p).m, `${what}: row ${i} month`);
    });
    return list;
  };
  const first = check('start');

  posts.splice(3, 1);
  posts.splice(10, 3);
  posts.splice(20, 12); // more than a short look-ahead
  w.ver++;
  const second = check('after removals');
  assert.equal(second[0], first[0], 'an untouched posting keeps its row object');

  posts.unshift({ id: 100, bilag: 100, dato: '2024-06-06', konto: '2', modkonto: 'Kasse', beloeb: 99.99, momssats: 25 });
  posts.splice(5, 0, { id: 101, bilag: 101, dato: '2024-07-07', konto: '1', modkonto: 'Bank', beloeb: 1, momssats: 0 });
  posts.push({ id: 102, bilag: 102, dato: '', konto: '9', modkonto: 'Bank', beloeb: 5, momssats: 0 });
  posts[8].beloeb = -7;
  posts[9].konto = '2';
  posts.reverse();
  w.D.konti[0].momskode = 'Ingen moms';
  w.ver++;
  check('after insertions, edits, a new order and a changed VAT code');

  // A new document with the same number of postings shares nothing.
  w.D = docWith([konto('1', 'Udgift', 'Ingen moms')], posts.map((p) => ({ ...p })));
  w.ver++;
  check('after replacing the document');
});

test('totals, likvidSaldo and acctValue over a small year', () => {
  const w = loadWeb();
  w.D = docWith([
    konto('1040', 'Indtægt', 'Salgsmoms', 'OMS'),
    konto('2010', 'Udgift', 'Købsmoms'),
    konto('4090', 'Udgift', 'Købsmoms EU (Vare)'),
    konto('9010', 'Udgift', 'Ingen moms', 'BAL'),
  ], [
    { id: 1, dato: '2024-01-15', konto: '1040', modkonto: 'Bank', beloeb: 1250, momssats: 25 },
    { id: 2, dato: '2024-02-01', konto: '2010', modkonto: 'Bank', beloeb: 1250, momssats: 25 },
    { id: 3, dato: '2024-02-20', konto: '4090', modkonto: 'Kasse', beloeb: 1000, momssats: 25 },
    { id: 4, dato: '2024-03-03', konto: '9010', modkonto: 'Bank', beloeb: 500, momssats: 0 },
    { id: 5, dato: '', konto: '1040', modkonto: 'Bank', beloeb: 125, momssats: 25 }, // month 0
    { id: 6, dato: '2024-12-31', konto: '7777', modkonto: 'Bank', beloeb: 40, momssats: 25 }, // unknown account
    { id: 7, dato: '2023-03-10', konto: '2010', modkonto: 'bank', beloeb: 125, momssats: 25 }, // other year, other case
  ]);
  w.ver++;

  const q1 = w.totals([1, 2, 3]);
  const want = { S: 1000, R: 2100, W: -1100, T: 525, U: 250, X: 1000, Y: 0, Z: 0, AA: 0, AB: 0, AC: 250, AD: 0, n: 5 };
  for (const k of Object.keys(want)) close(q1[k], want[k], 'q1 ' + k);
  assert.deepEqual(Object.keys(q1).sort(), Object.keys(want).sort(), 'K, L and V are not summed');

  const year = w.totals(w.perMonths('aar'));
  assert.equal(year.n, 6, 'the undated posting is in no period, the unknown account is');
  close(year.W, -1100, 'year W: the unknown account moves no result');
  assert.equal(w.totals([]).n, 0);
  assert.equal(w.totals([0]).n, 0, 'month 0 is in no period even when asked for');
  assert.equal(w.totals(['2']).n, 2, 'months given as texts');
  assert.equal(w.totals().n, 6, 'no list means the whole year');

  // Bank: 1000 + 1250 − 1250 − 500 + 125 (undated counts) + 40 (unknown account).
  close(w.likvidSaldo('Bank'), 665, 'Bank year');
  close(w.likvidSaldo('Bank', 12), 665, 'Bank to December');
  close(w.likvidSaldo('Bank', 1), 1000 + 1250 + 125, 'Bank to January');
  close(w.likvidSaldo('Bank', 0), 1000 + 125, 'Bank before any month');
  close(w.likvidSaldo('Kasse'), -1000, 'opening amount that is no number counts as 0');
  close(w.likvidSaldo('bank'), -125, 'names compare exactly; no such account starts at 0');
  close(w.likvidSaldo('Ingen'), 0, 'unknown name');

  close(w.acctValue('1040', [1]), 1000, '1040 January');
  close(w.acctValue('1040', w.perMonths('aar')), 1000, 'undated posting not in the year');
  close(w.acctValue('2010', [2, 3]), -1000 - 100, '2010 W, the other-year posting counts by its month');
  close(w.acctValue('9010', [3]), -500, 'balance account sums V');
  close(w.acctValue('7777', [12]), 0, 'unknown account has no result');
  close(w.acctValue(1040, [1]), 1000, 'number given as a number');
  close(w.acctValue('104', [1]), 0, 'no prefix match');
});

test('acct, grp, acctLabel and groupOrder', () => {
  const w = loadWeb();
  w.D = docWith([konto('1010', 'Indtægt', 'Ingen moms', 'OMS'), { ...konto('1010', 'Udgift', 'Ingen moms'), navn: 'Dublet' }]);
  w.D.konti[0].navn = 'Kontingenter';
  assert.equal(w.acct('1010').navn, 'Kontingenter');
  assert.equal(w.acct(1010).navn, 'Kontingenter', 'compared as text');
  assert.equal(w.acct('9999'), null);
  assert.equal(w.acct(undefined), null);
  assert.equal(w.acctLabel(w.acct('1010')), '1010 · Kontingenter');
  assert.equal(w.acctLabel(null), '');
  assert.equal(w.grp('KKO').navn, 'Faste');
  assert.equal(w.grp('XYZ'), null);
  assert.deepEqual([w.groupOrder('OMS'), w.groupOrder('KKO'), w.groupOrder('BAL'), w.groupOrder('XYZ')], [0, 1, 2, 0]);
});

test('sortedAccts orders by group position, then by number with digit runs as numbers', () => {
  const w = loadWeb();
  w.D = docWith([
    konto('9010', 'Udgift', 'Ingen moms', 'BAL'),
    konto('10100', 'Udgift', 'Ingen moms'),
    konto('1010', 'Udgift', 'Ingen moms'),
    konto('900', 'Udgift', 'Ingen moms'),
    konto('2000', 'Indtægt', 'Ingen moms', 'OMS'),
    konto('100', 'Udgift', 'Ingen moms', 'UKENDT'), // no such group: counts as the first
  ]);
  w.D.grupper.reverse(); // BAL, KKO, OMS
  const before = w.D.konti.slice();
  const sorted = w.sortedAccts();
  assert.deepEqual(sorted.map((a) => a.nr), ['100', '9010', '900', '1010', '10100', '2000']);
  assert.notEqual(sorted, w.D.konti, 'a new list');
  assert.deepEqual(w.D.konti, before, 'the chart itself keeps its order');
});

test('account numbers compare as a Danish collator with digit runs as numbers would', () => {
  const w = loadWeb();
  const coll = new Intl.Collator('da-DK', { numeric: true });
  const nrs = ['900', '0900', '1010', '10100', '9', '09', '0', '00', '', '12345678901234567890', '12345678901234567891',
    '99999999999999999999', '1010a', '1010-2', 'Ø1', 'Å1', 'AE', 'Æ', 'b', 'B', '2.5', ' 7'];
  const sign = (v) => Math.sign(v);
  for (const a of nrs) {
    for (const b of nrs) assert.equal(sign(w.acctNrCompare(a, b)), sign(coll.compare(a, b)), `${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
  }
});

test('nextBilag follows the start number and the highest voucher', () => {
  const w = loadWeb();
  const cases = [
    ['start 100, vouchers to 57', 100, [3, 57], 100],
    ['start 100, vouchers to 150', 100, [150, 7], 151],
    ['start 100, no postings', 100, [], 100],
    ['no start, no postings', undefined, [], 1],
    ['start 0 counts as 1', 0, [], 1],
    ['start not a number', 'abc', [4], 5],
    ['start as text', '20', [4], 20],
    ['voucher not a number', 1, ['x', 2], 3],
  ];
  for (const [what, startBilag, bilag, want] of cases) {
    w.D = docWith([], bilag.map((b, i) => ({ id: i + 1, bilag: b })));
    w.D.settings.startBilag = startBilag;
    assert.equal(w.nextBilag(), want, what);
  }
});

test('nextId is one above the highest id; a file without a record gives a deleted top id again', () => {
  const w = loadWeb();
  const cases = [
    [[], 1],
    [[1, 2, 3], 4],
    [[7, 2], 8],
    [['x', 3], 4],
    [['5'], 6],
  ];
  for (const [ids, want] of cases) {
    w.D = docWith([], ids.map((id) => ({ id, bilag: 1 })));
    assert.equal(w.nextId(), want, JSON.stringify(ids));
  }
  w.D = docWith([], [{ id: 1 }, { id: 2 }, { id: 3 }]);
  w.D.posteringer.pop();
  assert.equal(w.nextId(), 3);
  // Recorded, the deletion keeps its id (and voucher) from being given again.
  w.D = docWith([], [{ id: 1, bilag: 1 }, { id: 2, bilag: 2 }, { id: 3, bilag: 3 }]);
  w.sletPostering(w.D.posteringer[2]);
  assert.deepEqual([w.nextId(), w.nextBilag()], [4, 4]);
});

test('periods and the reference lists', () => {
  const w = loadWeb();
  assert.deepEqual(Array.from(w.PERIODER, (p) => p.key),
    ['aar', 'q1', 'q2', 'q3', 'q4', 'h1', 'h2', 'm1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8', 'm9', 'm10', 'm11', 'm12']);
  const months = (k) => Array.from(w.perMonths(k));
  assert.deepEqual(months('aar'), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  assert.deepEqual(months('q3'), [7, 8, 9]);
  assert.deepEqual(months('h2'), [7, 8, 9, 10, 11, 12]);
  assert.deepEqual(months('m11'), [11]);
  assert.deepEqual(months('nope'), months('aar'));
  assert.deepEqual(months(undefined), months('aar'));
  assert.equal(w.perName('q1'), '1. kvartal');
  assert.equal(w.perName('h1'), '1. halvår');
  assert.equal(w.perName('m3'), 'Marts');
  assert.equal(w.perName('nope'), 'Hele året');
  w.perMonths('q1').push(4);
  assert.deepEqual(months('q1'), [1, 2, 3], 'a caller cannot change a period');

  assert.equal(w.MK.length, 11);
  assert.equal(w.MK[7], 'Købsmoms EU (Vare)');
  assert.equal(w.MDR.length, 12);
  assert.deepEqual(Array.from(w.SECTIONS, (s) => [s.id, s.linje, s.total]), [
    ['OMS', null, false], ['VO', 'Dækningsbidrag', false], ['SFO', 'Markedsføringsbidrag', false],
    ['KKO', 'Indtjeningsbidrag', false], ['AFS', 'Driftsresultat', false], ['FIN', null, false],
    ['EKS', 'Nettoresultat', true],
  ]);
});
