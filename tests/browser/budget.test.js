// The budget view in the real page: figures and colours, typing amounts,
// keys, the export and fetching figures from the year before.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startHost, launchBrowser, openApp, readYear, expectEqual, expectText, expectValue, expectYear, toastMark, expectToast, goTo, waitPage,
} = require('../lib/harness.js');

const K = (nr, navn, gruppe, type) => ({ nr, navn, gruppe, type, momskode: 'Ingen moms', startsaldo: 0 });
const P = (id, dato, konto, beloeb) => ({ id, bilag: id, dato, konto, modkonto: 'Bank', beloeb, momssats: 0, tekst: '' });
const GRUPPER = [{ id: 'OMS', navn: 'Indtægter' }, { id: 'KKO', navn: 'Faste omkostninger' }, { id: 'BAL', navn: 'Balancekonti' }];

// Chart order on purpose not sorted: the export keeps this order, the tables sort.
const KONTI = [
  K('4010', 'Husleje', 'KKO', 'Udgift'),
  K('1010', 'Kontingenter', 'OMS', 'Indtægt'),
  K('9010', 'Momsafregning', 'BAL', 'Udgift'),
  K('4020', 'El', 'KKO', 'Udgift'),
  K('1020', 'Donationer', 'OMS', 'Indtægt'),
];

function doc(aar, extra = {}) {
  return {
    format: 'kivo-regnskab', version: 1,
    settings: { forening: 'Budgetklubben', cvr: '', aar, startBilag: 1, budget: true },
    grupper: GRUPPER, konti: KONTI, likvide: [{ navn: 'Bank', startsaldo: 0 }],
    posteringer: [], ...extra,
  };
}

const Y2024 = doc(2024, {
  posteringer: [P(1, '2024-01-15', '1010', 12000), P(2, '2024-02-01', '4010', 12000), P(3, '2024-02-02', '9010', 700)],
  budget: { 1010: 10000, 4010: 10000 },
});
const Y2023 = doc(2023, {
  konti: [...KONTI, K('5555', 'Gammel konto', 'KKO', 'Udgift')],
  posteringer: [P(1, '2023-03-01', '1020', 1249.99), P(2, '2023-03-02', '4020', 1250), P(3, '2023-03-03', '1010', 49),
    P(4, '2023-03-04', '5555', 3000), P(5, '2023-03-05', '9010', 5000)],
  budget: { 1020: 1250 },
});
const APP = '{\n  "aktivtAar": 2024\n}';

let browser;
test.before(async () => { browser = await launchBrowser(); });
test.after(async () => { if (browser) await browser.close(); });

async function withPage(years, hash, fn) {
  const host = await startHost({ years, appJson: APP });
  const page = await openApp(browser, host, hash);
  try {
    await fn(page, host);
    assert.deepEqual(page.kivoErrors, []);
  } finally {
    await page.close();
    await host.stop();
  }
}

const cells = (page, sel) => page.$$eval(sel, (trs) => trs.map((tr) => [...tr.cells].map((c) => {
  const inp = c.querySelector('input');
  return inp ? 'in:' + inp.value : c.textContent;
})));

// Waits until the saved year file holds the budget `want`.
const savedBudget = (host, want) => expectYear(host, 2024, (d) => d.budget, want);

test('figures, deviation colours and progress bars', async () => {
  await withPage({ 2023: Y2023, 2024: Y2024 }, '#budget', async (page) => {
    await page.waitForSelector('.bud-tbl');
    // The view is drawn at once: what it lacks now, it lacks.
    assert.equal(await page.textContent('.page-head h1'), 'Budget 2024');
    assert.equal(await page.textContent('.page-head .sub'), 'Budget mod faktisk bogført');
    assert.deepEqual(await page.$$eval('.page-head .actions button', (b) => b.map((x) => x.textContent)),
      ['Hent fra 2023…', 'Eksportér til Excel', 'Udskriv / PDF']);
    assert.equal(await page.$('.banner'), null, 'no banner while a budget exists');

    assert.deepEqual(await page.$$eval('.kpi', (k) => k.map((e) => [e.querySelector('.cap').textContent, e.querySelector('.fig').textContent,
      e.querySelector('.hint').textContent])), [
      ['Budgetteret resultat', '0 kr.', 'indtægter − udgifter'],
      ['Faktisk resultat', '0 kr.', 'bogført indtil nu'],
      ['Indtægter', '120 %', '12.000 af 10.000 kr.'],
      ['Udgifter', '120 %', '12.000 af 10.000 kr.'],
    ]);

    const tables = await page.$$('.bud-tbl');
    assert.equal(tables.length, 2);
    assert.deepEqual(await page.$$eval('.bud-tbl', (t) => t.map((x) => [...x.querySelectorAll('th')].map((h) => h.textContent))), [
      ['Konto', 'Navn', 'Budget', 'Faktisk', 'Afvigelse', 'Opnået'],
      ['Konto', 'Navn', 'Budget', 'Faktisk', 'Afvigelse', 'Forbrugt'],
    ]);
    assert.deepEqual(await cells(page, '.bud-tbl >> nth=0 >> tbody tr'), [
      ['1010', 'Kontingenter', 'in:10.000', '12.000', '+2.000', '120 %'],
      ['1020', 'Donationer', 'in:', '0', '', ''],
      ['Indtægter i alt', '10.000', '12.000', '+2.000', '120 %'],
    ]);
    assert.deepEqual(await cells(page, '.bud-tbl >> nth=1 >> tbody tr'), [
      ['4010', 'Husleje', 'in:10.000', '12.000', '+2.000', '120 %'],
      ['4020', 'El', 'in:', '0', '', ''],
      ['Udgifter i alt', '10.000', '12.000', '+2.000', '120 %'],
    ]);
    assert.equal(await page.getAttribute('input[data-nr="1020"]', 'placeholder'), '0');

    // Good on income is green, the same figure on expense is red; both bars full.
    const look = (nr) => page.$eval(`input[data-nr="${nr}"]`, (inp) => {
      const tr = inp.closest('tr');
      const fill = tr.querySelector('.bud-fill');
      return { dev: tr.cells[4].className, fill: fill.className, width: fill.style.width, bg: getComputedStyle(fill).backgroundColor };
    });
    const inc = await look('1010'), exp = await look('4010');
    assert.match(inc.dev, /\bpos\b/);
    assert.match(exp.dev, /\bneg\b/);
    assert.match(inc.fill, /\bgreen\b/);
    assert.match(exp.fill, /\bred\b/);
    assert.equal(inc.width, '100%');
    assert.equal(exp.width, '100%');
    assert.notEqual(inc.bg, exp.bg);

    // The months note follows the clock: the current year in May shows it.
    await page.clock.setFixedTime(new Date(2024, 4, 15, 12));
    await page.evaluate(() => route());
    await expectText(page, '.page-head .sub', 'Budget mod faktisk bogført · 5 af 12 måneder er gået');
    await page.clock.setFixedTime(new Date(2023, 4, 15, 12));
    await page.evaluate(() => route());
    await expectText(page, '.page-head .sub', 'Budget mod faktisk bogført');
  });
});

test('typing amounts, Enter through the fields, refusing bad input', async () => {
  await withPage({ 2023: Y2023, 2024: Y2024 }, '#budget', async (page, host) => {
    await page.waitForSelector('.bud-tbl');
    const focus = () => page.evaluate(() => {
      const a = document.activeElement;
      return { nr: a.dataset.nr, value: a.value, sel: [a.selectionStart, a.selectionEnd] };
    });

    // The redraw after a commit comes on the page's next turn: the deviation
    // cells are awaited, not read at once.
    await page.fill('input[data-nr="1020"]', '-1.500');
    await page.keyboard.press('Enter');
    await expectEqual(() => cells(page, '.bud-tbl >> nth=0 >> tbody tr >> nth=1'), [['1020', 'Donationer', 'in:1.500', '0', '-1.500', '0 %']]);
    await expectEqual(focus, { nr: '4010', value: '10.000', sel: [0, 6] }, 'Enter moved on and selected');
    assert.equal(await page.evaluate(() => D.budget['1020']), 1500);

    await page.keyboard.press('Enter');
    await expectEqual(async () => (await focus()).nr, '4020');
    await page.keyboard.type('abc');
    const mark = await toastMark(page);
    await page.keyboard.press('Enter'); // the last field: it stays, and commits
    await expectToast(page, mark, '! Ugyldigt beløb');
    await expectEqual(focus, { nr: '4020', value: '', sel: [0, 0] });
    assert.equal(await page.evaluate(() => '4020' in D.budget), false);

    // A mouse press on another field selects its whole text; 0 removes the budget.
    await page.click('input[data-nr="1010"]');
    await expectEqual(focus, { nr: '1010', value: '10.000', sel: [0, 6] });
    await page.keyboard.type('0');
    await page.keyboard.press('Enter');
    await waitPage(page, () => !('1010' in D.budget), null, 'the budget of 1010 to go');
    await expectEqual(async () => (await focus()).nr, '1020');
    await expectValue(page, 'input[data-nr="1010"]', '');

    await savedBudget(host, { 1020: 1500, 4010: 10000 });

    // Text typed into the next field before the redraw has happened comes
    // along into the redrawn field and is committed when that field is left.
    await page.evaluate(() => {
      const a = document.querySelector('input[data-nr="4020"]');
      a.focus();
      a.value = '2.000';
      const b = document.querySelector('input[data-nr="1010"]');
      b.focus();
      b.value = '300';
      window.typedInto = b;
    });
    await expectEqual(() => page.evaluate(() => {
      const now = document.activeElement;
      return { replaced: now !== window.typedInto, nr: now.dataset.nr, value: now.value, stored: D.budget['4020'] };
    }), { replaced: true, nr: '1010', value: '300', stored: 2000 });
    await page.keyboard.press('Tab');
    await savedBudget(host, { 1020: 1500, 4010: 10000, 4020: 2000, 1010: 300 });

    // Clearing every field brings the banner back, with the hint about the year before.
    for (const nr of ['1010', '1020', '4010']) await page.fill(`input[data-nr="${nr}"]`, '');
    await page.fill('input[data-nr="4020"]', ' ');
    await page.keyboard.press('Tab');
    await expectText(page, '.banner',
      'Skriv det forventede beløb for året ud for hver konto. Tallene gemmes automatisk, eller hent dem fra 2023 med knappen øverst.');
    await savedBudget(host, {});
  });
});

test('export to CSV in the order of the chart', async () => {
  await withPage({ 2023: Y2023, 2024: Y2024 }, '#budget', async (page) => {
    await page.waitForSelector('.bud-tbl');
    const [dl] = await Promise.all([page.waitForEvent('download'), page.click('text=Eksportér til Excel')]);
    assert.equal(dl.suggestedFilename(), 'Budget 2024.csv');
    const bytes = fs.readFileSync(await dl.path(), 'utf8');
    assert.equal(bytes, '\uFEFFKonto;Navn;Type;Budget;Faktisk;Afvigelse\r\n' +
      '4010;Husleje;Udgift;10000,00;12000,00;2000,00\r\n' +
      '1010;Kontingenter;Indtægt;10000,00;12000,00;2000,00\r\n' +
      '4020;El;Udgift;0,00;0,00;0,00\r\n' +
      '1020;Donationer;Indtægt;0,00;0,00;0,00');
  });
});

test('fetching the budget and the actual figures of the year before', async () => {
  await withPage({ 2023: Y2023, 2024: Y2024 }, '#budget', async (page, host) => {
    await page.waitForSelector('.bud-tbl');
    const dialog = () => page.$eval('#modal', (m) => ({
      title: m.querySelector('h2').textContent,
      choices: [...m.querySelectorAll('label.bud-choice')].map((l) => {
        const r = l.querySelector('input');
        return [r.value, r.checked, r.disabled, l.querySelector('b').textContent, l.querySelector('.small').textContent];
      }),
      note: m.querySelector('p.small').textContent,
      buttons: [...m.querySelectorAll('.btns button')].map((b) => b.textContent),
    }));

    await page.click('text=Hent fra 2023…');
    await expectEqual(dialog, {
      title: 'Hent tal fra 2023',
      choices: [
        ['budget', true, false, 'Budgettet for 2023', 'Samme budget som sidste år'],
        ['faktisk', false, false, 'Det faktiske regnskab for 2023', 'Sidste års tal, rundet til nærmeste 100 kr.'],
      ],
      note: 'Beløb du allerede har skrevet i 2024-budgettet bliver overskrevet.',
      buttons: ['Annuller', 'Hent tal'],
    });
    let mark = await toastMark(page);
    await page.click('#modal button:has-text("Hent tal")');
    await expectToast(page, mark, 'Tal fra 2023 er hentet');
    assert.deepEqual(await page.evaluate(() => D.budget), { 1010: 10000, 4010: 10000, 1020: 1300 });

    // The actual figures: 1.249,99 -> 1.200, 1.250 -> 1.300, 49 -> none; the
    // vanished account and the balance account add nothing.
    await page.click('text=Hent fra 2023…');
    await page.waitForSelector('#modal label.bud-choice');
    await page.check('#modal input[value="faktisk"]');
    mark = await toastMark(page);
    await page.click('#modal button:has-text("Hent tal")');
    await expectToast(page, mark, 'Tal fra 2023 er hentet');
    assert.deepEqual(await page.evaluate(() => D.budget), { 1010: 10000, 4010: 10000, 1020: 1200, 4020: 1300 });
    await expectValue(page, 'input[data-nr="4020"]', '1.300');
    await savedBudget(host, { 1010: 10000, 4010: 10000, 1020: 1200, 4020: 1300 });

    // A year before without a budget: that choice is disabled, the actual one
    // is chosen; cancelling changes nothing.
    fs.writeFileSync(path.join(host.dataDir, 'regnskab-2023.json'), JSON.stringify({ ...Y2023, budget: { 1020: 0 } }));
    const before = await page.evaluate(() => ver);
    await page.click('text=Hent fra 2023…');
    await expectEqual(async () => {
      const d = await dialog();
      return [d.choices[0], d.choices[1][1]];
    }, [['budget', false, true, 'Budgettet for 2023', 'Der er ikke lavet et budget for 2023'], true]);
    await page.click('#modal button:has-text("Annuller")');
    await page.waitForSelector('#modal', { state: 'hidden' });
    assert.equal(await page.evaluate(() => ver), before);
  });
});

test('budget off lands on the dashboard; without the year before no fetch button', async () => {
  const off = doc(2024, { settings: { forening: 'X', cvr: '', aar: 2024, startBilag: 1 } });
  await withPage({ 2024: off }, '#budget', async (page, host) => {
    await waitPage(page, () => location.hash === '#overblik', null, 'the address #overblik');
    await expectText(page, '.page-head h1', 'Overblik');

    await page.evaluate(() => { D.settings.budget = true; });
    await goTo(page, '#budget');
    await expectText(page, '.banner', 'Skriv det forventede beløb for året ud for hver konto. Tallene gemmes automatisk.');
    assert.deepEqual(await page.$$eval('.page-head .actions button', (b) => b.map((x) => x.textContent)), ['Eksportér til Excel', 'Udskriv / PDF']);
    assert.deepEqual(await page.$$eval('.kpi .fig', (f) => f.map((x) => x.textContent)), ['0 kr.', '0 kr.', '–', '–']);
    // Making the empty budget object is no change by itself.
    assert.equal(await page.evaluate(() => dirty), false);
    assert.equal(readYear(host, 2024).budget, undefined);
  });
});
