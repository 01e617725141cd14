// Kivo Regnskab – the books against the bank's own balance: per liquid
// account, whether they agree at the newest balance the bank has given
// ("Afstemt til og med …"), and when they do not, the view "Afstemning"
// with what explains the difference, and a balance typed by hand from a
// statement whose file has none. The figures are import_model.js's
// (afstemning).
'use strict';

// The status line of one liquid account, or '' when the bank has given no
// balance for it: agreed through a date, or the difference in red with a
// link to what explains it.
function afstemStatusHtml(navn) {
  var a = afstemning(D, navn);
  if (!a) return '';
  if (a.forskel === 0) {
    return '<span class="afst ok">Afstemt til og med ' + esc(fdate(a.nyeste.dato)) + '</span>';
  }
  return '<a class="afst neg" href="#afstemning?konto=' + encodeURIComponent(navn) + '">Forskel ' + esc(fmt(a.forskel)) +
    ' kr. mod banken pr. ' + esc(fdate(a.nyeste.dato)) + '</a>';
}

// The card of every liquid account's reconciliation (the import's start).
function afstemKortHtml() {
  var rows = (D.likvide || []).map(function (l) {
    var st = afstemStatusHtml(l.navn);
    return '<tr><td>' + esc(l.navn) + '</td><td>' + (st || '<span class="muted">Ingen saldo fra banken endnu</span>') +
      '</td><td><a class="btn small" href="#afstemning?konto=' + encodeURIComponent(l.navn) + '">Afstemning</a></td></tr>';
  }).join('');
  return '<div class="card afst-kort"><h2>Afstemning med banken</h2><table class="tbl"><tbody>' + rows + '</tbody></table>' +
    '<p class="small muted">Et kontoudtog med bankens saldo (camt.053, eller en fil med en saldokolonne) gemmer saldoen, når linjerne bogføres. ' +
    'Har filen ingen saldo, kan den skrives under Afstemning.</p></div>';
}

function afstemValgt() {
  var q = /[?&]konto=([^&]*)/.exec(location.hash);
  var navn = q ? decodeURIComponent(q[1]) : '';
  var lik = (D.likvide || []).map(function (l) { return String(l.navn); });
  if (lik.indexOf(navn) >= 0) return navn;
  if (ui.afst && lik.indexOf(ui.afst) >= 0) return ui.afst;
  return lik.indexOf('Bank') >= 0 ? 'Bank' : lik[0] || '';
}

function afstemListe(titel, rows, tom) {
  return '<h3>' + esc(titel) + '</h3>' + (rows.length ? '<table class="tbl afst-tbl"><thead><tr><th>Dato</th><th>Tekst</th>' +
    '<th class="num">Beløb</th></tr></thead><tbody>' + rows.join('') + '</tbody></table>' : '<p class="muted small">' + esc(tom) + '</p>');
}

function viewAfstemning(main) {
  var navn = afstemValgt();
  ui.afst = navn;
  var a = navn ? afstemning(D, navn) : null;
  var k = D.afstemning && D.afstemning[navn];
  var punkter = k && Array.isArray(k.punkter) ? k.punkter.slice().reverse() : [];
  var lik = (D.likvide || []).map(function (l) { return String(l.navn); });
  var linje = function (d, tekst, beloeb) {
    return '<tr><td>' + esc(fdate(d)) + '</td><td>' + esc(tekst) + '</td><td class="num">' + fmt(beloeb) + '</td></tr>';
  };
  var status = !a ? '<p class="muted">Banken har ikke givet en saldo for ' + esc(navn) + ' endnu. Importér et kontoudtog med saldo, eller skriv saldoen herunder.</p>'
    : a.forskel === 0 ? '<p class="afst ok afst-status">Afstemt til og med ' + esc(fdate(a.nyeste.dato)) + ': bogføringen og banken siger begge ' +
      esc(fmt(a.nyeste.saldo)) + ' kr.</p>'
    : '<p class="afst neg afst-status">Forskel ' + esc(fmt(a.forskel)) + ' kr. pr. ' + esc(fdate(a.nyeste.dato)) + ': banken siger ' +
      esc(fmt(a.nyeste.saldo)) + ' kr., bogføringen ' + esc(fmt(a.program)) + ' kr.' +
      (a.afstemtTil ? ' Sidst afstemt til og med ' + esc(fdate(a.afstemtTil)) + '.' : '') + '</p>' +
      '<p class="small afst-forklaret">Listerne herunder forklarer ' + esc(fmt(a.forklaret)) + ' kr. af forskellen' +
      (a.foerForskel ? ', ' + esc(fmt(a.foerForskel)) + ' kr. var der allerede pr. ' + esc(fdate(a.fra)) + ' efter bankens saldo' : '') +
      (a.uforklaret ? ', og ' + esc(fmt(a.uforklaret)) + ' kr. er uforklaret (fx linjer fra et kontoudtog, der ikke er importeret)' : '') + '.' +
      // What was booked before the statements' period is confirmed by the
      // bank's balance then, or lies before any statement: it is not listed.
      (a.fra ? ' Listerne gælder tiden efter ' + esc(fdate(a.fra)) + '.' : '') + '</p>' +
      afstemListe('Linjer på kontoudtoget, som ikke er bogført', a.ikkeBogfoert.map(function (l) { return linje(l.dato, l.tekst, l.beloeb); }),
        'Alle linjer er bogført.') +
      afstemListe('Posteringer, som ikke står på noget kontoudtog', a.ikkePaaUdtog.map(function (p) {
        return linje(p.dato, 'Bilag ' + p.p.bilag + ' · ' + p.tekst, p.beloeb);
      }), 'Alle posteringer står på et kontoudtog.') +
      afstemListe('Posteringer med et andet beløb end linjen', a.beloebForskel.map(function (x) {
        return linje(x.post.dato, 'Bilag ' + x.post.p.bilag + ' · ' + x.post.tekst + ' (banken: ' + fmt(x.linje.beloeb) + ')', x.post.beloeb);
      }), 'Ingen.');
  main.innerHTML = head('Afstemning', 'Bogføringen mod bankens egen saldo',
    '<select class="in" id="afstKonto" aria-label="Likvid konto">' + sel(lik, navn) + '</select>') +
    '<section class="card">' + status + '</section>' +
    '<section class="card"><h2>Bankens saldi for ' + esc(navn) + '</h2>' +
    (punkter.length ? '<table class="tbl afst-punkter"><thead><tr><th>Dato</th><th class="num">Banken</th><th class="num">Bogføringen</th>' +
      '<th>Kilde</th></tr></thead><tbody>' + punkter.map(function (p) {
        var bog = programSaldo(D, navn, p.dato, rows());
        var ok = Math.abs(r2(bog - numOr0(p.saldo))) < 0.005;
        return '<tr><td>' + esc(fdate(p.dato)) + '</td><td class="num">' + fmt(p.saldo) + '</td><td class="num ' + (ok ? '' : 'neg') + '">' +
          fmt(bog) + '</td><td>' + esc(p.kilde === 'haand' ? 'Skrevet ind' : p.fil || p.kilde) + '</td></tr>';
      }).join('') + '</tbody></table>' : '<p class="muted small">Ingen endnu.</p>') +
    '<h3>Skriv bankens saldo fra et kontoudtog</h3><div class="row afst-form">' +
    '<label class="field">Dato' + datoFelt('afstDato', '', false) + '</label>' +
    '<label class="field">Bankens saldo (kr.)<input class="in num" id="afstSaldo" inputmode="decimal" placeholder="0,00"></label>' +
    '<button type="button" class="btn primary" data-act="punkt">Gem saldo</button></div></section>';
  main.onchange = function (e) {
    if (e.target.id !== 'afstKonto') return;
    location.hash = '#afstemning?konto=' + encodeURIComponent(e.target.value);
  };
  main.onclick = function (e) {
    var b = e.target.closest && e.target.closest('[data-act="punkt"]');
    if (!b) return;
    var dEl = main.querySelector('#afstDato');
    var sEl = main.querySelector('#afstSaldo');
    var d = readDato(dEl);
    dEl.classList.toggle('bad', !d.iso);
    if (!d.iso) {
      dEl.focus();
      toast(d.fejl, true);
      return;
    }
    var saldo = parseAmtStrict(sEl.value);
    sEl.classList.toggle('bad', isNaN(saldo));
    if (isNaN(saldo)) {
      sEl.focus();
      toast('Skriv bankens saldo som et beløb, fx 12.345,67.', true);
      return;
    }
    gemPunkter(D, navn, [{ dato: d.iso, saldo: r2(saldo), kilde: 'haand', fil: '' }]);
    changed();
    route();
    okToast('Bankens saldo pr. ' + fdate(d.iso) + ' er gemt');
  };
}

if (typeof VIEWS !== 'undefined') VIEWS.afstemning = viewAfstemning;
