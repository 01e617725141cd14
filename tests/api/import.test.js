// POST /api/import/laes against the real binary: statement files as Danish
// banks export them (CSV, workbooks and ISO 20022 camt files), every refusal
// with its status and message, the body limit, and a ZIP bomb that must not
// make the host hold much memory.
'use strict';
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startHost, ROOT } = require('../lib/harness.js');

const FIXTURES = path.join(ROOT, 'tests', 'fixtures', 'import');
const fixture = (name) => fs.readFileSync(path.join(FIXTURES, name));

async function laes(host, body, { method = 'POST' } = {}) {
  const res = await fetch(host.base + '/api/import/laes', {
    method, body: method === 'GET' ? undefined : body,
    headers: { 'X-Token': host.token, 'Content-Type': 'application/octet-stream' },
  });
  return { status: res.status, type: res.headers.get('content-type'), text: await res.text() };
}

function listing(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name !== 'log.txt') out.push(path.relative(dir, p));
    }
  };
  walk(dir);
  return out.sort();
}

describe('statement reader route', () => {
  let host;
  const bombDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-bomb-'));
  const bombFile = path.join(bombDir, 'bombe.xlsx');
  before(async () => {
    // Made before the host starts, so no idle connection times out meanwhile.
    execFileSync('python3', [path.join(FIXTURES, 'make.py'), '--bomb', bombFile]);
    host = await startHost();
  });
  after(async () => {
    await host.stop();
    fs.rmSync(bombDir, { recursive: true, force: true });
  });

  test('bank files give their tables', async () => {
    const cases = [
      ['bank-windows1252.csv', [
        ['Dato', 'Tekst', 'Beløb', 'Saldo'],
        ['02-01-2024', 'Kontingent Søren Ærø', '1.234,56', '11.234,56'],
        ['05-01-2024', 'Hal-leje "Idrætshuset"; januar', '-2.500,00', '8.734,56'],
        ['08-01-2024', 'Gebyr €-overførsel', '-12,50', '8.722,06'],
        ['15-01-2024', 'MobilePay Åse Østergård', '150,00', '8.872,06'],
      ]],
      ['ind-ud-utf8-bom.csv', [
        ['Bogføringsdato', 'Rentedato', 'Tekst', 'Ind', 'Ud', 'Saldo'],
        ['2024-02-01', '2024-02-01', 'Tilskud fra kommunen', '5.000,00', '', '15.000,00'],
        ['2024-02-03', '2024-02-03', 'Køb af bolde – 10 stk.', '', '899,95', '14.100,05'],
        ['2024-02-10', '2024-02-10', 'Café-salg', '312,00', '', '14.412,05'],
      ]],
      ['unicode-tekst-utf16.txt', [['Dato', 'Tekst', 'Beløb'], ['03.03.2024', 'Æbler og pærer', '-45,50']]],
      ['kontoudtog.xlsx', [
        ['Bogført', 'Rentedato', 'Tekst', 'Beløb', 'Saldo'],
        ['2024-01-02', '2024-01-02', 'Kontingent Søren', '1234.56', '11234.56'],
        ['2024-01-05', '2024-01-05', 'Halleje januar', '-2500', '8734.56'],
        ['2024-01-31', '2024-01-31', 'Renter', '0.1', '8734.66'],
      ]],
    ];
    for (const [name, rows] of cases) {
      const r = await laes(host, fixture(name));
      assert.equal(r.status, 200, name + ': ' + r.text);
      assert.equal(r.type, 'application/json; charset=utf-8', name);
      assert.ok(r.text.endsWith('}\n'), name);
      assert.deepEqual(JSON.parse(r.text), { raekker: rows }, name);
    }
    // The file name plays no part: a CSV sent as if it were a workbook is CSV.
    const r = await laes(host, new Blob([fixture('bank-windows1252.csv')], { type: 'application/vnd.ms-excel' }));
    assert.equal(JSON.parse(r.text).raekker.length, 5);
  });

  test('refusals are plain Danish text with status 400 and store nothing', async () => {
    const before = listing(host.dataDir);
    const cases = [
      ['', 'Filen er tom'],
      [Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), 'Gammelt Excel-format (.xls). Åbn filen i Excel og gem den som .xlsx eller .csv'],
      ['%PDF-1.4\n%âãÏÓ', 'Det er en PDF. Hent kontoudtoget som CSV eller Excel i netbanken'],
      ['\r\n;;;\r\n  \r\n', 'Der blev ikke fundet nogen rækker i filen'],
      ['x;1\n'.repeat(20001), 'Filen har for mange rækker'],
      [Buffer.from('PK\x03\x04 ikke en zip'), 'Excel-filen kunne ikke åbnes'],
      [fixture('kontoudtog.xlsx').subarray(0, 1200), 'Excel-filen kunne ikke åbnes'],
    ];
    for (const [body, message] of cases) {
      const r = await laes(host, body);
      assert.equal(r.status, 400, message);
      assert.equal(r.type, 'text/plain; charset=utf-8', message);
      assert.equal(r.text, message + '\n');
    }
    const get = await laes(host, null, { method: 'GET' });
    assert.equal(get.status, 405);
    assert.equal(get.text, 'Method\n');
    assert.deepEqual(listing(host.dataDir), before);
  });

  test('ISO 20022 camt statements give their booked lines with the account, currency and balances', async () => {
    const camt = (name) => fixture(path.join('camt', name));
    const r = await laes(host, camt('camt053-v02-bban.xml'));
    assert.equal(r.status, 200, r.text);
    assert.equal(r.type, 'application/json; charset=utf-8');
    assert.ok(r.text.endsWith('}\n'));
    const saldi = [{ type: 'OPBD', dato: '2026-01-01', beloeb: '10000.00' }, { type: 'CLBD', dato: '2026-01-31', beloeb: '10360.05' }];
    assert.deepEqual(JSON.parse(r.text), {
      format: 'camt.053', konto: '95700001234567', valuta: 'DKK', udeladt: 1, saldi,
      kontoudtog: [{
        afvigelse: '', antal: 6, fra: 1, fraDato: '2026-01-01', id: '2026-01', konto: '95700001234567', saldi,
        tilDato: '2026-01-31', udeladt: 1, valuta: 'DKK',
      }],
      raekker: [
        ['Dato', 'Tekst', 'Modpart', 'Beløb', 'Reference'],
        ['2026-01-05', 'Kontingent 2026 – MobilePay overførsel', 'Jens Hansen', '150.00', 'MP-1'],
        ['2026-01-05', 'Kontingent 2026 – MobilePay overførsel', 'Åse Østergård', '150.00', 'MP-2'],
        ['2026-01-05', 'Kontingent 2026 (Lise) – MobilePay overførsel', 'Lise Berg', '150.00', 'MP-3'],
        ['2026-01-08', 'Faktura 2026-017 – Hal-leje januar', 'Idrætshuset A/S', '-1250.00', '2026010800002'],
        // A debit taken back comes as CRDT with RvslInd true (ISO 20022):
        // money in, marked, with the party of the payment taken back.
        ['2026-01-09', 'Tilbageførsel: Hal-leje januar', 'Idrætshuset A/S', '1250.00', '2026010900003'],
        ['2026-01-12', '+71<000004711234567 – Betalingsservice', 'Forsikring & Pension', '-89.95', '2026011200004'],
      ],
    });
    // Keys in byte order and <, >, & escaped, as in every other reply.
    assert.ok(r.text.startsWith('{"format":"camt.053","konto":'), r.text.slice(0, 40));
    assert.ok(r.text.includes('"kontoudtog":[{"afvigelse":"","antal":6,"fra":1,"fraDato":"2026-01-01","id":"2026-01",' +
      '"konto":"95700001234567","saldi":[{'), r.text);
    assert.ok(r.text.includes('}],"tilDato":"2026-01-31","udeladt":1,"valuta":"DKK"}],"raekker":'), r.text);
    assert.ok(r.text.includes('"+71\\u003c000004711234567'));

    const cases = [
      ['camt053-v08-iban-prefiks.xml', 'camt.053', 'DK5000400440116243', 3],
      ['camt053-v13-status-kode.xml', 'camt.053', 'DK2520000123456789', 1],
      ['camt052-intradag.xml', 'camt.052', '53410001122334', 1],
      ['camt054-advis.xml', 'camt.054', 'DK5000400440116243', 1],
    ];
    for (const [name, format, konto, lines] of cases) {
      const got = await laes(host, camt(name));
      assert.equal(got.status, 200, name + ': ' + got.text);
      const body = JSON.parse(got.text);
      assert.equal(body.format, format, name);
      assert.equal(body.konto, konto, name);
      assert.equal(body.raekker.length, 1 + lines, name);
    }
    const latin1 = JSON.parse((await laes(host, camt('camt053-latin1.xml'))).text);
    assert.deepEqual(latin1.raekker[1], ['2026-02-03', 'Støttebidrag fra Æblegården – Overførsel', 'Søren Ærø Åberg', '450.50', 'L-1']);

    // Each statement of a file with its account, currency, period, lines and
    // whether its balances add up: [konto, valuta, fraDato, tilDato, fra, antal, afvigelse].
    const statements = [
      ['camt053-to-konti.xml', [
        ['95700001234567', 'DKK', '2026-01-01', '2026-01-31', 1, 1, ''],
        ['95700009999999', 'EUR', '2026-01-01', '2026-01-31', 2, 1, '']]],
      // Only value dates, a statement a day, each adding up; the first
      // gives its own period.
      ['camt053-kun-valoerdato.xml', [
        ['000123456789', 'USD', '2026-02-28', '2026-03-02', 1, 2, ''],
        ['000123456789', 'USD', '2026-03-03', '2026-03-03', 3, 1, ''],
        ['000123456789', 'USD', '2026-03-04', '2026-03-04', 4, 2, '']]],
      // Reversals in the direction their CdtDbtInd gives make the bank's
      // closing balance.
      ['camt053-tilbagefoersler.xml', [['DK5000400440116243', 'DKK', '2026-02-01', '2026-02-28', 1, 7, '']]],
      // Balances that do not add up: the lines are read, and the difference
      // comes with them.
      ['camt053-valoer-naeste-dag.xml', [['95700001234567', 'DKK', '2026-01-01', '2026-01-31', 1, 3,
        'Kontoudtoget stemmer ikke: primo 2.000,00 + posteringer 310,00 = 2.310,00, men ultimo er 2.110,00 (forskel 200,00).']]],
      ['camt053-stemmer-ikke.xml', [['95700001234567', 'DKK', '2026-01-01', '2026-01-31', 1, 1,
        'Kontoudtoget stemmer ikke: primo 1.000,00 + posteringer 250,00 = 1.250,00, men ultimo er 1.200,00 (forskel 50,00).']]],
    ];
    for (const [name, want] of statements) {
      const got = await laes(host, camt(name));
      assert.equal(got.status, 200, name + ': ' + got.text);
      const body = JSON.parse(got.text);
      assert.deepEqual(body.kontoudtog.map((k) => [k.konto, k.valuta, k.fraDato, k.tilDato, k.fra, k.antal, k.afvigelse]), want, name);
      // The top level keeps the first statement's account, currency and balances.
      assert.equal(body.konto, want[0][0], name);
      assert.deepEqual(body.saldi, body.kontoudtog[0].saldi, name);
    }

    // The reading rules on the lines: reversals, value dates, free text cut
    // at 35 characters.
    const rows = [
      ['camt053-tilbagefoersler.xml', [
        ['2026-02-02', 'Porto', 'PostNord', '-21.53', 'T-1'],
        ['2026-02-03', 'Tilbageførsel: Porto', 'PostNord', '21.53', 'T-2'],
        ['2026-02-04', 'Kontingent', 'Anna Holm', '150.00', 'T-3a'],
        ['2026-02-04', 'Kontingent', 'Bo Lund', '150.00', 'T-3b'],
        ['2026-02-05', 'Tilbageførsel: Kontingent – Returneret', 'Anna Holm', '-150.00', 'T-4a'],
        ['2026-02-05', 'Tilbageførsel: Kontingent – Returneret', 'Bo Lund', '-150.00', 'T-4b'],
        ['2026-02-06', 'Gebyr', 'Danske Bank', '-12.00', 'T-5']]],
      // A returned payment of 500,00 is 500,00 back in, not 500,00 more out.
      ['camt054-tilbagefoersel.xml', [
        ['2026-03-10', 'Faktura 4411', 'Sportigan ApS', '-500.00', 'RET-1'],
        ['2026-03-11', 'Tilbageførsel: Faktura 4411 – Betaling returneret', 'Sportigan ApS', '500.00', 'RET-2']]],
      ['camt053-kun-valoerdato.xml', [
        ['2026-03-02', 'Grant 2026', 'City Foundation', '1500.00', 'US-1'],
        ['2026-03-02', 'Card purchase', 'Office Depot', '-49.99', 'US-2'],
        ['2026-03-03', 'Service fee', '', '-25.00', 'US-3'],
        ['2026-03-04', 'Donation', 'J. Smith', '100.00', 'US-4'],
        ['2026-03-04', 'Rounding', '', '-0.01', 'US-5']]],
      ['camt053-fritekst-35.xml', [
        ['2026-04-01', 'Træningslejr i Vejle for hold på max 35 spillere', 'Giver', '100.00', 'U-1'],
        ['2026-04-02', 'Kontingent for foråret 2026, senior og junior', 'Giver', '200.00', 'U-2'],
        ['2026-04-03', 'Tilskud fra kommune til nyt tag på klubhuset', 'Giver', '300.00', 'U-3'],
        ['2026-04-04', 'Leje af bane 3 og 4, uge 14 til 17. Tak for lån', 'Giver', '400.00', 'U-4'],
        ['2026-04-05', 'Betaling for bolde og net til udebanen', 'Giver', '500.00', 'U-5'],
        ['2026-04-06', 'Støtte fra Ærø Sparekasse og Åbenråfonden', 'Giver', '600.00', 'U-6']]],
    ];
    for (const [name, want] of rows) {
      const got = await laes(host, camt(name));
      assert.equal(got.status, 200, name + ': ' + got.text);
      assert.deepEqual(JSON.parse(got.text).raekker.slice(1), want, name);
    }

    // A CSV whose first cell begins with "<" is still a CSV.
    const csv = await laes(host, '<Dato>;Tekst\n02-01-2026;Kontingent\n');
    assert.equal(csv.text, '{"raekker":[["\\u003cDato\\u003e","Tekst"],["02-01-2026","Kontingent"]]}\n');
  });

  test('camt refusals are plain Danish text with status 400 and store nothing', async () => {
    const before = listing(host.dataDir);
    const camt = (name) => fixture(path.join('camt', name));
    const cases = [
      [camt('camt053-samlepost-stemmer-ikke.xml'),
        'Transaktionerne i posteringen B-7 stemmer ikke med posteringen: de giver i alt 150,00, men posteringen er på 200,00'],
      [camt('camt053-doctype.xml'),
        'Kontoudtoget indeholder en dokumenttype (<!DOCTYPE …>) og måske egne entiteter; den slags XML læses ikke'],
      [camt('camt053-windows1252.xml'),
        'Kontoudtoget er skrevet i tegnsættet windows-1252, som ikke kan læses; kun UTF-8 og ISO-8859-1 kan læses'],
      [camt('camt053-utf16-uden-erklaering.xml'),
        'Kontoudtoget er skrevet i tegnsættet UTF-16, som ikke kan læses; kun UTF-8 og ISO-8859-1 kan læses'],
      ['<?xml version="1.0"?><rss><channel/></rss>',
        'XML-filen er ikke et kontoudtog i ISO 20022-format (camt.052, camt.053 eller camt.054)'],
      [camt('camt053-v02-bban.xml').subarray(0, 900), 'Kontoudtoget kan ikke læses: XML-filen har en fejl i linje 9'],
    ];
    for (const [body, message] of cases) {
      const r = await laes(host, body);
      assert.equal(r.status, 400, message);
      assert.equal(r.type, 'text/plain; charset=utf-8', message);
      assert.equal(r.text, message + '\n');
    }
    assert.deepEqual(listing(host.dataDir), before);
  });

  test('a body of 30 MiB is read whole, one byte more is refused, not cut', async () => {
    const limit = 31457280;
    const whole = Buffer.alloc(limit, 'x');
    const r = await laes(host, whole);
    assert.equal(r.status, 200);
    assert.equal(JSON.parse(r.text).raekker[0][0].length, limit);
    const over = Buffer.alloc(limit + 1, 'x');
    const refused = await laes(host, over);
    assert.equal(refused.status, 400);
    assert.equal(refused.text, 'Filen er for stor (over 30 MB)\n');
    // The connection and the host are fine afterwards.
    assert.equal((await laes(host, 'a;b\n')).text, '{"raekker":[["a","b"]]}\n');
  });

  test('a ZIP bomb is read under the part limit while the host stays well under 1 GiB', async () => {
    // Shared strings and sheet each inflate to 232 MiB from a file of about
    // a megabyte; the reader takes 200 MiB of the strings and stops the sheet
    // at its 20,001st row.
    const bomb = fs.readFileSync(bombFile);
    assert.ok(bomb.length < 2 * 1024 * 1024, 'the bomb is small on disk');
    const r = await laes(host, bomb);
    assert.equal(r.status, 400);
    assert.equal(r.text, 'Filen har for mange rækker\n');
    const status = fs.readFileSync(`/proc/${host.proc.pid}/status`, 'utf8');
    const peakKiB = Number(status.match(/^VmHWM:\s+(\d+)/m)[1]);
    console.log(`peak resident memory of the host after the bomb: ${Math.round(peakKiB / 1024)} MiB`);
    assert.ok(peakKiB < 640 * 1024, `peak ${peakKiB} KiB`);
  });
});
