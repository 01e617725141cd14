// Credit notes instead of deleted invoices, and what a new user met on
// invoices: a sent invoice is credited, never deleted, by a credit note
// numbered next that books the reverse postings or is set off against an
// unpaid invoice; "Slet" only for the last number never printed; the VAT
// shown on a registered club's invoice; the payment date offered in the open
// year and a refused one keeping the dialog open; the customer's CVR checked.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { browserSuite, readYear, until } = require('../lib/harness.js');
const { loadWeb, aendringerAf } = require('../lib/web.js');

const model = loadWeb(['model.js']);
const ui = browserSuite();

function newDoc(aar, change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Kivo Testforening', cvr: '12345678', aar })));
  d.konti.find((a) => a.nr === '1040').momskode = 'Salgsmoms';
  d.fakturaer = [];
  if (change) change(d);
  return d;
}

const L = (tekst, antal, pris, konto) => ({ tekst, antal, pris, konto });
const K = (navn) => ({ navn, adresse: '', email: '', cvr: '' });
const F = (nr, linjer, extra = {}) => ({ nr, dato: '2024-05-01', forfald: '2099-01-01', kunde: K('Kunde ' + nr), linjer, note: '', ...extra });

// Opens the invoice view; window.print only records the window title.
async function invoices(aar, doc) {
  const { host, page } = await ui.open({ years: { [aar]: doc } }, '#faktura');
  await page.waitForSelector('.page-head h1');
  await page.evaluate(() => {
    window.printed = [];
    window.print = () => window.printed.push(document.title);
  });
  return { host, page };
}

const toastSeen = (page, text) => page.waitForFunction((t) =>
  [...document.querySelectorAll('#toasts .toast')].some((e) => e.textContent === t), text);
const dialogTitled = (page, title) => page.waitForFunction((t) => {
  const h = document.querySelector('#modal:not([hidden]) h2');
  return h && h.textContent === t;
}, title);
const headIs = (page, text) => page.waitForFunction((t) => {
  const h = document.querySelector('.page-head h1');
  return h && h.textContent === t;
}, text);
const row = (page, nr) => page.locator(`.fak-tbl tbody tr:has(td:first-child b:text-is("${nr}"))`);
// Each row as "<nr> <status cell>", highest number first.
const statuses = (page) => page.$$eval('.fak-tbl tbody tr[data-i]', (trs) => trs.map((tr) => tr.cells[0].textContent + ' ' + tr.cells[5].textContent));
const line = (page, i, f) => page.locator(`#fkLinjer tr[data-l="${i}"] [data-lf="${f}"]`);
const printedSoFar = (page, n) => page.waitForFunction((k) => window.printed.length === k, n);

async function diskUntil(host, aar, pred, what) {
  let d;
  await until(() => pred((d = readYear(host, aar))), 10000, what);
  return d;
}

test('a sent invoice cannot be deleted; its credit note is numbered next and books the reverse postings', async () => {
  const sol = K('Foreningen Sol');
  const tekst = 'Faktura 5 – Foreningen Sol';
  const { host, page } = await invoices(2024, newDoc(2024, (d) => {
    d.posteringer = [
      { id: 1, bilag: 3, dato: '2024-05-20', konto: '1040', modkonto: 'Bank', beloeb: 1250, momssats: 25, tekst, kilde: 'faktura' },
      { id: 2, bilag: 3, dato: '2024-05-20', konto: '1060', modkonto: 'Bank', beloeb: 400, momssats: 0, tekst, kilde: 'faktura' },
    ];
    d.fakturaer = [
      F(5, [L('Billetter', 2, 625, '1040'), L('Leje af sal', 1, 400, '1060')], {
        kunde: sol, udskrevet: '2024-05-01', betalt: { dato: '2024-05-20', modkonto: 'Bank', bilag: 3, ids: [1, 2] },
      }),
      F(6, [L('Kontingent', 1, 300, '1060')], { udskrevet: '2024-05-02' }),
    ];
    d.settings.naesteFaktura = 7;
  }));

  // The printed 6 is the last number and unpaid, yet it is neither deleted
  // nor changed: it opens read-only, and Kreditér is the way.
  await row(page, 6).click({ position: { x: 20, y: 10 } });
  await headIs(page, 'Faktura 6');
  assert.equal(await page.textContent('#fkLaast'),
    'Faktura 6 er udskrevet eller gemt som PDF 02.05.2024 og kan ikke rettes. Lav en kreditnota i stedet (Kreditér).');
  assert.deepEqual(await page.$$eval('.page-head .btn', (bs) => bs.map((b) => b.getAttribute('data-fa'))), ['annuller', 'krediter', 'vis', 'pdf']);
  assert.equal(await page.$$eval('#fakForm input, #fakForm textarea, #fakForm select', (els) => els.filter((e) => !e.matches(':disabled')).length), 0,
    'every field read-only');
  assert.equal(await page.locator('[data-fa="tilfoej"], [data-fa="fjern"]').count(), 0);
  await page.click('.page-head [data-fa="annuller"]');
  await headIs(page, 'Fakturaer');

  // The paid 5 is credited in part: the tickets only.
  await row(page, 5).locator('[data-fa="krediter"]').click();
  await headIs(page, 'Ny kreditnota');
  assert.equal(await page.inputValue('#fkNr'), '7', 'the next number of the series');
  assert.equal(await page.inputValue('#fkDato'), '31.12.2024', "today lies after 2024: the year's last day");
  assert.match(await page.textContent('.page-head'), /Krediterer faktura 5 af 01\.05\.2024/);
  assert.equal(await page.locator('#fkForfald').count(), 0, 'a credit note has no due date');
  assert.deepEqual([await line(page, 0, 'pris').inputValue(), await line(page, 1, 'pris').inputValue()], ['-625,00', '-400,00']);
  await page.click('#fkLinjer tr[data-l="1"] [data-fa="fjern"]');
  // A date outside the year is refused as the journal refuses it.
  await page.fill('#fkDato', '01.06.2025');
  await page.click('text=Gem og lav PDF');
  await toastSeen(page, 'Datoen skal ligge i regnskabsåret 2024.');
  assert.match(await page.getAttribute('#fkDato', 'class'), /\bbad\b/);
  assert.equal(await page.evaluate(() => D.fakturaer.length), 2, 'nothing saved');
  await page.fill('#fkDato', '01.06.2024');
  assert.equal(await page.textContent('#fkTotal'), '-1.250,00');
  await page.click('text=Gem og lav PDF');
  await toastSeen(page, 'Kreditnota 7 er gemt. Bogfør udbetalingen med Udbetalt, når pengene er betalt tilbage.');
  await printedSoFar(page, 1);
  assert.equal(await page.evaluate(() => window.printed[0]), 'Kreditnota 7 - Foreningen Sol');
  const printed = await page.textContent('#fakPrint');
  for (const re of [/^Kivo Testforening.*Kreditnota/, /Kreditnotanr\.7/, /KreditererFaktura 5 af 01\.05\.2024/, /Kreditnota tilForeningen Sol/,
    /Billetter2-625,0025 %-1\.250,00/, /Beløb ekskl\. moms-1\.000,00Moms 25 %-250,00I alt DKK-1\.250,00/, /Beløbet betales tilbage til jer\./]) {
    assert.match(printed, re);
  }
  assert.ok(!printed.includes('Betales senest'));
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));

  await headIs(page, 'Fakturaer');
  assert.deepEqual(await statuses(page), ['7 Til udbetaling', '6 Ubetalt', '5 Betalt 20.05.2024 · bilag 3 · kreditnota 7']);
  assert.equal(await row(page, 7).locator('td').nth(2).textContent(), 'Kreditnota til nr. 5 · Foreningen Sol');
  // Its payment stays while the credit note stands against it.
  await row(page, 5).locator('[data-fa="fortryd"]').click();
  await toastSeen(page, 'Faktura 5 er krediteret med kreditnota 7, så betalingen kan ikke fortrydes');

  // Paid back out of the bank: the tickets' posting with the opposite sign.
  await row(page, 7).locator('[data-fa="betalt"]').click();
  await dialogTitled(page, 'Kreditnota 7 er betalt tilbage');
  assert.match(await page.textContent('#modal'), /Foreningen Sol · 1\.250,00 kr\. betales tilbage for faktura 5/);
  await page.fill('#fpDato', '10.06.2024');
  await page.selectOption('#fpLik', 'Bank');
  await page.click('#modal button:text("Bogfør udbetaling")');
  await toastSeen(page, 'Kreditnota 7 er bogført som bilag 4');
  const d = await diskUntil(host, 2024, (x) => x.posteringer.length === 3, 'the reverse posting saved');
  assert.deepEqual(d.posteringer[2], {
    id: 3, bilag: 4, dato: '2024-06-10', konto: '1040', modkonto: 'Bank', beloeb: -1250, momssats: 25,
    tekst: 'Kreditnota 7 til faktura 5 – Foreningen Sol', kilde: 'faktura',
  });
  const [f5, f6, k7] = d.fakturaer;
  assert.deepEqual(k7.krediterer, { nr: 5, dato: '2024-05-01' });
  assert.deepEqual(k7.linjer, [L('Billetter', 2, -625, '1040')]);
  assert.deepEqual(k7.betalt, { dato: '2024-06-10', modkonto: 'Bank', bilag: 4, ids: [3] });
  assert.match(k7.udskrevet, /^\d{4}-\d{2}-\d{2}$/);
  assert.deepEqual(f5.kreditnotaer, [{ nr: 7, dato: '2024-06-01', beloeb: -1250 }]);
  assert.deepEqual(f5.betalt, { dato: '2024-05-20', modkonto: 'Bank', bilag: 3, ids: [1, 2] });
  assert.equal(f6.kreditnotaer, undefined);
  assert.equal(d.settings.naesteFaktura, 8);
  assert.deepEqual(aendringerAf(d).at(-1).slice(1), ['kredit', [3], null, { faktura: 7, krediterer: 5, dato: '2024-06-10' }]);
  await page.waitForFunction(() => document.querySelector('.fak-tbl tbody tr[data-i]').cells[5].textContent === 'Udbetalt 10.06.2024 · bilag 4');

  // The record of changes says what it was.
  await page.evaluate(() => { location.hash = '#aendringer'; });
  await page.waitForFunction(() => /Kreditnota 7 til faktura 5 · 1 postering(?!er)/.test(document.querySelector('main').textContent));
  assert.deepEqual(page.kivoErrors, []);
});

test('an unpaid invoice credited is set off: nothing is booked, and the rest is paid net', async () => {
  const { host, page } = await invoices(2024, newDoc(2024, (d) => {
    d.fakturaer = [
      F(1, [L('Leje af sal', 1, 1000, '1060'), L('Billetter', 2, 250, '1040')]),
      F(2, [L('Kontingent', 1, 300, '1060')]),
    ];
    d.settings.naesteFaktura = 3;
  }));
  // 2 credited in full: both settled, no money.
  await row(page, 2).locator('[data-fa="krediter"]').click();
  await headIs(page, 'Ny kreditnota');
  await page.fill('#fkDato', '01.06.2024');
  await page.click('text=Gem og lav PDF');
  await toastSeen(page, 'Kreditnota 3 er modregnet i faktura 2');
  await printedSoFar(page, 1);
  assert.match(await page.textContent('#fakPrint'), /Beløbet er modregnet i faktura 2\./);
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  await headIs(page, 'Fakturaer');
  assert.deepEqual(await statuses(page), ['3 Modregnet 01.06.2024', '2 Krediteret kreditnota 3', '1 Ubetalt']);
  assert.deepEqual(await row(page, 2).locator('button').allTextContents(), ['PDF'], 'nothing left to pay or credit');
  let d = await diskUntil(host, 2024, (x) => x.fakturaer.length === 3, 'the credit note saved');
  assert.deepEqual(d.posteringer, []);
  assert.deepEqual(d.fakturaer[1].betalt, { dato: '2024-06-01', modregnet: 3, ids: [] });
  assert.deepEqual(d.fakturaer[2].betalt, { dato: '2024-06-01', modregnet: 2, ids: [] });
  assert.deepEqual(aendringerAf(d).filter((e) => e[1] === 'kredit').map((e) => e.slice(1)), [['kredit', null, null, { faktura: 3, krediterer: 2, modregnet: true }]]);

  // 1 credited in part: 400 of the rent. The rest, 1.100, is what is to pay.
  await row(page, 1).locator('[data-fa="krediter"]').click();
  await headIs(page, 'Ny kreditnota');
  await page.click('#fkLinjer tr[data-l="1"] [data-fa="fjern"]');
  await line(page, 0, 'pris').fill('-400');
  await page.fill('#fkDato', '02.06.2024');
  await page.click('text=Gem og lav PDF');
  await toastSeen(page, 'Kreditnota 4 er modregnet i faktura 1');
  await printedSoFar(page, 2);
  assert.match(await page.textContent('#fakPrint'), /Beløbet er modregnet i faktura 1\. Tilbage at betale på faktura 1: 1\.100,00 kr\./);
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  await headIs(page, 'Fakturaer');
  assert.deepEqual(await statuses(page),
    ['4 Modregnet 02.06.2024', '3 Modregnet 01.06.2024', '2 Krediteret kreditnota 3', '1 Delvist krediteret kreditnota 4 · rest 1.100,00 kr.']);
  assert.deepEqual(await page.$$eval('.kpi', (els) => els.map((e) => e.textContent)).then((k) => k.slice(0, 1)), ['Ubetalte fakturaer11.100 kr. i alt']);

  await row(page, 1).locator('[data-fa="betalt"]').click();
  await dialogTitled(page, 'Faktura 1 er betalt');
  assert.match(await page.textContent('#modal'), /Kunde 1 · 1\.100,00 kr\. \(kreditnota 4 er trukket fra\)/);
  await page.fill('#fpDato', '15.06.2024');
  await page.click('#modal button:text("Bogfør betaling")');
  await toastSeen(page, 'Faktura 1 er bogført som bilag 1');
  d = await diskUntil(host, 2024, (x) => x.posteringer.length === 2, 'the payment saved');
  assert.deepEqual(d.posteringer.map((p) => [p.konto, p.beloeb, p.momssats]), [['1040', 500, 25], ['1060', 600, 0]]);
  assert.deepEqual(page.kivoErrors, []);
});

test('"Slet" only for the last number that was never printed, and the number is given again', async () => {
  const { host, page } = await invoices(2024, newDoc(2024, (d) => {
    d.fakturaer = [F(1, [L('a', 1, 10, '1060')]), F(2, [L('b', 1, 20, '1060')]), F(3, [L('c', 1, 30, '1060')])];
    d.settings.naesteFaktura = 4;
  }));
  await row(page, 2).click({ position: { x: 20, y: 10 } });
  await headIs(page, 'Faktura 2');
  assert.equal(await page.locator('.page-head [data-fa="slet"]').count(), 0);
  assert.equal(await page.textContent('#fkSletFejl'),
    'Kun den sidste faktura i nummerrækken kan slettes, så rækken ikke får huller. Lav en kreditnota i stedet (Kreditér).');
  await page.click('.page-head [data-fa="annuller"]');
  await headIs(page, 'Fakturaer');

  await row(page, 3).click({ position: { x: 20, y: 10 } });
  await headIs(page, 'Faktura 3');
  assert.equal(await page.locator('#fkSletFejl').count(), 0);
  await page.click('.page-head [data-fa="slet"]');
  await dialogTitled(page, 'Slet faktura 3?');
  await page.click('#modal .btn.danger');
  await toastSeen(page, 'Fakturaen er slettet');
  const d = await diskUntil(host, 2024, (x) => x.fakturaer.length === 2, 'the deletion saved');
  assert.deepEqual(d.fakturaer.map((f) => f.nr), [1, 2]);
  assert.equal(d.settings.naesteFaktura, 3);
  await page.click('text=＋ Ny faktura');
  await headIs(page, 'Ny faktura');
  assert.equal(await page.inputValue('#fkNr'), '3', 'no gap in the series');
  assert.deepEqual(page.kivoErrors, []);
});

test("a VAT-registered club's invoice without VAT shows each line's VAT and the three sums; an unregistered club's says it is not registered", async () => {
  const vis = async (doc) => {
    const { page } = await invoices(2024, doc);
    await row(page, 1).click({ position: { x: 20, y: 10 } });
    await headIs(page, 'Faktura 1');
    await page.click('.page-head [data-fa="vis"]');
    await page.waitForSelector('#modal .fak-vis');
    const shown = await page.evaluate(() => {
      const box = document.querySelector('#modal .fak-vis');
      return {
        head: [...box.querySelectorAll('.fak-linjer th')].map((e) => e.textContent),
        lines: [...box.querySelectorAll('.fak-linjer tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent)),
        sums: [...box.querySelectorAll('.fak-sum tr')].map((tr) => tr.textContent),
        note: box.querySelector('.fak-momsnote') ? box.querySelector('.fak-momsnote').textContent : null,
      };
    });
    assert.deepEqual(page.kivoErrors, []);
    return shown;
  };
  const lines = [L('Leje af bane', 2, 150, '1060'), L('Kontingent', 1, 300, '1010')];
  assert.deepEqual(await vis(newDoc(2024, (d) => { d.fakturaer = [F(1, lines)]; })), {
    head: ['Beskrivelse', 'Antal', 'Pris', 'Moms', 'Beløb'],
    lines: [['Leje af bane', '2', '150,00', '0 %', '300,00'], ['Kontingent', '1', '300,00', '0 %', '300,00']],
    sums: ['Beløb ekskl. moms600,00', 'Moms0,00', 'I alt DKK600,00'],
    note: null,
  });
  assert.deepEqual(await vis(newDoc(2024, (d) => {
    for (const a of d.konti) a.momskode = 'Ingen moms';
    d.fakturaer = [F(1, lines)];
  })), {
    head: ['Beskrivelse', 'Antal', 'Pris', 'Beløb'],
    lines: [['Leje af bane', '2', '150,00', '300,00'], ['Kontingent', '1', '300,00', '300,00']],
    sums: ['I alt DKK600,00'],
    note: 'Foreningen er ikke momsregistreret – der er ingen moms på beløbet.',
  });
});

test("the customer's CVR number is checked: a wrong one is refused with the field marked and nothing saved", async () => {
  const { host, page } = await invoices(2024, newDoc(2024));
  await page.click('text=＋ Lav den første faktura');
  await headIs(page, 'Ny faktura');
  await page.fill('#fkNavn', 'Boldklubben Øst');
  await page.fill('#fkCvr', '1234');
  await line(page, 0, 'konto').selectOption('1060');
  await line(page, 0, 'pris').fill('500');
  await page.click('text=Gem og lav PDF');
  await toastSeen(page, 'Et CVR-nummer har 8 cifre, fx 29403473. Skriv det uden bogstaver og tegn.');
  assert.match(await page.getAttribute('#fkCvr', 'class'), /\bbad\b/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'fkCvr');
  assert.equal(await page.evaluate(() => D.fakturaer.length), 0);
  assert.equal(await page.textContent('.page-head h1'), 'Ny faktura', 'the editor stays open');

  await page.fill('#fkCvr', '29403474');
  await page.click('text=Gem og lav PDF');
  await toastSeen(page, 'CVR-nummeret 29403474 findes ikke – kontrolcifferet passer ikke. Tjek, at alle 8 cifre er skrevet rigtigt.');
  assert.equal(await page.evaluate(() => D.fakturaer.length), 0);

  await page.fill('#fkCvr', '2940 3473');
  await page.click('text=Gem og lav PDF');
  await headIs(page, 'Fakturaer');
  const d = await diskUntil(host, 2024, (x) => x.fakturaer.length === 1, 'the invoice saved');
  assert.equal(d.fakturaer[0].kunde.cvr, '29403473');
  assert.deepEqual(page.kivoErrors, []);
});

test("paying last year's invoice: the date offered lies in the open year, and a refused date keeps the dialog open with the field marked", async () => {
  // The treasurer opened 2027 between Christmas and New Year; invoice 12 of
  // 2026 came along unpaid. The clock is the browser context's, shared by
  // this file's pages: this test comes last.
  const { host, page } = await invoices(2027, newDoc(2027, (d) => {
    d.fakturaer = [F(12, [L('Leje', 1, 800, '1060')], { dato: '2026-12-05', forfald: '2026-12-19' })];
    d.settings.naesteFaktura = 13;
  }));
  await page.clock.setFixedTime(new Date('2026-12-28T10:00:00+01:00'));
  await row(page, 12).locator('[data-fa="betalt"]').click();
  await dialogTitled(page, 'Faktura 12 er betalt');
  assert.equal(await page.inputValue('#fpDato'), '01.01.2027');

  const refused = async (typed, message) => {
    await page.fill('#fpDato', typed);
    await page.click('#modal button:text("Bogfør betaling")');
    await page.waitForFunction((m) => {
      const f = document.getElementById('fpFejl');
      return f && f.textContent === m;
    }, message);
    assert.equal(await page.textContent('#modal:not([hidden]) h2'), 'Faktura 12 er betalt', 'the dialog is still open');
    assert.equal(await page.inputValue('#fpDato'), typed, 'what was typed stays');
    assert.match(await page.getAttribute('#fpDato', 'class'), /\bbad\b/);
    assert.equal(await page.getAttribute('#fpDato', 'aria-invalid'), 'true');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'fpDato');
    assert.equal(await page.evaluate(() => D.posteringer.length), 0, 'nothing booked');
  };
  await refused('28.12.2026', 'Betalingsdatoen skal ligge i regnskabsåret 2027');
  await refused('31.02.2027', 'Datoen 31.02.2027 findes ikke i kalenderen.');

  await page.fill('#fpDato', '05.01.2027');
  await page.click('#modal button:text("Bogfør betaling")');
  await toastSeen(page, 'Faktura 12 er bogført som bilag 1');
  await page.waitForSelector('#modal', { state: 'hidden' });
  const d = await diskUntil(host, 2027, (x) => x.posteringer.length === 1, 'the payment saved');
  assert.deepEqual([d.posteringer[0].dato, d.posteringer[0].beloeb], ['2027-01-05', 800]);
  assert.deepEqual(page.kivoErrors, []);
});
