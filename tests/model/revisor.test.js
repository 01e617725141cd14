// The documents of the auditor package, built from a reference year without
// a page: the request, the postings file, the balance list, the read-me, the
// report's sections and links, and the text of the success dialog.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');
const { revisorYear } = require('../lib/revisor_year.js');

const w = loadWeb(['model.js', 'combo.js', 'kontoplan.js', 'rapporter.js', 'faktura_model.js', 'revisor.js'], {
  printHead: (t) => '<div class="print-head print-only">' + t + '</div>',
});
const plain = (x) => JSON.parse(JSON.stringify(x));
const TID = '5. marts 2024 kl. 14.30';

function use(doc) {
  w.D = doc;
  w.ver++;
  return doc;
}

const BOM = '\uFEFF';
const lines = (text) => text.slice(1).split('\r\n');

test('the request: name, the documents in order, each receipt once with its flattened name', () => {
  use(revisorYear());
  const req = plain(w.revRequest(TID));
  assert.equal(req.navn, 'Revisorpakke Foreningen Frem 2024');
  assert.deepEqual(req.filer.map((f) => f.navn), ['Regnskab 2024.html', 'Posteringer 2024.csv', 'Saldobalance 2024.csv',
    'Momsregnskab 2024.csv', 'Fakturaer 2024.csv', 'Ændringer 2024.csv', 'LÆS MIG.txt']);
  assert.deepEqual(req.bilag, [
    { fra: '2024/bilag-1.jpg', til: 'bilag/2024_bilag-1.jpg' },
    { fra: '2024/kvittering æøå.png', til: 'bilag/2024_kvittering æøå.png' },
    { fra: '2024\\bilag-10.jpg', til: 'bilag/2024_bilag-10.jpg' },
    { fra: '2024/findes-ikke.jpg', til: 'bilag/2024_findes-ikke.jpg' },
    { fra: '../app.json', til: 'bilag/.._app.json' },
  ]);
  assert.equal(w.revFlatName('a//b\\\\c/d.jpg'), 'bilag/a_b_c_d.jpg');
});

test('the postings file: header, order by date then voucher number as a number, Danish numbers, quoting', () => {
  use(revisorYear());
  const text = w.revPosteringerCsv(w.revPosteringer());
  assert.ok(text.startsWith(BOM));
  assert.ok(!text.endsWith('\r\n'));
  assert.deepEqual(lines(text), [
    'Bilag;Dato;Konto;Kontonavn;Type;Modkonto;Beløb;Momssats;Beløb ex. moms;Tekst;Bilagsfil',
    '4;;4130;Revision og regnskab;Udgift;Bank;75,00;0,00;75,00;Uden dato;',
    '1;10.01.2024;4010;Husleje;Udgift;Bank;100,00;0,00;100,00;Husleje januar;bilag/2024_bilag-1.jpg',
    '2;05.02.2024;1050;Salg (kiosk og café);Indtægt;Bank;1250,00;25,00;1000,00;"Kiosk; ""februar""";bilag/2024_kvittering æøå.png',
    '3;10.03.2024;4010;Husleje;Udgift;Bank;200,00;0,00;200,00;Husleje marts;bilag/2024_bilag-1.jpg',
    '9;10.03.2024;9020;Udlæg og mellemregning;Balance;Bank;50,00;0,00;50,00;<b>Udlæg</b> & co;',
    '10;10.03.2024;2010;Varekøb til kiosk og café;Udgift;Kasse;1000,50;0,00;1000,50;Varer;bilag/2024_bilag-10.jpg',
    '5;01.04.2024;7777;;;Bank;30,00;0,00;30,00;Ukendt konto;bilag/2024_findes-ikke.jpg',
    '6;01.05.2024;4020;El, vand og varme;Udgift;Bank;40,00;0,00;40,00;El;bilag/.._app.json',
  ]);
});

test('the trial balance file: the columns, debit and credit, the VAT owed, the equity and the sums', () => {
  use(revisorYear());
  const rows = lines(w.revSaldobalanceCsv());
  assert.equal(rows[0], 'Konto;Navn;Type;Saldo 31.12.2024;Debet;Kredit');
  const by = Object.fromEntries(rows.slice(1).map((r) => { const c = r.split(';'); return [c[0] || c[1], c]; }));
  // Every account but the VAT settlement account, whose line is the VAT
  // owed's; then the liquid accounts, VAT, equity, the sums.
  assert.equal(rows.length, 1 + 33 + 3 + 2 + 1);
  assert.deepEqual(rows.slice(1, 3), ['1010;Kontingenter;Indtægt;0,00;0,00;0,00', '1020;Donationer og gaver;Indtægt;0,00;0,00;0,00']);
  assert.deepEqual(by['1050'].slice(3), ['-1000,00', '0,00', '1000,00']); // net of 25 % VAT, credit
  assert.deepEqual(by['4010'].slice(3), ['300,00', '300,00', '0,00']); // an expense is debit
  assert.deepEqual(by['9020'].slice(2), ['Balance', '25,00', '25,00', '0,00']); // movement −50 plus opening 25: owed to it
  // A bank that opened at 1.000: sales 1.250 in, and the unknown account's 30
  // counts as money in too (no expense type); rent 300, the undated audit fee
  // 75, electricity 40 and the outlay 50 out.
  assert.deepEqual(rows.slice(-6), [
    ';Bank;Likvid;1815,00;1815,00;0,00',
    ';Kasse;Likvid;-1000,50;0,00;1000,50', // overdrawn: credit
    ';MobilePay;Likvid;0,00;0,00;0,00',
    '9010;Skyldig moms;Moms;-250,00;0,00;250,00',
    ';Egenkapital primo;Egenkapital;-975,00;0,00;975,00', // 1.000 in the bank less the opening 25 of 9020
    ';I alt;;-45,00;3180,50;3225,50',
  ]);
  // The two sums differ by what no account holds: the undated fee of 75 is
  // in no month's result, the 30 on an unknown account in none at all.
  const tb = w.saldobalanceTal('aar');
  assert.equal(tb.stemmer, false);
  assert.equal(tb.difference, -45);
});

test('the read-me: its lines, each ended by CR LF', () => {
  use(revisorYear());
  assert.equal(w.revLaesMig(TID), [
    'Revisorpakke – Foreningen Frem – regnskab 2024',
    'Lavet 5. marts 2024 kl. 14.30',
    '',
    'Regnskab 2024.html  – resultatopgørelse, balance, saldobalance, moms, fakturaer, kontokort og alle posteringer. Åbnes i en browser (dobbeltklik) og kan udskrives som PDF.',
    'Posteringer 2024.csv – alle posteringer (åbnes i Excel).',
    'Saldobalance 2024.csv – saldo pr. konto med debet og kredit (åbnes i Excel).',
    'Momsregnskab 2024.csv – momsangivelsens tal for hele året, pr. kvartal og pr. halvår.',
    'Fakturaer 2024.csv – årets fakturaer (der er ingen i året).',
    'Ændringer 2024.csv – alt, hvad der er bogført, rettet og slettet, med tidspunkt og indhold før og efter.',
    'bilag\\ – alle bilagsbilleder. Filnavnet står i kolonnen "Bilagsfil" i posteringerne.',
    '',
  ].join('\r\n'));
  assert.equal(w.revTidspunkt(new Date(2024, 2, 5, 14, 30)), TID);
});

test('the read-me names a folder only when the package holds it', () => {
  const doc = use(revisorYear());
  const folders = (text) => plain(text.split('\r\n').filter((l) => /mappen fakturaer|^bilag\\/.test(l)).map((l) => l.slice(0, 20)));
  assert.deepEqual(folders(w.revRequest(TID).filer.find((f) => f.navn === 'LÆS MIG.txt').indhold), ['bilag\\ – alle bilags']);
  // An invoice gives the folder "fakturaer"; no receipt leaves out "bilag".
  doc.fakturaer = [{ nr: 1, dato: '2024-03-01', forfald: '2024-03-15', kunde: { navn: 'Kunde' }, linjer: [{ tekst: 'Leje', antal: 1, pris: 100, konto: '1060' }] }];
  doc.posteringer.forEach((p) => { delete p.vedhaeft; });
  w.ver++;
  const req = plain(w.revRequest(TID));
  assert.deepEqual(req.filer.map((f) => f.navn).filter((n) => n.includes('/')), ['fakturaer/Faktura 1.html']);
  assert.equal(req.bilag.length, 0);
  assert.deepEqual(folders(req.filer.find((f) => f.navn === 'LÆS MIG.txt').indhold), ['Fakturaer 2024.csv –']);
});

test('the report: header, statements, cards of the accounts that qualify, all postings, escaped texts and links', () => {
  use(revisorYear());
  const list = w.revPosteringer();
  const html = w.revRapport(list, w.revBilagListe(list), TID);
  assert.match(html, /<title>Foreningen Frem – Regnskab 2024<\/title>/);
  assert.ok(html.includes('Regnskab 2024 · CVR 12345678 · Udskrevet 5. marts 2024 kl. 14.30'));
  assert.ok(html.includes('8 posteringer · 5 bilag vedhæftet. Klik <b>Vis</b> for at se et bilag.'));
  for (const [href, label] of [['#resultat', 'Resultat og balance'], ['#kontokort', 'Kontokort'], ['#posteringer', 'Alle posteringer']]) {
    assert.ok(html.includes(`<a href="${href}">${label}</a>`), label);
  }
  assert.ok(html.includes('Resultatopgørelse <span class="muted">· Hele året 2024</span>'));
  assert.ok(html.includes('.print-head{display:none}'));
  // Cards: accounts with postings or an opening amount, in chart order, then
  // every liquid account; 4510 has neither and is left out.
  const cards = [...html.matchAll(/<div class="kort"><h3>(.*?)<\/h3>/g)].map((m) => m[1]);
  assert.deepEqual(cards, ['1050 · Salg (kiosk og café)', '2010 · Varekøb til kiosk og café', '4010 · Husleje',
    '4020 · El, vand og varme', '4130 · Revision og regnskab', '9020 · Udlæg og mellemregning <span class="muted">(aktiv)</span>',
    'Bank <span class="muted">(likvid)</span>', 'Kasse <span class="muted">(likvid)</span>',
    'MobilePay <span class="muted">(likvid)</span>']);
  const card = (title) => html.slice(html.indexOf('<h3>' + title), html.indexOf('</table>', html.indexOf('<h3>' + title)));
  // A balance account reads on its side at the year's end, after its
  // opening row: 25 owed at the start, 50 paid out, 25 owed to it at the end.
  assert.ok(card('9020').includes('<td>Primo</td><td></td><td></td><td class="num">-25,00</td>'));
  assert.ok(card('9020').includes('<td class="num">50,00</td><td class="num">25,00</td>'));
  assert.ok(!card('4010').includes('Primo'));
  // The liquid card names the account, or the bare number when it is unknown.
  assert.ok(card('Bank').includes('<td>Primo</td><td></td><td></td><td class="num">1.000,00</td>'));
  assert.ok(card('Bank').includes('<td>7777</td><td class="num">30,00</td>'));
  assert.ok(card('Kasse').includes('<td>2010 · Varekøb til kiosk og café</td><td class="num">-1.000,50</td>'));
  // Texts are escaped everywhere; links open the flattened name in a new window.
  assert.ok(!html.includes('<b>Udlæg</b>'));
  assert.ok(html.includes('&lt;b&gt;Udlæg&lt;/b&gt; &amp; co'));
  const links = [...html.matchAll(/<a href="([^"]*)" target="_blank" rel="noopener">Vis<\/a>/g)].map((m) => m[1]);
  const alle = html.slice(html.indexOf('id="posteringer"'));
  assert.deepEqual([...alle.matchAll(/href="([^"#]*)"[^>]*>Vis/g)].map((m) => m[1]), ['bilag/2024_bilag-1.jpg',
    'bilag/2024_kvittering æøå.png', 'bilag/2024_bilag-1.jpg', 'bilag/2024_bilag-10.jpg',
    'bilag/2024_findes-ikke.jpg', 'bilag/.._app.json']);
  // Six postings carry a receipt: each links once in its account's card (the
  // unknown account has none), once in its liquid account's card and once in
  // the list of all postings.
  assert.equal(links.length, 5 + 6 + 6);
  const names = new Set(w.revBilagListe(list).map((b) => b.til));
  assert.ok(links.every((l) => names.has(l)));
  assert.ok(!html.includes('Ingen posteringer'));
});

test('an empty year still gives every piece; only no liquid accounts and no openings shows "Ingen posteringer"', () => {
  const doc = use(revisorYear());
  doc.posteringer = [];
  w.ver++;
  let req = plain(w.revRequest(TID));
  assert.deepEqual(req.bilag, []);
  let html = req.filer[0].indhold;
  assert.deepEqual([...html.matchAll(/<div class="kort"><h3>([^<]*)/g)].map((m) => m[1].trim()),
    ['9020 · Udlæg og mellemregning', 'Bank', 'Kasse', 'MobilePay']);
  assert.equal(lines(req.filer[1].indhold).length, 1);
  assert.equal(lines(req.filer[2].indhold).length, 1 + 33 + 3 + 2 + 1);

  doc.likvide = [];
  doc.konti.forEach((a) => { a.startsaldo = 0; });
  w.ver++;
  html = w.revRequest(TID).filer[0].indhold;
  assert.ok(html.includes('<h2>Kontokort</h2><p class="muted">Ingen posteringer</p>'));
});

test('the success text: the file name alone, and the red line only when images are missing', () => {
  const ok = w.revKlarTekst({ fil: 'C:\\Users\\x\\Kivo Regnskab\\Revisor\\Revisorpakke <Frem> 2024.zip', mangler: 0 });
  assert.equal(ok, 'Filen <b>Revisorpakke &lt;Frem&gt; 2024.zip</b> er gemt i mappen <b>Revisor</b>, som nu er åbnet.' +
    '<br><br>Vedhæft den i en mail til revisoren, eller kopiér den til en USB-nøgle.');
  // No file manager could show the folder: the text does not say it is open.
  assert.equal(w.revKlarTekst({ fil: '/home/x/Revisor/P.zip', mangler: 0, aabnet: false }), 'Filen <b>P.zip</b> er gemt i mappen <b>Revisor</b> i datamappen. ' +
    'Mappen kunne ikke åbnes her – find den i datamappen (Opsætning, “Åbn datamappen”).<br><br>Vedhæft den i en mail til revisoren, eller kopiér den til en USB-nøgle.');
  const missing = w.revKlarTekst({ fil: '/home/x/Revisor/P.zip', mangler: 2 });
  assert.ok(missing.startsWith('Filen <b>P.zip</b>'));
  assert.ok(missing.endsWith('<br><br><span class="neg rev-mangler">2 bilag kunne ikke findes og er ikke med.</span>'));
});

test('a year with members: "Kontingenter <år>.csv", the report says whether the ledger and the books agree, the read-me names the file', () => {
  const k = loadWeb(['model.js', 'combo.js', 'kontoplan.js', 'rapporter.js', 'faktura_model.js', 'revisor.js', 'medlemmer_model.js'], {
    printHead: (t) => '<div class="print-head print-only">' + t + '</div>',
  });
  const d = revisorYear();
  const P = (id, dato, beloeb, tekst) => ({ id, bilag: id, dato, konto: '1010', modkonto: 'Bank', beloeb, momssats: 0, tekst });
  d.posteringer.push(P(11, '2024-01-15', 600, 'Kontingent Anna'), P(12, '2024-04-15', 250, 'MobilePay <Bo>'));
  d.kontingent = {
    typer: [{ id: 'S', navn: 'Senior', beloeb: 600, periode: 'aar', konto: '1010' }],
    medlemmer: [{ nr: '1', navn: 'Anna; Andersen', email: '', telefon: '', type: 'S', start: '', slut: '', sidsteAar: 0 },
      { nr: '2', navn: 'Bo Berg', email: '', telefon: '', type: 'S', start: '', slut: '', sidsteAar: 0 }],
    betalinger: [{ post: 11, medlem: '1', perioder: ['2024'] }],
  };
  k.D = d;
  k.ver++;
  const req = plain(k.revRequest(TID));
  assert.deepEqual(req.filer.map((f) => f.navn).slice(5, 8), ['Ændringer 2024.csv', 'Kontingenter 2024.csv', 'LÆS MIG.txt']);
  assert.deepEqual(lines(req.filer[6].indhold), [
    'Medlemsnr;Navn;Kontingenttype;Fra sidste år;Kontingent;Skyldig i alt;Betalt;Udestående;Bilag',
    '1;"Anna; Andersen";Senior;0,00;600,00;600,00;600,00;0,00;11',
    '2;Bo Berg;Senior;0,00;600,00;600,00;0,00;600,00;',
  ]);
  const html = req.filer[0].indhold;
  assert.match(html, /<a href="#kontingent">Kontingenter<\/a>/);
  assert.match(html, /Medlemslisten og bogføringen stemmer ikke: der er bogført 850,00 kr\. på kontingentkonti, og medlemmerne har betalt 600,00 kr\. ifølge medlemslisten \(forskel 250,00 kr\.\)\. 1 kontingentpostering er ikke knyttet til et medlem\./);
  assert.match(html, /<td>12<\/td><td>15\.04\.2024<\/td><td>MobilePay &lt;Bo&gt;<\/td><td class="num">250,00<\/td>/);
  assert.ok(req.filer[7].indhold.includes('Kontingenter 2024.csv – hvert medlems kontingent, hvad der er betalt og udestående, med bilagene.\r\n'));

  // Linked, the two agree, and the report says so.
  d.kontingent.betalinger.push({ post: 12, medlem: '2', perioder: ['2024'] });
  k.ver++;
  assert.match(plain(k.revRequest(TID)).filer[0].indhold,
    /✓ Medlemslisten og bogføringen stemmer: medlemmerne har betalt 850,00 kr\., og der er bogført 850,00 kr\. på kontingentkonti\./);
});
