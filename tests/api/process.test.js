// Start-up, single instance, handover and the watchdog, with the real binary
// and a fake browser first on PATH that records what it was asked to open.
'use strict';
const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { BIN } = require('../lib/harness.js');
const { underWine, notUnderWine, unixPath, installFakeEdge, releaseStdioOnExit, LOCAL_APP_DATA } = require('../windows/wine.js');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A temporary world: data folder, app-data folder and a stand-in for the
// first browser the host looks for, which records what it was asked to open
// ("microsoft-edge" first on PATH; under Wine msedge.exe where Edge is
// installed, see tests/windows/wine.js). `profile` is the window profile
// folder as the browser is told it, `profileDir` where it lies here.
function world() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-proc-'));
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin);
  const opened = path.join(root, 'opened.log');
  fs.writeFileSync(path.join(bin, 'microsoft-edge'),
    `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${opened}'; done\nprintf -- '--end--\\n' >> '${opened}'\n`, { mode: 0o755 });
  const dataDir = path.join(root, 'data');
  const profile = underWine ? `${LOCAL_APP_DATA}\\Kivo Regnskab\\vindue` : path.join(root, 'appdata', 'Kivo Regnskab', 'vindue');
  const removeEdge = underWine ? installFakeEdge() : () => {};
  return {
    root, dataDir, opened, bin, profile, profileDir: unixPath(profile),
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, LocalAppData: path.join(root, 'appdata'), KIVO_RECORD: opened },
    windows() {
      if (!fs.existsSync(opened)) return [];
      return fs.readFileSync(opened, 'utf8').split('--end--\n').filter(Boolean).map((w) => w.trimEnd().split('\n'));
    },
    cleanup() {
      removeEdge();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// Starts the binary; resolves when it printed its address or ended.
function start(args, env) {
  const proc = spawn(BIN, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  releaseStdioOnExit(proc);
  const out = { proc, lines: [], stderr: '', exit: null };
  proc.stderr.on('data', (d) => { out.stderr += d; });
  out.exited = new Promise((resolve) => proc.once('exit', (code) => { out.exit = code; out.exitedAt = Date.now(); resolve(code); }));
  const rl = readline.createInterface({ input: proc.stdout });
  rl.on('line', (l) => out.lines.push(l));
  out.ready = new Promise((resolve) => {
    rl.once('line', (l) => resolve(l));
    out.exited.then(() => resolve(null));
  });
  out.kill = async () => { if (out.exit === null) { proc.kill('SIGKILL'); await out.exited; } };
  return out;
}

async function get(address, p, method = 'GET') {
  const base = address.slice(0, address.indexOf('/?t='));
  const token = address.slice(address.indexOf('/?t=') + 4);
  return fetch(`${base}${p}?t=${encodeURIComponent(token)}`, { method });
}

const instanceFile = (w) => path.join(w.dataDir, '.kører');
const log = (w) => fs.readFileSync(path.join(w.dataDir, 'backup', 'log.txt'), 'utf8');

describe('single instance', () => {
  test('a second start of the same version opens a window on the first and ends', async () => {
    const w = world();
    const first = start(['--port', '0', '--datadir', w.dataDir], w.env);
    try {
      const address = await first.ready;
      assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{32}$/);
      assert.equal(fs.readFileSync(instanceFile(w), 'utf8'), address);
      if (!underWine) assert.equal(fs.statSync(instanceFile(w)).mode & 0o777, 0o600);
      const deadline = Date.now() + 30000;
      while (w.windows().length < 1 && Date.now() < deadline) await sleep(50);
      assert.deepEqual(w.windows(), [[
        `--app=${address}`, `--user-data-dir=${w.profile}`, '--no-first-run', '--no-default-browser-check',
        '--disable-features=Translate', '--window-size=1440,900',
      ]]);
      assert.ok(fs.statSync(w.profileDir).isDirectory());
      // The token never reaches the log.
      assert.ok(!log(w).includes(address.split('?t=')[1]));
      assert.match(log(w), /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d Kivo Regnskab 2\.3\.0 kører på http:\/\/127\.0\.0\.1:\d+\/ \(data: .+\)$/m);

      const second = start(['--port', '0', '--datadir', w.dataDir], w.env);
      assert.equal(await second.exited, 0);
      assert.deepEqual(second.lines, [], 'the second start never listens');
      const windows = w.windows();
      assert.equal(windows.length, 2);
      assert.equal(windows[1][0], `--app=${address}`);
      assert.equal(fs.readFileSync(instanceFile(w), 'utf8'), address);
      assert.equal((await get(address, '/api/ping')).status, 200);
    } finally {
      await first.kill();
      w.cleanup();
    }
  });

  test('two starts at the same moment: one serves, the other opens its window on it', async () => {
    const w = world();
    const starts = [0, 1, 2].map(() => start(['--port', '0', '--datadir', w.dataDir], w.env));
    try {
      const addresses = (await Promise.all(starts.map((s) => s.ready))).filter(Boolean);
      assert.equal(addresses.length, 1, 'only one start listens');
      const exits = await Promise.all(starts.filter((s) => s.lines.length === 0).map((s) => s.exited));
      assert.deepEqual(exits, [0, 0]);
      const deadline = Date.now() + 30000;
      while (w.windows().length < 3 && Date.now() < deadline) await sleep(50);
      assert.deepEqual(w.windows().map((a) => a[0]), Array(3).fill(`--app=${addresses[0]}`));
    } finally {
      for (const s of starts) await s.kill();
      w.cleanup();
    }
  });

  test('a start after a crash finds a dead address and starts normally', async () => {
    const w = world();
    fs.mkdirSync(w.dataDir, { recursive: true });
    // A port that nobody listens on.
    const srv = http.createServer();
    await new Promise((r) => srv.listen(0, '127.0.0.1', r));
    const deadPort = srv.address().port;
    await new Promise((r) => srv.close(r));
    fs.writeFileSync(instanceFile(w), `  http://127.0.0.1:${deadPort}/?t=old\n`);
    const host = start(['--port', '0', '--datadir', w.dataDir], w.env);
    try {
      const address = await host.ready;
      assert.ok(address);
      assert.equal(fs.readFileSync(instanceFile(w), 'utf8'), address);
    } finally {
      await host.kill();
      w.cleanup();
    }
  });

  test('a running older version is asked to end, then the new one starts', async () => {
    const w = world();
    fs.mkdirSync(w.dataDir, { recursive: true });
    const seen = [];
    const sockets = new Set();
    const old = http.createServer((req, res) => {
      seen.push(`${req.method} ${req.url.split('?')[0]}`);
      if (req.url.startsWith('/api/info')) {
        res.setHeader('Content-Type', 'application/json');
        res.end('{"version":"2.2.0"}\n');
      } else {
        res.end();
      }
      if (req.url.startsWith('/api/afslut')) {
        setTimeout(() => { old.close(); for (const s of sockets) s.destroy(); }, 300);
      }
    });
    old.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
    await new Promise((r) => old.listen(0, '127.0.0.1', r));
    fs.writeFileSync(instanceFile(w), `http://127.0.0.1:${old.address().port}/?t=oldtoken`);

    const host = start(['--port', '0', '--datadir', w.dataDir], w.env);
    try {
      const address = await host.ready;
      assert.ok(address, host.stderr);
      assert.deepEqual(seen.slice(0, 6), [
        'GET /api/ping', 'GET /api/info', 'GET /api/ping', 'POST /api/afslut', 'POST /api/bye', 'GET /api/ping',
      ]);
      assert.ok(seen.length <= 10, seen.join(', '));
      assert.match(log(w), /version 2\.2\.0 kører – lukker den, så 2\.3\.0 kan starte/);
      assert.equal(fs.readFileSync(instanceFile(w), 'utf8'), address);
    } finally {
      await host.kill();
      old.close();
      w.cleanup();
    }
  });
});

describe('ending', () => {
  test('the watchdog ends the process 6 to 8 s after a bye, unless the page comes back', async () => {
    const w = world();
    const host = start(['--port', '0', '--datadir', w.dataDir], w.env);
    try {
      const address = await host.ready;
      // A reload: bye, then the new page's first call within 6 s.
      assert.equal((await get(address, '/api/bye', 'POST')).status, 200);
      await sleep(2500);
      assert.equal((await get(address, '/api/no-such-route')).status, 404);  // still a sign of life
      await sleep(6500);
      assert.equal(host.exit, null, 'the reload kept the host alive');

      const byeAt = Date.now();
      await get(address, '/api/bye');
      const code = await host.exited;
      const after = (host.exitedAt - byeAt) / 1000;
      assert.equal(code, 0);
      // Never before the 6 s a reload is given; that it is the watchdog
      // that ends it (not a crash or a kill) the exit code and the log say.
      assert.ok(after > 5.9, `ended ${after} s after the bye`);
      assert.equal(fs.existsSync(instanceFile(w)), false);
      assert.match(log(w), /vinduet er lukket – programmet afsluttes\n$/);
    } finally {
      await host.kill();
      w.cleanup();
    }
  });

  test('/api/afslut ends the process and keeps the instance file; nobrowser never ends by itself', async () => {
    const w = world();
    const host = start(['--nobrowser', '--port', '0', '--datadir', w.dataDir], w.env);
    try {
      const address = await host.ready;
      await get(address, '/api/bye');
      await sleep(8500);
      assert.equal(host.exit, null, 'no watchdog with nobrowser');
      assert.deepEqual(w.windows(), [], 'no window with nobrowser');
      const r = await get(address, '/api/afslut');  // GET ends it like POST
      assert.equal(r.status, 200);
      assert.equal(await r.text(), '');
      assert.equal(await host.exited, 0);
      assert.equal(fs.readFileSync(instanceFile(w), 'utf8'), address);
      assert.match(log(w), /en nyere version starter – programmet afsluttes\n$/);
    } finally {
      await host.kill();
      w.cleanup();
    }
  });
});

describe('start-up', () => {
  test('flags: usage on help, exit 2 on a bad flag', async () => {
    for (const [args, code] of [[['-h'], 0], [['--help'], 0], [['--bogus'], 2], [['-port=abc'], 2], [['-port'], 2]]) {
      const p = start(args, process.env);
      assert.equal(await p.exited, code, args.join(' '));
      assert.match(p.stderr, /mappe til data/);
      assert.match(p.stderr, /fast adgangsnøgle \(til test\)/);
    }
  });

  test('the log is emptied only when above 2 MiB', async () => {
    for (const [size, kept] of [[2097152, true], [2097153, false]]) {
      const w = world();
      fs.mkdirSync(path.join(w.dataDir, 'backup'), { recursive: true });
      fs.writeFileSync(path.join(w.dataDir, 'backup', 'log.txt'), 'x'.repeat(size));
      const host = start(['--nobrowser', '--port', '0', '--datadir', w.dataDir], w.env);
      try {
        await host.ready;
        const text = log(w);
        assert.equal(text.startsWith('xxxx'), kept, String(size));
        assert.match(text, /kører på/);
        if (!kept) assert.ok(text.length < 300);
      } finally {
        await host.kill();
        w.cleanup();
      }
    }
  });

  test(...notUnderWine('default data folder: Documents when it exists, else the home folder',
    'the Linux folders; tests/windows/host.test.js has the Windows one'), async () => {
    const cases = [
      { setup: (home) => fs.mkdirSync(path.join(home, 'Documents')), want: (home) => path.join(home, 'Documents', 'Kivo Regnskab') },
      {
        setup: (home) => {
          fs.mkdirSync(path.join(home, 'Dokumenter'));
          fs.mkdirSync(path.join(home, '.config'));
          fs.writeFileSync(path.join(home, '.config', 'user-dirs.dirs'), '# x\nXDG_DOCUMENTS_DIR="$HOME/Dokumenter"\n');
        },
        want: (home) => path.join(home, 'Dokumenter', 'Kivo Regnskab'),
      },
      { setup: () => {}, want: (home) => path.join(home, 'Kivo Regnskab') },
    ];
    for (const c of cases) {
      const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-home-'));
      c.setup(home);
      const env = { ...process.env, HOME: home };
      for (const k of ['USERPROFILE', 'XDG_CONFIG_HOME', 'XDG_DOCUMENTS_DIR']) delete env[k];
      const host = start(['--nobrowser', '--port', '0', '--token', 't'], env);
      try {
        const address = await host.ready;
        const info = await (await get(address, '/api/info')).json();
        assert.equal(info.dataDir, c.want(home));
        assert.ok(fs.statSync(path.join(c.want(home), 'backup')).isDirectory());
      } finally {
        await host.kill();
        fs.rmSync(home, { recursive: true, force: true });
      }
    }
  });

  test('fatal start-up errors end with status 1', async () => {
    const w = world();
    fs.mkdirSync(w.root, { recursive: true });
    const blocker = http.createServer();
    await new Promise((r) => blocker.listen(0, '127.0.0.1', r));
    try {
      const busy = start(['--nobrowser', '--port', String(blocker.address().port), '--datadir', w.dataDir], w.env);
      assert.equal(await busy.exited, 1);
      assert.match(busy.stderr, /kan ikke lytte på 127\.0\.0\.1:\d+/);

      // Held by another start of this program (on other data), whose
      // listening socket must not let a second one share the port.
      const other = world();
      const first = start(['--nobrowser', '--port', '0', '--datadir', other.dataDir], other.env);
      try {
        const taken = new URL(await first.ready).port;
        const second = start(['--nobrowser', '--port', taken, '--datadir', w.dataDir], w.env);
        const outcome = await Promise.race([second.exited, second.ready.then(() => 'listening')]);
        if (outcome === 'listening') await second.kill();
        assert.equal(outcome, 1, 'the second start ends instead of sharing the port');
        assert.match(second.stderr, new RegExp(`kan ikke lytte på 127\\.0\\.0\\.1:${taken}`));
      } finally {
        await first.kill();
        other.cleanup();
      }

      const file = path.join(w.root, 'a-file');
      fs.writeFileSync(file, 'x');
      const noFolder = start(['--nobrowser', '--port', '0', '--datadir', file], w.env);
      assert.equal(await noFolder.exited, 1);
      assert.equal(noFolder.lines.length, 0);
    } finally {
      blocker.close();
      w.cleanup();
    }
  });
});

describe('first start', () => {
  test('the program comes back on the port it had, unless that port is taken or one was named', async () => {
    const w = world();
    const origin = (a) => a.slice(0, a.indexOf('/?t='));
    const run = async (args) => {
      const h = start(['--nobrowser', '--datadir', w.dataDir, ...args], w.env);
      const address = await h.ready;
      await h.kill();
      return address;
    };
    try {
      const first = await run(['--port', '0']);
      const second = await run([]);
      assert.equal(origin(second), origin(first));
      const port = Number(new URL(first).port);
      assert.equal(fs.readFileSync(path.join(w.dataDir, '.port'), 'utf8'), String(port));
      if (!underWine) assert.equal(fs.statSync(path.join(w.dataDir, '.port')).mode & 0o777, 0o600);

      // A named port is for that start only.
      const other = http.createServer();
      await new Promise((r) => other.listen(0, '127.0.0.1', r));
      const free = other.address().port;
      await new Promise((r) => other.close(r));
      assert.equal(origin(await run(['--port', String(free)])), `http://127.0.0.1:${free}`);
      assert.equal(fs.readFileSync(path.join(w.dataDir, '.port'), 'utf8'), String(port));

      // The remembered port taken by another program: a free one, remembered.
      const blocker = http.createServer();
      await new Promise((r) => blocker.listen(port, '127.0.0.1', r));
      try {
        const moved = await run([]);
        assert.notEqual(Number(new URL(moved).port), port);
        assert.equal(fs.readFileSync(path.join(w.dataDir, '.port'), 'utf8'), new URL(moved).port);
      } finally {
        blocker.close();
      }
    } finally {
      w.cleanup();
    }
  });

  test(...notUnderWine('when no window can open, the terminal says so with the address, and the program stays',
    'the default browser is Windows\' own handler (rundll32 url.dll), which Wine hands to the Linux desktop'), async () => {
    const w = world();
    const bin = path.dirname(w.env.PATH.split(':')[0] + '/x');
    // A browser that finds no display, and a default-browser opener that fails.
    fs.writeFileSync(path.join(bin, 'microsoft-edge'), '#!/bin/sh\necho "Missing X server" >&2\nexit 1\n', { mode: 0o755 });
    fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 3\n', { mode: 0o755 });
    const host = start(['--port', '0', '--datadir', w.dataDir], w.env);
    try {
      const address = await host.ready;
      const deadline = Date.now() + 10000;
      while (!host.stderr.includes(address) && Date.now() < deadline) await sleep(100);
      assert.match(host.stderr, /kunne ikke åbne sit vindue/);
      assert.ok(host.stderr.includes(address), host.stderr);
      assert.match(log(w), /vinduet kunne ikke åbnes/);
      assert.ok(!log(w).includes(address.split('?t=')[1]), 'the token stays out of the log');
      await sleep(2500);
      assert.equal(host.exit, null, 'the program waits for a window');
      assert.equal((await get(address, '/api/ping')).status, 200);
    } finally {
      await host.kill();
      w.cleanup();
    }
  });
});
