// Dates and amounts as a Danish treasurer types them, in a browser that
// speaks English: the journal reads them the Danish way or refuses them,
// and never books a misread.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  startHost, launchBrowser, openApp, readYear, waitYear, expectValue, expectAttr, toastMark, expectToast,
} = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);
let browser;
let host;

test.before(async () => {
  // An English browser: its own date field would read 05012024 as May 1.
  browser = await launchBrowser({ locale: 'en-US' });
  const doc = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Testforeningen', aar: 2024 })));
  host = await startHost({ years: { 2024: doc } });
});

test.after(async () => {
  if (browser) await browser.close();
  if (host) await host.stop();
});

async function book(page, dato, beloeb) {
  await page.fill('#bDato', dato);
  await page.fill('#bKonto', '');
  await page.focus('#bKonto');
  await page.keyboard.type('4010');
  await page.keyboard.press('Enter');
  await page.fill('#bBeloeb', beloeb);
  await page.focus('#bBeloeb');
  await page.keyboard.press('Enter');
}

test('dates are read day first and amounts only in a Danish form', async () => {
  const page = await openApp(browser, host, '#bogforing');
  await page.waitForSelector('#bogForm');

  // Leaving the field shows what was read.
  await page.fill('#bDato', '05012024');
  await page.focus('#bBilag');
  await expectValue(page, '#bDato', '05.01.2024');

  const dates = [['05012024', '2024-01-05'], ['5/3', '2024-03-05'], ['7.2.24', '2024-02-07'], ['2024-04-10', '2024-04-10']];
  for (const [typed] of dates) await book(page, typed, '100');
  const d = await waitYear(host, 2024, (y) => y.posteringer.length === dates.length, 'the postings on disk');
  assert.deepEqual(d.posteringer.map((p) => p.dato), dates.map(([, iso]) => iso));

  // Refused dates and amounts: the field is marked, nothing is booked.
  const refusals = [
    ['', '100', 'bDato', 'Skriv en dato, fx 05.01.2024.'],
    ['31.02.2024', '100', 'bDato', 'Datoen 31.02.2024 findes ikke i kalenderen.'],
    ['01.01.2023', '100', 'bDato', 'Datoen skal ligge i regnskabsåret 2024.'],
    ['zz', '100', 'bDato', 'Datoen kan ikke læses. Skriv den som dag.måned.år, fx 05.01.2024.'],
    ['05.01.2024', '1,250.00', 'bBeloeb', 'Skriv et beløb, fx 1.250,00.'],
    ['05.01.2024', '1.2345', 'bBeloeb', 'Skriv et beløb, fx 1.250,00.'],
    ['05.01.2024', '0x10', 'bBeloeb', 'Skriv et beløb, fx 1.250,00.'],
    ['05.01.2024', '1e6', 'bBeloeb', 'Skriv et beløb, fx 1.250,00.'],
    ['05.01.2024', '2.000.000.000.000', 'bBeloeb', 'Skriv et beløb, fx 1.250,00.'],
  ];
  for (const [dato, beloeb, field, message] of refusals) {
    const mark = await toastMark(page);
    await book(page, dato, beloeb);
    // The refusal's toast is also the sign that the booking has been handled.
    await expectToast(page, mark, '! ' + message, `${dato} / ${beloeb}`);
    await expectAttr(page, '#' + field, 'class', /\bbad\b/, `${dato} / ${beloeb}`);
    assert.equal(await page.evaluate(() => D.posteringer.length), dates.length, `${dato} / ${beloeb}`);
  }
  // A misread amount is not rewritten on leaving the field either.
  assert.equal(await page.inputValue('#bBeloeb'), '2.000.000.000.000');

  // The button books through the program's own checks, not the browser's
  // English "Please fill out this field".
  await page.fill('#bDato', '');
  const mark = await toastMark(page);
  await page.click('#bogForm button[type="submit"]');
  await expectToast(page, mark, '! Skriv en dato, fx 05.01.2024.');

  // Plain Danish forms keep working.
  await book(page, '06.01.2024', '1 234,50');
  const last = await waitYear(host, 2024, (y) => y.posteringer.length === dates.length + 1, 'the last posting on disk');
  assert.equal(last.posteringer.at(-1).beloeb, 1234.5);
  assert.deepEqual(page.kivoErrors, []);
});

test('an opening balance in the chart refuses what is no Danish amount', async () => {
  const page = await openApp(browser, host, '#kontoplan');
  const field = page.locator('[data-f="lsaldo"]').first();
  const before = readYear(host, 2024).likvide[0].startsaldo;
  await field.fill('1,250.00');
  const mark = await toastMark(page);
  await field.press('Tab');
  await expectToast(page, mark, '! Ugyldigt beløb');
  assert.equal(await page.evaluate(() => D.likvide[0].startsaldo), before);
  await field.fill('1.250,00');
  await field.press('Tab');
  await waitYear(host, 2024, (y) => y.likvide[0].startsaldo === 1250, 'the opening balance on disk');
});

test('the wizard refuses a misread opening balance, and Enter in its last field creates the year', async () => {
  const empty = await startHost();
  try {
    const page = await openApp(browser, empty);
    await page.fill('#wzNavn', 'Boldklubben');
    await page.fill('#wzBank', '1,250.00');
    await page.focus('#wzMobilePay');
    const mark = await toastMark(page);
    await page.keyboard.press('Enter');
    await expectToast(page, mark, '! Skriv et beløb, fx 1.250,00.');
    await expectAttr(page, '#wzBank', 'class', /\bbad\b/);
    assert.deepEqual(require('node:fs').readdirSync(empty.dataDir).filter((n) => n.startsWith('regnskab-')), []);

    await page.fill('#wzBank', '1.250,00');
    const aar = Number(await page.inputValue('#wzAar'));
    await page.focus('#wzMobilePay');
    await page.keyboard.press('Enter');
    await waitYear(empty, aar, (y) => y.likvide[0].startsaldo === 1250, 'the new year file');
  } finally {
    await empty.stop();
  }
});
