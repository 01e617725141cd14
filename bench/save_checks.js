// What the host's own checks of a save cost (the record of changes only
// grows, nothing in the closed period changes, the lock moves back only with
// an entry): saves of a year of 20,000 postings with 20,000 recorded changes
// and the whole year locked, so every posting is held to the stored year and
// the whole record is compared, against the same bytes where the checks find
// nothing to hold to (no lock, and the record's text under another key).
// Both hosts run the same binary, interleaved round by round in one run; each
// save adds one entry, as the page's do. Prints medians and the ratio; never
// fails on a time.
//
//   node bench/save_checks.js [postings] [rounds]
'use strict';
const { startHost } = require('../tests/lib/harness.js');
const { median, benchYear, timedSave } = require('./lib.js');
const { loadWeb } = require('../tests/lib/web.js');

const N = Number(process.argv[2]) || 20000;
const ROUNDS = Number(process.argv[3]) || 31;

// The year with n recorded bookings, as the program writes its record.
function year(n) {
  const { doc } = benchYear(n);
  const m = loadWeb(['model.js']);
  let now = Math.floor(Date.UTC(2024, 0, 2, 8) / 1000);
  m.aendringUr = () => now * 1000;
  doc.posteringer.forEach((p) => {
    now += 60;
    m.noterAendring(doc, 'ny', p.id);
  });
  return doc;
}

(async () => {
  const doc = year(N);
  // Held: the whole year locked, the record where the host reads it.
  const held = JSON.parse(JSON.stringify(doc));
  held.settings.laastTil = '2024-12-31';
  // Free: the same bytes, with nothing for the checks to hold to.
  const free = JSON.parse(JSON.stringify(doc));
  free.settings.laastTiX = '2024-12-31';
  free.aendringeX = free.aendringer;
  delete free.aendringer;
  const sides = [['checked', held, 'aendringer'], ['unchecked', free, 'aendringeX']];
  const hosts = [];
  for (const [name, d, key] of sides) {
    const host = await startHost({ years: { 2024: JSON.stringify(d) } });
    const got = await fetch(`${host.base}/api/data?aar=2024`, { headers: { 'X-Token': host.token } });
    await got.arrayBuffer();
    hosts.push({ name, d, key, host, basis: got.headers.get('x-kivo-version'), times: [] });
  }
  try {
    const step = async (h, timed) => {
      // One more entry, as noterAendring adds it.
      h.d[h.key] += '\n1 ret 1 [{"tekst":"a"},{"tekst":"b"}]';
      const body = Buffer.from(JSON.stringify(h.d));
      const r = await timedSave(h.host, 2024, body, h.basis);
      h.basis = r.version;
      if (timed) h.times.push(r.ms);
    };
    for (let k = 0; k < 3; k++) for (const h of hosts) await step(h, false);
    for (let k = 0; k < ROUNDS; k++) for (const h of hosts) await step(h, true);
    const [checked, unchecked] = hosts.map((h) => median(h.times));
    const bytes = JSON.stringify(held).length;
    console.log(`year: ${N} postings, ${N} recorded changes, ${(bytes / 1e6).toFixed(1)} MB; ${ROUNDS} saves each, medians`);
    console.log(`  save held to the stored year (whole year locked): ${checked.toFixed(2)} ms`);
    console.log(`  save of the same bytes with nothing to hold to:   ${unchecked.toFixed(2)} ms`);
    console.log(`  ratio: ${(checked / unchecked).toFixed(3)} (goal <= 1.1)`);
  } finally {
    for (const h of hosts) await h.host.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
