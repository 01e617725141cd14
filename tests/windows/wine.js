// What the API tests need to know when they drive the Windows program under
// Wine (scripts/windows/test.sh sets KIVO_WINE_PREFIX to the Wine prefix and
// KIVO_TEST_HELPER to the stand-in program, tests/windows/helper.cpp).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const PREFIX = process.env.KIVO_WINE_PREFIX || '';
const underWine = PREFIX !== '';
const HELPER = process.env.KIVO_TEST_HELPER || '';

// [name, options] for a test that cannot mean anything under Wine: there it
// is skipped, with the reason in its name and as the skip message.
function notUnderWine(name, reason) {
  return underWine ? [`${name} (skipped under Wine: ${reason})`, { skip: reason }] : [name, {}];
}

// The Linux path of a Windows path inside the Wine prefix (C:\...) or on
// its Z: drive (the Linux root).
function unixPath(winPath) {
  const m = /^([A-Za-z]):[\\/](.*)$/.exec(winPath);
  if (!m) return winPath.replace(/\\/g, '/');
  const rest = m[2].replace(/\\/g, '/');
  if (m[1].toUpperCase() === 'Z') return '/' + rest;
  return path.join(PREFIX, 'dosdevices', m[1].toLowerCase() + ':', rest);
}

// The Windows user's folders as Wine makes them for the Linux user.
const winUser = process.env.USER || os.userInfo().username;
const LOCAL_APP_DATA = `C:\\users\\${winUser}\\AppData\\Local`;
const DOCUMENTS = `C:\\users\\${winUser}\\Documents`;

// Where the host looks for Edge first: C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe.
const EDGE = 'C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe';

// Puts the stand-in program in Edge's place (it records into the file named
// by KIVO_RECORD); gives back the function that takes it away again once
// no test uses it any more.
let edgeUsers = 0;
function installFakeEdge() {
  const exe = unixPath(EDGE);
  if (edgeUsers++ === 0) {
    fs.mkdirSync(path.dirname(exe), { recursive: true });
    fs.copyFileSync(HELPER, exe);
  }
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    if (--edgeUsers === 0) fs.rmSync(unixPath('C:\\Program Files (x86)\\Microsoft'), { recursive: true, force: true });
  };
}

// Under Wine every program the host starts keeps the host's standard error
// (Wine hands each new process its parent's Linux descriptor 2), so a host
// that has ended may leave its pipes open behind it, and with them the test
// file's process. Once the host has ended, its pipes are closed here if
// they have not closed by themselves within a moment (what was written
// before the end is read first).
function releaseStdioOnExit(proc) {
  if (!underWine) return;
  proc.once('exit', () => {
    const streams = [proc.stdout, proc.stderr].filter(Boolean);
    const timer = setTimeout(() => { for (const s of streams) s.destroy(); }, 2000);
    timer.unref();
  });
}

module.exports = {
  underWine, notUnderWine, unixPath, installFakeEdge, releaseStdioOnExit, HELPER, LOCAL_APP_DATA, DOCUMENTS, EDGE,
};
