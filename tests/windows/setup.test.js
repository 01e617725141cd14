// The setup program under Wine (scripts/windows/test.sh): installed silently
// for the user, the installed program started from its place and used, then
// uninstalled, with the data folder kept.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { until } = require('../lib/harness.js');
const { underWine, unixPath, LOCAL_APP_DATA, DOCUMENTS } = require('./wine.js');

const SETUP = process.env.KIVO_SETUP || '';
const INSTALL_DIR = `${LOCAL_APP_DATA}\\Programs\\Kivo Regnskab`;
const START_MENU = `C:\\users\\${process.env.USER || 'root'}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Kivo Regnskab.lnk`;
const UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KivoRegnskab';
const DATA = `${DOCUMENTS}\\Kivo Regnskab`;

// Runs a Windows program under Wine to its end, within a time limit.
function wine(args, limitMs = 120000) {
  return new Promise((resolve) => {
    execFile('wine', args, { timeout: limitMs, killSignal: 'SIGKILL' }, (error, stdout, stderr) => {
      resolve({ code: error ? (error.code ?? -1) : 0, stdout, stderr });
    });
  });
}

test('the setup installs for the user, the installed program keeps a year, and uninstalling keeps the data',
  { skip: !underWine && 'the Windows setup under Wine only' }, async () => {
    assert.ok(fs.existsSync(SETUP), SETUP);
    fs.rmSync(unixPath(DATA), { recursive: true, force: true });

    // Silently, without administrator rights, into the user's own programs folder.
    const installed = await wine([SETUP, '/S']);
    assert.equal(installed.code, 0, installed.stderr);
    const exe = unixPath(`${INSTALL_DIR}\\kivo-regnskab.exe`);
    assert.ok(fs.existsSync(exe), 'the program is installed');
    assert.ok(fs.existsSync(unixPath(`${INSTALL_DIR}\\Afinstaller.exe`)), 'with its uninstaller');
    assert.ok(fs.existsSync(unixPath(START_MENU)), 'and an entry "Kivo Regnskab" in the Start menu');
    const key = await wine(['reg', 'query', UNINSTALL_KEY], 60000);
    assert.equal(key.code, 0, 'listed among the installed programs');
    assert.match(key.stdout, /DisplayName\s+REG_SZ\s+Kivo Regnskab/);
    assert.match(key.stdout, /UninstallString\s+REG_SZ\s+"C:\\users\\[^\\]+\\AppData\\Local\\Programs\\Kivo Regnskab\\Afinstaller\.exe"/);

    // The installed program, on its default data folder (Documents\Kivo
    // Regnskab); its address is found as a second start finds it.
    const program = spawn('wine', [`${INSTALL_DIR}\\kivo-regnskab.exe`, '--nobrowser', '--port', '0'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    const exited = new Promise((resolve) => program.once('exit', resolve));
    try {
      const printed = await new Promise((resolve) => {
        readline.createInterface({ input: program.stdout }).once('line', resolve);
        program.once('exit', () => resolve(null));
      });
      assert.ok(printed, 'the program started');
      const instanceFile = path.join(unixPath(DATA), '.kører');
      await until(() => fs.existsSync(instanceFile), 10000, 'the instance file');
      const address = fs.readFileSync(instanceFile, 'utf8').trim();
      assert.equal(address, printed);
      const base = address.slice(0, address.indexOf('/?t='));
      const token = address.slice(address.indexOf('/?t=') + 4);
      const year = JSON.stringify({ format: 'kivo-regnskab', settings: { aar: 2025 }, navn: 'Øresund Roklub' });
      const saved = await fetch(`${base}/api/nyt-aar`, { method: 'POST', body: year, headers: { 'X-Token': token } });
      assert.equal(saved.status, 200, await saved.text());
      assert.equal(fs.readFileSync(path.join(unixPath(DATA), 'regnskab-2025.json'), 'utf8'), year);
      const stop = await fetch(`${base}/api/afslut`, { method: 'POST', headers: { 'X-Token': token } });
      assert.equal(stop.status, 200);
      assert.equal(await exited, 0);
    } finally {
      program.kill('SIGKILL');
    }

    // The uninstaller runs on from a copy of itself; what it removes is gone
    // once that copy is done.
    const removed = await wine([`${INSTALL_DIR}\\Afinstaller.exe`, '/S']);
    assert.equal(removed.code, 0, removed.stderr);
    await until(() => !fs.existsSync(unixPath(INSTALL_DIR)), 60000, 'the program folder to go');
    assert.ok(!fs.existsSync(unixPath(START_MENU)), 'the Start-menu entry is gone');
    assert.notEqual((await wine(['reg', 'query', UNINSTALL_KEY], 60000)).code, 0, 'no longer listed');
    // The data folder and the year in it stay.
    assert.equal(fs.readFileSync(path.join(unixPath(DATA), 'regnskab-2025.json'), 'utf8'),
      JSON.stringify({ format: 'kivo-regnskab', settings: { aar: 2025 }, navn: 'Øresund Roklub' }));
    assert.ok(fs.existsSync(path.join(unixPath(DATA), 'backup', 'log.txt')));
    fs.rmSync(unixPath(DATA), { recursive: true, force: true });
  });
