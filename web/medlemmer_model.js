// Kivo Regnskab – members and their fees: fee types and their periods, what
// each member owes at a date, the payments (postings on a fee account linked
// to a member and to the periods they pay) spread over those periods, the
// agreement of the member ledger with the books, a bank line's text matched
// to a member, the reminder text, and the CSV rows.
//
// Everything lives under one key of the document, `kontingent`:
//   typer      [{ id, navn, beloeb, periode: 'aar'|'halvaar'|'kvartal'|'maaned', konto }]
//   medlemmer  [{ nr, navn, email, telefon, type, start, slut, sidsteAar }]
//              (a field that is empty, or 0 for sidsteAar, is left out)
//   betalinger the links of payments to members, one text, a link a line:
//              "<posting id> <member number>[ <period>,<period>…]", the
//              periods such as 2025, 2025-H1, 2025-K2, 2025-03
//   husk       { <the words of a bank text>: <nr> }  (the import's memory)
//   kolonner   { <field>: <header text> }             (the member list's columns)
// A link is kept here and not on the posting: the closed period's postings
// may not change, and linking a payment to a member changes no posting.
// The links are one text for the reason the record of changes is: a year's
// thousands of them are written and read in one piece, where as many small
// objects would each cost their own at every save and load; with the
// members written without their empty fields, a year of 2,000 members
// costs its saves and loads little more than the same year without.
//
// A plain classic script without DOM access, like model.js; it loads in
// Node for the tests. Amounts are worked in øre (whole numbers), so a
// payment spread over many periods never leaves a stray øre behind.
'use strict';

// ---------------------------------------------------------------------------
// The document's part

function ktData(doc) {
  var k = doc && doc.kontingent;
  return k && typeof k === 'object' && !Array.isArray(k) ? k : null;
}

function ktListe(doc, key) {
  var k = ktData(doc);
  return k && Array.isArray(k[key]) ? k[key] : [];
}

// The part of `doc`, made when missing; unknown keys inside it stay.
function ktSikre(doc) {
  var k = ktData(doc);
  if (!k) k = doc.kontingent = {};
  ['typer', 'medlemmer'].forEach(function (key) {
    if (!Array.isArray(k[key])) k[key] = [];
  });
  if (typeof k.betalinger !== 'string' && !Array.isArray(k.betalinger)) k.betalinger = '';
  return k;
}

// The links of `doc` as [{ post, medlem, perioder }], read once per text
// (the list is shared: copy it before changing it). A list of such objects,
// as a document from elsewhere may hold, is read as it is.
var ktLinkLaest = { tekst: null, liste: [] };

function ktLinks(doc) {
  var k = ktData(doc);
  var b = k ? k.betalinger : null;
  if (Array.isArray(b)) {
    return b.filter(function (l) { return l && typeof l === 'object'; }).map(function (l) {
      return { post: l.post, medlem: ktTekst(l.medlem), perioder: ktLinkPerioder(l.perioder) };
    });
  }
  if (typeof b !== 'string' || b === '') return [];
  if (ktLinkLaest.tekst === b) return ktLinkLaest.liste;
  var liste = [];
  b.split('\n').forEach(function (linje) {
    var d = linje.trim().split(/\s+/);
    if (d.length < 2 || !/^-?\d+$/.test(d[0])) return;
    liste.push({ post: Number(d[0]), medlem: d[1], perioder: d[2] ? d[2].split(',').filter(Boolean) : [] });
  });
  ktLinkLaest = { tekst: b, liste: liste };
  return liste;
}

// Stores the links `liste` as the text of `doc`.
function ktSkrivLinks(doc, liste) {
  var k = ktSikre(doc);
  k.betalinger = liste.map(function (l) {
    return l.post + ' ' + ktTekst(l.medlem) + (l.perioder && l.perioder.length ? ' ' + l.perioder.join(',') : '');
  }).join('\n');
  ktLinkLaest = { tekst: k.betalinger, liste: liste };
}

// A member as stored: the number and name, and only the other fields that
// say something.
function ktLagret(m) {
  var ud = { nr: ktTekst(m.nr), navn: ktTekst(m.navn) };
  ['email', 'telefon', 'type', 'start', 'slut'].forEach(function (f) {
    if (ktTekst(m[f]) !== '') ud[f] = ktTekst(m[f]);
  });
  if (r2(numOr0(m.sidsteAar)) !== 0) ud.sidsteAar = r2(numOr0(m.sidsteAar));
  return ud;
}

// Whether the year keeps a member ledger at all.
function ktIBrug(doc) {
  return ktListe(doc, 'typer').length > 0 || ktListe(doc, 'medlemmer').length > 0;
}

function ktTekst(v) {
  return v == null ? '' : String(v);
}

function ktOere(v) {
  return Math.round(numOr0(v) * 100);
}

function ktKr(oere) {
  return oere / 100;
}

// A member number as it is compared: the digits without leading zeros
// when it is a number, else the trimmed text.
function ktNrNoegle(nr) {
  var s = typeof nr === 'string' ? nr : ktTekst(nr);
  // The usual number (digits, no leading zero) is its own key; asked for
  // once per member and link whenever the year is worked out.
  var n = s.length;
  if (n && s.charCodeAt(0) !== 48) {
    var i = 0;
    while (i < n) {
      var c = s.charCodeAt(i);
      if (c < 48 || c > 57) break;
      i++;
    }
    if (i === n) return s;
  }
  s = s.trim();
  return /^\d+$/.test(s) ? s.replace(/^0+(?=\d)/, '') : s;
}

// ---------------------------------------------------------------------------
// Periods

var KT_PERIODE = {
  aar: { navn: 'År', antal: 1 },
  halvaar: { navn: 'Halvår', antal: 2 },
  kvartal: { navn: 'Kvartal', antal: 4 },
  maaned: { navn: 'Måned', antal: 12 },
};

function ktPeriodeArt(periode) {
  return Object.prototype.hasOwnProperty.call(KT_PERIODE, periode) ? periode : 'aar';
}

function ktSidsteDag(aar, m) {
  return isoDate(aar, m, daysInMonth(aar, m));
}

// The periods of a fee paid by `periode` in year `aar`, in order:
// [{ key, fra, til }]. Made once per year and kind (every member's account
// asks): the caller must not change the list.
var ktPerioderLaest = new Map();

function ktPerioder(aar, periode) {
  var y = Number(aar);
  var art = ktPeriodeArt(periode);
  var husket = ktPerioderLaest.get(y + '|' + art);
  if (husket) return husket;
  var n = KT_PERIODE[art].antal;
  var len = 12 / n;
  var out = [];
  for (var i = 0; i < n; i++) {
    var m0 = i * len + 1;
    var key = art === 'aar' ? String(y) : art === 'halvaar' ? y + '-H' + (i + 1) : art === 'kvartal' ? y + '-K' + (i + 1)
      : y + '-' + String(m0).padStart(2, '0');
    out.push({ key: key, fra: isoDate(y, m0, 1), til: ktSidsteDag(y, m0 + len - 1) });
  }
  ktPerioderLaest.set(y + '|' + art, out);
  return out;
}

// A period key read back: { key, aar, fra, til }, or null.
function ktPeriode(key) {
  var s = ktTekst(key);
  var x;
  if ((x = /^(\d{4})$/.exec(s))) return { key: s, aar: +x[1], fra: s + '-01-01', til: s + '-12-31' };
  if ((x = /^(\d{4})-H([12])$/.exec(s))) {
    var h = +x[2];
    return { key: s, aar: +x[1], fra: isoDate(+x[1], h * 6 - 5, 1), til: ktSidsteDag(+x[1], h * 6) };
  }
  if ((x = /^(\d{4})-K([1-4])$/.exec(s))) {
    var q = +x[2];
    return { key: s, aar: +x[1], fra: isoDate(+x[1], q * 3 - 2, 1), til: ktSidsteDag(+x[1], q * 3) };
  }
  if ((x = /^(\d{4})-(\d{2})$/.exec(s)) && +x[2] >= 1 && +x[2] <= 12) {
    return { key: s, aar: +x[1], fra: s + '-01', til: ktSidsteDag(+x[1], +x[2]) };
  }
  return null;
}

// A period as a treasurer reads it: "2025", "1. halvår 2025",
// "2. kvartal 2025", "marts 2025"; last year's debt as such.
function ktPeriodeNavn(key) {
  if (key === 'forrige') return 'fra sidste år';
  var s = ktTekst(key);
  var x;
  if ((x = /^(\d{4})-H([12])$/.exec(s))) return x[2] + '. halvår ' + x[1];
  if ((x = /^(\d{4})-K([1-4])$/.exec(s))) return x[2] + '. kvartal ' + x[1];
  if ((x = /^(\d{4})-(\d{2})$/.exec(s)) && +x[2] >= 1 && +x[2] <= 12) return MDR[+x[2] - 1].toLowerCase() + ' ' + x[1];
  return s;
}

function ktPerioderNavn(keys) {
  return (keys || []).map(ktPeriodeNavn).join(', ');
}

// Whether a member is a member at some time between two ISO dates (an
// empty start or end is open).
function ktMedlemI(m, fra, til) {
  var start = ktTekst(m && m.start);
  var slut = ktTekst(m && m.slut);
  return (!start || start <= til) && (!slut || slut >= fra);
}

// ---------------------------------------------------------------------------
// The year's figures in one pass: fee accounts, payments, links

function ktTypeAf(ctx, id) {
  return ctx.typer.get(ktTekst(id)) || null;
}

function ktMedlemAf(ctx, nr) {
  return ctx.medlemmer.get(ktNrNoegle(nr)) || null;
}

// What every question about the year's members asks for, made once per
// document and change: { doc, aar, typer (id -> type), medlemmer (number ->
// member), konti (the fee accounts), posts (id -> { p, c } of the linked
// postings), perMedlem
// (number -> the payments of that member, oldest first), perPost (id ->
// link), list (the rows), ulinkede (rows on a fee account linked to no member), doede
// (links to a posting that is gone), fremmede (links to a posting on no
// fee account), bog and led (money in on the fee accounts and paid by
// members, in øre, by month 1 to 12) }. A payment is { link, p, c, dato,
// oere (what came in: the posting's movement of its liquid account) }.
var ktCache = { ver: -1, doc: null, ctx: null };

function ktKontekst(doc) {
  var cur = typeof D !== 'undefined' && doc === D;
  if (cur && ktCache.doc === doc && ktCache.ver === ver) return ktCache.ctx;
  var ctx = ktByg(doc, cur ? rows() : rowsOf(doc, null));
  if (cur) ktCache = { ver: ver, doc: doc, ctx: ctx };
  return ctx;
}

function ktByg(doc, list) {
  var aar = Number(doc && doc.settings && doc.settings.aar);
  var typer = new Map();
  var konti = new Set();
  ktListe(doc, 'typer').forEach(function (t) {
    if (!t || typeof t !== 'object') return;
    if (!typer.has(ktTekst(t.id))) typer.set(ktTekst(t.id), t);
    if (t.konto != null && t.konto !== '') konti.add(ktTekst(t.konto));
  });
  var medlemmer = new Map();
  ktListe(doc, 'medlemmer').forEach(function (m) {
    if (m && typeof m === 'object' && !medlemmer.has(ktNrNoegle(m.nr))) medlemmer.set(ktNrNoegle(m.nr), m);
  });
  var perPost = new Map();
  var links = ktLinks(doc);
  for (var k = 0; k < links.length; k++) if (!perPost.has(links[k].post)) perPost.set(links[k].post, links[k]);
  // One pass over the year: the linked postings, and the money in on the
  // fee accounts with what of it is linked to no member.
  var posts = new Map();
  var bog = new Array(13).fill(0);
  var led = new Array(13).fill(0);
  var ulinkede = [];
  for (var i = 0; i < list.length; i++) {
    var r = list[i];
    var p = r.p;
    if (!p || typeof p !== 'object') continue;
    var linket = perPost.has(p.id);
    if (linket && !posts.has(p.id)) posts.set(p.id, r);
    if (!r.c.a || !konti.size) continue;
    var kn = p.konto;
    if (!konti.has(typeof kn === 'string' ? kn : String(kn))) continue;
    if (r.c.m >= 1 && r.c.m <= 12) bog[r.c.m] += ktOere(r.c.V);
    if (!linket) ulinkede.push(r);
  }
  var perMedlem = new Map();
  var doede = [];
  var fremmede = [];
  links.forEach(function (l) {
    var r = posts.get(l.post);
    if (!r) {
      doede.push(l);
      return;
    }
    var oere = r.c.til !== null ? 0 : ktOere(r.c.V);
    if (!(r.c.a && konti.has(ktTekst(r.p.konto)))) fremmede.push(l);
    if (r.c.m >= 1 && r.c.m <= 12) led[r.c.m] += oere;
    var nr = ktNrNoegle(l.medlem);
    var ps = perMedlem.get(nr);
    if (!ps) perMedlem.set(nr, ps = []);
    ps.push({ link: l, p: r.p, c: r.c, dato: ktTekst(r.p.dato), oere: oere });
  });
  perMedlem.forEach(function (ps) {
    if (ps.length < 2) return;
    ps.sort(function (x, y) {
      return x.dato < y.dato ? -1 : x.dato > y.dato ? 1 : numOr0(x.p.id) - numOr0(y.p.id);
    });
  });
  return {
    doc: doc, aar: aar, typer: typer, medlemmer: medlemmer, konti: konti, posts: posts, list: list, perMedlem: perMedlem,
    perPost: perPost, ulinkede: ulinkede, doede: doede, fremmede: fremmede, bog: bog, led: led, tokens: null,
  };
}

// The row ({ p, c }) of the posting with id `id`, or null: a linked one at
// once, any other looked for.
function ktPostAf(ctx, id) {
  var r = ctx.posts.get(id);
  if (r) return r;
  for (var i = 0; i < ctx.list.length; i++) if (ctx.list[i].p && ctx.list[i].p.id === id) return ctx.list[i];
  return null;
}

// Whether account number `nr` is a fee account (some fee type is booked on it).
function ktErKontingentKonto(doc, nr) {
  if (nr == null || nr === '') return false;
  var s = ktTekst(nr);
  return ktListe(doc, 'typer').some(function (t) { return t && ktTekst(t.konto) === s; });
}

// ---------------------------------------------------------------------------
// What a member owes, and the payments spread over it

// The slots a member's payments fill, in order: last year's debt (when
// positive), then each period of the year of the member's fee type in
// which the member is a member. A slot is { key, navn, forfald (the day it
// falls due: the period's first day, or the day the member joined), oere,
// betalt, beloeb } (ktMedlemStatus gives `beloeb` and `betalt` in kroner).
function ktSlots(m, type, aar) {
  var out = [];
  var sidste = ktOere(m && m.sidsteAar);
  if (sidste > 0) out.push({ key: 'forrige', forfald: aar + '-01-01', oere: sidste, betalt: 0, beloeb: 0 });
  if (!type) return out;
  var fee = ktOere(type.beloeb);
  if (fee <= 0) return out;
  var start = ktTekst(m && m.start);
  var slut = ktTekst(m && m.slut);
  var ps = ktPerioder(aar, type.periode);
  for (var i = 0; i < ps.length; i++) {
    var p = ps[i];
    if ((start && start > p.til) || (slut && slut < p.fra)) continue;
    out.push({ key: p.key, forfald: start > p.fra ? start : p.fra, oere: fee, betalt: 0, beloeb: 0 });
  }
  return out;
}

// Spreads payments over slots: each payment first pays the periods it is
// linked to, in their order (a period of an earlier year pays last year's
// debt); what is left of it, and a credit carried from last year, pays the
// slots still open from the first; money paid back takes from the last
// slots paid. Gives what no slot took: the overpayment, in øre.
function ktFordel(slots, betalinger, aar, kredit) {
  var pulje = Math.max(0, kredit || 0);
  for (var n = 0; n < betalinger.length; n++) {
    var b = betalinger[n];
    var a = b.oere;
    var keys = a > 0 && b.link && Array.isArray(b.link.perioder) ? b.link.perioder : null;
    for (var i = 0; keys && i < keys.length && a > 0; i++) {
      var s = ktSlotAf(slots, keys[i], aar);
      if (!s) continue;
      var tag = Math.min(a, s.oere - s.betalt);
      s.betalt += tag;
      a -= tag;
    }
    pulje += a;
  }
  for (var j = 0; j < slots.length && pulje > 0; j++) {
    var tag2 = Math.min(pulje, slots[j].oere - slots[j].betalt);
    slots[j].betalt += tag2;
    pulje -= tag2;
  }
  for (var k = slots.length - 1; k >= 0 && pulje < 0; k--) {
    var tilbage = Math.min(-pulje, slots[k].betalt);
    slots[k].betalt -= tilbage;
    pulje += tilbage;
  }
  return pulje;
}

// The slot a payment's period key pays: its own, or for a period of an
// earlier year last year's debt. A member has a dozen slots at most: they
// are looked through, not indexed.
function ktSlotAf(slots, key, aar) {
  for (var i = 0; i < slots.length; i++) if (slots[i].key === key) return slots[i];
  var p = ktPeriode(key);
  if (!p || p.aar >= aar) return null;
  for (var j = 0; j < slots.length; j++) if (slots[j].key === 'forrige') return slots[j];
  return null;
}

// A member's account at date `dato` (ISO; '' for the whole year): only
// payments booked on or before it count, and only periods due by then are
// outstanding. `ekstra` are payments not yet booked ({ oere, link }), as an
// import line about to be. Amounts in kroner:
//   kontingent  the fee of the year's periods the member is a member in
//   sidste      last year's debt (negative: a credit)
//   betalt      what the member paid, paid back deducted
//   forfaldent  what fell due by the date (last year's debt included)
//   mangler     what of that is not paid
//   aaretMangler what of the whole year is not paid
//   overbetalt  what no period took
// with `slots` (each with kroner `beloeb` and `betalt`) and `betalinger`.
function ktMedlemStatus(ctx, m, dato, ekstra) {
  var type = ktTypeAf(ctx, m.type);
  var slots = ktSlots(m, type, ctx.aar);
  var alle = ctx.perMedlem.get(ktNrNoegle(m.nr)) || [];
  var bet = dato ? alle.filter(function (b) { return b.dato <= dato; }) : alle;
  if (ekstra && ekstra.length) bet = bet.concat(ekstra);
  var sidste = ktOere(m.sidsteAar);
  var over = ktFordel(slots, bet, ctx.aar, sidste < 0 ? -sidste : 0);
  var kontingent = 0, betalt = 0, forfaldent = 0, mangler = 0, aaretMangler = 0;
  for (var i = 0; i < slots.length; i++) {
    var s = slots[i];
    if (s.key !== 'forrige') kontingent += s.oere;
    aaretMangler += s.oere - s.betalt;
    if (!dato || s.forfald <= dato) {
      forfaldent += s.oere;
      mangler += s.oere - s.betalt;
    }
    // In kroner from here on (`oere` stays, for no one).
    s.beloeb = ktKr(s.oere);
    s.betalt = ktKr(s.betalt);
  }
  for (var j = 0; j < bet.length; j++) betalt += bet[j].oere;
  return {
    m: m, type: type,
    slots: slots,
    betalinger: bet,
    kontingent: ktKr(kontingent), sidste: ktKr(sidste), betalt: ktKr(betalt), forfaldent: ktKr(forfaldent),
    mangler: ktKr(mangler), aaretMangler: ktKr(aaretMangler), overbetalt: ktKr(over),
  };
}

// A member's figures for the whole year, as ktMedlemStatus gives them
// without a date, worked out without spreading the payments: over the whole
// year every payment ends in some period or as an overpayment, so what is
// open is the fee less what came in, and what came in beyond the fee is
// overpaid. The member list asks this of every member at every drawing.
function ktMedlemAar(ctx, m) {
  var type = ktTypeAf(ctx, m.type);
  var sidste = ktOere(m.sidsteAar);
  var kont = 0;
  var fee = type ? ktOere(type.beloeb) : 0;
  if (fee > 0) {
    var start = ktTekst(m.start);
    var slut = ktTekst(m.slut);
    var ps = ktPerioder(ctx.aar, type.periode);
    for (var i = 0; i < ps.length; i++) {
      if ((start && start > ps[i].til) || (slut && slut < ps[i].fra)) continue;
      kont += fee;
    }
  }
  var alle = ctx.perMedlem.get(ktNrNoegle(m.nr));
  var betalt = 0;
  if (alle) for (var j = 0; j < alle.length; j++) betalt += alle[j].oere;
  var skyldig = kont + (sidste > 0 ? sidste : 0);
  var har = betalt + (sidste < 0 ? -sidste : 0);
  return {
    m: m, type: type, kontingent: ktKr(kont), sidste: ktKr(sidste), betalt: ktKr(betalt),
    aaretMangler: ktKr(har >= skyldig ? 0 : har <= 0 ? skyldig : skyldig - har),
    overbetalt: ktKr(har > skyldig ? har - skyldig : har < 0 ? har : 0),
  };
}

// Every member's figures for the whole year (ktMedlemAar), in the list's order.
function ktAarListe(doc) {
  var ctx = ktKontekst(doc);
  var ms = ktListe(doc, 'medlemmer');
  var out = [];
  for (var i = 0; i < ms.length; i++) if (ms[i] && typeof ms[i] === 'object') out.push(ktMedlemAar(ctx, ms[i]));
  return out;
}

// Every member's account at `dato`, in the list's order.
function ktStatusListe(doc, dato) {
  var ctx = ktKontekst(doc);
  var ms = ktListe(doc, 'medlemmer');
  var out = [];
  for (var i = 0; i < ms.length; i++) if (ms[i] && typeof ms[i] === 'object') out.push(ktMedlemStatus(ctx, ms[i], dato));
  return out;
}

// The periods not yet paid that a payment of `beloeb` kroner covers, from
// the first: as many as it reaches into (at least one while any is open);
// [] when every period is paid. `ekstra` as for ktMedlemStatus; `uden` a
// posting id whose own link is left out (the payment being corrected).
function ktForeslaaPerioder(ctx, m, beloeb, ekstra, uden) {
  var st;
  if (uden != null) {
    var nr = ktNrNoegle(m.nr);
    var alle = ctx.perMedlem.get(nr) || [];
    ctx.perMedlem.set(nr, alle.filter(function (b) { return b.p.id !== uden; }));
    try {
      st = ktMedlemStatus(ctx, m, '', ekstra);
    } finally {
      ctx.perMedlem.set(nr, alle);
    }
  } else {
    st = ktMedlemStatus(ctx, m, '', ekstra);
  }
  var rest = ktOere(beloeb);
  var out = [];
  for (var i = 0; i < st.slots.length && rest > 0; i++) {
    var s = st.slots[i];
    var aaben = ktOere(s.beloeb) - ktOere(s.betalt);
    if (aaben <= 0) continue;
    out.push(s.key === 'forrige' ? String(ctx.aar - 1) : s.key);
    rest -= aaben;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The ledger against the books

// For a report period (a key of PERIODER): the money in on the fee
// accounts, the money members paid by the ledger, and the difference, in
// kroner.
function ktAfstemPeriode(ctx, per) {
  var mdr = perMonths(per);
  var bog = 0;
  var led = 0;
  mdr.forEach(function (m) {
    bog += ctx.bog[m];
    led += ctx.led[m];
  });
  return { per: per, navn: perName(per), bog: ktKr(bog), led: ktKr(led), forskel: ktKr(bog - led) };
}

// The agreement of the year and its quarters, and whether it holds:
// { rows, aar (the year's row), stemmer (every difference 0, no fee
// posting unlinked, no link to a posting that is gone) }.
function ktAfstemning(doc) {
  var ctx = ktKontekst(doc);
  var rowsOut = ['aar', 'q1', 'q2', 'q3', 'q4'].map(function (per) { return ktAfstemPeriode(ctx, per); });
  return {
    rows: rowsOut, aar: rowsOut[0], ulinkede: ctx.ulinkede, doede: ctx.doede, fremmede: ctx.fremmede,
    stemmer: rowsOut.every(function (r) { return r.forskel === 0; }) && !ctx.ulinkede.length && !ctx.doede.length,
  };
}

// ---------------------------------------------------------------------------
// Links

function ktLinkPerioder(perioder) {
  return (Array.isArray(perioder) ? perioder : []).map(ktTekst).filter(Boolean);
}

// Links posting `post` (its id) to member `nr` for `perioder`, in place of
// any link it had, and records it; with no `nr`, undoes its link. Gives
// whether anything changed.
function ktSaetLink(doc, post, nr, perioder) {
  var liste = ktLinks(doc).slice();
  var i = -1;
  for (var j = 0; j < liste.length; j++) if (liste[j].post === post) { i = j; break; }
  var gammel = i >= 0 ? liste[i] : null;
  if (nr == null || nr === '') {
    if (!gammel) return false;
    liste.splice(i, 1);
    ktSkrivLinks(doc, liste);
    noterAendring(doc, 'kontingentLinkFjern', post, { medlem: ktTekst(gammel.medlem) }, undefined);
    return true;
  }
  var ny = { post: post, medlem: ktTekst(nr), perioder: ktLinkPerioder(perioder) };
  if (gammel && ktNrNoegle(gammel.medlem) === ktNrNoegle(ny.medlem) &&
      JSON.stringify(ktLinkPerioder(gammel.perioder)) === JSON.stringify(ny.perioder)) return false;
  if (gammel) liste[i] = ny;
  else liste.push(ny);
  ktSkrivLinks(doc, liste);
  noterAendring(doc, 'kontingentLink', post, gammel ? { medlem: ktTekst(gammel.medlem), perioder: ktLinkPerioder(gammel.perioder) } : null,
    { medlem: ny.medlem, perioder: ny.perioder });
  return true;
}

// Links many new postings at once (an import), as one entry of the record:
// `links` [{ post, medlem, perioder }].
function ktKnytMange(doc, links) {
  if (!links.length) return;
  var liste = ktLinks(doc).slice();
  var har = new Set(liste.map(function (l) { return l.post; }));
  var ny = links.filter(function (l) { return !har.has(l.post); }).map(function (l) {
    return { post: l.post, medlem: ktTekst(l.medlem), perioder: ktLinkPerioder(l.perioder) };
  });
  if (!ny.length) return;
  ktSkrivLinks(doc, liste.concat(ny));
  noterAendring(doc, 'kontingentLink', ny.map(function (l) { return l.post; }), null,
    { medlem: ny.map(function (l) { return l.medlem; }), perioder: ny.map(function (l) { return l.perioder; }) });
}

// ---------------------------------------------------------------------------
// Members and fee types

var KT_FELTER = ['nr', 'navn', 'email', 'telefon', 'type', 'start', 'slut', 'sidsteAar'];

// The next free member number: above every number the year has used, by a
// member or by a link to one since removed.
function ktNytNr(doc) {
  var top = 0;
  var see = function (nr) {
    var s = ktNrNoegle(nr);
    if (/^\d+$/.test(s) && Number(s) > top) top = Number(s);
  };
  ktListe(doc, 'medlemmer').forEach(function (m) { if (m) see(m.nr); });
  ktLinks(doc).forEach(function (l) { see(l.medlem); });
  return String(top + 1);
}

// A member's fields as typed (texts) checked and tidied: { m } with the
// member's values, or { fejl, felt } in Danish. `gammel` is the member
// being changed (null for a new one).
function ktLaesMedlem(doc, v, gammel) {
  var aar = Number(doc.settings && doc.settings.aar);
  var nr = ktTekst(v.nr).trim();
  if (!nr) return { fejl: 'Skriv et medlemsnummer.', felt: 'nr' };
  if (/[\s,]/.test(nr)) return { fejl: 'Et medlemsnummer kan ikke have mellemrum eller komma, fx 123 eller A-12.', felt: 'nr' };
  var brugt = ktListe(doc, 'medlemmer').some(function (m) { return m && m !== gammel && ktNrNoegle(m.nr) === ktNrNoegle(nr); });
  if (brugt) return { fejl: 'Medlemsnummer ' + nr + ' er allerede brugt.', felt: 'nr' };
  var navn = ktTekst(v.navn).trim().replace(/\s+/g, ' ');
  if (!navn) return { fejl: 'Skriv medlemmets navn.', felt: 'navn' };
  var dato = function (k) {
    var t = ktTekst(v[k]).trim();
    if (!t) return { iso: '' };
    return parseDato(t, aar, true);
  };
  var start = dato('start');
  if (start.fejl) return { fejl: start.fejl, felt: 'start' };
  var slut = dato('slut');
  if (slut.fejl) return { fejl: slut.fejl, felt: 'slut' };
  if (start.iso && slut.iso && slut.iso < start.iso) return { fejl: 'Udmeldt kan ikke ligge før indmeldt.', felt: 'slut' };
  var st = ktTekst(v.sidsteAar).trim();
  var sidste = st === '' ? 0 : parseAmtStrict(st);
  if (isNaN(sidste)) return { fejl: 'Skriv beløbet fra sidste år, fx 250,00.', felt: 'sidsteAar' };
  var type = ktTekst(v.type);
  if (type && !ktListe(doc, 'typer').some(function (t) { return t && ktTekst(t.id) === type; })) {
    return { fejl: 'Vælg en kontingenttype fra listen.', felt: 'type' };
  }
  var m = { nr: nr, navn: navn, email: ktTekst(v.email).trim(), telefon: ktTekst(v.telefon).trim(), type: type,
    start: start.iso, slut: slut.iso, sidsteAar: r2(sidste) };
  return { m: m };
}

// The fields that differ between two members (the record names them, never
// their values).
function ktAendredeFelter(a, b) {
  return KT_FELTER.filter(function (k) {
    var x = a ? a[k] : undefined;
    var y = b ? b[k] : undefined;
    if (k === 'sidsteAar') return r2(numOr0(x)) !== r2(numOr0(y));
    return ktTekst(x) !== ktTekst(y);
  });
}

// Adds a member (`gammel` null) or changes one to the values `m` gives
// (ktLaesMedlem), and records it by number and fields. Gives the member.
function ktGemMedlem(doc, gammel, m) {
  var k = ktSikre(doc);
  if (!gammel) {
    var ny = ktLagret(m);
    k.medlemmer.push(ny);
    noterAendring(doc, 'medlemNy', null, null, { medlem: ny.nr });
    return ny;
  }
  var felter = ktAendredeFelter(gammel, m);
  if (!felter.length) return gammel;
  var foerNr = ktTekst(gammel.nr);
  var lagret = ktLagret(m);
  felter.forEach(function (f) {
    if (Object.prototype.hasOwnProperty.call(lagret, f)) gammel[f] = lagret[f];
    else delete gammel[f];
  });
  // The links follow a member whose number changes.
  if (felter.indexOf('nr') >= 0) {
    ktSkrivLinks(doc, ktLinks(doc).map(function (l) {
      return ktNrNoegle(l.medlem) === ktNrNoegle(foerNr) ? { post: l.post, medlem: gammel.nr, perioder: l.perioder } : l;
    }));
  }
  var om = { medlem: ktTekst(gammel.nr), felter: felter };
  if (felter.indexOf('nr') >= 0) om.tidligere = foerNr;
  noterAendring(doc, 'medlemRet', null, null, om);
  return gammel;
}

// Removes a member from the list: the bookings and their links stay, under
// the number; the record says only that the number was removed. The bank
// texts remembered for the member go too: they name the member.
function ktFjernMedlem(doc, m) {
  var liste = ktListe(doc, 'medlemmer');
  var i = liste.indexOf(m);
  if (i < 0) return false;
  liste.splice(i, 1);
  var husk = ktData(doc).husk;
  if (husk && typeof husk === 'object') {
    Object.keys(husk).forEach(function (k) { if (ktNrNoegle(husk[k]) === ktNrNoegle(m.nr)) delete husk[k]; });
  }
  noterAendring(doc, 'medlemSlet', null, { medlem: ktTekst(m.nr) }, undefined);
  return true;
}

// A fee type's fields as typed checked: { t } or { fejl, felt }.
function ktLaesType(doc, v) {
  var navn = ktTekst(v.navn).trim();
  if (!navn) return { fejl: 'Giv kontingenttypen et navn, fx Senior.', felt: 'navn' };
  var beloeb = parseAmtStrict(v.beloeb);
  if (isNaN(beloeb) || r2(beloeb) <= 0) return { fejl: 'Skriv kontingentet for ' + navn + ', fx 500,00.', felt: 'beloeb' };
  var periode = ktTekst(v.periode);
  if (!Object.prototype.hasOwnProperty.call(KT_PERIODE, periode)) return { fejl: 'Vælg hvor ofte ' + navn + ' betales.', felt: 'periode' };
  var a = acct(v.konto);
  if (!a || a.gruppe === 'BAL' || a.type !== 'Indtægt') {
    return { fejl: 'Vælg den indtægtskonto, kontingentet for ' + navn + ' bogføres på.', felt: 'konto' };
  }
  return { t: { id: ktTekst(v.id), navn: navn, beloeb: r2(beloeb), periode: periode, konto: String(a.nr) } };
}

// A new type's id, unused in the year.
function ktNytTypeId(doc) {
  var brugt = new Set(ktListe(doc, 'typer').map(function (t) { return t && ktTekst(t.id); }));
  var n = 1;
  while (brugt.has('T' + n)) n++;
  return 'T' + n;
}

// Stores a fee type (`t.id` empty: a new one) and records what changed.
// Gives the stored type.
function ktGemType(doc, t) {
  var k = ktSikre(doc);
  var gammel = t.id ? k.typer.filter(function (x) { return x && ktTekst(x.id) === t.id; })[0] : null;
  if (!gammel) {
    var ny = { id: t.id || ktNytTypeId(doc), navn: t.navn, beloeb: t.beloeb, periode: t.periode, konto: t.konto };
    k.typer.push(ny);
    noterAendring(doc, 'kontingentType', null, null, copyJson(ny));
    return ny;
  }
  var f = posteringForskel(
    { navn: gammel.navn, beloeb: gammel.beloeb, periode: gammel.periode, konto: gammel.konto },
    { navn: t.navn, beloeb: t.beloeb, periode: t.periode, konto: t.konto });
  if (!f) return gammel;
  ['navn', 'beloeb', 'periode', 'konto'].forEach(function (x) { gammel[x] = t[x]; });
  f.foer.id = gammel.id;
  f.efter.id = gammel.id;
  noterAendring(doc, 'kontingentType', null, f.foer, f.efter);
  return gammel;
}

// ---------------------------------------------------------------------------
// A bank line's text and the members

// The words of a text, lowercased, as a set of whole words.
function ktOrd(text) {
  return ktTekst(text).toLowerCase().split(/[^0-9a-zæøåäöüéèáàíóúçğış]+/).filter(Boolean);
}

// The key a bank text is remembered by for a member: all its words of
// letters, so two payers whose texts share their first words never meet.
function ktHuskNoegle(text) {
  return ktOrd(text).filter(function (w) { return !/\d/.test(w); }).join(' ');
}

// A member number written in a text: after "medlem", "medlemsnr.",
// "medl.nr", "mnr" and the like.
var KT_NR_I_TEKST = /\b(?:medlem(?:s)?\s*(?:nr|nummer)?|medl(?:em)?\.?\s*nr|mnr|medl)\.?\s*[:#.\-]?\s*(\d{1,9})\b/i;

// The member a bank text names, with how it was found: { m, kilde:
// 'nummer' | 'navn' } or null. A number written as a member number wins;
// else the member whose every name (two words at least) stands in the text
// as a whole word, the longest name first; two members that fit equally
// well give none.
function ktFindMedlem(ctx, text) {
  var x = KT_NR_I_TEKST.exec(ktTekst(text));
  if (x) {
    var mn = ktMedlemAf(ctx, x[1]);
    if (mn) return { m: mn, kilde: 'nummer' };
  }
  if (!ctx.tokens) {
    ctx.tokens = [];
    ctx.medlemmer.forEach(function (m) {
      var t = ktOrd(m.navn).filter(function (w) { return !/\d/.test(w); });
      if (t.length >= 2) ctx.tokens.push({ m: m, t: t });
    });
  }
  var ord = new Set(ktOrd(text));
  var best = null;
  var bestN = 0;
  var lige = false;
  for (var i = 0; i < ctx.tokens.length; i++) {
    var c = ctx.tokens[i];
    if (c.t.length < bestN) continue;
    var ok = true;
    for (var j = 0; j < c.t.length; j++) if (!ord.has(c.t[j])) { ok = false; break; }
    if (!ok) continue;
    if (c.t.length > bestN) {
      best = c.m;
      bestN = c.t.length;
      lige = false;
    } else {
      lige = true;
    }
  }
  return best && !lige ? { m: best, kilde: 'navn' } : null;
}

// The member suggested for each import line of money in on a fee account:
// the one remembered for its text (confirmed already, as an account
// remembered is ticked), else the one its text names (to be confirmed
// with one click). Sets `l.kt` = { medlem, navn, perioder, ok, kilde }
// on such lines and drops it from the others. Lines of one member in the
// same file pay that member's periods one after the other. When the lines
// are first made (`fyld` not false), money in without an account whose
// text names a member gets the member's fee account.
function ktImportForslag(lines, doc, fyld) {
  doc = doc || D;
  if (!ktIBrug(doc)) {
    lines.forEach(function (l) { delete l.kt; });
    return;
  }
  var ctx = ktKontekst(doc);
  var husk = (ktData(doc) || {}).husk || {};
  var ekstra = new Map();
  lines.forEach(function (l) {
    ktLinjeForslag(ctx, l, husk, ekstra, fyld !== false);
  });
}

function ktLinjeForslag(ctx, l, husk, ekstra, fyld) {
  // Money in with no account suggested may still name a member: it is then
  // most likely the member's fee.
  var aaben = fyld && l.beloeb > 0 && !l.konto && !l.ktAfvist && ctx.konti.size > 0 && (l.status === 'ok' || l.status === 'skip');
  var fee = l.beloeb > 0 && !l.ktAfvist && (aaben || ctx.konti.has(ktTekst(l.konto)));
  if (!fee) {
    delete l.kt;
    return;
  }
  var valgt = l.kt && l.kt.valgt ? ktMedlemAf(ctx, l.kt.medlem) : null;
  var fund = valgt ? { m: valgt, kilde: 'valgt' } : null;
  var hk = ktHuskNoegle(l.tekst);
  if (!fund && hk && Object.prototype.hasOwnProperty.call(husk, hk)) {
    var hm = ktMedlemAf(ctx, husk[hk]);
    if (hm) fund = { m: hm, kilde: 'husket' };
  }
  if (!fund) fund = ktFindMedlem(ctx, l.tekst);
  if (!fund) {
    delete l.kt;
    return;
  }
  if (aaben) {
    var t = ktTypeAf(ctx, fund.m.type);
    var konto = t && ctx.konti.has(ktTekst(t.konto)) ? ktTekst(t.konto) : ctx.konti.values().next().value;
    if (!acct(konto)) {
      delete l.kt;
      return;
    }
    l.konto = konto;
    l.why = KT_WHY_MEDLEM;
  }
  var nr = ktNrNoegle(fund.m.nr);
  var mine = ekstra ? ekstra.get(nr) || [] : [];
  var perioder = ktForeslaaPerioder(ctx, fund.m, l.beloeb, mine);
  var ny = { oere: ktOere(l.beloeb), link: { perioder: perioder } };
  if (ekstra) ekstra.set(nr, mine.concat([ny]));
  l.kt = { medlem: ktTekst(fund.m.nr), navn: ktTekst(fund.m.navn), perioder: perioder,
    ok: fund.kilde === 'husket' || fund.kilde === 'valgt', kilde: fund.kilde, valgt: fund.kilde === 'valgt' };
}

var KT_WHY_MEDLEM = 'teksten nævner et medlem';

// The suggestion of one line again, after its account or amount changed
// or the user chose or confirmed a member (`l.kt.valgt`) or refused the
// suggestion (`l.ktAfvist`); other lines of the file are not weighed.
function ktImportLinje(l, doc) {
  doc = doc || D;
  if (!ktIBrug(doc)) {
    delete l.kt;
    return;
  }
  ktLinjeForslag(ktKontekst(doc), l, (ktData(doc) || {}).husk || {}, null, false);
}

// The line under an import line's account: "Kontingent · Jens Hansen · 2025".
function ktImportTekst(kt) {
  return 'Kontingent · ' + kt.navn + ' · ' + (kt.perioder.length ? ktPerioderNavn(kt.perioder) : 'intet udestående – overbetaling');
}

// The links of an import's booked lines (`par`: [{ line, post }]) made and
// remembered: a confirmed member on a fee account is linked, and the
// words of the line's text are remembered for that member.
function ktImportBogfoert(doc, par) {
  if (!ktIBrug(doc)) return;
  var links = [];
  par.forEach(function (x) {
    var kt = x.line.kt;
    if (!kt || !kt.ok || !ktErKontingentKonto(doc, x.post.konto)) return;
    links.push({ post: x.post.id, medlem: kt.medlem, perioder: kt.perioder });
    var hk = ktHuskNoegle(x.line.tekst);
    if (hk) {
      var k = ktSikre(doc);
      if (!k.husk || typeof k.husk !== 'object' || Array.isArray(k.husk)) k.husk = {};
      k.husk[hk] = kt.medlem;
    }
  });
  ktKnytMange(doc, links);
}

// ---------------------------------------------------------------------------
// Texts and files

// The association's bank details for payments, from the invoice settings.
function ktBetalingsInfo(doc) {
  var fi = doc && doc.settings && doc.settings.fakturaInfo;
  fi = fi && typeof fi === 'object' && !Array.isArray(fi) ? fi : {};
  return { reg: ktTekst(fi.reg).trim(), konto: ktTekst(fi.konto).trim(), mobilepay: ktTekst(fi.mobilepay).trim() };
}

// The reminder to copy into an e-mail to a member with an outstanding fee
// (`st` from ktMedlemStatus at the date).
function ktRykkerTekst(doc, st) {
  var s = (doc && doc.settings) || {};
  var forening = ktTekst(s.forening);
  var info = ktBetalingsInfo(doc);
  var aabne = st.slots.filter(function (x) { return ktOere(x.beloeb) > ktOere(x.betalt); }).map(function (x) { return x.key; });
  var hvad = aabne.length ? ' for ' + ktPerioderNavn(aabne) : '';
  var veje = [];
  if (info.reg && info.konto) veje.push('bankoverførsel til reg.nr. ' + info.reg + ', kontonr. ' + info.konto);
  if (info.mobilepay) veje.push('MobilePay til ' + info.mobilepay);
  var linjer = [
    'Kære ' + ktTekst(st.m.navn),
    '',
    'Vi kan ikke se, at vi har modtaget hele dit kontingent til ' + forening + '. Der mangler ' + fmt(st.mangler) + ' kr.' + hvad + '.',
    '',
  ];
  if (veje.length) {
    linjer.push('Du kan betale med ' + veje.join(' eller med ') + '. Skriv venligst dit medlemsnummer ' + ktTekst(st.m.nr) + ' ved betalingen.');
    linjer.push('');
  }
  linjer.push('Har du betalt inden for de seneste dage, kan du se bort fra denne besked.', '', 'Venlig hilsen', forening);
  return linjer.join('\n');
}

// The vouchers of a member's payments: "12, 47".
function ktBilagAf(st) {
  return st.betalinger.map(function (b) { return ktTekst(b.p && b.p.bilag); }).filter(Boolean).join(', ');
}

// "Kontingenter <år>.csv": every member with the fee due (last year's
// debt included), paid and outstanding (negative when overpaid) and the
// vouchers of the payments.
function ktCsvRaekker(doc) {
  var out = [['Medlemsnr', 'Navn', 'Kontingenttype', 'Fra sidste år', 'Kontingent', 'Skyldig i alt', 'Betalt', 'Udestående', 'Bilag']];
  ktStatusListe(doc, '').forEach(function (st) {
    var skyldig = r2(st.kontingent + st.sidste);
    out.push([ktTekst(st.m.nr), ktTekst(st.m.navn), st.type ? ktTekst(st.type.navn) : '', st.sidste, st.kontingent, skyldig,
      st.betalt, r2(skyldig - st.betalt), ktBilagAf(st)]);
  });
  return out;
}

// The members with an outstanding fee at `dato`, most owed first, then by
// number: [status].
function ktMangler(doc, dato) {
  return ktStatusListe(doc, dato).filter(function (st) { return ktOere(st.mangler) > 0; }).sort(function (a, b) {
    return ktOere(b.mangler) - ktOere(a.mangler) || acctNrCompare(ktNrNoegle(a.m.nr), ktNrNoegle(b.m.nr));
  });
}

function ktManglerRaekker(liste) {
  var out = [['Medlemsnr', 'Navn', 'E-mail', 'Telefon', 'Kontingenttype', 'Mangler', 'Perioder']];
  liste.forEach(function (st) {
    var aabne = st.slots.filter(function (x) { return ktOere(x.beloeb) > ktOere(x.betalt); }).map(function (x) { return x.key; });
    out.push([ktTekst(st.m.nr), ktTekst(st.m.navn), ktTekst(st.m.email), ktTekst(st.m.telefon), st.type ? ktTekst(st.type.navn) : '',
      st.mangler, ktPerioderNavn(aabne)]);
  });
  return out;
}

// One member's data, as the member may ask for it: the fields kept and
// every payment with its voucher and periods.
function ktMedlemData(doc, m) {
  var ctx = ktKontekst(doc);
  var st = ktMedlemStatus(ctx, m, '');
  var out = [['Felt', 'Værdi'], ['Medlemsnr', ktTekst(m.nr)], ['Navn', ktTekst(m.navn)], ['E-mail', ktTekst(m.email)],
    ['Telefon', ktTekst(m.telefon)], ['Kontingenttype', st.type ? ktTekst(st.type.navn) : ''], ['Indmeldt', fdate(m.start)],
    ['Udmeldt', fdate(m.slut)], ['Fra sidste år', st.sidste], [], ['Bilag', 'Dato', 'Beløb', 'Perioder']];
  st.betalinger.forEach(function (b) {
    out.push([ktTekst(b.p.bilag), fdate(b.p.dato), ktKr(b.oere), ktPerioderNavn(ktLinkPerioder(b.link.perioder))]);
  });
  return out;
}

// ---------------------------------------------------------------------------
// The member list from a file

var KT_KOLONNE_ORD = {
  nr: /medlem\w*\s*(nr|nummer|no)|^nr\.?$|^nummer$|^id$|^medlemsnr/i,
  navn: /^(fulde?\s*)?navn$|^name$|^medlem$|medlemsnavn|^fuldt navn/i,
  fornavn: /fornavn|first\s*name/i,
  efternavn: /efternavn|last\s*name|surname/i,
  email: /e-?mail|^mail/i,
  telefon: /telefon|^tlf|mobil(?!epay)|phone/i,
  type: /type|kontingent|kategori|medlemskab/i,
  start: /indmeld|^start|medlem siden|^fra$|tilmeld/i,
  slut: /udmeld|^slut|ophør|^til$|afmeld/i,
};
var KT_KOLONNE_FELTER = ['nr', 'navn', 'fornavn', 'efternavn', 'email', 'telefon', 'type', 'start', 'slut'];

// The columns of a member list: { hdr (the header row, -1 for none), and
// for each field its column or -1 }. Columns remembered by their header
// text (`husket`: field -> header) are taken first.
function ktKolonner(tbl, husket) {
  var hdr = -1;
  for (var r = 0; r < tbl.length && r < 20 && hdr < 0; r++) {
    var hits = 0;
    (tbl[r] || []).forEach(function (c) {
      var s = ktTekst(c).trim();
      if (s && KT_KOLONNE_FELTER.some(function (f) { return KT_KOLONNE_ORD[f].test(s); })) hits++;
    });
    if (hits >= 2) hdr = r;
  }
  var map = { hdr: hdr };
  KT_KOLONNE_FELTER.forEach(function (f) { map[f] = -1; });
  if (hdr < 0) return map;
  var head = (tbl[hdr] || []).map(function (c) { return ktTekst(c).trim(); });
  var taget = new Set();
  if (husket && typeof husket === 'object') {
    KT_KOLONNE_FELTER.forEach(function (f) {
      var i = typeof husket[f] === 'string' ? head.indexOf(husket[f]) : -1;
      if (i >= 0 && !taget.has(i)) {
        map[f] = i;
        taget.add(i);
      }
    });
  }
  KT_KOLONNE_FELTER.forEach(function (f) {
    if (map[f] >= 0) return;
    for (var i = 0; i < head.length; i++) {
      if (!taget.has(i) && head[i] && KT_KOLONNE_ORD[f].test(head[i])) {
        map[f] = i;
        taget.add(i);
        return;
      }
    }
  });
  return map;
}

function ktCelle(row, c) {
  return c >= 0 && row && row[c] != null ? ktTekst(row[c]).trim() : '';
}

// The rows of a member list read against the year: [{ i (the row among
// the data rows), v (the values as for ktLaesMedlem), m (the member the row
// is, or null for a new one), status: 'ny' | 'ret' (with `felter`) | 'ens'
// | 'fejl' (with `fejl`) }]. A row without a number gets the next free
// one; its type is found by name, else `standardType` (an id) is used.
function ktLaesListe(doc, tbl, map, standardType) {
  var typer = ktListe(doc, 'typer');
  var typeAf = function (navn) {
    var n = navn.toLowerCase();
    for (var i = 0; i < typer.length; i++) if (typer[i] && ktTekst(typer[i].navn).toLowerCase() === n) return ktTekst(typer[i].id);
    return null;
  };
  var ctx = { medlemmer: new Map() };
  ktListe(doc, 'medlemmer').forEach(function (m) {
    if (m && !ctx.medlemmer.has(ktNrNoegle(m.nr))) ctx.medlemmer.set(ktNrNoegle(m.nr), m);
  });
  var naeste = Number(ktNytNr(doc));
  var iFil = new Set();
  var out = [];
  var data = tbl.slice(map.hdr + 1);
  // Numbers given to rows without one are above those the file names too.
  data.forEach(function (row) {
    var n = ktNrNoegle(ktCelle(row, map.nr));
    if (/^\d+$/.test(n) && Number(n) >= naeste) naeste = Number(n) + 1;
  });
  var dato = function (t) {
    if (!t) return '';
    var iso = parseDateStr(t);
    return iso ? fdate(iso) : t;
  };
  data.forEach(function (row, i) {
    var navn = ktCelle(row, map.navn) || [ktCelle(row, map.fornavn), ktCelle(row, map.efternavn)].filter(Boolean).join(' ');
    var nr = ktCelle(row, map.nr);
    if (!navn && !nr && !(row || []).some(function (c) { return ktTekst(c).trim(); })) return;
    var typeNavn = ktCelle(row, map.type);
    var type = typeNavn ? typeAf(typeNavn) : null;
    var m = nr ? ctx.medlemmer.get(ktNrNoegle(nr)) || null : null;
    if (type === null) type = typeNavn || !m ? ktTekst(standardType) : ktTekst(m.type);
    var v = { nr: nr, navn: navn, email: ktCelle(row, map.email), telefon: ktCelle(row, map.telefon), type: type,
      start: dato(ktCelle(row, map.start)), slut: dato(ktCelle(row, map.slut)), sidsteAar: m ? m.sidsteAar : 0 };
    if (m) {
      // A column the file does not have leaves the member's own value.
      if (map.email < 0) v.email = ktTekst(m.email);
      if (map.telefon < 0) v.telefon = ktTekst(m.telefon);
      if (map.start < 0) v.start = fdate(m.start);
      if (map.slut < 0) v.slut = fdate(m.slut);
    }
    var line = { i: i, v: v, m: m, typeNavn: typeNavn };
    if (!nr) {
      v.nr = String(naeste++);
    } else if (iFil.has(ktNrNoegle(nr))) {
      line.status = 'fejl';
      line.fejl = 'Medlemsnummer ' + nr + ' står to gange i filen.';
      out.push(line);
      return;
    }
    iFil.add(ktNrNoegle(v.nr));
    var r = ktLaesMedlem(doc, v, m);
    if (r.fejl) {
      line.status = 'fejl';
      line.fejl = r.fejl;
    } else if (!m) {
      line.status = 'ny';
      line.ny = r.m;
    } else {
      line.ny = r.m;
      line.felter = ktAendredeFelter(m, r.m);
      line.status = line.felter.length ? 'ret' : 'ens';
    }
    out.push(line);
  });
  return out;
}

// Adds and changes the members of a read list (the rows that are not
// faulty), records it (the new ones as one entry), and remembers the
// columns by their header texts. Gives { ny, ret }.
function ktIndlaesListe(doc, tbl, map, lines, fil) {
  var k = ktSikre(doc);
  var nye = [];
  var ret = 0;
  lines.forEach(function (l) {
    if (l.status === 'ny') {
      var m = ktLagret(l.ny);
      k.medlemmer.push(m);
      nye.push(m.nr);
    } else if (l.status === 'ret') {
      ktGemMedlem(doc, l.m, l.ny);
      ret++;
    }
  });
  if (nye.length) noterAendring(doc, 'medlemNy', null, null, { medlem: nye, fil: ktTekst(fil) });
  if (map.hdr >= 0) {
    var head = tbl[map.hdr] || [];
    var kol = {};
    KT_KOLONNE_FELTER.forEach(function (f) { if (map[f] >= 0) kol[f] = ktTekst(head[map[f]]).trim(); });
    k.kolonner = kol;
  }
  return { ny: nye.length, ret: ret };
}

// ---------------------------------------------------------------------------
// The next year

// The member ledger a new year starts with: the fee types, the members
// (those who left before the new year only while they still owe), each
// with what the old year left as last year's (a debt, or a credit when
// negative), the import memory and the columns; no payments.
function ktNytAar(doc) {
  var k = ktData(doc);
  if (!k) return undefined;
  var nk = copyJson(k);
  var aar = Number(doc.settings && doc.settings.aar);
  var ctx = ktKontekst(doc);
  var start = (aar + 1) + '-01-01';
  nk.betalinger = '';
  nk.medlemmer = ktListe(doc, 'medlemmer').filter(function (m) { return m && typeof m === 'object'; }).map(function (m) {
    var st = ktMedlemStatus(ctx, m, '');
    var rest = r2(st.aaretMangler - st.overbetalt);
    var ny = copyJson(m);
    if (rest !== 0) ny.sidsteAar = rest;
    else delete ny.sidsteAar;
    return ny;
  }).filter(function (m) { return !(m.slut && m.slut < start) || r2(numOr0(m.sidsteAar)) !== 0; });
  return nk;
}
