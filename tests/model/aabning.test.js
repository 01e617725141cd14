'use strict';
// Opening balances carried from one year into the next: what is carried,
// when the next year's figures have gone stale, and carrying them again
// without overwriting a figure typed by hand unless asked.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const w = loadWeb(['model.js', 'aabning.js']);
const plain = (v) => JSON.parse(JSON.stringify(v));

function year2026() {
  const d = plain(w.newDocument({ forening: 'Foreningen', aar: 2026, bank: '40.000', kasse: '500', mobilepay: '0' }));
  d.konti.push({ nr: '3000', navn: 'Egen konto', gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 });
  const p = (id, konto, modkonto, beloeb, dato = '2026-06-01') => ({ id, bilag: id, dato, konto, modkonto, beloeb, momssats: 0, tekst: '' });
  d.posteringer.push(
    p(1, '1010', 'Bank', 10000), // income in
    p(2, '4010', 'Bank', 1653.5), // expense out
    p(3, '9020', 'Kasse', 200), // balance account of type Udgift: money out, no result
    p(4, '1050', 'MobilePay', 0.1),
    p(5, '1050', 'MobilePay', 0.2), // 0.30000000000000004 before rounding
  );
  return d;
}

test('what a new year carries: liquid accounts, balance accounts, the VAT owed and the result', () => {
  const slut = plain(w.overfoertFra(year2026()));
  assert.deepEqual(slut, {
    aar: 2026,
    likvide: { Bank: 48346.5, Kasse: 300, MobilePay: 0.3 },
    konti: { 9010: 0, 9020: -200 }, // 200 paid out of Kasse on the balance account
    moms: 0,
    resultat: 8346.8, // 10000 − 1653.50 + 0.30; the balance account moves no result
  });
  // The closing balances are the very figures the new year opens with.
  const ny = w.newYearDoc(year2026());
  assert.deepEqual(plain(ny.likvide.map((l) => [l.navn, l.startsaldo])), Object.entries(slut.likvide));
  assert.deepEqual(plain(ny.konti.filter((a) => a.gruppe === 'BAL').map((a) => [a.nr, a.startsaldo])), [['9010', 0], ['9020', -200]]);
  assert.equal(ny.settings.momsPrimo, 0);
});

function stale() {
  const old = year2026();
  const ny = plain(w.newYearDoc(old));
  ny.settings.overfoert = plain(w.overfoertFra(old));
  // The late bank deposit booked in 2026 after 2027 was started.
  old.posteringer.push({ id: 6, bilag: 6, dato: '2026-12-30', konto: '1020', modkonto: 'Bank', beloeb: 500, momssats: 0, tekst: 'Sen indbetaling' });
  return { old, ny };
}

test('no difference while the old year is unchanged, however the numbers are stored', () => {
  const old = year2026();
  const ny = plain(w.newYearDoc(old));
  ny.settings.overfoert = plain(w.overfoertFra(old));
  assert.deepEqual(plain(w.aabningsForskelle(w.overfoertFra(old), ny)), []);
  // A new year made before the record was kept: the figures speak for themselves.
  delete ny.settings.overfoert;
  ny.likvide[1].startsaldo = '300'; // a number as text still counts as that number
  assert.deepEqual(plain(w.aabningsForskelle(w.overfoertFra(old), ny)), []);
});

test('a late posting in the old year, a figure typed by hand, an account the new year lacks', () => {
  const { old, ny } = stale();
  ny.likvide[1].startsaldo = 275; // Kasse typed by hand in 2027
  old.posteringer.push({ id: 7, bilag: 7, dato: '2026-12-31', konto: '1010', modkonto: 'Kasse', beloeb: 25, momssats: 0, tekst: '' });
  old.likvide.push({ navn: 'Spar', startsaldo: 1000 }); // added to 2026 after 2027 was started
  old.likvide.push({ navn: 'Tom', startsaldo: 0 }); // added too, but empty: nothing to carry
  const slut = w.overfoertFra(old);
  assert.deepEqual(plain(w.aabningsForskelle(slut, ny)), [
    { noegle: 'L:Bank', art: 'likvid', navn: 'Bank', slut: 48846.5, nu: 48346.5, overfoert: 48346.5, haand: false, mangler: false },
    { noegle: 'L:Kasse', art: 'likvid', navn: 'Kasse', slut: 325, nu: 275, overfoert: 300, haand: true, mangler: false },
    { noegle: 'L:Spar', art: 'likvid', navn: 'Spar', slut: 1000, nu: null, overfoert: null, haand: false, mangler: true },
  ]);
  // Without the record nothing can be called hand-typed.
  delete ny.settings.overfoert;
  assert.deepEqual(plain(w.aabningsForskelle(slut, ny)).map((r) => [r.navn, r.haand, r.overfoert]),
    [['Bank', false, 48346.5], ['Kasse', false, 275], ['Spar', false, null]]);
});

test('carrying again changes only the chosen accounts and updates the record', () => {
  const { old, ny } = stale();
  ny.likvide[1].startsaldo = 275; // typed by hand, not chosen: it stays
  ny.likvide.push({ navn: 'Ny konto', startsaldo: 10, ekstra: 'bevares' });
  const slut = w.overfoertFra(old);
  w.overfoerIgen(slut, ny, ['L:Bank']);
  assert.deepEqual(plain(ny.likvide), [
    { navn: 'Bank', startsaldo: 48846.5 },
    { navn: 'Kasse', startsaldo: 275 },
    { navn: 'MobilePay', startsaldo: 0.3 },
    { navn: 'Ny konto', startsaldo: 10, ekstra: 'bevares' },
  ]);
  assert.deepEqual(plain(ny.settings.overfoert), {
    aar: 2026, likvide: { Bank: 48846.5, Kasse: 300, MobilePay: 0.3 }, konti: { 9010: 0, 9020: -200 }, moms: 0, resultat: 8846.8,
  });
  // Kasse is still shown as typed by hand; Bank is settled.
  assert.deepEqual(plain(w.aabningsForskelle(slut, ny)).map((r) => [r.navn, r.haand]), [['Kasse', true]]);
  // Chosen as well, it is carried and then counts as carried.
  w.overfoerIgen(slut, ny, ['L:Kasse', 'L:Findes ikke']);
  assert.equal(ny.likvide[1].startsaldo, 300);
  assert.deepEqual(plain(w.aabningsForskelle(slut, ny)), []);
});

test('carrying into a year without a record starts one from the figures that stand', () => {
  const { old, ny } = stale();
  delete ny.settings.overfoert;
  old.likvide.push({ navn: 'Spar', startsaldo: 1000 });
  const slut = w.overfoertFra(old);
  w.overfoerIgen(slut, ny, ['Spar']); // a bare name is a liquid account's
  assert.deepEqual(plain(ny.likvide.at(-1)), { navn: 'Spar', startsaldo: 1000 });
  assert.deepEqual(plain(ny.settings.overfoert.likvide), { Bank: 48346.5, Kasse: 300, MobilePay: 0.3, Spar: 1000 });
  assert.deepEqual(plain(w.aabningsForskelle(slut, ny)).map((r) => [r.navn, r.haand]), [['Bank', false]]);
});

test('late changes on a balance account and in the VAT are found and carried again; a year made before they were carried', () => {
  const old = year2026();
  old.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  old.posteringer.push({ id: 9, bilag: 9, dato: '2026-11-02', konto: '1050', modkonto: 'Kasse', beloeb: 125, momssats: 25, tekst: 'Kiosk' });
  const ny = plain(w.newYearDoc(old));
  ny.settings.overfoert = plain(w.overfoertFra(old));
  assert.equal(ny.settings.momsPrimo, 25);
  assert.deepEqual(plain(w.aabningsForskelle(w.overfoertFra(old), ny)), []);
  // Late in 2026: another outlay on 9020 and another kiosk sale.
  old.posteringer.push({ id: 10, bilag: 10, dato: '2026-12-30', konto: '9020', modkonto: 'Bank', beloeb: 50, momssats: 0, tekst: '' });
  old.posteringer.push({ id: 11, bilag: 11, dato: '2026-12-31', konto: '1050', modkonto: 'Kasse', beloeb: 62.5, momssats: 25, tekst: '' });
  const slut = w.overfoertFra(old);
  assert.deepEqual(plain(w.aabningsForskelle(slut, ny)).map((r) => [r.noegle, r.navn, r.slut, r.nu, r.haand]), [
    ['L:Bank', 'Bank', 48296.5, 48346.5, false],
    ['L:Kasse', 'Kasse', 487.5, 425, false],
    ['K:9020', '9020 · Udlæg og mellemregning', -250, -200, false],
    ['M', 'Skyldig moms', 37.5, 25, false],
  ]);
  w.overfoerIgen(slut, ny, ['L:Bank', 'L:Kasse', 'K:9020', 'M']);
  assert.deepEqual(plain(w.aabningsForskelle(slut, ny)), []);
  assert.equal(ny.konti.find((a) => a.nr === '9020').startsaldo, -250);
  assert.equal(ny.settings.momsPrimo, 37.5);
  assert.deepEqual(plain(ny.settings.overfoert.konti), { 9010: 0, 9020: -250 });
  assert.equal(ny.settings.overfoert.moms, 37.5);

  // A new year made before balance accounts and VAT were carried: its
  // record knows only the liquid accounts, so their figures count as
  // carried and are offered, ticked.
  const gammel = plain(w.newYearDoc(old));
  gammel.konti.forEach((a) => { a.startsaldo = 0; });
  delete gammel.settings.momsPrimo;
  gammel.settings.overfoert = { aar: 2026, likvide: plain(slut.likvide), resultat: slut.resultat };
  assert.deepEqual(plain(w.aabningsForskelle(slut, gammel)).map((r) => [r.noegle, r.nu, r.overfoert, r.haand]), [
    ['K:9020', 0, 0, false],
    ['M', 0, 0, false],
  ]);
  w.overfoerIgen(slut, gammel, ['K:9020', 'M']);
  assert.deepEqual(plain(w.aabningsForskelle(slut, gammel)), []);
  // A balance account the new year lacks is named but never made up.
  gammel.konti = gammel.konti.filter((a) => a.nr !== '9020');
  const rows = plain(w.aabningsForskelle(slut, gammel));
  assert.deepEqual(rows.map((r) => [r.noegle, r.navn, r.mangler]), [['K:9020', '9020', true]]);
  w.overfoerIgen(slut, gammel, ['K:9020']);
  assert.equal(gammel.konti.some((a) => a.nr === '9020'), false);
});
