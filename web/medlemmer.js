// The members view ("Medlemmer"): the year's members with the fee each owes,
// has paid and still owes; the fee types; a member list read from a file;
// "Mangler at betale" at a chosen date, printable, as CSV and with a
// reminder to copy per member; and the agreement of the ledger with the
// books. Also the member picker of the journal, the import's member line
// and the overview's notice, which the other views call. The figures are
// medlemmer_model.js.
'use strict';

function medUi() {
  return ui.med || (ui.med = { fane: 'liste', q: '', dato: '', laes: null });
}

function medDefaultDato() {
  var aar = Number(D.settings.aar);
  var d = new Date();
  if (d.getFullYear() === aar) return isoDate(aar, d.getMonth() + 1, d.getDate());
  return d.getFullYear() > aar ? aar + '-12-31' : aar + '-01-01';
}

// "1 medlem", "12 medlemmer".
function medAntal(n) {
  return n + (n === 1 ? ' medlem' : ' medlemmer');
}

// ---- the agreement, also for the overview ----

// The difference of the ledger and the books and the fee postings linked
// to no member, as a notice; '' when all agrees. `lang` adds the table of
// the quarters and the links to postings that are gone.
function medAfstemHtml(a, lang, link) {
  var linjer = [];
  var forskel = a.aar.forskel;
  if (forskel !== 0) {
    linjer.push('<b>Medlemslisten og bogføringen er <span class="neg kt-forskel">' + fmt(forskel) + ' kr.</span> fra hinanden.</b> ' +
      'Bogført på kontingentkonti ' + fmt(a.aar.bog) + ' kr., betalt ifølge medlemslisten ' + fmt(a.aar.led) + ' kr.');
  }
  if (a.ulinkede.length) {
    linjer.push(esc(a.ulinkede.length + (a.ulinkede.length === 1 ? ' kontingentpostering er' : ' kontingentposteringer er') +
      ' ikke knyttet til et medlem:'));
  }
  if (!linjer.length && !a.doede.length && !(lang && a.fremmede.length)) return '';
  var vis = lang ? a.ulinkede : a.ulinkede.slice(0, 5);
  var tbl = vis.length ? '<table class="tbl kt-ulinkede"><thead><tr><th class="num">Bilag</th><th>Dato</th><th>Tekst</th>' +
    '<th class="num">Beløb</th>' + (lang ? '<th></th>' : '') + '</tr></thead><tbody>' + vis.map(function (r) {
      return '<tr class="click" tabindex="0" data-id="' + esc(r.p.id) + '"><td class="num">' + esc(r.p.bilag) + '</td><td>' + esc(fdate(r.p.dato)) +
        '</td><td>' + esc(r.p.tekst) + '</td><td class="num">' + fmt(r.c.V) + '</td>' +
        (lang ? '<td class="no-print"><button type="button" class="btn small" data-knyt="' + esc(r.p.id) + '">Knyt til medlem…</button></td>' : '') + '</tr>';
    }).join('') + '</tbody></table>' : '';
  var flere = a.ulinkede.length > vis.length ? '<p class="small muted">og ' + (a.ulinkede.length - vis.length) + ' flere under Medlemmer.</p>' : '';
  var doede = a.doede.length ? '<p class="kt-doede">' + esc(a.doede.length === 1 ? 'Et kontingent er knyttet til en postering, der er slettet: '
    : a.doede.length + ' kontingenter er knyttet til posteringer, der er slettet: ') + a.doede.map(function (l) {
      return esc(medSlettetTekst(l)) + (lang ? ' <button type="button" class="btn small" data-loesn="' + esc(l.post) + '">Løsn</button>' : '');
    }).join(', ') + '</p>' : '';
  var fremmede = lang && a.fremmede.length ? '<p class="kt-fremmede">' + esc('Knyttet til et medlem, men ikke bogført på en kontingentkonto: ' +
    a.fremmede.map(function (l) {
      var r = ktKontekst(D).posts.get(l.post);
      return 'bilag ' + (r ? r.p.bilag : l.post) + ' (medlem ' + l.medlem + ')';
    }).join(', ')) + '</p>' : '';
  return '<div class="card kt-afstem' + (forskel !== 0 || a.ulinkede.length || a.doede.length ? ' kt-fejl' : '') + '">' +
    '<h2>Kontingent og bogføring</h2>' + linjer.map(function (l) { return '<p>' + l + '</p>'; }).join('') + tbl + flere + doede + fremmede +
    (link ? '<p><a href="#medlemmer" class="btn small" data-kt-afstem>Se det under Medlemmer</a></p>' : '') + '</div>';
}

// Above the member list: the difference and how many fee postings are
// linked to no member, in one line with the way to the agreement.
function medAfstemKort(a) {
  if (a.stemmer) return '';
  var dele = [];
  if (a.aar.forskel !== 0) dele.push('Medlemslisten og bogføringen er <b class="kt-forskel">' + fmt(a.aar.forskel) + ' kr.</b> fra hinanden');
  if (a.ulinkede.length) dele.push(esc(a.ulinkede.length + (a.ulinkede.length === 1 ? ' kontingentpostering er' : ' kontingentposteringer er') + ' ikke knyttet til et medlem'));
  if (a.doede.length) dele.push(esc(a.doede.length + (a.doede.length === 1 ? ' betaling er' : ' betalinger er') + ' knyttet til en slettet postering'));
  return '<div class="banner err kt-afstem-kort no-print">' + dele.join(' · ') +
    ' <button type="button" class="btn small" data-fane="afstemning">Se afstemningen</button></div>';
}

// A link to a posting that is gone, as the record remembers the posting.
function medSlettetTekst(l) {
  var p = medSlettet().get(l.post);
  return (p ? 'bilag ' + p.bilag + (p.dato ? ' (' + fdate(p.dato) + ')' : '') : 'postering ' + l.post) + ', medlem ' + l.medlem;
}

// The postings the record says were deleted, by id, worked out once per
// record text.
var medSlettetCache = { tekst: null, map: new Map() };

function medSlettet() {
  var s = D && D.aendringer;
  if (medSlettetCache.tekst === s) return medSlettetCache.map;
  var map = new Map();
  aendringPoster(D).forEach(function (e) {
    if (!aendringFjerner(e[1])) return;
    var ids = Array.isArray(e[2]) ? e[2] : [e[2]];
    var foer = Array.isArray(e[3]) ? e[3] : [e[3]];
    ids.forEach(function (id, k) {
      if (foer[k] && typeof foer[k] === 'object') map.set(id, foer[k]);
    });
  });
  medSlettetCache = { tekst: s, map: map };
  return map;
}

// The overview's notice: the difference in red and the fee postings linked
// to no member, or '' when the year keeps no members or all agrees.
function ktOverblikHtml(doc) {
  if (!ktIBrug(doc)) return '';
  return medAfstemHtml(ktAfstemning(doc), false, true);
}

// ---- the member list ----

var MED_ROW_H = 35;
var MED_OVERSCAN = 20;
var MED_FIRST = 30;

// A member's status as the list's last cell: [class, text]. Coloured text
// rather than a tag, so the list's rows stay light to lay out.
function medStatus(st) {
  if (st.overbetalt > 0) return ['amber', 'Overbetalt ' + fmt(st.overbetalt)];
  if (st.kontingent + Math.max(0, st.sidste) === 0) return ['grey', 'Intet kontingent'];
  if (st.aaretMangler <= 0) return ['green', 'Betalt'];
  return st.betalt > 0 ? ['amber', 'Delvis betalt'] : ['red', 'Ikke betalt'];
}

// When a member joined and left, in one cell: "15.05.2025 – 30.09.2025",
// "fra 01.01.2019", "til 31.03.2025" or nothing.
function medMedlemskab(m) {
  var a = fdate(m.start);
  var b = fdate(m.slut);
  return esc(a && b ? a + ' – ' + b : a ? 'fra ' + a : b ? 'til ' + b : '');
}

function medRowHtml(st, i) {
  var m = st.m;
  var stat = medStatus(st);
  return '<tr data-m="' + i + '" tabindex="0" class="click"><td>' + esc(m.nr) + '</td><td class="med-navn">' + esc(m.navn) + '</td><td>' +
    esc(st.type ? st.type.navn : '') + '</td><td>' + medMedlemskab(m) + '</td><td class="num">' +
    fmt(st.kontingent) + '</td><td class="num">' + (st.sidste ? fmt(st.sidste) : '') + '</td><td class="num">' + fmt(st.betalt) +
    '</td><td class="num ' + (st.aaretMangler > 0 ? 'neg' : '') + '">' + fmt(st.aaretMangler) + '</td><td class="med-status ' + stat[0] + '">' +
    esc(stat[1]) + '</td></tr>';
}

// Before the scrolling area is laid out, the rows a window of this height
// can show, and a few more.
function medFoerste() {
  // The area is as high as the window less 330 pixels (app.css).
  var h = typeof window !== 'undefined' && window.innerHeight ? window.innerHeight : 900;
  return Math.max(10, Math.min(MED_FIRST, Math.ceil((h - 330) / MED_ROW_H) + 2));
}

function medWindow(count, top, height) {
  if (!height) return [0, Math.min(count, medFoerste())];
  var a = Math.floor(top / MED_ROW_H) - MED_OVERSCAN;
  var b = Math.ceil((top + height) / MED_ROW_H) + MED_OVERSCAN;
  return [Math.max(0, a), Math.min(count, b)];
}

function medRowsHtml(shown, from, to) {
  if (!shown.length) {
    return '<tr><td colspan="9" class="empty">' + (ktListe(D, 'medlemmer').length ? 'Ingen medlemmer matcher søgningen'
      : 'Ingen medlemmer endnu – skriv dem ind med “Nyt medlem”, eller indlæs en medlemsliste') + '</td></tr>';
  }
  var parts = [];
  if (from > 0) parts.push('<tr class="med-pad" aria-hidden="true"><td colspan="9" style="height:' + from * MED_ROW_H + 'px"></td></tr>');
  for (var k = from; k < to; k++) parts.push(medRowHtml(shown[k].st, shown[k].i));
  if (to < shown.length) parts.push('<tr class="med-pad" aria-hidden="true"><td colspan="9" style="height:' + (shown.length - to) * MED_ROW_H + 'px"></td></tr>');
  return parts.join('');
}

// The members the search lets through: [{ st, i (place in the list) }].
function medFilter(list, q) {
  var pieces = String(q || '').toLowerCase().split(/\s+/).filter(Boolean);
  var out = [];
  for (var i = 0; i < list.length; i++) {
    var st = list[i];
    if (pieces.length) {
      var m = st.m;
      var s = [m.nr, m.navn, m.email, m.telefon, st.type ? st.type.navn : ''].join(' ').toLowerCase();
      if (!pieces.every(function (p) { return s.indexOf(p) >= 0; })) continue;
    }
    out.push({ st: st, i: i });
  }
  return out;
}

function medListeHtml(list, shown) {
  var sum = { k: 0, s: 0, b: 0, m: 0 };
  list.forEach(function (st) {
    sum.k += st.kontingent;
    sum.s += st.sidste;
    sum.b += st.betalt;
    sum.m += st.aaretMangler;
  });
  return '<div class="filters"><input class="in med-q" id="medQ" type="search" placeholder="Navn, nummer, e-mail eller type" ' +
    'aria-label="Søg i medlemmer" value="' + esc(medUi().q) + '"></div>' +
    '<div class="tbl-scroll med-scroll" id="medTable"><table class="tbl med-tbl"><colgroup><col class="med-c-nr"><col class="med-c-navn">' +
    '<col class="med-c-type"><col class="med-c-dato"><col class="med-c-kr"><col class="med-c-kr"><col class="med-c-kr">' +
    '<col class="med-c-kr"><col class="med-c-status"></colgroup><thead><tr><th>Nr.</th><th>Navn</th><th>Type</th>' +
    '<th>Medlemskab</th><th class="num">Kontingent</th><th class="num">Fra sidste år</th><th class="num">Betalt</th>' +
    '<th class="num">Udestående</th><th>Status</th></tr></thead><tbody id="medBody">' + medRowsHtml(shown, 0, Math.min(shown.length, medFoerste())) +
    '</tbody></table></div>' +
    '<div class="bog-sum med-sum" id="medSum"><span>' + medAntal(list.length) + '</span><span>Kontingent <b class="num">' + fmt(sum.k) +
    '</b></span><span>Fra sidste år <b class="num">' + fmt(sum.s) + '</b></span><span>Betalt <b class="num">' + fmt(sum.b) +
    '</b></span><span>Udestående <b class="num ' + (r2(sum.m) > 0 ? 'neg' : '') + '">' + fmt(sum.m) + '</b></span></div>';
}

function medBindListe(main, list) {
  var st = medUi();
  var box = main.querySelector('#medTable');
  var body = main.querySelector('#medBody');
  var cx = { shown: medFilter(list, st.q), drawn: [0, 0] };
  var draw = function (force) {
    var want = medWindow(cx.shown.length, box.scrollTop, box.clientHeight);
    if (!force && want[0] >= cx.drawn[0] && want[1] <= cx.drawn[1]) return;
    cx.drawn = medWindow(cx.shown.length, box.scrollTop, box.clientHeight + MED_OVERSCAN * MED_ROW_H);
    body.innerHTML = medRowsHtml(cx.shown, cx.drawn[0], cx.drawn[1]);
  };
  cx.drawn = [0, Math.min(cx.shown.length, medFoerste())];
  var first = body.querySelector('tr[data-m]');
  if (first) {
    var h = first.getBoundingClientRect().height;
    if (h > 0 && Math.abs(h - MED_ROW_H) > 0.5) {
      MED_ROW_H = h;
      draw(true);
    }
  }
  onScrollFrame(box, function () { draw(false); });
  main.querySelector('#medQ').oninput = function (e) {
    st.q = e.target.value;
    cx.shown = medFilter(list, st.q);
    box.scrollTop = 0;
    draw(true);
  };
  box.onkeydown = function (e) {
    var tr = e.target.closest && e.target.closest('tr[data-m]');
    if (tr && e.key === 'Enter') {
      e.preventDefault();
      tr.click();
    }
  };
}

// ---- "Mangler at betale" ----

function medManglerHtml(dato) {
  var liste = ktMangler(D, dato);
  var total = liste.reduce(function (s, st) { return s + st.mangler; }, 0);
  var info = ktBetalingsInfo(D);
  return '<div class="filters med-mangler-bar"><label class="field">Pr. dato' + datoFelt('medDato', dato, true) + '</label>' +
    '<button type="button" class="btn" data-act="print">Udskriv / PDF</button>' +
    '<button type="button" class="btn" data-act="mangler-csv">Eksportér til Excel</button></div>' +
    (!info.mobilepay && !(info.reg && info.konto) ? '<p class="banner warn no-print">Rykkerteksten nævner ingen måde at betale på: skriv foreningens ' +
      'reg.nr., kontonr. og MobilePay under <a href="#opsaetning">Opsætning</a>.</p>' : '') +
    '<section class="med-mangler">' + printHead('Mangler at betale pr. ' + fdate(dato)) +
    '<h2 class="no-print">Mangler at betale pr. ' + esc(fdate(dato)) + '</h2>' +
    (liste.length ? '<table class="tbl med-mangler-tbl"><thead><tr><th>Nr.</th><th>Navn</th><th>E-mail</th><th>Telefon</th><th>Type</th>' +
      '<th>Perioder</th><th class="num">Mangler</th><th class="no-print"></th></tr></thead><tbody>' + liste.map(function (st) {
        var aabne = st.slots.filter(function (x) { return Math.round(x.beloeb * 100) > Math.round(x.betalt * 100) && (!x.forfald || x.forfald <= dato); })
          .map(function (x) { return x.key; });
        return '<tr data-nr="' + esc(st.m.nr) + '"><td>' + esc(st.m.nr) + '</td><td>' + esc(st.m.navn) + '</td><td>' + esc(st.m.email) + '</td><td>' +
          esc(st.m.telefon) + '</td><td>' + esc(st.type ? st.type.navn : '') + '</td><td>' + esc(ktPerioderNavn(aabne)) + '</td><td class="num">' +
          fmt(st.mangler) + '</td><td class="no-print"><button type="button" class="btn small" data-rykker="' + esc(st.m.nr) + '">Rykkertekst</button></td></tr>';
      }).join('') + '<tr class="total"><td colspan="6">I alt ' + liste.length + (liste.length === 1 ? ' medlem' : ' medlemmer') +
        '</td><td class="num">' + fmt(total) + '</td><td class="no-print"></td></tr></tbody></table>'
      : '<p class="empty">Ingen medlemmer mangler at betale pr. ' + esc(fdate(dato)) + '.</p>') + '</section>';
}

async function medRykker(nr, dato) {
  var ctx = ktKontekst(D);
  var m = ktMedlemAf(ctx, nr);
  if (!m) return;
  var st = ktMedlemStatus(ctx, m, dato);
  var tekst = ktRykkerTekst(D, st);
  var p = modal({
    title: 'Rykker til ' + m.navn, ok: 'Luk', cancel: '', wide: true,
    text: m.email ? 'Til: ' + esc(m.email) : esc('Medlemmet har ingen e-mail i listen.'),
    body: '<textarea class="in med-rykker" id="medRykker" rows="14" readonly aria-label="Rykkertekst">' + esc(tekst) + '</textarea>' +
      '<p><button type="button" class="btn" id="medKopier">Kopiér teksten</button></p>',
  });
  var knap = document.getElementById('medKopier');
  if (knap) {
    knap.onclick = function () {
      var ta = document.getElementById('medRykker');
      var ok = function () { toast('Teksten er kopieret – sæt den ind i en e-mail'); };
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(tekst).then(ok, function () {
          ta.select();
          toast('Teksten er markeret – kopiér den med Ctrl+C', true);
        });
      } else {
        ta.select();
        toast('Teksten er markeret – kopiér den med Ctrl+C', true);
      }
    };
  }
  await p;
}

// ---- the agreement tab ----

function medAfstemningHtml(a) {
  return '<table class="tbl med-afstem-tbl"><thead><tr><th>Periode</th><th class="num">Bogført på kontingentkonti</th>' +
    '<th class="num">Betalt ifølge medlemslisten</th><th class="num">Forskel</th></tr></thead><tbody>' + a.rows.map(function (r) {
      return '<tr' + (r.per === 'aar' ? ' class="total"' : '') + '><td>' + esc(r.navn) + '</td><td class="num">' + fmt(r.bog) + '</td><td class="num">' +
        fmt(r.led) + '</td><td class="num' + (r.forskel !== 0 ? ' neg kt-forskel' : '') + '">' + fmt(r.forskel) + '</td></tr>';
    }).join('') + '</tbody></table>' +
    (a.stemmer ? '<p class="pos kt-stemmer">✓ Medlemslisten stemmer med bogføringen: alle kontingentposteringer er knyttet til et medlem.</p>'
      : medAfstemHtml(a, true));
}

// ---- the view ----

function medTyperTekst() {
  return ktListe(D, 'typer').map(function (t) {
    return t.navn + ' ' + fmt(t.beloeb) + ' kr. pr. ' + (KT_PERIODE[t.periode] ? KT_PERIODE[t.periode].navn.toLowerCase() : t.periode);
  }).join(' · ');
}

function viewMedlemmer(main) {
  var st = medUi();
  if (!st.dato || String(st.dato).slice(0, 4) !== String(D.settings.aar)) st.dato = medDefaultDato();
  // A list read against another year (one opened since) is read again.
  if (st.laes && st.laes.doc !== D) {
    st.laes.doc = D;
    medLaesByg(st.laes);
  }
  var medl = ktListe(D, 'medlemmer');
  var typer = ktListe(D, 'typer');
  var list = ktAarListe(D);
  var a = ktAfstemning(D);
  var fane = st.fane;
  var chips = [['liste', 'Medlemmer (' + medl.length + ')'], ['mangler', 'Mangler at betale'], ['afstemning', 'Afstemning']];
  var indhold;
  if (!typer.length && !medl.length) {
    indhold = '<div class="card"><p>Opret først foreningens kontingenttyper – fx Senior, Junior og Passiv – med beløb, hvor ofte de betales, ' +
      'og den indtægtskonto, de bogføres på. Derefter kan medlemmerne skrives ind eller indlæses fra en fil.</p>' +
      '<button type="button" class="btn primary" data-act="typer">Opret kontingenttyper</button></div>';
  } else if (fane === 'mangler') {
    indhold = '<div class="card">' + medManglerHtml(st.dato) + '</div>';
  } else if (fane === 'afstemning') {
    indhold = '<div class="card"><h2>Kontingent i medlemslisten og i bogføringen</h2>' + medAfstemningHtml(a) + '</div>';
  } else {
    indhold = medAfstemKort(a) +
      '<div class="card">' + medListeHtml(list, medFilter(list, st.q)) + '</div>';
  }
  main.innerHTML = head('Medlemmer', esc('Regnskabsår ' + D.settings.aar + ' · ' + medAntal(medl.length)) +
    (typer.length ? '<br><span class="small">' + esc(medTyperTekst()) + '</span>' : ''),
    '<button type="button" class="btn primary" data-act="ny">' + PLUS + ' Nyt medlem</button>' +
    '<button type="button" class="btn" data-act="laes">Indlæs medlemsliste…</button>' +
    '<button type="button" class="btn" data-act="typer">Kontingenttyper</button>' +
    '<button type="button" class="btn" data-act="csv">Eksportér til Excel</button>' +
    '<input type="file" id="medFil" accept=".csv,.txt,.xlsx,text/csv" hidden aria-label="Vælg medlemsliste">') +
    (st.laes ? medLaesHtml(st.laes) : '') +
    ((typer.length || medl.length) ? '<div class="filters med-faner" role="group" aria-label="Vis">' + chips.map(function (c) {
      return '<button type="button" class="chip' + (c[0] === fane ? ' on' : '') + '" data-fane="' + c[0] + '" aria-pressed="' + (c[0] === fane) + '">' +
        esc(c[1]) + '</button>';
    }).join('') + '</div>' : '') + indhold;

  if (fane === 'liste' && main.querySelector('#medTable')) medBindListe(main, list);
  main.onclick = function (e) { medKlik(main, e, list); };
  main.onchange = function (e) { medSkift(main, e); };
  main.onkeydown = function (e) {
    if (e.key === 'Enter' && e.target.id === 'medDato') {
      e.preventDefault();
      medSkift(main, { target: e.target });
    }
  };
}

function medKlik(main, e, list) {
  var st = medUi();
  var t = e.target;
  var fane = t.closest('[data-fane]');
  if (fane) {
    st.fane = fane.getAttribute('data-fane');
    route();
    return;
  }
  var tr = t.closest('tr[data-m]');
  if (tr && main.contains(tr)) {
    var x = list[+tr.getAttribute('data-m')];
    if (x) medMedlemDialog(x.m);
    return;
  }
  var ry = t.closest('[data-rykker]');
  if (ry) return medRykker(ry.getAttribute('data-rykker'), st.dato);
  var kn = t.closest('[data-knyt]');
  if (kn) return medKnytDialog(Number(kn.getAttribute('data-knyt')));
  var lo = t.closest('[data-loesn]');
  if (lo) {
    var post = Number(lo.getAttribute('data-loesn'));
    if (ktSaetLink(D, post, '', [])) {
      changed();
      okToast('Kontingentet er løsnet fra medlemmet');
      route();
    }
    return;
  }
  var idRow = t.closest('tr[data-id]');
  if (idRow && main.contains(idRow) && !t.closest('button')) {
    var p = (D.posteringer || []).filter(function (q) { return String(q.id) === idRow.getAttribute('data-id'); })[0];
    if (p) {
      ui.bog.editId = p.id;
      location.hash = '#bogforing';
    }
    return;
  }
  var act = t.closest('[data-act]');
  if (!act || !main.contains(act)) return;
  switch (act.getAttribute('data-act')) {
    case 'ny': return medMedlemDialog(null);
    case 'typer': return medTyperDialog();
    case 'laes': return main.querySelector('#medFil').click();
    case 'csv':
      return download('Medlemmer ' + D.settings.aar + '.csv', csv(ktCsvRaekker(D)));
    case 'print':
      window.dispatchEvent(new Event('beforeprint'));
      return window.print();
    case 'mangler-csv':
      return download('Mangler at betale ' + fdate(st.dato) + '.csv', csv(ktManglerRaekker(ktMangler(D, st.dato))));
    case 'laes-ok': return medLaesOk();
    case 'laes-nej':
      st.laes = null;
      return route();
  }
}

function medSkift(main, e) {
  var st = medUi();
  var t = e.target;
  if (t.id === 'medFil') {
    var f = t.files && t.files[0];
    t.value = '';
    medLaesFil(f);
  } else if (t.id === 'medDato') {
    var r = parseDato(t.value, D.settings.aar, true);
    if (r.fejl) {
      t.classList.add('bad');
      toast(r.fejl, true);
      return;
    }
    st.dato = r.iso;
    route();
    var el = document.getElementById('medDato');
    if (el) el.focus();
  } else if (t.hasAttribute && t.hasAttribute('data-laes')) {
    var l = st.laes;
    var k = t.getAttribute('data-laes');
    if (k === 'type') l.type = t.value;
    else l.map[k] = Number(t.value);
    medLaesByg(l);
    route();
  }
}

// ---- dialogs ----

// A dialog whose fields (data-mf) are followed while it is open: the
// dialog empties itself before it answers. Gives { ok, v, act }: `act` is
// the data-med-act of a button of the body that closed it.
function medDialog(o, v) {
  v = Object.assign({}, v);
  var act = null;
  var follow = function (e) {
    var k = e.target && e.target.getAttribute && e.target.getAttribute('data-mf');
    if (!k) return;
    v[k] = e.target.type === 'checkbox' ? e.target.checked : e.target.value;
  };
  var klik = function (e) {
    var b = e.target.closest && e.target.closest('[data-med-act]');
    if (!b || !document.getElementById('modal').contains(b)) return;
    act = b.getAttribute('data-med-act');
    if (closeModal) closeModal(false);
  };
  document.addEventListener('input', follow, true);
  document.addEventListener('change', follow, true);
  document.addEventListener('click', klik, true);
  var p = modal(o);
  if (o.bind) o.bind(v);
  return p.then(function (ok) {
    document.removeEventListener('input', follow, true);
    document.removeEventListener('change', follow, true);
    document.removeEventListener('click', klik, true);
    return { ok: ok, v: v, act: act };
  });
}

function medFelt(k, label, v, extra) {
  return '<label class="field med-f-' + k + '">' + esc(label) + '<input class="in' + (extra && extra.num ? ' num' : '') + '" data-mf="' + k +
    '" id="mf_' + k + '" value="' + esc(v[k]) + '"' + (extra && extra.attrs ? extra.attrs : '') + '></label>';
}

function medTypeValg(v) {
  return [['', '— ingen —']].concat(ktListe(D, 'typer').map(function (t) {
    return [t.id, t.navn + ' (' + fmt(t.beloeb) + ' kr. pr. ' + (KT_PERIODE[t.periode] || KT_PERIODE.aar).navn.toLowerCase() + ')'];
  }));
}

function medMedlemVaerdier(m) {
  if (!m) return { nr: ktNytNr(D), navn: '', email: '', telefon: '', type: (ktListe(D, 'typer')[0] || {}).id || '', start: '', slut: '', sidsteAar: '' };
  return { nr: ktTekst(m.nr), navn: ktTekst(m.navn), email: ktTekst(m.email), telefon: ktTekst(m.telefon), type: ktTekst(m.type),
    start: fdate(m.start), slut: fdate(m.slut), sidsteAar: numOr0(m.sidsteAar) ? fmt(m.sidsteAar) : '' };
}

function medBetalingerHtml(m) {
  var st = ktMedlemStatus(ktKontekst(D), m, '');
  var slots = st.slots.length ? '<table class="tbl med-slots"><thead><tr><th>Periode</th><th>Forfalder</th><th class="num">Kontingent</th>' +
    '<th class="num">Betalt</th></tr></thead><tbody>' + st.slots.map(function (s) {
      return '<tr><td>' + esc(s.key === 'forrige' ? 'Fra sidste år' : ktPeriodeNavn(s.key)) + '</td><td>' + esc(fdate(s.forfald)) + '</td><td class="num">' +
        fmt(s.beloeb) + '</td><td class="num">' + fmt(s.betalt) + '</td></tr>';
    }).join('') + '</tbody></table>' : '<p class="muted small">Medlemmet skylder intet kontingent i året.</p>';
  var bet = st.betalinger.length ? '<table class="tbl med-bet"><thead><tr><th>Bilag</th><th>Dato</th><th class="num">Beløb</th><th>Perioder</th></tr></thead><tbody>' +
    st.betalinger.map(function (b) {
      return '<tr><td>' + esc(b.p.bilag) + '</td><td>' + esc(fdate(b.p.dato)) + '</td><td class="num">' + fmt(b.oere / 100) + '</td><td>' +
        esc(ktPerioderNavn(ktLinkPerioder(b.link.perioder))) + '</td></tr>';
    }).join('') + '</tbody></table>' : '<p class="muted small">Ingen betalinger i året.</p>';
  return '<h3>Kontingent ' + esc(D.settings.aar) + '</h3>' + slots + '<h3>Betalinger</h3>' + bet +
    (st.overbetalt > 0 ? '<p class="small">Overbetalt: <b>' + fmt(st.overbetalt) + ' kr.</b></p>' : '');
}

// The member dialog: new (`m` null) or an existing member, with its
// payments, the export of its data and its removal.
async function medMedlemDialog(m, v, fejl) {
  v = v || medMedlemVaerdier(m);
  var body = (fejl ? '<p class="neg med-fejl" role="alert">' + esc(fejl.fejl) + '</p>' : '') +
    '<div class="med-form">' + medFelt('nr', 'Medlemsnr.', v) + medFelt('navn', 'Navn', v) + medFelt('email', 'E-mail', v) +
    medFelt('telefon', 'Telefon', v) +
    '<label class="field med-f-type">Kontingenttype<select class="in" data-mf="type" id="mf_type">' + sel(medTypeValg(v), v.type) + '</select></label>' +
    medFelt('start', 'Indmeldt', v, { attrs: ' placeholder="dd.mm.åååå"' }) + medFelt('slut', 'Udmeldt', v, { attrs: ' placeholder="dd.mm.åååå"' }) +
    medFelt('sidsteAar', 'Fra sidste år (kr.)', v, { num: true, attrs: ' placeholder="0,00"' }) + '</div>' +
    (m ? medBetalingerHtml(m) + '<p class="med-extra"><button type="button" class="btn" data-med-act="data">Eksportér medlemmets data</button> ' +
      '<button type="button" class="btn danger" data-med-act="fjern">Fjern medlem…</button></p>' : '');
  var r = await medDialog({
    title: m ? 'Medlem ' + m.nr + ' · ' + m.navn : 'Nyt medlem', body: body, ok: 'Gem', wide: true,
    bind: function () {
      // A refused answer opens the dialog again at the field to mend.
      var el = fejl && document.getElementById('mf_' + fejl.felt);
      if (el) {
        el.classList.add('bad');
        setTimeout(function () { if (el.isConnected) el.focus(); }, 0);
      }
    },
  }, v);
  if (r.act === 'data' && m) {
    download('Medlem ' + m.nr + ' ' + m.navn + '.csv', csv(ktMedlemData(D, m)));
    return;
  }
  if (r.act === 'fjern' && m) return medFjern(m);
  if (!r.ok) return;
  var laest = ktLaesMedlem(D, r.v, m);
  if (laest.fejl) return medMedlemDialog(m, r.v, laest);
  var gemt = ktGemMedlem(D, m, laest.m);
  changed();
  okToast(m ? 'Medlem ' + gemt.nr + ' er gemt' : 'Medlem ' + gemt.nr + ' er oprettet');
  route();
}

async function medFjern(m) {
  var n = (ktKontekst(D).perMedlem.get(ktNrNoegle(m.nr)) || []).length;
  var ja = await modal({
    title: 'Fjern medlem?', ok: 'Fjern', danger: true,
    text: esc('Medlem ' + m.nr + ' · ' + m.navn + ' fjernes fra listen med navn, e-mail og telefon. ' +
      (n ? 'Medlemmets ' + n + (n === 1 ? ' betaling bliver' : ' betalinger bliver') + ' stående i bogføringen under medlemsnummeret. ' : '') +
      'I ændringerne står kun, at medlem ' + m.nr + ' er fjernet.'),
  });
  if (!ja) return;
  ktFjernMedlem(D, m);
  changed();
  okToast('Medlem ' + m.nr + ' er fjernet');
  route();
}

// The fee types: each row one type, and an empty row for a new one.
async function medTyperDialog(v, fejl) {
  var typer = ktListe(D, 'typer');
  var indt = sortedAccts().filter(function (a) { return a.gruppe !== 'BAL' && a.type === 'Indtægt'; });
  var std = indt.filter(function (a) { return /kontingent/i.test(a.navn); })[0] || indt[0];
  if (!v) {
    v = {};
    typer.forEach(function (t) {
      v['navn:' + t.id] = t.navn;
      v['beloeb:' + t.id] = fmt(t.beloeb);
      v['periode:' + t.id] = t.periode;
      v['konto:' + t.id] = t.konto;
    });
    v['navn:'] = typer.length ? '' : 'Senior';
    v['beloeb:'] = '';
    v['periode:'] = 'aar';
    v['konto:'] = std ? String(std.nr) : '';
  }
  var perioder = Object.keys(KT_PERIODE).map(function (k) { return [k, KT_PERIODE[k].navn]; });
  var konti = indt.map(function (a) { return [String(a.nr), acctLabel(a)]; });
  var row = function (id) {
    var f = function (k) { return k + ':' + id; };
    return '<tr><td><input class="in" data-mf="' + f('navn') + '" value="' + esc(v[f('navn')]) + '" aria-label="Navn"' +
      (id ? '' : ' placeholder="Ny type, fx Junior"') + '></td>' +
      '<td><input class="in num" data-mf="' + f('beloeb') + '" value="' + esc(v[f('beloeb')]) + '" aria-label="Beløb" placeholder="0,00"></td>' +
      '<td><select class="in" data-mf="' + f('periode') + '" aria-label="Betales pr.">' + sel(perioder, v[f('periode')]) + '</select></td>' +
      '<td><select class="in" data-mf="' + f('konto') + '" aria-label="Bogføres på">' + sel([['', '— vælg —']].concat(konti), v[f('konto')]) + '</select></td></tr>';
  };
  var body = (fejl ? '<p class="neg med-fejl" role="alert">' + esc(fejl) + '</p>' : '') +
    '<table class="tbl med-typer"><thead><tr><th>Navn</th><th class="num">Beløb (kr.)</th><th>Betales pr.</th><th>Bogføres på</th></tr></thead><tbody>' +
    typer.map(function (t) { return row(t.id); }).join('') + row('') + '</tbody></table>' +
    '<p class="small muted">Beløbet er for én periode: et kvartalskontingent på 150,00 kr. giver 600,00 kr. for et helt år. ' +
    'Et medlem betaler for de perioder, det er medlem i.</p>';
  var r = await medDialog({ title: 'Kontingenttyper', body: body, ok: 'Gem', wide: true }, v);
  if (!r.ok) return;
  var nye = [];
  var ids = typer.map(function (t) { return t.id; }).concat(['']);
  for (var i = 0; i < ids.length; i++) {
    var id = ids[i];
    var val = { id: id, navn: r.v['navn:' + id], beloeb: r.v['beloeb:' + id], periode: r.v['periode:' + id], konto: r.v['konto:' + id] };
    if (!id && !ktTekst(val.navn).trim() && !ktTekst(val.beloeb).trim()) continue;
    var t = ktLaesType(D, val);
    if (t.fejl) return medTyperDialog(r.v, t.fejl);
    nye.push(t.t);
  }
  nye.forEach(function (t) { ktGemType(D, t); });
  changed();
  okToast('Kontingenttyperne er gemt');
  route();
}

// The periods a payment can be linked to: last year's debt and the periods
// of the member's type, as check boxes (those in `valgte` ticked).
function medPeriodeBokse(m, valgte) {
  var ctx = ktKontekst(D);
  var keys = [];
  if (numOr0(m.sidsteAar) > 0) keys.push(String(ctx.aar - 1));
  var t = ktTypeAf(ctx, m.type);
  if (t) ktPerioder(ctx.aar, t.periode).forEach(function (p) { if (ktMedlemI(m, p.fra, p.til)) keys.push(p.key); });
  if (!keys.length) return '<p class="small muted">Medlemmet skylder intet kontingent i året.</p>';
  return '<fieldset class="med-perioder"><legend>Betalingen dækker</legend>' + keys.map(function (k) {
    return '<label class="ops-check"><input type="checkbox" data-periode="' + esc(k) + '"' + (valgte.indexOf(k) >= 0 ? ' checked' : '') + '> ' +
      esc(/^\d{4}$/.test(k) && Number(k) < ctx.aar ? 'Fra sidste år (' + k + ')' : ktPeriodeNavn(k)) + '</label>';
  }).join('') + '</fieldset>';
}

// Links a posting on a fee account to a member: the member picked by name
// or number, the periods suggested from the amount and open to change.
async function medKnytDialog(postId) {
  var ctx = ktKontekst(D);
  var r = ktPostAf(ctx, postId);
  if (!r) return;
  var link = ctx.perPost.get(postId);
  var valg = { medlem: link ? ktTekst(link.medlem) : '', perioder: link ? ktLinkPerioder(link.perioder) : [] };
  var p = modal({
    title: 'Knyt bilag ' + r.p.bilag + ' til et medlem', ok: 'Knyt', wide: true,
    text: esc(fdate(r.p.dato) + ' · ' + (r.p.tekst || '') + ' · ' + fmt(r.c.V) + ' kr.'),
    body: '<label class="field">Medlem<span class="combo"><input class="in" id="medKnytM" placeholder="Navn eller medlemsnummer" aria-label="Medlem"></span></label>' +
      '<div id="medKnytP"></div>',
  });
  var input = document.getElementById('medKnytM');
  var boks = document.getElementById('medKnytP');
  var visPerioder = function () {
    var m = ktMedlemAf(ktKontekst(D), valg.medlem);
    boks.innerHTML = m ? medPeriodeBokse(m, valg.perioder) : '';
  };
  var combo = makeCombo(input, ktComboItems, valg.medlem, function (v) {
    valg.medlem = v;
    var m = ktMedlemAf(ktKontekst(D), v);
    valg.perioder = m ? ktForeslaaPerioder(ktKontekst(D), m, r.c.V, [], postId) : [];
    visPerioder();
  }, { ingen: 'Ingen medlemmer matcher' });
  // The dialog takes Enter for its OK before the field sees it; while the
  // list is open, Enter picks the member there instead.
  var enter = function (e) {
    if (e.key !== 'Enter' || e.target !== input || !combo.open) return;
    var el = input.parentNode.querySelector('.combo-item.on') || input.parentNode.querySelector('.combo-item.def');
    if (!el) return;
    e.stopPropagation();
    e.preventDefault();
    el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  };
  window.addEventListener('keydown', enter, true);
  p.then(function () { window.removeEventListener('keydown', enter, true); });
  visPerioder();
  boks.addEventListener('change', function (e) {
    var k = e.target.getAttribute && e.target.getAttribute('data-periode');
    if (!k) return;
    valg.perioder = valg.perioder.filter(function (x) { return x !== k; });
    if (e.target.checked) valg.perioder.push(k);
  });
  var ok = await p;
  if (!ok) return;
  if (!ktMedlemAf(ktKontekst(D), valg.medlem)) {
    toast('Vælg et medlem fra listen.', true);
    return;
  }
  var orden = ktPerioderOrden(valg.perioder);
  if (ktSaetLink(D, postId, valg.medlem, orden)) {
    changed();
    okToast('Bilag ' + r.p.bilag + ' er knyttet til medlem ' + valg.medlem);
  }
  route();
}

// Period keys in time order, last year's first.
function ktPerioderOrden(keys) {
  return keys.slice().sort(function (a, b) {
    var x = ktPeriode(a);
    var y = ktPeriode(b);
    return (x ? x.fra : '') < (y ? y.fra : '') ? -1 : (x ? x.fra : '') > (y ? y.fra : '') ? 1 : 0;
  });
}

// The members as the combobox lists them: number and name, grouped by type.
function ktComboItems() {
  var ctx = ktKontekst(D);
  return ktListe(D, 'medlemmer').filter(function (m) { return m; }).map(function (m) {
    var t = ktTypeAf(ctx, m.type);
    var nr = ktTekst(m.nr);
    var navn = ktTekst(m.navn);
    return { value: nr, label: nr + ' · ' + navn, nr: nr, navn: navn, gruppe: t ? ktTekst(t.navn) : 'Uden type',
      search: (nr + ' ' + navn + ' ' + (t ? t.navn : '')).toLowerCase() };
  });
}

// ---- a member list from a file ----

async function medLaesFil(file) {
  if (!file) return;
  try {
    var reply = await impSend(file);
    var tbl = (reply && Array.isArray(reply.raekker) ? reply.raekker : []).map(function (r) {
      return Array.isArray(r) ? r.map(function (c) { return c == null ? '' : String(c); }) : [];
    });
    var k = ktData(D) || {};
    var l = { fil: file.name || '', rows: tbl, map: ktKolonner(tbl, k.kolonner), type: (ktListe(D, 'typer')[0] || {}).id || '', doc: D };
    medLaesByg(l);
    medUi().laes = l;
    if (viewKey() === 'medlemmer') route();
  } catch (e) {
    toast(e && e.message ? e.message : String(e), true);
  }
}

function medLaesByg(l) {
  l.lines = l.map.navn < 0 && l.map.fornavn < 0 && l.map.efternavn < 0 ? [] : ktLaesListe(D, l.rows, l.map, l.type);
  l.antal = { ny: 0, ret: 0, ens: 0, fejl: 0 };
  l.lines.forEach(function (x) { l.antal[x.status]++; });
}

var MED_LAES_STATUS = { ny: ['Ny', 'green'], ret: ['Ændres', 'amber'], ens: ['Uændret', 'grey'], fejl: ['Fejl', 'red'] };
var MED_LAES_FELTER = [['nr', 'Medlemsnr.'], ['navn', 'Navn'], ['fornavn', 'Fornavn'], ['efternavn', 'Efternavn'], ['email', 'E-mail'],
  ['telefon', 'Telefon'], ['type', 'Kontingenttype'], ['start', 'Indmeldt'], ['slut', 'Udmeldt']];

function medLaesHtml(l) {
  var ncol = 0;
  l.rows.forEach(function (r) { if (r.length > ncol) ncol = r.length; });
  var cols = [[-1, '— ingen —']];
  for (var c = 0; c < ncol; c++) cols.push([c, (l.map.hdr >= 0 && l.rows[l.map.hdr][c] ? l.rows[l.map.hdr][c] : 'Kolonne ' + (c + 1))]);
  var hdrs = [[-1, 'Række 1 (ingen overskrift)']];
  for (var r = 0; r < l.rows.length && r < 15; r++) hdrs.push([r, 'Efter række ' + (r + 1) + ': ' + l.rows[r].filter(Boolean).slice(0, 3).join(' · ').slice(0, 40)]);
  var vis = l.lines.slice(0, 200);
  var ok = l.antal.ny + l.antal.ret;
  return '<div class="card med-laes no-print"><h2>Medlemsliste fra ' + esc(l.fil) + ' <span class="muted small">· ' + l.rows.length + ' rækker</span></h2>' +
    '<div class="imp-pickers">' + MED_LAES_FELTER.map(function (f) {
      return '<label class="field">' + esc(f[1]) + '<select class="in" data-laes="' + f[0] + '">' + sel(cols, l.map[f[0]]) + '</select></label>';
    }).join('') +
    '<label class="field">Første datarække<select class="in" data-laes="hdr">' + sel(hdrs, l.map.hdr) + '</select></label>' +
    '<label class="field">Kontingenttype, når filen ikke nævner en kendt<select class="in" data-laes="type">' +
    sel([['', '— ingen —']].concat(ktListe(D, 'typer').map(function (t) { return [t.id, t.navn]; })), l.type) + '</select></label></div>' +
    '<p class="med-laes-sum">' + esc(l.antal.ny + ' nye · ' + l.antal.ret + ' ændres · ' + l.antal.ens + ' uændrede · ' + l.antal.fejl + ' med fejl') +
    (!l.lines.length ? ' · <span class="neg">Vælg kolonnen med medlemmernes navne.</span>' : '') + '</p>' +
    (vis.length ? '<div class="tbl-scroll"><table class="tbl med-laes-tbl"><thead><tr><th>Nr.</th><th>Navn</th><th>E-mail</th><th>Telefon</th><th>Type</th>' +
      '<th>Indmeldt</th><th>Udmeldt</th><th>Status</th></tr></thead><tbody>' + vis.map(function (x) {
        var s = MED_LAES_STATUS[x.status];
        var t = ktListe(D, 'typer').filter(function (y) { return y.id === x.v.type; })[0];
        return '<tr><td>' + esc(x.v.nr) + '</td><td>' + esc(x.v.navn) + '</td><td>' + esc(x.v.email) + '</td><td>' + esc(x.v.telefon) + '</td><td>' +
          esc(t ? t.navn : x.typeNavn) + '</td><td>' + esc(x.v.start) + '</td><td>' + esc(x.v.slut) + '</td><td><span class="tag ' + s[1] + '">' + esc(s[0]) +
          '</span>' + (x.fejl ? ' <span class="small neg">' + esc(x.fejl) + '</span>' : '') + '</td></tr>';
      }).join('') + '</tbody></table></div>' + (l.lines.length > vis.length ? '<p class="small muted">og ' + (l.lines.length - vis.length) + ' rækker mere.</p>' : '') : '') +
    '<div class="med-laes-knap"><button type="button" class="btn primary" data-act="laes-ok"' + (ok ? '' : ' disabled') + '>Indlæs ' + ok +
    ' medlemmer</button> <button type="button" class="btn" data-act="laes-nej">Annuller</button></div></div>';
}

function medLaesOk() {
  var st = medUi();
  var l = st.laes;
  if (!l) return;
  var r = ktIndlaesListe(D, l.rows, l.map, l.lines, l.fil);
  st.laes = null;
  st.fane = 'liste';
  changed();
  okToast(r.ny + ' nye medlemmer er indlæst' + (r.ret ? ', ' + r.ret + ' er ændret' : ''));
  route();
}

// ---- the journal's member picker ----

// The field after the account's: shown for an account some fee type is
// booked on, while the year has members.
function ktBogFeltHtml() {
  return '<label class="field bog-medlem" id="bMedlemF" hidden>Medlem<span class="combo"><input class="in" id="bMedlem" ' +
    'placeholder="Navn eller medlemsnummer" aria-label="Medlem"></span><span class="small muted bog-medlem-info" id="bMedlemInfo"></span></label>';
}

function ktBogBind(x) {
  var f = x.form && x.form.querySelector('#bMedlem');
  if (!f) return;
  var link = x.edit ? ktKontekst(D).perPost.get(x.edit.id) : null;
  x.medlemF = x.form.querySelector('#bMedlemF');
  x.medlemInfo = x.form.querySelector('#bMedlemInfo');
  x.medlem = makeCombo(f, ktComboItems, link ? ktTekst(link.medlem) : '', function (v, item, byEnter) {
    ktBogInfo(x);
    if (byEnter) {
      var b = x.form.querySelector('button[type="submit"]');
      if (b) b.focus();
    }
  }, { ingen: 'Ingen medlemmer matcher' });
  ktBogVis(x);
  x.fBel.addEventListener('input', function () { ktBogInfo(x); });
}

// Shows or hides the member field as the account now stands.
function ktBogVis(x) {
  if (!x.medlemF) return;
  var vis = !!(x.konto && ktErKontingentKonto(D, x.konto.value)) && ktListe(D, 'medlemmer').length > 0;
  x.medlemF.hidden = !vis;
  ktBogInfo(x);
}

// The periods the payment will pay, under the field.
function ktBogPerioder(x, m) {
  var bel = parseAmtStrict(x.fBel.value);
  if (isNaN(bel)) return null;
  var ctx = ktKontekst(D);
  var link = x.edit ? ctx.perPost.get(x.edit.id) : null;
  if (link && ktNrNoegle(link.medlem) === ktNrNoegle(m.nr) && r2(bel) === r2(numOr0(x.edit.beloeb))) return ktLinkPerioder(link.perioder);
  return ktForeslaaPerioder(ctx, m, bel, [], x.edit ? x.edit.id : undefined);
}

function ktBogInfo(x) {
  if (!x.medlemInfo) return;
  var m = x.medlem && !x.medlemF.hidden ? ktMedlemAf(ktKontekst(D), x.medlem.value) : null;
  var p = m ? ktBogPerioder(x, m) : null;
  x.medlemInfo.textContent = !m ? '' : p === null ? '' : p.length ? 'Dækker ' + ktPerioderNavn(p) : 'Intet udestående – betalingen er en overbetaling';
}

// Why the member field cannot be booked, or ''.
function ktBogFejl(x) {
  if (!x.medlem || x.medlemF.hidden) return '';
  var typed = x.form.querySelector('#bMedlem').value.trim();
  if (!x.medlem.value) return typed ? 'Vælg et medlem fra listen, eller tøm feltet.' : '';
  return ktMedlemAf(ktKontekst(D), x.medlem.value) ? '' : 'Vælg et medlem fra listen, eller tøm feltet.';
}

// After booking or correcting `post`: its link follows the member field.
function ktBogGem(x, post) {
  if (!x.medlem) return;
  var ctx = ktKontekst(D);
  var fee = ktErKontingentKonto(D, post.konto);
  var m = fee && !x.medlemF.hidden ? ktMedlemAf(ctx, x.medlem.value) : null;
  if (!m) {
    ktSaetLink(D, post.id, '', []);
    return;
  }
  var link = ctx.perPost.get(post.id);
  var same = link && ktNrNoegle(link.medlem) === ktNrNoegle(m.nr) && x.edit && r2(numOr0(post.beloeb)) === r2(numOr0(x.foerBeloeb));
  var perioder = same ? ktLinkPerioder(link.perioder) : ktForeslaaPerioder(ctx, m, post.beloeb, [], post.id);
  ktSaetLink(D, post.id, m.nr, perioder);
}

// ---- the bank import's member line ----

// Under a line's text: "Kontingent · Jens Hansen · 2025", to be confirmed
// with one click, or confirmed already.
function ktImpHtml(l) {
  if (!l.kt) return '';
  return '<div class="imp-kt' + (l.kt.ok ? ' ok' : '') + '"><span class="imp-kt-tekst" title="' + esc(ktImportTekst(l.kt)) + '">' +
    esc(ktImportTekst(l.kt)) + '</span>' +
    (l.kt.ok ? ' <span class="tag green">Bekræftet</span>' : ' <button type="button" class="btn link imp-kt-ok" data-kt="ok">Bekræft</button>') +
    ' <button type="button" class="btn link imp-kt-nej" data-kt="nej" aria-label="' + esc('Knyt ikke til ' + l.kt.navn) + '">✕</button></div>';
}

// A click on a line's member: confirm it, or drop it.
function ktImpKlik(l, hvad) {
  if (!l.kt) return;
  if (hvad === 'ok') {
    l.kt.ok = true;
    l.kt.valgt = true;
  } else {
    delete l.kt;
    l.ktAfvist = true;
  }
}

// The overview's way to the agreement opens the members view on it.
if (typeof document !== 'undefined') {
  document.addEventListener('click', function (e) {
    if (e.target && e.target.closest && e.target.closest('[data-kt-afstem]')) medUi().fane = 'afstemning';
  }, true);
}

// ---- a member ledger shown when its script arrives ----

// The overview may have been drawn before this script came: its notice is
// filled in now.
(function () {
  if (typeof document === 'undefined' || typeof D === 'undefined' || !D) return;
  var el = document.getElementById('obKontingent');
  if (el && !el.innerHTML) el.innerHTML = ktOverblikHtml(D);
})();

if (typeof VIEWS !== 'undefined') VIEWS.medlemmer = viewMedlemmer;
