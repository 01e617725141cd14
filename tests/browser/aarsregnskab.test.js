// Last year beside this year, and the annual report for the general
// meeting read back from its PDF page by page. The years are IF Fremad's
// 2025 (tests/lib/fremad_year.js, worked out by hand) and 2026 started from
// it, with a few postings; 2025 has an account 2026 lacks.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { browserSuite, until } = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');
const { fremadYear } = require('../lib/fremad_year.js');

const model = loadWeb(['model.js']);
const ui = browserSuite();

// 2025 with a sponsorship account of its own (1070, 2.000,00 in the bank),
// so the bank closes at 18.420,35 and the result is 8.881,28; and 2026
// started from it with a membership fee of 7.000,00 and a rent of 4.000,00.
function twoYears() {
  const y25 = fremadYear();
  y25.settings.cvr = '29403473';
  y25.konti.splice(7, 0, { nr: '1070', navn: 'Sponsorater', gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 });
  y25.posteringer.push({ id: 11, bilag: 11, dato: '2025-06-01', konto: '1070', modkonto: 'Bank', beloeb: 2000, momssats: 0, tekst: 'Sponsor' });
  const y26 = JSON.parse(JSON.stringify(model.newYearDoc(y25)));
  y26.konti = y26.konti.filter((a) => a.nr !== '1070');
  y26.posteringer = [
    { id: 1, bilag: 1, dato: '2026-01-20', konto: '1010', modkonto: 'Bank', beloeb: 7000, momssats: 0, tekst: 'Kontingenter' },
    { id: 2, bilag: 2, dato: '2026-02-01', konto: '4010', modkonto: 'Bank', beloeb: 4000, momssats: 0, tekst: 'Husleje' },
  ];
  return { 2025: y25, 2026: y26 };
}

const rowsOf = (page, sel) => page.$$eval(sel + ' table.stmt tbody tr:not(.st-head)', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

test('the income statement and the balance show last year in a column of its own', async () => {
  const { page } = await ui.open({ years: twoYears(), appJson: '{"aktivtAar": 2026}' }, '#regnskab');
  await page.waitForSelector('.rep-resultat table.stmt.sml', { timeout: 20000 });
  assert.deepEqual(await page.$$eval('.rep-resultat table.stmt thead th', (th) => th.map((t) => t.textContent)), ['', '2026', 'Sidste år']);
  const res = await rowsOf(page, '.rep-resultat');
  const line = (label) => res.find((r) => r[0] === label);
  assert.deepEqual(line('1010 · Kontingenter'), ['1010 · Kontingenter', '7.000,00', '6.000,00']);
  assert.deepEqual(line('1050 · Salg (kiosk og café)'), ['1050 · Salg (kiosk og café)', '0,00', '1.356,28']);
  // Only in 2025's chart: shown with 0 for 2026.
  assert.deepEqual(line('1070 · Sponsorater'), ['1070 · Sponsorater', '0,00', '2.000,00']);
  assert.deepEqual(line('4010 · Husleje'), ['4010 · Husleje', '-4.000,00', '0,00']);
  assert.deepEqual(line('Nettoresultat'), ['Nettoresultat', '3.000,00', '8.881,28']);
  const bal = await rowsOf(page, '.rep-balance');
  const b = (label) => bal.find((r) => r[0] === label);
  assert.deepEqual(b('Bank'), ['Bank', '21.420,35', '18.420,35']);
  assert.deepEqual(b('Egenkapital primo'), ['Egenkapital primo', '19.381,28', '10.500,00']);
  assert.deepEqual(b('Årets resultat'), ['Årets resultat', '3.000,00', '8.881,28']);
  // The outlay of 200 on 9020 is owed to the club, an asset in both years;
  // the VAT owed is 239,07 less the 150 paid on 9010.
  assert.deepEqual(b('9020 · Udlæg og mellemregning'), ['9020 · Udlæg og mellemregning', '200,00', '200,00']);
  assert.ok(bal.findIndex((r) => r[0] === '9020 · Udlæg og mellemregning') < bal.findIndex((r) => r[0] === 'Aktiver i alt'));
  assert.equal(b('9010 · Momsafregning'), undefined);
  assert.deepEqual(b('Aktiver i alt'), ['Aktiver i alt', '22.470,35', '19.470,35']);
  assert.deepEqual(b('Skyldig moms'), ['Skyldig moms', '89,07', '89,07']);
  assert.deepEqual(b('Passiver i alt'), ['Passiver i alt', '22.470,35', '19.470,35']);
  // The first year has nothing to compare with: two columns.
  await page.evaluate(() => { location.hash = '#opsaetning'; });
  await page.waitForSelector('#opsAar');
  await page.selectOption('#opsAar', '2025');
  await page.waitForFunction(() => D.settings.aar === 2025);
  await page.evaluate(() => { location.hash = '#regnskab'; });
  await page.waitForSelector('.rep-resultat table.stmt');
  assert.equal(await page.$('.rep-resultat table.stmt.sml'), null);
  assert.deepEqual(page.kivoErrors, []);
});

test('"Udskriv årsregnskab": a front page, the statements with last year, the notes and the signatures, numbered', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-aars-'));
  try {
    const { page } = await ui.open({ years: twoYears(), appJson: '{"aktivtAar": 2026}' }, '#regnskab');
    await page.waitForSelector('.rep-resultat table.stmt.sml', { timeout: 20000 });
    // The browser's print dialog is left out: the page is printed to a PDF
    // as the dialog would print it.
    await page.evaluate(() => { window.print = () => {}; });
    await page.click('button:has-text("Udskriv årsregnskab")');
    await page.waitForFunction(() => document.body.classList.contains('aars-printing'));
    await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    const file = path.join(tmp, 'aarsregnskab.pdf');
    await page.pdf({ path: file, preferCSSPageSize: true });
    const n = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
    const pages = [];
    for (let i = 1; i <= n; i++) pages.push(execFileSync('pdftotext', ['-layout', '-f', String(i), '-l', String(i), file, '-'], { encoding: 'utf8' }));
    const count = (text, what) => text.split(what).length - 1;
    assert.ok(n >= 5, `front page, statement, balance, notes and signatures, not ${n} pages`);
    // The front page: the association, its CVR, the report and the period.
    assert.match(pages[0], /IF Fremad/);
    assert.match(pages[0], /CVR 29403473/);
    assert.match(pages[0], /Årsregnskab 2026/);
    assert.match(pages[0], /Regnskabsperiode 01\.01\.2026 – 31\.12\.2026/);
    assert.equal(count(pages[0], 'IF Fremad'), 1, 'the front page names the association once');
    // Every page after it names the association and the report once, and is numbered.
    pages.forEach((text, i) => {
      assert.match(text, new RegExp(`Side ${i + 1} af ${n}`), `page ${i + 1}: its number`);
      if (i === 0) return;
      assert.equal(count(text, 'IF Fremad'), 1, `page ${i + 1}: the association once`);
      assert.equal(count(text, 'Årsregnskab 2026'), 1, `page ${i + 1}: the report once`);
    });
    const all = pages.join('\n');
    assert.match(all, /Resultatopgørelse · Hele året 2026/);
    assert.match(all, /2026\s+Sidste år/);
    assert.match(all, /Nettoresultat\s+3\.000,00\s+8\.881,28/);
    assert.match(all, /Aktiver i alt\s+22\.470,35\s+19\.470,35/);
    assert.match(all, /Passiver i alt\s+22\.470,35\s+19\.470,35/);
    assert.match(all, /Note 1 · Balancekonti/);
    assert.match(all, /9020 · Udlæg og mellemregning\s+Aktiv\s+200,00\s+0,00\s+200,00/);
    assert.ok(!/9010 · Momsafregning\s+\S+\s+-?[\d.]+,\d\d/.test(all), '9010 is in the VAT owed, not a balance account line');
    assert.match(all, /Note 2 · Skyldig moms/);
    assert.match(all, /Skyldig moms primo\s+89,07/); // 239,07 carried, 150 paid on 9010 in 2025
    assert.match(all, /Betalt \(−\) eller modtaget moms på 9010 · Momsafregning\s+0,00/);
    assert.match(all, /Skyldig moms ultimo\s+89,07/);
    for (const sig of ['Underskrifter', 'Formand', 'Kasserer', 'Revisor']) assert.match(pages.at(-1), new RegExp(sig));
    // After printing the page shows the statements again.
    await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
    await until(() => page.evaluate(() => !document.body.classList.contains('aars-printing')), 20000, 'the print mode left');
    assert.deepEqual(page.kivoErrors, []);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
