'use strict';
// The QR encoder: every symbol it draws must read back, with a real reader
// (zbarimg), as exactly the text given.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { loadWeb } = require('../lib/web.js');

const { QR } = loadWeb(['qr.js']);
const TOO_LONG = 'Tekst for lang til QR';
// The most bytes each version 1 to 10 holds at level M in byte mode.
const CAPACITY = [14, 26, 42, 62, 84, 106, 122, 152, 180, 213];

// Draws the SVG's unit squares into a PBM with `scale` pixels per module,
// after checking that the markup is one white square and one black path.
function svgToPbm(svg, scale) {
  const m = /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 (\d+) \1" width="(\d+)" height="\2" shape-rendering="crispEdges"><rect x="0" y="0" width="\1" height="\1" fill="#fff"\/><path fill="#000" d="([^"]*)"\/><\/svg>$/.exec(svg);
  assert.ok(m, svg.slice(0, 300));
  const s = Number(m[1]);
  const d = m[3];
  const dark = Array.from({ length: s }, () => new Array(s).fill(0));
  const square = /M(\d+),(\d+)h1v1h-1z/gy;
  let sq, end = 0;
  while ((sq = square.exec(d))) { dark[Number(sq[2])][Number(sq[1])] = 1; end = square.lastIndex; }
  assert.equal(end, d.length, 'the path holds only unit squares');
  const w = s * scale;
  const rows = [];
  for (let y = 0; y < w; y++) {
    const row = [];
    for (let x = 0; x < w; x++) row.push(dark[Math.floor(y / scale)][Math.floor(x / scale)]);
    rows.push(row.join(' '));
  }
  return `P1\n${w} ${w}\n${rows.join('\n')}\n`;
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-qr-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// The texts zbarimg reads from the drawn symbols, one per symbol, in order
// (one run of the reader for all of them).
function readBack(svgs) {
  const files = svgs.map((svg, i) => {
    const file = path.join(tmp, `s${i}.pbm`);
    fs.writeFileSync(file, svgToPbm(svg, 4));
    return file;
  });
  const out = execFileSync('zbarimg', ['-q', '--raw', '-Sdisable', '-Sqrcode.enable', ...files],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  return out.toString('utf8').replace(/\n$/, '').split('\n');
}

function textOf(n, seed) {
  const chars = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&()*+,;=%';
  let out = '';
  for (let i = 0; i < n; i++) out += chars[(i * 7 + seed * 13) % chars.length];
  return out;
}

test('every version decodes to exactly its text, at both ends of its range', () => {
  const texts = [];
  CAPACITY.forEach((cap, i) => {
    texts.push([i + 1, textOf(cap, i)]);
    texts.push([i + 1, textOf((i === 0 ? 0 : CAPACITY[i - 1]) + 1, i + 20)]);
  });
  // Phone links from the shortest to the longest address and port.
  const key = '0123456789abcdef01234567';
  texts.push([4, `http://1.2.3.4:1/m?k=${key}`]);
  texts.push([4, `http://10.1.2.3:47800/m?k=${key}`]);
  texts.push([4, `http://192.168.100.200:65535/m?k=${key}`]);
  // An address given in KIVO_LAN_IP may be any name.
  texts.push([5, `http://kasserer-pc.foreningen.lokalt.example:47800/m?k=${key}`]);
  texts.push([3, 'Kvittering fra Ærø – 3×øl']);
  texts.push([1, '😀 æ']);
  for (const [version, text] of texts) {
    assert.equal(QR.encode(text).length, 4 * version + 17, `${Buffer.byteLength(text)} bytes: ${text}`);
  }
  assert.deepEqual(readBack(texts.map(([, text]) => QR.svg(text))), texts.map(([, text]) => text));
});

test('the version follows the UTF-8 length, and more than 213 bytes is refused', () => {
  const cases = [
    ['', 21], ['x'.repeat(14), 21], ['x'.repeat(15), 25], ['æ'.repeat(7), 21], ['æ'.repeat(7) + 'x', 25],
    ['x'.repeat(212) + '', 57], ['x'.repeat(213), 57], ['x'.repeat(211) + 'æ', 57],
  ];
  for (const [text, size] of cases) {
    const m = QR.encode(text);
    assert.equal(m.length, size, `${Buffer.byteLength(text)} bytes`);
    assert.ok(m.every((row) => row.length === size && row.every((b) => typeof b === 'boolean')));
  }
  for (const text of ['x'.repeat(214), 'x'.repeat(212) + 'æ', 'æ'.repeat(107)]) {
    assert.throws(() => QR.encode(text), { message: TOO_LONG });
    assert.throws(() => QR.svg(text, 5, 3), { message: TOO_LONG });
  }
});

test('the phone panel symbol is 39 modules of 5 px, and the markup draws exactly the dark modules', () => {
  const link = 'http://192.168.1.20:47800/m?k=0123456789abcdef01234567';
  const svg = QR.svg(link, 5, 3);
  assert.match(svg, /viewBox="0 0 39 39" width="195" height="195"/);
  assert.match(svg, /d="M3,3h1v1h-1zM4,3h1v1h-1z/);
  const dark = QR.encode(link).flat().filter(Boolean).length;
  assert.equal((svg.match(/h1v1h-1z/g) || []).length, dark);
  // The defaults: 6 px and a border of 4.
  assert.match(QR.svg(link), /viewBox="0 0 41 41" width="246" height="246"/);
  assert.match(QR.svg(link), /d="M4,4h1/);
});

test('format and version information sit in both copies', () => {
  // Format words of level M for masks 0 to 7, and version words of 7 to 10, from the standard's tables.
  const FORMAT_M = [0x5412, 0x5125, 0x5e7c, 0x5b4b, 0x45f9, 0x40ce, 0x4f97, 0x4aa0];
  const VERSION = { 7: 0x07c94, 8: 0x085bc, 9: 0x09a99, 10: 0x0a4d3 };
  for (let v = 1; v <= 10; v++) {
    const m = QR.encode(textOf(CAPACITY[v - 1], v));
    const size = m.length;
    const at = (x, y) => (m[y][x] ? 1 : 0);
    let f1 = 0, f2 = 0;
    const first = [[8, 0], [8, 1], [8, 2], [8, 3], [8, 4], [8, 5], [8, 7], [8, 8], [7, 8], [5, 8], [4, 8], [3, 8], [2, 8], [1, 8], [0, 8]];
    first.forEach(([x, y], i) => { f1 |= at(x, y) << i; });
    for (let i = 0; i < 8; i++) f2 |= at(size - 1 - i, 8) << i;
    for (let i = 8; i < 15; i++) f2 |= at(8, size - 15 + i) << i;
    assert.ok(FORMAT_M.includes(f1), `version ${v}: format ${f1.toString(16)}`);
    assert.equal(f2, f1, `version ${v}: second format copy`);
    assert.equal(at(8, size - 8), 1, 'the dark module');
    if (v >= 7) {
      let a = 0, b = 0;
      for (let i = 0; i < 18; i++) {
        a |= at(size - 11 + (i % 3), Math.floor(i / 3)) << i;
        b |= at(Math.floor(i / 3), size - 11 + (i % 3)) << i;
      }
      assert.equal(a, VERSION[v], `version ${v}: top right copy`);
      assert.equal(b, VERSION[v], `version ${v}: bottom left copy`);
    }
  }
});
