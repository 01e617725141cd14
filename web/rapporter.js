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
  var opening, titel, lines = [];
  if (lik) {
    var navn = valg.slice(2);
    var l = null;
    D.likvide.forEach(function (x) { if (!l && x.navn === navn) l = x; });
    titel = navn;
    opening = l ? numOr0(l.startsaldo) : 0;
    list.forEach(function (r) {
      var v = likvidBevaegelse(r.p, r.c, navn);
      if (r.p.modkonto !== navn && r.c.til !== navn) return;
      if (r.c.m < first) opening += v;
      else if (inPer[r.c.m]) lines.push({ p: r.p, modpost: kontokortModpost(r, navn), beloeb: v });
    });
  } else {
    var a = acct(valg);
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
  var saldo = opening, sum = 0;
  lines.forEach(function (ln) {
    saldo += ln.beloeb;
    sum += ln.beloeb;
    ln.saldo = saldo;
  });
  return {
    lik: lik, titel: titel, per: per, perNavn: perName(per),
    kolonne: lik ? 'Konto' : 'Modkonto',
    primo: opening, linjer: lines, bevaegelse: sum, ultimo: saldo,
  };
}

// The fourth column of a liquid account's card: the posting's account, or
// for a transfer the other liquid account and which way the money went.
function kontokortModpost(r, navn) {
  if (r.c.til === null) return acctLabel(r.c.a);
  return r.p.modkonto === navn ? 'Overførsel til ' + r.c.til : 'Overførsel fra ' + (r.p.modkonto == null ? '' : String(r.p.modkonto));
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
    '<h2 class="rep-title">' + esc(k.titel) + ' <span class="muted">· ' + esc(k.perNavn + ' ' + D.settings.aar) + '</span></h2>' +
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
    return D.likvide.some(function (l) { return l.navn === navn; });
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

// The lines of the income statement for a period, as { kind, label, value }
// with kind one of 'head', 'acct', 'sub', 'total' and 'grand'.
function resultatLinjer(per, nul) {
  var months = perMonths(per);
  var medPrimo = months.indexOf(1) >= 0;
  var sorted = sortedAccts();
  var run = 0, out = [];
  SECTIONS.forEach(function (s) {
    var accts = sorted.filter(function (a) { return a.gruppe === s.id; });
    var g = grp(s.id);
    var navn = g && g.navn ? g.navn : s.id;
    var sum = 0, lines = [];
    accts.forEach(function (a) {
      var v = acctValue(a.nr, months) + (medPrimo ? numOr0(a.startsaldo) : 0);
      sum += v;
      if (nul || r2(v) !== 0) lines.push({ kind: 'acct', label: acctLabel(a), value: v });
    });
    // Depreciation is the one section most associations never use; it is
    // left out only while the chart has no account in it at all.
    if (!(s.id === 'AFS' && !accts.length)) {
      out.push({ kind: 'head', label: navn });
      out = out.concat(lines);
      out.push({ kind: 'sub', label: navn + ' i alt', value: sum });
    }
    run += sum;
    if (s.linje) out.push({ kind: s.total ? 'grand' : 'total', label: s.linje, value: run });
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
function balanceTal(per) {
  var last = Math.max.apply(null, perMonths(per));
  var soFar = monthsUpTo(last);
  var aktiver = D.likvide.map(function (l) { return { label: l.navn, value: likvidSaldo(l.navn, last) }; });
  var vals = acctValues(soFar);
  var resultat = sumOf(D.konti.filter(function (a) { return a.gruppe !== 'BAL'; }), function (a) {
    return (vals.get(String(a.nr)) || 0) + numOr0(a.startsaldo);
  });
  var balStart = 0;
  var balkonti = D.konti.filter(function (a) { return a.gruppe === 'BAL'; }).map(function (a) {
    balStart += numOr0(a.startsaldo);
    return { nr: String(a.nr), label: acctLabel(a), value: (vals.get(String(a.nr)) || 0) + numOr0(a.startsaldo) };
  });
  var momsPrimo = momsPrimoOf(D);
  var primo = sumOf(D.likvide, function (l) { return numOr0(l.startsaldo); }) - balStart - momsPrimo;
  // Sales VAT less purchase VAT, as contained in the amounts; reverse-charge
  // VAT is owed and deducted at once and so adds nothing.
  var moms = momsPrimo + sumOf(rows().filter(function (r) { return r.c.m <= last && r.c.a && !r.c.bal; }),
    function (r) { return r.c.V - r.c.W; });
  var aktiverIalt = sumOf(aktiver, function (x) { return x.value; });
  var passiverIalt = primo + resultat + sumOf(balkonti, function (x) { return x.value; }) + moms;
  var diff = r2(passiverIalt - aktiverIalt);
  return {
    sidsteMaaned: last,
    aktiver: aktiver, aktiverIalt: aktiverIalt,
    primo: primo, resultat: resultat, balkonti: balkonti, moms: moms, momsPrimo: momsPrimo, passiverIalt: passiverIalt,
    difference: diff, stemmer: Math.abs(diff) <= 0.005,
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
// owed and the opening equity, each with its balance and that balance as
// debit or credit. The liquid holdings are the debit side of the balance and
// everything on its other side is credit, so the two sums are equal exactly
// when the balance agrees. `saldo` keeps the sign the reports use (income
// positive, expense negative; balance accounts, VAT and equity positive when
// owed). Rows: { konto, navn, type, saldo, debet, kredit, art } with art one
// of 'konto', 'likvid', 'moms', 'egenkapital'.
function saldobalanceTal(per) {
  var b = balanceTal(per);
  var last = b.sidsteMaaned;
  var vals = acctValues(monthsUpTo(last));
  var out = [];
  var add = function (row, side) {
    row.debet = side.debet;
    row.kredit = side.kredit;
    out.push(row);
  };
  sortedAccts().forEach(function (a) {
    var v = (vals.get(String(a.nr)) || 0) + numOr0(a.startsaldo);
    add({ konto: revTextOf(a.nr), navn: revTextOf(a.navn), type: revTextOf(a.type), saldo: v, art: 'konto' }, kreditSide(v));
  });
  b.aktiver.forEach(function (x) {
    add({ konto: '', navn: x.label, type: 'Likvid', saldo: x.value, art: 'likvid' },
      x.value >= 0 ? { debet: x.value, kredit: 0 } : { debet: 0, kredit: -x.value });
  });
  add({ konto: '', navn: 'Skyldig moms', type: 'Moms', saldo: b.moms, art: 'moms' }, kreditSide(b.moms));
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

function balanceLinjer(b) {
  var out = [{ kind: 'head', label: 'Aktiver – likvide beholdninger' }];
  b.aktiver.forEach(function (x) { out.push({ kind: 'acct', label: x.label, value: x.value }); });
  out.push({ kind: 'total', label: 'Aktiver i alt', value: b.aktiverIalt });
  out.push({ kind: 'head', label: 'Passiver' });
  out.push({ kind: 'acct', label: 'Egenkapital primo', value: b.primo });
  out.push({ kind: 'acct', label: 'Årets resultat', value: b.resultat });
  b.balkonti.forEach(function (x) { out.push({ kind: 'acct', label: x.label, value: x.value }); });
  out.push({ kind: 'acct', label: 'Skyldig moms', value: b.moms });
  out.push({ kind: 'total', label: 'Passiver i alt', value: b.passiverIalt });
  return out;
}

// A statement table from lines; `farve` colours subtotals and totals by sign.
// Each heading opens a body of its own, so that in print a section's
// heading never stays behind alone at the foot of a page.
function linjeTabel(lines, farve, extraClass) {
  var open = false;
  return '<table class="tbl stmt' + (extraClass ? ' ' + extraClass : '') + '">' + lines.map(function (ln) {
    if (ln.kind === 'head') {
      var start = (open ? '</tbody>' : '') + '<tbody class="st-sek">';
      open = true;
      return start + '<tr class="st-head"><td colspan="2">' + esc(ln.label) + '</td></tr>';
    }
    var cls = farve && ln.kind !== 'acct' ? ' ' + sgn(ln.value) : '';
    var row = '<tr class="st-' + ln.kind + '"><td>' + esc(ln.label) + '</td><td class="num' + cls + '">' +
      fmt(ln.value) + '</td></tr>';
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

// Page text of the income statement (with its print header) and of the
// balance, in that order. The auditor package prints them as they are.
function regnskabTables(per, nul) {
  var aar = D.settings.aar, pn = perName(per);
  var resultat = printHead('Resultatopgørelse ' + pn) +
    '<h2 class="rep-title">Resultatopgørelse <span class="muted">· ' + esc(pn + ' ' + aar) + '</span></h2>' +
    linjeTabel(resultatLinjer(per, nul), true);
  var b = balanceTal(per);
  var balance = '<h2 class="rep-title">Balance <span class="muted">· ' + esc(balanceUndertitel(b.sidsteMaaned)) + '</span></h2>' +
    linjeTabel(balanceLinjer(b), true) +
    (b.stemmer ? '<p class="small muted rep-check">✓ Aktiver og passiver stemmer.</p>'
      : '<div class="banner err rep-check">Balancen stemmer ikke (difference ' + fmt(b.passiverIalt - b.aktiverIalt) +
        '). Tjek posteringer med ukendte konti.</div>');
  return [resultat, balance];
}

function viewRegnskab(main) {
  var t = regnskabTables(ui.re.per, ui.re.nul);
  main.innerHTML = head('Regnskab', 'Resultatopgørelse og balance',
    '<label class="rep-check-box"><input type="checkbox" id="reNul"' + (ui.re.nul ? ' checked' : '') +
    '> Vis konti uden bevægelser</label>' + perSelect('rePer', ui.re.per) +
    '<a class="btn" href="#saldobalance">Saldobalance</a>' +
    '<button class="btn" data-act="revisor">Revisorpakke</button><button class="btn" data-act="print">Udskriv / PDF</button>') +
    (typeof revisorpakkeBanner === 'function' ? revisorpakkeBanner(D) : '') +
    '<div class="grid2 rep-grid" data-rapport="' + esc('Resultatopgørelse og balance · ' + perName(ui.re.per) + ' ' + D.settings.aar) + '">' +
    '<section class="card rep-resultat">' + t[0] + '</section>' +
    '<section class="card rep-balance">' + t[1] + '</section></div>' + underskrifter();
  main.onchange = function (e) {
    if (e.target.id === 'rePer') ui.re.per = e.target.value;
    else if (e.target.id === 'reNul') ui.re.nul = e.target.checked;
    else return;
    viewRegnskab(main);
  };
  main.onclick = function (e) {
    var b = e.target.closest && e.target.closest('button[data-act=print]');
    if (b) window.print();
  };
}

// ---------------------------------------------------------------------------
// Trial balance view

// The rows of the trial balance as a CSV table: the columns of the first
// version of the file (account, name, type, balance), then debit and credit,
// and a last line "I alt" with the two sums. `alle` keeps the rows whose
// balance is 0 (the auditor's file lists every account, as it always has).
function saldobalanceCsvRows(tb, aar, alle) {
  var slut = tb.sidsteMaaned;
  var dag = slut === 12 ? '31.12.' : String(daysInMonth(aar, slut)).padStart(2, '0') + '.' + String(slut).padStart(2, '0') + '.';
  var out = [['Konto', 'Navn', 'Type', 'Saldo ' + dag + aar, 'Debet', 'Kredit']];
  tb.linjer.forEach(function (r) {
    if (!alle && !r.debet && !r.kredit) return;
    out.push([r.konto, r.navn, r.type, r.saldo, r.debet, r.kredit]);
  });
  out.push(['', 'I alt', '', '', tb.debet, tb.kredit]);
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
    // Judged like calc does: a code it does not know gives no VAT either.
    ingenMoms: !D.konti.some(function (a) { return MK.indexOf(String(a.momskode == null ? '' : a.momskode).trim()) > 0; }),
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
