// The invoice view in a year of 1,000 invoices and 20,000 postings, in
// Chromium against the real host: opening the invoice list (route() on
// #faktura) and marking one invoice paid (the dialog drawn, the payment
// booked, the list drawn again), each against the journal's own redraw of
// the same year in the same page (route() on #bogforing), with layout.
// The journal is timed twice: with its caches warm (nothing changed since
// the last draw) and after a change (its rows and markup made again), which
// is what it costs after a booking. Prints medians and ratios; never fails
// on a time.
//
//   node bench/invoices.js [rounds]
'use strict';
const { startHost, launchBrowser, openApp } = require('../tests/lib/harness.js');
const { year } = require('./journal_search.js');
const { median } = require('./lib.js');

const INVOICES = 1000;
const ROUNDS = Number(process.argv[2]) || 11;

// The journal benchmark's year of 20,000 postings, with 1,000 invoices of one
// to three lines; every third one paid by postings of its own among them.
function invoiceYear() {
  const d = year();
  d.konti.find((a) => a.nr === '1040').momskode = 'Salgsmoms';
  const income = d.konti.filter((a) => a.type === 'Indtægt' && a.gruppe !== 'BAL').map((a) => a.nr);
  const names = ['Boldklubben Frem', 'Aarhus Spejderne', 'Hans Hansen', 'Kulturhuset', 'Grethe Jensen', 'Lokalrådet'];
  d.fakturaer = [];
  for (let i = 0; i < INVOICES; i++) {
    const linjer = [];
    for (let j = 0; j <= i % 3; j++) {
      linjer.push({ tekst: `Ydelse ${j + 1} på faktura ${i + 1}`, antal: 1 + (j % 2), pris: 100 + ((i * 37 + j * 11) % 2000), konto: income[(i + j) % income.length] });
    }
    const m = String(1 + (i % 12)).padStart(2, '0');
    const f = {
      nr: i + 1, dato: `2024-${m}-05`, forfald: `2024-${m}-19`,
      kunde: { navn: names[i % names.length], adresse: 'Vejen ' + (i % 90), email: '', cvr: '' }, linjer, note: '',
    };
    if (i % 3 === 0) {
      // Marked as paid by postings already in the year.
      const p = d.posteringer[i];
      p.kilde = 'faktura';
      f.betalt = { dato: p.dato, modkonto: p.modkonto, bilag: p.bilag, ids: [p.id] };
    }
    d.fakturaer.push(f);
  }
  d.settings.naesteFaktura = INVOICES + 1;
  return d;
}

// In the page: one round. Each time includes the layout of what was drawn.
async function round() {
  const layout = () => void document.body.offsetHeight;
  const main = document.getElementById('main');
  const at = (hash) => history.replaceState(null, '', hash);

  at('#bogforing');
  route();
  layout();
  let t = performance.now();
  route();
  layout();
  const journalWarm = performance.now() - t;
  // After a change the journal makes its rows and their markup again.
  ver++;
  t = performance.now();
  route();
  layout();
  const journalChanged = performance.now() - t;

  at('#faktura');
  t = performance.now();
  route();
  layout();
  const open = performance.now() - t;

  // The unpaid invoice with the highest number: the first "Betalt" button.
  const btn = main.querySelector('[data-fa="betalt"]');
  const f = D.fakturaer[+btn.closest('tr').getAttribute('data-i')];
  t = performance.now();
  const booked = markPaid(f); // what the button calls
  layout();
  const dato = document.getElementById('fpDato');
  dato.value = '15.06.2024';
  dato.dispatchEvent(new Event('input', { bubbles: true }));
  document.querySelector('#modal [data-svar="ja"]').click();
  await booked;
  layout();
  const pay = performance.now() - t;
  const ok = !!f.betalt && main.querySelector('.fak-tbl') !== null;
  // Back to the same year for the next round, untimed.
  fakFortrydBetaling(f);
  changed();
  document.getElementById('toasts').innerHTML = '';
  return { journalWarm, journalChanged, open, pay, ok };
}

const fix = (x) => x.toFixed(1).padStart(7);

async function main() {
  const host = await startHost({ years: { 2024: invoiceYear() } });
  const browser = await launchBrowser();
  try {
    const page = await openApp(browser, host, '#faktura');
    await page.waitForSelector('.fak-tbl', { timeout: 60000 });
    const m = { journalWarm: [], journalChanged: [], open: [], pay: [] };
    for (let r = 0; r < ROUNDS; r++) {
      const x = await page.evaluate(round);
      if (!x.ok) throw new Error('the payment was not booked');
      for (const k of Object.keys(m)) m[k].push(x[k]);
    }
    const jw = median(m.journalWarm);
    const jc = median(m.journalChanged);
    const op = median(m.open);
    const pay = median(m.pay);
    console.log(`invoices: ${INVOICES} invoices, 20000 postings, median of ${ROUNDS} rounds (with layout)`);
    console.log(`  journal redraw, caches warm    ${fix(jw)} ms (min ${fix(Math.min(...m.journalWarm))})`);
    console.log(`  journal redraw after a change  ${fix(jc)} ms (min ${fix(Math.min(...m.journalChanged))})`);
    console.log(`  open the invoice list          ${fix(op)} ms (min ${fix(Math.min(...m.open))})  ratio ${(op / jw).toFixed(2)}x of the warm journal (goal <= 1.5x)`);
    console.log(`  mark one invoice paid          ${fix(pay)} ms (min ${fix(Math.min(...m.pay))})  ratio ${(pay / jw).toFixed(2)}x of the warm journal, ` +
      `${(pay / jc).toFixed(2)}x of the journal after a change (goal <= 1.5x)`);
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

module.exports = { invoiceYear };
