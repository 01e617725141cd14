// Members and their fees, worked by hand: periods, what joins and leaves
// owe, payments of several periods, of part of one and of too much, last
// year's debt and credit, the agreement of the ledger with the books, a
// bank text matched to a member, the import's links, the next year, the
// record and the files.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb, WEB } = require('../lib/web.js');

const plain = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
// Values made in the scripts' own context compared as plain data.
const same = (a, b, message) => assert.deepStrictEqual(plain(a), plain(b), message);

// A page's scripts with a 2025 document of the standard chart open; the
// fee types Senior (600,00 a year), Junior (150,00 a quarter) and Måned
// (50,00 a month), all on 1010 Kontingenter.
function page(change) {
  const w = loadWeb(['model.js', 'import_model.js', 'medlemmer_model.js']);
  const d = w.newDocument({ forening: 'IF Fremad', aar: 2025 });
  d.kontingent = {
    typer: [
      { id: 'S', navn: 'Senior', beloeb: 600, periode: 'aar', konto: '1010' },
      { id: 'J', navn: 'Junior', beloeb: 150, periode: 'kvartal', konto: '1010' },
      { id: 'M', navn: 'Måned', beloeb: 50, periode: 'maaned', konto: '1010' },
    ],
    medlemmer: [],
    betalinger: '',
  };
  if (change) change(d);
  w.D = d;
  w.ver++;
  return w;
}

const M = (nr, navn, type, extra = {}) => ({ nr, navn, email: '', telefon: '', type, start: '', slut: '', sidsteAar: 0, ...extra });
const P = (id, dato, konto, beloeb, tekst = '') => ({ id, bilag: id, dato, konto, modkonto: 'Bank', beloeb, momssats: 0, tekst });
// A link as the year file keeps it: a line of its text.
const L = (post, medlem, perioder = []) => post + ' ' + medlem + (perioder.length ? ' ' + perioder.join(',') : '');

test('periods: keys, first and last days and names of each kind of fee', () => {
  const w = page();
  const cases = [
    ['aar', [['2025', '2025-01-01', '2025-12-31', '2025']]],
    ['halvaar', [['2025-H1', '2025-01-01', '2025-06-30', '1. halvår 2025'], ['2025-H2', '2025-07-01', '2025-12-31', '2. halvår 2025']]],
    ['kvartal', [['2025-K1', '2025-01-01', '2025-03-31', '1. kvartal 2025'], ['2025-K2', '2025-04-01', '2025-06-30', '2. kvartal 2025'],
      ['2025-K3', '2025-07-01', '2025-09-30', '3. kvartal 2025'], ['2025-K4', '2025-10-01', '2025-12-31', '4. kvartal 2025']]],
  ];
  for (const [art, want] of cases) {
    const got = w.ktPerioder(2025, art).map((p) => [p.key, p.fra, p.til, w.ktPeriodeNavn(p.key)]);
    same(got, want, art);
    for (const p of w.ktPerioder(2025, art)) same(w.ktPeriode(p.key), { key: p.key, aar: 2025, fra: p.fra, til: p.til });
  }
  const mdr = w.ktPerioder(2024, 'maaned');
  assert.equal(mdr.length, 12);
  same([mdr[1].key, mdr[1].til, w.ktPeriodeNavn(mdr[1].key)], ['2024-02', '2024-02-29', 'februar 2024']);
  for (const bad of ['2025-K5', '2025-13', '25', 'forrige', '']) assert.equal(w.ktPeriode(bad), null, bad);
});

test('fees: a member owes the periods of the year in which they are a member, due from the day they joined', () => {
  const w = page((d) => {
    d.kontingent.medlemmer = [
      M('1', 'Anna Andersen', 'S'), //                                   the year: 600
      M('2', 'Bo Berg', 'J', { start: '2025-05-10' }), //                K2, K3, K4: 450; K2 due 10.05
      M('3', 'Clara Cold', 'J', { slut: '2025-02-15' }), //              K1 only: 150
      M('4', 'Dan Dam', 'M', { start: '2025-03-15', slut: '2025-06-30' }), // March to June: 4 × 50
      M('5', 'Eva Egholm', 'S', { start: '2026-01-01' }), //             not a member in 2025
      M('6', 'Finn Fisker', 'S', { slut: '2024-12-31' }), //             left before the year
      M('7', 'Gro Gram', ''), //                                         no fee type
    ];
  });
  const at = (dato) => w.ktStatusListe(w.D, dato).map((s) => [s.m.nr, s.kontingent, s.forfaldent, s.mangler]);
  same(at(''), [
    ['1', 600, 600, 600], ['2', 450, 450, 450], ['3', 150, 150, 150], ['4', 200, 200, 200],
    ['5', 0, 0, 0], ['6', 0, 0, 0], ['7', 0, 0, 0],
  ]);
  // On 1 May: Bo's quarter falls due only on the day he joined; Dan's May
  // falls due on its first day (March, April and May: 150).
  same(at('2025-05-01'), [
    ['1', 600, 600, 600], ['2', 450, 0, 0], ['3', 150, 150, 150], ['4', 200, 150, 150],
    ['5', 0, 0, 0], ['6', 0, 0, 0], ['7', 0, 0, 0],
  ]);
  same(at('2025-05-10').map((r) => r[3]), [600, 150, 150, 150, 0, 0, 0]);
  const bo = w.ktStatusListe(w.D, '')[1];
  same(bo.slots.map((s) => [s.key, s.forfald]), [['2025-K2', '2025-05-10'], ['2025-K3', '2025-07-01'], ['2025-K4', '2025-10-01']]);
});

test('payments: several periods, part of one, too much, money paid back, last year\'s debt and credit', () => {
  const w = page((d) => {
    d.kontingent.medlemmer = [
      M('1', 'Anna Andersen', 'S'),
      M('2', 'Bo Berg', 'J'),
      M('3', 'Clara Cold', 'J'),
      M('4', 'Dan Dam', 'S', { sidsteAar: 250 }),
      M('5', 'Eva Egholm', 'J', { sidsteAar: -100 }),
    ];
    d.posteringer = [
      P(1, '2025-01-20', '1010', 700), //   Anna: 700 for the year of 600: 100 too much
      P(2, '2025-02-01', '1010', -100), //  Anna: 100 paid back
      P(3, '2025-01-05', '1010', 300), //   Bo: K1 and K2 in one payment
      P(4, '2025-04-02', '1010', 200), //   Bo: K3 linked, 50 more than it: goes on to K4
      P(5, '2025-02-10', '1010', 100), //   Clara: part of K1
      P(6, '2025-03-01', '1010', 500), //   Dan: last year's 250 first, then 250 of 2025
      P(7, '2025-01-15', '1010', 200), //   Eva: with her credit of 100 pays K1 and K2
    ];
    d.kontingent.betalinger = [
      L(1, '1', ['2025']), L(2, '1'), L(3, '2', ['2025-K1', '2025-K2']), L(4, '2', ['2025-K3']),
      L(5, '3', ['2025-K1']), L(6, '4', ['2024', '2025']), L(7, '5', ['2025-K1']),
    ].join('\n');
  });
  const row = (s) => [s.m.nr, s.kontingent, s.sidste, s.betalt, s.aaretMangler, s.overbetalt, s.slots.map((x) => [x.key, x.betalt])];
  same(w.ktStatusListe(w.D, '').map(row), [
    ['1', 600, 0, 600, 0, 0, [['2025', 600]]],
    ['2', 600, 0, 500, 100, 0, [['2025-K1', 150], ['2025-K2', 150], ['2025-K3', 150], ['2025-K4', 50]]],
    ['3', 600, 0, 100, 500, 0, [['2025-K1', 100], ['2025-K2', 0], ['2025-K3', 0], ['2025-K4', 0]]],
    ['4', 600, 250, 500, 350, 0, [['forrige', 250], ['2025', 250]]],
    ['5', 600, -100, 200, 300, 0, [['2025-K1', 150], ['2025-K2', 150], ['2025-K3', 0], ['2025-K4', 0]]],
  ]);
  // The member list's quick figures for the year are the same as those of
  // the payments spread over the periods.
  const fields = (s) => [s.kontingent, s.sidste, s.betalt, s.aaretMangler, s.overbetalt];
  same(w.ktAarListe(w.D).map(fields), w.ktStatusListe(w.D, '').map(fields));
  // Before the money was paid back, Anna had paid 100 too much.
  const anna = w.ktStatusListe(w.D, '2025-01-31')[0];
  same([anna.betalt, anna.mangler, anna.overbetalt], [700, 0, 100]);
  // On 15 August Bo owes nothing that has fallen due (K4 is paid in part, but
  // falls due in October); Clara owes the rest of K1, K2 and K3.
  const aug = w.ktStatusListe(w.D, '2025-08-15');
  same(aug.map((s) => s.mangler), [0, 0, 350, 350, 150]);
  // What Clara's next payment would cover: 350 the rest of K1 (50), K2 and
  // K3; 350,01 reaches into K4. Dan's first pays last year's year.
  const ctx = w.ktKontekst(w.D);
  same(w.ktForeslaaPerioder(ctx, w.D.kontingent.medlemmer[2], 350), ['2025-K1', '2025-K2', '2025-K3']);
  same(w.ktForeslaaPerioder(ctx, w.D.kontingent.medlemmer[2], 350.01), ['2025-K1', '2025-K2', '2025-K3', '2025-K4']);
  same(w.ktForeslaaPerioder(ctx, w.D.kontingent.medlemmer[0], 100), []);
  same(w.ktForeslaaPerioder(ctx, w.D.kontingent.medlemmer[3], 100), ['2025']);
  same(w.ktForeslaaPerioder(ctx, w.D.kontingent.medlemmer[3], 100, [], 6), ['2024']);
});

test('the ledger against the books: a fee posting linked to no member, a link to a posting gone and one off the fee accounts', () => {
  const w = page((d) => {
    d.kontingent.medlemmer = [M('1', 'Anna Andersen', 'S'), M('2', 'Bo Berg', 'J')];
    d.posteringer = [
      P(1, '2025-01-20', '1010', 600), //  Anna, Q1
      P(2, '2025-02-03', '1010', 150), //  Bo, Q1
      P(3, '2025-05-01', '1010', 300), //  linked to no member: Q2
      P(4, '2025-08-01', '1090', 150), //  Bo, but booked on Øvrige indtægter: Q3
      P(5, '2025-08-02', '4010', 900), //  no fee at all
    ];
    // Links as a list of objects, as a document from elsewhere may hold them.
    d.kontingent.betalinger = [[1, '1', ['2025']], [2, '2', ['2025-K1']], [4, '2', ['2025-K2']], [99, '2', ['2025-K3']]]
      .map(([post, medlem, perioder]) => ({ post, medlem, perioder }));
  });
  const a = w.ktAfstemning(w.D);
  same(a.rows.map((r) => [r.per, r.bog, r.led, r.forskel]), [
    ['aar', 1050, 900, 150], ['q1', 750, 750, 0], ['q2', 300, 0, 300], ['q3', 0, 150, -150], ['q4', 0, 0, 0],
  ]);
  assert.equal(a.stemmer, false);
  same(a.ulinkede.map((r) => r.p.id), [3]);
  same(a.doede.map((l) => l.post), [99]);
  same(a.fremmede.map((l) => l.post), [4]);

  // Linking the lone posting, moving Bo's payment onto the fee account and
  // undoing the link to the posting that is gone: the two agree.
  w.ktSaetLink(w.D, 3, '1', []);
  w.D.posteringer[3].konto = '1010';
  w.ktSaetLink(w.D, 99, '', []);
  w.ver++;
  const b = w.ktAfstemning(w.D);
  same(b.rows.map((r) => r.forskel), [0, 0, 0, 0, 0]);
  assert.equal(b.stemmer, true);
  same([b.aar.bog, b.aar.led], [1200, 1200]);
});

test('a bank text names a member by number or by every word of the name', () => {
  const w = page((d) => {
    d.kontingent.medlemmer = [
      M('12', 'Jens Hansen', 'S'), M('13', 'Jens Peter Hansen', 'S'), M('14', 'Mette Hansen', 'S'),
      M('15', 'Søren Ærø', 'J'), M('16', 'Ib', 'S'), M('17', 'Ole Berg', 'S'), M('18', 'Ole Berg', 'J'),
    ];
  });
  const ctx = w.ktKontekst(w.D);
  const cases = [
    ['MobilePay Jens Hansen', '12', 'navn'],
    ['Overførsel Jens Peter Hansen kontingent', '13', 'navn'], // the longer name that fits wins
    ['MOBILEPAY SØREN ÆRØ 12.03', '15', 'navn'],
    ['Kontingent medlemsnr. 14', '14', 'nummer'],
    ['Medlem nr 0012 betaling', '12', 'nummer'],
    ['Hansen', null], //                                   one word of a name is not enough
    ['Jens', null],
    ['Ib betaler', null], //                               a name of one word is never matched
    ['Ole Berg', null], //                                 two members fit as well
    ['Kontingent 2025 Jensen', null],
    ['Kontingent medlemsnr. 99', null],
  ];
  for (const [text, nr, kilde] of cases) {
    const f = w.ktFindMedlem(ctx, text);
    same(f ? [f.m.nr, f.kilde] : null, nr ? [nr, kilde] : null, text);
  }
});

test('an import links confirmed members to their payments and remembers their texts', () => {
  const w = page((d) => {
    d.kontingent.medlemmer = [M('1', 'Jens Hansen', 'J'), M('2', 'Mette Hansen', 'S')];
    d.kontingent.husk = { 'mobilepay mette': '2' };
  });
  const tbl = [
    ['Dato', 'Tekst', 'Beløb'],
    ['10.01.2025', 'MobilePay Jens Hansen', '150,00'],
    ['12.02.2025', 'MobilePay Jens Hansen', '300,00'],
    ['15.02.2025', 'MobilePay Mette', '600,00'],
    ['20.02.2025', 'Jens Hansen retur', '-150,00'],
  ];
  const imp = { rows: tbl, file: 'bank.csv', map: w.detectMapping(tbl), lik: 'Bank', filter: 'alle' };
  w.buildImportLines(imp);
  same(imp.lines.map((l) => (l.kt ? [l.kt.medlem, l.kt.ok, w.ktImportTekst(l.kt)] : null)), [
    ['1', false, 'Kontingent · Jens Hansen · 1. kvartal 2025'],
    // The second payment of the file goes on from where the first ended.
    ['1', false, 'Kontingent · Jens Hansen · 2. kvartal 2025, 3. kvartal 2025'],
    ['2', true, 'Kontingent · Mette Hansen · 2025'],
    null, // money out is no fee
  ]);
  // Jens's first line confirmed with one click, his second left unconfirmed.
  imp.lines[0].kt.ok = true;
  imp.lines[0].kt.valgt = true;
  imp.lines[3].on = false;
  w.bookImport(imp);
  assert.equal(w.D.kontingent.betalinger, '1 1 2025-K1\n3 2 2025');
  same(w.D.kontingent.husk, { 'mobilepay mette': '2', 'mobilepay jens hansen': '1' });
  const rec = w.aendringPoster(w.D).map((e) => [e[1], e[2], e[4]]);
  same(rec.at(-1), ['kontingentLink', [1, 3], { medlem: ['1', '2'], perioder: [['2025-K1'], ['2025']] }]);

  // The next statement knows Jens's text, and his first quarter is paid.
  w.ver++;
  const again = { rows: [tbl[0], ['01.04.2025', 'MobilePay Jens Hansen', '150,00']], file: 'b.csv', lik: 'Bank', filter: 'alle' };
  again.map = w.detectMapping(again.rows);
  w.buildImportLines(again);
  same(again.lines[0].kt, { medlem: '1', navn: 'Jens Hansen', perioder: ['2025-K2'], ok: true, kilde: 'husket', valgt: false });
});

test('the next year carries the types and members with what they still owed, and no payments', () => {
  const w = page((d) => {
    d.kontingent.medlemmer = [
      M('1', 'Anna Andersen', 'S'), //                                   paid 700: 100 to her credit
      M('2', 'Bo Berg', 'J', { sidsteAar: 50 }), //                        paid 300 of 650
      M('3', 'Clara Cold', 'J', { slut: '2025-06-30' }), //              left, paid K1 and K2: nothing owed
      M('4', 'Dan Dam', 'J', { slut: '2025-03-31' }), //                 left owing K1
    ];
    d.posteringer = [P(1, '2025-01-20', '1010', 700), P(2, '2025-02-01', '1010', 300), P(3, '2025-02-02', '1010', 300)];
    d.kontingent.betalinger = [L(1, '1', ['2025']), L(2, '2'), L(3, '3')].join('\n');
    d.kontingent.husk = { 'mobilepay bo berg': '2' };
  });
  const nd = w.newYearDoc(w.D);
  assert.equal(nd.settings.aar, 2026);
  same(nd.kontingent.typer, plain(w.D.kontingent.typer));
  assert.equal(nd.kontingent.betalinger, '');
  same(nd.kontingent.husk, { 'mobilepay bo berg': '2' });
  same(nd.kontingent.medlemmer.map((m) => [m.nr, m.sidsteAar]), [['1', -100], ['2', 350], ['4', 150]]);
  assert.equal(w.ktLinks(w.D).length, 3, 'the old year keeps its own');

  // In the new year, Bo's 350 falls due on 1 January and a payment for 2025 pays it.
  const w2 = page((d) => {
    d.settings.aar = 2026;
    d.kontingent = nd.kontingent;
    d.posteringer = [P(1, '2026-01-10', '1010', 350), P(2, '2026-01-11', '1010', 100)];
    d.kontingent.betalinger = [L(1, '2', ['2025']), L(2, '1', ['2026'])].join('\n');
  });
  const st = w2.ktStatusListe(w2.D, '2026-01-31');
  same(st.map((s) => [s.m.nr, s.mangler]), [['1', 400], ['2', 150], ['4', 150]]);
});

test('the record names members by number and the fields that changed, never their values', () => {
  const w = page();
  for (const f of ['bilag.js', 'faktura_model.js', 'aendringer.js']) {
    require('node:vm').runInContext(require('node:fs').readFileSync(require('node:path').join(WEB, f), 'utf8'), w, { filename: f });
  }
  w.aendringUr = () => 1735725600000;
  const v = { nr: '', navn: ' Jens  Hansen ', email: 'jens@example.dk', telefon: '12345678', type: 'S', start: '01.02.2025', slut: '', sidsteAar: '' };
  same(w.ktLaesMedlem(w.D, v, null), { fejl: 'Skriv et medlemsnummer.', felt: 'nr' });
  v.nr = w.ktNytNr(w.D);
  const r = w.ktLaesMedlem(w.D, v, null);
  same(r.m, { nr: '1', navn: 'Jens Hansen', email: 'jens@example.dk', telefon: '12345678', type: 'S', start: '2025-02-01', slut: '', sidsteAar: 0 });
  const m = w.ktGemMedlem(w.D, null, r.m);
  const bad = [
    [{ ...v, nr: '1' }, null, 'Medlemsnummer 1 er allerede brugt.'],
    [{ ...v, nr: '2 3' }, null, 'Et medlemsnummer kan ikke have mellemrum eller komma, fx 123 eller A-12.'],
    [{ ...v, nr: '2', navn: ' ' }, null, 'Skriv medlemmets navn.'],
    [{ ...v, nr: '2', start: '31.02.2025' }, null, 'Datoen 31.02.2025 findes ikke i kalenderen.'],
    [{ ...v, nr: '2', slut: '01.01.2025' }, null, 'Udmeldt kan ikke ligge før indmeldt.'],
    [{ ...v, nr: '2', sidsteAar: '1,2,3' }, null, 'Skriv beløbet fra sidste år, fx 250,00.'],
    [{ ...v, nr: '2', type: 'X' }, null, 'Vælg en kontingenttype fra listen.'],
  ];
  for (const [val, gammel, fejl] of bad) assert.equal(w.ktLaesMedlem(w.D, val, gammel).fejl, fejl);

  w.ktGemMedlem(w.D, m, w.ktLaesMedlem(w.D, { ...v, nr: '1', email: 'jh@example.dk', telefon: '' }, m).m);
  w.ktSaetLink(w.D, 7, '1', ['2025']);
  w.D.kontingent.husk = { 'mobilepay jens hansen': '1', 'overførsel ib': '9' };
  w.ktFjernMedlem(w.D, m);
  same(w.D.kontingent.husk, { 'overførsel ib': '9' }, 'the texts remembered for the member go with it');
  w.ktSaetLink(w.D, 7, '', []);
  const t = w.ktGemType(w.D, { id: 'S', navn: 'Senior', beloeb: 650, periode: 'aar', konto: '1010' });
  assert.equal(t.beloeb, 650);
  same(w.aendringPoster(w.D).map((e) => e.slice(1)), [
    ['medlemNy', null, null, { medlem: '1' }],
    ['medlemRet', null, null, { medlem: '1', felter: ['email', 'telefon'] }],
    ['kontingentLink', 7, null, { medlem: '1', perioder: ['2025'] }],
    ['medlemSlet', null, { medlem: '1' }],
    ['kontingentLinkFjern', 7, { medlem: '1' }],
    ['kontingentType', null, { beloeb: 600, id: 'S' }, { beloeb: 650, id: 'S' }],
  ]);
  assert.doesNotMatch(w.D.aendringer, /Jens|Hansen|example|12345678/);
  // As the list "Ændringer" and its file read them.
  same(w.aendringCsvRows(w.D).slice(1).map((r) => [r[1], r[6]]), [
    ['Medlem oprettet', 'Medlem 1'],
    ['Medlem ændret', 'Medlem 1 · E-mail, Telefon'],
    ['Kontingent knyttet til medlem', 'Medlem 1 · 2025'],
    ['Medlem fjernet', 'Medlem 1'],
    ['Kontingent løsnet fra medlem', 'Medlem 1'],
    ['Kontingenttype ændret', 'Senior · Beløb: 600,00 → 650,00'],
  ]);
  same(w.D.kontingent.medlemmer, []);
  // A removed member's number is not given again.
  w.ktKnytMange(w.D, [{ post: 8, medlem: '5', perioder: [] }]);
  assert.equal(w.ktNytNr(w.D), '6');
});

test('the files: the auditor\'s rows, the list of what is missing and the reminder to copy', () => {
  const w = page((d) => {
    d.settings.fakturaInfo = { reg: '1234', konto: '0012345678', mobilepay: '98765' };
    d.kontingent.medlemmer = [
      M('1', 'Anna Andersen', 'S', { email: 'anna@example.dk' }),
      M('2', 'Bo Berg', 'J', { telefon: '22 33 44 55', sidsteAar: 150 }),
      M('3', 'Clara Cold', 'J'),
    ];
    d.posteringer = [P(1, '2025-01-20', '1010', 700), P(4, '2025-02-01', '1010', 300), P(7, '2025-02-03', '1010', 600)];
    d.kontingent.betalinger = [L(1, '1', ['2025']), L(4, '2', ['2024', '2025-K1']), L(7, '3', ['2025-K1', '2025-K2', '2025-K3', '2025-K4'])].join('\n');
  });
  same(w.ktCsvRaekker(w.D), [
    ['Medlemsnr', 'Navn', 'Kontingenttype', 'Fra sidste år', 'Kontingent', 'Skyldig i alt', 'Betalt', 'Udestående', 'Bilag'],
    ['1', 'Anna Andersen', 'Senior', 0, 600, 600, 700, -100, '1'],
    ['2', 'Bo Berg', 'Junior', 150, 600, 750, 300, 450, '4'],
    ['3', 'Clara Cold', 'Junior', 0, 600, 600, 600, 0, '7'],
  ]);
  const mangler = w.ktMangler(w.D, '2025-04-15');
  same(w.ktManglerRaekker(mangler), [
    ['Medlemsnr', 'Navn', 'E-mail', 'Telefon', 'Kontingenttype', 'Mangler', 'Perioder'],
    ['2', 'Bo Berg', '', '22 33 44 55', 'Junior', 150, '2. kvartal 2025, 3. kvartal 2025, 4. kvartal 2025'],
  ]);
  assert.equal(w.ktRykkerTekst(w.D, mangler[0]), [
    'Kære Bo Berg',
    '',
    'Vi kan ikke se, at vi har modtaget hele dit kontingent til IF Fremad. Der mangler 150,00 kr. for 2. kvartal 2025, 3. kvartal 2025, 4. kvartal 2025.',
    '',
    'Du kan betale med bankoverførsel til reg.nr. 1234, kontonr. 0012345678 eller med MobilePay til 98765. Skriv venligst dit medlemsnummer 2 ved betalingen.',
    '',
    'Har du betalt inden for de seneste dage, kan du se bort fra denne besked.',
    '',
    'Venlig hilsen',
    'IF Fremad',
  ].join('\n'));
  same(w.ktMedlemData(w.D, w.D.kontingent.medlemmer[1]).slice(-2), [
    ['Bilag', 'Dato', 'Beløb', 'Perioder'], ['4', '01.02.2025', 300, '2024, 1. kvartal 2025'],
  ]);
});

test('a member list read from a file: columns found and remembered, new, changed, unchanged and faulty rows', () => {
  const w = page((d) => {
    d.kontingent.medlemmer = [M('7', 'Karen Krog', 'S', { email: 'karen@example.dk' }), M('8', 'Lars Lund', 'J')];
  });
  const tbl = [
    ['Medlemsliste IF Fremad', '', '', '', '', ''],
    ['Medlemsnr.', 'Fornavn', 'Efternavn', 'E-mail', 'Medlemstype', 'Indmeldt'],
    ['7', 'Karen', 'Krog', 'karen@krog.dk', 'Senior', '01-03-2025'],
    ['8', 'Lars', 'Lund', '', 'junior', ''],
    ['', 'Mads', 'Mørk', 'mads@example.dk', 'Familie', '2025-02-01'],
    ['9', '', '', 'ingen@example.dk', 'Senior', ''],
    ['', '', '', '', '', ''],
    ['8', 'Lars', 'Lund', '', 'Junior', ''],
  ];
  const map = w.ktKolonner(tbl);
  same(map, { hdr: 1, nr: 0, navn: -1, fornavn: 1, efternavn: 2, email: 3, telefon: -1, type: 4, start: 5, slut: -1 });
  const lines = w.ktLaesListe(w.D, tbl, map, 'J');
  same(lines.map((l) => [l.i, l.status, l.v.nr, l.felter && l.felter.length ? l.felter : l.fejl || '']), [
    [0, 'ret', '7', ['email', 'start']],
    [1, 'ens', '8', ''],
    // No number: the next one free in the year and the file; an unknown type: the one chosen.
    [2, 'ny', '10', ''],
    [3, 'fejl', '9', 'Skriv medlemmets navn.'],
    [5, 'fejl', '8', 'Medlemsnummer 8 står to gange i filen.'],
  ]);
  assert.equal(lines[2].ny.type, 'J');
  const r = w.ktIndlaesListe(w.D, tbl, map, lines, 'medlemmer.csv');
  same(r, { ny: 1, ret: 1 });
  same(w.D.kontingent.medlemmer.map((m) => [m.nr, m.navn, m.email, m.start]), [
    ['7', 'Karen Krog', 'karen@krog.dk', '2025-03-01'], ['8', 'Lars Lund', '', ''], ['10', 'Mads Mørk', 'mads@example.dk', '2025-02-01'],
  ]);
  // A new member is stored without its empty fields.
  same(w.D.kontingent.medlemmer[2], { nr: '10', navn: 'Mads Mørk', email: 'mads@example.dk', type: 'J', start: '2025-02-01' });
  // The next file names its columns otherwise; the remembered headers win.
  const renamed = [['Nummer', 'Navn', 'Kontakt', 'Mobil', 'Medlemstype', 'Indmeldt'], ['10', 'Nina Nord', 'x', '', '', '']];
  assert.equal(w.ktKolonner(renamed, w.D.kontingent.kolonner).type, 4);
  same(w.D.kontingent.kolonner, { nr: 'Medlemsnr.', fornavn: 'Fornavn', efternavn: 'Efternavn', email: 'E-mail', type: 'Medlemstype', start: 'Indmeldt' });
});
