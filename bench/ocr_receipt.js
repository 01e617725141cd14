// Text recognition of a 2200 px receipt photo through POST /api/ocr, against
// running tesseract directly on the same file in the same run (interleaved).
// Prints figures and the ratio; never fails on a time.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { startHost } = require('../tests/lib/harness.js');
const { median } = require('./lib.js');

const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';

// A receipt as a phone would take it: 1650 x 2200, grey paper, some noise, JPEG.
function makeReceipt(file) {
  const lines = ['SUPERBRUGSEN ØSTERBRO', 'Østerbrogade 112, 2100 Kbh Ø', 'CVR 12345678', '', '15.03.2024  14:32',
    'Kaffe 500 g            49,95', 'Mælk 1 l               12,50', 'Rugbrød                24,00', 'Æbler 1 kg             18,00',
    'Kage                   35,00', '', 'TOTAL                 139,45', 'Heraf moms 25%         27,89', 'Dankort          139,45',
    '', 'Tak for besøget'];
  const args = ['-size', '1650x2200', 'xc:#f4f1ea', '-font', FONT, '-pointsize', '56', '-fill', '#222'];
  lines.forEach((l, i) => { if (l) args.push('-annotate', `+120+${220 + i * 110}`, l); });
  args.push('-attenuate', '0.3', '+noise', 'Gaussian', '-rotate', '0.6', '-quality', '88', file);
  execFileSync('/usr/bin/convert', args);
}

function timed(run) {
  const t0 = process.hrtime.bigint();
  return run().then((out) => ({ ms: Number(process.hrtime.bigint() - t0) / 1e6, out }));
}

function tesseractDirect(file) {
  return new Promise((resolve, reject) => {
    const p = spawn('tesseract', [file, 'stdout', '-l', 'dan', '--psm', '6'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    p.stdout.on('data', (d) => { out += d; });
    p.on('error', reject);
    p.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error('tesseract ' + code))));
  });
}

(async () => {
  const host = await startHost();
  try {
    const dir = path.join(host.dataDir, 'bilag', 'indbakke');
    fs.mkdirSync(dir, { recursive: true });
    const file = path.join(dir, 'kvittering.jpg');
    makeReceipt(file);
    const viaHost = async () => {
      const res = await fetch(`${host.base}/api/ocr?f=indbakke/kvittering.jpg`, { method: 'POST', headers: { 'X-Token': host.token } });
      const text = await res.text();
      if (res.status !== 200) throw new Error(text);
      return JSON.parse(text).linjer;
    };
    const first = await viaHost();  // warm up, and show what was read
    await tesseractDirect(file);
    const rounds = 5;
    const h = [], d = [];
    for (let k = 0; k < rounds; k++) {
      h.push((await timed(viaHost)).ms);
      d.push((await timed(() => tesseractDirect(file))).ms);
    }
    const hm = median(h), dm = median(d);
    console.log(`image: 1650 x 2200 JPEG, ${(fs.statSync(file).size / 1e3).toFixed(0)} kB; read ${first ? first.length : 0} lines, e.g. ${JSON.stringify((first || []).find((l) => /TOTAL/.test(l)) || '')}`);
    console.log(`POST /api/ocr:        ${hm.toFixed(0)} ms (median of ${rounds})`);
    console.log(`tesseract directly:   ${dm.toFixed(0)} ms (median of ${rounds})`);
    console.log(`ratio host/direct:    ${(hm / dm).toFixed(3)} (goal <= 1.1)`);
  } finally {
    await host.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
