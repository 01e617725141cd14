// Starts the real host on a temporary data folder and drives the web client
// in Debian's Chromium through playwright-core.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const assert = require('node:assert/strict');
const { releaseStdioOnExit } = require('../windows/wine.js');

const ROOT = path.join(__dirname, '..', '..');
const BIN = process.env.KIVO_BIN || path.join(ROOT, 'build', 'kivo-regnskab');

// Starts the host. `years` maps a year to the accounts document (object or
// raw text) written as its year file before start; `appJson` is written as
// app.json when given. `dataDir` reuses a data folder (a host started again
// on the same data) and `port` asks for that port instead of a free one.
// Resolves to { url, base, port, token, dataDir, proc, stop, kill }: stop()
// also removes the data folder, kill() leaves it.
async function startHost({ years = {}, appJson, token = 'testtoken0123456789abcdef01234567', args = [], env = {}, dataDir, port = 0 } = {}) {
  dataDir = dataDir || fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-test-'));
  for (const [year, doc] of Object.entries(years)) {
    const text = typeof doc === 'string' ? doc : JSON.stringify(doc);
    fs.writeFileSync(path.join(dataDir, `regnskab-${year}.json`), text);
  }
  if (appJson !== undefined) fs.writeFileSync(path.join(dataDir, 'app.json'), appJson);
  const proc = spawn(BIN, ['--nobrowser', '--port', String(port), '--token', token, '--datadir', dataDir, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...env },
  });
  releaseStdioOnExit(proc);
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: proc.stdout });
    const timer = setTimeout(() => reject(new Error(`host did not start within ${WAIT_MS / 1000} s: ` + stderr)), WAIT_MS);
    rl.once('line', (line) => { clearTimeout(timer); resolve(line.trim()); });
    proc.once('exit', (code) => { clearTimeout(timer); reject(new Error(`host exited ${code}: ${stderr}`)); });
  });
  const base = url.slice(0, url.indexOf('/?t='));
  const kill = async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      const gone = new Promise((r) => proc.once('exit', r));
      proc.kill('SIGKILL');
      await gone;
    }
  };
  const stop = async () => {
    await kill();
    fs.rmSync(dataDir, { recursive: true, force: true });
  };
  return { url, base, port: Number(new URL(base).port), token, dataDir, proc, stop, kill, stderr: () => stderr };
}

// The version of the year file that a save must name as its basis, as the
// page learns it when it reads the year ('' when there is no year file):
// `host` is anything with base (and token, unless given).
async function basisOf(host, year, token = host.token) {
  const res = await fetch(`${host.base}/api/data?aar=${year}`, { headers: { 'X-Token': token } });
  await res.arrayBuffer();
  return res.status === 200 ? res.headers.get('x-kivo-version') : '';
}

// Saves `body` as the year's document the way the page does, naming the
// version it builds on; resolves to the fetch Response.
async function saveYear(host, year, body, token = host.token) {
  const basis = await basisOf(host, year, token);
  return fetch(`${host.base}/api/data?aar=${year}&basis=${encodeURIComponent(basis)}`, {
    method: 'PUT', headers: { 'X-Token': token }, body,
  });
}

// Reads a year file back as parsed JSON.
function readYear(host, year) {
  return JSON.parse(fs.readFileSync(path.join(host.dataDir, `regnskab-${year}.json`), 'utf8'));
}

const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--disable-dev-shm-usage',
];

// ---- waiting ----
//
// A browser test waits for the condition it asserts, never for a time. The
// ceiling below only fails a page that is wrong; a right page is never slower
// for it, so it is generous enough for a loaded machine.
const WAIT_MS = 30000;
const POLL_MS = 25;

// The pause between two looks. Not a way to wait for the page: wait for what
// it shows (the expect… helpers below).
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `read()` until `check(value)` passes (check asserts, i.e. throws when
// not yet), and resolves to that value. A throw from read() counts as not yet
// too. After `ms` the last failure is thrown, saying how long it waited: for
// an assertion that is its own message, with the last value seen against the
// expected one.
async function expectPoll(read, check, ms = WAIT_MS) {
  const end = Date.now() + ms;
  for (;;) {
    let failure;
    try {
      const value = await read();
      check(value);
      return value;
    } catch (e) {
      failure = e;
    }
    if (Date.now() >= end) {
      const waited = `Still not so after ${Math.round(ms / 1000)} s of waiting. `;
      if (failure instanceof assert.AssertionError) {
        // The failure says what was last seen against what was expected;
        // where a message of the test's own stands alone, that is added.
        let shown = failure.message;
        if (failure.operator === '==') shown += `\nlast seen: ${inspect(failure.actual)}`; // assert.ok
        else if (!/actual|Received|input did not match|^The input/.test(shown)) {
          shown += `\nlast seen: ${inspect(failure.actual)}\nexpected: ${inspect(failure.expected)}`;
        }
        const e = new assert.AssertionError({ message: waited + shown });
        Object.assign(e, { actual: failure.actual, expected: failure.expected, operator: failure.operator });
        throw e;
      }
      throw new Error(waited + (failure && failure.message), { cause: failure });
    }
    await sleep(POLL_MS);
  }
}

// Waits until read() gives a value deep-equal to `expected`, and resolves to it.
const expectEqual = (read, expected, message) => expectPoll(read, (v) => assert.deepStrictEqual(v, expected, message));

// Waits until read() gives a string that matches the RegExp `re`, and resolves to it.
const expectMatch = (read, re, message) => expectPoll(read, (v) => assert.match(v, re, message));

// Waits until read() gives a true value (a throw counts as not yet), and
// resolves to it; `what` names the condition in the failure.
const expectTrue = (read, what) => expectPoll(read, (v) => assert.ok(v, 'waiting for ' + what));

// The older form of expectTrue: `ms` is raised to the common ceiling, since a
// shorter one only fails a slow but right page.
const until = (fn, ms, what = 'condition') => expectPoll(fn, (v) => assert.ok(v, 'waiting for ' + what), Math.max(ms || 0, WAIT_MS));

function inspect(v) {
  const t = require('node:util').inspect(v, { depth: 4, breakLength: Infinity });
  return t.length > 600 ? t.slice(0, 600) + '…' : t;
}

// What the elements matching `selector` under `root` (a page, a frame or a
// locator) give through fn(elements, arg), read at once without waiting.
const readAll = (root, selector, fn, arg) => root.locator(selector).evaluateAll(fn, arg);

// Compares with a string (equal) or a RegExp (match).
const compare = (expected, message) => (v) => (expected instanceof RegExp
  ? assert.match(v, expected, message) : assert.deepStrictEqual(v, expected, message));

// Waits until the first element matching `selector` under `root` has the text
// `expected` (a string, or a RegExp it must match); null expects no element.
const expectText = (root, selector, expected, message = selector) =>
  expectPoll(() => readAll(root, selector, (els) => (els.length ? els[0].textContent : null)), compare(expected, message));

// The same for the value of the first matching field (input, select, textarea).
const expectValue = (root, selector, expected, message = selector) =>
  expectPoll(() => readAll(root, selector, (els) => (els.length ? els[0].value : null)), compare(expected, message));

// The same for an attribute of the first matching element (null: no such
// attribute, or no element).
const expectAttr = (root, selector, name, expected, message = `${selector} [${name}]`) =>
  expectPoll(() => readAll(root, selector, (els, n) => (els.length ? els[0].getAttribute(n) : null), name), compare(expected, message));

// Waits until the number of elements matching `selector` is `n`.
const expectCount = (root, selector, n, message = selector) =>
  expectPoll(() => root.locator(selector).count(), (v) => assert.equal(v, n, message));

// Waits until the first element matching `selector` is shown (or, with
// `visible` false, is hidden or missing).
const expectVisible = (root, selector, visible = true, message = selector) =>
  expectPoll(() => root.locator(selector).first().isVisible(), (v) => assert.equal(v, visible, message));

// Waits until fn, run in the page with `arg`, gives a true value; `what` names
// the condition in the failure. The page's own waitForFunction, with a message.
const waitPage = (page, fn, arg, what) => expectTrue(() => page.evaluate(fn, arg), what);

// ---- the page's own signs ----

// Every toast a page has shown, in order, as its text with "! " before an
// error's. Recorded by the browser context for every page it opens (see
// launchBrowser), so a toast that is gone again is still counted.
const toastLog = (page) => page.evaluate(() => window.kivoToasts || []);

// A mark in the page's toast log: the toasts shown after it are "new".
const toastMark = async (page) => (await toastLog(page)).length;

// Waits until the toasts shown since `mark` are exactly `expected` (texts,
// "! " before an error's), in order. The toast is also the sign that the page
// has handled the action that shows it: what the action must not have changed
// can be read after it.
const expectToasts = (page, mark, expected, message) =>
  expectEqual(async () => (await toastLog(page)).slice(mark), expected, message);

// The same for exactly one toast, `expected`.
const expectToast = (page, mark, expected, message) => expectToasts(page, mark, [expected], message);

// Waits until the page has shown the toast `text` at some time since it was
// loaded, an error's ("! " before it) or not: for a test whose toasts all
// differ, so no mark is needed.
const waitToastText = (page, text) => expectTrue(async () => (await toastLog(page)).some((t) => t === text || t === '! ' + text),
  'the toast "' + text + '"');

// Waits until the page's dialog is open with the title `title`.
const expectDialog = (page, title) => expectTrue(() => page.evaluate((t) => {
  const h = document.querySelector('#modal:not([hidden]) h2');
  return !!h && h.textContent === t;
}, title), 'the dialog "' + title + '"');

// Waits until the page holds no unsaved change and no save is waiting or under
// way, and the save state says so; resolves to the save state's text. Call it
// once the change is made in the page (a change that follows a host request
// may come later: wait for its sign first).
async function waitSaved(page) {
  const s = await expectTrue(() => page.evaluate(() => {
    const el = document.getElementById('saveState');
    const text = el ? el.textContent : null;
    const settled = !dirty && !saving && !saveTimer && /^(Gemt \d\d\.\d\d|Alt er gemt)$/.test(text);
    return settled ? text : null;
  }), 'the page to be saved (no change pending, save state "Gemt …")');
  return s;
}

// Waits until the year file of `year` satisfies pred(doc), and resolves to
// the document. A file that is missing or being replaced counts as not yet.
const waitYear = (host, year, pred, what = 'the change to reach the year file') =>
  expectPoll(() => readYear(host, year), (d) => assert.ok(pred(d), `waiting for ${what}`));

// Waits until read(doc) of the year file of `year` deep-equals `expected`.
const expectYear = (host, year, read, expected, message) =>
  expectPoll(() => read(readYear(host, year)), (v) => assert.deepStrictEqual(v, expected, message));

// Goes to `hash` as a click on a link would and resolves once the router has
// drawn the view: the router listens to the address first, so a listener
// added now runs after it.
async function goTo(page, hash) {
  await page.evaluate((h) => new Promise((resolve, reject) => {
    if (location.hash === h) {
      reject(new Error('the page is at ' + h + ' already'));
      return;
    }
    window.addEventListener('hashchange', () => resolve(), { once: true });
    location.hash = h;
  }), hash);
}

// Launches headless Chromium with a fresh profile (in Danish unless another
// locale is asked for). Resolves to a browser
// whose close() also removes the profile.
async function launchBrowser({ locale = 'da-DK' } = {}) {
  const { chromium } = require('playwright-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    locale,
    timezoneId: 'Europe/Copenhagen',
    viewport: { width: 1400, height: 900 },
    acceptDownloads: true,
  });
  context.setDefaultTimeout(WAIT_MS);
  context.setDefaultNavigationTimeout(WAIT_MS);
  // The toast log (toastLog): toasts go away by themselves, so a test that
  // read the screen could miss one on a slow machine.
  await context.addInitScript(() => {
    window.kivoToasts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const box = document.getElementById('toasts');
      if (!box) return;
      new MutationObserver((records) => {
        for (const r of records) {
          for (const n of r.addedNodes) {
            if (n.classList && n.classList.contains('toast')) {
              window.kivoToasts.push((n.classList.contains('err') ? '! ' : '') + n.textContent);
            }
          }
        }
      }).observe(box, { childList: true });
    });
  });
  const close = async () => {
    await context.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Waits until the page's first load has finished: the save state has left
// "Indlæser…" (the year is shown, or why it could not be), or the first-run
// wizard shows; and the scripts of the other views, which follow the first
// view, have run. Fails with what the page shows when that does not come.
async function waitLoaded(page) {
  await expectTrue(() => page.evaluate(() => {
    const s = document.getElementById('saveState');
    const wizard = document.querySelector('.app.wiz');
    return (wizard || (s && s.textContent !== 'Indlæser…')) && window.senereHentet === true;
  }), 'the first load to finish').catch(async (e) => {
    const shown = await page.evaluate(() => ({
      saveState: document.getElementById('saveState') && document.getElementById('saveState').textContent,
      main: (document.getElementById('main') && document.getElementById('main').textContent || '').slice(0, 300),
      senereHentet: window.senereHentet,
    })).catch((f) => f.message);
    throw new Error(`${e.message}; the page shows ${inspect(shown)}`);
  });
}

// Opens the app in a new page and waits until the first load has finished
// (waitLoaded). `hash` is added to the address.
async function openApp(browser, host, hash = '') {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(host.url + hash);
  await waitLoaded(page);
  page.kivoErrors = errors;
  return page;
}

// Loads the app's page again and waits as openApp does.
async function reloadApp(page) {
  await page.reload();
  await waitLoaded(page);
}

// The shared setup of a browser test file; call it once at the top level.
// It registers the file's hooks: before all tests one browser is launched
// (`locale` as for launchBrowser), after them it is closed and every host
// started through host() or open() is stopped, its data folder removed.
// Returns { browser, host(options), open(options, hash) }: `browser` is set
// only once the before hook has run, so read it inside a test; host() starts
// a host with startHost's options and keeps it for the cleanup; open() does
// the same and opens the app on `hash`, resolving to { host, page }.
function browserSuite({ locale } = {}) {
  const test = require('node:test');
  const hosts = [];
  const suite = {
    browser: null,
    async host(options) {
      const host = await startHost(options);
      hosts.push(host);
      return host;
    },
    async open(options, hash = '') {
      const host = await suite.host(options);
      const page = await openApp(suite.browser, host, hash);
      return { host, page };
    },
  };
  test.before(async () => {
    suite.browser = await launchBrowser({ locale });
  });
  test.after(async () => {
    if (suite.browser) await suite.browser.close();
    for (const h of hosts) await h.stop();
  });
  return suite;
}

module.exports = {
  startHost, readYear, basisOf, saveYear, launchBrowser, openApp, reloadApp, waitLoaded, browserSuite, ROOT, BIN, CHROMIUM_ARGS, WAIT_MS,
  expectPoll, expectEqual, expectMatch, expectTrue, until, sleep,
  expectText, expectValue, expectAttr, expectCount, expectVisible, waitPage, readAll,
  toastLog, toastMark, expectToasts, expectToast, waitToastText, expectDialog, waitSaved, waitYear, expectYear, goTo,
};
