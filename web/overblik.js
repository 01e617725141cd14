// Dashboard ("Overblik"): the year at a glance. Reads the document only; the
// one action is opening a posting in the journal.
'use strict';

// Net result of a period with the opening amounts, over every account outside
// BAL (also those in groups the income statement does not show).
function netto(per) {
  var months = perMonths(per);
  var withStart = months.indexOf(1) >= 0;
  var sum = 0;
  (D.konti || []).forEach(function (a) {
    if (a.gruppe === 'BAL') return;
    sum += acctValue(a.nr, months);
    if (withStart) sum += Number(a.startsaldo) || 0;
  });
  return sum;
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
function obSeneste(list, n) {
  return list.slice().sort(function (x, y) {
    var a = x.p.dato || '', b = y.p.dato || '';
    if (a !== b) {
      if (!a) return 1;
      if (!b) return -1;
      return a < b ? 1 : -1;
    }
    return (Number(y.p.bilag) || 0) - (Number(x.p.bilag) || 0);
  }).slice(0, n);
}

function obKpi(cap, fig, hint, cls) {
  return '<div class="kpi"><div class="cap">' + esc(cap) + '</div><div class="fig' + (cls ? ' ' + cls : '') + '">' +
    fig + '</div><div class="hint">' + esc(hint) + '</div></div>';
}

// The frame defines VIEWS; Node tests load this file without it.
if (typeof VIEWS !== 'undefined') VIEWS.overblik = function (main) {
  var s = D.settings || {};
  var t = totals(perMonths('aar'));
  var all = rows();
  var dated = all.filter(function (r) { return r.p.dato; }).length;
  var lik = D.likvide || [];
  var likSum = 0;
  var likRows = lik.map(function (l) {
    var v = likvidSaldo(l.navn);
    likSum += v;
    return '<tr><td>' + esc(l.navn) + '</td><td class="num ' + sgn(v) + '">' + fmt(v) + '</td></tr>';
  }).join('');

  var mt = perMonths('aar').map(function (m) { return totals([m]); });
  var last = all.reduce(function (mx, r) { return Math.max(mx, r.c.m || 0); }, 0);

  var groupRows = SECTIONS.map(function (sec) {
    var g = grp(sec.id);
    var v = 0;
    (D.konti || []).forEach(function (a) {
      if (a.gruppe !== sec.id) return;
      v += acctValue(a.nr, perMonths('aar')) + (Number(a.startsaldo) || 0);
    });
    return '<tr><td>' + esc(g ? g.navn : sec.id) + '</td><td class="num ' + sgn(v) + '">' + fmt(v) + '</td></tr>';
  }).join('');
  var net = netto('aar');

  var latest = obSeneste(all, 8).map(function (r) {
    var a = acct(r.p.konto);
    return '<tr class="click" tabindex="0" data-id="' + esc(r.p.id) + '"><td class="num">' + esc(r.p.bilag) + '</td><td>' + esc(fdate(r.p.dato)) +
      '</td><td>' + esc(a ? acctLabel(a) : r.p.konto) + '</td><td>' + esc(r.p.tekst) + '</td><td class="num ' + sgn(r.c.V) + '">' +
      fmt(r.c.V) + '</td></tr>';
  }).join('');

  main.innerHTML =
    head('Overblik', esc(s.forening) + ' · regnskabsår ' + esc(s.aar), '<a class="btn primary" href="#bogforing">' + PLUS + ' Ny postering</a>') +
    '<div class="kpis">' +
      obKpi('Indtægter', fmt0(t.S) + ' kr.', dated + ' posteringer i alt') +
      obKpi('Udgifter', fmt0(t.R) + ' kr.', 'ekskl. balancekonti') +
      obKpi('Resultat', fmt0(t.W) + ' kr.', 'indtægter − udgifter', sgn(t.W)) +
      obKpi('Likvide beholdninger', fmt0(likSum) + ' kr.', lik.map(function (l) { return l.navn; }).join(', ')) +
    '</div>' +
    '<div class="grid2 wide-left ob-row">' +
      '<div class="card ob-chart"><h2>Indtægter og udgifter pr. måned</h2>' + barChart(mt, last) +
        '<div class="ob-legend"><span><i style="background:#16a34a"></i>Indtægter</span><span><i style="background:#ef4444"></i>Udgifter</span>' +
        '<span><i style="background:#2563eb"></i>Akkumuleret resultat</span></div></div>' +
      '<div class="card ob-groups"><h2>Resultat pr. gruppe</h2><table class="tbl"><tbody>' + groupRows +
        '<tr class="total"><td>Nettoresultat</td><td class="num ' + sgn(net) + '">' + fmt(net) + '</td></tr></tbody></table></div>' +
    '</div>' +
    '<div class="grid2 wide-left ob-row">' +
      '<div class="card ob-latest"><h2>Seneste posteringer</h2>' + (latest
        ? '<table class="tbl"><thead><tr><th class="num">Bilag</th><th>Dato</th><th>Konto</th><th>Tekst</th><th class="num">Beløb</th></tr></thead><tbody>' +
          latest + '</tbody></table>'
        : '<div class="empty">Ingen posteringer endnu</div>') + '</div>' +
      '<div class="card ob-lik"><h2>Likvide beholdninger</h2><table class="tbl"><tbody>' + likRows +
        '<tr class="total"><td>I alt</td><td class="num ' + sgn(likSum) + '">' + fmt(likSum) + '</td></tr></tbody></table></div>' +
    '</div>';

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
