// The receipt reader on recognised lines: amounts, dates, total, VAT, shop
// name and the account suggestion, with the standard chart of accounts.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

const w = loadWeb(['model.js', 'bilag.js']);
const { Bilag } = w;
const konti = () => JSON.parse(JSON.stringify(w.newDocument({ forening: 'Test', aar: 2024 }).konti));
const plain = (v) => JSON.parse(JSON.stringify(v));

test('amounts: Danish and plain forms, groups, signs, and what is no amount', () => {
  const cases = [
    ['1.234,56', [1234.56]],
    ['1 234,56', [1234.56]],
    ['1234.56', [1234.56]],
    ['12,50', [12.5]],
    ['-45,00', [-45]],
    ['1.000', []],
    ['12,5', []],
    ['12,505', []],
    ['Antal 2 125,00', [2125]],
    ['1.234.567,89 og 3,00', [1234567.89, 3]],
    ['Mælk 2 x 12,95 25,90', [12.95, 25.9]],
    ['Varenr 5701234567890', []],
    ['kl. 14.30', [14.3]], // the rule cannot tell a time from a price; the total rule has to
    [',50 .50 1,23,45', [1.23]],
    [null, []],
  ];
  for (const [line, want] of cases) assert.deepEqual(plain(Bilag.amounts(line)), want, String(line));
});

test('dates: forms, two-digit years, month names, and the accounting year first', () => {
  const cases = [
    [['05.03.24'], 2024, '2024-03-05'],
    [['05.03.2024'], 2024, '2024-03-05'],
    [['5/3-2024'], 2024, '2024-03-05'],
    [['5/3-24 14:02'], 2024, '2024-03-05'],
    [['2024-3-5'], 2024, '2024-03-05'],
    [['Dato: 5. marts'], 2024, '2024-03-05'],
    [['17 DEC 2023'], 2024, '2023-12-17'],
    [['1.maj'], 2023, '2023-05-01'],
    [['31.02.2024'], 2024, '2024-02-31'],
    [['13.13.2024'], 2024, ''],
    [['01.01.1999'], 2024, ''],
    [['Udløb 01.01.2025', 'Dato 05.03.2024'], 2024, '2024-03-05'],
    [['Udløb 01.01.2025', 'Dato 05.03.2023'], 2024, '2025-01-01'],
    // In one line the ISO form is taken before the day-first form.
    [['12.06.2024 2024-06-11'], 2023, '2024-06-11'],
    [['Ingen dato her', '123456'], 2024, ''],
    [[], 2024, ''],
  ];
  for (const [lines, year, want] of cases) assert.equal(Bilag.findDate(lines, year), want, lines.join(' / '));
});

test('total: strong words beat payment words, excluded lines, the next line, and the fallbacks', () => {
  const cases = [
    [['Total 245,00', 'Dankort 300,00', 'Moms 49,00'], 245],
    [['I ALT', '1.250,00'], 1250],
    [['Subtotal 100,00', 'Total 120,00'], 120],
    [['Kaffe 20,00', 'Kage 35,00', 'Dankort 55,00', 'Byttepenge 45,00'], 55],
    [['Brød 12,00', 'Ost 48,50'], 48.5], // no total word: the largest amount
    [['-45,00'], 45],
    [['Kortnr 1234 5678 9012 3456 00,00', 'Beløb 10.000.000,00'], 0], // too large: skipped, not the total
    [['Rabat -20,00', 'At betale 0,00', 'Kaffe 25,00'], 0], // a found 0 stops the search
    [['I alt'], null],
    [['Intet beløb her'], null],
    [null, null],
    [['Beløb', '12.000.000,00'], 12000000], // the next line's amounts are not limited
    [['Betalt med MobilePay 89,00', 'Heraf moms 17,80'], 89],
    [['TOTALT DKK 1.234,50', 'Visa 2.000,00'], 1234.5],
  ];
  for (const [lines, want] of cases) assert.equal(Bilag.findTotal(lines), want, JSON.stringify(lines));
});

test('parse: VAT, shop name and every part independently', () => {
  const cases = [
    [['Total 245,00', 'Moms 49,00'], { moms: 49 }],
    [['Beløb ekskl. moms 80,00', 'Moms 25% 20,00'], { moms: 20 }],
    [['MOMS 25% AF 100,00 = 20,00', 'heraf moms 99,00'], { moms: 20 }],
    [['Momsnr 12345678', 'I alt 10,00'], { moms: null }],
    [['Uden moms 10,00'], { moms: null }],
    [['Moms -5,00'], { moms: 5 }],
    [['****** NETTO ******', 'Total 12,00'], { tekst: 'NETTO' }],
    [['Kvittering', '12345 Byen', 'Bager Jensen'], { tekst: 'Bager Jensen' }],
    [['www.shop.dk', 'info@shop.dk', 'CVR 12345678', 'Tlf 12 34 56 78', 'Velkommen', 'A1', 'Købmand Hansen'], { tekst: 'Købmand Hansen' }],
    [['Salon    ##   Lykke'], { tekst: 'Salon Lykke' }],
    [['Bonbonniere'], { tekst: 'Bonbonniere' }], // bon only as a word's end
    [['Bon-nr 17', 'Kiosken'], { tekst: 'Kiosken' }],
    [['Dagens bon', 'Kiosken'], { tekst: 'Kiosken' }],
    [['1', '2', '3', '4', '5', '6', '7', '8', 'Butik ni'], { tekst: '' }],
    [['Ærø   Købmandshandel og Isenkræmmer Butikken ApS'], { tekst: 'Ærø Købmandshandel og Isenkræmmer Buti' }], // cut at 40, then blanks made one
  ];
  for (const [lines, want] of cases) {
    const r = Bilag.parse(lines, { year: 2024 });
    for (const k of Object.keys(want)) assert.equal(r[k], want[k], k + ' of ' + JSON.stringify(lines));
  }
  // Nothing found: every part empty or null, and no crash on odd input.
  for (const lines of [undefined, null, [], ['', '   ', null], 'ikke en liste']) {
    const r = plain(Bilag.parse(lines, { year: 2024 }));
    assert.equal(r.dato, '');
    assert.equal(r.beloeb, null);
    assert.equal(r.moms, null);
    assert.equal(r.konto, null);
    assert.equal(r.tekst, '');
  }
  assert.deepEqual(plain(Bilag.parse(['  Netto  ', '', 'Dato 05.03.2024', 'I alt 1.234,50', 'Moms 246,90'], {
    year: 2024, konti: konti(),
  })), {
    dato: '2024-03-05', beloeb: 1234.5, moms: 246.9, tekst: 'Netto',
    konto: { nr: '2010', why: 'gættet ud fra bilagets tekst' },
  });
});

test('account guessed from the kind of shop, with the standard chart', () => {
  const k = konti();
  const cases = [
    ['REMA 1000\nMælk 12,95', '2010'],
    ['Løvbjerg Supermarked', '2010'],
    ['Circle K Ringsted\nDiesel 45,2 l', '4100'],
    ['Låsesmeden\nNøgle 3 stk', '4040'],
    ['Bauhaus Roskilde', '4040'],
    ['Telia Danmark\nAbonnement', '4080'],
    ['Adobe licens', '4090'],
    ['Microsoft 365', '2010'], // 365 is a grocery chain, and that hint comes first
    ['PostNord porto', '4070'],
    ['IKEA Taastrup\nStole 4 stk', '4060'],
    ['Sæbe og klude', '4050'],
    ['Tryg Forsikring', '4030'],
    ['Fjernvarme Fyn', '4020'],
    ['Husleje marts', '4010'],
    ['Revisor Hansen', '4130'],
    ['Interflora buket', '4120'],
    ['Danske Bank gebyr', '4610'],
    ['Ukendt butik', null],
  ];
  for (const [s, want] of cases) {
    const r = Bilag.suggestAccount(s, '', k, []);
    assert.equal(r && r.nr, want, s);
    if (r) assert.equal(r.why, 'gættet ud fra bilagets tekst');
  }
  // Only expense accounts outside "BAL": a chart where the only fitting names
  // are an income and a balance account gets no guess.
  const odd = [
    { nr: '1', navn: 'Kørsel indtægt', gruppe: 'OMS', type: 'Indtægt' },
    { nr: '2', navn: 'Kørsel mellemregning', gruppe: 'BAL', type: 'Udgift' },
  ];
  assert.equal(Bilag.suggestAccount('Shell', '', odd, []), null);
  // A matching hint without a fitting account hands on to the next matching hint.
  const noShop = k.filter((a) => a.nr !== '2010' && a.nr !== '2020');
  assert.equal(Bilag.suggestAccount('Netto\nbatteri', '', noShop, []).nr, '4060');
  // The bank import's call: no vendor, no postings, and odd lists are no crash.
  assert.equal(Bilag.suggestAccount('Shell', '', null, null), null);
  assert.equal(Bilag.suggestAccount(null, null, k, undefined), null);
});

test('account learned from earlier postings with the same shop, before any guess', () => {
  const k = konti();
  const P = (konto, tekst) => ({ konto, tekst });
  // Netto would be guessed as 2010; the association books it on 2020.
  assert.deepEqual(plain(Bilag.suggestAccount('NETTO\nTotal 10,00', 'NETTO', k, [P('2020', 'Netto sommerfest'), P('2010', 'Kaffe')])),
    { nr: '2020', why: 'brugt før med samme tekst' });
  const cases = [
    // Every occurrence counts.
    [[P('4040', 'Jensen Jensen'), P('4050', 'Jensen'), P('4050', 'vask')], 'Jensen', '4040'],
    // Ties: plain numbers by value first, whatever the order of the postings.
    [[P('4050', 'Jensen'), P('4040', 'Jensen')], 'Jensen', '4040'],
    [[P('x7', 'Jensen'), P('4050', 'Jensen')], 'Jensen', '4050'],
    [[P('0407', 'Jensen'), P('4050', 'Jensen')], 'Jensen', '4050'],
    // Words shorter than three letters do not count: El is guessed, not learned.
    [[P('4040', 'El og vvs')], 'El', '4020'],
    // The winner is no longer in the chart: no runner-up, straight to the guess.
    [[P('7777', 'Shell Shell'), P('4040', 'Shell')], 'Shell', '4100'],
  ];
  for (const [ps, vendor, want] of cases) {
    const r = Bilag.suggestAccount(vendor, vendor, [...k, { nr: 'x7', navn: 'X', gruppe: 'KKO', type: 'Udgift' },
      { nr: '0407', navn: 'Y', gruppe: 'KKO', type: 'Udgift' }], ps);
    assert.equal(r && r.nr, want, JSON.stringify(ps));
  }
  assert.equal(Bilag.suggestAccount('Shell', 'Shell', k, [P('7777', 'Shell')]).why, 'gættet ud fra bilagets tekst');
});

test('loads where there is no window, also through require', () => {
  const viaRequire = require('../../web/bilag.js');
  assert.equal(viaRequire.findTotal(['I alt 5,00']), 5);
  assert.equal(typeof w.Bilag.parse, 'function');
});

// Photos of receipts made by tests/fixtures/kvitteringer/make.js, read by
// tesseract with Danish as the host runs it, then by the reader.
test('receipt photos through real text recognition give date, total, VAT and account', async () => {
  const { execFile } = require('node:child_process');
  const { promisify } = require('node:util');
  const fs = require('node:fs');
  const path = require('node:path');
  const dir = path.join(__dirname, '..', 'fixtures', 'kvitteringer');
  const facit = JSON.parse(fs.readFileSync(path.join(dir, 'facit.json'), 'utf8'));
  const accounts = { 'netto.jpg': '2010', 'circlek.jpg': '4100', 'laasesmed.jpg': '4040' };
  for (const [name, want] of Object.entries(facit)) {
    const { stdout } = await promisify(execFile)('tesseract', [path.join(dir, name), 'stdout', '-l', 'dan']);
    const r = Bilag.parse(stdout.split('\n'), { year: 2024, konti: konti() });
    assert.deepEqual({ dato: r.dato, beloeb: r.beloeb, moms: r.moms, konto: r.konto && r.konto.nr },
      { dato: want.dato, beloeb: want.beloeb, moms: want.moms, konto: accounts[name] }, name + ':\n' + stdout);
  }
});
