// The bank import view ("Import fra bank"): a statement file is dropped or
// picked, read by the host into a table, turned into lines by
// import_model.js, reviewed in a table and booked in one go.
//
// A statement may hold thousands of lines. The table is drawn once per
// screen, filter or bulk change; a tick, an account or an amount changes
// only its own row and the counts, and the account combobox of a row is
// made only when the row's field first takes the focus.
'use strict';

var IMP_MAX_BYTES = 31457280; // what the host reads of a body (30 MiB)

var impBusy = false;

function impLikNames() {
  return ((D && D.likvide) || []).map(function (l) { return String(l && l.navn != null ? l.navn : ''); });
}

// The file to the host, as it is on disk, with no content type of our own
// (the browser sends the file's type); the reply is the table.
function impSend(file) {
  return fetch('/api/import/laes?t=' + encodeURIComponent(TOKEN), {
    method: 'POST', headers: { 'X-Token': TOKEN }, body: file,
  }).then(function (r) {
    if (r.status < 200 || r.status > 299) {
      return r.text().then(function (t) {
        throw new Error(t.replace(/\s+$/, '') || r.statusText || ('HTTP ' + r.status));
      });
    }
    return r.json().catch(function () {
      throw new Error('Svaret fra Kivo Regnskab kunne ikke læses. Prøv at indlæse filen igen.');
    });
  }, function () {
    // The browser's own text ("Failed to fetch") says nothing to a treasurer.
    throw new Error('Kivo Regnskab svarer ikke, så kontoudtoget kunne ikke læses. Start programmet igen, og prøv så igen.');
  });
}

// Reads a picked or dropped file and shows the review screen; on a refusal
// the start screen stays with the host's message.
async function impLoad(file) {
  if (!file || impBusy) return;
  if (file.size > IMP_MAX_BYTES) {
    // Sending it would take a while only to be refused with the same words.
    toast('Filen er for stor (over 30 MB)', true);
    return;
  }
  impBusy = true;
  try {
    var first = new Uint8Array(await file.slice(0, 4).arrayBuffer());
    var reply = await impSend(file);
    var zip = first.length === 4 && first[0] === 0x50 && first[1] === 0x4b && first[2] === 3 && first[3] === 4;
    ui.imp = impNy(reply, file.name || '', zip);
    if (viewKey() === 'import') route();
  } catch (e) {
    toast(e && e.message ? e.message : String(e), true);
  } finally {
    impBusy = false;
  }
}

// ---- start screen ----

function impStartHtml() {
  return head('Import fra bank', esc('Indlæs et kontoudtog (CSV eller Excel) og bogfør alle linjerne på én gang'), '') +
    '<div class="card imp-start">' +
    '<div class="imp-drop" id="impDrop"><div class="imp-drop-big">Træk kontoudtoget herind</div>' +
    '<div class="muted">eller</div>' +
    '<button type="button" class="btn primary" data-act="pick">Vælg fil…</button>' +
    '<input type="file" id="impFile" accept=".csv,.txt,.xlsx,.xml,text/csv,text/xml,application/xml" hidden aria-label="Vælg fil med kontoudtog"></div>' +
    '<p class="small muted">CSV- eller Excel-fil (.xlsx) fra netbanken, eller et kontoudtog i formatet ISO 20022 (camt.053, .xml). ' +
    'Hent kontoudtoget for perioden i netbanken, og vælg at eksportere det som CSV eller Excel.</p>' +
    '<p>Programmet finder selv dato, tekst og beløb, springer linjer over der allerede er bogført, og foreslår konti. ' +
    'Du godkender det hele, før noget bliver bogført. Kontovalg du laver, bliver husket til næste import.</p></div>';
}

// The year's booked imports with "Fortryd import", newest first.
function impTidligereHtml() {
  var list = impTidligere(D);
  if (!list.length) return '';
  return '<div class="card imp-tidligere"><h2>Bogførte importer</h2><table class="tbl"><thead><tr><th>Fil</th><th>Bogført</th>' +
    '<th class="num">Posteringer</th><th></th></tr></thead><tbody>' + list.map(function (x) {
      return '<tr><td>' + esc(x.fil || '(uden navn)') + '</td><td>' + esc(aendringTid(x.tid)) + '</td><td class="num">' + x.ids.length +
        '</td><td>' + (x.fortrudt ? '<span class="tag grey">Fortrudt</span>'
          : '<button type="button" class="btn small" data-fortryd="' + x.nr + '">Fortryd import</button>') + '</td></tr>';
    }).join('') + '</tbody></table></div>';
}

// "Fortryd import": what will go and what stays is said first; postings
// corrected since the import, or in the closed period, stay and are named.
async function impFortrydKlik(nr) {
  var x = impTidligere(D).filter(function (y) { return y.nr === nr; })[0];
  if (!x || x.fortrudt) return;
  var plan = impFortrydPlan(D, nr);
  var navne = function (ps) {
    return ps.map(function (p) { return 'bilag ' + p.bilag + ' (' + fdate(p.dato) + ', ' + fmt(p.beloeb) + ' kr.)'; }).join(', ');
  };
  var text = esc('Importen af “' + (x.fil || '(uden navn)') + '” fra ' + aendringTid(x.tid) + ' med ' + x.ids.length +
    ' posteringer tages tilbage: ' + plan.slet.length + ' posteringer slettes, og linjerne kan importeres igen.');
  if (plan.rettet.length) text += '<br><br>' + esc('Rettet siden importen og bliver stående: ' + navne(plan.rettet) + '.');
  if (plan.laast.length) text += '<br><br>' + esc(laastFejl(D, 'disse bliver stående') + ' ' + navne(plan.laast) + '.');
  if (plan.vaek) text += '<br><br>' + esc(plan.vaek + ' af importens posteringer er allerede slettet.');
  if (!plan.slet.length) {
    await modal({ title: 'Fortryd import', text: text + '<br><br>Der er ingen posteringer at slette.', ok: 'Luk', cancel: '' });
    return;
  }
  var ja = await modal({ title: 'Fortryd import?', text: text, ok: 'Fortryd import', danger: true });
  if (!ja) return;
  var r = impFortryd(nr);
  changed();
  route();
  okToast('Importen er fortrudt: ' + r.slet.length + ' posteringer er slettet');
}

function impDrawStart(main) {
  main.innerHTML = impStartHtml() + (typeof afstemKortHtml === 'function' ? afstemKortHtml() : '') + impTidligereHtml();
  var zone = main.querySelector('#impDrop');
  var picker = main.querySelector('#impFile');
  picker.onchange = function () {
    var f = picker.files && picker.files[0];
    picker.value = ''; // so the same file can be chosen again
    impLoad(f);
  };
  main.onclick = function (e) {
    if (e.target.closest('[data-act="pick"]')) picker.click();
    var f = e.target.closest('[data-fortryd]');
    if (f) impFortrydKlik(Number(f.dataset.fortryd));
  };
  // A file let go anywhere on the page would otherwise be opened by the
  // browser in place of the program.
  main.ondragover = function (e) {
    e.preventDefault();
    zone.classList.add('on');
  };
  main.ondragleave = function (e) {
    if (!e.relatedTarget || !main.contains(e.relatedTarget)) zone.classList.remove('on');
  };
  main.ondrop = function (e) {
    e.preventDefault();
    zone.classList.remove('on');
    var files = e.dataTransfer && e.dataTransfer.files;
    if (files && files.length) impLoad(files[0]);
  };
}

// ---- review screen ----

function impTag(l) {
  var t = impTagAf(l);
  return '<span class="tag ' + t[1] + '">' + esc(t[0]) + '</span>';
}

function impAcctText(nr, labels) {
  if (!nr) return '';
  return labels.has(nr) ? labels.get(nr) : nr;
}

// Account number (or "L:" and a liquid account's name) -> label, for
// drawing many rows at once.
function impLabels() {
  var m = new Map();
  ((D && D.konti) || []).forEach(function (a) {
    if (a && a.nr != null && !m.has(String(a.nr))) m.set(String(a.nr), acctLabel(a));
  });
  ((D && D.likvide) || []).forEach(function (l) {
    if (l && !m.has('L:' + l.navn)) m.set('L:' + l.navn, 'Overførsel til/fra ' + l.navn);
  });
  return m;
}

// The accounts a line of the liquid account `lik` can be booked on: the
// chart, and the other liquid accounts as transfers ("Overførsel til/fra
// MobilePay").
function impComboItems(lik) {
  return comboItems('overfoersel').filter(function (it) { return it.value !== 'L:' + lik; }).map(function (it) {
    if (it.value.indexOf('L:') !== 0) return it;
    var label = 'Overførsel til/fra ' + it.value.slice(2);
    return { value: it.value, label: label, nr: '', navn: label, gruppe: it.gruppe, search: (label + ' likvide').toLowerCase() };
  });
}

// The member a line of money in on a fee account pays for (medlemmer.js).
function impKt(l) {
  return typeof ktImpHtml === 'function' ? ktImpHtml(l) : '';
}

// A line's member again after its account, amount or member changed.
function impKtOpdater(tr, l) {
  if (typeof ktImportLinje === 'function') ktImportLinje(l);
  var td = tr.querySelector('td.imp-tekst');
  var old = td.querySelector('.imp-kt');
  if (old) old.remove();
  td.insertAdjacentHTML('beforeend', impKt(l));
}

function impRowHtml(l, n, k, labels) {
  var what = fdate(l.dato) + ' ' + l.tekst;
  return '<tr data-n="' + n + '" data-k="' + k + '" aria-rowindex="' + (k + 2) + '"' + (l.on ? '' : ' class="off"') + '>' +
    '<td class="imp-tick"><input type="checkbox" data-on' + (l.on ? ' checked' : '') + (l.spaerret ? ' disabled' : '') +
    ' aria-label="' + esc('Bogfør linjen ' + what) + '"></td>' +
    '<td class="imp-dato">' + esc(fdate(l.dato)) + '</td>' +
    '<td class="imp-tekst" title="' + esc(l.tekst) + '">' + esc(l.tekst) + impKt(l) + '</td>' +
    '<td class="num"><input class="in num imp-bel ' + sgn(l.beloeb) + '" data-bel inputmode="decimal" value="' +
    fmt(l.beloeb) + '" aria-label="' + esc('Beløb for ' + what) + '"></td>' +
    '<td><span class="combo"><input class="in" data-konto placeholder="' +
    (l.beloeb >= 0 ? 'Indtægtskonto…' : 'Udgiftskonto…') + '" value="' + esc(impAcctText(l.konto, labels)) +
    '" aria-label="' + esc('Konto for ' + what) + '"></span><div class="imp-why">' + esc(l.why) + '</div></td>' +
    '<td>' + impTag(l) + '</td></tr>';
}

// Only the rows around what the scrolling area shows are drawn: a table of
// thousands of rows with fields in them takes the browser seconds to lay
// out. Rows have one height, so two empty rows stand in for the others and
// the scroll bar still tells the whole list.
var IMP_ROW_H = 57; // px, as app.css sets it; measured once drawn
var IMP_OVERSCAN = 30; // rows drawn beyond the visible ones on each side
var IMP_FIRST = 80; // rows drawn before the area's size is known

// The window [from, to) of the shown lines to draw for a scrolling area at
// scrollTop showing `height` pixels.
function impWindow(count, scrollTop, height) {
  if (!height) return [0, Math.min(count, IMP_FIRST)];
  var first = Math.floor(scrollTop / IMP_ROW_H) - IMP_OVERSCAN;
  var last = Math.ceil((scrollTop + height) / IMP_ROW_H) + IMP_OVERSCAN;
  return [Math.max(0, first), Math.min(count, last)];
}

function impPad(rowsHeld) {
  return '<tr class="imp-pad" aria-hidden="true"><td colspan="6" style="height:' + rowsHeld * IMP_ROW_H + 'px"></td></tr>';
}

// Rows of the shown lines from `from` up to (not including) `to`.
function impRowsHtml(imp, shown, from, to, labels) {
  var parts = [];
  for (var k = from; k < to; k++) parts.push(impRowHtml(imp.lines[shown[k]], shown[k], k, labels));
  return parts.join('');
}

function impBodyHtml(imp, shown, from, to) {
  if (!shown.length) return '<tr><td colspan="6" class="empty">Ingen linjer</td></tr>';
  return impPad(from) + impRowsHtml(imp, shown, from, to, impLabels()) + impPad(shown.length - to);
}

var IMP_CHIPS = [['alle', 'Alle'], ['mangler', 'Mangler konto'], ['klar', 'Klar'], ['over', 'Springes over']];

function impChipsHtml(c, filter) {
  return IMP_CHIPS.map(function (ch) {
    var on = ch[0] === filter;
    return '<button type="button" class="chip' + (on ? ' on' : '') + '" data-filter="' + ch[0] + '" aria-pressed="' + on + '">' +
      esc(ch[1]) + ' (' + c[ch[0]] + ')</button>';
  }).join('');
}

function impFootHtml(c, skipped) {
  return c.on + ' linjer markeret · netto <b class="num ' + sgn(c.netto) + '">' + fmt(c.netto) + '</b> kr.' +
    (c.mangler ? ' · <span class="neg">' + c.mangler + ' mangler konto</span>' : '') +
    (skipped ? ' · ' + skipped + ' rækker uden dato/beløb sprunget over' : '');
}

function impPicker(id, label, key, opts, value) {
  return '<label class="field">' + esc(label) + '<select class="in" id="' + id + '" data-map="' + key + '">' +
    sel(opts, value) + '</select></label>';
}

// The statement was read against another document (a year was opened
// since): its marks and suggestions are made again for the one open now.
function impRefresh(imp) {
  var navne = impLikNames();
  if (navne.indexOf(imp.lik) < 0) imp.lik = impDefaultLik('');
  (imp.udtog || []).forEach(function (u) {
    if (u.lik && navne.indexOf(u.lik) < 0) u.lik = imp.udtog.length === 1 ? imp.lik : '';
  });
  imp.doc = D;
  buildImportLines(imp);
}

// What the review shows for a statement: the column choices of the
// pickers, the rows that may be the first one with data, the lines the
// filter lets through and the counts of the chips and the footer.
function impReviewState(imp) {
  var tbl = imp.rows;
  var map = imp.map;
  var ncol = impColumns(tbl);
  var cols = [[-1, '— ingen —']];
  for (var c = 0; c < ncol; c++) cols.push([c, impColLabel(tbl, map.hdr, c)]);
  var hdrs = impHdrChoices(tbl);
  if (map.hdr >= 15) hdrs.push([map.hdr, 'Efter række ' + (map.hdr + 1)]);
  return {
    cols: cols, hdrs: hdrs, lik: impLikNames(),
    shown: impShown(imp.lines, imp.filter, imp.udFilter), counts: impCounts(imp.lines),
  };
}

// The card where the columns of the file and the liquid account are chosen.
function impColsHtml(imp, st) {
  var map = imp.map;
  var cols = st.cols;
  return '<div class="card imp-cols"><h2>Kolonner <span class="muted small">· fundet automatisk – ret hvis noget er forkert</span></h2>' +
    '<div class="imp-pickers">' +
    impPicker('impDato', 'Dato', 'dato', cols, map.dato) +
    impPicker('impTekst', 'Tekst', 'tekst', cols, map.tekst) +
    impPicker('impBeloeb', 'Beløb', 'beloeb', cols, map.beloeb) +
    impPicker('impUd', 'Separat “ud”-kolonne', 'ud', cols, map.ud) +
    impPicker('impRef', 'Ekstra tekst (fx reference)', 'ref', cols, map.ref) +
    impPicker('impHdr', 'Første datarække', 'hdr', st.hdrs, map.hdr) +
    // With several statements each has its own liquid account (impUdtogHtml).
    (impFlere(imp) ? '' : '<label class="field">Bankkonto (modkonto)<select class="in" id="impLik">' + sel(st.lik, imp.lik) + '</select></label>') +
    '</div></div>';
}

// The card of the lines: filter chips, the bulk account, the table with its
// first screen of rows, and the footer with the booking button.
function impLinesHtml(imp, st) {
  var shown = st.shown;
  var counts = st.counts;
  return '<div class="card imp-lines"><div class="filters imp-bar">' +
    '<div class="imp-chips" id="impChips" role="group" aria-label="Vis linjer">' + impChipsHtml(counts, imp.filter) + '</div>' +
    (impFlere(imp) ? '<label class="field imp-udfilter">Kontoudtog<select class="in" id="impUdFilter">' +
      sel([[-1, 'Alle']].concat(imp.udtog.map(function (u, k) { return [k, impUdtogNavn(u, k)]; })), imp.udFilter) + '</select></label>' : '') +
    '<span class="imp-bulk"><span class="combo"><input class="in" id="impBulk" placeholder="Vælg konto" ' +
    'aria-label="Sæt konto på markerede uden konto"></span>' +
    '<button type="button" class="btn" data-act="bulk">Sæt</button></span></div>' +
    '<div class="tbl-scroll imp-scroll" id="impTable"><table class="tbl imp-tbl" aria-rowcount="' + (shown.length + 1) + '">' +
    '<colgroup><col class="imp-c-tick"><col class="imp-c-dato"><col class="imp-c-tekst"><col class="imp-c-bel">' +
    '<col class="imp-c-konto"><col class="imp-c-status"></colgroup><thead><tr aria-rowindex="1">' +
    '<th><input type="checkbox" id="impAll" aria-label="Markér alle viste linjer"></th>' +
    '<th>Dato</th><th>Tekst fra banken</th><th class="num">Beløb</th><th>Konto</th><th>Status</th>' +
    '</tr></thead><tbody id="impBody">' + impBodyHtml(imp, shown, 0, Math.min(shown.length, IMP_FIRST)) +
    '</tbody></table></div>' +
    '<div class="imp-samme banner" id="impSamme" role="status" hidden></div>' +
    '<div class="imp-foot"><span id="impSum" aria-live="polite">' + impFootHtml(counts, imp.skipped) + '</span>' +
    '<button type="button" class="btn primary" id="impBook" data-act="book">Bogfør ' + counts.on + ' posteringer</button></div></div>';
}

// The whole review screen for a statement and its derived state.
function impReviewHtml(imp, st) {
  var punkter = impPunkter(imp);
  return head('Import fra bank', 'Fil: <b>' + esc(imp.file) + '</b> · ' + imp.rows.length + ' rækker',
    (punkter.length ? '<button type="button" class="btn" data-act="gemsaldo">Gem bankens saldo</button>' : '') +
    '<button type="button" class="btn" data-act="andenfil">Vælg en anden fil</button>') +
    (impFlere(imp) ? impUdtogHtml(imp) : impCamtHtml(imp, punkter)) + impColsHtml(imp, st) + impLinesHtml(imp, st);
}

// Whether the file holds several statements, each booked on a liquid
// account of its own.
function impFlere(imp) {
  return !!imp.camt && Array.isArray(imp.udtog) && imp.udtog.length > 1;
}

// A statement as the pickers name it: its number in the file, its account
// and its currency.
function impUdtogNavn(u, k) {
  return (k + 1) + ' · ' + (u.konto ? 'konto ' + u.konto : 'uden kontonummer') + (u.valuta ? ' · ' + u.valuta : '');
}

// What a statement says of its own balances: "primo 10.000,00 (01.01.2026)".
function impSaldiTekst(saldi) {
  return (saldi || []).map(function (b) {
    var navn = b.type === 'CLBD' ? 'ultimo' : b.type === 'OPBD' || b.type === 'PRCD' ? 'primo' : b.type;
    return navn + ' ' + fmt(Number(b.beloeb)) + ' (' + fdate(b.dato) + ')';
  });
}

// The warning of a statement in another currency than the books'.
function impValutaTekst(u) {
  return 'Kontoudtoget er i ' + u.valuta + ', ikke i kroner, som regnskabet føres i. Linjerne er ikke markeret; ' +
    'markerer du dem, bogføres beløbene, som de står.';
}

// A statement whose balances do not add up: the bank's figures and the
// way through, or, once answered, what that means.
function impAfvigelseHtml(u, k) {
  return '<div class="neg imp-afvig">' + esc(u.afvigelse) + ' ' + (u.tvunget
    ? esc('Linjerne importeres alligevel; bankens saldi fra kontoudtoget gemmes ikke til afstemningen.')
    : esc('Linjerne kan kun importeres, hvis du beder om det.') +
      ' <button type="button" class="btn small" data-act="tving" data-k="' + k + '">Importér linjerne alligevel…</button>') + '</div>';
}

// The card of a file's statements: for each its account, currency,
// period, lines and balances, and the liquid account it is booked on.
function impUdtogHtml(imp) {
  var navne = impLikNames();
  var c = imp.camt;
  var rows = imp.udtog.map(function (u, k) {
    var periode = u.fraDato || u.tilDato ? fdate(u.fraDato || u.tilDato) + (u.tilDato && u.tilDato !== u.fraDato ? '–' + fdate(u.tilDato) : '') : '';
    var noter = [];
    if (impFremmed(u)) noter.push('<div class="neg">' + esc(impValutaTekst(u)) + '</div>');
    if (u.afvigelse) noter.push(impAfvigelseHtml(u, k));
    if (!u.lik) noter.push('<div class="muted">' + esc('Vælg den bankkonto, linjerne skal bogføres på.') + '</div>');
    return '<tr data-udtog="' + k + '"><td>' + (k + 1) + '</td><td>' + esc(u.konto || '–') + '</td><td>' + esc(u.valuta || '–') + '</td><td>' +
      esc(periode) + '</td><td class="num">' + u.antal + '</td><td>' + esc(impSaldiTekst(u.saldi).join(' · ')) + '</td><td>' +
      '<select class="in" data-udtog-lik="' + k + '" aria-label="' + esc('Bankkonto (modkonto) for kontoudtog ' + (k + 1)) + '">' +
      sel([['', '— vælg —']].concat(navne), u.lik) + '</select></td></tr>' +
      (noter.length ? '<tr class="imp-udtog-note"><td></td><td colspan="6">' + noter.join('') + '</td></tr>' : '');
  }).join('');
  return '<div class="card imp-udtog"><h2>' + esc('Filen har ' + imp.udtog.length + ' kontoudtog (' + c.format + ')') + '</h2>' +
    '<table class="tbl"><thead><tr><th>#</th><th>Konto</th><th>Valuta</th><th>Periode</th><th class="num">Linjer</th><th>Saldi</th>' +
    '<th>Bogføres på</th></tr></thead><tbody>' + rows + '</tbody></table>' +
    (c.udeladt ? '<p class="small muted">' + esc(c.udeladt + (c.udeladt === 1 ? ' postering' : ' posteringer') +
      ', som banken endnu ikke har bogført, er ikke taget med.') + '</p>' : '') + '</div>';
}

// What a camt statement says of itself: the account, the currency, the
// bank's balances and the entries left out (not yet booked by the bank).
function impCamtHtml(imp, punkter) {
  var c = imp.camt;
  if (!c) {
    var ny = punkter[punkter.length - 1];
    return ny ? '<div class="banner imp-camt">Filen har bankens saldo: ' + esc(fmt(ny.saldo)) + ' kr. pr. ' +
      esc(fdate(ny.dato)) + '. Den gemmes til afstemningen, når linjerne bogføres.</div>' : '';
  }
  var u = imp.udtog && imp.udtog[0] ? imp.udtog[0] : { konto: c.konto, valuta: c.valuta, saldi: c.saldi, afvigelse: '' };
  var saldi = impSaldiTekst(u.saldi);
  return '<div class="banner imp-camt"><b>Kontoudtog ' + esc(c.format) + '</b>' + (u.konto ? ' · konto ' + esc(u.konto) : '') +
    (u.valuta ? ' · ' + esc(u.valuta) : '') + (saldi.length ? ' · ' + esc(saldi.join(' · ')) : '') +
    (c.udeladt ? '<br>' + esc(c.udeladt + (c.udeladt === 1 ? ' postering' : ' posteringer') +
      ', som banken endnu ikke har bogført, er ikke taget med.') : '') +
    (impFremmed(u) ? '<br><span class="neg">' + esc(impValutaTekst(u)) + '</span>' : '') +
    (u.afvigelse ? impAfvigelseHtml(u, 0) : '') +
    '</div>';
}

// The counts, the head tick, the footer and the button after any change.
function impUpdate(cx) {
  var imp = cx.imp;
  var shown = cx.shown;
  var cn = impCounts(imp.lines);
  cx.main.querySelector('#impChips').innerHTML = impChipsHtml(cn, imp.filter);
  cx.main.querySelector('#impSum').innerHTML = impFootHtml(cn, imp.skipped);
  cx.bookBtn.textContent = 'Bogfør ' + cn.on + ' posteringer';
  cx.bookBtn.disabled = cn.on === 0 || cn.mangler > 0;
  var allOn = false;
  for (var i = 0; i < shown.length; i++) {
    var l = imp.lines[shown[i]];
    if (l.spaerret) continue;
    if (!l.on) {
      allOn = false;
      break;
    }
    allOn = true;
  }
  cx.all.checked = allOn;
}

// The whole list again, from the top: after a filter or a bulk change.
function impDrawBody(cx) {
  var box = cx.box;
  cx.shown = impShown(cx.imp.lines, cx.imp.filter, cx.imp.udFilter);
  box.scrollTop = 0;
  cx.drawn = impWindow(cx.shown.length, 0, box.clientHeight);
  box.querySelector('table').setAttribute('aria-rowcount', cx.shown.length + 1);
  cx.body.innerHTML = impBodyHtml(cx.imp, cx.shown, cx.drawn[0], cx.drawn[1]);
  impUpdate(cx);
}

// On scrolling: rows that left the window go, rows that came into it are
// added at either end. Rows still in the window stay as they are, so a
// field being typed in keeps its focus and its text.
function impSlide(cx) {
  var imp = cx.imp;
  var shown = cx.shown;
  var box = cx.box;
  var body = cx.body;
  var drawn = cx.drawn;
  if (!shown.length) return;
  var want = impWindow(shown.length, box.scrollTop, box.clientHeight);
  if (want[0] >= drawn[0] && want[1] <= drawn[1]) return;
  // A little more than needed, so small scrolls need no drawing.
  var next = impWindow(shown.length, box.scrollTop, box.clientHeight + IMP_OVERSCAN * IMP_ROW_H);
  var a = next[0];
  var b = next[1];
  if (b <= drawn[0] || a >= drawn[1]) {
    body.innerHTML = impBodyHtml(imp, shown, a, b);
  } else {
    var labels = impLabels();
    body.querySelectorAll('tr[data-k]').forEach(function (tr) {
      var k = +tr.getAttribute('data-k');
      if (k < a || k >= b) tr.remove();
    });
    var pads = body.querySelectorAll('tr.imp-pad');
    if (a < drawn[0]) pads[0].insertAdjacentHTML('afterend', impRowsHtml(imp, shown, a, drawn[0], labels));
    if (b > drawn[1]) pads[1].insertAdjacentHTML('beforebegin', impRowsHtml(imp, shown, drawn[1], b, labels));
    pads[0].firstChild.style.height = a * IMP_ROW_H + 'px';
    pads[1].firstChild.style.height = (shown.length - b) * IMP_ROW_H + 'px';
  }
  cx.drawn = [a, b];
}

// The rows' real height, once, so the empty rows stand in exactly.
function impMeasureRows(cx) {
  var firstRow = cx.body.querySelector('tr[data-k]');
  if (!firstRow) return;
  var hgt = firstRow.getBoundingClientRect().height;
  if (hgt > 0 && Math.abs(hgt - IMP_ROW_H) > 0.5) {
    IMP_ROW_H = hgt;
    impDrawBody(cx);
  }
}

// The drawn row an element sits in and the line it shows, or null.
function impLineOf(cx, el) {
  var tr = el.closest('tr[data-n]');
  return tr ? { tr: tr, l: cx.imp.lines[+tr.getAttribute('data-n')] } : null;
}

// Ticks or unticks a line and its drawn row.
function impSetOn(tr, l, on) {
  l.on = on;
  tr.classList.toggle('off', !on);
  tr.querySelector('input[data-on]').checked = on;
}

// After a pick or a new amount: the reason under the account and the
// account field's hint follow the line.
function impShowLine(tr, l) {
  tr.querySelector('.imp-why').textContent = l.why;
  tr.querySelector('input[data-konto]').placeholder = l.beloeb >= 0 ? 'Indtægtskonto…' : 'Udgiftskonto…';
}

// Rebuilds the lines from the table after a change of the mapping or a
// liquid account (`k`: only the lines of that statement), and puts the
// focus back where the change was made.
function impRebuild(imp, focus, k) {
  if (k == null) buildImportLines(imp);
  else impSaetUdtogLik(imp, k, imp.udtog[k].lik);
  route();
  var el = document.querySelector(focus);
  if (el) el.focus();
}

// An amount typed in a row's field: taken when it reads as an amount,
// otherwise the field shows the line's amount again and says why.
function impAmountChanged(cx, t, x) {
  var n = impTypedAmount(t.value);
  if (isNaN(n)) {
    // Nothing changes: the line keeps its amount, the field shows it.
    t.value = fmt(x.l.beloeb);
    t.classList.add('bad');
    toast('Skriv et beløb, fx 1.250,00.', true);
    t.focus();
    t.select();
    return;
  }
  x.l.beloeb = n;
  t.value = fmt(n);
  t.classList.remove('bad', 'pos', 'neg');
  if (sgn(n)) t.classList.add(sgn(n));
  // A refund turned into a payment is no refund any more.
  var konto = String(x.l.konto || '');
  if (x.l.retur && !impModsat(konto && konto.indexOf('L:') !== 0 ? acct(konto) : null, n)) {
    delete x.l.retur;
    x.tr.querySelector('td:last-child').innerHTML = impTag(x.l);
  }
  impShowLine(x.tr, x.l);
  impKtOpdater(x.tr, x.l);
  impUpdate(cx);
}

// Changes on the review: a column or the liquid account (the lines are
// made again), the head tick, a row's tick or a row's amount.
function impOnChange(cx, e) {
  var imp = cx.imp;
  var all = cx.all;
  var t = e.target;
  if (t.id === 'impLik') {
    imp.lik = t.value;
    if (imp.udtog && imp.udtog.length === 1) imp.udtog[0].lik = t.value;
    return impRebuild(imp, '#impLik');
  }
  if (t.hasAttribute('data-udtog-lik')) {
    var k = Number(t.getAttribute('data-udtog-lik'));
    imp.udtog[k].lik = t.value;
    return impRebuild(imp, '[data-udtog-lik="' + k + '"]', k);
  }
  if (t.id === 'impUdFilter') {
    imp.udFilter = Number(t.value);
    return impDrawBody(cx);
  }
  if (t.hasAttribute('data-map')) {
    imp.map[t.getAttribute('data-map')] = Number(t.value);
    return impRebuild(imp, '#' + t.id);
  }
  if (t === all) {
    for (var i = 0; i < cx.shown.length; i++) {
      var sl = imp.lines[cx.shown[i]];
      if (!sl.spaerret) sl.on = all.checked;
    }
    cx.body.querySelectorAll('tr[data-n]').forEach(function (tr) {
      var rl = imp.lines[+tr.getAttribute('data-n')];
      if (!rl.spaerret) impSetOn(tr, rl, all.checked);
    });
    return impUpdate(cx);
  }
  var x = impLineOf(cx, t);
  if (!x) return;
  if (t.hasAttribute('data-on')) {
    impSetOn(x.tr, x.l, t.checked);
    impUpdate(cx);
  } else if (t.hasAttribute('data-bel')) {
    impAmountChanged(cx, t, x);
  }
}

// A row's account combobox is made when its field first takes the focus:
// thousands of them made at once would hold up the drawing. (The browser
// has no onfocusin property; the table is drawn anew with each screen, so
// the listener goes with it.)
function impWireAccounts(cx) {
  cx.body.addEventListener('focusin', function (e) {
    var t = e.target;
    if (!t.hasAttribute || !t.hasAttribute('data-konto') || t._combo) return;
    var x = impLineOf(cx, t);
    if (!x) return;
    t._combo = makeCombo(t, function () { return impComboItems(x.l.lik); }, x.l.konto, function (v) {
      // The user has looked at the account: a line held back for a look
      // is ready now.
      impSaetKonto(x.l, v, WHY_VALGT);
      impSetOn(x.tr, x.l, x.l.on);
      x.tr.querySelector('td:last-child').innerHTML = impTag(x.l);
      impShowLine(x.tr, x.l);
      impKtOpdater(x.tr, x.l);
      impUpdate(cx);
      if (v) impTilbydSamme(cx, x.l);
    });
    t.select();
  });
}

// After an account is chosen for a line: when other lines have the same
// text and direction, a bar offers to use the account for them too.
function impTilbydSamme(cx, l) {
  var bar = cx.main.querySelector('#impSamme');
  var andre = impSammeTekst(cx.imp.lines, l);
  if (!andre.length) {
    bar.hidden = true;
    cx.samme = null;
    return;
  }
  cx.samme = { lines: andre, konto: l.konto };
  var label = impAcctText(String(l.konto), impLabels());
  bar.innerHTML = '<span>' + esc('Brug ' + label + ' til ' + (andre.length === 1 ? 'den anden linje' : 'de ' + andre.length + ' andre linjer') +
    ' med samme tekst (“' + l.tekst + '”)?') + '</span> <button type="button" class="btn small primary" data-act="samme">Brug til ' +
    (andre.length === 1 ? 'den' : 'alle ' + andre.length) + '</button> <button type="button" class="btn small" data-act="sammenej">Nej tak</button>';
  bar.hidden = false;
}

// Clicks on the review: a filter chip, another file, the bulk account or
// booking.
function impOnClick(cx, e) {
  var main = cx.main;
  var imp = cx.imp;
  var t = e.target;
  var kt = t.closest('[data-kt]');
  if (kt && main.contains(kt)) {
    var kx = impLineOf(cx, kt);
    if (kx && typeof ktImpKlik === 'function') {
      ktImpKlik(kx.l, kt.getAttribute('data-kt'));
      impKtOpdater(kx.tr, kx.l);
    }
    return;
  }
  var chip = t.closest('[data-filter]');
  if (chip && main.contains(chip)) {
    imp.filter = chip.getAttribute('data-filter');
    impDrawBody(cx);
    var again = main.querySelector('[data-filter="' + imp.filter + '"]');
    if (again) again.focus();
    return;
  }
  var act = t.closest('[data-act]');
  if (!act || !main.contains(act)) return;
  var what = act.getAttribute('data-act');
  if (what === 'andenfil') {
    ui.imp = null;
    route();
  } else if (what === 'bulk') {
    impBulk(imp, cx.bulk, cx.bulkIn, function () { impDrawBody(cx); });
  } else if (what === 'book') {
    impBook(imp);
  } else if (what === 'gemsaldo') {
    impGemSaldo(imp);
  } else if (what === 'tving') {
    impTvingKlik(imp, Number(act.getAttribute('data-k')));
  } else if (what === 'samme' || what === 'sammenej') {
    if (what === 'samme' && cx.samme) {
      impBrugPaa(cx.samme.lines, cx.samme.konto);
      if (typeof ktImportForslag === 'function') ktImportForslag(imp.lines, D, false);
      toast('Kontoen er sat på ' + cx.samme.lines.length + ' linje' + (cx.samme.lines.length === 1 ? '' : 'r'));
      impDrawBody(cx);
    }
    cx.samme = null;
    main.querySelector('#impSamme').hidden = true;
  }
}

// Draws the review of a read statement and binds its handlers. The drawn
// screen's parts and what it shows now (the shown lines, the drawn window)
// travel in one context object shared by the handlers.
function impDrawReview(main, imp) {
  var st = impReviewState(imp);
  main.innerHTML = impReviewHtml(imp, st);

  var cx = {
    main: main, imp: imp, shown: st.shown,
    body: main.querySelector('#impBody'),
    all: main.querySelector('#impAll'),
    bookBtn: main.querySelector('#impBook'),
    bulkIn: main.querySelector('#impBulk'),
    box: main.querySelector('#impTable'),
    drawn: [0, Math.min(st.shown.length, IMP_FIRST)],
    bulk: null,
  };

  onScrollFrame(cx.box, function () { impSlide(cx); });
  impMeasureRows(cx);

  cx.bulk = makeCombo(cx.bulkIn, function () { return comboItems(false); }, '', null);

  main.onchange = function (e) { return impOnChange(cx, e); };
  impWireAccounts(cx);
  main.onclick = function (e) { return impOnClick(cx, e); };

  // A file let go on the review would otherwise replace the program in the
  // window; "Vælg en anden fil" is the way to another statement.
  main.ondragover = function (e) { e.preventDefault(); };
  main.ondrop = function (e) { e.preventDefault(); };

  impUpdate(cx);
}

// "Sæt": the chosen account on every ticked line without one. An account
// typed but not yet picked (the field is left only after the click) counts
// when its number or label is typed in full.
function impBulk(imp, bulk, input, redraw) {
  var v = bulk.value;
  if (!v) {
    var text = input.value.trim();
    var hit = (D.konti || []).filter(function (a) { return a && (String(a.nr) === text || acctLabel(a) === text); })[0];
    if (hit) v = String(hit.nr);
  }
  if (!v || !acct(v)) {
    toast('Vælg en konto først', true);
    return;
  }
  var idx = impKontoValg();
  var n = 0;
  imp.lines.forEach(function (l) {
    if (l.on && !impHasAcct(l, idx)) {
      impSaetKonto(l, v, WHY_MANUELT);
      n++;
    }
  });
  if (typeof ktImportForslag === 'function') ktImportForslag(imp.lines, D, false);
  redraw();
  toast('Konto sat på ' + n + ' linjer');
}

// "Importér linjerne alligevel…": the lines of a statement whose balances
// do not add up are imported only after a second question that names the
// difference.
async function impTvingKlik(imp, k) {
  var u = imp.udtog && imp.udtog[k];
  if (!u || !u.afvigelse || u.tvunget) return;
  var forskel = impForskelAf(u.afvigelse);
  var ja = await modal({
    title: 'Importér linjerne alligevel?',
    text: esc(u.afvigelse) + '<br><br>' + esc((forskel ? 'Bankens saldi og linjerne er ' + forskel + ' kr. fra hinanden. '
      : 'Bankens saldi og linjerne passer ikke sammen. ') +
      'Linjerne kan importeres alligevel, men så gemmes bankens saldi fra kontoudtoget ikke til afstemningen, ' +
      'og det skrives i ændringerne, at linjerne blev importeret, selv om saldi ikke stemte.'),
    ok: 'Importér alligevel',
  });
  if (!ja || ui.imp !== imp) return;
  impTving(imp, k);
  route();
}

// How the lines to book are spread over the liquid accounts:
// "Bank (3 linjer) og Opsparing (1 linje)".
function impLikFordeling(book) {
  var n = new Map();
  book.forEach(function (l) { n.set(l.lik, (n.get(l.lik) || 0) + 1); });
  var dele = [];
  n.forEach(function (c, lik) { dele.push(lik + ' (' + c + (c === 1 ? ' linje' : ' linjer') + ')'); });
  return dele.length > 1 ? dele.slice(0, -1).join(', ') + ' og ' + dele[dele.length - 1] : dele.join('');
}

function impBook(imp) {
  if (!impFlere(imp) && impLikNames().indexOf(imp.lik) < 0) {
    toast('Vælg den bankkonto, linjerne skal bogføres på (Bankkonto (modkonto)).', true);
    return;
  }
  var plan = impPlan(imp);
  if (!plan.book.length) {
    if (plan.laast) toast(laastFejl(D, 'de markerede linjer kan ikke bogføres'), true);
    return;
  }
  var likvide = new Set(plan.book.map(function (l) { return l.lik; }));
  var text = esc('Linjerne bogføres med modkonto ' + (likvide.size > 1 ? impLikFordeling(plan.book) : plan.book[0].lik) +
    ' og får bilagsnummer fra ' + nextBilag() + ' og frem.');
  var udtog = imp.udtog || [];
  var fremmed = plan.book.filter(function (l) { return udtog[l.u] && impFremmed(udtog[l.u]); }).length;
  if (fremmed) {
    text += '<br><br>' + esc(fremmed + (fremmed > 1 ? ' linjer' : ' linje') + ' i en anden valuta end kroner bogføres med beløbet, som det står.');
  }
  var tvunget = plan.book.filter(function (l) { return udtog[l.u] && udtog[l.u].afvigelse; }).length;
  if (tvunget) {
    text += '<br><br>' + esc(tvunget + (tvunget > 1 ? ' linjer' : ' linje') + ' fra et kontoudtog, hvis saldi ikke stemmer, ' +
      'bogføres; det skrives i ændringerne.');
  }
  if (plan.fravalgt) {
    text += '<br><br>' + plan.fravalgt + ' linje' + (plan.fravalgt > 1 ? 'r' : '') +
      ', du har fravalgt, bogføres ikke og springes automatisk over ved næste import.';
  }
  if (plan.laast) {
    text += '<br><br>' + esc(laastFejl(D, plan.laast + ' markeret' + (plan.laast > 1 ? 'e linjer' : ' linje') +
      ' på eller før den dato springes over'));
  }
  if (plan.tjek) {
    text += '<br><br>' + plan.tjek + ' linje' + (plan.tjek > 1 ? 'r' : '') + ' med “Tjek konto” bogføres ikke. ' +
      'Vælg kontoen på ' + (plan.tjek > 1 ? 'dem' : 'den') + ', eller sæt flueben, hvis kontoen er rigtig.';
  }
  modal({ title: 'Bogfør ' + plan.book.length + ' posteringer?', text: text, ok: 'Bogfør' }).then(function (yes) {
    // Answered after the statement was left or booked already: nothing to do.
    if (!yes || ui.imp !== imp) return;
    var n = bookImport(imp);
    changed();
    flush();
    ui.imp = null;
    toast(n + ' posteringer er bogført' + (plan.laast ? ', og ' + plan.laast + ' i den låste periode er sprunget over' : ''));
    if (location.hash === '#bogforing') route();
    else location.hash = '#bogforing';
  });
}

// "Gem bankens saldo": a statement whose lines are all booked already still
// tells what the bank says; that is kept for the reconciliation.
function impGemSaldo(imp) {
  var grupper = impAfstemGrupper(imp);
  var n = gemAfstemningFraImport(imp);
  impHuskBankkonti(imp);
  changed();
  ui.imp = null;
  okToast(n === 1 ? 'Bankens saldo er gemt til afstemningen' : n + ' saldi fra banken er gemt til afstemningen');
  location.hash = '#afstemning?konto=' + encodeURIComponent(grupper.length ? grupper[0].lik : imp.lik);
}

function impDraw(main) {
  var imp = ui.imp;
  if (!imp) return impDrawStart(main);
  if (imp.doc !== D) impRefresh(imp);
  impDrawReview(main, imp);
}

// The frame declares VIEWS; without it (tests in Node) there is nothing to
// register.
if (typeof VIEWS !== 'undefined') VIEWS.import = impDraw;
