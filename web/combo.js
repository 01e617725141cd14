// The account combobox: a text input that searches the chart of accounts as
// the user types. Used by the journal (account field and account filter), the
// account card and the bank import. The matching and ordering are plain
// functions so they can be tested without a page.
'use strict';

// Items of the combobox, asked for afresh on every opening so that the list
// always follows the chart. With withLikvide the liquid accounts follow the
// accounts, valued "L:<name>" so they cannot clash with an account number;
// with withLikvide 'overfoersel' they are offered as the receiving side of a
// transfer between the association's own accounts ("Overførsel til Bank").
function comboItems(withLikvide) {
  var items = sortedAccts().map(function (a) {
    var g = grp(a.gruppe);
    var gname = g ? String(g.navn == null ? '' : g.navn) : '';
    var nr = String(a.nr == null ? '' : a.nr);
    var navn = String(a.navn == null ? '' : a.navn);
    return {
      value: nr, label: acctLabel(a), nr: nr, navn: navn, gruppe: gname,
      search: (nr + ' ' + navn + ' ' + gname).toLowerCase(),
    };
  });
  if (withLikvide) {
    var ovf = withLikvide === 'overfoersel';
    ((D && D.likvide) || []).forEach(function (l) {
      var navn = String(l.navn == null ? '' : l.navn);
      var label = ovf ? overfoerselTekst(navn) : navn;
      items.push({
        value: 'L:' + navn, label: label, nr: '', navn: label,
        gruppe: ovf ? 'Overførsel mellem egne konti' : 'Likvide beholdninger',
        search: ovf ? (label + ' likvide').toLowerCase() : (navn + ' likvide').toLowerCase(),
      });
    });
  }
  return items;
}

// The query pieces of a typed text: lowercased and split at white space.
function comboPieces(query) {
  return String(query == null ? '' : query).toLowerCase().split(/\s+/).filter(Boolean);
}

// The items matching a query (already trimmed and lowercased; empty matches
// everything). An item whose number or whole name is the query comes first
// ("bank" finds the account Bank before Bankgebyrer); then items whose
// number begins with the whole query and, within each of those two parts,
// items whose name begins with it; otherwise the chart order is kept.
function comboMatch(items, query) {
  var q = String(query == null ? '' : query);
  var pieces = comboPieces(q);
  var exact = [];
  var buckets = [[], [], [], []];
  for (var i = 0; i < items.length; i++) {
    var it = items[i];
    var ok = true;
    for (var j = 0; j < pieces.length; j++) {
      if (it.search.indexOf(pieces[j]) < 0) { ok = false; break; }
    }
    if (!ok) continue;
    var navn = it.navn.toLowerCase();
    if (q !== '' && (it.nr === q || navn === q)) {
      exact.push(it);
      continue;
    }
    var byNr = it.nr.indexOf(q) === 0;
    var byName = navn.indexOf(q) === 0;
    buckets[(byNr ? 0 : 2) + (byName ? 0 : 1)].push(it);
  }
  return exact.concat(buckets[0], buckets[1], buckets[2], buckets[3]);
}

// The text as markup with every occurrence of every piece wrapped in <mark>,
// regardless of case; everything is escaped. Lowercasing can change the length
// of some characters, so the search runs over a lowercased copy that keeps,
// for each of its positions, the position in the original text.
function comboMark(text, pieces) {
  text = String(text == null ? '' : text);
  if (!pieces.length || !text) return esc(text);
  var low = '';
  var at = [];
  for (var i = 0; i < text.length; i++) {
    var l = text[i].toLowerCase();
    for (var k = 0; k < l.length; k++) at.push(i);
    low += l;
  }
  at.push(text.length);
  var hit = new Array(text.length + 1).fill(false);
  pieces.forEach(function (p) {
    var from = 0;
    var pos;
    while ((pos = low.indexOf(p, from)) >= 0) {
      for (var c = at[pos]; c < at[pos + p.length]; c++) hit[c] = true;
      from = pos + 1;
    }
  });
  var out = '';
  var run = '';
  var inMark = false;
  for (var n = 0; n <= text.length; n++) {
    var h = n < text.length && hit[n];
    if (n === text.length || h !== inMark) {
      if (run) out += inMark ? '<mark>' + esc(run) + '</mark>' : esc(run);
      run = '';
      inMark = h;
    }
    if (n < text.length) run += text[n];
  }
  return out;
}

// The list's markup: a group heading whenever the group changes, each item
// with its number and name, the highlighted one marked. The markup is a
// listbox for screen readers: items are options with ids made from idBase
// (the list's own id), group headings are left out of the option count.
function comboListHtml(matches, typed, hi, idBase, ingen) {
  // Nothing highlighted yet: the first item is what Enter picks, and says so.
  var def = hi < 0 ? 0 : -1;
  var base = idBase || 'combo';
  if (!matches.length) {
    return '<div class="combo-none" role="option" aria-disabled="true" aria-selected="false">' + esc(ingen || 'Ingen konti matcher') + ' “' +
      esc(typed) + '”</div>';
  }
  var pieces = comboPieces(typed);
  var out = '';
  var group = null;
  for (var i = 0; i < matches.length; i++) {
    var it = matches[i];
    if (it.gruppe !== group) {
      group = it.gruppe;
      out += '<div class="combo-group" role="presentation">' + esc(group) + '</div>';
    }
    out += '<div class="combo-item' + (i === hi ? ' on' : '') + (i === def ? ' def' : '') + '" role="option" id="' + base + '-' + i +
      '" aria-selected="' + (i === hi) + '" data-i="' + i + '">' +
      '<span class="combo-nr">' + comboMark(it.nr, pieces) + '</span>' +
      '<span class="combo-name">' + comboMark(it.navn, pieces) + '</span></div>';
  }
  return out;
}

// Binds a combobox to a text input that sits inside a wrapper element (the
// list is put into that wrapper). onPick(value, item, byEnter) is called on
// every pick; byEnter is true when the pick came by the Enter key, so the
// caller can move the focus on. `opts.ingen` is what the list says when
// nothing matches (the members picker lists no accounts). Returns { value,
// set(value), open, close(), input }.
var comboSeq = 0;

function makeCombo(input, getItems, initialValue, onPick, opts) {
  var value = initialValue == null ? '' : String(initialValue);
  var typed = false;
  var isOpen = false;
  var matches = [];
  // The highlighted item, or -1 when none is: then Enter and Tab take the
  // first, and the first ↓ highlights that first one, as the journal's tip
  // says ("vælg med ↓ Enter").
  var hi = -1;
  var wrap = input.parentNode;
  wrap.classList.add('combo');
  var list = document.createElement('div');
  list.className = 'combo-list';
  list.hidden = true;
  list.id = (input.id || 'combo' + (++comboSeq)) + '-liste';
  list.setAttribute('role', 'listbox');
  wrap.appendChild(list);

  // An ARIA combobox: a screen reader hears the list open, its length and
  // the highlighted account as the arrows move.
  input.setAttribute('role', 'combobox');
  input.setAttribute('aria-autocomplete', 'list');
  input.setAttribute('aria-expanded', 'false');
  input.setAttribute('aria-controls', list.id);
  list.setAttribute('aria-label', input.getAttribute('aria-label') || 'Konti');
  input.setAttribute('autocomplete', 'off');
  input.setAttribute('autocorrect', 'off');
  input.setAttribute('spellcheck', 'false');

  function itemOf(v, items) {
    items = items || getItems();
    for (var i = 0; i < items.length; i++) if (items[i].value === v) return items[i];
    return null;
  }
  // An unknown value (a posting's account missing from the chart) shows as
  // itself, so the user sees what the record holds.
  function labelOf(v) {
    if (!v) return '';
    var it = itemOf(v);
    return it ? it.label : v;
  }
  function query() {
    return typed ? input.value.trim().toLowerCase() : '';
  }
  function hiToValue() {
    hi = -1;
    for (var i = 0; i < matches.length; i++) if (matches[i].value === value) { hi = i; break; }
  }
  function draw() {
    list.innerHTML = comboListHtml(matches, typed ? input.value.trim() : '', hi, list.id, opts && opts.ingen);
    list.hidden = false;
    isOpen = true;
    input.setAttribute('aria-expanded', 'true');
    markActive();
    scrollToHi();
  }
  function markActive() {
    // Nothing highlighted yet: the first item, which Enter takes, is the
    // one a screen reader names.
    var el = isOpen ? list.querySelector('.combo-item.on') || list.querySelector('.combo-item.def') : null;
    if (el) input.setAttribute('aria-activedescendant', el.id);
    else input.removeAttribute('aria-activedescendant');
  }
  function scrollToHi() {
    var el = list.querySelector('.combo-item.on');
    if (!el) return;
    if (el.offsetTop < list.scrollTop) list.scrollTop = el.offsetTop;
    else if (el.offsetTop + el.offsetHeight > list.scrollTop + list.clientHeight) {
      list.scrollTop = el.offsetTop + el.offsetHeight - list.clientHeight;
    }
  }
  function moveHi(to) {
    if (!matches.length) return;
    hi = Math.max(0, Math.min(matches.length - 1, to));
    var dflt = list.querySelector('.combo-item.def');
    if (dflt) dflt.classList.remove('def');
    var old = list.querySelector('.combo-item.on');
    if (old) {
      old.classList.remove('on');
      old.setAttribute('aria-selected', 'false');
    }
    var el = list.querySelector('.combo-item[data-i="' + hi + '"]');
    if (el) {
      el.classList.add('on');
      el.setAttribute('aria-selected', 'true');
    }
    markActive();
    scrollToHi();
  }
  // Opened by an arrow key with nothing chosen, the first item is
  // highlighted at once: the arrow was the move to it.
  function open(byArrow) {
    matches = comboMatch(getItems(), query());
    hiToValue();
    if (byArrow && hi < 0 && matches.length) hi = 0;
    draw();
  }
  // The items stay in the (hidden) list until the next drawing: a pick by
  // mouse press removes nothing under the pointer, so the click that follows
  // lands where it would have anyway.
  function close() {
    isOpen = false;
    list.hidden = true;
    input.setAttribute('aria-expanded', 'false');
    input.removeAttribute('aria-activedescendant');
  }
  function pick(it, byEnter) {
    value = it ? it.value : '';
    input.value = it ? it.label : '';
    typed = false;
    input.classList.remove('bad');
    close();
    if (onPick) onPick(value, it, !!byEnter);
  }

  input.addEventListener('focus', function () {
    typed = false;
    matches = comboMatch(getItems(), '');
    hiToValue();
    input.select();
  });
  input.addEventListener('click', function () {
    if (!isOpen) {
      typed = false;
      open();
      input.select();
    }
  });
  input.addEventListener('input', function () {
    typed = true;
    matches = comboMatch(getItems(), query());
    hi = -1;
    draw();
  });
  input.addEventListener('keydown', function (e) {
    var k = e.key;
    if (!isOpen) {
      if (k === 'ArrowDown' || k === 'ArrowUp') {
        e.preventDefault();
        open(true);
      }
      return;
    }
    if (k === 'ArrowDown' || k === 'ArrowUp') {
      e.preventDefault();
      moveHi(hi + (k === 'ArrowDown' ? 1 : -1));
    } else if (k === 'Enter') {
      // Without a match the key is left alone, so a form submits as usual.
      if (!matches.length) return;
      e.preventDefault();
      e.stopPropagation();
      pick(matches[hi < 0 ? 0 : hi], true);
    } else if (k === 'Tab') {
      if (typed && matches.length) pick(matches[hi < 0 ? 0 : hi]);
      else { typed = false; close(); }
    } else if (k === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      input.value = labelOf(value);
      typed = false;
      close();
    }
  });
  // A press on the list must not take the focus from the input, or the leave
  // rule would run before the pick.
  list.addEventListener('mousedown', function (e) {
    e.preventDefault();
    var el = e.target.closest ? e.target.closest('.combo-item') : null;
    if (el && list.contains(el)) pick(matches[+el.getAttribute('data-i')]);
  });
  input.addEventListener('blur', function () {
    setTimeout(leave, 120);
  });

  function leave() {
    // Redrawn away, or back in the field already: nothing to settle.
    if (!input.isConnected || document.activeElement === input) return;
    var wasTyped = typed;
    var text = input.value.trim();
    typed = false;
    if (!isOpen) {
      if (!wasTyped) input.value = labelOf(value);
      return;
    }
    if (!wasTyped) {
      close();
      input.value = labelOf(value);
      return;
    }
    if (text === '') {
      close();
      pick(null);
      return;
    }
    var items = getItems();
    var exact = null;
    for (var i = 0; i < items.length; i++) if (items[i].nr !== '' && items[i].nr === text) { exact = items[i]; break; }
    if (exact) { pick(exact); return; }
    var m = comboMatch(items, text.toLowerCase());
    if (m.length === 1) { pick(m[0]); return; }
    close();
    input.value = labelOf(value);
  }

  input.value = labelOf(value);

  return {
    get value() { return value; },
    set: function (v) {
      value = v == null ? '' : String(v);
      typed = false;
      close();
      input.value = labelOf(value);
    },
    get open() { return isOpen; },
    close: close,
    input: input,
  };
}
