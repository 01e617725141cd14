// The statement reader on a camt.053 statement of 20,000 entries (batches,
// reversals and pending entries among them), against Python's
// xml.etree.ElementTree taking the same lines out of the same file by the
// same rules (bench/statement_camt_etree.py), measured in the same run, with
// a bare libexpat pass over the file as the floor. Both
// sides' lines are compared before any time is shown. The reader's figures
// come from build/statement_camt_bench (processor time, in-process); the
// baseline is timed the same way in Python. Prints figures and the ratio;
// never fails on a time.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');
const RUNS = Number(process.env.BENCH_RUNS || 15);

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-bench-camt-'));
try {
  execFileSync('python3', [path.join(ROOT, 'tests', 'fixtures', 'import', 'make_camt.py'), '--bench', dir]);
  const file = path.join(dir, 'bench-camt053-20000.xml');
  const oursRows = path.join(dir, 'ours.json');
  const theirRows = path.join(dir, 'etree.json');
  const ours = JSON.parse(execFileSync(path.join(ROOT, 'build', 'statement_camt_bench'), [file, String(RUNS), oursRows], { encoding: 'utf8' }));
  const [pyRows, python] = execFileSync('python3', [path.join(__dirname, 'statement_camt_etree.py'), file, String(RUNS), theirRows], { encoding: 'utf8' })
    .trim().split(' ').map(Number);
  assert.deepEqual(JSON.parse(fs.readFileSync(oursRows, 'utf8')), JSON.parse(fs.readFileSync(theirRows, 'utf8')),
    'the reader and the ElementTree baseline take out the same lines');

  const f = (ms) => ms.toFixed(2).padStart(8) + ' ms';
  console.log(`camt.053 statement of 20,000 entries, ${ours.bytes} bytes, ${ours.rows} rows (ElementTree: ${pyRows}); medians of ${RUNS} runs, processor time`);
  console.log(`  reader, XML -> table           ${f(ours.ms)}   (with the JSON reply ${f(ours.jsonMs)})`);
  console.log(`  floor: bare libexpat pass       ${f(ours.expatMs)}   reader / bare expat  = ${(ours.ms / ours.expatMs).toFixed(2)}×`);
  console.log(`  Python xml.etree.ElementTree   ${f(python)}   ElementTree / reader = ${(python / ours.ms).toFixed(2)}× faster`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
