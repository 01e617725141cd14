// Starts the real host on a temporary data folder and drives the web client
// in Debian's Chromium through playwright-core.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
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
    const timer = setTimeout(() => reject(new Error('host did not start: ' + stderr)), 10000);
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

// Reads a year file back as parsed JSON.
function readYear(host, year) {
  return JSON.parse(fs.readFileSync(path.join(host.dataDir, `regnskab-${year}.json`), 'utf8'));
}

const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--disable-dev-shm-usage',
];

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
  const close = async () => {
    await context.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Opens the app in a new page and waits until the first load has finished
// (the save state has left "Indlæser…", or the first-run wizard shows) and
// the scripts of the other views, which follow the first view, have run.
// `hash` is added to the address.
async function openApp(browser, host, hash = '') {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(host.url + hash);
  await page.waitForFunction(() => {
    const s = document.getElementById('saveState');
    const wizard = document.querySelector('.app.wiz');
    return (wizard || (s && s.textContent !== 'Indlæser…')) && window.senereHentet === true;
  }, null, { timeout: 10000 }).catch(() => {});
  page.kivoErrors = errors;
  return page;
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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until fn() gives a true value (a throw counts as not yet).
async function until(fn, ms = 10000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    try {
      if (await fn()) return;
    } catch { /* not there yet */ }
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
}

module.exports = { startHost, readYear, launchBrowser, openApp, browserSuite, sleep, until, ROOT, BIN, CHROMIUM_ARGS };
