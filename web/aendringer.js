// Kivo Regnskab – the record of changes shown: every entry of the year's
// record (model.js, noterAendring) as a line a treasurer and an auditor can
// read, the earlier versions of one posting ("Vis ændringer"), the list
// "Ændringer" with its filters, and the rows of "Ændringer <år>.csv". The
// pure parts load in Node as well.
'use strict';

// The month (1 to 12) and year of an entry's moment in local time.
function aendringMaaned(t) {
  var d = new Date(Number(t) * 1000);
  return isNaN(d.getTime()) ? { m: 0, aar: 0 } : { m: d.getMonth() + 1, aar: d.getFullYear() };
}

function aendringIds(ids) {
  if (ids == null) return [];
  return Array.isArray(ids) ? ids : [ids];
}

// The Danish name of each field the record names: of a posting, an
// account or group, the settings, an invoice, and the details of an event.
// A key the list does not know is shown as it is.
var AENDRING_FELT = {
  bilag: 'Bilag', dato: 'Dato', konto: 'Konto', modkonto: 'Modkonto', tilLikvid: 'Overført til', beloeb: 'Beløb',
  momssats: 'Momssats', tekst: 'Tekst', vedhaeft: 'Bilagsbillede', kilde: 'Oprindelse', id: 'Id',
  nr: 'Nummer', navn: 'Navn', gruppe: 'Gruppe', type: 'Type', momskode: 'Momskode', startsaldo: 'Startsaldo', side: 'Side',
  likvid: 'Likvid konto',
  forening: 'Foreningens navn', cvr: 'CVR-nummer', startBilag: 'Første bilagsnummer', momsregistreret: 'Momsregistreret',
  budget: 'Budget', logo: 'Logo', momsafregningKonto: 'Momsafregning bogføres på', momsPrimo: 'Skyldig moms primo',
  naesteFaktura: 'Næste fakturanummer', laastTil: 'Låst til og med', aar: 'Regnskabsår',
  faktura: 'Faktura', krediterer: 'Krediterer faktura', forfald: 'Forfaldsdato', kunde: 'Kunde', note: 'Besked til kunden',
  udskrevet: 'Udskrevet', modregnet: 'Modregnet', udbetales: 'Til udbetaling',
  fil: 'Fil', linjer: 'Linjer', fra: 'Fra', noegler: 'Overført', rettet: 'Rettet siden og blev stående',
  laast: 'I den låste periode og blev stående', afvigelse: 'Bankens besked',
  reg: 'Reg.nr.', kontonr: 'Kontonr.', mobilepay: 'MobilePay',
  medlem: 'Medlem', felter: 'Ændrede felter', perioder: 'Perioder', tidligere: 'Tidligere medlemsnr.', periode: 'Betales pr.',
};
// A member's fields, as the record of a changed member names them (never
// their values: a member is personal data).
var AENDRING_MEDLEM_FELT = {
  nr: 'Medlemsnr.', navn: 'Navn', email: 'E-mail', telefon: 'Telefon', type: 'Kontingenttype', start: 'Indmeldt', slut: 'Udmeldt',
  sidsteAar: 'Fra sidste år',
};
var AENDRING_KUNDE = { navn: 'Kundens navn', adresse: 'Kundens adresse', email: 'Kundens e-mail', cvr: 'Kundens CVR-nummer' };
var AENDRING_LINJE = { tekst: 'beskrivelse', antal: 'antal', pris: 'pris', konto: 'konto' };

// The name of field `k` of an entry of kind `art`: an invoice's flat keys
// ("kunde.navn", "linjer.2.pris") read as words.
function aendringFeltNavn(k, art) {
  if (art === 'importAfvigelse' && k === 'konto') return 'Bankkonto';
  if ((art === 'betal' || art === 'betalFortryd') && k === 'dato') return 'Betalingsdato';
  // A credit note is numbered in the invoices' series.
  if (art === 'kredit' && k === 'faktura') return 'Kreditnota';
  var x = /^kunde\.(\w+)$/.exec(k);
  if (x && AENDRING_KUNDE[x[1]]) return AENDRING_KUNDE[x[1]];
  x = /^linjer\.(\d+)\.(\w+)$/.exec(k);
  if (x) return 'Linje ' + x[1] + ', ' + (AENDRING_LINJE[x[2]] || x[2]);
  return Object.prototype.hasOwnProperty.call(AENDRING_FELT, k) ? AENDRING_FELT[k] : k;
}

// An account number with its name when the chart has it: 4010 · Husleje.
function aendringKonto(v) {
  var a = acct(v);
  return a ? acctLabel(a) : String(v);
}

// A value of field `k` as a person reads it: amounts and dates in the
// Danish form, an account with its name, a VAT rate with its sign, yes or
// no, a picture as such, "–" for nothing.
function aendringVaerdi(k, v, art) {
  var sidste = String(k).split('.').pop();
  if (sidste === 'side' && v == null) return 'efter saldo';
  if (sidste === 'momsafregningKonto' && (v == null || v === '')) return 'ingen konto';
  if (v == null || v === '') return '–';
  if (typeof v === 'boolean') return v ? 'ja' : 'nej';
  if (Array.isArray(v)) {
    if (sidste === 'noegler') return v.map(aendringNoegle).join(', ') || '–';
    return v.map(function (x) { return aendringVaerdi(sidste, x, art); }).join(', ');
  }
  if (typeof v === 'object') {
    return Object.keys(v).map(function (x) { return aendringFeltNavn(x, art) + ' ' + aendringVaerdi(x, v[x], art); }).join(', ');
  }
  if (typeof v === 'string' && /^data:/.test(v)) return 'billede';
  switch (sidste) {
    case 'beloeb': case 'startsaldo': case 'momsPrimo': case 'pris':
      return typeof v === 'number' || /^-?\d+(\.\d+)?$/.test(String(v)) ? fmt(v) : String(v);
    case 'dato': case 'forfald': case 'laastTil': case 'udskrevet':
      return /^\d{4}-\d{2}-\d{2}$/.test(String(v)) ? fdate(v) : String(v);
    case 'konto': case 'momsafregningKonto':
      return art === 'importAfvigelse' ? String(v) : aendringKonto(v);
    case 'gruppe': {
      var g = grp(v);
      return g ? String(g.navn) : String(v);
    }
    case 'momssats':
      return String(v).replace('.', ',') + ' %';
    case 'felter':
      return Object.prototype.hasOwnProperty.call(AENDRING_MEDLEM_FELT, v) ? AENDRING_MEDLEM_FELT[v] : String(v);
    case 'perioder':
      return typeof ktPeriodeNavn === 'function' ? ktPeriodeNavn(v) : String(v);
    case 'periode':
      return typeof KT_PERIODE !== 'undefined' && Object.prototype.hasOwnProperty.call(KT_PERIODE, v) ? KT_PERIODE[v].navn : String(v);
    case 'antal':
      return String(v).replace('.', ',');
    default:
      return String(v);
  }
}

// A carried figure's key ("L:Bank", "K:9030", "M") as its name.
function aendringNoegle(n) {
  var s = String(n);
  if (s === 'M') return 'Skyldig moms';
  if (s.indexOf('K:') === 0) return aendringKonto(s.slice(2));
  return s.indexOf('L:') === 0 ? s.slice(2) : s;
}

// One side of a change, or one record, in words:
// "Beløb: 1.100,00; Dato: 05.03.2025".
function aendringSide(obj, art) {
  if (obj == null) return '';
  if (typeof obj !== 'object' || Array.isArray(obj)) return aendringVaerdi('', obj, art);
  return Object.keys(obj).map(function (k) { return aendringFeltNavn(k, art) + ': ' + aendringVaerdi(k, obj[k], art); }).join('; ');
}

// A change in words, each field from before to after, those that stayed
// left out: "Beløb: 1.100,00 → 1.200,00; Dato: 05.03.2025 → 06.03.2025".
function aendringFelter(foer, efter, art) {
  var f = foer && typeof foer === 'object' ? foer : {};
  var e = efter && typeof efter === 'object' ? efter : {};
  var ud = [];
  Object.keys(Object.assign({}, f, e)).forEach(function (k) {
    var a = aendringVaerdi(k, f[k], art);
    var b = aendringVaerdi(k, e[k], art);
    if (a !== b) ud.push(aendringFeltNavn(k, art) + ': ' + a + ' → ' + b);
  });
  return ud.join('; ');
}

// Opening balances and carried figures are keyed by what they belong to
// (a liquid account, an account number, "Skyldig moms"), not by a field.
function aendringSaldi(obj) {
  if (!obj || typeof obj !== 'object') return '';
  return Object.keys(obj).map(function (k) { return aendringKonto(k) + ': ' + aendringVaerdi('beloeb', obj[k]); }).join('; ');
}

function aendringSaldiFelter(foer, efter) {
  var f = foer && typeof foer === 'object' ? foer : {};
  var e = efter && typeof efter === 'object' ? efter : {};
  return Object.keys(Object.assign({}, f, e)).map(function (k) {
    return aendringKonto(k) + ': ' + aendringVaerdi('beloeb', f[k]) + ' → ' + aendringVaerdi('beloeb', e[k]);
  }).join('; ');
}

// How a posting is named wherever the record points at it: by its voucher
// number and date, "bilag 17 (05.03.2025)", never by its internal id.
function aendringBilagRef(p) {
  if (!p || typeof p !== 'object') return '';
  return 'bilag ' + (p.bilag == null || p.bilag === '' ? '–' : p.bilag) + (p.dato ? ' (' + fdate(p.dato) + ')' : '');
}

// A posting in words: "Konto: 4010 · Husleje; Modkonto: Bank; Beløb:
// 1.250,00; Tekst: Husleje marts" (its voucher and date stand beside it).
function aendringPostering(p) {
  if (!p || typeof p !== 'object') return '';
  var til = overfoerselTil(p);
  var dele = [til !== null ? overfoerselTekst(til) : 'Konto: ' + aendringVaerdi('konto', p.konto), 'Modkonto: ' + aendringVaerdi('modkonto', p.modkonto),
    'Beløb: ' + aendringVaerdi('beloeb', p.beloeb)];
  if (numOr0(p.momssats)) dele.push('Momssats: ' + aendringVaerdi('momssats', p.momssats));
  if (p.tekst != null && p.tekst !== '') dele.push('Tekst: ' + p.tekst);
  return dele.join('; ');
}

// A whole posting as one side of the CSV: every field, its voucher first.
function aendringPosteringHel(p) {
  if (!p || typeof p !== 'object') return '';
  return aendringBilagRef(p) + ': ' + aendringPostering(p);
}

// Every entry of the record with the postings it concerns as they stood at
// that moment, worked out in one pass from the newest entry back: the
// document holds the postings as they are now, and each correction and
// deletion before them tells what they were. Entries that name a posting
// the document no longer has and no later entry explains show what the
// entry itself holds. Returns [{ i, e, tid, art, ids, poster: [posting or
// null per id], efterPoster (for a correction: the posting after it) }],
// oldest first.
function aendringHistorik(doc) {
  var rec = aendringPoster(doc);
  var nu = new Map();
  (Array.isArray(doc && doc.posteringer) ? doc.posteringer : []).forEach(function (p) {
    if (p && typeof p === 'object' && !nu.has(p.id)) nu.set(p.id, p);
  });
  var out = new Array(rec.length);
  for (var i = rec.length - 1; i >= 0; i--) {
    var e = rec[i];
    var art = e[1];
    var ids = aendringIds(e[2]);
    var foer = e[3];
    var row = { i: i, e: e, tid: e[0], art: art, ids: ids, poster: [], efterPoster: null };
    if (art === 'ret' && ids.length === 1) {
      var id = ids[0];
      var efter = nu.get(id) || null;
      var f = efter ? Object.assign({}, efter) : {};
      Object.keys(foer || {}).forEach(function (k) {
        if (foer[k] === null) delete f[k];
        else f[k] = foer[k];
      });
      row.efterPoster = efter;
      row.poster = [f];
      nu.set(id, f);
    } else if (aendringFjerner(art)) {
      var gamle = Array.isArray(foer) ? foer : [foer];
      ids.forEach(function (x, k) {
        var p = gamle[k] && typeof gamle[k] === 'object' ? gamle[k] : null;
        row.poster.push(p);
        if (p) nu.set(x, p);
      });
    } else if (art === 'omnummer' || art === 'omdoeb') {
      // Many postings at once: the field that moved is in foer/efter.
      ids.forEach(function (x) {
        var p = nu.get(x);
        row.poster.push(p || null);
        if (!p) return;
        var q = Object.assign({}, p);
        var ny = e[4] && typeof e[4] === 'object' ? e[4] : {};
        if (art === 'omnummer' && foer && 'konto' in foer) q.konto = foer.konto;
        if (art === 'omdoeb' && foer && 'likvid' in foer) {
          if (q.modkonto === ny.likvid) q.modkonto = foer.likvid;
          if (q.tilLikvid === ny.likvid) q.tilLikvid = foer.likvid;
        }
        nu.set(x, q);
      });
    } else {
      ids.forEach(function (x) {
        row.poster.push(nu.get(x) || null);
        // Before it was booked the posting did not exist.
        if (aendringOpretter(art)) nu.delete(x);
      });
    }
    out[i] = row;
  }
  return out;
}

// "1 postering", "3 posteringer".
function aendringAntal(n) {
  return n + (n === 1 ? ' postering' : ' posteringer');
}

// What an account, a liquid account or a group of the chart is called in
// an entry of the chart's changes: by its number and name, or its name.
function aendringKontoNavn(foer, efter) {
  var f = foer && typeof foer === 'object' ? foer : {};
  var e = efter && typeof efter === 'object' ? efter : {};
  var har = function (k) { return k in e || k in f; };
  var v = function (k) { return k in e && e[k] != null ? e[k] : f[k]; };
  if (har('nr')) {
    var navn = v('navn');
    if (navn == null) {
      var a = acct(v('nr'));
      navn = a ? a.navn : null;
    }
    return 'Konto ' + v('nr') + (navn != null && navn !== '' ? ' · ' + navn : '');
  }
  if (har('gruppe')) return 'Gruppen ' + aendringVaerdi('gruppe', v('gruppe'));
  if (har('navn') && !('startsaldo' in e) && !('startsaldo' in f)) return 'Likvid konto';
  return 'Likvid konto ' + (v('navn') == null ? '' : v('navn'));
}

// The fields of a chart entry beyond what names it.
function aendringUden(obj, keys) {
  if (!obj || typeof obj !== 'object') return null;
  var o = {};
  Object.keys(obj).forEach(function (k) { if (keys.indexOf(k) < 0) o[k] = obj[k]; });
  return o;
}

// An invoice or credit note as the record keeps it (fakAendringOm):
// "Faktura 5 · 05.03.2025 · Jensen · 1.250,00 kr.".
function aendringFaktura(o) {
  if (!o || typeof o !== 'object') return '';
  var hvad = o.krediterer != null ? 'Kreditnota ' + o.nr + ' til faktura ' + o.krediterer : 'Faktura ' + o.nr;
  return [hvad, o.dato ? fdate(o.dato) : '', o.kunde == null ? '' : String(o.kunde),
    o.beloeb == null ? '' : fmt(o.beloeb) + ' kr.'].filter(Boolean).join(' · ');
}

// An entry about members, by number only: "Medlem 12 · E-mail, Telefon",
// "Medlem 12 · 1. kvartal 2025", "40 medlemmer fra “liste.csv”".
function aendringMedlem(art, foer, efter) {
  var e = efter && typeof efter === 'object' ? efter : {};
  var f = foer && typeof foer === 'object' ? foer : {};
  var nr = e.medlem != null ? e.medlem : f.medlem;
  if (Array.isArray(nr)) {
    var en = nr.length === 1;
    var hvad = art === 'kontingentLink' ? (en ? ' kontingent knyttet til et medlem' : ' kontingenter knyttet til medlemmer') : en ? ' medlem' : ' medlemmer';
    return nr.length + hvad + (e.fil ? ' fra “' + e.fil + '”' : '');
  }
  var dele = ['Medlem ' + (nr == null ? '–' : nr)];
  if (art === 'medlemRet' && Array.isArray(e.felter)) dele.push(aendringVaerdi('felter', e.felter, art));
  if (art === 'medlemRet' && e.tidligere != null) dele.push('tidligere medlemsnr. ' + e.tidligere);
  if (art === 'kontingentLink') {
    dele.push(Array.isArray(e.perioder) && e.perioder.length ? aendringVaerdi('perioder', e.perioder, art) : 'uden periode');
    if (f.medlem != null && String(f.medlem) !== String(nr)) dele.push('før medlem ' + f.medlem);
  }
  return dele.join(' · ');
}

// What an entry says, in Danish, for the list and the CSV file.
function aendringBeskrivelse(r) {
  var e = r.e;
  var foer = e[3];
  var efter = e[4];
  var art = r.art;
  var fil = efter && efter.fil ? 'Fil “' + efter.fil + '” · ' : '';
  switch (art) {
    case 'ny':
    case 'slet':
      return aendringPostering(r.poster[0]);
    case 'ret':
      return aendringFelter(foer, efter, art);
    case 'import':
      return fil + aendringAntal(r.ids.length) + (efter && efter.likvid ? ' på ' + efter.likvid : '');
    case 'importAfvigelse':
      return fil + (efter && efter.konto ? 'bankkonto ' + efter.konto + ' · ' : '') + aendringAntal(r.ids.length) +
        (efter && efter.likvid ? ' på ' + efter.likvid : '') + (efter && efter.afvigelse ? ' · ' + efter.afvigelse : '');
    case 'importFortryd':
      return fil + aendringAntal(r.ids.length) + ' slettet' +
        (efter && efter.rettet && efter.rettet.length ? ' · ' + efter.rettet.length + ' rettet siden blev stående' : '') +
        (efter && efter.laast && efter.laast.length ? ' · ' + efter.laast.length + ' i den låste periode blev stående' : '');
    case 'betal':
    case 'betalFortryd':
    case 'kredit':
      // A credit note is numbered in the invoices' series: say which it is
      // and which invoice it credits.
      if (efter && efter.krediterer != null) {
        return 'Kreditnota ' + efter.faktura + ' til faktura ' + efter.krediterer + ' · ' +
          (efter.modregnet ? 'modregnet' : efter.udbetales ? fmt(Math.abs(numOr0(efter.beloeb))) + ' kr. til udbetaling' : aendringAntal(r.ids.length));
      }
      return (efter && efter.faktura != null ? 'Faktura ' + efter.faktura + ' · ' : '') + aendringAntal(r.ids.length);
    case 'primo':
      return aendringSaldiFelter(foer, efter);
    case 'omnummer':
    case 'omdoeb':
      return aendringFelter(foer, efter, art) + ' · ' + aendringAntal(r.ids.length);
    case 'overfoer':
      if (!efter || efter.fra == null) return '';
      return 'Fra ' + efter.fra + (Array.isArray(efter.noegler) && efter.noegler.length ? ': ' + efter.noegler.map(aendringNoegle).join(', ') : '');
    case 'gendan':
      return efter && efter.kilde ? efter.kilde : '';
    case 'laas':
      return 'Låst til og med: ' + (foer ? fdate(foer) : 'intet') + ' → ' + (efter ? fdate(efter) : 'intet');
    case 'revisorpakke':
      return efter && efter.fil ? efter.fil : '';
    case 'kontoNy':
      return aendringKontoNavn(null, efter) + ' · ' + aendringSide(aendringUden(efter, ['nr', 'navn']), art);
    case 'kontoRet':
      // What names it stands on both sides and drops out of the change.
      return aendringKontoNavn(foer, efter) + ' · ' + aendringFelter(foer, efter, art);
    case 'kontoSlet':
      return aendringKontoNavn(foer, null) + ' · ' + aendringSide(aendringUden(foer, ['nr', 'navn']), art);
    case 'indstilling':
      return aendringFelter(foer, efter, art);
    case 'fakturaNy':
    case 'fakturaUdskrevet':
      return aendringFaktura(efter);
    case 'fakturaRet': {
      var nr = efter && efter.nr != null ? efter.nr : foer && foer.nr;
      return 'Faktura ' + nr + ' · ' + aendringFelter(foer, efter, art);
    }
    case 'medlemNy':
    case 'medlemRet':
    case 'medlemSlet':
    case 'kontingentLink':
    case 'kontingentLinkFjern':
      return aendringMedlem(art, foer, efter);
    case 'kontingentType': {
      var tn = efter && efter.navn != null ? efter.navn : foer && foer.navn;
      var type = !tn && typeof ktListe === 'function' ? ktListe(D, 'typer').filter(function (t) { return t && t.id === (efter || foer || {}).id; })[0] : null;
      var navn = tn || (type ? type.navn : '');
      var uden = function (o) { return aendringUden(o, ['id']); };
      return (navn ? navn + ' · ' : '') + (foer ? aendringFelter(uden(foer), uden(efter), art) : aendringSide(aendringUden(efter, ['id', 'navn']), art));
    }
    default:
      return aendringFelter(foer, efter, art);
  }
}

// The two sides of an entry for the CSV file's "Før" and "Efter", in words.
// `refsAf` gives the postings of a list of ids as the year holds them now.
function aendringFoerEfter(r, refsAf) {
  var e = r.e;
  var art = r.art;
  if (art === 'laas') return ['Låst til og med: ' + (e[3] ? fdate(e[3]) : 'intet'), 'Låst til og med: ' + (e[4] ? fdate(e[4]) : 'intet')];
  if (art === 'primo') return [aendringSaldi(e[3]), aendringSaldi(e[4])];
  if (art === 'overfoer') return [aendringSaldi(e[3]), aendringSide(e[4], art)];
  if (aendringFjerner(art)) {
    var efter = e[4] && typeof e[4] === 'object' ? Object.assign({}, e[4]) : e[4];
    // The record's own place of the import undone is no figure of the year;
    // the postings left standing are named by their vouchers.
    if (efter && typeof efter === 'object') {
      delete efter.import;
      ['rettet', 'laast'].forEach(function (k) {
        if (Array.isArray(efter[k])) efter[k] = efter[k].length ? aendringRefs(refsAf(efter[k])).join(', ') : null;
        if (efter[k] == null) delete efter[k];
      });
    }
    return [r.poster.map(aendringPosteringHel).filter(Boolean).join(' | '), aendringSide(efter, art)];
  }
  return [aendringSide(e[3], art), aendringSide(e[4], art)];
}

// The vouchers of a list of postings (null for one the year cannot name),
// each once, in order.
function aendringRefs(poster) {
  var set = new Set();
  var out = [];
  poster.forEach(function (p) {
    var t = p ? aendringBilagRef(p) : 'ukendt postering';
    if (set.has(t)) return;
    set.add(t);
    out.push(t);
  });
  return out;
}

// The postings an entry concerns, by voucher number and date.
function aendringPosteringRefs(r) {
  if (!r.ids.length) return [];
  if (r.art === 'ret') return aendringRefs([r.efterPoster || r.poster[0] || null]);
  var poster = r.ids.map(function (x, k) { return r.poster[k] || null; });
  return aendringRefs(poster);
}

function aendringArtNavn(art) {
  if (art === 'foer') return 'Før første ændring';
  return Object.prototype.hasOwnProperty.call(AENDRING_ART, art) ? AENDRING_ART[art] : String(art);
}

// The versions of the posting with `id` as it is now, oldest first:
// [{ tid, art, p }] from its booking (or, for a posting from before the
// record was kept, as it stood before its first correction, with tid null
// and art 'foer') through each correction to the posting as it stands.
function posteringVersioner(doc, id) {
  var hist = aendringHistorik(doc);
  var out = [];
  var foerste = null;
  for (var i = hist.length - 1; i >= 0; i--) {
    var r = hist[i];
    var k = r.ids.indexOf(id);
    if (k < 0) continue;
    if (r.art === 'ret') {
      out.unshift({ tid: r.tid, art: 'ret', p: r.efterPoster });
      foerste = r.poster[0];
    } else if (aendringOpretter(r.art)) {
      out.unshift({ tid: r.tid, art: r.art, p: r.poster[k] });
      return out;
    } else if (aendringFjerner(r.art)) {
      break; // an earlier posting that had the same id
    }
  }
  if (foerste) out.unshift({ tid: null, art: 'foer', p: foerste });
  return out;
}

// The rows of "Ændringer <år>.csv": one per entry, oldest first. Postings
// are named by voucher number and date, and what stood before and after is
// written in words.
function aendringCsvRows(doc) {
  var out = [['Tidspunkt', 'Handling', 'Posteringer', 'Bilag', 'Dato', 'Beløb', 'Beskrivelse', 'Før', 'Efter']];
  var hist = aendringHistorik(doc);
  var refsAf = aendringRefsAf(doc);
  hist.forEach(function (r) {
    var p = r.art === 'ret' ? r.efterPoster || r.poster[0] : r.poster[0];
    var een = r.ids.length === 1 && p;
    var fe = aendringFoerEfter(r, refsAf);
    out.push([aendringTid(r.tid), aendringArtNavn(r.art), aendringPosteringRefs(r).join(', '), een ? String(p.bilag == null ? '' : p.bilag) : '',
      een ? fdate(p.dato) : '', een ? numOr0(p.beloeb) : '', aendringBeskrivelse(r), fe[0], fe[1]]);
  });
  return out;
}

// Postings of the year as they stand, looked up by id: for the ids an
// entry lists of postings that stayed.
function aendringRefsAf(doc) {
  var nu = new Map();
  (Array.isArray(doc && doc.posteringer) ? doc.posteringer : []).forEach(function (p) {
    if (p && typeof p === 'object' && !nu.has(p.id)) nu.set(p.id, p);
  });
  return function (ids) { return ids.map(function (x) { return nu.get(x) || null; }); };
}

// ---- the view "Ændringer" ----

// The vouchers of an entry as the list shows them: an import of many lines
// names its first few and how many more.
var AE_REFS_VIST = 6;

function aendringRefsKort(r) {
  var refs = aendringPosteringRefs(r);
  if (refs.length <= AE_REFS_VIST) return refs.join(', ');
  return refs.slice(0, AE_REFS_VIST - 1).join(', ') + ' og ' + (refs.length - AE_REFS_VIST + 1) + ' flere';
}

function aendringListeHtml(rows) {
  if (!rows.length) return '<p class="empty">Ingen ændringer</p>';
  return '<table class="tbl ae-tbl"><thead><tr><th>Tidspunkt</th><th>Handling</th><th>Posteringer</th>' +
    '<th>Beskrivelse</th></tr></thead><tbody>' + rows.map(function (r) {
      return '<tr class="ae-' + esc(r.art) + '"><td class="ae-tid">' + esc(aendringTid(r.tid)) + '</td><td>' +
        esc(aendringArtNavn(r.art)) + '</td><td class="ae-refs">' + esc(aendringRefsKort(r)) + '</td><td>' + esc(aendringBeskrivelse(r)) + '</td></tr>';
    }).join('') + '</tbody></table>';
}

// The entries the filters let through, newest first; `art` a kind or '',
// `maaned` a month number as text or ''.
function aendringFiltrer(hist, art, maaned) {
  var m = maaned ? Number(maaned) : 0;
  var out = [];
  for (var i = hist.length - 1; i >= 0; i--) {
    var r = hist[i];
    if (art && r.art !== art) continue;
    if (m && aendringMaaned(r.tid).m !== m) continue;
    out.push(r);
  }
  return out;
}

function viewAendringer(main) {
  var st = ui.ae || (ui.ae = { art: '', maaned: '' });
  var hist = aendringHistorik(D);
  var arter = [['', 'Alle handlinger']].concat(Object.keys(AENDRING_ART).map(function (k) { return [k, AENDRING_ART[k]]; }));
  var mdr = [['', 'Alle måneder']].concat(MDR.map(function (n, k) { return [String(k + 1), n]; }));
  var draw = function () {
    var rows = aendringFiltrer(hist, st.art, st.maaned);
    main.querySelector('#aeOut').innerHTML = printHead('Ændringer') +
      '<p class="muted small">' + rows.length + ' af ' + hist.length + ' ændringer · nyeste først</p>' + aendringListeHtml(rows);
  };
  main.innerHTML = head('Ændringer', esc('Alt, hvad der er bogført, rettet og slettet i ' + D.settings.aar + ' – intet fjernes herfra'),
    '<select class="in" id="aeArt" aria-label="Handling">' + sel(arter, st.art) + '</select>' +
    '<select class="in" id="aeMd" aria-label="Måned">' + sel(mdr, st.maaned) + '</select>' +
    '<button class="btn" data-act="print">Udskriv / PDF</button>' +
    '<button class="btn" data-act="export">Eksportér til Excel</button>') +
    '<section class="card" id="aeOut"></section>';
  draw();
  main.onchange = function (e) {
    if (e.target.id === 'aeArt') st.art = e.target.value;
    else if (e.target.id === 'aeMd') st.maaned = e.target.value;
    else return;
    draw();
  };
  main.onclick = function (e) {
    var b = e.target.closest && e.target.closest('button[data-act]');
    if (!b) return;
    if (b.getAttribute('data-act') === 'print') window.print();
    // The whole record, as the auditor package holds it.
    else if (b.getAttribute('data-act') === 'export') download('Ændringer ' + D.settings.aar + '.csv', csv(aendringCsvRows(D)));
  };
}

// The versions of one posting in a dialog ("Vis ændringer").
function visPosteringVersioner(id) {
  var v = posteringVersioner(D, id);
  var cols = ['dato', 'bilag', 'konto', 'modkonto', 'beloeb', 'momssats', 'tekst'];
  var body = v.map(function (x) {
    var p = x.p || {};
    return '<tr><td>' + esc(x.tid == null ? '' : aendringTid(x.tid)) + '</td><td>' + esc(aendringArtNavn(x.art)) + '</td>' + cols.map(function (k) {
      var til = k === 'konto' ? overfoerselTil(p) : null;
      var val = til !== null ? overfoerselTekst(til) : aendringVaerdi(k, p[k]);
      return '<td' + (k === 'beloeb' ? ' class="num"' : '') + '>' + esc(val) + '</td>';
    }).join('') + '</tr>';
  }).join('');
  return modal({
    title: 'Ændringer af posteringen', ok: 'Luk', cancel: '', wide: true,
    body: v.length ? '<table class="tbl ae-versioner"><thead><tr><th>Tidspunkt</th><th>Handling</th><th>Dato</th><th>Bilag</th>' +
      '<th>Konto</th><th>Modkonto</th><th class="num">Beløb</th><th>Moms %</th><th>Tekst</th></tr></thead><tbody>' + body + '</tbody></table>'
      : '<p class="muted">Posteringen er fra før ændringerne blev gemt, og den er ikke ændret siden.</p>',
  });
}

if (typeof VIEWS !== 'undefined') VIEWS.aendringer = viewAendringer;
