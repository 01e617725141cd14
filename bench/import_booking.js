// Booking 2,000 bank statement lines into a year that already holds 20,000
// postings, in Chromium against the real host: the time from the click on
// "Bogfør" in the confirmation to the save state saying the year is saved
// ("Gemt …", after the whole document went to the host), against the
// model's own full recalculation of the year (rowsOf) in the same page as
// the baseline. Also prints the time from picking the file to the review
// table. Prints medians and ratios; never fails on a time.
'use strict';
const { startHost, launchBrowser, openApp } = require('../tests/lib/harness.js');
const { year } = require('./journal_search.js');
const { median } = require('./lib.js');

const LINES = 2000;
const ROUNDS = 5;

// A Danish bank's CSV: semicolons, dd-mm-yyyy, 1.234,56. Texts that the
// rules and the receipt reader know, and some that no rule knows.
function statement() {
  const texts = [['Kontingent', 1], ['Tilskud fra kommunen', 1], ['Dankort-køb NETTO', -1], ['Husleje', -1],
    ['Gebyr', -1], ['Circle K', -1], ['Overførsel til kasserer', -1], ['MobilePay salg kiosk', 1]];
  const lines = ['Dato;Tekst;Beløb;Saldo'];
  let saldo = 50000;
  for (let i = 0; i < LINES; i++) {
    const [t, sign] = texts[i % texts.length];
    const amount = sign * (1000 + ((i * 7919) % 250000)) / 100 + sign * 0.07; // ends in 7 øre: no posting of the year matches
    saldo += amount;
    const d = `${String(1 + (i % 28)).padStart(2, '0')}-${String(1 + (i % 12)).padStart(2, '0')}-2024`;
    const kr = (v) => {
      const s = Math.abs(v).toFixed(2).split('.');
      return (v < 0 ? '-' : '') + s[0].replace(/\B(?=(\d{3})+(?!\d))/g, '.') + ',' + s[1];
    };
    lines.push(`${d};${t} ${1 + (i % 40)};${kr(amount)};${kr(saldo)}`);
  }
  return Buffer.from(lines.join('\r\n') + '\r\n', 'latin1');
}

// In the page: confirm the booking (timed until saved and until the
// journal is drawn), then the baseline, rowsOf of the booked year.
async function bookAndTime() {
  const state = document.getElementById('saveState');
  const t0 = performance.now();
  let journal = 0;
  const saved = new Promise((resolve) => {
    const check = () => {
      if (!journal && document.getElementById('bogForm')) journal = performance.now() - t0;
      if (/^Gemt /.test(state.textContent) && !dirty) {
        obs.disconnect();
        resolve(performance.now() - t0);
      }
    };
    const obs = new MutationObserver(check);
    obs.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  // The import's own step, inside the click: the postings and the memory.
  let own = 0;
  const book = window.bookImport;
  window.bookImport = function (imp) {
    const t = performance.now();
    const n = book(imp);
    own = performance.now() - t;
    return n;
  };
  document.querySelector('#modal [data-svar="ja"]').click();
  const booked = await saved;
  window.bookImport = book;
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
  const base = [];
  for (let i = 0; i < 7; i++) {
    const t = performance.now();
    rowsOf(D, null);
    base.push(performance.now() - t);
  }
  // What any change of this year costs to save, for comparison: one
  // posting's text changed, saved at once.
  const edit = [];
  for (let i = 0; i < 3; i++) {
    const t = performance.now();
    D.posteringer[0].tekst = 'Rettet ' + i;
    changed();
    await flush();
    edit.push(performance.now() - t);
  }
  return { booked, journal, own, rowsOf: median(base), edit: median(edit), postings: D.posteringer.length };
}


async function main() {
  const doc = year();
  const file = { name: 'kontoudtog.csv', mimeType: 'text/csv', buffer: statement() };
  const browser = await launchBrowser();
  const booked = [];
  const base = [];
  const journal = [];
  const review = [];
  const own = [];
  const edit = [];
  let postings = 0;
  try {
    for (let r = 0; r < ROUNDS; r++) {
      const host = await startHost({ years: { 2024: doc } });
      try {
        const page = await openApp(browser, host, '#import');
        await page.waitForSelector('#impDrop', { timeout: 60000 });
        const t = Date.now();
        await page.setInputFiles('#impFile', file);
        await page.waitForSelector('#impBody tr[data-n]', { timeout: 60000 });
        review.push(Date.now() - t);
        // Lines no rule knows get one account for all.
        await page.fill('#impBulk', '4190');
        await page.click('[data-act="bulk"]');
        await page.waitForFunction(() => !document.getElementById('impBook').disabled);
        await page.click('#impBook');
        await page.waitForSelector('#modal .dlg');
        const m = await page.evaluate(bookAndTime);
        booked.push(m.booked);
        base.push(m.rowsOf);
        journal.push(m.journal);
        own.push(m.own);
        edit.push(m.edit);
        postings = m.postings;
        if (page.kivoErrors.length) console.log('page errors:', page.kivoErrors.map(String));
        await page.close();
      } finally {
        await host.stop();
      }
    }
  } finally {
    await browser.close();
  }
  const b = median(booked);
  const f = median(base);
  console.log(`import_booking: ${LINES} lines into ${doc.posteringer.length} postings (${postings} after), median of ${ROUNDS} rounds`);
  console.log(`  file picked -> review table        ${String(median(review)).padStart(6)} ms`);
  console.log(`  click -> journal drawn             ${median(journal).toFixed(1).padStart(6)} ms`);
  console.log(`  click -> "Gemt" (saved on host)    ${b.toFixed(1).padStart(6)} ms (min ${Math.min(...booked).toFixed(1)})`);
  console.log(`    of which the import's own step ${median(own).toFixed(1).padStart(6)} ms`);
  console.log(`  rowsOf of the booked year          ${f.toFixed(1).padStart(6)} ms (min ${Math.min(...base).toFixed(1)})`);
  console.log(`  saving a one-posting change        ${median(edit).toFixed(1).padStart(6)} ms`);
  console.log(`  ratio booking / full recalculation ${(b / f).toFixed(1).padStart(6)}x`);
  console.log(`  ratio import's own step / rowsOf   ${(median(own) / f).toFixed(2).padStart(6)}x`);
  console.log(`  ratio booking / one-change save    ${(b / median(edit)).toFixed(2).padStart(6)}x`);
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
