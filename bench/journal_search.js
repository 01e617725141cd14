// One search keystroke in the journal with 20,000 postings, in Chromium,
// against the floor of the same run: setting the very markup that the
// keystroke produced into the same element, replacing the same old content.
// The difference is what the journal itself adds (filtering, building the
// markup, the sum bar). The list draws only the rows in view, so the markup
// is small and the filter pass over the year is most of the keystroke.
// Prints medians and ratios; never fails on a time.
'use strict';
const { startHost, launchBrowser, openApp } = require('../tests/lib/harness.js');
const { loadWeb } = require('../tests/lib/web.js');
const { median } = require('./lib.js');

const N = 20000;
const ROUNDS = 11;

function year() {
  const w = loadWeb(['model.js']);
  const d = JSON.parse(JSON.stringify(w.newDocument({ forening: 'Benchmark', aar: 2024 })));
  d.konti.find((a) => a.nr === '4010').momskode = 'Købsmoms';
  d.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  const texts = ['Husleje', 'Kontingent', 'Kioskvarer', 'Forsikring', 'El og vand', 'Rengøring', 'Tilskud fra kommunen',
    'Porto', 'Bankgebyr', 'Gave til formanden'];
  const lik = ['Bank', 'Kasse', 'MobilePay'];
  for (let i = 0; i < N; i++) {
    const a = d.konti[i % d.konti.length];
    d.posteringer.push({
      id: i + 1, bilag: i + 1, dato: `2024-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`,
      konto: a.nr, modkonto: lik[i % 3], beloeb: Math.round(((i * 7919) % 500000) + 100) / 100,
      momssats: a.momskode === 'Ingen moms' ? 0 : 25, tekst: `${texts[i % texts.length]} ${1 + (i % 97)}`,
      ...(i % 50 === 0 ? { vedhaeft: `2024/bilag-${i + 1}.jpg` } : {}),
    });
  }
  return d;
}

// Runs in the page, one round: from search text `from` to `to` through the
// search field (timed), then the floor: the element's old markup put back and
// the new markup set again (timed). With `layout` both include the layout.
function round({ from, to, layout }) {
  const q = document.getElementById('bogQ');
  const box = document.getElementById('bogTable');
  const type = (text) => {
    q.value = text;
    q.dispatchEvent(new Event('input', { bubbles: true }));
  };
  type(from);
  const before = box.innerHTML;
  void document.body.offsetHeight;
  let t = performance.now();
  type(to);
  if (layout) void document.body.offsetHeight;
  const redraw = performance.now() - t;
  const after = box.innerHTML;
  // Postings that pass the filter, as the sum bar tells them (the list draws
  // only the rows in view).
  const shown = Number((document.getElementById('bogSum').textContent.match(/Viser (\d+)/) || [0, 0])[1]);
  box.innerHTML = before;
  void document.body.offsetHeight;
  t = performance.now();
  box.innerHTML = after;
  if (layout) void document.body.offsetHeight;
  const floor = performance.now() - t;
  type('');
  return { redraw, floor, shown };
}

const fix = (x) => x.toFixed(1).padStart(7);

async function main() {
  const host = await startHost({ years: { 2024: year() } });
  const browser = await launchBrowser();
  try {
    const page = await openApp(browser, host, '#bogforing');
    await page.waitForSelector('#bogTable tr[data-i]', { timeout: 60000 });
    console.log(`journal_search: ${N} postings, median of ${ROUNDS} rounds`);
    const cases = [
      ['first key "2" (all rows)', '', '2'],
      ['first key "h" (1 in 10)', '', 'h'],
      ['"husl" -> "husle"', 'husl', 'husle'],
      ['"husleje 4" -> "husleje 42"', 'husleje 4', 'husleje 42'],
    ];
    for (const layout of [false, true]) {
      console.log(layout ? 'with layout:' : 'script and markup only:');
      for (const [name, from, to] of cases) {
        const redraw = [];
        const floor = [];
        let shown = 0;
        for (let r = 0; r < ROUNDS; r++) {
          const m = await page.evaluate(round, { from, to, layout });
          redraw.push(m.redraw);
          floor.push(m.floor);
          shown = m.shown;
        }
        const rm = median(redraw);
        const fm = median(floor);
        console.log(`  ${name.padEnd(28)} rows ${String(shown).padStart(5)}  keystroke ${fix(rm)} ms (min ${fix(Math.min(...redraw))})` +
          `  same markup set ${fix(fm)} ms (min ${fix(Math.min(...floor))})  ratio ${(rm / fm).toFixed(2)}x` +
          ` (of minima ${(Math.min(...redraw) / Math.min(...floor)).toFixed(2)}x; goal <= 1.5x)`);
      }
    }
    if (page.kivoErrors.length) console.log('page errors:', page.kivoErrors.map(String));
  } finally {
    await browser.close();
    await host.stop();
  }
}

if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exitCode = 1;
  });
}

module.exports = { year };
