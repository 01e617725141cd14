// The invoice view: the list of invoices with their key figures, the editor,
// the dialog with the details printed on every invoice, printing, and
// booking and taking back a payment. The figures and rules are in
// faktura_model.js; this file draws and listens.
'use strict';

// The view's state: the invoice being edited (a copy, `ny` for a new one),
// the number it was opened with, the stored invoice it was opened from
// (`kilde`, null for a new one), the document it belongs to (a year switch
// or a file read drops the copy), and the texts typed in quantity and price
// fields that could not be read, per line, so a redraw shows them again.
function fakUi() {
  if (!ui.fa) ui.fa = { edit: null, origNr: null, kilde: null, doc: null, typed: new WeakMap() };
  if (ui.fa.edit && ui.fa.doc !== D) {
    ui.fa.edit = null;
    ui.fa.origNr = null;
    ui.fa.kilde = null;
  }
  return ui.fa;
}

// A working copy of `f` with the customer and lines the editor draws.
function fakKopi(f) {
  var k = copyJson(f);
  if (!k.kunde || typeof k.kunde !== 'object') k.kunde = { navn: '', adresse: '', email: '', cvr: '' };
  if (!Array.isArray(k.linjer) || !k.linjer.length) k.linjer = [{ tekst: '', antal: 1, pris: '', konto: '' }];
  return k;
}

function fakAabn(f, ny) {
  var st = fakUi();
  st.edit = fakKopi(f);
  if (ny) st.edit.ny = true;
  st.origNr = ny ? null : f.nr;
  st.kilde = ny ? null : f;
  st.doc = D;
  st.typed = new WeakMap();
  route();
}

function fakLuk(st) {
  st.edit = null;
  st.origNr = null;
  st.kilde = null;
}

// ---- printing

// Opening the print dialog marks the invoice as printed: whether the user
// then printed, saved a PDF or cancelled is not told to the page, and an
// invoice that may have been sent must not be deleted.
function printFaktura(f) {
  if (fakMarkerUdskrevet(f, todayIso())) changed();
  printDokument('fak', 'fakPrint', fakturaHtml(f),
    (fakErKreditnota(f) ? 'Kreditnota ' : 'Faktura ') + fakText(f.nr) + ' - ' + fakText(f.kunde && f.kunde.navn));
}

// ---- the settings dialog

function fakIndstillingerFelt(key, label, value, opts) {
  opts = opts || {};
  var id = 'fi_' + key;
  var input = opts.rows
    ? '<textarea class="in" rows="' + opts.rows + '" id="' + id + '" data-fi="' + key + '">' + esc(value) + '</textarea>'
    : '<input class="in' + (opts.num ? ' num' : '') + '" id="' + id + '" data-fi="' + key + '" value="' + esc(value) + '"' +
      (opts.num ? ' inputmode="numeric"' : '') + (opts.placeholder ? ' placeholder="' + esc(opts.placeholder) + '"' : '') + '>';
  return '<label class="field' + (opts.cls ? ' ' + opts.cls : '') + '">' + esc(label) + input + '</label>';
}

function fakturaIndstillinger() {
  var fi = fakInfo();
  var dage = Number(fi.dage) || FAK_DAGE;
  var body = '<div class="fak-indst">' +
    fakIndstillingerFelt('adresse', 'Foreningens adresse', fi.adresse, { rows: 2, cls: 'fak-span' }) +
    fakIndstillingerFelt('telefon', 'Telefon', fi.telefon) +
    fakIndstillingerFelt('email', 'E-mail', fi.email) +
    fakIndstillingerFelt('reg', 'Reg.nr.', fi.reg) +
    fakIndstillingerFelt('konto', 'Kontonr.', fi.konto) +
    fakIndstillingerFelt('mobilepay', 'MobilePay (valgfrit)', fi.mobilepay) +
    fakIndstillingerFelt('dage', 'Betalingsfrist (dage)', dage, { num: true }) +
    fakIndstillingerFelt('momsTekst', 'Tekst når der ikke er moms', fi.momsTekst, { placeholder: FAK_MOMS_TEKST, cls: 'fak-span' }) +
    fakIndstillingerFelt('naesteFaktura', 'Første fakturanummer', nextFakNr(D), { num: true }) +
    '</div>';
  // The dialog empties itself before it answers, so what is typed is
  // followed while it is open; only the fields the user touched change.
  var typed = {};
  var follow = function (e) {
    var k = e.target && e.target.getAttribute && e.target.getAttribute('data-fi');
    if (k) typed[k] = e.target.value;
  };
  document.addEventListener('input', follow);
  return modal({ title: 'Oplysninger på fakturaen', body: body, ok: 'Gem', wide: true }).then(function (ok) {
    document.removeEventListener('input', follow);
    if (!ok) return false;
    var r = fakIndstillinger(typed);
    D.settings.fakturaInfo = r.info;
    if (r.naeste != null) D.settings.naesteFaktura = r.naeste;
    changed();
    toast('Oplysningerne er gemt');
    if (r.naesteFejl) toast('Første fakturanummer er ikke ændret: skriv et helt tal over 0', true);
    return true;
  });
}

// ---- payment

// Books the payment of invoice `f`, or the paying back of credit note `f`,
// after asking for the date and the liquid account. A date or account that
// is refused keeps the dialog open with the field marked and the reason in
// it; nothing is booked until both pass.
function markPaid(f) {
  if (!f || fakBetalt(f)) return Promise.resolve(false);
  var fejl = fakBetalingFejl(f);
  if (fejl) {
    toast(fejl, true);
    return Promise.resolve(false);
  }
  return fakBetalDialog(f, { dato: fdate(fakForslagDato(f)), lik: fakForslagLikvid() }, null);
}

// The values typed in the payment dialog `v` ({ dato, lik } as texts)
// checked: { dato: ISO date } or { fejl, felt: the id of the field to mark }.
function fakBetalLaes(v) {
  var dato = '';
  if (String(v.dato).trim()) {
    var r = parseDato(v.dato, D.settings.aar, true);
    if (r.fejl) return { fejl: r.fejl, felt: 'fpDato' };
    dato = r.iso;
  }
  var dFejl = fakBetalingsdatoFejl(dato);
  if (dFejl) return { fejl: dFejl, felt: 'fpDato' };
  var lik = (D.likvide || []).map(function (l) { return fakText(l.navn); });
  if (lik.indexOf(v.lik) < 0) return { fejl: 'Vælg den konto, pengene er ' + (v.ud ? 'betalt fra' : 'sat ind på'), felt: 'fpLik' };
  return { dato: dato };
}

// One showing of the payment dialog with the values `v` and, after a
// refusal, `fejl` ({ fejl, felt }). The dialog cannot refuse to close, so
// a refused answer opens it again at once with what was typed.
function fakBetalDialog(f, v, fejl) {
  var kredit = fakErKreditnota(f);
  v.ud = kredit;
  var nr = fakText(f.nr);
  var lik = (D.likvide || []).map(function (l) { return fakText(l.navn); });
  var summer = fakKontoSummer(f).filter(function (x) { return x.beloeb !== 0; });
  var navn = esc(fakText(f.kunde && f.kunde.navn));
  var modregnet = fakKreditListe(f).filter(function (k) { return k.modregnet; }).map(function (k) { return fakText(k.nr); });
  var text = kredit
    ? navn + ' · <b>' + fmt(-fakTotal(f)) + '</b> kr. betales tilbage for faktura ' + esc(f.krediterer.nr)
    : navn + ' · <b>' + fmt(fakRest(f)) + '</b> kr.' +
      (modregnet.length ? esc(' (kreditnota ' + modregnet.join(', ') + ' er trukket fra)') : '');
  var body = '<form class="fak-betal" novalidate>' +
    '<label class="field">' + (kredit ? 'Udbetalingsdato' : 'Betalingsdato') + datoFelt('fpDato', '', true) + '</label>' +
    '<label class="field">' + (kredit ? 'Udbetalt fra' : 'Indbetalt på') + '<select class="in" id="fpLik">' + sel(lik, v.lik) + '</select></label>' +
    (fejl ? '<p class="fak-dlgfejl" id="fpFejl" role="alert">' + esc(fejl.fejl) + '</p>' : '') +
    '</form><p class="small muted">Der bogføres ' + (summer.length <= 1 ? 'én postering' : 'én postering pr. konto') +
    ' med samme bilagsnummer' + (kredit ? ', med modsat fortegn af fakturaens.' : '.') + '</p>';
  var follow = function (e) {
    if (!e.target) return;
    if (e.target.id === 'fpDato') v.dato = e.target.value;
    else if (e.target.id === 'fpLik') v.lik = e.target.value;
  };
  var svar = modal({
    title: kredit ? 'Kreditnota ' + nr + ' er betalt tilbage' : 'Faktura ' + nr + ' er betalt',
    text: text, body: body, ok: kredit ? 'Bogfør udbetaling' : 'Bogfør betaling',
  });
  // The dialog is drawn by now: the date goes back in as it was typed.
  var datoEl = document.getElementById('fpDato');
  if (datoEl) datoEl.value = v.dato;
  if (fejl) {
    var felt = document.getElementById(fejl.felt);
    if (felt) {
      felt.classList.add('bad');
      felt.setAttribute('aria-invalid', 'true');
      felt.setAttribute('aria-describedby', 'fpFejl');
      // After the dialog has put the focus on its button.
      setTimeout(function () { if (felt.isConnected) felt.focus(); });
    }
  }
  // Leaving the view answers the dialog as cancelled: after a refusal it
  // stays open, and must not stand over another view.
  var vaek = function () {
    var nej = document.querySelector('#modal [data-svar="nej"]');
    if (nej && document.getElementById('fpDato')) nej.click();
  };
  document.addEventListener('input', follow);
  document.addEventListener('change', follow);
  window.addEventListener('hashchange', vaek);
  return svar.then(function (ok) {
    document.removeEventListener('input', follow);
    document.removeEventListener('change', follow);
    window.removeEventListener('hashchange', vaek);
    if (!ok) return false;
    var r = fakBetalLaes(v);
    if (r.fejl) {
      toast(r.fejl, true);
      return fakBetalDialog(f, v, r);
    }
    var bilag = fakBogfoerBetaling(f, r.dato, v.lik);
    changed();
    route();
    toast((kredit ? 'Kreditnota ' : 'Faktura ') + nr + ' er bogført som bilag ' + bilag);
    return true;
  });
}

function unPay(f) {
  if (!f.betalt) return Promise.resolve(false);
  var laast = fakFortrydFejl(f);
  if (laast) {
    toast(laast, true);
    return Promise.resolve(false);
  }
  var kredit = fakErKreditnota(f);
  return modal({
    title: kredit ? 'Fortryd udbetaling?' : 'Fortryd betaling?',
    text: esc(kredit
      ? 'Posteringen for kreditnota ' + fakText(f.nr) + ' (bilag ' + fakText(f.betalt.bilag) +
        ') bliver slettet, og kreditnotaen står igen til udbetaling.'
      : 'Posteringen for faktura ' + fakText(f.nr) + ' (bilag ' + fakText(f.betalt.bilag) +
        ') bliver slettet, og fakturaen bliver ubetalt igen.'),
    ok: kredit ? 'Fortryd udbetaling' : 'Fortryd betaling', danger: true,
  }).then(function (ok) {
    if (!ok || !f.betalt) return false;
    var r = fakFortrydBetaling(f);
    changed();
    route();
    toast(kredit ? 'Udbetalingen er fortrudt' : 'Betalingen er fortrudt');
    if (r.ikkeFundet) {
      toast('Bemærk: ' + (r.ikkeFundet === 1 ? 'én af betalingens posteringer' : r.ikkeFundet + ' af betalingens posteringer') +
        ' var allerede slettet i bogføringen. Posteringer, der siden har fået samme nummer, er ikke rørt.');
    }
    return true;
  });
}

// Opens the editor on a new credit note for invoice `f`.
function fakKrediter(f) {
  if (!f) return;
  if (fakErKreditnota(f) || fakKrediterbart(f) <= 0) {
    toast('Faktura ' + fakText(f.nr) + ' er allerede krediteret fuldt ud', true);
    return;
  }
  fakAabn(fakKreditnotaNy(f, todayIso()), true);
}

// ---- the list

function fakKpi(cap, fig, hint, cls) {
  return '<div class="kpi"><div class="cap">' + esc(cap) + '</div><div class="fig' + (cls ? ' ' + cls : '') + '">' + esc(fig) +
    '</div><div class="hint">' + esc(hint) + '</div></div>';
}

// The list draws only the rows around what its scrolling area shows, as
// the journal does: a year may hold a thousand invoices, and laying out a
// table of all of them takes the browser far longer than building it. Rows
// have one fixed height (no wrapping), so two empty rows stand in for the
// rest and the scroll bar still tells the whole list.
var FAK_ROW_H = 41; // px, as app.css sets it; measured once drawn
var FAK_OVERSCAN = 30;
var FAK_FIRST_WINDOW = 60;

// The small text after a row's status: when and under which voucher it was
// paid or paid back, the credit notes of an invoice, what is left to pay
// after a set-off.
function fakStatusInfo(f) {
  var parts = [];
  var b = f.betalt;
  if (b && typeof b === 'object' && !fakModregnet(f)) parts.push(fdate(b.dato) + ' · bilag ' + fakText(b.bilag));
  else if (fakModregnet(f) && fakErKreditnota(f)) parts.push(fdate(b.dato));
  var kn = fakKreditListe(f);
  if (kn.length) parts.push((kn.length === 1 ? 'kreditnota ' : 'kreditnotaer ') + kn.map(function (k) { return fakText(k.nr); }).join(', '));
  if (!fakErKreditnota(f) && !b && kn.length) parts.push('rest ' + fmt(fakRest(f)) + ' kr.');
  return parts.join(' · ');
}

function fakKnap(fa, tekst, label) {
  return '<button type="button" class="btn small" data-fa="' + fa + '" aria-label="' + esc(label) + '">' + esc(tekst) + '</button>';
}

// One row; `i` is the invoice's place in D.fakturaer. A credit note names
// its invoice after the customer and has the buttons of paying back.
function fakRaekkeHtml(f, i, today) {
  var st = fakStatus(f, today);
  var k = (f && f.kunde) || {};
  var paid = fakBetalt(f);
  var kredit = fakErKreditnota(f);
  var nr = fakText(f.nr);
  var hvad = (kredit ? 'Kreditnota ' : 'Faktura ') + nr;
  var label = hvad + ', ' + fakText(k.navn) + ', ' + st.tekst;
  var info = fakStatusInfo(f);
  var knapper = fakKnap('pdf', 'PDF', 'PDF af ' + hvad.toLowerCase());
  if (kredit) {
    if (!paid) knapper += fakKnap('betalt', 'Udbetalt', hvad + ' er betalt tilbage');
    else if (!fakModregnet(f)) knapper += fakKnap('fortryd', 'Fortryd udbetalt', 'Fortryd udbetalt for ' + hvad.toLowerCase());
  } else {
    if (!paid) {
      if (fakRest(f) > 0 || !fakKreditListe(f).length) knapper += fakKnap('betalt', 'Betalt', hvad + ' er betalt');
    } else if (!fakModregnet(f)) {
      knapper += fakKnap('fortryd', 'Fortryd betalt', 'Fortryd betalt for ' + hvad.toLowerCase());
    }
    if (fakKrediterbart(f) > 0) knapper += fakKnap('krediter', 'Kreditér', 'Kreditér ' + hvad.toLowerCase());
  }
  return '<tr data-i="' + i + '" tabindex="0" aria-label="' + esc(label) + '"><td><b>' + esc(f.nr) + '</b></td><td>' +
    esc(fdate(f.dato)) + '</td><td>' +
    (kredit ? '<span class="small muted">Kreditnota til nr. ' + esc(f.krediterer.nr) + ' ·</span> ' : '') + esc(k.navn) +
    '</td><td>' + esc(fdate(f.forfald)) + '</td><td class="num">' +
    fmt(fakTotal(f)) + '</td><td' + (info ? ' title="' + esc(st.tekst + ' · ' + info) + '"' : '') + '><span class="tag ' + st.cls + '">' +
    st.tekst + '</span>' + (info ? ' <span class="small muted">' + esc(info) + '</span>' : '') +
    '</td><td class="fak-knapper">' + knapper + '</td></tr>';
}

// The body rows for the window [from, to) of `shown` ({ f, i } in list order).
function fakRaekkerHtml(shown, today, from, to) {
  var a = Math.max(0, Math.min(from, shown.length));
  var b = Math.max(a, Math.min(to, shown.length));
  var parts = [];
  if (a > 0) parts.push('<tr class="fak-pad" style="height:' + a * FAK_ROW_H + 'px"><td colspan="7"></td></tr>');
  for (var j = a; j < b; j++) parts.push(fakRaekkeHtml(shown[j].f, shown[j].i, today));
  if (b < shown.length) parts.push('<tr class="fak-pad" style="height:' + (shown.length - b) * FAK_ROW_H + 'px"><td colspan="7"></td></tr>');
  return parts.join('');
}

function fakVindue(count, scrollTop, height) {
  if (!height) return [0, Math.min(count, FAK_FIRST_WINDOW)];
  var first = Math.floor(scrollTop / FAK_ROW_H) - FAK_OVERSCAN;
  var last = Math.ceil((scrollTop + height) / FAK_ROW_H) + FAK_OVERSCAN;
  return [Math.max(0, first), Math.min(count, last)];
}

// The invoices in list order, highest number first, each with its place.
function fakVist() {
  var list = fakturaer();
  var pos = new Map();
  list.forEach(function (f, i) { pos.set(f, i); });
  return fakSorteret(list).map(function (f) { return { f: f, i: pos.get(f) }; });
}

// The head, the key figures and the list with its first rows.
function fakListeHtml(shown, today) {
  var list = fakturaer();
  var fi = fakInfo();
  var aar = D.settings.aar;
  var t = fakNoegletal(list, today);
  var h = head('Fakturaer', esc('Lav fakturaer som PDF, og bogfør dem, når de er betalt'),
    '<button type="button" class="btn" data-fa="indst">Oplysninger på fakturaen</button>' +
    '<button type="button" class="btn primary" data-fa="ny">' + PLUS + ' Ny faktura</button>');
  if (!fi.adresse && !fi.reg) {
    h += '<div class="banner">Start med at udfylde <a href="#faktura" data-fa="indst">foreningens adresse og bankoplysninger</a>' +
      ', så de kommer med på fakturaen.</div>';
  }
  h += '<div class="kpis fak-kpis">' +
    fakKpi('Ubetalte fakturaer', String(t.ubetalt), fmt0(t.ubetaltSum) + ' kr. i alt') +
    fakKpi('Forfaldne', String(t.forfalden), fmt0(t.forfaldenSum) + ' kr.', t.forfalden ? 'neg' : '') +
    fakKpi('Betalt i ' + aar, fmt0(t.betaltSum) + ' kr.', t.betalt === 1 ? '1 faktura' : t.betalt + ' fakturaer') +
    '</div>';
  if (!list.length) {
    return h + '<div class="card empty"><p>Ingen fakturaer endnu.</p>' +
      '<button type="button" class="btn primary" data-fa="ny">' + PLUS + ' Lav den første faktura</button></div>';
  }
  return h + '<div class="card fak-liste"><div class="tbl-scroll fak-scroll" id="fakTabel"><table class="tbl fak-tbl">' +
    '<colgroup><col class="fak-c-nr"><col class="fak-c-dato"><col><col class="fak-c-dato"><col class="fak-c-bel"><col class="fak-c-status">' +
    '<col class="fak-c-knap"></colgroup><thead><tr><th>Nr.</th><th>Dato</th><th>Kunde</th>' +
    '<th>Forfald</th><th class="num">Beløb</th><th>Status</th><th><span class="sr-only">Handlinger</span></th>' +
    '</tr></thead><tbody>' + fakRaekkerHtml(shown, today, 0, FAK_FIRST_WINDOW) + '</tbody></table></div></div>';
}

function fakListe(main) {
  var today = todayIso();
  var shown = fakVist();
  main.innerHTML = fakListeHtml(shown, today);
  var box = main.querySelector('#fakTabel');
  if (box) {
    var drawn = [0, Math.min(shown.length, FAK_FIRST_WINDOW)];
    var drawRows = function (force) {
      var want = fakVindue(shown.length, box.scrollTop, box.clientHeight);
      if (!force && want[0] >= drawn[0] && want[1] <= drawn[1]) return;
      drawn = fakVindue(shown.length, box.scrollTop, box.clientHeight + FAK_OVERSCAN * FAK_ROW_H);
      // A row that has the focus keeps it across the redraw.
      var fokus = document.activeElement && box.contains(document.activeElement) ? document.activeElement.closest('tr[data-i]') : null;
      var fi = fokus ? fokus.getAttribute('data-i') : null;
      box.querySelector('tbody').innerHTML = fakRaekkerHtml(shown, today, drawn[0], drawn[1]);
      if (fi != null) {
        var again = box.querySelector('tr[data-i="' + fi + '"]');
        if (again) again.focus({ preventScroll: true });
      }
    };
    onScrollFrame(box, function () { drawRows(false); });
    var first = box.querySelector('tr[data-i]');
    var hgt = first ? first.getBoundingClientRect().height : 0;
    if (hgt > 0 && Math.abs(hgt - FAK_ROW_H) > 0.5) {
      FAK_ROW_H = hgt;
      drawRows(true);
    }
  }
  function fakAt(el) {
    var tr = el.closest('tr[data-i]');
    return tr ? fakturaer()[+tr.getAttribute('data-i')] : null;
  }
  // A printed, paid or credited invoice, and a credit note, open too, but
  // read-only (fakLaastGrund says why).
  function open(f) {
    if (f) fakAabn(f, false);
  }
  main.onclick = function (e) {
    var act = e.target.closest('[data-fa]');
    if (act && main.contains(act)) {
      e.preventDefault();
      var what = act.getAttribute('data-fa');
      if (what === 'ny') fakAabn(fakNy(todayIso()), true);
      else if (what === 'indst') fakturaIndstillinger().then(function (ok) { if (ok) route(); });
      else if (what === 'pdf') printFaktura(fakAt(act));
      else if (what === 'betalt') markPaid(fakAt(act));
      else if (what === 'fortryd') unPay(fakAt(act));
      else if (what === 'krediter') fakKrediter(fakAt(act));
      return;
    }
    var tr = e.target.closest('tr[data-i]');
    if (tr && main.contains(tr)) open(fakAt(tr));
  };
  main.onkeydown = function (e) {
    if (e.key !== 'Enter' || !e.target.matches || !e.target.matches('tr[data-i]')) return;
    e.preventDefault();
    open(fakAt(e.target));
  };
}

// ---- the editor

function fakKontoValg(konto) {
  var items = [['', 'Vælg konto…']];
  var found = false;
  sortedAccts().forEach(function (a) {
    if (!fakIndtaegtskonto(a)) return;
    if (fakText(a.nr) === fakText(konto)) found = true;
    items.push([fakText(a.nr), acctLabel(a)]);
  });
  // An account that is gone from the chart, or is no income account, stays
  // visible rather than being swapped silently for "Vælg konto…".
  if (konto && !found) {
    var a = acct(konto);
    items.push([fakText(konto), a ? acctLabel(a) : fakText(konto) + ' · findes ikke i kontoplanen']);
  }
  return sel(items, konto);
}

function fakLinjeRaekker(st, laast) {
  var ls = st.edit.linjer;
  var flere = ls.length > 1 && !laast;
  return ls.map(function (l, i) {
    var typed = st.typed.get(l) || {};
    var n = i + 1;
    var antal = typed.antal != null ? typed.antal : fakAntalTekst(l.antal);
    var pris = typed.pris != null ? typed.pris : amtInput(l.pris);
    return '<tr data-l="' + i + '"><td><input class="in" data-lf="tekst" aria-label="Beskrivelse, linje ' + n +
      '" placeholder="Fx: Leje af sal 12. maj" value="' + esc(l.tekst) + '"></td>' +
      '<td><input class="in num' + (typed.antal != null ? ' bad' : '') + '" data-lf="antal" inputmode="decimal" aria-label="Antal, linje ' + n +
      '" value="' + esc(antal) + '"></td>' +
      '<td><input class="in num' + (typed.pris != null ? ' bad' : '') + '" data-lf="pris" inputmode="decimal" aria-label="Pris, linje ' + n +
      '" placeholder="0,00" value="' + esc(pris) + '"></td>' +
      '<td><select class="in" data-lf="konto" aria-label="Bogføres på konto, linje ' + n + '">' + fakKontoValg(l.konto) + '</select></td>' +
      '<td class="num" data-lb="1">' + fmt(fakLinjeBeloeb(l)) + '</td>' +
      '<td class="fak-fjern">' + (flere ? '<button type="button" class="btn link" data-fa="fjern" title="Fjern linje" aria-label="Fjern linje ' + n +
        '">✕</button>' : '') + '</td></tr>';
  }).join('');
}

function fakFelt(id, label, input, cls) {
  return '<label class="field' + (cls ? ' ' + cls : '') + '" for="' + id + '">' + esc(label) + input + '</label>';
}

// The customer card: the name with the known customers to pick from, and
// the address, e-mail and CVR of `k`.
function fakKundeKortHtml(k, kunder) {
  return '<div class="card"><h2>Kunde</h2>' +
    fakFelt('fkNavn', 'Navn', '<input class="in" id="fkNavn" list="fkKunder" value="' + esc(k.navn) + '">' +
      '<datalist id="fkKunder">' + kunder.map(function (n) { return '<option value="' + esc(n) + '">'; }).join('') + '</datalist>') +
    fakFelt('fkAdresse', 'Adresse', '<textarea class="in" id="fkAdresse" rows="3">' + esc(k.adresse) + '</textarea>') +
    fakFelt('fkEmail', 'E-mail', '<input class="in" id="fkEmail" type="email" value="' + esc(k.email) + '">') +
    fakFelt('fkCvr', 'CVR (valgfrit)', '<input class="in" id="fkCvr" inputmode="numeric" value="' + esc(k.cvr) + '">') +
    '</div>';
}

// The invoice card: number, date, due date and the note of `f`. A credit
// note has no due date.
function fakFakturaKortHtml(f) {
  var kredit = fakErKreditnota(f);
  return '<div class="card"><h2>' + (kredit ? 'Kreditnota' : 'Faktura') + '</h2><div class="fak-felter">' +
    fakFelt('fkNr', kredit ? 'Kreditnotanr.' : 'Fakturanr.', '<input class="in num" id="fkNr" inputmode="numeric" value="' + esc(f.nr) + '">') +
    fakFelt('fkDato', kredit ? 'Dato' : 'Fakturadato', datoFelt('fkDato', f.dato, true)) +
    (kredit ? '' : fakFelt('fkForfald', 'Forfaldsdato', datoFelt('fkForfald', f.forfald, true))) +
    '</div>' +
    fakFelt('fkNote', 'Besked til kunden (valgfrit)', '<textarea class="in" id="fkNote" rows="3" placeholder="Fx: Tak for jeres støtte!">' +
      esc(f.note) + '</textarea>') +
    '</div>';
}

// The lines card around the drawn line rows `rows`, with the total of `f`;
// read-only (`laast`) without a way to add a line.
function fakLinjeKortHtml(f, rows, laast) {
  return '<div class="card"><h2>Linjer</h2><table class="tbl fak-ltbl"><thead><tr><th>Beskrivelse</th><th class="num">Antal</th>' +
    '<th class="num">Pris</th><th>Bogføres på konto</th><th class="num">Beløb</th><th><span class="sr-only">Fjern</span></th></tr></thead>' +
    '<tbody id="fkLinjer">' + rows + '</tbody></table>' +
    '<div class="fak-lfod">' + (laast ? '<span></span>' : '<button type="button" class="btn" data-fa="tilfoej">' + PLUS + ' Tilføj linje</button>') +
    '<div>I alt: <b id="fkTotal">' + fmt(fakTotal(f)) + '</b> kr.</div></div></div>';
}

// The editor of a stored invoice that may no longer change (`laast` says
// why, fakLaastGrund): every field read-only, the reason above them, and
// "Kreditér" (when something is left to credit) as the way to change it.
function fakLaastHtml(f, kunder, rows, laast, krediterbar) {
  var kredit = fakErKreditnota(f);
  var st = fakStatus(f);
  var info = fakStatusInfo(f);
  return head((kredit ? 'Kreditnota ' : 'Faktura ') + fakText(f.nr), esc(st.tekst + (info ? ' · ' + info : '')),
    '<button type="button" class="btn" data-fa="annuller">Tilbage</button>' +
    (krediterbar ? '<button type="button" class="btn" data-fa="krediter">Kreditér</button>' : '') +
    '<button type="button" class="btn" data-fa="vis">Vis</button>' +
    '<button type="button" class="btn primary" data-fa="pdf">PDF</button>') +
    '<p class="banner warn fak-laast" id="fkLaast" role="note">' + esc(laast) + '</p>' +
    '<form id="fakForm" class="fak-form" novalidate autocomplete="off"><fieldset class="fak-ro" disabled><div class="grid2">' +
    fakKundeKortHtml(f.kunde, kunder) + fakFakturaKortHtml(f) + '</div>' +
    fakLinjeKortHtml(f, rows, true) + '</fieldset></form>';
}

// The whole editor for the working copy `f`: the head with its buttons and
// the form. `kunder` are the names offered for the customer, `rows` the line
// rows as fakLinjeRaekker draws them, `sletFejl` why the stored invoice may
// not be deleted (null when it may) and `krediterbar` whether it may be
// credited; nothing here reads the document.
function fakEditorHtml(f, kunder, rows, sletFejl, krediterbar) {
  var kredit = fakErKreditnota(f);
  var title = kredit ? (f.ny ? 'Ny kreditnota' : 'Kreditnota ' + fakText(f.nr)) : f.ny ? 'Ny faktura' : 'Faktura ' + fakText(f.nr);
  var sub = kredit
    ? 'Krediterer faktura ' + fakText(f.krediterer.nr) + (f.krediterer.dato ? ' af ' + fdate(f.krediterer.dato) : '') +
      ' – ret linjerne, hvis kun en del skal krediteres. Den gemmes, når du klikker Gem'
    : 'Udfyld fakturaen – den gemmes, når du klikker Gem';
  var gammel = !f.ny && !kredit;
  return head(title, esc(sub),
    '<button type="button" class="btn" data-fa="annuller">Annuller</button>' +
    (gammel && !sletFejl ? '<button type="button" class="btn danger" data-fa="slet">Slet</button>' : '') +
    (gammel && sletFejl && krediterbar ? '<button type="button" class="btn" data-fa="krediter">Kreditér</button>' : '') +
    '<button type="button" class="btn" data-fa="vis">Vis</button>' +
    '<button type="button" class="btn primary" data-fa="gem">Gem og lav PDF</button>') +
    (gammel && sletFejl ? '<p class="fak-hint small muted" id="fkSletFejl">' + esc(sletFejl) + '</p>' : '') +
    '<form id="fakForm" class="fak-form" novalidate autocomplete="off"><div class="grid2">' +
    fakKundeKortHtml(f.kunde, kunder) + fakFakturaKortHtml(f) + '</div>' +
    fakLinjeKortHtml(f, rows) + '</form>';
}

// What one drawing of the editor shares among its handlers: the view's
// state `st`, the working copy `f` and its customer `k` as they were when
// drawn, the fields, and `datoIso`, the invoice date last read (the due
// date follows it while it still matches the term).
function fakEditorKontekst(main, st) {
  var form = main.querySelector('#fakForm');
  return {
    main: main,
    st: st,
    f: st.edit,
    k: st.edit.kunde,
    form: form,
    body: main.querySelector('#fkLinjer'),
    totalEl: main.querySelector('#fkTotal'),
    fNavn: form.querySelector('#fkNavn'),
    fAdr: form.querySelector('#fkAdresse'),
    fEmail: form.querySelector('#fkEmail'),
    fCvr: form.querySelector('#fkCvr'),
    fDato: form.querySelector('#fkDato'),
    fForfald: form.querySelector('#fkForfald'),
    datoIso: st.edit.dato,
  };
}

// Draws the line rows and the total again after lines came or went.
function fakEditorLinjer(cx) {
  cx.body.innerHTML = fakLinjeRaekker(cx.st);
  cx.totalEl.textContent = fmt(fakTotal(cx.f));
}

// The line `el` sits in: { tr, i, l }, or null outside the lines.
function fakLinjeVed(cx, el) {
  var tr = el.closest('tr[data-l]');
  return tr ? { tr: tr, i: +tr.getAttribute('data-l'), l: cx.f.linjer[+tr.getAttribute('data-l')] } : null;
}

// Reads a quantity or price field into its line. An empty quantity is 1
// and an empty price no price; a text that is no Danish amount is kept as
// typed and marked, and the line holds NaN until it is mended, so that
// saving refuses it rather than storing a misread figure.
function fakLaesBeloeb(cx, el, x) {
  var which = el.getAttribute('data-lf');
  var text = el.value;
  var typed = cx.st.typed.get(x.l) || {};
  var n = text.trim() === '' ? NaN : parseAmtStrict(text);
  if (text.trim() === '') {
    x.l[which] = which === 'antal' ? 1 : '';
    delete typed[which];
  } else if (isNaN(n)) {
    x.l[which] = NaN;
    typed[which] = text;
  } else {
    x.l[which] = which === 'pris' ? r2(n) : n;
    delete typed[which];
  }
  cx.st.typed.set(x.l, typed);
  x.tr.querySelector('[data-lb]').textContent = fmt(fakLinjeBeloeb(x.l));
  cx.totalEl.textContent = fmt(fakTotal(cx.f));
}

// Leaving a quantity or price field shows what was read.
function fakRydBeloeb(el, x) {
  var which = el.getAttribute('data-lf');
  var v = x.l[which];
  if (typeof v === 'number' && isNaN(v)) {
    el.classList.add('bad');
    return;
  }
  el.classList.remove('bad');
  el.value = which === 'antal' ? fakAntalTekst(v) : amtInput(v);
}

// A known customer's name fills an empty address with what was used last.
function fakUdfyldKunde(cx) {
  if (cx.fAdr.value.trim() !== '') return;
  var kk = fakKendtKunde(cx.fNavn.value);
  if (!kk) return;
  cx.fAdr.value = cx.k.adresse = fakText(kk.adresse);
  cx.fEmail.value = cx.k.email = fakText(kk.email).trim();
  cx.fCvr.value = cx.k.cvr = fakText(kk.cvr).trim();
}

// The invoice date carries a due date along that still follows the term;
// one set by hand stays.
function fakLaesFakturadato(cx) {
  var f = cx.f;
  if (!cx.fDato.value.trim()) {
    f.dato = '';
    cx.datoIso = '';
    return;
  }
  var r = readDato(cx.fDato);
  if (!r.iso || r.iso === cx.datoIso) return;
  if (!cx.fForfald) {
    f.dato = r.iso;
    cx.datoIso = r.iso;
    return;
  }
  var term = fakDage();
  var forfald = readDato(cx.fForfald);
  var due = cx.fForfald.value.trim() === '' ? '' : forfald.iso;
  if (due === '' || (cx.datoIso && due === addDays(cx.datoIso, term))) {
    f.forfald = addDays(r.iso, term);
    cx.fForfald.value = fdate(f.forfald);
  }
  f.dato = r.iso;
  cx.datoIso = r.iso;
}

// Everything in the fields into the working copy, as saving reads it.
function fakLaesFelter(cx) {
  var f = cx.f;
  var k = cx.k;
  var form = cx.form;
  k.navn = cx.fNavn.value.trim();
  k.adresse = cx.fAdr.value;
  k.email = cx.fEmail.value.trim();
  k.cvr = cx.fCvr.value.trim();
  f.note = form.querySelector('#fkNote').value;
  f.nr = fakNrLaest(form.querySelector('#fkNr').value, f.nr);
  form.querySelector('#fkNr').value = f.nr;
  fakLaesFakturadato(cx);
  if (cx.fForfald) {
    var due = readDato(cx.fForfald);
    if (!cx.fForfald.value.trim()) f.forfald = '';
    else if (due.iso) f.forfald = due.iso;
  }
  $$('tr[data-l]', cx.body).forEach(function (tr) {
    var x = { tr: tr, i: +tr.getAttribute('data-l'), l: f.linjer[+tr.getAttribute('data-l')] };
    x.l.tekst = tr.querySelector('[data-lf="tekst"]').value;
    x.l.konto = tr.querySelector('[data-lf="konto"]').value;
    ['antal', 'pris'].forEach(function (w) {
      var el = tr.querySelector('[data-lf="' + w + '"]');
      fakLaesBeloeb(cx, el, x);
      fakRydBeloeb(el, x);
    });
  });
}

// The dates as typed: { dato, forfald } as ISO dates, or { fejl }.
function fakLaesDatoer(cx) {
  var out = {};
  var pairs = [['dato', cx.fDato], ['forfald', cx.fForfald]];
  for (var i = 0; i < pairs.length; i++) {
    if (!pairs[i][1]) {
      out[pairs[i][0]] = cx.f[pairs[i][0]];
      continue;
    }
    var el = pairs[i][1];
    if (!el.value.trim()) {
      out[pairs[i][0]] = '';
      continue;
    }
    var r = readDato(el);
    if (r.fejl) return { fejl: r.fejl, el: el };
    out[pairs[i][0]] = r.iso;
  }
  return out;
}

// Saves the invoice and prints it, or says in a toast what stops it and
// leaves the editor open.
function fakEditorGem(cx) {
  var st = cx.st;
  var f = cx.f;
  fakLaesFelter(cx);
  $$('.bad', cx.form).forEach(function (el) { if (!el.matches('[data-lf]')) el.classList.remove('bad'); });
  var d = fakLaesDatoer(cx);
  if (d.fejl && cx.k.navn) {
    d.el.classList.add('bad');
    d.el.focus();
    toast(d.fejl, true);
    return;
  }
  if (!d.fejl) {
    f.dato = d.dato;
    f.forfald = d.forfald;
  }
  var antal = f.linjer.length;
  var cvrFejl = laesCvr(cx.k.cvr).fejl;
  var fejl = fakFejl(f, st.origNr);
  if (f.linjer.length !== antal) fakEditorLinjer(cx);
  if (fejl) {
    toast(fejl, true);
    if (fejl === 'Skriv kundens navn') cx.fNavn.focus();
    else if (fejl.indexOf('Datoen skal ligge i regnskabsåret') === 0) {
      cx.fDato.classList.add('bad');
      cx.fDato.focus();
    } else if (fejl === cvrFejl) {
      cx.fCvr.classList.add('bad');
      cx.fCvr.focus();
    }
    return;
  }
  var ny = !!f.ny;
  var gemt = fakGem(f, st.origNr);
  fakLuk(st);
  changed();
  route();
  if (ny && fakErKreditnota(gemt)) {
    toast(fakModregnet(gemt)
      ? 'Kreditnota ' + fakText(gemt.nr) + ' er modregnet i faktura ' + fakText(gemt.krediterer.nr)
      : 'Kreditnota ' + fakText(gemt.nr) + ' er gemt. Bogfør udbetalingen med Udbetalt, når pengene er betalt tilbage.');
  }
  printFaktura(gemt);
}

// Asks before deleting the invoice the editor was opened with; an answer
// that comes after the editor moved on to another invoice does nothing.
function fakEditorSlet(cx) {
  var st = cx.st;
  var nr = st.origNr;
  var nej = fakSletFejl(nr);
  if (nej) {
    toast(nej, true);
    return;
  }
  modal({
    title: 'Slet faktura ' + fakText(nr) + '?', text: esc('Fakturaen bliver slettet. Det kan ikke fortrydes.'),
    ok: 'Slet', danger: true,
  }).then(function (ok) {
    if (!ok || st.edit !== cx.f) return;
    // Printed from another window meanwhile, say: asked again.
    var nu = fakSletFejl(nr);
    if (nu) {
      toast(nu, true);
      return;
    }
    fakSlet(nr);
    fakLuk(st);
    changed();
    route();
    toast('Fakturaen er slettet');
  });
}

// Follows what is typed and chosen in the form into the working copy.
function fakEditorLyt(cx) {
  var f = cx.f;
  var k = cx.k;
  var form = cx.form;
  form.addEventListener('input', function (e) {
    var t = e.target;
    var x;
    if (t === cx.fNavn) {
      k.navn = t.value;
      fakUdfyldKunde(cx);
    } else if (t === cx.fAdr) k.adresse = t.value;
    else if (t === cx.fEmail) k.email = t.value;
    else if (t === cx.fCvr) k.cvr = t.value;
    else if (t.id === 'fkNote') f.note = t.value;
    else if ((x = fakLinjeVed(cx, t))) {
      var which = t.getAttribute('data-lf');
      if (which === 'tekst') x.l.tekst = t.value;
      else if (which === 'antal' || which === 'pris') fakLaesBeloeb(cx, t, x);
    }
  });

  form.addEventListener('change', function (e) {
    var t = e.target;
    var x;
    if (t === cx.fNavn) fakUdfyldKunde(cx);
    else if (t === cx.fDato) fakLaesFakturadato(cx);
    else if ((x = fakLinjeVed(cx, t)) && t.getAttribute('data-lf') === 'konto') {
      x.l.konto = t.value;
      var a = acct(t.value);
      if (a && !fakText(x.l.tekst).trim()) {
        x.l.tekst = fakText(a.navn);
        x.tr.querySelector('[data-lf="tekst"]').value = x.l.tekst;
      }
    }
  });

  form.addEventListener('focusout', function (e) {
    var t = e.target;
    var x;
    if (t === cx.fDato) fakLaesFakturadato(cx);
    else if ((x = fakLinjeVed(cx, t)) && (t.getAttribute('data-lf') === 'antal' || t.getAttribute('data-lf') === 'pris')) fakRydBeloeb(t, x);
  });

  form.onsubmit = function (e) {
    e.preventDefault();
  };
}

// The buttons of the head and the lines: cancel, delete, show, save, and
// adding or removing a line.
function fakEditorKlik(cx, e) {
  var st = cx.st;
  var f = cx.f;
  var act = e.target.closest('[data-fa]');
  if (!act || !cx.main.contains(act)) return;
  var what = act.getAttribute('data-fa');
  if (what === 'annuller') {
    fakLuk(st);
    route();
  } else if (what === 'slet') {
    fakEditorSlet(cx);
  } else if (what === 'krediter') {
    // The credit note is made from the invoice as stored; what was typed
    // here is dropped with the editor.
    fakKrediter(st.kilde || fakGemtUbetalt(st.origNr));
  } else if (what === 'pdf') {
    if (st.kilde) printFaktura(st.kilde);
  } else if (what === 'vis') {
    if (!cx.laast) fakLaesFelter(cx);
    modal({
      title: (fakErKreditnota(f) ? 'Kreditnota ' : 'Faktura ') + fakText(f.nr), ok: 'Luk', cancel: '', wide: true,
      body: '<div class="fak-vis">' + fakturaHtml(f) + '</div>',
    });
  } else if (what === 'gem') {
    fakEditorGem(cx);
  } else if (what === 'tilfoej') {
    var last = f.linjer[f.linjer.length - 1];
    f.linjer.push({ tekst: '', antal: 1, pris: '', konto: last ? fakText(last.konto) : '' });
    fakEditorLinjer(cx);
    var rows = cx.body.querySelectorAll('tr[data-l]');
    rows[rows.length - 1].querySelector('[data-lf="tekst"]').focus();
  } else if (what === 'fjern') {
    var x = fakLinjeVed(cx, act);
    if (x && f.linjer.length > 1) {
      f.linjer.splice(x.i, 1);
      fakEditorLinjer(cx);
      var first = cx.body.querySelector('[data-lf="tekst"]');
      if (first) first.focus();
    }
  }
}

// Draws the editor for the working copy in fakUi() and binds its handlers;
// a new invoice starts in the customer's name.
function fakturaEditor(main) {
  var st = fakUi();
  var gemt = st.edit.ny ? null : st.kilde || fakGemtUbetalt(st.origNr);
  // Printed, paid or credited since it was opened (or opened so): shown as
  // it is stored, read-only.
  var laast = gemt ? fakLaastGrund(gemt) : null;
  var krediterbar = !!gemt && !fakErKreditnota(gemt) && fakKrediterbart(gemt) > 0;
  if (laast) {
    st.edit = fakKopi(gemt);
    main.innerHTML = fakLaastHtml(st.edit, fakKundenavne(), fakLinjeRaekker(st, true), laast, krediterbar);
  } else {
    main.innerHTML = fakEditorHtml(st.edit, fakKundenavne(), fakLinjeRaekker(st),
      st.edit.ny ? null : fakSletFejl(st.origNr), krediterbar);
  }
  var cx = fakEditorKontekst(main, st);
  cx.laast = laast;
  if (!laast) fakEditorLyt(cx);
  main.onclick = function (e) { fakEditorKlik(cx, e); };
  if (cx.f.ny) cx.fNavn.focus();
}

// ---- the view

function fakturaView(main) {
  if (!Array.isArray(D.fakturaer)) D.fakturaer = [];
  var st = fakUi();
  if (st.edit) fakturaEditor(main);
  else fakListe(main);
}

// The frame declares VIEWS; without it (the model tests in Node) there is no
// view to register.
if (typeof VIEWS !== 'undefined') VIEWS.faktura = fakturaView;
