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
// text, liquid account, date as shown, and the amount both as shown (1.250,00)
// and as a plain number (1250), so either way of typing it finds it.
function bogSearchText(p, a) {
  return [
    bogText(p.bilag), bogText(p.konto), a ? bogText(a.navn) : '', bogText(p.tekst), bogText(p.modkonto),
    fdate(p.dato), fmt(p.beloeb), bogText(p.beloeb),
  ].join(' ').toLowerCase();
}

function bogTypeTag(a, bal) {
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
    '</td><td>' + (a ? esc(acctLabel(a)) : '<span class="neg">Ukendt konto ' + esc(p.konto) + '</span>') +
    '</td><td>' + esc(p.tekst) + '</td><td>' + esc(p.modkonto) + '</td><td>' + bogTypeTag(a, c.bal) +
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
      list[i] = { p: p, c: c, i: i, s: bogSearchText(p, c.a), pre: pre, html: html, row: pre + html };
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
  var pieces = bogText(f.q).toLowerCase().split(/\s+/).filter(Boolean);
  var np = pieces.length;
  var m = f.maaned ? Number(f.maaned) : 0;
  var konto = bogText(f.konto);
  var type = bogText(f.type);
  var out = [];
  outer: for (var i = 0; i < list.length; i++) {
    var e = list[i];
    if (m && e.c.m !== m) continue;
    if (konto && bogText(e.p.konto) !== konto) continue;
    if (type) {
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
      bogText(p.bilag), fdate(p.dato), bogText(p.konto), c.a ? bogText(c.a.navn) : '', bogText(p.modkonto),
      bogNum(p.beloeb), bogNum(p.momssats), c.K, c.a ? bogText(c.a.type) : '', bogText(p.tekst),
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
    '<span>Resultat <b class="num ' + sgn(S - R) + '">' + fmt(S - R) + '</b></span>';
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

function bogDraw(main) {
  var b = ui.bog;
  var aar = D.settings.aar;
  var ps = D.posteringer;
  var lik = (D.likvide || []).map(function (l) { return bogText(l.navn); });

  var edit = null;
  if (b.editId != null) {
    for (var i = 0; i < ps.length; i++) if (ps[i].id === b.editId) { edit = ps[i]; break; }
    if (!edit) b.editId = null;
  }

  var v;
  var mods = lik.slice();
  if (edit) {
    v = {
      dato: bogText(edit.dato), bilag: bogText(edit.bilag), konto: bogText(edit.konto), modkonto: bogText(edit.modkonto),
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

  var sort = b.sort || (b.sort = { k: 'bilag', dir: -1 });
  var shown = bogFilter(bogSorted(sort), b);
  var mdr = [['', 'Alle måneder']].concat(MDR.map(function (n, k) { return [String(k + 1), n]; }));
  var typer = [['', 'Alle'], ['Indtægt', 'Indtægter'], ['Udgift', 'Udgifter'], ['BAL', 'Balancekonti']];

  var kvit = typeof kvitBind === 'function'; // the receipt parts, kvittering.js
  main.innerHTML = head('Bogføring', esc('Regnskabsår ' + aar + ' · ' + ps.length + ' posteringer'),
    (kvit ? kvitHeadHtml() : '') + '<button type="button" class="btn" data-act="export">Eksportér til Excel</button>') +
    (kvit ? kvitPanelHtml(b) : '') +
    '<div class="card bog-entry"><h2>' + (edit ? 'Ret postering – bilag ' + esc(edit.bilag) : 'Ny postering') + '</h2>' +
    '<form id="bogForm" class="bog-form" autocomplete="off" novalidate>' +
    '<label class="field bog-dato">Dato' + datoFelt('bDato', v.dato) + '</label>' +
    '<label class="field bog-bilag">Bilag<input class="in" id="bBilag" inputmode="numeric" value="' + esc(v.bilag) + '"></label>' +
    '<label class="field bog-konto">Konto<span class="combo"><input class="in" id="bKonto" placeholder="Skriv nummer eller navn, fx 43 eller bank"></span></label>' +
    '<label class="field bog-mod">Modkonto<select class="in" id="bMod">' + sel(mods, v.modkonto) + '</select></label>' +
    '<label class="field bog-beloeb">Beløb (kr.)<input class="in num" id="bBeloeb" inputmode="decimal" placeholder="0,00" value="' +
    esc(v.beloeb) + '"></label>' +
    '<label class="field bog-moms" id="bMomsF" hidden>Moms %<input class="in num" id="bMoms" inputmode="decimal" placeholder="0" value="' +
    esc(v.moms) + '"></label>' +
    '<label class="field bog-tekst">Tekst<input class="in" id="bTekst" placeholder="Beskrivelse (valgfri)" value="' + esc(v.tekst) + '"></label>' +
    '<div class="bog-btns">' + (edit
      ? '<button type="submit" class="btn primary">Gem ændringer</button><button type="button" class="btn" data-act="cancel">Annuller</button>' +
        '<button type="button" class="btn danger" data-act="delete">Slet</button>'
      : '<button type="submit" class="btn primary">Bogfør</button>') + '</div>' +
    '</form><div class="bog-acct muted small" id="bogAcct"></div><div class="bog-attach" id="bogAttach"></div></div>' +
    '<div class="card bog-list"><div class="filters row">' +
    '<input class="in bog-q" id="bogQ" type="search" placeholder="Tekst, konto, bilag eller beløb" aria-label="Søg i posteringer" value="' + esc(b.q) + '">' +
    '<span class="combo bog-fk"><input class="in" id="bogFK" placeholder="Alle konti" aria-label="Konto"></span>' +
    '<select class="in" id="bogM" aria-label="Måned">' + sel(mdr, b.maaned) + '</select>' +
    '<select class="in" id="bogT" aria-label="Type">' + sel(typer, b.type) + '</select>' +
    '<button type="button" class="btn" data-act="reset">Nulstil</button></div>' +
    '<div class="tbl-scroll bog-scroll" id="bogTable">' + bogTableHtml(shown, sort, b.editId, 0, BOG_FIRST_WINDOW) + '</div>' +
    '<div class="bog-sum" id="bogSum">' + bogSumHtml(shown, ps.length) + '</div></div>';
  // A receipt's values fill one new form only.
  b.prefill = null;

  var form = main.querySelector('#bogForm');
  var fDato = form.querySelector('#bDato');
  var fBilag = form.querySelector('#bBilag');
  var fKonto = form.querySelector('#bKonto');
  var fMod = form.querySelector('#bMod');
  var fBel = form.querySelector('#bBeloeb');
  var fMomsF = form.querySelector('#bMomsF');
  var fMoms = form.querySelector('#bMoms');
  var fTekst = form.querySelector('#bTekst');
  var line = main.querySelector('#bogAcct');
  var tableBox = main.querySelector('#bogTable');
  var sumBox = main.querySelector('#bogSum');
  var qIn = main.querySelector('#bogQ');

  function showAcct() {
    var a = acct(konto.value);
    line.innerHTML = bogAcctLine(a);
    if (bogHarMoms(a)) {
      fMomsF.hidden = false;
      if (fMoms.value.trim() === '') fMoms.value = '25';
    } else {
      fMomsF.hidden = true;
    }
  }

  var konto = makeCombo(fKonto, function () { return comboItems(false); }, v.konto, function (val, item, byEnter) {
    showAcct();
    if (byEnter) fMod.focus();
  });
  showAcct();

  // The list as filtered and sorted now, and the rows of it that are drawn.
  var cur = shown;
  var drawn = [0, Math.min(shown.length, BOG_FIRST_WINDOW)];

  function drawRows(force) {
    var want = bogWindow(cur.length, tableBox.scrollTop, tableBox.clientHeight);
    if (!force && want[0] >= drawn[0] && want[1] <= drawn[1]) return;
    // Draw a little more than needed, so small scrolls need no redraw.
    drawn = bogWindow(cur.length, tableBox.scrollTop, tableBox.clientHeight + BOG_OVERSCAN * BOG_ROW_H);
    tableBox.querySelector('tbody').innerHTML = bogRowsHtml(cur, b.editId, drawn[0], drawn[1]);
  }

  function drawList() {
    cur = bogFilter(bogSorted(b.sort), b);
    tableBox.scrollTop = 0;
    drawn = bogWindow(cur.length, 0, tableBox.clientHeight);
    tableBox.innerHTML = bogTableHtml(cur, b.sort, b.editId, drawn[0], drawn[1]);
    sumBox.innerHTML = bogSumHtml(cur, D.posteringer.length);
  }

  onScrollFrame(tableBox, function () { drawRows(false); });

  // The rows' real height, once, so the empty rows stand in exactly.
  var firstRow = tableBox.querySelector('tr[data-i]');
  if (firstRow) {
    var hgt = firstRow.getBoundingClientRect().height;
    if (hgt > 0 && Math.abs(hgt - BOG_ROW_H) > 0.5) {
      BOG_ROW_H = hgt;
      drawRows(true);
    }
  }
  // The list by keyboard: Enter or Space on a header sorts, Enter on a row
  // corrects its posting (on the clip: shows the image), Delete asks to
  // delete it, and the arrows move between rows.
  tableBox.onkeydown = function (e) {
    var t = e.target;
    if (t.matches('th[data-sort]') && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      var key = t.getAttribute('data-sort');
      t.click();
      var again = tableBox.querySelector('th[data-sort="' + key + '"]');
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
  };
  bogRedrawList = function () {
    if (tableBox.isConnected) drawList();
  };

  var filterKonto = makeCombo(main.querySelector('#bogFK'), function () { return comboItems(false); }, b.konto, function (val) {
    b.konto = val;
    drawList();
  });
  qIn.oninput = function () {
    b.q = qIn.value;
    drawList();
  };

  fBel.addEventListener('blur', function () {
    var n = parseAmtStrict(fBel.value);
    if (!isNaN(n)) fBel.value = amtInput(n);
  });

  function fail(el, msg) {
    if (el === fMoms) fMomsF.hidden = false; // the user must be able to see and mend it
    el.classList.add('bad');
    el.focus();
    toast(msg, true);
  }

  function book() {
    var datoLaest = readDato(fDato);
    var dato = datoLaest.iso;
    var bilag = parseInt(fBilag.value, 10);
    var a = acct(konto.value);
    var mod = fMod.value;
    var bel = parseAmtStrict(fBel.value);
    var rt = fMoms.value.trim();
    var rate = rt === '' ? 0 : parseAmtStrict(rt);
    [fDato, fBilag, fKonto, fMod, fBel, fMoms, fTekst].forEach(function (el) { el.classList.remove('bad'); });
    if (!dato) return fail(fDato, datoLaest.fejl);
    if (!a) return fail(fKonto, 'Vælg en konto fra listen.');
    if (!mod) return fail(fMod, 'Vælg en modkonto.');
    if (isNaN(bel) || r2(bel) === 0) return fail(fBel, 'Skriv et beløb, fx 1.250,00.');
    if (isNaN(rate) || rate < 0 || rate > 100) return fail(fMoms, 'Momssatsen skal være mellem 0 og 100.');
    if (isNaN(bilag) || bilag < 1) return fail(fBilag, 'Bilagsnummer skal være et tal.');

    var rec = {
      bilag: bilag, dato: dato, konto: bogText(a.nr), modkonto: mod, beloeb: r2(bel),
      momssats: bogHarMoms(a) ? rate : 0, tekst: fTekst.value.trim(),
    };
    var post;
    if (edit) {
      post = edit;
      for (var k in rec) post[k] = rec[k];
      b.editId = null;
      okToast('Bilag ' + bilag + ' er rettet');
    } else {
      if (D.posteringer.some(function (p) { return Number(p.bilag) === bilag; })) {
        toast('Bemærk: bilag ' + bilag + ' er brugt før', true);
      }
      post = { id: nextId() };
      for (var k2 in rec) post[k2] = rec[k2];
      D.posteringer.push(post);
      okToast('Bogført: bilag ' + bilag + ' · ' + fmt(rec.beloeb) + ' kr.');
    }

    var att = b.attach;
    b.attach = null;
    if (att && att.fil) {
      api('/api/bilag/vedhaeft?f=' + encodeURIComponent(att.fil) + '&aar=' + encodeURIComponent(aar) + '&bilag=' + bilag, { method: 'POST' })
        .then(function (r) {
          post.vedhaeft = r && r.fil;
          changed();
          if (bogRedrawList) bogRedrawList();
          if (typeof pollInbox === 'function') pollInbox();
        }, function (e) {
          toast('Billedet kunne ikke gemmes ved posteringen: ' + (e && e.message), true);
        });
    }

    b.last = { dato: dato, modkonto: mod };
    changed();
    route();
  }

  function cancelEdit() {
    b.editId = null;
    route();
  }

  form.onsubmit = function (e) {
    e.preventDefault();
    book();
  };

  main.onkeydown = function (e) {
    if (!form.contains(e.target)) return;
    if (e.key === 'Enter') {
      // The account field leaves Enter to its list, or to the form's own
      // submit when the list has nothing to pick.
      if (e.target === fKonto || e.target.tagName === 'BUTTON') return;
      e.preventDefault();
      e.stopPropagation();
      book();
    } else if (e.key === 'Escape' && edit) {
      e.preventDefault();
      cancelEdit();
    }
  };

  main.onchange = function (e) {
    if (e.target.id === 'bogM') {
      b.maaned = e.target.value;
      drawList();
    } else if (e.target.id === 'bogT') {
      b.type = e.target.value;
      drawList();
    }
  };

  main.onclick = function (e) {
    var t = e.target;
    var act = t.closest('[data-act]');
    if (act && main.contains(act)) {
      var what = act.getAttribute('data-act');
      if (what === 'export') {
        download('Posteringer ' + aar + '.csv', csv(bogExportRows(bogFilter(bogEntries(), b))));
      } else if (what === 'reset') {
        b.q = '';
        b.konto = '';
        b.maaned = '';
        b.type = '';
        qIn.value = '';
        filterKonto.set('');
        main.querySelector('#bogM').value = '';
        main.querySelector('#bogT').value = '';
        drawList();
      } else if (what === 'cancel') {
        cancelEdit();
      } else if (what === 'delete' && edit) {
        bogDelete(edit);
      }
      return;
    }
    var th = t.closest('th[data-sort]');
    if (th && tableBox.contains(th)) {
      var k = th.getAttribute('data-sort');
      if (b.sort.k === k) b.sort = { k: k, dir: -b.sort.dir };
      else b.sort = { k: k, dir: k === 'tekst' || k === 'konto' ? 1 : -1 };
      drawList();
      return;
    }
    var tr = t.closest('tr[data-i]');
    if (tr && tableBox.contains(tr)) {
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

  if (kvit) kvitBind(main, konto, edit);

  if (edit) {
    fBel.focus();
    fBel.select();
  } else {
    fKonto.focus();
  }
}

function bogDelete(p) {
  var a = acct(p.konto);
  var label = a ? acctLabel(a) : 'Ukendt konto ' + bogText(p.konto);
  modal({
    title: 'Slet postering?',
    text: esc('Bilag ' + bogText(p.bilag) + ' – ' + label + ' – ' + fmt(p.beloeb) + ' kr. slettes permanent.'),
    ok: 'Slet', cancel: 'Annuller', danger: true,
  }).then(function (yes) {
    if (!yes) return;
    var i = D.posteringer.indexOf(p);
    if (i >= 0) D.posteringer.splice(i, 1);
    ui.bog.editId = null;
    changed();
    okToast('Posteringen er slettet');
    route();
  });
}

// The frame declares VIEWS; without it (the model tests in Node) there is no
// view to register.
if (typeof VIEWS !== 'undefined') VIEWS.bogforing = bogDraw;
