// Every view with a screen reader's and a keyboard user's eyes: axe finds
// no critical or serious fault, and the journal is worked without a mouse.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {
  browserSuite, waitYear, expectEqual, expectText, expectAttr, expectVisible, waitPage, goTo,
} = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const model = loadWeb(['model.js']);

function year() {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Boldklubben', aar: 2024 })));
  d.settings.budget = true;
  d.budget = { 1010: 5000, 4010: 2000 };
  d.konti.find((a) => a.nr === '4010').momskode = 'Købsmoms';
  const P = (id, bilag, dato, konto, beloeb, tekst) => ({ id, bilag, dato, konto, modkonto: 'Bank', beloeb, momssats: 0, tekst });
  d.posteringer = [P(1, 1, '2024-01-10', '1010', 1500, 'Kontingent'), P(2, 2, '2024-02-03', '4010', 800, 'Husleje'),
    P(3, 3, '2024-03-01', '1050', 250, 'Kiosk')];
  return d;
}

const ui = browserSuite();

// The critical and serious findings of axe on the page as it stands.
async function findings(page) {
  if (!(await page.evaluate(() => typeof axe !== 'undefined'))) await page.addScriptTag({ content: AXE });
  const r = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
  return r.violations.filter((v) => v.impact === 'critical' || v.impact === 'serious')
    .map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
}

test('no critical or serious finding in any view', async () => {
  const { page: wiz } = await ui.open();
  await wiz.waitForSelector('#wzNavn');
  assert.deepEqual(await findings(wiz), [], 'wizard');

  const { page } = await ui.open({ years: { 2024: year() } });
  for (const view of ['overblik', 'bogforing', 'faktura', 'kontokort', 'budget', 'regnskab', 'saldobalance', 'moms', 'import', 'afstemning', 'aendringer', 'kontoplan', 'opsaetning']) {
    await goTo(page, '#' + view);
    assert.equal(await page.evaluate(() => document.querySelector('#nav a.active')?.dataset.view), view);
    assert.deepEqual(await findings(page), [], view);
  }

  // The journal with the account list open, then the delete dialog.
  await goTo(page, '#bogforing');
  await page.waitForSelector('#bKonto');
  await page.focus('#bKonto');
  await page.keyboard.type('hus');
  await page.waitForSelector('.combo-list:not([hidden])');
  await expectAttr(page, '#bKonto', 'aria-expanded', 'true');
  const active = await page.getAttribute('#bKonto', 'aria-activedescendant');
  await expectText(page, '#' + active, /4010/);
  assert.deepEqual(await findings(page), [], 'journal with the account list open');
  await page.keyboard.press('Escape');

  await page.focus('#bogTable tbody tr[data-i]');
  await page.keyboard.press('Delete');
  await page.waitForSelector('#modal .dlg');
  assert.deepEqual(await findings(page), [], 'delete dialog');
  await page.keyboard.press('Escape');
});

test('the journal by keyboard: sort, correct with Enter, delete with Delete', async () => {
  const { host, page } = await ui.open({ years: { 2024: year() } }, '#bogforing');
  await page.waitForSelector('#bogTable tbody tr[data-i]');
  const firstBilag = () => page.$eval('#bogTable tbody tr[data-i] td', (td) => td.textContent);

  // Sort by voucher ascending with Enter on the header; the focus stays there.
  assert.equal(await firstBilag(), '3');
  await page.focus('th[data-sort="bilag"]');
  await page.keyboard.press('Enter');
  await expectEqual(firstBilag, '1');
  await expectEqual(() => page.evaluate(() => document.activeElement.dataset.sort), 'bilag');
  await expectAttr(page, 'th[data-sort="bilag"]', 'aria-sort', 'ascending');

  // Tab reaches the rows; the arrows move; Enter opens the posting.
  await page.focus('#bogTable tbody tr[data-i]');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForSelector('text=Ret postering – bilag 2');
  await expectEqual(() => page.evaluate(() => document.activeElement.id), 'bBeloeb');
  await page.keyboard.press('Escape');
  await page.waitForSelector('text=Ny postering');

  // Delete asks first, starting on "Annuller": Enter there keeps the posting.
  await page.focus('#bogTable tbody tr[data-i]');
  await page.keyboard.press('Delete');
  await page.waitForSelector('#modal .dlg');
  // The dialog moves the focus on its next turn.
  const inDialog = () => waitPage(page, () => document.activeElement && document.activeElement.closest('#modal'), null, 'the focus in the dialog');
  await inDialog();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Annuller');
  await page.keyboard.press('Enter');
  // The dialog answers as it closes.
  await expectVisible(page, '#modal', false);
  assert.equal(await page.evaluate(() => D.posteringer.length), 3);
  await page.focus('#bogTable tbody tr[data-i]');
  await page.keyboard.press('Delete');
  await inDialog();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  const d = await waitYear(host, 2024, (y) => y.posteringer.length === 2, 'the deletion on disk');
  assert.deepEqual(d.posteringer.map((p) => p.bilag), [2, 3]);
  assert.deepEqual(page.kivoErrors, []);
});

test('the latest postings on the overview open by keyboard', async () => {
  const { page } = await ui.open({ years: { 2024: year() } }, '#overblik');
  await page.focus('tr[data-id]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#bogForm');
  await expectText(page, '.bog-entry h2', /^Ret postering – bilag 3$/);
});
