// Receipts in the journal: picking or dropping an image, shrinking and
// uploading it, having its text read and filling the entry form from it, the
// attach box under the form, the phone panel with its QR code and inbox, the
// image viewer, and the inbox polling that keeps a counter on the menu.
//
// The journal (bogforing.js) draws the places for this (head buttons, phone
// panel, attach box) through kvitHeadHtml, kvitPanelHtml and kvitAttachHtml,
// hands its drawn form to kvitBind, and attaches the image on booking itself.
'use strict';

// The last inbox list from the host, newest first.
var inbox = [];

// Where the phone panel is: which of the phone links is shown, the links of
// the last start, and a counter that lets only the latest start draw.
var kvitMobil = { idx: 0, urls: null, err: '', seq: 0 };

// Form fields by the prefill key that would fill them. Fields the user has
// typed in since an image was picked keep what was typed when its reading
// comes back.
var KVIT_FIELDS = { dato: 'bDato', bilag: 'bBilag', konto: 'bKonto', modkonto: 'bMod', beloeb: 'bBeloeb', moms: 'bMoms', tekst: 'bTekst' };

// The journal's form as drawn last: its account combobox and the posting
// being edited, or null when the journal is not on screen.
var kvitForm = null;

function imgUrl(fil) {
  return '/api/bilag?f=' + encodeURIComponent(fil) + '&t=' + encodeURIComponent(TOKEN);
}

// The image viewer.
function showImage(fil) {
  return modal({
    title: 'Bilag', ok: 'Luk', cancel: '', wide: true,
    body: '<div class="bog-img"><img src="' + esc(imgUrl(fil)) + '" alt="Bilag"></div>',
  });
}

// A JPEG copy of an image file whose longer side is at most max pixels
// (never enlarged); resolves to a Blob. Phone photos of 12 megapixels are
// several MB and take the text recognition far longer than a copy that still
// shows every letter.
function shrinkImage(file, max) {
  var limit = max || 2200;
  return new Promise(function (resolve, reject) {
    var url = URL.createObjectURL(file);
    var img = new Image();
    img.onload = function () {
      var w = img.naturalWidth;
      var h = img.naturalHeight;
      if (!w || !h) {
        URL.revokeObjectURL(url);
        reject(new Error('ukendt billedformat'));
        return;
      }
      var s = Math.min(1, limit / Math.max(w, h));
      var c = document.createElement('canvas');
      c.width = Math.round(w * s);
      c.height = Math.round(h * s);
      var g = c.getContext('2d');
      // A transparent PNG would turn black as a JPEG; paper is white.
      g.fillStyle = '#fff';
      g.fillRect(0, 0, c.width, c.height);
      g.drawImage(img, 0, 0, c.width, c.height);
      c.toBlob(function (blob) {
        URL.revokeObjectURL(url);
        if (blob) resolve(blob);
        else reject(new Error('ukendt billedformat'));
      }, 'image/jpeg', 0.88);
    };
    img.onerror = function () {
      URL.revokeObjectURL(url);
      reject(new Error('ukendt billedformat'));
    };
    img.src = url;
  });
}

// ---- the attach box ----

function kvitThumb(fil, cls) {
  return '<img class="' + cls + '" src="' + esc(imgUrl(fil)) + '" alt="Bilag" data-kv-show="' + esc(fil) + '" title="Vis bilag">';
}

// The reading in one line: date, amount, VAT and account, each or the note
// that it was not found.
function kvitSummary(res) {
  var parts = [];
  parts.push(res.dato ? 'Dato ' + fdate(res.dato) : 'ingen dato fundet');
  parts.push(res.beloeb != null ? 'beløb ' + fmt(res.beloeb) + ' kr.' : 'intet beløb fundet');
  if (res.moms != null && res.moms !== 0) parts.push('heraf moms ' + fmt(res.moms) + ' kr.');
  var a = res.konto ? acct(res.konto.nr) : null;
  parts.push(a ? 'konto ' + acctLabel(a) + ' (' + res.konto.why + ')' : 'vælg selv konto');
  return parts.join(' · ');
}

function kvitFoundNothing(res) {
  return !res.dato && res.beloeb == null && !res.tekst && !res.konto;
}

// The attach box's markup for the view state b and the posting being edited.
function kvitAttachHtml(b, edit) {
  var att = b.attach;
  if (!att) {
    if (!edit || !edit.vedhaeft) return '';
    return '<div class="kv-att">' + kvitThumb(edit.vedhaeft, 'kv-thumb') + '<div class="kv-att-text"><b>Bilag vedhæftet</b>' +
      '<div class="kv-att-btns"><button type="button" class="btn small" data-kv="vis">Vis bilag</button>' +
      '<button type="button" class="btn small" data-kv="fjern-post">Fjern fra posteringen</button></div></div></div>';
  }
  var t;
  if (att.busy) {
    t = '<span class="kv-spin"></span> Aflæser bilaget…';
  } else if (att.err) {
    t = '<b>Teksten kunne ikke aflæses.</b> ' + esc(att.err) + '<br>Udfyld felterne selv – billedet gemmes stadig ved posteringen.';
  } else if (att.res && kvitFoundNothing(att.res)) {
    // Nothing was filled in; the usual "check the fields" would mislead.
    t = '<b>Der blev ikke fundet noget på bilaget</b> – udfyld felterne selv; billedet gemmes ved posteringen.<br>' +
      esc(kvitSummary(att.res));
  } else {
    t = '<b>Aflæst fra bilaget</b> – tjek felterne og tryk Bogfør.' + (att.res ? '<br>' + esc(kvitSummary(att.res)) : '');
  }
  if (!att.busy && !att.err && att.lines && att.lines.length) {
    t += '<details class="kv-lines"><summary>Vis aflæst tekst</summary><pre>' + esc(att.lines.join('\n')) + '</pre></details>';
  }
  return '<div class="kv-att">' + kvitThumb(att.fil, 'kv-thumb') + '<div class="kv-att-text">' + t +
    '<div class="kv-att-btns"><button type="button" class="btn small" data-kv="fjern">Fjern billede</button></div></div></div>';
}

function renderAttach() {
  var box = document.getElementById('bogAttach');
  if (box) box.innerHTML = kvitAttachHtml(ui.bog, kvitForm && kvitForm.edit);
}

// ---- reading an image ----

// The values a reading puts into the next form: only a date of the open
// year, and never a field the user has typed in since the image was picked.
function kvitPrefill(res, aar, touched) {
  var pf = {};
  if (res.dato && String(res.dato).indexOf(String(aar)) === 0) pf.dato = res.dato;
  if (res.beloeb != null) pf.beloeb = res.beloeb;
  if (res.tekst) pf.tekst = res.tekst;
  if (res.konto) pf.konto = res.konto.nr;
  for (var k in touched) if (touched[k] === true) delete pf[k];
  return pf;
}

// What the user has typed since the image was picked, field by field, as
// the form shows it now; restored after the form is drawn again.
function kvitTyped(touched) {
  var out = {};
  if (!kvitForm || kvitForm.edit || !document.getElementById('bogForm')) return out;
  for (var k in touched) {
    if (touched[k] !== true) continue;
    if (k === 'konto') {
      out.konto = kvitForm.konto.value;
    } else {
      var el = document.getElementById(KVIT_FIELDS[k]);
      if (el) out[k] = el.value;
    }
  }
  return out;
}

function useImage(fil) {
  var b = ui.bog;
  var editing = b.editId != null;
  var att = { fil: fil, busy: !editing, touched: {} };
  b.attach = att;
  renderAttach();
  renderInbox();
  if (editing) {
    toast('Billedet gemmes ved posteringen, når du trykker Gem ændringer');
    return Promise.resolve();
  }
  var aar = D.settings.aar;
  return api('/api/ocr?f=' + encodeURIComponent(fil), { method: 'POST' })
    .then(function (r) {
      var lines = r && Array.isArray(r.linjer) ? r.linjer : [];
      var res = Bilag.parse(lines, { year: aar, konti: D.konti, posteringer: D.posteringer });
      // Booked, removed, replaced by a later image or dropped for an edit in
      // the meantime: this reading belongs to nothing on screen any more.
      if (b.attach !== att) return;
      var typed = kvitTyped(att.touched);
      b.attach = { fil: fil, lines: lines, res: res, touched: {} };
      var pf = kvitPrefill(res, aar, att.touched);
      if (typed.konto !== undefined) pf.konto = typed.konto;
      b.prefill = pf;
      var focusId = document.activeElement && document.activeElement.id;
      route();
      // The user may be on another view; the form then takes the prefill
      // when the journal is opened next.
      if (!document.getElementById('bogForm') || !kvitForm || kvitForm.edit) return;
      for (var k in typed) {
        var el = document.getElementById(KVIT_FIELDS[k]);
        if (k !== 'konto' && el) el.value = typed[k];
      }
      // The live line under the form follows the fields put back.
      var belF = document.getElementById('bBeloeb');
      if (belF) belF.dispatchEvent(new Event('input'));
      if (Object.keys(typed).length && focusId && document.getElementById(focusId)) {
        document.getElementById(focusId).focus();
      } else if (res.konto && pf.konto === res.konto.nr) {
        // The amount is what most often needs a look; selected, so a wrong
        // reading is typed over at once.
        var bel = document.getElementById('bBeloeb');
        bel.focus();
        bel.select();
      } else {
        document.getElementById('bKonto').focus();
      }
    })
    .catch(function (e) {
      if (b.attach !== att) return;
      var msg = String((e && e.message) || e || '').replace(/^tekstgenkendelsen fejlede: /i, '');
      b.attach = { fil: fil, err: msg };
      renderAttach();
    });
}

function uploadFile(file) {
  if (!file || !/^image\//.test(String(file.type || ''))) {
    toast('Vælg et billede (JPG eller PNG)', true);
    return Promise.resolve();
  }
  return shrinkImage(file, 2200)
    .then(function (blob) { return api('/api/upload', { method: 'POST', body: blob }); })
    .then(function (r) {
      if (!r || !r.fil) throw new Error('værten sendte ikke filens navn');
      return useImage(r.fil);
    }, function (e) {
      toast('Billedet kunne ikke indlæses: ' + ((e && e.message) || e), true);
    });
}

// ---- the phone panel ----

function kvitPanelHtml(b) {
  return '<div class="card kv-panel" id="kvPanel"' + (b.mobil ? '' : ' hidden') + '></div>';
}

function kvitHeadHtml() {
  return '<button type="button" class="btn" data-kv="mobil">📱 Bilag fra mobil</button>' +
    '<button type="button" class="btn" data-kv="vaelg">🖼 Vælg billede…</button>' +
    '<input type="file" id="kvFile" accept="image/*" hidden>';
}

function kvitDrawPanel() {
  var panel = document.getElementById('kvPanel');
  if (!panel) return;
  var m = kvitMobil;
  if (m.urls === null && !m.err) {
    panel.innerHTML = '<p><span class="kv-spin"></span> Starter modtageren…</p>';
    return;
  }
  if (m.err) {
    panel.innerHTML = '<div class="banner err">' + esc(m.err) + '</div>';
    return;
  }
  if (!m.urls.length) {
    panel.innerHTML = '<div class="banner warn">Pc\'en er ikke forbundet til et netværk. Forbind den til samme wifi som mobilen, og prøv igen.</div>';
    return;
  }
  if (m.idx >= m.urls.length) m.idx = 0;
  var url = m.urls[m.idx];
  var qr;
  try {
    qr = QR.svg(url, 5, 3);
  } catch (e) {
    qr = '<div class="banner err">' + esc(e && e.message) + '</div>';
  }
  panel.innerHTML = '<div class="kv-mobil"><div class="kv-qr-col"><div class="kv-qr">' + qr + '</div>' +
    (m.urls.length > 1 ? '<button type="button" class="btn small" data-kv="naeste">Virker ikke? Prøv næste netværk (' +
      (m.idx + 1) + '/' + m.urls.length + ')</button>' : '') + '</div>' +
    '<div class="kv-info"><h2>Send bilag fra mobilen</h2><ol>' +
    '<li>Åbn kameraet på mobilen og peg på QR-koden.</li>' +
    '<li>Tryk på linket, og tryk <b>Tag billede af bilag</b>.</li>' +
    '<li>Billedet dukker op herunder – klik på det for at aflæse og bogføre.</li></ol>' +
    '<p class="muted small">Mobil og pc skal være på samme wifi. ' +
    (/^win/i.test(String(navigator.platform || '')) ? 'Spørger Windows om netværksadgang første gang, så vælg <b>Tillad</b>.'
      : 'Har computeren en firewall, skal den tillade forbindelser på modtagerens port.') +
    '<br>Adresse: <span class="kv-url">' + esc(url) + '</span></p>' +
    '<h3>Indbakke</h3><div id="kvInbox" class="kv-inbox"></div></div></div>';
  kvitInboxHtml = null;
  renderInbox();
}

function openMobil() {
  var m = kvitMobil;
  var seq = ++m.seq;
  m.urls = null;
  m.err = '';
  kvitDrawPanel();
  return api('/api/mobil/start', { method: 'POST' }).then(function (r) {
    if (seq !== m.seq) return;
    m.urls = r && Array.isArray(r.urls) ? r.urls : [];
    kvitDrawPanel();
  }, function (e) {
    if (seq !== m.seq) return;
    m.err = String((e && e.message) || e);
    kvitDrawPanel();
  });
}

// ---- the inbox ----

var kvitInboxHtml = null;

function kvitTime(tid) {
  var m = /T(\d{2}):(\d{2})/.exec(String(tid || ''));
  return m ? m[1] + '.' + m[2] : '';
}

function renderInbox() {
  var box = document.getElementById('kvInbox');
  if (!box) return;
  var cur = ui.bog.attach && ui.bog.attach.fil;
  var items = inbox.filter(function (e) { return e && e.fil && e.fil !== cur; });
  var h = items.length ? items.map(function (e) {
    return '<div class="kv-item" data-kv-use="' + esc(e.fil) + '" title="Klik for at aflæse og bogføre">' +
      '<img src="' + esc(imgUrl(e.fil)) + '" alt="">' +
      '<button type="button" class="kv-del" data-kv-del="' + esc(e.fil) + '" title="Kassér">✕</button>' +
      '<div class="kv-time">' + esc(kvitTime(e.tid)) + '</div></div>';
  }).join('') : '<p class="muted">Venter på billeder… (tjekker automatisk)</p>';
  // Drawn again only when it changed: the poll runs every 3 seconds, and a
  // redraw would reload the thumbnails under the pointer.
  if (h === kvitInboxHtml && box.innerHTML) return;
  kvitInboxHtml = h;
  box.innerHTML = h;
}

function kvitBadge() {
  var link = document.querySelector('#nav a[data-view="bogforing"]');
  if (!link) return;
  var badge = link.querySelector('.badge');
  if (!inbox.length) {
    if (badge) badge.remove();
    return;
  }
  if (!badge) {
    badge = document.createElement('span');
    badge.className = 'badge';
    link.appendChild(badge);
  }
  badge.textContent = String(inbox.length);
  badge.title = inbox.length + ' bilag venter';
}

function pollInbox() {
  return api('/api/mobil/indbakke').then(function (r) {
    inbox = r && Array.isArray(r.filer) ? r.filer : [];
    kvitBadge();
    renderInbox();
  }, function () {});
}

// ---- binding the drawn journal ----

function kvitHideDropHint() {
  var hint = document.getElementById('kvDrop');
  if (hint) hint.remove();
}

// Binds the receipt parts of a freshly drawn journal: main is the view's
// area, konto the form's account combobox, edit the posting being edited.
function kvitBind(main, konto, edit) {
  var b = ui.bog;
  kvitForm = { konto: konto, edit: edit };
  renderAttach();

  var file = main.querySelector('#kvFile');
  file.onchange = function () {
    var f = file.files && file.files[0];
    file.value = '';
    if (f) uploadFile(f);
  };

  // Typing in the form while an image is read keeps what was typed.
  var form = main.querySelector('#bogForm');
  function touch(e) {
    var att = b.attach;
    if (!att || !att.busy || !att.touched) return;
    for (var k in KVIT_FIELDS) if (KVIT_FIELDS[k] === e.target.id) att.touched[k] = true;
  }
  form.addEventListener('input', touch);
  form.addEventListener('change', touch);

  var head = main.querySelector('.page-head');
  head.addEventListener('click', function (e) {
    var t = e.target.closest('[data-kv]');
    if (!t) return;
    var what = t.getAttribute('data-kv');
    if (what === 'vaelg') {
      file.click();
    } else if (what === 'mobil') {
      b.mobil = !b.mobil;
      var panel = main.querySelector('#kvPanel');
      panel.hidden = !b.mobil;
      if (b.mobil) openMobil();
      else kvitMobil.seq++;
    }
  });

  main.querySelector('#kvPanel').addEventListener('click', function (e) {
    var t = e.target;
    if (t.closest('[data-kv="naeste"]')) {
      kvitMobil.idx = (kvitMobil.idx + 1) % kvitMobil.urls.length;
      kvitDrawPanel();
      return;
    }
    if (t.closest('.kv-url')) {
      var range = document.createRange();
      range.selectNodeContents(t.closest('.kv-url'));
      var s = window.getSelection();
      s.removeAllRanges();
      s.addRange(range);
      return;
    }
    var del = t.closest('[data-kv-del]');
    if (del) {
      e.stopPropagation();
      api('/api/bilag/slet?f=' + encodeURIComponent(del.getAttribute('data-kv-del')), { method: 'POST' })
        .then(pollInbox, function () {});
      return;
    }
    var item = t.closest('[data-kv-use]');
    if (item) useImage(item.getAttribute('data-kv-use'));
  });

  main.querySelector('#bogAttach').addEventListener('click', function (e) {
    var t = e.target;
    var show = t.closest('[data-kv-show]');
    if (show) return showImage(show.getAttribute('data-kv-show'));
    var act = t.closest('[data-kv]');
    if (!act) return;
    var what = act.getAttribute('data-kv');
    if (what === 'fjern') {
      b.attach = null;
      renderAttach();
      renderInbox();
    } else if (what === 'vis' && edit && edit.vedhaeft) {
      showImage(edit.vedhaeft);
    } else if (what === 'fjern-post' && edit) {
      modal({
        title: 'Fjern bilag?', text: esc('Billedet fjernes fra posteringen (filen bliver liggende i bilag-mappen).'),
        ok: 'Fjern', danger: true,
      }).then(function (yes) {
        if (!yes) return;
        delete edit.vedhaeft;
        changed();
        route();
      });
    }
  });

  // Dropping an image on the view. The router clears these on every change
  // of view.
  main.ondragover = function (e) {
    var types = e.dataTransfer ? Array.prototype.slice.call(e.dataTransfer.types || []) : [];
    if (types.indexOf('Files') < 0) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    if (!document.getElementById('kvDrop')) {
      var hint = document.createElement('div');
      hint.id = 'kvDrop';
      hint.className = 'kv-drop';
      hint.textContent = 'Slip billedet for at bruge det som bilag';
      document.body.appendChild(hint);
    }
  };
  main.ondragleave = function (e) {
    if (e.target === main || !main.contains(e.relatedTarget)) kvitHideDropHint();
  };
  main.ondrop = function (e) {
    e.preventDefault();
    kvitHideDropHint();
    var f = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
    uploadFile(f);
  };

  if (b.mobil) openMobil();
}

// ---- start ----

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  // A drop anywhere ends the hint (the frame keeps the browser from leaving
  // the program for a file dropped outside the journal).
  window.addEventListener('drop', kvitHideDropHint);
  window.addEventListener('hashchange', function () {
    kvitHideDropHint();
    if (viewKey() !== 'bogforing') kvitForm = null;
  });
  // This script comes after the first view (app.js, hentSenere), so the
  // page is usually complete by now.
  var startPoll = function () {
    pollInbox();
    setInterval(function () {
      if (document.visibilityState === 'visible') pollInbox();
    }, 3000);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startPoll);
  else startPoll();
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible') pollInbox();
  });
}
