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

module.exports = { fremadYear };
