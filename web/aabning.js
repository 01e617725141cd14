// Kivo Regnskab – opening figures carried from one year into the next, and
// whether they still match. Treasurers start the new year before the old one
// is closed, so late postings in the old year leave the new year's opening
// balances behind; these pure functions find such differences and carry the
// figures over again. Built on the model (rowsOf, likvidSaldoOf, r2).
'use strict';

// The closing figures of `doc` that a new year carries over: every liquid
// account's balance at the end of the year, and the year's result (which
// reaches the new year's opening equity through those balances). Also the
// record kept in the new year as `settings.overfoert`, so a later look can
// tell a stale carried figure from one typed by hand.
function overfoertFra(doc) {
  var list = rowsOf(doc, null);
  var likvide = {};
  (Array.isArray(doc.likvide) ? doc.likvide : []).forEach(function (l) {
    if (l && typeof l.navn === 'string' && !(l.navn in likvide)) {
      likvide[l.navn] = r2(likvidSaldoOf(doc, list, l.navn, 12));
    }
  });
  var resultat = 0;
  (Array.isArray(doc.konti) ? doc.konti : []).forEach(function (a) {
    if (a && a.gruppe !== 'BAL') resultat += numOr0(a.startsaldo);
  });
  for (var i = 0; i < list.length; i++) {
    var c = list[i].c;
    if (c.a && !c.bal && c.m >= 1 && c.m <= 12) resultat += c.W;
  }
  return { aar: Number(doc.settings && doc.settings.aar), likvide: likvide, resultat: r2(resultat) };
}

function findLikvid(doc, navn) {
  var lik = Array.isArray(doc.likvide) ? doc.likvide : [];
  for (var i = 0; i < lik.length; i++) if (lik[i] && lik[i].navn === navn) return lik[i];
  return null;
}

// The liquid accounts whose opening balance in `doc` differs from the
// closing balance `slut` (overfoertFra of the year before). Each row:
// { navn, slut, nu, overfoert, haand, mangler }: `nu` the opening balance now
// (null when `doc` has no such account), `overfoert` what was carried over
// (null when unknown), `haand` true when the opening balance is not what was
// carried (typed by hand), `mangler` true when the account is missing.
// Documents from before the record was kept count every figure as carried.
function aabningsForskelle(slut, doc) {
  var rec = doc && doc.settings && doc.settings.overfoert;
  var known = !!(rec && typeof rec === 'object' && Number(rec.aar) === slut.aar && rec.likvide && typeof rec.likvide === 'object');
  var out = [];
  Object.keys(slut.likvide).forEach(function (navn) {
    var l = findLikvid(doc, navn);
    var nu = l ? r2(numOr0(l.startsaldo)) : null;
    var s = slut.likvide[navn];
    if (nu !== null && Math.abs(nu - s) < 0.005) return;
    if (nu === null && Math.abs(s) < 0.005) return;
    var overfoert = known && (navn in rec.likvide) ? r2(numOr0(rec.likvide[navn])) : null;
    var haand = nu !== null && known && (overfoert === null || Math.abs(overfoert - nu) >= 0.005);
    out.push({ navn: navn, slut: s, nu: nu, overfoert: known ? overfoert : nu, haand: haand, mangler: nu === null });
  });
  return out;
}

// Carries the closing balances of the named liquid accounts into `doc` again
// (adding an account the new year lacks, at the end) and updates the record
// of what was carried over. Changes `doc` in place.
function overfoerIgen(slut, doc, navne) {
  var s = doc.settings;
  var rec = s.overfoert && typeof s.overfoert === 'object' && Number(s.overfoert.aar) === slut.aar ? s.overfoert : null;
  if (!rec) {
    // No record yet: what stands now is all that can be said to be carried.
    rec = { aar: slut.aar, likvide: {}, resultat: slut.resultat };
    (Array.isArray(doc.likvide) ? doc.likvide : []).forEach(function (l) {
      if (l && l.navn in slut.likvide) rec.likvide[l.navn] = r2(numOr0(l.startsaldo));
    });
  }
  if (!rec.likvide || typeof rec.likvide !== 'object') rec.likvide = {};
  if (!Array.isArray(doc.likvide)) doc.likvide = [];
  navne.forEach(function (navn) {
    if (!(navn in slut.likvide)) return;
    var l = findLikvid(doc, navn);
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
