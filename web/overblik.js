// Dashboard ("Overblik"): the year at a glance. Reads the document only; the
// one action is opening a posting in the journal.
'use strict';

// Net result of a period with the opening amounts, over every account outside
// BAL (also those in groups the income statement does not show).
// `values` is acctValues of the period's months when the caller has it.
function netto(per, values) {
  var months = perMonths(per);
  var withStart = months.indexOf(1) >= 0;
  var vals = values || acctValues(months);
  var sum = 0;
  (D.konti || []).forEach(function (a) {
    if (a.gruppe === 'BAL') return;
    sum += vals.get(String(a.nr)) || 0;
    if (withStart) sum += Number(a.startsaldo) || 0;
  });
  return sum;
}

// The overview's "Indtægter i alt" is the income of every income account
// of the year (interest and extraordinary income too) without opening
// amounts; the income statement's line of that name is the group
// "Indtægter" alone: its income less what was booked on it as expense, with
// its opening amounts. What lies between them is told in the same words on
// both. `t` is { alle (the overview's figure), omsS and omsR (income and
// expense of the year on the group's accounts) }; the result is null when
// the two agree to the øre, else { gruppe (the group's name), alle, oms (the
// statement's line), tekst ("med … kr. indtægter uden for gruppen …, uden
// … kr. startsaldi i gruppen …") }.
function indtaegtForskel(t) {
  var g = grp('OMS');
  var navn = g && g.navn ? g.navn : 'OMS';
  var primo = 0;
  (D.konti || []).forEach(function (a) {
    if (a && a.gruppe === 'OMS') primo += numOr0(a.startsaldo);
  });
  var andre = r2(t.alle - t.omsS);
  var udg = r2(t.omsR);
  primo = r2(primo);
  var i = ' i gruppen ' + navn;
  var med = andre ? 'med ' + fmt(andre) + ' kr. indtægter uden for gruppen ' + navn : '';
  var uden = [primo ? fmt(primo) + ' kr. startsaldi' + i : '', udg ? fmt(udg) + ' kr. udgifter' + i : '']
    .filter(Boolean).join(' og ');
  if (!med && !uden) return null;
  return {
    gruppe: navn, alle: t.alle, oms: t.omsS - t.omsR + primo,
    tekst: [med, uden ? 'uden ' + uden : ''].filter(Boolean).join(', '),
  };
}

// ---- chart geometry (pure, so the scale rules are testable without a page)

var OB_CHART = { w: 720, h: 260, left: 54, right: 10, top: 12, bottom: 28 };
OB_CHART.pw = OB_CHART.w - OB_CHART.left - OB_CHART.right; // 656
OB_CHART.ph = OB_CHART.h - OB_CHART.top - OB_CHART.bottom; // 220

// Rounds a positive value up to a whole multiple of its leading power of ten
// (2345 -> 3000, 45000 -> 50000). The small tolerance keeps float noise such
// as 7.000000000000001 from pushing a value to the next step.
function chartRoundUp(v) {
  if (!(v > 0)) return 0;
  var p = Math.pow(10, Math.floor(Math.log10(v)));
  return Math.ceil(v / p - 1e-9) * p;
}

// Scale of the chart from the monthly totals: { top, bottom }.
function chartScale(mt) {
  var max = 1, min = 0, cum = 0;
  mt.forEach(function (t) {
    cum += t.W;
    max = Math.max(max, t.S, t.R, cum);
    min = Math.min(min, cum);
  });
  return {
    top: Math.max(1000, chartRoundUp(max)),
    bottom: min < 0 ? -chartRoundUp(-min) : 0,
  };
}

function chartLabel(v, span) {
  return span >= 4000 ? fmt0(v / 1000) + 'k' : fmt0(v);
}

// Everything the picture needs, in picture units. `mt` is the twelve monthly
// totals (January first), `last` the largest month of any posting.
function chartGeom(mt, last) {
  var sc = chartScale(mt);
  var span = sc.top - sc.bottom;
  var y = function (v) { return OB_CHART.top + OB_CHART.ph - (v - sc.bottom) / span * OB_CHART.ph; };
  var slot = OB_CHART.pw / 12;
  var bw = Math.min(16, 0.3 * slot);
  var zero = y(0);
  var grid = [];
  for (var i = 0; i <= 4; i++) {
    var v = sc.bottom + span * i / 4;
    grid.push({ v: v, y: y(v), label: chartLabel(v, span) });
  }
  var months = [], points = [], cum = 0;
  var end = Math.max(1, Math.min(12, last || 0));
  for (var m = 1; m <= 12; m++) {
    var t = mt[m - 1];
    var cx = OB_CHART.left + slot * (m - 1) + slot / 2;
    var bar = function (val, x) {
      // A negative month (refunds above the income) has no bar at all.
      if (!(val > 0)) return null;
      var top = y(val);
      return { x: x, y: top, w: bw, h: zero - top, v: val };
    };
    months.push({
      m: m,
      cx: cx,
      abbr: MDR[m - 1].slice(0, 3),
      inc: bar(t.S, cx - 1 - bw),
      exp: bar(t.R, cx + 1),
    });
    cum += t.W;
    if (m <= end) points.push({ m: m, x: cx, y: y(cum), v: cum });
  }
  return { top: sc.top, bottom: sc.bottom, zero: zero, slot: slot, bw: bw, grid: grid, months: months, points: points };
}

function obN(v) { return String(Math.round(v * 100) / 100); }

// The monthly chart as SVG markup: viewBox 720 x 260, scaled to the card by CSS.
function barChart(mt, last) {
  var g = chartGeom(mt, last);
  var x0 = OB_CHART.left, x1 = OB_CHART.left + OB_CHART.pw;
  var out = ['<svg class="chart" viewBox="0 0 720 260" preserveAspectRatio="xMidYMid meet" role="img" aria-label="Indtægter og udgifter pr. måned">'];
  g.grid.forEach(function (l) {
    out.push('<line x1="' + x0 + '" x2="' + x1 + '" y1="' + obN(l.y) + '" y2="' + obN(l.y) + '" stroke="#eef2f7" stroke-width="1"/>');
    out.push('<text x="' + (x0 - 8) + '" y="' + obN(l.y + 4) + '" text-anchor="end" font-size="11" fill="#64748b">' + esc(l.label) + '</text>');
  });
  g.months.forEach(function (mo) {
    var name = MDR[mo.m - 1];
    [[mo.inc, '#16a34a', 'indtægter'], [mo.exp, '#ef4444', 'udgifter']].forEach(function (b) {
      if (!b[0]) return;
      var r = b[0];
      out.push('<rect x="' + obN(r.x) + '" y="' + obN(r.y) + '" width="' + obN(r.w) + '" height="' + obN(r.h) +
        '" rx="3" ry="3" fill="' + b[1] + '"><title>' + esc(name + ': ' + b[2] + ' ' + fmt(r.v) + ' kr.') + '</title></rect>');
    });
    out.push('<text x="' + obN(mo.cx) + '" y="' + (OB_CHART.h - 8) + '" text-anchor="middle" font-size="11" fill="#64748b">' + esc(mo.abbr) + '</text>');
  });
  out.push('<polyline fill="none" stroke="#2563eb" stroke-width="2.5" stroke-linejoin="round" points="' +
    g.points.map(function (p) { return obN(p.x) + ',' + obN(p.y); }).join(' ') + '"/>');
  g.points.forEach(function (p) {
    out.push('<circle cx="' + obN(p.x) + '" cy="' + obN(p.y) + '" r="3.5" fill="#fff" stroke="#2563eb" stroke-width="2"><title>' +
      esc('Akkumuleret ' + MDR[p.m - 1] + ': ' + fmt(p.v) + ' kr.') + '</title></circle>');
  });
  out.push('</svg>');
  return out.join('');
}

// ---- the view

// The eight latest postings: newest date first (undated last), then the
// highest voucher number.
// Whether posting p comes before posting q among the latest postings:
// newest date first (undated last), then the highest voucher number.
function obFoer(p, q) {
  var a = p.dato || '', b = q.dato || '';
  if (a !== b) {
    if (!a) return false;
    if (!b) return true;
    return a > b;
  }
  return (Number(p.bilag) || 0) > (Number(q.bilag) || 0);
}

// Every figure of the view, from one pass over the postings of `doc`. The
// pass refills one object with each posting's derived values instead of
// making the journal's rows: on a year's first view the browser has compiled
// little yet, and two thousand new rows cost more than all the sums; only
// the sums the view shows are added. Each sum
// is added in the postings' order, so the figures equal those of totals,
// likvidSaldo and acctValue over rows() exactly:
//   t      income S, expenses R and result W of the year (months 1 to 12),
//          as totals gives them
//   mt     the same of each month, January first
//   vals   Map: account number as text -> movement over the year
//   lik    Map: liquid account name -> balance at the end of the year
//   dated  postings with a date; last: the largest month of any posting
//   latest the eight latest postings as rows { p, c }, newest first; equal
//          ones in the journal's order, as a stable sort gives them
//   oms    { alle, omsS, omsR } for indtaegtForskel
function obTal(doc) {
  var ps = Array.isArray(doc.posteringer) ? doc.posteringer : [];
  var idx = acctIndex(doc.konti);
  // Sums in plain numbers and arrays while the loop runs: objects whose
  // fields change from whole to fractional numbers slow a cold loop down.
  var tS = 0, tR = 0, tW = 0, omsS = 0, omsR = 0;
  var mS = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
  var mR = mS.slice();
  var mW = mS.slice();
  var vals = new Map();
  var lik = new Map();
  (Array.isArray(doc.likvide) ? doc.likvide : []).forEach(function (l) {
    if (l && !lik.has(l.navn)) lik.set(l.navn, numOr0(l.startsaldo));
  });
  var NONE = {};
  var c = blankDerived();
  var dated = 0, last = 0, top = [];
  for (var i = 0; i < ps.length; i++) {
    var p = ps[i];
    if (p === null || typeof p !== 'object') p = NONE;
    var k = p.konto;
    var key = typeof k === 'string' ? k : String(k);
    derive(p, k == null ? undefined : idx.get(key), c);
    var cm = c.m;
    if (cm >= 1 && cm <= 12 && cm % 1 === 0) {
      tS += c.S;
      tR += c.R;
      tW += c.W;
      mS[cm - 1] += c.S;
      mR[cm - 1] += c.R;
      mW[cm - 1] += c.W;
      if (c.a !== null && c.a.gruppe === 'OMS') {
        omsS += c.S;
        omsR += c.R;
      }
      var v = vals.get(key);
      vals.set(key, (v === undefined ? 0 : v) + (c.bal ? c.V : c.W));
    }
    if (cm <= 12) {
      var ls = lik.get(p.modkonto);
      if (ls !== undefined) lik.set(p.modkonto, ls + c.V);
      // A transfer's receiving account gets what the paying one gave.
      if (c.til !== null) {
        var lt = lik.get(c.til);
        if (lt !== undefined) lik.set(c.til, lt - c.V);
      }
    }
    if (p.dato) dated++;
    if (cm > last) last = cm;
    // The eight latest so far, newest first; a posting goes after every one
    // it does not come before.
    if (top.length < 8 || obFoer(p, top[top.length - 1])) {
      var at = top.length;
      while (at > 0 && obFoer(p, top[at - 1])) at--;
      top.splice(at, 0, p);
      if (top.length > 8) top.pop();
    }
  }
  var mt = [];
  for (var m = 0; m < 12; m++) mt.push({ S: mS[m], R: mR[m], W: mW[m] });
  var latest = top.map(function (q) {
    var kq = q.konto;
    return { p: q, c: derive(q, kq == null ? undefined : idx.get(String(kq)), blankDerived()) };
  });
  return { t: { S: tS, R: tR, W: tW }, mt: mt, vals: vals, lik: lik, dated: dated, last: last, latest: latest,
    oms: { alle: tS, omsS: omsS, omsR: omsR } };
}

// ---- the figures of a saved year, remembered

// The figures follow from the year file's text alone (and from the code that
// works them out). A year opened as it was last saved in this browser, the
// usual first view of a day, is shown with the figures worked out then
// instead of working every posting out again while the treasurer waits. They
// are kept in localStorage per data folder and year, for one version of the
// year file (its length and hash, as the host names it) and one version of
// the code; anything else is worked out anew.
var OB_LS = 'kivo-overblik:';
var obKodeId = null;

// The code's version: the host names its build of the web files; without
// one (an older host, a test), a hash of the functions the figures come from.
function obKode() {
  if (obKodeId === null && typeof INFO !== 'undefined' && INFO && typeof INFO.webVersion === 'string' && INFO.webVersion) {
    obKodeId = 'web.' + INFO.webVersion;
  }
  if (obKodeId === null) {
    var src = [obTal, derive, acctFacts, acctIndex, blankDerived, month, obFoer, numOr0].map(String).join('\n');
    var h = 0x811c9dc5;
    for (var i = 0; i < src.length; i++) h = Math.imul(h ^ src.charCodeAt(i), 16777619);
    obKodeId = (h >>> 0).toString(36) + '.' + src.length;
  }
  return obKodeId;
}

// Where the figures of `doc` are kept, and under which version of the year
// file; null when `doc` is not the open year exactly as last read or saved.
function obHusk(doc) {
  if (typeof D === 'undefined' || doc !== D || typeof dirty === 'undefined' || dirty || !gemtVersion) return null;
  return { noegle: OB_LS + ((typeof INFO !== 'undefined' && INFO && INFO.dataDir) || '') + '|' + doc.settings.aar, v: gemtVersion };
}

// obTal's figures as text, and back; the latest postings by their place in
// the list (a read-back that does not fit is no figures at all).
function obTalTekst(tal, doc) {
  var ps = doc.posteringer;
  return JSON.stringify({
    t: tal.t, mt: tal.mt, vals: Array.from(tal.vals), lik: Array.from(tal.lik), dated: tal.dated, last: tal.last, oms: tal.oms,
    latest: tal.latest.map(function (r) { return [ps.indexOf(r.p), r.p.id]; }),
  });
}

function obTalFraTekst(tekst, doc) {
  var x = JSON.parse(tekst);
  var ps = Array.isArray(doc.posteringer) ? doc.posteringer : [];
  var idx = acctIndex(doc.konti);
  var latest = [];
  for (var i = 0; i < x.latest.length; i++) {
    var p = ps[x.latest[i][0]];
    if (!p || p.id !== x.latest[i][1]) return null;
    latest.push({ p: p, c: derive(p, p.konto == null ? undefined : idx.get(String(p.konto)), blankDerived()) });
  }
  return { t: x.t, mt: x.mt, vals: new Map(x.vals), lik: new Map(x.lik), dated: x.dated, last: x.last, latest: latest, oms: x.oms };
}

// The overview's figures of `doc`: remembered ones when they are for this
// very year file, else worked out (and remembered when they can be).
function obTalAf(doc) {
  var h = obHusk(doc);
  if (h) {
    try {
      var kept = JSON.parse(localStorage.getItem(h.noegle) || 'null');
      if (kept && kept.v === h.v && kept.k === obKode()) {
        var tal = obTalFraTekst(kept.tal, doc);
        if (tal) return tal;
      }
    } catch (e) { /* no storage, or no figures in it */ }
  }
  var nye = obTal(doc);
  // Remembered once the view is drawn: the treasurer waits for the view,
  // not for the memory.
  if (h) setTimeout(function () { if (D === doc && !dirty && gemtVersion === h.v) obGemTal(h, nye, doc); }, 0);
  return nye;
}

function obGemTal(h, tal, doc) {
  try {
    localStorage.setItem(h.noegle, JSON.stringify({ v: h.v, k: obKode(), tal: obTalTekst(tal, doc) }));
  } catch (e) { /* full, or switched off */ }
}

// When the page goes, the figures of the year as it was last saved are
// kept for the next start, unless they are kept already.
function obHuskVedAfslutning() {
  if (typeof D === 'undefined' || !D) return;
  var h = obHusk(D);
  if (!h) return;
  try {
    var kept = JSON.parse(localStorage.getItem(h.noegle) || 'null');
    if (kept && kept.v === h.v && kept.k === obKode()) return;
  } catch (e) { /* worked out below */ }
  obGemTal(h, obTal(D), D);
}

function obKpi(cap, fig, hint, cls) {
  return '<div class="kpi"><div class="cap">' + esc(cap) + '</div><div class="fig' + (cls ? ' ' + cls : '') + '">' +
    fig + '</div><div class="hint">' + esc(hint) + '</div></div>';
}

// The notice of the overview and the statements when the year changed after
// its newest auditor package; '' otherwise.
function revisorpakkeBanner(doc) {
  var f = revisorpakkeForaeldet(doc);
  if (!f) return '';
  return '<div class="banner warn rev-aeldre no-print"><b>Revisorpakken er ældre end seneste ændring.</b> ' +
    'Pakken er lavet ' + esc(aendringTid(f.pakke)) + ', regnskabet er ændret ' + esc(aendringTid(f.aendring)) +
    '. Lav en ny revisorpakke, før den sendes.</div>';
}

// The second folder for backups as the host reports it in /api/info
// ({ sti, findes }), or null when none is set (an older host says nothing
// of it).
function backupMappe(info) {
  var m = info && info.backupMappe;
  return m && typeof m === 'object' && typeof m.sti === 'string' && m.sti !== '' ? m : null;
}

// The overview's notice when the second folder for backups is missing (a
// USB stick taken out): work goes on, the backups stay in the data folder.
function backupMappeBanner(info) {
  var m = backupMappe(info);
  if (!m || m.findes !== false) return '';
  return '<div class="banner warn ob-backupmappe no-print" role="status"><b>Den ekstra backupmappe findes ikke.</b> ' +
    'Mappen <code>' + esc(m.sti) + '</code> kan ikke findes (er USB-nøglen sat i?), så der kopieres ikke sikkerhedskopier dertil. ' +
    'De gemmes stadig i datamappen. Vælg en anden mappe under Opsætning, hvis den er flyttet.</div>';
}

// Asks the host again whether the second folder is there (a stick may have
// been taken out or put in since the start) and redraws the notice in
// `main` when the answer changed and the overview is still shown.
function obTjekBackupMappe(main) {
  if (typeof api !== 'function' || !backupMappe(INFO)) return;
  api('/api/info').then(function (info) {
    if (!INFO || !info || typeof info !== 'object') return;
    var foer = backupMappeBanner(INFO);
    INFO.backupMappe = info.backupMappe === undefined ? null : info.backupMappe;
    var nu = backupMappeBanner(INFO);
    if (nu === foer || !main.isConnected || !main.querySelector('.kpis')) return;
    var el = main.querySelector('.ob-backupmappe');
    if (el) el.outerHTML = nu;
    else main.querySelector('.kpis').insertAdjacentHTML('beforebegin', nu);
  }, function () {});
}

// The frame defines VIEWS; Node tests load this file without it.
if (typeof VIEWS !== 'undefined') VIEWS.overblik = function (main) {
  var s = D.settings || {};
  var tal = obTalAf(D);
  var t = tal.t;
  var vals = tal.vals;
  var lik = D.likvide || [];
  var likSum = 0;
  var likRows = lik.map(function (l) {
    var v = tal.lik.get(l.navn);
    likSum += v;
    // The bank's word beside the books', once the late scripts are there.
    var afst = typeof afstemStatusHtml === 'function' ? afstemStatusHtml(l.navn) : '';
    return '<tr><td>' + esc(l.navn) + (afst ? '<div class="small">' + afst + '</div>' : '') + '</td><td class="num ' + sgn(v) + '">' + fmt(v) + '</td></tr>';
  }).join('');

  var groupRows = SECTIONS.map(function (sec) {
    var g = grp(sec.id);
    var v = 0;
    (D.konti || []).forEach(function (a) {
      if (a.gruppe !== sec.id) return;
      v += (vals.get(String(a.nr)) || 0) + (Number(a.startsaldo) || 0);
    });
    return '<tr><td>' + esc(g ? g.navn : sec.id) + '</td><td class="num ' + sgn(v) + '">' + fmt(v) + '</td></tr>';
  }).join('');
  var net = netto('aar', vals);
  var forskel = indtaegtForskel(tal.oms);

  var latest = tal.latest.map(function (r) {
    var a = r.c.a;
    return '<tr class="click" tabindex="0" data-id="' + esc(r.p.id) + '"><td class="num">' + esc(r.p.bilag) + '</td><td>' + esc(fdate(r.p.dato)) +
      '</td><td>' + esc(a || r.c.til !== null ? posteringKontoTekst(r.p, r.c) : r.p.konto) + '</td><td>' + esc(r.p.tekst) + '</td><td class="num ' + sgn(r.c.V) + '">' +
      fmt(r.c.V) + '</td></tr>';
  }).join('');

  main.innerHTML =
    head('Overblik', esc(s.forening) + ' · regnskabsår ' + esc(s.aar), '<a class="btn primary" href="#bogforing">' + PLUS + ' Ny postering</a>') +
    revisorpakkeBanner(D) + backupMappeBanner(INFO) +
    // The members' fees against the books, once the members' script is there.
    '<div id="obKontingent">' + (typeof ktOverblikHtml === 'function' ? ktOverblikHtml(D) : '') + '</div>' +
    '<div class="kpis">' +
      // All income and all expense accounts, interest and extraordinary
      // items too; the group card beside the chart splits the same year by
      // the sections of the income statement, opening amounts included.
      obKpi('Indtægter i alt', fmt0(t.S) + ' kr.', (forskel ? 'alle indtægtskonti, ' + forskel.tekst
        : 'som i resultatopgørelsen') + ' · ' + tal.dated + ' posteringer') +
      obKpi('Udgifter i alt', fmt0(t.R) + ' kr.', 'alle udgiftskonti, også gebyrer og renter · ekskl. balancekonti') +
      obKpi('Resultat', fmt0(t.W) + ' kr.', 'indtægter i alt − udgifter i alt', sgn(t.W)) +
      obKpi('Likvide beholdninger', fmt0(likSum) + ' kr.', lik.map(function (l) { return l.navn; }).join(', ')) +
    '</div>' +
    '<div class="grid2 wide-left ob-row">' +
      '<div class="card ob-chart"><h2>Indtægter og udgifter pr. måned</h2>' + barChart(tal.mt, tal.last) +
        '<div class="ob-legend"><span><i style="background:#16a34a"></i>Indtægter</span><span><i style="background:#ef4444"></i>Udgifter</span>' +
        '<span><i style="background:#2563eb"></i>Akkumuleret resultat</span></div></div>' +
      '<div class="card ob-groups"><h2>Resultat pr. gruppe</h2><table class="tbl"><tbody>' + groupRows +
        '<tr class="total"><td>Nettoresultat</td><td class="num ' + sgn(net) + '">' + fmt(net) + '</td></tr></tbody></table>' +
        '<p class="small muted ob-note">Grupperne i resultatopgørelsen, hver med sine indtægter og udgifter og med primosaldi.</p></div>' +
    '</div>' +
    '<div class="grid2 wide-left ob-row">' +
      '<div class="card ob-latest"><h2>Seneste posteringer</h2>' + (latest
        ? '<table class="tbl"><thead><tr><th class="num">Bilag</th><th>Dato</th><th>Konto</th><th>Tekst</th><th class="num">Beløb</th></tr></thead><tbody>' +
          latest + '</tbody></table>'
        : '<div class="empty">Ingen posteringer endnu</div>') + '</div>' +
      '<div class="card ob-lik"><h2>Likvide beholdninger</h2><table class="tbl"><tbody>' + likRows +
        '<tr class="total"><td>I alt</td><td class="num ' + sgn(likSum) + '">' + fmt(likSum) + '</td></tr></tbody></table></div>' +
    '</div>';

  obTjekBackupMappe(main);

  main.onclick = function (e) {
    var tr = e.target.closest('tr[data-id]');
    if (!tr || !main.contains(tr)) return;
    // The stored id itself, so the journal finds the posting by identity.
    var id = tr.getAttribute('data-id');
    var p = (D.posteringer || []).filter(function (x) { return String(x.id) === id; })[0];
    if (!p) return;
    ui.bog.editId = p.id;
    location.hash = '#bogforing';
  };
  // Enter on a latest posting opens it, as a click does.
  main.onkeydown = function (e) {
    if (e.key === 'Enter' && e.target.matches && e.target.matches('tr[data-id]')) {
      e.preventDefault();
      e.target.click();
    }
  };
};
