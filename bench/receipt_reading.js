#!/usr/bin/env node
// Quality of receipt reading: every image of bench/receipt_reading/ goes
// through text recognition (tesseract with Danish, as the host runs it) and
// the client's reader (Bilag.parse); the script prints how many dates, totals
// and VAT amounts came out right, for the clean images and the poor photos.
//
// The baseline is the plain recognition the host does today. Beside it the
// same images are read with other page layouts and with a cleaned-up copy of
// the image (grey, stretched contrast, enlarged), and each figure is printed
// as a ratio against the baseline, so one can tell what is worth doing before
// recognition.
//
//   node bench/receipt_reading.js            all ways
//   node bench/receipt_reading.js --quick    the baseline only
//   KIVO_BIN=build/kivo-regnskab node bench/receipt_reading.js --host
//                                            also through the real host's /api/ocr
//
// The images are made by tests/fixtures/kvitteringer/make.js --bench.
'use strict';
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');
const Bilag = require('../web/bilag.js');

const run = promisify(execFile);
const DIR = path.join(__dirname, 'receipt_reading');
const CONVERT = '/usr/bin/convert';
const YEAR = 2024;

// One way of reading: how the image is prepared and how tesseract is asked.
const WAYS = [
  { name: 'som værten i dag (tesseract -l dan)', prep: null, args: [] },
  { name: 'tesseract --psm 4 (én spalte)', prep: null, args: ['--psm', '4'] },
  { name: 'tesseract --psm 6 (én tekstblok)', prep: null, args: ['--psm', '6'] },
  { name: 'gråt, kontrast, 2x + --psm 4', prep: ['-colorspace', 'Gray', '-resize', '200%', '-contrast-stretch', '1%x30%'], args: ['--psm', '4'] },
  { name: 'gråt, kontrast, 2x + --psm 6', prep: ['-colorspace', 'Gray', '-resize', '200%', '-contrast-stretch', '1%x30%'], args: ['--psm', '6'] },
];

async function recognise(img, way, tmp) {
  let file = img;
  if (way.prep) {
    file = path.join(tmp, path.basename(img, '.jpg') + '-' + Math.random().toString(36).slice(2) + '.png');
    await run(CONVERT, [img, ...way.prep, file]);
  }
  const { stdout } = await run('tesseract', [file, 'stdout', '-l', 'dan', ...way.args],
    { env: { ...process.env, OMP_THREAD_LIMIT: '1' }, maxBuffer: 1 << 20 });
  return stdout.split('\n').map((s) => s.trim()).filter(Boolean);
}

// Runs fn over items, two at a time (the machine's cores).
async function pool(items, fn) {
  const out = new Array(items.length);
  let next = 0;
  async function worker() {
    while (next < items.length) {
      const i = next++;
      out[i] = await fn(items[i], i);
    }
  }
  await Promise.all([worker(), worker()]);
  return out;
}

function score(facit, results) {
  const s = { clean: { n: 0, dato: 0, beloeb: 0, moms: 0, alle: 0 }, poor: { n: 0, dato: 0, beloeb: 0, moms: 0, alle: 0 }, wrong: [] };
  for (const [name, want] of Object.entries(facit)) {
    const r = results[name];
    const g = want.daarlig ? s.poor : s.clean;
    g.n++;
    const ok = { dato: r.dato === want.dato, beloeb: r.beloeb === want.beloeb, moms: r.moms === want.moms };
    for (const k of Object.keys(ok)) if (ok[k]) g[k]++;
    if (ok.dato && ok.beloeb && ok.moms) g.alle++;
    else s.wrong.push(`${name}: ${['dato', 'beloeb', 'moms'].filter((k) => !ok[k]).map((k) => `${k} ${JSON.stringify(r[k])} (rigtigt ${JSON.stringify(want[k])})`).join(', ')}`);
  }
  return s;
}

const total = (s, k) => s.clean[k] + s.poor[k];

async function viaHost(names) {
  const { startHost } = require('../tests/lib/harness.js');
  const host = await startHost();
  try {
    const results = {};
    for (const name of names) {
      const up = await fetch(`${host.base}/api/upload?t=${host.token}`, { method: 'POST', body: fs.readFileSync(path.join(DIR, name)) });
      const { fil } = await up.json();
      const r = await fetch(`${host.base}/api/ocr?t=${host.token}&f=${encodeURIComponent(fil)}`, { method: 'POST' });
      if (r.status !== 200) throw new Error(`/api/ocr ${r.status}: ${await r.text()}`);
      results[name] = Bilag.parse((await r.json()).linjer || [], { year: YEAR });
    }
    return results;
  } finally {
    await host.stop();
  }
}

async function main() {
  const facit = JSON.parse(fs.readFileSync(path.join(DIR, 'facit.json'), 'utf8'));
  const names = Object.keys(facit);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-bench-ocr-'));
  const ways = process.argv.includes('--quick') ? WAYS.slice(0, 1) : WAYS.slice();
  const rows = [];
  try {
    for (const way of ways) {
      const t0 = process.hrtime.bigint();
      const lines = await pool(names, (n) => recognise(path.join(DIR, n), way, tmp));
      const secs = Number(process.hrtime.bigint() - t0) / 1e9;
      const results = {};
      names.forEach((n, i) => { results[n] = Bilag.parse(lines[i], { year: YEAR }); });
      rows.push({ name: way.name, s: score(facit, results), secs });
    }
    if (process.argv.includes('--host')) {
      const t0 = process.hrtime.bigint();
      const results = await viaHost(names);
      rows.push({ name: 'gennem værtens /api/ocr', s: score(facit, results), secs: Number(process.hrtime.bigint() - t0) / 1e9 });
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }

  const base = rows[0].s;
  const c = base.clean.n;
  const p = base.poor.n;
  console.log(`Aflæsning af ${c + p} bilag (${c} rene, ${p} dårlige fotos); rigtige felter, rene + dårlige:`);
  for (const r of rows) {
    const f = (k) => `${r.s.clean[k]}/${c} + ${r.s.poor[k]}/${p}`;
    const ratio = total(base, 'alle') ? (total(r.s, 'alle') / total(base, 'alle')).toFixed(2) : '–';
    console.log(`- ${r.name}: dato ${f('dato')}, beløb ${f('beloeb')}, moms ${f('moms')}; ` +
      `alle tre rigtige ${f('alle')} (${ratio}x grundlinjen); ${r.secs.toFixed(1)} s`);
  }
  for (const r of rows) {
    if (!r.s.wrong.length) continue;
    console.log(`\nForkert med "${r.name}":`);
    for (const w of r.s.wrong) console.log('  ' + w);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
