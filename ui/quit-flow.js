'use strict';
// The quit flow: the shell asks before it quits while crawls run, and says
// how long it waits for them to save.
// ---- the quit flow
function quitSites() { return App.lives.map(liveName).filter(Boolean); }
function andList(list) { return list.length <= 1 ? list.join('') : list.slice(0, -1).join(', ') + ' and ' + list[list.length - 1]; }
// The texts and buttons of the quit question for the shell's payload.
function quitAsk(p) {
  p = p || {};
  var sites = quitSites();
  var paras = [];
  if (p.jobs) {
    if (sites.length > 1) paras.push('The crawls of ' + andList(sites) + ' are running. Vekra saves them before it quits: each ends the URLs it is fetching and writes everything it fetched. Resume continues them.');
    else if (sites.length === 1) paras.push('The crawl of ' + sites[0] + ' is running. Vekra saves it before it quits: it ends the URLs it is fetching and writes everything it fetched. Resume continues it.');
    else paras.push('Vekra is working. It finishes safely before it quits.');
  }
  var bg = Array.isArray(p.background) ? p.background : [];
  bg.forEach(function (j) {
    var host = String(j.host || '').replace(/^www\./, '');
    var tail = ' It goes on after Vekra quits, unless you stop it here. Stop it before you install an update: the update replaces the files it runs on.';
    if (j.scheduled) paras.push('A scheduled crawl of ' + host + ' is running in the background.' + tail);
    else if (j.kind === 'recheck') paras.push('The checks of ' + host + ' are running again in the background, started outside this window (by an AI assistant or from the command line). They go on after Vekra quits, unless you stop them here. Stop them before you install an update: the update replaces the files they run on.');
    else if (j.kind === 'crawl' || j.kind === 'resume') paras.push('A crawl of ' + host + ', started outside this window (by an AI assistant or from the command line), is running in the background.' + tail);
    else paras.push('Vekra is working on ' + host + ' in the background, started outside this window (by an AI assistant or from the command line).' + tail);
  });
  var keep = bg.length ? (bg.length === 1 ? 'Quit, keep it running' : 'Quit, keep them running') : '';
  var main = !bg.length ? 'Save and quit' : bg.length === 1 && !p.jobs ? 'Stop it and quit' : 'Stop all and quit';
  return { title: 'Quit Vekra?', paras: paras, keep: keep, main: main };
}
function quitDialog(p) {
  var q = quitAsk(p);
  var answered = false;
  var dlg = K.dialog({
    title: q.title,
    body: q.paras.map(function (t) { return '<p>' + E(t) + '</p>'; }).join(''),
    actions: '<button type="button" class="btn" data-q="cancel">Cancel</button>' + (q.keep ? '<button type="button" class="btn" data-q="keep">' + E(q.keep) + '</button>' : '') +
      '<button type="button" class="btn go" data-q="all">' + E(q.main) + '</button>',
    onclose: function () { if (!answered) engine.quitCancel().catch(function () { /* ignored */ }); },
  });
  dlg.el.addEventListener('click', function (ev) {
    var b = ev.target.closest && ev.target.closest('[data-q]');
    if (!b) return;
    var what = b.getAttribute('data-q');
    if (what !== 'cancel') { answered = true; engine.quitNow(what === 'all').catch(function () { /* ignored */ }); }
    dlg.close();
  });
}
function drawQuitting() {
  var q = App.quitting;
  if (!q) return;
  var sites = quitSites();
  var text = sites.length > 1 ? 'The crawls of ' + andList(sites) + ' end the URLs they are fetching now and write everything they fetched. Vekra quits by itself when they are saved. Resume continues them next time.'
    : sites.length === 1 ? 'The crawl of ' + sites[0] + ' ends the URLs it is fetching now and writes everything it fetched. Vekra quits by itself when it is saved. Resume continues the crawl next time.'
    : 'Vekra finishes what it is doing, then quits by itself.';
  var rec = App.lives.filter(function (r) { return !r.save || r.save.step !== 'done'; })[0] || App.live;
  var sv = (rec && rec.save) || null;
  var steps = ['html', 'check', 'ledger', 'compact'];
  var at = sv ? steps.indexOf(sv.step) : -1;
  var done = sv && sv.step === 'done';
  var list = steps.map(function (s, i) {
    var mark = done || (at >= 0 && i < at) ? '✓' : i === at ? '…' : String(i + 1);
    return '<li class="' + (done || (at >= 0 && i < at) ? 'done' : i === at ? 'run' : '') + '"><b>' + mark + '</b> ' + E(LIVE_SAVE_WORDS[s]) + '</li>';
  }).join('');
  // Full once saved; endless while no count is known.
  var bar = done || (sv && sv.of) ? '<div class="kbar"><i style="width:' + (done ? 100 : Math.round(sv.done / sv.of * 100)) + '%"></i></div>' : '<div class="kbar busy"><i></i></div>';
  var body = '<p>' + E(text) + '</p><ol class="savesteps">' + list + '</ol>' +
    (sv ? '<p>' + E(LIVE_SAVE_WORDS[sv.step] || '') + (sv.of ? ' ' + E(sv.done + ' / ' + sv.of) : '') + '</p>' : '') + bar +
    '<p class="kbusy"><span class="kspin" aria-hidden="true"></span> Saving… <span>' + E(hms(q.secs * 1000)) + '</span></p>' +
    (q.secs >= 15 ? '<p>Close Now quits Vekra at once: the crawl finishes saving on its own, and shows as Saving until it is done.</p>' : '');
  var actions = q.secs >= 15 ? '<button type="button" class="btn" data-q="now">Close Now</button>' : '';
  if (!q.dlg) {
    q.dlg = K.dialog({ title: 'Saving Before Vekra Quits', body: '', actions: '' });
    q.dlg.el.id = 'quitting';
    q.dlg.el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-q="now"]');
      if (!b) return;
      b.disabled = true; q.closing = true;
      engine.quitCloseNow().catch(function () { /* ignored */ });
    });
  }
  q.dlg.el.querySelector('.kdlg-b').innerHTML = body;
  var a = q.dlg.el.querySelector('.kdlg-a');
  if (!q.closing) a.innerHTML = actions;
}
function quitting(secs) {
  if (!App.quitting) {
    App.quitting = { secs: 0 };
    App.lives.forEach(function (r) { if (r.run && K.mod('VekraSaved') && VekraSaved.keep) VekraSaved.keep(r.run); });
  }
  App.quitting.secs = Number(secs) || 0;
  drawQuitting();
}
(function listenQuit() {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (!shell || !shell.listen) return;
  shell.listen('vekra-quit-ask', function (ev) { quitDialog(ev && ev.payload); });
  shell.listen('vekra-quitting', function (ev) { quitting(ev && ev.payload); });
})();
