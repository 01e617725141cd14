// What the Windows program does in its own way, under Wine
// (scripts/windows/test.sh): the default data folder in the Documents known
// folder, and text recognition through Windows PowerShell.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { startHost, BIN } = require('../lib/harness.js');
const { underWine, unixPath, releaseStdioOnExit, DOCUMENTS } = require('./wine.js');

const only = { skip: !underWine && 'the Windows program under Wine only' };

test('the default data folder is "Kivo Regnskab" in the Documents known folder', only, async () => {
  // The lane's Wine prefix has a Documents folder of its own, not the Linux home's.
  const want = `${DOCUMENTS}\\Kivo Regnskab`;
  fs.rmSync(unixPath(want), { recursive: true, force: true });
  const proc = spawn(BIN, ['--nobrowser', '--port', '0', '--token', 't'], { stdio: ['ignore', 'pipe', 'pipe'] });
  releaseStdioOnExit(proc);
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  try {
    const address = await new Promise((resolve) => readline.createInterface({ input: proc.stdout }).once('line', resolve));
    const base = address.slice(0, address.indexOf('/?t='));
    const info = await (await fetch(`${base}/api/info?t=t`)).json();
    assert.equal(info.dataDir, want.replace(/\\/g, '/'), 'reported with "/"');
    assert.ok(fs.statSync(path.join(unixPath(want), 'backup')).isDirectory());
  } finally {
    proc.kill('SIGKILL');
    await exited;
    fs.rmSync(unixPath(want), { recursive: true, force: true });
  }
});

test('text recognition runs Windows PowerShell and reads its output', only, async () => {
  // Wine's powershell.exe is a stub that prints nothing and succeeds: the
  // route took the PowerShell road, found the image by its Danish name and
  // read no lines. (The script and its command line are unit tests; what
  // Windows' own engine reads is tried on Windows.)
  const host = await startHost({ token: 't' });
  try {
    const inbox = path.join(host.dataDir, 'bilag', 'indbakke');
    fs.mkdirSync(inbox, { recursive: true });
    fs.writeFileSync(path.join(inbox, 'kvittering æøå.png'), Buffer.from('\x89PNG\r\n\x1a\n\x00', 'latin1'));
    const res = await fetch(`${host.base}/api/ocr?f=${encodeURIComponent('indbakke/kvittering æøå.png')}`,
      { method: 'POST', headers: { 'X-Token': 't' } });
    assert.deepEqual([res.status, await res.text()], [200, '{"linjer":null}\n']);
    const refused = await fetch(`${host.base}/api/ocr?f=${encodeURIComponent('..\\app.json')}`, { method: 'POST', headers: { 'X-Token': 't' } });
    assert.equal(refused.status, 400);
  } finally {
    await host.stop();
  }
});
