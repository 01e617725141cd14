// Kivo Regnskab – the setup view (the association's settings, years, the data
// folder, copies to and from files) and the first-run wizard that creates the
// very first year.
'use strict';

// Scales a picture file into a 192 x 192 transparent PNG, keeping its shape
// and centring it, so logos of any size look alike in the menu and on prints.
function logoDataUrl(file) {
  return new Promise(function (resolve, reject) {
    var url = URL.createObjectURL(file);
    var img = new Image();
    img.onload = function () {
      try {
        var w = img.naturalWidth;
        var h = img.naturalHeight;
        if (!w || !h) throw new Error('ukendt billedformat');
        var c = document.createElement('canvas');
        c.width = 192;
        c.height = 192;
        var k = Math.min(192 / w, 192 / h);
        var dw = w * k;
        var dh = h * k;
        c.getContext('2d').drawImage(img, (192 - dw) / 2, (192 - dh) / 2, dw, dh);
        resolve(c.toDataURL('image/png'));
      } catch (e) {
        reject(e);
      } finally {
        URL.revokeObjectURL(url);
      }
    };
    img.onerror = function () {
      URL.revokeObjectURL(url);
      reject(new Error('ukendt billedformat'));
    };
    img.src = url;
  });
}

function opsYears() {
  return INFO && INFO.years && INFO.years.length ? INFO.years : [D.settings.aar];
}

// Before the open document is replaced, its pending changes must be on disk.
// When the save fails they would be lost, so the caller stops instead.
async function opsFlushOrStop() {
  await flush();
  if (dirty) {
    toast('Ændringerne kunne ikke gemmes, så det åbne regnskab blev ikke skiftet', true);
    return false;
  }
  return true;
}

// The settings view: the association, the years, the closed period and the data.
VIEWS.opsaetning = function (main) {
  var years = opsYears();
  main.innerHTML = opsHtml(D.settings, years, Math.max.apply(null, years) + 1);
  main.onchange = opsChange;
  main.onclick = opsClick;
};

function opsHtml(s, years, nyt) {
  return head('Opsætning', 'Version ' + esc(INFO && INFO.version), '') +
    '<div class="grid2 wide-left">' +
    '<div class="card ops-card">' +
      '<h2>Foreningen</h2>' +
      '<div class="ops-name-row">' +
        '<label class="field">Navn<input id="opsNavn" class="in" value="' + esc(s.forening) + '"></label>' +
        '<label class="field">Første bilagsnummer<input id="opsStartBilag" class="in num" inputmode="numeric" value="' + esc(s.startBilag) + '"></label>' +
      '</div>' +
      '<label class="field">CVR-nummer<input id="opsCvr" class="in" inputmode="numeric" value="' + esc(s.cvr) + '"></label>' +
      opsBetalingHtml() +
      '<label class="ops-check"><input type="checkbox" id="opsBudget"' + (s.budget === true ? ' checked' : '') + '> Brug budget</label>' +
      '<div class="muted small ops-note">Viser siden <b>Budget</b> i menuen, hvor I kan sammenligne budget med det faktiske regnskab.</div>' +
      '<h3>Logo</h3>' +
      '<div class="row">' +
        '<img class="ops-logo" id="opsLogo" src="' + esc(s.logo || 'icon.png') + '" width="64" height="64" alt="">' +
        '<button type="button" class="btn" data-act="vaelg-logo">Vælg logo…</button>' +
        (s.logo ? '<button type="button" class="btn" data-act="fjern-logo">Fjern logo</button>' : '') +
        '<input type="file" id="opsLogoFil" accept="image/*" hidden>' +
      '</div>' +
      '<div class="muted small ops-note">Vises i menuen og på udskrifter. Kvadratisk billede (PNG eller JPG) virker bedst.</div>' +
      '<h3>Regnskabsår</h3>' +
      '<div class="row ops-year-row">' +
        '<label class="field">Åbent regnskabsår<select id="opsAar" class="in">' + sel(years, s.aar) + '</select></label>' +
        '<button type="button" class="btn" data-act="nyt-aar">Start regnskabsår ' + nyt + '</button>' +
      '</div>' +
      '<div class="muted small ops-note">Et nyt år får samme kontoplan. Saldoen på de likvide konti og balancekontiene og den skyldige moms ved årets slutning bliver startsaldo i det nye år. Det gamle år kan stadig åbnes her.</div>' +
      opsLaasHtml() +
    '</div>' +
    '<div class="card ops-card">' +
      '<h2>Data og sikkerhedskopi</h2>' +
      '<div>Alt gemmes automatisk i</div>' +
      '<div class="ops-dir"><code>' + esc(INFO && INFO.dataDir) + '</code></div>' +
      '<div class="muted small ops-note">Der laves automatisk en sikkerhedskopi hver dag i mappen <b>backup</b>. Kopiér gerne mappen til en USB-nøgle eller OneDrive en gang imellem.</div>' +
      '<div class="ops-buttons">' +
        '<button type="button" class="btn" data-act="aabn-mappe">Åbn datamappen</button>' +
        '<button type="button" class="btn" data-act="backup">Tag sikkerhedskopi nu</button>' +
        '<button type="button" class="btn" data-act="revisor">Lav revisorpakke</button>' +
        '<button type="button" class="btn" data-act="gem-fil">Gem kopi som fil</button>' +
        '<button type="button" class="btn" data-act="indlaes-fil">Indlæs fra fil…</button>' +
      '</div>' +
      '<input type="file" id="opsJsonFil" accept=".json,application/json" hidden>' +
      opsBackupMappeHtml(backupMappe(INFO)) +
    '</div>' +
    '</div>';
}

// ---- how members and customers pay ----

// The association's bank account and MobilePay number, kept with the
// invoice details (fakturaInfo): the invoices print them, and the members'
// reminders name them.
var OPS_BETALING = [
  ['reg', 'opsReg', 'Reg.nr.', 'reg'],
  ['konto', 'opsKontonr', 'Kontonr.', 'kontonr'],
  ['mobilepay', 'opsMobilepay', 'MobilePay', 'mobilepay'],
];

function opsBetalingHtml() {
  var fi = (D.settings && D.settings.fakturaInfo) || {};
  return '<h3>Betaling til foreningen</h3><div class="row ops-betaling">' + OPS_BETALING.map(function (f) {
    return '<label class="field">' + f[2] + '<input id="' + f[1] + '" class="in" inputmode="numeric" value="' + esc(fi[f[0]]) + '"></label>';
  }).join('') + '</div><div class="muted small ops-note">Står på fakturaer og i rykkere for kontingent.</div>';
}

// A bank detail typed: { v } to store, or { fejl } in Danish.
function opsLaesBetaling(k, text) {
  var t = String(text == null ? '' : text).trim();
  var cifre = t.replace(/[\s-]+/g, '');
  if (k === 'reg' && t && !/^\d{4}$/.test(cifre)) return { fejl: 'Et registreringsnummer har 4 cifre, fx 1234.' };
  if (k === 'konto' && t && !/^\d{1,10}$/.test(cifre)) return { fejl: 'Et kontonummer har højst 10 cifre, fx 0012345678.' };
  return { v: k === 'mobilepay' ? t : cifre };
}

function opsSaetBetaling(f, el) {
  var s = D.settings;
  var fi = s.fakturaInfo && typeof s.fakturaInfo === 'object' && !Array.isArray(s.fakturaInfo) ? s.fakturaInfo : null;
  var foer = fi && fi[f[0]] != null ? String(fi[f[0]]) : '';
  var r = opsLaesBetaling(f[0], el.value);
  if (r.fejl) {
    // Nothing is saved; the old value comes back into the field.
    toast(r.fejl, true);
    el.value = foer;
    return;
  }
  el.value = r.v;
  if (r.v === foer) return;
  if (!fi) fi = s.fakturaInfo = {};
  fi[f[0]] = r.v;
  noterIndstilling(f[3], foer, r.v);
  changed();
  okToast('Gemt', 'Ændret');
}

// ---- backups in a second place ----

// The second folder (backupMappe, overblik.js): where it is, whether it is
// there now, and the field to name or clear it.
function opsBackupMappeHtml(m) {
  var status = !m
    ? '<div class="muted small ops-note">Vælg fx en mappe på en USB-nøgle eller en mappe, som OneDrive holder. Hver dags første sikkerhedskopi og hver revisorpakke kopieres så også dertil.</div>'
    : m.findes
      ? '<div class="muted small ops-note ops-mappe-ok">Hver dags første sikkerhedskopi og hver revisorpakke kopieres også til <code>' + esc(m.sti) + '</code>.</div>'
      : '<div class="banner warn ops-mappe-mangler">Mappen <code>' + esc(m.sti) + '</code> findes ikke lige nu (er USB-nøglen sat i?). ' +
        'Sikkerhedskopierne gemmes stadig i datamappen.</div>';
  return '<h3>Ekstra sikkerhedskopi</h3>' +
    '<div class="row ops-mappe-row"><label class="field">Mappe til en ekstra kopi' +
    '<input id="opsBackupMappe" class="in" placeholder="Fx E:\\Kivo-backup" value="' + esc(m ? m.sti : '') + '"></label>' +
    '<button type="button" class="btn" data-act="backupmappe">Gem mappe</button>' +
    (m ? '<button type="button" class="btn" data-act="backupmappe-fjern">Fjern</button>' : '') + '</div>' + status;
}

// Names the second folder ('' clears it); the host checks that it can be
// written to and answers in Danish when not.
async function opsSaetBackupMappe(mappe) {
  try {
    var svar = await api('/api/backupmappe', { method: 'POST', body: JSON.stringify({ mappe: mappe }) });
    if (INFO) INFO.backupMappe = svar && typeof svar === 'object' ? svar : null;
    route();
    var m = backupMappe(INFO);
    okToast(m ? 'Ekstra sikkerhedskopier gemmes i ' + m.sti : 'Der gemmes ikke længere ekstra sikkerhedskopier');
  } catch (e) {
    toast(fejlTekst(e), true);
  }
}

// A setting of the association changed, in the record of changes: the
// field by its key in the settings, before and after.
function noterIndstilling(felt, foer, efter) {
  var f = {};
  var e = {};
  f[felt] = foer === undefined ? null : foer;
  e[felt] = efter;
  noterAendring(D, 'indstilling', null, f, e);
}

function opsChange(e) {
  var s = D.settings;
  var t = e.target;
  switch (t.id) {
    case 'opsNavn': {
      var navn = t.value.trim();
      if (!navn) {
        // Nothing is saved, so nothing may say it was.
        t.value = s.forening || '';
        toast('Foreningens navn kan ikke være tomt. Det gamle navn er beholdt.', true);
        break;
      }
      if (navn !== s.forening) noterIndstilling('forening', s.forening, navn);
      s.forening = navn;
      t.value = navn;
      changed();
      brand();
      okToast('Gemt', 'Ændret');
      break;
    }
    case 'opsStartBilag': {
      var n = parseInt(t.value.trim(), 10);
      if (n > 0) {
        if (n !== s.startBilag) noterIndstilling('startBilag', s.startBilag, n);
        s.startBilag = n;
        t.value = n;
        changed();
        okToast('Gemt', 'Ændret');
      } else {
        t.value = s.startBilag == null ? '' : s.startBilag;
      }
      break;
    }
    case 'opsCvr': {
      var cvr = laesCvr(t.value);
      if (cvr.fejl) {
        // Nothing is saved; the old number comes back into the field.
        toast(cvr.fejl, true);
        t.value = s.cvr == null ? '' : s.cvr;
        break;
      }
      if (cvr.cvr !== (s.cvr == null ? '' : s.cvr)) noterIndstilling('cvr', s.cvr, cvr.cvr);
      s.cvr = cvr.cvr;
      t.value = s.cvr;
      changed();
      okToast('Gemt', 'Ændret');
      break;
    }
    case 'opsBudget':
      s.budget = t.checked;
      changed();
      brand();
      okToast(s.budget ? 'Budget er slået til – find det i menuen' : 'Budget er slået fra');
      break;
    case 'opsReg':
    case 'opsKontonr':
    case 'opsMobilepay':
      opsSaetBetaling(OPS_BETALING.filter(function (f) { return f[1] === t.id; })[0], t);
      break;
    case 'opsLogoFil':
      opsPickLogo(t);
      break;
    case 'opsAar':
      opsSwitchYear(Number(t.value));
      break;
    case 'opsJsonFil':
      opsReadFile(t);
      break;
  }
}

function opsClick(e) {
  var s = D.settings;
  var b = e.target.closest('[data-act]');
  if (!b) return;
  switch (b.dataset.act) {
    case 'vaelg-logo':
      $('#opsLogoFil').click();
      break;
    case 'fjern-logo':
      delete s.logo;
      changed();
      brand();
      route();
      break;
    case 'nyt-aar':
      opsNewYear();
      break;
    case 'aabn-mappe':
      // Where no file manager opens, the path is all the user has to go on.
      var mappe = (INFO && INFO.dataDir) || '';
      api('/api/aabn-mappe', { method: 'POST' }).then(function () {
        toast('Datamappen åbnes: ' + mappe);
      }, function (err) {
        // The host's sentence, inside this one, starts in lower case.
        var hvorfor = fejlTekst(err);
        if (/^[A-ZÆØÅ][a-zæøå]/.test(hvorfor)) hvorfor = hvorfor[0].toLowerCase() + hvorfor.slice(1);
        toast('Datamappen kunne ikke åbnes (' + hvorfor + '). Den ligger her: ' + mappe, true);
      });
      break;
    case 'backup':
      opsBackup();
      break;
    case 'gem-fil':
      download('Kivo Regnskab ' + D.settings.forening + ' ' + D.settings.aar + '.json',
        JSON.stringify(D, null, 1), 'application/json');
      break;
    case 'indlaes-fil':
      $('#opsJsonFil').click();
      break;
    case 'laas':
      opsLaas($('#opsLaasDato'));
      break;
    case 'laas-op':
      opsLaasOp();
      break;
    case 'backupmappe':
      opsSaetBackupMappe($('#opsBackupMappe').value.trim());
      break;
    case 'backupmappe-fjern':
      opsSaetBackupMappe('');
      break;
  }
}

// ---- the closed period ----

function opsLaasHtml() {
  var t = laastTil(D);
  var aar = D.settings.aar;
  return '<h3>Lukket periode</h3>' +
    '<div class="muted small ops-note">' + (t
      ? 'Regnskabet er låst til og med <b>' + esc(fdate(t)) + '</b>. Posteringer, betalinger og import på eller før den dato afvises, og startsaldi kan ikke ændres.'
      : 'Intet er låst. Lås perioden, når momsen er angivet eller regnskabet er sendt til revisor, så intet kan ændres i den bagefter.') +
    '</div><div class="row ops-laas-row">' +
    '<button type="button" class="btn" data-act="laas">Lås regnskabet til og med</button>' +
    datoFelt('opsLaasDato', t || (aar + '-12-31'), false, ' aria-label="Lås til og med dato"') +
    (t ? '<button type="button" class="btn danger" data-act="laas-op">Ophæv låsen</button>' : '') + '</div>';
}

// What a lock through the ISO date `til` means, in one sentence.
function laasBetydning(til) {
  return 'Intet på eller før ' + fdate(til) + ' kan derefter bogføres, rettes, slettes, betales eller importeres, og startsaldi kan ikke ændres.';
}

// Sets the lock of the open year to `til` (an ISO date, or '' to lift it)
// and records it. Lifting the lock or moving it back asks twice: it opens
// for changes what was closed, perhaps after the VAT was reported or the
// auditor signed.
async function opsSaetLaas(til, spurgt) {
  var foer = laastTil(D);
  if (til === foer) return true;
  // Locking asks once, naming the date and what it shuts, unless the one
  // asking has done so already.
  if (til && (!foer || til > foer) && !spurgt) {
    var laas = await modal({
      title: 'Lås regnskabet til og med ' + fdate(til) + '?',
      text: esc(laasBetydning(til)) + ' Låsen kan ophæves igen; det skrives i listen over ændringer.',
      ok: 'Lås til og med ' + fdate(til),
      standardNej: true,
    });
    if (!laas) return false;
  }
  if (!til || (foer && til < foer)) {
    var hvad = til ? 'flyttes tilbage til ' + fdate(til) : 'ophæves';
    var ja = await modal({
      title: til ? 'Flyt låsen tilbage?' : 'Ophæv låsen?',
      text: esc('Regnskabet er låst til og med ' + fdate(foer) + '. Låsen ' + hvad + ', så posteringer i perioden igen kan ændres.'),
      ok: til ? 'Flyt låsen' : 'Ophæv låsen', danger: true,
    });
    if (!ja) return false;
    var sikker = await modal({
      title: 'Er du sikker?',
      text: esc('Er momsen angivet eller regnskabet revideret for perioden, kan ændringer gøre tallene forkerte. Ændringen af låsen bliver skrevet i listen over ændringer.'),
      ok: 'Ja, ' + (til ? 'flyt låsen' : 'ophæv låsen'), danger: true,
    });
    if (!sikker) return false;
  }
  if (til) D.settings.laastTil = til;
  else delete D.settings.laastTil;
  noterAendring(D, 'laas', null, foer || null, til || null);
  changed();
  return true;
}

async function opsLaas(el) {
  var r = readDato(el);
  if (r.fejl) {
    el.classList.add('bad');
    el.focus();
    toast(r.fejl, true);
    return;
  }
  el.classList.remove('bad');
  if (await opsSaetLaas(r.iso)) {
    route();
    okToast('Regnskabet er låst til og med ' + fdate(r.iso));
  }
}

async function opsLaasOp() {
  if (await opsSaetLaas('')) {
    route();
    okToast('Låsen er ophævet');
  }
}

// Offers to lock the open year through 31 December (after the auditor
// package, before the next year), unless it is locked that far already.
async function tilbydLaasAaret(grund) {
  var aar = D.settings.aar;
  var slut = aar + '-12-31';
  if (laastTil(D) >= slut) return;
  var ja = await modal({
    title: 'Lås ' + aar + '?',
    text: esc(grund + ' Lås regnskabet til og med 31.12.' + aar + '? ' + laasBetydning(slut) + ' Låsen kan ophæves igen.'),
    ok: 'Lås ' + aar, cancel: 'Ikke nu',
  });
  if (ja && (await opsSaetLaas(slut, true))) {
    await flush();
    if (viewKey() === 'opsaetning') route();
    okToast('Regnskabet er låst til og med 31.12.' + aar);
  }
}

function opsPickLogo(input) {
  var file = input.files && input.files[0];
  input.value = '';
  if (!file) return;
  logoDataUrl(file).then(function (url) {
    D.settings.logo = url;
    changed();
    brand();
    route();
    okToast('Logoet er gemt', 'Logoet er skiftet');
  }, function (e) {
    toast('Billedet kunne ikke bruges: ' + fejlTekst(e), true);
  });
}

async function opsSwitchYear(aar) {
  try {
    if (!(await opsFlushOrStop())) {
      route();
      return;
    }
    await api('/api/aktiv?aar=' + aar, { method: 'POST' });
    await load(aar);
    toast('Regnskabsår ' + aar + ' er åbnet');
  } catch (e) {
    toast(fejlTekst(e), true);
    route();
  }
}

async function opsBackup() {
  try {
    await flush();
    var r = await api('/api/backup?aar=' + D.settings.aar, { method: 'POST' });
    toast('Sikkerhedskopi gemt: ' + String(r.fil).split(/[\\/]/).pop());
  } catch (e) {
    toast(fejlTekst(e), true);
  }
}

async function opsNewYear() {
  var open = D.settings.aar;
  var nyt = Math.max.apply(null, opsYears()) + 1;
  // Only the latest year knows the closing balances a new year starts from.
  if (nyt !== open + 1) {
    toast('Åbn ' + (nyt - 1) + ' først for at starte ' + nyt, true);
    return;
  }
  var ok = await modal({
    title: 'Start regnskabsår ' + nyt + '?',
    text: 'Der oprettes et nyt, tomt regnskab for ' + nyt + ' med samme kontoplan. Likvide beholdninger, balancekonti og skyldig moms pr. 31.12.' + open + ' bliver startsaldo, og egenkapitalen primo bliver egenkapitalen primo ' + open + ' plus årets resultat.' +
      // The members go along, with what each still owes (medlemmer_model.js).
      (typeof ktIBrug === 'function' && ktIBrug(D) ? ' Medlemmer og kontingenttyper følger med; hvad et medlem mangler at betale for ' + open + ', står som fra sidste år.' : ''),
    ok: 'Opret ' + nyt,
    // A year once made is there for good: Enter alone must not make it.
    standardNej: true,
  });
  if (!ok) return;
  await tilbydLaasAaret('Det nye år begynder med ' + open + '’s slutsaldi.');
  try {
    if (!(await opsFlushOrStop())) return;
    var slut = slutTal(D);
    var doc = newYearDoc(D, slut);
    // Remembered, so that a late posting in the old year can be seen to
    // leave the new year's opening balances behind (aabning.js).
    doc.settings.overfoert = overfoertFra(D, slut);
    // The new year's record starts with where its opening balances came from.
    noterAendring(doc, 'overfoer', null, null, { fra: open });
    await api('/api/nyt-aar', { method: 'POST', body: jsonTekst(doc) });
    await load(nyt);
    toast('Regnskabsår ' + nyt + ' er oprettet');
  } catch (e) {
    toast(fejlTekst(e), true);
  }
}

async function opsReadFile(input) {
  var file = input.files && input.files[0];
  if (!file) return;
  try {
    var doc;
    try {
      doc = JSON.parse(await file.text());
    } catch (e) {
      throw danskFejl('Filen kunne ikke læses som et regnskab (den er ikke gyldig JSON).');
    }
    if (!doc || (doc.format !== 'kivo-regnskab' && doc.format !== 'ruvo-regnskab') || !doc.settings || typeof doc.settings !== 'object') {
      throw new Error('Filen er ikke et regnskab fra Kivo Regnskab');
    }
    var open = D.settings.aar;
    if (doc.settings.aar !== open) {
      throw new Error('Filen er for ' + doc.settings.aar + ', men ' + open + ' er åbent. Skift år først.');
    }
    var ok = await modal({
      title: 'Indlæs fra fil?',
      text: 'Regnskabet for ' + open + ' erstattes med indholdet af “' + esc(file.name) + '” (' +
        (Array.isArray(doc.posteringer) ? doc.posteringer.length : 0) + ' posteringer). Der tages en sikkerhedskopi først.',
      ok: 'Indlæs',
      danger: true,
    });
    if (!ok) return;
    await api('/api/backup?aar=' + open, { method: 'POST' });
    normalizeDoc(doc);
    // The host puts it in place, keeps the record of changes of both and
    // records where the year came from; what is open here is saved first.
    await flush();
    await api('/api/gendan?aar=' + open + '&kilde=' + encodeURIComponent('Indlæst fra filen “' + file.name + '”'),
      { method: 'POST', body: jsonTekst(doc) });
    await load(open);
    okToast('Regnskabet er indlæst');
  } catch (e) {
    toast(fejlTekst(e), true);
  } finally {
    input.value = '';
  }
}

// ---- opening balances carried over from the year before ----

// Closing figures of the year before the open one, as last fetched:
// { aar, likvide, konti, moms, resultat } (overfoertFra), or null.
var aabningSlut = null;

// After a load: fetches the year before (when there is one) and shows the
// notice when the open year's opening balances no longer match its closing
// balances. A year before that cannot be read is no reason to disturb.
async function tjekAabning() {
  var aar = D && D.settings.aar;
  aabningSlut = null;
  forrigeAarDoc = null;
  visAabning();
  if (!aar || !INFO || !Array.isArray(INFO.years) || INFO.years.indexOf(aar - 1) < 0) return;
  var prev;
  try {
    prev = await api('/api/data?aar=' + (aar - 1));
  } catch (e) {
    return;
  }
  var r = laesAar(typeof prev === 'string' ? prev : JSON.stringify(prev), aar - 1);
  if (r.fejl || !D || D.settings.aar !== aar) return;
  normalizeDoc(r.doc);
  aabningSlut = overfoertFra(r.doc);
  forrigeAarDoc = r.doc;
  visAabning();
  // The statements show last year beside this year once it is read.
  var vis = viewKey();
  if (vis === 'regnskab') route();
}

// Draws (or takes down) the notice above the view from the cached closing
// figures and the open document; cheap, so every change may call it.
function visAabning() {
  var el = document.getElementById('aabningBanner');
  var rows = aabningSlut && D && D.settings.aar === aabningSlut.aar + 1 ? aabningsForskelle(aabningSlut, D) : [];
  if (!rows.length) {
    if (el) el.remove();
    return;
  }
  var key = JSON.stringify(rows);
  if (el && el.dataset.key === key) return;
  if (!el) {
    el = document.createElement('div');
    el.id = 'aabningBanner';
    el.className = 'aabning-banner no-print';
    el.setAttribute('role', 'status');
    var content = $('.content');
    content.insertBefore(el, $('#main'));
  }
  el.dataset.key = key;
  var fra = aabningSlut.aar;
  el.innerHTML = '<div><b>Åbningsbalancen for ' + (fra + 1) + ' passer ikke med slutningen af ' + fra + '.</b> ' +
    'Der er bogført i ' + fra + ', efter at ' + (fra + 1) + ' blev startet. Marker de saldi, der skal overføres igen:</div>' +
    '<table class="tbl"><thead><tr><th></th><th>Konto</th><th class="num">Slutsaldo ' + fra + '</th>' +
    '<th class="num">Startsaldo ' + (fra + 1) + '</th><th class="num">Forskel</th><th></th></tr></thead><tbody>' +
    rows.map(function (r, i) {
      // A balance account the new year lacks cannot be carried: where it
      // belongs in the chart is the user's to say.
      var kan = !(r.mangler && r.art === 'konto');
      var note = r.mangler ? (kan ? 'findes ikke i ' + (fra + 1) + ' – oprettes' : 'findes ikke i ' + (fra + 1) + ' – opret den under Kontoplan') :
        r.haand ? 'rettet i hånden' + (r.overfoert !== null ? ' (overført var ' + fmt(r.side ? paaSide(r.side, r.overfoert) : r.overfoert) + ')' : '') + ' – overskrives' : '';
      // A balance account's figures read on its side of the balance.
      var v = function (x) { return r.side ? paaSide(r.side, x) : x; };
      return '<tr><td><input type="checkbox" data-aab="' + i + '"' + (r.haand || r.mangler ? '' : ' checked') + (kan ? '' : ' disabled') +
        ' aria-label="Overfør ' + esc(r.navn) + '"></td><td>' + esc(r.navn) + (r.side ? ' <span class="muted">(' + r.side.toLowerCase() + ')</span>' : '') + '</td>' +
        '<td class="num">' + fmt(v(r.slut)) + '</td><td class="num">' + (r.nu === null ? '–' : fmt(v(r.nu))) + '</td>' +
        '<td class="num">' + fmt(v(r.slut - (r.nu || 0))) + '</td><td class="muted small">' + esc(note) + '</td></tr>';
    }).join('') + '</tbody></table>' +
    '<button type="button" class="btn primary" id="aabningOverfoer">Overfør saldi fra ' + fra + ' igen</button>';
  el.querySelector('#aabningOverfoer').onclick = function () {
    var noegler = $$('[data-aab]', el).filter(function (c) { return c.checked && !c.disabled; })
      .map(function (c) { return rows[Number(c.dataset.aab)].noegle; });
    overfoerAabning(noegler);
  };
}

// Carries the chosen closing balances over again: pending changes first,
// then a manual backup, then fresh figures of the year before (it may have
// changed meanwhile), and the change is saved like any other.
async function overfoerAabning(noegler) {
  if (!noegler.length) {
    toast('Marker mindst én saldo, der skal overføres', true);
    return;
  }
  var aar = D.settings.aar;
  try {
    await flush();
    if (dirty) {
      toast('Ændringerne kunne ikke gemmes, så saldi blev ikke overført', true);
      return;
    }
    await api('/api/backup?aar=' + aar, { method: 'POST' });
    var r = laesAar(JSON.stringify(await api('/api/data?aar=' + (aar - 1))), aar - 1);
    if (r.fejl) throw danskFejl(r.fejl);
    if (!D || D.settings.aar !== aar) return;
    if (laastTil(D)) throw danskFejl(laastFejl(D, 'startsaldi kan ikke ændres'));
    normalizeDoc(r.doc);
    aabningSlut = overfoertFra(r.doc);
    var rows = aabningsForskelle(aabningSlut, D);
    var foer = {}, efter = {};
    rows.forEach(function (x) {
      if (noegler.indexOf(x.noegle) < 0) return;
      foer[x.navn] = x.nu;
      efter[x.navn] = x.slut;
    });
    overfoerIgen(aabningSlut, D, noegler);
    noterAendring(D, 'overfoer', null, foer, { fra: aar - 1, noegler: noegler });
    changed();
    await flush();
    route();
    visAabning();
    okToast('Saldi fra ' + (aar - 1) + ' er overført igen');
  } catch (e) {
    toast('Saldi blev ikke overført: ' + fejlTekst(e), true);
  }
}

// ---- first-run wizard ----

function showWizard() {
  document.getElementById('app').classList.add('wiz');
  var main = $('#main');
  MAIN_HANDLERS.forEach(function (h) { main[h] = null; });
  var y = new Date().getFullYear();
  var balance = function (id, label) {
    return '<label class="field">' + label + '<input id="' + id + '" class="in num" inputmode="decimal" placeholder="0,00"></label>';
  };
  main.innerHTML =
    '<div class="card wiz-card">' +
      '<div class="wiz-head"><img src="icon.png" width="56" height="56" alt="">' +
        '<div><h1>Velkommen til Kivo Regnskab</h1>' +
        '<div class="muted">Lad os sætte regnskabet op – det tager under et minut.</div></div></div>' +
      '<label class="field">Foreningens navn *<input id="wzNavn" class="in" placeholder="Fx Boldklubben Frem"></label>' +
      '<div class="wiz-cols">' +
        '<label class="field">CVR-nummer (valgfrit)<input id="wzCvr" class="in" placeholder="8 cifre" inputmode="numeric"></label>' +
        '<label class="field">Regnskabsår<select id="wzAar" class="in">' + sel([y - 1, y, y + 1], y) + '</select></label>' +
      '</div>' +
      '<h3>Kontoplan</h3>' +
      '<div class="wiz-plans">' +
        '<label class="wiz-plan valgt"><input type="radio" name="wzPlan" value="std" checked>' +
          '<div><b>Standardkontoplan for foreninger</b> <span class="tag green">anbefalet</span>' +
          '<div class="muted small">' + KONTI_STD.length + ' konti: kontingenter, tilskud, arrangementer, husleje, el/vand/varme, forsikringer m.m. Kan rettes bagefter.</div></div></label>' +
        '<label class="wiz-plan"><input type="radio" name="wzPlan" value="tom">' +
          '<div><b>Tom kontoplan</b>' +
          '<div class="muted small">Du opretter selv alle konti under Kontoplan.</div></div></label>' +
      '</div>' +
      '<h3>Bank og kasse <span class="muted">· saldo ved årets start</span></h3>' +
      '<div class="wiz-bal">' + balance('wzBank', 'Bank') + balance('wzKasse', 'Kasse') + balance('wzMobilePay', 'MobilePay') + '</div>' +
      '<div class="wiz-foot"><button type="button" class="btn primary" id="wzOpret">Opret regnskab</button></div>' +
    '</div>';
  var navn = $('#wzNavn');
  navn.focus();
  navn.addEventListener('input', function () { navn.classList.remove('bad'); });
  main.onchange = function (e) {
    if (e.target.name === 'wzPlan') {
      $$('.wiz-plan', main).forEach(function (l) { l.classList.toggle('valgt', l.contains(e.target)); });
    }
  };
  main.onclick = function (e) {
    if (e.target.closest('#wzOpret')) createFirstYear(e.target.closest('#wzOpret'));
  };
  // Enter in a field creates the year, as a form would.
  main.onkeydown = function (e) {
    if (e.key === 'Enter' && e.target.tagName === 'INPUT' && e.target.type !== 'radio') {
      e.preventDefault();
      $('#wzOpret').click();
    }
  };
}

async function createFirstYear(button) {
  var navnEl = $('#wzNavn');
  var navn = navnEl.value.trim();
  if (!navn) {
    navnEl.classList.add('bad');
    navnEl.focus();
    toast('Skriv foreningens navn', true);
    return;
  }
  // An opening balance that is no Danish amount would start the year on a
  // misread figure (1,250.00 read as 1,25 kr.).
  var badBal = ['#wzBank', '#wzKasse', '#wzMobilePay'].map(function (s) { return $(s); }).filter(function (el) {
    el.classList.remove('bad');
    return el.value.trim() !== '' && isNaN(parseAmtStrict(el.value));
  })[0];
  if (badBal) {
    badBal.classList.add('bad');
    badBal.focus();
    toast('Skriv et beløb, fx 1.250,00.', true);
    return;
  }
  var cvrEl = $('#wzCvr');
  var cvr = laesCvr(cvrEl.value);
  cvrEl.classList.toggle('bad', !!cvr.fejl);
  if (cvr.fejl) {
    cvrEl.focus();
    toast(cvr.fejl, true);
    return;
  }
  var aar = Number($('#wzAar').value);
  var doc = newDocument({
    forening: navn,
    cvr: cvr.cvr,
    aar: aar,
    tom: $('input[name="wzPlan"]:checked').value === 'tom',
    bank: $('#wzBank').value,
    kasse: $('#wzKasse').value,
    mobilepay: $('#wzMobilePay').value,
  });
  // A second click while the first request is out would ask for the same
  // year twice and end in a confusing "findes allerede".
  button.disabled = true;
  try {
    await api('/api/nyt-aar', { method: 'POST', body: jsonTekst(doc) });
    location.hash = '#overblik';
    await load(aar);
    toast('Regnskabet er oprettet – velkommen!');
  } catch (e) {
    toast(fejlTekst(e), true);
  } finally {
    button.disabled = false;
  }
}
