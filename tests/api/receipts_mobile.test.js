// The phone receiver over HTTP, reached only through 127.0.0.1; the LAN
// address given in KIVO_LAN_IP appears in the links and is never contacted.
'use strict';
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startHost } = require('../lib/harness.js');

const TOKEN = 'tok-mobil-0123456789abcdef';
const PAGE_REFUSED = 'Ugyldigt link – scan QR-koden igen.\n';

async function start(host) {
  const res = await fetch(`${host.base}/api/mobil/start`, { method: 'POST', headers: { 'X-Token': TOKEN } });
  return { status: res.status, text: await res.text() };
}
// The link's port and key, and the receiver's address on this machine.
function parseLink(url) {
  const m = /^http:\/\/10\.1\.2\.3:(\d+)\/m\?k=([0-9a-f]{24})$/.exec(url);
  assert.ok(m, url);
  return { port: Number(m[1]), key: m[2], local: `http://127.0.0.1:${m[1]}` };
}
const inbox = (host) => {
  const d = path.join(host.dataDir, 'bilag', 'indbakke');
  return fs.existsSync(d) ? fs.readdirSync(d).sort() : [];
};

describe('phone receiver', () => {
  let host, rx, blocker;
  before(async () => {
    // Port 47800 is held here (or by someone else already), so the receiver must take another.
    blocker = net.createServer();
    await new Promise((resolve) => { blocker.once('error', resolve); blocker.listen(47800, '127.0.0.1', resolve); });
    host = await startHost({ token: TOKEN, env: { KIVO_LAN_IP: '10.1.2.3' } });
    const r = await start(host);
    assert.equal(r.status, 200, r.text);
    const { urls } = JSON.parse(r.text);
    assert.equal(urls.length, 1);
    rx = parseLink(urls[0]);
  });
  after(async () => { blocker.close(); await host.stop(); });

  test('starts once: later calls give the same port and key, and the port is a free one when 47800 is taken', async () => {
    assert.notEqual(rx.port, 47800);
    const again = JSON.parse((await start(host)).text);
    assert.deepEqual(again.urls, [`http://10.1.2.3:${rx.port}/m?k=${rx.key}`]);
    await new Promise((r) => setTimeout(r, 100));
    const logText = fs.readFileSync(path.join(host.dataDir, 'backup', 'log.txt'), 'utf8');
    assert.equal(logText.split('mobil-modtager kører på port ' + rx.port).length - 1, 1);
    assert.ok(!logText.includes(rx.key), 'the phone key is not logged');
  });

  test('the phone page needs the exact key', async () => {
    const res = await fetch(`${rx.local}/m?k=${rx.key}`);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'text/html; charset=utf-8');
    assert.equal(res.headers.get('cache-control'), 'no-store');
    const html = await res.text();
    assert.match(html, /<title>Kivo Regnskab · Send bilag<\/title>/);
    assert.match(html, /Tag billede af bilag/);
    for (const p of ['/m', '/m?k=', `/m?k=${rx.key.toUpperCase()}`, `/m?k=${rx.key.slice(0, -1)}`, `/m?k=${rx.key}0`,
      `/m?k=x&k=${rx.key}`, `/m?t=${TOKEN}`]) {
      const r = await fetch(rx.local + p, { method: p === '/m' ? 'POST' : 'GET' });
      assert.deepEqual([r.status, await r.text()], [403, PAGE_REFUSED], p);
    }
  });

  test('uploads need POST and the key, and land in the inbox as mobil_', async () => {
    const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]);
    // A stale key (a page from an earlier start) is told so in Danish.
    const stale = 'Linket er ikke gyldigt længere – Kivo Regnskab er startet igen siden. Åbn "Bilag fra mobil" på pc\'en, og scan den nye QR-kode.\n';
    const notPost = 'Billeder sendes fra siden, som QR-koden åbner.\n';
    const refused = [
      ['GET', `/m/upload?k=${rx.key}`, notPost], ['POST', '/m/upload', stale], ['POST', '/m/upload?k=0123', stale],
      ['PUT', `/m/upload?k=${rx.key}`, notPost], ['POST', `/m/upload?t=${TOKEN}`, stale],
    ];
    for (const [method, p, text] of refused) {
      const r = await fetch(rx.local + p, { method, body: method === 'GET' ? undefined : jpeg });
      assert.deepEqual([r.status, await r.text()], [403, text], `${method} ${p}`);
    }
    assert.deepEqual(inbox(host), []);

    let r = await fetch(`${rx.local}/m/upload?k=${rx.key}`, { method: 'POST', body: jpeg });
    assert.equal(r.status, 200);
    const { ok, fil } = await r.json();
    assert.equal(ok, true);
    assert.match(fil, /^indbakke\/mobil_\d{4}-\d\d-\d\d_\d{6}\.jpg$/);
    assert.deepEqual(fs.readFileSync(path.join(host.dataDir, 'bilag', fil)), jpeg);

    for (const [body, msg] of [[Buffer.from([0xff, 0xd8, 0xff]), 'Filen er ikke et JPG- eller PNG-billede'],
      [Buffer.alloc(26214401, 0xff), 'Billedet er for stort'], [Buffer.alloc(30000000, 0xff), 'Billedet er for stort']]) {
      r = await fetch(`${rx.local}/m/upload?k=${rx.key}`, { method: 'POST', body });
      assert.deepEqual([r.status, await r.text()], [400, msg + '\n']);
    }
    // A form upload is refused in words, not with an empty server error.
    const form = new FormData();
    form.append('file', new Blob([jpeg], { type: 'image/jpeg' }), 'x.jpg');
    r = await fetch(`${rx.local}/m/upload?k=${rx.key}`, { method: 'POST', body: form });
    assert.deepEqual([r.status, await r.text()], [400, 'Forespørgslen kunne ikke læses\n']);
    assert.deepEqual(inbox(host), [fil.slice('indbakke/'.length)]);
  });

  test('the receiver serves nothing else, and the local API needs its token for the start', async () => {
    for (const p of ['/', '/m/', '/api/info', `/api/info?t=${TOKEN}`, '/index.html', '/mobil.html', `/m/upload/x?k=${rx.key}`]) {
      const r = await fetch(rx.local + p);
      assert.equal(r.status, 404, p);
    }
    const r = await fetch(`${host.base}/api/mobil/start`, { method: 'POST' });
    assert.equal(r.status, 403);
  });
});

describe('phone receiver addresses', () => {
  test('a second program never listens on the port of the first: every request with a key reaches the receiver that made it', async () => {
    const a = await startHost({ token: TOKEN, env: { KIVO_LAN_IP: '10.1.2.3' } });
    const b = await startHost({ token: TOKEN, env: { KIVO_LAN_IP: '10.1.2.3' } });
    try {
      const ra = parseLink(JSON.parse((await start(a)).text).urls[0]);
      const rb = parseLink(JSON.parse((await start(b)).text).urls[0]);
      assert.notEqual(ra.port, rb.port);
      for (const rx of [ra, rb]) {
        const codes = [];
        for (let i = 0; i < 12; i++) codes.push((await fetch(`${rx.local}/m?k=${rx.key}`, { headers: { Connection: 'close' } })).status);
        assert.deepEqual(codes, Array(12).fill(200));
      }
    } finally {
      await a.stop();
      await b.stop();
    }
  });

  test('each process makes its own key and port, and without KIVO_LAN_IP the links name private addresses only', async () => {
    const a = await startHost({ token: TOKEN, env: { KIVO_LAN_IP: '10.1.2.3' } });
    const b = await startHost({ token: TOKEN, env: { KIVO_LAN_IP: '' } });
    try {
      const la = parseLink(JSON.parse((await start(a)).text).urls[0]);
      const rb = await start(b);
      assert.equal(rb.status, 200);
      const { urls } = JSON.parse(rb.text);
      // This machine's interfaces decide; whatever they are, no loopback or public address is offered.
      for (const u of urls ?? []) {
        const m = /^http:\/\/(\d+)\.(\d+)\.(\d+)\.(\d+):(\d+)\/m\?k=([0-9a-f]{24})$/.exec(u);
        assert.ok(m, u);
        const [o1, o2] = [Number(m[1]), Number(m[2])];
        assert.ok(o1 === 10 || (o1 === 172 && o2 >= 16 && o2 <= 31) || (o1 === 192 && o2 === 168), u);
        assert.notEqual(Number(m[5]), la.port);
        assert.notEqual(m[6], la.key);
        // The old key is refused by the other process's receiver.
        const r = await fetch(`http://127.0.0.1:${m[5]}/m?k=${la.key}`);
        assert.equal(r.status, 403);
      }
    } finally {
      await a.stop();
      await b.stop();
    }
  });
});
