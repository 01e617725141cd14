// Kontoplan: group names, accounts and liquid accounts, edited field by field.
// Every commit changes D in place and goes out with the autosave. Postings
// follow a renumbered account or a renamed liquid account, so no posting
// ever loses what it refers to through this view.

// Where numbering starts in a group that has no accounts yet. SFO starts at
// 4000 because the standard chart keeps its marketing accounts at 30xx and a
// fresh SFO should sort next to the fixed costs.
var KONTO_STARTNR = { OMS: 1000, VO: 2000, SFO: 4000, KKO: 4200, AFS: 4500, FIN: 4600, EKS: 5000, BAL: 9000 };

function antalPaaKonto(nr) {
  nr = String(nr);
  return D.posteringer.filter(function (p) { return String(p.konto) === nr; }).length;
}

// Postings that use the liquid account, on either side of a transfer.
function antalPaaLikvid(navn) {
  return D.posteringer.filter(function (p) { return p.modkonto === navn || p.tilLikvid === navn; }).length;
}

// The number "＋ Tilføj konto" gives: one above the group's highest, or the
// group's start number, then on past any number the chart already holds.
function nytKontoNr(gid) {
  var nums = D.konti.filter(function (k) { return k.gruppe === gid; })
    .map(function (k) { return Number(k.nr); })
    .filter(function (n) { return isFinite(n); });
  var n = nums.length ? Math.max.apply(null, nums) + 1
    : (Object.prototype.hasOwnProperty.call(KONTO_STARTNR, gid) ? KONTO_STARTNR[gid] : 1000);
  while (acct(String(n))) n++;
  return String(n);
}

function nytLikvidNavn() {
  var taken = function (navn) { return D.likvide.some(function (l) { return l.navn === navn; }); };
  if (!taken('Ny konto')) return 'Ny konto';
  for (var i = 2; ; i++) if (!taken('Ny konto ' + i)) return 'Ny konto ' + i;
}

// Changes of the chart go into the record of changes (kontoNy, kontoRet,
// kontoSlet): an account or liquid account created or deleted whole, a
// change as the changed fields only, beside the account's number, so the
// record tells which account it was.

// Appends a new account to the group and returns its index in konti.
function tilfoejKonto(gid) {
  var k = {
    nr: nytKontoNr(gid), navn: 'Ny konto', gruppe: gid,
    type: gid === 'OMS' ? 'Indtægt' : 'Udgift', momskode: 'Ingen moms', startsaldo: 0,
  };
  D.konti.push(k);
  noterAendring(D, 'kontoNy', null, null, copyJson(k));
  return D.konti.length - 1;
}

function tilfoejLikvid() {
  var l = { navn: nytLikvidNavn(), startsaldo: 0 };
  D.likvide.push(l);
  noterAendring(D, 'kontoNy', null, null, copyJson(l));
  return D.likvide.length - 1;
}

// Sets field `felt` of account k to `v` and records it; false when it
// already held that value. A side of '' (follow the balance) is stored as
// no side at all.
function saetKontoFelt(k, felt, v) {
  var foer = k[felt] === undefined ? null : k[felt];
  var efter = felt === 'side' && !v ? null : v;
  if (foer === efter) return false;
  if (efter === null) delete k[felt];
  else k[felt] = efter;
  var f = { nr: String(k.nr) };
  var e = { nr: String(k.nr) };
  f[felt] = foer;
  e[felt] = efter;
  noterAendring(D, 'kontoRet', null, f, e);
  return true;
}

// Removes an account or liquid account of `liste` and records it whole.
function sletFraKontoplan(liste, entry) {
  var at = liste.indexOf(entry);
  if (at < 0) return false;
  liste.splice(at, 1);
  noterAendring(D, 'kontoSlet', null, copyJson(entry), null);
  return true;
}

// A group's new name, recorded as the group's id beside its names.
function omdoebGruppe(g, navn) {
  var foer = g.navn;
  g.navn = navn;
  noterAendring(D, 'kontoRet', null, { gruppe: g.id, navn: foer }, { gruppe: g.id, navn: navn });
}

// The account that VAT payments and refunds are booked on, as chosen in
// the chart ('' for none), recorded as a change of the settings.
function saetMomsafregningKonto(nr) {
  var foer = momsafregningKonto(D);
  nr = nr == null ? '' : String(nr);
  if (foer === nr && Object.prototype.hasOwnProperty.call(D.settings, 'momsafregningKonto')) return false;
  D.settings.momsafregningKonto = nr;
  if (foer === nr) return false;
  noterAendring(D, 'indstilling', null, { momsafregningKonto: foer }, { momsafregningKonto: nr });
  return true;
}

// Why the account at index i cannot take the number ny (already trimmed),
// or '' when it can.
function kontoNrFejl(i, ny) {
  if (!/^[0-9]{1,6}$/.test(ny)) return 'Kontonummer skal være et tal';
  var taken = D.konti.some(function (k, j) { return j !== i && String(k.nr) === ny; });
  if (taken && String(D.konti[i].nr) !== ny) return 'Konto ' + ny + ' findes allerede';
  // A new number moves the account's postings, and those in the closed
  // period stay as they were (the host refuses a save that moves them).
  var old = String(D.konti[i].nr);
  if (ny !== old && laastePaa(function (p) { return String(p.konto) === old; }))
    return laastFejl(D, 'kontoen kan ikke få nyt nummer: den har posteringer i den låste periode');
  return '';
}

// Whether a posting in the closed period meets `hvilken`.
function laastePaa(hvilken) {
  return D.posteringer.some(function (p) { return erLaast(D, p.dato) && hvilken(p); });
}

// Moves the account's postings to the new number, then the account itself;
// the choice of VAT settlement account follows it.
function flytKonto(i, ny) {
  var old = String(D.konti[i].nr);
  var ids = [];
  D.posteringer.forEach(function (p) {
    if (String(p.konto) !== old) return;
    p.konto = ny;
    ids.push(p.id);
  });
  var moms = momsafregningKonto(D) === old;
  D.konti[i].nr = ny;
  if (moms) D.settings.momsafregningKonto = ny;
  noterAendring(D, 'kontoRet', null, { nr: old }, { nr: ny });
  if (ids.length) noterAendring(D, 'omnummer', ids, { konto: old }, { konto: ny });
}

function likvidNavnFejl(i, ny) {
  var taken = D.likvide.some(function (l, j) { return j !== i && l.navn === ny; });
  if (!ny || taken) return 'Navnet er tomt eller findes allerede';
  var old = D.likvide[i].navn;
  if (ny !== old && laastePaa(function (p) { return p.modkonto === old || p.tilLikvid === old; }))
    return laastFejl(D, 'den likvide konto kan ikke omdøbes: den har posteringer i den låste periode');
  return '';
}

function omdoebLikvid(i, ny) {
  var old = D.likvide[i].navn;
  var ids = [];
  D.posteringer.forEach(function (p) {
    var ramt = false;
    if (p.modkonto === old) {
      p.modkonto = ny;
      ramt = true;
    }
    if (p.tilLikvid === old) {
      p.tilLikvid = ny;
      ramt = true;
    }
    if (ramt) ids.push(p.id);
  });
  D.likvide[i].navn = ny;
  noterAendring(D, 'kontoRet', null, { navn: old }, { navn: ny });
  if (ids.length) noterAendring(D, 'omdoeb', ids, { likvid: old }, { likvid: ny });
}

// An opening balance changed in the chart, recorded: `hvad` names it
// ("Bank", "4010", "Skyldig moms").
function noterPrimo(hvad, foer, efter) {
  var f = {};
  var e = {};
  f[hvad] = foer;
  e[hvad] = efter;
  noterAendring(D, 'primo', null, f, e);
}

// Why opening balances cannot be changed now, or ''.
function primoLaast() {
  return laastTil(D) ? laastFejl(D, 'startsaldi kan ikke ændres') : '';
}

// The VAT owed on 1 January, carried from the year before, and the account
// VAT payments are booked on; both are part of "Skyldig moms" in the
// balance beside the balance accounts, so they are set among them.
function kontoplanMomsPrimo() {
  var momsNr = momsafregningKonto(D);
  // The settlement account's opening amount is part of the figure, as in the
  // balance; what is typed is the whole of it.
  var mk = momsNr ? D.konti.filter(function (a) { return a.gruppe === 'BAL' && String(a.nr) === momsNr; })[0] : null;
  var del = mk ? r2(numOr0(mk.startsaldo)) : 0;
  var v = numOr0(D.settings && D.settings.momsPrimo) + del;
  var valg = D.konti.filter(function (a) { return a.gruppe === 'BAL'; })
    .sort(function (x, y) { return acctNrCompare(String(x.nr), String(y.nr)); })
    .map(function (a) { return [String(a.nr), acctLabel(a)]; })
    .concat([['', 'Ingen konto']]);
  return '<div class="kp-moms"><label class="kp-moms-f">Skyldig moms primo' +
    '<input class="in num kp-saldo" data-f="momsprimo" aria-label="Skyldig moms primo" value="' + esc(fmt(v)) + '"' +
    (del ? ' data-fradrag="' + del + '"' : '') + (laastTil(D) ? ' readonly title="' + esc(primoLaast()) + '"' : '') + '></label>' +
    '<span class="muted small">Moms fra sidste år, der endnu ikke er betalt. Overføres af sig selv, når et nyt år startes.</span></div>' +
    '<div class="kp-moms"><label class="kp-moms-f">Momsafregning bogføres på' +
    '<select class="in" data-f="momskonto" aria-label="Konto til momsafregning">' + sel(valg, momsNr) + '</select></label>' +
    '<span class="muted small">Betalt eller modtaget moms på denne konto indgår i Skyldig moms i balancen.</span></div>' +
    '<p class="muted small kp-side-note">En balancekonto står i balancen som et positivt beløb på sin side: <b>aktiv</b> er penge, ' +
    'foreningen har betalt ud og stadig ejer eller har til gode (depositum, forudbetalte udgifter, tilgodehavender), ' +
    '<b>passiv</b> er penge, foreningen har fået og skylder tilbage (lån, forudbetalte kontingenter, penge for andre). ' +
    'Uden valg følger siden saldoens fortegn ved periodens slutning. Startsaldoen skrives på kontoens side.</p>';
}

// The side a balance account's row in the chart stands on: where the
// balance puts it at the year's end. Its opening amount is shown and typed
// on that side.
function kontoplanSide(k, aarsVals) {
  return balanceSide(k, numOr0(k.startsaldo) + (aarsVals.get(String(k.nr)) || 0));
}

// The type cell of an account's row: the sign rule's choice for an income
// or expense account; for a balance account the word "Balance" with its
// side to choose, or its place in the VAT owed for the VAT settlement
// account.
function kontoplanTypeCelle(k, hvem, aarsVals, momsNr) {
  if (k.gruppe !== 'BAL') {
    return '<select class="in" data-f="type" aria-label="Type' + hvem + '>' + sel(['Indtægt', 'Udgift'], k.type) + '</select>';
  }
  if (String(k.nr) === momsNr) {
    return '<span class="kp-type" title="Indgår i Skyldig moms i balancen">Balance · skyldig moms</span>';
  }
  var auto = balanceSide({ type: k.type }, numOr0(k.startsaldo) + (aarsVals.get(String(k.nr)) || 0));
  return '<select class="in" data-f="side" aria-label="Side' + hvem + '>' +
    sel([['', 'Balance · efter saldo (' + auto.toLowerCase() + ')'], ['Aktiv', 'Balance · aktiv'], ['Passiv', 'Balance · passiv']],
      balanceSideValgt(k)) + '</select>';
}

// The search looks for the whole text, not its words, in "number name".
function kontoMatcher(k, q) {
  return !q || (k.nr + ' ' + k.navn).toLowerCase().indexOf(q) >= 0;
}

function kontoplanCards(q) {
  q = String(q || '').trim().toLowerCase();
  // A locked year keeps its opening balances: the fields say why they are shut.
  var laastAttr = laastTil(D) ? ' readonly title="' + esc(primoLaast()) + '"' : '';
  var used = {};
  D.posteringer.forEach(function (p) { used[p.konto] = (used[p.konto] || 0) + 1; });
  var sorted = sortedAccts();
  var aarsVals = acctValues(PERIODER[0].mdr);
  var momsNr = momsafregningKonto(D);
  var out = '';
  D.grupper.forEach(function (g, gi) {
    var accts = sorted.filter(function (k) { return k.gruppe === g.id && kontoMatcher(k, q); });
    if (q && !accts.length) return;
    var body = accts.map(function (k) {
      var i = D.konti.indexOf(k), n = used[k.nr] || 0;
      // Each field names its account for a screen reader, which reads a
      // cell without its column header when the field takes the focus.
      var hvem = ' for konto ' + esc(k.nr) + '"';
      var side = k.gruppe === 'BAL' && String(k.nr) !== momsNr ? kontoplanSide(k, aarsVals) : '';
      return '<tr data-i="' + i + '">' +
        '<td><input class="in kp-nr" data-f="nr" aria-label="Kontonummer' + hvem + ' value="' + esc(k.nr) + '"></td>' +
        '<td><input class="in kp-navn" data-f="navn" aria-label="Kontonavn' + hvem + ' value="' + esc(k.navn) + '"></td>' +
        '<td>' + kontoplanTypeCelle(k, hvem, aarsVals, momsNr) + '</td>' +
        '<td><select class="in" data-f="moms" aria-label="Momskode' + hvem + '>' + sel(MK, String(k.momskode || '').trim()) + '</select></td>' +
        '<td><input class="in num kp-saldo" data-f="saldo" aria-label="Startsaldo' + hvem + ' value="' +
        esc(fmt(side ? paaSide(side, k.startsaldo) : k.startsaldo)) + '"' + (side ? ' data-side="' + side + '"' : '') +
        (k.gruppe === 'BAL' && String(k.nr) === momsNr ? ' readonly title="Indgår i Skyldig moms primo"' : laastAttr) + '></td>' +
        '<td class="kp-del"><button class="btn small link" data-act="del" title="' +
        esc('Slet konto (' + n + ' posteringer)') + '" aria-label="' + esc('Slet konto ' + k.nr + ' (' + n + ' posteringer)') + '">✕</button></td></tr>';
    }).join('');
    out += '<section class="card kp-gruppe">' +
      '<h2 class="kp-ghead"><input class="in kp-gnavn" data-f="gnavn" data-gi="' + gi + '" value="' +
      esc(g.navn) + '" title="Klik for at omdøbe gruppen" aria-label="Gruppens navn"> <span class="muted">· ' + accts.length + ' konti</span></h2>' +
      '<table class="tbl kp-tbl"><thead><tr><th>Nr.</th><th>Kontonavn</th><th>Type</th><th>Momskode</th>' +
      '<th class="num">Startsaldo</th><th class="kp-del"></th></tr></thead><tbody>' + body + '</tbody></table>' +
      '<button class="btn small" data-act="add" data-gi="' + gi + '">' + PLUS + ' Tilføj konto</button>' +
      (g.id === 'BAL' && !q ? kontoplanMomsPrimo() : '') + '</section>';
  });
  if (!q) {
    var lik = D.likvide.map(function (l, i) {
      var ln = antalPaaLikvid(l.navn);
      return '<tr data-li="' + i + '">' +
        '<td><input class="in kp-navn" data-f="lnavn" aria-label="Navn på likvid konto" value="' + esc(l.navn) + '"></td>' +
        '<td><input class="in num kp-saldo" data-f="lsaldo" aria-label="Startsaldo for ' + esc(l.navn) + '" value="' + esc(fmt(l.startsaldo)) + '"' + laastAttr + '></td>' +
        '<td class="kp-del"><button class="btn small link" data-act="ldel" title="' +
        esc(ln + ' posteringer') + '" aria-label="' + esc('Slet ' + l.navn + ' (' + ln + ' posteringer)') + '">✕</button></td></tr>';
    }).join('');
    out += '<section class="card kp-likvide"><h2>Likvide beholdninger <span class="muted">· bruges som modkonto</span></h2>' +
      '<table class="tbl kp-tbl"><thead><tr><th>Navn</th><th class="num">Startsaldo</th><th class="kp-del"></th></tr></thead>' +
      '<tbody>' + lik + '</tbody></table>' +
      '<button class="btn small" data-act="addlik">' + PLUS + ' Tilføj likvid konto</button></section>';
  }
  return out;
}

// What the chart's handlers share while the view is up: the search field,
// the card area and its redraw, and whether a confirmation is open (clicks
// that slip through must not start a second one).
function kpContext(main) {
  var ctx = { main: main, asking: false, soeg: main.querySelector('#kpSoeg'), cards: main.querySelector('#kpCards') };
  ctx.draw = function () { ctx.cards.innerHTML = kontoplanCards(ctx.soeg.value); };
  ctx.focusField = function (sel) {
    var f = ctx.cards.querySelector(sel);
    if (f) { f.focus(); f.select(); }
  };
  ctx.saved = function (msg) { changed(); okToast(msg); };
  return ctx;
}

function viewKontoplan(main) {
  main.innerHTML = head('Kontoplan', 'Ændringer gemmes automatisk',
    '<input class="in kp-soeg" id="kpSoeg" type="search" placeholder="Søg i kontoplanen" autocomplete="off">') +
    '<div id="kpCards"></div>';
  var ctx = kpContext(main);
  ctx.soeg.addEventListener('input', ctx.draw);
  ctx.draw();
  main.onchange = function (e) { kpChange(ctx, e); };
  main.onclick = function (e) { kpClick(ctx, e); };
}

// Reads an amount field; on a bad amount the typed text stays for the user to fix.
function kpReadAmount(t) {
  var text = t.value.trim();
  var v = text === '' ? 0 : parseAmtStrict(text);
  if (isNaN(v)) { t.classList.add('bad'); toast('Ugyldigt beløb', true); return null; }
  t.classList.remove('bad');
  v = r2(v);
  t.value = fmt(v);
  return v;
}

// An opening balance typed into field t for obj[key] ('Skyldig moms', a
// liquid or a balance account, named `hvem` in the record): read, and when
// it changed, set, recorded and saved. `kunTal` counts a stored value that
// is no number yet (an older file) as a change even when it reads the same.
// A balance account's field is typed on the side the field names
// (data-side) and stored in the account's own sign; the VAT owed is typed
// whole, and the settlement account's part (data-fradrag) is left where it
// is.
function kpSaetPrimo(ctx, t, obj, key, hvem, msg, kunTal) {
  var v = kpReadAmount(t);
  if (v === null) return;
  if (t.dataset.side) v = paaSide(t.dataset.side, v);
  if (t.dataset.fradrag) v = r2(v - Number(t.dataset.fradrag));
  var foer = numOr0(obj[key]);
  if (v === r2(foer) && (!kunTal || typeof obj[key] === 'number')) return;
  obj[key] = v;
  noterPrimo(hvem, foer, v);
  ctx.saved(msg);
}

function kpChange(ctx, e) {
  var t = e.target, f = t.dataset && t.dataset.f;
  if (!f) return;
  var tr = t.closest('tr');
  if (f === 'gnavn') {
    var g = D.grupper[+t.dataset.gi], gn = t.value.trim();
    if (!gn) { t.value = g.navn; return; }
    t.value = gn;
    if (gn === g.navn) return;
    omdoebGruppe(g, gn);
    ctx.saved('Gruppen er omdøbt');
    return;
  }
  if (f === 'momskonto') {
    if (saetMomsafregningKonto(t.value)) ctx.saved('Kontoplanen er gemt');
    ctx.draw();
    return;
  }
  if (f === 'momsprimo' || f === 'lsaldo' || f === 'saldo') {
    var laast = primoLaast();
    if (laast) {
      toast(laast, true);
      ctx.draw();
      return;
    }
  }
  if (f === 'momsprimo') {
    kpSaetPrimo(ctx, t, D.settings, 'momsPrimo', 'Skyldig moms', 'Gemt', false);
    return;
  }
  if (f === 'lnavn' || f === 'lsaldo') kpChangeLikvid(ctx, t, f, tr);
  else kpChangeKonto(ctx, t, f, tr);
}

// A liquid account's name or opening balance.
function kpChangeLikvid(ctx, t, f, tr) {
  var li = +tr.dataset.li, l = D.likvide[li];
  if (f === 'lsaldo') {
    kpSaetPrimo(ctx, t, l, 'startsaldo', String(l.navn), 'Gemt', true);
    return;
  }
  var ln = t.value.trim();
  if (ln === l.navn) { t.value = ln; return; }
  var lerr = likvidNavnFejl(li, ln);
  if (lerr) { toast(lerr, true); t.value = l.navn; return; }
  omdoebLikvid(li, ln);
  t.value = ln;
  ctx.saved('Gemt');
}

// An account's number, name, type, VAT code or opening balance.
function kpChangeKonto(ctx, t, f, tr) {
  var i = +tr.dataset.i, k = D.konti[i];
  if (f === 'nr') {
    var old = String(k.nr), ny = t.value.trim();
    if (ny === old) { t.value = old; return; }
    var err = kontoNrFejl(i, ny);
    if (err) { toast(err, true); t.value = old; return; }
    var n = antalPaaKonto(old);
    var move = function () {
      flytKonto(i, ny);
      t.value = ny;
      var del = tr.querySelector('[data-act=del]');
      if (del) del.title = 'Slet konto (' + antalPaaKonto(ny) + ' posteringer)';
      ctx.saved('Kontoplanen er gemt');
    };
    if (!n) { move(); return; }
    ctx.asking = true;
    modal({ title: 'Skift kontonummer?', text: esc(n + ' posteringer flyttes fra ' + old + ' til ' + ny + '.'), ok: 'Skift' })
      .then(function (yes) {
        ctx.asking = false;
        // The user may have typed elsewhere meanwhile; only a still-free number is taken.
        if (yes && !kontoNrFejl(i, ny) && D.konti[i] === k) move();
        else t.value = k.nr;
      });
    return;
  }
  if (f === 'navn') {
    var nn = t.value.trim();
    if (!nn) { toast('Kontonavn må ikke være tomt', true); t.value = k.navn; return; }
    t.value = nn;
    if (!saetKontoFelt(k, 'navn', nn)) return;
  } else if (f === 'type') {
    if (!saetKontoFelt(k, 'type', t.value)) return;
  } else if (f === 'moms') {
    if (!saetKontoFelt(k, 'momskode', t.value)) return;
  } else if (f === 'side') {
    if (!saetKontoFelt(k, 'side', t.value)) return;
    // The opening amount is shown on the new side.
    ctx.saved('Kontoplanen er gemt');
    ctx.draw();
    return;
  } else if (f === 'saldo') {
    var foerSide = t.dataset.side || '';
    kpSaetPrimo(ctx, t, k, 'startsaldo', String(k.nr), 'Kontoplanen er gemt', true);
    // An opening amount that moves the account to the other side is shown there.
    if (foerSide && kontoplanSide(k, acctValues(PERIODER[0].mdr)) !== foerSide) ctx.draw();
    return;
  } else return;
  ctx.saved('Kontoplanen er gemt');
}

// Deletes an entry of a list of the chart after a confirmation.
function kpSletEfterSpoergsmaal(ctx, liste, entry, title, text) {
  ctx.asking = true;
  modal({ title: title, text: esc(text), ok: 'Slet', danger: true })
    .then(function (yes) {
      ctx.asking = false;
      if (!yes || !sletFraKontoplan(liste, entry)) return;
      changed();
      ctx.draw();
    });
}

function kpClick(ctx, e) {
  var b = e.target.closest && e.target.closest('button[data-act]');
  if (!b || ctx.asking) return;
  var act = b.dataset.act, tr = b.closest('tr');
  if (act === 'add') {
    var gi = +b.dataset.gi;
    var i = tilfoejKonto(D.grupper[gi].id);
    changed();
    // The new "Ny konto" would not match a search that is under way.
    ctx.soeg.value = '';
    ctx.draw();
    ctx.focusField('tr[data-i="' + i + '"] [data-f=navn]');
  } else if (act === 'addlik') {
    var li = tilfoejLikvid();
    changed();
    ctx.draw();
    ctx.focusField('tr[data-li="' + li + '"] [data-f=lnavn]');
  } else if (act === 'del') {
    var k = D.konti[+tr.dataset.i], n = antalPaaKonto(k.nr), label = acctLabel(k);
    if (n) { toast(label + ' har ' + n + ' posteringer og kan ikke slettes', true); return; }
    kpSletEfterSpoergsmaal(ctx, D.konti, k, 'Slet konto?', label + ' slettes fra kontoplanen.');
  } else if (act === 'ldel') {
    var l = D.likvide[+tr.dataset.li], ln = antalPaaLikvid(l.navn);
    if (ln) { toast(l.navn + ' er brugt på ' + ln + ' posteringer og kan ikke slettes', true); return; }
    kpSletEfterSpoergsmaal(ctx, D.likvide, l, 'Slet likvid konto?', l.navn + ' slettes.');
  }
}

if (typeof VIEWS !== 'undefined') VIEWS.kontoplan = viewKontoplan;
