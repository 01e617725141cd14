// Reports printed for the board meeting, read back from the PDF: whole
// names, the title once, headings with their lines, the association, the
// report and "Side n af m" on every page, signature lines, and the VAT
// return's months on the page they belong to.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost, launchBrowser, openApp, goTo } = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);

// A full year: every account booked every month, a budget on every account.
function fullYear() {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Boldklubben Frem', aar: 2024, cvr: '12345678' })));
  d.settings.budget = true;
  d.budget = {};
  d.konti.forEach((a, i) => { if (a.gruppe !== 'BAL') d.budget[a.nr] = 1000 * (i + 1); });
  d.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  d.konti.find((a) => a.nr === '4010').momskode = 'Købsmoms';
  let id = 1;
  for (let m = 1; m <= 12; m++) {
    for (const a of d.konti) {
      d.posteringer.push({ id, bilag: id, dato: `2024-${String(m).padStart(2, '0')}-15`, konto: a.nr, modkonto: 'Bank',
        beloeb: 100 + id, momssats: a.momskode === 'Ingen moms' ? 0 : 25, tekst: 'Post ' + id });
      id++;
    }
  }
  return d;
}

let browser;
let host;
let page;
let tmp;
test.before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-print-'));
  browser = await launchBrowser();
  host = await startHost({ years: { 2024: fullYear() } });
  page = await openApp(browser, host);
});
test.after(async () => {
  if (browser) await browser.close();
  if (host) await host.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
});

// The view printed as the app prints it; the text of each page.
async function printed(view) {
  await goTo(page, '#' + view);
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  const file = path.join(tmp, view + '.pdf');
  await page.pdf({ path: file, preferCSSPageSize: true });
  const n = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
  const pages = [];
  for (let i = 1; i <= n; i++) {
    pages.push(execFileSync('pdftotext', ['-layout', '-f', String(i), '-l', String(i), file, '-'], { encoding: 'utf8' }));
  }
  const size = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }));
  return { pages, all: pages.join('\n'), width: Number(size[1]), height: Number(size[2]) };
}

function everyPageCarries(doc, report) {
  doc.pages.forEach((text, i) => {
    assert.match(text, /Boldklubben Frem · CVR 12345678/, `page ${i + 1}: the association`);
    assert.ok(text.includes(report), `page ${i + 1}: the report "${report}"`);
    assert.match(text, new RegExp(`Side ${i + 1} af ${doc.pages.length}`), `page ${i + 1}: the page number`);
  });
}

test('the budget prints on A4 portrait with whole names and its title once', async () => {
  const doc = await printed('budget');
  assert.ok(Math.abs(doc.width - 595) < 2 && Math.abs(doc.height - 842) < 2, `A4 portrait, not ${doc.width} x ${doc.height}`);
  assert.ok(doc.pages.length >= 2, 'the test needs more than one page');
  everyPageCarries(doc, 'Budget 2024');
  // Names wrap rather than being cut.
  assert.ok(!doc.all.includes('…'), 'a name is cut');
  // A wrapped name comes back on two lines beside its figures: each word whole.
  for (const word of ['Kontingenter', 'Donationer', 'Vedligeholdelse', 'reparationer', 'Ekstraordinære', 'indtægter']) {
    assert.ok(doc.all.includes(word), `"${word}" is printed whole`);
  }
  // The screen's page title is not printed above the print header.
  assert.ok(!doc.all.includes('Budget mod faktisk bogført'));
  // Every page of a table repeats its header row.
  for (const [i, text] of doc.pages.entries()) assert.match(text, /Konto\s+Navn\s+Budget\s+Faktisk/, `page ${i + 1}: table header`);
});

test('the statements keep headings with their lines and end with signature lines', async () => {
  const doc = await printed('regnskab');
  everyPageCarries(doc, 'Regnskab · Hele året 2024');
  // Each section heading sits on the same page as its first account.
  const sections = [['Faste omkostninger', '4010 · Husleje'], ['Finansielle poster', '4610 · Bankgebyrer'],
    ['Ekstraordinære poster', '5010 · Ekstraordinære indtægter']];
  for (const [heading, first] of sections) {
    const where = doc.pages.findIndex((t) => new RegExp(heading.replace(/ /g, '\\s+'), 'i').test(t) && t.includes(first));
    assert.ok(where >= 0, `"${heading}" is printed on the page of ${first}`);
  }
  // The first page names the income statement once: its heading.
  assert.equal(doc.pages[0].match(/Resultatopgørelse/g).length, 1, 'the income statement named once on page 1');
  assert.match(doc.pages[0], /Resultatopgørelse · Hele året 2024/);
  const last = doc.pages.at(-1);
  for (const sig of ['Underskrifter', 'Sted og dato', 'Formand', 'Kasserer', 'Bestyrelsesmedlem', 'Revisor']) {
    assert.ok(last.includes(sig), `"${sig}" under the statements`);
  }
  // On screen the signature block is not shown.
  assert.equal(await page.isVisible('.signatur'), false);
});

test('the VAT return prints its twelve months together', async () => {
  const doc = await printed('moms');
  everyPageCarries(doc, 'Momsregnskab Hele året');
  const monthsOn = doc.pages.map((t) => model.MDR.filter((m) => new RegExp(`^\\s*${m}\\s`, 'm').test(t)).length);
  assert.ok(monthsOn.includes(12), `all twelve months on one page, not ${monthsOn.join(' + ')}`);
});

test('the account card prints with the association and page numbers', async () => {
  await page.evaluate(() => { ui.kk.konto = '4010'; });
  const doc = await printed('kontokort');
  everyPageCarries(doc, 'Kontokort');
  assert.match(doc.all, /4010 · Husleje/);
  assert.deepEqual(page.kivoErrors, []);
});
