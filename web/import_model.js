// Kivo Regnskab – bank import matching: reading a statement table into dated,
// signed lines, finding its columns, marking the lines that look booked
// already, lie in another year or were skipped before, suggesting accounts,
// and booking the ticked lines as postings.
//
// A plain classic script without DOM access, like model.js: it reads the open
// document `D` and the cached rows of model.js, so it is tested in Node
// through tests/lib/web.js. The view is import.js.
'use strict';

// ---------------------------------------------------------------------------
// Reading cells

// A statement date: ISO (anything may follow, such as a time), year first
// with "/" or "." (2022/08/30, as some Danish banks write "Bogføringsdato"),
// or day first with ".", "-" or "/" between the parts and a year of four or
// two digits. A date that is not in the calendar (31.02.2024, 2024-13-01)
// is no date: a line booked with it would stand in no month of any report.
function parseDateStr(text) {
  var s = String(text == null ? '' : text).trim();
  var x = /^(\d{4})-(\d{1,2})-(\d{1,2})/.exec(s) || /^(\d{4})([/.])(\d{1,2})\2(\d{1,2})(?!\d)/.exec(s);
  var y, m, d;
  if (x) {
    y = +x[1]; m = +x[x.length - 2]; d = +x[x.length - 1];
  } else if ((x = /^(\d{1,2})[.\-/](\d{1,2})[.\-/](\d{4}|\d{2})\b/.exec(s))) {
    d = +x[1]; m = +x[2]; y = x[3].length === 2 ? 2000 + +x[3] : +x[3];
  } else {
    return '';
  }
  if (y < 1990 || y > 2100 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return '';
  return isoDate(y, m, d);
}

// The key a bank text is remembered by: its first three words of letters,
// so amounts, dates and card numbers that change from month to month do
// not make a new key.
function impKey(text) {
  return String(text == null ? '' : text).toLowerCase()
    .replace(/\d+/g, ' ')
    .replace(/[^a-zæøåäöüçğışé]+/g, ' ')
    .trim().split(/\s+/).slice(0, 3).join(' ');
}

// How an amount column writes its numbers, from the evidence of its cells:
// "da" when some cell has decimals after a comma or several group points
// (1.234,56 or 1.234.567), "pt" when some cell has decimals after a point
// (-1234.56), "" when both or neither show. Only a cell of one group point
// and three digits (1.234) needs it.
function amtStyle(cells) {
  var da = false;
  var pt = false;
  for (var i = 0; i < cells.length; i++) {
    var s = amtText(cells[i]);
    if (/^[+-]?(\d{1,3}(\.\d{3})+|\d*),\d{1,2}$/.test(s) || /^[+-]?\d{1,3}(\.\d{3}){2,}$/.test(s)) da = true;
    else if (/^[+-]?\d+\.(\d{1,2}|\d{4,})$/.test(s) || /^[+-]?\d{4,}\.\d+$/.test(s)) pt = true;
  }
  return da === pt ? '' : da ? 'da' : 'pt';
}

function amtText(v) {
  return (v == null ? '' : String(v)).trim().replace(/\s+/g, '').replace(/kr\.?/gi, '');
}

// An amount cell of a statement file, or NaN. Banks write 1.234,56 or
// -1234.56, and both are read; what could mean two amounts or is no way
// money is written (1,234.56, 1,234, 1.2345, 0x10, 1e6) is NaN, so the line
// is left out instead of booked wrong. 1.234 is 1234 in a column written
// the Danish way, and unreadable in one written with decimal points; with
// no evidence either way `danish` decides (a CSV from a Danish bank is; the
// numbers of a workbook are not).
function readBankAmt(v, style, danish) {
  var s = amtText(v);
  if (!s) return NaN;
  var n;
  if (/^[+-]?(\d{1,3}(\.\d{3})+|\d*),\d{1,2}$/.test(s) && /\d/.test(s)) {
    n = Number(s.replace(/\./g, '').replace(',', '.'));
  } else if (/^[+-]?\d{1,3}(\.\d{3}){2,}$/.test(s)) {
    n = Number(s.replace(/\./g, ''));
  } else if (/^[+-]?\d{1,3}\.\d{3}$/.test(s)) {
    if (style === 'pt' || (style !== 'da' && !danish)) return NaN;
    n = Number(s.replace('.', ''));
  } else if (/^[+-]?\d+(\.\d+)?$/.test(s)) {
    n = Number(s);
    // Fractions of an øre are no bank amount; float dust from a workbook
    // formula (1234.5600000000002) is.
    if (!/^[+-]?\d+(\.\d{1,2})?$/.test(s) && Math.abs(n - r2(n)) > 1e-9 * Math.max(1, Math.abs(n))) return NaN;
    n = r2(n);
  } else {
    return NaN;
  }
  return isFinite(n) && Math.abs(n) <= AMT_MAX ? n : NaN;
}

// ---------------------------------------------------------------------------
// Finding the columns

var KW = {
  dato: /dato|date|bogf/i,
  tekst: /tekst|beskriv|modtager|text|meddelelse|navn|specifikation|besked|title|titel|descr|name/i,
  beloeb: /bel(ø|o)b|amount|bevægelse/i,
  saldo: /saldo|balance/i,
  ud: /^(ud|hævet|debet)/i,
  ind: /^(ind|indsat|kredit)/i,
};
var KW_REF = /reference|bilagsref|note|bemærkning|egen/i;
var KW_RENTEDATO = /rente|val(ø|o)r|value/i;
// Headers of columns that number or name things rather than say what a
// line is: "Transaction ID", "Transaktions-ID", "Løbenummer", "Kontonr.".
var KW_ID = /\bid\b|uuid|nummer|\bnr\b\.?|løbenr/i;

// A cell that identifies a line rather than describes it: a UUID, an
// account number or IBAN, a long run of digits, or one word of eight or
// more letters and digits with at least four digits (TX20220830A1B2). A
// text column made of such cells would remember every line by a key of
// its own.
function isIdCell(s) {
  var t = String(s).trim();
  if (/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(t)) return true;
  var c = t.replace(/\s+/g, '');
  if (/^[A-Z]{2}\d{2}[A-Z0-9]{10,30}$/.test(c)) return true;
  if (/^[\d\-./]+$/.test(c) && c.replace(/\D/g, '').length >= 8) return true;
  return /^[A-Za-z0-9_\-/:#.]{8,}$/.test(t) && t.replace(/\D/g, '').length >= 4;
}
var KW_ALL = [KW.dato, KW.tekst, KW.beloeb, KW.saldo, KW.ud, KW.ind];

function cellOf(row, c) {
  if (!row || c < 0 || c >= row.length) return '';
  var v = row[c];
  return v == null ? '' : String(v);
}

function isHeaderCell(s) {
  if (!s) return false;
  var hit = false;
  for (var k = 0; k < KW_ALL.length; k++) if (KW_ALL[k].test(s)) { hit = true; break; }
  return hit && !parseDateStr(s) && isNaN(parseAmt(s));
}

// The widest row of the table.
function impColumns(rows) {
  var n = 0;
  for (var i = 0; i < rows.length; i++) if (rows[i] && rows[i].length > n) n = rows[i].length;
  return n;
}

// The header row and the date, text, amount, out and extra-text columns,
// found from the header's words and from what the first rows after it hold.
function detectMapping(rows) {
  rows = rows || [];
  var hdr = -1;
  for (var r = 0; r < rows.length && r < 20; r++) {
    var hits = 0;
    var row = rows[r] || [];
    for (var c0 = 0; c0 < row.length; c0++) if (isHeaderCell(cellOf(row, c0).trim())) hits++;
    if (hits >= 2) { hdr = r; break; }
  }
  var sample = rows.slice(hdr + 1, hdr + 1 + 199);
  var ncol = impColumns(rows);
  var cols = [];
  for (var c = 0; c < ncol; c++) {
    var n = 0, dates = 0, nums = 0, len = 0, ids = 0, neg = false;
    for (var i = 0; i < sample.length; i++) {
      var s = cellOf(sample[i], c);
      if (s === '') continue;
      n++;
      len += s.length;
      var dt = parseDateStr(s);
      if (dt) dates++;
      else if (isIdCell(s)) ids++;
      var a = parseAmt(s);
      if (!isNaN(a) && /\d/.test(s)) {
        nums++;
        if (a < 0) neg = true;
      }
    }
    cols.push({
      c: c, n: n, dato: n ? dates / n : 0, num: n ? nums / n : 0, neg: neg, len: n ? len / n : 0,
      h: hdr >= 0 ? cellOf(rows[hdr], c) : '', id: n ? ids / n : 0,
    });
  }
  function first(pred) {
    for (var k = 0; k < cols.length; k++) if (pred(cols[k])) return cols[k].c;
    return -1;
  }
  var map = { hdr: hdr, dato: -1, tekst: -1, beloeb: -1, ud: -1, ref: -1 };
  // The booking date is the statement's; an interest or value date beside it
  // ("Rentedato", "Valørdato") can fall in another year.
  map.dato = first(function (x) { return KW.dato.test(x.h) && !KW_RENTEDATO.test(x.h) && x.dato > 0.6; });
  if (map.dato < 0) map.dato = first(function (x) { return KW.dato.test(x.h) && x.dato > 0.6; });
  if (map.dato < 0) map.dato = first(function (x) { return x.dato > 0.8; });

  map.beloeb = first(function (x) { return KW.beloeb.test(x.h) && x.num > 0.6; });
  if (map.beloeb < 0) {
    var ind = first(function (x) { return KW.ind.test(x.h) && x.num > 0.3; });
    var ud = first(function (x) { return KW.ud.test(x.h) && x.num > 0.3; });
    if (ind >= 0 && ud >= 0) {
      map.beloeb = ind;
      map.ud = ud;
    }
  }
  function amountLike(needNeg) {
    return function (x) {
      return x.c !== map.dato && x.num > 0.8 && x.dato < 0.5 && !KW.saldo.test(x.h) && (!needNeg || x.neg);
    };
  }
  if (map.beloeb < 0) map.beloeb = first(amountLike(true));
  if (map.beloeb < 0) map.beloeb = first(amountLike(false));

  // A text column left empty (a "Modtager" beside a filled "Navn") names
  // nothing; one of identifiers (a "Transaction ID" of UUIDs, a "Modtager"
  // of account numbers) says nothing of what a line is, however long its
  // cells, and is taken only when no column describes the lines.
  var idCol = function (x) { return x.id > 0.5 || (KW_ID.test(x.h) && !KW.tekst.test(x.h)); };
  var textCol = function (ids) {
    var c0 = first(function (x) { return KW.tekst.test(x.h) && x.num < 0.5 && x.n > 0 && (ids || !idCol(x)); });
    if (c0 >= 0) return c0;
    var best = 0;
    cols.forEach(function (x) {
      if (x.num < 0.5 && x.dato < 0.5 && x.len > best && (ids || !idCol(x))) {
        best = x.len;
        c0 = x.c;
      }
    });
    return c0;
  };
  map.tekst = textCol(false);
  if (map.tekst < 0) map.tekst = textCol(true);
  map.ref = first(function (x) { return x.c !== map.tekst && KW_REF.test(x.h) && x.n > 0; });
  // The bank's own balance after each line, when the file has it: the
  // import keeps the newest as a checkpoint of the reconciliation.
  map.saldo = first(function (x) { return x.c !== map.beloeb && x.c !== map.ud && KW.saldo.test(x.h) && x.num > 0.6; });
  // A camt statement names the counterparty in a column of its own.
  map.modpart = first(function (x) { return /^modpart$/i.test(String(x.h).trim()) && x.n > 0; });
  return map;
}

// ---------------------------------------------------------------------------
// Suggesting accounts

var IN_HINTS = [
  [/kontingent|medlem|aidat/i, /kontingent(?!.*forbund)/i],
  [/tilskud|kommune|fond|puljen|dif\b|dgi\b/i, /tilskud/i],
  [/donation|gave|bidrag|indsamling|bağış|bagis|zekat|fitre/i, /donation|gave/i],
  [/billet|arrangement|entré|entre|tilmelding|stævne|fest/i, /arrangement|billet/i],
  [/udlejning|leje|lokale/i, /udlejning/i],
  [/kiosk|café|cafe|salg/i, /salg/i],
  [/rente/i, /rente/i],
];

var WHY_HUSKET = 'husket fra sidste import';
var WHY_TIDLIGERE = 'samme tekst som tidligere postering';
var WHY_GAETTET = 'gættet ud fra teksten';
var WHY_MANUELT = 'sat manuelt';
var WHY_VALGT = 'valgt af dig';

function own(obj, k) {
  return obj != null && typeof obj === 'object' && Object.prototype.hasOwnProperty.call(obj, k);
}

// The key a line is remembered and skipped by: its bank text's, or when
// that has no words (a text of digits), the key of its whole text.
function lineKey(l) {
  return l.key || impKey(l.tekst);
}

// What suggestImport looks up, made once for a whole statement instead of
// once per line: per text key, the last income and the last expense posting
// (account and position) over every posting.
function impEarlier() {
  var ps = D && Array.isArray(D.posteringer) ? D.posteringer : [];
  var konti = acctIndex(D && D.konti);
  var byKey = new Map();
  var keys = new Map(); // a year repeats its texts; each is keyed once
  for (var i = 0; i < ps.length; i++) {
    var p = ps[i];
    if (!p || p.tekst == null || p.tekst === '') continue;
    var f = konti.get(String(p.konto));
    if (!f || (!f.inc && !f.exp)) continue;
    var k = keys.get(p.tekst);
    if (k === undefined) keys.set(p.tekst, k = impKey(p.tekst));
    if (!k) continue; // digits alone say nothing about what a line is
    var e = byKey.get(k);
    if (!e) byKey.set(k, e = { inc: '', incAt: -1, exp: '', expAt: -1 });
    if (f.inc) {
      e.inc = String(f.a.nr);
      e.incAt = i;
    } else {
      e.exp = String(f.a.nr);
      e.expAt = i;
    }
  }
  return byKey;
}

// The key a line's account is remembered by for its direction: money in
// and money out of the same sender are often different things (a
// municipality's rent and its grant), so each direction has its own. The
// bare key, as older versions kept it, is still written and read.
function impRetningKey(key, amount) {
  return (amount < 0 ? '-|' : '+|') + key;
}

// Whether an account runs against a line's direction: money out on an
// income account, or money in on an expense account. Balance accounts and
// transfers go either way.
function impModsat(a, amount) {
  if (!a || a.gruppe === 'BAL') return false;
  return amount < 0 ? a.type === 'Indtægt' : amount > 0 && a.type === 'Udgift';
}

// The reason a suggested account needs a look, in Danish.
function impTjekGrund(a, amount) {
  return acctLabel(a) + ' er en ' + (a.type === 'Indtægt' ? 'indtægtskonto' : 'udgiftskonto') + ', men beløbet er ' +
    (amount < 0 ? 'en udbetaling' : 'en indbetaling') + ' – tjek kontoen';
}

// A remembered value of the import memory that still names something: an
// account of the chart, or "L:" and a liquid account (a transfer).
function impHusketKonto(v) {
  if (typeof v !== 'string') return acct(v) ? String(acct(v).nr) : '';
  if (v.indexOf('L:') === 0) {
    var navn = v.slice(2);
    return likvidAf(D, navn) ? v : '';
  }
  return acct(v) ? String(acct(v).nr) : '';
}

// A text that says the line gives money back: a refund, or a payment the
// bank took back ("Tilbageførsel: …", as the camt reader marks a reversal).
// The words of such a text name the thing being undone, so a guess from
// them ("leje" -> Udlejning af lokaler) points the wrong way.
var IMP_RETUR_TEKST = /tilbagebetal|tilbagefør|\bretur|refund/i;

var WHY_RETUR = 'husket fra sidste import – tilbagebetaling';
var GRUND_RETUR_TEKST = 'teksten siger, at pengene kommer tilbage – tjek kontoen';

// An account for a statement line: { konto, why } or null, with `retur`
// when it is the user's own earlier choice for the text and direction and
// runs against the direction (a refund the user has booked so before), or
// with `tjek` (the reason, in Danish) when it must be looked at before it
// is booked: an account that runs against the line's direction without the
// user having chosen it for that direction, or a guess from the words of a
// text that says the money comes back. Such a line is never ticked by
// itself. `earlier` is impEarlier() of the open document (made here when
// not given).
function suggestImport(bank, amount, full, earlier) {
  if (full == null) full = bank;
  var key = impKey(bank);
  var fullKey = impKey(full);
  var regler = D && D.importRegler;
  var rk = key || fullKey;
  var ind = !(amount < 0);
  var modsat = null;
  // A candidate: taken when it fits the direction; the first one that does
  // not is kept in case nothing else is found.
  var take = function (nr, why) {
    var a = nr.indexOf('L:') === 0 ? null : acct(nr);
    if (impModsat(a, amount)) {
      if (!modsat) modsat = { konto: nr, why: why, tjek: impTjekGrund(a, amount) };
      return null;
    }
    return { konto: nr, why: why };
  };
  var hit;
  if (rk) {
    // The user's own choice for this text and this direction wins over
    // anything guessed. It is only ever written by a booking the user made,
    // and a line against its direction is booked only once the user has
    // chosen or ticked it: so such a choice is a refund the user knows of.
    var rd = impRetningKey(rk, amount);
    var husket = own(regler, rd) ? impHusketKonto(regler[rd]) : '';
    if (husket) {
      var ha = husket.indexOf('L:') === 0 ? null : acct(husket);
      return impModsat(ha, amount) ? { konto: husket, why: WHY_RETUR, retur: true } : { konto: husket, why: WHY_HUSKET };
    }
    husket = own(regler, rk) ? impHusketKonto(regler[rk]) : '';
    if (husket && husket.indexOf('L:') !== 0 && (hit = take(husket, WHY_HUSKET))) return hit;
  }
  var prev = earlier || impEarlier();
  var nr = '';
  var at = -1;
  [key, fullKey].forEach(function (k) {
    var e = k && prev.get(k);
    if (!e) return;
    var n = ind ? e.inc : e.exp;
    var i = ind ? e.incAt : e.expAt;
    if (n && i > at) {
      nr = n;
      at = i;
    }
  });
  if (nr) return { konto: nr, why: WHY_TIDLIGERE };

  var gaet = impGaet(bank, full, ind);
  if (!gaet) return modsat;
  var ga = acct(gaet);
  if (impModsat(ga, amount)) return modsat || { konto: gaet, why: WHY_GAETTET, tjek: impTjekGrund(ga, amount) };
  // For money that comes back, the user's own account for the text (held
  // for a look as well) says more than its words.
  if (IMP_RETUR_TEKST.test(String(bank == null ? '' : bank))) return modsat || { konto: gaet, why: WHY_GAETTET, tjek: GRUND_RETUR_TEKST };
  return { konto: gaet, why: WHY_GAETTET };
}

// An account guessed from the words of a line: for money in the income
// rules, for money out the receipt reader's expense rules; '' for none.
function impGaet(bank, full, ind) {
  var konti = D && Array.isArray(D.konti) ? D.konti : [];
  if (ind) {
    var text = String(bank == null ? '' : bank);
    for (var h = 0; h < IN_HINTS.length; h++) {
      if (!IN_HINTS[h][0].test(text)) continue;
      for (var j = 0; j < konti.length; j++) {
        var a = konti[j];
        if (a && a.type === 'Indtægt' && a.gruppe !== 'BAL' && IN_HINTS[h][1].test(String(a.navn))) return String(a.nr);
      }
    }
    return '';
  }
  if (typeof Bilag === 'undefined') return '';
  var s = Bilag.suggestAccount(String(full), '', konti, []);
  var sa = s && acct(s.nr);
  return sa && sa.type === 'Udgift' ? String(sa.nr) : '';
}

// ---------------------------------------------------------------------------
// Building the lines

// The amount of one data row, or NaN when the row has none that can be read
// without guessing. With an out column, money in less money out, whatever
// sign the bank gave the out amount; an empty in or out cell (or one with no
// digit, such as "-") counts as 0.
function impRowAmount(row, map, stIn, stUd, danish) {
  var a = cellOf(row, map.beloeb);
  if (map.ud < 0) return readBankAmt(a, stIn, danish);
  var b = cellOf(row, map.ud);
  var ind = /\d/.test(a) ? readBankAmt(a, stIn, danish) : 0;
  var ud = /\d/.test(b) ? readBankAmt(b, stUd, danish) : 0;
  return ind - Math.abs(ud);
}

function columnCells(data, c) {
  var out = [];
  if (c < 0) return out;
  for (var i = 0; i < data.length; i++) out.push(cellOf(data[i], c));
  return out;
}

// The postings already booked on the liquid account `lik`, counted once by
// (date, amount) and once by (month, amount) of their movement of that
// account, so each accounts for one statement line at most and a whole
// statement costs one pass over them. One bank movement booked on several
// accounts under one voucher (an invoice paid with lines on two accounts)
// is one statement line: the voucher's sum on the day counts as well.
// `list` is rows() of the open document.
function impBogfoert(list, lik) {
  var day = new Map();
  var mon = new Map();
  var count = function (d, amt) {
    var dk = d + '|' + amt;
    var mk = d.slice(0, 7) + '|' + amt;
    day.set(dk, (day.get(dk) || 0) + 1);
    mon.set(mk, (mon.get(mk) || 0) + 1);
  };
  var split = new Map();
  for (var j = 0; j < list.length; j++) {
    var p = list[j].p;
    // A transfer moved the statement's account whichever side it is on.
    if (!p || (p.modkonto !== lik && list[j].c.til !== lik)) continue;
    var v = likvidBevaegelse(p, list[j].c, lik);
    var d = String(p.dato == null ? '' : p.dato);
    count(d, r2(v).toFixed(2));
    if (p.bilag == null || p.bilag === '') continue;
    var bk = String(p.bilag) + '|' + d;
    var g = split.get(bk);
    if (g) {
      g.n++;
      g.sum += v;
    } else {
      split.set(bk, { d: d, n: 1, sum: v });
    }
  }
  split.forEach(function (g) {
    if (g.n > 1) count(g.d, r2(g.sum).toFixed(2));
  });
  return { day: day, mon: mon };
}

// The statement of a camt file that table row `r` (counted from 0, the
// header included) belongs to, or -1.
function impUdtogAfRaekke(udtog, r) {
  for (var k = 0; k < udtog.length; k++) {
    var u = udtog[k];
    if (r >= u.fra && r < u.fra + u.antal) return k;
  }
  return -1;
}

// Whether a statement is in another currency than kroner; one that names
// none is taken to be in the books' own.
function impFremmed(u) {
  var v = String(u && u.valuta != null ? u.valuta : '').trim().toUpperCase();
  return v !== '' && v !== 'DKK';
}

// Whether a statement's balances do not add up and the user has not yet
// answered that its lines are to be imported anyway.
function impAfvigerUbesvaret(u) {
  return !!(u && u.afvigelse && !u.tvunget);
}

// The status a new line shows in its statement: held back while the
// statement's balances do not add up and the user has not answered, never
// ticked by itself in another currency; else its own (`grund`).
function impUdtogStatus(u, grund) {
  if (impAfvigerUbesvaret(u)) return 'afvig';
  if (impFremmed(u)) return 'valuta';
  return grund;
}

// Fills imp.lines and imp.skipped from imp.rows, imp.map and the liquid
// accounts against the open document. A CSV or workbook is booked on
// imp.lik; each statement of a camt file (imp.udtog) on its own `lik`, and
// its lines carry the statement's place (`u`). imp.xlsx tells that the
// table came from a workbook or a camt file, whose numbers the host writes
// with a decimal point. Lines are sorted by statement, date and file order.
function buildImportLines(imp) {
  var tbl = imp.rows || [];
  var map = imp.map;
  var udtog = Array.isArray(imp.udtog) ? imp.udtog : [];
  var aar = String(D && D.settings ? D.settings.aar : '');
  var list = rows();
  var booked = new Map();
  var bookedOn = function (lik) {
    if (!booked.has(lik)) booked.set(lik, impBogfoert(list, lik));
    return booked.get(lik);
  };
  var skip = D && D.importSkip;
  var earlier = impEarlier();
  var data = tbl.slice(map.hdr + 1);
  var danish = !imp.xlsx;
  var stIn = amtStyle(columnCells(data, map.beloeb));
  var stUd = amtStyle(columnCells(data, map.ud));
  var lines = [];
  var skipped = 0;
  for (var i = 0; i < data.length; i++) {
    var row = data[i];
    var dato = map.dato >= 0 ? parseDateStr(cellOf(row, map.dato)) : '';
    var beloeb = map.beloeb >= 0 ? impRowAmount(row, map, stIn, stUd, danish) : NaN;
    if (!dato || isNaN(beloeb) || r2(beloeb) === 0) {
      skipped++;
      continue;
    }
    beloeb = r2(beloeb);
    var bank = cellOf(row, map.tekst).replace(/\s+/g, ' ').trim();
    if (map.modpart >= 0) {
      // The counterparty first: its name stays the same from month to
      // month, so the memory knows it by it.
      var mp = cellOf(row, map.modpart).replace(/\s+/g, ' ').trim();
      if (mp && bank.toLowerCase().indexOf(mp.toLowerCase()) < 0) bank = bank ? mp + ' · ' + bank : mp;
    }
    var extra = map.ref >= 0 ? cellOf(row, map.ref).trim() : '';
    var tekst = extra ? bank + ' – ' + extra : bank;
    var line = { i: i, dato: dato, tekst: tekst, key: impKey(bank), beloeb: beloeb, bankBeloeb: beloeb, konto: '', why: '', status: 'ok', on: false };
    var u = udtog.length ? impUdtogAfRaekke(udtog, map.hdr + 1 + i) : -1;
    if (udtog.length) line.u = u;
    line.lik = u >= 0 ? String(udtog[u].lik || '') : String(imp.lik == null ? '' : imp.lik);
    if (dato.indexOf(aar) !== 0) line.status = 'aar';
    else if (erLaast(D, dato)) line.status = 'laast';
    else if (!line.lik) line.status = 'uden';
    var s = suggestImport(bank, beloeb, tekst, earlier);
    if (s) {
      line.konto = s.konto;
      line.why = s.tjek ? s.why + ' – ' + s.tjek : s.why;
      line.tjek = !!s.tjek;
      if (s.retur) line.retur = true;
    }
    lines.push(line);
  }
  lines.sort(function (x, y) {
    var ux = x.u == null ? 0 : x.u;
    var uy = y.u == null ? 0 : y.u;
    return ux !== uy ? ux - uy : x.dato < y.dato ? -1 : x.dato > y.dato ? 1 : x.i - y.i;
  });
  // Booked already: a posting of the same amount on the same day first, for
  // every line; only then one in the same month, so that a line matched
  // loosely never takes the posting another line matches exactly.
  var key = function (l, month) {
    return (month ? l.dato.slice(0, 7) : l.dato) + '|' + l.beloeb.toFixed(2);
  };
  lines.forEach(function (l) {
    if (l.status !== 'ok') return;
    var b = bookedOn(l.lik);
    var dk = key(l, false);
    if (b.day.get(dk) > 0) {
      b.day.set(dk, b.day.get(dk) - 1);
      b.mon.set(key(l, true), b.mon.get(key(l, true)) - 1);
      l.status = 'dub';
    }
  });
  lines.forEach(function (l) {
    if (l.status !== 'ok') return;
    var b = bookedOn(l.lik);
    var mk = key(l, true);
    if (b.mon.get(mk) > 0) {
      b.mon.set(mk, b.mon.get(mk) - 1);
      l.status = 'dub';
    }
  });
  lines.forEach(function (l) {
    var u = l.u != null && l.u >= 0 ? udtog[l.u] : null;
    if (l.status === 'ok') {
      var sk = lineKey(l);
      if (sk && own(skip, sk) && skip[sk]) l.status = 'skip';
      else if (l.tjek) l.status = 'tjek';
      l.grund = l.status;
      l.status = impUdtogStatus(u, l.grund);
      if (l.status === l.grund) delete l.grund;
    }
    delete l.tjek;
    if (l.status !== 'ok') delete l.retur;
    // A line without a liquid account to book on, or of a statement whose
    // balances do not add up and whose import the user has not yet
    // confirmed, cannot be ticked.
    if (!l.lik || impAfvigerUbesvaret(u)) l.spaerret = true;
    l.on = l.status === 'ok';
  });
  // Money in on a fee account: the member its text names (medlemmer_model.js).
  if (typeof ktImportForslag === 'function') ktImportForslag(lines);
  imp.lines = lines;
  imp.skipped = skipped;
  return imp;
}

// ---------------------------------------------------------------------------
// The statements of a camt file

// The liquid account to book on at first: the one a statement of the bank
// account `bankkonto` was booked on before, else "Bank" when there is one,
// else the first.
function impDefaultLik(bankkonto) {
  var husket = impHusketLik(bankkonto);
  if (husket) return husket;
  var lik = (D && D.likvide) || [];
  for (var i = 0; i < lik.length; i++) if (lik[i] && lik[i].navn === 'Bank') return 'Bank';
  return lik.length && lik[0] ? String(lik[0].navn) : '';
}

// The liquid account a statement of the bank account `bankkonto` was
// booked on before, or ''.
function impHusketLik(bankkonto) {
  if (!bankkonto) return '';
  var lik = (D && D.likvide) || [];
  for (var j = 0; j < lik.length; j++) if (lik[j] && lik[j].bankkonto === bankkonto) return String(lik[j].navn);
  return '';
}

// The statements of a camt reply, in file order: [{ id, konto, valuta,
// fraDato, tilDato, fra, antal, saldi, afvigelse, udeladt, lik, tvunget }].
// A reply without its list of statements is one statement of all its rows.
function impUdtogFra(camt, nrows) {
  var list = Array.isArray(camt.kontoudtog) && camt.kontoudtog.length ? camt.kontoudtog
    : [{ konto: camt.konto, valuta: camt.valuta, saldi: camt.saldi, fra: 1, antal: Math.max(0, nrows - 1), udeladt: camt.udeladt }];
  var txt = function (v) { return v == null ? '' : String(v); };
  return list.map(function (x) {
    x = x && typeof x === 'object' ? x : {};
    return {
      id: txt(x.id), konto: txt(x.konto), valuta: txt(x.valuta), fraDato: parseDateStr(x.fraDato), tilDato: parseDateStr(x.tilDato),
      fra: Number(x.fra) || 0, antal: Number(x.antal) || 0, saldi: Array.isArray(x.saldi) ? x.saldi : [],
      afvigelse: txt(x.afvigelse).trim(), udeladt: Number(x.udeladt) || 0, lik: '', tvunget: false,
    };
  });
}

// The liquid account of each statement at first: the one its bank account
// was booked on before; else, for the first bank account in kroner that is
// not remembered, the one impDefaultLik gives when no other statement of
// the file goes there already; else none, so the user picks one (lines of
// two accounts are never booked on one liquid account by themselves). The
// statements of one bank account share their liquid account. A file of one
// statement always gets one.
function impUdtogLik(udtog) {
  var std = impDefaultLik('');
  var perKonto = new Map();
  var taget = new Set();
  udtog.forEach(function (u) {
    var husket = impHusketLik(u.konto);
    if (!husket) return;
    u.lik = husket;
    perKonto.set(u.konto, husket);
    taget.add(husket);
  });
  var rest = udtog.filter(function (u) { return !u.lik && !impFremmed(u); })
    .concat(udtog.filter(function (u) { return !u.lik && impFremmed(u); }));
  rest.forEach(function (u) {
    if (perKonto.has(u.konto)) {
      u.lik = perKonto.get(u.konto);
      return;
    }
    var lik = udtog.length === 1 || !taget.has(std) ? std : '';
    u.lik = lik;
    perKonto.set(u.konto, lik);
    if (lik) taget.add(lik);
  });
  return udtog;
}

// The import state of a statement file as the host read it: `reply` is the
// JSON reply of /api/import/laes, `file` the file's name, `zip` whether the
// file began as a ZIP archive (a workbook). Its lines are built.
function impNy(reply, file, zip) {
  var raw = reply && Array.isArray(reply.raekker) ? reply.raekker : [];
  var tbl = raw.map(function (r) {
    return Array.isArray(r) ? r.map(function (v) { return v == null ? '' : String(v); }) : [];
  });
  // An ISO 20022 statement (camt.052/053/054) comes with the bank's
  // accounts, currencies and balances, statement by statement.
  var camt = reply && typeof reply.format === 'string' && /^camt\./.test(reply.format) ? {
    format: reply.format, konto: String(reply.konto || ''), valuta: String(reply.valuta || ''),
    saldi: Array.isArray(reply.saldi) ? reply.saldi : [], kontoudtog: Array.isArray(reply.kontoudtog) ? reply.kontoudtog : [],
    udeladt: Number(reply.udeladt) || 0,
  } : null;
  var imp = {
    rows: tbl, file: String(file == null ? '' : file), map: detectMapping(tbl), lik: '', filter: 'alle', udFilter: -1,
    lines: [], skipped: 0,
    // A workbook's numbers, and a camt file's, come from the host with a
    // decimal point.
    xlsx: !!camt || !!zip,
    camt: camt, udtog: [], doc: D,
  };
  if (camt) {
    // The host names a camt file's columns itself; an entry's reference is
    // the bank's own number, no help in a text, and its text stays the text
    // even when most entries carry only a payment reference.
    imp.map.ref = -1;
    var tc = (tbl[imp.map.hdr] || []).indexOf('Tekst');
    if (imp.map.hdr >= 0 && tc >= 0) imp.map.tekst = tc;
    imp.udtog = impUdtogLik(impUdtogFra(camt, tbl.length));
    imp.lik = imp.udtog.length ? imp.udtog[0].lik : impDefaultLik('');
  } else {
    imp.lik = impDefaultLik('');
  }
  return buildImportLines(imp);
}

// Statement `k` of the file is booked on the liquid account `navn`: its
// lines are made again for that account; the other lines keep what the user
// did with them.
function impSaetUdtogLik(imp, k, navn) {
  var u = imp.udtog && imp.udtog[k];
  if (!u) return;
  u.lik = String(navn == null ? '' : navn);
  if (imp.udtog.length === 1) imp.lik = u.lik;
  var old = new Map();
  imp.lines.forEach(function (l) { if (l.u !== k) old.set(l.i, l); });
  buildImportLines(imp);
  imp.lines = imp.lines.map(function (l) { return l.u !== k && old.has(l.i) ? old.get(l.i) : l; });
}

// The user has answered that the lines of statement `k`, whose balances do
// not add up, are to be imported anyway: its new lines are ticked as any
// new line would have been.
function impTving(imp, k) {
  var u = imp.udtog && imp.udtog[k];
  if (!u || !u.afvigelse) return;
  u.tvunget = true;
  imp.lines.forEach(function (l) {
    if (l.u !== k) return;
    if (l.lik) delete l.spaerret;
    if (l.status !== 'afvig') return;
    l.status = impUdtogStatus(u, l.grund);
    if (l.status === l.grund) delete l.grund;
    l.on = l.status === 'ok';
  });
}

// The difference a statement's message names ("… (forskel 43,06)."), or ''.
function impForskelAf(afvigelse) {
  var x = /forskel\s+(-?[\d.]+,\d{2})/i.exec(String(afvigelse || ''));
  return x ? x[1] : '';
}

// ---------------------------------------------------------------------------
// Review: filters, counts, the pickers' labels

var IMP_STATUS = {
  ok: ['Ny', 'green'],
  tjek: ['Tjek konto', 'amber'],
  dub: ['Ser ud til at være bogført', 'grey'],
  aar: ['Andet år', 'amber'],
  laast: ['Låst periode', 'grey'],
  skip: ['Springes over (husket)', 'amber'],
  uden: ['Vælg bankkonto', 'amber'],
  valuta: ['Anden valuta', 'amber'],
  afvig: ['Saldi stemmer ikke', 'amber'],
};

// The tag of a line: its status's, or for a new line that gives money back
// on the account the user chose for it before, "Tilbagebetaling".
function impTagAf(l) {
  if (l.status === 'ok' && l.retur) return ['Tilbagebetaling', 'green'];
  return IMP_STATUS[l.status] || IMP_STATUS.ok;
}

// What a line's account may be: an account number of the chart, or "L:"
// and the name of a liquid account (a transfer; never to the line's own,
// impHasAcct). A Set made once for many lines.
function impKontoValg() {
  var ok = new Set();
  ((D && D.konti) || []).forEach(function (a) { if (a && a.nr != null) ok.add(String(a.nr)); });
  ((D && D.likvide) || []).forEach(function (l) { if (l) ok.add('L:' + l.navn); });
  return ok;
}

// Whether a line has an account it can be booked on; `idx` is
// impKontoValg().
function impHasAcct(l, idx) {
  return l.konto !== '' && l.konto != null && idx.has(String(l.konto)) && String(l.konto) !== 'L:' + l.lik;
}

function impInFilter(l, filter, idx) {
  switch (filter) {
    case 'mangler': return l.on && !impHasAcct(l, idx);
    case 'klar': return l.on && impHasAcct(l, idx);
    case 'over': return !l.on;
    default: return true;
  }
}

// Positions in `lines` of the lines the filter shows; with `udtog` a
// statement's place (0 and up), only that statement's.
function impShown(lines, filter, udtog) {
  var idx = impKontoValg();
  var out = [];
  var one = typeof udtog === 'number' && udtog >= 0;
  for (var i = 0; i < lines.length; i++) {
    if (one && lines[i].u !== udtog) continue;
    if (impInFilter(lines[i], filter, idx)) out.push(i);
  }
  return out;
}

// The figures of the chips and the footer: the chips' counts, the ticked
// lines, their net amount and how many of them lack an account.
function impCounts(lines) {
  var idx = impKontoValg();
  var c = { alle: lines.length, mangler: 0, klar: 0, over: 0, on: 0, netto: 0 };
  for (var i = 0; i < lines.length; i++) {
    var l = lines[i];
    if (!l.on) {
      c.over++;
      continue;
    }
    c.on++;
    c.netto += l.beloeb;
    if (impHasAcct(l, idx)) c.klar++;
    else c.mangler++;
  }
  c.netto = r2(c.netto);
  return c;
}

// Name of column c in the pickers: its header text, or "Kolonne <n>".
function impColLabel(tbl, hdr, c) {
  var h = hdr >= 0 ? cellOf(tbl[hdr], c).trim() : '';
  return h || 'Kolonne ' + (c + 1);
}

// Choices of "Første datarække": none, or the row after which data starts,
// shown by its first three non-empty cells.
function impHdrChoices(tbl) {
  var out = [[-1, 'Række 1 (ingen overskrift)']];
  for (var r = 0; r < tbl.length && r < 15; r++) {
    var cells = (tbl[r] || []).map(function (v) { return String(v == null ? '' : v); })
      .filter(function (v) { return v.trim() !== ''; }).slice(0, 3);
    out.push([r, 'Efter række ' + (r + 1) + ': ' + cells.join(' · ').slice(0, 40)]);
  }
  return out;
}

// An amount the user typed over a line's amount, or NaN: only what the
// journal takes (parseAmtStrict), and never 0.
function impTypedAmount(text) {
  var n = parseAmtStrict(text);
  return isNaN(n) || r2(n) === 0 ? NaN : r2(n);
}

// ---------------------------------------------------------------------------
// Booking

// The lines that booking would book (ticked, with an account, outside the
// closed period, and not held back: a line of a statement whose balances
// do not add up is booked only once the user has answered that it is to be,
// and one without a liquid account never), how many new or skipped lines
// were left unticked, how many wait for a look at their account ("Tjek
// konto"; those are neither booked nor remembered as skipped), and how many
// ticked lines lie in the closed period and are skipped.
function impPlan(imp) {
  var idx = impKontoValg();
  var book = [];
  var fravalgt = 0;
  var tjek = 0;
  var laast = 0;
  for (var i = 0; i < imp.lines.length; i++) {
    var l = imp.lines[i];
    // The closed period takes nothing, ticked or not.
    if (erLaast(D, l.dato)) {
      if (l.on) laast++;
      continue;
    }
    if (l.spaerret || !l.lik) continue;
    if (l.on && impHasAcct(l, idx)) book.push(l);
    else if (!l.on && (l.status === 'ok' || l.status === 'skip')) fravalgt++;
    else if (!l.on && l.status === 'tjek') tjek++;
  }
  return { book: book, fravalgt: fravalgt, tjek: tjek, laast: laast };
}

function impMemo(key) {
  var m = D[key];
  if (m == null || typeof m !== 'object' || Array.isArray(m)) D[key] = m = {};
  return m;
}

// Books the plan's lines as postings against each line's liquid account,
// each with its own voucher number, and writes what to remember into
// importRegler and importSkip; keeps what the statements tell the
// reconciliation and the liquid account each bank account went to. The
// record gets the import, and for each statement whose balances did not
// add up and whose lines the user imported anyway, an entry that says so.
// Changes D only; the caller calls changed(). Returns the number of
// postings made.
function bookImport(imp) {
  var plan = impPlan(imp);
  var bilag = nextBilag();
  var id = nextId();
  var forste = id;
  var regler = impMemo('importRegler');
  var skip = impMemo('importSkip');
  for (var i = 0; i < imp.lines.length; i++) {
    var l = imp.lines[i];
    var k = lineKey(l);
    if (!k || l.spaerret) continue;
    if (l.on) delete skip[k];
    else if (l.status === 'ok' || l.status === 'skip') skip[k] = true;
  }
  var perUdtog = new Map();
  var likvide = [];
  var bogfoert = [];
  for (var j = 0; j < plan.book.length; j++) {
    var line = plan.book[j];
    var lik = line.lik;
    if (likvide.indexOf(lik) < 0) likvide.push(lik);
    if (line.u != null && line.u >= 0) {
      if (!perUdtog.has(line.u)) perUdtog.set(line.u, []);
      perUdtog.get(line.u).push(id);
    }
    var key = lineKey(line);
    var konto = String(line.konto);
    if (konto.indexOf('L:') === 0) {
      // A transfer between the association's own accounts: money out of
      // the statement's account goes to the other, money in came from it.
      var anden = konto.slice(2);
      var ud = line.beloeb < 0;
      D.posteringer.push({
        id: id++,
        bilag: bilag++,
        dato: line.dato,
        konto: '',
        modkonto: ud ? lik : anden,
        tilLikvid: ud ? anden : lik,
        beloeb: r2(Math.abs(line.beloeb)),
        momssats: 0,
        tekst: line.tekst,
        kilde: 'bank',
      });
      if (key) regler[impRetningKey(key, line.beloeb)] = konto;
      continue;
    }
    var a = acct(konto);
    var moms = String(a.momskode == null ? '' : a.momskode).trim();
    bogfoert.push({ line: line, post: { id: id, konto: String(a.nr) } });
    D.posteringer.push({
      id: id++,
      bilag: bilag++,
      dato: line.dato,
      konto: String(a.nr),
      modkonto: lik,
      beloeb: r2(a.type === 'Udgift' ? -line.beloeb : line.beloeb),
      momssats: moms !== '' && moms !== 'Ingen moms' ? 25 : 0,
      tekst: line.tekst,
      kilde: 'bank',
    });
    if (key) {
      regler[key] = String(a.nr);
      regler[impRetningKey(key, line.beloeb)] = String(a.nr);
    }
  }
  gemAfstemningFraImport(imp);
  impHuskBankkonti(imp);
  if (plan.book.length) {
    var ids = [];
    for (var n = forste; n < id; n++) ids.push(n);
    var fil = imp.file == null ? '' : String(imp.file);
    noterAendring(D, 'import', ids, null, { fil: fil, linjer: plan.book.length, likvid: likvide.join(', ') });
    perUdtog.forEach(function (uids, k) {
      var u = imp.udtog[k];
      if (!u || !u.afvigelse) return;
      noterAendring(D, 'importAfvigelse', uids, null, {
        fil: fil, konto: u.konto, likvid: u.lik, linjer: uids.length, afvigelse: u.afvigelse,
      });
    });
    // Confirmed members are linked to their payments.
    if (typeof ktImportBogfoert === 'function') ktImportBogfoert(D, bogfoert);
  }
  return plan.book.length;
}

// Each bank account of a camt file is remembered on the liquid account its
// statement went to (`bankkonto`), so its next statement goes there by
// itself; a bank account is remembered on one liquid account only.
function impHuskBankkonti(imp) {
  (imp.camt && Array.isArray(imp.udtog) ? imp.udtog : []).forEach(function (u) {
    if (!u.konto || !u.lik || !likvidAf(D, u.lik)) return;
    (D.likvide || []).forEach(function (l) {
      if (!l) return;
      if (l.navn === u.lik) l.bankkonto = u.konto;
      else if (l.bankkonto === u.konto) delete l.bankkonto;
    });
  });
}

// ---------------------------------------------------------------------------
// Undoing an import

// The imports of the year as the record tells them, newest first:
// [{ nr (the entry's place in the record), tid, fil, ids, fortrudt }].
function impTidligere(doc) {
  var rec = aendringPoster(doc);
  var fortrudt = new Set();
  rec.forEach(function (e) {
    if (e[1] === 'importFortryd' && e[4] && typeof e[4].import === 'number') fortrudt.add(e[4].import);
  });
  var out = [];
  for (var i = rec.length - 1; i >= 0; i--) {
    var e = rec[i];
    if (e[1] !== 'import') continue;
    var ids = Array.isArray(e[2]) ? e[2] : e[2] == null ? [] : [e[2]];
    out.push({ nr: i, tid: e[0], fil: e[4] && e[4].fil != null ? String(e[4].fil) : '', ids: ids, fortrudt: fortrudt.has(i) });
  }
  return out;
}

// What undoing the import at place `nr` of the record would do: { slet
// (the postings unchanged since, which go), rettet (those corrected since,
// which stay), laast (those in the closed period, which stay), vaek (how
// many are gone already) }. A posting deleted since, or whose id has since
// gone to another posting, is not the import's any more.
function impFortrydPlan(doc, nr) {
  var rec = aendringPoster(doc);
  var e = rec[nr];
  var ids = e && Array.isArray(e[2]) ? e[2] : [];
  var state = new Map();
  ids.forEach(function (id) { state.set(id, 'ok'); });
  for (var i = nr + 1; i < rec.length; i++) {
    var x = rec[i];
    var xs = Array.isArray(x[2]) ? x[2] : x[2] == null ? [] : [x[2]];
    xs.forEach(function (id) {
      var s = state.get(id);
      if (s === undefined || s === 'vaek') return;
      if (x[1] === 'ret') state.set(id, 'rettet');
      else if (aendringFjerner(x[1])) state.set(id, 'vaek');
    });
  }
  var byId = new Map();
  (doc.posteringer || []).forEach(function (p) { if (p && !byId.has(p.id)) byId.set(p.id, p); });
  var out = { slet: [], rettet: [], laast: [], vaek: 0 };
  ids.forEach(function (id) {
    var p = byId.get(id);
    var s = state.get(id);
    if (!p || s === 'vaek') out.vaek++;
    else if (s === 'rettet') out.rettet.push(p);
    else if (erLaast(doc, p.dato)) out.laast.push(p);
    else out.slet.push(p);
  });
  return out;
}

// Undoes the import at place `nr` of the record as planned: the unchanged
// postings go, and the undo is recorded with them. Changes D only; the
// caller calls changed(). Gives the plan.
function impFortryd(nr) {
  var plan = impFortrydPlan(D, nr);
  var imp = aendringPoster(D)[nr];
  var gaar = new Set(plan.slet);
  var keep = D.posteringer.filter(function (p) { return !gaar.has(p); });
  D.posteringer.length = 0;
  keep.forEach(function (p) { D.posteringer.push(p); });
  noterAendring(D, 'importFortryd', plan.slet.map(function (p) { return p.id; }), copyJson(plan.slet), {
    import: nr, fil: imp && imp[4] && imp[4].fil != null ? imp[4].fil : '',
    rettet: plan.rettet.map(function (p) { return p.id; }), laast: plan.laast.map(function (p) { return p.id; }),
  });
  return plan;
}

// The other lines a choice of account for line `l` may be meant for: the
// same text key and the same direction, not yet on that account, not held
// back, and not marked as booked already or of another year.
function impSammeTekst(lines, l) {
  var k = lineKey(l);
  if (!k) return [];
  var ud = l.beloeb < 0;
  return lines.filter(function (x) {
    return x !== l && !x.spaerret && lineKey(x) === k && (x.beloeb < 0) === ud && String(x.konto) !== String(l.konto) &&
      (x.status === 'ok' || x.status === 'tjek' || x.status === 'skip');
  });
}

// The user puts the account `konto` on line `l` (`why` the reason shown):
// a line that was waiting for a look at its account is ticked, and an
// account against the line's direction marks it as money given back.
function impSaetKonto(l, konto, why) {
  l.konto = konto ? String(konto) : '';
  l.why = konto ? why : '';
  var a = konto && String(konto).indexOf('L:') !== 0 ? acct(konto) : null;
  if (impModsat(a, l.beloeb)) l.retur = true;
  else delete l.retur;
  if (konto && l.status === 'tjek') {
    l.status = 'ok';
    l.on = true;
  }
}

// Puts the account `konto` on the lines (impSammeTekst) as the user's
// choice.
function impBrugPaa(lines, konto) {
  lines.forEach(function (x) { impSaetKonto(x, konto, WHY_VALGT); });
}

// ---------------------------------------------------------------------------
// Reconciliation with the bank's own balance

// What the year file keeps per liquid account (`D.afstemning[navn]`):
//   punkter  the bank's balance at the end of a day, newest known per day:
//            [{ dato, saldo, kilde ('camt', 'fil' or 'haand'), fil }]
//   linjer   the lines of the statements that brought balances, each once:
//            [[dato, beloeb, tekst]]
// so that a difference between the books and the bank can be explained
// line by line long after the file itself is gone.

// The day before an ISO date.
function impDagFoer(iso) {
  var t = Date.parse(iso + 'T00:00:00Z');
  return isNaN(t) ? '' : new Date(t - 864e5).toISOString().slice(0, 10);
}

// Whether a bank balance at the end of day `dato` can be held against this
// year's books: from the eve of the year (its opening balances) to its end.
function impPunktIAaret(dato) {
  var aar = Number(D && D.settings ? D.settings.aar : NaN);
  if (!isFinite(aar)) return true;
  return dato >= (aar - 1) + '-12-31' && dato <= aar + '-12-31';
}

// The checkpoints of one camt statement: its closing balance (CLBD) and the
// closing balance of the one before it (PRCD), each at the end of its date,
// and its opening balance (OPBD), which is the balance at the end of the
// day before the statement's first day, so that what was booked before the
// period is held against it.
function impUdtogPunkter(u, fil) {
  var out = [];
  (Array.isArray(u.saldi) ? u.saldi : []).forEach(function (b) {
    if (!b) return;
    var dato = parseDateStr(b.dato);
    var saldo = Number(b.beloeb);
    if (!dato || !isFinite(saldo)) return;
    if (b.type === 'OPBD') {
      // A bank that dates the opening balance before the period gives the
      // end of that day already.
      dato = u.fraDato && dato < u.fraDato ? dato : impDagFoer(dato);
    } else if (b.type !== 'CLBD' && b.type !== 'PRCD') {
      return;
    }
    if (impPunktIAaret(dato)) out.push({ dato: dato, saldo: r2(saldo), kilde: 'camt', fil: fil });
  });
  return out;
}

// The checkpoints of a CSV or workbook with the bank's balance after each
// line: the balance after its newest line, and the balance before its
// oldest (that line's balance less its amount), at the end of the day
// before.
function impFilPunkter(imp, fil) {
  var out = [];
  var map = imp.map;
  if (!map || map.saldo == null || map.saldo < 0) return out;
  var data = (imp.rows || []).slice(map.hdr + 1);
  var danish = !imp.xlsx;
  var st = amtStyle(columnCells(data, map.saldo));
  var stIn = amtStyle(columnCells(data, map.beloeb));
  var stUd = amtStyle(columnCells(data, map.ud));
  var rk = [];
  data.forEach(function (row, i) {
    var dato = map.dato >= 0 ? parseDateStr(cellOf(row, map.dato)) : '';
    var saldo = readBankAmt(cellOf(row, map.saldo), st, danish);
    var beloeb = map.beloeb >= 0 ? impRowAmount(row, map, stIn, stUd, danish) : NaN;
    if (dato && !isNaN(saldo)) rk.push({ i: i, dato: dato, saldo: saldo, beloeb: beloeb });
  });
  if (!rk.length) return out;
  // Banks list the newest line first or last; the balance after the
  // newest day is that of its last line in the file's own order of time,
  // and the balance before the oldest day that before its first.
  var nyesteFoerst = rk[0].dato > rk[rk.length - 1].dato;
  var max = rk.reduce(function (m, x) { return x.dato > m ? x.dato : m; }, '');
  var min = rk.reduce(function (m, x) { return x.dato < m ? x.dato : m; }, max);
  var paaDag = rk.filter(function (x) { return x.dato === max; });
  var sidst = nyesteFoerst ? paaDag[0] : paaDag[paaDag.length - 1];
  var forsteDag = rk.filter(function (x) { return x.dato === min; });
  var forst = nyesteFoerst ? forsteDag[forsteDag.length - 1] : forsteDag[0];
  var primo = impDagFoer(min);
  if (!isNaN(forst.beloeb) && impPunktIAaret(primo)) out.push({ dato: primo, saldo: r2(forst.saldo - forst.beloeb), kilde: 'fil', fil: fil });
  if (impPunktIAaret(max)) out.push({ dato: max, saldo: r2(sidst.saldo), kilde: 'fil', fil: fil });
  return out;
}

// What a read statement file leaves for the reconciliation, per liquid
// account: [{ lik, punkter, linjer }], the checkpoints of each statement
// and its lines (those of other years left out). Only a statement's own
// liquid account gets its balances, and only when they can be trusted: a
// statement in another currency than the books', one whose balances do not
// add up, and one not booked on any liquid account leave nothing.
function impAfstemGrupper(imp) {
  var fil = imp.file == null ? '' : String(imp.file);
  var lines = imp.lines || [];
  var out = [];
  if (imp.camt) {
    var udtog = Array.isArray(imp.udtog) && imp.udtog.length ? imp.udtog
      : impUdtogFra(imp.camt, (imp.rows || []).length).map(function (u) { u.lik = imp.lik; return u; });
    udtog.forEach(function (u, k) {
      if (!u.lik || impFremmed(u) || u.afvigelse) return;
      var punkter = impUdtogPunkter(u, fil);
      if (!punkter.length) return;
      out.push({
        lik: u.lik, punkter: punkter,
        linjer: lines.filter(function (l) { return (l.u == null ? 0 : l.u) === k && l.status !== 'aar'; }),
      });
    });
    return out;
  }
  var pk = imp.lik ? impFilPunkter(imp, fil) : [];
  if (pk.length) out.push({ lik: imp.lik, punkter: pk, linjer: lines.filter(function (l) { return l.status !== 'aar'; }) });
  return out;
}

// Every checkpoint the file would leave, oldest first per statement.
function impPunkter(imp) {
  return impAfstemGrupper(imp).reduce(function (a, g) { return a.concat(g.punkter); }, []);
}

function afstemKonto(doc, navn) {
  var a = doc.afstemning;
  if (!a || typeof a !== 'object' || Array.isArray(a)) a = doc.afstemning = {};
  var k = a[navn];
  if (!k || typeof k !== 'object') k = a[navn] = {};
  if (!Array.isArray(k.punkter)) k.punkter = [];
  if (!Array.isArray(k.linjer)) k.linjer = [];
  return k;
}

// Keeps checkpoints of the liquid account `navn` in `doc`: a later word on
// the same day takes the place of the earlier one.
function gemPunkter(doc, navn, punkter) {
  if (!punkter.length) return;
  var k = afstemKonto(doc, navn);
  punkter.forEach(function (p) {
    k.punkter = k.punkter.filter(function (q) { return !q || q.dato !== p.dato; });
    k.punkter.push({ dato: p.dato, saldo: p.saldo, kilde: p.kilde, fil: p.fil });
  });
  k.punkter.sort(function (x, y) { return x.dato < y.dato ? -1 : x.dato > y.dato ? 1 : 0; });
}

// Keeps the lines of a statement that brought balances, each line once:
// a line already kept (the same date, amount and text, as often as it is
// kept) is not kept again when the statement is read once more.
function gemLinjer(doc, navn, lines) {
  var k = afstemKonto(doc, navn);
  var har = new Map();
  k.linjer.forEach(function (l) {
    var key = JSON.stringify(l);
    har.set(key, (har.get(key) || 0) + 1);
  });
  var set = new Map();
  lines.forEach(function (l) {
    var x = [l.dato, l.bankBeloeb != null ? l.bankBeloeb : l.beloeb, l.tekst];
    var key = JSON.stringify(x);
    var n = (set.get(key) || 0) + 1;
    set.set(key, n);
    if (n > (har.get(key) || 0)) k.linjer.push(x);
  });
  k.linjer.sort(function (x, y) { return x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0; });
}

// What a read statement file leaves for the reconciliation of its liquid
// accounts: their checkpoints and, with them, their lines. Changes D; the
// caller calls changed(). Gives the number of checkpoints kept.
function gemAfstemningFraImport(imp) {
  var n = 0;
  impAfstemGrupper(imp).forEach(function (g) {
    if (!likvidAf(D, g.lik)) return;
    gemPunkter(D, g.lik, g.punkter);
    gemLinjer(D, g.lik, g.linjer);
    n += g.punkter.length;
  });
  return n;
}

// The rows of `doc` with their derived values: the open year's from the
// cache the views share, another document's worked out.
function afstemRows(doc) {
  return doc === D ? rows() : rowsOf(doc, null);
}

// The books' balance of the liquid account `navn` at the end of `dato`:
// its opening balance and every dated posting on it up to that day.
function programSaldo(doc, navn, dato, list) {
  list = list || afstemRows(doc);
  var l = likvidAf(doc, navn);
  var s = l ? numOr0(l.startsaldo) : 0;
  for (var i = 0; i < list.length; i++) {
    var r = list[i];
    var d = r.p.dato;
    if (typeof d !== 'string' || d === '' || d > dato) continue;
    s += likvidBevaegelse(r.p, r.c, navn);
  }
  return s;
}

// The reconciliation of the liquid account `navn` at its newest
// checkpoint, or null without one: { nyeste, program, forskel, afstemtTil
// (the newest checkpoint where books and bank agreed, or ''), fra (the day
// the lists start after, or '' for the whole year), foerForskel (the
// difference already there at `fra`), ikkeBogfoert (statement lines since
// `fra` that no posting matches), ikkePaaUdtog (postings since `fra` on no
// statement line), beloebForskel ([{ linje, post }] matched by day and text
// with another amount), forklaret (what these lists make of the
// difference), uforklaret (the rest) }.
//
// The lists start where the bank last confirmed the books: at the newest
// checkpoint where they agreed; else at the oldest checkpoint (a
// statement's opening balance), whose difference is carried; else, with a
// closing balance alone, at the statement's first line. What was booked
// before the period a statement covers is never listed as missing from it.
// Lines and postings are matched by day and amount, as often as each
// occurs, then by amount within four days (a bank books some things a day
// or two later).
function afstemning(doc, navn) {
  var k = doc.afstemning && doc.afstemning[navn];
  var punkter = k && Array.isArray(k.punkter) ? k.punkter.filter(function (p) { return p && typeof p.dato === 'string'; }) : [];
  if (!punkter.length) return null;
  var list = afstemRows(doc);
  var nyeste = punkter[punkter.length - 1];
  var program = programSaldo(doc, navn, nyeste.dato, list);
  var forskel = r2(program - numOr0(nyeste.saldo)) || 0;
  var afstemtTil = '';
  for (var i = punkter.length - 1; i >= 0; i--) {
    if (Math.abs(r2(programSaldo(doc, navn, punkter[i].dato, list) - numOr0(punkter[i].saldo))) < 0.005) {
      afstemtTil = punkter[i].dato;
      break;
    }
  }
  var alle = (k.linjer || []).filter(function (l) { return Array.isArray(l) && typeof l[0] === 'string' && l[0] <= nyeste.dato; });
  var fra = afstemtTil;
  var foerForskel = 0;
  if (!fra && punkter[0].dato < nyeste.dato) {
    fra = punkter[0].dato;
    foerForskel = r2(programSaldo(doc, navn, fra, list) - numOr0(punkter[0].saldo)) || 0;
  } else if (!fra && alle.length) {
    fra = impDagFoer(alle.reduce(function (m, l) { return l[0] < m ? l[0] : m; }, alle[0][0]));
  }
  var linjer = alle.filter(function (l) { return l[0] > fra; })
    .map(function (l) { return { dato: l[0], beloeb: r2(numOr0(l[1])), tekst: l[2] == null ? '' : String(l[2]) }; });
  var poster = [];
  list.forEach(function (r) {
    var d = r.p.dato;
    if (typeof d !== 'string' || d <= fra || d > nyeste.dato) return;
    if (r.p.modkonto !== navn && r.c.til !== navn) return;
    poster.push({ p: r.p, dato: d, beloeb: r2(likvidBevaegelse(r.p, r.c, navn)), tekst: r.p.tekst == null ? '' : String(r.p.tekst) });
  });
  var brugt = new Set();
  var fri = [];
  var byKey = new Map();
  poster.forEach(function (p, n) {
    var key = p.dato + '|' + p.beloeb.toFixed(2);
    if (!byKey.has(key)) byKey.set(key, []);
    byKey.get(key).push(n);
  });
  linjer.forEach(function (l) {
    var q = byKey.get(l.dato + '|' + l.beloeb.toFixed(2));
    while (q && q.length && brugt.has(q[0])) q.shift();
    if (q && q.length) brugt.add(q.shift());
    else fri.push(l);
  });
  var dage = function (a, b) { return Math.abs(Date.parse(a) - Date.parse(b)) / 864e5; };
  var ikkeBogfoert = [];
  var beloebForskel = [];
  fri.forEach(function (l) {
    var hit = -1;
    for (var n = 0; n < poster.length && hit < 0; n++) {
      if (!brugt.has(n) && poster[n].beloeb === l.beloeb && dage(poster[n].dato, l.dato) <= 4) hit = n;
    }
    if (hit >= 0) {
      brugt.add(hit);
      return;
    }
    var lk = impKey(l.tekst);
    for (var m = 0; m < poster.length && hit < 0; m++) {
      if (!brugt.has(m) && poster[m].dato === l.dato && lk && impKey(poster[m].tekst) === lk) hit = m;
    }
    if (hit >= 0) {
      brugt.add(hit);
      beloebForskel.push({ linje: l, post: poster[hit] });
    } else {
      ikkeBogfoert.push(l);
    }
  });
  var ikkePaaUdtog = poster.filter(function (p, n) { return !brugt.has(n); });
  var forklaret = r2(ikkePaaUdtog.reduce(function (s, p) { return s + p.beloeb; }, 0) -
    ikkeBogfoert.reduce(function (s, l) { return s + l.beloeb; }, 0) +
    beloebForskel.reduce(function (s, x) { return s + x.post.beloeb - x.linje.beloeb; }, 0)) || 0;
  return {
    navn: navn, nyeste: nyeste, program: r2(program), forskel: forskel, afstemtTil: afstemtTil, fra: fra, foerForskel: foerForskel,
    ikkeBogfoert: ikkeBogfoert, ikkePaaUdtog: ikkePaaUdtog, beloebForskel: beloebForskel, forklaret: forklaret,
    uforklaret: r2(forskel - forklaret - foerForskel) || 0,
  };
}
