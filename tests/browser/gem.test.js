// Work is never lost when the host is gone or cannot save: the banner that
// stays, the retries, the Danish texts, the copy kept in the browser and the
// offer to restore it when the program is started again.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startHost, browserSuite, openApp, reloadApp, readYear, waitYear, expectEqual, expectTrue, expectText, expectCount, waitPage, toastLog, waitSaved,
} = require('../lib/harness.js');
const { loadWeb, aendringerAf } = require('../lib/web.js');

const model = loadWeb(['model.js']);

function newDoc() {
  return JSON.parse(JSON.stringify(model.newDocument({ forening: 'Roklubben Bølgen', aar: 2024, bank: '1.000' })));
}

// The browser's own texts that must never reach the user.
const RAW = /Failed to fetch|NetworkError|Load failed|Unexpected (token|end)|JSON\.parse|is not valid JSON|SyntaxError|TypeError/;

const ui = browserSuite();
const host = (years) => ui.host({ years });

// Books one posting in the journal by keyboard, as a treasurer does.
async function book(page, konto, amount) {
  const n = await page.evaluate(() => D.posteringer.length);
  await page.focus('#bKonto');
  await page.keyboard.type(konto);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter'); // the pick sends the cursor to the amount
  await page.keyboard.type(amount);
  await page.keyboard.press('Enter');
  await waitPage(page, (k) => D.posteringer.length === k, n + 1, 'the posting to be booked');
}

// Waits until the page has shown a toast for which pred(text) holds ("! "
// before an error's), and resolves to its text.
const toastSeen = async (page, pred, what) => expectTrue(async () => (await toastLog(page)).find(pred), what);
const visibleText = (page) => page.evaluate(() => document.body.innerText);

// Resolves once the offer of a kept copy, which a load starts, has read the
// browser's store and decided: the page's store connection runs a writing
// transaction only after the reads begun before it, and the offer goes on
// (or shows its dialog) as soon as its read is done.
const offerChecked = (page) => page.evaluate(() => kopiIdb('readwrite', () => null));

test('the host is killed: two postings survive closing the page and restarting the program', async () => {
  const first = await host({ 2024: newDoc() });
  const page = await openApp(ui.browser, first, '#bogforing');
  await page.waitForSelector('#bogForm');
  await first.kill();

  await book(page, 'husl', '500');
  await page.waitForSelector('#gemBanner');
  await expectText(page, '#saveState', 'Kunne ikke gemme');
  await expectText(page, '#gemBanner', /^Ændringerne er ikke gemt\. Kivo Regnskab svarer ikke/);
  await expectText(page, '#gemBanner', /En kopi af ændringerne er gemt i browseren/, 'the copy');
  await expectText(page, '#gemBanner', /Prøver (igen om \d+ sek\.|at gemme…)/);

  // While nothing can be saved, a booking says so instead of sounding done.
  await book(page, 'kontingenter', '250');
  await toastSeen(page, (t) => t === '! Bogført: bilag 2 · 250,00 kr. – men endnu ikke gemt (se beskeden øverst)', 'the booking\'s toast');
  await toastSeen(page, (t) => t.startsWith('! Kunne ikke gemme: Kivo Regnskab svarer ikke'), 'the failed save\'s toast');
  assert.doesNotMatch(await visibleText(page), RAW);
  // The copy is written by the failing save of the second booking too.
  await waitPage(page, () => kopiVer === ver, null, 'the copy of the second booking');

  const asked = [];
  page.on('dialog', (d) => { asked.push(d.type()); d.accept(); });
  const gone = new Promise((r) => page.once('close', r));
  await page.close({ runBeforeUnload: true });
  await gone;
  assert.deepEqual(asked, ['beforeunload']);
  assert.equal(readYear(first, 2024).posteringer.length, 0);

  // The program comes back on the address it had, so the browser's storage
  // for it is there. (Named here: the host's own memory of its last port
  // arrives from the hardening branch; with it, no port need be named.)
  const again = await startHost({ dataDir: first.dataDir, port: first.port });
  try {
    assert.equal(again.url, first.url);
    const next = await openApp(ui.browser, again, '#bogforing');
    await next.waitForSelector('#modal .dlg');
    await expectText(next, '#modal h2', 'Ugemte ændringer fundet');
    // The dialog is drawn at once: its table is complete.
    const table = await next.$$eval('#modal .kopi-tbl tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(table.slice(0, 2), [['Posteringer', '0', '2'], ['Sidste bilagsnummer', '0', '2']]);
    assert.match(table[2][2], /^\d\d\.\d\d\.\d{4} kl\. \d\d\.\d\d$/);
    // Nothing is restored before the user chooses.
    assert.equal(readYear(again, 2024).posteringer.length, 0);
    await next.click('#modal [data-svar="ja"]');
    const saved = (await waitYear(again, 2024, (d) => d.posteringer.length === 2, 'the restored year')).posteringer;
    assert.deepEqual(saved.map((p) => [p.bilag, p.konto, p.beloeb]), [[1, '4010', 500], [2, '1010', 250]]);
    // The year file as it was is kept in a backup first.
    const manual = fs.readdirSync(path.join(again.dataDir, 'backup')).filter((f) => f.includes('_manuel_'));
    assert.equal(manual.length, 1);
    assert.equal(JSON.parse(fs.readFileSync(path.join(again.dataDir, 'backup', manual[0]), 'utf8')).posteringer.length, 0);
    await toastSeen(next, (t) => t === 'Ændringerne er gendannet og gemt', 'the restore\'s toast');
    await expectCount(next, '#bogTable tbody tr[data-i]', 2);
    // The copy is gone once saved: the next start offers nothing.
    await waitPage(next, async () => (await kopiHent(2024)) === null, null, 'the copy to go');
    await next.close();
    const third = await openApp(ui.browser, again);
    await offerChecked(third);
    assert.equal(await third.isVisible('#modal .dlg'), false);
    await third.close();
  } finally {
    await again.stop();
  }
});

test('a save the host refuses keeps retrying by itself until it succeeds', async () => {
  const h = await host({ 2024: newDoc() });
  const page = await openApp(ui.browser, h);
  // A directory in the way of the host's temporary file makes the real write fail.
  const blocker = path.join(h.dataDir, 'regnskab-2024.json.tmp');
  fs.mkdirSync(blocker);
  try {
    await page.evaluate(() => { D.settings.cvr = '11223344'; changed(); });
    await page.waitForSelector('#gemBanner');
    await expectText(page, '#gemBanner .gb-why', /^Kunne ikke gemme: /);
    assert.equal(await page.getAttribute('#saveState', 'class'), 'save-state err');
    // A confirmation while saving fails says that it is not saved.
    await page.evaluate(() => okToast('Gemt', 'Ændret'));
    await toastSeen(page, (t) => t === '! Ændret – men endnu ikke gemt (se beskeden øverst)', 'the confirmation');
    fs.rmdirSync(blocker);
    // No change and no click: the retry alone saves it.
    await waitYear(h, 2024, (d) => d.settings.cvr === '11223344', 'the retry');
    await waitPage(page, () => !document.getElementById('gemBanner') && /^Gemt \d\d\.\d\d$/.test(document.getElementById('saveState').textContent),
      null, 'the banner to go and the save state to say "Gemt"');
    await toastSeen(page, (t) => t === 'Forbindelsen er tilbage – alt er gemt', 'the toast of the connection back');
    assert.equal(await page.evaluate(() => dirty), false);
    // The copy is deleted as the save succeeds, not waited for.
    await waitPage(page, async () => (await kopiHent(2024)) === null, null, 'the copy to go');
  } finally {
    fs.rmSync(blocker, { recursive: true, force: true });
    await page.close();
  }
});

// Puts a copy of the year into the browser's storage, made from the year
// file's text `basisText` with `change` applied.
async function plantCopy(page, basisText, change) {
  await page.evaluate(async ({ basisText, change }) => {
    const doc = JSON.parse(basisText);
    doc.posteringer.push(...change);
    await kopiGem({ noegle: kopiNoegle(2024), aar: 2024, tekst: JSON.stringify(doc), tid: Date.now(), basis: tekstHash(basisText) });
  }, { basisText, change });
}

test('the offer at start: discarding needs a second yes, a saved copy is dropped quietly, a changed year file is named', async () => {
  const h = await host({ 2024: newDoc() });
  const file = path.join(h.dataDir, 'regnskab-2024.json');
  const text = fs.readFileSync(file, 'utf8');
  const extra = [{ id: 1, bilag: 7, dato: '2024-05-01', konto: '1010', modkonto: 'Bank', beloeb: 10, momssats: 0, tekst: '' }];
  let page = await openApp(ui.browser, h);
  await plantCopy(page, text, extra);
  await reloadApp(page);
  await page.waitForSelector('#modal .dlg');
  // The dialog is drawn at once: what it lacks now, it lacks.
  assert.equal(await page.$('#modal .kopi-adv'), null);
  // Escape is no discard: it leads to the question, and "Tilbage" back to the offer.
  await page.keyboard.press('Escape');
  await expectText(page, '#modal h2', 'Kassér de ugemte ændringer?');
  await page.click('#modal [data-svar="nej"]');
  await expectText(page, '#modal h2', 'Ugemte ændringer fundet');
  await page.click('#modal [data-svar="nej"]');
  await expectText(page, '#modal h2', 'Kassér de ugemte ændringer?');
  await page.click('#modal [data-svar="ja"]');
  await waitPage(page, async () => (await kopiHent(2024)) === null, null, 'the copy to go');
  assert.equal(fs.readFileSync(file, 'utf8'), text);
  assert.equal(await page.evaluate(() => D.posteringer.length), 0);

  // A copy the year file already holds (the last beacon got through) is dropped without a word.
  await page.evaluate(async (t) => {
    await kopiGem({ noegle: kopiNoegle(2024), aar: 2024, tekst: t, tid: Date.now(), basis: 'x' });
  }, text);
  await reloadApp(page);
  // Dropped is the sign that the offer has decided.
  await waitPage(page, async () => (await kopiHent(2024)) === null, null, 'the copy to go');
  assert.equal(await page.isVisible('#modal .dlg'), false);

  // A copy made from another version of the year file is still offered, with a warning.
  await plantCopy(page, text.replace('Roklubben Bølgen', 'Før'), extra);
  await reloadApp(page);
  await expectText(page, '#modal .kopi-adv', /Årsfilen er også blevet ændret/);
  await page.close();
  page = null;
});

test('a year file that cannot be read is named in Danish, never left at "Indlæser…"', async (t) => {
  const cases = [
    ['cut off', '{"format":"kivo-regnskab","settings":{"aar":2024},"posteringer":[{"id":1,', /^Årsfilen for 2024 er beskadiget/],
    ['garbage', '\u0000\u0001PK\u0003\u0004 ikke json', /^Årsfilen for 2024 er beskadiget/],
    ['a list', '[1,2,3]', /^Årsfilen for 2024 indeholder ikke et regnskab\.$/],
    ['another year', JSON.stringify({ format: 'kivo-regnskab', settings: { aar: 2023 } }), /^Årsfilen for 2024 indeholder regnskabet for 2023\.$/],
  ];
  for (const [name, text, message] of cases) {
    await t.test(name, async () => {
      const h = await host({ 2024: text });
      const page = await openApp(ui.browser, h);
      try {
        assert.equal(await page.textContent('#main .card h2'), 'Regnskabet kunne ikke åbnes');
        assert.match(await page.textContent('#main .card p'), message);
        assert.equal(await page.textContent('#saveState'), 'Fejl');
        assert.doesNotMatch(await visibleText(page), RAW);
        // Nothing was written over the damaged file.
        assert.equal(fs.readFileSync(path.join(h.dataDir, 'regnskab-2024.json'), 'utf8'), text);
      } finally {
        await page.close();
      }
    });
  }
});

test('a damaged or empty year file offers the newest valid backup, and nothing changes until the user chooses', async (t) => {
  const good = newDoc();
  good.posteringer.push({ id: 1, bilag: 1, dato: '2024-02-01', konto: '1010', modkonto: 'Bank', beloeb: 400, momssats: 0, tekst: '' });
  const older = newDoc();
  for (const [name, text, message] of [
    ['cut off', '{"format":"kivo-regnskab","settings":{"aar":20', /^Årsfilen for 2024 er beskadiget/],
    ['empty', '', /^Årsfilen for 2024 er tom\./],
  ]) {
    await t.test(name, async () => {
      const h = await host({ 2024: text });
      const file = path.join(h.dataDir, 'regnskab-2024.json');
      const backup = path.join(h.dataDir, 'backup');
      fs.mkdirSync(backup, { recursive: true });
      const put = (f, content, when) => {
        fs.writeFileSync(path.join(backup, f), content);
        fs.utimesSync(path.join(backup, f), when, when);
      };
      put('regnskab-2024_2026-12-01.json', JSON.stringify(older), new Date('2026-12-01T09:00:00+01:00'));
      put('regnskab-2024_2026-12-14.json', JSON.stringify(good), new Date('2026-12-14T18:05:00+01:00'));
      put('regnskab-2024_forrige.json', text, new Date('2026-12-15T08:00:00+01:00')); // the damage itself: not offered
      const page = await openApp(ui.browser, h);
      try {
        await page.waitForSelector('#gendanBox h3');
        assert.equal(await page.textContent('#main .card h2'), 'Regnskabet kunne ikke åbnes');
        assert.match(await page.textContent('#main .card > p'), message);
        assert.equal(await page.textContent('#saveState'), 'Fejl');
        assert.equal(await page.textContent('#gendanBox p'),
          'Den nyeste gyldige sikkerhedskopi er fra 14.12.2026 kl. 18.05 med 1 posteringer. Den beskadigede fil gemmes som en kopi, før sikkerhedskopien lægges på plads.');
        assert.deepEqual(await page.$$eval('#gendanBox tbody tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent])),
          [['14.12.2026 kl. 18.05 nyeste', '1'], ['01.12.2026 kl. 09.00', '0']]);
        assert.doesNotMatch(await visibleText(page), RAW);
        // Cancelling the question changes nothing.
        await page.click('#gendanBox [data-gendan="0"]');
        await page.click('#modal [data-svar="nej"]');
        // The dialog answers as it closes.
        await expectCount(page, '#modal .dlg', 0);
        assert.equal(fs.readFileSync(file, 'utf8'), text);
        // Restoring puts that backup in place, keeps the damaged file, and opens the year.
        await page.click('#gendanBox [data-gendan="0"]');
        await expectText(page, '#modal p', /fra 14\.12\.2026 kl\. 18\.05 \(1 posteringer\)/);
        await page.click('#modal [data-svar="ja"]');
        // The restore is written in the year's record of changes and saved.
        const restored = await waitYear(h, 2024, (d) => typeof d.aendringer === 'string', 'the restore recorded');
        await waitSaved(page);
        const { aendringer, ...rest } = restored;
        assert.deepEqual(rest, good);
        // One entry, naming the backup it came from (by its file or its moment).
        const rec = aendringerAf({ aendringer });
        assert.deepEqual(rec.map((e) => e[1]), ['gendan']);
        assert.match(rec[0][4].kilde, /regnskab-2024_2026-12-14\.json|14\.12\.2026 kl\. 18\.05/);
        assert.equal(await page.evaluate(() => D.posteringer.length), 1);
        const said = await toastSeen(page, (m) => m.startsWith('Regnskabet er gendannet fra sikkerhedskopien'), 'the restore\'s toast');
        const kept = said.match(/Den beskadigede fil er gemt som (.+)$/);
        if (text) {
          assert.ok(kept, said);
          assert.equal(fs.readFileSync(path.join(h.dataDir, kept[1]), 'utf8'), text);
        }
      } finally {
        await page.close();
      }
    });
  }
});

test('two windows on one year: the one that has not seen the other\'s save is stopped, and its work is offered after a reload', async () => {
  const h = await host({ 2024: newDoc() });
  const a = await openApp(ui.browser, h, '#bogforing');
  const b = await openApp(ui.browser, h, '#bogforing');
  try {
    await book(a, '1010', '100');
    await waitYear(h, 2024, (d) => d.posteringer.length === 1, 'the save of window A');
    await book(b, '1010', '200');
    await expectText(b, '#saveState', 'Kunne ikke gemme');
    await expectText(b, '#gemBanner .gb-why', /^Regnskabet er ændret i et andet vindue, siden det blev åbnet her\./);
    await expectText(b, '#gemNu', 'Genindlæs');
    assert.equal(await b.evaluate(() => retryTimer), null, 'no retry that cannot help');
    // Window B going away sends its document once more: refused too. Its
    // beacons are noted in the storage the windows share, the bye last.
    await b.evaluate(() => {
      const send = navigator.sendBeacon.bind(navigator);
      navigator.sendBeacon = (url, body) => {
        const seen = JSON.parse(localStorage.getItem('beacons') || '[]');
        seen.push('POST ' + new URL(url, location.href).pathname);
        localStorage.setItem('beacons', JSON.stringify(seen));
        return send(url, body);
      };
    });
    b.on('dialog', (d) => d.accept());
    const gone = new Promise((r) => b.once('close', r));
    await b.close({ runBeforeUnload: true });
    await gone;
    await expectEqual(() => a.evaluate(() => JSON.parse(localStorage.getItem('beacons') || '[]')), ['POST /api/data', 'POST /api/bye']);
    assert.deepEqual(readYear(h, 2024).posteringer.map((p) => p.beloeb), [100]);

    // Window A saves on (which a year file changed by B would refuse), and a
    // window opened now sees both the year file and B's kept work, named as
    // made from an older version.
    await book(a, '1010', '300');
    await waitYear(h, 2024, (d) => d.posteringer.length === 2, 'the next save of window A');
    const c = await ui.browser.context.newPage();
    await c.goto(h.url);
    await expectText(c, '#modal .kopi-adv', /Årsfilen er også blevet ændret/);
    await c.close();
    assert.deepEqual(readYear(h, 2024).posteringer.map((p) => p.beloeb), [100, 300]);
  } finally {
    if (!a.isClosed()) await a.close();
    if (!b.isClosed()) await b.close();
  }
});
