// Text recognition of receipt images over HTTP: the real tesseract on small
// generated images, and stand-ins on PATH for its failures.
'use strict';
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost, until } = require('../lib/harness.js');
const { notUnderWine } = require('../windows/wine.js');

// Under Wine the recogniser is Windows' own, through PowerShell, which Wine
// only stubs: its command line and output are unit tests, and the route
// around it is in tests/windows/host.test.js.
const TESSERACT = 'the Windows program recognises text with Windows PowerShell, not tesseract';

const TOKEN = 'tok-ocr-0123456789abcdef';
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

async function ocr(host, f) {
  const res = await fetch(`${host.base}/api/ocr?f=${encodeURIComponent(f)}`, { method: 'POST', headers: { 'X-Token': TOKEN } });
  return { status: res.status, text: await res.text() };
}
function put(host, rel, bytes) {
  const p = path.join(host.dataDir, 'bilag', ...rel.split('/'));
  fs.mkdirSync(path.dirname(p), { recursive: true });
  if (bytes !== undefined) fs.writeFileSync(p, bytes);
  return p;
}
const log = (host) => fs.readFileSync(path.join(host.dataDir, 'backup', 'log.txt'), 'utf8');

// A folder holding only a stand-in "tesseract" with the given shell body.
function fakeTesseract(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-fake-ocr-'));
  fs.writeFileSync(path.join(dir, 'tesseract'), `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  return dir;
}

describe('text recognition with tesseract', () => {
  let host;
  before(async () => { host = await startHost({ token: TOKEN }); });
  after(() => host.stop());

  test(...notUnderWine('reads the lines of a small receipt image', TESSERACT), async () => {
    const file = put(host, 'indbakke/kvittering.png');
    execFileSync('/usr/bin/convert', ['-size', '700x260', 'xc:white', '-font', FONT, '-pointsize', '42', '-fill', 'black',
      '-annotate', '+30+80', 'Brugsen Nørrebro', '-annotate', '+30+180', 'TOTAL 123,45', file]);
    const r = await ocr(host, 'indbakke\\kvittering.png');
    assert.equal(r.status, 200, r.text);
    const { linjer } = JSON.parse(r.text);
    assert.ok(linjer.some((l) => /TOTAL\s*123,45/.test(l)), JSON.stringify(linjer));
    assert.ok(linjer.some((l) => /Brugsen/.test(l)), JSON.stringify(linjer));
    for (const l of linjer) assert.equal(l, l.trim());
  });

  test(...notUnderWine('an image without text gives null lines', TESSERACT), async () => {
    execFileSync('/usr/bin/convert', ['-size', '200x100', 'xc:white', put(host, 'indbakke/blank.png')]);
    const r = await ocr(host, 'indbakke/blank.png');
    assert.deepEqual([r.status, JSON.parse(r.text)], [200, { linjer: null }]);
  });

  test(...notUnderWine('an image tesseract cannot read fails with its message, logged, without hanging', TESSERACT), async () => {
    put(host, 'indbakke/ødelagt.png', Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), Buffer.alloc(200, 0x5a)]));
    put(host, 'indbakke/tom.jpg', Buffer.from([0xff, 0xd8, 0, 0]));
    for (const f of ['indbakke/ødelagt.png', 'indbakke/tom.jpg', 'indbakke/findes-ikke.jpg']) {
      const r = await ocr(host, f);
      assert.equal(r.status, 500, f);
      assert.match(r.text, /^Tekstgenkendelsen fejlede: \S/, f);
      assert.ok(Buffer.byteLength(r.text) <= 'Tekstgenkendelsen fejlede: '.length + 400 + 1);
      // The log keeps the message as the host made it; the reply starts it with a capital.
      const said = r.text.trim();
      await until(() => log(host).includes('OCR fejl: ' + said[0].toLowerCase() + said.slice(1)), 5000, 'the log line');
    }
  });

  test('a path outside the receipt folder is refused before anything runs', async () => {
    for (const f of ['../app.json', '', 'indbakke/..', 'C:\\x.png', '/etc/passwd']) {
      const r = await ocr(host, f);
      assert.deepEqual([r.status, r.text], [400, 'Ugyldig fil\n'], f);
    }
  });
});

describe(...notUnderWine('text recognition without a usable tesseract', TESSERACT), () => {
  const hosts = [];
  after(async () => { for (const h of hosts) await h.stop(); });
  const start = async (PATH) => {
    const h = await startHost({ token: TOKEN, env: { PATH } });
    hosts.push(h);
    put(h, 'indbakke/a.png', Buffer.from('\x89PNG\r\n\x1a\n\x00', 'latin1'));
    return h;
  };

  test('a missing tesseract says what to install', async () => {
    const h = await start(fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-empty-path-')));
    const r = await ocr(h, 'indbakke/a.png');
    assert.equal(r.status, 500);
    assert.equal(r.text, 'Tekstgenkendelsen fejlede: programmet tesseract findes ikke – installér tesseract-ocr og tesseract-ocr-dan\n');
  });

  test('no language data gives its own message', async () => {
    const h = await start(fakeTesseract('if [ "$1" = --list-langs ]; then echo "List of available languages in \\"/x/\\" (1):"; echo osd; exit 0; fi; echo ran; exit 0'));
    const r = await ocr(h, 'indbakke/a.png');
    assert.equal(r.status, 500);
    assert.equal(r.text, 'Tekstgenkendelsen fejlede: Tesseract har ingen sprogdata til tekstgenkendelse (OCR). Installér tesseract-ocr-dan.\n');
  });

  test('without Danish the installed language is used; arguments go as a vector and lines are cleaned', async () => {
    const h = await start(fakeTesseract([
      'if [ "$1" = --list-langs ]; then echo "List of available languages in \\"/x/\\" (3):"; echo deu; echo eng; echo osd; exit 0; fi',
      'printf "\\357\\273\\277 første linje \\r\\n\\r\\n\\t\\n"',
      'for a in "$@"; do printf "[%s]\\n" "$a"; done',
    ].join('\n')));
    put(h, 'indbakke/a b;$(x).png', Buffer.from('\x89PNG\r\n\x1a\n\x00', 'latin1'));
    const r = await ocr(h, ' indbakke/a b;$(x).png ');
    assert.equal(r.status, 200, r.text);
    const file = path.join(h.dataDir, 'bilag', 'indbakke', 'a b;$(x).png');
    assert.deepEqual(JSON.parse(r.text).linjer, ['første linje', `[${file}]`, '[stdout]', '[-l]', '[eng]', '[--psm]', '[6]']);
  });

  test('a failing run reports its error output, cut to 400 bytes on a whole character', async () => {
    const h = await start(fakeTesseract([
      'if [ "$1" = --list-langs ]; then echo dan; exit 0; fi',
      'printf "  " >&2; i=0; while [ $i -lt 300 ]; do printf "æ" >&2; i=$((i+1)); done; exit 3',
    ].join('\n')));
    const r = await ocr(h, 'indbakke/a.png');
    assert.equal(r.status, 500);
    assert.equal(r.text, 'Tekstgenkendelsen fejlede: ' + 'æ'.repeat(200) + '\n');
    // With nothing on standard error, the exit says what happened.
    const h2 = await start(fakeTesseract('if [ "$1" = --list-langs ]; then echo dan; exit 0; fi; exit 7'));
    const r2 = await ocr(h2, 'indbakke/a.png');
    assert.equal(r2.text, 'Tekstgenkendelsen fejlede: afsluttede med kode 7\n');
  });
});
