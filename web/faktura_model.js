// Invoices: the figures of an invoice (line amounts, total, VAT, status), the
// numbering, the checks before an invoice is saved, the postings that a
// payment books and takes back again, credit notes, and the printable invoice.
//
// A credit note ("Kreditnota") is an entry of `fakturaer` like an invoice,
// numbered in the same series, with `krediterer: { nr, dato }` naming the
// invoice it credits. The invoice lists what was credited against it in
// `kreditnotaer: [{ nr, dato, beloeb, modregnet, konti }]`, so that it
// still knows its remainder in a new year, where the settled credit note is
// no longer carried. A credit note is settled in one of two ways:
// - set off (`modregnet`) against an invoice that was not yet paid, at once
//   when it is saved: no money moves, the credit note gets `betalt` with
//   `modregnet` (the invoice's number) and no postings, and the invoice too
//   when nothing is left to pay; a payment of the rest books the invoice's
//   lines less what was set off;
// - paid back (for a paid invoice): `betalt` as for a payment, its
//   postings with the opposite signs, money out of a liquid account.
// `udskrevet` is the date an invoice was first printed or saved as PDF: from
// then on it is never deleted, only credited.
//
// A plain classic script on top of model.js, without DOM access, so the same
// functions run in the page and in the model tests in Node. Functions that
// look at the open document read the global `D` as model.js does; nothing
// here calls changed() or draws: the view in faktura.js does that.
'use strict';

var FAK_MOMS_TEKST = 'Foreningen er ikke momsregistreret – der er ingen moms på beløbet.';
var FAK_DAGE = 14;

function fakText(v) {
  return v == null ? '' : String(v);
}

// A stored figure read as a number: 0 for an empty text, no number or NaN.
function fakNum(v) {
  var n = typeof v === 'number' ? v : v === '' || v == null ? 0 : Number(v);
  return isFinite(n) ? n : 0;
}

// The ISO date `n` days after `iso`. Worked at midday UTC: no clock change
// can then move the calendar date. '' for a text that is no ISO date.
function addDays(iso, n) {
  var x = /^(\d{4})-(\d{2})-(\d{2})$/.exec(fakText(iso));
  if (!x) return '';
  var d = new Date(Date.UTC(+x[1], +x[2] - 1, +x[3] + (Number(n) || 0), 12));
  return isoDate(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
}

// Today's local date as an ISO date (`now` for tests).
function todayIso(now) {
  var d = now || new Date();
  return isoDate(d.getFullYear(), d.getMonth() + 1, d.getDate());
}

function fakInfo() {
  var s = (D && D.settings) || {};
  var fi = s.fakturaInfo;
  return fi && typeof fi === 'object' && !Array.isArray(fi) ? fi : {};
}

// The payment term in days: the stored one, 14 when none is stored.
function fakDage() {
  var d = fakInfo().dage;
  if (d === undefined || d === null || d === '') return FAK_DAGE;
  var n = Math.floor(Number(d));
  return isFinite(n) && n >= 0 ? n : FAK_DAGE;
}

function fakLinjer(f) {
  return f && Array.isArray(f.linjer) ? f.linjer : [];
}

// Rounding to øre with halves away from 0, so that a negated amount rounds
// to the negated øre: a credit note that negates an invoice's lines then
// cancels it exactly (r2 sends −0,375 to −0,37 but 0,375 to 0,38).
function fakR2(n) {
  return n < 0 ? -r2(-n) : r2(n);
}

function fakLinjeBeloeb(l) {
  return l ? fakR2(fakNum(l.antal) * fakNum(l.pris)) : 0;
}

function fakTotal(f) {
  var s = 0;
  var ls = fakLinjer(f);
  for (var i = 0; i < ls.length; i++) s += fakLinjeBeloeb(ls[i]);
  return r2(s);
}

function fakMomskode(nr) {
  var a = acct(nr);
  return a ? fakText(a.momskode).trim() : null;
}

// The VAT inside the total: 20 % of the gross amount of the lines booked on
// "Salgsmoms" accounts, rounded once, at the end. Every other code (EU and
// export sales too) carries no Danish VAT on the invoice.
function fakMoms(f) {
  var s = 0;
  var ls = fakLinjer(f);
  for (var i = 0; i < ls.length; i++) {
    if (fakMomskode(ls[i] && ls[i].konto) !== 'Salgsmoms') continue;
    var b = fakLinjeBeloeb(ls[i]);
    s += b - b / 1.25;
  }
  return fakR2(s);
}

// Settled: paid, paid back, or set off.
function fakBetalt(f) {
  return !!(f && f.betalt);
}

// Settled by a set-off (no money moved).
function fakModregnet(f) {
  return !!(f && f.betalt && typeof f.betalt === 'object' && f.betalt.modregnet != null);
}

function fakErKreditnota(f) {
  return !!(f && f.krediterer && typeof f.krediterer === 'object');
}

// What was credited against invoice `f`, as the invoice records it.
function fakKreditListe(f) {
  return f && Array.isArray(f.kreditnotaer) ? f.kreditnotaer.filter(function (k) { return k && typeof k === 'object'; }) : [];
}

// The sum of the credit notes against `f` (0 or less).
function fakKrediteret(f) {
  var s = 0;
  fakKreditListe(f).forEach(function (k) { s += fakNum(k.beloeb); });
  return r2(s);
}

// How much of invoice `f` may still be credited.
function fakKrediterbart(f) {
  if (!f || fakErKreditnota(f)) return 0;
  return r2(fakTotal(f) + fakKrediteret(f));
}

// What the customer has to pay on `f`: the total less the credit notes set
// off against it.
function fakRest(f) {
  var s = fakTotal(f);
  fakKreditListe(f).forEach(function (k) { if (k.modregnet) s += fakNum(k.beloeb); });
  return r2(s);
}

// The invoice that credit note `k` credits: the one with its number and
// date, else the first with its number; null when it is not in the year.
function fakKrediteretFaktura(k) {
  var ref = k && k.krediterer;
  if (!ref || typeof ref !== 'object') return null;
  var list = fakturaer();
  var byNr = null;
  for (var i = 0; i < list.length; i++) {
    var g = list[i];
    if (!g || fakErKreditnota(g) || !fakSammeNr(g, ref.nr)) continue;
    if (fakText(g.dato) === fakText(ref.dato)) return g;
    if (!byNr) byNr = g;
  }
  return byNr;
}

// Unpaid with a due date before today (ISO dates compare as text).
function fakForfalden(f, today) {
  return !fakBetalt(f) && !!f.forfald && fakText(f.forfald) < (today || todayIso());
}

// { tekst, cls }: the status and its tag style. An invoice credited in
// full is "Krediteret" whether it was paid first or not; a credit note is
// "Modregnet", "Udbetalt" or, until the money is paid back, "Til udbetaling".
function fakStatus(f, today) {
  if (fakErKreditnota(f)) {
    if (fakModregnet(f)) return { tekst: 'Modregnet', cls: 'green' };
    if (fakBetalt(f)) return { tekst: 'Udbetalt', cls: 'green' };
    return { tekst: 'Til udbetaling', cls: 'amber' };
  }
  var kred = fakKrediteret(f);
  if (kred < 0 && fakKrediterbart(f) <= 0) return { tekst: 'Krediteret', cls: 'grey' };
  if (fakBetalt(f)) return { tekst: 'Betalt', cls: 'green' };
  if (fakForfalden(f, today)) return { tekst: 'Forfalden', cls: 'red' };
  if (kred < 0) return { tekst: 'Delvist krediteret', cls: 'amber' };
  return { tekst: 'Ubetalt', cls: 'amber' };
}

function fakturaer() {
  return D && Array.isArray(D.fakturaer) ? D.fakturaer : [];
}

function fakSammeNr(f, nr) {
  return f != null && nr != null && fakText(f.nr) === fakText(nr);
}

// The three key figures of the list. Unpaid counts what is left to pay
// after set-offs; paid is the money received on invoices less the money
// paid back on credit notes; a set-off moved no money and counts in neither.
function fakNoegletal(list, today) {
  var t = { ubetalt: 0, ubetaltSum: 0, forfalden: 0, forfaldenSum: 0, betalt: 0, betaltSum: 0 };
  for (var i = 0; i < list.length; i++) {
    var f = list[i];
    if (fakErKreditnota(f)) {
      if (fakBetalt(f) && !fakModregnet(f)) t.betaltSum += fakTotal(f);
      continue;
    }
    var sum = fakRest(f);
    if (fakModregnet(f)) continue;
    if (fakBetalt(f)) {
      t.betalt++;
      t.betaltSum += sum;
    } else {
      t.ubetalt++;
      t.ubetaltSum += sum;
      if (fakForfalden(f, today)) {
        t.forfalden++;
        t.forfaldenSum += sum;
      }
    }
  }
  return t;
}

// The invoices highest number first; equal numbers keep document order.
function fakSorteret(list) {
  return list.map(function (f, i) { return { f: f, i: i, n: fakNum(f && f.nr) }; })
    .sort(function (a, b) { return b.n - a.n || a.i - b.i; })
    .map(function (x) { return x.f; });
}

// The date a new invoice or credit note is given: today when today lies in
// the open year, else the year's last day (the books of a year gone by are
// being finished, or a year ahead was opened early).
function fakDatoForslag(today) {
  var t = today || todayIso();
  var aar = D && D.settings ? String(D.settings.aar) : '';
  if (!/^\d{4}$/.test(aar) || t.slice(0, 4) === aar) return t;
  return aar + '-12-31';
}

// Whether an invoice date lies in the open year, as every date booked does.
function fakDatoIAaret(dato) {
  return !!(D && D.settings) && fakText(dato).slice(0, 4) === String(D.settings.aar);
}

// A new invoice with the defaults: the next number, the date proposed, the
// due date by the payment term, an empty customer and one empty line.
function fakNy(today) {
  var dato = fakDatoForslag(today);
  return {
    nr: nextFakNr(D), dato: dato, forfald: addDays(dato, fakDage()),
    kunde: { navn: '', adresse: '', email: '', cvr: '' },
    linjer: [{ tekst: '', antal: 1, pris: '', konto: '' }],
    note: '', ny: true,
  };
}

// The number typed in the number field: the whole number of its leading
// digits (a leading minus allowed); no digits, or 0, keeps `old`.
function fakNrLaest(text, old) {
  var n = parseInt(fakText(text).trim(), 10);
  return isFinite(n) && n !== 0 ? n : old;
}

// The quantity as the document holds it, with a decimal comma (1.5 -> 1,5).
function fakAntalTekst(v) {
  return fakText(v).replace('.', ',');
}

// The customer names of the stored invoices, each once, in the order first met.
function fakKundenavne() {
  var seen = new Set();
  var out = [];
  fakturaer().forEach(function (f) {
    var n = f && f.kunde ? fakText(f.kunde.navn).trim() : '';
    if (n && !seen.has(n)) {
      seen.add(n);
      out.push(n);
    }
  });
  return out;
}

// The customer of the last invoice (in document order) with that name.
function fakKendtKunde(navn) {
  var key = fakText(navn).trim();
  if (!key) return null;
  var fs = fakturaer();
  for (var i = fs.length - 1; i >= 0; i--) {
    var k = fs[i] && fs[i].kunde;
    if (k && fakText(k.navn).trim() === key) return k;
  }
  return null;
}

function fakIndtaegtskonto(a) {
  return !!a && a.type === 'Indtægt' && a.gruppe !== 'BAL';
}

// Whether a line carries nothing at all: no description, no price and no
// account. Such lines are dropped when the invoice is saved.
function fakTomLinje(l) {
  return !fakText(l.tekst).trim() && (l.pris === '' || l.pris == null) && !fakText(l.konto);
}

function fakHarPris(l) {
  return typeof l.pris === 'number' && isFinite(l.pris);
}

// The checks before an invoice is saved, in order. `f` is the working copy
// (its empty lines are dropped here, and one empty line is put back when no
// line is left; a CVR number is stored as its 8 digits); `origNr` is the
// number the invoice had when it was opened (null for a new one). A
// quantity or price that could not be read is NaN in the working copy.
// Gives the first failure's message, or null.
function fakFejl(f, origNr) {
  // What was printed, paid or credited is what the customer holds and the
  // books know: it is credited, never changed (the editor opens it
  // read-only; this holds for any other way in).
  var gemt = origNr != null && !f.ny ? fakGemtUbetalt(origNr) : null;
  var laast = gemt ? fakLaastGrund(gemt) : null;
  if (laast) return laast;
  if (!f.kunde || !fakText(f.kunde.navn).trim()) return 'Skriv kundens navn';
  var cvr = laesCvr(f.kunde.cvr);
  if (cvr.fejl) return cvr.fejl;
  f.kunde.cvr = cvr.cvr;
  var kredit = fakErKreditnota(f);
  if (kredit && !f.dato) return 'Udfyld kreditnotaens dato';
  if (!kredit && (!f.dato || !f.forfald)) return 'Udfyld fakturadato og forfaldsdato';
  // A date in another year would put the invoice in books that do not hold
  // it, as the journal refuses it. One carried over from last year keeps
  // its own date.
  if ((!gemt || fakText(gemt.dato) !== fakText(f.dato)) && !fakDatoIAaret(f.dato)) {
    return 'Datoen skal ligge i regnskabsåret ' + D.settings.aar + '.';
  }
  f.linjer = fakLinjer(f).filter(function (l) { return l && !fakTomLinje(l); });
  if (!f.linjer.length) {
    f.linjer.push({ tekst: '', antal: 1, pris: '', konto: '' });
    return 'Tilføj mindst én linje';
  }
  var i;
  for (i = 0; i < f.linjer.length; i++) if (!fakText(f.linjer[i].tekst).trim()) return 'Skriv en beskrivelse på alle linjer';
  for (i = 0; i < f.linjer.length; i++) if (!fakHarPris(f.linjer[i])) return 'Skriv en pris på alle linjer';
  for (i = 0; i < f.linjer.length; i++) {
    var a = f.linjer[i].antal;
    if (typeof a !== 'number' || !isFinite(a)) return 'Skriv et antal på alle linjer, fx 1 eller 1,5';
  }
  for (i = 0; i < f.linjer.length; i++) if (!acct(f.linjer[i].konto)) return 'Vælg den konto, linjen skal bogføres på';
  if (fakNrOptaget(f.nr, origNr)) return 'Fakturanr. ' + f.nr + ' findes allerede';
  return kredit ? fakKreditFejl(f) : null;
}

// What stops credit note `k` from being saved: its invoice gone from the
// year, a total that is not below 0, or more than is left to credit.
function fakKreditFejl(k) {
  var f = fakKrediteretFaktura(k);
  var ref = fakText(k.krediterer && k.krediterer.nr);
  if (!f) return 'Faktura ' + ref + ' findes ikke i året, så den kan ikke krediteres';
  var total = fakTotal(k);
  if (!(total < 0)) return 'En kreditnota skal i alt være under 0 kr. – skriv priserne med minus';
  var rest = fakKrediterbart(f);
  if (rest <= 0) return 'Faktura ' + ref + ' er allerede krediteret fuldt ud';
  if (-total > rest) return 'Der er kun ' + fmt(rest) + ' kr. tilbage at kreditere på faktura ' + ref;
  return null;
}

// The stored unpaid invoice numbered `nr`: the one a save replaces.
function fakGemtUbetalt(nr) {
  var list = fakturaer();
  for (var i = 0; i < list.length; i++) if (fakSammeNr(list[i], nr) && !fakBetalt(list[i])) return list[i];
  return null;
}

// Why the stored invoice or credit note `f` is shown read-only, in Danish,
// or null when it may still be changed. A credit note is final once saved;
// an invoice once it was printed (or saved as PDF), paid or credited: the
// way to change it is a credit note ("Kreditér").
function fakLaastGrund(f) {
  if (!f) return null;
  var nr = fakText(f.nr);
  if (fakErKreditnota(f)) return 'Kreditnota ' + nr + ' er gemt og kan ikke rettes.';
  if (fakKreditListe(f).length) {
    return fakKrediterbart(f) <= 0 ? 'Faktura ' + nr + ' er krediteret fuldt ud og kan ikke rettes.'
      : 'Faktura ' + nr + ' er krediteret og kan ikke rettes. Lav en ny kreditnota, hvis mere skal krediteres (Kreditér).';
  }
  if (fakBetalt(f)) return 'Faktura ' + nr + ' er betalt og bogført og kan ikke rettes. Lav en kreditnota i stedet (Kreditér).';
  if (f.udskrevet) {
    return 'Faktura ' + nr + ' er udskrevet eller gemt som PDF' + (/^\d{4}-\d{2}-\d{2}$/.test(fakText(f.udskrevet)) ? ' ' + fdate(f.udskrevet) : '') +
      ' og kan ikke rettes. Lav en kreditnota i stedet (Kreditér).';
  }
  return null;
}

// A new credit note for invoice `f`: the next number of the series, dated
// as a new invoice is (fakDatoForslag), the same customer, and the
// invoice's lines with their prices negated (the user may lower them to
// credit a part).
function fakKreditnotaNy(f, today) {
  var k = (f && f.kunde) || {};
  return {
    nr: nextFakNr(D), dato: fakDatoForslag(today), forfald: '',
    kunde: { navn: fakText(k.navn), adresse: fakText(k.adresse), email: fakText(k.email), cvr: fakText(k.cvr) },
    linjer: fakLinjer(f).map(function (l) {
      return { tekst: fakText(l && l.tekst), antal: l && l.antal != null ? l.antal : 1,
        pris: fakHarPris(l) ? (l.pris === 0 ? 0 : -l.pris) : '', konto: fakText(l && l.konto) };
    }),
    note: '', krediterer: { nr: f.nr, dato: fakText(f.dato) }, ny: true,
  };
}

// Ties credit note `k`, just saved, to its invoice. An invoice not yet paid
// has the credit note set off at once: nothing is booked, both are settled
// (the invoice only when nothing is left to pay) and the record notes it.
// For a paid invoice the money is still to be paid back (fakBogfoerBetaling
// on the credit note). Gives 'modregnet', 'udbetales' or null (no invoice).
function fakKnytKreditnota(k) {
  var f = fakKrediteretFaktura(k);
  if (!f) return null;
  if (!Array.isArray(f.kreditnotaer)) f.kreditnotaer = [];
  var post = { nr: k.nr, dato: k.dato, beloeb: fakTotal(k) };
  f.kreditnotaer.push(post);
  if (fakBetalt(f)) {
    // Booked when the money is paid back; written now.
    noterAendring(D, 'kredit', null, null, { faktura: k.nr, krediterer: f.nr, dato: k.dato, beloeb: post.beloeb, udbetales: true });
    return 'udbetales';
  }
  post.modregnet = true;
  post.konti = fakKontoSummer(k).map(function (s) { return { konto: s.konto, beloeb: s.beloeb }; });
  k.betalt = { dato: k.dato, modregnet: f.nr, ids: [] };
  if (fakRest(f) <= 0) f.betalt = { dato: k.dato, modregnet: k.nr, ids: [] };
  noterAendring(D, 'kredit', null, null, { faktura: k.nr, krediterer: f.nr, modregnet: true });
  return 'modregnet';
}

// Whether another invoice has number `nr`. The unpaid invoices that carry
// the number the edited invoice was opened with are the ones a save
// replaces, so they do not count; a paid invoice always counts, so that a
// save never gives a booked invoice's number to a second invoice.
function fakNrOptaget(nr, origNr) {
  return fakturaer().some(function (g) {
    if (!fakSammeNr(g, nr)) return false;
    return fakBetalt(g) || origNr == null || !fakSammeNr(g, origNr);
  });
}

// Stores the working copy `f` (checked by fakFejl) in place of the unpaid
// invoice it was opened from, or appended when new, and keeps the counter of
// numbers ahead of it; a new credit note is tied to its invoice
// (fakKnytKreditnota). Gives the stored invoice.
function fakGem(f, origNr) {
  if (!Array.isArray(D.fakturaer)) D.fakturaer = [];
  var gemt = copyJson(f);
  delete gemt.ny;
  var list = D.fakturaer;
  var at = -1;
  if (origNr != null && !f.ny) {
    for (var i = 0; i < list.length; i++) {
      if (fakSammeNr(list[i], origNr) && !fakBetalt(list[i])) { at = i; break; }
    }
  }
  var gammel = at >= 0 ? list[at] : null;
  if (at >= 0) list[at] = gemt;
  else list.push(gemt);
  var s = D.settings;
  var naeste = Number(s.naesteFaktura) || 1;
  var nr = fakNum(gemt.nr);
  if (nr >= naeste) s.naesteFaktura = nr + 1;
  if (f.ny && fakErKreditnota(gemt)) {
    fakKnytKreditnota(gemt);
  } else if (!gammel) {
    noterAendring(D, 'fakturaNy', null, null, fakAendringOm(gemt));
  } else {
    var forskel = fakForskel(gammel, gemt);
    if (forskel) noterAendring(D, 'fakturaRet', null, forskel.foer, forskel.efter);
  }
  return gemt;
}

// What the record keeps of invoice `f` when it is written or printed: its
// number, date, customer and total (the invoice itself is in the year).
function fakAendringOm(f) {
  var o = { nr: f.nr, dato: fakText(f.dato), kunde: fakText(f.kunde && f.kunde.navn), beloeb: fakTotal(f) };
  if (fakErKreditnota(f)) o.krediterer = f.krediterer.nr;
  return o;
}

// An invoice as the flat fields a change of it is recorded by: "kunde.navn",
// "linjer.2.pris" (lines counted from 1) and so on.
function fakFelter(f) {
  var o = { nr: f.nr, dato: fakText(f.dato), forfald: fakText(f.forfald), note: fakText(f.note) };
  var k = (f && f.kunde) || {};
  ['navn', 'adresse', 'email', 'cvr'].forEach(function (x) { o['kunde.' + x] = fakText(k[x]); });
  fakLinjer(f).forEach(function (l, i) {
    ['tekst', 'antal', 'pris', 'konto'].forEach(function (x) { o['linjer.' + (i + 1) + '.' + x] = l ? l[x] : null; });
  });
  return o;
}

// What changed from invoice `a` to `b`, as { foer, efter } of the changed
// fields beside the number on each side, or null when nothing did.
function fakForskel(a, b) {
  var d = posteringForskel(fakFelter(a), fakFelter(b));
  if (!d) return null;
  if (!('nr' in d.foer)) {
    d.foer = Object.assign({ nr: a.nr }, d.foer);
    d.efter = Object.assign({ nr: b.nr }, d.efter);
  }
  return d;
}

// Marks `f` as printed (or saved as PDF) today, the first time only, and
// records it. Gives whether the mark is new.
function fakMarkerUdskrevet(f, today) {
  if (!f || f.udskrevet) return false;
  f.udskrevet = today || todayIso();
  var om = fakAendringOm(f);
  om.udskrevet = f.udskrevet;
  noterAendring(D, 'fakturaUdskrevet', null, null, om);
  return true;
}

// Why the unpaid invoices numbered `origNr` may not be deleted, or null. An
// invoice that was printed, saved as PDF, paid or credited stays (it may be
// credited instead), and so does any but the last number of the series, so
// the series never has a gap. A paid invoice that shares the number keeps
// it in the series.
function fakSletFejl(origNr) {
  var nr = fakText(origNr);
  var targets = [];
  var bliver = false;
  fakturaer().forEach(function (g) {
    if (!fakSammeNr(g, origNr)) return;
    if (fakBetalt(g)) bliver = true;
    else targets.push(g);
  });
  if (!targets.length) return bliver ? 'Faktura ' + nr + ' er betalt og kan ikke slettes' : null;
  for (var i = 0; i < targets.length; i++) {
    var g = targets[i];
    if (fakErKreditnota(g)) return 'Kreditnota ' + nr + ' er udskrevet og kan ikke slettes';
    if (fakKreditListe(g).length) return 'Faktura ' + nr + ' er krediteret og kan ikke slettes';
    if (g.udskrevet) return 'Faktura ' + nr + ' er udskrevet eller gemt som PDF og kan ikke slettes. Lav en kreditnota i stedet (Kreditér).';
  }
  if (!bliver && nextFakNr(D) !== fakNum(origNr) + 1) {
    return 'Kun den sidste faktura i nummerrækken kan slettes, så rækken ikke får huller. Lav en kreditnota i stedet (Kreditér).';
  }
  return null;
}

// Deletes the unpaid invoices numbered `origNr` when fakSletFejl allows it.
// A paid invoice that shares the number stays: its postings are in the
// journal. The counter goes back to the number when it had passed it, so
// the next invoice takes the number again. Gives how many went.
function fakSlet(origNr) {
  if (fakSletFejl(origNr)) return 0;
  var list = fakturaer();
  var before = list.length;
  for (var i = list.length - 1; i >= 0; i--) {
    if (fakSammeNr(list[i], origNr) && !fakBetalt(list[i])) list.splice(i, 1);
  }
  var s = D.settings;
  var n = fakNum(origNr);
  if (before !== list.length && Number(s.naesteFaktura) === n + 1 && !list.some(function (g) { return fakSammeNr(g, origNr); })) {
    s.naesteFaktura = n;
  }
  return before - list.length;
}

// The account sums of a payment, [{ konto, beloeb }], in the order of the
// postings: account numbers ascending as numbers, then numbers with a
// leading zero in the order of their first line. Each sum is rounded after
// every addition. The credit notes set off against an invoice come off its
// sums, so its payment books what was paid.
function fakKontoSummer(f) {
  var sums = new Map();
  fakLinjer(f).forEach(function (l) {
    var k = fakText(l.konto);
    sums.set(k, r2((sums.get(k) || 0) + fakLinjeBeloeb(l)));
  });
  fakKreditListe(f).forEach(function (kn) {
    if (!kn.modregnet || !Array.isArray(kn.konti)) return;
    kn.konti.forEach(function (x) {
      if (!x) return;
      var k = fakText(x.konto);
      sums.set(k, r2((sums.get(k) || 0) + fakNum(x.beloeb)));
    });
  });
  var plain = [];
  var zero = [];
  sums.forEach(function (beloeb, konto) {
    (konto.charAt(0) === '0' ? zero : plain).push({ konto: konto, beloeb: beloeb });
  });
  plain.sort(function (a, b) { return Number(a.konto) - Number(b.konto); });
  return plain.concat(zero);
}

// The text of a payment's postings; without a customer name it ends in the dash.
function fakPostTekst(f) {
  var hvad = fakErKreditnota(f) ? 'Kreditnota ' + fakText(f.nr) + ' til faktura ' + fakText(f.krediterer.nr) : 'Faktura ' + fakText(f.nr);
  return (hvad + ' – ' + fakText(f.kunde && f.kunde.navn)).replace(/\s+$/, '');
}

function fakHarMoms(nr) {
  var k = fakMomskode(nr);
  return k !== null && k !== '' && k !== 'Ingen moms';
}

// The first reason a payment cannot be booked, or null.
function fakBetalingFejl(f) {
  var ls = fakLinjer(f);
  for (var i = 0; i < ls.length; i++) if (!acct(ls[i] && ls[i].konto)) return 'Vælg en konto på alle linjer i fakturaen først';
  if (!D.likvide || !D.likvide.length) return 'Opret en bank- eller kassekonto under Kontoplan først';
  // Nothing would be booked, so no voucher would hold the payment.
  if (fakKontoSummer(f).every(function (s) { return s.beloeb === 0; })) return 'Fakturaen er på 0,00 kr. – der er ingen betaling at bogføre';
  return null;
}

// The liquid account offered first: the one used last time, else the first
// with "bank" in its name, else the first.
function fakForslagLikvid() {
  var navne = (D.likvide || []).map(function (l) { return fakText(l && l.navn); });
  var lik = fakInfo().lik;
  if (lik != null && navne.indexOf(fakText(lik)) >= 0) return fakText(lik);
  for (var i = 0; i < navne.length; i++) if (/bank/i.test(navne[i])) return navne[i];
  return navne.length ? navne[0] : '';
}

// The payment date offered: today, or the invoice date when that is later,
// brought into the open year (its first or last day: last year's invoice
// paid in a new year opened early is not offered a date of the old year)
// and past its closed period when the year has days after it.
function fakForslagDato(f, today) {
  var t = today || todayIso();
  var d = f && f.dato && fakText(f.dato) > t ? fakText(f.dato) : t;
  var aar = D && D.settings ? String(D.settings.aar) : '';
  if (/^\d{4}$/.test(aar)) {
    if (d < aar + '-01-01') d = aar + '-01-01';
    else if (d > aar + '-12-31') d = aar + '-12-31';
    if (erLaast(D, d)) {
      var efter = addDays(laastTil(D), 1);
      if (efter.slice(0, 4) === aar) d = efter;
    }
  }
  return d;
}

// The postings a payment on `dato` into liquid account `modkonto` books: one
// per account, under one voucher number. An account whose lines add up to
// 0 (a credit line that cancels a charge) books nothing: the journal holds
// no postings of 0 kr.
function fakBetalingsposter(f, dato, modkonto) {
  var bilag = nextBilag();
  var id = nextId();
  var tekst = fakPostTekst(f);
  var out = [];
  fakKontoSummer(f).forEach(function (s) {
    if (s.beloeb === 0) return;
    out.push({
      id: id++, bilag: bilag, dato: dato, konto: s.konto, modkonto: modkonto, beloeb: s.beloeb,
      momssats: fakHarMoms(s.konto) ? 25 : 0, tekst: tekst, kilde: 'faktura',
    });
  });
  return { bilag: bilag, poster: out };
}

// Books the payment of `f` in D (the caller has checked it with
// fakBetalingFejl and the date with fakBetalingsdatoFejl) and remembers the
// liquid account. Gives the voucher number.
function fakBogfoerBetaling(f, dato, modkonto) {
  var b = fakBetalingsposter(f, dato, modkonto);
  b.poster.forEach(function (p) { D.posteringer.push(p); });
  f.betalt = { dato: dato, modkonto: modkonto, bilag: b.bilag, ids: b.poster.map(function (p) { return p.id; }) };
  if (fakErKreditnota(f)) noterAendring(D, 'kredit', f.betalt.ids.slice(), null, { faktura: f.nr, krediterer: f.krediterer.nr, dato: dato });
  else noterAendring(D, 'betal', f.betalt.ids.slice(), null, { faktura: f.nr, dato: dato });
  var s = D.settings;
  if (!s.fakturaInfo || typeof s.fakturaInfo !== 'object' || Array.isArray(s.fakturaInfo)) s.fakturaInfo = {};
  s.fakturaInfo.lik = modkonto;
  return b.bilag;
}

// The message for a payment date (an ISO date or '') outside the year or in
// its closed period, or null.
function fakBetalingsdatoFejl(dato) {
  var aar = D.settings.aar;
  if (!dato || fakText(dato).slice(0, 4) !== String(aar)) return 'Betalingsdatoen skal ligge i regnskabsåret ' + aar;
  if (erLaast(D, dato)) return laastFejl(D, 'der kan ikke bogføres en betaling på den dato');
  return null;
}

// Why the payment of `f` cannot be taken back, or null: a payment booked in
// the closed period stays, a set-off has no payment to take back, and a
// paid invoice that credit notes paid back (or are to pay back) keeps its
// payment, or the money paid back would stand against nothing.
function fakFortrydFejl(f) {
  var b = f && f.betalt;
  if (!b) return null;
  var nr = fakText(f.nr);
  if (fakModregnet(f)) {
    return fakErKreditnota(f) ? 'Kreditnota ' + nr + ' er modregnet i faktura ' + fakText(b.modregnet) + ' og kan ikke fortrydes'
      : 'Faktura ' + nr + ' er krediteret fuldt ud – der er ingen betaling at fortryde';
  }
  var udbetalt = fakKreditListe(f).filter(function (k) { return !k.modregnet; });
  if (udbetalt.length) {
    return 'Faktura ' + nr + ' er krediteret med kreditnota ' + udbetalt.map(function (k) { return fakText(k.nr); }).join(', ') +
      ', så betalingen kan ikke fortrydes';
  }
  if (erLaast(D, fakText(b.dato))) return laastFejl(D, 'betalingen kan ikke fortrydes');
  return null;
}

// Takes back the payment of `f`: removes the postings it made and the
// payment record. A posting counts as the payment's when its id is in the
// record, it still carries the mark "faktura", and no other paid invoice
// lists its id: an id freed by a deletion in the journal may since have gone
// to a posting typed in the journal, imported from the bank or booked by
// another invoice's payment, and such a posting stays. A payment posting
// corrected in the journal keeps its id and mark and goes all the same.
// Gives { fjernet, ikkeFundet }.
function fakFortrydBetaling(f) {
  var b = f.betalt || {};
  var ids = new Set((Array.isArray(b.ids) ? b.ids : []).map(Number));
  var andres = new Set();
  fakturaer().forEach(function (g) {
    if (g === f || !g || !g.betalt || !Array.isArray(g.betalt.ids)) return;
    g.betalt.ids.forEach(function (id) { andres.add(Number(id)); });
  });
  var ps = D.posteringer;
  var keep = [];
  var fjernet = 0;
  var gamle = [];
  for (var i = 0; i < ps.length; i++) {
    var p = ps[i];
    var id = p ? Number(p.id) : NaN;
    if (p && ids.has(id) && p.kilde === 'faktura' && !andres.has(id)) {
      fjernet++;
      ids.delete(id);
      gamle.push(p);
    } else {
      keep.push(p);
    }
  }
  if (fjernet) {
    ps.length = 0;
    for (var j = 0; j < keep.length; j++) ps.push(keep[j]);
  }
  var efter = { faktura: f.nr, dato: b.dato == null ? null : b.dato };
  if (fakErKreditnota(f)) efter.krediterer = f.krediterer.nr;
  noterAendring(D, 'betalFortryd', gamle.map(function (x) { return x.id; }), copyJson(gamle), efter);
  delete f.betalt;
  return { fjernet: fjernet, ikkeFundet: ids.size };
}

// The values of the settings dialog as the user left them: `typed` maps a
// key to the text of each field the user changed. Gives the new
// fakturaInfo (the old one's other keys, `lik` among them, kept) and the
// first invoice number to store, or null to keep it.
function fakIndstillinger(typed) {
  var fi = copyJson(fakInfo());
  ['adresse', 'telefon', 'email', 'reg', 'konto', 'mobilepay', 'momsTekst'].forEach(function (k) {
    if (Object.prototype.hasOwnProperty.call(typed, k)) fi[k] = fakText(typed[k]);
  });
  if (Object.prototype.hasOwnProperty.call(typed, 'dage')) {
    var n = parseInt(fakText(typed.dage).trim(), 10);
    fi.dage = !isFinite(n) || n === 0 ? FAK_DAGE : n < 0 ? 0 : n;
  }
  var naeste = null;
  var naesteFejl = false;
  if (Object.prototype.hasOwnProperty.call(typed, 'naesteFaktura')) {
    var t = fakText(typed.naesteFaktura).trim();
    if (/^\d+$/.test(t) && Number(t) > 0) naeste = Number(t);
    else naesteFejl = true;
  }
  return { info: fi, naeste: naeste, naesteFejl: naesteFejl };
}

// ---------------------------------------------------------------------------
// The printed invoice

function fakLinjerHtml(text) {
  return esc(text).replace(/\r?\n/g, '<br>');
}

// Whether the association charges VAT, as the chart tells it: some account
// carries a VAT code other than "Ingen moms". Its invoices then show the VAT
// of every line and the amount without VAT, VAT and total, also when no line
// carries VAT, and never say that the association is not registered.
function fakMomsregistreret() {
  return harMomskonti(D);
}

// The VAT rate a line carries on the invoice: 25 on a "Salgsmoms" account,
// else 0 (export and EU sales carry no Danish VAT).
function fakLinjeMomssats(l) {
  return fakMomskode(l && l.konto) === 'Salgsmoms' ? 25 : 0;
}

// How a credit note is settled, in the box where an invoice says how to
// pay: set off against the invoice (with what is left to pay on it while it
// is unpaid), or paid back.
function fakAfregningHtml(k) {
  var ref = fakText(k.krediterer.nr);
  var tekst;
  if (fakModregnet(k)) {
    var f = fakKrediteretFaktura(k);
    var rest = f && !fakBetalt(f) ? fakRest(f) : 0;
    tekst = 'Beløbet er modregnet i faktura <b>' + esc(ref) + '</b>.' +
      (rest > 0 ? ' Tilbage at betale på faktura ' + esc(ref) + ': <b>' + fmt(rest) + '</b> kr.' : '');
  } else {
    tekst = 'Beløbet betales tilbage til jer.';
  }
  return '<div class="fak-betaling"><div><b>Afregning</b></div><div>' + tekst + '</div></div>';
}

// The invoice as printable markup; every inserted text is escaped. A credit
// note has the heading "Kreditnota", names the invoice it credits instead
// of a due date, and says how it is settled instead of how to pay.
function fakturaHtml(f) {
  var s = (D && D.settings) || {};
  var fi = fakInfo();
  var k = (f && f.kunde) || {};
  var moms = fakMoms(f);
  var total = fakTotal(f);
  var kredit = fakErKreditnota(f);
  var reg = fakMomsregistreret();
  var afs = '<div class="fak-afs">' +
    (s.logo ? '<img class="fak-logo" src="' + esc(s.logo) + '" alt="">' : '') +
    '<div><div class="fak-navn"><b>' + esc(s.forening) + '</b></div>' +
    (fi.adresse ? '<div>' + fakLinjerHtml(fi.adresse) + '</div>' : '') +
    (fi.telefon ? '<div>Tlf. ' + esc(fi.telefon) + '</div>' : '') +
    (fi.email ? '<div>' + esc(fi.email) + '</div>' : '') +
    (s.cvr ? '<div>CVR ' + esc(s.cvr) + '</div>' : '') +
    '</div></div>';
  var meta = '<div class="fak-meta"><div class="fak-titel">' + (kredit ? 'Kreditnota' : 'Faktura') + '</div><table>' +
    '<tr><td>' + (kredit ? 'Kreditnotanr.' : 'Fakturanr.') + '</td><td><b>' + esc(f.nr) + '</b></td></tr>' +
    '<tr><td>Dato</td><td>' + esc(fdate(f.dato)) + '</td></tr>' +
    (kredit ? '<tr><td>Krediterer</td><td><b>' + esc('Faktura ' + fakText(f.krediterer.nr)) + '</b>' +
        (f.krediterer.dato ? ' af ' + esc(fdate(f.krediterer.dato)) : '') + '</td></tr>'
      : '<tr><td>Forfald</td><td><b>' + esc(fdate(f.forfald)) + '</b></td></tr>') + '</table></div>';
  var til = '<div class="fak-til"><div class="fak-label">' + (kredit ? 'Kreditnota til' : 'Faktura til') + '</div><div><b>' + esc(k.navn) + '</b></div>' +
    (k.adresse ? '<div>' + fakLinjerHtml(k.adresse) + '</div>' : '') +
    (k.cvr ? '<div>CVR ' + esc(k.cvr) + '</div>' : '') + '</div>';
  var linjer = '<table class="fak-linjer"><thead><tr><th>Beskrivelse</th><th class="num">Antal</th><th class="num">Pris</th>' +
    (reg ? '<th class="num">Moms</th>' : '') + '<th class="num">Beløb</th></tr></thead><tbody>' +
    fakLinjer(f).map(function (l) {
      return '<tr><td>' + fakLinjerHtml(l.tekst) + '</td><td class="num">' + esc(fakAntalTekst(l.antal)) + '</td><td class="num">' +
        fmt(l.pris) + '</td>' + (reg ? '<td class="num">' + fakLinjeMomssats(l) + ' %</td>' : '') +
        '<td class="num">' + fmt(fakLinjeBeloeb(l)) + '</td></tr>';
    }).join('') + '</tbody></table>';
  var sum = '<table class="fak-sum">' +
    (reg || moms !== 0 ? '<tr><td>Beløb ekskl. moms</td><td class="num">' + fmt(total - moms) + '</td></tr>' +
      '<tr><td>' + (moms !== 0 ? 'Moms 25 %' : 'Moms') + '</td><td class="num">' + fmt(moms) + '</td></tr>' : '') +
    '<tr class="fak-total"><td>I alt DKK</td><td class="num">' + fmt(total) + '</td></tr></table>';
  // The note that the association charges no VAT belongs only to one that
  // does not; a registered one prints its own note for lines without VAT
  // (an exemption, say) when it has written one.
  var momsNote = reg ? fi.momsTekst : fi.momsTekst ? fi.momsTekst : FAK_MOMS_TEKST;
  var note = moms === 0 && momsNote ? '<div class="fak-momsnote">' + esc(momsNote) + '</div>' : '';
  var bet = kredit ? fakAfregningHtml(f)
    : '<div class="fak-betaling"><div><b>Betaling</b></div><div>Betales senest <b>' + esc(fdate(f.forfald)) +
    '</b>. Angiv fakturanr. <b>' + esc(f.nr) + '</b> ved betaling.</div>' +
    (fi.reg && fi.konto ? '<div>Reg.nr. <b>' + esc(fi.reg) + '</b> · Kontonr. <b>' + esc(fi.konto) + '</b></div>' : '') +
    (fi.mobilepay ? '<div>MobilePay: <b>' + esc(fi.mobilepay) + '</b></div>' : '') + '</div>';
  var besked = f.note ? '<div class="fak-note">' + fakLinjerHtml(f.note) + '</div>' : '';
  return '<div class="fak-doc"><div class="fak-top">' + afs + meta + '</div>' + til + linjer + sum + note + bet + besked + '</div>';
}
