// Budget: an expected yearly amount per income and expense account, held in
// D.budget as positive numbers, compared with what is booked.
'use strict';

// Booked amount of an account as a positive figure for income and expense
// alike, with the opening amount when the months include January.
function budgetFakt(a, months) {
  months = months || perMonths('aar');
  var v = acctValue(a.nr, months);
  if (months.indexOf(1) >= 0) v += Number(a.startsaldo) || 0;
  return a.type === 'Udgift' ? -v : v;
}

// Months of the accounting year that have passed by the local clock.
function budgetElapsed(aar, now) {
  now = now || new Date();
  var cur = now.getFullYear();
  if (aar < cur) return 12;
  if (aar > cur) return 0;
  return now.getMonth() + 1;
}

// Absolute value to the nearest 100 kroner, half a hundred going up. The
// amount is first taken to whole øre so that float noise (1249.9999999 for
// 1250) cannot decide the rounding.
function budgetRund100(v) {
  return Math.floor(r2(Math.abs(Number(v) || 0)) / 100 + 0.5) * 100;
}

function budgetKonto(a) {
  return a && a.gruppe !== 'BAL' && (a.type === 'Indtægt' || a.type === 'Udgift');
}

// Figures to take over from another year's document `doc`: its budget
// (kilde "budget") or its booked result per account (kilde "faktisk"),
// computed with the open year's chart. Returns account number -> amount, only
// for accounts of the open chart and only non-zero whole hundreds.
function budgetHentTal(doc, kilde) {
  var fig = {};
  if (kilde === 'budget') {
    var b = doc && doc.budget && typeof doc.budget === 'object' ? doc.budget : {};
    Object.keys(b).forEach(function (nr) { fig[nr] = Number(b[nr]) || 0; });
  } else {
    ((doc && doc.posteringer) || []).forEach(function (p) {
      var c = calc(p);
      var a = c.a;
      if (!budgetKonto(a)) return;
      fig[a.nr] = (fig[a.nr] || 0) + (a.type === 'Udgift' ? -c.W : c.W);
    });
  }
  var out = {};
  Object.keys(fig).forEach(function (nr) {
    var v = budgetRund100(fig[nr]);
    if (v !== 0 && acct(nr)) out[nr] = v;
  });
  return out;
}

// Whether another year's document holds any non-zero budget amount.
function budgetHarBudget(doc) {
  var b = doc && doc.budget && typeof doc.budget === 'object' ? doc.budget : {};
  return Object.keys(b).some(function (k) { return Number(b[k]) ? true : false; });
}

// What a budget field's text stores: a positive amount with two decimals, 0
// for "remove", or NaN when the text is no amount.
function budgetInput(text) {
  var t = String(text == null ? '' : text).trim();
  if (t === '') return 0;
  var v = parseAmtStrict(t);
  if (!isFinite(v)) return NaN;
  return r2(Math.abs(v));
}

// ---- markup

function budBar(p, indt) {
  var ok = isFinite(p);
  var rp = ok ? Math.round(p) : 0;
  var cls = indt ? (rp >= 100 ? ' green' : '') : (rp > 100 ? ' red' : '');
  var w = ok ? Math.max(0, Math.min(100, p)) : 0;
  return '<div class="bud-bar"><div class="bud-track"><div class="bud-fill' + cls + '" style="width:' + r2(w) + '%"></div></div>' +
    '<span class="bud-pct">' + (ok ? fmt0(p) + ' %' : '') + '</span></div>';
}

function budDev(d, indt) {
  var dr = r2(d);
  var good = indt ? dr >= 0 : dr <= 0;
  var txt = fmt0(d);
  if (dr > 0 && txt !== '0') txt = '+' + txt;
  return '<td class="num ' + (good ? 'pos' : 'neg') + '">' + txt + '</td>';
}

function budAccounts(type) {
  return sortedAccts().filter(function (a) { return budgetKonto(a) && a.type === type; });
}

function budTable(type) {
  var indt = type === 'Indtægt';
  var accts = budAccounts(type);
  var title = indt ? 'Indtægter' : 'Udgifter';
  var res = { b: 0, f: 0, html: '' };
  if (!accts.length) {
    res.html = '<div class="card"><h2>' + title + '</h2><div class="empty">' +
      (indt ? 'Ingen indtægtskonti i kontoplanen' : 'Ingen udgiftskonti i kontoplanen') + '</div></div>';
    return res;
  }
  var body = accts.map(function (a) {
    var b = Number(D.budget[a.nr]) || 0;
    var f = budgetFakt(a);
    var d = f - b;
    res.b += b;
    res.f += f;
    var blank = b === 0 && r2(f) === 0;
    return '<tr><td>' + esc(a.nr) + '</td><td>' + esc(a.navn) + '</td>' +
      '<td class="num"><input class="in num bud-in" data-nr="' + esc(a.nr) + '" value="' + (b ? esc(fmt0(b)) : '') +
      '" placeholder="0" inputmode="decimal" autocomplete="off" aria-label="' + esc('Budget ' + a.nr + ' ' + a.navn) + '"></td>' +
      '<td class="num">' + fmt0(f) + '</td>' +
      (blank ? '<td class="num"></td>' : budDev(d, indt)) +
      '<td>' + (b ? budBar(f / b * 100, indt) : '') + '</td></tr>';
  }).join('');
  res.html = '<div class="card"><h2>' + title + '</h2><div class="tbl-scroll"><table class="tbl bud-tbl"><thead><tr>' +
    '<th>Konto</th><th>Navn</th><th class="num">Budget</th><th class="num">Faktisk</th><th class="num">Afvigelse</th><th>' +
    (indt ? 'Opnået' : 'Forbrugt') + '</th></tr></thead><tbody>' + body +
    '<tr class="total"><td colspan="2">' + (indt ? 'Indtægter i alt' : 'Udgifter i alt') + '</td><td class="num">' + fmt0(res.b) +
    '</td><td class="num">' + fmt0(res.f) + '</td>' + budDev(res.f - res.b, indt) + '<td>' +
    (res.b ? budBar(res.f / res.b * 100, indt) : '') + '</td></tr></tbody></table></div></div>';
  return res;
}

function budKpi(cap, fig, hint, cls) {
  return '<div class="kpi"><div class="cap">' + esc(cap) + '</div><div class="fig' + (cls ? ' ' + cls : '') + '">' +
    esc(fig) + '</div><div class="hint">' + esc(hint) + '</div></div>';
}

function budPct(f, b) {
  return b ? fmt0(f / b * 100) + ' %' : '–';
}

function budOutput(prevKnown) {
  var aar = D.settings.aar;
  var inc = budTable('Indtægt'), exp = budTable('Udgift');
  var any = Object.keys(D.budget).some(function (k) { return Number(D.budget[k]) ? true : false; });
  var br = inc.b - exp.b, fr = inc.f - exp.f;
  return printHead('Budget ' + aar) +
    (any ? '' : '<div class="banner no-print">Skriv det forventede beløb for året ud for hver konto. Tallene gemmes automatisk' +
      (prevKnown ? ', eller hent dem fra ' + esc(aar - 1) + ' med knappen øverst' : '') + '.</div>') +
    '<div class="kpis">' +
      budKpi('Budgetteret resultat', fmt0(br) + ' kr.', 'indtægter − udgifter', sgn(br)) +
      budKpi('Faktisk resultat', fmt0(fr) + ' kr.', 'bogført indtil nu', sgn(fr)) +
      budKpi('Indtægter', budPct(inc.f, inc.b), fmt0(inc.f) + ' af ' + fmt0(inc.b) + ' kr.') +
      budKpi('Udgifter', budPct(exp.f, exp.b), fmt0(exp.f) + ' af ' + fmt0(exp.b) + ' kr.') +
    '</div>' + inc.html + exp.html;
}

function budCsv() {
  var rowsOut = [['Konto', 'Navn', 'Type', 'Budget', 'Faktisk', 'Afvigelse']];
  (D.konti || []).forEach(function (a) {
    if (!budgetKonto(a)) return;
    var b = Number(D.budget[a.nr]) || 0;
    var f = budgetFakt(a);
    rowsOut.push([a.nr, a.navn, a.type, b, f, f - b]);
  });
  return csv(rowsOut);
}

// ---- fetching from the year before

function budChoice(val, title, sub, checked, disabled) {
  return '<label class="bud-choice' + (disabled ? ' disabled' : '') + '"><input type="radio" name="budKilde" value="' + val + '"' +
    (checked ? ' checked' : '') + (disabled ? ' disabled' : '') + '><span><b>' + esc(title) + '</b><span class="small muted">' +
    esc(sub) + '</span></span></label>';
}

function budHent(prev, redraw) {
  api('/api/data?aar=' + prev).then(function (doc) {
    var har = budgetHarBudget(doc);
    var kilde = har ? 'budget' : 'faktisk';
    var body = '<div class="bud-choices">' +
      budChoice('budget', 'Budgettet for ' + prev, har ? 'Samme budget som sidste år' : 'Der er ikke lavet et budget for ' + prev, har, !har) +
      budChoice('faktisk', 'Det faktiske regnskab for ' + prev, 'Sidste års tal, rundet til nærmeste 100 kr.', !har, false) +
      '</div><p class="small muted">Beløb du allerede har skrevet i ' + esc(D.settings.aar) + '-budgettet bliver overskrevet.</p>';
    // The dialog empties itself before it answers, so the choice is followed
    // while it is open.
    var follow = function (e) {
      if (e.target && e.target.name === 'budKilde' && e.target.checked) kilde = e.target.value;
    };
    document.addEventListener('change', follow);
    return modal({ title: 'Hent tal fra ' + prev, body: body, ok: 'Hent tal', cancel: 'Annuller', wide: true }).then(function (ok) {
      document.removeEventListener('change', follow);
      if (!ok) return;
      var tal = budgetHentTal(doc, kilde);
      Object.keys(tal).forEach(function (nr) { D.budget[nr] = tal[nr]; });
      changed();
      redraw();
      okToast('Tal fra ' + prev + ' er hentet');
    });
  }, function (e) {
    toast(e && e.message ? e.message : String(e), true);
  });
}

// ---- the view

if (typeof VIEWS !== 'undefined') VIEWS.budget = function (main) {
  if (D.settings.budget !== true) {
    // replace, so that Back does not land on the switched-off view again
    location.replace('#overblik');
    return;
  }
  if (!D.budget || typeof D.budget !== 'object' || Array.isArray(D.budget)) D.budget = {};
  var aar = D.settings.aar;
  var prev = aar - 1;
  var prevKnown = ((INFO && INFO.years) || []).some(function (y) { return Number(y) === prev; });
  var el = budgetElapsed(aar);
  var sub = 'Budget mod faktisk bogført' + (el >= 1 && el <= 11 ? ' · ' + el + ' af 12 måneder er gået' : '');
  main.innerHTML = head('Budget ' + aar, esc(sub),
    (prevKnown ? '<button class="btn" data-act="hent">Hent fra ' + esc(prev) + '…</button>' : '') +
    '<button class="btn" data-act="csv">Eksportér til Excel</button>' +
    '<button class="btn" data-act="print">Udskriv / PDF</button>') +
    '<div id="budOut">' + budOutput(prevKnown) + '</div>';

  var out = document.getElementById('budOut');
  var fields = function () { return Array.prototype.slice.call(out.querySelectorAll('input.bud-in')); };
  var redrawPending = false;

  // Draws the output again and gives the focus back to the budget field of
  // the account whose field has it. Text typed into that field since it got
  // the focus comes along, caret and all, so a quick typist loses nothing.
  var redraw = function () {
    redrawPending = false;
    if (!main.contains(out)) return; // another view has been drawn meanwhile
    var act = document.activeElement;
    var keep = act && act.classList && act.classList.contains('bud-in') && out.contains(act)
      ? { nr: act.getAttribute('data-nr'), value: act.value, from: act.selectionStart, to: act.selectionEnd } : null;
    out.innerHTML = budOutput(prevKnown);
    if (!keep) return;
    var f = fields().filter(function (x) { return x.getAttribute('data-nr') === keep.nr; })[0];
    if (!f) return;
    f.focus();
    if (f.value !== keep.value) {
      f.value = keep.value;
      f.setSelectionRange(keep.from, keep.to);
    }
  };
  // A commit mostly happens as the focus moves on (Enter, Tab, a click on the
  // next field). Drawing after that move lets the focus land first; drawing
  // at once would replace the field that is about to receive it.
  var later = function () {
    if (redrawPending) return;
    redrawPending = true;
    setTimeout(redraw, 0);
  };

  // Commits a field's text. Safe to call more than once: a text that says
  // what is stored changes nothing.
  var commit = function (inp) {
    var nr = inp.getAttribute('data-nr');
    var old = Number(D.budget[nr]) || 0;
    var v = budgetInput(inp.value);
    if (isNaN(v)) {
      toast('Ugyldigt beløb', true);
      inp.value = old ? fmt0(old) : '';
      return;
    }
    inp.value = v ? fmt0(v) : '';
    if (v === old && (v !== 0 || !(nr in D.budget))) return;
    if (v) D.budget[nr] = v; else delete D.budget[nr];
    changed();
    later();
  };

  // Leaving a field commits it; this also covers the text that a redraw
  // carried over, which a change event would not report.
  out.addEventListener('focusout', function (e) {
    var t = e.target;
    if (t.classList && t.classList.contains('bud-in') && t.isConnected) commit(t);
  });
  // Chromium has no onfocusin property (main.onfocusin would never run), so
  // this listener sits on the output block too and goes with the view.
  out.addEventListener('focusin', function (e) {
    var t = e.target;
    if (t.classList && t.classList.contains('bud-in')) t.select();
  });
  main.onkeydown = function (e) {
    var t = e.target;
    if (e.key !== 'Enter' || !t.classList || !t.classList.contains('bud-in')) return;
    e.preventDefault();
    var all = fields();
    var i = all.indexOf(t);
    if (i < all.length - 1) all[i + 1].focus(); // leaving the field commits it
    else commit(t);
  };
  main.onmousedown = function (e) {
    var t = e.target;
    if (!t.classList || !t.classList.contains('bud-in') || document.activeElement === t) return;
    e.preventDefault();
    t.focus();
    t.select();
  };
  main.onclick = function (e) {
    var b = e.target.closest('[data-act]');
    if (!b || !main.contains(b)) return;
    var act = b.getAttribute('data-act');
    if (act === 'csv') download('Budget ' + aar + '.csv', budCsv());
    else if (act === 'print') window.print();
    else if (act === 'hent') budHent(prev, redraw);
  };
};
