// The record of changes, the closed period and the undo of an import, on
// the pure model: what each change writes, how the versions of a posting
// and a deleted posting are read back, what a lock refuses, and which
// postings an undo takes back and which it leaves.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const plain = (x) => JSON.parse(JSON.stringify(x));

// A page's scripts with a clock that moves one minute per change, starting
// 5 March 2026 10.00.00 local time.
function page() {
  const w = loadWeb(['model.js', 'bilag.js', 'import_model.js', 'faktura_model.js', 'aendringer.js']);
  let t = new Date(2026, 2, 5, 10, 0, 0).getTime();
  w.aendringUr = () => { const now = t; t += 60000; return now; };
  w.D = plain(w.newDocument({ forening: 'Klubben', aar: 2026, bank: '1.000' }));
  w.ver++;
  return w;
}

const P = (id, dato, konto, beloeb, tekst) => ({ id, bilag: id, dato, konto, modkonto: 'Bank', beloeb, momssats: 0, tekst });

test("the journal's booking, correction and deletion change the year and record themselves", () => {
  const w = page();
  const D = w.D;
  // A transfer booked, then corrected into a posting on an account: the
  // receiving account goes, and only what changed is recorded.
  const p = w.bogfoerPostering({ bilag: 1, dato: '2026-03-01', konto: '', modkonto: 'Kasse', beloeb: 500, momssats: 0, tekst: 'Til bank', tilLikvid: 'Bank' });
  assert.equal(p.id, 1);
  assert.equal(D.posteringer[0], p);
  w.retPostering(p, { bilag: 1, dato: '2026-03-01', konto: '4010', modkonto: 'Kasse', beloeb: 500, momssats: 0, tekst: 'Til bank' });
  assert.equal('tilLikvid' in p, false);
  w.retPostering(p, { bilag: 1, dato: '2026-03-01', konto: '4010', modkonto: 'Kasse', beloeb: 500, momssats: 0, tekst: 'Til bank' });
  const whole = plain(p);
  assert.equal(w.sletPostering(p), true);
  assert.equal(w.sletPostering(p), false, 'a posting gone already is not deleted twice');
  assert.deepEqual(D.posteringer, []);
  const lines = D.aendringer.split('\n').map((l) => l.replace(/^\d+ /, ''));
  assert.deepEqual(lines, [
    'ny 1',
    'ret 1 [{"konto":"","tilLikvid":"Bank"},{"konto":"4010","tilLikvid":null}]',
    'slet 1 [' + JSON.stringify(whole) + ']',
  ]);
});

test('a booking, a correction and a deletion: compact entries, versions and the deleted posting read back', () => {
  const w = page();
  const D = w.D;
  assert.equal(D.aendringer, undefined, 'a document starts its record at its first change');
  D.posteringer.push(P(1, '2026-03-01', '4010', 100, 'Husleje'));
  w.noterAendring(D, 'ny', 1);
  D.posteringer.push(P(2, '2026-03-02', '1010', 50, 'Kontingent'));
  w.noterAendring(D, 'ny', 2);
  // Corrected twice: the amount, then the text and account.
  const p1 = D.posteringer[0];
  let before = plain(p1);
  p1.beloeb = 120;
  let d = w.posteringForskel(before, p1);
  w.noterAendring(D, 'ret', 1, d.foer, d.efter);
  before = plain(p1);
  p1.tekst = 'Husleje marts';
  p1.konto = '4020';
  d = w.posteringForskel(before, p1);
  w.noterAendring(D, 'ret', 1, d.foer, d.efter);
  assert.equal(w.posteringForskel(plain(p1), p1), null, 'nothing changed, nothing to record');
  // Deleted.
  const p2 = D.posteringer.pop();
  w.noterAendring(D, 'slet', 2, plain(p2));

  const t0 = Math.floor(new Date(2026, 2, 5, 10, 0, 0).getTime() / 1000);
  // The year file holds the record as one text, an entry a line: the first
  // moment whole, each later one as the step from the one before.
  assert.equal(D.aendringer, [
    t0 + ' ny 1',
    '60 ny 2',
    '60 ret 1 [{"beloeb":100},{"beloeb":120}]',
    '60 ret 1 [{"konto":"4010","tekst":"Husleje"},{"konto":"4020","tekst":"Husleje marts"}]',
    '60 slet 2 [' + JSON.stringify(P(2, '2026-03-02', '1010', 50, 'Kontingent')) + ']',
  ].join('\n'));
  // Read back, each with its moment.
  assert.deepEqual(plain(w.aendringPoster(D)), [
    [t0, 'ny', 1],
    [t0 + 60, 'ny', 2],
    [t0 + 120, 'ret', 1, { beloeb: 100 }, { beloeb: 120 }],
    [t0 + 180, 'ret', 1, { konto: '4010', tekst: 'Husleje' }, { konto: '4020', tekst: 'Husleje marts' }],
    [t0 + 240, 'slet', 2, P(2, '2026-03-02', '1010', 50, 'Kontingent')],
  ]);
  // The versions of posting 1, oldest first, as the dialog shows them.
  assert.deepEqual(plain(w.posteringVersioner(D, 1).map((v) => [w.aendringTid(v.tid), v.art, v.p.konto, v.p.beloeb, v.p.tekst])), [
    ['05.03.2026 10.00.00', 'ny', '4010', 100, 'Husleje'],
    ['05.03.2026 10.02.00', 'ret', '4010', 120, 'Husleje'],
    ['05.03.2026 10.03.00', 'ret', '4020', 120, 'Husleje marts'],
  ]);
  // The file: one row per entry, postings named by voucher and date, the
  // deleted posting whole and the corrections' before and after in words.
  const rows = w.aendringCsvRows(D).map((r) => r.map((c) => (typeof c === 'number' ? w.fmt(c) : c)));
  const rent = 'Konto: 4010 · Husleje; Modkonto: Bank; Beløb: 100,00; Tekst: Husleje';
  const fee = 'Konto: 1010 · Kontingenter; Modkonto: Bank; Beløb: 50,00; Tekst: Kontingent';
  assert.deepEqual(plain(rows), [
    ['Tidspunkt', 'Handling', 'Posteringer', 'Bilag', 'Dato', 'Beløb', 'Beskrivelse', 'Før', 'Efter'],
    ['05.03.2026 10.00.00', 'Bogført', 'bilag 1 (01.03.2026)', '1', '01.03.2026', '100,00', rent, '', ''],
    ['05.03.2026 10.01.00', 'Bogført', 'bilag 2 (02.03.2026)', '2', '02.03.2026', '50,00', fee, '', ''],
    ['05.03.2026 10.02.00', 'Rettet', 'bilag 1 (01.03.2026)', '1', '01.03.2026', '120,00', 'Beløb: 100,00 → 120,00', 'Beløb: 100,00', 'Beløb: 120,00'],
    ['05.03.2026 10.03.00', 'Rettet', 'bilag 1 (01.03.2026)', '1', '01.03.2026', '120,00',
      'Konto: 4010 · Husleje → 4020 · El, vand og varme; Tekst: Husleje → Husleje marts',
      'Konto: 4010 · Husleje; Tekst: Husleje', 'Konto: 4020 · El, vand og varme; Tekst: Husleje marts'],
    ['05.03.2026 10.04.00', 'Slettet', 'bilag 2 (02.03.2026)', '2', '02.03.2026', '50,00', fee, 'bilag 2 (02.03.2026): ' + fee, ''],
  ]);
  // A posting of an older file that took the freed id 2 has a history of its own.
  D.posteringer.push(P(2, '2026-03-09', '1020', 10, 'Gave'));
  w.noterAendring(D, 'ny', 2);
  assert.deepEqual(plain(w.posteringVersioner(D, 2).map((v) => v.p.tekst)), ['Gave']);
});

test('the record is never thrown away: odd ids and a broken value are kept', () => {
  const w = page();
  // (Another document put in a year's place keeps the record of both: the
  // host's restore does that, tested with the host.)
  // Ids that are no whole numbers, and a list of one, come back as they went in.
  const odd = { aendringer: '' };
  w.noterAendring(odd, 'slet', 'x 1', { id: 'x 1' });
  w.noterAendring(odd, 'import', [7]);
  w.noterAendring(odd, 'import', [8, 9]);
  assert.deepEqual(plain(w.aendringPoster(odd).map((e) => e.slice(1))), [['slet', 'x 1', { id: 'x 1' }], ['import', [7]], ['import', [8, 9]]]);
  // A record that is no text is kept aside, and a new one starts.
  const broken = { aendringer: [[1, 'ny', 1]] };
  w.noterAendring(broken, 'laas', null, null, '2026-03-31');
  assert.deepEqual(plain(broken.aendringerUlaeselig), [[1, 'ny', 1]]);
  assert.deepEqual(plain(w.aendringPoster(broken).map((e) => e.slice(1))), [['laas', null, null, '2026-03-31']]);
});

test('the closed period refuses in Danish, and the auditor package is older than a later change', () => {
  const w = page();
  const D = w.D;
  assert.equal(w.erLaast(D, '2026-01-01'), false);
  D.settings.laastTil = '2026-03-31';
  assert.deepEqual([w.erLaast(D, '2026-03-31'), w.erLaast(D, '2026-04-01'), w.erLaast(D, '')], [true, false, false]);
  assert.equal(w.laastFejl(D, 'posteringen kan ikke slettes'),
    'Regnskabet er låst til og med 31.03.2026, så posteringen kan ikke slettes.');
  assert.equal(w.fakBetalingsdatoFejl('2026-03-15'),
    'Regnskabet er låst til og med 31.03.2026, så der kan ikke bogføres en betaling på den dato.');
  assert.equal(w.fakBetalingsdatoFejl('2026-04-15'), null);
  const f = { nr: 3, betalt: { dato: '2026-02-01', ids: [] } };
  assert.equal(w.fakFortrydFejl(f), 'Regnskabet er låst til og med 31.03.2026, så betalingen kan ikke fortrydes.');
  // A new year starts without the old year's lock or record.
  w.noterAendring(D, 'ny', 1);
  const ny = w.newYearDoc(D);
  assert.deepEqual([ny.settings.laastTil, ny.aendringer], [undefined, undefined]);

  assert.equal(w.revisorpakkeForaeldet(D), null, 'no package yet');
  w.noterAendring(D, 'revisorpakke', null, null, { fil: 'P.zip' });
  assert.equal(w.revisorpakkeForaeldet(D), null, 'nothing changed since');
  w.noterAendring(D, 'laas', null, '2026-03-31', '2026-12-31');
  assert.equal(w.revisorpakkeForaeldet(D), null, 'a lock changes no figure');
  w.noterAendring(D, 'ret', 1, { tekst: 'a' }, { tekst: 'b' });
  const tider = w.aendringPoster(D).map((e) => e[0]);
  assert.deepEqual(plain(w.revisorpakkeForaeldet(D)), { pakke: tider.at(-3), aendring: tider.at(-1) });
  assert.equal(tider.at(-1) - tider.at(-3), 120);
  // Read from the lines' heads alone (a year just opened), the same answer
  // at every step.
  const linjer = D.aendringer.split('\n');
  for (let n = 1; n <= linjer.length; n++) {
    const doc = { aendringer: linjer.slice(0, n).join('\n') };
    w.aendringPoster(doc);  // read whole, so the entries are at hand
    assert.deepEqual(plain(w.revisorpakkeForaeldetAf(doc.aendringer)), plain(w.revisorpakkeForaeldet(doc)), String(n));
  }
});

test('an import in the closed period skips its lines; the import is recorded and taken back except what changed since', () => {
  const w = page();
  const D = w.D;
  D.settings.laastTil = '2026-01-31';
  const table = [['Dato', 'Tekst', 'Beløb'], ['15.01.2026', 'Gebyr januar', '-10,00'], ['03.02.2026', 'Kontingent Hansen', '300,00'],
    ['04.02.2026', 'Kontingent Jensen', '300,00'], ['05.02.2026', 'Husleje februar', '-2.000,00']];
  const imp = { rows: table, file: 'februar.csv', map: w.detectMapping(table), lik: 'Bank', filter: 'alle' };
  w.buildImportLines(imp);
  assert.deepEqual(plain(imp.lines.map((l) => [l.tekst, l.status, l.on])), [
    ['Gebyr januar', 'laast', false], ['Kontingent Hansen', 'ok', true], ['Kontingent Jensen', 'ok', true], ['Husleje februar', 'ok', true],
  ]);
  imp.lines[0].on = true; // ticked by hand all the same: still skipped, and counted
  imp.lines[0].konto = '4610';
  imp.lines[3].konto = '4010';
  const plan = w.impPlan(imp);
  assert.deepEqual([plan.book.length, plan.laast], [3, 1]);
  assert.equal(w.bookImport(imp), 3);
  assert.deepEqual(plain(w.aendringPoster(D).at(-1).slice(1)), ['import', [1, 2, 3], null, { fil: 'februar.csv', linjer: 3, likvid: 'Bank' }]);

  // Posting 2 is corrected afterwards, posting 3 is deleted in the journal.
  const p2 = D.posteringer[1];
  const before = plain(p2);
  p2.tekst = 'Kontingent J. Jensen';
  const d = w.posteringForskel(before, p2);
  w.noterAendring(D, 'ret', 2, d.foer, d.efter);
  const p3 = D.posteringer.pop();
  w.noterAendring(D, 'slet', 3, plain(p3));
  w.ver++;

  const list = w.impTidligere(D);
  assert.deepEqual(plain(list.map((x) => [x.fil, x.ids, x.fortrudt])), [['februar.csv', [1, 2, 3], false]]);
  const fp = w.impFortrydPlan(D, list[0].nr);
  assert.deepEqual(plain([fp.slet.map((p) => p.id), fp.rettet.map((p) => p.id), fp.laast.length, fp.vaek]), [[1], [2], 0, 1]);
  w.impFortryd(list[0].nr);
  w.ver++;
  assert.deepEqual(plain(D.posteringer.map((p) => p.tekst)), ['Kontingent J. Jensen']);
  assert.deepEqual(plain(w.aendringPoster(D).at(-1).slice(1)), ['importFortryd', [1],
    [{ id: 1, bilag: 1, dato: '2026-02-03', konto: '1010', modkonto: 'Bank', beloeb: 300, momssats: 0, tekst: 'Kontingent Hansen', kilde: 'bank' }],
    { import: list[0].nr, fil: 'februar.csv', rettet: [2], laast: [] }]);
  assert.equal(w.impTidligere(D)[0].fortrudt, true);
  // The statement again: the lines taken back are new again.
  const again = { rows: table, file: 'februar.csv', map: w.detectMapping(table), lik: 'Bank', filter: 'alle' };
  w.buildImportLines(again);
  assert.deepEqual(plain(again.lines.map((l) => l.status)), ['laast', 'ok', 'dub', 'ok']);
});

test('a voucher number or id is never given twice: not after a deletion, nor after a voucher corrected away', () => {
  const w = page();
  const D = w.D;
  D.settings.startBilag = 17;
  const rec = (bilag, dato, konto, beloeb, tekst) => ({ bilag, dato, konto, modkonto: 'Bank', beloeb, momssats: 0, tekst });
  const hal = w.bogfoerPostering(rec(w.nextBilag(), '2026-04-10', '4010', 800, 'Hal-leje april'));
  assert.deepEqual([hal.id, hal.bilag], [1, 17]);
  w.sletPostering(hal);
  assert.deepEqual([w.nextBilag(), w.nextId()], [18, 2], 'above the deleted posting');
  const ny = w.bogfoerPostering(rec(w.nextBilag(), '2026-04-12', '1010', 300, 'Kontingent'));
  assert.deepEqual([ny.id, ny.bilag], [2, 18]);
  // A voucher typed as 40 and corrected to 19: 40 was used all the same.
  const typo = w.bogfoerPostering(rec(40, '2026-04-13', '4010', 75, 'Gebyr'));
  w.retPostering(typo, rec(19, '2026-04-13', '4010', 75, 'Gebyr'));
  assert.deepEqual([w.nextBilag(), w.nextId()], [41, 4]);
  // The year file read back (a new object, the same record text) says the same.
  w.D = JSON.parse(JSON.stringify(D));
  w.ver++;
  assert.deepEqual([w.nextBilag(), w.nextId()], [41, 4]);
  // A file from before the record starts above its highest posting.
  delete w.D.aendringer;
  assert.deepEqual([w.nextBilag(), w.nextId()], [20, 4]);
});

test('voucher 17 deleted, then its line imported, undone and imported again: every voucher and id once, named by voucher and date', () => {
  const w = page();
  const D = w.D;
  D.settings.startBilag = 17;
  const hal = w.bogfoerPostering({ bilag: w.nextBilag(), dato: '2026-04-10', konto: '4010', modkonto: 'Bank', beloeb: 800, momssats: 0, tekst: 'Hal-leje april' });
  w.sletPostering(hal);
  w.ver++;
  const table = [['Dato', 'Tekst', 'Beløb'], ['03.05.2026', 'Kontingent Jensen', '300,00']];
  const importer = () => {
    const imp = { rows: table, file: 'maj.csv', map: w.detectMapping(table), lik: 'Bank', filter: 'alle' };
    w.buildImportLines(imp);
    assert.equal(w.bookImport(imp), 1);
    w.ver++;
    return D.posteringer.at(-1);
  };
  const first = importer();
  w.impFortryd(w.impTidligere(D)[0].nr);
  w.ver++;
  const again = importer();
  assert.deepEqual([first.bilag, first.id, again.bilag, again.id], [18, 2, 19, 3]);
  assert.deepEqual(plain(D.posteringer.map((p) => [p.id, p.bilag, p.tekst])), [[3, 19, 'Kontingent Jensen']]);
  const rows = w.aendringCsvRows(D).slice(1);
  assert.deepEqual(plain(rows.map((r) => [r[1], r[2]])), [
    ['Bogført', 'bilag 17 (10.04.2026)'],
    ['Slettet', 'bilag 17 (10.04.2026)'],
    ['Bankimport', 'bilag 18 (03.05.2026)'],
    ['Import fortrudt', 'bilag 18 (03.05.2026)'],
    ['Bankimport', 'bilag 19 (03.05.2026)'],
  ]);
  // Each id of the record belongs to one posting only.
  assert.deepEqual(plain(w.aendringPoster(D).map((e) => e[2])), [1, 1, [2], [2], [3]]);
  assert.equal(rows[3][7], 'bilag 18 (03.05.2026): Konto: 1010 · Kontingenter; Modkonto: Bank; Beløb: 300,00; Tekst: Kontingent Jensen');
  assert.equal(rows[3][8], 'Fil: maj.csv');
});

test('every kind of entry reads as words: the chart, the settings, invoices, balances, the lock and the bank, never JSON', () => {
  const w = page();
  const D = w.D;
  D.posteringer.push({ id: 5, bilag: 17, dato: '2026-03-06', konto: '4010', modkonto: 'Bank', beloeb: 1200, momssats: 0, tekst: 'Husleje' });
  D.konti.push({ nr: '9030', navn: 'Depositum hal', gruppe: 'BAL', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0, side: 'Aktiv' });
  const afvigelse = 'Kontoudtoget stemmer ikke: primo 1.000,00 + posteringer 250,00 = 1.250,00, men ultimo er 1.200,00 (forskel 50,00).';
  const konto = { nr: '9030', navn: 'Depositum', gruppe: 'BAL', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 };
  const cases = [
    // [art, ids, foer, efter], description, before, after
    [['ret', 5, { beloeb: 1100, dato: '2026-03-05' }, { beloeb: 1200, dato: '2026-03-06' }],
      'Beløb: 1.100,00 → 1.200,00; Dato: 05.03.2026 → 06.03.2026', 'Beløb: 1.100,00; Dato: 05.03.2026', 'Beløb: 1.200,00; Dato: 06.03.2026'],
    [['kontoNy', null, null, konto],
      'Konto 9030 · Depositum · Gruppe: Balancekonti; Type: Udgift; Momskode: Ingen moms; Startsaldo: 0,00', '',
      'Nummer: 9030; Navn: Depositum; Gruppe: Balancekonti; Type: Udgift; Momskode: Ingen moms; Startsaldo: 0,00'],
    [['kontoRet', null, { nr: '9030', navn: 'Depositum' }, { nr: '9030', navn: 'Depositum hal' }],
      'Konto 9030 · Depositum hal · Navn: Depositum → Depositum hal', 'Nummer: 9030; Navn: Depositum', 'Nummer: 9030; Navn: Depositum hal'],
    [['kontoRet', null, { nr: '9030', side: null }, { nr: '9030', side: 'Aktiv' }],
      'Konto 9030 · Depositum hal · Side: efter saldo → Aktiv', 'Nummer: 9030; Side: efter saldo', 'Nummer: 9030; Side: Aktiv'],
    [['kontoRet', null, { nr: '4010' }, { nr: '4011' }], 'Konto 4011 · Nummer: 4010 → 4011', 'Nummer: 4010', 'Nummer: 4011'],
    [['kontoRet', null, { navn: 'Kasse' }, { navn: 'Kassen' }], 'Likvid konto · Navn: Kasse → Kassen', 'Navn: Kasse', 'Navn: Kassen'],
    [['kontoSlet', null, { nr: '4120', navn: 'Gaver og blomster', gruppe: 'KKO', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 }, null],
      'Konto 4120 · Gaver og blomster · Gruppe: Faste omkostninger; Type: Udgift; Momskode: Ingen moms; Startsaldo: 0,00',
      'Nummer: 4120; Navn: Gaver og blomster; Gruppe: Faste omkostninger; Type: Udgift; Momskode: Ingen moms; Startsaldo: 0,00', ''],
    [['indstilling', null, { forening: 'Roklubben', cvr: '' }, { forening: 'Roklubben Frem', cvr: '29403473' }],
      'Foreningens navn: Roklubben → Roklubben Frem; CVR-nummer: – → 29403473',
      'Foreningens navn: Roklubben; CVR-nummer: –', 'Foreningens navn: Roklubben Frem; CVR-nummer: 29403473'],
    [['indstilling', null, { momsafregningKonto: '9010' }, { momsafregningKonto: '' }],
      'Momsafregning bogføres på: 9010 · Momsafregning → ingen konto',
      'Momsafregning bogføres på: 9010 · Momsafregning', 'Momsafregning bogføres på: ingen konto'],
    [['primo', null, { Bank: 1000, 9020: 0 }, { Bank: 1250.5, 9020: 300 }],
      '9020 · Udlæg og mellemregning: 0,00 → 300,00; Bank: 1.000,00 → 1.250,50',
      '9020 · Udlæg og mellemregning: 0,00; Bank: 1.000,00', '9020 · Udlæg og mellemregning: 300,00; Bank: 1.250,50'],
    [['overfoer', null, { Bank: 900 }, { fra: 2025, noegler: ['L:Bank', 'K:9020', 'M'] }],
      'Fra 2025: Bank, 9020 · Udlæg og mellemregning, Skyldig moms', 'Bank: 900,00',
      'Fra: 2025; Overført: Bank, 9020 · Udlæg og mellemregning, Skyldig moms'],
    [['laas', null, null, '2026-03-31'], 'Låst til og med: intet → 31.03.2026', 'Låst til og med: intet', 'Låst til og med: 31.03.2026'],
    [['importAfvigelse', [5], null, { fil: 'skæv.xml', konto: 'DK1111', likvid: 'Bank', linjer: 1, afvigelse }],
      'Fil “skæv.xml” · bankkonto DK1111 · 1 postering på Bank · ' + afvigelse, '',
      'Fil: skæv.xml; Bankkonto: DK1111; Likvid konto: Bank; Linjer: 1; Bankens besked: ' + afvigelse],
    [['fakturaNy', null, null, { nr: 5, dato: '2026-03-05', kunde: 'Jensen', beloeb: 1250 }],
      'Faktura 5 · 05.03.2026 · Jensen · 1.250,00 kr.', '', 'Nummer: 5; Dato: 05.03.2026; Kunde: Jensen; Beløb: 1.250,00'],
    [['fakturaRet', null, { nr: 5, 'linjer.1.pris': 1250, 'kunde.navn': 'Jensen' }, { nr: 5, 'linjer.1.pris': 1500, 'kunde.navn': 'Jensens VVS' }],
      'Faktura 5 · Linje 1, pris: 1.250,00 → 1.500,00; Kundens navn: Jensen → Jensens VVS',
      'Nummer: 5; Linje 1, pris: 1.250,00; Kundens navn: Jensen', 'Nummer: 5; Linje 1, pris: 1.500,00; Kundens navn: Jensens VVS'],
    [['fakturaUdskrevet', null, null, { nr: 5, dato: '2026-03-05', kunde: 'Jensen', beloeb: 1500, udskrevet: '2026-03-07' }],
      'Faktura 5 · 05.03.2026 · Jensen · 1.500,00 kr.', '', 'Nummer: 5; Dato: 05.03.2026; Kunde: Jensen; Beløb: 1.500,00; Udskrevet: 07.03.2026'],
  ];
  for (const [[art, ids, foer, efter]] of cases) w.noterAendring(D, art, ids, foer, efter);
  const rows = w.aendringCsvRows(D).slice(1);
  assert.deepEqual(plain(rows.map((r) => [r[6], r[7], r[8]])), cases.map((c) => c.slice(1)));
  for (const r of rows) {
    assert.ok(Object.values(w.AENDRING_ART).includes(r[1]), 'a Danish name for ' + r[1]);
    for (const cell of r) assert.doesNotMatch(String(cell), /[{}[\]"]/, 'no JSON: ' + cell);
  }
  assert.equal(rows[0][2], 'bilag 17 (06.03.2026)');
});

test('a booking before a liquid account was renamed reads with the name it had then', () => {
  const w = page();
  const D = w.D;
  const p = w.bogfoerPostering({ bilag: 1, dato: '2026-03-01', konto: '4010', modkonto: 'Kasse', beloeb: 50, momssats: 0, tekst: 'Kaffe' });
  D.likvide[1].navn = 'Kassen';
  p.modkonto = 'Kassen';
  w.noterAendring(D, 'omdoeb', [p.id], { likvid: 'Kasse' }, { likvid: 'Kassen' });
  assert.deepEqual(plain(w.aendringCsvRows(D).slice(1).map((r) => [r[1], r[2], r[6]])), [
    ['Bogført', 'bilag 1 (01.03.2026)', 'Konto: 4010 · Husleje; Modkonto: Kasse; Beløb: 50,00; Tekst: Kaffe'],
    ['Likvid konto omdøbt', 'bilag 1 (01.03.2026)', 'Likvid konto: Kasse → Kassen · 1 postering'],
  ]);
});
