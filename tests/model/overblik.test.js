// Dashboard figures: the chart's scale and geometry and the net result.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const w = loadWeb(['model.js', 'overblik.js', 'budget.js']);

let nextPid = 1;
function post(dato, konto, beloeb, extra = {}) {
  return { id: nextPid++, bilag: nextPid, dato, konto, modkonto: 'Bank', beloeb, momssats: 0, tekst: '', ...extra };
}

function useDoc(posteringer, konti) {
  const doc = w.newDocument({ forening: 'Test', aar: 2024 });
  if (konti) doc.konti = konti;
  doc.posteringer = posteringer;
  w.D = doc;
  w.ver++;
  return doc;
}

function monthly() {
  return [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].map((m) => w.totals([m]));
}

// Arrays made inside the script context have that context's prototypes.
const plain = (v) => JSON.parse(JSON.stringify(v));
const Y = (v, top, bottom) => 12 + 220 - (v - bottom) / (top - bottom) * 220;

test('rounding up to a round number', () => {
  for (const [v, want] of [[2345, 3000], [45000, 50000], [1000, 1000], [1, 1], [999, 1000], [0.07, 0.07], [120001, 200000]]) {
    assert.equal(+w.chartRoundUp(v).toFixed(6), want, String(v));
  }
});

test('scale and labels of an empty year', () => {
  useDoc([]);
  const g = w.chartGeom(monthly(), 0);
  assert.equal(g.top, 1000);
  assert.equal(g.bottom, 0);
  assert.deepEqual(plain(g.grid.map((l) => l.label)), ['0', '250', '500', '750', '1.000']);
  assert.deepEqual(plain(g.grid.map((l) => l.y)), [232, 177, 122, 67, 12]);
  assert.equal(g.points.length, 1, 'one point at January');
  assert.equal(g.points[0].y, 232);
  assert.ok(g.months.every((m) => !m.inc && !m.exp));
  const svg = w.barChart(monthly(), 0);
  assert.ok(!svg.includes('<rect'));
  assert.match(svg, /<circle [^>]*><title>Akkumuleret Januar: 0,00 kr\.<\/title>/);
});

test('a largest month of 45.000 runs the scale to 50.000 in thousands', () => {
  useDoc([post('2024-03-10', '1010', 45000), post('2024-03-11', '4010', 20000)]);
  const mt = monthly();
  const g = w.chartGeom(mt, 3);
  assert.equal(g.top, 50000);
  assert.equal(g.bottom, 0);
  assert.deepEqual(plain(g.grid.map((l) => l.label)), ['0k', '13k', '25k', '38k', '50k']);

  // Bars of March: income left of the slot centre, expense right of it.
  const slot = 656 / 12;
  const mar = g.months[2];
  assert.equal(mar.cx, 54 + slot * 2 + slot / 2);
  assert.equal(g.bw, 16);
  assert.equal(mar.inc.x + mar.inc.w, mar.cx - 1);
  assert.equal(mar.exp.x, mar.cx + 1);
  assert.equal(mar.inc.y, Y(45000, 50000, 0));
  assert.equal(mar.inc.y + mar.inc.h, 232);
  assert.equal(mar.exp.y, Y(20000, 50000, 0));
  assert.equal(mar.abbr, 'Mar');
  assert.deepEqual(plain(g.months.map((m) => m.abbr)), ['Jan', 'Feb', 'Mar', 'Apr', 'Maj', 'Jun', 'Jul', 'Aug', 'Sep', 'Okt', 'Nov', 'Dec']);

  const svg = w.barChart(mt, 3);
  assert.match(svg, /^<svg [^>]*viewBox="0 0 720 260"[^>]*role="img" aria-label="Indtægter og udgifter pr\. måned"/);
  assert.match(svg, /<rect [^>]*rx="3"[^>]*fill="#16a34a"><title>Marts: indtægter 45\.000,00 kr\.<\/title><\/rect>/);
  assert.match(svg, /<rect [^>]*fill="#ef4444"><title>Marts: udgifter 20\.000,00 kr\.<\/title><\/rect>/);
  assert.match(svg, /<title>Akkumuleret Marts: 25\.000,00 kr\.<\/title>/);
  assert.match(svg, /<text x="46" y="236" text-anchor="end" font-size="11" fill="#64748b">0k<\/text>/);
  assert.match(svg, /<polyline fill="none" stroke="#2563eb" stroke-width="2.5" stroke-linejoin="round"/);
});

test('a cumulative loss of 2.345 gives a bottom of -3.000 with bars on the zero line', () => {
  useDoc([post('2024-01-05', '1010', 155), post('2024-02-05', '4010', 900), post('2024-03-05', '4010', 900),
    post('2024-04-05', '4010', 700)]);
  const g = w.chartGeom(monthly(), 4);
  assert.equal(g.top, 1000);
  assert.equal(g.bottom, -3000);
  assert.deepEqual(plain(g.grid.map((l) => l.label)), ['-3k', '-2k', '-1k', '0k', '1k']);
  assert.equal(g.zero, Y(0, 1000, -3000));
  assert.ok(g.zero > 12 && g.zero < 232);
  const feb = g.months[1];
  assert.equal(feb.exp.y + feb.exp.h, g.zero, 'expense bar stands on the zero line');
  assert.equal(g.months[0].inc.y + g.months[0].inc.h, g.zero);
  assert.equal(g.points[3].v, -2345);
  assert.equal(g.points[3].y, Y(-2345, 1000, -3000));
  assert.ok(g.points.every((p) => p.y >= 12 && p.y <= 232), 'the line stays inside the plot');
});

test('a small span labels whole kroner', () => {
  useDoc([post('2024-01-05', '1010', 2345)]);
  const g = w.chartGeom(monthly(), 1);
  assert.equal(g.top, 3000);
  assert.deepEqual(plain(g.grid.map((l) => l.label)), ['0', '750', '1.500', '2.250', '3.000']);
});

test('the cumulative line stops at the last month while bars cover the year', () => {
  useDoc([post('2024-02-01', '1010', 100), post('2024-05-20', '4010', 40), post('2024-05-21', '1010', 10)]);
  const all = w.rows();
  const last = all.reduce((mx, r) => Math.max(mx, r.c.m), 0);
  assert.equal(last, 5);
  const g = w.chartGeom(monthly(), last);
  assert.deepEqual(plain(g.points.map((p) => p.m)), [1, 2, 3, 4, 5]);
  assert.deepEqual(plain(g.points.map((p) => p.v)), [0, 100, 100, 100, 70]);
  assert.equal(g.months.length, 12);
  const svg = w.barChart(monthly(), last);
  assert.equal((svg.match(/<circle /g) || []).length, 5);
  assert.equal((svg.match(/>Dec<\/text>/g) || []).length, 1);
});

test('a month with negative income draws no income bar', () => {
  useDoc([post('2024-04-01', '1010', 100), post('2024-04-02', '1010', -300)]);
  const mt = monthly();
  assert.equal(mt[3].S, -200);
  const g = w.chartGeom(mt, 4);
  assert.equal(g.months[3].inc, null);
  assert.ok(!w.barChart(mt, 4).includes('April: indtægter'));
});

test('netto adds opening amounts only when the period holds January', () => {
  const konti = [
    { nr: '1010', navn: 'Kontingenter', gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 1000 },
    { nr: '4010', navn: 'Husleje', gruppe: 'KKO', type: 'Udgift', momskode: 'Ingen moms', startsaldo: -250 },
    { nr: '7000', navn: 'Andet', gruppe: 'XYZ', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 },
    { nr: '9010', navn: 'Moms', gruppe: 'BAL', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 5000 },
  ];
  useDoc([
    post('2024-01-10', '1010', 3000),
    post('2024-04-10', '4010', 1200),
    post('2024-05-01', '7000', 50),
    post('2024-06-01', '9010', 700),
    post('2024-06-01', '8888', 999), // no such account: no result
  ], konti);
  assert.equal(w.netto('aar'), 3000 - 1200 + 50 + 1000 - 250);
  assert.equal(w.netto('q2'), -1200 + 50);
  assert.equal(w.netto('q1'), 3000 + 1000 - 250);
  assert.equal(w.totals(w.perMonths('aar')).W, 3000 - 1200 + 50, 'the key figure holds no opening amounts');
});

// A year with what real files hold besides clean postings: undated and
// odd dates, numbers given as numbers, unknown accounts, balance accounts,
// amounts with VAT and cents, and ties in date and voucher.
function messyYear(n) {
  let seed = 99;
  const rnd = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
    return seed / 0x80000000;
  };
  const doc = w.newDocument({ forening: 'Test', aar: 2024 });
  const nrs = doc.konti.map((a) => a.nr).concat(['8888', 1010]);
  const dates = ['', '2024-13-01', '2024-1-5', '2023-12-31', null];
  doc.posteringer = [];
  for (let i = 0; i < n; i++) {
    const odd = rnd() < 0.05;
    doc.posteringer.push({
      id: i + 1,
      bilag: rnd() < 0.1 ? 'x' : Math.floor(rnd() * n / 3),
      dato: odd ? dates[i % dates.length] : `2024-${String(1 + Math.floor(rnd() * 12)).padStart(2, '0')}-${String(1 + Math.floor(rnd() * 3)).padStart(2, '0')}`,
      konto: nrs[Math.floor(rnd() * nrs.length)],
      modkonto: rnd() < 0.5 ? 'Bank' : 'Kasse',
      beloeb: Math.round((rnd() - 0.3) * 1e6) / 100,
      momssats: rnd() < 0.3 ? 25 : 0,
      tekst: '',
    });
  }
  w.D = doc;
  w.ver++;
  return doc;
}

test('the one-pass figures of the first view equal the figures per account, per month and per liquid account', () => {
  const doc = messyYear(3000);
  doc.likvide.push({ navn: 'Bank', startsaldo: 999 }, { navn: 'Tom', startsaldo: '12,5' }); // a repeated name counts once
  w.ver++;
  const year = w.perMonths('aar');
  const tal = w.obTal(doc);
  const srw = (x) => ({ S: x.S, R: x.R, W: x.W });
  assert.deepEqual(plain(tal.t), srw(w.totals(year)));
  assert.deepEqual(plain(tal.mt), monthly().map(srw));
  for (const a of doc.konti.concat([{ nr: '8888' }, { nr: 1010 }, { nr: '404' }])) {
    assert.equal(tal.vals.get(String(a.nr)) || 0, w.acctValue(a.nr, year), `account ${a.nr}`);
  }
  for (const l of doc.likvide) assert.equal(tal.lik.get(l.navn), w.likvidSaldo(l.navn), l.navn);
  assert.equal(tal.dated, doc.posteringer.filter((p) => p.dato).length);
  assert.equal(tal.last, w.rows().reduce((mx, r) => Math.max(mx, r.c.m || 0), 0));
  assert.ok(tal.last > 12, 'a month 13 from a date as "2024-13-01" is the largest');
  for (const months of [year, [1], [2, 3], [0], []]) {
    const vals = w.acctValues(months);
    for (const a of doc.konti) assert.equal(vals.get(String(a.nr)) || 0, w.acctValue(a.nr, months), `account ${a.nr}, months ${months}`);
  }
  const perAccount = doc.konti.filter((a) => a.gruppe !== 'BAL')
    .reduce((s, a) => s + w.acctValue(a.nr, year) + (Number(a.startsaldo) || 0), 0);
  assert.equal(w.netto('aar'), perAccount);
  assert.equal(w.netto('aar', tal.vals), perAccount);
});

test('the latest postings are those a stable sort by date and voucher puts first', () => {
  const doc = messyYear(500);
  const all = w.rows();
  const sorted = all.slice().sort((x, y) => {
    const a = x.p.dato || '', b = y.p.dato || '';
    if (a !== b) {
      if (!a) return 1;
      if (!b) return -1;
      return a < b ? 1 : -1;
    }
    return (Number(y.p.bilag) || 0) - (Number(x.p.bilag) || 0);
  });
  const latest = w.obTal(doc).latest;
  assert.deepEqual(latest.map((r) => r.p.id), sorted.slice(0, 8).map((r) => r.p.id));
  assert.deepEqual(plain(latest.map((r) => r.c)), plain(sorted.slice(0, 8).map((r) => r.c)), 'with their derived values');
  doc.posteringer = doc.posteringer.slice(0, 3);
  w.ver++;
  assert.deepEqual(w.obTal(doc).latest.map((r) => r.p.id), w.rows().slice().sort((x, y) => sorted.indexOf(x) - sorted.indexOf(y)).map((r) => r.p.id),
    'fewer than eight');
  assert.deepEqual(plain(w.obTal(w.newDocument({ forening: 'Tom', aar: 2024 })).latest), []);
});

test('the overview\'s income and the income statement\'s line of that name: equal, or what lies between in the same words', () => {
  const { fremad2026 } = require('../lib/fremad_year.js');
  const r = loadWeb(['model.js', 'overblik.js', 'combo.js', 'kontoplan.js', 'rapporter.js']);
  r.D = fremad2026();
  r.ver++;
  // Every income account gives 31.212: the group "Indtægter" 31.200 and the
  // 12 of interest under "Finansielle poster".
  let tal = r.obTal(r.D);
  assert.deepEqual(plain(tal.oms), { alle: 31212, omsS: 31200, omsR: 0 });
  const f = plain(r.indtaegtForskel(tal.oms));
  assert.deepEqual(f, { gruppe: 'Indtægter', alle: 31212, oms: 31200, tekst: 'med 12,00 kr. indtægter uden for gruppen Indtægter' });
  assert.equal(plain(r.resultatLinjer('aar', false)).find((l) => l.label === 'Indtægter i alt').value, f.oms);
  // The statement says it in the overview's own words.
  assert.equal(r.indtaegtNote('aar'), '<p class="small muted no-print rep-indtaegt">Indtægter i alt er kun gruppen Indtægter. ' +
    'Overblikkets Indtægter i alt (31.212,00 kr.) er med 12,00 kr. indtægter uden for gruppen Indtægter.</p>');
  assert.equal(r.indtaegtNote('q2'), '');
  // An opening amount and a refund booked in the group count in the
  // statement's line only; each is named.
  r.D.konti.find((a) => a.nr === '1020').startsaldo = 500;
  r.D.konti.find((a) => a.nr === '1090').type = 'Udgift';
  r.D.posteringer.push({ id: 20, bilag: 20, dato: '2026-07-01', konto: '1090', modkonto: 'Bank', beloeb: 100, momssats: 0, tekst: 'Tilbagebetalt' });
  r.ver++;
  tal = r.obTal(r.D);
  const g = plain(r.indtaegtForskel(tal.oms));
  assert.equal(g.oms, 31200 - 100 + 500);
  assert.equal(g.tekst, 'med 12,00 kr. indtægter uden for gruppen Indtægter, uden 500,00 kr. startsaldi i gruppen Indtægter ' +
    'og 100,00 kr. udgifter i gruppen Indtægter');
  assert.equal(plain(r.resultatLinjer('aar', false)).find((l) => l.label === 'Indtægter i alt').value, g.oms);
  // Without any of it the two agree and nothing is said.
  r.D = fremad2026();
  r.D.posteringer = r.D.posteringer.filter((p) => p.konto !== '4620');
  r.ver++;
  assert.equal(r.indtaegtForskel(r.obTal(r.D).oms), null);
  assert.equal(r.indtaegtNote('aar'), '');
});

test('the notice of a missing second backup folder', () => {
  assert.equal(w.backupMappeBanner({}), '');
  assert.equal(w.backupMappeBanner({ backupMappe: null }), '');
  assert.equal(w.backupMappeBanner({ backupMappe: { sti: 'E:\\Kivo', findes: true } }), '');
  const b = w.backupMappeBanner({ backupMappe: { sti: 'E:\\<Kivo>', findes: false } });
  assert.match(b, /^<div class="banner warn ob-backupmappe no-print" role="status"><b>Den ekstra backupmappe findes ikke\.<\/b>/);
  assert.ok(b.includes('<code>E:\\&lt;Kivo&gt;</code>'));
});

test('figures remembered for a saved year are the figures worked out, and only for that year file and that code', async () => {
  const store = new Map();
  const localStorage = {
    getItem: (k) => (store.has(k) ? store.get(k) : null),
    setItem: (k, v) => { store.set(k, String(v)); },
  };
  const r = loadWeb(['model.js', 'overblik.js'], { localStorage });
  const { doc } = require('../../bench/lib.js').benchYear(500, { moms: 25 });
  // Amounts with øre and a transfer, so the sums are no round numbers.
  doc.posteringer[3].tilLikvid = 'Kasse';
  doc.posteringer.forEach((p, i) => { p.beloeb = Math.round(p.beloeb * 100 + i) / 100; });
  r.D = doc;
  r.dirty = false;
  r.gemtVersion = '1234-abc';
  r.INFO = { dataDir: '/data' };
  const fresh = plain(r.obTal(doc), null);
  const asPlain = (tal) => ({ ...plain(tal), vals: plain([...tal.vals]), lik: plain([...tal.lik]),
    latest: tal.latest.map((x) => [x.p.id, plain(x.c)]) });
  const first = r.obTalAf(doc);  // worked out, and remembered once drawn
  await new Promise((res) => setTimeout(res, 0));
  assert.equal(store.size, 1);
  const again = r.obTalAf(doc);  // read back
  assert.deepEqual(asPlain(again), asPlain(first));
  assert.deepEqual(plain(again.t), plain(fresh.t));
  // The year file as saved since: worked out anew.
  doc.posteringer[0].beloeb += 10;
  r.gemtVersion = '1235-abd';
  assert.equal(r.obTalAf(doc).t.R, r.obTal(doc).t.R);
  assert.notEqual(r.obTalAf(doc).t.R, again.t.R);
  // Unsaved changes, or a record of other code, are never read.
  r.dirty = true;
  store.clear();
  r.obTalAf(doc);
  await new Promise((res) => setTimeout(res, 0));
  assert.equal(store.size, 0);
  r.dirty = false;
  r.obTalAf(doc);
  await new Promise((res) => setTimeout(res, 0));
  const [key, kept] = [...store.entries()][0];
  store.set(key, kept.replace(/"k":"[^"]*"/, '"k":"anden"'));
  doc.posteringer[1].beloeb += 1;  // not what the stale record says
  assert.equal(r.obTalAf(doc).t.R, r.obTal(doc).t.R);
});
