'use strict';
// The app's first load of a year with 20,000 postings in Chromium against the
// real host: from the start of navigation until the save state says "Alt er
// gemt" (the document is fetched, parsed, the menu filled and the first view
// drawn). The baseline, measured in the same page and run, is JSON.parse of
// the very same bytes: the least any client must do to open the year.
// Prints both medians and the ratio; never fails on a time.
//
//   node bench/first_load.js [postings] [rounds]
const { loadWeb } = require('../tests/lib/web.js');
const { startHost, launchBrowser } = require('../tests/lib/harness.js');

const N = Number(process.argv[2]) || 20000;
const ROUNDS = Number(process.argv[3]) || 7;

// Deterministic, so every run opens the same year.
let seed = 4711;
function rnd() {
  seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
  return seed / 0x80000000;
}

function yearDoc() {
  const m = loadWeb(['model.js']);
  const doc = m.newDocument({ forening: 'Benchmarkforeningen', cvr: '12345678', aar: 2024, bank: '25.000,00', kasse: '1.500,00' });
  const konti = doc.konti.map((k) => k.nr);
  const likvide = doc.likvide.map((l) => l.navn);
  for (let i = 0; i < N; i++) {
    const month = 1 + Math.floor(rnd() * 12);
    const day = 1 + Math.floor(rnd() * 28);
    doc.posteringer.push({
      id: i + 1,
      bilag: i + 1,
      dato: `2024-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`,
      konto: konti[Math.floor(rnd() * konti.length)],
      modkonto: likvide[Math.floor(rnd() * likvide.length)],
      beloeb: Math.round(rnd() * 500000) / 100,
      momssats: 0,
      tekst: `Postering ${i + 1} – kontingent, husleje eller indkøb`,
    });
  }
  return JSON.stringify(doc);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

async function main() {
  const text = yearDoc();
  const host = await startHost({ years: { 2024: text } });
  const browser = await launchBrowser();
  try {
    // Notes the moment the save state first reads "Alt er gemt", on the
    // page's own clock (milliseconds since navigation started).
    await browser.context.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        const el = document.getElementById('saveState');
        if (!el) return;
        new MutationObserver((_, obs) => {
          if (el.textContent === 'Alt er gemt') {
            window.loadedAt = performance.now();
            obs.disconnect();
          }
        }).observe(el, { childList: true, characterData: true, subtree: true });
      });
    });
    const loads = [];
    const parses = [];
    for (let r = 0; r < ROUNDS; r++) {
      const page = await browser.context.newPage();
      await page.goto(host.url);
      await page.waitForFunction(() => window.loadedAt !== undefined, null, { timeout: 60000 });
      loads.push(await page.evaluate(() => window.loadedAt));
      parses.push(await page.evaluate(async () => {
        const bytes = await (await fetch('/api/data?t=' + encodeURIComponent(TOKEN))).text();
        const times = [];
        for (let i = 0; i < 5; i++) {
          const t0 = performance.now();
          JSON.parse(bytes);
          times.push(performance.now() - t0);
        }
        return times.sort((a, b) => a - b)[2];
      }));
      await page.close();
    }
    const load = median(loads);
    const parse = median(parses);
    console.log(`year: ${N} postings, ${(text.length / 1e6).toFixed(1)} MB; ${ROUNDS} rounds, medians`);
    console.log(`first load to "Alt er gemt": ${load.toFixed(1)} ms`);
    console.log(`JSON.parse of the same bytes: ${parse.toFixed(1)} ms`);
    console.log(`ratio: ${(load / parse).toFixed(1)}`);
  } finally {
    await browser.close();
    await host.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
