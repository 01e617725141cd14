#!/usr/bin/env node
// Draws web/icon.png: a blue rounded square with a white bar chart of four
// rounded bars on a base line. The third bar dips below the second so the
// chart reads as a real year rather than a straight line.
//
// Usage: node tools/make-icon.js [output path]
// Shapes are described as coverage functions and sampled 8x8 per pixel, which
// gives clean anti-aliased edges without any drawing library.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const SIZE = 256;
const SS = 8; // samples per pixel along each axis

const BLUE = [37, 99, 235];
const WHITE = [255, 255, 255];

// Inside test for a rectangle with rounded corners (x0,y0)-(x1,y1), radius r.
function inRoundRect(x, y, x0, y0, x1, y1, r) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.min(Math.max(x, x0 + r), x1 - r);
  const cy = Math.min(Math.max(y, y0 + r), y1 - r);
  const dx = x - cx;
  const dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

// The chart: bars stand on the base line; heights rise except the third.
const BASE_Y = 196;
const BASE = { x0: 44, x1: 212, y0: BASE_Y, y1: BASE_Y + 12, r: 6 };
const BAR_W = 28;
const BAR_GAP = 12;
const BAR_HEIGHTS = [52, 104, 78, 140];
const BARS_LEFT = 128 - (4 * BAR_W + 3 * BAR_GAP) / 2;
const BARS = BAR_HEIGHTS.map((h, i) => {
  const x0 = BARS_LEFT + i * (BAR_W + BAR_GAP);
  // Bars reach a little into the base line so no gap shows between them.
  return { x0, x1: x0 + BAR_W, y0: BASE_Y - 8 - h, y1: BASE_Y + 2, r: 7 };
});

function inWhite(x, y) {
  if (inRoundRect(x, y, BASE.x0, BASE.y0, BASE.x1, BASE.y1, BASE.r)) return true;
  return BARS.some((b) => inRoundRect(x, y, b.x0, b.y0, b.x1, b.y1, b.r));
}

function render() {
  const px = Buffer.alloc(SIZE * SIZE * 4);
  const n = SS * SS;
  for (let py = 0; py < SIZE; py++) {
    for (let pxl = 0; pxl < SIZE; pxl++) {
      let square = 0;
      let white = 0;
      for (let sy = 0; sy < SS; sy++) {
        for (let sx = 0; sx < SS; sx++) {
          const x = pxl + (sx + 0.5) / SS;
          const y = py + (sy + 0.5) / SS;
          if (inRoundRect(x, y, 0, 0, SIZE, SIZE, 56)) {
            square++;
            if (inWhite(x, y)) white++;
          }
        }
      }
      const o = (py * SIZE + pxl) * 4;
      if (square === 0) continue; // transparent outside the rounded corners
      const w = white / square;
      for (let c = 0; c < 3; c++) px[o + c] = Math.round(BLUE[c] * (1 - w) + WHITE[c] * w);
      px[o + 3] = Math.round((255 * square) / n);
    }
  }
  return px;
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let i = 0; i < 256; i++) {
    let c = i;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[i] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

function png(rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(SIZE, 0);
  ihdr.writeUInt32BE(SIZE, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // colour type RGBA
  // compression, filter and interlace stay 0
  const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
  for (let y = 0; y < SIZE; y++) {
    raw[y * (SIZE * 4 + 1)] = 0; // filter: none
    rgba.copy(raw, y * (SIZE * 4 + 1) + 1, y * SIZE * 4, (y + 1) * SIZE * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const out = process.argv[2] || path.join(__dirname, '..', 'web', 'icon.png');
fs.writeFileSync(out, png(render()));
console.log('skrev ' + out);
