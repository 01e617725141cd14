'use strict';
// What a redraw of the dashboard costs after a change: the derived values of
// a year of 20,000 postings made afresh (ver moved) plus twelve monthly
// totals. The baseline is the least any code could do with the same
// postings: one loop that sums the amounts per month. Prints both times and
// the ratio; never fails on a time.
//
//   node bench/model_rows.js [postings] [rounds]
const { loadWeb } = require('../tests/lib/web.js');

const N = Number(process.argv[2]) || 20000;
const ROUNDS = Number(process.argv[3]) || 60;

// Small deterministic generator, so every run books the same year.
let seed = 12345;
function rnd() {
  seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
  return seed / 0x80000000;
}

// The model loaded twice: into this script's own global scope, which is how
// the page runs it (globals are plain properties), and through the test
// loader's vm context, whose global look-ups are slower than a page's.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { median } = require('./lib.js');
vm.runInThisContext(fs.readFileSync(path.join(__dirname, '..', 'web', 'model.js'), 'utf8'), { filename: 'model.js' });
const page = globalThis;
const ctx = loadWeb(['model.js']);

function buildYear(M) {
  seed = 12345;
  const konti = JSON.parse(JSON.stringify(M.KONTI_STD));
  const codes = {
    1040: 'Salgsmoms', 1050: 'Salgsmoms', 1060: 'Salgsmoms EU (Med Moms)',
    1090: 'Salgsmoms EU (Ydelser)', 2010: 'Købsmoms', 2020: 'Købsmoms',
    3020: 'Købsmoms EU (Ydelser)', 4060: 'Købsmoms EU (Vare)', 4090: 'Købsmoms Udland (Ydelser)',
    4040: ' Købsmoms ', 1030: 'Salgsmoms Udland',
  };
  for (const a of konti) if (codes[a.nr]) a.momskode = codes[a.nr];
  const likvide = ['Bank', 'Kasse', 'MobilePay'];
  const posteringer = [];
  for (let i = 1; i <= N; i++) {
    const a = konti[Math.floor(rnd() * konti.length)];
    const m = 1 + Math.floor(rnd() * 12);
    const d = 1 + Math.floor(rnd() * 28);
    posteringer.push({
      id: i,
      bilag: i,
      dato: `2024-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`,
      konto: rnd() < 0.002 ? '7777' : a.nr,
      modkonto: likvide[Math.floor(rnd() * 3)],
      beloeb: Math.round(rnd() * 500000) / 100 * (rnd() < 0.05 ? -1 : 1),
      momssats: a.momskode === 'Ingen moms' ? 0 : 25,
      tekst: 'Postering ' + i,
    });
  }
  M.D = {
    format: 'kivo-regnskab',
    version: 1,
    settings: { aar: 2024, forening: 'Bench', startBilag: 1 },
    grupper: JSON.parse(JSON.stringify(M.GRUPPER_STD)),
    konti,
    likvide: likvide.map((navn) => ({ navn, startsaldo: 1000 })),
    posteringer,
  };
  M.resetRows();
}

let sink = 0;

function modelRound(M) {
  M.ver++;
  const list = M.rows();
  for (let m = 1; m <= 12; m++) sink += M.totals([m]).W;
  return list.length;
}

function baselineRound(M) {
  const sums = new Array(13).fill(0);
  const ps = M.D.posteringer;
  for (let i = 0; i < ps.length; i++) {
    const p = ps[i];
    sums[Number(p.dato.slice(5, 7))] += p.beloeb;
  }
  for (let m = 1; m <= 12; m++) sink += sums[m];
  return ps.length;
}

function time(fn) {
  const t0 = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t0) / 1e6;
}


// Warm up so the JIT has settled, then alternate model and baseline so that
// any drift of the machine (other work on it) hits both alike.
function measure(label, M) {
  buildYear(M);
  for (let i = 0; i < 10; i++) {
    modelRound(M);
    baselineRound(M);
  }
  const tm = [];
  const tb = [];
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < ROUNDS; i++) {
    tm.push(time(() => modelRound(M)));
    tb.push(time(() => baselineRound(M)));
  }
  const total = Number(process.hrtime.bigint() - t0) / 1e6;
  const model = median(tm);
  const base = median(tb);
  const sum = (xs) => xs.reduce((a, b) => a + b, 0);
  console.log(`${label}:`);
  console.log(`  rows() after ver++ + 12 monthly totals: median ${model.toFixed(3)} ms, mean ${(sum(tm) / ROUNDS).toFixed(3)} ms`);
  console.log(`  baseline loop summing beloeb per month: median ${base.toFixed(3)} ms, mean ${(sum(tb) / ROUNDS).toFixed(3)} ms`);
  console.log(`  ratio (medians): ${(model / base).toFixed(2)}   ratio (means): ${(sum(tm) / sum(tb)).toFixed(2)}   wall ${total.toFixed(0)} ms`);
}

console.log(`postings: ${N}, rounds: ${ROUNDS}`);
measure('page scope (as in the browser)', page);
measure('test loader vm context', ctx);
if (!Number.isFinite(sink)) console.log('(sink not finite)');
