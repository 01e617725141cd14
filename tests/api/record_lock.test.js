// The host keeps the record of changes and the closed period, whatever
// program sends the save: every refusal with its message and nothing
// written, the saves the page itself makes, the restores through the host's
// own route (recorded by the host), and a GET whose body must never run as a
// second request.
'use strict';
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startHost, basisOf } = require('../lib/harness.js');

const TOKEN = 'tok-record-0123456789';

// A year as the page keeps it: postings, the record as one text (a line an
// entry: "<step> <kind> <ids>[ <json>]") and, when given, the lock date.
function year(aar, { postings = [], record = '', lock = '', extra = {} } = {}) {
  const settings = { aar, forening: 'Frem' };
  if (lock) settings.laastTil = lock;
  const d = { format: 'kivo-regnskab', version: 1, settings, posteringer: postings };
  if (record !== null) d.aendringer = record;
  return JSON.stringify({ ...d, ...extra });
}
const post = (id, dato, beloeb, more = {}) => ({ id, bilag: id, dato, konto: '4010', modkonto: 'Bank', beloeb, momssats: 0, tekst: `Post ${id}`, ...more });

async function put(host, aar, body, basis) {
  const b = basis === undefined ? await basisOf(host, aar) : basis;
  const q = b === null ? '' : `&basis=${encodeURIComponent(b)}`;
  const res = await fetch(`${host.base}/api/data?aar=${aar}${q}`, { method: 'PUT', headers: { 'X-Token': host.token }, body });
  return { status: res.status, text: await res.text() };
}
async function post_(host, p, body) {
  const res = await fetch(host.base + p, { method: 'POST', headers: { 'X-Token': host.token }, body });
  return { status: res.status, text: await res.text() };
}
const file = (host, aar) => path.join(host.dataDir, `regnskab-${aar}.json`);
const stored = (host, aar) => fs.readFileSync(file(host, aar), 'utf8');

const jan = [post(1, '2026-01-05', 100), post(2, '2026-02-10', 250.5), post(3, '2026-04-02', 75)];
const rec = '1767600000 ny 1\n60 ny 2\n60 ny 3';
const locked = year(2026, { postings: jan, record: rec + '\n5 laas - [{"laastTil":null},{"laastTil":"2026-03-31"}]', lock: '2026-03-31' });

describe('the host keeps the record and the lock', () => {
  let host;
  before(async () => { host = await startHost({ token: TOKEN, years: { 2026: locked, 2025: year(2025, { record: null, postings: [post(1, '2025-03-01', 10)] }) } }); });
  after(() => host.stop());

  test('each refusal says why in Danish and writes nothing', async () => {
    const rest = rec + '\n5 laas - [{"laastTil":null},{"laastTil":"2026-03-31"}]';
    const cases = [
      ['no basis', year(2026, { postings: jan, record: rest, lock: '2026-03-31' }), null,
        /^Gemningen siger ikke, hvilken udgave af regnskabet den bygger på/],
      ['the record shortened', year(2026, { postings: jan, record: rec, lock: '2026-03-31' }), undefined,
        /^Ændringerne i regnskabet kan kun blive flere: .* Intet er gemt\.\n$/],
      ['the record removed', year(2026, { postings: jan, record: null, lock: '2026-03-31' }), undefined, /^Ændringerne i regnskabet kan kun blive flere/],
      ['an entry rewritten', year(2026, { postings: jan, record: rest.replace('ny 2', 'ny 9'), lock: '2026-03-31' }), undefined,
        /^Ændringerne i regnskabet kan kun blive flere/],
      ['a line glued onto the last entry', year(2026, { postings: jan, record: rest + 'x', lock: '2026-03-31' }), undefined,
        /^Ændringerne i regnskabet kan kun blive flere/],
      ['a locked posting changed', year(2026, { postings: [post(1, '2026-01-05', 101), jan[1], jan[2]], record: rest + '\n9 ret 1 [{"beloeb":100},{"beloeb":101}]', lock: '2026-03-31' }), undefined,
        /^Regnskabet er låst til og med 31\.03\.2026, men det, der skulle gemmes, har en postering i den låste periode, som er tilføjet, rettet eller slettet\. Intet er gemt\.\n$/],
      ['a locked posting removed', year(2026, { postings: [jan[1], jan[2]], record: rest, lock: '2026-03-31' }), undefined, /^Regnskabet er låst til og med 31\.03\.2026/],
      ['a posting added in the locked period', year(2026, { postings: [...jan, post(4, '2026-03-31', 5)], record: rest, lock: '2026-03-31' }), undefined,
        /^Regnskabet er låst til og med 31\.03\.2026/],
      ['a locked posting moved out of the period', year(2026, { postings: [post(1, '2026-04-05', 100), jan[1], jan[2]], record: rest, lock: '2026-03-31' }), undefined,
        /^Regnskabet er låst til og med 31\.03\.2026/],
      ['the lock moved back without an entry', year(2026, { postings: jan, record: rest, lock: '2026-01-31' }), undefined,
        /^Låsen af regnskabet er flyttet fra 31\.03\.2026 til 31\.01\.2026 uden en linje om det i ændringerne\. Intet er gemt\.\n$/],
      ['the lock lifted without an entry', year(2026, { postings: jan, record: rest + '\n3 ny 4' }), undefined,
        /^Låsen af regnskabet er flyttet fra 31\.03\.2026 til ingen lås/],
    ];
    const before = stored(host, 2026);
    for (const [what, body, basis, message] of cases) {
      const r = await put(host, 2026, body, basis);
      assert.equal(r.status, 400, what);
      assert.match(r.text, message, what);
      assert.equal(stored(host, 2026), before, what);
    }
  });

  test('what the page does is saved: entries added, postings after the lock, fields reordered, the lock moved with its entry', async () => {
    const rest = rec + '\n5 laas - [{"laastTil":null},{"laastTil":"2026-03-31"}]';
    // A new posting after the lock and its entry; the locked ones with their
    // fields in another order and an amount written another way.
    const reordered = jan.map((p) => Object.fromEntries(Object.entries(p).reverse()));
    const body = year(2026, { postings: [...reordered, post(4, '2026-04-20', 12)], record: rest + '\n30 ny 4', lock: '2026-03-31' })
      .replace('"beloeb":250.5', '"beloeb":250.50');
    let r = await put(host, 2026, body);
    assert.equal(r.status, 200, r.text);
    // The lock lifted with its entry, then a locked posting corrected.
    const lifted = rest + '\n30 ny 4\n9 laas - [{"laastTil":"2026-03-31"},{"laastTil":null}]';
    r = await put(host, 2026, year(2026, { postings: [...jan, post(4, '2026-04-20', 12)], record: lifted }));
    assert.equal(r.status, 200, r.text);
    r = await put(host, 2026, year(2026, { postings: [post(1, '2026-01-05', 101), jan[1], jan[2], post(4, '2026-04-20', 12)], record: lifted + '\n4 ret 1' }));
    assert.equal(r.status, 200, r.text);
    assert.equal(JSON.parse(stored(host, 2026)).posteringer[0].beloeb, 101);
    // A year from before the record and the lock is saved as before.
    r = await put(host, 2025, year(2025, { record: null, postings: [post(1, '2025-03-01', 11)] }));
    assert.equal(r.status, 200, r.text);
  });

  test('a restore goes through the host, which keeps both records and records the restore', async () => {
    const now = JSON.parse(stored(host, 2026));
    // A document read from a file: older, with an entry of its own.
    const fromFile = year(2026, { postings: jan, record: '1767600000 ny 1\n60 ny 2\n60 ny 3\n100 slet 7 [{"id":7}]' });
    let r = await post_(host, `/api/gendan?aar=2026&kilde=${encodeURIComponent('Indlæst fra filen “frem.json”')}`, fromFile);
    assert.equal(r.status, 200, r.text);
    const reply = JSON.parse(r.text);
    assert.equal(reply.version, await basisOf(host, 2026));
    const got = JSON.parse(stored(host, 2026));
    const lines = got.aendringer.split('\n');
    // The file's record first, then what the year file had that it lacks, then the restore.
    assert.deepEqual(lines.slice(0, 4), ['1767600000 ny 1', '60 ny 2', '60 ny 3', '100 slet 7 [{"id":7}]']);
    const ownLines = now.aendringer.split('\n').slice(3);
    assert.ok(ownLines.every((l) => got.aendringer.includes(l.replace(/^-?\d+ /, ''))), got.aendringer);
    assert.match(lines[lines.length - 1], /^\d+ gendan - \[null,\{"kilde":"Indlæst fra filen “frem\.json”"\}\]$/);
    assert.deepEqual(got.posteringer, jan);
    // Everything else of the document is as it came, byte for byte.
    assert.equal(stored(host, 2026).replace(/"aendringer":"(?:[^"\\]|\\.)*"/, '"aendringer":""'), fromFile.replace(/"aendringer":"(?:[^"\\]|\\.)*"/, '"aendringer":""'));
    // The page goes on from there: its next save is taken.
    r = await put(host, 2026, year(2026, { postings: jan, record: got.aendringer + '\n5 ny 8' }));
    assert.equal(r.status, 200, r.text);

    // A backup of the year, by name, recorded the same way.
    const daily = fs.readdirSync(path.join(host.dataDir, 'backup')).find((n) => /^regnskab-2026_\d{4}-\d\d-\d\d\.json$/.test(n));
    r = await post_(host, `/api/gendan?aar=2026&fil=${daily}&kilde=${encodeURIComponent('Sikkerhedskopi fra i morges')}`, '');
    assert.equal(r.status, 200, r.text);
    const after = JSON.parse(stored(host, 2026)).aendringer;
    assert.match(after, /\n-?\d+ gendan - \[null,\{"kilde":"Sikkerhedskopi fra i morges"\}\]$/);
    assert.ok(after.includes('ny 8'), 'the entries of the year file replaced stay in the record');

    // A body that is no document of the year changes nothing.
    const before = stored(host, 2026);
    for (const [body, message] of [['{"format":"kivo-regnskab"', /^Ugyldig JSON/], [year(2024), /^Året i filen passer ikke/]]) {
      r = await post_(host, '/api/gendan?aar=2026', body);
      assert.equal(r.status, 400);
      assert.match(r.text, message);
    }
    assert.equal(stored(host, 2026), before);
  });

  test('a GET\'s body is read by its length and never run as a request of its own', async () => {
    const port = Number(new URL(host.base).port);
    const inner = `POST /api/backup?aar=2026 HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Token: ${TOKEN}\r\nContent-Length: 0\r\n\r\n`;
    const outer = `GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Token: ${TOKEN}\r\nContent-Length: ${inner.length}\r\n\r\n${inner}`;
    const second = `GET /api/info HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Token: ${TOKEN}\r\nConnection: close\r\n\r\n`;
    const manual = () => fs.readdirSync(path.join(host.dataDir, 'backup')).filter((n) => n.includes('_manuel_'));
    const had = manual().length;
    const got = await new Promise((resolve, reject) => {
      const s = net.connect(port, '127.0.0.1');
      let text = '';
      s.on('data', (d) => { text += d; });
      s.on('error', reject);
      s.on('close', () => resolve(text));
      s.on('connect', () => s.write(outer + second));
    });
    const statuses = got.match(/^HTTP\/1\.1 \d+/gm);
    // The ping and the request after its body are answered; the body is no request.
    assert.deepEqual(statuses, ['HTTP/1.1 200', 'HTTP/1.1 200'], got);
    assert.match(got, /"years":\[/);
    assert.equal(manual().length, had);
    // A GET whose body has no length ends its connection after the reply.
    const chunked = `GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Token: ${TOKEN}\r\nTransfer-Encoding: chunked\r\n\r\n${inner.length.toString(16)}\r\n${inner}\r\n0\r\n\r\n`;
    const got2 = await new Promise((resolve, reject) => {
      const s = net.connect(port, '127.0.0.1');
      let text = '';
      s.on('data', (d) => { text += d; });
      s.on('error', reject);
      s.on('close', () => resolve(text));
      s.on('connect', () => s.write(chunked));
    });
    assert.deepEqual(got2.match(/^HTTP\/1\.1 \d+/gm), ['HTTP/1.1 200'], got2);
    assert.equal(manual().length, had);
  });
});
