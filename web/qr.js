// Kivo Regnskab – QR codes for the phone links: a small encoder of QR Code
// Model 2 in byte mode at error correction level M, versions 1 to 10, which
// holds up to 213 bytes of UTF-8 (a phone link is about 60). `QR.encode`
// gives the module matrix, `QR.svg` the symbol as SVG markup.
//
// A plain classic script without DOM access, loaded before app.js; in Node,
// tests/lib/web.js loads it into a vm context like model.js.
'use strict';

var QR = (function () {
  var TOO_LONG = 'Tekst for lang til QR';
  // Level M, versions 1 to 10: error correction codewords per block, and blocks.
  var EC_PER_BLOCK = [10, 16, 26, 18, 24, 16, 18, 22, 22, 26];
  var BLOCKS = [1, 1, 1, 2, 2, 4, 4, 4, 5, 5];

  // The text's UTF-8 bytes; a lone surrogate becomes U+FFFD as TextEncoder does.
  function utf8(text) {
    var out = [];
    var s = String(text);
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
        var d = s.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
          i++;
        } else c = 0xfffd;
      } else if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
      if (c < 0x80) out.push(c);
      else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return out;
  }

  function rawDataModules(v) {
    var r = (16 * v + 128) * v + 64;
    if (v >= 2) {
      var n = Math.floor(v / 7) + 2;
      r -= (25 * n - 10) * n - 55;
      if (v >= 7) r -= 36;
    }
    return r;
  }
  function totalCodewords(v) { return Math.floor(rawDataModules(v) / 8); }
  function dataCodewords(v) { return totalCodewords(v) - EC_PER_BLOCK[v - 1] * BLOCKS[v - 1]; }

  // GF(256) with 0x11D.
  function gfMul(x, y) {
    var z = 0;
    for (var i = 7; i >= 0; i--) {
      z = (z << 1) ^ ((z >>> 7) * 0x11d);
      z ^= ((y >>> i) & 1) * x;
    }
    return z & 0xff;
  }
  // Coefficients of (x − α⁰)…(x − α^(e−1)) below the leading 1, highest first.
  function rsDivisor(e) {
    var res = [];
    for (var i = 0; i < e - 1; i++) res.push(0);
    res.push(1);
    var root = 1;
    for (var k = 0; k < e; k++) {
      for (var j = 0; j < res.length; j++) {
        res[j] = gfMul(res[j], root);
        if (j + 1 < res.length) res[j] ^= res[j + 1];
      }
      root = gfMul(root, 2);
    }
    return res;
  }
  function rsRemainder(data, divisor) {
    var res = divisor.map(function () { return 0; });
    data.forEach(function (b) {
      var factor = b ^ res.shift();
      res.push(0);
      for (var i = 0; i < res.length; i++) res[i] ^= gfMul(divisor[i], factor);
    });
    return res;
  }

  function alignmentPositions(v, size) {
    if (v === 1) return [];
    var n = Math.floor(v / 7) + 2;
    var step = 2 * Math.ceil((4 * v + 4) / (2 * n - 2));
    var out = [];
    for (var i = 0, pos = size - 7; i < n - 1; i++, pos -= step) out.unshift(pos);
    out.unshift(6);
    return out;
  }

  function encode(text) {
    var bytes = utf8(text);
    var L = bytes.length;
    var v = 0;
    for (var t = 1; t <= 10; t++) {
      var c = t <= 9 ? 8 : 16;
      if (4 + c + 8 * L <= 8 * dataCodewords(t)) { v = t; break; }
    }
    if (!v) throw new Error(TOO_LONG);
    var size = 4 * v + 17;
    var countBits = v <= 9 ? 8 : 16;
    var capacity = dataCodewords(v);

    // Bit stream.
    var bits = [];
    function put(value, n) { for (var i = n - 1; i >= 0; i--) bits.push((value >>> i) & 1); }
    put(4, 4);
    put(L, countBits);
    bytes.forEach(function (b) { put(b, 8); });
    put(0, Math.min(4, capacity * 8 - bits.length));
    put(0, (8 - (bits.length % 8)) % 8);
    var data = [];
    for (var i = 0; i < bits.length; i += 8) {
      var b = 0;
      for (var j = 0; j < 8; j++) b = (b << 1) | bits[i + j];
      data.push(b);
    }
    for (var pad = 0xec; data.length < capacity; pad ^= 0xec ^ 0x11) data.push(pad);

    // Blocks with their error correction, then interleaved.
    var B = BLOCKS[v - 1], e = EC_PER_BLOCK[v - 1], T = totalCodewords(v);
    var numShort = B - (T % B), shortLen = Math.floor(T / B);
    var divisor = rsDivisor(e);
    var blocks = [];
    for (var k = 0, at = 0; k < B; k++) {
      var n = shortLen - e + (k < numShort ? 0 : 1);
      var dat = data.slice(at, at + n);
      at += n;
      var ecc = rsRemainder(dat, divisor);
      if (k < numShort) dat.push(null); // no codeword at this position
      blocks.push(dat.concat(ecc));
    }
    var codewords = [];
    for (var p = 0; p < blocks[0].length; p++) {
      blocks.forEach(function (blk) { if (blk[p] !== null) codewords.push(blk[p]); });
    }

    // Function patterns.
    var m = [], fn = [];
    for (var y = 0; y < size; y++) {
      m.push(new Array(size).fill(false));
      fn.push(new Array(size).fill(false));
    }
    function set(x, y, dark) { m[y][x] = dark; fn[y][x] = true; }
    for (var q = 0; q < size; q++) {
      set(6, q, q % 2 === 0);
      set(q, 6, q % 2 === 0);
    }
    [[3, 3], [size - 4, 3], [3, size - 4]].forEach(function (cxy) {
      for (var dy = -4; dy <= 4; dy++) {
        for (var dx = -4; dx <= 4; dx++) {
          var xx = cxy[0] + dx, yy = cxy[1] + dy;
          if (xx < 0 || xx >= size || yy < 0 || yy >= size) continue;
          var dist = Math.max(Math.abs(dx), Math.abs(dy));
          set(xx, yy, dist !== 2 && dist !== 4);
        }
      }
    });
    var al = alignmentPositions(v, size), last = al.length - 1;
    for (var ai = 0; ai < al.length; ai++) {
      for (var aj = 0; aj < al.length; aj++) {
        if ((ai === 0 && aj === 0) || (ai === 0 && aj === last) || (ai === last && aj === 0)) continue;
        for (var ddy = -2; ddy <= 2; ddy++) {
          for (var ddx = -2; ddx <= 2; ddx++) {
            set(al[ai] + ddx, al[aj] + ddy, Math.max(Math.abs(ddx), Math.abs(ddy)) !== 1);
          }
        }
      }
    }
    function drawFormat(mask) {
      var d = (0 << 3) | mask; // level M is 00
      var rem = d;
      for (var r = 0; r < 10; r++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
      var f = ((d << 10) | rem) ^ 0x5412;
      var bit = function (i) { return ((f >>> i) & 1) !== 0; };
      for (var i = 0; i <= 5; i++) set(8, i, bit(i));
      set(8, 7, bit(6));
      set(8, 8, bit(7));
      set(7, 8, bit(8));
      for (var i2 = 9; i2 < 15; i2++) set(14 - i2, 8, bit(i2));
      for (var i3 = 0; i3 < 8; i3++) set(size - 1 - i3, 8, bit(i3));
      for (var i4 = 8; i4 < 15; i4++) set(8, size - 15 + i4, bit(i4));
      set(8, size - 8, true);
    }
    drawFormat(0);
    if (v >= 7) {
      var rem = v;
      for (var r = 0; r < 12; r++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
      var vbits = (v << 12) | rem;
      for (var vi = 0; vi < 18; vi++) {
        var dark = ((vbits >>> vi) & 1) !== 0;
        var a = size - 11 + (vi % 3), bb = Math.floor(vi / 3);
        set(a, bb, dark);
        set(bb, a, dark);
      }
    }

    // Data, in the zigzag of column pairs from the right.
    var bi = 0, nbits = codewords.length * 8;
    for (var right = size - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5;
      var upward = ((right + 1) & 2) === 0;
      for (var vert = 0; vert < size; vert++) {
        var yy2 = upward ? size - 1 - vert : vert;
        for (var jj = 0; jj < 2; jj++) {
          var xx2 = right - jj;
          if (fn[yy2][xx2] || bi >= nbits) continue;
          m[yy2][xx2] = ((codewords[bi >>> 3] >>> (7 - (bi & 7))) & 1) !== 0;
          bi++;
        }
      }
    }

    function applyMask(mask) {
      for (var y = 0; y < size; y++) {
        for (var x = 0; x < size; x++) {
          if (fn[y][x]) continue;
          var inv;
          switch (mask) {
            case 0: inv = (x + y) % 2 === 0; break;
            case 1: inv = y % 2 === 0; break;
            case 2: inv = x % 3 === 0; break;
            case 3: inv = (x + y) % 3 === 0; break;
            case 4: inv = (Math.floor(x / 3) + Math.floor(y / 2)) % 2 === 0; break;
            case 5: inv = ((x * y) % 2) + ((x * y) % 3) === 0; break;
            case 6: inv = (((x * y) % 2) + ((x * y) % 3)) % 2 === 0; break;
            default: inv = (((x + y) % 2) + ((x * y) % 3)) % 2 === 0; break;
          }
          if (inv) m[y][x] = !m[y][x];
        }
      }
    }
    function penalty() {
      var score = 0, darkCount = 0;
      for (var pass = 0; pass < 2; pass++) {
        for (var a = 0; a < size; a++) {
          var run = 0, prev = null;
          for (var b = 0; b <= size; b++) {
            var cur = b < size ? (pass === 0 ? m[a][b] : m[b][a]) : null;
            if (cur === prev) run++;
            else {
              if (run >= 5) score += 3 + (run - 5);
              run = 1;
              prev = cur;
            }
          }
        }
      }
      for (var y = 0; y < size; y++) {
        for (var x = 0; x < size; x++) {
          if (m[y][x]) darkCount++;
          if (x + 1 < size && y + 1 < size && m[y][x] === m[y][x + 1] && m[y][x] === m[y + 1][x] && m[y][x] === m[y + 1][x + 1]) score += 3;
        }
      }
      var N = size * size;
      score += 10 * Math.floor(Math.abs(20 * darkCount - 10 * N) / N);
      return score;
    }
    var best = 0, bestScore = Infinity;
    for (var mask = 0; mask < 8; mask++) {
      applyMask(mask);
      drawFormat(mask);
      var s = penalty();
      if (s < bestScore) { best = mask; bestScore = s; }
      applyMask(mask);
    }
    applyMask(best);
    drawFormat(best);
    return m;
  }

  function svg(text, px, border) {
    if (px === undefined) px = 6;
    if (border === undefined) border = 4;
    var m = encode(text);
    var s = m.length + 2 * border;
    var d = '';
    for (var y = 0; y < m.length; y++) {
      for (var x = 0; x < m.length; x++) {
        if (m[y][x]) d += 'M' + (x + border) + ',' + (y + border) + 'h1v1h-1z';
      }
    }
    return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ' + s + ' ' + s + '" width="' + s * px +
      '" height="' + s * px + '" shape-rendering="crispEdges"><rect x="0" y="0" width="' + s + '" height="' + s +
      '" fill="#fff"/><path fill="#000" d="' + d + '"/></svg>';
  }

  return { encode: encode, svg: svg };
})();
