'use strict';
// The app's first load of a year in Chromium against the real host: from the
// start of navigation until the save state says "Alt er gemt" (the document
// is fetched, parsed, the menu filled and the first view drawn).
//
// Measured twice: the usual first view of a day, a year opened as it was
// last saved in this browser (the overview's figures are remembered with the
// year file's version), and a year whose file changed elsewhere since (the
// browser's memory emptied before each load: every figure worked out anew).
//
// The baseline, measured in the same browser against the same host and
// interleaved round by round, is a bare page of the same origin that does the
// least any client must do to open the year: from the start of its own
// navigation, fetch /api/data and parse it. The ratio is app / bare page.
// Each page says on its console when it is done (bench/lib.js, openTimed):
// nothing of the test harness runs in a page while it loads, as a polling
// wait would, which cost a bare page more than the app and flattered the
// ratio. Years of 2,000 and 20,000 postings by default. Prints medians and
// ratios; never fails on a time.
//
//   node bench/first_load.js [postings[,postings…]] [rounds]
const { startHost, launchBrowser } = require('../tests/lib/harness.js');
const { median, benchYear, noteLoadedAt, openTimed, LOADED_MARK } = require('./lib.js');

const SIZES = (process.argv[2] || '2000,20000').split(',').map(Number).filter((n) => n > 0);
const ROUNDS = Number(process.argv[3]) || 21;

// Deterministic, so every run opens the same year.
function yearDoc(n) {
  return JSON.stringify(benchYear(n).doc);
}

// The bare page: the host's own reply to a path it does not know (404, a
// few bytes) with a script that the browser runs as the page is made: it
// fetches and parses the year, then notes the time on the page's own clock
// (milliseconds since its navigation started) and says it on the console as
// the app's pages do. So it is of the app's origin, with the same connection
// rules, token and host, and nothing stands between the page and the host:
// no routing by Playwright, which holds every request until the test
// process has answered it, and no proxy.
const BARE_PATH = '/bench-bar-side';
function bareScript({ path, mark }) {
  if (location.pathname !== path) return;
  fetch('/api/data?t=' + encodeURIComponent(new URLSearchParams(location.search).get('t')))
    .then((r) => r.text()).then((t) => {
      window.doc = JSON.parse(t);
      window.loadedAt = performance.now();
      console.log(mark + window.loadedAt);
    });
}

async function measure(n) {
  const text = yearDoc(n);
  const host = await startHost({ years: { 2024: text } });
  const browser = await launchBrowser();
  try {
    // Notes the moment the save state first reads "Alt er gemt".
    await noteLoadedAt(browser.context);
    await browser.context.addInitScript(bareScript, { path: BARE_PATH, mark: LOADED_MARK });
    // A load marked so starts with nothing remembered in the browser.
    await browser.context.addInitScript(() => {
      if (location.search.includes('glem=1')) localStorage.clear();
    });
    const bareUrl = host.base + BARE_PATH + '?t=' + encodeURIComponent(host.token);
    const open = async (url) => {
      const { page, loadedAt } = await openTimed(browser, url, 60000);
      await page.close();
      return loadedAt;
    };
    const coldUrl = host.url + '&glem=1';
    // One warm-up of each, so neither side pays for the first compile.
    await open(host.url);
    await open(coldUrl);
    await open(bareUrl);
    const loads = [];
    const colds = [];
    const bares = [];
    // The three take turns at going first: three identical pages loaded in
    // a fixed order differ by several per cent by their place alone.
    const kinds = [[loads, host.url], [colds, coldUrl], [bares, bareUrl]];
    for (let r = 0; r < ROUNDS; r++) {
      for (let k = 0; k < kinds.length; k++) {
        const [into, url] = kinds[(r + k) % kinds.length];
        into.push(await open(url));
      }
    }
    const load = median(loads);
    const cold = median(colds);
    const bare = median(bares);
    console.log(`year: ${n} postings, ${(text.length / 1e6).toFixed(1)} MB; ${ROUNDS} rounds, medians`);
    console.log(`  app, the year as last saved here:      ${load.toFixed(1)} ms`);
    console.log(`  app, the year changed elsewhere since: ${cold.toFixed(1)} ms`);
    console.log(`  bare page, fetch + JSON.parse:         ${bare.toFixed(1)} ms`);
    console.log(`  ratio: ${(load / bare).toFixed(2)} as last saved here, ${(cold / bare).toFixed(2)} changed elsewhere (goal <= 1.2)`);
  } finally {
    await browser.close();
    await host.stop();
  }
}

async function main() {
  for (const n of SIZES) await measure(n);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
