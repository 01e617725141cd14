// The host against what a careless disk, a crash, another web site or a
// misbehaving local client can do, with the real binary.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { startHost, BIN, sleep, basisOf } = require('../lib/harness.js');
const { notUnderWine } = require('../windows/wine.js');

const TOKEN = 'tok-hardening-0123456789';
const doc = (aar, extra = {}) => JSON.stringify({ format: 'kivo-regnskab', version: 1, settings: { aar }, ...extra });
const portOf = (host) => Number(new URL(host.base).port);

async function call(host, p, { method = 'GET', body } = {}) {
  const res = await fetch(host.base + p, { method, headers: { 'X-Token': TOKEN }, body, signal: AbortSignal.timeout(5000) });
  return { status: res.status, headers: res.headers, text: await res.text() };
}

// Sends raw bytes on a new connection and collects the reply until the host
// closes it or the time is up.
function raw(port, bytes, ms = 3000) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    let got = '';
    const done = () => { s.destroy(); resolve(got); };
    s.on('data', (d) => { got += d; });
    s.on('error', done);
    s.on('close', done);
    s.on('connect', () => s.write(bytes));
    setTimeout(done, ms);
  });
}

describe('replies', () => {
  test('an empty year file is an empty reply, and never ties up the host', async () => {
    const host = await startHost({ token: TOKEN, years: { 2024: '' } });
    try {
      const replies = await Promise.all(Array.from({ length: 40 }, () => call(host, '/api/data')));
      for (const r of replies) {
        assert.equal(r.status, 200);
        assert.equal(r.headers.get('content-length'), '0');
        assert.equal(r.text, '');
      }
      assert.equal((await call(host, '/api/ping')).status, 200);
    } finally {
      await host.stop();
    }
  });

  test('a year holding integers beyond 64 bits is saved and read back as sent', async () => {
    const host = await startHost({ token: TOKEN });
    try {
      // As the page writes them: JSON.stringify(1e20) is plain digits.
      const body = '{"format":"kivo-regnskab","settings":{"aar":2024},"posteringer":[{"beloeb":' + JSON.stringify(1e20) +
        '},{"beloeb":18446744073709551616},{"beloeb":-9223372036854775809}]}';
      const r = await call(host, '/api/data', { method: 'PUT', body });
      assert.equal(r.status, 200, r.text);
      assert.equal((await call(host, '/api/data?aar=2024')).text, body);
    } finally {
      await host.stop();
    }
  });
});

describe('only our own address', () => {
  test('a Host other than 127.0.0.1:<port> or localhost:<port> is refused before anything else', async () => {
    const host = await startHost({ token: TOKEN, years: { 2024: doc(2024) } });
    const port = portOf(host);
    try {
      const cases = [
        [`127.0.0.1:${port}`, 200],
        [`localhost:${port}`, 200],
        [`evil.example:${port}`, 403],
        [`127.0.0.1:${port + 1}`, 403],
        ['127.0.0.1', 403],
        [null, 403],
      ];
      for (const [h, status] of cases) {
        for (const p of ['/', '/app.css', `/api/ping?t=${TOKEN}`, '/api/info']) {
          const hostLine = h === null ? '' : `Host: ${h}\r\n`;
          const reply = await raw(port, `GET ${p} HTTP/1.1\r\n${hostLine}X-Token: ${TOKEN}\r\nConnection: close\r\n\r\n`);
          assert.match(reply, new RegExp(`^HTTP/1\\.1 ${status} `), `${h} ${p}`);
          if (status === 403) assert.match(reply, /\r\n\r\nForbidden\n$/, `${h} ${p}`);
        }
      }
      // A refused save writes nothing, and its body is not read as a request.
      const body = doc(2024, { changed: true });
      const reply = await raw(port, `PUT /api/data HTTP/1.1\r\nHost: attacker:${port}\r\nX-Token: ${TOKEN}\r\n` +
        `Content-Length: ${body.length}\r\n\r\n${body}`);
      assert.match(reply, /^HTTP\/1\.1 403 /);
      assert.equal((reply.match(/HTTP\/1\.1/g) || []).length, 1, reply);
      assert.equal(fs.readFileSync(path.join(host.dataDir, 'regnskab-2024.json'), 'utf8'), doc(2024));
    } finally {
      await host.stop();
    }
  });
});

describe('files on the disk', () => {
  test(...notUnderWine('files are the user\'s alone and new folders too',
    'POSIX file modes; on Windows files take the access list of the user\'s profile'), async () => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-modes-'));
    const dataDir = path.join(root, 'ny', 'data');
    const proc = spawn(BIN, ['--nobrowser', '--port', '0', '--token', TOKEN, '--datadir', dataDir], { stdio: ['ignore', 'pipe', 'pipe'] });
    try {
      const url = await new Promise((resolve) => readline.createInterface({ input: proc.stdout }).once('line', resolve));
      const host = { base: url.slice(0, url.indexOf('/?t=')) };
      assert.equal((await call(host, '/api/nyt-aar', { method: 'POST', body: doc(2024) })).status, 200);
      const basis = await basisOf({ ...host, token: TOKEN }, 2024);
      assert.equal((await call(host, `/api/data?basis=${basis}`, { method: 'PUT', body: doc(2024, { n: 1 }) })).status, 200);
      assert.equal((await call(host, '/api/backup?aar=2024')).status, 200);
      const mode = (p) => fs.statSync(p).mode & 0o777;
      for (const d of [path.join(root, 'ny'), dataDir, path.join(dataDir, 'backup')]) assert.equal(mode(d), 0o700, d);
      const files = [...fs.readdirSync(dataDir).map((n) => path.join(dataDir, n)),
        ...fs.readdirSync(path.join(dataDir, 'backup')).map((n) => path.join(dataDir, 'backup', n))]
        .filter((p) => fs.statSync(p).isFile());
      assert.ok(files.length >= 7, files.join(', '));  // year, app.json, .kører, log, daily, previous, manual
      for (const f of files) assert.equal(mode(f), 0o600, f);
    } finally {
      proc.kill('SIGKILL');
      fs.rmSync(root, { recursive: true, force: true });
    }
  });

  test('temporaries left by a crash are removed at start and never read', async () => {
    const host = await startHost({
      token: TOKEN,
      years: { 2024: doc(2024) },
    }).catch((e) => { throw e; });
    await host.proc.kill('SIGKILL');
    const dir = host.dataDir;
    fs.writeFileSync(path.join(dir, 'regnskab-2024.json.tmp'), '{"half');
    fs.writeFileSync(path.join(dir, 'backup', 'regnskab-2024_forrige.json.tmp'), '{"half');
    const proc = spawn(BIN, ['--nobrowser', '--port', '0', '--token', TOKEN, '--datadir', dir], { stdio: ['ignore', 'pipe', 'pipe'] });
    try {
      await new Promise((resolve) => readline.createInterface({ input: proc.stdout }).once('line', resolve));
      assert.deepEqual(fs.readdirSync(dir).filter((n) => n.endsWith('.tmp')), []);
      assert.deepEqual(fs.readdirSync(path.join(dir, 'backup')).filter((n) => n.endsWith('.tmp')), []);
      assert.equal(fs.readFileSync(path.join(dir, 'regnskab-2024.json'), 'utf8'), doc(2024));
    } finally {
      proc.kill('SIGKILL');
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test(...notUnderWine('a save flushes the folder after the rename, before it replies',
    'strace follows Linux system calls; Windows writes the rename through (MoveFileExW)'), async () => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-sync-'));
    const dataDir = path.join(root, 'data');
    const trace = path.join(root, 'trace.txt');
    const proc = spawn('strace', ['-f', '-y', '-e', 'trace=rename,fsync', '-o', trace,
      BIN, '--nobrowser', '--port', '0', '--token', TOKEN, '--datadir', dataDir], { stdio: ['ignore', 'pipe', 'pipe'] });
    try {
      const url = await new Promise((resolve) => readline.createInterface({ input: proc.stdout }).once('line', resolve));
      const host = { base: url.slice(0, url.indexOf('/?t=')) };
      assert.equal((await call(host, '/api/data', { method: 'PUT', body: doc(2024) })).status, 200);
      const lines = fs.readFileSync(trace, 'utf8').split('\n');
      const year = path.join(dataDir, 'regnskab-2024.json');
      const renamed = lines.findIndex((l) => l.includes(`rename("${year}.tmp", "${year}")`));
      assert.ok(renamed >= 0, 'the year file was renamed into place');
      const pid = lines[renamed].split(' ')[0];
      const synced = lines.slice(renamed + 1).find((l) => l.startsWith(pid + ' ') && l.includes(`fsync(`) && l.includes(`<${dataDir}>`));
      assert.ok(synced, 'the data folder was flushed after the rename');
    } finally {
      // The traced host outlives a killed strace: end it by its own id.
      const pids = new Set(fs.readFileSync(trace, 'utf8').split('\n').map((l) => Number(l.split(' ')[0])).filter((p) => p > 0));
      for (const p of pids) { try { process.kill(p, 'SIGKILL'); } catch { /* gone */ } }
      proc.kill('SIGKILL');
      await sleep(100);
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});

describe('misbehaving clients', () => {
  test('slow, idle and non-reading clients neither starve the host nor stay for long', async () => {
    const big = doc(2024, { pad: 'x'.repeat(16 << 20) });
    const host = await startHost({ token: TOKEN, years: { 2024: big } });
    const port = portOf(host);
    const sockets = [];
    const open = (onConnect) => {
      const s = net.connect({ port, host: '127.0.0.1' });
      const entry = { s, closedAt: null, bytes: 0, connected: false };
      s.on('connect', () => { entry.connected = true; onConnect(s); });
      s.on('data', (d) => { entry.bytes += d.length; });
      s.on('error', () => {});
      s.on('close', () => { entry.closedAt = Date.now(); });
      sockets.push(entry);
      return entry;
    };
    try {
      const slow = [];
      for (let i = 0; i < 40; i++) {
        slow.push(open((s) => {
          s.write(`GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: `);
          const timer = setInterval(() => { if (s.writable) s.write('a'); else clearInterval(timer); }, 1000);
          s.on('close', () => clearInterval(timer));
        }));
      }
      const idle = [];
      for (let i = 0; i < 40; i++) {
        idle.push(open((s) => s.write(`GET /api/ping?t=${TOKEN} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`)));
      }
      const stalled = [];
      for (let i = 0; i < 6; i++) {
        stalled.push(open((s) => {
          s.pause();  // never reads
          s.write(`GET /api/data?t=${TOKEN} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
        }));
      }
      while (!sockets.every((e) => e.connected)) await sleep(20);
      // A starved host would answer only once the bad connections are cut
      // (the slow headers at the header limit): each ping's answer must
      // come while every one of them is still held open.
      for (let i = 0; i < 5; i++) {
        assert.equal((await call(host, '/api/ping')).status, 200);
        const cut = slow.filter((e) => e.closedAt !== null).length;
        assert.equal(cut, 0, `a ping was answered only after ${cut} slow-header connections were cut`);
        await sleep(200);
      }
      // Every bad connection is cut by the host, whatever the machine's
      // speed: the slow headers send a byte a second, so only a limit on the
      // whole header ends them; the idle ones by the idle limit.
      const closed = (list) => list.every((e) => e.closedAt !== null);
      const until = async (what, cond) => {
        const deadline = Date.now() + 90000;
        while (!cond() && Date.now() < deadline) await sleep(100);
        assert.ok(cond(), `a ${what} connection is still open after 90 s`);
      };
      await until('slow header', () => closed(slow));
      await until('idle', () => closed(idle));
      // By now (past the header limit) the stalled readers have made the
      // host wait far past its write limit: what they left in the buffers
      // arrives, then the end, never the whole year.
      for (const e of stalled) e.s.resume();
      await until('stalled reader', () => closed(stalled));
      for (const e of stalled) assert.ok(e.bytes < big.length, 'a stalled reader was cut off');
      assert.equal((await call(host, '/api/ping')).status, 200);
    } finally {
      for (const e of sockets) e.s.destroy();
      await host.stop();
    }
  });
});
