// The page frame against the real host: the autosave protocol, the unload
// beacons, the hash router and the first load in its three outcomes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startHost, launchBrowser, openApp, reloadApp, readYear, waitYear, expectEqual, expectMatch, expectTrue, expectText, expectCount, waitPage, waitSaved,
  toastLog, goTo,
} = require('../lib/harness.js');

const DOC = {
  format: 'kivo-regnskab',
  version: 1,
  settings: { forening: 'Roklubben Bølgen', cvr: '', aar: 2024, startBilag: 1 },
  grupper: [{ id: 'OMS', navn: 'Indtægter' }, { id: 'KKO', navn: 'Faste omkostninger' }],
  konti: [
    { nr: '1010', navn: 'Kontingenter', gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 },
    { nr: '4010', navn: 'Husleje', gruppe: 'KKO', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 },
  ],
  likvide: [{ navn: 'Bank', startsaldo: 1000 }],
  posteringer: [
    { id: 1, bilag: 1, dato: '2024-02-01', konto: '1010', modkonto: 'Bank', beloeb: 400, momssats: 0, tekst: 'Kontingent' },
  ],
};


const isDataWrite = (r) => new URL(r.url()).pathname === '/api/data' && ['PUT', 'POST'].includes(r.method());

// Records every document the page sends to /api/data, as the page hands it
// to fetch (a Blob, which the browser's request event does not show); gives
// an async function that resolves to the documents sent so far.
async function recordSaves(page) {
  await page.evaluate(() => {
    window.kivoSendt = [];
    const send = window.fetch;
    window.fetch = function (url, init) {
      if (/\/api\/data\?/.test(String(url)) && init && (init.method === 'PUT' || init.method === 'POST')) {
        window.kivoSendt.push(typeof init.body === 'string' ? Promise.resolve(init.body) : init.body.text());
      }
      return send.apply(this, arguments);
    };
  });
  return () => page.evaluate(async () => (await Promise.all(window.kivoSendt)).map((t) => JSON.parse(t)));
}

// Records every text the save state shows, in order.
async function recordSaveStates(page) {
  await page.evaluate(() => {
    window.saveStates = [];
    const el = document.getElementById('saveState');
    new MutationObserver(() => window.saveStates.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
}

const saveState = (page) => page.textContent('#saveState');

let browser;
let host;
test.before(async () => {
  browser = await launchBrowser();
  host = await startHost({ years: { 2024: DOC } });
});
test.after(async () => {
  if (browser) await browser.close();
  if (host) await host.stop();
});

test('three quick changes are sent as one save', async () => {
  const page = await openApp(browser, host);
  try {
    const sent = await recordSaves(page);
    await expectText(page, '#saveState', 'Alt er gemt');
    // The state is read in the page right after the last change: a round
    // trip from the test may take longer than the wait before the save. The
    // changes are 50 ms apart, well inside that wait: the page's timers run
    // in the order they fall due, however slow the machine.
    const shown = await page.evaluate(async () => {
      for (const name of ['Et', 'To', 'Tre']) {
        await new Promise((r) => setTimeout(r, 50));
        D.settings.forening = name;
        changed();
      }
      return document.getElementById('saveState').textContent;
    });
    assert.equal(shown, 'Gemmer…');
    await expectText(page, '#saveState', /^Gemt \d\d\.\d\d$/);
    // Nothing is waiting to be sent any more: the one save is all there is.
    await waitSaved(page);
    await expectEqual(async () => (await sent()).map((d) => d.settings.forening), ['Tre']);
    assert.equal(readYear(host, 2024).settings.forening, 'Tre');
    assert.equal(await page.evaluate(() => dirty), false);
    assert.deepEqual(page.kivoErrors, []);
  } finally {
    await page.close();
  }
});

test('a change while a save is out leads to a second save of the newer document', async () => {
  const page = await openApp(browser, host);
  try {
    const sent = await recordSaves(page);
    await recordSaveStates(page);
    let puts = 0;
    let release;
    const held = new Promise((r) => { release = r; });
    // The first save is held back until a change has been made while it is out.
    await page.route((u) => u.pathname === '/api/data', async (route) => {
      if (route.request().method() === 'PUT' && puts++ === 0) await held;
      await route.continue();
    });
    await page.evaluate(() => { D.settings.forening = 'Første'; changed(); });
    await expectEqual(async () => (await sent()).length, 1, 'first save');
    await page.evaluate(() => { D.settings.forening = 'Anden'; changed(); });
    release();
    await expectEqual(async () => (await sent()).length, 2, 'second save');
    await expectText(page, '#saveState', /^Gemt/);
    await waitSaved(page);
    const states = await page.evaluate(() => window.saveStates);
    // The first reply must not report the document as saved: "Gemt" shows
    // once, after the second save.
    assert.equal(states.filter((s) => s.startsWith('Gemt')).length, 1, states.join(' | '));
    assert.ok(states.at(-1).startsWith('Gemt'));
    assert.deepEqual((await sent()).map((d) => d.settings.forening), ['Første', 'Anden']);
    assert.equal(readYear(host, 2024).settings.forening, 'Anden');
  } finally {
    await page.close();
  }
});

test('a failed save shows "Kunne ikke gemme" and the next change saves again', async () => {
  const page = await openApp(browser, host);
  // A directory in the way of the host's temporary file makes the real write fail.
  const blocker = path.join(host.dataDir, 'regnskab-2024.json.tmp');
  try {
    fs.mkdirSync(blocker);
    await page.evaluate(() => { D.settings.forening = 'Mislykket'; changed(); });
    await expectText(page, '#saveState', 'Kunne ikke gemme');
    assert.equal(await page.getAttribute('#saveState', 'class'), 'save-state err');
    await expectMatch(async () => (await toastLog(page)).filter((t) => t.startsWith('! '))[0], /^! Kunne ikke gemme: kan ikke oprette /);
    assert.equal(await page.evaluate(() => dirty), true);
    assert.notEqual(readYear(host, 2024).settings.forening, 'Mislykket');

    fs.rmdirSync(blocker);
    await page.evaluate(() => { D.settings.cvr = '11223344'; changed(); });
    // "Gemt" shows only for a save of the document as it stands.
    await expectText(page, '#saveState', /^Gemt/);
    const saved = readYear(host, 2024);
    assert.equal(saved.settings.forening, 'Mislykket');
    assert.equal(saved.settings.cvr, '11223344');
  } finally {
    fs.rmSync(blocker, { recursive: true, force: true });
    await page.close();
  }
});

// Closes a page of a host of its own and reports what the page sent on the
// way out, in the order the page issued it. The page's beacons are noted in
// its own storage (a beacon sent while the page goes is not always reported
// to the test driver) and read back by a second page of the same address.
async function closeAndWatch(change) {
  const own = await startHost({ years: { 2024: DOC } });
  try {
    const page = await openApp(browser, own);
    const sent = [];
    browser.context.on('request', (r) => {
      if (r.url().startsWith(own.base + '/') && isDataWrite(r)) sent.push(r.postData());
    });
    await page.evaluate(() => {
      const send = navigator.sendBeacon.bind(navigator);
      navigator.sendBeacon = (url, body) => {
        const ok = send(url, body);
        const seen = JSON.parse(localStorage.getItem('beacons') || '[]');
        seen.push('POST ' + new URL(url, location.href).pathname + (ok ? '' : ' (refused)'));
        localStorage.setItem('beacons', JSON.stringify(seen));
        return ok;
      };
    });
    const file = path.join(own.dataDir, 'regnskab-2024.json');
    const before = fs.readFileSync(file, 'utf8');
    // Unsaved work makes the page ask before it goes; the user leaves.
    const asked = [];
    page.on('dialog', (d) => { asked.push(d.type()); d.accept(); });
    // A real click first: a browser asks on leaving only a page the user has used.
    await page.click('#brandName');
    // Closed before the autosave's 350 ms are up, however slow the machine.
    if (change) await page.evaluate(() => { D.settings.forening = 'Lukket i tide'; changed(); clearTimeout(saveTimer); });
    const gone = new Promise((r) => page.once('close', r));
    await page.close({ runBeforeUnload: true });
    await gone;
    if (change) await waitYear(own, 2024, (d) => d.settings.forening === 'Lukket i tide', 'the beacon');
    const second = await openApp(browser, own);
    // The bye is the page's last word: once it is noted, all it sent is.
    const order = await expectTrue(async () => {
      const seen = await second.evaluate(() => JSON.parse(localStorage.getItem('beacons') || '[]'));
      return seen.includes('POST /api/bye') && seen;
    }, 'the bye to be noted');
    const after = fs.readFileSync(file, 'utf8');
    await second.close();
    return { sent, order, asked, before, after };
  } finally {
    await own.stop();
  }
}

test('closing the page with unsaved changes delivers the document, then the bye', async () => {
  const r = await closeAndWatch(true);
  assert.equal(JSON.parse(r.after).settings.forening, 'Lukket i tide');
  assert.equal(r.sent.length, 1);
  assert.deepEqual(r.order, ['POST /api/data', 'POST /api/bye']);
  assert.deepEqual(r.asked, ['beforeunload']);
});

test('closing the page without changes sends only the bye', async () => {
  const r = await closeAndWatch(false);
  assert.equal(r.after, r.before);
  assert.equal(r.sent.length, 0);
  assert.deepEqual(r.order, ['POST /api/bye']);
  assert.deepEqual(r.asked, []);
});

test('the router: query part, unknown keys, active link, cleared handlers', async () => {
  const page = await openApp(browser, host, '#kontokort?konto=1010');
  try {
    const active = () => page.$$eval('#nav a.active', (as) => as.map((a) => a.dataset.view));
    assert.deepEqual(await active(), ['kontokort']);
    // Spy on the views to see which one each hash draws.
    await page.evaluate(() => {
      window.drawn = [];
      for (const k of Object.keys(VIEWS)) {
        const f = VIEWS[k];
        VIEWS[k] = (m) => { window.drawn.push(k); f(m); };
      }
    });
    const go = async (hash) => {
      const n = await page.evaluate(() => window.drawn.length);
      await page.evaluate((h) => {
        const main = document.getElementById('main');
        const stale = () => {};
        stale.stale = true;
        for (const h of ['onclick', 'ondragover', 'ondragleave', 'ondrop', 'onkeydown', 'onfocusin', 'onchange', 'onmousedown']) main[h] = stale;
        main.scrollTop = 50;
        location.hash = h;
      }, hash);
      await waitPage(page, (k) => window.drawn.length === k, n + 1, `a view drawn for ${hash}`);
      return page.evaluate(() => window.drawn.at(-1));
    };
    assert.equal(await go('#moms?per=q1'), 'moms');
    assert.deepEqual(await active(), ['moms']);
    assert.equal(await go('#kontokort?x'), 'kontokort');
    assert.equal(await go('#findes-ikke'), 'overblik');
    assert.equal(await page.evaluate(() => location.hash), '#findes-ikke');
    assert.deepEqual(await active(), ['overblik']);
    // Whatever the overview sets itself may stay; the previous view's handlers must be gone.
    const stale = await page.evaluate(() => {
      const m = document.getElementById('main');
      return ['onclick', 'ondragover', 'ondragleave', 'ondrop', 'onkeydown', 'onfocusin', 'onchange', 'onmousedown']
        .filter((h) => m[h] && m[h].stale);
    });
    assert.deepEqual(stale, []);
    assert.equal(await page.evaluate(() => document.getElementById('main').scrollTop), 0);
    assert.equal(await go('#'), 'overblik');
  } finally {
    await page.close();
  }
});

test('first load: a document without postings, a broken year file, no year at all', async (t) => {
  await t.test('a document without posteringer opens with an empty list', async () => {
    const { posteringer, konti, ...bare } = DOC;
    const own = await startHost({ years: { 2024: bare } });
    const page = await openApp(browser, own);
    try {
      assert.equal(await saveState(page), 'Alt er gemt');
      assert.deepEqual(await page.evaluate(() => [D.posteringer, D.konti]), [[], []]);
      assert.equal(await page.textContent('#brandName'), 'Roklubben Bølgen');
      assert.equal(await page.textContent('#brandYear'), '2024');
      assert.equal(await page.title(), 'Roklubben Bølgen · Regnskab 2024');
      assert.deepEqual(page.kivoErrors, []);
    } finally {
      await page.close();
      await own.stop();
    }
  });

  await t.test('a year file that is not JSON shows "Regnskabet kunne ikke åbnes"', async () => {
    const own = await startHost({ years: { 2024: '{"format": "kivo-regnskab", <ødelagt>' } });
    const page = await openApp(browser, own);
    try {
      assert.equal(await page.textContent('#main .card h2'), 'Regnskabet kunne ikke åbnes');
      assert.ok((await page.textContent('#main .card p')).length > 0);
      // The message is shown as text, never as markup.
      assert.equal(await page.$('#main .card p *'), null);
      assert.equal(await saveState(page), 'Fejl');
      assert.equal(await page.getAttribute('#saveState', 'class'), 'save-state err');
    } finally {
      await page.close();
      await own.stop();
    }
  });

  await t.test('no year shows the wizard with the side bar hidden', async () => {
    const own = await startHost();
    const page = await openApp(browser, own, '#bogforing');
    try {
      await page.waitForSelector('#wzNavn');
      assert.equal(await page.getAttribute('#app', 'class'), 'app wiz');
      assert.equal(await page.isVisible('.side'), false);
      assert.equal(await page.evaluate(() => D), null);
      // Hash changes draw nothing while there is no document (goTo returns
      // once the router has had the change).
      await goTo(page, '#kontoplan');
      assert.ok(await page.isVisible('#wzNavn'));
    } finally {
      await page.close();
      await own.stop();
    }
  });
});

test('the first view does not wait for the other views: one asked for meanwhile shows when its script is there', async () => {
  const page = await browser.context.newPage();
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/bogforing.js', async (route) => {
    await held;
    await route.continue();
  });
  await page.route('**/import.js', (route) => route.abort());
  try {
    await page.goto(host.url);
    await expectText(page, '#saveState', 'Alt er gemt');
    // The first view is drawn in the same turn as that state is set.
    assert.equal(await page.textContent('#main h1'), 'Overblik');
    assert.equal(await page.evaluate(() => window.senereHentet), false, 'the journal\'s script is held back');
    // A file dropped on the first view is kept from taking the window away
    // from the program already, before the receipts' script has run.
    assert.deepEqual(await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['x'], 'kvittering.jpg', { type: 'image/jpeg' }));
      return ['dragover', 'drop'].map((type) => {
        const e = new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true });
        document.querySelector('#main h1').dispatchEvent(e);
        return [type, e.defaultPrevented];
      });
    }), [['dragover', true], ['drop', true]]);

    await page.click('#nav a[data-view="bogforing"]');
    await expectText(page, '#main', /Indlæser…/, 'a loading note');
    assert.ok(!(await page.textContent('#main')).includes('senere version'));
    release();
    await page.waitForSelector('#bogForm');
    await expectText(page, '#main h1', 'Bogføring', 'a view whose script ran works though another failed');
  } finally {
    release();
    await page.close();
  }

  // A script that cannot be had is named in Danish where its view would be.
  const broken = await browser.context.newPage();
  await broken.route('**/import.js', (route) => route.abort());
  try {
    await broken.goto(host.url + '#import');
    await expectText(broken, '#saveState', 'Alt er gemt');
    await expectText(broken, '#main', /Siden kunne ikke vises.*\(import\.js\) kunne ikke hentes fra programmet/);
    await expectMatch(async () => (await toastLog(broken)).join('\n'), /kunne ikke hentes/);
  } finally {
    await broken.close();
  }
});

test('dialogs: keys from the next turn, Enter in a text area, backdrop, focus, the safe button first, Tab kept inside', async () => {
  const page = await openApp(browser, host, '#opsaetning');
  try {
    const open = (opts) => page.evaluate((o) => { window.answer = undefined; modal(o).then((a) => { window.answer = a; }); }, opts);
    const answer = async () => {
      await waitPage(page, () => window.answer !== undefined, null, 'the dialog to answer');
      return page.evaluate(() => window.answer);
    };
    const focusedIn = (what) => waitPage(page, (t) => document.activeElement && document.activeElement.textContent === t, what,
      `the focus on "${what}"`);

    const opener = await page.evaluate(() => { const b = document.querySelector('#main button'); b.focus(); return b.textContent; });
    await open({ title: 'Slet <alt>?', text: 'Tekst', ok: 'Slet', danger: true, body: '<textarea id="ta"></textarea>' });
    await expectText(page, '#modal h2', 'Slet <alt>?');
    // A screen reader hears the title as the dialog's name.
    assert.equal(await page.evaluate(() => {
      const d = document.querySelector('#modal [role="alertdialog"]');
      return document.getElementById(d.getAttribute('aria-labelledby')).textContent;
    }), 'Slet <alt>?');
    // A dangerous dialog starts on the safe button, so Enter deletes nothing.
    await focusedIn('Annuller');
    assert.equal(await page.getAttribute('#modal [data-svar="ja"]', 'class'), 'btn danger');
    // Tab goes round inside the dialog: text area, Annuller, Slet, text area.
    for (const next of ['Slet', 'ta', 'Annuller']) {
      await page.keyboard.press('Tab');
      await expectEqual(() => page.evaluate(() => document.activeElement.id || document.activeElement.textContent), next);
    }
    await page.focus('#ta');
    await page.keyboard.press('Enter');
    // The text area took the key: the new line is the sign it was handled.
    await waitPage(page, () => document.getElementById('ta').value === '\n', null, 'the new line in the text area');
    assert.ok(await page.isVisible('#modal .dlg'), 'Enter in a text area must not answer');
    await page.keyboard.press('Escape');
    assert.equal(await answer(), false);
    assert.equal(await page.isVisible('#modal'), false);
    assert.equal(await page.innerHTML('#modal'), '');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), opener, 'the focus goes back');

    await open({ title: 'Slet?', ok: 'Slet', danger: true });
    await focusedIn('Annuller');
    await page.keyboard.press('Enter');
    assert.equal(await answer(), false, 'Enter on the safe button cancels');

    await open({ title: 'Ok?' });
    await waitPage(page, () => document.activeElement && document.activeElement.dataset.svar === 'ja', null, 'the focus on OK');
    await page.keyboard.press('Enter');
    assert.equal(await answer(), true);

    await open({ title: 'Baggrund', cancel: '' });
    await expectCount(page, '#modal button', 1);
    // The click has been handled once it has bubbled up to the document.
    await page.evaluate(() => { window.clicks = 0; document.addEventListener('click', () => { window.clicks++; }); });
    await page.click('#modal .dlg h2');
    await waitPage(page, () => window.clicks === 1, null, 'the click to be handled');
    assert.ok(await page.isVisible('#modal .dlg'), 'a click inside the dialog does nothing');
    await page.mouse.click(5, 5);
    assert.equal(await answer(), false);

    // The key press that opens a dialog does not answer it.
    await page.evaluate(() => {
      window.answer = undefined;
      document.addEventListener('keydown', function once(e) {
        document.removeEventListener('keydown', once);
        if (e.key === 'Enter') modal({ title: 'Fra tasten' }).then((a) => { window.answer = a; });
      });
    });
    await page.keyboard.press('Enter');
    // The dialog starts to listen to keys on its next turn, where it also
    // moves the focus to its button: from then on the press is past.
    await waitPage(page, () => document.activeElement && document.activeElement.closest('#modal'), null, 'the dialog\'s next turn');
    assert.ok(await page.isVisible('#modal .dlg'));
    assert.equal(await page.evaluate(() => window.answer), undefined);
    await page.click('#modal [data-svar="ja"]');
    assert.equal(await answer(), true);
  } finally {
    await page.close();
  }
});

test('toasts show text, not markup, and go away', async () => {
  const page = await openApp(browser, host);
  try {
    // What is left as each toast goes is noted in the page, so a slow look
    // from here cannot miss the moment.
    const shown = await page.evaluate(() => {
      const box = document.getElementById('toasts');
      window.toastsLeft = [];
      new MutationObserver((records) => {
        if (records.some((r) => r.removedNodes.length)) window.toastsLeft.push([...box.children].map((t) => t.textContent));
      }).observe(box, { childList: true });
      toast('<b>fed</b>');
      toast('Fejl <i>x</i>', true);
      return [...box.querySelectorAll('.toast')].map((t) => [t.className, t.textContent, t.children.length]);
    });
    assert.deepEqual(shown, [['toast', '<b>fed</b>', 0], ['toast err', 'Fejl <i>x</i>', 0]]);
    // The plain one goes first; the error stays longer.
    await expectEqual(async () => (await page.evaluate(() => window.toastsLeft)).slice(0, 1), [['Fejl <i>x</i>']]);
  } finally {
    await page.close();
  }
});

test('shared helpers: option lists, period picker, page and print heads, download', async () => {
  const page = await openApp(browser, host);
  try {
    const r = await page.evaluate(() => {
      const box = document.createElement('select');
      box.innerHTML = sel([['1', 'En <1>'], [2, 'To'], 'tre"'], 2);
      const per = document.createElement('div');
      per.innerHTML = perSelect('p"x', 'q2');
      const s = per.querySelector('select');
      D.settings.logo = 'data:image/png;base64,AAAA';
      D.settings.cvr = '12345678';
      D.settings.forening = 'A & B';
      const ph = document.createElement('div');
      ph.innerHTML = printHead('Resultat <2024>');
      const hd = document.createElement('div');
      hd.innerHTML = head('Titel <x>', '<span class="s">sub</span>', '<button class="btn">Knap</button>');
      return {
        options: [...box.options].map((o) => [o.value, o.textContent, o.selected]),
        per: [s.id, s.className, s.options.length, s.value, s.options[0].textContent, s.options[18].textContent],
        print: [ph.querySelector('.print-only img') !== null, ph.querySelector('b').textContent, ph.textContent],
        head: [hd.querySelector('h1').textContent, hd.querySelector('.sub .s').textContent, hd.querySelector('.actions .btn').textContent],
      };
    });
    assert.deepEqual(r.options, [['1', 'En <1>', false], ['2', 'To', true], ['tre"', 'tre"', false]]);
    assert.deepEqual(r.per, ['p"x', 'in', 19, 'q2', 'Hele året', 'December']);
    const d = new Date();
    const today = `${String(d.getDate()).padStart(2, '0')}.${String(d.getMonth() + 1).padStart(2, '0')}.${d.getFullYear()}`;
    assert.deepEqual(r.print, [true, 'A & B', `A & B · CVR 12345678Resultat <2024> · Udskrevet ${today}`]);
    assert.deepEqual(r.head, ['Titel <x>', 'sub', 'Knap']);

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() => download('konti.csv', csv([['a;b', -1234.5]]))),
    ]);
    assert.equal(download.suggestedFilename(), 'konti.csv');
    assert.equal(fs.readFileSync(await download.path(), 'utf8'), '\ufeff"a;b";-1234,50');
  } finally {
    await page.close();
  }
});

test('print layout and narrow windows', async () => {
  const page = await openApp(browser, host, '#opsaetning');
  try {
    const look = () => page.evaluate(() => {
      const main = document.getElementById('main');
      main.insertAdjacentHTML('afterbegin', printHead('Udskrift') +
        '<div class="filters" id="f"></div><div class="no-print" id="np"></div><div class="kpis" id="k"><div class="kpi"></div></div>');
      toast('Hej');
      const cs = (el) => getComputedStyle(el);
      const grid = document.querySelector('.grid2');
      const r = {
        side: cs(document.querySelector('.side')).display,
        actions: cs(document.querySelector('.page-head .actions')).display,
        filters: cs(document.getElementById('f')).display,
        noPrint: cs(document.getElementById('np')).display,
        toasts: cs(document.getElementById('toasts')).display,
        printOnly: cs(document.querySelector('.print-only')).display,
        mainPad: cs(main).paddingTop,
        mainOverflow: cs(main).overflowY,
        cardBorder: cs(document.querySelector('.card')).borderTopWidth,
        cardShadow: cs(document.querySelector('.card')).boxShadow,
        cardPad: cs(document.querySelector('.card')).paddingLeft,
        gridCols: cs(grid).gridTemplateColumns.split(' ').length,
        kpiCols: cs(document.getElementById('k')).gridTemplateColumns.split(' ').length,
      };
      return r;
    });
    const screen = await look();
    assert.equal(screen.printOnly, 'none');
    assert.notEqual(screen.side, 'none');
    assert.equal(screen.gridCols, 2);
    assert.equal(screen.kpiCols, 4);

    await reloadApp(page);
    await page.waitForSelector('.grid2');
    await page.emulateMedia({ media: 'print' });
    const print = await look();
    assert.deepEqual(
      [print.side, print.actions, print.filters, print.noPrint, print.toasts, print.printOnly],
      ['none', 'none', 'none', 'none', 'none', 'block']);
    assert.deepEqual([print.mainPad, print.mainOverflow, print.cardBorder, print.cardShadow, print.cardPad],
      ['0px', 'visible', '0px', 'none', '0px']);

    await page.emulateMedia({ media: 'screen' });
    await page.setViewportSize({ width: 1000, height: 800 });
    await reloadApp(page);
    await page.waitForSelector('.grid2');
    const narrow = await look();
    assert.equal(narrow.gridCols, 1);
    assert.equal(narrow.kpiCols, 2);
  } finally {
    await page.close();
  }
});
