// The host's API over HTTP, against the real binary on a temporary folder.
'use strict';
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startHost, basisOf } = require('../lib/harness.js');
const { notUnderWine } = require('../windows/wine.js');

const TOKEN = 'tok-0123456789abcdef';
const doc = (aar, extra = {}) => JSON.stringify({ format: 'kivo-regnskab', version: 1, settings: { aar }, ...extra });

async function call(host, p, { method = 'GET', headers = {}, body, token = TOKEN, duplex } = {}) {
  const h = { ...headers };
  if (token !== null) h['X-Token'] = token;
  const res = await fetch(host.base + p, { method, headers: h, body, ...(duplex ? { duplex } : {}) });
  const buf = Buffer.from(await res.arrayBuffer());
  return { status: res.status, headers: res.headers, text: buf.toString('utf8'), buf };
}

// Every file under the data folder with its bytes, except the log.
function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name !== 'log.txt') out[path.relative(dir, p)] = fs.readFileSync(p).toString('base64');
    }
  };
  walk(dir);
  return out;
}

describe('gateway', () => {
  let host;
  before(async () => { host = await startHost({ token: TOKEN }); });
  after(() => host.stop());

  test('token rule', async () => {
    const cases = [
      { name: 'header right, query wrong', p: '/api/ping?t=wrong', header: TOKEN, status: 200 },
      { name: 'header empty, query right', p: `/api/ping?t=${TOKEN}`, header: '', status: 200 },
      { name: 'header wrong, query right', p: `/api/ping?t=${TOKEN}`, header: 'wrong', status: 403 },
      { name: 'first query value counts', p: `/api/ping?t=${TOKEN}&t=x`, header: '', status: 200 },
      { name: 'second query value does not', p: `/api/ping?t=x&t=${TOKEN}`, header: '', status: 403 },
      { name: 'prefix of the token', p: '/api/ping', header: TOKEN.slice(0, -1), status: 403 },
      { name: 'token plus a byte', p: '/api/ping', header: TOKEN + 'x', status: 403 },
      { name: 'nothing', p: '/api/info', header: '', status: 403 },
    ];
    for (const c of cases) {
      const r = await call(host, c.p, { token: c.header });
      assert.equal(r.status, c.status, c.name);
      if (c.status === 403) {
        assert.equal(r.text, 'Forbidden\n', c.name);
        assert.equal(r.headers.get('cache-control'), null, c.name);
        assert.equal(r.headers.get('x-content-type-options'), 'nosniff', c.name);
      } else {
        assert.equal(r.headers.get('cache-control'), 'no-store', c.name);
      }
    }
    // The header name is matched without regard to case.
    const r = await fetch(host.base + '/api/ping', { headers: { 'x-TOKEN': TOKEN } });
    assert.equal(r.status, 200);
  });

  test('reply conventions byte for byte', async () => {
    const info = await call(host, '/api/info');
    assert.equal(info.status, 200);
    assert.equal(info.headers.get('content-type'), 'application/json; charset=utf-8');
    assert.equal(info.text, `{"aktivtAar":0,"backupMappe":null,"dataDir":${JSON.stringify(host.dataDir)},"version":"2.3.0",` +
      `"webVersion":${JSON.stringify(JSON.parse(info.text).webVersion)},"years":null}\n`);
    assert.match(JSON.parse(info.text).webVersion, /^[0-9a-f]{16}$/);

    const none = await call(host, '/api/nothing-here');
    assert.equal(none.status, 404);
    assert.equal(none.text, '404 page not found\n');
    assert.equal(none.headers.get('content-type'), 'text/plain; charset=utf-8');
    assert.equal(none.headers.get('x-content-type-options'), 'nosniff');
    assert.equal(none.headers.get('cache-control'), 'no-store');

    for (const [method, p] of [['GET', '/api/nyt-aar'], ['PUT', '/api/nyt-aar'], ['DELETE', '/api/data'], ['PATCH', '/api/data']]) {
      const r = await call(host, p, { method });
      assert.equal(r.status, 405, `${method} ${p}`);
      assert.equal(r.text, 'Method\n');
    }

    const ping = await call(host, '/api/ping', { method: 'POST', body: 'ignored' });
    assert.equal(ping.status, 200);
    assert.equal(ping.text, '');
    assert.equal(ping.headers.get('content-type'), null);
  });

  test('static files need no token and are not cached', async () => {
    const page = await fetch(host.base + '/');
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type'), /^text\/html; charset=utf-8/);
    assert.equal(page.headers.get('cache-control'), 'no-store');
    const same = await fetch(host.base + '/index.html');
    assert.equal(await same.text(), await page.text());
    const missing = await fetch(host.base + '/nope.js');
    assert.equal(missing.status, 404);
    assert.equal(missing.headers.get('cache-control'), 'no-store');
    const api = await fetch(host.base + '/api/info');
    assert.equal(api.status, 403);
  });

  test('the scripts of the first view are served joined, in the order the page names them, and each on its own', async () => {
    const html = fs.readFileSync(path.join(__dirname, '../../web/index.html'), 'utf8');
    const parts = html.match(/src="forside\.js" data-dele="([^"]+)"/)[1].split(' ');
    assert.ok(parts.includes('app.js') && parts.includes('model.js'), parts.join(' '));
    const joined = await fetch(host.base + '/forside.js');
    assert.equal(joined.status, 200);
    assert.match(joined.headers.get('content-type'), /javascript/);
    const own = parts.map((p) => fs.readFileSync(path.join(__dirname, '../../web', p), 'utf8'));
    assert.equal(await joined.text(), own.map((t) => t + '\n').join(''));
    for (const [i, p] of parts.entries()) assert.equal(await (await fetch(host.base + '/' + p)).text(), own[i], p);
  });
});

describe('year files', () => {
  let host;
  before(async () => { host = await startHost({ token: TOKEN }); });
  after(() => host.stop());

  test('empty folder: no years, no document', async () => {
    const r = await call(host, '/api/data');
    assert.equal(r.status, 404);
    assert.match(r.text, /^Regnskabet kunne ikke læses: .+\n$/);
  });

  test('new year, saves, and the two kinds of backup', async () => {
    const created = doc(2024, { n: 0 });
    let r = await call(host, '/api/nyt-aar', { method: 'POST', body: created });
    assert.equal(r.status, 200);
    assert.equal(r.text, '{"aar":2024,"ok":true}\n');
    assert.equal(fs.readFileSync(path.join(host.dataDir, 'app.json'), 'utf8'), '{\n  "aktivtAar": 2024\n}');
    assert.equal(fs.readFileSync(path.join(host.dataDir, 'regnskab-2024.json'), 'utf8'), created);

    r = await call(host, '/api/nyt-aar', { method: 'POST', body: doc(2024, { n: 9 }) });
    assert.equal(r.status, 409);
    assert.equal(r.text, 'Regnskabsåret 2024 findes allerede\n');

    // Key order and white space are kept as sent.
    const first = '{ "settings": {"aar": 2024}, "format": "kivo-regnskab", "n": 1 }';
    const second = '{"format":"ruvo-regnskab","settings":{"aar":2024},"n":2}';
    r = await call(host, `/api/data?aar=2024&basis=${await basisOf(host, 2024, TOKEN)}`, { method: 'PUT', body: first });
    assert.equal(r.status, 200);
    const reply = JSON.parse(r.text);
    assert.equal(reply.ok, true);
    assert.match(reply.gemt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$/);
    assert.deepEqual(Object.keys(reply), ['gemt', 'ok', 'version']);
    r = await call(host, `/api/data?basis=${reply.version}`, { method: 'POST', body: second });
    assert.equal(r.status, 200);

    assert.equal(fs.readFileSync(path.join(host.dataDir, 'regnskab-2024.json'), 'utf8'), second);
    const got = await call(host, '/api/data');
    assert.equal(got.text, second);
    assert.equal(got.headers.get('content-type'), 'application/json; charset=utf-8');

    const backups = fs.readdirSync(path.join(host.dataDir, 'backup')).filter((n) => n !== 'log.txt').sort();
    // Nothing a save makes on its way is left beside the backups.
    assert.deepEqual(backups.filter((n) => n.endsWith('.tmp')), []);
    const daily = backups.find((n) => /^regnskab-2024_\d{4}-\d\d-\d\d\.json$/.test(n));
    assert.ok(daily, backups.join(','));
    const b = (n) => fs.readFileSync(path.join(host.dataDir, 'backup', n), 'utf8');
    assert.equal(b(daily), created, 'the daily backup holds the state before the first save of the day');
    assert.equal(b('regnskab-2024_forrige.json'), first, 'the previous copy holds the state before the latest save');

    r = await call(host, '/api/backup?aar=2024', { method: 'POST' });
    assert.equal(r.status, 200);
    const fil = JSON.parse(r.text).fil;
    assert.match(path.basename(fil), /^regnskab-2024_manuel_\d{4}-\d\d-\d\d_\d{6}\.json$/);
    assert.equal(fs.readFileSync(fil, 'utf8'), second);

    r = await call(host, '/api/backup?aar=2023');
    assert.equal(r.status, 500);
    assert.ok(r.text.length > 1);
  });

  test('open year and years list', async () => {
    await call(host, '/api/nyt-aar', { method: 'POST', body: doc(2026) });
    fs.writeFileSync(path.join(host.dataDir, 'regnskab-24.json'), '{}');
    fs.writeFileSync(path.join(host.dataDir, 'regnskab-20250.json'), '{}');
    fs.writeFileSync(path.join(host.dataDir, 'regnskab-2025.json.tmp'), '{}');
    let info = JSON.parse((await call(host, '/api/info')).text);
    assert.deepEqual(info.years, [2024, 2026]);
    assert.equal(info.aktivtAar, 2026);

    let r = await call(host, '/api/aktiv?aar=2024');
    assert.equal(r.text, '{"ok":true}\n');
    info = JSON.parse((await call(host, '/api/info')).text);
    assert.equal(info.aktivtAar, 2024);
    assert.equal(JSON.parse((await call(host, '/api/data')).text).settings.aar, 2024);
    assert.equal(JSON.parse((await call(host, '/api/data?aar=2026')).text).settings.aar, 2026);

    for (const q of ['2025', '', 'abc', '2024x', '+-2024']) {
      r = await call(host, `/api/aktiv?aar=${q}`);
      assert.equal(r.status, 404, q);
      assert.equal(r.text, 'Året findes ikke\n');
    }
    r = await call(host, '/api/aktiv?aar=%2B2026');
    assert.equal(r.status, 200);
    assert.equal(fs.readFileSync(path.join(host.dataDir, 'app.json'), 'utf8'), '{\n  "aktivtAar": 2026\n}');

    // app.json naming a year without a file: the latest year opens, app.json stays.
    fs.writeFileSync(path.join(host.dataDir, 'app.json'), '{"aktivtAar": 2025}');
    info = JSON.parse((await call(host, '/api/info')).text);
    assert.equal(info.aktivtAar, 2026);
    assert.equal(fs.readFileSync(path.join(host.dataDir, 'app.json'), 'utf8'), '{"aktivtAar": 2025}');
  });

  test('refused saves write nothing', async () => {
    await call(host, '/api/nyt-aar', { method: 'POST', body: doc(2030) });
    const before = snapshot(host.dataDir);
    const cases = [
      ['/api/data', '{"format":"kivo-regnskab","settings":{"aar":2030}', /^Ugyldig JSON: .+\n$/],
      ['/api/data', 'not json at all', /^Ugyldig JSON: .+\n$/],
      ['/api/data', '', /^Ugyldig JSON: .+\n$/],
      ['/api/data', '{"format":"kivo-regnskab","settings":{"aar":"2030"}}', /^Ugyldig JSON: .+\n$/],
      ['/api/data', '{"format":"excel","settings":{"aar":2030}}', /^Filen er ikke et regnskab fra Kivo Regnskab\n$/],
      ['/api/data', doc(1999), /^Ugyldigt regnskabsår\n$/],
      ['/api/data', doc(2101), /^Ugyldigt regnskabsår\n$/],
      ['/api/data?aar=2031', doc(2030), /^Året i filen passer ikke\n$/],
      ['/api/nyt-aar', doc(2101), /^Ugyldigt regnskabsår\n$/],
      ['/api/nyt-aar', '{', /^Ugyldig JSON: .+\n$/],
    ];
    for (const [p, body, message] of cases) {
      const r = await call(host, p, { method: p === '/api/data' || p.startsWith('/api/data?') ? 'PUT' : 'POST', body });
      assert.equal(r.status, 400, `${p} ${body}`);
      assert.match(r.text, message, `${p} ${body}`);
      assert.equal(r.headers.get('content-type'), 'text/plain; charset=utf-8');
    }
    assert.deepEqual(snapshot(host.dataDir), before);
    // The same document without the wrong year in the query is stored.
    const r = await call(host, `/api/data?basis=${await basisOf(host, 2030, TOKEN)}`, { method: 'PUT', body: doc(2030, { ok: 1 }) });
    assert.equal(r.status, 200);
    // Years at both ends are accepted.
    for (const y of [2000, 2100]) assert.equal((await call(host, '/api/data', { method: 'PUT', body: doc(y) })).status, 200);
  });

  test('a body is cut at 50 MiB', async () => {
    const limit = 52428800;
    const head = doc(2040);
    // Complete JSON padded to exactly the limit, then bytes that would spoil it.
    const exact = head + ' '.repeat(limit - head.length);
    let r = await call(host, '/api/data', { method: 'PUT', body: exact + 'garbage' });
    assert.equal(r.status, 200, r.text);
    assert.equal(fs.statSync(path.join(host.dataDir, 'regnskab-2040.json')).size, limit);
    // JSON that only closes beyond the limit arrives cut and is refused.
    const open = '{"format":"kivo-regnskab","settings":{"aar":2041},"pad":"';
    r = await call(host, '/api/data', { method: 'PUT', body: open + 'x'.repeat(limit - open.length + 10) + '"}' });
    assert.equal(r.status, 400);
    assert.match(r.text, /^Ugyldig JSON: /);
    assert.equal(fs.existsSync(path.join(host.dataDir, 'regnskab-2041.json')), false);
    // The connection and the host are fine afterwards.
    assert.equal((await call(host, '/api/ping')).status, 200);
  });

  test('a save made from an older version of the year file is refused, and HEAD only reads', async () => {
    await call(host, '/api/nyt-aar', { method: 'POST', body: doc(2040) });
    const file = path.join(host.dataDir, 'regnskab-2040.json');
    const got = await call(host, '/api/data?aar=2040');
    const v0 = got.headers.get('x-kivo-version');
    assert.match(v0, /^\d+-[0-9a-f]{16}$/);
    // Window A saves on the version it read; the reply names the new one.
    const a = await call(host, `/api/data?aar=2040&basis=${v0}`, { method: 'PUT', body: doc(2040, { who: 'A' }) });
    assert.equal(a.status, 200, a.text);
    const v1 = JSON.parse(a.text).version;
    assert.equal((await call(host, '/api/data?aar=2040')).headers.get('x-kivo-version'), v1);
    assert.notEqual(v1, v0);
    // Window B still holds the first version: refused, and A's save stays.
    const b = await call(host, `/api/data?aar=2040&basis=${v0}`, { method: 'PUT', body: doc(2040, { who: 'B' }) });
    assert.equal(b.status, 409);
    assert.match(b.text, /^Regnskabet er ændret i et andet vindue, siden det blev åbnet her\. Genindlæs siden \(F5\)/);
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).who, 'A');
    // A goes on from its own save.
    const a2 = await call(host, `/api/data?aar=2040&basis=${v1}`, { method: 'PUT', body: doc(2040, { who: 'A2' }) });
    assert.equal(a2.status, 200);
    // The file changed beside the host (a copy put back by hand, of the same length): refused too.
    fs.writeFileSync(file, doc(2040, { who: 'H2' }));
    const stale = await call(host, `/api/data?aar=2040&basis=${JSON.parse(a2.text).version}`, { method: 'PUT', body: doc(2040, { who: 'A3' }) });
    assert.equal(stale.status, 409);
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).who, 'H2');
    // A save that names no version could overwrite any other: refused once the year file exists.
    const blind = await call(host, '/api/data?aar=2040', { method: 'PUT', body: doc(2040, { who: 'C' }) });
    assert.equal(blind.status, 400);
    assert.equal(blind.text, 'Gemningen siger ikke, hvilken udgave af regnskabet den bygger på, så den kunne overskrive en anden ændring. Intet er gemt\n');
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).who, 'H2');
    const c = await call(host, `/api/data?aar=2040&basis=${await basisOf(host, 2040, TOKEN)}`, { method: 'PUT', body: doc(2040, { who: 'C' }) });
    assert.equal(c.status, 200, c.text);
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).who, 'C');

    const before = snapshot(host.dataDir);
    const head = await call(host, '/api/data?aar=2040', { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.deepEqual(snapshot(host.dataDir), before);
  });

  test(...notUnderWine('what is not a plain file in the place of a year file is refused at once, and a link at the temporary is not followed',
    'pipes and symbolic links are POSIX'), async () => {
    const outside = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'kivo-outside-'));
    const victim = path.join(outside, 'victim.txt');
    fs.writeFileSync(victim, 'urørt');
    try {
      // A pipe would wait for a writer for ever, a device would never end.
      const fifo = path.join(host.dataDir, 'regnskab-2041.json');
      require('node:child_process').execFileSync('mkfifo', [fifo]);
      fs.symlinkSync('/dev/zero', path.join(host.dataDir, 'regnskab-2042.json'));
      for (const y of [2041, 2042]) {
        const r = await call(host, `/api/data?aar=${y}`);
        assert.equal(r.status, 404, String(y));
        assert.match(r.text, /det er ikke en almindelig fil\n$/);
      }
      fs.rmSync(fifo);
      fs.rmSync(path.join(host.dataDir, 'regnskab-2042.json'));

      fs.symlinkSync(victim, path.join(host.dataDir, 'regnskab-2043.json.tmp'));
      const r = await call(host, '/api/data?aar=2043', { method: 'PUT', body: doc(2043) });
      assert.equal(r.status, 200, r.text);
      assert.equal(fs.readFileSync(victim, 'utf8'), 'urørt');
      const stored = path.join(host.dataDir, 'regnskab-2043.json');
      assert.ok(fs.lstatSync(stored).isFile());
      assert.equal(fs.readFileSync(stored, 'utf8'), doc(2043));
    } finally {
      fs.rmSync(outside, { recursive: true, force: true });
    }
  });

  test('concurrent saves never interleave', async () => {
    const first = doc(2050, { who: 'først' });
    assert.equal((await call(host, '/api/nyt-aar', { method: 'POST', body: first })).status, 200);
    const basis = await basisOf(host, 2050, TOKEN);
    // Sixteen windows save on the same version at once: one is taken whole,
    // the others are refused, and no two are mixed.
    const bodies = [];
    for (let i = 0; i < 16; i++) bodies.push(doc(2050, { who: i, pad: String(i % 10).repeat(1_000_000 + i) }));
    const results = await Promise.all(bodies.map((body) => call(host, `/api/data?aar=2050&basis=${basis}`, { method: 'PUT', body })));
    assert.deepEqual(results.map((r) => r.status).sort(), [200, ...Array(15).fill(409)]);
    const stored = fs.readFileSync(path.join(host.dataDir, 'regnskab-2050.json'), 'utf8');
    assert.equal(stored, bodies[results.findIndex((r) => r.status === 200)], 'the year file is the one whole body taken');
    const previous = fs.readFileSync(path.join(host.dataDir, 'backup', 'regnskab-2050_forrige.json'), 'utf8');
    assert.equal(previous, first, 'the previous copy is the whole year before it');
    assert.deepEqual(fs.readdirSync(host.dataDir).filter((n) => n.startsWith('regnskab-2050') && n.endsWith('.tmp')), []);
  });
});

test(...notUnderWine('"Åbn datamappen" says when no file manager could show the folder',
  'the folder is shown by Explorer, which Wine cannot show; the command line is a unit test'), async () => {
  const bin = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'kivo-opener-'));
  const opened = path.join(bin, 'opened.txt');
  const opener = (body) => fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  // PATH holds only the stand-in, so a missing one is really missing.
  const host = await startHost({ token: TOKEN, env: { PATH: bin } });
  try {
    const cases = [
      ['an opener that shows it', `printf '%s\\n' "$1" >> '${opened}'`, 200, ''],
      ['an opener that finds no display', 'echo "no display" >&2; exit 4', 500, 'Ingen filhåndtering kunne vise mappen\n'],
      ['no opener at all', null, 500, 'Ingen filhåndtering kunne vise mappen\n'],
    ];
    for (const [name, body, status, text] of cases) {
      fs.rmSync(path.join(bin, 'xdg-open'), { force: true });
      if (body !== null) opener(body);
      const r = await call(host, '/api/aabn-mappe', { method: 'POST' });
      assert.deepEqual([r.status, r.text], [status, text], name);
    }
    assert.equal(fs.readFileSync(opened, 'utf8'), fs.realpathSync(host.dataDir) + '\n');
  } finally {
    await host.stop();
    fs.rmSync(bin, { recursive: true, force: true });
  }
});

describe('robustness', () => {
  let host;
  before(async () => { host = await startHost({ token: TOKEN }); });
  after(() => host.stop());

  const raw = (bytes) => new Promise((resolve) => {
    const s = net.connect(Number(new URL(host.base).port), '127.0.0.1');
    let got = '';
    s.on('data', (d) => { got += d; });
    s.on('error', () => resolve(got));
    s.on('close', () => resolve(got));
    s.on('connect', () => { s.end(bytes); });
    setTimeout(() => { s.destroy(); resolve(got); }, 3000);
  });

  test('malformed requests do not hurt the host', async () => {
    const requests = [
      'GARBAGE\r\n\r\n',
      'GET /api/info HTTP/1.1\r\nHost: x\r\nX-Token: ' + TOKEN + '\r\nContent-Length: -5\r\n\r\n',
      'PUT /api/data HTTP/1.1\r\nHost: x\r\nX-Token: ' + TOKEN + '\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n',
      'PUT /api/data HTTP/1.1\r\nHost: x\r\nX-Token: ' + TOKEN + '\r\nContent-Length: 100\r\n\r\nshort',
      'GET /' + 'a'.repeat(20000) + ' HTTP/1.1\r\nHost: x\r\n\r\n',
      'GET /api/info HTTP/1.1\r\nHost: x\r\n' + 'X-A: b\r\n'.repeat(5000) + '\r\n',
      'POST /api/data HTTP/1.1\r\nHost: x\r\nX-Token: ' + TOKEN +
        '\r\nContent-Type: multipart/form-data; boundary=zz\r\nContent-Length: 44\r\n\r\n--zz\r\nContent-Disposition: form-data\r\n\r\nx',
      'GET /api/%ff%fe/../../etc/passwd HTTP/1.1\r\nHost: x\r\nX-Token: ' + TOKEN + '\r\n\r\n',
      'GET /../../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n',
    ];
    for (const r of requests) {
      const reply = await raw(r);
      assert.doesNotMatch(reply, /root:/);
    }
    const ok = await call(host, '/api/info');
    assert.equal(ok.status, 200);
    // A chunked save is read like any other.
    const r = await call(host, '/api/data', {
      method: 'PUT',
      body: new ReadableStream({ start(c) { c.enqueue(new TextEncoder().encode(doc(2060))); c.close(); } }),
      headers: {}, duplex: 'half',
    }).catch((e) => ({ status: 0, text: String(e) }));
    assert.equal(r.status, 200, r.text);
  });
});
