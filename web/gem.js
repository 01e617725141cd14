// Kivo Regnskab – pure helpers of saving and loading: Danish sentences for
// the browser's own error texts, the retry delays of a failing save, reading
// a year file's text, and how a copy kept in the browser relates to the year
// file. No DOM and no storage here, so Node tests load it as it is.
'use strict';

var FEJL_NET = 'Kivo Regnskab svarer ikke – forbindelsen til programmet er afbrudt. ' +
  'Start Kivo Regnskab igen; siden prøver selv igen, når programmet kører.';
var FEJL_SVAR = 'Svaret fra Kivo Regnskab kunne ikke læses (det var ufuldstændigt). Prøv igen om lidt.';
var FEJL_TID = 'Kivo Regnskab svarede ikke i tide. Prøv igen om lidt.';
var FEJL_UKENDT = 'Der skete en uventet fejl i siden. Genindlæs siden (F5) og prøv igen.';

// An error whose message is already a sentence for the user (a Danish
// message of the host or of our own code), so fejlTekst passes it on.
function danskFejl(msg) {
  var e = new Error(msg);
  e.dansk = true;
  return e;
}

// The one place where an error becomes what the user reads. The browser's
// own texts ("Failed to fetch", "NetworkError when attempting…", "Unexpected
// token < in JSON…") are English and say nothing to a treasurer; each kind
// gets a Danish sentence saying what happened and what to do. Messages made
// by our own code or by the host are passed on as they are.
function fejlTekst(e) {
  if (e == null) return FEJL_UKENDT;
  if (typeof e === 'string') return e;
  if (e.dansk) return String(e.message);
  var name = String(e.name || '');
  var msg = String(e.message || '');
  if (name === 'AbortError' || name === 'TimeoutError') return FEJL_TID;
  if (name === 'SyntaxError') return FEJL_SVAR;
  if (name === 'TypeError' && /fetch|network|load failed|netværk/i.test(msg)) return FEJL_NET;
  if (name === 'Error' || name === '') return msg || FEJL_UKENDT;
  return FEJL_UKENDT;
}

// The message of a host error reply. Most are Danish sentences; the few
// fixed English bodies of the gateway get a Danish one of their own.
function hostFejl(status, body) {
  var t = String(body == null ? '' : body).replace(/\s+$/, '');
  var lav = t.toLowerCase();
  if (status === 403 && (t === '' || lav === 'forbidden')) {
    // The address answers, but not to this window's key: the program has
    // been started again since, with a key of its own, and has opened a
    // window of its own.
    return 'Kivo Regnskab er startet igen i et nyt vindue. Fortsæt dér, og luk dette vindue – ændringer herfra tilbydes i det nye vindue.';
  }
  if (status === 404 && (t === '' || lav === '404 page not found')) {
    return 'Kivo Regnskab kender ikke denne handling (fejl 404). Opdatér programmet, eller genstart det.';
  }
  if (status === 405 && (t === '' || lav === 'method')) {
    return 'Kivo Regnskab kan ikke udføre denne handling (fejl 405).';
  }
  return t || 'Kivo Regnskab svarede med fejl ' + status + '. Prøv igen om lidt.';
}

// Milliseconds before the n-th retry of a failing save (n from 1): quick at
// first, so a host that restarts at once is met soon, then no more often than
// every half minute.
function ventetid(n) {
  var k = Math.max(1, Math.floor(Number(n) || 1));
  return Math.min(30000, 2000 * Math.pow(2, k - 1));
}

// ---------------------------------------------------------------------------
// Year files

// The document in a year file's text, or the Danish reason why the text is
// no year: empty, cut off or garbage, not an accounts document, or the
// accounts of another year (saving it would overwrite that year's file).
function laesAar(tekst, aar) {
  var navn = aar ? 'Årsfilen for ' + aar : 'Årsfilen';
  var t = tekst == null ? '' : String(tekst);
  if (!t.trim()) return { fejl: navn + ' er tom. Den kan være blevet afbrudt under en gemning.' };
  var doc;
  try {
    doc = JSON.parse(t);
  } catch (e) {
    return { fejl: navn + ' er beskadiget (afbrudt eller med ugyldigt indhold) og kan ikke læses som et regnskab.' };
  }
  if (!doc || typeof doc !== 'object' || Array.isArray(doc) || !doc.settings || typeof doc.settings !== 'object') {
    return { fejl: navn + ' indeholder ikke et regnskab.' };
  }
  if (doc.format !== 'kivo-regnskab' && doc.format !== 'ruvo-regnskab') {
    return { fejl: navn + ' er ikke et regnskab fra Kivo Regnskab.' };
  }
  var y = doc.settings.aar;
  if (typeof y !== 'number' || y % 1 !== 0 || y < 2000 || y > 2100) {
    return { fejl: navn + ' har intet gyldigt regnskabsår.' };
  }
  if (aar && y !== Number(aar)) return { fejl: navn + ' indeholder regnskabet for ' + y + '.' };
  return { doc: doc };
}

// JSON text of a value for the host. A text holding half of a character
// pair (from a file made elsewhere, or an emoji cut in two) is written by
// JSON.stringify as a lone escape such as "\ud83d", which the host refuses,
// so every later save would fail; such a half becomes U+FFFD instead. Texts
// without one cost a single scan of the result.
function jsonTekst(v, space) {
  var t = JSON.stringify(v, null, space);
  if (!/\\u[dD][89a-fA-F]/.test(t)) return t;
  var hel = function (x) { return typeof x.toWellFormed === 'function' ? x.toWellFormed() : x; };
  return JSON.stringify(v, function (k, x) {
    if (typeof x === 'string') return hel(x);
    if (x && typeof x === 'object' && !Array.isArray(x)) {
      var keys = Object.keys(x);
      if (keys.some(function (n) { return hel(n) !== n; })) {
        var o = {};
        keys.forEach(function (n) { o[hel(n)] = x[n]; });
        return o;
      }
    }
    return x;
  }, space);
}

// ---------------------------------------------------------------------------
// The body of a save

// The browser turns a text into UTF-8 when it is put in a Blob, a cost in
// proportion to its length. The record of changes (`aendringer`) only grows
// and on a year with a long record is a good part of every save, so its part
// of the body is kept as a Blob from one save to the next and only what was
// added since is turned anew. A shorter record goes with the rest; a record
// whose Blob has grown by many parts is turned whole again.
var GEM_RECORD_MIN = 65536;
var GEM_RECORD_DELE = 64;
var gemRecord = { tekst: null, json: '', blob: null, dele: 0 };

// The record's JSON text without its closing quote, and its bytes, for the
// record text `rec`: from the last ones, added to one character at a time
// as JSON.stringify escapes them (except for a character pair cut in two at
// the old end), or worked out whole.
function gemRecordAf(rec) {
  var g = gemRecord;
  var sidst = g.tekst ? g.tekst.charCodeAt(g.tekst.length - 1) : 0;
  if (g.tekst !== null && g.dele < GEM_RECORD_DELE && !(sidst >= 0xd800 && sidst <= 0xdbff) &&
      rec.length >= g.tekst.length && rec.startsWith(g.tekst)) {
    if (rec.length > g.tekst.length) {
      var nyt = JSON.stringify(rec.slice(g.tekst.length)).slice(1, -1);
      g = { tekst: rec, json: g.json + nyt, blob: new Blob([g.blob, nyt]), dele: g.dele + 1 };
    }
  } else {
    var json = JSON.stringify(rec).slice(0, -1);
    g = { tekst: rec, json: json, blob: new Blob([json]), dele: 1 };
  }
  gemRecord = g;
  return g;
}

// Makes the record's part of the next save's body ready (the page calls it
// once a year is open and its first view drawn), so the first save after
// opening a year with a long record is as quick as the later ones.
function gemKropForbered(doc) {
  var rec = doc && typeof doc.aendringer === 'string' ? doc.aendringer : '';
  if (rec.length >= GEM_RECORD_MIN) gemRecordAf(rec);
}

// A Blob of the bytes of `text` (the JSON text of `doc` as jsonTekst gives
// it) with the type `type`: the same bytes as new Blob([text]).
function gemKrop(doc, text, type) {
  var opts = { type: type };
  var rec = doc && typeof doc.aendringer === 'string' ? doc.aendringer : '';
  if (rec.length < GEM_RECORD_MIN) return new Blob([text], opts);
  var g = gemRecordAf(rec);
  // Where the record stands in the text. Anything unexpected (another key
  // of that name first, a record that jsonTekst wrote otherwise) sends the
  // text whole.
  var noegle = '"aendringer":';
  var at = text.indexOf(noegle + '"');
  if (at < 0) return new Blob([text], opts);
  var fra = at + noegle.length;
  var til = fra + g.json.length;
  if (text.charCodeAt(til) !== 34 || !text.startsWith(g.json, fra)) return new Blob([text], opts);
  return new Blob([text.slice(0, fra), g.blob, text.slice(til)], opts);
}

// ---------------------------------------------------------------------------
// Copies kept in the browser

// A short fingerprint of a text (its length and two 32-bit FNV-1a sums with
// different starts), enough to tell whether a year file is still the one a
// copy was made from.
function tekstHash(s) {
  s = String(s);
  var a = 0x811c9dc5;
  var b = 0x01000193 ^ 0x5bd1e995;
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i);
    a = Math.imul(a ^ c, 16777619);
    b = Math.imul(b ^ c, 16777619) ^ (b >>> 13);
  }
  return s.length + ':' + (a >>> 0).toString(16) + ':' + (b >>> 0).toString(16);
}

// How a copy { tekst, basis } relates to the year file's text: 'gemt' when the
// file already holds it, 'nyere' when the file is still the one the copy was
// made from (so the copy holds later work), 'afveget' when the file has been
// changed by something else since.
function kopiStatus(kopi, filTekst) {
  if (!kopi || typeof kopi.tekst !== 'string') return 'gemt';
  if (filTekst != null && kopi.tekst === String(filTekst)) return 'gemt';
  if (filTekst != null && kopi.basis === tekstHash(filTekst)) return 'nyere';
  return 'afveget';
}

// What a user can compare between two versions of a year.
function aarResume(doc) {
  var ps = doc && Array.isArray(doc.posteringer) ? doc.posteringer : [];
  var bilag = 0;
  for (var i = 0; i < ps.length; i++) {
    var b = ps[i] ? Number(ps[i].bilag) || 0 : 0;
    if (b > bilag) bilag = b;
  }
  return { posteringer: ps.length, sidsteBilag: bilag };
}

// The newest of the copies given (null ones skipped), by their change time.
function nyesteKopi(kopier) {
  var best = null;
  for (var i = 0; i < kopier.length; i++) {
    var k = kopier[i];
    if (!k || typeof k.tekst !== 'string') continue;
    if (!best || (Number(k.tid) || 0) > (Number(best.tid) || 0)) best = k;
  }
  return best;
}

// Local date and time as "DD.MM.YYYY kl. HH.MM".
function tidTekst(t) {
  var d = new Date(t);
  if (isNaN(d.getTime())) return '';
  var p = function (n) { return String(n).padStart(2, '0'); };
  return p(d.getDate()) + '.' + p(d.getMonth() + 1) + '.' + d.getFullYear() + ' kl. ' + p(d.getHours()) + '.' + p(d.getMinutes());
}
