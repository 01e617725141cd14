// Kivo Regnskab – the auditor package: the year's report as one HTML page,
// the postings and the balance list as CSV files, a read-me text and the list
// of receipt images, sent to the host, which writes them as one ZIP file.
// The builders are plain functions over D (they load in Node for tests); the
// page glue at the bottom asks, sends and reports.
'use strict';

// The name a receipt image gets inside the package; the report's links and
// the postings file's "Bilagsfil" column use the same name.
function revFlatName(vedhaeft) {
  return 'bilag/' + String(vedhaeft).replace(/[\/\\]+/g, '_');
}

function revText(v) {
  return v == null ? '' : String(v);
}

// Every posting with its derived values, by date as text (undated first),
// then by voucher number as a number; the order of the journal breaks ties.
function revPosteringer() {
  return rows()
    .filter(function (r) { return r.p && typeof r.p === 'object'; })
    .map(function (r, i) { return { r: r, i: i }; })
    .sort(function (x, y) {
      var dx = revText(x.r.p.dato), dy = revText(y.r.p.dato);
      if (dx !== dy) return dx < dy ? -1 : 1;
      return numOr0(x.r.p.bilag) - numOr0(y.r.p.bilag) || x.i - y.i;
    })
    .map(function (x) { return x.r; });
}

// The receipt images of the postings, each once, in order of first use.
function revBilagListe(list) {
  var seen = new Set(), out = [];
  list.forEach(function (r) {
    var v = r.p.vedhaeft;
    if (typeof v !== 'string' || v === '' || seen.has(v)) return;
    seen.add(v);
    out.push({ fra: v, til: revFlatName(v) });
  });
  return out;
}

// The moment the package is made, in the Danish long form with the time
// (5. marts 2024 kl. 14.30).
function revTidspunkt(d) {
  return (d || new Date()).toLocaleString('da-DK', { dateStyle: 'long', timeStyle: 'short' });
}

function revLink(p) {
  var v = p.vedhaeft;
  if (typeof v !== 'string' || v === '') return '<td></td>';
  return '<td><a href="' + esc(revFlatName(v)) + '" target="_blank" rel="noopener">Vis</a></td>';
}

function revKortTabel(overskrift, fjerde, primo, medPrimo, linjer) {
  var saldo = primo;
  var body = medPrimo
    ? '<tr class="muted"><td></td><td></td><td>Primo</td><td></td><td></td><td class="num">' + fmt(primo) +
      '</td><td></td></tr>'
    : '';
  linjer.forEach(function (ln) {
    saldo += ln.beloeb;
    var p = ln.r.p;
    body += '<tr><td>' + esc(fdate(p.dato)) + '</td><td>' + esc(p.bilag) + '</td><td>' + esc(p.tekst) + '</td><td>' +
      esc(ln.fjerde) + '</td><td class="num">' + fmt(ln.beloeb) + '</td><td class="num">' + fmt(saldo) + '</td>' +
      revLink(p) + '</tr>';
  });
  return '<div class="kort"><h3>' + overskrift + '</h3><table class="tbl"><thead><tr><th>Dato</th><th>Bilag</th>' +
    '<th>Tekst</th><th>' + fjerde + '</th><th class="num">Beløb</th><th class="num">Saldo</th><th>Bilag</th>' +
    '</tr></thead><tbody>' + body + '</tbody></table></div>';
}

// The account cards of the report: every account with postings or an
// opening balance, in chart order, then every liquid account. A balance
// account reads on the side it stands on in the balance at the year's end,
// named after its label.
function revKontokort(list) {
  var html = '';
  sortedAccts().forEach(function (a) {
    var nr = revText(a.nr);
    var mine = list.filter(function (r) { return revText(r.p.konto) === nr; });
    var primo = numOr0(a.startsaldo);
    if (!mine.length && !primo) return;
    var linjer = mine.map(function (r) {
      return { r: r, fjerde: revText(r.p.modkonto), beloeb: r.c.bal ? r.c.V : r.c.W };
    });
    var titel = esc(acctLabel(a));
    if (a.gruppe === 'BAL') {
      var side = balanceSide(a, primo + linjer.reduce(function (s, ln) { return s + ln.beloeb; }, 0));
      primo = paaSide(side, primo);
      linjer.forEach(function (ln) { ln.beloeb = paaSide(side, ln.beloeb); });
      titel += ' <span class="muted">(' + side.toLowerCase() + ')</span>';
    }
    html += revKortTabel(titel, 'Modpost', primo, a.gruppe === 'BAL' || primo !== 0, linjer);
  });
  (D.likvide || []).forEach(function (l) {
    var mine = list.filter(function (r) { return r.p.modkonto === l.navn || r.c.til === l.navn; });
    html += revKortTabel(esc(l.navn) + ' <span class="muted">(likvid)</span>', 'Konto', numOr0(l.startsaldo), true,
      mine.map(function (r) {
        var fjerde = r.c.til !== null ? kontokortModpost(r, l.navn) : r.c.a ? acctLabel(r.c.a) : revText(r.p.konto);
        return { r: r, fjerde: fjerde, beloeb: likvidBevaegelse(r.p, r.c, l.navn) };
      }));
  });
  return html || '<p class="muted">Ingen posteringer</p>';
}

var REV_CSS = [
  '*{box-sizing:border-box}',
  'body{margin:0;background:#f4f6f9;color:#1f2937;font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,Arial,sans-serif}',
  '.wrap{max-width:1000px;margin:0 auto;padding:24px 16px}',
  'h1{font-size:24px;margin:0 0 4px}h2{font-size:17px;margin:0 0 12px}h3{font-size:14px;margin:18px 0 6px}',
  '.card{background:#fff;border:1px solid #e3e8ef;border-radius:10px;padding:18px 20px;margin-bottom:16px}',
  '.muted{color:#6b7280}.small{font-size:12px}',
  '.links a{margin-right:16px;color:#1d4ed8}',
  '.grid2{display:grid;grid-template-columns:1fr 1fr;gap:16px;margin-bottom:16px}.grid2>.card{margin-bottom:0}',
  '@media (max-width:800px){.grid2{grid-template-columns:1fr}}',
  'table.tbl{width:100%;border-collapse:collapse;font-size:13px}',
  'table.tbl th,table.tbl td{padding:5px 8px;border-bottom:1px solid #e3e8ef;text-align:left;vertical-align:top}',
  'table.tbl th{font-size:12px;color:#4b5563;background:#f8fafc}',
  '.num,table.tbl th.num,table.tbl td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}',
  '.pos{color:#15803d}.neg{color:#b91c1c}',
  '.rep-title{font-size:16px}.rep-title .muted{font-weight:400;font-size:13px}',
  '.print-head{display:none}',
  'table.stmt td{border-bottom:0;padding:4px 8px}',
  'table.stmt tr.st-head td{font-weight:700;font-variant:small-caps;letter-spacing:.03em;border-bottom:1px solid #cbd5e1;padding-top:12px}',
  'table.stmt tr.st-acct td:first-child{padding-left:24px;color:#4b5563}',
  'table.stmt tr.st-sub td{font-weight:600;border-top:1px solid #cbd5e1}',
  'table.stmt tr.st-total td{font-weight:700;background:#f1f4f8;border-top:1px solid #cbd5e1;border-bottom:1px solid #cbd5e1}',
  'table.stmt tr.st-grand td{font-weight:800;font-size:15px;background:#e8efff;border-top:3px solid #1f2937}',
  '.rep-check{margin:12px 0 0}',
  '.banner{padding:10px 14px;border-radius:6px;margin:12px 0}',
  '.banner.err{background:#fdecec;color:#8e1c1c;border:1px solid #f4c2c2}',
  '.kort h3{break-after:avoid;page-break-after:avoid}',
  '@media print{body{background:#fff}.wrap{max-width:none;padding:0}',
  '.card{border:0;padding:0;break-inside:auto}.links{display:none}',
  '.kort h3{break-after:avoid;page-break-after:avoid}tr{break-inside:avoid}}',
].join('\n');

// Whether the balance and the trial balance agree, in words: the report's
// first statement, so the auditor sees it before any figure.
function revAfstemning(b, tb) {
  var ok = b.stemmer && tb.stemmer;
  var tekst = (b.stemmer ? 'Balancen stemmer: aktiver og passiver er begge ' + fmt(b.aktiverIalt) + ' kr.'
    : 'Balancen stemmer ikke (difference ' + fmt(b.passiverIalt - b.aktiverIalt) + ').') + ' ' +
    (tb.stemmer ? 'Saldobalancen stemmer: debet og kredit er begge ' + fmt(tb.debet) + ' kr.'
      : 'Saldobalancen stemmer ikke: debet ' + fmt(tb.debet) + ', kredit ' + fmt(tb.kredit) + ' (forskel ' + fmt(tb.difference) + ').');
  return { ok: ok, tekst: tekst };
}

// The VAT return's periods in the package: the whole year, its quarters
// and its halves.
var REV_MOMS_PERIODER = ['aar', 'q1', 'q2', 'q3', 'q4', 'h1', 'h2'];

// The VAT return of each period as rows of the CSV file: the figures of the
// VAT view, period by period.
function revMomsRows() {
  var out = [['Periode', 'Salgsmoms (udgående moms)', 'Moms af varekøb i udlandet', 'Moms af ydelseskøb i udlandet',
    'Købsmoms (indgående moms)', 'Afgiftsbeløb i alt', 'Rubrik A – varer', 'Rubrik A – ydelser', 'Rubrik B – varer',
    'Rubrik B – ydelser', 'Rubrik C']];
  REV_MOMS_PERIODER.forEach(function (per) {
    var mt = momsTal(per), t = mt.t;
    out.push([perName(per), t.U, t.AC, t.AD, t.T, mt.afgift, t.X, t.Y, t.Z, t.AA, t.AB]);
  });
  return out;
}

function revMomsHtml(rowsOfCells) {
  var head = rowsOfCells[0];
  return '<table class="tbl"><thead><tr>' + head.map(function (h, i) {
    return '<th' + (i ? ' class="num"' : '') + '>' + esc(h) + '</th>';
  }).join('') + '</tr></thead><tbody>' + rowsOfCells.slice(1).map(function (r) {
    return '<tr>' + r.map(function (v, i) {
      return i ? '<td class="num">' + fmt(v) + '</td>' : '<td>' + esc(v) + '</td>';
    }).join('') + '</tr>';
  }).join('') + '</tbody></table>';
}

// The invoices of the year, in number order: { f, navn (the page's file
// name in the package), netto, moms, total }.
function revFakturaer() {
  var list = (typeof fakturaer === 'function' ? fakturaer().slice() : []).sort(function (x, y) {
    return numOr0(x && x.nr) - numOr0(y && y.nr);
  });
  return list.map(function (f) {
    var total = fakTotal(f), moms = fakMoms(f);
    var kredit = typeof fakErKreditnota === 'function' && fakErKreditnota(f);
    return { f: f, kredit: kredit, navn: 'fakturaer/' + (kredit ? 'Kreditnota ' : 'Faktura ') + revText(f.nr).replace(/[\/\\:*?"<>|]+/g, '_') + '.html',
      netto: total - moms, moms: moms, total: total };
  });
}

// How an invoice stands, for the package: paid (or paid back) with its
// date and voucher, set off against another, or not.
function revAfregning(x) {
  var f = x.f, b = f.betalt && typeof f.betalt === 'object' ? f.betalt : null;
  if (b && b.modregnet != null) return { betalt: 'Modregnet med nr. ' + revText(b.modregnet), dato: fdate(b.dato), bilag: '' };
  if (b) return { betalt: x.kredit ? 'Udbetalt' : 'Ja', dato: fdate(b.dato), bilag: b.bilag != null ? revText(b.bilag) : '' };
  return { betalt: 'Nej', dato: '', bilag: '' };
}

// The invoices and credit notes of the year: a credit note says which
// invoice it credits and has amounts below 0.
function revFakturaerCsv(list) {
  var out = [['Nr.', 'Dato', 'Kunde', 'Forfald', 'Beløb ex. moms', 'Moms', 'I alt', 'Betalt', 'Betalingsdato', 'Bilag', 'Krediterer']];
  list.forEach(function (x) {
    var f = x.f, a = revAfregning(x);
    out.push([revText(f.nr), fdate(f.dato), revText(f.kunde && f.kunde.navn), fdate(f.forfald), x.netto, x.moms, x.total,
      a.betalt, a.dato, a.bilag, x.kredit ? revText(f.krediterer.nr) : '']);
  });
  return csv(out);
}

// The invoice's printed look, taken from the page's own style sheet, so a
// page in the package looks as the invoice printed from the program.
function revFakturaCss() {
  if (typeof document === 'undefined' || !document.styleSheets) return '';
  var out = [];
  Array.prototype.forEach.call(document.styleSheets, function (sh) {
    var rules;
    try {
      rules = sh.cssRules;
    } catch (e) {
      return;
    }
    Array.prototype.forEach.call(rules || [], function (r) {
      if (r.selectorText && /^\.fak-(doc|top|afs|logo|navn|meta|titel|til|label|linjer|sum|momsnote|betaling|note)\b/.test(r.selectorText)) {
        out.push(r.cssText);
      }
    });
  });
  return out.join('\n');
}

function revFakturaSide(x, css) {
  var s = D.settings;
  return '<!doctype html>\n<html lang="da">\n<head>\n<meta charset="utf-8">\n<title>' +
    esc('Faktura ' + revText(x.f.nr) + ' – ' + revText(s.forening)) + '</title>\n<style>\n' +
    'body{margin:0;background:#fff}.side{max-width:800px;margin:0 auto;padding:32px 24px}\n' + (css == null ? revFakturaCss() : css) +
    '\n</style>\n</head>\n<body>\n<div class="side">' + fakturaHtml(x.f) + '</div>\n</body>\n</html>\n';
}

function revFakturaerHtml(list) {
  if (!list.length) return '<p class="muted">Ingen fakturaer i året.</p>';
  return '<table class="tbl"><thead><tr><th>Nr.</th><th>Dato</th><th>Kunde</th><th>Forfald</th><th class="num">Beløb ex. moms</th>' +
    '<th class="num">Moms</th><th class="num">I alt</th><th>Betalt</th><th></th></tr></thead><tbody>' +
    list.map(function (x) {
      var f = x.f, a = revAfregning(x);
      return '<tr><td>' + esc(f.nr) + (x.kredit ? ' <span class="muted">(kreditnota til ' + esc(f.krediterer.nr) + ')</span>' : '') +
        '</td><td>' + esc(fdate(f.dato)) + '</td><td>' + esc(f.kunde && f.kunde.navn) + '</td><td>' +
        esc(fdate(f.forfald)) + '</td><td class="num">' + fmt(x.netto) + '</td><td class="num">' + fmt(x.moms) + '</td><td class="num">' +
        fmt(x.total) + '</td><td>' + esc(a.betalt === 'Ja' || a.betalt === 'Udbetalt' ? a.betalt + ' ' + a.dato + (a.bilag ? ' · bilag ' + a.bilag : '') :
          a.betalt + (a.dato ? ' ' + a.dato : '')) + '</td>' +
        '<td><a href="' + esc(x.navn) + '" target="_blank" rel="noopener">Vis</a></td></tr>';
    }).join('') + '</tbody></table>';
}

function revSaldobalanceHtml(tb) {
  var rowsOfCells = saldobalanceCsvRows(tb, D.settings.aar, false);
  return '<table class="tbl"><thead><tr><th>Konto</th><th>Navn</th><th>Type</th><th class="num">Debet</th><th class="num">Kredit</th></tr></thead><tbody>' +
    rowsOfCells.slice(1).map(function (r, i, all) {
      var last = i === all.length - 1;
      return '<tr' + (last ? ' class="total"' : '') + '><td>' + esc(r[0]) + '</td><td>' + (last ? '<b>' + esc(r[1]) + '</b>' : esc(r[1])) +
        '</td><td>' + esc(r[2]) + '</td><td class="num">' + (r[4] ? fmt(r[4]) : '') + '</td><td class="num">' + (r[5] ? fmt(r[5]) : '') + '</td></tr>';
    }).join('') + '</tbody></table>';
}

// The report: header with whether the figures agree, income statement and
// balance, trial balance, VAT return, invoices, account cards and all
// postings, each inserted text escaped; readable offline from the unpacked
// folder, whose "bilag" and "fakturaer" folders the links point into.
function revRapport(list, bilag, tid, extra) {
  extra = extra || {};
  var s = D.settings, aar = revText(s.aar), f = revText(s.forening);
  var t = regnskabTables('aar', false);
  var tb = extra.tb || saldobalanceTal('aar', t.balance);
  var afst = revAfstemning(t.balance, tb);
  var fak = extra.fakturaer || revFakturaer();
  var kont = extra.kontingent !== undefined ? extra.kontingent : revKontingent();
  var alle = list.map(function (r) {
    var p = r.p;
    return '<tr><td>' + esc(p.bilag) + '</td><td>' + esc(fdate(p.dato)) + '</td><td>' +
      esc(r.c.a || r.c.til !== null ? posteringKontoTekst(p, r.c) : revText(p.konto)) + '</td><td>' + esc(p.modkonto) + '</td><td>' + esc(p.tekst) +
      '</td><td class="num">' + fmt(numOr0(p.beloeb)) + '</td>' + revLink(p) + '</tr>';
  }).join('');
  return '<!doctype html>\n<html lang="da">\n<head>\n<meta charset="utf-8">\n' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">\n' +
    '<title>' + esc(f + ' – Regnskab ' + aar) + '</title>\n<style>\n' + REV_CSS + '\n</style>\n</head>\n<body>\n<div class="wrap">\n' +
    '<section class="card">' +
    '<h1>' + esc(f) + '</h1>' +
    '<p class="muted">' + esc('Regnskab ' + aar + (s.cvr ? ' · CVR ' + s.cvr : '') + ' · Udskrevet ' + tid) + '</p>' +
    '<p class="rev-afstemning ' + (afst.ok ? 'pos' : 'neg') + '">' + (afst.ok ? '✓ ' : '') + esc(afst.tekst) + '</p>' +
    '<p>' + list.length + ' posteringer · ' + bilag.length + ' bilag vedhæftet. Klik <b>Vis</b> for at se et bilag.</p>' +
    '<p class="links"><a href="#resultat">Resultat og balance</a><a href="#saldobalance">Saldobalance</a><a href="#moms">Moms</a>' +
    '<a href="#fakturaer">Fakturaer</a>' + (kont ? '<a href="#kontingent">Kontingenter</a>' : '') +
    '<a href="#kontokort">Kontokort</a><a href="#aendringer">Ændringer</a>' +
    '<a href="#posteringer">Alle posteringer</a></p></section>\n' +
    '<section id="resultat" class="grid2"><div class="card">' + t[0] + '</div><div class="card">' + t[1] + '</div></section>\n' +
    '<section id="saldobalance" class="card"><h2>Saldobalance pr. 31.12.' + esc(aar) + '</h2>' + revSaldobalanceHtml(tb) + '</section>\n' +
    '<section id="moms" class="card"><h2>Momsregnskab ' + esc(aar) + '</h2>' + revMomsHtml(extra.moms || revMomsRows()) + '</section>\n' +
    '<section id="fakturaer" class="card"><h2>Fakturaer</h2>' + revFakturaerHtml(fak) + '</section>\n' +
    (kont ? '<section id="kontingent" class="card"><h2>Kontingenter</h2>' + revKontingentHtml(kont) + '</section>\n' : '') +
    '<section id="kontokort" class="card"><h2>Kontokort</h2>' + revKontokort(list) + '</section>\n' +
    '<section id="aendringer" class="card"><h2>Ændringer</h2>' + revAendringerHtml(extra.aendringer) + '</section>\n' +
    '<section id="posteringer" class="card"><h2>Alle posteringer</h2><table class="tbl"><thead><tr><th>Bilag</th>' +
    '<th>Dato</th><th>Konto</th><th>Modkonto</th><th>Tekst</th><th class="num">Beløb</th><th>Bilag</th></tr></thead>' +
    '<tbody>' + alle + '</tbody></table></section>\n</div>\n</body>\n</html>\n';
}

// The members' fees in the report: whether the member ledger agrees with
// the books, the year and its quarters, and what keeps them apart.
function revKontingentHtml(a) {
  var aar = a.aar;
  var tekst = a.stemmer
    ? 'Medlemslisten og bogføringen stemmer: medlemmerne har betalt ' + fmt(aar.led) + ' kr., og der er bogført ' + fmt(aar.bog) +
      ' kr. på kontingentkonti. Alle kontingentposteringer er knyttet til et medlem.'
    : 'Medlemslisten og bogføringen stemmer ikke: der er bogført ' + fmt(aar.bog) + ' kr. på kontingentkonti, og medlemmerne har betalt ' +
      fmt(aar.led) + ' kr. ifølge medlemslisten (forskel ' + fmt(aar.forskel) + ' kr.).' +
      (a.ulinkede.length ? ' ' + a.ulinkede.length + (a.ulinkede.length === 1 ? ' kontingentpostering er' : ' kontingentposteringer er') +
        ' ikke knyttet til et medlem.' : '') +
      (a.doede.length ? ' ' + a.doede.length + (a.doede.length === 1 ? ' betaling er' : ' betalinger er') + ' knyttet til en slettet postering.' : '');
  var perioder = '<table class="tbl"><thead><tr><th>Periode</th><th class="num">Bogført på kontingentkonti</th><th class="num">Betalt ifølge medlemslisten</th>' +
    '<th class="num">Forskel</th></tr></thead><tbody>' + a.rows.map(function (r) {
      return '<tr><td>' + esc(r.navn) + '</td><td class="num">' + fmt(r.bog) + '</td><td class="num">' + fmt(r.led) + '</td><td class="num' +
        (r.forskel ? ' neg' : '') + '">' + fmt(r.forskel) + '</td></tr>';
    }).join('') + '</tbody></table>';
  var ulinkede = a.ulinkede.length ? '<h3>Kontingentposteringer uden medlem</h3><table class="tbl"><thead><tr><th>Bilag</th><th>Dato</th><th>Tekst</th>' +
    '<th class="num">Beløb</th></tr></thead><tbody>' + a.ulinkede.map(function (r) {
      return '<tr><td>' + esc(r.p.bilag) + '</td><td>' + esc(fdate(r.p.dato)) + '</td><td>' + esc(r.p.tekst) + '</td><td class="num">' + fmt(r.c.V) + '</td></tr>';
    }).join('') + '</tbody></table>' : '';
  return '<p class="rev-kontingent ' + (a.stemmer ? 'pos' : 'neg') + '">' + (a.stemmer ? '✓ ' : '') + esc(tekst) + '</p>' + perioder + ulinkede +
    '<p class="muted small">Hvert medlems kontingent, betalinger og udestående står i Kontingenter ' + esc(D.settings.aar) + '.csv.</p>';
}

// The record of changes in the report: every entry, oldest first, as the
// CSV file has them (aendringCsvRows, when the page has the record's view).
function revAendringerRows() {
  return typeof aendringCsvRows === 'function' ? aendringCsvRows(D) : [['Tidspunkt', 'Handling', 'Posteringer', 'Bilag', 'Dato', 'Beløb', 'Beskrivelse', 'Før', 'Efter']];
}

function revAendringerHtml(rowsOfCells) {
  var r = rowsOfCells || revAendringerRows();
  if (r.length < 2) return '<p class="muted">Ingen ændringer er registreret.</p>';
  return '<p class="muted small">' + (r.length - 1) + ' ændringer, ældste først. Intet fjernes fra listen.</p>' +
    '<table class="tbl"><thead><tr><th>Tidspunkt</th><th>Handling</th><th>Posteringer</th><th>Beskrivelse</th></tr></thead><tbody>' +
    r.slice(1).map(function (x) {
      return '<tr><td>' + esc(x[0]) + '</td><td>' + esc(x[1]) + '</td><td>' + esc(x[2]) + '</td><td>' + esc(x[6]) + '</td></tr>';
    }).join('') + '</tbody></table>';
}

function revPosteringerCsv(list) {
  var out = [['Bilag', 'Dato', 'Konto', 'Kontonavn', 'Type', 'Modkonto', 'Beløb', 'Momssats', 'Beløb ex. moms', 'Tekst', 'Bilagsfil']];
  list.forEach(function (r) {
    var p = r.p;
    out.push([revText(p.bilag), fdate(p.dato), revText(p.konto), posteringKontonavn(r.c), posteringTypeTekst(r.c),
      revText(p.modkonto), numOr0(p.beloeb), numOr0(p.momssats), r.c.K, revText(p.tekst),
      typeof p.vedhaeft === 'string' && p.vedhaeft !== '' ? revFlatName(p.vedhaeft) : '']);
  });
  return csv(out);
}

// The trial balance of the year: every account as the file always listed
// them, then debit and credit and the sums (saldobalanceCsvRows).
function revSaldobalanceCsv(tb) {
  return csv(saldobalanceCsvRows(tb || saldobalanceTal('aar'), D.settings.aar, true));
}

// The agreement of the member ledger with the books, when the year keeps
// members (medlemmer_model.js); null otherwise.
function revKontingent() {
  return typeof ktIBrug === 'function' && ktIBrug(D) ? ktAfstemning(D) : null;
}

// The read-me names a folder of the package only when the package holds
// it: `mapper` says how many invoice pages and receipt images it asks for,
// and whether it holds the members' fees.
function revLaesMig(tid, mapper) {
  var s = D.settings, aar = revText(s.aar);
  var fakturaer = mapper ? mapper.fakturaer : revFakturaer().length;
  var bilag = mapper ? mapper.bilag : revBilagListe(revPosteringer()).length;
  var kontingent = mapper ? !!mapper.kontingent : !!revKontingent();
  return [
    'Revisorpakke – ' + revText(s.forening) + ' – regnskab ' + aar,
    'Lavet ' + tid,
    '',
    'Regnskab ' + aar + '.html  – resultatopgørelse, balance, saldobalance, moms, fakturaer, kontokort og alle posteringer. Åbnes i en browser (dobbeltklik) og kan udskrives som PDF.',
    'Posteringer ' + aar + '.csv – alle posteringer (åbnes i Excel).',
    'Saldobalance ' + aar + '.csv – saldo pr. konto med debet og kredit (åbnes i Excel).',
    'Momsregnskab ' + aar + '.csv – momsangivelsens tal for hele året, pr. kvartal og pr. halvår.',
    'Fakturaer ' + aar + '.csv – årets fakturaer' + (fakturaer ? '; hver faktura kan ses i mappen fakturaer\\.' : ' (der er ingen i året).'),
    'Ændringer ' + aar + '.csv – alt, hvad der er bogført, rettet og slettet, med tidspunkt og indhold før og efter.',
  ].concat(kontingent ? ['Kontingenter ' + aar + '.csv – hvert medlems kontingent, hvad der er betalt og udestående, med bilagene.'] : []).concat(bilag ? ['bilag\\ – alle bilagsbilleder. Filnavnet står i kolonnen "Bilagsfil" i posteringerne.'] : [])
    .join('\r\n') + '\r\n';
}

// The body of POST /api/revisorpakke for the open document.
function revRequest(tid) {
  var s = D.settings, aar = revText(s.aar);
  var list = revPosteringer();
  var bilag = revBilagListe(list);
  var tb = saldobalanceTal('aar');
  var moms = revMomsRows();
  var fak = revFakturaer();
  var css = fak.length ? revFakturaCss() : '';
  var aendringer = revAendringerRows();
  var kont = revKontingent();
  return {
    navn: 'Revisorpakke ' + revText(s.forening) + ' ' + aar,
    filer: [
      { navn: 'Regnskab ' + aar + '.html', indhold: revRapport(list, bilag, tid, { tb: tb, moms: moms, fakturaer: fak, aendringer: aendringer, kontingent: kont }) },
      { navn: 'Posteringer ' + aar + '.csv', indhold: revPosteringerCsv(list) },
      { navn: 'Saldobalance ' + aar + '.csv', indhold: revSaldobalanceCsv(tb) },
      { navn: 'Momsregnskab ' + aar + '.csv', indhold: csv(moms) },
      { navn: 'Fakturaer ' + aar + '.csv', indhold: revFakturaerCsv(fak) },
      { navn: 'Ændringer ' + aar + '.csv', indhold: csv(aendringer) },
    ].concat(kont ? [{ navn: 'Kontingenter ' + aar + '.csv', indhold: csv(ktCsvRaekker(D)) }] : []).concat([
      { navn: 'LÆS MIG.txt', indhold: revLaesMig(tid, { fakturaer: fak.length, bilag: bilag.length, kontingent: !!kont }) },
    ]).concat(fak.map(function (x) { return { navn: x.navn, indhold: revFakturaSide(x, css) }; })),
    bilag: bilag,
  };
}

// The success dialog's text for the host's reply.
function revKlarTekst(svar) {
  var fil = revText(svar && svar.fil).split(/[\/\\]/).pop();
  var mangler = Number(svar && svar.mangler) || 0;
  // An older host says nothing of the folder: it always opened it.
  var aabnet = !svar || svar.aabnet !== false;
  return 'Filen <b>' + esc(fil) + '</b> er gemt i mappen <b>Revisor</b>' +
    (aabnet ? ', som nu er åbnet.' : ' i datamappen. Mappen kunne ikke åbnes her – find den i datamappen (Opsætning, “Åbn datamappen”).') + '<br><br>' +
    'Vedhæft den i en mail til revisoren, eller kopiér den til en USB-nøgle.' +
    (mangler ? '<br><br><span class="neg rev-mangler">' + mangler + ' bilag kunne ikke findes og er ikke med.</span>' : '');
}

// ---------------------------------------------------------------------------
// Page glue

async function revisorpakke() {
  var ja = await modal({
    title: 'Lav revisorpakke',
    ok: 'Lav pakken',
    text: 'Der laves én zip-fil med alt, hvad revisoren skal bruge for ' + esc(D.settings.aar) + ':',
    body: '<ul class="rev-liste"><li>Resultatopgørelse, balance og kontokort (kan åbnes i en browser og udskrives)</li>' +
      '<li>Alle posteringer, saldobalance, momsregnskab og fakturaer til Excel</li><li>Alle fakturaer og bilagsbilleder</li></ul>' +
      '<p class="small muted">Revisoren skal ikke installere noget. Send zip-filen på mail, eller giv den på en USB-nøgle.</p>',
  });
  if (!ja) return;
  try {
    await flush();
    var svar = await api('/api/revisorpakke', { method: 'POST', body: jsonTekst(revRequest(revTidspunkt())) });
    // Remembered, so the year can tell when it has changed since.
    noterAendring(D, 'revisorpakke', null, null, { fil: String(svar && svar.fil || '').split(/[\/\\]/).pop() });
    changed();
    await modal({ title: 'Revisorpakken er klar', cancel: '', text: revKlarTekst(svar) });
    if (typeof tilbydLaasAaret === 'function') await tilbydLaasAaret('Revisorpakken er lavet.');
  } catch (e) {
    toast('Pakken kunne ikke laves: ' + (e && e.message), true);
  }
}

if (typeof document !== 'undefined') {
  document.addEventListener('click', function (e) {
    var b = e.target && e.target.closest && e.target.closest('[data-act="revisor"]');
    if (!b || !D) return;
    e.preventDefault();
    revisorpakke();
  });
}
