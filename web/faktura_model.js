// Invoices: the figures of an invoice (line amounts, total, VAT, status), the
// numbering, the checks before an invoice is saved, the postings that a
// payment books and takes back again, and the printable invoice.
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

function fakLinjeBeloeb(l) {
  return l ? r2(fakNum(l.antal) * fakNum(l.pris)) : 0;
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
  return r2(s);
}

function fakBetalt(f) {
  return !!(f && f.betalt);
}

// Unpaid with a due date before today (ISO dates compare as text).
function fakForfalden(f, today) {
  return !fakBetalt(f) && !!f.forfald && fakText(f.forfald) < (today || todayIso());
}

// { tekst, cls }: the status and its tag style.
function fakStatus(f, today) {
  if (fakBetalt(f)) return { tekst: 'Betalt', cls: 'green' };
  if (fakForfalden(f, today)) return { tekst: 'Forfalden', cls: 'red' };
  return { tekst: 'Ubetalt', cls: 'amber' };
}

function fakturaer() {
  return D && Array.isArray(D.fakturaer) ? D.fakturaer : [];
}

function fakSammeNr(f, nr) {
  return f != null && nr != null && fakText(f.nr) === fakText(nr);
}

// The three key figures of the list.
function fakNoegletal(list, today) {
  var t = { ubetalt: 0, ubetaltSum: 0, forfalden: 0, forfaldenSum: 0, betalt: 0, betaltSum: 0 };
  for (var i = 0; i < list.length; i++) {
    var f = list[i];
    var sum = fakTotal(f);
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

// A new invoice with the defaults: the next number, today, the due date by
// the payment term, an empty customer and one empty line.
function fakNy(today) {
  var dato = today || todayIso();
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
// line is left); `origNr` is the number the invoice had when it was opened
// (null for a new one). A quantity or price that could not be read is NaN
// in the working copy. Gives the first failure's message, or null.
function fakFejl(f, origNr) {
  if (!f.kunde || !fakText(f.kunde.navn).trim()) return 'Skriv kundens navn';
  if (!f.dato || !f.forfald) return 'Udfyld fakturadato og forfaldsdato';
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
  return null;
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
// numbers ahead of it. Gives the stored invoice.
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
  if (at >= 0) list[at] = gemt;
  else list.push(gemt);
  var s = D.settings;
  var naeste = Number(s.naesteFaktura) || 1;
  var nr = fakNum(gemt.nr);
  if (nr >= naeste) s.naesteFaktura = nr + 1;
  return gemt;
}

// Deletes the unpaid invoices numbered `origNr`. A paid invoice that shares
// the number stays: its postings are in the journal. Gives how many went.
function fakSlet(origNr) {
  var list = fakturaer();
  var before = list.length;
  for (var i = list.length - 1; i >= 0; i--) {
    if (fakSammeNr(list[i], origNr) && !fakBetalt(list[i])) list.splice(i, 1);
  }
  return before - list.length;
}

// The account sums of a payment, [{ konto, beloeb }], in the order of the
// postings: account numbers ascending as numbers, then numbers with a
// leading zero in the order of their first line. Each sum is rounded after
// every addition.
function fakKontoSummer(f) {
  var sums = new Map();
  fakLinjer(f).forEach(function (l) {
    var k = fakText(l.konto);
    sums.set(k, r2((sums.get(k) || 0) + fakLinjeBeloeb(l)));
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
  return ('Faktura ' + fakText(f.nr) + ' – ' + fakText(f.kunde && f.kunde.navn)).replace(/\s+$/, '');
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

// The payment date offered: today, or the invoice date when that is later.
function fakForslagDato(f, today) {
  var t = today || todayIso();
  return f.dato && fakText(f.dato) > t ? fakText(f.dato) : t;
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
  noterAendring(D, 'betal', f.betalt.ids.slice(), null, { faktura: f.nr, dato: dato });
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
// the closed period stays.
function fakFortrydFejl(f) {
  var b = f && f.betalt;
  if (b && erLaast(D, fakText(b.dato))) return laastFejl(D, 'betalingen kan ikke fortrydes');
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
  noterAendring(D, 'betalFortryd', gamle.map(function (x) { return x.id; }), copyJson(gamle), { faktura: f.nr, dato: b.dato == null ? null : b.dato });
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

// The invoice as printable markup; every inserted text is escaped.
function fakturaHtml(f) {
  var s = (D && D.settings) || {};
  var fi = fakInfo();
  var k = (f && f.kunde) || {};
  var moms = fakMoms(f);
  var total = fakTotal(f);
  var afs = '<div class="fak-afs">' +
    (s.logo ? '<img class="fak-logo" src="' + esc(s.logo) + '" alt="">' : '') +
    '<div><div class="fak-navn"><b>' + esc(s.forening) + '</b></div>' +
    (fi.adresse ? '<div>' + fakLinjerHtml(fi.adresse) + '</div>' : '') +
    (fi.telefon ? '<div>Tlf. ' + esc(fi.telefon) + '</div>' : '') +
    (fi.email ? '<div>' + esc(fi.email) + '</div>' : '') +
    (s.cvr ? '<div>CVR ' + esc(s.cvr) + '</div>' : '') +
    '</div></div>';
  var meta = '<div class="fak-meta"><div class="fak-titel">Faktura</div><table>' +
    '<tr><td>Fakturanr.</td><td><b>' + esc(f.nr) + '</b></td></tr>' +
    '<tr><td>Dato</td><td>' + esc(fdate(f.dato)) + '</td></tr>' +
    '<tr><td>Forfald</td><td><b>' + esc(fdate(f.forfald)) + '</b></td></tr></table></div>';
  var til = '<div class="fak-til"><div class="fak-label">Faktura til</div><div><b>' + esc(k.navn) + '</b></div>' +
    (k.adresse ? '<div>' + fakLinjerHtml(k.adresse) + '</div>' : '') +
    (k.cvr ? '<div>CVR ' + esc(k.cvr) + '</div>' : '') + '</div>';
  var linjer = '<table class="fak-linjer"><thead><tr><th>Beskrivelse</th><th class="num">Antal</th><th class="num">Pris</th>' +
    '<th class="num">Beløb</th></tr></thead><tbody>' +
    fakLinjer(f).map(function (l) {
      return '<tr><td>' + fakLinjerHtml(l.tekst) + '</td><td class="num">' + esc(fakAntalTekst(l.antal)) + '</td><td class="num">' +
        fmt(l.pris) + '</td><td class="num">' + fmt(fakLinjeBeloeb(l)) + '</td></tr>';
    }).join('') + '</tbody></table>';
  var sum = '<table class="fak-sum">' +
    (moms !== 0 ? '<tr><td>Beløb ekskl. moms</td><td class="num">' + fmt(total - moms) + '</td></tr>' +
      '<tr><td>Moms 25 %</td><td class="num">' + fmt(moms) + '</td></tr>' : '') +
    '<tr class="fak-total"><td>I alt DKK</td><td class="num">' + fmt(total) + '</td></tr></table>';
  var note = moms === 0 ? '<div class="fak-momsnote">' + esc(fi.momsTekst ? fi.momsTekst : FAK_MOMS_TEKST) + '</div>' : '';
  var bet = '<div class="fak-betaling"><div><b>Betaling</b></div><div>Betales senest <b>' + esc(fdate(f.forfald)) +
    '</b>. Angiv fakturanr. <b>' + esc(f.nr) + '</b> ved betaling.</div>' +
    (fi.reg && fi.konto ? '<div>Reg.nr. <b>' + esc(fi.reg) + '</b> · Kontonr. <b>' + esc(fi.konto) + '</b></div>' : '') +
    (fi.mobilepay ? '<div>MobilePay: <b>' + esc(fi.mobilepay) + '</b></div>' : '') + '</div>';
  var besked = f.note ? '<div class="fak-note">' + fakLinjerHtml(f.note) + '</div>' : '';
  return '<div class="fak-doc"><div class="fak-top">' + afs + meta + '</div>' + til + linjer + sum + note + bet + besked + '</div>';
}
