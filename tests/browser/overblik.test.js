// The dashboard in the real page: key figures, the group card, the chart,
// the latest postings and opening one of them in the journal.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startHost, launchBrowser, openApp, expectText, expectValue, expectEqual, waitPage } = require('../lib/harness.js');

const K = (nr, navn, gruppe, type, startsaldo = 0) => ({ nr, navn, gruppe, type, momskode: 'Ingen moms', startsaldo });
const P = (id, dato, konto, beloeb, tekst, modkonto = 'Bank') => ({ id, bilag: id, dato, konto, modkonto, beloeb, momssats: 0, tekst });

const DOC = {
  format: 'kivo-regnskab',
  version: 1,
  settings: { forening: 'Skakklubben <Løber>', cvr: '', aar: 2024, startBilag: 1 },
  grupper: [
    { id: 'OMS', navn: 'Indtægter' }, { id: 'VO', navn: 'Direkte omkostninger' }, { id: 'KKO', navn: 'Faste omkostninger' },
    { id: 'BAL', navn: 'Balancekonti' },
  ],
  konti: [
    K('1010', 'Kontingenter', 'OMS', 'Indtægt'),
    // An opening amount: part of Nettoresultat and the group row, not of "Resultat".
    K('1020', 'Donationer', 'OMS', 'Indtægt', 500),
    K('4010', 'Husleje', 'KKO', 'Udgift'),
    K('9010', 'Momsafregning', 'BAL', 'Udgift'),
  ],
  likvide: [{ navn: 'Bank', startsaldo: 1000 }, { navn: 'Kasse', startsaldo: 200 }],
  posteringer: [
    P(1, '2024-01-10', '1010', 500, 'Kontingent januar'),
    P(2, '2024-02-10', '1010', 500, 'Kontingent februar'),
    P(3, '2024-03-10', '4010', 200, 'Husleje marts'),
    P(4, '2024-04-10', '1010', 500, 'Kontingent april'),
    P(5, '2024-05-10', '4010', 200, 'Husleje maj'),
    P(6, '2024-06-10', '1010', 500, 'Kontingent juni'),
    P(7, '2024-06-10', '1010', 100, 'Ekstra juni', 'Kasse'),
    P(8, '2024-07-01', '4010', 300, 'Husleje juli'),
    P(9, '', '1010', 50, 'Uden dato'),
    P(10, '2024-01-02', '4010', 100, 'Husleje januar'),
    P(11, '2024-07-15', '9010', 400, 'Moms'),
  ],
};

let host, browser;
test.before(async () => {
  host = await startHost({ years: { 2024: DOC } });
  browser = await launchBrowser();
});
test.after(async () => {
  if (browser) await browser.close();
  if (host) await host.stop();
});

test('dashboard figures, cards and the latest postings', async () => {
  const page = await openApp(browser, host, '#overblik');
  try {
    await page.waitForSelector('.kpis .kpi');
    // The view is drawn at once: what it shows now, it shows.
    assert.equal(await page.textContent('.page-head h1'), 'Overblik');
    assert.equal(await page.textContent('.page-head .sub'), 'Skakklubben <Løber> · regnskabsår 2024');
    assert.equal(await page.getAttribute('.page-head .actions a', 'href'), '#bogforing');
    assert.equal((await page.textContent('.page-head .actions a')).trim(), '＋ Ny postering');

    const kpis = await page.$$eval('.kpi', (els) => els.map((e) => ({
      cap: e.querySelector('.cap').textContent,
      fig: e.querySelector('.fig').textContent,
      cls: e.querySelector('.fig').className,
      hint: e.querySelector('.hint').textContent,
    })));
    // Income 2.100 (the undated 50 is in no month), expense 800, result 1.300;
    // Bank 1.000 + 2.000 + 50 (undated counts) − 800 − 400 = 1.850, Kasse 300.
    assert.deepEqual(kpis.map((k) => [k.cap, k.fig, k.hint]), [
      // Each says what it counts; the income statement's "Indtægter i alt"
      // has the opening amount of 1020 too, and the hint names it.
      ['Indtægter i alt', '2.100 kr.', 'alle indtægtskonti, uden 500,00 kr. startsaldi i gruppen Indtægter · 10 posteringer'],
      ['Udgifter i alt', '800 kr.', 'alle udgiftskonti, også gebyrer og renter · ekskl. balancekonti'],
      ['Resultat', '1.300 kr.', 'indtægter i alt − udgifter i alt'],
      ['Likvide beholdninger', '2.150 kr.', 'Bank, Kasse'],
    ]);
    assert.match(kpis[2].cls, /\bpos\b/);

    const groups = await page.$$eval('.ob-groups tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(groups, [
      ['Indtægter', '2.600,00'],
      ['Direkte omkostninger', '0,00'],
      ['SFO', '0,00'],
      ['Faste omkostninger', '-800,00'],
      ['AFS', '0,00'],
      ['FIN', '0,00'],
      ['EKS', '0,00'],
      ['Nettoresultat', '1.800,00'],
    ]);

    const latest = await page.$$eval('.ob-latest tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(latest.map((r) => r[0]), ['11', '8', '7', '6', '5', '4', '3', '2']);
    assert.deepEqual(latest[0], ['11', '15.07.2024', '9010 · Momsafregning', 'Moms', '-400,00']);
    assert.deepEqual(latest[2], ['7', '10.06.2024', '1010 · Kontingenter', 'Ekstra juni', '100,00']);

    const lik = await page.$$eval('.ob-lik tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(lik, [['Bank', '1.850,00'], ['Kasse', '300,00'], ['I alt', '2.150,00']]);

    const chart = await page.$eval('.ob-chart svg', (s) => ({
      role: s.getAttribute('role'),
      label: s.getAttribute('aria-label'),
      width: s.getBoundingClientRect().width,
      card: s.parentElement.clientWidth - parseFloat(getComputedStyle(s.parentElement).paddingLeft) -
        parseFloat(getComputedStyle(s.parentElement).paddingRight),
      months: [...s.querySelectorAll('text')].map((t) => t.textContent).slice(-12),
      circles: s.querySelectorAll('circle').length,
      rects: s.querySelectorAll('rect').length,
    }));
    assert.equal(chart.role, 'img');
    assert.equal(chart.label, 'Indtægter og udgifter pr. måned');
    assert.deepEqual(chart.months, ['Jan', 'Feb', 'Mar', 'Apr', 'Maj', 'Jun', 'Jul', 'Aug', 'Sep', 'Okt', 'Nov', 'Dec']);
    assert.equal(chart.circles, 7, 'the line runs to July, the last month');
    assert.equal(chart.rects, 8, 'income Jan Feb Apr Jun, expense Jan Mar May Jul, no bar for the balance account');
    assert.ok(chart.width > 300 && Math.abs(chart.width - chart.card) < 2, 'the chart fills its card');
    assert.deepEqual(await page.$$eval('.ob-legend span', (s) => s.map((x) => x.textContent)),
      ['Indtægter', 'Udgifter', 'Akkumuleret resultat']);

    // A click on a posting opens it for correction in the journal.
    await page.click('.ob-latest tr[data-id="6"]');
    await waitPage(page, () => location.hash === '#bogforing', null, 'the address #bogforing');
    await expectEqual(() => page.evaluate(() => ui.bog.editId), 6);
    await expectText(page, '.bog-entry h2', 'Ret postering – bilag 6');
    await expectValue(page, '#bBeloeb', '500,00');
    await expectValue(page, '#bTekst', 'Kontingent juni');
    assert.deepEqual(page.kivoErrors, []);
  } finally {
    await page.close();
  }
});

test('an empty year says so and scales the chart to 1.000', async () => {
  const empty = await startHost({ years: { 2025: { ...DOC, settings: { ...DOC.settings, aar: 2025 }, posteringer: [] } } });
  const page = await openApp(browser, empty, '');
  try {
    await page.waitForSelector('.ob-latest');
    assert.equal(await page.textContent('.ob-latest .empty'), 'Ingen posteringer endnu');
    assert.deepEqual(await page.$$eval('.kpi .fig', (f) => f.map((x) => x.textContent)), ['0 kr.', '0 kr.', '0 kr.', '1.200 kr.']);
    const labels = await page.$$eval('.ob-chart svg text[text-anchor="end"]', (t) => t.map((x) => x.textContent));
    assert.deepEqual(labels, ['0', '250', '500', '750', '1.000']);
    assert.equal(await page.$$eval('.ob-chart svg circle', (c) => c.length), 1);
    assert.deepEqual(await page.$$eval('.ob-groups tr.total td', (t) => t.map((x) => x.textContent)), ['Nettoresultat', '500,00']);
  } finally {
    await page.close();
    await empty.stop();
  }
});

test('the overview\'s "Indtægter i alt" and the income statement\'s say what lies between them in the same words', async () => {
  const { fremad2026 } = require('../lib/fremad_year.js');
  const y = await startHost({ years: { 2026: fremad2026() } });
  const page = await openApp(browser, y, '#overblik');
  try {
    await page.waitForSelector('.kpis .kpi');
    const kpi = await page.$eval('.kpi', (e) => [e.querySelector('.fig').textContent, e.querySelector('.hint').textContent]);
    // 31.200 in the group "Indtægter" and 12 of interest under "Finansielle poster".
    const words = 'med 12,00 kr. indtægter uden for gruppen Indtægter';
    assert.deepEqual(kpi, ['31.212 kr.', 'alle indtægtskonti, ' + words + ' · 9 posteringer']);
    await page.click('a[data-view=regnskab]');
    await page.waitForSelector('.rep-resultat table.stmt');
    const line = await page.$$eval('.rep-resultat tr.st-sub', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent))
      .find((r) => r[0] === 'Indtægter i alt'));
    assert.deepEqual(line, ['Indtægter i alt', '31.200,00']);
    assert.equal(await page.textContent('.rep-indtaegt'),
      'Indtægter i alt er kun gruppen Indtægter. Overblikkets Indtægter i alt (31.212,00 kr.) er ' + words + '.');
    assert.deepEqual(page.kivoErrors, []);
  } finally {
    await page.close();
    await y.stop();
  }
});
