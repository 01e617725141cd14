// Saves of a few-MB year with the host killed (SIGKILL) at random moments:
// every round the year file is whole, it is the last acknowledged document
// or the one being saved, and no acknowledged save is lost.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { BIN, basisOf } = require('../lib/harness.js');
const { notUnderWine } = require('../windows/wine.js');

const TOKEN = 'tok-crash-0123456789';
const pad = 'x'.repeat(3 << 20);
const body = (n) => JSON.stringify({ format: 'kivo-regnskab', settings: { aar: 2024 }, n, pad });

test(...notUnderWine('kill -9 during saves never tears or loses the year',
  'a program killed under Wine in the middle of a request leaves its socket spinning in the Wine server'), async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-crash-'));
  let acked = 0;
  fs.writeFileSync(path.join(dataDir, 'regnskab-2024.json'), body(0));
  try {
    for (let round = 0; round < 30; round++) {
      const proc = spawn(BIN, ['--nobrowser', '--port', '0', '--token', TOKEN, '--datadir', dataDir], { stdio: ['ignore', 'pipe', 'ignore'] });
      const exited = new Promise((r) => proc.once('exit', r));
      const url = await new Promise((resolve) => readline.createInterface({ input: proc.stdout }).once('line', resolve));
      const base = url.slice(0, url.indexOf('/?t='));
      let sending = acked;
      let stop = false;
      const saver = (async () => {
        // Each save names the version the one before it left, as the page's do.
        let basis;
        try {
          basis = await basisOf({ base }, 2024, TOKEN);
        } catch {
          return;  // the host is gone already
        }
        while (!stop) {
          const n = acked + 1;
          sending = n;
          try {
            const r = await fetch(`${base}/api/data?aar=2024&basis=${basis}`, { method: 'PUT', headers: { 'X-Token': TOKEN }, body: body(n) });
            if (r.status === 200) {
              acked = n;
              basis = (await r.json()).version;
            } else {
              assert.fail(`save answered ${r.status}: ${await r.text()}`);
            }
          } catch {
            return;  // the host is gone
          }
        }
      })();
      await new Promise((r) => setTimeout(r, 30 + Math.random() * 400));
      proc.kill('SIGKILL');
      await exited;
      stop = true;
      await saver;
      const text = fs.readFileSync(path.join(dataDir, 'regnskab-2024.json'), 'utf8');
      const n = JSON.parse(text).n;  // whole: it parses
      assert.ok(n === acked || n === sending, `round ${round}: file holds ${n}, acknowledged ${acked}, sending ${sending}`);
      assert.equal(text, body(n), `round ${round}: the file is exactly a sent document`);
      acked = n;  // what the next round builds on
    }
    assert.ok(acked > 0, 'some saves were acknowledged');
  } finally {
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
