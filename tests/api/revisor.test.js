// POST /api/revisorpakke against the real binary: the package of a reference
// year read back by independent readers (Python's zipfile, unzip -t, and
// LibreOffice for the CSV files), the refusals, the file name rules, and two
// packages of the same name made at once.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost, until } = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');
const { revisorYear, writeReceipts } = require('../lib/revisor_year.js');
const { underWine } = require('../windows/wine.js');

const TOKEN = 'tok-revisor-0123456789';
const TID = '5. marts 2024 kl. 14.30';

async function post(host, body, { method = 'POST' } = {}) {
  const res = await fetch(host.base + '/api/revisorpakke', {
    method, headers: { 'X-Token': TOKEN, 'Content-Type': 'application/json' },
    body: method === 'GET' ? undefined : typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, text, json: res.headers.get('content-type').includes('json') ? JSON.parse(text) : null };
}

// The archive as Python's zipfile sees it: per entry its name, whether the
// UTF-8 flag is set, the compression method and the SHA-256 of the bytes;
// every entry's time must be the time of writing.
function pyEntries(zip) {
  const script = `
import hashlib, json, sys, time, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
# Every entry carries the time it was written (DOS time: two-second steps).
for i in z.infolist():
    assert abs(time.mktime(i.date_time + (0, 0, -1)) - time.time()) < 600, (i.filename, i.date_time)
print(json.dumps([{"name": i.filename, "utf8": bool(i.flag_bits & 0x800), "method": i.compress_type,
                   "sha": hashlib.sha256(z.read(i)).hexdigest()} for i in z.infolist()]))`;
  return JSON.parse(execFileSync('python3', ['-c', script, zip], { encoding: 'utf8' }));
}

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The request the client sends for the reference year, built by the client's
// own code.
function clientRequest(doc) {
  const w = loadWeb(['model.js', 'combo.js', 'kontoplan.js', 'rapporter.js', 'revisor.js'], {
    printHead: (t) => '<div class="print-head print-only">' + t + '</div>',
  });
  w.D = doc;
  w.ver++;
  return JSON.parse(JSON.stringify(w.revRequest(TID)));
}

describe('revisorpakke', () => {
  let host, fake, opened, receipts, req;

  before(async () => {
    // A stand-in for the desktop's folder opener records what it was asked.
    fake = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-revisor-bin-'));
    opened = path.join(fake, 'opened.txt');
    fs.writeFileSync(path.join(fake, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
    const doc = revisorYear();
    host = await startHost({ token: TOKEN, years: { 2024: doc }, env: { PATH: fake + ':' + process.env.PATH } });
    receipts = writeReceipts(host.dataDir);
    req = clientRequest(doc);
  });

  after(async () => {
    if (host) await host.stop();
    if (fake) fs.rmSync(fake, { recursive: true, force: true });
  });

  test('the reference year: every entry read back by independent readers, missing images counted, folder opened', async () => {
    const r = await post(host, req);
    assert.equal(r.status, 200, r.text);
    const zip = path.join(host.dataDir, 'Revisor', 'Revisorpakke Foreningen Frem 2024.zip');
    assert.deepEqual(r.json, { ok: true, fil: zip, mangler: 2, aabnet: true });

    const want = [
      ...req.filer.map((f) => ({ name: f.navn, sha: sha(Buffer.from(f.indhold, 'utf8')) })),
      { name: 'bilag/2024_bilag-1.jpg', sha: sha(receipts['2024/bilag-1.jpg']) },
      { name: 'bilag/2024_kvittering æøå.png', sha: sha(receipts['2024/kvittering æøå.png']) },
      { name: 'bilag/2024_bilag-10.jpg', sha: sha(receipts['2024/bilag-10.jpg']) },
    ].map((e) => ({ ...e, utf8: /[^\x00-\x7f]/.test(e.name), method: 8 }));
    assert.deepEqual(pyEntries(zip), want.map((e) => ({ name: e.name, utf8: e.utf8, method: e.method, sha: e.sha })));
    assert.match(execFileSync('unzip', ['-t', zip], { encoding: 'utf8' }), /No errors detected/);

    // The folder is shown once the package is in place (by Explorer on
    // Windows, whose command line is a unit test).
    if (!underWine) {
      await until(() => fs.existsSync(opened), 5000, 'the folder opener');
      assert.deepEqual(fs.readFileSync(opened, 'utf8').trim().split('\n'), [path.join(host.dataDir, 'Revisor')]);
    }
    assert.deepEqual(fs.readdirSync(path.join(host.dataDir, 'Revisor')), ['Revisorpakke Foreningen Frem 2024.zip']);
  });

  test('the two CSV files open in LibreOffice with æøå and numbers read from the decimal comma', () => {
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-revisor-lo-'));
    try {
      const csvs = req.filer.filter((f) => f.navn.endsWith('.csv'));
      for (const f of csvs) fs.writeFileSync(path.join(tmp, f.navn), f.indhold);
      // Only the separator and the Danish locale are given; the character
      // set is left for LibreOffice to find from the byte order mark.
      execFileSync('soffice', ['-env:UserInstallation=file://' + path.join(tmp, 'profile'), '--headless',
        '--infilter=CSV:59,34,,1,,1030', '--convert-to', 'fods', '--outdir', path.join(tmp, 'out'),
        ...csvs.map((f) => path.join(tmp, f.navn))], { stdio: 'ignore', timeout: 240000 });
      const cells = (name) => {
        const xml = fs.readFileSync(path.join(tmp, 'out', name.replace(/\.csv$/, '.fods')), 'utf8');
        const unxml = (t) => t && t.replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&lt;/g, '<')
          .replace(/&gt;/g, '>').replace(/&amp;/g, '&');
        return [...xml.matchAll(/<table:table-cell([^>]*?)(?:\/>|>\s*(?:<text:p>([^<]*)<\/text:p>)?)/g)]
          .map((m) => ({ attrs: m[1], text: unxml(m[2]) }));
      };
      const floatOf = (list, text) => {
        const c = list.find((x) => x.text === text);
        return c && /office:value-type="float"/.test(c.attrs) ? Number(/office:value="([^"]*)"/.exec(c.attrs)[1]) : null;
      };
      const posts = cells('Posteringer 2024.csv');
      for (const t of ['Beløb', 'Salg (kiosk og café)', 'Kiosk; "februar"', 'bilag/2024_kvittering æøå.png', 'Udlæg og mellemregning'])
        assert.ok(posts.some((c) => c.text === t), t);
      assert.equal(floatOf(posts, '1000.5'), 1000.5);
      assert.equal(floatOf(posts, '1250'), 1250);
      const saldo = cells('Saldobalance 2024.csv');
      assert.ok(saldo.some((c) => c.text === 'Saldo 31.12.2024'));
      assert.ok(saldo.some((c) => c.text === 'Øvrige indtægter'));
      assert.equal(floatOf(saldo, '-1000.5'), -1000.5);
      assert.equal(floatOf(saldo, '1815'), 1815);
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  });

  test('file names: slashes, symbols, only dots, and making it again replaces the earlier file', async () => {
    const dir = path.join(host.dataDir, 'Revisor');
    const cases = [
      ['Revisorpakke A/S\\Øst 2024', 'Revisorpakke A-S-Øst 2024.zip'],
      ['Revisorpakke K&K: Frem 2024', 'Revisorpakke K_K_ Frem 2024.zip'],
      [' .. . ', 'Revisorpakke.zip'],
    ];
    for (const [navn, file] of cases) {
      const r = await post(host, { navn, filer: [{ navn: 'a.txt', indhold: navn }] });
      assert.equal(r.status, 200, r.text);
      assert.equal(r.json.fil, path.join(dir, file));
      assert.equal(r.json.mangler, 0);
    }
    const again = await post(host, { navn: ' .. . ', filer: [{ navn: 'b.txt', indhold: 'ny' }] });
    assert.equal(again.status, 200);
    assert.deepEqual(pyEntries(path.join(dir, 'Revisorpakke.zip')).map((e) => e.name), ['b.txt']);
    assert.ok(!fs.readdirSync(dir).some((n) => n.endsWith('.tmp')));
  });

  test('refusals change nothing', async () => {
    const dir = path.join(host.dataDir, 'Revisor');
    const before = fs.readdirSync(dir).sort();
    const get = await post(host, null, { method: 'GET' });
    assert.deepEqual([get.status, get.text], [405, 'Method\n']);
    for (const body of ['', 'nej', '[]', '{"navn":5}', '{"filer":[{"navn":"a","indhold":1}]}', '{"bilag":{}}']) {
      const r = await post(host, body);
      assert.deepEqual([r.status, r.text], [400, 'Ugyldig forespørgsel\n'], body);
    }
    assert.deepEqual(fs.readdirSync(dir).sort(), before);
  });

  test('two packages of the same name at once: both succeed and the package is whole', async () => {
    const img = crypto.randomBytes(6 << 20);
    fs.writeFileSync(path.join(host.dataDir, 'bilag', '2024', 'stor.jpg'), img);
    const body = (who) => ({ navn: 'Samtidig', filer: [{ navn: 'hvem.txt', indhold: who }],
      bilag: [{ fra: '2024/stor.jpg', til: 'bilag/stor.jpg' }] });
    const [a, b] = await Promise.all([post(host, body('A')), post(host, body('B'))]);
    assert.equal(a.status, 200, a.text);
    assert.equal(b.status, 200, b.text);
    const zip = path.join(host.dataDir, 'Revisor', 'Samtidig.zip');
    const entries = pyEntries(zip);
    assert.deepEqual(entries.map((e) => e.name), ['hvem.txt', 'bilag/stor.jpg']);
    assert.ok([sha('A'), sha('B')].includes(entries[0].sha));
    assert.equal(entries[1].sha, sha(img));
    assert.ok(!fs.readdirSync(path.join(host.dataDir, 'Revisor')).some((n) => n.includes('.tmp')));
  });

  test('failures: the folder cannot be made, and the final rename fails', async () => {
    // A folder where the package should go makes the rename fail; the
    // temporary file stays for the user to rescue.
    const blocked = path.join(host.dataDir, 'Revisor', 'Blokeret.zip');
    fs.mkdirSync(path.join(blocked, 'x'), { recursive: true });
    const r = await post(host, { navn: 'Blokeret', filer: [{ navn: 'a.txt', indhold: 'a' }] });
    assert.equal(r.status, 500);
    assert.match(r.text, /^Kan ikke omdøbe .*Blokeret\.zip\.\w{6}\.tmp: /);
    const left = fs.readdirSync(path.join(host.dataDir, 'Revisor')).filter((n) => n.startsWith('Blokeret.zip.'));
    assert.equal(left.length, 1);

    // A file where the folder should be.
    const other = await startHost({ token: TOKEN, env: { PATH: fake + ':' + process.env.PATH } });
    try {
      fs.writeFileSync(path.join(other.dataDir, 'Revisor'), 'ikke en mappe');
      const f = await post(other, { navn: 'P', filer: [] });
      assert.equal(f.status, 500);
      assert.match(f.text, /^Kan ikke oprette .*Revisor: /);
      assert.equal(fs.readFileSync(path.join(other.dataDir, 'Revisor'), 'utf8'), 'ikke en mappe');
    } finally {
      await other.stop();
    }
  });
});
