'use strict';
// Members and their fees on a big year in Chromium against the real host:
//   1. the first load of a year of 20,000 postings and 2,000 members (their
//      fee types and a few thousand payments linked) against the same year
//      without members: from the start of navigation until the save state
//      says "Alt er gemt";
//   2. a save of that year as the page makes it (the document written as
//      JSON, sent, answered) against the same save of the year without
//      members;
//   3. drawing "Medlemmer" against drawing the statements view ("Regnskab")
//      of the same year, each from a change (the change counter moved), so
//      each works out the year afresh.
// Each pair is measured in the same run, interleaved round by round; the
// figures are medians. Prints figures and ratios; never fails on a time.
//
//   node bench/members.js [postings] [members] [rounds]
const { startHost, launchBrowser, openApp } = require('../tests/lib/harness.js');
const { median, benchYear, noteLoadedAt, openTimed } = require('./lib.js');

const N = Number(process.argv[2]) || 20000;
const MEMBERS = Number(process.argv[3]) || 2000;
const ROUNDS = Number(process.argv[4]) || 11;

// The year with members, and the same year without: every seventh posting
// is a fee on 1010 Kontingenter, most of them linked to a member, the same
// every run. Members and links are written as the program writes them.
function years() {
  const { doc, rnd } = benchYear(N);
  const fornavne = ['Anne', 'Bo', 'Carl', 'Dorte', 'Erik', 'Fie', 'Gustav', 'Hanne', 'Ib', 'Jette', 'Karl', 'Lone', 'Mads', 'Nina', 'Ole'];
  const efternavne = ['Hansen', 'Jensen', 'Nielsen', 'Pedersen', 'Andersen', 'Christensen', 'Larsen', 'Sørensen', 'Rasmussen', 'Jørgensen'];
  const typer = [
    { id: 'T1', navn: 'Senior', beloeb: 600, periode: 'aar', konto: '1010' },
    { id: 'T2', navn: 'Junior', beloeb: 150, periode: 'kvartal', konto: '1010' },
    { id: 'T3', navn: 'Familie', beloeb: 450, periode: 'halvaar', konto: '1010' },
    { id: 'T4', navn: 'Passiv', beloeb: 25, periode: 'maaned', konto: '1010' },
  ];
  const medlemmer = [];
  const { loadWeb } = require('../tests/lib/web.js');
  const kt = loadWeb(['model.js', 'medlemmer_model.js']);
  for (let i = 1; i <= MEMBERS; i++) {
    const start = rnd() < 0.15 ? `2024-${String(1 + Math.floor(rnd() * 12)).padStart(2, '0')}-01` : '';
    medlemmer.push(kt.ktLagret({
      nr: String(i),
      navn: `${fornavne[i % fornavne.length]} ${efternavne[Math.floor(i / fornavne.length) % efternavne.length]} ${i}`,
      email: `medlem${i}@example.dk`, telefon: rnd() < 0.5 ? String(20000000 + i) : '',
      type: typer[i % typer.length].id, start, slut: rnd() < 0.05 ? '2024-09-30' : '', sidsteAar: rnd() < 0.1 ? 150 : 0,
    }));
  }
  const betalinger = [];
  let m = 0;
  doc.posteringer.forEach((p, i) => {
    if (i % 7 !== 0) return;
    p.konto = '1010';
    p.tekst = `MobilePay ${medlemmer[m % MEMBERS].navn}`;
    if (i % 70 !== 0) betalinger.push({ post: p.id, medlem: medlemmer[m % MEMBERS].nr, perioder: ['2024'] });
    m++;
  });
  const med = { ...doc, kontingent: { typer, medlemmer, betalinger: betalinger.map((l) => `${l.post} ${l.medlem} ${l.perioder.join(',')}`).join('\n') } };
  return { med: JSON.stringify(med), uden: JSON.stringify(doc), links: betalinger.length };
}

// One first load of the app on `url`: the time on the page's own clock until
// the year is shown.
async function firstLoad(browser, url) {
  const { page, loadedAt } = await openTimed(browser, url);
  await page.close();
  return loadedAt;
}

// One save as the page makes it after a change: written, sent, answered.
const saveOnce = (page) => page.evaluate(async () => {
  ver++;
  dirty = true;
  const t0 = performance.now();
  await save();
  return performance.now() - t0;
});

async function main() {
  const y = years();
  const med = await startHost({ years: { 2024: y.med } });
  const uden = await startHost({ years: { 2024: y.uden } });
  const browser = await launchBrowser();
  try {
    console.log(`year: ${N} postings, ${MEMBERS} members, ${y.links} payments linked; ` +
      `${(y.med.length / 1e6).toFixed(2)} MB with members, ${(y.uden.length / 1e6).toFixed(2)} MB without; ${ROUNDS} rounds, medians`);

    // 1. The first load.
    await noteLoadedAt(browser.context);
    await firstLoad(browser, med.url);
    await firstLoad(browser, uden.url);
    const loads = { med: [], uden: [] };
    for (let r = 0; r < ROUNDS; r++) {
      loads.med.push(await firstLoad(browser, med.url));
      loads.uden.push(await firstLoad(browser, uden.url));
    }
    const lm = median(loads.med);
    const lu = median(loads.uden);
    console.log(`  first load, without members (baseline): ${lu.toFixed(1)} ms`);
    console.log(`  first load, with members:               ${lm.toFixed(1)} ms  ratio ${(lm / lu).toFixed(2)}`);

    // 2. The save.
    const pm = await openApp(browser, med);
    const pu = await openApp(browser, uden);
    await saveOnce(pm);
    await saveOnce(pu);
    const saves = { med: [], uden: [] };
    // A page in the background is given less of the machine: each is
    // brought to the front for its turn.
    for (let r = 0; r < ROUNDS; r++) {
      await pm.bringToFront();
      saves.med.push(await saveOnce(pm));
      await pu.bringToFront();
      saves.uden.push(await saveOnce(pu));
    }
    const sm = median(saves.med);
    const su = median(saves.uden);
    console.log(`  save, without members (baseline):       ${su.toFixed(1)} ms`);
    console.log(`  save, with members:                     ${sm.toFixed(1)} ms  ratio ${(sm / su).toFixed(2)}`);
    await pu.close();
    await pm.bringToFront();

    // 3. "Medlemmer" against the statements view, in the page with members.
    await pm.waitForFunction(() => typeof VIEWS.medlemmer === 'function' && !VIEWS.medlemmer.kommer &&
      typeof VIEWS.regnskab === 'function' && !VIEWS.regnskab.kommer, null, { timeout: 60000 });
    const round = () => pm.evaluate(() => {
      const main = document.getElementById('main');
      const time = (f) => {
        ver++;
        const t0 = performance.now();
        f();
        // What was drawn is laid out, as the user would see it.
        void main.offsetHeight;
        return performance.now() - t0;
      };
      return { regnskab: time(() => VIEWS.regnskab(main)), medlemmer: time(() => VIEWS.medlemmer(main)) };
    });
    await round();
    const draws = { regnskab: [], medlemmer: [] };
    for (let r = 0; r < ROUNDS; r++) {
      const x = await round();
      draws.regnskab.push(x.regnskab);
      draws.medlemmer.push(x.medlemmer);
    }
    const dr = median(draws.regnskab);
    const dm = median(draws.medlemmer);
    console.log(`  statements view (Regnskab), baseline:   ${dr.toFixed(1)} ms`);
    console.log(`  Medlemmer:                              ${dm.toFixed(1)} ms  ratio ${(dm / dr).toFixed(2)}`);
    await pm.close();
  } finally {
    await browser.close();
    await med.stop();
    await uden.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
