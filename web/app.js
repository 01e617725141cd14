// Kivo Regnskab – the frame of the web client: talking to the host, the
// autosave, loading a year, the hash router and the small UI helpers that
// every view shares. The views themselves live in their own scripts and
// register in VIEWS; the document model (D, ver, formats, calc) is model.js.
'use strict';

var TOKEN = new URLSearchParams(location.search).get('t') || '';
var INFO = null;
var dirty = false;
var saveTimer = null;
var saving = false;

// Version being sent by the save under way, and its promise, so flush() can
// wait for it and tell whether it already covers the caller's changes.
var savingVer = 0;
var savePromise = null;

// Per-view state; lives as long as the page and is never saved.
var ui = {
  bog: {
    q: '', maaned: '', konto: '', type: '',
    sort: { k: 'bilag', dir: -1 },
    editId: null,
    last: { dato: '', modkonto: '' },
    mobil: false,
    attach: null,
    prefill: null,
    kladde: null,
  },
  imp: null,
  kk: { konto: '', per: 'aar' },
  re: { per: 'aar', nul: false },
  sb: { per: 'aar', nul: false },
  mo: { per: 'aar' },
};

// Until a view's own script registers it, its menu entry leads to a plain
// notice, so the menu never leads to an empty page or a dead button.
function comingView(title) {
  var view = function (main) {
    main.innerHTML = head(title, '', '') +
      '<div class="card"><p class="muted">Siden “' + esc(title) + '” kommer i en senere version af Kivo Regnskab.</p></div>';
  };
  view.kommer = true;
  return view;
}

var VIEWS = {
  overblik: comingView('Overblik'),
  bogforing: comingView('Bogføring'),
  aendringer: comingView('Ændringer'),
  faktura: comingView('Faktura'),
  medlemmer: comingView('Medlemmer'),
  import: comingView('Import fra bank'),
  afstemning: comingView('Afstemning'),
  kontokort: comingView('Kontokort'),
  budget: comingView('Budget'),
  regnskab: comingView('Regnskab'),
  saldobalance: comingView('Saldobalance'),
  moms: comingView('Moms'),
  kontoplan: comingView('Kontoplan'),
  opsaetning: comingView('Opsætning'),
};

// ---- host calls ----

// Every call carries the token twice: the header is what the host checks
// first, the query parameter lets the same URL work where headers cannot be
// set. Whatever fails, the promise rejects with a Danish sentence meant for
// the user (fejlTekst): the host's own message, or one in place of the
// browser's English texts.
function apiFetch(path, opts) {
  var url = path + (path.indexOf('?') >= 0 ? '&' : '?') + 't=' + encodeURIComponent(TOKEN);
  var init = Object.assign({}, opts || {});
  init.headers = { 'X-Token': TOKEN, 'Content-Type': 'application/json' };
  return fetch(url, init);
}

// The reply of a request (a promise of a fetch Response) read as text,
// resolving to { text, json } (json: whether the host called it JSON).
function apiSvar(p) {
  return p.then(function (r) {
    return r.text().then(function (t) {
      if (r.status < 200 || r.status > 299) {
        var e = danskFejl(hostFejl(r.status, t));
        e.status = r.status;
        throw e;
      }
      return {
        text: t,
        json: (r.headers.get('Content-Type') || '').indexOf('json') >= 0,
        version: r.headers.get('X-Kivo-Version'),
      };
    });
  });
}

function somDansk(e) {
  throw e && e.dansk ? e : danskFejl(fejlTekst(e));
}

function api(path, opts) {
  return apiSvar(apiFetch(path, opts)).then(function (s) {
    // An empty reply is the empty text, whatever its type says.
    return s.json && s.text !== '' ? JSON.parse(s.text) : s.text;
  }).catch(somDansk);
}

// ---- saving ----

// Failed saves in a row; above 0 the banner is up and a retry is pending.
var saveFejl = 0;
var retryTimer = null;
var retryAt = 0;
var bannerTimer = null;
// The text of the open document as last known to be in the year file (as
// loaded or as last saved); a copy kept in the browser names it by hash.
var gemtTekst = null;
var gemtHash = null;
// The host's name for that text: saves send it back, and the host refuses a
// save when the year file has changed since (another window saved), instead
// of letting this window overwrite that work. Null saves unconditionally.
var gemtVersion = null;
// The year file was changed by another window: saving from here stops until
// the page is loaded again.
var gemKonflikt = false;
// The change counter of the copy in the browser's storage; -1 for none.
var kopiVer = -1;

function setSave(state, text) {
  var el = document.getElementById('saveState');
  el.className = 'save-state' + (state ? ' ' + state : '');
  el.textContent = text;
}

function changed() {
  ver++;
  dirty = true;
  setSave('busy', 'Gemmer…');
  clearTimeout(saveTimer);
  saveTimer = setTimeout(save, 350);
  if (typeof visAabning === 'function') visAabning();
}

function clock() {
  var d = new Date();
  return String(d.getHours()).padStart(2, '0') + '.' + String(d.getMinutes()).padStart(2, '0');
}

// A confirmation of a change ("Bogført: …", "Gemt"). While the document cannot
// be saved it must not sound as if all were well: the change is in the page,
// not in the year file. `imens` is the text to use then, when `msg` itself
// claims a save.
function okToast(msg, imens) {
  if (saveFejl > 0) toast((imens || msg) + ' – men endnu ikke gemt (se beskeden øverst)', true);
  else toast(msg);
}

function basisHash() {
  if (gemtHash === null && gemtTekst !== null) gemtHash = tekstHash(gemtTekst);
  return gemtHash;
}

// The copy that keeps unsaved work in the browser until a save succeeds.
// Resolves to whether a store took it (at once for the page's last moments).
function lokalKopi(text, v, now) {
  var kopi = { noegle: kopiNoegle(D.settings.aar), aar: D.settings.aar, tekst: text, tid: Date.now(), basis: basisHash() };
  kopiVer = v;
  if (now) return kopiGemNu(kopi);
  return kopiGem(kopi).then(function (ok) {
    if (!ok && kopiVer === v) kopiVer = -1;
    return ok;
  });
}

function save() {
  if (saving) {
    // One request at a time; try again once the current one has answered.
    clearTimeout(saveTimer);
    saveTimer = setTimeout(save, 300);
    return savePromise;
  }
  if (!D) return Promise.resolve();
  clearTimeout(saveTimer);
  saveTimer = null;
  clearTimeout(retryTimer);
  retryTimer = null;
  saving = true;
  var v = ver;
  var aar = D.settings.aar;
  var text = jsonTekst(D);
  savingVer = v;
  // Sent as a Blob: the browser hands a Blob to the network as it is, where
  // a text body is encoded and copied on the page's own thread first (for a
  // big year, most of a save's time in the page). The record of changes'
  // part of it is kept from the last save (gemKrop).
  savePromise = api(dataUrl(aar), { method: 'PUT', body: gemKrop(D, text, 'application/json') })
    .then(function (svar) {
      if (!D || D.settings.aar !== aar) return;
      gemtTekst = text;
      gemtHash = null;
      gemtVersion = (svar && svar.version) || null;
      if (kopiVer !== -1 && kopiVer <= v) {
        kopiVer = -1;
        kopiSlet(aar);
      }
      // A change made while the request was out keeps the document dirty;
      // its own timer sends it again.
      if (ver === v) {
        dirty = false;
        setSave('ok', 'Gemt ' + clock());
        if (saveFejl > 0) toast('Forbindelsen er tilbage – alt er gemt');
        saveFejl = 0;
        visGemBanner(null);
      }
    }, function (e) {
      saveFejl++;
      var why = fejlTekst(e);
      setSave('err', 'Kunne ikke gemme');
      // One toast when the trouble starts; the banner stays while it lasts.
      // The host's own words may already say it ("Kunne ikke gemme: …").
      if (saveFejl === 1) toast(/^kunne ikke gemme/i.test(why) ? why : 'Kunne ikke gemme: ' + why, true);
      if (e && e.status === 409) {
        // Trying again cannot help: the year file holds another window's
        // work. The changes made here are kept in the browser, and the
        // page, loaded again, offers them beside the newer year file.
        gemKonflikt = true;
      } else {
        retryAt = Date.now() + ventetid(saveFejl);
        retryTimer = setTimeout(function () {
          retryTimer = null;
          if (dirty && !saveTimer) save();
        }, retryAt - Date.now());
      }
      visGemBanner(why, kopiVer !== -1);
      if (kopiVer !== v) {
        lokalKopi(text, v, false).then(function (ok) {
          // Said only once a store has taken it, and only while the trouble lasts.
          if (saveFejl > 0) visGemBanner(why, ok || kopiVer !== -1);
        });
      }
    })
    .finally(function () {
      saving = false;
    });
  return savePromise;
}

// The banner that stays while saving fails: what is wrong, that the work is
// not lost yet, and when the next attempt comes. `why` null takes it down.
function visGemBanner(why, kept) {
  var el = document.getElementById('gemBanner');
  clearInterval(bannerTimer);
  bannerTimer = null;
  if (why == null) {
    if (el) el.remove();
    return;
  }
  if (!el) {
    el = document.createElement('div');
    el.id = 'gemBanner';
    el.className = 'gem-banner no-print';
    el.setAttribute('role', 'alert');
    el.innerHTML = '<div class="gb-text"><b>Ændringerne er ikke gemt.</b> <span class="gb-why"></span>' +
      '<div class="gb-more"></div></div><button type="button" class="btn" id="gemNu">Prøv igen nu</button>';
    el.querySelector('#gemNu').onclick = function () {
      if (gemKonflikt) location.reload();
      else if (dirty) save();
    };
    var content = $('.content');
    content.insertBefore(el, content.firstChild);
  }
  el.querySelector('.gb-why').textContent = why;
  el.querySelector('#gemNu').textContent = gemKonflikt ? 'Genindlæs' : 'Prøv igen nu';
  if (gemKonflikt) {
    el.querySelector('.gb-more').textContent =
      kept ? 'En kopi af ændringerne herfra er gemt i browseren og tilbydes, når siden er indlæst igen.' : '';
    return;
  }
  var more = function () {
    var s = Math.max(0, Math.ceil((retryAt - Date.now()) / 1000));
    el.querySelector('.gb-more').textContent =
      (kept ? 'En kopi af ændringerne er gemt i browseren, til de kan gemmes i regnskabet. ' : '') +
      (saving || !retryTimer ? 'Prøver at gemme…' : 'Prøver igen om ' + s + ' sek.') +
      ' Luk ikke vinduet.';
  };
  more();
  bannerTimer = setInterval(more, 1000);
}

// Where a save of year `aar` goes, with the version it was made from.
function dataUrl(aar) {
  return '/api/data?aar=' + aar + (gemtVersion ? '&basis=' + encodeURIComponent(gemtVersion) : '');
}

// Sends pending changes now. Resolves once the document as it stands at the
// call has been sent (or the attempt failed); used before anything that
// replaces the open document or copies the year file.
async function flush() {
  if (!dirty) return;
  var v = ver;
  clearTimeout(saveTimer);
  saveTimer = null;
  while (saving) {
    await savePromise;
    if (savingVer >= v) return;
  }
  if (!dirty) return;
  await save();
}

function sendBye() {
  navigator.sendBeacon('/api/bye?t=' + encodeURIComponent(TOKEN), '');
}

var byeAtPagehide = false;

// The page may go at any moment (window closed); a beacon is the only request
// the browser still delivers after that. With unsaved work the user is asked
// first, and the work is also kept in the browser in case the beacon finds no
// host. The bye then waits for the page to really go: sent now, it would end
// the host while the user chooses to stay.
window.addEventListener('beforeunload', function (e) {
  byeAtPagehide = false;
  if (dirty && D) {
    var text = jsonTekst(D);
    navigator.sendBeacon(dataUrl(D.settings.aar) + '&t=' + encodeURIComponent(TOKEN),
      new Blob([text], { type: 'application/json' }));
    lokalKopi(text, ver, true);
    byeAtPagehide = true;
    e.preventDefault();
    e.returnValue = '';
    return;
  }
  sendBye();
});

window.addEventListener('pagehide', function () {
  if (byeAtPagehide) sendBye();
  // The overview's figures of the year as saved, for the next start.
  if (typeof obHuskVedAfslutning === 'function') obHuskVedAfslutning();
});

// The host ends itself when it stops hearing from the page.
function ping() {
  api('/api/ping').catch(function () {});
}

// ---- loading ----

// The requests of a load, sent at once and side by side: the year list and
// the year file. The first load's were sent by index.html before the scripts
// arrived; later loads send their own.
function startHent(year) {
  var f = !year && window.KIVO_FORSPRING;
  window.KIVO_FORSPRING = null;
  if (!f) f = { info: apiFetch('/api/info'), data: apiFetch('/api/data' + (year ? '?aar=' + year : '')) };
  var info = apiSvar(f.info).then(function (s) { return JSON.parse(s.text); }).catch(somDansk);
  var data = apiSvar(f.data).catch(somDansk);
  data.catch(function () {}); // not awaited when there is no year
  return { info: info, data: data };
}

// The document has been parsed: the first load reads and parses the year
// before that and waits only to draw.
var sidenKlar = new Promise(function (resolve) {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', resolve);
  else resolve();
});

// The scripts of the other views and of the wizard, listed in index.html's
// template "senereScripts". They are not needed to show the year's first
// view, so they are asked for only once it shows; a view or the wizard that
// needs them waits for this promise. Added as scripts that are not async,
// they run one after another in the template's order.
var senereLoefte = null;
var senereHentet = false; // every one has run or failed
var senereFejl = null; // why one of them could not be had

function hentSenere() {
  if (senereLoefte) return senereLoefte;
  var tpl = document.getElementById('senereScripts');
  var srcs = tpl ? Array.prototype.map.call(tpl.content.querySelectorAll('script[src]'), function (el) {
    return el.getAttribute('src');
  }) : [];
  senereLoefte = Promise.all(srcs.map(function (src) {
    return new Promise(function (resolve) {
      var el = document.createElement('script');
      el.src = src;
      el.async = false;
      el.onload = resolve;
      el.onerror = function () {
        if (!senereFejl) {
          senereFejl = danskFejl('En del af Kivo Regnskab (' + src + ') kunne ikke hentes fra programmet. ' +
            'Kontrollér at Kivo Regnskab kører, og genindlæs siden (F5).');
        }
        resolve();
      };
      document.body.appendChild(el);
    });
  })).then(function () {
    // The views whose scripts ran work; the others say why they do not.
    senereHentet = true;
    if (senereFejl) throw senereFejl;
  });
  return senereLoefte;
}

async function load(year) {
  var h = startHent(year);
  INFO = await h.info;
  if (!INFO.years || !INFO.years.length) {
    await sidenKlar;
    await hentSenere().catch(function () {});
    if (typeof showWizard !== 'function') throw senereFejl;
    D = null;
    visSiden();
    showWizard();
    return;
  }
  var aar = year || INFO.aktivtAar;
  var text, version;
  try {
    var svar = await h.data;
    text = svar.text;
    version = svar.version;
  } catch (e) {
    throw aarFejl(aar, fejlTekst(e));
  }
  var r = laesAar(text, aar);
  if (r.fejl) throw aarFejl(aar, r.fejl);
  var doc = r.doc;
  normalizeDoc(doc);
  await sidenKlar;
  D = doc;
  gemtTekst = text;
  gemtHash = null;
  gemtVersion = version || null;
  gemKonflikt = false;
  kopiVer = -1;
  ver++;
  resetRows();
  ui.bog.editId = null;
  clearTimeout(saveTimer);
  saveTimer = null;
  clearTimeout(retryTimer);
  retryTimer = null;
  saveFejl = 0;
  visGemBanner(null);
  dirty = false;
  document.getElementById('app').classList.remove('wiz');
  brand();
  setSave('ok', 'Alt er gemt');
  route();
  visSiden();
  // What the first view does not need comes after it has been drawn.
  setTimeout(function () {
    hentSenere().catch(function (e) { toast(fejlTekst(e), true); });
    if (!D || D.settings.aar !== doc.settings.aar) return;
    tilbydKopi(doc.settings.aar, text).catch(function (e) { toast(fejlTekst(e), true); });
    gemKropForbered(doc);
    var aabning = function () {
      if (!D || D.settings.aar !== doc.settings.aar) return;
      if (typeof tjekAabning === 'function') tjekAabning();
      // The overview, drawn before the other scripts came, gets the bank's
      // reconciliation beside the liquid accounts.
      if (viewKey() === 'overblik' && D.afstemning && typeof afstemStatusHtml === 'function') route();
    };
    hentSenere().then(aabning, aabning);
  }, 0);
}

// A year that could not be read: the error carries the year, so the start
// can offer that year's backups.
function aarFejl(aar, msg) {
  var e = danskFejl(msg);
  e.aar = aar;
  return e;
}

function brand() {
  var s = D.settings;
  var name = s.forening || '';
  $('#brandName').textContent = name || 'Min forening';
  $('#brandYear').textContent = s.aar;
  $('#brandLogo').src = s.logo || 'icon.png';
  document.title = (name || 'Kivo') + ' · Regnskab ' + s.aar;
  $('#navBudget').hidden = s.budget !== true;
}

// ---- routing ----

var MAIN_HANDLERS = ['onclick', 'ondragover', 'ondragleave', 'ondrop', 'onkeydown', 'onfocusin', 'onchange', 'onmousedown'];

function viewKey() {
  var key = location.hash.replace(/^#/, '').split('?')[0];
  return key && Object.prototype.hasOwnProperty.call(VIEWS, key) ? key : 'overblik';
}

// Whether a view has been drawn before (route).
var routeFoer = false;

function route() {
  if (!D) return;
  var key = viewKey();
  $$('#nav a').forEach(function (a) {
    a.classList.toggle('active', a.dataset.view === key);
  });
  var main = $('#main');
  // A new view starts at its top. Not on the first view: the area has not
  // been scrolled, and setting it would make the browser lay out the page
  // before the view is even drawn.
  if (routeFoer) main.scrollTop = 0;
  routeFoer = true;
  MAIN_HANDLERS.forEach(function (h) { main[h] = null; });
  if (!senereHentet && key !== 'overblik') {
    // The view's script is still on its way: draw it when it is there, if
    // the user has not moved on meanwhile.
    main.innerHTML = '<div class="card"><p class="muted">Indlæser…</p></div>';
    var igen = function () {
      if (viewKey() === key) route();
    };
    hentSenere().then(igen, igen);
    return;
  }
  if (senereFejl && VIEWS[key].kommer) {
    main.innerHTML = '<div class="card"><h2>Siden kunne ikke vises</h2><p>' + esc(fejlTekst(senereFejl)) + '</p></div>';
    return;
  }
  try {
    VIEWS[key](main);
    printPages();
  } catch (e) {
    // A broken view should not leave the previous view's markup behind
    // looking alive; show what went wrong and still report the error.
    main.innerHTML = '<div class="card"><h2>Siden kunne ikke vises</h2><p>' + esc(e && e.message) + '</p></div>';
    setTimeout(function () { throw e; });
  }
}

// The "＋" of "＋ Ny …" buttons, drawn by the style sheet: common Linux font
// sets have no glyph for the full-width plus, and a box would show instead.
// The character stays in the text, so the label reads as it is written.
var PLUS = '<span class="plus" aria-hidden="true">＋</span>';

function head(title, sub, actionsHtml) {
  return '<div class="page-head"><div><h1>' + esc(title) + '</h1>' +
    (sub ? '<div class="sub">' + sub + '</div>' : '') +
    '</div><div class="actions">' + (actionsHtml || '') + '</div></div>';
}

function printHead(title) {
  var s = (D && D.settings) || {};
  var today = printDate();
  return '<div class="print-head print-only" data-titel="' + esc(title) + '"><div class="ph-top">' +
    (s.logo ? '<img src="' + esc(s.logo) + '" alt="">' : '') +
    '<span><b>' + esc(s.forening) + '</b>' + (s.cvr ? ' · CVR ' + esc(s.cvr) : '') + '</span></div>' +
    '<div class="ph-title">' + esc(title) + ' · Udskrevet ' + today + '</div></div>';
}

function printDate() {
  var d = new Date();
  return String(d.getDate()).padStart(2, '0') + '.' + String(d.getMonth() + 1).padStart(2, '0') + '.' + d.getFullYear();
}

// A CSS string of any text.
function cssString(t) {
  return '"' + String(t == null ? '' : t).replace(/[\\"]/g, '\\$&').replace(/[\n\r]+/g, ' ') + '"';
}

// The printed page's margins carry the association, the report with its
// period and "Side n af m" on every page, also after the first. The report
// is the title of the view's first print header. Set after every drawing
// and again just before printing, since a view redraws parts of itself.
function printPages() {
  var el = document.getElementById('printSider');
  if (!el) {
    el = document.createElement('style');
    el.id = 'printSider';
    document.head.appendChild(el);
  }
  var s = (D && D.settings) || {};
  // The annual report, when it is what is printed, names itself; its front
  // page names the association and the report in large type, so its
  // margins stay empty there.
  var aars = document.body.classList.contains('aars-printing') ? document.querySelector('#aarsPrint [data-rapport]') : null;
  var ph = aars || document.querySelector('#main [data-rapport]') || document.querySelector('#main .print-head[data-titel]');
  var forening = (s.forening || '') + (s.cvr ? ' · CVR ' + s.cvr : '');
  var box = 'font: 8.5pt "DejaVu Sans", Arial, sans-serif; color: #555;';
  el.textContent = '@page { size: A4 portrait; margin: 16mm 14mm 16mm 14mm;' +
    ' @top-left { content: ' + cssString(forening) + '; ' + box + ' }' +
    ' @top-right { content: ' + cssString(ph ? ph.getAttribute('data-rapport') || ph.getAttribute('data-titel') : '') + '; ' + box + ' }' +
    ' @bottom-left { content: ' + cssString('Udskrevet ' + printDate()) + '; ' + box + ' }' +
    ' @bottom-right { content: "Side " counter(page) " af " counter(pages); ' + box + ' } }' +
    (aars ? ' @page :first { @top-left { content: none } @top-right { content: none } }' : '');
}
window.addEventListener('beforeprint', printPages);

// Prints a document of its own (an invoice, the annual report) instead of
// the view: `html` goes into the box with the id `boxId` and the class
// `kind + '-print'`, the page body gets the class `kind + '-printing'`,
// which the print style sheet lets print alone, and the window's title is
// `title` while the dialog is open (the browser offers it as the PDF's file
// name). All is put back when the dialog closes, or when the user leaves
// the view, so a report printed later never comes out as this document.
var printBokse = {};

function printDokument(kind, boxId, html, title) {
  var box = printBokse[boxId];
  if (!box) {
    box = printBokse[boxId] = document.createElement('div');
    box.id = boxId;
    box.className = kind + '-print';
    document.body.appendChild(box);
  }
  box.innerHTML = html;
  var before = document.title;
  var cls = kind + '-printing';
  document.body.classList.add(cls);
  document.title = title;
  function done() {
    window.removeEventListener('afterprint', done);
    window.removeEventListener('hashchange', done);
    if (!document.body.classList.contains(cls)) return;
    document.title = before;
    document.body.classList.remove(cls);
  }
  window.addEventListener('afterprint', done);
  window.addEventListener('hashchange', done);
  setTimeout(function () { window.print(); }, 50);
}

// ---- shared helpers ----

function $(selector, root) {
  return (root || document).querySelector(selector);
}

function $$(selector, root) {
  return Array.prototype.slice.call((root || document).querySelectorAll(selector));
}

function toast(msg, isError) {
  var el = document.createElement('div');
  el.className = 'toast' + (isError ? ' err' : '');
  el.textContent = msg == null ? '' : String(msg);
  $('#toasts').appendChild(el);
  setTimeout(function () { el.remove(); }, isError ? 6000 : 2800);
}

var closeModal = null;

function modal(o) {
  // A dialog opened over another one answers the first with "no".
  if (closeModal) closeModal(false);
  var ok = o.ok || 'OK';
  var cancel = o.cancel === undefined ? 'Annuller' : o.cancel;
  var box = $('#modal');
  var before = document.activeElement;
  box.innerHTML = '<div class="dlg' + (o.wide ? ' wide' : '') + '" role="' + (o.danger ? 'alertdialog' : 'dialog') +
    '" aria-modal="true" aria-labelledby="dlgTitle"' + (o.text ? ' aria-describedby="dlgText"' : '') + '>' +
    '<h2 id="dlgTitle">' + esc(o.title) + '</h2>' +
    (o.text ? '<p id="dlgText">' + o.text + '</p>' : '') +
    (o.body || '') +
    '<div class="btns">' +
    (cancel ? '<button type="button" class="btn" data-svar="nej">' + esc(cancel) + '</button>' : '') +
    '<button type="button" class="btn ' + (o.danger ? 'danger' : 'primary') + '" data-svar="ja">' + esc(ok) + '</button>' +
    '</div></div>';
  box.hidden = false;
  return new Promise(function (resolve) {
    var listening = false;
    function onKey(e) {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        answer(false);
      } else if (e.key === 'Enter') {
        var t = e.target;
        if (t && (t.tagName === 'TEXTAREA' || t.isContentEditable)) return;
        e.preventDefault();
        e.stopPropagation();
        // Enter on a button is that button; in a field it is the OK button.
        var svar = t && t.closest && t.closest('[data-svar]');
        answer(svar ? svar.dataset.svar === 'ja' : true);
      } else if (e.key === 'Tab') {
        // The focus stays inside the dialog while it is open.
        var f = $$('button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])', box)
          .filter(function (el) { return !el.disabled && !el.hidden && el.offsetParent !== null; });
        if (!f.length) return;
        var i = f.indexOf(document.activeElement);
        var next = e.shiftKey ? (i <= 0 ? f.length - 1 : i - 1) : (i < 0 || i === f.length - 1 ? 0 : i + 1);
        e.preventDefault();
        f[next].focus();
      }
    }
    function answer(value) {
      if (closeModal !== answer) return;
      closeModal = null;
      if (listening) document.removeEventListener('keydown', onKey, true);
      box.onclick = null;
      box.hidden = true;
      box.innerHTML = '';
      if (before && before.isConnected && typeof before.focus === 'function') before.focus();
      resolve(value);
    }
    closeModal = answer;
    box.onclick = function (e) {
      if (e.target === box) return answer(false);
      var b = e.target.closest('[data-svar]');
      if (b) answer(b.dataset.svar === 'ja');
    };
    // From the next turn only: the key press that opened the dialog must not
    // also answer it.
    setTimeout(function () {
      if (closeModal !== answer) return;
      document.addEventListener('keydown', onKey, true);
      listening = true;
      // A dangerous answer, or one that makes something hard to take back
      // (standardNej), is never the one Enter gives by default: the safe
      // button takes the focus then.
      var first = box.querySelector((o.danger || o.standardNej) && cancel ? '[data-svar="nej"]' : '[data-svar="ja"]');
      if (first) first.focus();
    });
  });
}

function sel(entries, current) {
  var cur = current == null ? '' : String(current);
  return entries.map(function (e) {
    var v = Array.isArray(e) ? e[0] : e;
    var label = Array.isArray(e) && e.length > 1 ? e[1] : v;
    var vs = v == null ? '' : String(v);
    return '<option value="' + esc(v) + '"' + (vs === cur ? ' selected' : '') + '>' + esc(label) + '</option>';
  }).join('');
}

function perSelect(id, key) {
  return '<select id="' + esc(id) + '" class="in" aria-label="Periode">' +
    sel(PERIODER.map(function (p) { return [p.key, p.navn]; }), key) + '</select>';
}

// A date field read in Danish order on every system (parseDato), shown as
// DD.MM.YYYY. The browser's own date field follows the language of the
// browser or the desktop, and so read 05012026 as 1 May on some machines;
// a text field reads the same everywhere. `fri` takes dates outside the
// open year. The form around it carries novalidate: the view's own checks
// give the Danish messages.
function datoFelt(id, iso, fri, attrs) {
  return '<input class="in dato" type="text" id="' + esc(id) + '" inputmode="numeric" autocomplete="off" ' +
    'placeholder="dd.mm.åååå" required aria-required="true"' + (fri ? ' data-fri="1"' : '') +
    ' value="' + esc(fdate(iso)) + '"' + (attrs || '') + '>';
}

// The date typed in a field made by datoFelt: { iso } or { fejl }.
function readDato(el) {
  var aar = D && D.settings ? D.settings.aar : new Date().getFullYear();
  return parseDato(el.value, aar, el.dataset.fri === '1');
}

// Leaving a date field shows what was read, so 0501 becomes 05.01.2026
// before the user books; text that is no date stays for the user to mend.
document.addEventListener('focusout', function (e) {
  var el = e.target;
  if (!el || !el.classList || !el.classList.contains('dato') || el.tagName !== 'INPUT') return;
  var r = readDato(el);
  if (r.iso) el.value = fdate(r.iso);
});

// Calls fn once per animation frame while the box scrolls, not once per
// scroll event, and no more once the box has left the page. The long lists
// draw only the rows in view and use it to follow the scrolling.
function onScrollFrame(box, fn) {
  var queued = false;
  box.onscroll = function () {
    if (queued) return;
    queued = true;
    requestAnimationFrame(function () {
      queued = false;
      if (box.isConnected) fn();
    });
  };
}

function download(name, text, type) {
  var blob = new Blob([text], { type: type || 'text/csv;charset=utf-8' });
  var url = URL.createObjectURL(blob);
  var a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  setTimeout(function () {
    URL.revokeObjectURL(url);
    a.remove();
  }, 500);
}

// ---- start ----

// The first load failed: say why in Danish and, for a year file that cannot
// be read, offer that year's backups (gendan.js).
// Shows the frame, hidden while the first view is drawn (index.html).
function visSiden() {
  document.documentElement.classList.remove('indlaeser');
}

function visLoadFejl(e) {
  visSiden();
  $('#main').innerHTML = '<div class="card"><h2>Regnskabet kunne ikke åbnes</h2><p>' + esc(fejlTekst(e)) + '</p>' +
    '<div id="gendanBox"></div></div>';
  setSave('err', 'Fejl');
  if (e && e.aar) {
    var backup = function () {
      if (typeof tilbydBackup === 'function') tilbydBackup(e.aar);
    };
    hentSenere().then(backup, function (f) {
      toast(fejlTekst(f), true);
      backup();
    });
  }
}

window.addEventListener('hashchange', route);

// A file dropped where no view takes it would make the browser leave the
// program to show the file. Set here, with the frame, so it holds from the
// first view on; a view that takes files prevents the default itself.
window.addEventListener('dragover', function (e) {
  if (e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], 'Files') >= 0 && !e.defaultPrevented) {
    e.preventDefault();
    e.dataTransfer.dropEffect = 'none';
  }
});
window.addEventListener('drop', function (e) {
  if (!e.defaultPrevented) e.preventDefault();
});

// Started as soon as this script runs, not when the page is complete: the
// year's replies are read while the later scripts still arrive. The first
// load's own requests are the first sign of life; the ping waits until they
// are answered so it does not hold up the year.
load().catch(function (e) {
  return sidenKlar.then(function () { visLoadFejl(e); });
}).finally(ping);
setInterval(ping, 20000);
