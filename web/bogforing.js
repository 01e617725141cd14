// The journal: entering, correcting and deleting postings, and the searchable,
// sortable list of the year's postings with its sums and CSV export.
//
// A year may hold tens of thousands of postings, and the list is redrawn on
// every keystroke in the search field. So everything about a posting that does
// not depend on the filters (its search text, its row markup, the list in each
// sort order) is worked out once per change counter and kept in bogCache; a
// keystroke only filters, joins strings and sets the list's markup.
'use strict';

// Today in local time when it falls in the open year, else 1 January of it.
function defaultDate(now) {
  var d = now || new Date();
  var aar = Number(D && D.settings && D.settings.aar);
  if (d.getFullYear() === aar) {
    return aar + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
  }
  return aar + '-01-01';
}

function bogText(v) {
  return v == null ? '' : String(v);
}

function bogNum(v) {
  var n = typeof v === 'number' ? v : Number(v);
  return isFinite(n) ? n : 0;
}

// Whether the account carries VAT, so the rate field is shown and used.
function bogHarMoms(a) {
  var k = a ? bogText(a.momskode).trim() : '';
  return k !== '' && k !== 'Ingen moms';
}

// What the search field looks through: voucher, account number and name,
// text, liquid account, date as shown, and the amount in every form a
// treasurer types it (bogBeloebTekst).
function bogSearchText(p, a, V) {
  var til = overfoerselTil(p);
  return [
    bogText(p.bilag), bogText(p.konto), a ? bogText(a.navn) : '', til ? 'overførsel til ' + til : '', bogText(p.tekst), bogText(p.modkonto),
    fdate(p.dato), bogBeloebTekst(p.beloeb), V === undefined ? '' : bogBeloebTekst(V),
  ].join(' ').toLowerCase();
}

// An amount as it is shown (1.234,50), without points (1234,50) and as a
// plain number (1234.5): whichever way it is typed, it is found. Given the
// signed movement the list shows as well, "-35" finds what went out.
function bogBeloebTekst(v) {
  var n = r2(bogNum(v));
  var f = fmt(n);
  return f + ' ' + f.replace(/\./g, '') + ' ' + String(n);
}

// The pieces of a search, lowercased: a minus of any kind is "-", a plus
// before an amount and "kr." before or after one go, as does "kr" alone.
function bogSoegeStykker(q) {
  return bogText(q).toLowerCase().replace(/[\u2212\u2012\u2013]/g, '-').split(/\s+/).map(function (x) {
    return x.replace(/^kr\.?(?=[-+\d,])/, '').replace(/(\d)kr\.?$/, '$1').replace(/^\+(?=[\d,])/, '');
  }).filter(function (x) { return x !== '' && x !== 'kr' && x !== 'kr.'; });
}

function bogTypeTag(a, bal, til) {
  if (til !== null && til !== undefined) return '<span class="tag grey">Overførsel</span>';
  if (!a) return '';
  if (bal) return '<span class="tag grey">Balance</span>';
  return '<span class="tag ' + (a.type === 'Indtægt' ? 'green' : 'red') + '">' + esc(a.type) + '</span>';
}

// The row's markup after '<tr data-i=".."' and its optional class, which the
// list adds at drawing time because they depend on the posting being edited.
function bogRowHtml(p, c) {
  var a = c.a;
  return '><td>' + esc(p.bilag) + '</td><td class="bog-clip">' +
    (p.vedhaeft ? '<span data-clip="1" title="Vis bilag" role="button" tabindex="0" aria-label="Vis bilag">📎</span>' : '') +
    '</td><td>' + esc(fdate(p.dato)) +
    '</td><td>' + (a || c.til !== null ? esc(posteringKontoTekst(p, c)) : '<span class="neg">Ukendt konto ' + esc(p.konto) + '</span>') +
    '</td><td>' + esc(p.tekst) + '</td><td>' + esc(p.modkonto) + '</td><td>' + bogTypeTag(a, c.bal, c.til) +
    '</td><td class="num ' + sgn(c.V) + '">' + fmt(c.V) + '</td></tr>';
}

var bogCache = { ver: -1, doc: null, list: [], sorted: {} };

// Every posting in document order as { p, c, i, s, pre, html, row }: the
// search text, and the row's markup in two parts (to put the class of the
// edited row between them) and whole; made again
// only when the change counter has moved or another document is open.
function bogEntries() {
  if (bogCache.ver !== ver || bogCache.doc !== D) {
    var r = rows();
    var list = new Array(r.length);
    for (var i = 0; i < r.length; i++) {
      var p = r[i].p;
      var c = r[i].c;
      // Rows take the focus: Enter corrects the posting, Delete deletes it.
      var pre = '<tr data-i="' + i + '" tabindex="0"';
      var html = bogRowHtml(p, c);
      list[i] = { p: p, c: c, i: i, s: bogSearchText(p, c.a, c.V), pre: pre, html: html, row: pre + html };
    }
    bogCache = { ver: ver, doc: D, list: list, sorted: {} };
  }
  return bogCache.list;
}

// Made when a list is first sorted by a text: making one takes longer than
// drawing the first view.
var bogCollator = null;
var BOG_TEXT_KEYS = { tekst: true, modkonto: true };

function bogSortVal(k, e) {
  var p = e.p;
  switch (k) {
    case 'dato': return bogText(p.dato);
    case 'konto': return bogText(p.konto);
    case 'tekst': return bogText(p.tekst).toLowerCase();
    case 'modkonto': return bogText(p.modkonto);
    case 'beloeb': return e.c.V;
    default: return bogNum(p.bilag);
  }
}

// Comparison for a sort key and direction (1 ascending, -1 descending). Equal
// values fall back to the voucher number, highest first, in either direction.
function bogCompare(k, dir) {
  var words = BOG_TEXT_KEYS[k] === true;
  return function (x, y) {
    var a = bogSortVal(k, x);
    var b = bogSortVal(k, y);
    if (words && !bogCollator) bogCollator = new Intl.Collator('da-DK');
    var d = words ? bogCollator.compare(a, b) : a < b ? -1 : a > b ? 1 : 0;
    if (d) return d * dir;
    return bogNum(y.p.bilag) - bogNum(x.p.bilag);
  };
}

// All postings in the given sort order, kept per change counter: filtering a
// sorted list keeps its order, so a keystroke never sorts.
function bogSorted(sort) {
  var k = sort && sort.k ? sort.k : 'bilag';
  var dir = sort && sort.dir === 1 ? 1 : -1;
  var list = bogEntries();
  var key = k + ':' + dir;
  if (!bogCache.sorted[key]) bogCache.sorted[key] = list.slice().sort(bogCompare(k, dir));
  return bogCache.sorted[key];
}

// The entries passing the filters f = { q, maaned, konto, type }, in the
// order of the given list.
function bogFilter(list, f) {
  var pieces = bogSoegeStykker(f.q);
  var np = pieces.length;
  var m = f.maaned ? Number(f.maaned) : 0;
  var konto = bogText(f.konto);
  var type = bogText(f.type);
  var out = [];
  outer: for (var i = 0; i < list.length; i++) {
    var e = list[i];
    if (m && e.c.m !== m) continue;
    if (konto && bogText(e.p.konto) !== konto) continue;
    if (type === 'OVF') {
      if (e.c.til === null) continue;
    } else if (type) {
      var a = e.c.a;
      if (!a) continue;
      if (type === 'BAL') {
        if (!e.c.bal) continue;
      } else if (e.c.bal || a.type !== type) continue;
    }
    for (var j = 0; j < np; j++) if (e.s.indexOf(pieces[j]) < 0) continue outer;
    out.push(e);
  }
  return out;
}

// The export table: header and one row per entry, cells in the CSV
// convention (numbers as numbers, everything else as text).
function bogExportRows(list) {
  var out = [['Bilag', 'Dato', 'Kontonr', 'Kontonavn', 'Modkonto', 'Beløb', 'Momssats', 'Beløb ex. moms', 'Type', 'Tekst']];
  for (var i = 0; i < list.length; i++) {
    var p = list[i].p;
    var c = list[i].c;
    out.push([
      bogText(p.bilag), fdate(p.dato), bogText(p.konto), posteringKontonavn(c),
      bogText(p.modkonto), bogNum(p.beloeb), bogNum(p.momssats), c.K,
      typeof posteringTypeTekst === 'function' ? posteringTypeTekst(c) : posteringType(c),
      bogText(p.tekst),
    ]);
  }
  return out;
}

var BOG_COLS = [
  ['bilag', 'Bilag'], ['', ''], ['dato', 'Dato'], ['konto', 'Konto'], ['tekst', 'Tekst'],
  ['modkonto', 'Modkonto'], ['type', 'Type'], ['beloeb', 'Beløb'],
];
var BOG_SORTABLE = { bilag: true, dato: true, konto: true, tekst: true, modkonto: true, beloeb: true };

// Rows of the list are drawn only around what the scrolling area shows: a
// year of 20,000 postings as one table takes the browser seconds to lay out,
// while the rows in view take a moment. Rows have one fixed height (no
// wrapping), so empty rows above and below stand in for the rest and the
// scroll bar still tells the whole list.
var BOG_ROW_H = 35; // px, as app.css sets it; measured once drawn
var BOG_OVERSCAN = 40; // rows drawn beyond the visible ones on each side
var BOG_FIRST_WINDOW = 120; // rows drawn before the area's size is known

// The table (head and rows) of the shown entries; only the rows from index
// `from` up to (not including) `to` are drawn, the others are held by two
// empty rows of the same height. Without from/to every row is drawn.
function bogTableHtml(shown, sort, editId, from, to) {
  var h = '<table class="tbl bog-tbl"><colgroup><col class="bog-c-bilag"><col class="bog-c-clip"><col class="bog-c-dato">' +
    '<col class="bog-c-konto"><col class="bog-c-tekst"><col class="bog-c-mod"><col class="bog-c-type"><col class="bog-c-bel">' +
    '</colgroup><thead><tr>';
  for (var c = 0; c < BOG_COLS.length; c++) {
    var k = BOG_COLS[c][0];
    var cls = (k === 'beloeb' ? 'num' : '') + (k === '' ? 'bog-clip' : '');
    if (BOG_SORTABLE[k] === true) {
      var arrow = sort.k === k ? (sort.dir === 1 ? ' ▲' : ' ▼') : '';
      var aria = sort.k === k ? (sort.dir === 1 ? 'ascending' : 'descending') : 'none';
      h += '<th data-sort="' + k + '" class="bog-sort ' + cls + '" tabindex="0" aria-sort="' + aria + '">' +
        BOG_COLS[c][1] + arrow + '</th>';
    } else {
      h += '<th class="' + cls + '">' + BOG_COLS[c][1] + '</th>';
    }
  }
  return h + '</tr></thead><tbody>' + bogRowsHtml(shown, editId, from, to) + '</tbody></table>';
}

// The body rows of the list for the window [from, to).
function bogRowsHtml(shown, editId, from, to) {
  if (!shown.length) return '<tr><td colspan="8" class="empty">Ingen posteringer matcher søgningen</td></tr>';
  var a = from == null ? 0 : Math.max(0, Math.min(from, shown.length));
  var b = to == null ? shown.length : Math.max(a, Math.min(to, shown.length));
  var parts = [];
  if (a > 0) parts.push('<tr class="bog-pad" style="height:' + a * BOG_ROW_H + 'px"><td colspan="8"></td></tr>');
  var editing = editId != null;
  for (var i = a; i < b; i++) {
    var e = shown[i];
    parts.push(editing && e.p.id === editId ? e.pre + ' class="on"' + e.html : e.row);
  }
  if (b < shown.length) {
    parts.push('<tr class="bog-pad" style="height:' + (shown.length - b) * BOG_ROW_H + 'px"><td colspan="8"></td></tr>');
  }
  return parts.join('');
}

// The window of rows to draw for a scrolling area at scrollTop showing
// `height` pixels.
function bogWindow(count, scrollTop, height) {
  if (!height) return [0, Math.min(count, BOG_FIRST_WINDOW)];
  var first = Math.floor(scrollTop / BOG_ROW_H) - BOG_OVERSCAN;
  var last = Math.ceil((scrollTop + height) / BOG_ROW_H) + BOG_OVERSCAN;
  return [Math.max(0, first), Math.min(count, last)];
}

// The sums of the rows shown, and whether they hold the VAT: a club with
// VAT accounts has it split out of every amount, one without pays it as
// part of the price.
function bogSumHtml(shown, all) {
  var S = 0;
  var R = 0;
  for (var i = 0; i < shown.length; i++) {
    S += shown[i].c.S;
    R += shown[i].c.R;
  }
  return '<span>Viser ' + shown.length + ' af ' + all + '</span>' +
    '<span>Indtægter <b class="num">' + fmt(S) + '</b></span>' +
    '<span>Udgifter <b class="num">' + fmt(R) + '</b></span>' +
    '<span>Resultat <b class="num ' + sgn(S - R) + '">' + fmt(S - R) + '</b></span>' +
    '<span class="bog-moms">' + (harMomskonti(D) ? 'Beløb ekskl. moms' : 'Beløb inkl. moms – foreningen trækker ikke moms fra') + '</span>';
}

function bogAcctLine(a) {
  if (!a) {
    return 'Tip: skriv fx <b>43</b> eller <b>bank</b> i Konto og vælg med <kbd>↓</kbd> <kbd>Enter</kbd>. ' +
      '<kbd>Enter</kbd> i de andre felter bogfører.';
  }
  var g = grp(a.gruppe);
  var tag = a.gruppe === 'BAL' ? 'grey' : a.type === 'Indtægt' ? 'green' : 'red';
  return ['<b>' + esc(acctLabel(a)) + '</b>', g ? esc(g.navn) : '', '<span class="tag ' + tag + '">' + esc(a.type) + '</span>',
    esc(a.momskode)].filter(Boolean).join(' · ');
}

// An amount with its sign as the live line writes it: −75,00 kr. or
// +75,00 kr., a true minus sign so it cannot be missed.
function bogKrFortegn(n) {
  var x = r2(n);
  return (x < 0 ? '\u2212' : x > 0 ? '+' : '') + fmt(Math.abs(x)) + ' kr.';
}

function bogKr(n) {
  return fmt(Math.abs(r2(n))) + ' kr.';
}

// What a posting would do, in words, before it is booked: the liquid
// account's movement first — the cursor passes "Modkonto" by, so a fee about
// to be paid from "Kasse" instead of "Bank" is seen here — then what happens
// on the account, so a minus typed on an expense (a refund, not a payment)
// cannot pass unseen. `a` the account (or null), `til` a transfer's
// receiving liquid account (or null), `mod` the liquid account, `bel` and
// `rate` the amount and VAT rate as numbers. Returns { tekst, likvid,
// tilbage } — `likvid` the part about the liquid account, `tilbage` true
// when the posting reverses the account's ordinary direction — or null
// when there is nothing to say yet. Before an amount is typed it names the
// liquid account and the account.
function posteringVirkning(a, til, mod, bel, rate) {
  if (!mod || (!a && !til)) return null;
  if (!isFinite(bel) || r2(bel) === 0) {
    var hvad = til ? overfoerselTekst(til) : bogText(a.navn);
    return { tekst: mod + ' · ' + hvad + ': skriv beløbet', likvid: mod, tilbage: false };
  }
  if (til) {
    var ud = mod + ' ' + bogKrFortegn(-bel);
    return { tekst: ud + ' · ' + til + ' ' + bogKrFortegn(bel) + ' (overførsel)', likvid: ud, tilbage: false };
  }
  if (!isFinite(rate)) return null;
  var c = derive({ beloeb: bel, momssats: bogHarMoms(a) ? rate : 0, dato: '' }, acctFacts(a), blankDerived());
  var navn = bogText(a.navn);
  var parts = [mod + ' ' + bogKrFortegn(c.V)];
  if (c.bal) {
    parts.push(navn + ': balancekonto, saldo ' + bogKrFortegn(c.V) + ' (påvirker ikke resultatet)');
    return { tekst: parts.join(' · '), likvid: parts[0], tilbage: false };
  }
  var ind = a.type === 'Indtægt';
  var tilbage = r2(c.K) < 0;
  parts.push(navn + ': ' + (tilbage ? 'tilbageført ' : '') + (ind ? 'indtægt ' : 'udgift ') + bogKr(c.K));
  if (r2(c.L) !== 0) {
    parts.push((r2(c.L) < 0 ? 'tilbageført ' : '') + (c.code === 2 ? 'købsmoms ' : 'salgsmoms ') + bogKr(c.L));
  }
  if (r2(c.AC + c.AD) !== 0) parts.push('moms af køb i udlandet ' + bogKr(c.AC + c.AD) + ' (skyldig og fradrag)');
  return { tekst: parts.join(' · '), likvid: parts[0], tilbage: tilbage };
}

// The stored rate as the user would type it; 0 shows as an empty field.
function bogRateText(v) {
  var n = bogNum(v);
  return n ? String(n).replace('.', ',') : '';
}

function bogShowImage(fil) {
  if (typeof showImage === 'function') return showImage(fil);
  var url = '/api/bilag?f=' + encodeURIComponent(fil) + '&t=' + encodeURIComponent(TOKEN);
  return modal({
    title: 'Bilag', ok: 'Luk', cancel: '', wide: true,
    body: '<div class="bog-img"><img src="' + esc(url) + '" alt="Bilag"></div>',
  });
}

// Redraws the list of the journal on screen, if it is on screen (an attach
// call may answer after the user has moved on).
var bogRedrawList = null;

// The posting being corrected, or null; an id whose posting is gone (deleted
// meanwhile, another year opened) is forgotten so the form is a new one.
function bogEditing(b, ps) {
  if (b.editId == null) return null;
  for (var i = 0; i < ps.length; i++) if (ps[i].id === b.editId) return ps[i];
  b.editId = null;
  return null;
}

// What the entry form shows, as { v, mods }: v the fields' texts (the edited
// posting's, or a new posting's from the last one booked and a receipt's
// prefill), mods the liquid accounts offered as Modkonto.
function bogFormValues(b, edit, aar) {
  var lik = (D.likvide || []).map(function (l) { return bogText(l.navn); });
  var v;
  var mods = lik.slice();
  if (edit) {
    var til = overfoerselTil(edit);
    v = {
      dato: bogText(edit.dato), bilag: bogText(edit.bilag), konto: til !== null ? 'L:' + til : bogText(edit.konto), modkonto: bogText(edit.modkonto),
      beloeb: amtInput(edit.beloeb), moms: bogRateText(edit.momssats), tekst: bogText(edit.tekst),
    };
    // A liquid account missing from the list must not be swapped silently
    // for another one when the posting is saved.
    if (v.modkonto && mods.indexOf(v.modkonto) < 0) mods.push(v.modkonto);
  } else {
    var last = b.last || {};
    var mod = last.modkonto && lik.indexOf(last.modkonto) >= 0 ? last.modkonto
      : lik.indexOf('Bank') >= 0 ? 'Bank' : lik.length ? lik[0] : '';
    v = {
      // A date remembered from another year would be refused at once.
      dato: last.dato && String(last.dato).indexOf(aar + '-') === 0 ? last.dato : defaultDate(),
      bilag: String(nextBilag()), konto: '', modkonto: mod, beloeb: '', moms: '', tekst: '',
    };
    var pf = b.prefill;
    if (pf) {
      if (pf.dato != null && pf.dato !== '') v.dato = bogText(pf.dato);
      if (pf.beloeb != null && pf.beloeb !== '') v.beloeb = amtInput(pf.beloeb);
      if (pf.tekst != null) v.tekst = bogText(pf.tekst);
      if (pf.konto != null && pf.konto !== '') v.konto = bogText(pf.konto);
    }
  }
  return { v: v, mods: mods };
}

// The entry card: the form with the values v, Modkonto offering mods, and
// the buttons of a new or a corrected posting. The account field gets its
// value from its combobox once drawn. A posting in the closed period
// (`laast`, the line that says so) is shown read-only, every field with it.
function bogEntryHtml(v, mods, edit, laast) {
  var titel = !edit ? 'Ny postering' : laast ? 'Postering – bilag ' + esc(edit.bilag) + ' (låst)' : 'Ret postering – bilag ' + esc(edit.bilag);
  return '<div class="card bog-entry"><h2>' + titel + '</h2>' +
    (laast ? '<p class="banner warn bog-laast" id="bogLaast" role="note">' + esc(laast) + '</p>' : '') +
    '<form id="bogForm" class="bog-form" autocomplete="off" novalidate>' +
    (laast ? '<fieldset class="fak-ro bog-ro" disabled>' : '') +
    '<label class="field bog-dato">Dato' + datoFelt('bDato', v.dato) + '</label>' +
    '<label class="field bog-bilag">Bilag<input class="in" id="bBilag" inputmode="numeric" value="' + esc(v.bilag) + '"></label>' +
    '<label class="field bog-konto">Konto<span class="combo"><input class="in" id="bKonto" placeholder="Skriv nummer eller navn, fx 43 eller bank"></span></label>' +
    '<label class="field bog-mod">Modkonto<select class="in" id="bMod">' + sel(mods, v.modkonto) + '</select></label>' +
    '<label class="field bog-beloeb">Beløb (kr.)<input class="in num" id="bBeloeb" inputmode="decimal" placeholder="0,00" value="' +
    esc(v.beloeb) + '"></label>' +
    '<label class="field bog-tekst">Tekst<input class="in" id="bTekst" placeholder="Beskrivelse (valgfri)" value="' + esc(v.tekst) + '"></label>' +
    // After the text, in the Tab order too, and its place kept while it is
    // hidden: the rate of a VAT account never pushes the text field aside,
    // and Tab from the amount always reaches the text.
    '<label class="field bog-moms" id="bMomsF" hidden>Moms %<input class="in num" id="bMoms" inputmode="decimal" placeholder="0" value="' +
    esc(v.moms) + '"></label>' +
    // On a fee account: the member who paid (medlemmer.js).
    (typeof ktBogFeltHtml === 'function' ? ktBogFeltHtml() : '') + (laast ? '</fieldset>' : '') +
    '<div class="bog-btns">' + (laast
      ? '<button type="button" class="btn" data-act="cancel">Luk</button>' +
        '<button type="button" class="btn link" data-act="versioner">Vis ændringer</button>'
      : edit
      ? '<button type="submit" class="btn primary">Gem ændringer</button><button type="button" class="btn" data-act="cancel">Annuller</button>' +
        '<button type="button" class="btn danger" data-act="delete">Slet</button>' +
        '<button type="button" class="btn link" data-act="versioner">Vis ændringer</button>'
      : '<button type="submit" class="btn primary">Bogfør</button>') + '</div>' +
    '</form><div class="bog-acct muted small" id="bogAcct"></div>' +
    '<div class="bog-virkning small" id="bogVirkning" aria-live="polite"></div><div class="bog-attach" id="bogAttach"></div></div>';
}

// The list card: the filters as b holds them, the first window of the shown
// entries in the sort order, and their sums out of `total` postings. The
// account filter gets its value from its combobox once drawn.
function bogListHtml(b, shown, sort, total) {
  var mdr = [['', 'Alle måneder']].concat(MDR.map(function (n, k) { return [String(k + 1), n]; }));
  var typer = [['', 'Alle'], ['Indtægt', 'Indtægter'], ['Udgift', 'Udgifter'], ['BAL', 'Balancekonti'], ['OVF', 'Overførsler']];
  return '<div class="card bog-list"><div class="filters row">' +
    '<input class="in bog-q" id="bogQ" type="search" placeholder="Tekst, konto, bilag eller beløb" aria-label="Søg i posteringer" value="' + esc(b.q) + '">' +
    '<span class="combo bog-fk"><input class="in" id="bogFK" placeholder="Alle konti" aria-label="Konto"></span>' +
    '<select class="in" id="bogM" aria-label="Måned">' + sel(mdr, b.maaned) + '</select>' +
    '<select class="in" id="bogT" aria-label="Type">' + sel(typer, b.type) + '</select>' +
    '<button type="button" class="btn" data-act="reset">Nulstil</button></div>' +
    '<div class="tbl-scroll bog-scroll" id="bogTable">' + bogTableHtml(shown, sort, b.editId, 0, BOG_FIRST_WINDOW) + '</div>' +
    '<div class="bog-sum" id="bogSum">' + bogSumHtml(shown, total) + '</div></div>';
}

function bogDraw(main) {
  var b = ui.bog;
  var aar = D.settings.aar;
  var ps = D.posteringer;
  var edit = bogEditing(b, ps);
  var fv = bogFormValues(b, edit, aar);
  var sort = b.sort || (b.sort = { k: 'bilag', dir: -1 });
  var shown = bogFilter(bogSorted(sort), b);
  // A posting in the closed period opens to be read, not corrected.
  var laast = edit && erLaast(D, edit.dato) ? laastFejl(D, 'posteringen kan ikke rettes eller slettes') : '';

  var kvit = typeof kvitBind === 'function'; // the receipt parts, kvittering.js
  main.innerHTML = head('Bogføring', esc('Regnskabsår ' + aar + ' · ' + ps.length + ' posteringer'),
    (kvit ? kvitHeadHtml() : '') + '<a class="btn" href="#aendringer">Ændringer</a>' +
    '<button type="button" class="btn" data-act="export">Eksportér til Excel</button>') +
    (kvit ? kvitPanelHtml(b) : '') + bogEntryHtml(fv.v, fv.mods, edit, laast) + bogListHtml(b, shown, sort, ps.length);
  // A receipt's values fill one new form only.
  fv.prefill = !!b.prefill;
  b.prefill = null;

  var x = bogContext(main, b, aar, edit, shown);
  // A posting typed halfway before the user went to another view comes
  // back as it was left (a receipt read meanwhile fills a form of its own).
  var kladde = !edit && !fv.prefill && b.kladde && b.kladde.aar === aar ? b.kladde : null;
  // The bindings keep this order: listeners on the same element run in it.
  bogBindAccount(x, kladde ? kladde.konto : fv.v.konto);
  if (kladde) bogSaetKladde(x, kladde);
  if (typeof ktBogBind === 'function') ktBogBind(x);
  bogBindList(x);
  bogBindForm(x);
  bogBindClicks(x);
  if (kvit) kvitBind(main, x.konto, edit);

  if (laast) {
    main.querySelector('.bog-btns [data-act="cancel"]').focus();
  } else if (edit) {
    x.fBel.focus();
    x.fBel.select();
  } else {
    x.fKonto.focus();
  }
}

// What the handlers of one drawn journal share: its elements, the year and
// posting it was drawn for, the filtered list `cur` and its drawn rows
// `drawn`, and (once bound) the two comboboxes `konto` and `filterKonto`.
function bogContext(main, b, aar, edit, shown) {
  var form = main.querySelector('#bogForm');
  return {
    main: main, b: b, aar: aar, edit: edit, form: form,
    fDato: form.querySelector('#bDato'),
    fBilag: form.querySelector('#bBilag'),
    fKonto: form.querySelector('#bKonto'),
    fMod: form.querySelector('#bMod'),
    fBel: form.querySelector('#bBeloeb'),
    fMomsF: form.querySelector('#bMomsF'),
    fMoms: form.querySelector('#bMoms'),
    fTekst: form.querySelector('#bTekst'),
    line: main.querySelector('#bogAcct'),
    virkning: main.querySelector('#bogVirkning'),
    tableBox: main.querySelector('#bogTable'),
    sumBox: main.querySelector('#bogSum'),
    qIn: main.querySelector('#bogQ'),
    cur: shown,
    drawn: [0, Math.min(shown.length, BOG_FIRST_WINDOW)],
    konto: null,
    filterKonto: null,
  };
}

// Shows the chosen account's line under the form, and the rate field (25 %
// when empty) for an account that carries VAT.
function bogShowAcct(x) {
  var til = bogTil(x.konto.value);
  var a = til === null ? acct(x.konto.value) : null;
  x.line.innerHTML = til !== null ? '<b>Overførsel til ' + esc(til) + '</b> · mellem foreningens egne konti · ingen moms og intet resultat'
    : bogAcctLine(a);
  bogShowVirkning(x);
  if (bogHarMoms(a)) {
    x.fMomsF.hidden = false;
    if (x.fMoms.value.trim() === '') x.fMoms.value = '25';
  } else {
    x.fMomsF.hidden = true;
  }
  if (typeof ktBogVis === 'function') ktBogVis(x);
}

// The receiving liquid account of a transfer chosen in the account field
// ("L:" and its name), or null for an account.
function bogTil(v) {
  v = bogText(v);
  return v.indexOf('L:') === 0 ? v.slice(2) : null;
}

// The live line under the form: what the posting would do as the fields
// stand now, in words (posteringVirkning); empty until there is something
// to say.
function bogShowVirkning(x) {
  var til = bogTil(x.konto ? x.konto.value : '');
  var a = til === null && x.konto ? acct(x.konto.value) : null;
  var rt = x.fMoms.value.trim();
  var v = posteringVirkning(a, til, x.fMod.value, parseAmtStrict(x.fBel.value), rt === '' ? 0 : parseAmtStrict(rt));
  // The liquid account's part stands out: it is the field the cursor skips.
  x.virkning.innerHTML = v ? '<b>' + esc(v.likvid) + '</b>' + esc(v.tekst.slice(v.likvid.length)) : '';
  x.virkning.classList.toggle('tilbage', !!(v && v.tilbage));
}

// Makes the account field a combobox starting at `value`; picking by Enter
// goes on to the amount: the liquid account keeps its value, one Shift+Tab
// away, and the live line names it first. Besides the accounts it offers
// the liquid accounts as the receiving side of a transfer.
function bogBindAccount(x, value) {
  x.konto = makeCombo(x.fKonto, function () { return comboItems('overfoersel'); }, value, function (val, item, byEnter) {
    bogShowAcct(x);
    bogGemKladde(x);
    if (byEnter) {
      x.fBel.focus();
      x.fBel.select();
    }
  });
  bogShowAcct(x);
  [x.fBel, x.fMoms].forEach(function (el) { el.addEventListener('input', function () { bogShowVirkning(x); }); });
  x.fMod.addEventListener('change', function () { bogShowVirkning(x); });
}

// Draws the rows of the window the scrolling area now shows, unless they are
// drawn already (or force is set).
function bogDrawRows(x, force) {
  var box = x.tableBox;
  var want = bogWindow(x.cur.length, box.scrollTop, box.clientHeight);
  if (!force && want[0] >= x.drawn[0] && want[1] <= x.drawn[1]) return;
  // Draw a little more than needed, so small scrolls need no redraw.
  x.drawn = bogWindow(x.cur.length, box.scrollTop, box.clientHeight + BOG_OVERSCAN * BOG_ROW_H);
  box.querySelector('tbody').innerHTML = bogRowsHtml(x.cur, x.b.editId, x.drawn[0], x.drawn[1]);
}

// Filters and sorts the list again as the filters now stand, and draws it
// from the top with its sums.
function bogDrawList(x) {
  var b = x.b;
  var box = x.tableBox;
  x.cur = bogFilter(bogSorted(b.sort), b);
  box.scrollTop = 0;
  x.drawn = bogWindow(x.cur.length, 0, box.clientHeight);
  box.innerHTML = bogTableHtml(x.cur, b.sort, b.editId, x.drawn[0], x.drawn[1]);
  x.sumBox.innerHTML = bogSumHtml(x.cur, D.posteringer.length);
}

// The list's scrolling, its keys, the search field and the account filter.
function bogBindList(x) {
  var b = x.b;
  var tableBox = x.tableBox;
  onScrollFrame(tableBox, function () { bogDrawRows(x, false); });

  // The rows' real height, once, so the empty rows stand in exactly.
  var firstRow = tableBox.querySelector('tr[data-i]');
  if (firstRow) {
    var hgt = firstRow.getBoundingClientRect().height;
    if (hgt > 0 && Math.abs(hgt - BOG_ROW_H) > 0.5) {
      BOG_ROW_H = hgt;
      bogDrawRows(x, true);
    }
  }
  tableBox.onkeydown = function (e) { bogListKey(x, e); };
  bogRedrawList = function () {
    if (tableBox.isConnected) bogDrawList(x);
  };

  x.filterKonto = makeCombo(x.main.querySelector('#bogFK'), function () { return comboItems(false); }, b.konto, function (val) {
    b.konto = val;
    bogDrawList(x);
  });
  x.qIn.oninput = function () {
    b.q = x.qIn.value;
    bogDrawList(x);
  };
}

// The list by keyboard: Enter or Space on a header sorts, Enter on a row
// corrects its posting (on the clip: shows the image), Delete asks to
// delete it, and the arrows move between rows.
function bogListKey(x, e) {
  var t = e.target;
  if (t.matches('th[data-sort]') && (e.key === 'Enter' || e.key === ' ')) {
    e.preventDefault();
    var key = t.getAttribute('data-sort');
    t.click();
    var again = x.tableBox.querySelector('th[data-sort="' + key + '"]');
    if (again) again.focus();
    return;
  }
  var tr = t.closest && t.closest('tr[data-i]');
  if (!tr) return;
  if (e.key === 'Enter' || (e.key === ' ' && t.matches('[data-clip]'))) {
    e.preventDefault();
    t.click();
  } else if (e.key === 'Delete') {
    var entry = bogEntries()[+tr.getAttribute('data-i')];
    if (entry) {
      e.preventDefault();
      bogDelete(entry.p);
    }
  } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    var next = e.key === 'ArrowDown' ? tr.nextElementSibling : tr.previousElementSibling;
    if (next && next.matches('tr[data-i]')) {
      e.preventDefault();
      next.focus();
    }
  }
}

// Marks the field el as wrong, takes the user there and says why.
function bogFail(x, el, msg) {
  if (el === x.fMoms) x.fMomsF.hidden = false; // the user must be able to see and mend it
  el.classList.add('bad');
  el.focus();
  toast(msg, true);
}

// Books the form: checks every field (the first wrong one gets the focus and
// a Danish message, and nothing changes), then corrects the edited posting or
// adds a new one, attaches a read receipt's image, and draws the view anew.
function bogBook(x) {
  var b = x.b;
  var edit = x.edit;
  var datoLaest = readDato(x.fDato);
  var dato = datoLaest.iso;
  var bilag = parseInt(x.fBilag.value, 10);
  var til = bogTil(x.konto.value);
  var a = til === null ? acct(x.konto.value) : null;
  var mod = x.fMod.value;
  var bel = parseAmtStrict(x.fBel.value);
  var rt = x.fMoms.value.trim();
  var rate = rt === '' ? 0 : parseAmtStrict(rt);
  [x.fDato, x.fBilag, x.fKonto, x.fMod, x.fBel, x.fMoms, x.fTekst].forEach(function (el) { el.classList.remove('bad'); });
  if (!dato) return bogFail(x, x.fDato, datoLaest.fejl);
  // The closed period: nothing booked into it, nothing moved out of it.
  if (edit && erLaast(D, edit.dato)) return bogFail(x, x.fDato, laastFejl(D, 'posteringen kan ikke rettes'));
  if (erLaast(D, dato)) return bogFail(x, x.fDato, laastFejl(D, edit ? 'posteringen kan ikke flyttes ind i perioden' : 'der kan ikke bogføres på den dato'));
  if (til !== null && !likvidAf(D, til)) {
    return bogFail(x, x.fKonto, 'Den likvide konto ' + til + ' findes ikke. Vælg en konto fra listen.');
  }
  if (!a && til === null) return bogFail(x, x.fKonto, 'Vælg en konto fra listen.');
  if (!mod) return bogFail(x, x.fMod, 'Vælg en modkonto.');
  if (til !== null && til === mod) {
    return bogFail(x, x.fMod, 'En overførsel skal gå mellem to forskellige likvide konti. Vælg en anden modkonto.');
  }
  if (isNaN(bel) || r2(bel) === 0) return bogFail(x, x.fBel, 'Skriv et beløb, fx 1.250,00.');
  if (isNaN(rate) || rate < 0 || rate > 100) return bogFail(x, x.fMoms, 'Momssatsen skal være mellem 0 og 100.');
  if (isNaN(bilag) || bilag < 1) return bogFail(x, x.fBilag, 'Bilagsnummer skal være et tal.');
  var medlemFejl = typeof ktBogFejl === 'function' ? ktBogFejl(x) : '';
  if (medlemFejl) return bogFail(x, x.form.querySelector('#bMedlem'), medlemFejl);

  var rec = {
    bilag: bilag, dato: dato, konto: a ? bogText(a.nr) : '', modkonto: mod, beloeb: r2(bel),
    momssats: bogHarMoms(a) ? rate : 0, tekst: x.fTekst.value.trim(),
  };
  // A transfer names its receiving account; a posting on an account does not.
  if (til !== null) rec.tilLikvid = til;
  var post;
  x.foerBeloeb = edit ? edit.beloeb : null;
  if (edit) {
    post = retPostering(edit, rec);
    b.editId = null;
    okToast('Bilag ' + bilag + ' er rettet');
  } else {
    if (D.posteringer.some(function (p) { return Number(p.bilag) === bilag; })) {
      toast('Bemærk: bilag ' + bilag + ' er brugt før', true);
    }
    post = bogfoerPostering(rec);
    okToast('Bogført: bilag ' + bilag + ' · ' + fmt(rec.beloeb) + ' kr.');
  }
  // A payment of a fee is linked to the member picked (a link, not a field of the posting).
  if (typeof ktBogGem === 'function') ktBogGem(x, post);

  var att = b.attach;
  b.attach = null;
  if (att && att.fil) {
    api('/api/bilag/vedhaeft?f=' + encodeURIComponent(att.fil) + '&aar=' + encodeURIComponent(x.aar) + '&bilag=' + bilag, { method: 'POST' })
      .then(function (r) {
        var foerBilag = copyJson(post);
        post.vedhaeft = r && r.fil;
        var vf = posteringForskel(foerBilag, post);
        // Attaching the image to a posting being corrected is part of it.
        if (vf && edit) noterAendring(D, 'ret', post.id, vf.foer, vf.efter);
        changed();
        if (bogRedrawList) bogRedrawList();
        if (typeof pollInbox === 'function') pollInbox();
      }, function (e) {
        toast('Billedet kunne ikke gemmes ved posteringen: ' + (e && e.message), true);
      });
  }

  b.last = { dato: dato, modkonto: mod };
  if (!edit) b.kladde = null;
  x.faerdig = true;
  changed();
  route();
}

// The draft of a new posting: what its fields hold now, kept in the
// journal's state for the rest of the session, or null when the form holds
// nothing the user typed.
function bogGemKladde(x) {
  // Booked (or left for another form): the fields are no draft any more,
  // whatever events the form they sit in still sends as it is taken down.
  if (x.edit || x.faerdig) return;
  var k = {
    aar: x.aar, dato: x.fDato.value, bilag: x.fBilag.value, bilagForslag: String(nextBilag()), konto: x.konto ? x.konto.value : '',
    modkonto: x.fMod.value, beloeb: x.fBel.value, moms: x.fMoms.value, tekst: x.fTekst.value,
  };
  var tom = !k.konto && !k.beloeb.trim() && !k.tekst.trim();
  x.b.kladde = tom ? null : k;
}

// Puts a draft back into a drawn form; a voucher number the user did not
// type follows the journal (a posting may have been booked meanwhile).
function bogSaetKladde(x, k) {
  x.fDato.value = k.dato;
  if (k.bilag !== k.bilagForslag) x.fBilag.value = k.bilag;
  if (Array.prototype.some.call(x.fMod.options, function (o) { return o.value === k.modkonto; })) x.fMod.value = k.modkonto;
  x.fBel.value = k.beloeb;
  x.fTekst.value = k.tekst;
  bogShowAcct(x);
  if (k.moms !== '' && !x.fMomsF.hidden) x.fMoms.value = k.moms;
  bogShowVirkning(x);
}

// Leaves the posting being corrected for a new form.
function bogCancelEdit(x) {
  x.b.editId = null;
  route();
}

// The form's keys and submit: the amount tidied on leaving it, Enter books
// from any field but the account, Escape leaves a correction.
function bogBindForm(x) {
  var fBel = x.fBel;
  fBel.addEventListener('blur', function () {
    var n = parseAmtStrict(fBel.value);
    if (!isNaN(n)) fBel.value = amtInput(n);
  });

  x.form.onsubmit = function (e) {
    e.preventDefault();
    bogBook(x);
  };
  var kladde = function () { bogGemKladde(x); };
  x.form.addEventListener('input', kladde);
  x.form.addEventListener('change', kladde);

  x.main.onkeydown = function (e) {
    if (!x.form.contains(e.target)) return;
    if (e.key === 'Enter') {
      // The account field leaves Enter to its list, or to the form's own
      // submit when the list has nothing to pick.
      if (e.target === x.fKonto || e.target.tagName === 'BUTTON') return;
      e.preventDefault();
      e.stopPropagation();
      bogBook(x);
    } else if (e.key === 'Escape' && x.edit) {
      e.preventDefault();
      bogCancelEdit(x);
    }
  };
}

// The view's buttons, the month and type filters, sorting by a header and
// picking a row (or its clip) with the mouse.
function bogBindClicks(x) {
  var b = x.b;
  var main = x.main;
  main.onchange = function (e) {
    if (e.target.id === 'bogM') {
      b.maaned = e.target.value;
      bogDrawList(x);
    } else if (e.target.id === 'bogT') {
      b.type = e.target.value;
      bogDrawList(x);
    }
  };

  main.onclick = function (e) {
    var t = e.target;
    var act = t.closest('[data-act]');
    if (act && main.contains(act)) {
      bogAction(x, act.getAttribute('data-act'));
      return;
    }
    var th = t.closest('th[data-sort]');
    if (th && x.tableBox.contains(th)) {
      var k = th.getAttribute('data-sort');
      if (b.sort.k === k) b.sort = { k: k, dir: -b.sort.dir };
      else b.sort = { k: k, dir: k === 'tekst' || k === 'konto' ? 1 : -1 };
      bogDrawList(x);
      return;
    }
    var tr = t.closest('tr[data-i]');
    if (tr && x.tableBox.contains(tr)) {
      var entry = bogEntries()[+tr.getAttribute('data-i')];
      if (!entry) return;
      if (t.closest('[data-clip]')) {
        if (entry.p.vedhaeft) bogShowImage(entry.p.vedhaeft);
        return;
      }
      b.attach = null;
      b.editId = entry.p.id;
      route();
    }
  };
}

// A data-act button of the view: export, reset the filters, cancel or delete
// the correction. Others (the receipt parts' own) are left alone.
function bogAction(x, what) {
  var b = x.b;
  if (what === 'export') {
    download('Posteringer ' + x.aar + '.csv', csv(bogExportRows(bogFilter(bogEntries(), b))));
  } else if (what === 'reset') {
    b.q = '';
    b.konto = '';
    b.maaned = '';
    b.type = '';
    x.qIn.value = '';
    x.filterKonto.set('');
    x.main.querySelector('#bogM').value = '';
    x.main.querySelector('#bogT').value = '';
    bogDrawList(x);
  } else if (what === 'cancel') {
    bogCancelEdit(x);
  } else if (what === 'delete' && x.edit) {
    bogDelete(x.edit);
  } else if (what === 'versioner' && x.edit && typeof visPosteringVersioner === 'function') {
    visPosteringVersioner(x.edit.id);
  }
}

function bogDelete(p) {
  if (erLaast(D, p.dato)) {
    toast(laastFejl(D, 'posteringen kan ikke slettes'), true);
    return;
  }
  var label = posteringKontoTekst(p, calc(p));
  modal({
    title: 'Slet postering?',
    text: esc('Bilag ' + bogText(p.bilag) + ' – ' + label + ' – ' + fmt(p.beloeb) + ' kr. slettes permanent.'),
    ok: 'Slet', cancel: 'Annuller', danger: true,
  }).then(function (yes) {
    if (!yes || !sletPostering(p)) return;
    ui.bog.editId = null;
    changed();
    okToast('Posteringen er slettet');
    route();
  });
}

// The frame declares VIEWS; without it (the model tests in Node) there is no
// view to register.
if (typeof VIEWS !== 'undefined') VIEWS.bogforing = bogDraw;
