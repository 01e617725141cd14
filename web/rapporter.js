// Reports that change nothing: the account card, the income statement with
// the balance, and the VAT return. The figures come from plain functions
// (kontokortData, resultatLinjer, balanceTal, momsTal) that need no page, so
// they can be checked in Node; the views only turn them into markup.

function sumOf(list, f) {
  var s = 0;
  for (var i = 0; i < list.length; i++) s += f(list[i]);
  return s;
}

function monthsUpTo(last) {
  var m = [];
  for (var i = 1; i <= last; i++) m.push(i);
  return m;
}

// ---------------------------------------------------------------------------
// Account card

// Everything the account card shows for a chosen combobox value (an account
// number, or "L:" and a liquid account's name) and a period key. Null when
// nothing is chosen or the account is no longer in the chart (renumbered or
// deleted since it was chosen).
function kontokortData(valg, per) {
  valg = valg == null ? '' : String(valg);
  if (!valg) return null;
  var months = perMonths(per);
  var first = Math.min.apply(null, months);
  var inPer = {};
  months.forEach(function (m) { inPer[m] = true; });
  var list = rows();
  var lik = valg.indexOf('L:') === 0;
  var opening, titel, a = null, lines = [];
  if (lik) {
    var navn = valg.slice(2);
    var l = likvidAf(D, navn);
    titel = navn;
    opening = l ? numOr0(l.startsaldo) : 0;
    list.forEach(function (r) {
      var v = likvidBevaegelse(r.p, r.c, navn);
      if (r.p.modkonto !== navn && r.c.til !== navn) return;
      if (r.c.m < first) opening += v;
      else if (inPer[r.c.m]) lines.push({ p: r.p, modpost: kontokortModpost(r, navn), beloeb: v });
    });
  } else {
    a = acct(valg);
    if (!a) return null;
    var bal = a.gruppe === 'BAL';
    var nr = String(a.nr);
    titel = acctLabel(a);
    opening = numOr0(a.startsaldo);
    list.forEach(function (r) {
      if (String(r.p.konto) !== nr) return;
      var v = bal ? r.c.V : r.c.W;
      if (r.c.m < first) opening += v;
      else if (inPer[r.c.m]) lines.push({ p: r.p, modpost: r.p.modkonto == null ? '' : String(r.p.modkonto), beloeb: v });
    });
  }
  lines.sort(function (x, y) {
    var dx = x.p.dato == null ? '' : String(x.p.dato), dy = y.p.dato == null ? '' : String(y.p.dato);
    if (dx !== dy) return dx < dy ? -1 : 1;
    return numOr0(x.p.bilag) - numOr0(y.p.bilag);
  });
  // A balance account reads on the side it stands on at the period's end,
  // as in the balance; the side is worked out from its own sign first.
  var side = '';
  if (!lik && a.gruppe === 'BAL') {
    side = balanceSide(a, opening + sumOf(lines, function (ln) { return ln.beloeb; }));
    opening = paaSide(side, opening);
    lines.forEach(function (ln) { ln.beloeb = paaSide(side, ln.beloeb); });
  }
  var saldo = opening, sum = 0;
  lines.forEach(function (ln) {
    saldo += ln.beloeb;
    sum += ln.beloeb;
    ln.saldo = saldo;
  });
  return {
    lik: lik, titel: titel, side: side, per: per, perNavn: perName(per),
    kolonne: lik ? 'Konto' : 'Modkonto',
    primo: opening, linjer: lines, bevaegelse: sum, ultimo: saldo,
  };
}

// The fourth column of a liquid account's card: the posting's account, or
// for a transfer the other liquid account and which way the money went.
function kontokortModpost(r, navn) {
  if (r.c.til === null) return acctLabel(r.c.a);
  return r.p.modkonto === navn ? overfoerselTekst(r.c.til) : 'Overførsel fra ' + (r.p.modkonto == null ? '' : String(r.p.modkonto));
}

function kontokortFilnavn(k) {
  return 'Kontokort ' + k.titel + ' ' + D.settings.aar + '.csv';
}

function kontokortCsv(k) {
  var out = [['Dato', 'Bilag', 'Tekst', 'Modpost', 'Beløb', 'Saldo']];
  k.linjer.forEach(function (ln) {
    out.push([fdate(ln.p.dato), ln.p.bilag == null ? '' : String(ln.p.bilag), ln.p.tekst == null ? '' : String(ln.p.tekst),
      ln.modpost, ln.beloeb, ln.saldo]);
  });
  return csv(out);
}

function kontokortHtml(k) {
  if (!k) return '<p class="empty">Vælg en konto for at se kontokortet</p>';
  var body = '<tr class="kk-primo"><td colspan="5">Primo saldo</td><td class="num">' + fmt(k.primo) + '</td></tr>';
  if (!k.linjer.length) {
    body += '<tr><td colspan="6" class="empty">Ingen posteringer i perioden</td></tr>';
  }
  k.linjer.forEach(function (ln) {
    body += '<tr><td>' + esc(fdate(ln.p.dato)) + '</td><td>' + esc(ln.p.bilag) + '</td><td>' + esc(ln.p.tekst) +
      '</td><td>' + esc(ln.modpost) + '</td><td class="num ' + sgn(ln.beloeb) + '">' + fmt(ln.beloeb) +
      '</td><td class="num">' + fmt(ln.saldo) + '</td></tr>';
  });
  return printHead('Kontokort') +
    '<h2 class="rep-title">' + esc(k.titel) + ' <span class="muted">' + (k.side ? esc('(' + k.side.toLowerCase() + ') ') : '') +
    '· ' + esc(k.perNavn + ' ' + D.settings.aar) + '</span></h2>' +
    '<table class="tbl kk-tbl"><thead><tr><th>Dato</th><th>Bilag</th><th>Tekst</th><th>' + k.kolonne +
    '</th><th class="num">Beløb</th><th class="num">Saldo</th></tr></thead><tbody>' + body + '</tbody>' +
    '<tfoot><tr class="total"><td colspan="4">' + k.linjer.length + ' posteringer · bevægelse i perioden</td>' +
    '<td class="num ' + sgn(k.bevaegelse) + '">' + fmt(k.bevaegelse) + '</td><td class="num">' + fmt(k.ultimo) +
    '</td></tr></tfoot></table>';
}

// Whether a remembered choice still names something in the chart: after a
// renumbering, renaming or deletion the card starts over with the prompt.
function kontokortValgFindes(valg) {
  if (String(valg).indexOf('L:') === 0) {
    var navn = String(valg).slice(2);
    return !!likvidAf(D, navn);
  }
  return !!acct(valg);
}

function viewKontokort(main) {
  if (ui.kk.konto && !kontokortValgFindes(ui.kk.konto)) ui.kk.konto = '';
  main.innerHTML = head('Kontokort', 'Alle posteringer på én konto med løbende saldo',
    '<button class="btn" data-act="csv">Eksportér</button><button class="btn" data-act="print">Udskriv / PDF</button>') +
    '<section class="card">' +
    // Not a <label> around the combobox: a click on its list would be passed on
    // to the input and open the list again.
    '<div class="filters kk-filters"><div class="kk-field"><label for="kkKonto">Konto</label>' +
    '<div class="kk-combo"><input class="in" id="kkKonto" placeholder="Vælg konto eller likvid konto"></div></div>' +
    '<div class="kk-field"><label for="kkPer">Periode</label>' + perSelect('kkPer', ui.kk.per) + '</div></div>' +
    '<div id="kkOut"></div></section>';
  var out = main.querySelector('#kkOut');
  var draw = function () { out.innerHTML = kontokortHtml(kontokortData(ui.kk.konto, ui.kk.per)); };
  makeCombo(main.querySelector('#kkKonto'), function () { return comboItems(true); }, ui.kk.konto, function (v) {
    ui.kk.konto = v;
    draw();
  });
  draw();
  main.onchange = function (e) {
    if (e.target.id !== 'kkPer') return;
    ui.kk.per = e.target.value;
    draw();
  };
  main.onclick = function (e) {
    var b = e.target.closest && e.target.closest('button[data-act]');
    if (!b) return;
    if (b.dataset.act === 'print') window.print();
    else if (b.dataset.act === 'csv') {
      var k = kontokortData(ui.kk.konto, ui.kk.per);
      if (k && k.linjer.length) download(kontokortFilnavn(k), kontokortCsv(k));
    }
  };
}

// ---------------------------------------------------------------------------
// Income statement

// ---------------------------------------------------------------------------
// Last year beside this year

// The year before the open one, when the data folder holds it and it could
// be read (set by the opening-balance check after every load); null shows
// no column "Sidste år".
var forrigeAarDoc = null;

// Runs fn with `doc` as the open document and gives what it returns: the
// report functions read D and its cached rows, so last year's figures are
// worked out by the very same functions. D, the change counter and the
// cache are put back afterwards, whatever happens.
function medAar(doc, fn) {
  var gemD = D, gemVer = ver, gemCacheVer = rowsCacheVer, gemCache = rowsCacheList;
  try {
    D = doc;
    resetRows();
    ver = -2;
    return fn();
  } finally {
    D = gemD;
    ver = gemVer;
    rowsCacheVer = gemCacheVer;
    rowsCacheList = gemCache;
  }
}

// Last year's figures for the period, or null without a readable year
// before: { aar, resultat: Map account number -> value, konti (its chart),
// balance (balanceTal) }.
function sidsteAarTal(per) {
  var doc = forrigeAarDoc;
  if (!doc || !D || Number(doc.settings && doc.settings.aar) !== Number(D.settings.aar) - 1) return null;
  return medAar(doc, function () {
    return { aar: doc.settings.aar, resultat: resultatVaerdier(per), konti: (D.konti || []).slice(), balance: balanceTal(per) };
  });
}

// The value of every account outside BAL in the income statement of the
// period: its movement, with its opening amount when January is in it.
function resultatVaerdier(per) {
  var months = perMonths(per);
  var medPrimo = months.indexOf(1) >= 0;
  var vals = acctValues(months);
  var out = new Map();
  (D.konti || []).forEach(function (a) {
    if (!a || a.gruppe === 'BAL' || a.nr == null) return;
    var nr = String(a.nr);
    if (out.has(nr)) out.set(nr, out.get(nr) + (medPrimo ? numOr0(a.startsaldo) : 0));
    else out.set(nr, (vals.get(nr) || 0) + (medPrimo ? numOr0(a.startsaldo) : 0));
  });
  return out;
}

// The lines of the income statement for a period, as { kind, label, value }
// with kind one of 'head', 'acct', 'sub', 'total' and 'grand'. With `sidste`
// (sidsteAarTal) every line also has `sidste`, last year's figure, and the
// accounts of last year's chart that this year lacks are listed too, at 0.
function resultatLinjer(per, nul, sidste) {
  var vaerdier = resultatVaerdier(per);
  var sorted = sortedAccts();
  var her = new Set(sorted.map(function (a) { return String(a.nr); }));
  var run = 0, runS = 0, out = [];
  SECTIONS.forEach(function (s) {
    var accts = sorted.filter(function (a) { return a.gruppe === s.id; });
    if (sidste) {
      var kun = sidste.konti.filter(function (a) { return a && a.gruppe === s.id && !her.has(String(a.nr)); })
        .sort(function (x, y) { return acctNrCompare(String(x.nr), String(y.nr)); });
      accts = accts.concat(kun.map(function (a) { return { nr: a.nr, navn: a.navn, gruppe: a.gruppe, sidsteKun: true }; }));
    }
    var g = grp(s.id);
    var navn = g && g.navn ? g.navn : s.id;
    var sum = 0, sumS = 0, lines = [];
    accts.forEach(function (a) {
      var nr = String(a.nr);
      var v = a.sidsteKun ? 0 : vaerdier.get(nr) || 0;
      var sv = sidste ? sidste.resultat.get(nr) || 0 : undefined;
      sum += v;
      if (sidste) sumS += sv;
      if (nul || r2(v) !== 0 || (sidste && r2(sv) !== 0)) lines.push({ kind: 'acct', label: acctLabel(a), value: v, sidste: sv });
    });
    // Depreciation is the one section most associations never use; it is
    // left out only while the chart has no account in it at all.
    if (!(s.id === 'AFS' && !accts.length)) {
      out.push({ kind: 'head', label: navn });
      out = out.concat(lines);
      out.push({ kind: 'sub', label: navn + ' i alt', value: sum, sidste: sidste ? sumS : undefined });
    }
    run += sum;
    runS += sumS;
    if (s.linje) out.push({ kind: s.total ? 'grand' : 'total', label: s.linje, value: run, sidste: sidste ? runS : undefined });
  });
  return out;
}

// ---------------------------------------------------------------------------
// Balance

// The opening figure of the VAT owed, carried from the year before (or
// typed in the chart of accounts); 0 in years made before it was carried.
function momsPrimoOf(doc) {
  return numOr0(doc && doc.settings && doc.settings.momsPrimo);
}

// The balance at the end of the period's last month. The opening equity is
// what the opening balances leave: the liquid holdings less what the balance
// accounts and the VAT owed stood at on 1 January, so that a carried or typed
// opening balance of a balance account keeps both sides equal.
//
// Each balance account stands on its side (balanceSide) as a positive figure
// there (`vist`); `value` keeps the account's own sign. The VAT settlement
// account (momsafregningKonto) is no line of its own: what was paid or
// received on it is part of the VAT owed, whose parts are in `momsDele`
// ({ primo, aar, afregnet }: the opening figure with the settlement
// account's, the VAT of the year's postings, and what moved on the
// settlement account). Moving a figure from one side to the other changes
// both totals by the same amount, so the difference is what it always was.
function balanceTal(per) {
  var last = Math.max.apply(null, perMonths(per));
  var soFar = monthsUpTo(last);
  var aktiver = D.likvide.map(function (l) { return { label: l.navn, value: likvidSaldo(l.navn, last) }; });
  var vals = acctValues(soFar);
  var resultat = sumOf(D.konti.filter(function (a) { return a.gruppe !== 'BAL'; }), function (a) {
    return (vals.get(String(a.nr)) || 0) + numOr0(a.startsaldo);
  });
  var momsNr = momsafregningKonto(D);
  var momskonto = null;
  var balStart = 0;
  var balkonti = [];
  D.konti.filter(function (a) { return a.gruppe === 'BAL'; }).forEach(function (a) {
    var nr = String(a.nr);
    var start = numOr0(a.startsaldo);
    var bevaeg = vals.get(nr) || 0;
    balStart += start;
    if (nr === momsNr && !momskonto) {
      momskonto = { nr: nr, label: acctLabel(a), primo: start, bevaegelse: bevaeg, value: start + bevaeg };
      return;
    }
    var v = start + bevaeg;
    var side = balanceSide(a, v);
    balkonti.push({ nr: nr, label: acctLabel(a), value: v, side: side, vist: paaSide(side, v),
      primo: paaSide(side, start), bevaegelse: paaSide(side, bevaeg) });
  });
  var momsPrimo = momsPrimoOf(D);
  var primo = sumOf(D.likvide, function (l) { return numOr0(l.startsaldo); }) - balStart - momsPrimo;
  // Sales VAT less purchase VAT, as contained in the amounts; reverse-charge
  // VAT is owed and deducted at once and so adds nothing.
  var momsAar = sumOf(rows().filter(function (r) { return r.c.m <= last && r.c.a && !r.c.bal; }),
    function (r) { return r.c.V - r.c.W; });
  var momsDele = {
    primo: momsPrimo + (momskonto ? momskonto.primo : 0),
    aar: momsAar,
    afregnet: momskonto ? momskonto.bevaegelse : 0,
  };
  var moms = momsDele.primo + momsDele.aar + momsDele.afregnet;
  var paa = function (side) { return balkonti.filter(function (x) { return x.side === side; }); };
  var sumVist = function (list) { return sumOf(list, function (x) { return x.vist; }); };
  var aktiverIalt = sumOf(aktiver, function (x) { return x.value; }) + sumVist(paa('Aktiv'));
  var passiverIalt = primo + resultat + sumVist(paa('Passiv')) + moms;
  var diff = r2(passiverIalt - aktiverIalt);
  return {
    sidsteMaaned: last,
    aktiver: aktiver, aktiverIalt: aktiverIalt,
    primo: primo, resultat: resultat, balkonti: balkonti, moms: moms, momsDele: momsDele, momskonto: momskonto,
    passiverIalt: passiverIalt,
    difference: diff, stemmer: Math.abs(diff) <= 0.005,
    // The accounts' movements up to the period's end, for the trial balance.
    vals: vals,
  };
}

// ---------------------------------------------------------------------------
// Trial balance

// Debit and credit of a balance on the credit side (income, equity, a
// liability): a positive one is credit, a negative one debit.
function kreditSide(v) {
  return v >= 0 ? { debet: 0, kredit: v } : { debet: -v, kredit: 0 };
}

// The trial balance at the end of the period's last month, from 1 January:
// every account of the chart in chart order, the liquid accounts, the VAT
// owed (with the VAT settlement account, whose number it carries) and the
// opening equity, each with its balance and that balance as debit or
// credit. A balance is debit where the money is owned (the liquid holdings,
// a deposit) and credit where it is owed, so the two sums are equal exactly
// when the balance agrees. `saldo` keeps the sign the reports use (income
// positive, expense negative; balance accounts, VAT and equity positive when
// owed). Rows: { konto, navn, type, saldo, debet, kredit, art } with art one
// of 'konto', 'likvid', 'moms', 'egenkapital'. `b`, when given, is
// balanceTal(per) worked out already.
function saldobalanceTal(per, b) {
  b = b || balanceTal(per);
  var last = b.sidsteMaaned;
  var vals = b.vals;
  var out = [];
  var add = function (row, side) {
    row.debet = side.debet;
    row.kredit = side.kredit;
    out.push(row);
  };
  var momsNr = b.momskonto ? b.momskonto.nr : null;
  var momsSet = false;
  sortedAccts().forEach(function (a) {
    // The VAT settlement account is the VAT owed's own line below.
    if (!momsSet && momsNr !== null && a.gruppe === 'BAL' && String(a.nr) === momsNr) {
      momsSet = true;
      return;
    }
    var v = (vals.get(String(a.nr)) || 0) + numOr0(a.startsaldo);
    add({ konto: revTextOf(a.nr), navn: revTextOf(a.navn), type: kontoTypeTekst(a), saldo: v, art: 'konto' }, kreditSide(v));
  });
  b.aktiver.forEach(function (x) {
    add({ konto: '', navn: x.label, type: 'Likvid', saldo: x.value, art: 'likvid' },
      x.value >= 0 ? { debet: x.value, kredit: 0 } : { debet: 0, kredit: -x.value });
  });
  add({ konto: momsNr || '', navn: 'Skyldig moms', type: 'Moms', saldo: b.moms, art: 'moms' }, kreditSide(b.moms));
  add({ konto: '', navn: 'Egenkapital primo', type: 'Egenkapital', saldo: b.primo, art: 'egenkapital' }, kreditSide(b.primo));
  // Each line is shown to the øre, and the sums are the sums of what is
  // shown, so that the columns add up in a spreadsheet too. Account values
  // carry fractions of an øre (VAT split out of an amount), so the rounded
  // lines of a balance that agrees may miss each other by an øre or two;
  // that residue gets a line of its own rather than hiding in a total.
  var exact = 0;
  out.forEach(function (r) {
    exact += r.debet - r.kredit;
    r.debet = r2(r.debet);
    r.kredit = r2(r.kredit);
  });
  var sums = function () {
    var d = 0, k = 0;
    out.forEach(function (r) {
      d += r.debet;
      k += r.kredit;
    });
    return { d: r2(d), k: r2(k) };
  };
  var t = sums();
  var rest = r2(t.d - t.k);
  if (rest !== 0 && Math.abs(exact) < 0.005 && Math.abs(rest) <= 0.01 * out.length) {
    out.push({ konto: '', navn: 'Øreafrunding', type: 'Afrunding', saldo: rest, art: 'afrunding',
      debet: rest < 0 ? -rest : 0, kredit: rest > 0 ? rest : 0 });
    t = sums();
  }
  var diff = r2(t.d - t.k);
  return { sidsteMaaned: last, linjer: out, debet: t.d, kredit: t.k, difference: diff, stemmer: diff === 0 };
}

function revTextOf(v) {
  return v == null ? '' : String(v);
}

function balanceUndertitel(last) {
  var aar = D.settings.aar;
  return last < 12 ? 'pr. udgangen af ' + MDR[last - 1].toLowerCase() + ' ' + aar : 'pr. 31.12. ' + aar;
}

// The lines of the balance; with `s` (last year's balanceTal) every line
// also has `sidste`, and liquid and balance accounts of last year that this
// year lacks on that side are listed at 0. A balance account that changed
// sides stands on each side with the year it belongs there, so each
// column adds up to its own year's totals.
function balanceLinjer(b, s) {
  var par = function (nu, foer, noegle, felt) {
    var list = nu.map(function (x) { return { label: x.label, value: x[felt], key: x[noegle] }; });
    if (!s) return list;
    var byKey = new Map(foer.map(function (x) { return [x[noegle], x]; }));
    var har = new Set(list.map(function (x) { return x.key; }));
    list.forEach(function (x) { x.sidste = byKey.has(x.key) ? byKey.get(x.key)[felt] : 0; });
    foer.forEach(function (x) {
      if (!har.has(x[noegle])) list.push({ label: x.label, value: 0, sidste: x[felt] });
    });
    return list;
  };
  var paa = function (bt, side) { return bt ? bt.balkonti.filter(function (x) { return x.side === side; }) : []; };
  var v = function (x) { return s ? x : undefined; };
  var acctLines = function (list) {
    list.forEach(function (x) { out.push({ kind: 'acct', label: x.label, value: x.value, sidste: x.sidste }); });
  };
  var out = [{ kind: 'head', label: 'Aktiver' }];
  acctLines(par(b.aktiver, s ? s.aktiver : [], 'label', 'value'));
  acctLines(par(paa(b, 'Aktiv'), paa(s, 'Aktiv'), 'nr', 'vist'));
  out.push({ kind: 'total', label: 'Aktiver i alt', value: b.aktiverIalt, sidste: v(s && s.aktiverIalt) });
  out.push({ kind: 'head', label: 'Passiver' });
  out.push({ kind: 'acct', label: 'Egenkapital primo', value: b.primo, sidste: v(s && s.primo) });
  out.push({ kind: 'acct', label: 'Årets resultat', value: b.resultat, sidste: v(s && s.resultat) });
  acctLines(par(paa(b, 'Passiv'), paa(s, 'Passiv'), 'nr', 'vist'));
  out.push({ kind: 'acct', label: 'Skyldig moms', value: b.moms, sidste: v(s && s.moms) });
  out.push({ kind: 'total', label: 'Passiver i alt', value: b.passiverIalt, sidste: v(s && s.passiverIalt) });
  return out;
}

// A statement table from lines; `farve` colours subtotals and totals by sign.
// Each heading opens a body of its own, so that in print a section's
// heading never stays behind alone at the foot of a page. Lines that carry
// last year's figure (`sidste`) get a column "Sidste år" beside this year's.
function linjeTabel(lines, farve, extraClass, aar) {
  var sml = lines.some(function (ln) { return ln.sidste !== undefined; });
  var cols = sml ? 3 : 2;
  var open = false;
  var celle = function (ln, v) {
    var cls = farve && ln.kind !== 'acct' ? ' ' + sgn(v) : '';
    return '<td class="num' + cls + '">' + fmt(v) + '</td>';
  };
  return '<table class="tbl stmt' + (sml ? ' sml' : '') + (extraClass ? ' ' + extraClass : '') + '">' +
    (sml ? '<thead><tr><th></th><th class="num">' + esc(aar == null ? '' : aar) + '</th><th class="num">Sidste år</th></tr></thead>' : '') +
    lines.map(function (ln) {
      if (ln.kind === 'head') {
        var start = (open ? '</tbody>' : '') + '<tbody class="st-sek">';
        open = true;
        return start + '<tr class="st-head"><td colspan="' + cols + '">' + esc(ln.label) + '</td></tr>';
      }
      var row = '<tr class="st-' + ln.kind + '"><td>' + esc(ln.label) + '</td>' + celle(ln, ln.value) +
        (sml ? celle(ln, ln.sidste || 0) : '') + '</tr>';
      if (!open) {
        open = true;
        return '<tbody class="st-sek">' + row;
      }
      return row;
    }).join('') + (open ? '</tbody>' : '<tbody></tbody>') + '</table>';
}

// Under the printed statements: where and when, and lines for the board
// and the auditor to sign, as an association's annual accounts are signed.
function underskrifter() {
  var linje = function (hvem) {
    return '<div class="sig"><div class="sig-line"></div><div class="small">' + esc(hvem) + '</div></div>';
  };
  return '<section class="print-only signatur"><h2>Underskrifter</h2>' +
    '<p class="small">Regnskabet er godkendt af bestyrelsen.</p>' +
    '<div class="sig-grid">' + linje('Sted og dato') + '<div></div>' +
    linje('Formand') + linje('Kasserer') + linje('Bestyrelsesmedlem') + linje('Bestyrelsesmedlem') + '</div>' +
    '<p class="small">Regnskabet er revideret, og der er ikke fundet anledning til bemærkninger.</p>' +
    '<div class="sig-grid">' + linje('Sted og dato') + '<div></div>' + linje('Revisor') + linje('Revisor') + '</div></section>';
}

// Page text of the income statement (with its print header, unless
// `udenHoved`) and of the balance, in that order, with last year's figures
// beside when the year before can be read. The auditor package prints them
// as they are.
function regnskabTables(per, nul, udenHoved) {
  var aar = D.settings.aar, pn = perName(per);
  var sidste = sidsteAarTal(per);
  var resultat = (udenHoved ? '' : printHead('Resultatopgørelse ' + pn)) +
    '<h2 class="rep-title">Resultatopgørelse <span class="muted">· ' + esc(pn + ' ' + aar) + '</span></h2>' +
    linjeTabel(resultatLinjer(per, nul, sidste), true, '', aar);
  var b = balanceTal(per);
  var balance = '<h2 class="rep-title">Balance <span class="muted">· ' + esc(balanceUndertitel(b.sidsteMaaned)) + '</span></h2>' +
    linjeTabel(balanceLinjer(b, sidste && sidste.balance), true, '', aar) +
    (b.stemmer ? '<p class="small muted rep-check">✓ Aktiver og passiver stemmer.</p>'
      : '<div class="banner err rep-check">Balancen stemmer ikke (difference ' + fmt(b.passiverIalt - b.aktiverIalt) +
        '). Tjek posteringer med ukendte konti.</div>');
  var t = [resultat, balance];
  // The figures behind the balance, for a caller that needs them too.
  t.balance = b;
  return t;
}

// Under the income statement of the whole year, when the overview's
// "Indtægter i alt" holds more than the line of that name here: how much,
// in the overview's own words (indtaegtForskel); '' otherwise.
function indtaegtNote(per) {
  if (per !== 'aar' || typeof indtaegtForskel !== 'function') return '';
  var t = { alle: 0, omsS: 0, omsR: 0 };
  rows().forEach(function (r) {
    var c = r.c;
    if (c.m < 1 || c.m > 12) return;
    t.alle += c.S;
    if (c.a !== null && c.a.gruppe === 'OMS') {
      t.omsS += c.S;
      t.omsR += c.R;
    }
  });
  var f = indtaegtForskel(t);
  if (!f) return '';
  return '<p class="small muted no-print rep-indtaegt">' + esc(f.gruppe + ' i alt er kun gruppen ' + f.gruppe +
    '. Overblikkets Indtægter i alt (' + fmt(f.alle) + ' kr.) er ' + f.tekst + '.') + '</p>';
}

// The view prints without a print header of its own: the page's margins
// name the association, the report and the date (printPages), and the
// statements' headings name themselves once.
function viewRegnskab(main) {
  var t = regnskabTables(ui.re.per, ui.re.nul, true);
  main.innerHTML = head('Regnskab', 'Resultatopgørelse og balance',
    '<label class="rep-check-box"><input type="checkbox" id="reNul"' + (ui.re.nul ? ' checked' : '') +
    '> Vis konti uden bevægelser</label>' + perSelect('rePer', ui.re.per) +
    '<a class="btn" href="#saldobalance">Saldobalance</a>' +
    '<button class="btn" data-act="aars">Udskriv årsregnskab</button>' +
    '<button class="btn" data-act="revisor">Revisorpakke</button><button class="btn" data-act="print">Udskriv / PDF</button>') +
    (typeof revisorpakkeBanner === 'function' ? revisorpakkeBanner(D) : '') +
    '<div class="grid2 rep-grid" data-rapport="' + esc('Regnskab · ' + perName(ui.re.per) + ' ' + D.settings.aar) + '">' +
    '<section class="card rep-resultat">' + t[0] + indtaegtNote(ui.re.per) + '</section>' +
    '<section class="card rep-balance">' + t[1] + '</section></div>' + underskrifter();
  main.onchange = function (e) {
    if (e.target.id === 'rePer') ui.re.per = e.target.value;
    else if (e.target.id === 'reNul') ui.re.nul = e.target.checked;
    else return;
    viewRegnskab(main);
  };
  main.onclick = function (e) {
    var b = e.target.closest && e.target.closest('button[data-act]');
    if (!b) return;
    if (b.dataset.act === 'print') window.print();
    else if (b.dataset.act === 'aars') printAarsregnskab();
  };
}

// ---------------------------------------------------------------------------
// The annual report

// The note of the balance accounts and the VAT owed: for each, where the
// year began, what moved and where it ended. A balance account's figures
// are read on the side it stands on at the year's end, so that primo plus
// the movement is the ultimo shown in the balance.
function aarsNoter(b) {
  var rows = b.balkonti.map(function (x) { return [x.label, x.side, x.primo, x.bevaegelse, x.vist]; });
  var md = b.momsDele;
  var tabel = function (hoved, linjer) {
    return '<table class="tbl stmt aars-note"><thead><tr>' + hoved.map(function (h, i) {
      return '<th' + (i && h !== 'Side' ? ' class="num"' : '') + '>' + esc(h) + '</th>';
    }).join('') + '</tr></thead><tbody>' + linjer.map(function (r) {
      return '<tr class="st-acct"><td>' + esc(r[0]) + '</td>' + r.slice(1).map(function (v) {
        return typeof v === 'number' ? '<td class="num">' + fmt(v) + '</td>' : '<td>' + esc(v) + '</td>';
      }).join('') + '</tr>';
    }).join('') + '</tbody></table>';
  };
  return '<h3>Note 1 · Balancekonti</h3>' + (rows.length
    ? tabel(['Konto', 'Side', 'Primo', 'Årets bevægelse', 'Ultimo'], rows) +
      '<p class="small muted">Beløbene står som positive tal på den side af balancen, kontoen hører til: aktiv er penge, foreningen ejer eller har til gode, passiv er penge, den skylder.</p>'
    : '<p class="muted">Foreningen har ingen balancekonti.</p>') +
    '<h3>Note 2 · Skyldig moms</h3>' +
    tabel(['', 'Beløb'], [['Skyldig moms primo', md.primo], ['Moms af årets posteringer (salgsmoms − købsmoms)', md.aar],
      [momsAfregnetTekst(b), md.afregnet], ['Skyldig moms ultimo', b.moms]]);
}

// The VAT note's line of what was paid or received on the VAT settlement
// account.
function momsAfregnetTekst(b) {
  return b.momskonto ? 'Betalt (−) eller modtaget moms på ' + b.momskonto.label
    : 'Betalt eller modtaget moms (ingen konto til momsafregning er valgt i Kontoplan)';
}

// The annual report for the general meeting as one document: a front page,
// the income statement and the balance with last year's figures, the notes
// and the signatures. The association and the report are named once per
// page, by the page's margins (printPages); the front page has no margins
// of its own.
function aarsregnskabHtml() {
  var s = D.settings, aar = D.settings.aar;
  var t = regnskabTables('aar', false, true);
  var b = t.balance;
  return '<div class="aars-doc" data-rapport="' + esc('Årsregnskab ' + aar) + '">' +
    '<section class="aars-forside">' + (s.logo ? '<img class="aars-logo" src="' + esc(s.logo) + '" alt="">' : '') +
    '<h1>' + esc(s.forening) + '</h1>' + (s.cvr ? '<p>CVR ' + esc(s.cvr) + '</p>' : '') +
    '<h2>Årsregnskab ' + esc(aar) + '</h2>' +
    '<p>Regnskabsperiode 01.01.' + esc(aar) + ' – 31.12.' + esc(aar) + '</p></section>' +
    '<section class="aars-side">' + t[0] + '</section>' +
    '<section class="aars-side">' + t[1] + '</section>' +
    '<section class="aars-side aars-noter"><h2>Noter</h2>' + aarsNoter(b) + '</section>' +
    '<section class="aars-side">' + underskrifter().replace('print-only signatur', 'signatur') + '</section></div>';
}

// "Udskriv årsregnskab": the report is printed alone; the page goes back
// to the statements afterwards.
function printAarsregnskab() {
  printDokument('aars', 'aarsPrint', aarsregnskabHtml(), 'Årsregnskab ' + D.settings.aar + ' - ' + D.settings.forening);
}

// ---------------------------------------------------------------------------
// Trial balance view

// The rows of the trial balance as a CSV table: account, name, type and
// balance, then debit and credit, and a last line "I alt" with the two
// sums. The balance is debit less credit, the two columns beside it, so
// the column adds up to 0 when the trial balance agrees. `alle` keeps the rows
// whose balance is 0 (the auditor's file lists every account, as it always
// has).
function saldobalanceCsvRows(tb, aar, alle) {
  var slut = tb.sidsteMaaned;
  var dag = slut === 12 ? '31.12.' : String(daysInMonth(aar, slut)).padStart(2, '0') + '.' + String(slut).padStart(2, '0') + '.';
  var out = [['Konto', 'Navn', 'Type', 'Saldo ' + dag + aar, 'Debet', 'Kredit']];
  tb.linjer.forEach(function (r) {
    if (!alle && !r.debet && !r.kredit) return;
    out.push([r.konto, r.navn, r.type, r2(r.debet - r.kredit), r.debet, r.kredit]);
  });
  out.push(['', 'I alt', '', r2(tb.debet - tb.kredit), tb.debet, tb.kredit]);
  return out;
}

function saldobalanceHtml(tb, per, nul) {
  var aar = D.settings.aar, pn = perName(per);
  var body = tb.linjer.filter(function (r) { return nul || r.debet || r.kredit; }).map(function (r) {
    return '<tr class="sb-' + r.art + '"><td>' + esc(r.konto) + '</td><td>' + esc(r.navn) + '</td><td>' + esc(r.type) +
      '</td><td class="num">' + (r.debet ? fmt(r.debet) : '') + '</td><td class="num">' + (r.kredit ? fmt(r.kredit) : '') + '</td></tr>';
  }).join('');
  return printHead('Saldobalance ' + pn) +
    '<h2 class="rep-title">Saldobalance <span class="muted">· ' + esc(balanceUndertitel(tb.sidsteMaaned)) + '</span></h2>' +
    '<table class="tbl sb-tbl"><thead><tr><th>Konto</th><th>Navn</th><th>Type</th><th class="num">Debet</th>' +
    '<th class="num">Kredit</th></tr></thead><tbody>' + body + '</tbody><tfoot><tr class="total"><td></td><td>I alt</td><td></td>' +
    '<td class="num">' + fmt(tb.debet) + '</td><td class="num">' + fmt(tb.kredit) + '</td></tr></tfoot></table>' +
    (tb.stemmer ? '<p class="small muted rep-check">✓ Debet og kredit stemmer.</p>'
      : '<div class="banner err rep-check sb-diff">Saldobalancen stemmer ikke: debet og kredit er forskellige med <b>' +
        fmt(tb.difference) + '</b>. Tjek posteringer med ukendte konti.</div>');
}

function viewSaldobalance(main) {
  var tb = saldobalanceTal(ui.sb.per);
  main.innerHTML = head('Saldobalance', 'Alle konti med debet og kredit · ' + esc(perName(ui.sb.per) + ' ' + D.settings.aar),
    '<a class="btn" href="#regnskab">← Regnskab</a>' +
    '<label class="rep-check-box"><input type="checkbox" id="sbNul"' + (ui.sb.nul ? ' checked' : '') +
    '> Vis konti uden saldo</label>' + perSelect('sbPer', ui.sb.per) +
    '<button class="btn" data-act="csv">Eksportér</button><button class="btn" data-act="print">Udskriv / PDF</button>') +
    '<section class="card sb-card">' + saldobalanceHtml(tb, ui.sb.per, ui.sb.nul) + '</section>';
  main.onchange = function (e) {
    if (e.target.id === 'sbPer') ui.sb.per = e.target.value;
    else if (e.target.id === 'sbNul') ui.sb.nul = e.target.checked;
    else return;
    viewSaldobalance(main);
  };
  main.onclick = function (e) {
    var b = e.target.closest && e.target.closest('button[data-act]');
    if (!b) return;
    if (b.dataset.act === 'print') window.print();
    else if (b.dataset.act === 'csv') {
      download('Saldobalance ' + perName(ui.sb.per) + ' ' + D.settings.aar + '.csv',
        csv(saldobalanceCsvRows(saldobalanceTal(ui.sb.per), D.settings.aar, true)));
    }
  };
}

// ---------------------------------------------------------------------------
// VAT return

function afgift(t) {
  return t.U + t.AC + t.AD - t.T;
}

// The VAT return's figures for a period; `maaneder` only when the period
// spans more than one month.
function momsTal(per) {
  var months = perMonths(per);
  var t = totals(months);
  return {
    t: t,
    afgift: afgift(t),
    ingenMoms: !harMomskonti(D),
    maaneder: months.length > 1 ? months.map(function (m) {
      var mt = totals([m]);
      return { navn: MDR[m - 1], U: mt.U, T: mt.T, udland: mt.AC + mt.AD, afgift: afgift(mt) };
    }) : null,
  };
}

function momsLinjer(mt) {
  var t = mt.t;
  return [
    { kind: 'head', label: 'Moms' },
    { kind: 'acct', label: 'Salgsmoms (udgående moms)', value: t.U },
    { kind: 'acct', label: 'Moms af varekøb i udlandet (både EU og 3. lande)', value: t.AC },
    { kind: 'acct', label: 'Moms af ydelseskøb i udlandet med omvendt betalingspligt', value: t.AD },
    { kind: 'acct', label: 'Købsmoms (indgående moms)', value: t.T },
    { kind: 'grand', label: 'Afgiftsbeløb i alt', value: mt.afgift },
    { kind: 'head', label: 'Rubrikker' },
    { kind: 'acct', label: 'Rubrik A – varer: værdien uden moms af varekøb i andre EU-lande', value: t.X },
    { kind: 'acct', label: 'Rubrik A – ydelser: værdien uden moms af ydelseskøb i andre EU-lande', value: t.Y },
    { kind: 'acct', label: 'Rubrik B – varer: værdien af varesalg uden moms til andre EU-lande *', value: t.Z },
    { kind: 'acct', label: 'Rubrik B – ydelser: værdien af ydelsessalg uden moms til andre EU-lande *', value: t.AA },
    { kind: 'acct', label: 'Rubrik C: værdien af varer og ydelser, der sælges momsfrit til udlandet', value: t.AB },
  ];
}

function viewMoms(main) {
  var per = ui.mo.per, mt = momsTal(per), pn = perName(per);
  var html = '';
  if (mt.ingenMoms) {
    html += '<div class="banner warn">Alle konti står til “Ingen moms”, så der er ingen moms at angive. ' +
      'Momskoden sættes pr. konto under Kontoplan.</div>';
  }
  html += '<section class="card">' + printHead('Momsregnskab ' + pn) +
    '<h2 class="rep-title">' + esc(pn + ' ' + D.settings.aar) + '</h2>' +
    linjeTabel(momsLinjer(mt), false, 'mo-tbl') +
    '<p class="small muted">* Udfyldes rubrik B, skal der også indsendes en liste.</p>';
  if (mt.maaneder) {
    html += '<h3>Pr. måned</h3><table class="tbl mo-tbl mo-maaned"><thead><tr><th>Måned</th><th class="num">Salgsmoms</th>' +
      '<th class="num">Købsmoms</th><th class="num">Moms udland</th><th class="num">Afgift i alt</th></tr></thead><tbody>' +
      mt.maaneder.map(function (m) {
        return '<tr><td>' + esc(m.navn) + '</td><td class="num">' + fmt(m.U) + '</td><td class="num">' + fmt(m.T) +
          '</td><td class="num">' + fmt(m.udland) + '</td><td class="num">' + fmt(m.afgift) + '</td></tr>';
      }).join('') + '</tbody></table>';
  }
  html += '</section>';
  main.innerHTML = head('Momsregnskab', 'Beløb til momsangivelsen hos Skat',
    perSelect('moPer', per) + '<button class="btn" data-act="print">Udskriv / PDF</button>') +
    '<div id="moOut">' + html + '</div>';
  main.onchange = function (e) {
    if (e.target.id !== 'moPer') return;
    ui.mo.per = e.target.value;
    viewMoms(main);
  };
  main.onclick = function (e) {
    var b = e.target.closest && e.target.closest('button[data-act=print]');
    if (b) window.print();
  };
}

if (typeof VIEWS !== 'undefined') {
  VIEWS.kontokort = viewKontokort;
  VIEWS.regnskab = viewRegnskab;
  VIEWS.saldobalance = viewSaldobalance;
  VIEWS.moms = viewMoms;
}
