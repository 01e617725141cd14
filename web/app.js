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
  },
  imp: null,
  kk: { konto: '', per: 'aar' },
  re: { per: 'aar', nul: false },
  mo: { per: 'aar' },
};

// Until a view's own script registers it, its menu entry leads to a plain
// notice, so the menu never leads to an empty page or a dead button.
function comingView(title) {
  return function (main) {
    main.innerHTML = head(title, '', '') +
      '<div class="card"><p class="muted">Siden “' + esc(title) + '” kommer i en senere version af Kivo Regnskab.</p></div>';
  };
}

var VIEWS = {
  overblik: comingView('Overblik'),
  bogforing: comingView('Bogføring'),
  faktura: comingView('Faktura'),
  import: comingView('Import fra bank'),
  kontokort: comingView('Kontokort'),
  budget: comingView('Budget'),
  regnskab: comingView('Regnskab'),
  moms: comingView('Moms'),
  kontoplan: comingView('Kontoplan'),
  opsaetning: comingView('Opsætning'),
};

// ---- host calls ----

// Every call carries the token twice: the header is what the host checks
// first, the query parameter lets the same URL work where headers cannot be
// set. Error replies are plain Danish text meant for the user.
function api(path, opts) {
  var url = path + (path.indexOf('?') >= 0 ? '&' : '?') + 't=' + encodeURIComponent(TOKEN);
  var init = Object.assign({}, opts || {});
  init.headers = { 'X-Token': TOKEN, 'Content-Type': 'application/json' };
  return fetch(url, init).then(function (r) {
    if (r.status < 200 || r.status > 299) {
      return r.text().then(function (t) {
        t = t.replace(/\s+$/, '');
        throw new Error(t || r.statusText || ('HTTP ' + r.status));
      });
    }
    var type = r.headers.get('Content-Type') || '';
    return type.indexOf('json') >= 0 ? r.json() : r.text();
  });
}

// ---- saving ----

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
}

function clock() {
  var d = new Date();
  return String(d.getHours()).padStart(2, '0') + '.' + String(d.getMinutes()).padStart(2, '0');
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
  saving = true;
  var v = ver;
  savingVer = v;
  savePromise = api('/api/data?aar=' + D.settings.aar, { method: 'PUT', body: JSON.stringify(D) })
    .then(function () {
      // A change made while the request was out keeps the document dirty;
      // its own timer sends it again.
      if (ver === v) {
        dirty = false;
        setSave('ok', 'Gemt ' + clock());
      }
    }, function (e) {
      setSave('err', 'Kunne ikke gemme');
      toast('Kunne ikke gemme: ' + e.message, true);
    })
    .finally(function () {
      saving = false;
    });
  return savePromise;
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

// The page may go at any moment (window closed); a beacon is the only request
// the browser still delivers after that.
window.addEventListener('beforeunload', function () {
  if (dirty && D) {
    navigator.sendBeacon('/api/data?aar=' + D.settings.aar + '&t=' + encodeURIComponent(TOKEN),
      new Blob([JSON.stringify(D)], { type: 'application/json' }));
  }
  navigator.sendBeacon('/api/bye?t=' + encodeURIComponent(TOKEN), '');
});

// The host ends itself when it stops hearing from the page.
function ping() {
  api('/api/ping').catch(function () {});
}

// ---- loading ----

async function load(year) {
  INFO = await api('/api/info');
  if (!INFO.years || !INFO.years.length) {
    D = null;
    showWizard();
    return;
  }
  var doc = await api('/api/data' + (year ? '?aar=' + year : ''));
  if (!doc || typeof doc !== 'object' || Array.isArray(doc) || !doc.settings || typeof doc.settings !== 'object') {
    throw new Error('Filen indeholder ikke et regnskab');
  }
  normalizeDoc(doc);
  D = doc;
  ver++;
  resetRows();
  ui.bog.editId = null;
  clearTimeout(saveTimer);
  saveTimer = null;
  dirty = false;
  document.getElementById('app').classList.remove('wiz');
  brand();
  setSave('ok', 'Alt er gemt');
  route();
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

function route() {
  if (!D) return;
  var key = viewKey();
  $$('#nav a').forEach(function (a) {
    a.classList.toggle('active', a.dataset.view === key);
  });
  var main = $('#main');
  main.scrollTop = 0;
  MAIN_HANDLERS.forEach(function (h) { main[h] = null; });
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
  var ph = document.querySelector('#main [data-rapport]') || document.querySelector('#main .print-head[data-titel]');
  var forening = (s.forening || '') + (s.cvr ? ' · CVR ' + s.cvr : '');
  var box = 'font: 8.5pt "DejaVu Sans", Arial, sans-serif; color: #555;';
  el.textContent = '@page { size: A4 portrait; margin: 16mm 14mm 16mm 14mm;' +
    ' @top-left { content: ' + cssString(forening) + '; ' + box + ' }' +
    ' @top-right { content: ' + cssString(ph ? ph.getAttribute('data-rapport') || ph.getAttribute('data-titel') : '') + '; ' + box + ' }' +
    ' @bottom-left { content: ' + cssString('Udskrevet ' + printDate()) + '; ' + box + ' }' +
    ' @bottom-right { content: "Side " counter(page) " af " counter(pages); ' + box + ' } }';
}
window.addEventListener('beforeprint', printPages);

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
      // A dangerous answer is never the one Enter gives by default: the
      // safe button takes the focus then.
      var first = box.querySelector(o.danger && cancel ? '[data-svar="nej"]' : '[data-svar="ja"]');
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

window.addEventListener('hashchange', route);

document.addEventListener('DOMContentLoaded', function () {
  ping();
  setInterval(ping, 20000);
  load().catch(function (e) {
    $('#main').innerHTML = '<div class="card"><h2>Regnskabet kunne ikke åbnes</h2><p>' + esc(e && e.message) + '</p></div>';
    setSave('err', 'Fejl');
  });
});
