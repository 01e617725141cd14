// The year-end reports on a big year in Chromium against the real host:
// drawing the trial balance view ("Saldobalance") and making the auditor
// package (the report, the CSV files and the invoice pages built in the
// page, sent to the host and written as a ZIP), each against the baseline of
// drawing the statements view ("Regnskab") of the same year, interleaved
// round by round in the same page. Every draw starts from a change (the
// change counter moved), as after a posting, so each pays for the derived
// values of the whole year. Prints medians and ratios; never fails on a time.
//
//   node bench/reports.js [postings] [rounds]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, launchBrowser, openApp } = require('../tests/lib/harness.js');
const { median, benchYear } = require('./lib.js');

const N = Number(process.argv[2]) || 20000;
const ROUNDS = Number(process.argv[3]) || 9;

// Deterministic, so every run draws the same year: postings on every
// account (some with VAT), transfers between the liquid accounts, and 200
// invoices, half of them paid.
function yearDoc(n) {
  const { doc } = benchYear(n, { moms: 25 });
  doc.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  doc.konti.find((a) => a.nr === '2010').momskode = 'Købsmoms';
  const likvide = doc.likvide.map((l) => l.navn);
  doc.posteringer.forEach((p, i) => {
    if (i % 50 !== 7) return;
    p.konto = '';
    p.tilLikvid = likvide[(Math.max(0, likvide.indexOf(p.modkonto)) + 1) % likvide.length];
  });
  doc.fakturaer = [];
  for (let f = 1; f <= 200; f++) {
    const inv = { nr: f, dato: '2024-03-01', forfald: '2024-03-15', kunde: { navn: 'Kunde ' + f, adresse: 'Vej ' + f, email: '', cvr: '' },
      linjer: [{ tekst: 'Leje', antal: 2, pris: 625, konto: '1050' }, { tekst: 'Kontingent', antal: 1, pris: 300, konto: '1010' }], note: '' };
    if (f % 2) inv.betalt = { dato: '2024-03-20', modkonto: 'Bank', bilag: f, ids: [] };
    doc.fakturaer.push(inv);
  }
  return JSON.stringify(doc);
}

async function main() {
  const fake = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-bench-bin-'));
  fs.writeFileSync(path.join(fake, 'xdg-open'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  const text = yearDoc(N);
  const host = await startHost({ years: { 2024: text }, env: { PATH: fake + ':' + process.env.PATH } });
  const browser = await launchBrowser();
  try {
    const page = await openApp(browser, host, '#regnskab');
    await page.waitForFunction(() => typeof VIEWS.saldobalance === 'function' && !VIEWS.saldobalance.kommer &&
      typeof revRequest === 'function', null, { timeout: 60000 });
    // One round in the page: the change counter moves before each piece, so
    // each computes the year afresh, as it would after a posting.
    const round = () => page.evaluate(async () => {
      const main = document.getElementById('main');
      const time = async (f) => {
        ver++;
        const t0 = performance.now();
        await f();
        return performance.now() - t0;
      };
      const regnskab = await time(() => VIEWS.regnskab(main));
      const saldobalance = await time(() => VIEWS.saldobalance(main));
      const pakke = await time(() => api('/api/revisorpakke', { method: 'POST', body: jsonTekst(revRequest(revTidspunkt())) }));
      return { regnskab, saldobalance, pakke };
    });
    await round(); // warm-up: neither side pays for the first compile
    const r = { regnskab: [], saldobalance: [], pakke: [] };
    for (let i = 0; i < ROUNDS; i++) {
      const x = await round();
      for (const k of Object.keys(r)) r[k].push(x[k]);
    }
    const m = Object.fromEntries(Object.entries(r).map(([k, v]) => [k, median(v)]));
    const zip = fs.readdirSync(path.join(host.dataDir, 'Revisor'))[0];
    const size = fs.statSync(path.join(host.dataDir, 'Revisor', zip)).size;
    console.log(`year: ${N} postings, ${(text.length / 1e6).toFixed(1)} MB, 200 invoices; ${ROUNDS} rounds, medians`);
    console.log(`  statements view (Regnskab), the baseline: ${m.regnskab.toFixed(1)} ms`);
    console.log(`  trial balance view (Saldobalance):        ${m.saldobalance.toFixed(1)} ms  ratio ${(m.saldobalance / m.regnskab).toFixed(2)}`);
    console.log(`  auditor package, built and written:       ${m.pakke.toFixed(1)} ms  ratio ${(m.pakke / m.regnskab).toFixed(2)}` +
      `  (ZIP ${(size / 1e6).toFixed(1)} MB)`);
  } finally {
    await browser.close();
    await host.stop();
    fs.rmSync(fake, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
