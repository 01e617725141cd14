// A reference year for the auditor package tests: receipts that exist, one
// used twice, one given with backslashes, one whose file is missing and one
// whose path points outside the receipt folder; an undated posting, an
// unknown account, a balance account with an opening amount, and texts that
// need escaping and quoting.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { loadWeb } = require('./web.js');

function revisorYear() {
  const model = loadWeb(['model.js']);
  const doc = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Foreningen Frem', cvr: '12345678', aar: 2024, bank: '1.000' })));
  doc.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  doc.konti.find((a) => a.nr === '9020').startsaldo = 25;
  const p = (id, bilag, dato, konto, modkonto, beloeb, momssats, tekst, vedhaeft) =>
    ({ id, bilag, dato, konto, modkonto, beloeb, momssats, tekst, ...(vedhaeft ? { vedhaeft } : {}) });
  doc.posteringer = [
    p(1, 1, '2024-01-10', '4010', 'Bank', 100, 0, 'Husleje januar', '2024/bilag-1.jpg'),
    p(2, 2, '2024-02-05', '1050', 'Bank', 1250, 25, 'Kiosk; "februar"', '2024/kvittering æøå.png'),
    p(3, 3, '2024-03-10', '4010', 'Bank', 200, 0, 'Husleje marts', '2024/bilag-1.jpg'),
    p(4, 10, '2024-03-10', '2010', 'Kasse', 1000.5, 0, 'Varer', '2024\\bilag-10.jpg'),
    p(5, 9, '2024-03-10', '9020', 'Bank', 50, 0, '<b>Udlæg</b> & co'),
    p(6, 4, '', '4130', 'Bank', 75, 0, 'Uden dato'),
    p(7, 5, '2024-04-01', '7777', 'Bank', 30, 0, 'Ukendt konto', '2024/findes-ikke.jpg'),
    p(8, 6, '2024-05-01', '4020', 'Bank', 40, 0, 'El', '../app.json'),
  ];
  return doc;
}

// The receipt images that exist, by receipt path, as small real pictures.
const RECEIPTS = { '2024/bilag-1.jpg': 'red', '2024/kvittering æøå.png': 'green', '2024/bilag-10.jpg': 'blue' };

// Writes the receipt images into dataDir/bilag; returns their bytes by path.
function writeReceipts(dataDir) {
  const out = {};
  for (const [rel, colour] of Object.entries(RECEIPTS)) {
    const full = path.join(dataDir, 'bilag', rel);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    execFileSync('/usr/bin/convert', ['-size', '24x16', 'xc:' + colour, full]);
    out[rel] = fs.readFileSync(full);
  }
  fs.writeFileSync(path.join(dataDir, 'app.json'), '{"aktivtAar": 2024}');
  return out;
}

module.exports = { revisorYear, writeReceipts, RECEIPTS };
