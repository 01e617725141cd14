// What a new user met, each small: the VAT rate field never takes the
// text field's place, a posting typed halfway survives a look at another
// view, a long association name is shown whole, the phone panel speaks of
// Windows only on Windows, and a window left from before the program was
// started again says so in Danish.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  browserSuite, startHost, openApp, expectEqual, expectText, expectTrue, expectValue, goTo, toastLog,
} = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);
const ui = browserSuite();

function newDoc(change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Testforeningen', aar: 2026 })));
  d.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  if (change) change(d);
  return d;
}

const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

test('amount, Tab, text: the text lands in "Tekst" whatever the account\'s VAT code, and the field does not move', async () => {
  const { page } = await ui.open({ years: { 2026: newDoc() } }, '#bogforing');
  await page.waitForSelector('#bogForm');
  const tekstBox = () => page.$eval('#bTekst', (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)]; });
  const before = await tekstBox();
  for (const konto of ['1050', '1010']) { // with VAT, then without
    await page.focus('#bKonto');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(konto);
    await page.keyboard.press('Enter');
    await expectEqual(() => focusedId(page), 'bBeloeb');
    await page.keyboard.type('125');
    await page.keyboard.press('Tab');
    await expectEqual(() => focusedId(page), 'bTekst', konto);
    await page.keyboard.type('Kiosk');
    await expectValue(page, '#bTekst', 'Kiosk');
    assert.deepEqual(await tekstBox(), before, 'the text field stays where it was: ' + konto);
    await page.fill('#bTekst', '');
    await page.fill('#bBeloeb', '');
  }
  // The rate shows for the VAT account, after the text.
  await page.focus('#bKonto');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('1050');
  await page.keyboard.press('Enter');
  await expectValue(page, '#bMoms', '25');
  assert.equal(await page.isVisible('#bMoms'), true);
});

test('a posting typed halfway is still there after a look at another view; booking it ends the draft', async () => {
  const { page } = await ui.open({ years: { 2026: newDoc() } }, '#bogforing');
  await page.waitForSelector('#bogForm');
  await page.fill('#bDato', '12.03.2026');
  await page.focus('#bKonto');
  await page.keyboard.type('husleje');
  await page.keyboard.press('Enter');
  await page.selectOption('#bMod', 'Kasse');
  await page.fill('#bBeloeb', '4.500,00');
  await page.fill('#bTekst', 'Husleje marts');
  await goTo(page, '#kontoplan');
  await page.waitForSelector('#kpCards');
  await goTo(page, '#bogforing');
  await page.waitForSelector('#bogForm');
  assert.deepEqual(await page.evaluate(() => ['#bDato', '#bKonto', '#bMod', '#bBeloeb', '#bTekst'].map((s) => document.querySelector(s).value)),
    ['12.03.2026', '4010 · Husleje', 'Kasse', '4.500,00', 'Husleje marts']);
  await expectText(page, '#bogVirkning', 'Kasse −4.500,00 kr. · Husleje: udgift 4.500,00 kr.');
  await page.focus('#bTekst');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => D.posteringer.length === 1);
  await goTo(page, '#overblik');
  await goTo(page, '#bogforing');
  await page.waitForSelector('#bogForm');
  assert.deepEqual(await page.evaluate(() => ['#bKonto', '#bBeloeb', '#bTekst'].map((s) => document.querySelector(s).value)), ['', '', '']);
});

test('a long association name is shown whole in the side bar, wrapped', async () => {
  const navn = 'Boldklubben Øster Ådal og Omegns Idrætsforening af 1923';
  const { page } = await ui.open({ years: { 2026: newDoc((d) => { d.settings.forening = navn; }) } });
  await expectText(page, '#brandName', navn);
  const box = await page.$eval('#brandName', (e) => ({ scroll: e.scrollWidth, client: e.clientWidth, height: e.getBoundingClientRect().height,
    line: parseFloat(getComputedStyle(e).lineHeight) }));
  assert.ok(box.scroll <= box.client, 'nothing cut off at the side');
  assert.ok(box.height > box.line * 1.5, 'on more than one line');
});

test('the phone panel speaks of Windows only on Windows', async () => {
  const { page } = await ui.open({ years: { 2026: newDoc() }, env: { KIVO_LAN_IP: '10.1.2.3' } }, '#bogforing');
  await page.click('[data-kv="mobil"]');
  await page.waitForSelector('.kv-url');
  const text = await page.textContent('#kvPanel');
  assert.doesNotMatch(text, /Windows/);
  assert.match(text, /Har computeren en firewall, skal den tillade forbindelser på modtagerens port\./);
});

test('a window left from before the program was started again says so in Danish', async () => {
  const first = await startHost({ years: { 2026: newDoc() } });
  const page = await openApp(ui.browser, first, '#opsaetning');
  try {
    // The program is started again on the same address, with a key of its own.
    await first.kill();
    const again = await startHost({ dataDir: first.dataDir, port: first.port, token: 'andennoegle00000000000000000000aa' });
    try {
      await page.fill('#opsNavn', 'Nyt navn');
      await page.dispatchEvent('#opsNavn', 'change');
      const want = '! Kunne ikke gemme: Kivo Regnskab er startet igen i et nyt vindue. Fortsæt dér, og luk dette vindue – ændringer herfra tilbydes i det nye vindue.';
      await expectTrue(async () => (await toastLog(page)).includes(want), 'the Danish word on the new start');
      assert.ok(!(await toastLog(page)).some((t) => /adgangsnøgle|forbidden/.test(t)));
    } finally {
      await again.stop();
    }
  } finally {
    await page.close();
    await first.stop();
  }
});

test('after the auditor package the dialog says the folder is open only when it was', async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const fake = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-opener-'));
  try {
    // A desktop without a file manager: the opener ends with an error.
    fs.writeFileSync(path.join(fake, 'xdg-open'), '#!/bin/sh\necho "no display" >&2\nexit 4\n', { mode: 0o755 });
    const { page } = await ui.open({ years: { 2026: newDoc() }, env: { PATH: fake + ':' + process.env.PATH } }, '#regnskab');
    await page.waitForSelector('.rep-balance');
    await page.click('.page-head button:has-text("Revisorpakke")');
    await expectText(page, '#modal h2', 'Lav revisorpakke');
    await page.click('#modal button:has-text("Lav pakken")');
    await expectText(page, '#modal h2', 'Revisorpakken er klar');
    const text = await page.textContent('#modal p');
    assert.doesNotMatch(text, /nu er åbnet/);
    assert.match(text, /^Filen Revisorpakke Testforeningen 2026\.zip er gemt i mappen Revisor i datamappen\. Mappen kunne ikke åbnes her/);
  } finally {
    fs.rmSync(fake, { recursive: true, force: true });
  }
});
