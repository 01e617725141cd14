// The record of changes on a big year: the first load in Chromium (to "Alt
// er gemt") and a save (the whole document written, sent and stored by the
// host, from changed() to the host's answer) of a year of 20,000 postings
// with 20,000 recorded changes, against the same year without the record,
// interleaved round by round in one run against two hosts. Prints medians
// and ratios; never fails on a time.
//
//   node bench/record_of_changes.js [postings] [rounds]
'use strict';
const { startHost, launchBrowser } = require('../tests/lib/harness.js');
const { median, benchYear, noteLoadedAt, openTimed } = require('./lib.js');
const { loadWeb } = require('../tests/lib/web.js');

const N = Number(process.argv[2]) || 20000;
const ROUNDS = Number(process.argv[3]) || 9;

// The year of n postings twice: without a record, and with n recorded
// changes: the bookings of the last 80 % of its postings (the first were
// booked before the record was kept), corrections of one field of one
// posting in five (19 % of the changes) and 1 % deletions of postings kept
// whole in the record.
function years(n) {
  const { doc, rnd, posting } = benchYear(n);
  const konti = doc.konti.map((k) => k.nr);
  const rec = [];
  let t = Math.floor(Date.UTC(2024, 0, 2, 8) / 1000);
  const slet = Math.floor(n / 100);
  const ret = Math.floor(n * 0.19);
  const ny = n - slet - ret;
  doc.posteringer.forEach((p, i) => {
    t += 60 + Math.floor(rnd() * 600);
    if (i + 1 > n - ny) rec.push([t, 'ny', p.id]);
  });
  // What treasurers correct: the amount most often, then the account, the
  // text or the date.
  for (let k = 0; k < ret; k++) {
    const p = doc.posteringer[(k * 5) % n];
    t += 60;
    const felt = ['beloeb', 'beloeb', 'konto', 'tekst', 'dato'][k % 5];
    const foer = { [felt]: p[felt] };
    if (felt === 'beloeb') p.beloeb = Math.round(p.beloeb * 110) / 100;
    else if (felt === 'konto') p.konto = konti[(konti.indexOf(p.konto) + 1) % konti.length];
    else if (felt === 'tekst') p.tekst += ' (rettet)';
    else p.dato = p.dato.slice(0, 8) + '28';
    rec.push([t, 'ret', p.id, foer, { [felt]: p[felt] }]);
  }
  for (let k = 0; k < slet; k++) {
    t += 60;
    rec.push([t, 'slet', n + k + 1, posting(n + k + 1)]);
  }
  const plain = JSON.parse(JSON.stringify(doc));
  // Stored as the program stores them (model.js, noterAendring).
  const m = loadWeb(['model.js']);
  let now = 0;
  m.aendringUr = () => now * 1000;
  rec.forEach((e) => {
    now = e[0];
    m.noterAendring(doc, e[1], e[2], e[3], e[4]);
  });
  return { med: JSON.stringify(doc), uden: JSON.stringify(plain), changes: rec.length, postings: doc.posteringer.length };
}

async function main() {
  const y = years(N);
  const med = await startHost({ years: { 2024: y.med } });
  const uden = await startHost({ years: { 2024: y.uden } });
  const browser = await launchBrowser();
  try {
    await noteLoadedAt(browser.context);
    // One load and one save, timed on the page's own clock.
    const once = async (host) => {
      const { page, loadedAt: load } = await openTimed(browser, host.url);
      // The save is timed once the page has settled: the other views'
      // scripts, asked for after the first view, are in.
      await page.waitForFunction(() => senereHentet === true, null, { timeout: 120000 });
      const save = await page.evaluate(async () => {
        const t0 = performance.now();
        changed();
        await flush();
        if (dirty) throw new Error('the save failed');
        return performance.now() - t0;
      });
      await page.close();
      return { load, save };
    };
    await once(med); // warm-up of both, so neither pays for the first compile
    await once(uden);
    const r = { ml: [], ul: [], ms: [], us: [] };
    for (let i = 0; i < ROUNDS; i++) {
      const a = await once(med);
      const b = await once(uden);
      r.ml.push(a.load);
      r.ms.push(a.save);
      r.ul.push(b.load);
      r.us.push(b.save);
    }
    const m = Object.fromEntries(Object.entries(r).map(([k, v]) => [k, median(v)]));
    console.log(`year: ${y.postings} postings; with the record ${(y.med.length / 1e6).toFixed(2)} MB (${y.changes} changes), ` +
      `without ${(y.uden.length / 1e6).toFixed(2)} MB; ${ROUNDS} rounds, medians`);
    console.log(`  first load: ${m.ml.toFixed(1)} ms with, ${m.ul.toFixed(1)} ms without  ratio ${(m.ml / m.ul).toFixed(2)}`);
    console.log(`  save:       ${m.ms.toFixed(1)} ms with, ${m.us.toFixed(1)} ms without  ratio ${(m.ms / m.us).toFixed(2)}`);
  } finally {
    await browser.close();
    await med.stop();
    await uden.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
