// The setup view and the first-run wizard against the real host: what they
// write into the data folder, and what they refuse.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startHost, launchBrowser, openApp, readYear, expectEqual, expectTrue, expectText, expectValue, expectAttr, expectVisible, waitSaved,
  toastLog, toastMark, expectToast, expectToasts, waitLoaded, goTo,
} = require('../lib/harness.js');
const { aendringerAf } = require('../lib/web.js');


const K = (nr, navn, gruppe, type, startsaldo = 0) => ({ nr, navn, gruppe, type, momskode: 'Ingen moms', startsaldo });
const P = (id, dato, konto, beloeb, modkonto = 'Bank') => ({ id, bilag: id, dato, konto, modkonto, beloeb, momssats: 0, tekst: 'Post ' + id });

function doc(aar, extra = {}) {
  return {
    format: 'kivo-regnskab',
    version: 1,
    settings: { forening: 'Sejlklubben Vind', cvr: '', aar, startBilag: 1 },
    grupper: [{ id: 'OMS', navn: 'Indtægter' }, { id: 'KKO', navn: 'Faste omkostninger' }],
    konti: [K('1010', 'Kontingenter', 'OMS', 'Indtægt'), K('4010', 'Husleje', 'KKO', 'Udgift', 25)],
    likvide: [{ navn: 'Bank', startsaldo: 100 }],
    posteringer: [P(1, `${aar}-03-01`, '1010', 40)],
    ...extra,
  };
}

const saved = waitSaved;
// Runs `action` and waits for the one toast it shows ("! " before an error's).
async function toastOf(page, action, expected) {
  const mark = await toastMark(page);
  await action();
  await expectToast(page, mark, expected);
}
// Waits until the page has shown the toast `text`.
const waitToast = (page, text) => expectTrue(async () => (await toastLog(page)).includes(text), `the toast "${text}"`);
const manualBackups = (host) => fs.readdirSync(path.join(host.dataDir, 'backup')).filter((f) => f.includes('_manuel_'));

let browser;
test.before(async () => { browser = await launchBrowser(); });
test.after(async () => { if (browser) await browser.close(); });

test('the wizard refuses an empty name, then creates the year and opens the overview', async (t) => {
  const y = new Date().getFullYear();
  const STD_GROUPS = ['OMS', 'VO', 'SFO', 'KKO', 'AFS', 'FIN', 'EKS', 'BAL'];

  await t.test('empty chart, typed balances', async () => {
    const host = await startHost();
    const page = await openApp(browser, host);
    try {
      await page.waitForSelector('#wzNavn');
      await expectEqual(() => page.evaluate(() => document.activeElement.id), 'wzNavn');
      assert.deepEqual(await page.$$eval('#wzAar option', (os) => os.map((o) => [o.value, o.selected])),
        [[String(y - 1), false], [String(y), true], [String(y + 1), false]]);

      const mark = await toastMark(page);
      await page.fill('#wzNavn', '   ');
      await page.click('#wzOpret');
      await expectToasts(page, mark, ['! Skriv foreningens navn']);
      await expectAttr(page, '#wzNavn', 'class', /\bbad\b/);
      await expectEqual(() => page.evaluate(() => document.activeElement.id), 'wzNavn');
      assert.deepEqual(fs.readdirSync(host.dataDir).filter((f) => f.startsWith('regnskab-')), []);

      await page.fill('#wzNavn', '  Boldklubben Frem ');
      // A CVR number that is not one is refused, and nothing is created.
      await page.fill('#wzCvr', '1234');
      const cvrMark = await toastMark(page);
      await page.click('#wzOpret');
      await expectToasts(page, cvrMark, ['! Et CVR-nummer har 8 cifre, fx 29403473. Skriv det uden bogstaver og tegn.']);
      await expectAttr(page, '#wzCvr', 'class', /\bbad\b/);
      await page.fill('#wzCvr', '12345678');
      await page.click('#wzOpret');
      await expectToasts(page, cvrMark, ['! Et CVR-nummer har 8 cifre, fx 29403473. Skriv det uden bogstaver og tegn.',
        '! CVR-nummeret 12345678 findes ikke – kontrolcifferet passer ikke. Tjek, at alle 8 cifre er skrevet rigtigt.']);
      assert.deepEqual(fs.readdirSync(host.dataDir).filter((f) => f.startsWith('regnskab-')), []);
      await page.fill('#wzCvr', ' 2940 3473 ');
      await page.selectOption('#wzAar', String(y + 1));
      await page.click('text=Tom kontoplan');
      await expectEqual(() => page.$$eval('.wiz-plan', (ls) => ls.map((l) => l.classList.contains('valgt'))), [false, true]);
      await page.fill('#wzBank', '1.250,50');
      await page.fill('#wzKasse', '0');
      await page.click('#wzOpret');
      await expectText(page, '#saveState', 'Alt er gemt');
      await waitToast(page, 'Regnskabet er oprettet – velkommen!');
      await expectEqual(() => page.evaluate(() => location.hash), '#overblik');
      assert.equal(await page.getAttribute('#app', 'class'), 'app');
      await expectEqual(() => page.$$eval('#nav a.active', (as) => as.map((a) => a.dataset.view)), ['overblik']);
      await expectText(page, '#brandName', 'Boldklubben Frem');

      const d = readYear(host, y + 1);
      assert.deepEqual(d, {
        format: 'kivo-regnskab',
        version: 1,
        settings: { forening: 'Boldklubben Frem', cvr: '29403473', aar: y + 1, startBilag: 1 },
        grupper: d.grupper,
        konti: [],
        likvide: [{ navn: 'Bank', startsaldo: 1250.5 }, { navn: 'Kasse', startsaldo: 0 }, { navn: 'MobilePay', startsaldo: 0 }],
        posteringer: [],
        importRegler: {},
      });
      assert.deepEqual(d.grupper.map((g) => g.id), STD_GROUPS);
      assert.equal(JSON.parse(fs.readFileSync(path.join(host.dataDir, 'app.json'), 'utf8')).aktivtAar, y + 1);
    } finally {
      await page.close();
      await host.stop();
    }
  });

  await t.test('standard chart', async () => {
    const host = await startHost();
    const page = await openApp(browser, host);
    try {
      await page.waitForSelector('#wzNavn');
      assert.match(await page.textContent('.wiz-plan.valgt'), /Standardkontoplan for foreninger\s*anbefalet\s*34 konti: kontingenter/);
      await page.fill('#wzNavn', 'Frem');
      await page.fill('#wzMobilePay', '-12,5');
      await page.click('#wzOpret');
      await expectText(page, '#saveState', 'Alt er gemt');
      const d = readYear(host, y);
      assert.equal(d.konti.length, 34);
      assert.ok(d.konti.every((k) => k.momskode === 'Ingen moms' && k.startsaldo === 0 && /^\d{4}$/.test(k.nr)));
      assert.deepEqual(d.grupper.map((g) => g.id), STD_GROUPS);
      assert.deepEqual(d.likvide.map((l) => l.startsaldo), [0, 0, -12.5]);
      assert.equal(d.settings.cvr, '');
    } finally {
      await page.close();
      await host.stop();
    }
  });
});

test('settings fields follow their rules and are saved', async () => {
  const host = await startHost({ years: { 2024: doc(2024) } });
  const page = await openApp(browser, host, '#opsaetning');
  try {
    await expectText(page, '.page-head .sub', 'Version 2.3.0');
    // The view is drawn at once: what it lacks now, it lacks.
    assert.equal(await page.textContent('.ops-dir code'), host.dataDir);
    // No button without a purpose: the logo can only be removed when there is one.
    assert.equal(await page.$('[data-act="fjern-logo"]'), null);
    const setField = async (sel, value) => {
      await page.fill(sel, value);
      await page.dispatchEvent(sel, 'change');
    };
    const ver = () => page.evaluate(() => ver);

    const last = async () => (await toastLog(page)).at(-1);
    await setField('#opsNavn', '  Sejlklubben Storm  ');
    await saved(page);
    assert.equal(readYear(host, 2024).settings.forening, 'Sejlklubben Storm');
    await expectText(page, '#brandName', 'Sejlklubben Storm');
    await expectEqual(() => page.title(), 'Sejlklubben Storm · Regnskab 2024');
    await expectEqual(last, 'Gemt');

    // An empty name keeps the old one, and says so.
    await toastOf(page, () => setField('#opsNavn', '   '), '! Foreningens navn kan ikke være tomt. Det gamle navn er beholdt.');
    await saved(page);
    assert.equal(readYear(host, 2024).settings.forening, 'Sejlklubben Storm');

    const cases = [['12abc', 12], ['0', 12], ['abc', 12], ['-3', 12], [' 40 ', 40]];
    for (const [typed, want] of cases) {
      const before = await ver();
      await setField('#opsStartBilag', typed);
      const taken = want !== readYear(host, 2024).settings.startBilag;
      if (taken) {
        await saved(page);
        assert.ok((await ver()) > before);
      } else {
        // The old value put back in the field is the sign the text is handled.
        await expectValue(page, '#opsStartBilag', '12', `"${typed}" shows the old value again`);
        assert.equal(await ver(), before, `"${typed}" must not be saved`);
      }
      assert.equal(readYear(host, 2024).settings.startBilag, want, typed);
    }

    await setField('#opsCvr', ' 10150817 ');
    await saved(page);
    assert.equal(readYear(host, 2024).settings.cvr, '10150817');
    // A number that fails the register's check is refused; the old one comes back.
    const cvrMark = await toastMark(page);
    await setField('#opsCvr', '1234');
    await expectToasts(page, cvrMark, ['! Et CVR-nummer har 8 cifre, fx 29403473. Skriv det uden bogstaver og tegn.']);
    await expectValue(page, '#opsCvr', '10150817');
    assert.equal(readYear(host, 2024).settings.cvr, '10150817');
    await setField('#opsCvr', '');
    await saved(page);
    assert.equal(readYear(host, 2024).settings.cvr, '');

    assert.equal(await page.isVisible('#navBudget'), false);
    await page.check('#opsBudget');
    await saved(page);
    assert.equal(readYear(host, 2024).settings.budget, true);
    await expectVisible(page, '#navBudget');
    await expectEqual(last, 'Budget er slået til – find det i menuen');
    await page.uncheck('#opsBudget');
    await saved(page);
    assert.equal(readYear(host, 2024).settings.budget, false);
    await expectVisible(page, '#navBudget', false);
    await expectEqual(last, 'Budget er slået fra');

    // Every change of the name, the first voucher number and the CVR number
    // is in the record of changes, before and after; refused entries are not.
    assert.deepEqual(aendringerAf(readYear(host, 2024)).filter((e) => e[1] === 'indstilling').map((e) => e.slice(2)), [
      [null, { forening: 'Sejlklubben Vind' }, { forening: 'Sejlklubben Storm' }],
      [null, { startBilag: 1 }, { startBilag: 12 }],
      [null, { startBilag: 12 }, { startBilag: 40 }],
      [null, { cvr: '' }, { cvr: '10150817' }],
      [null, { cvr: '10150817' }, { cvr: '' }],
    ]);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('locking asks once, naming the date and what it shuts; cancelled, nothing is locked', async () => {
  const host = await startHost({ years: { 2024: doc(2024) } });
  const page = await openApp(browser, host, '#opsaetning');
  try {
    await page.waitForSelector('#opsLaasDato');
    await page.fill('#opsLaasDato', '30.06.2024');
    await page.click('[data-act="laas"]');
    await expectText(page, '#modal:not([hidden]) h2', 'Lås regnskabet til og med 30.06.2024?');
    assert.equal(await page.textContent('#modal #dlgText'), 'Intet på eller før 30.06.2024 kan derefter bogføres, rettes, slettes, betales ' +
      'eller importeres, og startsaldi kan ikke ændres. Låsen kan ophæves igen; det skrives i listen over ændringer.');
    // Enter alone does not lock: the safe answer has the focus.
    await expectEqual(() => page.evaluate(() => document.activeElement.dataset.svar), 'nej');
    await page.keyboard.press('Enter');
    await expectVisible(page, '#modal', false);
    assert.equal(await page.evaluate(() => laastTil(D)), '');

    const mark = await toastMark(page);
    await page.click('[data-act="laas"]');
    await page.click('#modal button:has-text("Lås til og med 30.06.2024")');
    await expectToast(page, mark, 'Regnskabet er låst til og med 30.06.2024');
    await saved(page);
    assert.equal(readYear(host, 2024).settings.laastTil, '2024-06-30');
    assert.deepEqual(aendringerAf(readYear(host, 2024)).filter((e) => e[1] === 'laas').map((e) => e.slice(3)), [[null, '2024-06-30']]);
    // Moving the lock on asks again, once.
    await page.fill('#opsLaasDato', '31.12.2024');
    await page.click('[data-act="laas"]');
    await expectText(page, '#modal:not([hidden]) h2', 'Lås regnskabet til og med 31.12.2024?');
    await page.click('#modal [data-svar=ja]');
    await waitToast(page, 'Regnskabet er låst til og med 31.12.2024');
    await saved(page);
    assert.equal(readYear(host, 2024).settings.laastTil, '2024-12-31');
    assert.deepEqual(page.kivoErrors, []);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('a second folder for backups: named, refused in Danish, cleared; the overview says when it is missing', async () => {
  // The host's side answers as its contract says (GET /api/info carries
  // "backupMappe", POST /api/backupmappe sets it); the page is what is tested.
  const host = await startHost({ years: { 2024: doc(2024) } });
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const stand = { mappe: null, findes: true, posts: [] };
  await page.route('**/api/backupmappe*', (route) => {
    const mappe = JSON.parse(route.request().postData()).mappe;
    stand.posts.push(mappe);
    if (mappe === '/ingen/steder') {
      return route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: 'Mappen /ingen/steder findes ikke.' });
    }
    stand.mappe = mappe || null;
    return route.fulfill({ json: stand.mappe ? { sti: stand.mappe, findes: stand.findes } : null });
  });
  await page.route('**/api/info*', async (route) => {
    const svar = await route.fetch();
    const info = await svar.json();
    info.backupMappe = stand.mappe ? { sti: stand.mappe, findes: stand.findes } : null;
    return route.fulfill({ response: svar, json: info });
  });
  try {
    await page.goto(host.url + '#opsaetning');
    await waitLoaded(page);
    await page.waitForSelector('#opsBackupMappe');
    assert.equal(await page.$('[data-act="backupmappe-fjern"]'), null);
    // A folder the host refuses: its words, nothing set.
    await page.fill('#opsBackupMappe', '/ingen/steder');
    await toastOf(page, () => page.click('[data-act="backupmappe"]'), '! Mappen /ingen/steder findes ikke.');
    assert.equal(await page.evaluate(() => INFO.backupMappe), null);

    await page.fill('#opsBackupMappe', ' /media/usb/kivo ');
    await toastOf(page, () => page.click('[data-act="backupmappe"]'), 'Ekstra sikkerhedskopier gemmes i /media/usb/kivo');
    await expectText(page, '.ops-mappe-ok code', '/media/usb/kivo');
    await expectValue(page, '#opsBackupMappe', '/media/usb/kivo');

    // The stick taken out: the overview says so, and work goes on.
    stand.findes = false;
    await goTo(page, '#overblik');
    await expectText(page, '.ob-backupmappe', 'Den ekstra backupmappe findes ikke. Mappen /media/usb/kivo kan ikke findes ' +
      '(er USB-nøglen sat i?), så der kopieres ikke sikkerhedskopier dertil. De gemmes stadig i datamappen. ' +
      'Vælg en anden mappe under Opsætning, hvis den er flyttet.');
    assert.ok(await page.isVisible('.kpis'));
    // Put back in: the notice goes the next time the overview is shown.
    stand.findes = true;
    await goTo(page, '#opsaetning');
    await page.waitForSelector('#opsBackupMappe');
    await goTo(page, '#overblik');
    await expectEqual(() => page.$$eval('.ob-backupmappe', (e) => e.length), 0);

    await goTo(page, '#opsaetning');
    await toastOf(page, () => page.click('[data-act="backupmappe-fjern"]'), 'Der gemmes ikke længere ekstra sikkerhedskopier');
    await expectValue(page, '#opsBackupMappe', '');
    assert.deepEqual(stand.posts, ['/ingen/steder', '/media/usb/kivo', '']);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('a logo is scaled into 192 x 192 and centred; a bad picture is refused', async () => {
  const host = await startHost({ years: { 2024: doc(2024) } });
  const page = await openApp(browser, host, '#opsaetning');
  try {
    const picture = (w, h) => page.evaluate(([w, h]) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.fillStyle = '#ff0000';
      g.fillRect(0, 0, w, h);
      return c.toDataURL('image/png').split(',')[1];
    }, [w, h]);
    // Alpha and red of the stored logo at the given points, and its size.
    const probe = (points) => page.evaluate(async (pts) => {
      const img = new Image();
      img.src = D.settings.logo;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = 192;
      c.height = 192;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return { size: [img.naturalWidth, img.naturalHeight], px: pts.map(([x, y]) => { const d = g.getImageData(x, y, 1, 1).data; return [d[0], d[3]]; }) };
    }, points);
    // Picks a file as the logo and waits for the one toast that answers it.
    const pick = (name, buffer, expected) =>
      toastOf(page, () => page.setInputFiles('#opsLogoFil', { name, mimeType: 'image/png', buffer }), expected);

    await pick('bred.png', Buffer.from(await picture(400, 200), 'base64'), 'Logoet er gemt');
    assert.equal(await page.inputValue('#opsLogoFil'), '');
    // 400 x 200 becomes 192 x 96 with transparent bands of 48 above and below.
    const wide = await probe([[96, 5], [96, 45], [96, 50], [0, 96], [191, 96], [96, 141], [96, 146], [96, 188]]);
    assert.deepEqual(wide.size, [192, 192]);
    assert.deepEqual(wide.px, [[0, 0], [0, 0], [255, 255], [255, 255], [255, 255], [255, 255], [0, 0], [0, 0]]);
    await saved(page);
    const logo = readYear(host, 2024).settings.logo;
    assert.match(logo, /^data:image\/png;base64,/);
    assert.equal(await page.getAttribute('#brandLogo', 'src'), logo);
    assert.equal(await page.getAttribute('#opsLogo', 'src'), logo);

    // A small picture is enlarged to fill the square.
    await pick('lille.png', Buffer.from(await picture(50, 50), 'base64'), 'Logoet er gemt');
    assert.deepEqual((await probe([[1, 1], [190, 190], [96, 96]])).px, [[255, 255], [255, 255], [255, 255]]);

    const before = await page.evaluate(() => D.settings.logo);
    await pick('tekst.png', Buffer.from('ikke et billede'), '! Billedet kunne ikke bruges: ukendt billedformat');
    assert.equal(await page.evaluate(() => D.settings.logo), before);

    await page.click('[data-act="fjern-logo"]');
    await saved(page);
    assert.equal('logo' in readYear(host, 2024).settings, false);
    await expectAttr(page, '#brandLogo', 'src', /icon\.png$/);
    // The view is drawn again in the same turn as the side bar's logo changes.
    assert.equal(await page.$('[data-act="fjern-logo"]'), null);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('a new year is refused from an older year', async () => {
  const host = await startHost({ years: { 2023: doc(2023), 2024: doc(2024) }, appJson: '{"aktivtAar": 2023}' });
  const page = await openApp(browser, host, '#opsaetning');
  try {
    assert.equal(await page.textContent('#brandYear'), '2023');
    assert.deepEqual(await page.$$eval('#opsAar option', (os) => os.map((o) => [o.value, o.selected])), [['2023', true], ['2024', false]]);
    await toastOf(page, () => page.click('text=Start regnskabsår 2025'), '! Åbn 2024 først for at starte 2025');
    assert.equal(await page.isVisible('#modal'), false);
    assert.equal(fs.existsSync(path.join(host.dataDir, 'regnskab-2025.json')), false);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('a new year carries closing balances, unpaid invoices and the chart', async () => {
  const old = doc(2024, {
    konti: [K('1010', 'Kontingenter', 'OMS', 'Indtægt'), K('4010', 'Husleje', 'KKO', 'Udgift', 25)],
    likvide: [{ navn: 'Bank', startsaldo: 100, reg: '1234' }, { navn: 'Kasse', startsaldo: 50 }],
    posteringer: [P(1, '2024-03-01', '4010', 300), P(2, '2024-04-01', '1010', 20.25, 'Kasse')],
    fakturaer: [
      { nr: 4, dato: '2024-05-01', kunde: { navn: 'A' }, linjer: [], betalt: { dato: '2024-05-10', modkonto: 'Bank', bilag: 3, ids: [3] } },
      { nr: 5, dato: '2024-11-01', kunde: { navn: 'B' }, linjer: [{ tekst: 'Leje', antal: 1, pris: 100, konto: '1010' }] },
    ],
    budget: { 4010: 1000 },
    importRegler: { husleje: '4010' },
  });
  old.settings.naesteFaktura = 3;
  old.settings.budget = true;
  const host = await startHost({ years: { 2024: old } });
  const page = await openApp(browser, host, '#opsaetning');
  try {
    await page.click('text=Start regnskabsår 2025');
    await page.waitForSelector('#modal .dlg');
    await expectText(page, '#modal h2', 'Start regnskabsår 2025?');
    await expectText(page, '#modal p',
      'Der oprettes et nyt, tomt regnskab for 2025 med samme kontoplan. Likvide beholdninger, balancekonti og skyldig moms ' +
      'pr. 31.12.2024 bliver startsaldo, og egenkapitalen primo bliver egenkapitalen primo 2024 plus årets resultat.');
    // The question starts on "Annuller": Enter alone makes no year.
    await expectEqual(() => page.evaluate(() => document.activeElement && document.activeElement.textContent), 'Annuller');
    await page.click('#modal button:text("Opret 2025")');
    await expectText(page, '#modal h2', 'Lås 2024?');
    await toastOf(page, () => page.click('#modal button:text("Ikke nu")'), 'Regnskabsår 2025 er oprettet');
    await expectText(page, '#brandYear', '2025');

    const d = readYear(host, 2025);
    assert.equal(d.settings.aar, 2025);
    assert.equal(d.settings.startBilag, 1);
    assert.equal(d.settings.naesteFaktura, 6);
    assert.equal(d.settings.budget, true);
    assert.deepEqual(d.posteringer, []);
    assert.deepEqual(d.likvide, [{ navn: 'Bank', startsaldo: -200 }, { navn: 'Kasse', startsaldo: 70.25 }]);
    assert.deepEqual(d.konti.map((k) => [k.nr, k.startsaldo]), [['1010', 0], ['4010', 0]]);
    assert.deepEqual(d.fakturaer.map((f) => f.nr), [5]);
    assert.deepEqual(d.budget, { 4010: 1000 });
    assert.deepEqual(d.importRegler, { husleje: '4010' });
    assert.equal(JSON.parse(fs.readFileSync(path.join(host.dataDir, 'app.json'), 'utf8')).aktivtAar, 2025);
    // The old year is untouched.
    assert.deepEqual(readYear(host, 2024), old);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('"Indlæs fra fil…" refuses bad files before any dialog and backup', async () => {
  const host = await startHost({ years: { 2024: doc(2024) } });
  const page = await openApp(browser, host, '#opsaetning');
  const file = path.join(host.dataDir, 'regnskab-2024.json');
  const original = fs.readFileSync(file, 'utf8');
  try {
    const cases = [
      ['andet-aar.json', JSON.stringify(doc(2023)), '! Filen er for 2023, men 2024 er åbent. Skift år først.'],
      ['fremmed.json', JSON.stringify({ ...doc(2024), format: 'andet-program' }), '! Filen er ikke et regnskab fra Kivo Regnskab'],
      ['ødelagt.json', '{"format": "kivo-regnskab",', /^! .*JSON/],
    ];
    for (const [name, text, want] of cases) {
      const mark = await toastMark(page);
      await page.setInputFiles('#opsJsonFil', { name, mimeType: 'application/json', buffer: Buffer.from(text) });
      const msg = await expectTrue(async () => (await toastLog(page))[mark], `the refusal of ${name}`);
      if (want instanceof RegExp) assert.match(msg, want, name);
      else assert.equal(msg, want, name);
      // The refusal comes before any dialog or backup would.
      assert.equal(await page.isVisible('#modal'), false, name);
      assert.equal(await page.inputValue('#opsJsonFil'), '', name);
    }
    assert.deepEqual(manualBackups(host), []);
    assert.equal(fs.readFileSync(file, 'utf8'), original);
    assert.equal(await page.evaluate(() => D.settings.forening), 'Sejlklubben Vind');
  } finally {
    await page.close();
    await host.stop();
  }
});

test('"Indlæs fra fil…" reads a "ruvo-regnskab" file of the open year after a backup, and keeps its tag', async () => {
  const host = await startHost({ years: { 2024: doc(2024) } });
  const page = await openApp(browser, host, '#opsaetning');
  const file = path.join(host.dataDir, 'regnskab-2024.json');
  const original = fs.readFileSync(file, 'utf8');
  const incoming = doc(2024, { format: 'ruvo-regnskab', posteringer: [P(1, '2024-01-02', '1010', 5), P(2, '2024-01-03', '1010', 6)] });
  incoming.settings.forening = 'Fra <filen>';
  const pick = () => page.setInputFiles('#opsJsonFil', { name: 'kopi <2>.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(incoming, null, 1)) });
  try {
    // Cancelled: nothing happens, nothing is backed up.
    await pick();
    await page.waitForSelector('#modal .dlg');
    await page.click('#modal button:text("Annuller")');
    // The reading is over once the file field is emptied, which comes after
    // whatever the answer led to.
    await expectValue(page, '#opsJsonFil', '');
    assert.deepEqual(manualBackups(host), []);
    assert.equal(await page.evaluate(() => D.format), 'kivo-regnskab');

    await pick();
    await page.waitForSelector('#modal .dlg');
    await expectText(page, '#modal h2', 'Indlæs fra fil?');
    await expectText(page, '#modal p',
      'Regnskabet for 2024 erstattes med indholdet af “kopi <2>.json” (2 posteringer). Der tages en sikkerhedskopi først.');
    await expectAttr(page, '#modal [data-svar="ja"]', 'class', 'btn danger');
    await toastOf(page, () => page.click('#modal button:text("Indlæs")'), 'Regnskabet er indlæst');
    await saved(page);

    const backups = manualBackups(host);
    assert.equal(backups.length, 1);
    assert.equal(fs.readFileSync(path.join(host.dataDir, 'backup', backups[0]), 'utf8'), original);
    // The file's document, with the reading in its record of changes.
    const { aendringer, ...read } = readYear(host, 2024);
    assert.deepEqual(read, incoming);
    assert.deepEqual(aendringerAf({ aendringer }).map((e) => [e[1], e[4]]), [['gendan', { kilde: 'Indlæst fra filen “kopi <2>.json”' }]]);
    await expectText(page, '#brandName', 'Fra <filen>');

    // Later saves keep the older tag.
    await page.fill('#opsCvr', '29403473');
    await page.dispatchEvent('#opsCvr', 'change');
    await saved(page);
    const d = readYear(host, 2024);
    assert.equal(d.format, 'ruvo-regnskab');
    assert.equal(d.settings.cvr, '29403473');
  } finally {
    await page.close();
    await host.stop();
  }
});

test('switching the year saves pending changes first, and stops when they cannot be saved', async () => {
  const host = await startHost({ years: { 2023: doc(2023), 2024: doc(2024) } });
  const page = await openApp(browser, host, '#opsaetning');
  try {
    const events = [];
    page.on('request', (r) => events.push('start ' + r.method() + ' ' + new URL(r.url()).pathname));
    page.on('requestfinished', (r) => events.push('end ' + r.method() + ' ' + new URL(r.url()).pathname));
    // The first save is held until the switch has had its turn: a switch that
    // did not wait for the save would have asked for the year by then.
    let release;
    const held = new Promise((r) => { release = r; });
    let out;
    const saveOut = new Promise((r) => { out = r; });
    await page.route((u) => u.pathname === '/api/data', async (route) => {
      if (route.request().method() === 'PUT') {
        out();
        await held;
      }
      await route.continue();
    });
    await page.evaluate(() => { D.settings.forening = 'Ændret i 2024'; changed(); });
    const mark = await toastMark(page);
    await page.selectOption('#opsAar', '2023');
    await saveOut;
    await page.evaluate(() => 'a round trip: the page has had its turn');
    release();
    await expectToast(page, mark, 'Regnskabsår 2023 er åbnet');
    await expectText(page, '#brandYear', '2023');
    assert.equal(readYear(host, 2024).settings.forening, 'Ændret i 2024');
    const saveDone = events.indexOf('end PUT /api/data');
    const switchAsked = events.indexOf('start POST /api/aktiv');
    assert.ok(saveDone >= 0 && switchAsked > saveDone, events.join('\n'));
    assert.equal(JSON.parse(fs.readFileSync(path.join(host.dataDir, 'app.json'), 'utf8')).aktivtAar, 2023);

    // The host cannot write 2023: its change must not be thrown away by a switch.
    const blocker = path.join(host.dataDir, 'regnskab-2023.json.tmp');
    fs.mkdirSync(blocker);
    await page.evaluate(() => { D.settings.forening = 'Ændret i 2023'; changed(); });
    const refused = await toastMark(page);
    await page.selectOption('#opsAar', '2024');
    await expectTrue(async () => (await toastLog(page)).slice(refused)
      .includes('! Ændringerne kunne ikke gemmes, så det åbne regnskab blev ikke skiftet'), 'the refused switch');
    assert.equal(await page.textContent('#brandYear'), '2023');
    assert.equal(await page.evaluate(() => D.settings.forening), 'Ændret i 2023');
    await expectValue(page, '#opsAar', '2023');
    assert.equal(JSON.parse(fs.readFileSync(path.join(host.dataDir, 'app.json'), 'utf8')).aktivtAar, 2023);
    fs.rmdirSync(blocker);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('backup now, and a copy saved as a file', async () => {
  const host = await startHost({ years: { 2024: doc(2024) } });
  const page = await openApp(browser, host, '#opsaetning');
  try {
    await page.evaluate(() => { D.settings.forening = 'Før kopien'; changed(); });
    await page.click('text=Tag sikkerhedskopi nu');
    const msg = await expectTrue(async () => (await toastLog(page)).find((m) => m.startsWith('Sikkerhedskopi gemt: ')), 'the backup\'s toast');
    const name = msg.slice('Sikkerhedskopi gemt: '.length);
    assert.match(name, /^regnskab-2024_manuel_\d{4}-\d\d-\d\d_\d{6}\.json$/);
    // The pending change went to disk before the copy was taken.
    assert.equal(JSON.parse(fs.readFileSync(path.join(host.dataDir, 'backup', name), 'utf8')).settings.forening, 'Før kopien');

    // The copy holds the document as it is in memory, even unsaved.
    await page.evaluate(() => { D.settings.cvr = 'kun i hukommelsen'; changed(); });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('text=Gem kopi som fil')]);
    assert.equal(download.suggestedFilename(), 'Kivo Regnskab Før kopien 2024.json');
    const text = fs.readFileSync(await download.path(), 'utf8');
    assert.equal(text, await page.evaluate(() => JSON.stringify(D, null, 1)));
    assert.ok(text.startsWith('{\n "format": "kivo-regnskab",\n "version": 1,\n "settings": {\n  "forening"'));
  } finally {
    await page.close();
    await host.stop();
  }
});

test('"Åbn datamappen" names the folder, also when no file manager could show it', async () => {
  const bin = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'kivo-opener-'));
  const opener = (code) => fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nexit ${code}\n`, { mode: 0o755 });
  const host = await startHost({ years: { 2024: doc(2024) }, env: { PATH: bin + ':' + process.env.PATH } });
  const page = await openApp(browser, host, '#opsaetning');
  try {
    const dir = await page.evaluate(() => INFO.dataDir);
    opener(0);
    await toastOf(page, () => page.click('text=Åbn datamappen'), 'Datamappen åbnes: ' + dir);
    opener(4);
    const failed = `Datamappen kunne ikke åbnes (ingen filhåndtering kunne vise mappen). Den ligger her: ${dir}`;
    // Shown as an error.
    await toastOf(page, () => page.click('text=Åbn datamappen'), '! ' + failed);
  } finally {
    await page.close();
    await host.stop();
    fs.rmSync(bin, { recursive: true, force: true });
  }
});
