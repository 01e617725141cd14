// Invoice figures worked out by hand: line amounts, totals, VAT, statuses,
// the postings a payment books and how taking it back leaves the journal;
// the checks before saving, numbering, deleting and the settings dialog.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const w = loadWeb(['model.js', 'faktura_model.js']);
const plain = (v) => JSON.parse(JSON.stringify(v));

const L = (tekst, antal, pris, konto) => ({ tekst, antal, pris, konto });
const F = (nr, linjer, extra = {}) => ({
  nr, dato: '2024-05-01', forfald: '2024-05-15', kunde: { navn: 'Kunde ' + nr, adresse: '', email: '', cvr: '' },
  linjer, note: '', ...extra,
});

// The standard chart with VAT codes and a few extra income accounts: 900 and
// two with a leading zero, to show the order of a payment's postings.
function open(fakturaer = [], change) {
  const d = plain(w.newDocument({ forening: 'Testforeningen', aar: 2024 }));
  const code = (nr, k) => { d.konti.find((a) => a.nr === nr).momskode = k; };
  code('1040', 'Salgsmoms');
  code('1050', ' Salgsmoms ');
  code('1090', 'Salgsmoms Udland');
  for (const nr of ['900', '0500', '0200']) d.konti.push({ nr, navn: 'Konto ' + nr, gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 });
  d.fakturaer = fakturaer;
  if (change) change(d);
  w.D = d;
  w.ver++;
  return d;
}

// A: several accounts and VAT codes and a credit line.
const A = () => F(1, [L('Billetter', 2, 625, '1040'), L('Kiosk', 1, 99.99, '1050'), L('Leje', 3, 150, '1060'), L('Rabat', 1, -250, '1040')]);
// B: øre rounding of a line and of the VAT at the end only.
const B = () => F(2, [L('Kaffe', 3, 33.33, '1040'), L('Småting', 1.5, 0.25, '1040')]);
// C: no VAT, accounts out of numeric order, numbers with a leading zero.
const C = () => F(3, [L('a', 1, 100, '1060'), L('b', 1, 50, '0500'), L('c', 1, 25, '900'), L('d', 1, 10, '0500'),
  L('e', 1, 200, '1090'), L('f', 1, 30, '0200')]);

test('totals, VAT, the amount without VAT and the postings of a payment, by hand', () => {
  open();
  const cases = [
    // invoice, total, VAT, [konto, beløb, momssats] in booking order
    [A(), 1549.99, 220, [['1040', 1000, 25], ['1050', 99.99, 25], ['1060', 450, 0]]],
    // 3 × 33,33 = 99,99 and 1,5 × 0,25 = 0,375 → 0,38; VAT 19,998 + 0,076 = 20,074 → 20,07 (20,08 if rounded per line)
    [B(), 100.37, 20.07, [['1040', 100.37, 25]]],
    // export sales carry no VAT on the invoice, yet book at rate 25 as their code is not "Ingen moms"
    [C(), 415, 0, [['900', 25, 0], ['1060', 100, 0], ['1090', 200, 25], ['0500', 60, 0], ['0200', 30, 0]]],
    [F(4, [L('Moms', 2, 625, '1040')]), 1250, 250, [['1040', 1250, 25]]],
    [F(5, [L('Moms', 1, 99.99, '1040')]), 99.99, 20, [['1040', 99.99, 25]]],
    [F(6, [L('Ukendt', 1, 80, '7777'), L('Tom pris', 2, '', '1040')]), 80, 0, [['1040', 0, 25], ['7777', 80, 0]]],
  ];
  for (const [f, total, moms, poster] of cases) {
    assert.equal(w.fakTotal(f), total, `total of ${f.nr}`);
    assert.equal(w.fakMoms(f), moms, `VAT of ${f.nr}`);
    assert.deepEqual(plain(w.fakKontoSummer(f)).map((s) => [s.konto, s.beloeb]), poster.map((p) => [p[0], p[1]]), `sums of ${f.nr}`);
  }
  assert.equal(w.fakLinjeBeloeb(L('x', 1.5, 0.25, '')), 0.38);
  assert.equal(w.fakLinjeBeloeb(L('x', 'abc', 10, '')), 0, 'no number counts as 0');

  // Booked: consecutive ids and one voucher number, after what the journal holds.
  const d = open([A(), C()]);
  d.settings.startBilag = 1;
  d.posteringer = [
    { id: 7, bilag: 12, dato: '2024-02-01', konto: '1010', modkonto: 'Bank', beloeb: 500, momssats: 0, tekst: 'Kontingent' },
  ];
  const f = d.fakturaer[0];
  f.kunde.navn = 'Boldklubben  ';
  const bilag = w.fakBogfoerBetaling(f, '2024-06-03', 'Kasse');
  assert.equal(bilag, 13);
  const base = { bilag: 13, dato: '2024-06-03', modkonto: 'Kasse', tekst: 'Faktura 1 – Boldklubben', kilde: 'faktura' };
  assert.deepEqual(plain(d.posteringer.slice(1)), [
    { id: 8, ...base, konto: '1040', beloeb: 1000, momssats: 25 },
    { id: 9, ...base, konto: '1050', beloeb: 99.99, momssats: 25 },
    { id: 10, ...base, konto: '1060', beloeb: 450, momssats: 0 },
  ].map((p) => ({ id: p.id, bilag: p.bilag, dato: p.dato, konto: p.konto, modkonto: p.modkonto, beloeb: p.beloeb, momssats: p.momssats, tekst: p.tekst, kilde: p.kilde })));
  assert.deepEqual(plain(f.betalt), { dato: '2024-06-03', modkonto: 'Kasse', bilag: 13, ids: [8, 9, 10] });
  assert.equal(d.settings.fakturaInfo.lik, 'Kasse');

  // Without a customer name the text ends in the dash.
  d.fakturaer[1].kunde.navn = '';
  w.fakBogfoerBetaling(d.fakturaer[1], '2024-06-04', 'Bank');
  assert.equal(d.posteringer.at(-1).tekst, 'Faktura 3 –');
  assert.deepEqual(d.posteringer.slice(4).map((p) => [p.id, p.bilag, p.konto]),
    [[11, 14, '900'], [12, 14, '1060'], [13, 14, '1090'], [14, 14, '0500'], [15, 14, '0200']]);
});

test('a credit line that cancels its account books nothing on it', () => {
  const d = open([F(1, [L('Leje', 1, 400, '1060'), L('Kreditering', 1, -400, '1060'), L('Billet', 1, 100, '1040')])]);
  w.fakBogfoerBetaling(d.fakturaer[0], '2024-06-01', 'Bank');
  assert.deepEqual(d.posteringer.map((p) => [p.konto, p.beloeb]), [['1040', 100]]);
  assert.deepEqual(plain(d.fakturaer[0].betalt.ids), [1]);
});

test('statuses and the key figures by a fixed today', () => {
  const today = '2024-06-15';
  const paid = F(1, [L('x', 1, 100, '1060')], { forfald: '2024-01-01', betalt: { dato: '2024-02-01', modkonto: 'Bank', bilag: 3, ids: [1] } });
  const late = F(2, [L('x', 1, 250.6, '1060')], { forfald: '2024-06-14' });
  const due = F(3, [L('x', 1, 1000, '1060')], { forfald: '2024-06-15' });
  const noDue = F(4, [L('x', 1, 50, '1060')], { forfald: '' });
  const late2 = F(5, [L('x', 2, 124.7, '1060')], { forfald: '2023-12-31' });
  open([paid, late, due, noDue, late2]);
  assert.deepEqual([paid, late, due, noDue, late2].map((f) => plain(w.fakStatus(f, today))), [
    { tekst: 'Betalt', cls: 'green' }, { tekst: 'Forfalden', cls: 'red' }, { tekst: 'Ubetalt', cls: 'amber' },
    { tekst: 'Ubetalt', cls: 'amber' }, { tekst: 'Forfalden', cls: 'red' },
  ]);
  const t = plain(w.fakNoegletal(w.D.fakturaer, today));
  assert.equal(t.ubetalt, 4);
  assert.equal(w.r2(t.ubetaltSum), 250.6 + 1000 + 50 + 249.4);
  assert.equal(t.forfalden, 2);
  assert.equal(w.r2(t.forfaldenSum), 500);
  assert.equal(t.betalt, 1);
  assert.equal(t.betaltSum, 100);
  assert.deepEqual(w.fakSorteret([F(2, []), F(10, []), F('9', []), F(10, [], { note: 'second' })]).map((f) => [f.nr, f.note]),
    [[10, ''], [10, 'second'], ['9', ''], [2, '']], 'ordered as numbers, highest first');
});

test('taking back a payment restores the journal exactly and leaves postings that took a freed id', () => {
  const d = open([A(), C(), B()]);
  d.posteringer = [{ id: 1, bilag: 1, dato: '2024-01-05', konto: '1010', modkonto: 'Bank', beloeb: 300, momssats: 0, tekst: 'Kontingent', vedhaeft: '2024/bilag-1.jpg' }];
  const before = plain(d.posteringer);
  const [a] = d.fakturaer;
  w.fakBogfoerBetaling(a, '2024-06-01', 'Bank');
  // A payment posting corrected in the journal keeps its id and mark and goes all the same.
  d.posteringer[1].beloeb = 999;
  d.posteringer[1].tekst = 'rettet';
  const r = w.fakFortrydBetaling(a);
  assert.deepEqual(plain(d.posteringer), before);
  assert.equal(a.betalt, undefined);
  assert.equal(d.settings.fakturaInfo.lik, 'Bank', 'the liquid account is still remembered');
  assert.deepEqual(plain(r), { fjernet: 3, ikkeFundet: 0 });

  // Paid again: the ids and the voucher of the payment taken back are not given again.
  w.fakBogfoerBetaling(a, '2024-06-02', 'Bank');
  assert.deepEqual(plain([a.betalt.ids, a.betalt.bilag]), [[5, 6, 7], 3]);

  // A file from before the record, where freed ids were given again: A's 3
  // went to a posting typed in the journal and its 4 to C's payment. Only
  // A's own posting goes.
  const own = { id: 2, bilag: 2, dato: '2024-06-01', konto: '1040', modkonto: 'Bank', beloeb: 1000, momssats: 25, tekst: 'Faktura 1 – Kunde 1', kilde: 'faktura' };
  const typed = { id: 3, bilag: 3, dato: '2024-06-02', konto: '4010', modkonto: 'Bank', beloeb: 75, momssats: 0, tekst: 'Husleje' };
  const cs = { id: 4, bilag: 4, dato: '2024-06-05', konto: '1060', modkonto: 'Bank', beloeb: 100, momssats: 0, tekst: 'Faktura 3 – Kunde 3', kilde: 'faktura' };
  const old = open([A(), C()]);
  delete old.aendringer;
  old.posteringer = [own, typed, cs];
  old.fakturaer[0].betalt = { dato: '2024-06-01', modkonto: 'Bank', bilag: 2, ids: [2, 3, 4] };
  old.fakturaer[1].betalt = { dato: '2024-06-05', modkonto: 'Bank', bilag: 4, ids: [4] };
  assert.deepEqual(plain(w.fakFortrydBetaling(old.fakturaer[0])), { fjernet: 1, ikkeFundet: 2 });
  assert.deepEqual(plain(old.posteringer), [typed, cs]);
});

test('the checks before saving, in order, and what they leave', () => {
  open([F(7, [L('x', 1, 10, '1060')]), F(8, [L('x', 1, 10, '1060')], { betalt: { dato: '2024-05-20', modkonto: 'Bank', bilag: 1, ids: [] } })]);
  const ok = () => F(9, [L('Leje', 1, 100, '1060')]);
  const cases = [
    [(f) => { f.kunde.navn = '  '; f.dato = ''; }, 'Skriv kundens navn'],
    [(f) => { f.forfald = ''; }, 'Udfyld fakturadato og forfaldsdato'],
    [(f) => { f.linjer = [L('', 1, '', ''), L(' ', 2, '', '')]; }, 'Tilføj mindst én linje'],
    [(f) => { f.linjer.push(L('', 1, 5, '')); }, 'Skriv en beskrivelse på alle linjer'],
    [(f) => { f.linjer.push(L('Uden pris', 1, '', '1060')); }, 'Skriv en pris på alle linjer'],
    [(f) => { f.linjer.push(L('Ulæselig pris', 1, NaN, '1060')); }, 'Skriv en pris på alle linjer'],
    [(f) => { f.linjer.push(L('Ulæseligt antal', NaN, 10, '1060')); }, 'Skriv et antal på alle linjer, fx 1 eller 1,5'],
    [(f) => { f.linjer.push(L('Ingen konto', 1, 10, '')); }, 'Vælg den konto, linjen skal bogføres på'],
    [(f) => { f.linjer.push(L('Slettet konto', 1, 10, '7777')); }, 'Vælg den konto, linjen skal bogføres på'],
    [(f) => { f.nr = 7; }, 'Fakturanr. 7 findes allerede'],
    [(f) => { f.nr = 8; }, 'Fakturanr. 8 findes allerede'],
    [() => {}, null],
  ];
  for (const [change, want] of cases) {
    const f = ok();
    change(f);
    assert.equal(w.fakFejl(f, null), want, want);
  }
  // Empty lines are dropped; with none left one empty line comes back.
  const f = ok();
  f.linjer = [L('', 1, '', ''), L('Leje', 1, 100, '1060'), L('', 3, '', '')];
  assert.equal(w.fakFejl(f, null), null);
  assert.equal(f.linjer.length, 1);
  const e = ok();
  e.linjer = [L('', 1, '', '')];
  w.fakFejl(e, null);
  assert.deepEqual(plain(e.linjer), [L('', 1, '', '')]);

  // An unpaid invoice opened as 7 may keep 7; the paid 8 is never given away.
  const seven = ok();
  seven.nr = 7;
  assert.equal(w.fakFejl(seven, 7), null);
  const eight = ok();
  eight.nr = 8;
  assert.equal(w.fakFejl(eight, 8), 'Fakturanr. 8 findes allerede');
});

test('saving keeps the counter ahead, replaces in place and carries unknown keys', () => {
  const d = open([F(5, [L('x', 1, 10, '1060')], { ekstra: 'behold' })]);
  d.settings.naesteFaktura = 40;
  const f50 = { ...plain(F(50, [L('y', 1, 20, '1060')])), ny: true };
  w.fakGem(f50, null);
  assert.equal(d.settings.naesteFaktura, 51);
  assert.equal(d.fakturaer[1].ny, undefined);
  w.fakGem({ ...plain(d.fakturaer[0]), nr: 30 }, 5);
  assert.equal(d.settings.naesteFaktura, 51, 'a lower number leaves the counter');
  assert.deepEqual(d.fakturaer.map((f) => f.nr), [30, 50], 'replaced in place');
  assert.equal(d.fakturaer[0].ekstra, 'behold');
  assert.equal(w.nextFakNr(d), 51);

  // From a fresh document: 1; the stored counter; one above the highest invoice.
  const e = open();
  assert.equal(w.fakNy('2024-01-31').nr, 1);
  e.settings.naesteFaktura = 100;
  assert.equal(w.fakNy('2024-01-31').nr, 100);
  e.fakturaer = [F(120, []), F(3, [])];
  assert.equal(w.fakNy('2024-01-31').nr, 121);
  const ny = w.fakNy('2024-01-31');
  assert.equal(ny.forfald, '2024-02-14');
  e.settings.fakturaInfo = { dage: 30 };
  assert.equal(w.fakNy('2024-01-31').forfald, '2024-03-01');
  e.settings.fakturaInfo = { dage: 0 };
  assert.equal(w.fakNy('2024-01-31').forfald, '2024-01-31', 'a stored 0 is due the same day');
});

test('deleting removes every unpaid invoice of the number and never a paid one', () => {
  const paid = F(4, [L('x', 1, 10, '1060')], { betalt: { dato: '2024-05-20', modkonto: 'Bank', bilag: 1, ids: [1] } });
  const d = open([F(4, []), F('4', []), paid, F(5, [])]);
  assert.equal(w.fakSlet(4), 2);
  assert.deepEqual(d.fakturaer, [paid, d.fakturaer[1]]);
  assert.equal(d.fakturaer[1].nr, 5);
});

test('dates, numbers typed, quantities shown, and the settings dialog', () => {
  for (const [iso, n, want] of [
    ['2024-01-31', 14, '2024-02-14'], ['2024-02-10', 14, '2024-02-24'], ['2024-02-28', 1, '2024-02-29'],
    ['2024-03-30', 1, '2024-03-31'], ['2024-10-26', 2, '2024-10-28'], ['2024-12-25', 14, '2025-01-08'], ['x', 1, ''],
  ]) assert.equal(w.addDays(iso, n), want, iso);
  assert.equal(w.todayIso(new Date(2024, 0, 5, 23, 59)), '2024-01-05');
  for (const [text, want] of [['12', 12], ['12abc', 12], [' -5', -5], ['abc', 9], ['0', 9], ['', 9]]) {
    assert.equal(w.fakNrLaest(text, 9), want, text);
  }
  assert.equal(w.fakAntalTekst(1.5), '1,5');

  open([], (d) => { d.settings.fakturaInfo = { telefon: '111', lik: 'Kasse', dage: 10 }; });
  for (const [dage, want] of [['0', 14], ['-3', 0], ['', 14], ['abc', 14], ['30', 30]]) {
    assert.equal(w.fakIndstillinger({ dage }).info.dage, want, dage);
  }
  const r = plain(w.fakIndstillinger({ adresse: 'Vej 1\n1000 By', naesteFaktura: '100' }));
  assert.deepEqual(r, { info: { telefon: '111', lik: 'Kasse', dage: 10, adresse: 'Vej 1\n1000 By' }, naeste: 100, naesteFejl: false });
  assert.deepEqual(plain(w.fakIndstillinger({ naesteFaktura: '0' })).naeste, null);
  assert.equal(w.fakIndstillinger({ naesteFaktura: '1.5' }).naesteFejl, true);
});

test('payment proposals and refusals', () => {
  const d = open([F(1, [L('x', 1, 10, '1060')], { dato: '2024-07-01' })]);
  const f = d.fakturaer[0];
  assert.equal(w.fakForslagDato(f, '2024-06-15'), '2024-07-01');
  assert.equal(w.fakForslagDato(f, '2024-08-01'), '2024-08-01');
  assert.equal(w.fakForslagLikvid(), 'Bank');
  d.likvide = [{ navn: 'Kasse', startsaldo: 0 }, { navn: 'Nordea BANK', startsaldo: 0 }];
  assert.equal(w.fakForslagLikvid(), 'Nordea BANK');
  d.settings.fakturaInfo = { lik: 'Kasse' };
  assert.equal(w.fakForslagLikvid(), 'Kasse');
  d.settings.fakturaInfo = { lik: 'Væk' };
  assert.equal(w.fakForslagLikvid(), 'Nordea BANK');
  assert.equal(w.fakBetalingFejl(f), null);
  assert.equal(w.fakBetalingsdatoFejl('2025-01-02'), 'Betalingsdatoen skal ligge i regnskabsåret 2024');
  assert.equal(w.fakBetalingsdatoFejl(''), 'Betalingsdatoen skal ligge i regnskabsåret 2024');
  assert.equal(w.fakBetalingsdatoFejl('2024-12-31'), null);
  f.linjer.push(L('y', 1, 5, '7777'));
  assert.equal(w.fakBetalingFejl(f), 'Vælg en konto på alle linjer i fakturaen først');
  f.linjer.pop();
  // A charge and a credit that cancel out: no payment to book, no voucher to name.
  f.linjer.push(L('rabat', 1, -10, '1060'));
  assert.equal(w.fakBetalingFejl(f), 'Fakturaen er på 0,00 kr. – der er ingen betaling at bogføre');
  f.linjer.pop();
  d.likvide = [];
  assert.equal(w.fakBetalingFejl(f), 'Opret en bank- eller kassekonto under Kontoplan først');
});

test('the printed invoice escapes what it inserts and shows VAT lines or the note', () => {
  open([], (d) => { d.settings.fakturaInfo = { reg: '1234', konto: '5678901', adresse: 'Vej <1>' }; });
  const f = F(12, [L('<b>Leje</b>', 1.5, 1000, '1040')], { kunde: { navn: 'A & B "Co"', adresse: 'x\ny', cvr: '' } });
  const h = w.fakturaHtml(f);
  assert.ok(h.includes('A &amp; B &quot;Co&quot;'));
  assert.ok(h.includes('&lt;b&gt;Leje&lt;/b&gt;'));
  assert.ok(h.includes('Vej &lt;1&gt;'));
  assert.ok(h.includes('x<br>y'));
  assert.ok(!h.includes('<b>Leje'));
  assert.match(h, /Beløb ekskl\. moms<\/td><td class="num">1\.200,00/);
  assert.match(h, /Moms 25 %<\/td><td class="num">300,00/);
  assert.ok(!h.includes('momsregistreret'));
  assert.match(h, /Reg\.nr\. <b>1234<\/b> · Kontonr\. <b>5678901<\/b>/);
  assert.match(h, /<th class="num">Pris<\/th><th class="num">Moms<\/th><th class="num">Beløb<\/th>/);
  assert.match(h, /1\.000,00<\/td><td class="num">25 %<\/td><td class="num">1\.500,00/, 'each line says whether it carries VAT');
});

test('a VAT-registered club never says it is not registered; an unregistered one does', () => {
  // Registered (the chart has "Salgsmoms" on 1040), every line at 0 %: the
  // three sums with VAT 0,00, a VAT column, and no note of not being registered.
  open();
  const u = w.fakturaHtml(F(13, [L('Leje', 1, 100, '1060'), L('Eksport', 1, 50, '1090')]));
  assert.equal(w.fakMomsregistreret(), true);
  assert.ok(!u.includes('momsregistreret'));
  assert.ok(!u.includes('class="fak-momsnote"'));
  assert.match(u, /Beløb ekskl\. moms<\/td><td class="num">150,00/);
  assert.match(u, /<td>Moms<\/td><td class="num">0,00/);
  assert.match(u, /I alt DKK<\/td><td class="num">150,00/);
  assert.match(u, /100,00<\/td><td class="num">0 %<\/td>/);
  assert.match(u, /50,00<\/td><td class="num">0 %<\/td>/, 'export sales carry no Danish VAT');
  // Its own note for lines without VAT is printed.
  w.D.settings.fakturaInfo = { momsTekst: 'Momsfritaget efter momslovens § 13' };
  assert.match(w.fakturaHtml(F(13, [L('Leje', 1, 100, '1060')])), /fak-momsnote">Momsfritaget efter momslovens § 13</);

  // Not registered: no account with a VAT code; the total alone and the note.
  open([], (d) => { for (const a of d.konti) a.momskode = a.nr === '1040' ? ' Ingen moms ' : 'Ingen moms'; });
  assert.equal(w.fakMomsregistreret(), false);
  const n = w.fakturaHtml(F(14, [L('Leje', 1, 100, '1060')]));
  assert.ok(!n.includes('Moms'), 'no VAT column, no VAT sums');
  assert.ok(n.includes('Foreningen er ikke momsregistreret – der er ingen moms på beløbet.'));
});

// The record's entries without their moments: [art, ids, foer, efter].
const record = () => plain(w.aendringPoster(w.D)).map((e) => e.slice(1));

test('a paid invoice credited in part is paid back with the reverse postings, never beyond what was invoiced', () => {
  const d = open([A(), F(2, [L('x', 1, 10, '1060')])]);
  const a = d.fakturaer[0];
  w.fakBogfoerBetaling(a, '2024-06-01', 'Bank');
  const k = w.fakKreditnotaNy(a, '2024-07-01');
  assert.deepEqual(plain(k), {
    nr: 3, dato: '2024-07-01', forfald: '', kunde: { navn: 'Kunde 1', adresse: '', email: '', cvr: '' },
    linjer: [L('Billetter', 2, -625, '1040'), L('Kiosk', 1, -99.99, '1050'), L('Leje', 3, -150, '1060'), L('Rabat', 1, 250, '1040')],
    note: '', krediterer: { nr: 1, dato: '2024-05-01' }, ny: true,
  }, 'the next number, the lines negated');
  // Crediting more than was invoiced, or a credit note of 0 kr. or more, is refused.
  const over = plain(k);
  over.linjer.push(L('Ekstra', 1, -0.01, '1060'));
  assert.equal(w.fakFejl(over, null), 'Der er kun 1.549,99 kr. tilbage at kreditere på faktura 1');
  const plus = plain(k);
  plus.linjer = [L('Forkert fortegn', 1, 100, '1060')];
  assert.equal(w.fakFejl(plus, null), 'En kreditnota skal i alt være under 0 kr. – skriv priserne med minus');

  // Only the tickets are credited: 2 × 625,00 on 1040.
  k.linjer = [k.linjer[0]];
  assert.equal(w.fakFejl(k, null), null);
  const kn = w.fakGem(k, null);
  assert.equal(d.settings.naesteFaktura, 4);
  assert.deepEqual(plain(a.kreditnotaer), [{ nr: 3, dato: '2024-07-01', beloeb: -1250 }]);
  assert.equal(kn.betalt, undefined, 'nothing is settled until the money is paid back');
  assert.deepEqual([w.fakStatus(a).tekst, w.fakStatus(kn).tekst], ['Betalt', 'Til udbetaling']);
  assert.equal(w.fakFortrydFejl(a), 'Faktura 1 er krediteret med kreditnota 3, så betalingen kan ikke fortrydes');

  const n = d.posteringer.length;
  const bilag = w.fakBogfoerBetaling(kn, '2024-07-02', 'Kasse');
  assert.deepEqual(plain(d.posteringer.slice(n)), [{
    id: n + 1, bilag, dato: '2024-07-02', konto: '1040', modkonto: 'Kasse', beloeb: -1250, momssats: 25,
    tekst: 'Kreditnota 3 til faktura 1 – Kunde 1', kilde: 'faktura',
  }]);
  assert.deepEqual(record().at(-1), ['kredit', [n + 1], null, { faktura: 3, krediterer: 1, dato: '2024-07-02' }]);
  assert.equal(w.fakStatus(kn).tekst, 'Udbetalt');
  // Received 1.549,99, paid back 1.250,00.
  assert.equal(w.r2(w.fakNoegletal(d.fakturaer).betaltSum), 299.99);

  // The rest is credited: the invoice is "Krediteret", nothing is left.
  const k2 = w.fakKreditnotaNy(a, '2024-07-03');
  k2.linjer = [L('Resten', 1, -299.99, '1060')];
  assert.equal(w.fakFejl(k2, null), null);
  w.fakGem(k2, null);
  assert.equal(w.fakStatus(a).tekst, 'Krediteret');
  assert.equal(w.fakKrediterbart(a), 0);
  const k3 = w.fakKreditnotaNy(a, '2024-07-04');
  assert.equal(w.fakFejl(k3, null), 'Faktura 1 er allerede krediteret fuldt ud');

  // Paying back is taken back as a payment is, and says which credit note it was.
  w.fakFortrydBetaling(kn);
  assert.equal(d.posteringer.length, n);
  assert.deepEqual(record().at(-1).slice(0, 1).concat(record().at(-1).slice(3)), ['betalFortryd', { faktura: 3, dato: '2024-07-02', krediterer: 1 }]);
  assert.equal(w.fakStatus(kn).tekst, 'Til udbetaling');
});

test('an unpaid invoice is set off: nothing is booked, the rest is paid net, and a full credit settles both', () => {
  const d = open([C(), B()]);
  const [c, b] = d.fakturaer;
  // C: 415,00 of which 200,00 on 1090. Crediting that line alone leaves 215,00.
  const k = w.fakKreditnotaNy(c, '2024-06-10');
  k.linjer = k.linjer.filter((l) => l.konto === '1090');
  assert.equal(w.fakFejl(k, null), null);
  const kn = w.fakGem(k, null);
  assert.deepEqual(plain(kn.betalt), { dato: '2024-06-10', modregnet: 3, ids: [] });
  assert.deepEqual(plain(c.kreditnotaer), [{ nr: 4, dato: '2024-06-10', beloeb: -200, modregnet: true, konti: [{ konto: '1090', beloeb: -200 }] }]);
  assert.equal(c.betalt, undefined);
  assert.deepEqual([w.fakStatus(c, '2024-05-02').tekst, w.fakStatus(kn).tekst], ['Delvist krediteret', 'Modregnet']);
  assert.equal(w.fakRest(c), 215);
  assert.deepEqual(d.posteringer, [], 'a set-off books nothing');
  assert.deepEqual(record(), [['kredit', null, null, { faktura: 4, krediterer: 3, modregnet: true }]]);
  assert.match(w.fakFortrydFejl(kn), /^Kreditnota 4 er modregnet i faktura 3 og kan ikke fortrydes$/);
  const t = plain(w.fakNoegletal(d.fakturaer, '2024-05-02'));
  assert.deepEqual([t.ubetalt, w.r2(t.ubetaltSum), t.betalt, t.betaltSum], [2, 215 + 100.37, 0, 0]);

  // The rest is paid: the invoice's lines less what was set off, 1090 books nothing.
  w.fakBogfoerBetaling(c, '2024-06-20', 'Bank');
  assert.deepEqual(d.posteringer.map((p) => [p.konto, p.beloeb]), [['900', 25], ['1060', 100], ['0500', 60], ['0200', 30]]);
  assert.equal(w.fakStatus(c).tekst, 'Betalt');
  assert.equal(w.fakFortrydFejl(c), null, 'a set-off does not hold the payment');
  w.fakFortrydBetaling(c);
  assert.deepEqual(d.posteringer, []);
  assert.equal(w.fakRest(c), 215, 'the set-off stays');

  // B credited in full: both settled by the set-off, no payment to take back.
  const kb = w.fakGem(w.fakKreditnotaNy(b, '2024-06-11'), null);
  assert.deepEqual(plain(b.betalt), { dato: '2024-06-11', modregnet: 5, ids: [] });
  assert.deepEqual([w.fakStatus(b).tekst, w.fakStatus(kb).tekst], ['Krediteret', 'Modregnet']);
  assert.equal(w.fakFortrydFejl(b), 'Faktura 2 er krediteret fuldt ud – der er ingen betaling at fortryde');
  assert.deepEqual(d.posteringer, []);
  const u = plain(w.fakNoegletal(d.fakturaer, '2024-05-02'));
  assert.deepEqual([u.ubetalt, u.ubetaltSum, u.betalt], [1, 215, 0], 'a set-off is neither unpaid nor money received');

  // The printed credit note: its heading, the invoice it credits, how it is settled.
  const h = w.fakturaHtml(kn);
  assert.match(h, /fak-titel">Kreditnota</);
  assert.match(h, /Kreditnotanr\.<\/td><td><b>4<\/b>/);
  assert.match(h, /Krediterer<\/td><td><b>Faktura 3<\/b> af 01\.05\.2024/);
  assert.match(h, /Kreditnota til/);
  assert.ok(!h.includes('Forfald') && !h.includes('Betales senest'));
  assert.match(h, /I alt DKK<\/td><td class="num">-200,00/);
  assert.match(h, /Beløbet er modregnet i faktura <b>3<\/b>\. Tilbage at betale på faktura 3: <b>215,00<\/b> kr\./);
});

test('a new year carries an invoice with what was set off against it, and drops what is settled', () => {
  const d = open([F(1, [L('Leje', 1, 400, '1060')]), F(2, [L('Leje', 1, 300, '1060')]), F(3, [L('Leje', 1, 100, '1060')])]);
  const [f1, f2, f3] = d.fakturaer;
  const k1 = w.fakKreditnotaNy(f1, '2024-12-01');
  k1.linjer[0].pris = -150;
  w.fakGem(k1, null); // 4: set off in part against 1
  w.fakGem(w.fakKreditnotaNy(f2, '2024-12-02'), null); // 5: 2 credited in full
  w.fakBogfoerBetaling(f3, '2024-12-03', 'Bank');
  w.fakGem(w.fakKreditnotaNy(f3, '2024-12-04'), null); // 6: still to be paid back
  const nd = w.newYearDoc(d);
  assert.deepEqual(nd.fakturaer.map((f) => f.nr), [1, 6]);
  assert.equal(nd.settings.naesteFaktura, 7);
  w.D = nd;
  w.ver++;
  const [n1, n6] = nd.fakturaer;
  assert.equal(w.fakRest(n1), 250, 'the rest is known without the credit note');
  assert.deepEqual(plain(w.fakKontoSummer(n1)), [{ konto: '1060', beloeb: 250 }]);
  assert.deepEqual([w.fakStatus(n1, '2024-05-10').tekst, w.fakStatus(n1, '2025-01-02').tekst, w.fakStatus(n6).tekst],
    ['Delvist krediteret', 'Forfalden', 'Til udbetaling']);
});

test('deleting: never a printed, paid or credited invoice, and only the last number of the series', () => {
  const d = open([F(1, [], { udskrevet: '2024-05-01' }), F(2, []), F(3, [])]);
  d.settings.naesteFaktura = 4;
  assert.equal(w.fakSletFejl(1), 'Faktura 1 er udskrevet eller gemt som PDF og kan ikke slettes. Lav en kreditnota i stedet (Kreditér).');
  const ikkeSidst = 'Kun den sidste faktura i nummerrækken kan slettes, så rækken ikke får huller. Lav en kreditnota i stedet (Kreditér).';
  assert.equal(w.fakSletFejl(2), ikkeSidst);
  assert.equal(w.fakSlet(2), 0, 'the model refuses too');
  assert.equal(w.fakSletFejl(3), null);
  assert.equal(w.fakSlet(3), 1);
  assert.equal(d.settings.naesteFaktura, 3, 'the number is given again');
  assert.equal(w.nextFakNr(d), 3);
  assert.equal(w.fakSletFejl(2), null, 'now 2 is the last');

  // Carried into a new year: the invoices after 5 were paid and stay in the old year.
  open([F(5, [])], (x) => { x.settings.naesteFaktura = 11; });
  assert.equal(w.fakSletFejl(5), ikkeSidst);
  // A credited invoice, and a credit note, stay.
  const e = open([F(1, [L('x', 1, 100, '1060')]), F(2, [L('x', 1, 100, '1060')])]);
  const k = w.fakKreditnotaNy(e.fakturaer[1], '2024-06-01');
  k.linjer[0].pris = -10;
  w.fakGem(k, null);
  assert.equal(w.fakSletFejl(2), 'Faktura 2 er krediteret og kan ikke slettes');
  assert.equal(w.fakSletFejl(3), 'Faktura 3 er betalt og kan ikke slettes', 'a set-off credit note is settled');

  // The printed mark keeps its first date.
  const f = open([F(7, [L('x', 1, 10, '1060')])]).fakturaer[0];
  assert.equal(w.fakMarkerUdskrevet(f, '2024-05-02'), true);
  assert.equal(w.fakMarkerUdskrevet(f, '2024-05-09'), false);
  assert.equal(f.udskrevet, '2024-05-02');
});

test("the customer's CVR number is optional, checked, and stored as its 8 digits", () => {
  open();
  for (const [cvr, want, stored] of [
    ['', null, ''], [' 2940 3473 ', null, '29403473'],
    ['1234', 'Et CVR-nummer har 8 cifre, fx 29403473. Skriv det uden bogstaver og tegn.', null],
    ['29403474', 'CVR-nummeret 29403474 findes ikke – kontrolcifferet passer ikke. Tjek, at alle 8 cifre er skrevet rigtigt.', null],
  ]) {
    const f = F(9, [L('Leje', 1, 100, '1060')]);
    f.kunde.cvr = cvr;
    assert.equal(w.fakFejl(f, null), want, cvr);
    if (stored !== null) assert.equal(f.kunde.cvr, stored);
  }
});

test('the payment date offered lies in the open year and after its closed period', () => {
  const d = open([F(1, [L('x', 1, 10, '1060')], { dato: '2023-12-05' })]);
  const f = d.fakturaer[0];
  for (const [today, lock, want] of [
    ['2024-01-10', '', '2024-01-10'],
    ['2023-12-28', '', '2024-01-01'], // a new year opened before New Year
    ['2025-01-10', '', '2024-12-31'], // the old year still open in January
    ['2024-01-10', '2024-01-31', '2024-02-01'],
    ['2025-01-10', '2024-12-31', '2024-12-31'], // locked all year: the refusal says why
  ]) {
    d.settings.laastTil = lock;
    assert.equal(w.fakForslagDato(f, today), want, `${today} lock ${lock}`);
  }
});

test('the record names a credit note and the invoice it credits', () => {
  const v = loadWeb(['model.js', 'faktura_model.js', 'aendringer.js']);
  const row = (art, ids, efter) => ({ e: [0, art, ids, null, efter], art, ids: ids || [] });
  assert.equal(v.aendringBeskrivelse(row('kredit', null, { faktura: 8, krediterer: 5, modregnet: true })), 'Kreditnota 8 til faktura 5 · modregnet');
  assert.equal(v.aendringBeskrivelse(row('kredit', [3, 4], { faktura: 8, krediterer: 5, dato: '2024-07-02' })), 'Kreditnota 8 til faktura 5 · 2 posteringer');
  assert.equal(v.aendringBeskrivelse(row('betal', [3], { faktura: 5, dato: '2024-07-02' })), 'Faktura 5 · 1 postering');
  assert.equal(v.aendringBeskrivelse(row('kredit', null, { faktura: 8, krediterer: 5, dato: '2024-07-01', beloeb: -1250, udbetales: true })),
    'Kreditnota 8 til faktura 5 · 1.250,00 kr. til udbetaling');
});

test('an invoice is recorded when written, changed before printing and printed; then it is read-only; its date lies in the open year', () => {
  const d = open([]);
  // The date proposed: today in the open year, else the year's last day.
  for (const [today, want] of [['2024-03-05', '2024-03-05'], ['2026-12-18', '2024-12-31'], ['2023-12-28', '2024-12-31']]) {
    assert.equal(w.fakNy(today).dato, want, today);
  }
  const f = w.fakNy('2024-03-05');
  f.kunde.navn = 'Jensen';
  f.linjer = [L('Leje af sal', 1, 1250, '1060')];
  f.dato = '2025-01-02';
  assert.equal(w.fakFejl(f, null), 'Datoen skal ligge i regnskabsåret 2024.', "the journal's refusal");
  f.dato = '2024-03-05';
  assert.equal(w.fakFejl(f, null), null);
  const ret = plain(w.fakGem(f, null));
  ret.linjer[0].pris = 1500;
  ret.kunde.navn = 'Jensens VVS';
  assert.equal(w.fakFejl(ret, 1), null, 'not printed yet: it may change');
  w.fakGem(ret, 1);
  const saved = d.fakturaer[0];
  w.fakMarkerUdskrevet(saved, '2024-03-06');
  assert.deepEqual(record(), [
    ['fakturaNy', null, null, { nr: 1, dato: '2024-03-05', kunde: 'Jensen', beloeb: 1250 }],
    ['fakturaRet', null, { nr: 1, 'kunde.navn': 'Jensen', 'linjer.1.pris': 1250 }, { nr: 1, 'kunde.navn': 'Jensens VVS', 'linjer.1.pris': 1500 }],
    ['fakturaUdskrevet', null, null, { nr: 1, dato: '2024-03-05', kunde: 'Jensens VVS', beloeb: 1500, udskrevet: '2024-03-06' }],
  ]);
  // Printed, it is read-only: a save of any change is refused and nothing is recorded.
  const printed = 'Faktura 1 er udskrevet eller gemt som PDF 06.03.2024 og kan ikke rettes. Lav en kreditnota i stedet (Kreditér).';
  const later = plain(saved);
  later.linjer[0].pris = 1750;
  assert.equal(w.fakFejl(later, 1), printed);
  const grund = (f) => w.fakLaastGrund(f);
  for (const [x, want] of [
    [saved, printed],
    [F(2, [L('x', 1, 10, '1060')], { betalt: { dato: '2024-05-20', modkonto: 'Bank', bilag: 1, ids: [] } }),
      'Faktura 2 er betalt og bogført og kan ikke rettes. Lav en kreditnota i stedet (Kreditér).'],
    [F(3, [L('x', 1, 10, '1060')], { kreditnotaer: [{ nr: 4, dato: '2024-05-02', beloeb: -5 }] }),
      'Faktura 3 er krediteret og kan ikke rettes. Lav en ny kreditnota, hvis mere skal krediteres (Kreditér).'],
    [F(3, [L('x', 1, 10, '1060')], { kreditnotaer: [{ nr: 4, dato: '2024-05-02', beloeb: -10 }] }), 'Faktura 3 er krediteret fuldt ud og kan ikke rettes.'],
    [F(4, [L('x', 1, -10, '1060')], { krediterer: { nr: 3, dato: '2024-05-01' } }), 'Kreditnota 4 er gemt og kan ikke rettes.'],
    [F(5, [L('x', 1, 10, '1060')]), null],
  ]) assert.equal(grund(x), want, String(want));

  // A credit note is dated the same way and refused another year's date.
  const k = w.fakKreditnotaNy(saved, '2026-12-18');
  assert.equal(k.dato, '2024-12-31');
  k.dato = '2026-12-18';
  assert.equal(w.fakFejl(k, null), 'Datoen skal ligge i regnskabsåret 2024.');
  // An unprinted invoice carried over from last year keeps its own date; a new one it may not get.
  d.fakturaer.push(F(9, [L('x', 1, 10, '1060')], { dato: '2023-12-20', forfald: '2024-01-03' }));
  const carried = plain(d.fakturaer[1]);
  carried.note = 'Husk';
  assert.equal(w.fakFejl(carried, 9), null);
  carried.dato = '2023-12-21';
  assert.equal(w.fakFejl(carried, 9), 'Datoen skal ligge i regnskabsåret 2024.');
});
