// Loads web client scripts into one Node context that stands in for the
// page's global scope, so the pure parts of the client (formats, model,
// matching, report figures) are tested without a browser. Top-level `var`
// and function declarations become properties of the returned context, just
// as they become properties of `window` in the page.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.join(__dirname, '..', '..', 'web');

function loadWeb(files = ['model.js'], globals = {}) {
  const ctx = vm.createContext({
    console,
    Intl,
    setTimeout,
    clearTimeout,
    ...globals,
  });
  for (const f of files) {
    const code = fs.readFileSync(path.join(WEB, f), 'utf8');
    vm.runInContext(code, ctx, { filename: f });
  }
  return ctx;
}

// Runs an expression in the context, for names declared with let/const.
function evalIn(ctx, code) {
  return vm.runInContext(code, ctx);
}

// The record of changes of a document (a year file read back) as the
// program reads it: [moment in seconds, kind, ids, before, after] per entry.
let recordReader = null;
function aendringerAf(doc) {
  if (!recordReader) recordReader = loadWeb(['model.js']);
  return JSON.parse(JSON.stringify(recordReader.aendringPoster(doc)));
}

module.exports = { loadWeb, evalIn, WEB, aendringerAf };
