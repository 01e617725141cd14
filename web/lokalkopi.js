// Kivo Regnskab – the copy of an unsaved document kept in the browser while
// the host cannot store it, and the offer to restore it at the next start.
// IndexedDB holds it (room for a big year); localStorage is the fallback and
// the only store written synchronously, which the page's last moments need.
'use strict';

var KOPI_DB = 'kivo-regnskab';
var KOPI_STORE = 'kopier';
var KOPI_LS = 'kivo-kopi:';

// One copy per data folder and year: the address may serve another data
// folder another day.
function kopiNoegle(aar) {
  return ((INFO && INFO.dataDir) || '') + '|' + aar;
}

var kopiDbLoefte = null;

function kopiDb() {
  if (!kopiDbLoefte) {
    kopiDbLoefte = new Promise(function (resolve, reject) {
      if (!window.indexedDB) return reject(new Error('ingen IndexedDB'));
      var req = indexedDB.open(KOPI_DB, 1);
      req.onupgradeneeded = function () { req.result.createObjectStore(KOPI_STORE); };
      req.onsuccess = function () { resolve(req.result); };
      req.onerror = function () { reject(req.error); };
    });
    kopiDbLoefte.catch(function () { kopiDbLoefte = null; });
  }
  return kopiDbLoefte;
}

function kopiIdb(mode, work) {
  return kopiDb().then(function (db) {
    return new Promise(function (resolve, reject) {
      var tx = db.transaction(KOPI_STORE, mode);
      var req = work(tx.objectStore(KOPI_STORE));
      tx.oncomplete = function () { resolve(req && req.result); };
      tx.onerror = tx.onabort = function () { reject(tx.error); };
    });
  });
}

function kopiLsSkriv(kopi) {
  try {
    localStorage.setItem(KOPI_LS + kopi.noegle, JSON.stringify(kopi));
    return true;
  } catch (e) {
    return false; // full, or switched off
  }
}

// Keeps `kopi` ({ noegle, aar, tekst, tid, basis }). Resolves to true when one
// of the stores holds it.
function kopiGem(kopi) {
  return kopiIdb('readwrite', function (s) { return s.put(kopi, kopi.noegle); })
    .then(function () {
      // The newest copy lives in one place; an older fallback would only confuse.
      try { localStorage.removeItem(KOPI_LS + kopi.noegle); } catch (e) { /* none */ }
      return true;
    }, function () { return kopiLsSkriv(kopi); });
}

// For the page's last moments: localStorage now, IndexedDB if it gets time.
function kopiGemNu(kopi) {
  var ok = kopiLsSkriv(kopi);
  kopiIdb('readwrite', function (s) { return s.put(kopi, kopi.noegle); }).catch(function () {});
  return ok;
}

// The newest copy of the year in either store, or null.
function kopiHent(aar) {
  var noegle = kopiNoegle(aar);
  var ls = null;
  try {
    var t = localStorage.getItem(KOPI_LS + noegle);
    if (t) ls = JSON.parse(t);
  } catch (e) { ls = null; }
  return kopiIdb('readonly', function (s) { return s.get(noegle); })
    .catch(function () { return null; })
    .then(function (idb) { return nyesteKopi([idb, ls]); });
}

function kopiSlet(aar) {
  var noegle = kopiNoegle(aar);
  try { localStorage.removeItem(KOPI_LS + noegle); } catch (e) { /* none */ }
  return kopiIdb('readwrite', function (s) { return s.delete(noegle); }).catch(function () {});
}

// After a year has been loaded from `filTekst`: when the browser holds a
// copy with work the year file lacks, ask whether to restore it or discard
// it. Discarding needs a second yes; nothing happens without an answer.
async function tilbydKopi(aar, filTekst) {
  var kopi = await kopiHent(aar);
  if (!kopi) return;
  var status = kopiStatus(kopi, filTekst);
  if (status === 'gemt') {
    await kopiSlet(aar);
    return;
  }
  var kopiDoc;
  try {
    kopiDoc = JSON.parse(kopi.tekst);
  } catch (e) {
    await kopiSlet(aar); // unreadable, so there is nothing to offer
    return;
  }
  // The user may have switched year while the copy was read.
  if (!D || D.settings.aar !== aar) return;
  var fil = aarResume(D);
  var ny = aarResume(kopiDoc);
  var tabel = '<table class="tbl kopi-tbl"><thead><tr><th></th><th>Årsfilen</th><th>Kopien i browseren</th></tr></thead><tbody>' +
    '<tr><td>Posteringer</td><td class="num">' + fil.posteringer + '</td><td class="num">' + ny.posteringer + '</td></tr>' +
    '<tr><td>Sidste bilagsnummer</td><td class="num">' + fil.sidsteBilag + '</td><td class="num">' + ny.sidsteBilag + '</td></tr>' +
    '<tr><td>Ændret</td><td></td><td>' + esc(tidTekst(kopi.tid)) + '</td></tr></tbody></table>';
  var advarsel = status === 'afveget'
    ? '<p class="kopi-adv">Årsfilen er også blevet ændret, siden kopien blev lavet. Gendanner du kopien, erstatter den årsfilens nuværende indhold.</p>'
    : '';
  for (;;) {
    var gendan = await modal({
      title: 'Ugemte ændringer fundet',
      text: 'Browseren har en kopi af regnskabet for ' + esc(aar) + ' med ændringer, som ikke nåede at blive gemt i årsfilen.',
      body: tabel + advarsel + '<p class="muted small">Gendanner du, tages der først en sikkerhedskopi af årsfilen.</p>',
      ok: 'Gendan ændringerne',
      cancel: 'Kassér kopien…',
      wide: true,
    });
    if (gendan) {
      await gendanKopi(aar, kopi, kopiDoc);
      return;
    }
    var kasser = await modal({
      title: 'Kassér de ugemte ændringer?',
      text: 'Kopien i browseren slettes, og regnskabet for ' + esc(aar) + ' fortsætter fra årsfilen (' + fil.posteringer +
        ' posteringer). Det kan ikke fortrydes.',
      ok: 'Kassér kopien',
      cancel: 'Tilbage',
      danger: true,
    });
    if (kasser) {
      await kopiSlet(aar);
      toast('Kopien er kasseret');
      return;
    }
  }
}

// Puts the copy in place of the year file through the host's restore, which
// keeps the record of changes of both (what the year file recorded that the
// copy lacks stays) and records the restore; then opens the year again. A
// manual backup of the year file comes first: the restore would otherwise
// leave only the "previous" copy of what the file held.
async function gendanKopi(aar, kopi, kopiDoc) {
  try {
    await api('/api/backup?aar=' + aar, { method: 'POST' });
  } catch (e) {
    toast('Ændringerne blev ikke gendannet, for der kunne ikke tages en sikkerhedskopi først: ' + fejlTekst(e), true);
    return;
  }
  normalizeDoc(kopiDoc);
  try {
    await api('/api/gendan?aar=' + aar + '&kilde=' + encodeURIComponent('Browserens kopi fra ' + tidTekst(kopi.tid)),
      { method: 'POST', body: jsonTekst(kopiDoc) });
  } catch (e) {
    toast('Ændringerne blev ikke gendannet: ' + fejlTekst(e), true);
    return;
  }
  // Restored: left behind, the copy would be offered at the next start as
  // unsaved work, and once the year has moved on, restoring it would undo that.
  await kopiSlet(aar);
  await load(aar);
  toast('Ændringerne er gendannet og gemt');
}
