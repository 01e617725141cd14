// A sports club's year worked by hand (IF Fremad, 2025): opening Bank
// 10.000,00, Kasse 500,00 and MobilePay 0,00; kiosk sales with 25 % VAT,
// goods bought with 25 % VAT, two transfers between the club's own
// accounts, an outlay on 9020, VAT paid for the first half on 9010. The
// figures it closes with are worked out by hand where the tests use them:
//   Bank 16.420,35 · Kasse 850,00 · MobilePay 0,00 (assets 17.270,35)
//   result 6.881,28 · 9010 −150,00 · 9020 −200,00 · VAT owed 239,07
//   opening equity 10.500,00
'use strict';
const { loadWeb } = require('./web.js');

function fremadYear() {
  const model = loadWeb(['model.js']);
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'IF Fremad', aar: 2025, bank: '10.000', kasse: '500', mobilepay: '0' })));
  d.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  d.konti.find((a) => a.nr === '2010').momskode = 'Købsmoms';
  const p = (id, dato, konto, modkonto, beloeb, momssats, tekst, extra = {}) =>
    ({ id, bilag: id, dato, konto, modkonto, beloeb, momssats, tekst, ...extra });
  d.posteringer = [
    p(1, '2025-01-15', '1010', 'Bank', 6000, 0, 'Kontingenter'), //          Bank +6.000
    p(2, '2025-02-02', '1050', 'Kasse', 1250, 25, 'Kiosk'), //               Kasse +1.250; income 1.000, VAT 250
    p(3, '2025-02-05', '2010', 'Bank', 500, 25, 'Varekøb'), //               Bank −500; expense 400, VAT 100 back
    p(4, '2025-03-10', '', 'Kasse', 1000, 0, 'Kasse til bank', { tilLikvid: 'Bank' }), // Kasse −1.000, Bank +1.000
    p(5, '2025-04-20', '9020', 'Bank', 300, 0, 'Udlæg til træner'), //       Bank −300; 9020 −300
    p(6, '2025-06-30', '4610', 'Bank', 75, 0, 'Gebyr'), //                   Bank −75; expense 75
    p(7, '2025-07-01', '9010', 'Bank', 150, 0, 'Moms 1. halvår'), //         Bank −150; 9010 −150
    p(8, '2025-08-15', '1050', 'MobilePay', 445.35, 25, 'Kiosk'), //         MobilePay +445,35; income 356,28, VAT 89,07
    p(9, '2025-09-01', '', 'MobilePay', 445.35, 0, 'Udbetaling', { tilLikvid: 'Bank' }), // MobilePay −445,35, Bank +445,35
    p(10, '2025-11-15', '9020', 'Kasse', -100, 0, 'Udlæg retur'), //         Kasse +100; 9020 +100
  ];
  return d;
}

// IF Fremad's 2026 as a treasurer kept it, worked by hand: 769,00 of
// 2025's VAT owed on 1 January and paid on 9010 Momsafregning, a deposit
// of 5.000,00 paid from the bank onto a new balance account 9030 Depositum,
// 12,00 of interest beside 31.200,00 of income, and 18.983,50 of expenses.
//   opening: Bank 43.538,35 · Kasse 500,00 · MobilePay 0,00 · VAT owed 769,00
//            equity 43.538,35 + 500 − 769 = 43.269,35
//   Bank 43.538,35 + 25.000 + 12 − 15.000 − 1.983,50 − 769 − 5.000 = 45.797,85
//   Kasse 500 + 7.500 − 2.500 = 5.500,00 · MobilePay 200,00
//   liquid 51.497,85; with the deposit the association owns 56.497,85
//   income (group Indtægter) 25.000 + 200 + 6.000 = 31.200,00; interest 12,00
//   expenses 2.000 + 15.000 + 1.983,50 = 18.983,50; result 12.228,50
//   VAT of the year 1.500 − 500 = 1.000; owed at the end 769 + 1.000 − 769 = 1.000
//   liabilities 43.269,35 + 12.228,50 + 1.000 = 56.497,85
function fremad2026() {
  const model = loadWeb(['model.js']);
  const d = JSON.parse(JSON.stringify(model.newDocument({ forening: 'IF Fremad', aar: 2026, bank: '43.538,35', kasse: '500', mobilepay: '0' })));
  d.settings.momsPrimo = 769;
  d.konti.find((a) => a.nr === '1050').momskode = 'Salgsmoms';
  d.konti.find((a) => a.nr === '2010').momskode = 'Købsmoms';
  // Added in the chart as "＋ Tilføj konto" adds a balance account.
  d.konti.push({ nr: '9030', navn: 'Depositum', gruppe: 'BAL', type: 'Udgift', momskode: 'Ingen moms', startsaldo: 0 });
  const p = (id, dato, konto, modkonto, beloeb, momssats, tekst) => ({ id, bilag: id, dato, konto, modkonto, beloeb, momssats, tekst });
  d.posteringer = [
    p(1, '2026-01-20', '1010', 'Bank', 25000, 0, 'Kontingenter'), //          income 25.000
    p(2, '2026-02-10', '9010', 'Bank', 769, 0, 'Moms 2025'), //              last year's VAT paid
    p(3, '2026-03-01', '9030', 'Bank', 5000, 0, 'Depositum klubhus'), //     paid out, still owned
    p(4, '2026-04-15', '1050', 'Kasse', 7500, 25, 'Kiosk'), //               income 6.000, VAT 1.500
    p(5, '2026-04-20', '2010', 'Kasse', 2500, 25, 'Varekøb'), //             expense 2.000, VAT 500 back
    p(6, '2026-05-01', '1040', 'MobilePay', 200, 0, 'Sommerfest'), //        income 200
    p(7, '2026-06-30', '4010', 'Bank', 15000, 0, 'Husleje'), //              expense 15.000
    p(8, '2026-09-30', '4610', 'Bank', 1983.5, 0, 'Gebyrer'), //             expense 1.983,50
    p(9, '2026-12-31', '4620', 'Bank', 12, 0, 'Renter'), //                  interest 12
  ];
  return d;
}

module.exports = { fremadYear, fremad2026 };
