// Receipts in the journal as a treasurer uses them: dropping a photo of a
// receipt on the journal, the form filled from what the real text recognition
// read, booking it with the image attached; the refusals; typing while the
// image is read; attaching to an edited posting and taking it off again; the
// inbox counter; and the shrinking of images before upload.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  browserSuite, waitYear, expectEqual, expectTrue, expectText, expectValue, expectAttr, expectCount, expectVisible, toastMark, expectToast,
} = require('../lib/harness.js');
const { loadWeb } = require('../lib/web.js');

const model = loadWeb(['model.js']);
const FIX = path.join(__dirname, '..', 'fixtures', 'kvitteringer');
// The text recognition reads a photo in a few seconds; on a loaded machine
// it may take much longer, and a ceiling only fails a wrong page.
const OCR_MS = 60000;

function newDoc(change) {
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'Testforeningen', aar: 2024 })));
  d.konti.find((a) => a.nr === '2010').momskode = 'Købsmoms';
  if (change) change(d);
  return d;
}

const ui = browserSuite();

async function journal(doc, opts = {}) {
  const { host, page } = await ui.open({ years: { 2024: doc }, ...opts }, '#bogforing');
  await page.waitForSelector('#bogForm');
  return { host, page };
}

// Drops a file on the journal's area as the browser does: drag over, drop.
async function dropFile(page, file, type = 'image/jpeg') {
  const b64 = fs.readFileSync(file).toString('base64');
  await page.evaluate(({ b64, name, type }) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], name, { type }));
    const main = document.getElementById('main');
    main.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.kvDropHintSeen = !!document.getElementById('kvDrop');
    main.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, { b64, name: path.basename(file), type });
}

async function chooseFile(page, name, type, bytes) {
  await page.setInputFiles('#kvFile', { name, mimeType: type, buffer: bytes });
}

const val = (page, id) => page.inputValue('#' + id);
const attachText = (page) => page.textContent('#bogAttach');
const bilagFiles = (host, sub) => {
  const d = path.join(host.dataDir, 'bilag', sub);
  return fs.existsSync(d) ? fs.readdirSync(d).sort() : [];
};
const waitDisk = (host, pred) => waitYear(host, 2024, pred);
// Runs `action` and waits for the one toast it shows.
async function toastOf(page, action, expected) {
  const mark = await toastMark(page);
  await action();
  await expectToast(page, mark, expected);
}

test('a dropped receipt photo fills the form from its text and is attached when booked', async () => {
  const { host, page } = await journal(newDoc((d) => {
    d.posteringer.push({ id: 1, bilag: 6, dato: '2024-02-01', konto: '1010', modkonto: 'Bank', beloeb: 100, momssats: 0, tekst: 'Kontingent' });
  }));
  await dropFile(page, path.join(FIX, 'netto.jpg'));
  assert.equal(await page.evaluate(() => window.kvDropHintSeen), true);
  assert.equal(await page.$('#kvDrop'), null, 'the drop hint goes on drop');

  await page.waitForSelector('#bogAttach .kv-lines', { timeout: OCR_MS });
  await expectValue(page, '#bBeloeb', '1.234,50');
  await expectValue(page, '#bKonto', '2010 · Varekøb til kiosk og café');
  await expectValue(page, '#bDato', /^(2024-03-05|05\.03\.2024)$/);
  await expectEqual(() => page.evaluate(() => document.activeElement.id), 'bBeloeb', 'an account was suggested, so the amount has the focus');
  await expectText(page, '#bogAttach', /Aflæst fra bilaget – tjek felterne og tryk Bogfør\./);
  await expectText(page, '#bogAttach',
    /Dato 05\.03\.2024 · beløb 1\.234,50 kr\. · heraf moms 246,90 kr\. · konto 2010 · Varekøb til kiosk og café \(gættet ud fra bilagets tekst\)/);

  // The image went up as a JPEG and waits in the inbox until it is booked.
  const [inboxName] = bilagFiles(host, 'indbakke');
  assert.match(inboxName, /^pc_\d{4}-\d{2}-\d{2}_\d{6}\.jpg$/);

  await page.click('#bogForm button[type=submit]');
  const d = await waitDisk(host, (y) => y.posteringer.length === 2 && y.posteringer[1].vedhaeft);
  const p = d.posteringer[1];
  assert.deepEqual({ bilag: p.bilag, dato: p.dato, konto: p.konto, beloeb: p.beloeb, momssats: p.momssats, vedhaeft: p.vedhaeft },
    { bilag: 7, dato: '2024-03-05', konto: '2010', beloeb: 1234.5, momssats: 25, vedhaeft: '2024/bilag-7.jpg' });
  const stored = fs.readFileSync(path.join(host.dataDir, 'bilag', '2024', 'bilag-7.jpg'));
  assert.deepEqual([...stored.subarray(0, 2)], [0xff, 0xd8]);
  assert.deepEqual(bilagFiles(host, 'indbakke'), []);
  await expectText(page, '#bogAttach', '', 'the next posting starts without an image');

  // The paper clip shows the image.
  await page.click('#bogTable [data-clip]');
  await page.waitForSelector('#modal .dlg img');
  await expectText(page, '#modal h2', 'Bilag');
  await expectAttr(page, '#modal img', 'src', /^\/api\/bilag\?f=2024%2Fbilag-7\.jpg&t=/);
  await expectTrue(() => page.$eval('#modal img', (img) => img.complete && img.naturalWidth > 0), 'the image to load');
  await page.click('#modal [data-svar="ja"]');
  assert.deepEqual(page.kivoErrors, []);
});

test('what is no image is refused with a message, and a reading that fails leaves the image to book', async () => {
  const { host, page } = await journal(newDoc());
  await toastOf(page, () => chooseFile(page, 'noter.txt', 'text/plain', Buffer.from('hej')), '! Vælg et billede (JPG eller PNG)');
  await toastOf(page, () => chooseFile(page, 'kaput.png', 'image/png', Buffer.from('\x89PNG\r\n\x1a\nkaput', 'latin1')),
    '! Billedet kunne ikke indlæses: ukendt billedformat');
  assert.deepEqual(bilagFiles(host, 'indbakke'), [], 'nothing reached the inbox');

  // An image the host stores but the recognition cannot open.
  const r = await fetch(`${host.base}/api/upload?t=${host.token}`, { method: 'POST', body: Buffer.from([0xff, 0xd8, 0, 0, 0, 0]) });
  const { fil } = await r.json();
  await page.fill('#bTekst', 'skrevet før');
  await page.evaluate((f) => useImage(f), fil);
  await page.waitForSelector('#bogAttach >> text=Teksten kunne ikke aflæses.', { timeout: OCR_MS });
  // The box is drawn at once: what it says now, it says.
  const box = await attachText(page);
  assert.match(box, /Udfyld felterne selv – billedet gemmes stadig ved posteringen\./);
  assert.doesNotMatch(box, /tekstgenkendelsen fejlede/);
  assert.equal(await val(page, 'bTekst'), 'skrevet før', 'a failed reading leaves the form alone');

  // "Fjern billede" takes it off the next posting; the file stays in the inbox.
  await page.click('#bogAttach [data-kv="fjern"]');
  await expectText(page, '#bogAttach', '');
  assert.deepEqual(bilagFiles(host, 'indbakke'), [fil.split('/')[1]]);
});

test('fields typed while the image is read keep what was typed; the rest is filled', async () => {
  const { page } = await journal(newDoc());
  // Hold the reading back until the user has typed.
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/api/ocr*', async (route) => {
    await held;
    await route.continue();
  });
  await dropFile(page, path.join(FIX, 'circlek.jpg'));
  await page.waitForSelector('#bogAttach .kv-spin');
  await expectText(page, '#bogAttach', /Aflæser bilaget…/);
  await page.fill('#bBeloeb', '400,00');
  await page.fill('#bBilag', '42');
  release();
  await page.waitForSelector('#bogAttach .kv-lines', { timeout: OCR_MS });
  // The fields not typed in are filled: the sign that the reading has been used.
  await expectValue(page, '#bKonto', '4100 · Kørsel og transport');
  await expectValue(page, '#bTekst', 'Circle K Køge');
  assert.equal(await val(page, 'bBeloeb'), '400,00');
  assert.equal(await val(page, 'bBilag'), '42');
  await expectText(page, '#bogAttach', /beløb 412,00 kr\./, 'the box still tells what was read');
});

test('an image picked while editing is not read and is attached on saving; taking it off keeps the file', async () => {
  const { host, page } = await journal(newDoc((d) => {
    d.posteringer.push({ id: 1, bilag: 3, dato: '2024-05-01', konto: '4100', modkonto: 'Bank', beloeb: 80, momssats: 0, tekst: 'Parkering' });
  }));
  await page.click('#bogTable tr[data-i]');
  await page.waitForSelector('text=Ret postering – bilag 3');
  let ocrCalls = 0;
  page.on('request', (r) => { if (r.url().includes('/api/ocr')) ocrCalls++; });
  await toastOf(page, () => chooseFile(page, 'p.jpg', 'image/jpeg', fs.readFileSync(path.join(FIX, 'circlek.jpg'))),
    'Billedet gemmes ved posteringen, når du trykker Gem ændringer');
  assert.equal(await val(page, 'bBeloeb'), '80,00', 'no field is touched');
  await expectText(page, '#bogAttach', 'Aflæst fra bilaget – tjek felterne og tryk Bogfør.Fjern billede');
  await page.click('text=Gem ændringer');
  let d = await waitDisk(host, (y) => y.posteringer[0].vedhaeft);
  assert.equal(d.posteringer[0].vedhaeft, '2024/bilag-3.jpg');
  assert.equal(ocrCalls, 0);

  // Open it again: the box shows the attached image; take it off the posting.
  await page.click('#bogTable tr[data-i]');
  await page.waitForSelector('#bogAttach >> text=Bilag vedhæftet');
  await page.click('#bogAttach [data-kv="fjern-post"]');
  await page.waitForSelector('#modal >> text=Billedet fjernes fra posteringen (filen bliver liggende i bilag-mappen).');
  await expectText(page, '#modal h2', 'Fjern bilag?');
  await page.click('#modal [data-svar="ja"]');
  d = await waitDisk(host, (y) => !('vedhaeft' in y.posteringer[0]));
  assert.deepEqual(bilagFiles(host, '2024'), ['bilag-3.jpg'], 'the file stays in the year folder');
});

test('the journal menu entry counts the inbox images, and the counter goes when they do', async () => {
  const { host, page } = await journal(newDoc(), {});
  await page.goto(host.url + '#overblik');
  const up = () => fetch(`${host.base}/api/upload?t=${host.token}`, { method: 'POST', body: Buffer.from([0xff, 0xd8, 1, 2]) }).then((r) => r.json());
  const a = await up();
  await up();
  const badge = '#nav a[data-view="bogforing"] .badge';
  await expectText(page, badge, '2', 'two waiting');
  await expectAttr(page, badge, 'title', '2 bilag venter');
  for (const e of (await (await fetch(`${host.base}/api/mobil/indbakke?t=${host.token}`)).json()).filer) {
    await fetch(`${host.base}/api/bilag/slet?t=${host.token}&f=${encodeURIComponent(e.fil)}`, { method: 'POST' });
  }
  assert.ok(a.fil);
  await expectCount(page, badge, 0);
});

test('images are shrunk to a JPEG of at most 2200 pixels on the longer side, never enlarged', async () => {
  const { page } = await journal(newDoc());
  const sizes = await page.evaluate(async () => {
    async function png(w, h) {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.fillStyle = '#c33';
      g.fillRect(0, 0, w, h);
      const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
      return new File([blob], 'x.png', { type: 'image/png' });
    }
    const out = [];
    for (const [w, h] of [[4000, 3000], [3000, 4000], [800, 600]]) {
      const j = await shrinkImage(await png(w, h));
      const bmp = await createImageBitmap(j);
      out.push([j.type, bmp.width, bmp.height]);
    }
    return out;
  });
  assert.deepEqual(sizes, [['image/jpeg', 2200, 1650], ['image/jpeg', 1650, 2200], ['image/jpeg', 800, 600]]);
});

// Reads the QR code drawn in the phone panel with zbarimg.
async function panelQr(page) {
  const { execFileSync } = require('node:child_process');
  const os = require('node:os');
  const file = path.join(os.tmpdir(), `kivo-qr-${process.pid}-${Date.now()}.png`);
  try {
    await page.locator('.kv-qr').screenshot({ path: file });
    return execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8' }).trim();
  } finally {
    fs.rmSync(file, { force: true });
  }
}

test('the phone panel shows the phone link as a QR code, its inbox, and picks or discards from it', async () => {
  const { host, page } = await journal(newDoc(), { env: { KIVO_LAN_IP: '10.1.2.3' } });
  await page.click('[data-kv="mobil"]');
  await page.waitForSelector('.kv-qr svg');
  const url = (await page.textContent('.kv-url')).trim();
  assert.match(url, /^http:\/\/10\.1\.2\.3:\d+\/m\?k=[0-9a-f]{24}$/);
  await expectEqual(() => panelQr(page), url);
  // The panel is drawn at once with its address.
  assert.equal(await page.$('[data-kv="naeste"]'), null, 'one address, no button to the next');
  await expectText(page, '#kvInbox', 'Venter på billeder… (tjekker automatisk)');

  // A photo arrives from the phone (through the receiver on 127.0.0.1).
  const port = new URL(url).port;
  const key = new URL(url).searchParams.get('k');
  const sent = await fetch(`http://127.0.0.1:${port}/m/upload?k=${key}`, { method: 'POST', body: fs.readFileSync(path.join(FIX, 'circlek.jpg')) });
  assert.equal(sent.status, 200);
  const phoneFil = (await sent.json()).fil;
  await expectText(page, `[data-kv-use="${phoneFil}"] .kv-time`, /^\d{2}\.\d{2}$/);
  await expectAttr(page, `[data-kv-use="${phoneFil}"]`, 'title', 'Klik for at aflæse og bogføre');

  // A second one, discarded without asking.
  const other = await (await fetch(`${host.base}/api/upload?t=${host.token}`, { method: 'POST', body: Buffer.from([0xff, 0xd8, 9, 9]) })).json();
  await page.waitForSelector(`[data-kv-del="${other.fil}"]`);
  await page.click(`[data-kv-del="${other.fil}"]`);
  await expectCount(page, `[data-kv-use="${other.fil}"]`, 0);
  await expectEqual(() => bilagFiles(host, 'slettet'), [other.fil.split('/')[1]]);
  assert.equal(await attachText(page), '', 'the discard click picked nothing');

  // Picking the phone's photo reads it; it leaves the list while it is in the box.
  await page.click(`[data-kv-use="${phoneFil}"]`);
  await page.waitForSelector('#bogAttach .kv-lines', { timeout: OCR_MS });
  await expectValue(page, '#bBeloeb', '412,00');
  await expectCount(page, `[data-kv-use="${phoneFil}"]`, 0);
  await expectVisible(page, '.kv-qr svg', true, 'the panel stays open when the view is drawn again');
  assert.deepEqual(page.kivoErrors, []);
});

test('the phone panel steps through several addresses and tells when there is none', async () => {
  const { page } = await journal(newDoc());
  let reply = { urls: ['http://192.168.1.20:47800/m?k=aaaaaaaaaaaaaaaaaaaaaaaa', 'http://10.0.0.5:47800/m?k=aaaaaaaaaaaaaaaaaaaaaaaa'] };
  // This machine has no two private networks; the host's answer is given here.
  await page.route('**/api/mobil/start*', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(reply) }));
  await page.click('[data-kv="mobil"]');
  const btn = '[data-kv="naeste"]';
  // Each step shows its address, as text and as the QR code, and the button
  // counts on, round to the first again.
  for (const [label, url] of [['(1/2)', reply.urls[0]], ['(2/2)', reply.urls[1]], ['(1/2)', reply.urls[0]]]) {
    await expectText(page, btn, 'Virker ikke? Prøv næste netværk ' + label);
    await expectText(page, '.kv-url', url);
    await expectEqual(() => panelQr(page), url);
    await page.click(btn);
  }

  // Closing and opening again asks the host afresh.
  reply = { urls: null };
  await page.click('[data-kv="mobil"]');
  await expectVisible(page, '#kvPanel', false);
  await page.click('[data-kv="mobil"]');
  await expectText(page, '#kvPanel .banner',
    "Pc'en er ikke forbundet til et netværk. Forbind den til samme wifi som mobilen, og prøv igen.");

  await page.unroute('**/api/mobil/start*');
  await page.route('**/api/mobil/start*', (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'Kunne ikke starte modtageren: adressen er i brug' }));
  await page.click('[data-kv="mobil"]');
  await expectVisible(page, '#kvPanel', false);
  await page.click('[data-kv="mobil"]');
  await expectText(page, '#kvPanel .banner.err', 'Kunne ikke starte modtageren: adressen er i brug');
});
