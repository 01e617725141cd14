// What a reading puts into the journal's form and how the attach box tells
// it, without a browser.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadWeb } = require('../lib/web.js');

function fixture() {
  const w = loadWeb(['model.js', 'bilag.js', 'kvittering.js'], { TOKEN: 'tok' });
  w.D = w.newDocument({ forening: 'Test', aar: 2024 });
  w.ver++;
  return w;
}
const plain = (v) => JSON.parse(JSON.stringify(v));
const R = (o) => ({ dato: '', beloeb: null, moms: null, tekst: '', konto: null, ...o });

test('prefill: a date of another year, an empty text, no total and no account fill nothing; typed fields are kept', () => {
  const w = fixture();
  const full = R({ dato: '2024-03-05', beloeb: 0, moms: 0, tekst: 'Netto', konto: { nr: '2010', why: 'x' } });
  const cases = [
    [full, {}, { dato: '2024-03-05', beloeb: 0, tekst: 'Netto', konto: '2010' }],
    [R({ dato: '2023-12-30', beloeb: 12.5 }), {}, { beloeb: 12.5 }],
    [R(), {}, {}],
    [full, { beloeb: true, konto: true }, { dato: '2024-03-05', tekst: 'Netto' }],
    [full, { dato: true, tekst: true, bilag: true }, { beloeb: 0, konto: '2010' }],
  ];
  for (const [res, touched, want] of cases) assert.deepEqual(plain(w.kvitPrefill(res, 2024, touched)), want, JSON.stringify([res, touched]));
});

test('attach box: the summary of a reading, a failure, nothing found, and the edited posting\'s image', () => {
  const w = fixture();
  const box = (attach, edit) => w.kvitAttachHtml({ attach }, edit).replace(/<[^>]+>/g, '|').replace(/\|+/g, '|');
  const cases = [
    [{ fil: 'indbakke/a.jpg', lines: ['x'], res: R({ dato: '2023-12-30', beloeb: 1234.5, moms: 246.9, konto: { nr: '2010', why: 'gættet ud fra bilagets tekst' } }) },
      '|Aflæst fra bilaget| – tjek felterne og tryk Bogfør.|Dato 30.12.2023 · beløb 1.234,50 kr. · heraf moms 246,90 kr. · ' +
      'konto 2010 · Varekøb til kiosk og café (gættet ud fra bilagets tekst)|Vis aflæst tekst|x|Fjern billede|'],
    [{ fil: 'indbakke/a.jpg', lines: ['Kaffe'], res: R({ beloeb: 0, moms: 0, tekst: 'Kaffe' }) },
      '|Aflæst fra bilaget| – tjek felterne og tryk Bogfør.|ingen dato fundet · beløb 0,00 kr. · vælg selv konto|Vis aflæst tekst|Kaffe|Fjern billede|'],
    [{ fil: 'indbakke/a.jpg', lines: [], res: R() },
      '|Der blev ikke fundet noget på bilaget| – udfyld felterne selv; billedet gemmes ved posteringen.|' +
      'ingen dato fundet · intet beløb fundet · vælg selv konto|Fjern billede|'],
    [{ fil: 'indbakke/a.jpg', busy: true }, '| Aflæser bilaget…|Fjern billede|'],
    [{ fil: 'indbakke/a.jpg', err: 'ingen <adgang>' },
      '|Teksten kunne ikke aflæses.| ingen &lt;adgang&gt;|Udfyld felterne selv – billedet gemmes stadig ved posteringen.|Fjern billede|'],
    [{ fil: 'indbakke/a.jpg', busy: false }, '|Aflæst fra bilaget| – tjek felterne og tryk Bogfør.|Fjern billede|'],
  ];
  for (const [attach, want] of cases) assert.equal(box(attach), want, JSON.stringify(attach));
  assert.equal(box(null, { vedhaeft: '2024/bilag-3.jpg' }), '|Bilag vedhæftet|Vis bilag|Fjern fra posteringen|');
  assert.equal(box(null, { id: 1 }), '');
  assert.equal(box(null, null), '');
  // Thumbnails carry the token in the query: an image element sends no header.
  assert.match(w.kvitAttachHtml({ attach: { fil: 'indbakke/a b.jpg', busy: true } }), /src="\/api\/bilag\?f=indbakke%2Fa%20b\.jpg&amp;t=tok"/);
});
