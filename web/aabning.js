// Kivo Regnskab – opening figures carried from one year into the next, and
// whether they still match. Treasurers start the new year before the old one
// is closed, so late postings in the old year leave the new year's opening
// balances behind; these pure functions find such differences and carry the
// figures over again. Built on the model (rowsOf, likvidSaldoOf, r2).
'use strict';

// The closing figures of `doc` that a new year carries over (slutTal): every
// liquid account's balance, every balance account's balance and the VAT
// owed at the end of the year, and the year's result (which reaches the new
// year's opening equity through those balances). Also the record kept in
// the new year as `settings.overfoert`, so a later look can tell a stale
// carried figure from one typed by hand.
function overfoertFra(doc, slut) {
  var t = slut || slutTal(doc);
  return { aar: Number(doc.settings && doc.settings.aar), likvide: t.likvide, konti: t.konti, moms: t.moms, resultat: t.resultat };
}

function findBalKonto(doc, nr) {
  var konti = Array.isArray(doc.konti) ? doc.konti : [];
  for (var i = 0; i < konti.length; i++) {
    var a = konti[i];
    if (a && a.gruppe === 'BAL' && String(a.nr) === nr) return a;
  }
  return null;
}

// The record of what was carried into `doc` from the year `slut` closes,
// or null (none kept, or kept for another year).
function overfoertRecord(slut, doc) {
  var rec = doc && doc.settings && doc.settings.overfoert;
  return rec && typeof rec === 'object' && Number(rec.aar) === slut.aar ? rec : null;
}

// The opening figures in `doc` that differ from the closing figures `slut`
// (overfoertFra of the year before): liquid accounts, balance accounts and
// the VAT owed. Each row: { noegle, art, navn, slut, nu, overfoert, haand,
// mangler }: `noegle` names the figure for overfoerIgen ("L:" and a liquid
// account's name, "K:" and a balance account's number, or "M" for the VAT
// owed), `art` is 'likvid', 'konto' or 'moms', `nu` the opening figure now
// (null when `doc` has no such account), `overfoert` what was carried over
// (null when unknown), `haand` true when the opening figure is not what was
// carried (typed by hand), `mangler` true when the account is missing; a
// balance account's row also has `side`, the side of the balance its
// closing figure stands on. The VAT owed includes the new year's VAT
// settlement account (momsafregningKonto), as the balance shows it.
// Records from before a kind of figure was carried count every figure of
// that kind as carried.
function aabningsForskelle(slut, doc) {
  var rec = overfoertRecord(slut, doc);
  var out = [];
  // `carried` is the record's figures of this kind (null when the record
  // does not keep them), `key` the figure's key in it.
  var row = function (noegle, art, navn, s, nu, carried, key) {
    if (nu !== null && Math.abs(nu - s) < 0.005) return;
    if (nu === null && Math.abs(s) < 0.005) return;
    var known = carried !== null;
    var overfoert = known && Object.prototype.hasOwnProperty.call(carried, key) ? r2(numOr0(carried[key])) : null;
    var haand = nu !== null && known && (overfoert === null || Math.abs(overfoert - nu) >= 0.005);
    out.push({ noegle: noegle, art: art, navn: navn, slut: s, nu: nu, overfoert: known ? overfoert : nu, haand: haand, mangler: nu === null });
  };
  var recLik = rec && rec.likvide && typeof rec.likvide === 'object' ? rec.likvide : null;
  var recKonti = rec && rec.konti && typeof rec.konti === 'object' ? rec.konti : null;
  // The VAT settlement account of the new year is part of the VAT owed, as
  // in the balance: its figure is the VAT owed's row, not a row of its own.
  var momsNr = momsafregningKonto(doc);
  var momsKonto = momsNr ? findBalKonto(doc, momsNr) : null;
  var momsDel = function (konti) {
    return momsNr && konti && Object.prototype.hasOwnProperty.call(konti, momsNr) ? numOr0(konti[momsNr]) : 0;
  };
  var recMoms = rec && typeof rec.moms === 'number'
    ? { M: rec.moms + (recKonti ? momsDel(recKonti) : momsKonto ? numOr0(momsKonto.startsaldo) : 0) } : null;
  Object.keys(slut.likvide).forEach(function (navn) {
    var l = likvidAf(doc, navn);
    row('L:' + navn, 'likvid', navn, slut.likvide[navn], l ? r2(numOr0(l.startsaldo)) : null, recLik, navn);
  });
  Object.keys(slut.konti || {}).forEach(function (nr) {
    if (nr === momsNr) return;
    var a = findBalKonto(doc, nr);
    var n = out.length;
    row('K:' + nr, 'konto', a ? acctLabel(a) : nr, slut.konti[nr], a ? r2(numOr0(a.startsaldo)) : null, recKonti, nr);
    // Shown on the side the closing figure stands on in the old year's balance.
    if (out.length > n) out[n].side = balanceSide(a || { type: 'Udgift' }, slut.konti[nr]);
  });
  if (typeof slut.moms === 'number') {
    row('M', 'moms', 'Skyldig moms', r2(slut.moms + momsDel(slut.konti)),
      r2(numOr0(doc.settings && doc.settings.momsPrimo) + (momsKonto ? numOr0(momsKonto.startsaldo) : 0)), recMoms, 'M');
  }
  return out;
}

// Carries the closing figures named by `noegler` (as aabningsForskelle names
// them; a bare name counts as a liquid account's) into `doc` again, adding a
// liquid account the new year lacks at the end, and updates the record of
// what was carried over. A balance account the new year lacks is left out:
// its place in the chart is the user's to choose. Changes `doc` in place.
function overfoerIgen(slut, doc, noegler) {
  var s = doc.settings;
  var rec = overfoertRecord(slut, doc);
  if (!rec) {
    // No record yet: what stands now is all that can be said to be carried.
    rec = { aar: slut.aar, likvide: {}, konti: {}, moms: r2(numOr0(s.momsPrimo)), resultat: slut.resultat };
    (Array.isArray(doc.likvide) ? doc.likvide : []).forEach(function (l) {
      if (l && l.navn in slut.likvide) rec.likvide[l.navn] = r2(numOr0(l.startsaldo));
    });
    Object.keys(slut.konti || {}).forEach(function (nr) {
      var a = findBalKonto(doc, nr);
      if (a) rec.konti[nr] = r2(numOr0(a.startsaldo));
    });
  }
  if (!rec.likvide || typeof rec.likvide !== 'object') rec.likvide = {};
  if (!rec.konti || typeof rec.konti !== 'object') {
    // A record from before balance accounts were carried: they stood as the
    // new year had them.
    rec.konti = {};
    Object.keys(slut.konti || {}).forEach(function (nr) {
      var a = findBalKonto(doc, nr);
      if (a) rec.konti[nr] = r2(numOr0(a.startsaldo));
    });
  }
  if (typeof rec.moms !== 'number') rec.moms = r2(numOr0(s.momsPrimo));
  if (!Array.isArray(doc.likvide)) doc.likvide = [];
  noegler.forEach(function (n) {
    var k = String(n);
    if (k === 'M') {
      if (typeof slut.moms !== 'number') return;
      s.momsPrimo = slut.moms;
      rec.moms = slut.moms;
      // The settlement account's part of the VAT owed goes with it.
      var nrM = momsafregningKonto(doc);
      var aM = nrM ? findBalKonto(doc, nrM) : null;
      if (aM) {
        aM.startsaldo = slut.konti && Object.prototype.hasOwnProperty.call(slut.konti, nrM) ? slut.konti[nrM] : 0;
        rec.konti[nrM] = aM.startsaldo;
      }
      return;
    }
    if (k.indexOf('K:') === 0) {
      var nr = k.slice(2);
      var a = slut.konti && Object.prototype.hasOwnProperty.call(slut.konti, nr) ? findBalKonto(doc, nr) : null;
      if (!a) return;
      a.startsaldo = slut.konti[nr];
      rec.konti[nr] = slut.konti[nr];
      return;
    }
    var navn = k.indexOf('L:') === 0 ? k.slice(2) : k;
    if (!(navn in slut.likvide)) return;
    var l = likvidAf(doc, navn);
    if (!l) {
      l = { navn: navn, startsaldo: 0 };
      doc.likvide.push(l);
    }
    l.startsaldo = slut.likvide[navn];
    rec.likvide[navn] = slut.likvide[navn];
  });
  rec.resultat = slut.resultat;
  s.overfoert = rec;
  return doc;
}
