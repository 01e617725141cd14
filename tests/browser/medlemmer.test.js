// Members and their fees as a treasurer keeps them, against the real host: a
// member list read from a file, a payment linked in the journal and one from
// the bank import, "Mangler at betale" read back from its print, and the next
// year carrying the members.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const {
  browserSuite, readYear, waitYear, expectEqual, expectText, expectValue, expectVisible, expectDialog, goTo, toastMark, expectToast,
  waitToastText, waitSaved,
} = require('../lib/harness.js');
const { loadWeb, aendringerAf } = require('../lib/web.js');

const model = loadWeb(['model.js']);
const FIX = path.join(__dirname, '..', 'fixtures', 'medlemmer');

const TYPER = [
  { id: 'S', navn: 'Senior', beloeb: 600, periode: 'aar', konto: '1010' },
  { id: 'J', navn: 'Junior', beloeb: 150, periode: 'kvartal', konto: '1010' },
  { id: 'P', navn: 'Passiv', beloeb: 100, periode: 'aar', konto: '1010' },
];
const M = (nr, navn, type, extra = {}) => ({ nr, navn, email: '', telefon: '', type, start: '', slut: '', sidsteAar: 0, ...extra });
const P = (id, dato, konto, beloeb, tekst) => ({ id, bilag: id, dato, konto, modkonto: 'Bank', beloeb, momssats: 0, tekst });

// IF Fremad's 2025 with the fee types, and (when given) members, postings
// and links (the year file's text: a line "<posting id> <member> <periods>").
function year({ medlemmer = [], posteringer = [], betalinger = '' } = {}) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'IF Fremad', aar: 2025, bank: '10.000' })));
  d.settings.fakturaInfo = { reg: '1234', konto: '0012345678', mobilepay: '98765' };
  d.kontingent = { typer: TYPER, medlemmer, betalinger };
  d.posteringer = posteringer;
  return d;
}

const FIRE = [
  M('101', 'Jens Hansen', 'S', { email: 'jens@example.dk', start: '2019-01-01' }),
  M('102', 'Søren Ærø', 'J', { start: '2025-05-15' }),
  M('103', 'Åse Østergård', 'S'),
  M('104', 'Mette Hansen', 'P'),
];

const ui = browserSuite();

// The member list as shown: number, name, type, membership, fee, paid, outstanding, status.
const medlemsliste = (page) => page.$$eval('#medBody tr[data-m]', (trs) => trs.map((tr) => {
  const c = [...tr.cells].map((td) => td.textContent);
  return [c[0], c[1], c[2], c[3], c[4], c[6], c[7], c[8]];
}));

async function toastOf(page, action, expected) {
  const mark = await toastMark(page);
  await action();
  await expectToast(page, mark, expected);
}

test('a member list read from a CSV file, and a month later from a workbook', async () => {
  const { host, page } = await ui.open({ years: { 2025: year() } }, '#medlemmer');
  await page.waitForSelector('[data-act="laes"]');
  await page.setInputFiles('#medFil', path.join(FIX, 'medlemsliste.csv'));
  await expectText(page, '.med-laes h2', 'Medlemsliste fra medlemsliste.csv · 6 rækker');
  // The title row above the header is passed; first and last name join.
  await expectValue(page, '[data-laes="hdr"]', '1');
  await expectText(page, '.med-laes-sum', '4 nye · 0 ændres · 0 uændrede · 0 med fejl');
  await toastOf(page, () => page.click('[data-act="laes-ok"]'), '4 nye medlemmer er indlæst');
  await expectEqual(() => medlemsliste(page), [
    ['101', 'Jens Hansen', 'Senior', 'fra 01.01.2019', '600,00', '0,00', '600,00', 'Ikke betalt'],
    // Joined in May: the second, third and fourth quarter.
    ['102', 'Søren Ærø', 'Junior', 'fra 15.05.2025', '450,00', '0,00', '450,00', 'Ikke betalt'],
    ['103', 'Åse Østergård', 'Senior', 'fra 01.09.2020', '600,00', '0,00', '600,00', 'Ikke betalt'],
    ['104', 'Mette Hansen', 'Passiv', 'fra 01.02.2025', '100,00', '0,00', '100,00', 'Ikke betalt'],
  ]);
  let d = await waitYear(host, 2025, (x) => x.kontingent.medlemmer.length === 4);
  assert.deepEqual(d.kontingent.medlemmer[1], { nr: '102', navn: 'Søren Ærø', email: 'soeren@example.dk', type: 'J', start: '2025-05-15' });
  assert.deepEqual(aendringerAf(d).map((e) => [e[1], e[4]]), [['medlemNy', { medlem: ['101', '102', '103', '104'], fil: 'medlemsliste.csv' }]]);

  // The same list from the member system a month later, as a workbook whose
  // header has no title row above it: one e-mail changed, one member more.
  await page.setInputFiles('#medFil', path.join(FIX, 'medlemsliste.xlsx'));
  await expectText(page, '.med-laes-sum', '1 nye · 1 ændres · 3 uændrede · 0 med fejl');
  await toastOf(page, () => page.click('[data-act="laes-ok"]'), '1 nye medlemmer er indlæst, 1 er ændret');
  d = await waitYear(host, 2025, (x) => x.kontingent.medlemmer.length === 5);
  assert.equal(d.kontingent.medlemmer[0].email, 'jens.hansen@example.dk');
  assert.deepEqual(aendringerAf(d).slice(1).map((e) => [e[1], e[4]]), [
    ['medlemRet', { medlem: '101', felter: ['email'] }],
    ['medlemNy', { medlem: ['105'], fil: 'medlemsliste.xlsx' }],
  ]);
  // Personal data stays in the member list: the record names numbers and
  // fields only, and the host's log holds none of it.
  assert.doesNotMatch(d.aendringer, /Hansen|example|Søren/);
  assert.doesNotMatch(fs.readFileSync(path.join(host.dataDir, 'backup', 'log.txt'), 'utf8'), /Hansen|example|S.ren/);
});

test('a payment linked in the journal, moved to another member, its posting deleted, and the member removed', async () => {
  const { host, page } = await ui.open({ years: { 2025: year({ medlemmer: FIRE }) } }, '#bogforing');
  await page.waitForSelector('#bKonto');
  // The member field is there only for a fee account.
  await page.focus('#bKonto');
  await page.keyboard.type('4010');
  await page.keyboard.press('Enter');
  await expectVisible(page, '#bMedlemF', false);
  await page.fill('#bKonto', '');
  await page.focus('#bKonto');
  await page.keyboard.type('1010');
  await page.keyboard.press('Enter');
  await page.fill('#bBeloeb', '600');
  await page.fill('#bTekst', 'MobilePay');
  await expectVisible(page, '#bMedlemF');
  await page.focus('#bMedlem');
  await page.keyboard.type('jens');
  await page.keyboard.press('Enter');
  await expectValue(page, '#bMedlem', '101 · Jens Hansen');
  await expectText(page, '#bMedlemInfo', 'Dækker 2025');
  await toastOf(page, () => page.keyboard.press('Enter'), 'Bogført: bilag 1 · 600,00 kr.');
  let d = await waitYear(host, 2025, (x) => x.kontingent.betalinger !== '');
  assert.equal(d.kontingent.betalinger, '1 101 2025');
  assert.deepEqual(d.posteringer[0], P(1, d.posteringer[0].dato, '1010', 600, 'MobilePay'), 'the posting itself carries no member');

  // Corrected: the payment was Mette's. Her 100 is paid and 500 too much.
  await page.click('#bogTable tr[data-i]');
  await expectValue(page, '#bMedlem', '101 · Jens Hansen');
  await page.fill('#bMedlem', '');
  await page.focus('#bMedlem');
  await page.keyboard.type('104');
  await page.keyboard.press('Enter');
  await expectText(page, '#bMedlemInfo', 'Dækker 2025');
  await toastOf(page, () => page.click('button:text("Gem ændringer")'), 'Bilag 1 er rettet');
  d = await waitYear(host, 2025, (x) => x.kontingent.betalinger === '1 104 2025');
  assert.deepEqual(aendringerAf(d).map((e) => [e[1], e[2], e[3] || null, e[4] || null]), [
    ['ny', 1, null, null],
    ['kontingentLink', 1, null, { medlem: '101', perioder: ['2025'] }],
    ['kontingentLink', 1, { medlem: '101', perioder: ['2025'] }, { medlem: '104', perioder: ['2025'] }],
  ]);
  await goTo(page, '#medlemmer');
  await expectEqual(async () => (await medlemsliste(page)).map((r) => [r[0], r[5], r[6], r[7]]), [
    ['101', '0,00', '600,00', 'Ikke betalt'], ['102', '0,00', '450,00', 'Ikke betalt'], ['103', '0,00', '600,00', 'Ikke betalt'],
    ['104', '600,00', '0,00', 'Overbetalt 500,00'],
  ]);
  assert.equal(await page.locator('.kt-afstem-kort').count(), 0, 'every fee posting is linked, and the two agree');

  // The posting deleted in the journal: its link stays and says so.
  await goTo(page, '#bogforing');
  await page.click('#bogTable tr[data-i]');
  await page.click('[data-act="delete"]');
  await expectDialog(page, 'Slet postering?');
  await toastOf(page, () => page.click('#modal [data-svar="ja"]'), 'Posteringen er slettet');
  await goTo(page, '#medlemmer');
  await expectText(page, '.kt-afstem-kort', /^1 betaling er knyttet til en slettet postering/);
  await page.click('.kt-afstem-kort [data-fane="afstemning"]');
  const dato = d.posteringer[0].dato.split('-').reverse().join('.');
  await expectText(page, '.kt-doede', `Et kontingent er knyttet til en postering, der er slettet: bilag 1 (${dato}), medlem 104 Løsn`);
  await toastOf(page, () => page.click('[data-loesn="1"]'), 'Kontingentet er løsnet fra medlemmet');
  await expectText(page, '.kt-stemmer', /^✓ Medlemslisten stemmer med bogføringen/);

  // Mette asks for her data, and to be removed.
  await page.click('[data-fane="liste"]');
  await page.click('#medBody tr[data-m="3"]');
  await expectDialog(page, 'Medlem 104 · Mette Hansen');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-med-act="data"]')]);
  assert.equal(download.suggestedFilename(), 'Medlem 104 Mette Hansen.csv');
  assert.deepEqual(fs.readFileSync(await download.path(), 'utf8').replace(/^\uFEFF/, '').split('\r\n').slice(0, 3),
    ['Felt;Værdi', 'Medlemsnr;104', 'Navn;Mette Hansen']);
  await page.click('#medBody tr[data-m="3"]');
  await page.click('[data-med-act="fjern"]');
  await expectDialog(page, 'Fjern medlem?');
  await toastOf(page, () => page.click('#modal [data-svar="ja"]'), 'Medlem 104 er fjernet');
  d = await waitYear(host, 2025, (x) => x.kontingent.medlemmer.length === 3);
  assert.deepEqual(aendringerAf(d).slice(3).map((e) => [e[1], e[2], e[1] === 'slet' ? e[3].bilag : e[3]]), [
    ['slet', 1, 1], ['kontingentLinkFjern', 1, { medlem: '104' }], ['medlemSlet', null, { medlem: '104' }],
  ]);
  assert.doesNotMatch(d.aendringer, /Mette/);
  assert.deepEqual(page.kivoErrors, []);
});

test('payments from the bank import: members named by name or number, confirmed with one click, and one linked later', async () => {
  const { host, page } = await ui.open({ years: { 2025: year({ medlemmer: FIRE }) } }, '#import');
  await page.waitForSelector('#impDrop');
  await page.setInputFiles('#impFile', path.join(FIX, 'bank-kontingent.csv'));
  await page.waitForSelector('#impBody');
  const linjer = () => page.$$eval('#impBody tr[data-n]', (trs) => trs.map((tr) => [
    tr.cells[2].firstChild.textContent, tr.querySelector('[data-konto]').value, tr.querySelector('.imp-kt')?.textContent || '',
  ]));
  await expectEqual(linjer, [
    ['MobilePay Jens Hansen', '1010 · Kontingenter', 'Kontingent · Jens Hansen · 2025 Bekræft ✕'],
    ['Overførsel medlemsnr. 103', '1010 · Kontingenter', 'Kontingent · Åse Østergård · 2025 Bekræft ✕'],
    ['Husleje februar', '4010 · Husleje', ''],
    // Søren joined in May: his first quarter is the second.
    ['MobilePay Søren Ærø', '1010 · Kontingenter', 'Kontingent · Søren Ærø · 2. kvartal 2025 Bekræft ✕'],
  ]);
  const row = (text) => page.locator('#impBody tr', { hasText: text });
  await row('Jens Hansen').locator('[data-kt="ok"]').click();
  await row('Søren').locator('[data-kt="ok"]').click();
  await expectText(row('Jens Hansen'), '.imp-kt', 'Kontingent · Jens Hansen · 2025 Bekræftet ✕');
  // Åse's transfer is booked without her: the treasurer will look at it.
  await row('medlemsnr. 103').locator('[data-kt="nej"]').click();
  await expectEqual(async () => (await linjer())[1][2], '');
  await page.click('#impBook');
  await expectDialog(page, 'Bogfør 4 posteringer?');
  await page.click('#modal [data-svar="ja"]');
  await waitToastText(page, '4 posteringer er bogført');
  let d = await waitYear(host, 2025, (x) => x.posteringer.length === 4 && x.kontingent.betalinger !== '');
  assert.equal(d.kontingent.betalinger, '1 101 2025\n4 102 2025-K2');
  assert.deepEqual(d.kontingent.husk, { 'mobilepay jens hansen': '101', 'mobilepay søren ærø': '102' });

  // The overview shows the difference in red and the posting linked to no member.
  await goTo(page, '#overblik');
  await expectText(page, '#obKontingent .kt-forskel', '300,00 kr.');
  await expectEqual(() => page.$$eval('#obKontingent .kt-ulinkede tbody tr', (trs) => trs.map((tr) => tr.textContent)),
    ['203.02.2025Overførsel medlemsnr. 103300,00']);
  // Linked under Medlemmer, the two agree.
  await page.click('#obKontingent [data-kt-afstem]');
  await page.waitForSelector('[data-knyt="2"]');
  await page.click('[data-knyt="2"]');
  await expectDialog(page, 'Knyt bilag 2 til et medlem');
  await page.focus('#medKnytM');
  await page.keyboard.type('åse');
  await page.keyboard.press('Enter');
  await expectEqual(() => page.$$eval('#medKnytP input[data-periode]', (els) => els.map((e) => [e.dataset.periode, e.checked])), [['2025', true]]);
  await toastOf(page, () => page.click('#modal [data-svar="ja"]'), 'Bilag 2 er knyttet til medlem 103');
  await expectText(page, '.kt-stemmer', '✓ Medlemslisten stemmer med bogføringen: alle kontingentposteringer er knyttet til et medlem.');
  await expectEqual(() => page.$$eval('.med-afstem-tbl tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent))), [
    ['Hele året', '975,00', '975,00', '0,00'], ['1. kvartal', '900,00', '900,00', '0,00'], ['2. kvartal', '75,00', '75,00', '0,00'],
    ['3. kvartal', '0,00', '0,00', '0,00'], ['4. kvartal', '0,00', '0,00', '0,00'],
  ]);
  d = await waitYear(host, 2025, (x) => x.kontingent.betalinger.split('\n').length === 3);
  assert.equal(d.kontingent.betalinger, '1 101 2025\n4 102 2025-K2\n2 103 2025');
});

test('"Mangler at betale" at a date, read back from its print, with a reminder naming the account set in Opsætning', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-mangler-'));
  try {
    const doc = year({
      medlemmer: [...FIRE, M('105', 'Ida Iversen', 'J', { telefon: '22 33 44 55', sidsteAar: 75 })],
      posteringer: [P(1, '2025-01-10', '1010', 600, 'Jens'), P(2, '2025-02-01', '1010', 250, 'Åse'), P(3, '2025-07-01', '1010', 100, 'Mette')],
      betalinger: '1 101 2025\n2 103 2025\n3 104 2025',
    });
    delete doc.settings.fakturaInfo;
    const { host, page } = await ui.open({ years: { 2025: doc } }, '#opsaetning');
    // The association's bank account and MobilePay, typed in Opsætning; a
    // registration number that is none is refused and changes nothing.
    await page.fill('#opsReg', '12 3');
    await toastOf(page, () => page.press('#opsReg', 'Tab'), '! Et registreringsnummer har 4 cifre, fx 1234.');
    await expectValue(page, '#opsReg', '');
    for (const [id, v] of [['#opsReg', '1234'], ['#opsKontonr', '0012 345678'], ['#opsMobilepay', '98765']]) {
      await page.fill(id, v);
      await toastOf(page, () => page.press(id, 'Tab'), 'Gemt');
    }
    const saved = await waitYear(host, 2025, (x) => x.settings.fakturaInfo && x.settings.fakturaInfo.mobilepay === '98765');
    assert.deepEqual(saved.settings.fakturaInfo, { reg: '1234', konto: '0012345678', mobilepay: '98765' });
    assert.deepEqual(aendringerAf(saved).map((e) => [e[1], e[3], e[4]]), [
      ['indstilling', { reg: '' }, { reg: '1234' }], ['indstilling', { kontonr: '' }, { kontonr: '0012345678' }],
      ['indstilling', { mobilepay: '' }, { mobilepay: '98765' }],
    ]);
    await goTo(page, '#medlemmer');
    await page.click('[data-fane="mangler"]');
    await page.fill('#medDato', '30.06.2025');
    await page.press('#medDato', 'Enter');
    await expectText(page, '.med-mangler-tbl tr.total', 'I alt 4 medlemmer975,00');
    await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    const file = path.join(tmp, 'mangler.pdf');
    await page.pdf({ path: file, preferCSSPageSize: true });
    // The cells in the order the page holds them, a cell that wraps joined again.
    const text = execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    // On 30 June: Ida's 75 from last year and her first two quarters; Åse's
    // 350 of her year; Søren's second quarter (he joined in May); Mette paid
    // later, in July; Jens has paid.
    assert.ok(text.includes('Nr. Navn E-mail Telefon Type Perioder Mangler ' +
      '105 Ida Iversen 22 33 44 55 Junior fra sidste år, 1. kvartal 2025, 2. kvartal 2025 375,00 ' +
      '103 Åse Østergård Senior 2025 350,00 ' +
      '102 Søren Ærø Junior 2. kvartal 2025 150,00 ' +
      '104 Mette Hansen Passiv 2025 100,00 ' +
      'I alt 4 medlemmer 975,00'), text);
    assert.match(text, /IF Fremad/);
    assert.match(text, /Mangler at betale pr\. 30\.06\.2025/);
    assert.doesNotMatch(text, /Rykkertekst|Kontingent og bogføring|Jens Hansen/);

    await page.click('[data-rykker="102"]');
    await expectDialog(page, 'Rykker til Søren Ærø');
    const rykker = await page.inputValue('#medRykker');
    assert.match(rykker, /^Kære Søren Ærø\n\nVi kan ikke se, at vi har modtaget hele dit kontingent til IF Fremad\. Der mangler 150,00 kr\. for 2\. kvartal 2025, 3\. kvartal 2025, 4\. kvartal 2025\./);
    assert.match(rykker, /reg\.nr\. 1234, kontonr\. 0012345678 eller med MobilePay til 98765\. Skriv venligst dit medlemsnummer 102/);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('the next year carries the members and fee types, with what each still owed as last year\'s', async () => {
  const doc = year({
    medlemmer: [...FIRE, M('106', 'Kaj Krog', 'S', { slut: '2025-03-31' })],
    posteringer: [P(1, '2025-01-10', '1010', 600, 'Jens'), P(2, '2025-02-01', '1010', 250, 'Åse'), P(3, '2025-07-01', '1010', 150, 'Mette'),
      P(4, '2025-01-05', '1010', 600, 'Kaj')],
    betalinger: '1 101 2025\n2 103 2025\n3 104 2025\n4 106 2025',
  });
  const { host, page } = await ui.open({ years: { 2025: doc } }, '#opsaetning');
  await page.waitForSelector('#opsAar');
  await page.click('text=Start regnskabsår 2026');
  await expectDialog(page, 'Start regnskabsår 2026?');
  await expectText(page, '#dlgText', /Medlemmer og kontingenttyper følger med; hvad et medlem mangler at betale for 2025, står som fra sidste år\.$/);
  await page.click('#modal button:text("Opret 2026")');
  await expectDialog(page, 'Lås 2025?');
  await page.click('#modal button:text("Lås 2025")');
  await waitToastText(page, 'Regnskabsår 2026 er oprettet');
  const d = readYear(host, 2026);
  assert.deepEqual(d.kontingent.typer, TYPER);
  assert.equal(d.kontingent.betalinger, '');
  // Jens paid; Søren owes three quarters, Åse 350; Mette paid 50 too much;
  // Kaj left in March having paid: he is not carried.
  assert.deepEqual(d.kontingent.medlemmer.map((m) => [m.nr, m.navn, m.sidsteAar]), [
    ['101', 'Jens Hansen', undefined], ['102', 'Søren Ærø', 450], ['103', 'Åse Østergård', 350], ['104', 'Mette Hansen', -50],
  ]);
  assert.equal(readYear(host, 2025).kontingent.betalinger.split('\n').length, 4, 'the old year keeps its payments');

  await goTo(page, '#medlemmer');
  await expectEqual(async () => (await medlemsliste(page)).map((r) => [r[0], r[4], r[6]]), [
    ['101', '600,00', '600,00'], ['102', '600,00', '1.050,00'], ['103', '600,00', '950,00'], ['104', '100,00', '50,00'],
  ]);
  await waitSaved(page);
});

test('the members view, its tabs and dialogs have no critical or serious accessibility finding', async () => {
  const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  const findings = async (page) => {
    if (!(await page.evaluate(() => typeof axe !== 'undefined'))) await page.addScriptTag({ content: AXE });
    const r = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
    return r.violations.filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
  };
  const doc = year({ medlemmer: FIRE, posteringer: [P(1, '2025-01-10', '1010', 600, 'Jens'), P(2, '2025-02-01', '1010', 250, 'Ukendt')],
    betalinger: '1 101 2025' });
  const { page } = await ui.open({ years: { 2025: doc } }, '#medlemmer');
  await page.waitForSelector('#medBody tr[data-m]');
  assert.deepEqual(await findings(page), [], 'the member list');
  for (const fane of ['mangler', 'afstemning']) {
    await page.click(`[data-fane="${fane}"]`);
    await page.waitForSelector(`[data-fane="${fane}"].on`);
    assert.deepEqual(await findings(page), [], fane);
  }
  await page.click('[data-knyt="2"]');
  await expectDialog(page, 'Knyt bilag 2 til et medlem');
  assert.deepEqual(await findings(page), [], 'the link dialog');
  await page.keyboard.press('Escape');
  await page.click('[data-fane="liste"]');
  await page.click('#medBody tr[data-m="0"]');
  await expectDialog(page, 'Medlem 101 · Jens Hansen');
  assert.deepEqual(await findings(page), [], 'the member dialog');
  await page.keyboard.press('Escape');
  await page.click('[data-act="typer"]');
  await expectDialog(page, 'Kontingenttyper');
  assert.deepEqual(await findings(page), [], 'the fee types');
});
