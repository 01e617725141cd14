// ISO 20022 statements as banks send them, through the real host: a file of
// several accounts booked on several liquid accounts, a statement in euro
// kept out of the books, a statement whose balances do not add up imported
// only after a second question, and the reconciliation after "Fortryd
// import" worked by hand.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  browserSuite, readYear, waitYear, expectEqual, expectText, expectDialog, goTo, waitToastText,
} = require('../lib/harness.js');
const { loadWeb, aendringerAf } = require('../lib/web.js');

const model = loadWeb(['model.js']);
const ui = browserSuite();

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const money = (v) => Math.abs(v).toFixed(2);

// A camt.053.001.02 file: statements of { iban, ccy, saldi: [[code, date,
// amount]], linjer: [[date, amount, party, text]] }, money in positive.
function camt(statements) {
  const stmt = (s, k) => {
    const ccy = s.ccy || 'DKK';
    const bal = s.saldi.map(([code, dato, v]) => `<Bal><Tp><CdOrPrtry><Cd>${code}</Cd></CdOrPrtry></Tp><Amt Ccy="${ccy}">${money(v)}</Amt>` +
      `<CdtDbtInd>${v < 0 ? 'DBIT' : 'CRDT'}</CdtDbtInd><Dt><Dt>${dato}</Dt></Dt></Bal>`).join('\n');
    const ntry = s.linjer.map(([dato, v, party, text], n) => `<Ntry><Amt Ccy="${ccy}">${money(v)}</Amt>` +
      `<CdtDbtInd>${v < 0 ? 'DBIT' : 'CRDT'}</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>${dato}</Dt></BookgDt><ValDt><Dt>${dato}</Dt></ValDt>` +
      `<AcctSvcrRef>S${k}-${n}</AcctSvcrRef><BkTxCd><Domn><Cd>PMNT</Cd><Fmly><Cd>RCDT</Cd><SubFmlyCd>DMCT</SubFmlyCd></Fmly></Domn></BkTxCd>` +
      `<NtryDtls><TxDtls><RltdPties>${v < 0 ? `<Cdtr><Nm>${esc(party)}</Nm></Cdtr>` : `<Dbtr><Nm>${esc(party)}</Nm></Dbtr>`}</RltdPties>` +
      `<RmtInf><Ustrd>${esc(text)}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>`).join('\n');
    return `<Stmt><Id>UDTOG-${k + 1}</Id><CreDtTm>2026-06-01T06:00:00</CreDtTm>\n` +
      `<Acct><Id><IBAN>${s.iban}</IBAN></Id><Ccy>${ccy}</Ccy></Acct>\n${bal}\n${ntry}\n</Stmt>`;
  };
  return Buffer.from('<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02">\n<BkToCstmrStmt>' +
    '<GrpHdr><MsgId>KIVO-TEST</MsgId><CreDtTm>2026-06-01T06:00:00</CreDtTm></GrpHdr>\n' +
    statements.map(stmt).join('\n') + '\n</BkToCstmrStmt>\n</Document>\n', 'utf8');
}

function year(change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Roklubben', aar: 2026, bank: '1.000', kasse: '0' })));
  if (change) change(d);
  return d;
}

async function load(page, name, buffer) {
  await page.waitForSelector('#impFile', { state: 'attached' });
  await page.setInputFiles('#impFile', { name, mimeType: 'application/xml', buffer });
  await page.waitForSelector('#impBody tr[data-n]');
}

// The review as the user sees it: date, text, amount, status, ticked, and
// whether the tick can be set.
const review = (page) => page.$$eval('#impBody tr[data-n]', (trs) => trs.map((tr) => [
  tr.cells[1].textContent, tr.cells[2].textContent, tr.querySelector('[data-bel]').value, tr.cells[5].textContent,
  tr.querySelector('[data-on]').checked, !tr.querySelector('[data-on]').disabled,
]));

// The statements card: account, currency, period, lines, balances, the
// liquid account chosen; and the notes under each.
const statements = (page) => page.$$eval('.imp-udtog tbody tr[data-udtog]', (trs) => trs.map((tr) => [
  ...[...tr.cells].slice(1, 6).map((c) => c.textContent), tr.querySelector('select').value,
  tr.nextElementSibling && tr.nextElementSibling.classList.contains('imp-udtog-note') ? tr.nextElementSibling.textContent : '',
]));

async function book(page, host, n) {
  await page.click('#impBook');
  await expectDialog(page, `Bogfør ${n} posteringer?`);
  const text = await page.innerText('#modal p');
  await page.click('#modal [data-svar="ja"]');
  await page.waitForSelector('#bogForm');
  return text;
}

const DRIFT = 'DK5000400440116243';
const OPSPARING = 'DK2520000123456789';
const EURO = 'DE89370400440532013000';
const TO_KONTI = camt([
  { iban: DRIFT, saldi: [['OPBD', '2026-01-01', 1000], ['CLBD', '2026-01-31', 1200]],
    linjer: [['2026-01-05', 250, 'Anna Holm', 'Kontingent 2026'], ['2026-01-20', -50, 'PostNord', 'Porto']] },
  { iban: OPSPARING, saldi: [['OPBD', '2026-01-01', 20000], ['CLBD', '2026-01-31', 20040]],
    linjer: [['2026-01-31', 40, 'Banken', 'Renter']] },
  { iban: EURO, ccy: 'EUR', saldi: [['OPBD', '2026-01-01', 500], ['CLBD', '2026-01-31', 480]],
    linjer: [['2026-01-10', -20, 'Stadtwerke', 'Gebühr']] },
]);

test('a file of three accounts: each booked on its own liquid account, the euro account kept out, the next file knows them', async () => {
  const { host, page } = await ui.open({
    years: { 2026: year((d) => { d.likvide.push({ navn: 'Opsparing', startsaldo: 20000 }); }) },
  }, '#import');
  await load(page, 'januar.xml', TO_KONTI);
  const warn = 'Kontoudtoget er i EUR, ikke i kroner, som regnskabet føres i. Linjerne er ikke markeret; ' +
    'markerer du dem, bogføres beløbene, som de står.';
  const choose = 'Vælg den bankkonto, linjerne skal bogføres på.';
  // Only the first account goes to Bank by itself; the others wait.
  await expectEqual(() => statements(page), [
    [DRIFT, 'DKK', '01.01.2026–31.01.2026', '2', 'primo 1.000,00 (01.01.2026) · ultimo 1.200,00 (31.01.2026)', 'Bank', ''],
    [OPSPARING, 'DKK', '01.01.2026–31.01.2026', '1', 'primo 20.000,00 (01.01.2026) · ultimo 20.040,00 (31.01.2026)', '', choose],
    [EURO, 'EUR', '01.01.2026–31.01.2026', '1', 'primo 500,00 (01.01.2026) · ultimo 480,00 (31.01.2026)', '', warn + choose],
  ]);
  assert.equal(await page.$('#impLik'), null, 'no one liquid account for the whole file');
  await expectEqual(() => review(page), [
    ['05.01.2026', 'Anna Holm · Kontingent 2026', '250,00', 'Ny', true, true],
    ['20.01.2026', 'PostNord · Porto', '-50,00', 'Ny', true, true],
    ['31.01.2026', 'Banken · Renter', '40,00', 'Vælg bankkonto', false, false],
    ['10.01.2026', 'Stadtwerke · Gebühr', '-20,00', 'Vælg bankkonto', false, false],
  ]);
  await page.selectOption('[data-udtog-lik="1"]', 'Opsparing');
  await page.selectOption('[data-udtog-lik="2"]', 'MobilePay');
  await expectEqual(async () => (await review(page)).map((r) => r.slice(3)), [
    ['Ny', true, true], ['Ny', true, true], ['Ny', true, true], ['Anden valuta', false, true],
  ]);
  // The statement filter shows one statement's lines.
  await page.selectOption('#impUdFilter', '1');
  await expectEqual(async () => (await review(page)).map((r) => r[1]), ['Banken · Renter']);
  await page.selectOption('#impUdFilter', '-1');
  await expectEqual(() => page.$$eval('#impBody [data-konto]', (els) => els.map((el) => el.value)),
    ['1010 · Kontingenter', '4070 · Kontorartikler og porto', '4620 · Renteindtægter', '']);

  assert.equal(await book(page, host, 3), 'Linjerne bogføres med modkonto Bank (2 linjer) og Opsparing (1 linje) og får bilagsnummer fra 1 og frem.');
  const d = await waitYear(host, 2026, (x) => x.posteringer.length === 3);
  assert.deepEqual(d.posteringer.map((p) => [p.dato, p.konto, p.modkonto, p.beloeb]), [
    ['2026-01-05', '1010', 'Bank', 250], ['2026-01-20', '4070', 'Bank', 50], ['2026-01-31', '4620', 'Opsparing', 40],
  ]);
  // Each liquid account keeps its own statement's balances; the euro ones
  // are kept nowhere.
  const punkter = (navn) => (d.afstemning[navn] ? d.afstemning[navn].punkter.map((p) => [p.dato, p.saldo]) : []);
  assert.deepEqual([punkter('Bank'), punkter('Opsparing'), punkter('MobilePay')],
    [[['2025-12-31', 1000], ['2026-01-31', 1200]], [['2025-12-31', 20000], ['2026-01-31', 20040]], []]);
  assert.deepEqual(d.likvide.map((l) => [l.navn, l.bankkonto || '']),
    [['Bank', DRIFT], ['Kasse', ''], ['MobilePay', EURO], ['Opsparing', OPSPARING]]);

  // Both kroner accounts agree with the bank.
  await goTo(page, '#import');
  await expectEqual(() => page.$$eval('.afst-kort tr', (trs) => trs.map((tr) => tr.cells[0].textContent + ': ' + tr.cells[1].textContent)), [
    'Bank: Afstemt til og med 31.01.2026', 'Kasse: Ingen saldo fra banken endnu', 'MobilePay: Ingen saldo fra banken endnu',
    'Opsparing: Afstemt til og med 31.01.2026',
  ]);
  // The same file again: every account goes where it went, and what was
  // booked looks booked.
  await load(page, 'januar.xml', TO_KONTI);
  await expectEqual(async () => (await statements(page)).map((r) => r[5]), ['Bank', 'Opsparing', 'MobilePay']);
  await expectEqual(async () => (await review(page)).map((r) => r[3]),
    ['Ser ud til at være bogført', 'Ser ud til at være bogført', 'Ser ud til at være bogført', 'Anden valuta']);
  assert.deepEqual(page.kivoErrors, []);
});

test('a statement whose balances do not add up: its lines are imported only after a second question, without its balances, and recorded', async () => {
  const { host, page } = await ui.open({ years: { 2026: year() } }, '#import');
  // 1.000,00 + 250,00 − 75,00 = 1.175,00, but the bank closes at 1.125,00:
  // it left out an entry valued the next day.
  await load(page, 'skæv.xml', camt([{ iban: DRIFT, saldi: [['OPBD', '2026-02-01', 1000], ['CLBD', '2026-02-28', 1125]],
    linjer: [['2026-02-03', 250, 'Kiosken', 'Salg februar'], ['2026-02-27', -75, 'Nets', 'Gebyr']] }]));
  const message = 'Kontoudtoget stemmer ikke: primo 1.000,00 + posteringer 175,00 = 1.175,00, men ultimo er 1.125,00 (forskel 50,00).';
  await expectText(page, '.imp-afvig', message + ' Linjerne kan kun importeres, hvis du beder om det. Importér linjerne alligevel…');
  await expectEqual(async () => (await review(page)).map((r) => r.slice(3)), [['Saldi stemmer ikke', false, false], ['Saldi stemmer ikke', false, false]]);
  // "Markér alle" passes them over too.
  await page.click('#impAll');
  await expectText(page, '#impSum', /^0 linjer markeret/);
  assert.ok(await page.isDisabled('#impBook'));

  // Asked, and answered no: nothing changes.
  await page.click('[data-act="tving"]');
  await expectDialog(page, 'Importér linjerne alligevel?');
  assert.equal(await page.innerText('#modal p'), message + '\n\nBankens saldi og linjerne er 50,00 kr. fra hinanden. Linjerne kan importeres ' +
    'alligevel, men så gemmes bankens saldi fra kontoudtoget ikke til afstemningen, og det skrives i ændringerne, at linjerne blev ' +
    'importeret, selv om saldi ikke stemte.');
  await page.click('#modal [data-svar="nej"]');
  await expectEqual(async () => (await review(page)).map((r) => r[3]), ['Saldi stemmer ikke', 'Saldi stemmer ikke']);
  await page.click('[data-act="tving"]');
  await expectDialog(page, 'Importér linjerne alligevel?');
  await page.click('#modal [data-svar="ja"]');
  await expectEqual(async () => (await review(page)).map((r) => r.slice(3)), [['Ny', true, true], ['Ny', true, true]]);
  await expectText(page, '.imp-afvig', message + ' Linjerne importeres alligevel; bankens saldi fra kontoudtoget gemmes ikke til afstemningen.');

  assert.match(await book(page, host, 2), /2 linjer fra et kontoudtog, hvis saldi ikke stemmer, bogføres; det skrives i ændringerne\./);
  const d = await waitYear(host, 2026, (x) => x.posteringer.length === 2);
  assert.equal(d.afstemning, undefined, 'no balance kept from the statement');
  assert.deepEqual(aendringerAf(d).slice(-2).map((e) => [e[1], e[2], e[4]]), [
    ['import', [1, 2], { fil: 'skæv.xml', linjer: 2, likvid: 'Bank' }],
    ['importAfvigelse', [1, 2], { fil: 'skæv.xml', konto: DRIFT, likvid: 'Bank', linjer: 2, afvigelse: message }],
  ]);
  await goTo(page, '#aendringer');
  await expectText(page, '#main', /Importeret, selv om bankens saldi ikke stemte/);
  assert.deepEqual(page.kivoErrors, []);
});

// Worked by hand: Bank opens the year at 1.000,00. Ten postings of January
// to April net 1.500 − 2.000 + 6.000 − 25 + 750 − 1.200 + 380 − 1.250 + 500
// + 520 = 5.175,00, so the bank opens May at 6.175,00. The ten lines of May
// net 300 − 2.000 − 29 + 412,50 − 899,95 + 2.500 − 1.089,95 + 150 − 45,75
// − 365 = −1.067,15, so it closes May at 5.107,85. With the import taken
// back the books say 6.175,00: 1.067,15 more than the bank, all of it the
// ten lines not booked.
test('after "Fortryd import" the reconciliation lists only the lines not booked, and nothing is unexplained', async () => {
  const tidlige = [['01-10', 1500], ['01-20', -2000], ['02-05', 6000], ['02-18', -25], ['03-01', 750], ['03-15', -1200],
    ['03-28', 380], ['04-02', -1250], ['04-12', 500], ['04-25', 520]];
  const maj = [['05-02', 300], ['05-05', -2000], ['05-07', -29], ['05-10', 412.5], ['05-12', -899.95], ['05-15', 2500],
    ['05-20', -1089.95], ['05-22', 150], ['05-27', -45.75], ['05-30', -365]];
  const { host, page } = await ui.open({
    years: {
      2026: year((d) => {
        d.posteringer = tidlige.map(([dt, b], n) => ({
          id: n + 1, bilag: n + 1, dato: '2026-' + dt, konto: b > 0 ? '1090' : '4190', modkonto: 'Bank', beloeb: Math.abs(b), momssats: 0,
          tekst: 'Tidlig ' + (n + 1),
        }));
      }),
    },
  }, '#import');
  await load(page, 'maj.xml', camt([{ iban: DRIFT, saldi: [['OPBD', '2026-05-01', 6175], ['CLBD', '2026-05-31', 5107.85]],
    linjer: maj.map(([dt, b], n) => ['2026-' + dt, b, 'Modpart ' + (n + 1), 'Maj ' + (n + 1)]) }]));
  // No line's words suggest an account: all go on Øvrige udgifter.
  await page.fill('#impBulk', '4190');
  await page.click('[data-act="bulk"]');
  await waitToastText(page, 'Konto sat på 10 linjer');
  await book(page, host, 10);
  await waitYear(host, 2026, (x) => x.posteringer.length === 20);
  await goTo(page, '#afstemning?konto=Bank');
  await expectText(page, '.afst-status', 'Afstemt til og med 31.05.2026: bogføringen og banken siger begge 5.107,85 kr.');

  await goTo(page, '#import');
  await page.click('[data-fortryd]');
  await expectDialog(page, 'Fortryd import?');
  await page.click('#modal [data-svar="ja"]');
  await waitYear(host, 2026, (x) => x.posteringer.length === 10);
  await goTo(page, '#afstemning?konto=Bank');
  await expectText(page, '.afst-status', 'Forskel 1.067,15 kr. pr. 31.05.2026: banken siger 5.107,85 kr., bogføringen 6.175,00 kr. ' +
    'Sidst afstemt til og med 30.04.2026.');
  await expectText(page, '.afst-forklaret', 'Listerne herunder forklarer 1.067,15 kr. af forskellen. Listerne gælder tiden efter 30.04.2026.');
  const lists = await page.$$eval('#main h3', (hs) => hs.map((h) => {
    const next = h.nextElementSibling;
    return [h.textContent, next.tagName === 'TABLE' ? next.querySelectorAll('tbody tr').length : next.textContent];
  }));
  assert.deepEqual(lists.slice(0, 3), [
    ['Linjer på kontoudtoget, som ikke er bogført', 10],
    ['Posteringer, som ikke står på noget kontoudtog', 'Alle posteringer står på et kontoudtog.'],
    ['Posteringer med et andet beløb end linjen', 'Ingen.'],
  ]);
  const sum = await page.$$eval('.afst-tbl tbody tr td.num', (tds) => tds.reduce((s, td) => s + Math.round(
    Number(td.textContent.replace(/\./g, '').replace(',', '.')) * 100), 0));
  assert.equal(sum, -106715);
  assert.equal(readYear(host, 2026).posteringer.length, 10);
  assert.deepEqual(page.kivoErrors, []);
});
