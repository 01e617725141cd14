// The auditor package with 1 GB of receipt images (incompressible, like
// photos) through POST /api/revisorpakke, against `zip -1 -r` of the same
// files in the same run; and the host's resident memory while it writes.
// Prints figures and ratios; never fails on a time.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startHost } = require('../tests/lib/harness.js');

const TOTAL = Number(process.env.KIVO_BENCH_BYTES || 1 << 30);
const FILE = 4 << 20;
const ROUNDS = Number(process.env.KIVO_BENCH_ROUNDS || 2);

function status(pid) {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
  return { rss: kb('VmRSS'), hwm: kb('VmHWM') };
}

function ms(t0) {
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// One package through the host, sampling its resident memory meanwhile.
async function hostOnce(host, body) {
  const pid = host.proc.pid;
  const before = status(pid);
  let peak = before.rss;
  const timer = setInterval(() => { peak = Math.max(peak, status(pid).rss); }, 10);
  const t0 = process.hrtime.bigint();
  const res = await fetch(host.base + '/api/revisorpakke', {
    method: 'POST', headers: { 'X-Token': host.token, 'Content-Type': 'application/json' }, body,
  });
  const text = await res.text();
  const took = ms(t0);
  clearInterval(timer);
  if (res.status !== 200) throw new Error(`revisorpakke ${res.status}: ${text}`);
  const reply = JSON.parse(text);
  if (reply.mangler !== 0) throw new Error('images missing: ' + reply.mangler);
  const after = status(pid);
  return { ms: took, rssGrowthKb: Math.max(peak, after.rss) - before.rss, hwmGrowthKb: after.hwm - before.hwm, file: reply.fil };
}

// The same files with Info-ZIP at its fastest Deflate level, then flushed to
// the disk as the host flushes its package.
function zipOnce(cwd, out) {
  fs.rmSync(out, { force: true });
  const t0 = process.hrtime.bigint();
  const r = spawnSync('zip', ['-1', '-r', '-q', out, 'bilag'], { cwd, stdio: 'inherit' });
  const plain = ms(t0);
  if (r.status !== 0) throw new Error('zip failed');
  const fd = fs.openSync(out, 'r');
  fs.fsyncSync(fd);
  fs.closeSync(fd);
  return { plain, synced: ms(t0) };
}

const min = (xs) => Math.min(...xs);

async function main() {
  const fake = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-bench-bin-'));
  fs.writeFileSync(path.join(fake, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  const host = await startHost({ env: { PATH: fake + ':' + process.env.PATH } });
  const zipDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-bench-zip-'));
  try {
    const dir = path.join(host.dataDir, 'bilag', '2024');
    fs.mkdirSync(dir, { recursive: true });
    const bilag = [];
    for (let i = 1, left = TOTAL; left > 0; i++, left -= FILE) {
      fs.writeFileSync(path.join(dir, `bilag-${i}.jpg`), crypto.randomBytes(Math.min(FILE, left)));
      bilag.push({ fra: `2024/bilag-${i}.jpg`, til: `bilag/2024_bilag-${i}.jpg` });
    }
    const body = JSON.stringify({
      navn: 'Revisorpakke Benchmark 2024',
      filer: [{ navn: 'LÆS MIG.txt', indhold: 'Benchmark\r\n' }],
      bilag,
    });
    // Read every image once so neither side pays for the first disk read.
    for (const f of fs.readdirSync(dir)) fs.readFileSync(path.join(dir, f));

    const hostRuns = [], zipRuns = [];
    for (let r = 0; r < ROUNDS; r++) {
      hostRuns.push(await hostOnce(host, body));
      zipRuns.push(zipOnce(host.dataDir, path.join(zipDir, 'baseline.zip')));
    }
    const hostMs = min(hostRuns.map((x) => x.ms));
    const zipPlain = min(zipRuns.map((x) => x.plain));
    const zipSynced = min(zipRuns.map((x) => x.synced));
    const growth = Math.max(...hostRuns.map((x) => x.rssGrowthKb)) / 1024;
    const hwm = Math.max(...hostRuns.map((x) => x.hwmGrowthKb)) / 1024;
    const mb = TOTAL / (1 << 20);
    console.log(`receipt images: ${bilag.length} files, ${mb.toFixed(0)} MiB; rounds: ${ROUNDS}`);
    console.log(`host package:        ${hostMs.toFixed(0)} ms (${(mb / hostMs * 1000).toFixed(0)} MiB/s), size ${fs.statSync(hostRuns[0].file).size} bytes`);
    console.log(`zip -1 -r:           ${zipPlain.toFixed(0)} ms; with fsync ${zipSynced.toFixed(0)} ms`);
    console.log(`ratio host / zip -1 (both flushed to disk): ${(hostMs / zipSynced).toFixed(2)} (goal ≤ 1.20)`);
    console.log(`ratio host / zip -1 (zip not flushed):      ${(hostMs / zipPlain).toFixed(2)}`);
    console.log(`host resident memory growth while writing: ${growth.toFixed(1)} MiB (VmHWM +${hwm.toFixed(1)} MiB; goal ≤ 20)`);
  } finally {
    await host.stop();
    fs.rmSync(zipDir, { recursive: true, force: true });
    fs.rmSync(fake, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
