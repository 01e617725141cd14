// Kivo Regnskab – the receipt reader: from the recognised lines of a receipt
// image it reads the date, the total, the VAT amount, a short text (normally
// the shop's name) and suggests an expense account. The bank import uses the
// account suggestion on its own for outgoing amounts.
//
// A plain classic script without DOM access, like model.js: in the page it
// defines the global `Bilag`; in Node it loads into a vm context
// (tests/lib/web.js) or through require.
//
// The patterns are written for the browser's engine without the Unicode flag:
// "\b" is a boundary between an ASCII word character and anything else, so
// æ, ø and å count as non-word characters there. That is relied upon: it is
// why "beløb" and "løvbjerg" still match as words.
'use strict';

var Bilag = (function () {
  // An amount with exactly two decimals and an optional minus; the integer
  // part either grouped by "." or a blank in threes (tried first) or a plain
  // run of digits. 1.000 and 12,5 are no amounts: a receipt's prices always
  // have øre, and without that rule every article number would be one.
  var AMOUNT = /(?<![\d.,])(-?\d{1,3}(?:[.\s]\d{3})+|-?\d+)[,.](\d{2})(?![\d])/g;

  var DATE_ISO = /(?<!\d)(\d{4})-(\d{1,2})-(\d{1,2})(?!\d)/g;
  var DATE_DMY = /(?<!\d)(\d{1,2})[.\-/](\d{1,2})[.\-/](\d{4}|\d{2})(?!\d)/g;
  var DATE_NAME = /(?<!\d)(\d{1,2})\.?\s*(jan|feb|mar|apr|maj|may|jun|jul|aug|sep|okt|oct|nov|dec)[a-zæøå]*\.?\s*(\d{4})?/g;
  var MONTHS = { jan: 1, feb: 2, mar: 3, apr: 4, maj: 5, may: 5, jun: 6, jul: 7, aug: 8, sep: 9, okt: 10, oct: 10, nov: 11, dec: 12 };

  // Lines whose amounts are parts of the sum, change or reference numbers,
  // never the total itself.
  var TOTAL_EXCLUDE = /\b(moms|heraf|rabat|byttepenge|retur|subtotal|tilbage|pant|cvr|tlf|telefon|kortnr|ref)\b/i;
  var TOTAL_WORD = /\b(i ?alt|total[t]?|at betale|til betaling|betalt|beløb|belob|sum|dankort|visa|mastercard|mobile ?pay|kort(betaling)?|betaling)\b/i;
  var TOTAL_STRONG = /\b(i ?alt|total[t]?|at betale|til betaling)\b/i;
  var TOTAL_LIMIT = 10000000; // larger figures on a receipt are numbers of cards, phones or orders

  var MOMS_WORD = /\bmoms\b/i;
  var MOMS_NOT = /ekskl|excl|uden/i;

  var VENDOR_NOISE = /[*#=_~|]+/g;
  var VENDOR_LETTERS = /[a-zæøå]{3}/i;
  var VENDOR_NOT = /kvittering|faktura|bon\b|velkommen|tak for|salgsnota|kopi|www\.|http|@|cvr|tlf|telefon|^\d/i;
  var VENDOR_LINES = 8;
  var VENDOR_MAX = 40;

  var WHY_LEARNED = 'brugt før med samme tekst';
  var WHY_GUESSED = 'gættet ud fra bilagets tekst';

  // What kind of shop or bill a receipt shows, and where such costs are
  // usually booked: the receipt pattern, then the account name patterns in
  // the order they are tried.
  var HINTS = [
    ['netto|rema|f(ø|o)tex|bilka|lidl|aldi|meny|spar\\b|kvickly|coop|brugsen|365|lovbjerg|løvbjerg|dagli|min købmand|bazar|fakta|grill|bager|slagter|metro|bc ?cash|hørkram|dagrofa',
      ['indkøb(?!.*inventar)', 'varekøb', 'arrangement']],
    ['circle ?k|q8|shell|uno-?x|ingo|f24|benzin|diesel|brændstof|parkering|easypark|apcoa|rejsekort|dsb|taxa|taxi',
      ['kørsel', 'transport']],
    ['inspektion|brandsikring|alarm|elevator|sprinkler|brandslukker',
      ['servis|brand|alarm', 'vedlige']],
    ['bauhaus|silvan|jem ?& ?fix|xl-?byg|stark|harald nyborg|davidsen|bygma|t-?hansen|maling|byggemarked|tømrer|vvs|elektriker|rør|afløb|kloak|postkasse|lås|nøgle|reparation',
      ['vedlige|renover|reparation']],
    ['telia|telenor|yousee|norlys|\\b3 danmark|cbb|lebara|oister|internet|bredbånd|fiber',
      ['telefon|internet', 'digital|abb']],
    ['microsoft|office ?365|google|adobe|dropbox|zoom|software|licens|domæne|webhotel|one\\.com|gigahost|dandomain|simply',
      ['it og|software|digital', 'hjemmeside']],
    ['elgiganten|power\\b|proshop|komplett|computer|\\bpc\\b|adapter|adaptor|printer|blæk|kontor|papir|porto|postnord',
      ['kontor|porto', 'digital|it og', 'inventar|udstyr']],
    ['ikea|jysk|ilva|bolia|møbel|inventar|stole|borde|groupe seb|obh|friture|køleskab|komfur|hvidevare|batteri',
      ['inventar|udstyr']],
    ['rengøring|rengoring|klude|sæbe|vaskemiddel|toiletpapir|affald',
      ['rengør']],
    ['forsikring|tryg|topdanmark|alm\\.? ?brand|codan|gf forsikring|if skade',
      ['forsikring']],
    ['ørsted|andel|ewii|radius|\\bel\\b|vand|varme|fjernvarme|forsyning|energi',
      ['el\\/vand|el, vand|varme']],
    ['husleje|lejemål|boligselskab',
      ['husleje|leje(?!.*udlejning)']],
    ['revision|revisor|bogholder',
      ['revision']],
    ['blomst|gavekort|interflora',
      ['gave|blomst']],
    ['bank|gebyr',
      ['bank ?gebyr|gebyr']],
  ].map(function (h) {
    return { re: new RegExp(h[0], 'i'), konti: h[1].map(function (p) { return new RegExp(p, 'i'); }) };
  });

  function text(v) {
    return v == null ? '' : String(v);
  }

  // All matches of a global pattern in s, from the left.
  function matches(re, s) {
    re.lastIndex = 0;
    var out = [];
    var m;
    while ((m = re.exec(s)) !== null) {
      out.push(m);
      if (m[0] === '') re.lastIndex++;
    }
    return out;
  }

  // The recognised lines as the rules read them: texts, trimmed, no empties.
  function cleanLines(lines) {
    if (!Array.isArray(lines)) return [];
    var out = [];
    for (var i = 0; i < lines.length; i++) {
      var s = text(lines[i]).trim();
      if (s) out.push(s);
    }
    return out;
  }

  // The amounts of one line, left to right, as numbers (1.234,56, 1 234,56
  // and 1234.56 all give 1234.56).
  function amounts(line) {
    var ms = matches(AMOUNT, text(line));
    var out = [];
    for (var i = 0; i < ms.length; i++) {
      var whole = ms[i][1].replace(/[.\s]/g, '');
      out.push(Number(whole + '.' + ms[i][2]));
    }
    return out;
  }

  function pad2(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // A candidate date as ISO text, or '' when it is no real-looking date. The
  // day is only checked against 31, whatever the month: a misread 31.02 is
  // still shown to the user, who corrects it, rather than silently lost.
  function isoDate(y, m, d) {
    if (y < 100) y += 2000;
    if (!(m >= 1 && m <= 12 && d >= 1 && d <= 31 && y >= 2000 && y <= 2100)) return '';
    return y + '-' + pad2(m) + '-' + pad2(d);
  }

  // The receipt's date: the first one of the accounting year, else the first
  // one at all, else ''. Expiry dates of cards and vouchers come after the
  // purchase date on most receipts but may belong to another year, which is
  // why the year decides before the order does.
  function findDate(lines, year) {
    var ls = cleanLines(lines);
    var aar = Number(year);
    var found = [];
    for (var i = 0; i < ls.length; i++) {
      var s = ls[i].toLowerCase();
      matches(DATE_ISO, s).forEach(function (m) { found.push(isoDate(+m[1], +m[2], +m[3])); });
      matches(DATE_DMY, s).forEach(function (m) { found.push(isoDate(+m[3], +m[2], +m[1])); });
      matches(DATE_NAME, s).forEach(function (m) {
        found.push(isoDate(m[3] ? +m[3] : aar, MONTHS[m[2]], +m[1]));
      });
    }
    found = found.filter(Boolean);
    var prefix = String(year) + '-';
    for (var j = 0; j < found.length; j++) if (found[j].indexOf(prefix) === 0) return found[j];
    return found.length ? found[0] : '';
  }

  function largest(list) {
    var best = Math.abs(list[0]);
    for (var i = 1; i < list.length; i++) best = Math.max(best, Math.abs(list[i]));
    return best;
  }

  // The total: the largest amount on a line that says "i alt", "total" or "at
  // betale" (or on the line after one that has no amount of its own); else on
  // a line of a payment word such as Dankort; else the largest amount of the
  // receipt; null when the receipt holds no amount. The payment line may show
  // more than the total (cash given), which is why it only counts as weak.
  function findTotal(lines) {
    var ls = cleanLines(lines);
    var all = [];
    var strong = [];
    var weak = [];
    for (var i = 0; i < ls.length; i++) {
      var kept = amounts(ls[i]).filter(function (n) { return Math.abs(n) < TOTAL_LIMIT; });
      Array.prototype.push.apply(all, kept);
      if (TOTAL_EXCLUDE.test(ls[i])) continue;
      if (!TOTAL_WORD.test(ls[i])) continue;
      var cands = kept.length ? kept : i + 1 < ls.length ? amounts(ls[i + 1]) : [];
      Array.prototype.push.apply(TOTAL_STRONG.test(ls[i]) ? strong : weak, cands);
    }
    if (strong.length) return largest(strong);
    if (weak.length) return largest(weak);
    if (all.length) return largest(all);
    return null;
  }

  // The VAT amount: the last amount of the first line that names "moms" and is
  // not a figure without VAT.
  function findMoms(lines) {
    var ls = cleanLines(lines);
    for (var i = 0; i < ls.length; i++) {
      if (!MOMS_WORD.test(ls[i]) || MOMS_NOT.test(ls[i])) continue;
      var a = amounts(ls[i]);
      if (a.length) return Math.abs(a[a.length - 1]);
    }
    return null;
  }

  // The shop's name, as far as one can tell: the first of the top lines that
  // holds a word and is not a greeting, a heading, an address line, a number
  // or a web or mail address.
  function findVendor(lines) {
    var ls = cleanLines(lines).slice(0, VENDOR_LINES);
    for (var i = 0; i < ls.length; i++) {
      var s = ls[i].replace(VENDOR_NOISE, ' ').trim();
      if (s.length < 3 || !VENDOR_LETTERS.test(s) || VENDOR_NOT.test(s)) continue;
      // Whole characters, so a letter outside the basic plane is never halved.
      return Array.from(s).slice(0, VENDOR_MAX).join('').replace(/\s+/g, ' ');
    }
    return '';
  }

  // The words of a text that say something: lower case runs of at least three
  // letters or digits.
  function words(s) {
    return text(s).toLowerCase().match(/[a-zæøå0-9]{3,}/g) || [];
  }

  // Account numbers that are plain whole numbers sort first and by value when
  // counts tie, so the outcome does not depend on the order of the postings.
  function plainNumber(nr) {
    return /^(0|[1-9]\d*)$/.test(nr) && Number(nr) < 4294967295;
  }

  // The account the receipt's shop was booked on most often before, by the
  // words of its name in earlier postings' texts; or null.
  function learned(vendor, konti, posteringer) {
    var vw = words(vendor);
    if (!vw.length) return null;
    var wanted = Object.create(null);
    vw.forEach(function (w) { wanted[w] = true; });
    var count = Object.create(null);
    var order = [];
    for (var i = 0; i < posteringer.length; i++) {
      var p = posteringer[i];
      if (!p) continue;
      var ws = words(p.tekst);
      for (var j = 0; j < ws.length; j++) {
        if (wanted[ws[j]] !== true) continue;
        var nr = text(p.konto);
        if (!(nr in count)) {
          count[nr] = 0;
          order.push(nr);
        }
        count[nr]++;
      }
    }
    if (!order.length) return null;
    var ranked = order.slice().sort(function (a, b) {
      if (count[a] !== count[b]) return count[b] - count[a];
      var pa = plainNumber(a);
      var pb = plainNumber(b);
      if (pa && pb) return Number(a) - Number(b);
      if (pa !== pb) return pa ? -1 : 1;
      return order.indexOf(a) - order.indexOf(b);
    });
    var win = ranked[0];
    for (var k = 0; k < konti.length; k++) {
      if (konti[k] && text(konti[k].nr) === win) return { nr: win, why: WHY_LEARNED };
    }
    return null;
  }

  // An expense account whose name fits the kind of shop the receipt shows; or
  // null. Balance accounts and income accounts are never guessed.
  function guessed(s, konti) {
    for (var h = 0; h < HINTS.length; h++) {
      if (!HINTS[h].re.test(s)) continue;
      var pats = HINTS[h].konti;
      for (var p = 0; p < pats.length; p++) {
        for (var k = 0; k < konti.length; k++) {
          var a = konti[k];
          if (!a || a.gruppe === 'BAL' || a.type !== 'Udgift') continue;
          if (pats[p].test(text(a.navn))) return { nr: text(a.nr), why: WHY_GUESSED };
        }
      }
    }
    return null;
  }

  // The account suggestion { nr, why } for a receipt's whole text and its
  // shop name, or null: what the association did before with the same shop
  // wins over a guess from the kind of shop.
  function suggestAccount(s, vendor, konti, posteringer) {
    var ks = Array.isArray(konti) ? konti : [];
    var ps = Array.isArray(posteringer) ? posteringer : [];
    return learned(vendor, ks, ps) || guessed(text(s), ks);
  }

  // The reading result { dato, beloeb, moms, tekst, konto } of recognised
  // lines. Options: year (the accounting year), konti, posteringer. Never
  // fails: what cannot be found is '' or null, each part on its own.
  function parse(lines, options) {
    var o = options || {};
    var ls = cleanLines(lines);
    var tekst = findVendor(ls);
    return {
      dato: findDate(ls, o.year),
      beloeb: findTotal(ls),
      moms: findMoms(ls),
      tekst: tekst,
      konto: suggestAccount(ls.join('\n'), tekst, o.konti, o.posteringer),
    };
  }

  return {
    parse: parse,
    amounts: amounts,
    findDate: findDate,
    findTotal: findTotal,
    findMoms: findMoms,
    findVendor: findVendor,
    suggestAccount: suggestAccount,
  };
})();

if (typeof module !== 'undefined' && module.exports) module.exports = Bilag;
