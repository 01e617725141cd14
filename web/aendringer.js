// Kivo Regnskab – the record of changes shown: every entry of the year's
// record (model.js, noterAendring) as a line a treasurer and an auditor can
// read, the earlier versions of one posting ("Vis ændringer"), the list
// "Ændringer" with its filters, and the rows of "Ændringer <år>.csv". The
// pure parts load in Node as well.
'use strict';

// The month (1 to 12) and year of an entry's moment in local time.
function aendringMaaned(t) {
  var d = new Date(Number(t) * 1000);
  return isNaN(d.getTime()) ? { m: 0, aar: 0 } : { m: d.getMonth() + 1, aar: d.getFullYear() };
}

function aendringIds(ids) {
  if (ids == null) return [];
  return Array.isArray(ids) ? ids : [ids];
}

// A field's value as the list shows it.
var AENDRING_FELT = {
  dato: 'dato', bilag: 'bilag', konto: 'konto', modkonto: 'modkonto', tilLikvid: 'overført til', beloeb: 'beløb',
  momssats: 'moms %', tekst: 'tekst', vedhaeft: 'bilagsbillede',
};

function aendringVaerdi(k, v) {
  if (v == null || v === '') return '–';
  if (k === 'beloeb') return fmt(v);
  if (k === 'dato') return fdate(v);
  if (k === 'momssats') return String(v).replace('.', ',');
  return String(v);
}

// "beløb 100,00 → 120,00; tekst Leje → Leje marts" for a correction.
function aendringFelter(foer, efter) {
  return Object.keys(Object.assign({}, foer || {}, efter || {})).map(function (k) {
    var navn = AENDRING_FELT[k] || k;
    return navn + ' ' + aendringVaerdi(k, foer ? foer[k] : null) + ' → ' + aendringVaerdi(k, efter ? efter[k] : null);
  }).join('; ');
}

// A posting in one line: bilag 12 · 05.03.2026 · 4010 · Bank · 1.250,00 · Husleje.
function aendringPostering(p) {
  if (!p || typeof p !== 'object') return '';
  var til = overfoerselTil(p);
  var konto = til !== null ? overfoerselTekst(til) : p.konto == null ? '' : String(p.konto);
  return ['bilag ' + (p.bilag == null ? '' : p.bilag), fdate(p.dato), konto, p.modkonto == null ? '' : String(p.modkonto),
    fmt(p.beloeb) + ' kr.', p.tekst == null ? '' : String(p.tekst)].filter(Boolean).join(' · ');
}

// Every entry of the record with the postings it concerns as they stood at
// that moment, worked out in one pass from the newest entry back: the
// document holds the postings as they are now, and each correction and
// deletion before them tells what they were. Entries that name a posting
// the document no longer has and no later entry explains show what the
// entry itself holds. Returns [{ i, e, tid, art, ids, poster: [posting or
// null per id], efterPoster (for a correction: the posting after it) }],
// oldest first.
function aendringHistorik(doc) {
  var rec = aendringPoster(doc);
  var nu = new Map();
  (Array.isArray(doc && doc.posteringer) ? doc.posteringer : []).forEach(function (p) {
    if (p && typeof p === 'object' && !nu.has(p.id)) nu.set(p.id, p);
  });
  var out = new Array(rec.length);
  for (var i = rec.length - 1; i >= 0; i--) {
    var e = rec[i];
    var art = e[1];
    var ids = aendringIds(e[2]);
    var foer = e[3];
    var row = { i: i, e: e, tid: e[0], art: art, ids: ids, poster: [], efterPoster: null };
    if (art === 'ret' && ids.length === 1) {
      var id = ids[0];
      var efter = nu.get(id) || null;
      var f = efter ? Object.assign({}, efter) : {};
      Object.keys(foer || {}).forEach(function (k) {
        if (foer[k] === null) delete f[k];
        else f[k] = foer[k];
      });
      row.efterPoster = efter;
      row.poster = [f];
      nu.set(id, f);
    } else if (aendringFjerner(art)) {
      var gamle = Array.isArray(foer) ? foer : [foer];
      ids.forEach(function (x, k) {
        var p = gamle[k] && typeof gamle[k] === 'object' ? gamle[k] : null;
        row.poster.push(p);
        if (p) nu.set(x, p);
      });
    } else if (art === 'omnummer' || art === 'omdoeb') {
      // Many postings at once: the field that moved is in foer/efter.
      ids.forEach(function (x) {
        var p = nu.get(x);
        if (!p) return;
        var q = Object.assign({}, p, foer || {});
        nu.set(x, q);
      });
    } else {
      ids.forEach(function (x) {
        row.poster.push(nu.get(x) || null);
        // Before it was booked the posting did not exist.
        if (aendringOpretter(art)) nu.delete(x);
      });
    }
    out[i] = row;
  }
  return out;
}

// What an entry says, in Danish, for the list and the CSV file.
function aendringBeskrivelse(r) {
  var e = r.e;
  var efter = e[4];
  switch (r.art) {
    case 'ny':
      return aendringPostering(r.poster[0]);
    case 'ret':
      return aendringPostering(r.efterPoster || r.poster[0]) + (e[3] || efter ? ' — ' + aendringFelter(e[3], efter) : '');
    case 'slet':
      return aendringPostering(r.poster[0]);
    case 'import':
      return (efter && efter.fil ? 'Fil “' + efter.fil + '” · ' : '') + r.ids.length + ' posteringer';
    case 'importFortryd':
      return (efter && efter.fil ? 'Fil “' + efter.fil + '” · ' : '') + r.ids.length + ' posteringer slettet' +
        (efter && efter.rettet && efter.rettet.length ? ' · ' + efter.rettet.length + ' rettede blev stående' : '');
    case 'betal':
    case 'betalFortryd':
    case 'kredit':
      // A credit note is numbered in the invoices' series: say which it is
      // and which invoice it credits.
      if (efter && efter.krediterer != null) {
        return 'Kreditnota ' + efter.faktura + ' til faktura ' + efter.krediterer + ' · ' +
          (efter.modregnet ? 'modregnet' : r.ids.length + ' posteringer');
      }
      return (efter && efter.faktura != null ? 'Faktura ' + efter.faktura + ' · ' : '') + r.ids.length + ' posteringer';
    case 'primo':
      return aendringFelter(e[3], efter);
    case 'omnummer':
    case 'omdoeb':
      return aendringFelter(e[3], efter) + ' · ' + r.ids.length + ' posteringer';
    case 'overfoer':
      return efter && efter.fra ? 'Fra ' + efter.fra + (efter.noegler ? ': ' + efter.noegler.join(', ') : '') : '';
    case 'gendan':
      return efter && efter.kilde ? efter.kilde : '';
    case 'laas':
      return 'Låst til og med: ' + (e[3] ? fdate(e[3]) : 'intet') + ' → ' + (efter ? fdate(efter) : 'intet');
    case 'revisorpakke':
      return efter && efter.fil ? efter.fil : '';
    default:
      return '';
  }
}

function aendringArtNavn(art) {
  if (art === 'foer') return 'Før første ændring';
  return Object.prototype.hasOwnProperty.call(AENDRING_ART, art) ? AENDRING_ART[art] : String(art);
}

// The versions of the posting with `id` as it is now, oldest first:
// [{ tid, art, p }] from its booking (or, for a posting from before the
// record was kept, as it stood before its first correction, with tid null
// and art 'foer') through each correction to the posting as it stands.
function posteringVersioner(doc, id) {
  var hist = aendringHistorik(doc);
  var out = [];
  var foerste = null;
  for (var i = hist.length - 1; i >= 0; i--) {
    var r = hist[i];
    var k = r.ids.indexOf(id);
    if (k < 0) continue;
    if (r.art === 'ret') {
      out.unshift({ tid: r.tid, art: 'ret', p: r.efterPoster });
      foerste = r.poster[0];
    } else if (aendringOpretter(r.art)) {
      out.unshift({ tid: r.tid, art: r.art, p: r.poster[k] });
      return out;
    } else if (aendringFjerner(r.art)) {
      break; // an earlier posting that had the same id
    }
  }
  if (foerste) out.unshift({ tid: null, art: 'foer', p: foerste });
  return out;
}

// The rows of "Ændringer <år>.csv": one per entry, oldest first.
function aendringCsvRows(doc) {
  var out = [['Tidspunkt', 'Handling', 'Posteringer', 'Bilag', 'Dato', 'Beløb', 'Beskrivelse', 'Før', 'Efter']];
  aendringHistorik(doc).forEach(function (r) {
    var p = r.poster[0] || r.efterPoster;
    var een = r.ids.length === 1 && p;
    var e = r.e;
    var ret = r.art === 'ret' || r.art === 'primo' || r.art === 'laas' || r.art === 'omnummer' || r.art === 'omdoeb';
    out.push([aendringTid(r.tid), aendringArtNavn(r.art), r.ids.join(', '), een ? String(p.bilag == null ? '' : p.bilag) : '',
      een ? fdate(p.dato) : '', een ? numOr0(p.beloeb) : '', aendringBeskrivelse(r),
      ret && e[3] != null ? JSON.stringify(e[3]) : r.art === 'slet' && p ? JSON.stringify(p) : '',
      ret && e[4] != null ? JSON.stringify(e[4]) : '']);
  });
  return out;
}

// ---- the view "Ændringer" ----

function aendringListeHtml(rows) {
  if (!rows.length) return '<p class="empty">Ingen ændringer</p>';
  return '<table class="tbl ae-tbl"><thead><tr><th>Tidspunkt</th><th>Handling</th><th>Posteringer</th>' +
    '<th>Beskrivelse</th></tr></thead><tbody>' + rows.map(function (r) {
      return '<tr class="ae-' + esc(r.art) + '"><td class="ae-tid">' + esc(aendringTid(r.tid)) + '</td><td>' +
        esc(aendringArtNavn(r.art)) + '</td><td>' + esc(r.ids.join(', ')) + '</td><td>' + esc(aendringBeskrivelse(r)) + '</td></tr>';
    }).join('') + '</tbody></table>';
}

// The entries the filters let through, newest first; `art` a kind or '',
// `maaned` a month number as text or ''.
function aendringFiltrer(hist, art, maaned) {
  var m = maaned ? Number(maaned) : 0;
  var out = [];
  for (var i = hist.length - 1; i >= 0; i--) {
    var r = hist[i];
    if (art && r.art !== art) continue;
    if (m && aendringMaaned(r.tid).m !== m) continue;
    out.push(r);
  }
  return out;
}

function viewAendringer(main) {
  var st = ui.ae || (ui.ae = { art: '', maaned: '' });
  var hist = aendringHistorik(D);
  var arter = [['', 'Alle handlinger']].concat(Object.keys(AENDRING_ART).map(function (k) { return [k, AENDRING_ART[k]]; }));
  var mdr = [['', 'Alle måneder']].concat(MDR.map(function (n, k) { return [String(k + 1), n]; }));
  var draw = function () {
    var rows = aendringFiltrer(hist, st.art, st.maaned);
    main.querySelector('#aeOut').innerHTML = printHead('Ændringer') +
      '<p class="muted small">' + rows.length + ' af ' + hist.length + ' ændringer · nyeste først</p>' + aendringListeHtml(rows);
  };
  main.innerHTML = head('Ændringer', esc('Alt, hvad der er bogført, rettet og slettet i ' + D.settings.aar + ' – intet fjernes herfra'),
    '<select class="in" id="aeArt" aria-label="Handling">' + sel(arter, st.art) + '</select>' +
    '<select class="in" id="aeMd" aria-label="Måned">' + sel(mdr, st.maaned) + '</select>' +
    '<button class="btn" data-act="print">Udskriv / PDF</button>') +
    '<section class="card" id="aeOut"></section>';
  draw();
  main.onchange = function (e) {
    if (e.target.id === 'aeArt') st.art = e.target.value;
    else if (e.target.id === 'aeMd') st.maaned = e.target.value;
    else return;
    draw();
  };
  main.onclick = function (e) {
    var b = e.target.closest && e.target.closest('button[data-act=print]');
    if (b) window.print();
  };
}

// The versions of one posting in a dialog ("Vis ændringer").
function visPosteringVersioner(id) {
  var v = posteringVersioner(D, id);
  var cols = ['dato', 'bilag', 'konto', 'modkonto', 'beloeb', 'momssats', 'tekst'];
  var body = v.map(function (x) {
    var p = x.p || {};
    return '<tr><td>' + esc(x.tid == null ? '' : aendringTid(x.tid)) + '</td><td>' + esc(aendringArtNavn(x.art)) + '</td>' + cols.map(function (k) {
      var til = k === 'konto' ? overfoerselTil(p) : null;
      var val = til !== null ? overfoerselTekst(til) : aendringVaerdi(k, p[k]);
      return '<td' + (k === 'beloeb' ? ' class="num"' : '') + '>' + esc(val) + '</td>';
    }).join('') + '</tr>';
  }).join('');
  return modal({
    title: 'Ændringer af posteringen', ok: 'Luk', cancel: '', wide: true,
    body: v.length ? '<table class="tbl ae-versioner"><thead><tr><th>Tidspunkt</th><th>Handling</th><th>Dato</th><th>Bilag</th>' +
      '<th>Konto</th><th>Modkonto</th><th class="num">Beløb</th><th>Moms %</th><th>Tekst</th></tr></thead><tbody>' + body + '</tbody></table>'
      : '<p class="muted">Posteringen er fra før ændringerne blev gemt, og den er ikke ændret siden.</p>',
  });
}

if (typeof VIEWS !== 'undefined') VIEWS.aendringer = viewAendringer;
