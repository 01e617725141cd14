// The offer after a damaged year file: the year's valid backups, and
// restoring one while keeping the damaged file beside it.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../lib/harness.js');
const { underWine } = require('../windows/wine.js');

// A folder as the user names it to the program: under Wine, a Windows path
// on the Z: drive (the Linux root).
const named = (p) => (underWine ? 'Z:' + p.replace(/\//g, '\\') : p);

const TOKEN = 'tok-backups-0123456789';
const doc = (aar, n) => JSON.stringify({ format: 'kivo-regnskab', settings: { aar }, posteringer: Array.from({ length: n }, (_, i) => ({ id: i })) });

// A check that a year file is `bytes` with the record of changes added as
// its first key, holding one entry that matches `entry`.
const withRecord = (bytes, entry) => (text) => {
  const m = /^\{"aendringer":("(?:[^"\\]|\\.)*"),/.exec(text);
  assert.ok(m, text);
  assert.match(JSON.parse(m[1]), entry);
  assert.equal('{' + text.slice(m[0].length), bytes);
};

async function call(host, p, method = 'GET') {
  const res = await fetch(host.base + p, { method, headers: { 'X-Token': TOKEN } });
  return { status: res.status, text: await res.text() };
}

test('the valid backups of a year, newest first, and a restore that keeps the damaged file', async () => {
  const host = await startHost({ token: TOKEN, years: { 2024: '{"format":"kivo-regnskab","sett' } });
  const b = (name) => path.join(host.dataDir, 'backup', name);
  const put = (name, text, minutesAgo) => {
    fs.writeFileSync(b(name), text);
    const t = new Date(Date.now() - minutesAgo * 60000);
    fs.utimesSync(b(name), t, t);
  };
  try {
    put('regnskab-2024_2024-03-01.json', doc(2024, 3), 60);
    put('regnskab-2024_forrige.json', doc(2024, 7), 5);
    put('regnskab-2024_manuel_2024-03-02_101500.json', doc(2024, 5), 30);
    put('regnskab-2024_2024-03-03.json', '', 1);                         // empty: not offered
    put('regnskab-2024_2024-03-04.json', doc(2023, 9), 2);               // another year inside
    put('regnskab-2023_forrige.json', doc(2023, 1), 1);                  // another year's backup
    put('regnskab-2024_kopi.json', doc(2024, 1), 1);                     // not a backup name
    put('regnskab-2024_2024-03-05.json', '{"format":"kivo-regnskab","settings":{"aar":2024},"p":[100000000000000000000],"posteringer":[{}]}', 3);

    let r = await call(host, '/api/backups?aar=2024');
    assert.equal(r.status, 200);
    const { backups } = JSON.parse(r.text);
    assert.deepEqual(backups.map((x) => [x.fil, x.posteringer]), [
      ['regnskab-2024_2024-03-05.json', 1],
      ['regnskab-2024_forrige.json', 7],
      ['regnskab-2024_manuel_2024-03-02_101500.json', 5],
      ['regnskab-2024_2024-03-01.json', 3],
    ]);
    for (const x of backups) assert.match(x.tid, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$/);
    assert.ok(Math.abs(Date.parse(backups[1].tid) - (Date.now() - 5 * 60000)) < 5000, backups[1].tid);
    assert.equal((await call(host, '/api/backups?aar=2031')).text, '{"backups":null}\n');

    // Names that are not a valid backup of the year change nothing.
    const before = fs.readdirSync(host.dataDir).sort();
    for (const fil of ['../regnskab-2024.json', 'regnskab-2024_forrige.json/..', '..%2Fregnskab-2024_forrige.json',
      'regnskab-2024_kopi.json', 'regnskab-2024_2024-03-03.json', 'regnskab-2024_2024-03-04.json',
      'regnskab-2023_forrige.json', 'log.txt', '', '%2Fetc%2Fpasswd']) {
      r = await call(host, `/api/gendan?aar=2024&fil=${fil.includes('%') ? fil : encodeURIComponent(fil)}`, 'POST');
      assert.equal(r.status, 400, fil);
      assert.equal(r.text, 'Ugyldig fil\n', fil);
    }
    assert.equal((await call(host, '/api/gendan?aar=2024&fil=regnskab-2024_forrige.json')).status, 405);
    assert.deepEqual(fs.readdirSync(host.dataDir).sort(), before);

    r = await call(host, '/api/gendan?aar=2024&fil=regnskab-2024_forrige.json', 'POST');
    assert.equal(r.status, 200, r.text);
    const reply = JSON.parse(r.text);
    assert.equal(reply.ok, true);
    assert.match(reply.kopi, /^regnskab-2024_beskadiget_\d{4}-\d\d-\d\d_\d{6}\.json$/);
    assert.equal(fs.readFileSync(path.join(host.dataDir, reply.kopi), 'utf8'), '{"format":"kivo-regnskab","sett');
    // The backup, with the restore in its record of changes (the damaged
    // file's record cannot be read).
    const restored = withRecord(doc(2024, 7), /^\d+ gendan - \[null,\{"kilde":"Sikkerhedskopien regnskab-2024_forrige\.json"\}\]$/);
    restored(fs.readFileSync(path.join(host.dataDir, 'regnskab-2024.json'), 'utf8'));
    // The kept copy is no year, and the restored year opens.
    const info = JSON.parse((await call(host, '/api/info')).text);
    assert.deepEqual(info.years, [2024]);
    const got = await call(host, '/api/data?aar=2024');
    restored(got.text);

    // With no year file, nothing is kept.
    r = await call(host, '/api/gendan?aar=2023&fil=regnskab-2023_forrige.json', 'POST');
    assert.equal(JSON.parse(r.text).kopi, '');
    withRecord(doc(2023, 1), /^\d+ gendan - /)(fs.readFileSync(path.join(host.dataDir, 'regnskab-2023.json'), 'utf8'));
  } finally {
    await host.stop();
  }
});

test('a second folder for backups: named, checked, given each day\'s first backup and every auditor package, and told when missing', async () => {
  const os = require('node:os');
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-usb-'));
  const stick = path.join(outside, 'USB stik æøå');
  fs.mkdirSync(stick);
  const host = await startHost({ token: TOKEN, years: { 2024: doc(2024, 2) } });
  const send = async (p, body) => {
    const res = await fetch(host.base + p, { method: 'POST', headers: { 'X-Token': TOKEN }, body: JSON.stringify(body) });
    return { status: res.status, text: await res.text() };
  };
  const info = async () => JSON.parse((await call(host, '/api/info')).text).backupMappe;
  try {
    assert.equal(await info(), null);
    // Refused in Danish, nothing named.
    for (const [mappe, message] of [
      ['relativ/mappe', /^Skriv hele stien til mappen/],
      [named(path.join(outside, 'findes-ikke')), /^Mappen .*findes-ikke findes ikke\n$/],
      [named(path.join(host.dataDir, 'backup')), /^Mappen ligger i datamappen/],
    ]) {
      const r = await send('/api/backupmappe', { mappe });
      assert.equal(r.status, 400, mappe);
      assert.match(r.text, message, mappe);
    }
    assert.equal((await send('/api/backupmappe', { mappe: 5 })).status, 400);
    assert.equal(await info(), null);

    const sti = named(stick);
    let r = await send('/api/backupmappe', { mappe: sti });
    assert.equal(r.status, 200, r.text);
    assert.deepEqual(JSON.parse(r.text), { findes: true, sti });
    assert.deepEqual(await info(), { findes: true, sti });
    // The open year survives the new key in app.json, and the other way round.
    assert.equal((await call(host, '/api/aktiv?aar=2024')).status, 200);
    assert.deepEqual(await info(), { findes: true, sti });

    // The day's first save: its backup is copied there (a second save is not).
    const save = async (n) => {
      const basis = (await fetch(`${host.base}/api/data?aar=2024`, { headers: { 'X-Token': TOKEN } })).headers.get('x-kivo-version');
      const res = await fetch(`${host.base}/api/data?aar=2024&basis=${basis}`, { method: 'PUT', headers: { 'X-Token': TOKEN }, body: doc(2024, n) });
      assert.equal(res.status, 200, await res.text());
    };
    await save(3);
    await save(4);
    const copied = fs.readdirSync(stick);
    assert.equal(copied.length, 1, copied.join(','));
    assert.match(copied[0], /^regnskab-2024_\d{4}-\d\d-\d\d\.json$/);
    assert.equal(fs.readFileSync(path.join(stick, copied[0]), 'utf8'), doc(2024, 2));
    // An auditor package goes there too.
    r = await send('/api/revisorpakke', { navn: 'Revisorpakke Frem 2024', filer: [{ navn: 'LÆS MIG.txt', indhold: 'hej' }], bilag: [] });
    assert.equal(r.status, 200, r.text);
    assert.deepEqual(fs.readFileSync(path.join(stick, 'Revisorpakke Frem 2024.zip')),
      fs.readFileSync(path.join(host.dataDir, 'Revisor', 'Revisorpakke Frem 2024.zip')));

    // The stick taken out: the overview is told, and the work goes on.
    fs.rmSync(stick, { recursive: true });
    assert.deepEqual(await info(), { findes: false, sti });
    await save(5);
    r = await send('/api/revisorpakke', { navn: 'Igen', filer: [{ navn: 'a.txt', indhold: 'a' }], bilag: [] });
    assert.equal(r.status, 200, r.text);
    assert.match(fs.readFileSync(path.join(host.dataDir, 'backup', 'log.txt'), 'utf8'), /den anden backupmappe findes ikke: .*USB stik æøå/);

    // Named no more.
    r = await send('/api/backupmappe', { mappe: '' });
    assert.equal(r.text, 'null\n');
    assert.equal(await info(), null);
  } finally {
    await host.stop();
    fs.rmSync(outside, { recursive: true, force: true });
  }
});
