// Kivo Regnskab – the client's pure model: number and date formats, the
// amount parser, CSV, escaping, the reference lists, the accounts document
// (standard chart, new document, new year) and the derived values of every
// posting with their sums.
//
// A plain classic script without DOM access: in the page its top-level names
// are globals shared with the other scripts; in Node, tests/lib/web.js loads
// it into a vm context that plays the page's global scope. The frame owns
// `D` and `ver` and assigns them; nothing here changes them.
'use strict';

var D = null; // the open accounts document
var ver = 0; // change counter; every change and every load raises it

// ---------------------------------------------------------------------------
// Numbers, dates, text

// Rounding to øre. The added epsilon makes 1.005 (stored as 1.00499…) round
// up as the user expects; Math.round sends halves towards +infinity, so
// −0.125 gives −0.12. The unary plus keeps a numeric text from being
// concatenated with the epsilon instead of added to it.
function r2(n) {
  return Math.round((+n + Number.EPSILON) * 100) / 100;
}

// Any value read as a finite number; everything else counts as 0.
function numOr0(v) {
  var n = typeof v === 'number' ? v : Number(v);
  return isFinite(n) ? n : 0;
}

// Digits of a whole number with "." between groups of three. Written by hand
// rather than with toLocaleString so the bytes do not depend on the ICU data
// of the engine (Node and Chromium must agree).
function danishGroups(digits) {
  var out = '';
  var i = digits.length;
  while (i > 3) {
    out = '.' + digits.slice(i - 3, i) + out;
    i -= 3;
  }
  return digits.slice(0, i) + out;
}

function fmt(n) {
  var x = r2(numOr0(n));
  if (!x) return '0,00'; // also −0: a rounded-away minus is never shown
  var s = Math.abs(x).toFixed(2);
  var dot = s.indexOf('.');
  if (dot < 0) return String(x); // beyond 1e21, not an amount anyone keeps
  return (x < 0 ? '-' : '') + danishGroups(s.slice(0, dot)) + ',' + s.slice(dot + 1);
}

function fmt0(n) {
  var x = Math.round(numOr0(n));
  if (!x) return '0';
  var s = String(Math.abs(x));
  if (s.indexOf('e') >= 0) return String(x);
  return (x < 0 ? '-' : '') + danishGroups(s);
}

function sgn(n) {
  var x = r2(numOr0(n));
  return x < 0 ? 'neg' : x > 0 ? 'pos' : '';
}

function fdate(d) {
  if (d == null || d === '') return '';
  var s = String(d);
  return s.slice(8, 10) + '.' + s.slice(5, 7) + '.' + s.slice(0, 4);
}

// Value for an amount field: what fmt shows, so that parseAmt reads it back.
function amtInput(v) {
  if (v == null || v === '') return '';
  var n = typeof v === 'number' ? v : Number(v);
  if (!isFinite(n)) return '';
  return fmt(n);
}

// The amount a user typed. Danish habits first: "1.250" is twelve hundred and
// fifty, not one and a quarter; "," is the decimal sign.
function parseAmt(v) {
  var s = (v == null ? '' : String(v)).trim().replace(/\s+/g, '').replace(/kr\.?/gi, '');
  if (!s) return NaN;
  if (s.indexOf(',') >= 0) {
    s = s.replace(/\./g, '').replace(',', '.');
  } else if (s.indexOf('.') !== s.lastIndexOf('.')) {
    s = s.replace(/\./g, '');
  } else if (/^-?\d{1,3}\.\d{3}$/.test(s)) {
    s = s.replace('.', '');
  }
  var n = Number(s);
  // "Infinity" and overflowing exponents are no amount one can store in JSON.
  return isFinite(n) ? n : NaN;
}

// The largest amount a form takes. Beyond it lies a typo or an exponent,
// not anything an association keeps.
var AMT_MAX = 1e12;

// An amount typed in a form, read only when it is written the way money is
// written in Danish: an optional sign and "kr.", digits with "," (or one
// ".") before at most two decimals, and "." or blanks between groups of
// three. Texts that parseAmt would read but that no treasurer means — 0x10,
// 1e6, 1,250.00, 1.2345 — give NaN, and so does an amount beyond
// 1.000.000.000.000 kr. Otherwise the value is parseAmt's.
function parseAmtStrict(v) {
  var s = (v == null ? '' : String(v)).trim().replace(/\s+/g, '').replace(/kr\.?/gi, '');
  if (!/^[+-]?(\d+([.,]\d{1,2})?|,\d{1,2}|\d{1,3}(\.\d{3})+(,\d{1,2})?)$/.test(s)) return NaN;
  var n = parseAmt(v);
  return isFinite(n) && Math.abs(n) <= AMT_MAX ? n : NaN;
}

function daysInMonth(y, m) {
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}

function isoDate(y, m, d) {
  return String(y).padStart(4, '0') + '-' + String(m).padStart(2, '0') + '-' + String(d).padStart(2, '0');
}

// A date typed the Danish way, day before month, whatever language the
// browser or the desktop speaks: 05.01.2026, 5.1.26, 5/1-2026, 5-1, 5.1,
// 05012026, 050126 and 0501, or an ISO date (2026-01-05). A missing year is
// `aar`, the open year. The result is { iso } for a real calendar date in
// the open year, else { fejl } with the message for the user. With
// `anyYear`, a date of another year is taken too (an invoice falling due
// after New Year).
function parseDato(text, aar, anyYear) {
  var s = String(text == null ? '' : text).trim();
  var eks = 'fx 05.01.' + aar;
  if (!s) return { fejl: 'Skriv en dato, ' + eks + '.' };
  var x, d, m, y;
  if ((x = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s))) {
    y = +x[1]; m = +x[2]; d = +x[3];
  } else if ((x = /^(\d{1,2})[.\/-](\d{1,2})(?:[.\/-](\d{2}|\d{4}))?\.?$/.exec(s)) ||
             (x = /^(\d{2})(\d{2})(\d{2}|\d{4})?$/.exec(s))) {
    d = +x[1]; m = +x[2];
    y = x[3] == null ? Number(aar) : x[3].length === 2 ? 2000 + Number(x[3]) : Number(x[3]);
  } else {
    return { fejl: 'Datoen kan ikke læses. Skriv den som dag.måned.år, ' + eks + '.' };
  }
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) {
    return { fejl: 'Datoen ' + s + ' findes ikke i kalenderen.' };
  }
  if (!anyYear && y !== Number(aar)) return { fejl: 'Datoen skal ligge i regnskabsåret ' + aar + '.' };
  return { iso: isoDate(y, m, d) };
}

function esc(v) {
  if (v == null) return '';
  return String(v).replace(/[&<>"']/g, function (ch) {
    switch (ch) {
      case '&': return '&amp;';
      case '<': return '&lt;';
      case '>': return '&gt;';
      case '"': return '&quot;';
      default: return '&#39;';
    }
  });
}

// CSV for Danish spreadsheets: decimal comma without group points, ";" as
// separator, CR LF rows and a byte order mark so the file is read as UTF-8.
function csvCell(v) {
  var s = typeof v === 'number' ? fmt(v).replace(/\./g, '') : v == null ? '' : String(v);
  // A lone CR is quoted too: unquoted it would split the row in a spreadsheet.
  if (/[;"\n\r]/.test(s)) s = '"' + s.replace(/"/g, '""') + '"';
  return s;
}

function csv(rowsOfCells) {
  var lines = [];
  for (var i = 0; i < rowsOfCells.length; i++) {
    lines.push(rowsOfCells[i].map(csvCell).join(';'));
  }
  return '\uFEFF' + lines.join('\r\n');
}

// ---------------------------------------------------------------------------
// Reference lists

// The VAT codes; an account's momskode is one of these texts and its index
// drives the arithmetic in calc. Order matters.
var MK = [
  'Ingen moms',
  'Salgsmoms',
  'Købsmoms',
  'Salgsmoms EU (Med Moms)',
  'Salgsmoms EU (Vare)',
  'Salgsmoms EU (Ydelser)',
  'Salgsmoms Udland',
  'Købsmoms EU (Vare)',
  'Købsmoms EU (Ydelser)',
  'Købsmoms Udland (Vare)',
  'Købsmoms Udland (Ydelser)',
];

// Whether the chart of `doc` has an account with a VAT code: the
// association is VAT-registered. Judged like calc does: a code it does not
// know gives no VAT either.
function harMomskonti(doc) {
  var konti = doc && Array.isArray(doc.konti) ? doc.konti : [];
  for (var i = 0; i < konti.length; i++) {
    var a = konti[i];
    if (a && MK.indexOf(String(a.momskode == null ? '' : a.momskode).trim()) > 0) return true;
  }
  return false;
}

var MDR = ['Januar', 'Februar', 'Marts', 'April', 'Maj', 'Juni', 'Juli', 'August',
  'September', 'Oktober', 'November', 'December'];

// Report periods: { key, navn, mdr } in the order of every period picker.
var PERIODER = (function () {
  function span(from, to) {
    var m = [];
    for (var i = from; i <= to; i++) m.push(i);
    return m;
  }
  var list = [
    { key: 'aar', navn: 'Hele året', mdr: span(1, 12) },
    { key: 'q1', navn: '1. kvartal', mdr: span(1, 3) },
    { key: 'q2', navn: '2. kvartal', mdr: span(4, 6) },
    { key: 'q3', navn: '3. kvartal', mdr: span(7, 9) },
    { key: 'q4', navn: '4. kvartal', mdr: span(10, 12) },
    { key: 'h1', navn: '1. halvår', mdr: span(1, 6) },
    { key: 'h2', navn: '2. halvår', mdr: span(7, 12) },
  ];
  for (var m = 1; m <= 12; m++) list.push({ key: 'm' + m, navn: MDR[m - 1], mdr: [m] });
  return list;
})();

// Income statement layout: { id, linje, total }. `linje` is the running-total
// line shown after the section (null for none); `total` marks the last such
// line, the grand total.
var SECTIONS = [
  { id: 'OMS', linje: null, total: false },
  { id: 'VO', linje: 'Dækningsbidrag', total: false },
  { id: 'SFO', linje: 'Markedsføringsbidrag', total: false },
  { id: 'KKO', linje: 'Indtjeningsbidrag', total: false },
  { id: 'AFS', linje: 'Driftsresultat', total: false },
  { id: 'FIN', linje: null, total: false },
  { id: 'EKS', linje: 'Nettoresultat', total: true },
];

var GRUPPER_STD = [
  { id: 'OMS', navn: 'Indtægter' },
  { id: 'VO', navn: 'Direkte omkostninger' },
  { id: 'SFO', navn: 'Markedsføring' },
  { id: 'KKO', navn: 'Faste omkostninger' },
  { id: 'AFS', navn: 'Afskrivninger' },
  { id: 'FIN', navn: 'Finansielle poster' },
  { id: 'EKS', navn: 'Ekstraordinære poster' },
  { id: 'BAL', navn: 'Balancekonti' },
];

var KONTI_STD = [
  ['1010', 'Kontingenter', 'OMS', 'Indtægt'],
  ['1020', 'Donationer og gaver', 'OMS', 'Indtægt'],
  ['1030', 'Tilskud (kommune og fonde)', 'OMS', 'Indtægt'],
  ['1040', 'Arrangementer og billetter', 'OMS', 'Indtægt'],
  ['1050', 'Salg (kiosk og café)', 'OMS', 'Indtægt'],
  ['1060', 'Udlejning af lokaler', 'OMS', 'Indtægt'],
  ['1090', 'Øvrige indtægter', 'OMS', 'Indtægt'],
  ['2010', 'Varekøb til kiosk og café', 'VO', 'Udgift'],
  ['2020', 'Udgifter til arrangementer', 'VO', 'Udgift'],
  ['3010', 'Annoncer og markedsføring', 'SFO', 'Udgift'],
  ['3020', 'Hjemmeside', 'SFO', 'Udgift'],
  ['4010', 'Husleje', 'KKO', 'Udgift'],
  ['4020', 'El, vand og varme', 'KKO', 'Udgift'],
  ['4030', 'Forsikringer', 'KKO', 'Udgift'],
  ['4040', 'Vedligeholdelse og reparationer', 'KKO', 'Udgift'],
  ['4050', 'Rengøring', 'KKO', 'Udgift'],
  ['4060', 'Inventar og udstyr', 'KKO', 'Udgift'],
  ['4070', 'Kontorartikler og porto', 'KKO', 'Udgift'],
  ['4080', 'Telefon og internet', 'KKO', 'Udgift'],
  ['4090', 'IT og software', 'KKO', 'Udgift'],
  ['4100', 'Kørsel og transport', 'KKO', 'Udgift'],
  ['4110', 'Møder og bestyrelse', 'KKO', 'Udgift'],
  ['4120', 'Gaver og blomster', 'KKO', 'Udgift'],
  ['4130', 'Revision og regnskab', 'KKO', 'Udgift'],
  ['4140', 'Kontingenter til forbund', 'KKO', 'Udgift'],
  ['4190', 'Øvrige udgifter', 'KKO', 'Udgift'],
  ['4510', 'Afskrivninger', 'AFS', 'Udgift'],
  ['4610', 'Bankgebyrer', 'FIN', 'Udgift'],
  ['4620', 'Renteindtægter', 'FIN', 'Indtægt'],
  ['4630', 'Renteudgifter', 'FIN', 'Udgift'],
  ['5010', 'Ekstraordinære indtægter', 'EKS', 'Indtægt'],
  ['5020', 'Ekstraordinære udgifter', 'EKS', 'Udgift'],
  ['9010', 'Momsafregning', 'BAL', 'Udgift'],
  ['9020', 'Udlæg og mellemregning', 'BAL', 'Udgift'],
].map(function (k) {
  return { nr: k[0], navn: k[1], gruppe: k[2], type: k[3], momskode: 'Ingen moms', startsaldo: 0 };
});

// ---------------------------------------------------------------------------
// The accounts document

function copyJson(v) {
  return JSON.parse(JSON.stringify(v));
}

// Opening balance typed in the wizard: empty means 0, and so does anything
// unreadable (the wizard refuses such a text before it gets here).
function openingBalance(text) {
  var s = text == null ? '' : String(text).trim();
  var n = parseAmtStrict(s === '' ? '0' : s);
  return isNaN(n) ? 0 : r2(n);
}

// The wizard's first document. The caller has checked the name; `tom` picks
// the empty chart, which still gets the standard groups.
function newDocument(o) {
  o = o || {};
  return {
    format: 'kivo-regnskab',
    version: 1,
    settings: {
      forening: String(o.forening == null ? '' : o.forening).trim(),
      cvr: String(o.cvr == null ? '' : o.cvr).trim(),
      aar: Number(o.aar),
      startBilag: 1,
    },
    grupper: copyJson(GRUPPER_STD),
    konti: o.tom ? [] : copyJson(KONTI_STD),
    likvide: [
      { navn: 'Bank', startsaldo: openingBalance(o.bank) },
      { navn: 'Kasse', startsaldo: openingBalance(o.kasse) },
      { navn: 'MobilePay', startsaldo: openingBalance(o.mobilepay) },
    ],
    posteringer: [],
    importRegler: {},
  };
}

// A loaded document may lack the lists (or hold null for an empty one); the
// views rely on them being there. Everything else is left as it came.
function normalizeDoc(doc) {
  if (doc && typeof doc === 'object') {
    ['posteringer', 'konti', 'likvide', 'grupper'].forEach(function (k) {
      if (doc[k] == null) doc[k] = [];
    });
  }
  return doc;
}

// Next invoice number: never below the stored counter, never reusing a
// number that an invoice of the year already has.
function nextFakNr(doc) {
  var s = (doc && doc.settings) || {};
  var next = Number(s.naesteFaktura) || 1;
  var fak = doc && Array.isArray(doc.fakturaer) ? doc.fakturaer : [];
  for (var i = 0; i < fak.length; i++) {
    var nr = (fak[i] && Number(fak[i].nr)) || 0;
    if (nr + 1 > next) next = nr + 1;
  }
  return next;
}

// The closing figures of `doc` at 31 December that the next year opens
// with, each rounded to the øre: { likvide: name -> balance, konti: number
// -> balance of every balance account (group BAL; its opening balance plus
// its movement), moms: the VAT owed (its opening figure plus the VAT of the
// year's postings), resultat: the year's result with the opening amounts of
// the accounts outside BAL, primo: the opening equity }. The figures are the
// balance's (rapporter.js balanceTal) worked out from a list of rows of
// their own, so `D` and the rows cache are left alone.
function slutTal(doc, list) {
  list = list || rowsOf(doc, null);
  var likvide = {};
  var likStart = 0;
  (Array.isArray(doc.likvide) ? doc.likvide : []).forEach(function (l) {
    if (!l || typeof l.navn !== 'string') return;
    likStart += numOr0(l.startsaldo);
    if (!(l.navn in likvide)) likvide[l.navn] = r2(likvidSaldoOf(doc, list, l.navn, 12));
  });
  var bevaeg = new Map();
  var momsPrimo = numOr0(doc.settings && doc.settings.momsPrimo);
  var moms = momsPrimo;
  var resultat = 0;
  for (var i = 0; i < list.length; i++) {
    var r = list[i];
    var c = r.c;
    if (c.a && !c.bal) moms += c.V - c.W;
    if (c.m < 1 || c.m > 12 || !c.a) continue;
    if (c.bal) {
      var k = String(r.p.konto);
      bevaeg.set(k, (bevaeg.get(k) || 0) + c.V);
    } else {
      resultat += c.W;
    }
  }
  var konti = {};
  var balStart = 0;
  (Array.isArray(doc.konti) ? doc.konti : []).forEach(function (a) {
    if (!a || typeof a !== 'object') return;
    if (a.gruppe !== 'BAL') {
      resultat += numOr0(a.startsaldo);
      return;
    }
    balStart += numOr0(a.startsaldo);
    var nr = String(a.nr);
    if (!(nr in konti)) konti[nr] = r2(numOr0(a.startsaldo) + (bevaeg.get(nr) || 0));
  });
  return {
    likvide: likvide, konti: konti, moms: r2(moms), resultat: r2(resultat),
    primo: r2(likStart - balStart - momsPrimo),
  };
}

// The next year's document from `doc` (the open, latest year): the same
// chart, and as opening balances what the year closed with — the liquid
// accounts, every balance account and the VAT owed — so that the new year's
// opening equity is the old one plus the year's result. The accounts of the
// income statement start at 0. `doc` itself, `D` and the rows cache are left
// as they are. `slut`, when given, is slutTal(doc) worked out already.
function newYearDoc(doc, slut) {
  slut = slut || slutTal(doc);
  var nd = copyJson(doc);
  var s = nd.settings || (nd.settings = {});
  s.aar = Number(doc.settings && doc.settings.aar) + 1;
  s.startBilag = 1;
  nd.posteringer = [];
  if (Array.isArray(nd.konti)) {
    nd.konti.forEach(function (a) {
      if (!a || typeof a !== 'object') return;
      a.startsaldo = a.gruppe === 'BAL' && String(a.nr) in slut.konti ? slut.konti[String(a.nr)] : 0;
    });
  }
  nd.likvide = (Array.isArray(doc.likvide) ? doc.likvide : []).map(function (l) {
    return { navn: l.navn, startsaldo: l.navn in slut.likvide ? slut.likvide[l.navn] : 0 };
  });
  s.momsPrimo = slut.moms;
  // The old year's lock and record of changes are the old year's own.
  delete s.laastTil;
  delete nd.aendringer;
  delete nd.aendringerUlaeselig;
  // So are the bank's balances and statement lines it was reconciled with.
  delete nd.afstemning;
  nd.fakturaer = (Array.isArray(doc.fakturaer) ? doc.fakturaer : [])
    .filter(function (f) { return f && !f.betalt; })
    .map(copyJson);
  s.naesteFaktura = nextFakNr(doc);
  // Members and fee types go on; payments stay in their year, and what a
  // member still owed goes along as last year's (medlemmer_model.js).
  if (nd.kontingent && typeof nd.kontingent === 'object') {
    if (typeof ktNytAar === 'function') nd.kontingent = ktNytAar(doc);
    else if (nd.kontingent.betalinger != null) nd.kontingent.betalinger = '';
  }
  return nd;
}

// ---------------------------------------------------------------------------
// Derived values of postings

// What calc needs of an account, worked out once per account and not once
// per posting.
function acctFacts(a) {
  var code = MK.indexOf(String(a.momskode == null ? '' : a.momskode).trim());
  return {
    a: a,
    code: code < 0 ? 0 : code,
    bal: a.gruppe === 'BAL',
    exp: a.type === 'Udgift',
    inc: a.type === 'Indtægt',
  };
}

// Account number -> facts of the FIRST account with that number, as acct().
function acctIndex(konti) {
  var idx = new Map();
  if (!Array.isArray(konti)) return idx;
  for (var i = 0; i < konti.length; i++) {
    var a = konti[i];
    if (!a || a.nr == null) continue;
    var key = String(a.nr);
    if (!idx.has(key)) idx.set(key, acctFacts(a));
  }
  return idx;
}

// The derived values as one object shape, so every row has the same layout.
function blankDerived() {
  return { a: null, code: 0, K: 0, L: 0, bal: false, R: 0, S: 0, W: 0, V: 0, AC: 0, AD: 0,
    T: 0, U: 0, X: 0, Y: 0, Z: 0, AA: 0, AB: 0, m: 0, til: null };
}

// The receiving liquid account of a transfer between the association's own
// accounts (cash carried to the bank, MobilePay paid out), or null for any
// other posting. A transfer is one posting: `modkonto` pays, `tilLikvid`
// receives, `beloeb` is what moved; it has no account, so it touches no
// income, expense or VAT figure.
function overfoerselTil(p) {
  var t = p && typeof p === 'object' ? p.tilLikvid : null;
  return typeof t === 'string' && t !== '' ? t : null;
}

// How much posting p (with derived values c) moved the liquid account
// `navn`: V for the paying side, its opposite for a transfer's receiving
// side, else 0.
function likvidBevaegelse(p, c, navn) {
  var v = 0;
  if (p.modkonto === navn) v += c.V;
  if (c.til !== null && c.til === navn) v -= c.V;
  return v;
}

// How a transfer to the liquid account `til` is named wherever a posting's
// account is shown.
function overfoerselTekst(til) {
  return 'Overførsel til ' + til;
}

// The "Kontonavn" and "Type" cells of a posting (derived values c) in the
// exports: the account's name and type, or for a transfer its receiving
// account and "Overførsel".
function posteringKontonavn(c) {
  if (c.a) return c.a.navn == null ? '' : String(c.a.navn);
  return c.til !== null ? overfoerselTekst(c.til) : '';
}

function posteringType(c) {
  if (c.a) return c.a.type == null ? '' : String(c.a.type);
  return c.til !== null ? 'Overførsel' : '';
}

// The account column's text of a posting: the account's label, the
// transfer's receiving account, or the number the chart does not know.
function posteringKontoTekst(p, c) {
  if (c.a) return acctLabel(c.a);
  if (c.til !== null) return overfoerselTekst(c.til);
  return 'Ukendt konto ' + (p.konto == null ? '' : String(p.konto));
}

// Fills `c` with the derived values of posting `p` whose account facts are
// `f` (undefined for an unknown account). The common case (numbers, a
// well-formed date) calls no other function: this runs once per posting of
// the year after every change.
function derive(p, f, c) {
  var til = p.tilLikvid;
  if (typeof til === 'string' && til !== '') f = undefined;
  else til = null;
  var I = p.beloeb;
  if (typeof I !== 'number') I = Number(I);
  if (I - I !== 0) I = 0; // NaN and ±Infinity
  var J = p.momssats;
  if (typeof J !== 'number') J = Number(J);
  if (J - J !== 0) J = 0;
  var code = f ? f.code : 0;
  var K = code >= 1 && code <= 3 ? I / ((100 + J) / 100) : I;
  var L = I - K;
  var bal = f ? f.bal : false;
  var exp = f ? f.exp : false;
  var inc = f ? f.inc : false;
  var R = exp && !bal ? K : 0;
  var S = inc && !bal ? K : 0;
  // 0 − I, not −I: no −0 for an empty amount. A transfer leaves its
  // paying account.
  var V = exp || til !== null ? 0 - I : I;
  var AC = code === 7 || code === 9 ? (0 - V) * J / 100 : 0;
  var AD = code === 8 || code === 10 ? (0 - V) * J / 100 : 0;
  var d = p.dato;
  var m;
  var d5 = typeof d === 'string' && d.length >= 7 ? d.charCodeAt(5) - 48 : -1;
  var d6 = d5 >= 0 ? d.charCodeAt(6) - 48 : -1;
  if (d5 >= 0 && d5 <= 9 && d6 >= 0 && d6 <= 9) m = d5 * 10 + d6;
  else m = month(d);
  c.a = f ? f.a : null;
  c.code = code;
  c.K = K;
  c.L = L;
  c.bal = bal;
  c.R = R;
  c.S = S;
  c.W = S - R;
  c.V = V;
  c.AC = AC;
  c.AD = AD;
  c.T = (code === 2 ? L : 0) + AC + AD;
  c.U = code === 1 || code === 3 ? L : 0;
  c.X = code === 7 ? R : 0;
  c.Y = code === 8 ? R : 0;
  c.Z = code === 4 ? S : 0;
  c.AA = code === 5 ? S : 0;
  c.AB = code === 6 ? S : 0;
  c.m = m;
  c.til = til;
  return c;
}

function month(d) {
  if (d == null || d === '') return 0;
  var n = Number(String(d).slice(5, 7));
  return n === n ? n : 0;
}

// Derived values of one posting against the chart as it stands now.
function calc(p) {
  p = p && typeof p === 'object' ? p : {};
  var a = p.konto == null ? null : acct(p.konto);
  return derive(p, a ? acctFacts(a) : undefined, blankDerived());
}

// Rows of any document. Given the previous list, a posting keeps its row
// object across recomputations and only its values are refilled: a year of
// postings then costs no new boxed numbers per change, which is what made
// recomputing slow (garbage, not arithmetic). Postings are only appended or
// removed, so the old rows are met in the same order; a short look-ahead
// steps over removed ones.
var ROWS_LOOKAHEAD = 8;

function rowsOf(doc, prev) {
  var ps = doc && Array.isArray(doc.posteringer) ? doc.posteringer : [];
  var idx = acctIndex(doc && doc.konti);
  var fill = derive;
  var blank = blankDerived;
  var old = prev || [];
  var look = ROWS_LOOKAHEAD;
  var j = 0;
  var out = new Array(ps.length);
  for (var i = 0; i < ps.length; i++) {
    var p = ps[i];
    var row = undefined;
    for (var t = j; t < old.length && t <= j + look; t++) {
      if (old[t].p === p) {
        row = old[t];
        j = t + 1;
        break;
      }
    }
    if (row === undefined) row = { p: p, c: blank() };
    if (p === null || typeof p !== 'object') {
      fill({}, undefined, row.c);
    } else {
      var k = p.konto;
      fill(p, typeof k === 'string' ? idx.get(k) : k == null ? undefined : idx.get(String(k)), row.c);
    }
    out[i] = row;
  }
  return out;
}

var rowsCacheVer = -1;
var rowsCacheList = [];

function resetRows() {
  rowsCacheVer = -1;
  rowsCacheList = [];
}

// Every posting of D with its derived values, as { p, c }, in journal order.
// Made again only when ver has moved: code that changes D must call changed()
// before it reads rows or a sum. A posting keeps the same { p, c } object from
// one list to the next (its values refreshed), so a list kept from before a
// change shows current values for the postings still in the document.
function rows() {
  if (rowsCacheVer !== ver) {
    rowsCacheList = rowsOf(D, rowsCacheList);
    rowsCacheVer = ver;
  }
  return rowsCacheList;
}

// Flags by month number for a list of months (the whole year when none is
// given). Slot 0 stays false: an undated posting is in no period.
function monthFlags(months) {
  var f = [false, false, false, false, false, false, false, false, false, false, false, false, false];
  if (months == null) months = PERIODER[0].mdr;
  for (var i = 0; i < months.length; i++) {
    var m = Number(months[i]);
    if (m >= 1 && m <= 12 && m % 1 === 0) f[m] = true;
  }
  return f;
}

function totals(months) {
  var f = monthFlags(months);
  var list = rows();
  var t = { S: 0, R: 0, W: 0, T: 0, U: 0, X: 0, Y: 0, Z: 0, AA: 0, AB: 0, AC: 0, AD: 0, n: 0 };
  for (var i = 0; i < list.length; i++) {
    var c = list[i].c;
    if (!f[c.m]) continue;
    t.S += c.S;
    t.R += c.R;
    t.W += c.W;
    t.T += c.T;
    t.U += c.U;
    t.X += c.X;
    t.Y += c.Y;
    t.Z += c.Z;
    t.AA += c.AA;
    t.AB += c.AB;
    t.AC += c.AC;
    t.AD += c.AD;
    t.n++;
  }
  return t;
}

// The liquid account named `navn` in `doc`, or null.
function likvidAf(doc, navn) {
  var lik = doc && Array.isArray(doc.likvide) ? doc.likvide : [];
  for (var i = 0; i < lik.length; i++) if (lik[i] && lik[i].navn === navn) return lik[i];
  return null;
}

function likvidSaldoOf(doc, list, navn, last) {
  var til = last == null ? 12 : Number(last);
  var l = likvidAf(doc, navn);
  var s = l ? numOr0(l.startsaldo) : 0;
  for (var j = 0; j < list.length; j++) {
    var r = list[j];
    if (r.c.m > til) continue;
    s += likvidBevaegelse(r.p, r.c, navn);
  }
  return s;
}

// Balance of a liquid account at the end of month `last` (default 12).
// Undated postings (month 0) count: the money moved all the same.
function likvidSaldo(navn, last) {
  return likvidSaldoOf(D, rows(), navn, last);
}

// Movement of every account over some months, without opening amounts, in
// one pass: a Map from the account number as text to what acctValue gives
// for it (the same sums, added in the same order). Accounts without
// postings in the months are missing.
function acctValues(months) {
  var f = monthFlags(months);
  var list = rows();
  var out = new Map();
  for (var i = 0; i < list.length; i++) {
    var r = list[i];
    var c = r.c;
    if (!f[c.m]) continue;
    var k = r.p.konto;
    var key = typeof k === 'string' ? k : String(k);
    var s = out.get(key);
    out.set(key, (s === undefined ? 0 : s) + (c.bal ? c.V : c.W));
  }
  return out;
}

// Movement of one account over some months, without its opening amount.
function acctValue(nr, months) {
  var f = monthFlags(months);
  var key = String(nr);
  var list = rows();
  var s = 0;
  for (var i = 0; i < list.length; i++) {
    var r = list[i];
    var c = r.c;
    if (!f[c.m]) continue;
    var k = r.p.konto;
    if (k !== key && String(k) !== key) continue;
    s += c.bal ? c.V : c.W;
  }
  return s;
}

// ---------------------------------------------------------------------------
// Accounts and groups

function acct(nr) {
  var konti = D && Array.isArray(D.konti) ? D.konti : [];
  if (nr == null) return null;
  var key = String(nr);
  for (var i = 0; i < konti.length; i++) {
    var a = konti[i];
    if (a && a.nr != null && String(a.nr) === key) return a;
  }
  return null;
}

function grp(id) {
  var g = D && Array.isArray(D.grupper) ? D.grupper : [];
  for (var i = 0; i < g.length; i++) if (g[i] && g[i].id === id) return g[i];
  return null;
}

function acctLabel(a) {
  return a ? a.nr + ' · ' + a.navn : '';
}

function groupOrder(id) {
  var g = D && Array.isArray(D.grupper) ? D.grupper : [];
  for (var i = 0; i < g.length; i++) if (g[i] && g[i].id === id) return i;
  return 0;
}

// Account numbers in order with their digit runs compared as numbers, so
// 900 < 1010 < 10100 however many digits. Plain digit strings, the usual
// kind, are compared here; any other by a Danish collator, made when first
// needed (making one takes longer than drawing the first view).
var acctCollatorObj = null;
var ACCT_DIGITS = /^[0-9]+$/;

function acctNrCompare(a, b) {
  if (ACCT_DIGITS.test(a) && ACCT_DIGITS.test(b)) {
    var x = a.replace(/^0+/, '');
    var y = b.replace(/^0+/, '');
    if (x.length !== y.length) return x.length < y.length ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (!acctCollatorObj) acctCollatorObj = new Intl.Collator('da-DK', { numeric: true });
  return acctCollatorObj.compare(a, b);
}

function sortedAccts() {
  var konti = D && Array.isArray(D.konti) ? D.konti : [];
  var g = D && Array.isArray(D.grupper) ? D.grupper : [];
  var pos = new Map();
  for (var i = 0; i < g.length; i++) if (g[i] && !pos.has(g[i].id)) pos.set(g[i].id, i);
  return konti
    .map(function (a) {
      return { a: a, g: pos.get(a.gruppe) || 0, nr: a.nr == null ? '' : String(a.nr) };
    })
    .sort(function (x, y) {
      return x.g - y.g || acctNrCompare(x.nr, y.nr);
    })
    .map(function (x) { return x.a; });
}

// ---------------------------------------------------------------------------
// Numbers for new postings, periods

// A voucher number or id is never given twice in a year: the next one is
// above every number the year has used, also by postings since deleted or
// taken back, which the record of changes holds (aendringTop). A file from
// before the record starts above its highest posting.
function nextBilag() {
  var s = (D && D.settings) || {};
  var ps = D && Array.isArray(D.posteringer) ? D.posteringer : [];
  var top = Math.max((Number(s.startBilag) || 1) - 1, aendringTop(D).bilag);
  for (var i = 0; i < ps.length; i++) {
    var b = Number(ps[i].bilag) || 0;
    if (b > top) top = b;
  }
  return top + 1;
}

function nextId() {
  var ps = D && Array.isArray(D.posteringer) ? D.posteringer : [];
  var top = aendringTop(D).id;
  for (var i = 0; i < ps.length; i++) {
    var id = Number(ps[i].id) || 0;
    if (id > top) top = id;
  }
  return top + 1;
}

function findPeriod(key) {
  for (var i = 0; i < PERIODER.length; i++) if (PERIODER[i].key === key) return PERIODER[i];
  return PERIODER[0];
}

// A copy, so a caller may change the list without changing the period.
function perMonths(key) {
  return findPeriod(key).mdr.slice();
}

function perName(key) {
  return findPeriod(key).navn;
}

// ---------------------------------------------------------------------------
// The record of changes and the closed period

// The record (`aendringer` of the document) is append-only: every booking,
// correction and deletion of a posting, every import and its undo, every
// invoice written, changed, printed, paid or credited and every undone
// payment, every change of the chart of accounts, of the settings and of an
// opening balance, every carry-over from the year before, every restore and
// every change of the lock adds one entry, and no entry is ever rewritten
// or removed.
//
// An entry, as aendringPoster gives it, is [tid, art, ids, foer, efter]:
// tid   the moment, whole seconds since 1 January 1970 UTC (shown in local time)
// art   what happened: one of the keys of AENDRING_ART
// ids   the posting id, or a list of ids, or null
// foer  what was before: the changed fields only for a correction, the
//       whole posting for a deletion (a list of them for an undone import)
// efter what came after: the changed fields of a correction, or the
//       details of the event (an import's file and line count, …)
// A booking stores only the id: the posting itself is in the document, and
// its earlier versions follow from the corrections after it.
//
// The year file keeps the record as one text, an entry a line:
//   "<step> <art> <ids>[ <[foer, efter] as JSON>]"
// with the step the seconds since the entry before (for the first entry:
// since 1970), ids as "-", a number, a list of numbers joined by "," (one
// number with a "," after it), or "*" when they are anything else (then
// they lead the JSON part). A year of 20,000
// changes so costs a few hundred kilobytes and next to nothing to read and
// write with the document: one text is written and read in one piece,
// where 20,000 small lists would each cost their own.
var AENDRING_ART = {
  ny: 'Bogført',
  ret: 'Rettet',
  slet: 'Slettet',
  import: 'Bankimport',
  importFortryd: 'Import fortrudt',
  importAfvigelse: 'Importeret, selv om bankens saldi ikke stemte',
  betal: 'Faktura betalt',
  betalFortryd: 'Betaling fortrudt',
  kredit: 'Kreditnota',
  primo: 'Startsaldo ændret',
  omnummer: 'Konto omnummereret',
  omdoeb: 'Likvid konto omdøbt',
  overfoer: 'Saldi overført fra året før',
  gendan: 'Gendannet',
  laas: 'Lås ændret',
  revisorpakke: 'Revisorpakke lavet',
  kontoNy: 'Konto oprettet',
  kontoRet: 'Konto ændret',
  kontoSlet: 'Konto slettet',
  indstilling: 'Opsætning ændret',
  fakturaNy: 'Faktura oprettet',
  fakturaRet: 'Faktura ændret',
  fakturaUdskrevet: 'Faktura udskrevet',
  medlemNy: 'Medlem oprettet',
  medlemRet: 'Medlem ændret',
  medlemSlet: 'Medlem fjernet',
  kontingentLink: 'Kontingent knyttet til medlem',
  kontingentLinkFjern: 'Kontingent løsnet fra medlem',
  kontingentType: 'Kontingenttype ændret',
};

// The kinds that create postings (their ids are new postings) and those
// that remove them (they carry the postings as they were).
function aendringOpretter(art) {
  return art === 'ny' || art === 'import' || art === 'betal' || art === 'kredit';
}

function aendringFjerner(art) {
  return art === 'slet' || art === 'importFortryd' || art === 'betalFortryd';
}

// The clock of the record; tests put their own in its place.
var aendringUr = function () { return Date.now(); };

// One entry as its line; `step` the seconds since the entry before.
function aendringLinje(step, art, ids, foer, efter) {
  var plain = function (x) { return typeof x === 'number' && Number.isSafeInteger(x); };
  var idTekst;
  var hale = [];
  if (ids == null || (Array.isArray(ids) && !ids.length)) idTekst = '-';
  else if (plain(ids)) idTekst = String(ids);
  else if (Array.isArray(ids) && ids.every(plain)) idTekst = ids.length === 1 ? ids[0] + ',' : ids.join(',');
  else {
    idTekst = '*';
    hale.push(ids);
  }
  if (foer !== undefined || efter !== undefined) hale.push(foer === undefined ? null : foer);
  if (efter !== undefined) hale.push(efter);
  return step + ' ' + String(art).replace(/\s+/g, '') + ' ' + idTekst + (hale.length ? ' ' + JSON.stringify(hale) : '');
}

// A line read back as an entry, its moment `t` given; null for a line that
// cannot be read (kept in the text all the same).
function aendringLaes(linje, t) {
  var a = linje.indexOf(' ');
  var b = a < 0 ? -1 : linje.indexOf(' ', a + 1);
  if (b < 0) return null;
  var c = linje.indexOf(' ', b + 1);
  var art = linje.slice(a + 1, b);
  var idTekst = c < 0 ? linje.slice(b + 1) : linje.slice(b + 1, c);
  var hale = [];
  if (c >= 0) {
    try {
      hale = JSON.parse(linje.slice(c + 1));
    } catch (e) {
      return null;
    }
    if (!Array.isArray(hale)) return null;
  }
  var ids;
  if (idTekst === '-') ids = null;
  else if (idTekst === '*') ids = hale.shift();
  else if (idTekst.indexOf(',') >= 0) ids = idTekst.split(',').filter(Boolean).map(Number);
  else ids = Number(idTekst);
  var e = [t, art, ids];
  if (hale.length) e.push(hale[0]);
  if (hale.length > 1) e.push(hale[1]);
  return e;
}

// The record of `doc` as entries with their moments, oldest first, read
// once per text of the record (the text is kept with its reading). A record
// that is no text (a value from elsewhere) gives no entries; it is moved
// aside at the next change (aendringTekst).
var aendringLaest = { tekst: null, poster: [] };

function aendringPoster(doc) {
  var s = doc && doc.aendringer;
  if (typeof s !== 'string' || s === '') return [];
  if (aendringLaest.tekst === s) return aendringLaest.poster;
  var ud = [];
  var t = 0;
  var fra = 0;
  while (fra <= s.length) {
    var til = s.indexOf('\n', fra);
    if (til < 0) til = s.length;
    var linje = s.slice(fra, til);
    fra = til + 1;
    if (!linje) continue;
    var step = parseInt(linje, 10);
    if (isFinite(step)) t += step;
    var e = aendringLaes(linje, t);
    if (e) ud.push(e);
  }
  aendringLaest = { tekst: s, poster: ud };
  return ud;
}

// The record's text, begun at the first change of a file from before the
// record was kept. A value that is not a text is never thrown away: it is
// kept under another key and a new record starts.
function aendringTekst(doc) {
  var a = doc.aendringer;
  if (typeof a === 'string') return a;
  if (a != null) doc.aendringerUlaeselig = a;
  doc.aendringer = '';
  return '';
}

// Adds one entry to the record of `doc` at the clock's moment and returns
// it as aendringPoster gives it.
function noterAendring(doc, art, ids, foer, efter) {
  var tekst = aendringTekst(doc);
  var poster = aendringPoster(doc);
  var sidst = poster.length ? poster[poster.length - 1][0] : 0;
  var t = Math.floor(aendringUr() / 1000);
  var linje = aendringLinje(t - sidst, art, ids, foer, efter);
  doc.aendringer = tekst ? tekst + '\n' + linje : linje;
  var e = aendringLaes(linje, t);
  // The reading so far stays good: the new entry is added to it.
  if (aendringLaest.tekst === tekst) aendringLaest = { tekst: doc.aendringer, poster: poster.concat([e]) };
  if (aendringTopLaest.tekst === tekst && tekst !== '') {
    aendringTopLaest = aendringTopMed({ tekst: doc.aendringer, id: aendringTopLaest.id, bilag: aendringTopLaest.bilag }, e);
  }
  return e;
}

// The highest posting id and voucher number that the record of `doc` names:
// the ids of every entry, and the ids and voucher numbers of the postings a
// deletion or an undo carries and of both sides of a correction. Worked out
// once per text of the record (the journal asks on every booking and
// keystroke), and carried along as noterAendring adds an entry.
var aendringTopLaest = { tekst: null, id: 0, bilag: 0 };

function aendringTop(doc) {
  var s = doc && doc.aendringer;
  if (typeof s !== 'string' || s === '') return { tekst: s, id: 0, bilag: 0 };
  if (aendringTopLaest.tekst === s) return aendringTopLaest;
  var top = { tekst: s, id: 0, bilag: 0 };
  var poster = aendringPoster(doc);
  for (var i = 0; i < poster.length; i++) aendringTopMed(top, poster[i]);
  aendringTopLaest = top;
  return top;
}

// `top` raised to what entry `e` names; gives `top`.
function aendringTopMed(top, e) {
  var hel = function (v) {
    var n = typeof v === 'number' ? v : Number(v);
    return isFinite(n) && n > 0 ? Math.floor(n) : 0;
  };
  var ids = e[2];
  if (Array.isArray(ids)) {
    for (var i = 0; i < ids.length; i++) top.id = Math.max(top.id, hel(ids[i]));
  } else if (ids != null) {
    top.id = Math.max(top.id, hel(ids));
  }
  if (e[1] !== 'ret' && !aendringFjerner(e[1])) return top;
  [e[3], e[4]].forEach(function (side) {
    (Array.isArray(side) ? side : [side]).forEach(function (p) {
      if (!p || typeof p !== 'object') return;
      if (p.id != null) top.id = Math.max(top.id, hel(p.id));
      if (p.bilag != null) top.bilag = Math.max(top.bilag, hel(p.bilag));
    });
  });
  return top;
}

// The journal's three changes of the open year's postings, each with its
// entry in the record. The checks (the closed period, the fields) are the
// caller's; these only change and record.

// Books a new posting with the fields of `rec` and returns it.
function bogfoerPostering(rec) {
  var post = { id: nextId() };
  for (var k in rec) post[k] = rec[k];
  D.posteringer.push(post);
  noterAendring(D, 'ny', post.id);
  return post;
}

// Corrects `post` to the fields of `rec` (a transfer's receiving account
// goes when `rec` names none), recording what changed before and after.
function retPostering(post, rec) {
  var foer = copyJson(post);
  if (!('tilLikvid' in rec)) delete post.tilLikvid;
  for (var k in rec) post[k] = rec[k];
  var forskel = posteringForskel(foer, post);
  if (forskel) noterAendring(D, 'ret', post.id, forskel.foer, forskel.efter);
  return post;
}

// Deletes `post` from the year, recording it whole; false when it is no
// longer there.
function sletPostering(post) {
  var i = D.posteringer.indexOf(post);
  if (i < 0) return false;
  D.posteringer.splice(i, 1);
  noterAendring(D, 'slet', post.id, copyJson(post));
  return true;
}

// The fields of a posting that changed from `foer` to `efter`, as
// { foer, efter } holding only those fields (a field missing on one side is
// null there), or null when nothing changed.
function posteringForskel(foer, efter) {
  var f = {};
  var e = {};
  var n = 0;
  var keys = {};
  Object.keys(foer || {}).forEach(function (k) { keys[k] = true; });
  Object.keys(efter || {}).forEach(function (k) { keys[k] = true; });
  Object.keys(keys).forEach(function (k) {
    var a = foer && Object.prototype.hasOwnProperty.call(foer, k) ? foer[k] : undefined;
    var b = efter && Object.prototype.hasOwnProperty.call(efter, k) ? efter[k] : undefined;
    if (JSON.stringify(a) === JSON.stringify(b)) return;
    f[k] = a === undefined ? null : copyJson(a);
    e[k] = b === undefined ? null : copyJson(b);
    n++;
  });
  return n ? { foer: f, efter: e } : null;
}

// The last day of the closed period of `doc` ("Lås regnskabet til og med"),
// an ISO date, or '' when nothing is locked.
function laastTil(doc) {
  var t = doc && doc.settings && doc.settings.laastTil;
  return typeof t === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(t) ? t : '';
}

// Whether an ISO date lies in the closed period of `doc`. A posting without
// a date is not in it.
function erLaast(doc, dato) {
  var t = laastTil(doc);
  return !!(t && typeof dato === 'string' && dato !== '' && dato <= t);
}

// The refusal for something that would change the closed period, in
// Danish: "Regnskabet er låst til og med 31.03.2026, så …".
function laastFejl(doc, hvad) {
  return 'Regnskabet er låst til og med ' + fdate(laastTil(doc)) + ', så ' + hvad + '.';
}

// The moment of an entry of the record in local time to the second:
// 05.03.2026 14.07.09.
function aendringTid(t) {
  var d = new Date(Number(t) * 1000);
  if (isNaN(d.getTime())) return '';
  var p = function (n) { return String(n).padStart(2, '0'); };
  return p(d.getDate()) + '.' + p(d.getMonth() + 1) + '.' + d.getFullYear() + ' ' +
    p(d.getHours()) + '.' + p(d.getMinutes()) + '.' + p(d.getSeconds());
}

// The moments of the newest auditor package and of the newest change of the
// figures after it ({ pakke, aendring } in seconds), or null when the year
// has had no change since its newest package (or has no package). A change
// of the lock changes no figure.
function revisorpakkeForaeldet(doc) {
  var s = doc && doc.aendringer;
  if (typeof s !== 'string' || s.indexOf(' revisorpakke ') < 0) return null;
  // The overview asks this first thing: the moments and kinds are read from
  // the lines' heads, not every entry read whole (aendringPoster), unless
  // that reading is at hand already.
  if (aendringLaest.tekst !== s) return revisorpakkeForaeldetAf(s);
  var rec = aendringPoster(doc);
  var aendring = null;
  for (var i = rec.length - 1; i >= 0; i--) {
    var e = rec[i];
    if (e[1] === 'revisorpakke') return aendring === null ? null : { pakke: e[0], aendring: aendring };
    if (aendring === null && e[1] !== 'laas') aendring = e[0];
  }
  return null;
}

// revisorpakkeForaeldet from the record's text: each line's step and kind.
function revisorpakkeForaeldetAf(s) {
  var t = 0, pakke = null, aendring = null;
  var fra = 0;
  while (fra <= s.length) {
    var til = s.indexOf('\n', fra);
    if (til < 0) til = s.length;
    if (til > fra) {
      var step = parseInt(s.slice(fra, Math.min(til, fra + 24)), 10);
      if (isFinite(step)) t += step;
      var a = s.indexOf(' ', fra);
      var b = a < 0 || a >= til ? -1 : s.indexOf(' ', a + 1);
      if (b >= 0 && b < til) {
        var art = s.slice(a + 1, b);
        if (art === 'revisorpakke') {
          pakke = t;
          aendring = null;
        } else if (art !== 'laas') {
          aendring = t;
        }
      }
    }
    fra = til + 1;
  }
  return pakke === null || aendring === null ? null : { pakke: pakke, aendring: aendring };
}

// The CVR number of a text: 8 digits, spaces allowed between them, with the
// check of the Danish register (the digits weighted 2, 7, 6, 5, 4, 3, 2, 1
// add up to a multiple of 11). Gives { cvr } (the 8 digits, or '' for an
// empty text: the number is optional everywhere) or { fejl } in Danish.
function laesCvr(text) {
  var t = String(text == null ? '' : text).trim();
  if (t === '') return { cvr: '' };
  var d = t.replace(/\s+/g, '');
  if (!/^\d{8}$/.test(d)) return { fejl: 'Et CVR-nummer har 8 cifre, fx 29403473. Skriv det uden bogstaver og tegn.' };
  var w = [2, 7, 6, 5, 4, 3, 2, 1];
  var sum = 0;
  for (var i = 0; i < 8; i++) sum += (d.charCodeAt(i) - 48) * w[i];
  if (sum % 11 !== 0) return { fejl: 'CVR-nummeret ' + d + ' findes ikke – kontrolcifferet passer ikke. Tjek, at alle 8 cifre er skrevet rigtigt.' };
  return { cvr: d };
}

// ---------------------------------------------------------------------------
// Balance sides

// A balance account (group BAL) keeps its figures in the sign its postings
// give it: positive is money received that is owed back (a loan, fees paid
// in advance, money held for others), negative is money paid out that the
// association still owns or is owed (a deposit, a prepaid cost, a
// receivable). The balance sheet shows each on its own side, "Aktiv" or
// "Passiv", as a positive figure there. The stored type and sign rule of
// the account are not touched by any of this.

// The side chosen for account `a` in the chart, or '' when none is.
function balanceSideValgt(a) {
  var s = a && a.side;
  return s === 'Aktiv' || s === 'Passiv' ? s : '';
}

// The side balance account `a` stands on with the balance `v` (in the
// account's own sign): the one chosen, else the one its balance says. A
// zero balance goes where the account's type sends its money: paid out is
// owned, received is owed.
function balanceSide(a, v) {
  var valgt = balanceSideValgt(a);
  if (valgt) return valgt;
  var x = r2(numOr0(v));
  if (x < 0) return 'Aktiv';
  if (x > 0) return 'Passiv';
  return a && a.type === 'Indtægt' ? 'Passiv' : 'Aktiv';
}

// A balance account's figure `v` as it reads on `side`; the same turn
// brings a figure read on a side back to the account's own sign.
function paaSide(side, v) {
  var x = numOr0(v);
  return side === 'Aktiv' && x !== 0 ? -x : x;
}

// The type of an account as every view and export shows it: a balance
// account is "Balance" whatever sign rule its stored type gives it.
function kontoTypeTekst(a) {
  if (!a) return '';
  if (a.gruppe === 'BAL') return 'Balance';
  return a.type == null ? '' : String(a.type);
}

// The "Type" cell of a posting (derived values c) in the exports: the
// account's type as shown, or "Overførsel" for a transfer.
function posteringTypeTekst(c) {
  return c && c.a ? kontoTypeTekst(c.a) : posteringType(c);
}

// The balance account that VAT payments and refunds are booked on, whose
// balance is part of the VAT owed ("Skyldig moms"): its number, or '' when
// the chart has none. The chart of accounts may name it
// (settings.momsafregningKonto, '' for none); without a choice it is 9010,
// the standard chart's "Momsafregning", when that is a balance account.
function momsafregningKonto(doc) {
  var s = doc && doc.settings;
  var har = s && Object.prototype.hasOwnProperty.call(s, 'momsafregningKonto');
  var nr = har ? (s.momsafregningKonto == null ? '' : String(s.momsafregningKonto)) : '9010';
  if (!nr) return '';
  var konti = doc && Array.isArray(doc.konti) ? doc.konti : [];
  for (var i = 0; i < konti.length; i++) {
    var a = konti[i];
    if (a && a.gruppe === 'BAL' && String(a.nr) === nr) return nr;
  }
  return '';
}
