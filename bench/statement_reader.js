// The bank statement reader on a 20,000-row Danish statement, as a workbook
// (shared strings, a date style) and as a Windows-1252 semicolon CSV, against
// baselines measured in the same run on the same bytes:
//   workbook -> table   vs  only inflating its sheet and shared strings (the floor)
//                       vs  a bare libexpat pass over those parts
//                       vs  SheetJS (npm xlsx) in Node
//   CSV -> table        vs  Python's csv module and PapaParse in Node
// The reader's figures come from build/statement_reader_bench (thread CPU
// time, in-process); the others are timed the same way in their own
// runtimes. Prints figures and ratios; never fails on a time.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { median } = require('./lib.js');

const ROOT = path.join(__dirname, '..');
const RUNS = Number(process.env.BENCH_RUNS || 15);

function timeNode(fn) {
  fn();
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = process.cpuUsage();
    fn();
    const d = process.cpuUsage(t0);
    times.push((d.user + d.system) / 1000);
  }
  return median(times);
}

const PY = `
import csv, io, sys, time
data = open(sys.argv[1], 'rb').read()
def once():
    return list(csv.reader(io.StringIO(data.decode('cp1252'), newline=''), delimiter=';'))
rows = once()
times = []
for _ in range(int(sys.argv[2])):
    t0 = time.thread_time()
    once()
    times.append((time.thread_time() - t0) * 1000)
times.sort()
print(len(rows), times[len(times) // 2])
`;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-bench-statement-'));
try {
  execFileSync('python3', [path.join(ROOT, 'tests', 'fixtures', 'import', 'make.py'), '--bench', dir]);
  const xlsxFile = path.join(dir, 'statement-20000.xlsx');
  const csvFile = path.join(dir, 'statement-20000.csv');
  const ours = JSON.parse(execFileSync(path.join(ROOT, 'build', 'statement_reader_bench'), [xlsxFile, csvFile, String(RUNS)], { encoding: 'utf8' }));

  const XLSX = require('xlsx');
  const Papa = require('papaparse');
  const xlsxBytes = fs.readFileSync(xlsxFile);
  const csvBytes = fs.readFileSync(csvFile);
  let sheetRows = 0;
  const sheetjs = timeNode(() => {
    const wb = XLSX.read(xlsxBytes, { type: 'buffer' });
    sheetRows = XLSX.utils.sheet_to_json(wb.Sheets[wb.SheetNames[0]], { header: 1, raw: false }).length;
  });
  let papaRows = 0;
  const papa = timeNode(() => {
    const text = new TextDecoder('windows-1252').decode(csvBytes);
    papaRows = Papa.parse(text, { skipEmptyLines: true }).data.length;
  });
  const [pyRows, python] = execFileSync('python3', ['-c', PY, csvFile, String(RUNS)], { encoding: 'utf8' }).trim().split(' ').map(Number);

  const f = (ms) => ms.toFixed(2).padStart(8) + ' ms';
  const x = (a, b) => (a / b).toFixed(2) + '×';
  console.log(`statement of 20,000 rows; medians of ${RUNS} runs, CPU time`);
  console.log(`workbook ${xlsxBytes.length} bytes (${ours.inflatedBytes} inflated), ${ours.xlsxRows} rows (SheetJS: ${sheetRows})`);
  console.log(`  reader, workbook -> table      ${f(ours.xlsxMs)}   (with the JSON reply ${f(ours.xlsxJsonMs)})`);
  console.log(`  floor: inflate sheet + strings ${f(ours.floorMs)}   reader / floor       = ${x(ours.xlsxMs, ours.floorMs)} (target ≤ 1.5×)`);
  console.log(`  inflate + bare libexpat pass   ${f(ours.expatMs)}   reader / bare expat  = ${x(ours.xlsxMs, ours.expatMs)}`);
  console.log(`  SheetJS read + sheet_to_json   ${f(sheetjs)}   SheetJS / reader     = ${x(sheetjs, ours.xlsxMs)} faster (target ≥ 10×)`);
  console.log(`CSV ${csvBytes.length} bytes, Windows-1252, ${ours.csvRows} rows (Python: ${pyRows}, PapaParse: ${papaRows})`);
  console.log(`  reader, CSV -> table           ${f(ours.csvMs)}   (with the JSON reply ${f(ours.csvJsonMs)})`);
  console.log(`  Python csv module              ${f(python)}   Python / reader      = ${x(python, ours.csvMs)} faster (target ≥ 10×)`);
  console.log(`  PapaParse                      ${f(papa)}   PapaParse / reader   = ${x(papa, ours.csvMs)} faster (target ≥ 10×)`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
