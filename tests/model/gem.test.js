'use strict';
// Saving and loading without a page: the Danish sentences that replace the
// browser's own error texts, the retry delays, reading a year file's text,
// and how a copy kept in the browser relates to the year file.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const w = loadWeb(['model.js', 'gem.js'], { DOMException });


test('every error the browser can give becomes a Danish sentence; our own messages pass unchanged', () => {
  const cases = [
    // [the error, what the user reads]
    ["new TypeError('Failed to fetch')", /^Kivo Regnskab svarer ikke – forbindelsen til programmet er afbrudt\. Start/],
    ["new TypeError('NetworkError when attempting to fetch resource.')", /^Kivo Regnskab svarer ikke/],
    ["new TypeError('Load failed')", /^Kivo Regnskab svarer ikke/],
    ["(() => { try { JSON.parse('{\"a\":'); } catch (e) { return e; } })()", /^Svaret fra Kivo Regnskab kunne ikke læses/],
    ["new DOMException('The operation was aborted.', 'AbortError')", /^Kivo Regnskab svarede ikke i tide/],
    ["new TypeError(\"Cannot read properties of undefined (reading 'x')\")", /^Der skete en uventet fejl i siden\. Genindlæs/],
    ["new RangeError('Invalid array length')", /^Der skete en uventet fejl/],
    ["new Error('Filen er ikke et regnskab fra Kivo Regnskab')", /^Filen er ikke et regnskab fra Kivo Regnskab$/],
    ["danskFejl('kunne ikke gemme: disken er fuld')", /^kunne ikke gemme: disken er fuld$/],
    ['null', /^Der skete en uventet fejl/],
  ];
  for (const [code, want] of cases) {
    const e = require('node:vm').runInContext(code, w);
    const text = w.fejlTekst(e);
    assert.match(text, want, code);
    assert.doesNotMatch(text, /Failed|NetworkError|Unexpected|JSON|undefined|Invalid/, code);
  }
});

test("the host's few English bodies get Danish ones; its Danish messages pass", () => {
  // A key the host no longer knows: the program was started again since.
  assert.match(w.hostFejl(403, 'forbidden\n'), /^Kivo Regnskab er startet igen i et nyt vindue\./);
  assert.match(w.hostFejl(404, '404 page not found\n'), /fejl 404/);
  assert.match(w.hostFejl(405, 'method'), /fejl 405/);
  assert.equal(w.hostFejl(500, 'kunne ikke gemme: ingen plads\n'), 'kunne ikke gemme: ingen plads');
  assert.equal(w.hostFejl(409, 'Regnskabsåret 2025 findes allerede'), 'Regnskabsåret 2025 findes allerede');
  assert.match(w.hostFejl(502, ''), /^Kivo Regnskab svarede med fejl 502/);
});

test('a failing save is retried soon at first, then every half minute at most', () => {
  assert.deepEqual([1, 2, 3, 4, 5, 6, 50].map(w.ventetid), [2000, 4000, 8000, 16000, 30000, 30000, 30000]);
  assert.equal(w.ventetid(0), 2000);
});

test('reading a year file: a year, or the reason in Danish', () => {
  const ok = JSON.stringify({ format: 'kivo-regnskab', settings: { aar: 2024 } });
  const cases = [
    [ok, 2024, null],
    [JSON.stringify({ format: 'ruvo-regnskab', settings: { aar: 2024 } }), 2024, null],
    [ok, undefined, null],
    ['', 2024, 'Årsfilen for 2024 er tom. Den kan være blevet afbrudt under en gemning.'],
    ['  \n', 2024, 'Årsfilen for 2024 er tom. Den kan være blevet afbrudt under en gemning.'],
    [ok.slice(0, 30), 2024, 'Årsfilen for 2024 er beskadiget (afbrudt eller med ugyldigt indhold) og kan ikke læses som et regnskab.'],
    ['\u0000garbage', 2024, 'Årsfilen for 2024 er beskadiget (afbrudt eller med ugyldigt indhold) og kan ikke læses som et regnskab.'],
    ['null', 2024, 'Årsfilen for 2024 indeholder ikke et regnskab.'],
    ['[]', 2024, 'Årsfilen for 2024 indeholder ikke et regnskab.'],
    ['"tekst"', 2024, 'Årsfilen for 2024 indeholder ikke et regnskab.'],
    ['{"format":"kivo-regnskab"}', 2024, 'Årsfilen for 2024 indeholder ikke et regnskab.'],
    ['{"format":"andet","settings":{"aar":2024}}', 2024, 'Årsfilen for 2024 er ikke et regnskab fra Kivo Regnskab.'],
    ['{"format":"kivo-regnskab","settings":{"aar":"2024"}}', 2024, 'Årsfilen for 2024 har intet gyldigt regnskabsår.'],
    ['{"format":"kivo-regnskab","settings":{"aar":1999}}', 2024, 'Årsfilen for 2024 har intet gyldigt regnskabsår.'],
    ['{"format":"kivo-regnskab","settings":{"aar":2023}}', 2024, 'Årsfilen for 2024 indeholder regnskabet for 2023.'],
  ];
  for (const [text, aar, fejl] of cases) {
    const r = w.laesAar(text, aar);
    if (fejl === null) {
      assert.equal(r.fejl, undefined, text);
      assert.equal(r.doc.settings.aar, 2024);
    } else {
      assert.equal(r.fejl, fejl, text);
      assert.equal(r.doc, undefined);
    }
  }
});

test('a copy in the browser against the year file: already saved, newer, or made from another version', () => {
  const file = JSON.stringify({ format: 'kivo-regnskab', settings: { aar: 2024 }, posteringer: [] });
  const later = file.replace('[]', '[{"id":1,"bilag":3}]');
  assert.equal(w.kopiStatus({ tekst: later, basis: w.tekstHash(file) }, file), 'nyere');
  assert.equal(w.kopiStatus({ tekst: file, basis: 'whatever' }, file), 'gemt');
  assert.equal(w.kopiStatus({ tekst: later, basis: w.tekstHash(file) }, later), 'gemt');
  assert.equal(w.kopiStatus({ tekst: later, basis: w.tekstHash(file) }, file.replace('2024}', '2024,"cvr":"1"}')), 'afveget');
  assert.equal(w.kopiStatus(null, file), 'gemt');
  // The fingerprint tells apart texts that differ in one character or in length only.
  const h = w.tekstHash(file);
  assert.notEqual(w.tekstHash(file.replace('2024', '2025')), h);
  assert.notEqual(w.tekstHash(file + ' '), h);
  assert.equal(w.tekstHash(String(file)), h);
});

test('what the offer shows: postings, last voucher, the newest of two copies, the time', () => {
  assert.deepEqual({ ...w.aarResume({ posteringer: [{ bilag: 4 }, { bilag: '12' }, null, { bilag: 'x' }] }) }, { posteringer: 4, sidsteBilag: 12 });
  assert.deepEqual({ ...w.aarResume({}) }, { posteringer: 0, sidsteBilag: 0 });
  const a = { tekst: 'a', tid: 10 };
  const b = { tekst: 'b', tid: 20 };
  assert.equal(w.nyesteKopi([a, b]), b);
  assert.equal(w.nyesteKopi([b, a, null]), b);
  assert.equal(w.nyesteKopi([null, { tid: 99 }]), null);
  assert.equal(w.tidTekst(new Date(2026, 11, 5, 9, 7).getTime()), '05.12.2026 kl. 09.07');
  assert.match(w.tidTekst('2024-03-01T10:20:00+01:00'), /^0[12]\.03\.2024 kl\. \d\d\.20$/);
  assert.equal(w.tidTekst('ikke en tid'), '');
});

test('half of a character pair in a text or a key becomes U+FFFD in the text for the host; all else is JSON.stringify', () => {
  const plain = { a: 'Kaffe 😀', b: ['x\\ud83d er skrevet af brugeren', 1.5, null], 'nøgle': { c: 'æøå' } };
  assert.equal(w.jsonTekst(plain), JSON.stringify(plain));
  assert.equal(w.jsonTekst(plain, 1), JSON.stringify(plain, null, 1));
  const cut = { tekst: 'Kaffe 😀'.slice(0, 7), liste: ['\udc00y', 'ok 😀'], regler: { ['Netto\ud800']: '4010' } };
  const text = w.jsonTekst(cut);
  assert.doesNotMatch(text, /\\u[dD][89a-fA-F]/);
  assert.deepEqual(JSON.parse(text), { tekst: 'Kaffe \ufffd', liste: ['\ufffdy', 'ok 😀'], regler: { 'Netto\ufffd': '4010' } });
});

test("a save's body has the bytes of the text, with a long record of changes kept from one save to the next", async () => {
  const g = loadWeb(['model.js', 'gem.js'], { Blob });
  const same = async (doc, msg) => {
    const text = g.jsonTekst(doc);
    const body = g.gemKrop(doc, text, 'application/json');
    assert.equal(body.type, 'application/json', msg);
    assert.ok(Buffer.from(await body.arrayBuffer()).equals(Buffer.from(text)), msg);
  };
  const line = (i) => `${i}\tret\t${i}\t{"beloeb":${i}}\t{"tekst":"Kaffe – æøå 😀 \\"citat\\""}`;
  const record = (n) => Array.from({ length: n }, (_, i) => line(i)).join('\n');
  const doc = { format: 'kivo-regnskab', settings: { aar: 2025 }, posteringer: [{ id: 1, tekst: 'Hal "A"' }], aendringer: record(1500), efter: 'slut' };
  await same(doc, 'the first save of a long record');
  for (let i = 1500; i < 1510; i++) {
    doc.aendringer += '\n' + line(i);
    await same(doc, `an entry added (${i})`);
  }
  assert.ok(g.gemRecord.dele > 1, 'the record is added to, not turned whole each time');
  // A character pair cut in two at the old end, and joined by what comes next.
  doc.aendringer += '\nhalv \ud83d';
  await same(doc, 'a record ending in half a pair');
  doc.aendringer += '\ude00 hel';
  await same(doc, 'the pair made whole');
  // Written over instead of added to; half a pair inside (jsonTekst makes it
  // U+FFFD, so the text's record is not JSON.stringify's); a key of the same
  // name earlier in the text; a short record.
  doc.aendringer = record(1400);
  await same(doc, 'a record written over');
  doc.aendringer = record(1400) + '\nhalv \udc00 alene';
  await same(doc, 'half a pair in the record');
  await same({ format: 'kivo-regnskab', a: { aendringer: 'andet' }, aendringer: record(1500) }, 'the same key in an object before it');
  await same({ format: 'kivo-regnskab', aendringer: record(3) }, 'a short record');
  await same({ format: 'kivo-regnskab', posteringer: [] }, 'no record');
});
