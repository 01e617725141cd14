// The Windows program's files, under Wine (scripts/windows/test.sh): Danish
// letters in folder, year and receipt names, bytes written as they are, and
// a year file that another program holds open.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { startHost, basisOf } = require('../lib/harness.js');
const { underWine, HELPER } = require('./wine.js');

const TOKEN = 'tok-windows-files-0123456789';
const only = { skip: !underWine && 'the Windows program under Wine only' };
const doc = (aar, extra = {}) => JSON.stringify({ format: 'kivo-regnskab', settings: { aar }, ...extra });

async function call(host, p, { method = 'GET', body } = {}) {
  const res = await fetch(host.base + p, { method, body, headers: { 'X-Token': TOKEN } });
  return { status: res.status, text: await res.text() };
}

test('Danish letters in the data folder, the year file and receipt names come through whole', only, async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-dansk-'));
  const dataDir = path.join(root, 'Søren Ærø', 'Kivo Regnskab æøå ÆØÅ');
  const host = await startHost({ token: TOKEN, dataDir });
  try {
    const info = JSON.parse((await call(host, '/api/info')).text);
    assert.equal(info.dataDir, dataDir);
    assert.equal((await call(host, '/api/nyt-aar', { method: 'POST', body: doc(2024, { navn: 'Ærø Bådklub' }) })).status, 200);
    assert.equal(fs.readFileSync(path.join(dataDir, 'regnskab-2024.json'), 'utf8'), doc(2024, { navn: 'Ærø Bådklub' }));
    // The instance file's name is written the same on every system.
    assert.ok(fs.existsSync(path.join(dataDir, '.kører')), fs.readdirSync(dataDir).join(', '));

    const backup = JSON.parse((await call(host, '/api/backup?aar=2024', { method: 'POST' })).text);
    assert.equal(path.dirname(backup.fil), path.join(dataDir, 'backup'), 'reported with "/"');
    assert.ok(fs.existsSync(backup.fil));

    // A receipt with Danish letters in its name: listed, served and attached.
    const image = Buffer.concat([Buffer.from([0xff, 0xd8]), Buffer.from('\r\n\n\r', 'latin1'), Buffer.alloc(20, 7)]);
    fs.mkdirSync(path.join(dataDir, 'bilag', 'indbakke'), { recursive: true });
    fs.writeFileSync(path.join(dataDir, 'bilag', 'indbakke', 'kvittering æøå.jpg'), image);
    const listed = JSON.parse((await call(host, '/api/mobil/indbakke')).text).filer.map((f) => f.fil);
    assert.deepEqual(listed, ['indbakke/kvittering æøå.jpg']);
    const served = await fetch(`${host.base}/api/bilag?f=${encodeURIComponent('indbakke/kvittering æøå.jpg')}&t=${TOKEN}`);
    assert.equal(served.status, 200);
    assert.deepEqual(Buffer.from(await served.arrayBuffer()), image);
    const moved = await call(host, `/api/bilag/vedhaeft?f=${encodeURIComponent('indbakke/kvittering æøå.jpg')}&aar=2024&bilag=7`, { method: 'POST' });
    assert.deepEqual(JSON.parse(moved.text), { ok: true, fil: '2024/bilag-7.jpg' });
    assert.deepEqual(fs.readFileSync(path.join(dataDir, 'bilag', '2024', 'bilag-7.jpg')), image, 'bytes as they are');

    // An upload is stored byte for byte, CR and LF included.
    const up = JSON.parse((await call(host, '/api/upload', { method: 'POST', body: image })).text);
    assert.deepEqual(fs.readFileSync(path.join(dataDir, 'bilag', up.fil)), image);

    // The log has Danish letters and no CR LF.
    const log = fs.readFileSync(path.join(dataDir, 'backup', 'log.txt'), 'utf8');
    assert.ok(log.includes(`(data: ${dataDir})`), log);
    assert.ok(!log.includes('\r'), 'the log ends its lines with LF');
  } finally {
    await host.kill();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a year file that another program holds open: the save is refused in Danish and the file stays whole', only, async () => {
  const host = await startHost({ token: TOKEN, years: { 2024: doc(2024, { n: 1 }) } });
  const file = path.join(host.dataDir, 'regnskab-2024.json');
  // Held the way a spreadsheet or a virus scan holds it: shared for reading
  // and writing, not for deleting, so it cannot be replaced.
  const holder = spawn('wine', [HELPER, 'hold', file], { stdio: ['pipe', 'pipe', 'ignore'] });
  const holding = new Promise((resolve) => readline.createInterface({ input: holder.stdout }).once('line', resolve));
  const ended = new Promise((resolve) => holder.once('exit', resolve));
  try {
    assert.equal(await holding, 'holding');
    const basis = await basisOf({ ...host, token: TOKEN }, 2024);
    const refused = await call(host, `/api/data?aar=2024&basis=${basis}`, { method: 'PUT', body: doc(2024, { n: 2 }) });
    assert.equal(refused.status, 500);
    assert.match(refused.text, /^Kunne ikke gemme: regnskab-2024\.json er åben i et andet program \(fx et regneark, en virusscanning eller en synkroniseringstjeneste\) og kan ikke erstattes lige nu\. Luk den, så gemmes der igen\n$/);
    assert.equal(fs.readFileSync(file, 'utf8'), doc(2024, { n: 1 }), 'the year file is whole and as it was');
    assert.deepEqual(fs.readdirSync(host.dataDir).filter((n) => n.endsWith('.tmp')), []);
    assert.match(fs.readFileSync(path.join(host.dataDir, 'backup', 'log.txt'), 'utf8'), /gem fejlede: regnskab-2024\.json er åben i et andet program/);

    // Once the other program lets go, the next save goes through.
    holder.stdin.end();
    await ended;
    const saved = await call(host, `/api/data?aar=2024&basis=${basis}`, { method: 'PUT', body: doc(2024, { n: 3 }) });
    assert.equal(saved.status, 200, saved.text);
    assert.equal(fs.readFileSync(file, 'utf8'), doc(2024, { n: 3 }));
  } finally {
    holder.kill();
    await host.stop();
  }
});
