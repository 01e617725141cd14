'use strict';
// What the benchmarks share: the median of a run's times, and one timed
// request to the host over a kept-alive connection.
const http = require('node:http');

// The middle value (the upper one of an even count).
function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const agent = new http.Agent({ keepAlive: true });

// Sends `body` with the token to `path` of the host and resolves to
// { ms, text }: the milliseconds until the whole reply was read, and the
// reply; a status other than 200 rejects with the reply's text.
function timedReply(host, method, path, contentType, body) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const req = http.request(new URL(host.base + path), {
      method, agent, headers: { 'X-Token': host.token, 'Content-Type': contentType, 'Content-Length': body.length },
    }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => {
        if (res.statusCode !== 200) reject(new Error(text));
        else resolve({ ms: Number(process.hrtime.bigint() - t0) / 1e6, text });
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}

// The milliseconds of timedReply.
const timedRequest = (host, method, path, contentType, body) =>
  timedReply(host, method, path, contentType, body).then((r) => r.ms);

// A save of the year's document as the page makes it, naming the version it
// builds on; resolves to { ms, version } (the version the next save names).
const timedSave = (host, year, body, basis) =>
  timedReply(host, 'PUT', `/api/data?aar=${year}&basis=${encodeURIComponent(basis)}`, 'application/json', body)
    .then((r) => ({ ms: r.ms, version: JSON.parse(r.text).version }));

// A year of n postings of 2024 on the standard chart, the same every run:
// { doc (the accounts document, as an object), rnd (the generator, to go on
// with), posting(id) (one more posting drawn the same way) }. The dates,
// accounts, liquid accounts and amounts come from a fixed seed.
function benchYear(n, { moms = 0 } = {}) {
  const { loadWeb } = require('../tests/lib/web.js');
  let seed = 4711;
  const rnd = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
    return seed / 0x80000000;
  };
  const m = loadWeb(['model.js']);
  const doc = m.newDocument({ forening: 'Benchmarkforeningen', cvr: '12345678', aar: 2024, bank: '25.000,00', kasse: '1.500,00' });
  const konti = doc.konti.map((k) => k.nr);
  const likvide = doc.likvide.map((l) => l.navn);
  const posting = (id) => {
    const month = 1 + Math.floor(rnd() * 12);
    const day = 1 + Math.floor(rnd() * 28);
    return {
      id,
      bilag: id,
      dato: `2024-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`,
      konto: konti[Math.floor(rnd() * konti.length)],
      modkonto: likvide[Math.floor(rnd() * likvide.length)],
      beloeb: Math.round(rnd() * 500000) / 100,
      momssats: moms,
      tekst: `Postering ${id} – kontingent, husleje eller indkøb`,
    };
  };
  for (let i = 1; i <= n; i++) doc.posteringer.push(posting(i));
  return { doc, rnd, posting };
}

// Makes every page of the browser context note on its own clock
// (window.loadedAt, milliseconds since its navigation started) the moment
// its save state first reads "Alt er gemt": the year is loaded and shown.
// The page also says so on its console (LOADED_MARK and the time), which is
// how openTimed learns it without running anything in the page.
const LOADED_MARK = 'kivo-bench-indlaest ';

function noteLoadedAt(context) {
  return context.addInitScript((mark) => {
    document.addEventListener('DOMContentLoaded', () => {
      const el = document.getElementById('saveState');
      if (!el) return;
      new MutationObserver((_, obs) => {
        if (el.textContent === 'Alt er gemt') {
          window.loadedAt = performance.now();
          console.log(mark + window.loadedAt);
          obs.disconnect();
        }
      }).observe(el, { childList: true, characterData: true, subtree: true });
    });
  }, LOADED_MARK);
}

// Opens `url` in a new page of `browser` and returns that page and its
// loadedAt, as the page says it on its console. Nothing is run in the page
// while it loads: Playwright's waitForFunction puts its own script into the
// page and polls there, which took the page's main thread for some 30 to 40
// ms of a load of 100 to 150 ms, and more of a bare page's than of the app's.
async function openTimed(browser, url, timeout = 120000) {
  const page = await browser.context.newPage();
  const said = page.waitForEvent('console', { predicate: (m) => m.text().startsWith(LOADED_MARK), timeout });
  said.catch(() => {});
  await page.goto(url, { waitUntil: 'commit' });
  const msg = await said;
  return { page, loadedAt: Number(msg.text().slice(LOADED_MARK.length)) };
}

module.exports = { median, timedRequest, timedSave, benchYear, noteLoadedAt, openTimed, LOADED_MARK };
