// The offer after a damaged year file: the year's valid backups, and
// restoring one while keeping the damaged file beside it.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../lib/harness.js');

const TOKEN = 'tok-backups-0123456789';
const doc = (aar, n) => JSON.stringify({ format: 'kivo-regnskab', settings: { aar }, posteringer: Array.from({ length: n }, (_, i) => ({ id: i })) });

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
    assert.equal(fs.readFileSync(path.join(host.dataDir, 'regnskab-2024.json'), 'utf8'), doc(2024, 7));
    // The kept copy is no year, and the restored year opens.
    const info = JSON.parse((await call(host, '/api/info')).text);
    assert.deepEqual(info.years, [2024]);
    assert.equal((await call(host, '/api/data?aar=2024')).text, doc(2024, 7));

    // With no year file, nothing is kept.
    r = await call(host, '/api/gendan?aar=2023&fil=regnskab-2023_forrige.json', 'POST');
    assert.equal(r.text, '{"kopi":"","ok":true}\n');
    assert.equal(fs.readFileSync(path.join(host.dataDir, 'regnskab-2023.json'), 'utf8'), doc(2023, 1));
  } finally {
    await host.stop();
  }
});
