// Kivo Regnskab – a year file that cannot be read is no dead end: the page
// that says so offers the year's valid backups, newest first, and restores
// the one the user picks. The host keeps the damaged file as a copy beside it
// before it puts the backup in place; nothing changes until the user chooses.
'use strict';

// Fills #gendanBox (on the "Regnskabet kunne ikke åbnes" card) with the
// backups of `aar`.
async function tilbydBackup(aar) {
  var box = $('#gendanBox');
  if (!box) return;
  box.innerHTML = '<p class="muted">Leder efter sikkerhedskopier af ' + esc(aar) + '…</p>';
  var list;
  try {
    var r = await api('/api/backups?aar=' + encodeURIComponent(aar));
    list = (r && Array.isArray(r.backups)) ? r.backups : [];
  } catch (e) {
    box.innerHTML = '<p>Sikkerhedskopierne kunne ikke læses: ' + esc(fejlTekst(e)) + '</p>';
    return;
  }
  if (!list.length) {
    box.innerHTML = '<p>Der findes ingen gyldig sikkerhedskopi af regnskabet for ' + esc(aar) +
      '. Kontakt den, der har en kopi af regnskabet (fx en fil gemt med “Gem kopi som fil”).</p>';
    return;
  }
  var nyeste = list[0];
  var rows = list.map(function (b, i) {
    return '<tr><td>' + esc(tidTekst(b.tid)) + (i === 0 ? ' <span class="tag green">nyeste</span>' : '') + '</td>' +
      '<td class="num">' + esc(b.posteringer) + '</td>' +
      '<td><button type="button" class="btn' + (i === 0 ? ' primary' : '') + '" data-gendan="' + i + '">Gendan</button></td></tr>';
  }).join('');
  box.innerHTML = '<h3>Gendan fra en sikkerhedskopi</h3>' +
    '<p>Den nyeste gyldige sikkerhedskopi er fra ' + esc(tidTekst(nyeste.tid)) + ' med ' + esc(nyeste.posteringer) +
    ' posteringer. Den beskadigede fil gemmes som en kopi, før sikkerhedskopien lægges på plads.</p>' +
    '<table class="tbl"><thead><tr><th>Sikkerhedskopi fra</th><th class="num">Posteringer</th><th></th></tr></thead>' +
    '<tbody>' + rows + '</tbody></table>';
  box.onclick = function (e) {
    var b = e.target.closest('[data-gendan]');
    if (b) gendanBackup(aar, list[Number(b.dataset.gendan)], b);
  };
}

async function gendanBackup(aar, b, button) {
  var ok = await modal({
    title: 'Gendan sikkerhedskopien?',
    text: 'Regnskabet for ' + esc(aar) + ' gendannes fra sikkerhedskopien fra ' + esc(tidTekst(b.tid)) + ' (' +
      esc(b.posteringer) + ' posteringer). Den beskadigede årsfil gemmes som en kopi ved siden af.',
    ok: 'Gendan',
  });
  if (!ok) return;
  button.disabled = true;
  try {
    // The host restores it and says so in the year's record of changes,
    // where it came from included.
    var r = await api('/api/gendan?aar=' + encodeURIComponent(aar) + '&fil=' + encodeURIComponent(b.fil) +
      '&kilde=' + encodeURIComponent('Sikkerhedskopi fra ' + tidTekst(b.tid)), { method: 'POST' });
    await load(aar);
    toast('Regnskabet er gendannet fra sikkerhedskopien' +
      (r && r.kopi ? '. Den beskadigede fil er gemt som ' + r.kopi : ''));
  } catch (e) {
    toast('Sikkerhedskopien kunne ikke gendannes: ' + fejlTekst(e), true);
    button.disabled = false;
  }
}
