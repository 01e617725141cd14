// Saving a 5 MB year through PUT /api/data as the page does (naming the
// version it last read or wrote as its basis), against the physical floor of
// the same run: the same bytes written twice with write+fsync (the year file
// and its previous copy). Also the host's resident memory with one year
// loaded, right after a burst of saves, and once the burst is over.
// Prints figures and ratios; never fails on a time.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../tests/lib/harness.js');
const { median, timedSave } = require('./lib.js');

function yearOf(bytes) {
  const postings = [];
  let i = 0;
  const base = { format: 'kivo-regnskab', version: 1, settings: { aar: 2024, forening: 'Benchmark' }, posteringer: postings };
  let text = '';
  while (text.length < bytes) {
    for (let k = 0; k < 2000; k++, i++) {
      postings.push({ id: i + 1, bilag: i + 1, dato: `2024-${String(1 + (i % 12)).padStart(2, '0')}-15`, konto: '4010',
        modkonto: 'Bank', beloeb: 1234.5, momssats: 25, tekst: `Postering nummer ${i} – husleje og lidt tekst` });
    }
    text = JSON.stringify(base);
  }
  return text;
}

// One pair of write+fsync of the bytes, as a save's year file and its copy.
function floorOnce(dir, buf) {
  const t0 = process.hrtime.bigint();
  for (const name of ['a.json', 'b.json']) {
    const fd = fs.openSync(path.join(dir, name), 'w');
    fs.writeSync(fd, buf);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
  }
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// The page names the version it last read or wrote; each save's reply names
// the next one.
let basis = '';
async function saveOnce(host, buf) {
  const r = await timedSave(host, 2024, buf, basis);
  basis = r.version;
  return r.ms;
}

function memory(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (k) => Number((status.match(new RegExp(`^${k}:\\s+(\\d+)`, 'm')) || [0, 0])[1]);
  return { rss: kb('VmRSS'), anon: kb('RssAnon'), file: kb('RssFile') };
}

(async () => {
  const body = yearOf(5 * 1000 * 1000);
  const host = await startHost({ years: { 2024: body } });
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-floor-'));
  try {
    const atStart = memory(host.proc.pid);
    const got = await fetch(host.base + '/api/data', { headers: { 'X-Token': host.token } });
    basis = got.headers.get('x-kivo-version') || '';
    await got.arrayBuffer();
    await new Promise((r) => setTimeout(r, 200));
    const loaded = memory(host.proc.pid);

    const buf = Buffer.from(body);
    for (let k = 0; k < 3; k++) { await saveOnce(host, buf); floorOnce(scratch, buf); }  // warm up
    const rounds = 31;
    const saveTimes = [], floorTimes = [];
    for (let k = 0; k < rounds; k++) {  // interleaved, so both see the same disk weather
      saveTimes.push(await saveOnce(host, buf));
      floorTimes.push(floorOnce(scratch, buf));
    }
    const save = median(saveTimes), base = median(floorTimes);
    const afterSaves = memory(host.proc.pid);
    // Once the burst is over (the host keeps its JSON reader through a 3 s
    // quiet spell), the reader's buffers go back to the system.
    await new Promise((r) => setTimeout(r, 5000));
    const settled = memory(host.proc.pid);
    console.log(`year: ${(body.length / 1e6).toFixed(2)} MB`);
    console.log(`save through PUT /api/data: ${save.toFixed(2)} ms (median of ${rounds})`);
    console.log(`floor, write+fsync twice:   ${base.toFixed(2)} ms (median of ${rounds})`);
    console.log(`ratio save/floor:           ${(save / base).toFixed(2)} (goal <= 1.2)`);
    console.log(`resident memory at start:           ${(atStart.rss / 1024).toFixed(1)} MB (own ${(atStart.anon / 1024).toFixed(1)} MB, shared libraries ${(atStart.file / 1024).toFixed(1)} MB)`);
    console.log(`resident memory with a year loaded: ${(loaded.rss / 1024).toFixed(1)} MB (own ${(loaded.anon / 1024).toFixed(1)} MB, shared libraries ${(loaded.file / 1024).toFixed(1)} MB) (goal <= 8 MB)`);
    console.log(`resident memory right after ${rounds + 3} saves: ${(afterSaves.rss / 1024).toFixed(1)} MB (own ${(afterSaves.anon / 1024).toFixed(1)} MB)`);
    console.log(`resident memory 5 s after the last save: ${(settled.rss / 1024).toFixed(1)} MB (own ${(settled.anon / 1024).toFixed(1)} MB); ` +
      `ratio to loaded ${(settled.rss / loaded.rss).toFixed(2)} (goal <= 1.5)`);
  } finally {
    await host.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
