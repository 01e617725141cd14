// The journal as a treasurer uses it: booking by keyboard, the refusals,
// correcting and deleting, searching and filtering, and the export.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {
  browserSuite, waitYear, expectEqual, expectMatch, expectText, expectValue, expectAttr, expectCount, expectVisible, waitPage,
  toastLog, toastMark, expectToast, expectToasts,
} = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);

function newDoc(change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Testforeningen', aar: 2024 })));
  d.konti.find((a) => a.nr === '4010').momskode = 'Købsmoms';
  d.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  if (change) change(d);
  return d;
}

const P = (id, bilag, dato, konto, beloeb, tekst, extra) =>
  ({ id, bilag, dato, konto, modkonto: 'Bank', beloeb, momssats: 0, tekst, ...extra });

const ui = browserSuite();

async function journal(doc) {
  const { host, page } = await ui.open({ years: { 2024: doc } }, '#bogforing');
  await page.waitForSelector('#bogForm');
  return { host, page };
}

const waitDisk = (host, pred) => waitYear(host, 2024, pred);

const lastToast = async (page) => (await toastLog(page)).at(-1);
const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const rowTexts = (page) => page.$$eval('#bogTable tbody tr', (trs) => trs.map((tr) => tr.textContent));

test('ten postings booked by keyboard alone reach the year file', async () => {
  const { host, page } = await journal(newDoc());
  await page.fill('#bDato', '2024-03-15');
  await page.focus('#bKonto');
  // What the treasurer types: part of the account, ↓, Enter (the cursor is
  // then in the amount), the amount, Enter. The first ↓ takes the first
  // match, as the tip under the form says; a second one the next.
  const entries = [
    ['husl', '4010', '1.250,00', 1250, 25],
    ['40', '4020', '300', 300, 0, 2], // ↓ ↓: from 4010 on to 4020
    ['kontingenter', '1010', '1250', 1250, 0], // the whole name first: 1010 Kontingenter before 4140 Kontingenter til forbund
    ['forsikr', '4030', '99,95', 99.95, 0],
    ['hjemmes', '3020', '-50', -50, 0],
    ['donation', '1020', '1.000.000', 1000000, 0],
    ['salg (kiosk', '1050', 'kr. 200', 200, 25],
    ['gebyr', '4610', '12,5', 12.5, 0],
    ['renteind', '4620', '0,01', 0.01, 0],
    ['udlæg', '9020', '400', 400, 0],
  ];
  for (let i = 0; i < entries.length; i++) {
    const [part, , amount, , , downs = 1] = entries[i];
    await expectEqual(() => focusedId(page), 'bKonto');
    await page.keyboard.type(part);
    for (let k = 0; k < downs; k++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expectEqual(() => focusedId(page), 'bBeloeb', 'Enter in the list moves on to the amount');
    await page.keyboard.type(amount);
    await page.keyboard.press('Enter');
    await expectCount(page, '#bogTable tbody tr[data-i]', i + 1);
  }
  await expectMatch(() => lastToast(page), /^Bogført: bilag 10 · 400,00 kr\.$/);
  await expectValue(page, '#bBilag', '11');
  await expectValue(page, '#bDato', '15.03.2024');
  await expectText(page, '.page-head .sub', /Regnskabsår 2024 · 10 posteringer/);

  const d = await waitDisk(host, (x) => x.posteringer.length === 10);
  assert.deepEqual(d.posteringer, entries.map(([, konto, , beloeb, momssats], i) => ({
    id: i + 1, bilag: i + 1, dato: '2024-03-15', konto, modkonto: 'Bank', beloeb, momssats, tekst: '',
  })));
  assert.deepEqual(page.kivoErrors, []);
});

test('each refused entry names its field and stores nothing', async () => {
  const { page } = await journal(newDoc());
  // Presses Enter and waits for the refusal; its toast is also the sign that
  // the booking has been handled, so nothing stored means nothing stored.
  const bad = async (field, message) => {
    const mark = await toastMark(page);
    await page.keyboard.press('Enter');
    await expectToast(page, mark, '! ' + message);
    await expectEqual(() => focusedId(page), field);
    await expectAttr(page, '#' + field, 'class', /\bbad\b/);
    assert.equal(await page.evaluate(() => D.posteringer.length), 0);
  };
  // A date of another year, booked with Enter from the date field.
  await page.fill('#bDato', '2023-05-01');
  await page.focus('#bDato');
  await bad('bDato', 'Datoen skal ligge i regnskabsåret 2024.');
  await page.fill('#bDato', '2024-05-01');

  await page.focus('#bBeloeb');
  await bad('bKonto', 'Vælg en konto fra listen.');

  await page.keyboard.type('husleje');
  await page.keyboard.press('Enter');
  await expectAttr(page, '#bKonto', 'class', 'in', 'a pick clears the mark');
  await expectEqual(() => focusedId(page), 'bBeloeb');
  await page.keyboard.type('0,004');
  await bad('bBeloeb', 'Skriv et beløb, fx 1.250,00.');

  await page.fill('#bBeloeb', '100');
  await page.fill('#bMoms', '101');
  await page.focus('#bBeloeb');
  await bad('bMoms', 'Momssatsen skal være mellem 0 og 100.');
  assert.equal(await page.$$eval('.bad', (els) => els.length), 1, 'only the failing field is marked');

  await page.fill('#bMoms', '25');
  await page.fill('#bBilag', 'x');
  await page.focus('#bTekst');
  await bad('bBilag', 'Bilagsnummer skal være et tal.');

  // Mended, the same form books.
  await page.fill('#bBilag', ' 7 ');
  await page.focus('#bTekst');
  let mark = await toastMark(page);
  await page.keyboard.press('Enter');
  await expectToast(page, mark, 'Bogført: bilag 7 · 100,00 kr.');
  await expectValue(page, '#bBilag', '8');

  const none = await journal(newDoc((d) => { d.likvide = []; }));
  await none.page.keyboard.type('husleje');
  await none.page.keyboard.press('Enter');
  await none.page.fill('#bBeloeb', '100');
  await none.page.focus('#bBeloeb');
  mark = await toastMark(none.page);
  await none.page.keyboard.press('Enter');
  await expectToast(none.page, mark, '! Vælg en modkonto.');
  await expectEqual(() => focusedId(none.page), 'bMod');
});

test('a voucher number used before is warned about and booked', async () => {
  const { host, page } = await journal(newDoc((d) => {
    d.posteringer = [P(1, 5, '2024-02-01', '1010', 100, 'Kontingent')];
  }));
  const mark = await toastMark(page);
  await expectValue(page, '#bBilag', '6');
  await page.fill('#bBilag', '5');
  await page.focus('#bKonto');
  await page.keyboard.type('1020');
  await page.keyboard.press('Enter');
  await page.fill('#bBeloeb', '75');
  await page.focus('#bBeloeb');
  await page.keyboard.press('Enter');
  await expectToasts(page, mark, ['! Bemærk: bilag 5 er brugt før', 'Bogført: bilag 5 · 75,00 kr.']);
  const d = await waitDisk(host, (x) => x.posteringer.length === 2);
  assert.deepEqual(d.posteringer[1], { id: 2, bilag: 5, dato: d.posteringer[1].dato, konto: '1020', modkonto: 'Bank', beloeb: 75, momssats: 0, tekst: '' });
});

test('correcting keeps id, attachment, origin and unknown keys; deleting asks first', async () => {
  const { host, page } = await journal(newDoc((d) => {
    d.posteringer = [
      P(3, 1, '2024-02-01', '1010', 100, 'Kontingent'),
      P(9, 2, '2024-02-02', '4010', 1000, 'Husleje', { vedhaeft: '2024/bilag-2.jpg', kilde: 'bank', note: { a: [1, 2] } }),
    ];
  }));
  const start = await toastMark(page);
  await page.click('#bogTable tr:has-text("Husleje")');
  await expectText(page, '.bog-entry h2', 'Ret postering – bilag 2');
  await expectAttr(page, '#bogTable tr:has-text("Husleje")', 'class', /\bon\b/);
  await expectEqual(() => focusedId(page), 'bBeloeb');
  await expectEqual(() => page.$eval('#bBeloeb', (el) => [el.value, el.selectionStart, el.selectionEnd]), ['1.000,00', 0, 8]);
  // The stored rate 0 on an account that now has VAT shows (and saves) 25.
  await expectValue(page, '#bMoms', '25');
  await expectVisible(page, '#bMoms');

  // Escape in the account field first closes its list, then cancels.
  await page.focus('#bKonto');
  await page.keyboard.press('ArrowDown');
  await expectVisible(page, '.bog-konto .combo-list');
  await page.keyboard.press('Escape');
  await expectVisible(page, '.bog-konto .combo-list', false);
  // The list closing is the sign that the key is handled.
  assert.equal(await page.textContent('.bog-entry h2'), 'Ret postering – bilag 2');
  await page.keyboard.press('Escape');
  await expectText(page, '.bog-entry h2', 'Ny postering');

  await page.click('#bogTable tr:has-text("Husleje")');
  await expectEqual(() => focusedId(page), 'bBeloeb');
  await page.keyboard.type('2.000');
  await page.fill('#bBilag', '1'); // already used: no warning when correcting
  await page.fill('#bTekst', '  Husleje marts ');
  await page.focus('#bTekst');
  await page.keyboard.press('Enter');
  await expectToasts(page, start, ['Bilag 1 er rettet']);
  await expectText(page, '.bog-entry h2', 'Ny postering');
  let d = await waitDisk(host, (x) => x.posteringer[1].beloeb === 2000);
  assert.deepEqual(d.posteringer[1], {
    id: 9, bilag: 1, dato: '2024-02-02', konto: '4010', modkonto: 'Bank', beloeb: 2000, momssats: 25,
    tekst: 'Husleje marts', vedhaeft: '2024/bilag-2.jpg', kilde: 'bank', note: { a: [1, 2] },
  });

  await page.click('#bogTable tr:has-text("Husleje marts")');
  await page.click('[data-act="delete"]');
  await expectText(page, '#modal h2', 'Slet postering?');
  await expectText(page, '#modal p', 'Bilag 1 – 4010 · Husleje – 2.000,00 kr. slettes permanent.');
  await page.click('#modal button:has-text("Annuller")');
  // The dialog answers as it closes.
  await expectVisible(page, '#modal', false);
  assert.equal(await page.evaluate(() => D.posteringer.length), 2);
  await page.click('[data-act="delete"]');
  const mark = await toastMark(page);
  await page.click('#modal button:has-text("Slet")');
  await expectToast(page, mark, 'Posteringen er slettet');
  await expectText(page, '.bog-entry h2', 'Ny postering');
  d = await waitDisk(host, (x) => x.posteringer.length === 1);
  assert.equal(d.posteringer[0].id, 3);
});

test('search by either amount form, the account filter and the type filters', async () => {
  const { page } = await journal(newDoc((d) => {
    d.posteringer = [
      P(1, 1, '2024-01-10', '1010', 1250, 'Kontingent'),
      P(2, 2, '2024-01-11', '4010', 125, 'Husleje'),
      P(3, 3, '2024-01-12', '55', 12.5, 'Gammel konto'),
      P(4, 4, '2024-01-13', '9010', 300, 'Moms'),
    ];
  }));
  // Each search is awaited as taken by the view (ui.bog.q) before its rows
  // are: the second gives what the first did.
  const search = async (q) => {
    await page.fill('#bogQ', q);
    await waitPage(page, (v) => ui.bog.q === v, q, `the search "${q}"`);
  };
  for (const q of ['1.250', '1250']) {
    await search(q);
    await expectEqual(async () => (await rowTexts(page)).map((t) => /Kontingent/.test(t)), [true], q);
    await expectText(page, '#bogSum', /^Viser 1 af 4Indtægter 1\.250,00Udgifter 0,00Resultat 1\.250,00Beløb ekskl\. moms$/);
  }
  await search('ingen sådan');
  await expectEqual(() => rowTexts(page), ['Ingen posteringer matcher søgningen']);
  await search('');

  // The unknown account shows as such, in red, and only under "Alle".
  await expectText(page, '#bogTable tr:has-text("Gammel konto") .neg', 'Ukendt konto 55');
  for (const [type, n] of [['Indtægt', 1], ['Udgift', 1], ['BAL', 1], ['', 4]]) {
    await page.selectOption('#bogT', type);
    await waitPage(page, (v) => ui.bog.type === v, type, `the type filter "${type}"`);
    await expectEqual(async () => {
      const rows = await rowTexts(page);
      return [rows.length, rows.some((t) => t.includes('Ukendt konto'))];
    }, [n, type === ''], type);
  }

  // The account filter: pick one, then empty the field and leave it.
  await page.click('#bogFK');
  await page.keyboard.type('husl');
  await page.keyboard.press('Enter');
  await expectValue(page, '#bogFK', '4010 · Husleje');
  await expectEqual(async () => (await rowTexts(page)).length, 1);
  await page.click('#bogFK');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.click('.page-head h1');
  await expectCount(page, '#bogTable tbody tr[data-i]', 4);
  await expectEqual(() => page.evaluate(() => ui.bog.konto), '');

  // "Nulstil" clears every filter but keeps the sort.
  await page.click('th[data-sort="beloeb"]');
  await search('husleje');
  await page.selectOption('#bogM', '1');
  await page.click('[data-act="reset"]');
  await expectEqual(async () => [await page.inputValue('#bogQ'), await page.inputValue('#bogM')], ['', '']);
  await expectEqual(async () => (await rowTexts(page)).map((t) => t.slice(0, 1)), ['1', '3', '2', '4']);
  await expectText(page, 'th[data-sort="beloeb"]', 'Beløb ▼');
});

test('a hidden VAT field stores 0 even though it still holds 25', async () => {
  const { host, page } = await journal(newDoc());
  await page.keyboard.type('husleje');
  await page.keyboard.press('Enter');
  await expectVisible(page, '#bMoms');
  await expectValue(page, '#bMoms', '25');
  await expectText(page, '#bogAcct', /^4010 · Husleje · Faste omkostninger · Udgift · Købsmoms$/);
  await page.focus('#bKonto');
  await page.keyboard.type('kontingenter');
  await page.keyboard.press('Enter');
  await expectVisible(page, '#bMoms', false);
  // Hidden is the sign of the pick: the field still holds 25.
  assert.equal(await page.inputValue('#bMoms'), '25');
  // Leaving the amount field puts a readable amount in Danish form.
  await page.focus('#bBeloeb');
  await page.keyboard.type('1250,5');
  await page.keyboard.press('Tab');
  await expectValue(page, '#bBeloeb', '1.250,50');
  await page.focus('#bBeloeb');
  await page.keyboard.press('Enter');
  const d = await waitDisk(host, (x) => x.posteringer.length === 1);
  assert.equal(d.posteringer[0].konto, '1010');
  assert.equal(d.posteringer[0].beloeb, 1250.5);
  assert.equal(d.posteringer[0].momssats, 0);
});

test('the export holds the filtered postings in document order', async () => {
  const { page } = await journal(newDoc((d) => {
    d.posteringer = [
      P(1, 3, '2024-02-01', '1050', 99.99, 'Kiosk; "salg"', { momssats: 25 }),
      P(2, 1, '2024-01-05', '4010', 500, 'Januar'),
      P(3, 4, '2024-02-09', '55', 40, 'Ukendt'), // listed first, exported last
    ];
  }));
  await page.selectOption('#bogM', '2');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-act="export"]')]);
  assert.equal(download.suggestedFilename(), 'Posteringer 2024.csv');
  const bytes = fs.readFileSync(await download.path());
  assert.equal(bytes.toString('utf8'),
    '\uFEFFBilag;Dato;Kontonr;Kontonavn;Modkonto;Beløb;Momssats;Beløb ex. moms;Type;Tekst\r\n' +
    '3;01.02.2024;1050;Salg (kiosk og café);Bank;99,99;25,00;79,99;Indtægt;"Kiosk; ""salg"""\r\n' +
    '4;09.02.2024;55;;Bank;40,00;0,00;40,00;;Ukendt');
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
});

test('leaving the account field after typing 101 picks 101, not 1010', async () => {
  const { page } = await journal(newDoc((d) => {
    d.konti.push({ nr: '101', navn: 'Småsalg', gruppe: 'OMS', type: 'Indtægt', momskode: 'Ingen moms', startsaldo: 0 });
  }));
  await page.keyboard.type('101');
  await expectEqual(() => page.$$eval('.bog-konto .combo-item .combo-nr', (e) => e.map((x) => x.textContent)), ['101', '1010']);
  await page.click('.page-head h1');
  await expectValue(page, '#bKonto', '101 · Småsalg');
  await expectVisible(page, '.bog-konto .combo-list', false);
  await expectText(page, '#bogAcct', /^101 · Småsalg · Indtægter · Indtægt · Ingen moms$/);
});

test('a receipt prefills one new form, and its image is attached at booking', async () => {
  const { host, page } = await journal(newDoc());
  const calls = [];
  let answer = { status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, fil: '2024/bilag-1.jpg' }) };
  await page.route('**/api/bilag/vedhaeft?**', (route) => {
    calls.push([route.request().method(), new URL(route.request().url()).searchParams]);
    return route.fulfill(answer);
  });
  await page.evaluate(() => {
    ui.bog.prefill = { dato: '2024-06-03', beloeb: 312.5, tekst: 'Netto', konto: '4010' };
    ui.bog.attach = { fil: 'indbakke/pc_2024-06-03_101500.jpg' };
    route();
  });
  await expectEqual(() => Promise.all(['#bDato', '#bKonto', '#bBeloeb', '#bMoms', '#bTekst'].map((s) => page.inputValue(s))),
    ['03.06.2024', '4010 · Husleje', '312,50', '25', 'Netto']);
  assert.equal(await page.evaluate(() => ui.bog.prefill), null);
  await page.focus('#bTekst');
  await page.keyboard.press('Enter');
  const d = await waitDisk(host, (x) => x.posteringer.length === 1 && x.posteringer[0].vedhaeft);
  assert.equal(d.posteringer[0].vedhaeft, '2024/bilag-1.jpg');
  assert.equal(calls.length, 1);
  assert.equal(calls[0][0], 'POST');
  assert.deepEqual(['f', 'aar', 'bilag'].map((k) => calls[0][1].get(k)), ['indbakke/pc_2024-06-03_101500.jpg', '2024', '1']);
  assert.equal(await page.evaluate(() => ui.bog.attach), null);
  // The next form is a plain new one again.
  await expectEqual(async () => [await page.inputValue('#bBeloeb'), await page.inputValue('#bTekst')], ['', '']);

  // The paper clip shows the image through the token-carrying address.
  await page.click('#bogTable [data-clip]');
  await expectText(page, '#modal h2', 'Bilag');
  await expectAttr(page, '#modal img', 'src', '/api/bilag?f=2024%2Fbilag-1.jpg&t=' + host.token);
  await page.click('#modal button:has-text("Luk")');
  await expectVisible(page, '#modal', false);
  assert.equal(await page.textContent('.bog-entry h2'), 'Ny postering', 'the clip does not open the posting');

  // A failed attach leaves the posting booked without an image.
  answer = { status: 404, contentType: 'text/plain', body: 'Billedet findes ikke' };
  await page.evaluate(() => { ui.bog.attach = { fil: 'indbakke/væk.jpg' }; });
  await page.focus('#bKonto');
  await page.keyboard.type('husleje');
  await page.keyboard.press('Enter');
  await page.fill('#bBeloeb', '10');
  await page.focus('#bBeloeb');
  const mark = await toastMark(page);
  await page.keyboard.press('Enter');
  await expectEqual(async () => (await toastLog(page)).slice(mark).filter((t) => t.startsWith('! ')),
    ['! Billedet kunne ikke gemmes ved posteringen: Billedet findes ikke']);
  const d2 = await waitDisk(host, (x) => x.posteringer.length === 2);
  assert.equal('vedhaeft' in d2.posteringer[1], false);
  assert.equal(calls[1][1].get('f'), 'indbakke/væk.jpg');
});

test('the account list by mouse and by keys', async () => {
  const { page } = await journal(newDoc());
  // Every typed piece is highlighted, in any case.
  await page.keyboard.type('KONTINGENT forb');
  await expectEqual(() => page.$$eval('.bog-konto .combo-item mark', (m) => m.map((x) => x.textContent)), ['Kontingent', 'forb']);
  // A mouse press picks without taking the focus from the field.
  await page.click('.bog-konto .combo-item');
  await expectValue(page, '#bKonto', '4140 · Kontingenter til forbund');
  await expectEqual(() => focusedId(page), 'bKonto');
  await expectVisible(page, '.bog-konto .combo-list', false);

  // Tab picks the highlighted match after typing, and moves on.
  await page.keyboard.press('Control+A');
  await page.keyboard.type('40');
  await page.keyboard.press('Tab');
  await expectValue(page, '#bKonto', '4010 · Husleje');
  await expectEqual(() => focusedId(page), 'bMod');
  await expectVisible(page, '#bMoms');

  // Down opens the list on the current value; Escape closes it unchanged.
  await page.focus('#bKonto');
  await page.keyboard.press('ArrowDown');
  await expectText(page, '.bog-konto .combo-item.on', /^4010Husleje$/);
  await page.keyboard.press('ArrowUp');
  await expectText(page, '.bog-konto .combo-item.on', /^3020Hjemmeside$/);
  await page.keyboard.type('zzz');
  await expectText(page, '.bog-konto .combo-list', 'Ingen konti matcher “zzz”');
  await page.keyboard.press('Escape');
  await expectVisible(page, '.bog-konto .combo-list', false);
  await expectValue(page, '#bKonto', '4010 · Husleje');

  // With no match, Enter is the form's own submit: it books (here refused
  // for the missing amount) and picks nothing.
  await page.keyboard.type('zzz');
  const mark = await toastMark(page);
  await page.keyboard.press('Enter');
  await expectToast(page, mark, '! Skriv et beløb, fx 1.250,00.');
  assert.equal(await page.evaluate(() => D.posteringer.length), 0);
});

test('picked with Enter, the cursor is in the amount and the live line names the liquid account first; any amount form finds it', async () => {
  // The last posting was paid from the cash box: the next one is offered
  // "Kasse" too, and a bank fee must not go out of it unseen.
  const { host, page } = await journal(newDoc((d) => { for (const a of d.konti) a.momskode = 'Ingen moms'; }));
  await page.evaluate(() => { ui.bog.last = { dato: '2024-04-02', modkonto: 'Kasse' }; route(); });
  await expectValue(page, '#bMod', 'Kasse');
  await page.focus('#bKonto');
  await page.keyboard.type('gebyr');
  await page.keyboard.press('Enter');
  await expectEqual(() => focusedId(page), 'bBeloeb');
  await expectText(page, '#bogVirkning', 'Kasse · Bankgebyrer: skriv beløbet');
  await expectText(page, '#bogVirkning b', 'Kasse');
  await page.keyboard.type('75');
  await expectText(page, '#bogVirkning', 'Kasse \u221275,00 kr. · Bankgebyrer: udgift 75,00 kr.');
  // Seen in time: one Shift+Tab back to "Modkonto", the bank chosen, and on.
  await page.keyboard.press('Shift+Tab');
  await expectEqual(() => focusedId(page), 'bMod');
  await page.selectOption('#bMod', 'Bank');
  await expectText(page, '#bogVirkning', 'Bank \u221275,00 kr. · Bankgebyrer: udgift 75,00 kr.');
  await page.keyboard.press('Tab');
  await expectEqual(() => focusedId(page), 'bBeloeb');
  await page.keyboard.press('Enter');
  const d = await waitDisk(host, (x) => x.posteringer.length === 1);
  assert.deepEqual([d.posteringer[0].konto, d.posteringer[0].modkonto, d.posteringer[0].beloeb], ['4610', 'Bank', 75]);

  // The fee is found as the treasurer types it, with any minus or "kr.".
  for (const q of ['-75', '\u221275', 'kr. 75', '75,00 kr.', '75,0']) {
    await page.fill('#bogQ', q);
    await waitPage(page, (v) => ui.bog.q === v, q, `the search "${q}"`);
    await expectEqual(() => rowTexts(page).then((r) => r.length), 1, q);
  }
  // A club without VAT accounts pays the VAT as part of the price: the sums say so.
  await expectText(page, '#bogSum .bog-moms', 'Beløb inkl. moms – foreningen trækker ikke moms fra');
  assert.deepEqual(page.kivoErrors, []);
});

test('a posting in the closed period opens read-only, saying until when', async () => {
  const { page } = await journal(newDoc((d) => {
    d.settings.laastTil = '2024-03-31';
    d.posteringer = [P(1, 1, '2024-02-01', '1010', 100, 'Kontingent'), P(2, 2, '2024-04-02', '4610', 500, 'Gebyr')];
  }));
  await page.click('#bogTable tr:has-text("Kontingent")');
  await expectText(page, '.bog-entry h2', 'Postering – bilag 1 (låst)');
  await expectText(page, '#bogLaast', 'Regnskabet er låst til og med 31.03.2024, så posteringen kan ikke rettes eller slettes.');
  await expectValue(page, '#bBeloeb', '100,00');
  await expectValue(page, '#bKonto', '1010 · Kontingenter');
  // Every field read-only; nothing to save or delete with.
  assert.deepEqual(await page.$$eval('#bogForm input, #bogForm select', (els) => els.filter((e) => !e.matches(':disabled')).map((e) => e.id)), []);
  assert.deepEqual(await page.$$eval('.bog-btns button', (bs) => bs.map((b) => b.textContent)), ['Luk', 'Vis ændringer']);
  // Escape closes it; a posting after the lock opens to be corrected as before.
  await page.keyboard.press('Escape');
  await expectText(page, '.bog-entry h2', 'Ny postering');
  await page.click('#bogTable tr:has-text("Gebyr")');
  await expectText(page, '.bog-entry h2', 'Ret postering – bilag 2');
  await expectCount(page, '#bogLaast', 0);
  await expectEqual(() => focusedId(page), 'bBeloeb');
  assert.deepEqual(page.kivoErrors, []);
});
