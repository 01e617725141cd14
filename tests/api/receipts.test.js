// Receipt files and the inbox over HTTP, against the real binary.
'use strict';
const { test, describe, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../lib/harness.js');

const TOKEN = 'tok-receipts-0123456789abcdef';
const MAX = 26214400;

async function call(host, p, { method = 'POST', body, headers = {} } = {}) {
  const res = await fetch(host.base + p, { method, body, headers: { 'X-Token': TOKEN, ...headers } });
  const buf = Buffer.from(await res.arrayBuffer());
  return { status: res.status, headers: res.headers, text: buf.toString('utf8'), buf };
}
const json = (r) => JSON.parse(r.text);
const jpeg = (n = 16, fill = 1) => Buffer.concat([Buffer.from([0xff, 0xd8]), Buffer.alloc(n - 2, fill)]);
const q = encodeURIComponent;

// Every file below the receipt folder, relative and with "/".
function tree(host) {
  const root = path.join(host.dataDir, 'bilag');
  const out = [];
  const walk = (d) => {
    if (!fs.existsSync(d)) return;
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(path.relative(root, p).split(path.sep).join('/'));
    }
  };
  walk(root);
  return out.sort();
}
const bilagFile = (host, rel) => path.join(host.dataDir, 'bilag', ...rel.split('/'));
function put(host, rel, bytes) {
  fs.mkdirSync(path.dirname(bilagFile(host, rel)), { recursive: true });
  fs.writeFileSync(bilagFile(host, rel), bytes);
}

describe('receipts', () => {
  let host;
  before(async () => { host = await startHost({ token: TOKEN }); });
  after(() => host.stop());
  beforeEach(() => fs.rmSync(path.join(host.dataDir, 'bilag'), { recursive: true, force: true }));

  test('upload decides the type from the content and refuses what is no image, storing nothing', async () => {
    const png9 = Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3, 4, 5]);
    const cases = [
      { name: '4-byte JPEG', body: Buffer.from([0xff, 0xd8, 0, 0]), ext: '.jpg' },
      { name: '9 bytes of a PNG start', body: png9, ext: '.png' },
      // Text lines that the text recognition would take for a list of pictures to open.
      { name: 'PNG at 2-4 after another first byte', body: Buffer.from('xPNG/../a.png\n'), err: 'Filen er ikke et JPG- eller PNG-billede' },
      { name: 'real PNG signature and more', body: Buffer.from('\x89PNG\r\n\x1a\n\x00', 'latin1'), ext: '.png' },
      { name: '3-byte JPEG start', body: Buffer.from([0xff, 0xd8, 0xff]), err: 'Filen er ikke et JPG- eller PNG-billede' },
      { name: 'PNG signature alone (8 bytes)', body: Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), err: 'Filen er ikke et JPG- eller PNG-billede' },
      { name: 'empty body', body: Buffer.alloc(0), err: 'Filen er ikke et JPG- eller PNG-billede' },
      { name: 'GIF', body: Buffer.from('GIF89a......'), err: 'Filen er ikke et JPG- eller PNG-billede' },
      { name: 'png spelled low', body: Buffer.from('\x89png\r\n\x1a\n\x00', 'latin1'), err: 'Filen er ikke et JPG- eller PNG-billede' },
    ];
    for (const c of cases) {
      fs.rmSync(path.join(host.dataDir, 'bilag'), { recursive: true, force: true });
      const r = await call(host, '/api/upload', { body: c.body, headers: { 'Content-Type': 'text/plain' } });
      if (c.err) {
        assert.equal(r.status, 400, c.name);
        assert.equal(r.text, c.err + '\n', c.name);
        assert.deepEqual(tree(host), [], c.name);
      } else {
        assert.equal(r.status, 200, c.name);
        const { ok, fil } = json(r);
        assert.equal(ok, true);
        assert.match(fil, new RegExp(`^indbakke/pc_\\d{4}-\\d\\d-\\d\\d_\\d{6}\\${c.ext}$`), c.name);
        assert.deepEqual(fs.readFileSync(bilagFile(host, fil)), c.body, c.name);
        assert.deepEqual(tree(host), [fil], c.name);
      }
    }
  });

  test('a body of exactly 25 MiB is stored; one byte more is refused as too large, image or not', async () => {
    const exact = jpeg(MAX, 7);
    let r = await call(host, '/api/upload', { body: exact });
    assert.equal(r.status, 200, r.text);
    assert.equal(fs.statSync(bilagFile(host, json(r).fil)).size, MAX);
    for (const body of [jpeg(MAX + 1, 7), Buffer.alloc(MAX + 1, 0x41)]) {
      fs.rmSync(path.join(host.dataDir, 'bilag'), { recursive: true, force: true });
      r = await call(host, '/api/upload', { body });
      assert.equal(r.status, 400);
      assert.equal(r.text, 'Billedet er for stort\n');
      assert.deepEqual(tree(host), []);
    }
  });

  test('images stored in the same second never share a name', async () => {
    const bodies = Array.from({ length: 6 }, (_, i) => jpeg(64, i + 1));
    const replies = await Promise.all(bodies.map((body) => call(host, '/api/upload', { body })));
    const names = replies.map((r) => { assert.equal(r.status, 200, r.text); return json(r).fil; });
    assert.equal(new Set(names).size, names.length);
    names.forEach((fil, i) => assert.deepEqual(fs.readFileSync(bilagFile(host, fil)), bodies[i]));
    // Within one stamp the names run plain, _2, _3 … with no gap.
    const byStamp = {};
    for (const fil of names) {
      const m = /^indbakke\/pc_(\d{4}-\d\d-\d\d_\d{6})(?:_(\d+))?\.jpg$/.exec(fil);
      assert.ok(m, fil);
      (byStamp[m[1]] ||= []).push(m[2] ? Number(m[2]) : 1);
    }
    for (const ns of Object.values(byStamp)) assert.deepEqual(ns.sort((a, b) => a - b), ns.map((_, i) => i + 1));
    assert.deepEqual(tree(host), [...names].sort());
  });

  test('the inbox lists only .jpg and .png files, newest first, null when empty', async () => {
    let r = await call(host, '/api/mobil/indbakke', { method: 'GET' });
    assert.deepEqual(json(r), { filer: null });

    put(host, 'indbakke/pc_2024-03-05_141530.jpg', jpeg(10));
    put(host, 'indbakke/mobil_2024-03-05_141531.png', Buffer.alloc(20, 1));
    put(host, 'indbakke/gammel.jpg', jpeg(30));
    put(host, 'indbakke/STOR.JPG', jpeg(10));
    put(host, 'indbakke/note.txt', 'x');
    put(host, 'indbakke/x.jpg.tmp', jpeg(10));
    fs.mkdirSync(bilagFile(host, 'indbakke/mappe.jpg'));
    put(host, '2024/bilag-1.jpg', jpeg(10));
    const at = (rel, iso) => fs.utimesSync(bilagFile(host, rel), new Date(iso), new Date(iso));
    at('indbakke/gammel.jpg', '2023-01-02T03:04:05Z');
    at('indbakke/pc_2024-03-05_141530.jpg', '2024-03-05T13:15:30Z');
    at('indbakke/mobil_2024-03-05_141531.png', '2024-03-05T13:15:31Z');

    r = await call(host, '/api/mobil/indbakke', { method: 'GET' });
    assert.equal(r.status, 200);
    const { filer } = json(r);
    assert.deepEqual(filer.map((e) => [e.fil, e.str]), [
      ['indbakke/mobil_2024-03-05_141531.png', 20],
      ['indbakke/pc_2024-03-05_141530.jpg', 10],
      ['indbakke/gammel.jpg', 30],
    ]);
    for (const e of filer) {
      assert.match(e.tid, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$/);
      assert.equal(new Date(e.tid).getTime(), fs.statSync(bilagFile(host, e.fil)).mtime.getTime());
    }
  });

  test('images are served with their type, private caching, ranges and conditional requests', async () => {
    const bytes = Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), Buffer.alloc(100, 9)]);
    put(host, 'indbakke/a b.png', bytes);
    put(host, '2024/bilag-3.jpg', jpeg(40));
    for (const f of ['indbakke/a b.png', 'indbakke\\a b.png', '  indbakke/a b.png ']) {
      const res = await fetch(`${host.base}/api/bilag?f=${q(f)}&t=${TOKEN}`);
      assert.equal(res.status, 200, f);
      assert.equal(res.headers.get('content-type'), 'image/png');
      assert.equal(res.headers.get('cache-control'), 'private, max-age=3600');
      assert.deepEqual(Buffer.from(await res.arrayBuffer()), bytes);
    }
    let r = await call(host, `/api/bilag?f=${q('2024/bilag-3.jpg')}`, { method: 'GET' });
    assert.equal(r.headers.get('content-type'), 'image/jpeg');

    r = await call(host, `/api/bilag?f=${q('indbakke/a b.png')}`, { method: 'GET', headers: { Range: 'bytes=2-5' } });
    assert.equal(r.status, 206);
    assert.deepEqual(r.buf, bytes.subarray(2, 6));

    const lastModified = r.headers.get('last-modified');
    assert.ok(lastModified);
    r = await call(host, `/api/bilag?f=${q('indbakke/a b.png')}`, { method: 'GET', headers: { 'If-Modified-Since': lastModified } });
    assert.equal(r.status, 304);
    r = await call(host, `/api/bilag?f=${q('indbakke/a b.png')}`, {
      method: 'GET', headers: { 'If-Modified-Since': 'Mon, 01 Jan 2001 00:00:00 GMT' },
    });
    assert.equal(r.status, 200);

    // An empty file (a name still being filled) is an empty reply, not an endless one.
    put(host, 'indbakke/tom.jpg', Buffer.alloc(0));
    r = await call(host, `/api/bilag?f=${q('indbakke/tom.jpg')}`, { method: 'GET' });
    assert.deepEqual([r.status, r.buf.length, r.headers.get('content-type')], [200, 0, 'image/jpeg']);
  });

  test('paths outside the receipt folder, the folder itself and missing files give 404', async () => {
    fs.writeFileSync(path.join(host.dataDir, 'app.json'), '{"aktivtAar":2024}');
    put(host, 'indbakke/x.jpg', jpeg(10));
    const refused = ['../app.json', '..\\app.json', 'indbakke/../../app.json', 'indbakke\\..\\..\\app.json',
      `${host.dataDir}/app.json`, 'C:\\x.jpg', '\\\\srv\\x.jpg', '', '.', 'indbakke/..', 'indbakke', 'indbakke/nej.jpg',
      '../backup/log.txt', 'indbakke/x.jpg\0'];
    for (const f of refused) {
      const r = await call(host, `/api/bilag?f=${q(f)}`, { method: 'GET' });
      assert.equal(r.status, 404, JSON.stringify(f));
      assert.equal(r.text, '404 page not found\n');
    }
  });

  test('discarding moves an inbox image to slettet, replacing an older one, and refuses anything else', async () => {
    put(host, 'indbakke/a.jpg', jpeg(10, 1));
    put(host, 'slettet/a.jpg', jpeg(10, 2));
    let r = await call(host, `/api/bilag/slet?f=${q('indbakke\\a.jpg')}`);
    assert.deepEqual([r.status, json(r)], [200, { ok: true }]);
    assert.deepEqual(tree(host), ['slettet/a.jpg']);
    assert.deepEqual(fs.readFileSync(bilagFile(host, 'slettet/a.jpg')), jpeg(10, 1));

    r = await call(host, `/api/bilag/slet?f=${q('indbakke/findes-ikke.jpg')}`);
    assert.deepEqual([r.status, json(r)], [200, { ok: true }]);

    put(host, '2024/bilag-1.jpg', jpeg(10));
    put(host, 'indbakke/b.jpg', jpeg(10));
    const before = tree(host);
    for (const f of ['2024/bilag-1.jpg', 'indbakke', 'indbakke/', 'indbakke/../2024/bilag-1.jpg', '../app.json',
      'slettet/a.jpg', '', 'C:\\indbakke\\b.jpg']) {
      r = await call(host, `/api/bilag/slet?f=${q(f)}`);
      assert.deepEqual([r.status, r.text], [400, 'Ugyldig fil\n'], JSON.stringify(f));
    }
    assert.deepEqual(tree(host), before);
  });

  test('attaching moves the image under the voucher number, and the next with that number gets _2', async () => {
    put(host, 'indbakke/mobil_2024-03-05_141530.png', Buffer.alloc(12, 5));
    put(host, 'indbakke/pc_2024-03-05_141531.jpg', jpeg(12));
    put(host, 'slettet/gammel.JPEG', jpeg(12));
    let r = await call(host, `/api/bilag/vedhaeft?f=${q('indbakke/mobil_2024-03-05_141530.png')}&aar=2024&bilag=17`);
    assert.deepEqual([r.status, json(r)], [200, { ok: true, fil: '2024/bilag-17.png' }]);
    r = await call(host, `/api/bilag/vedhaeft?f=${q(' indbakke\\pc_2024-03-05_141531.jpg ')}&aar=2024&bilag=17`);
    assert.deepEqual(json(r), { ok: true, fil: '2024/bilag-17_2.jpg' });
    // Leading zeros stay, any folder inside may be the source, and the extension keeps its case.
    r = await call(host, `/api/bilag/vedhaeft?f=${q('slettet/gammel.JPEG')}&aar=02024&bilag=0`);
    assert.deepEqual(json(r), { ok: true, fil: '02024/bilag-0.JPEG' });
    assert.deepEqual(tree(host), ['02024/bilag-0.JPEG', '2024/bilag-17.png', '2024/bilag-17_2.jpg']);
    assert.deepEqual(fs.readFileSync(bilagFile(host, '2024/bilag-17.png')), Buffer.alloc(12, 5));
  });

  test('attaching refuses bad values and folders, and a vanished source fails with the move error', async () => {
    put(host, 'indbakke/a.jpg', jpeg(10));
    const bad = [
      ['indbakke/a.jpg', '2024', '1234567890'], ['indbakke/a.jpg', '2024', '12a'], ['indbakke/a.jpg', '2024', '-1'],
      ['indbakke/a.jpg', '2024', ''], ['indbakke/a.jpg', '', '1'], ['indbakke/a.jpg', '20 24', '1'],
      ['indbakke/a.jpg', '2024', '１'], ['indbakke/a.jpg', '../x', '1'], ['../app.json', '2024', '1'], ['', '2024', '1'],
      ['indbakke', '2024', '1'], ['.', '2024', '1'],
    ];
    for (const [f, aar, bilag] of bad) {
      const r = await call(host, `/api/bilag/vedhaeft?f=${q(f)}&aar=${q(aar)}&bilag=${q(bilag)}`);
      assert.deepEqual([r.status, r.text], [400, 'Ugyldig forespørgsel\n'], `${f} ${aar} ${bilag}`);
    }
    assert.deepEqual(tree(host), ['indbakke/a.jpg']);

    const r = await call(host, `/api/bilag/vedhaeft?f=${q('indbakke/væk.jpg')}&aar=2024&bilag=5`);
    assert.equal(r.status, 500);
    assert.match(r.text, /^Kan ikke flytte .*indbakke\/væk\.jpg.*: \S/);
    // The name taken for it is given back.
    assert.deepEqual(tree(host), ['indbakke/a.jpg']);
  });

  test('two attachments with one voucher number at once get two names', async () => {
    const bodies = Array.from({ length: 5 }, (_, i) => jpeg(20, i + 1));
    bodies.forEach((b, i) => put(host, `indbakke/p${i}.jpg`, b));
    const replies = await Promise.all(bodies.map((_, i) => call(host, `/api/bilag/vedhaeft?f=indbakke/p${i}.jpg&aar=2024&bilag=9`)));
    const names = replies.map((r) => json(r).fil);
    assert.deepEqual([...names].sort(), ['2024/bilag-9.jpg', '2024/bilag-9_2.jpg', '2024/bilag-9_3.jpg', '2024/bilag-9_4.jpg', '2024/bilag-9_5.jpg']);
    names.forEach((fil, i) => assert.deepEqual(fs.readFileSync(bilagFile(host, fil)), bodies[i]));
  });

  test('every receipt route needs the token', async () => {
    for (const p of ['/api/bilag?f=indbakke/a.jpg', '/api/upload', '/api/bilag/slet?f=indbakke/a.jpg',
      '/api/bilag/vedhaeft?f=indbakke/a.jpg&aar=2024&bilag=1', '/api/mobil/indbakke']) {
      const res = await fetch(host.base + p, { method: 'POST', body: jpeg(10) });
      assert.equal(res.status, 403, p);
    }
    assert.deepEqual(tree(host), []);
  });
});
