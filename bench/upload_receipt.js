// Storing a 5 MB JPEG through POST /api/upload, against the physical floor of
// the same run: the same bytes written to a new file with write+fsync.
// Prints figures and the ratio; never fails on a time.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../tests/lib/harness.js');
const { median, timedRequest } = require('./lib.js');

const uploadOnce = (host, buf) => timedRequest(host, 'POST', '/api/upload', 'image/jpeg', buf);

function floorOnce(dir, buf, k) {
  const t0 = process.hrtime.bigint();
  const fd = fs.openSync(path.join(dir, `b${k}.jpg`), 'w');
  fs.writeSync(fd, buf);
  fs.fsyncSync(fd);
  fs.closeSync(fd);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// The same with what a crash-safe store adds: a temporary name, the rename
// and the folder flushed, as the host's atomic write does.
function safeFloorOnce(dir, buf, k) {
  const t0 = process.hrtime.bigint();
  const tmp = path.join(dir, `c${k}.jpg.tmp`);
  const fd = fs.openSync(tmp, 'w');
  fs.writeSync(fd, buf);
  fs.fsyncSync(fd);
  fs.closeSync(fd);
  fs.renameSync(tmp, path.join(dir, `c${k}.jpg`));
  const dfd = fs.openSync(dir, 'r');
  fs.fsyncSync(dfd);
  fs.closeSync(dfd);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

(async () => {
  const host = await startHost();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-floor-'));
  const inbox = path.join(host.dataDir, 'bilag', 'indbakke');
  const clear = (dir) => { if (fs.existsSync(dir)) for (const f of fs.readdirSync(dir)) fs.rmSync(path.join(dir, f)); };
  try {
    const buf = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), crypto.randomBytes(5 * 1000 * 1000 - 4)]);
    for (let k = 0; k < 3; k++) { await uploadOnce(host, buf); floorOnce(scratch, buf, k); }  // warm up
    const rounds = 21;
    const up = [], floor = [], safe = [];
    for (let k = 0; k < rounds; k++) {  // interleaved, so both see the same disk weather
      clear(inbox);
      clear(scratch);
      up.push(await uploadOnce(host, buf));
      floor.push(floorOnce(scratch, buf, k));
      safe.push(safeFloorOnce(scratch, buf, k));
    }
    const u = median(up), f = median(floor), sf = median(safe);
    console.log(`image: ${(buf.length / 1e6).toFixed(2)} MB`);
    console.log(`upload through POST /api/upload: ${u.toFixed(2)} ms (median of ${rounds})`);
    console.log(`floor, write+fsync:              ${f.toFixed(2)} ms (median of ${rounds})`);
    console.log(`ratio upload/floor:              ${(u / f).toFixed(2)} (goal <= 1.3)`);
    console.log(`with rename and folder flush:    ${sf.toFixed(2)} ms (median of ${rounds}); ratio upload/that ${(u / sf).toFixed(2)}`);
    console.log(`load average: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
  } finally {
    await host.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
