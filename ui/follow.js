'use strict';
// Follow links: the progress of one running crawl shared through an encrypted
// link the engine keeps up to date; the two share buttons show the state.

var VekraFollow = (function () {
  var state = { shares: [], days: 7 };
  var read = false;

  function esc(v) { return K.esc(v); }
  function take(ans) { if (ans && typeof ans === 'object') { state = { shares: Array.isArray(ans.shares) ? ans.shares : [], days: Number(ans.days) || 7 }; } button(); return state; }
  function call(action, arg) { return engine.store('follow', action, arg || '', ''); }
  function get() { return call('get').then(take, function () { button(); return state; }); }
  function tick() { return call('tick').then(take, function () { return state; }); }
  function shares() { return state.shares.slice(); }
  function shareOf(run) { return state.shares.filter(function (s) { return s && s.run === run; })[0] || null; }
  function runNow() {
    if (App.live) return App.live.run || '';
    return App.busy && App.busyKind === 'recheck' ? App.busyRun || '' : '';
  }
  function button() {
    if (typeof document === 'undefined') return;
    var rec = App.live;
    var b = document.getElementById('b-share');
    if (b) {
      var run = rec ? rec.run : '';
      b.disabled = !run;
      var on = !!(run && shareOf(run));
      b.classList.toggle('on', on);
      b.title = !rec ? '' : !run ? 'The crawl is starting: Share Progress is ready in a moment' : on ? 'Shared: anyone with the link follows this crawl' : 'A link that shows this crawl’s progress only, for anyone';
    }
    var g = document.getElementById('b-goshare');
    if (g) {
      var r2 = runNow();
      g.disabled = !r2;
      var on2 = !!(r2 && shareOf(r2));
      g.classList.toggle('on', on2);
      g.title = !r2 ? 'Share Progress: a link that shows a running crawl, on any phone. Start or resume a crawl, or Run the Checks, first'
        : on2 ? 'Shared: anyone with the link follows it' : 'A link that shows this crawl’s progress only, on any phone';
    }
  }
  function hostOf(run) {
    var r = (App.lives || []).filter(function (x) { return x.run === run; })[0];
    if (r) return liveName(r);
    var h = runHost(run);
    return String(h || '').replace(/^www\./, '') || 'this crawl';
  }
  function gate() {
    if (K.mod('VekraShareGate') && VekraShareGate.ask) return Promise.resolve(VekraShareGate.ask('Share Progress'));
    return Promise.resolve(true);
  }
  function open(run) {
    run = run || runNow();
    if (!run) { K.toast('The crawl is starting: Share Progress is ready in a moment'); return Promise.resolve(null); }
    return gate().then(function (ok) {
      if (!ok) return null;
      var host = hostOf(run);
      var dlg = K.dialog({ title: 'Share the Progress of ' + host, body: '<p class="kbusy">Locking and sending…</p>', actions: '<button type="button" class="btn" data-kclose>Close</button>' });
      dlg.el.id = 'followdlg';
      var body = dlg.el.querySelector('.kdlg-b'), acts = dlg.el.querySelector('.kdlg-a');
      var fail = function (why) {
        body.innerHTML = '<p class="kerr" role="alert">' + esc('Not shared: ' + why) + '</p>' +
          (/Vekra Online/.test(why) ? '<p><button type="button" class="btn go" data-fo="signin">Sign In to Vekra Online</button></p>' : '');
      };
      dlg.el.addEventListener('click', function (ev) {
        var t = ev.target.closest && ev.target.closest('[data-fo]');
        if (!t) return;
        var what = t.getAttribute('data-fo');
        var s = shareOf(run);
        if (what === 'signin') { dlg.close(); if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('Vekra Online'); }
        else if (what === 'copy' && s) K.copy(s.link).then(function () { K.toast('Copied. Anyone with the link follows this crawl.'); });
        else if (what === 'stop' && s) stop(s, function () { dlg.close(); });
      });
      return call('start', run).then(function (ans) {
        take(ans);
        var s = shareOf(run);
        if (!s || !s.link) { fail((s && s.error) || (ans && ans.error) || 'no link came back'); return null; }
        if (s.error && !s.sent) { fail(s.error); return null; }
        body.innerHTML = '<p>Anyone with this link sees this crawl only: the site, its stage, URLs fetched and still to fetch, HTML pages, and how it ends. No page, no flag, no other property.</p>' +
          (K.qr ? K.qr(s.link, 'QR code of the shared link') : '') + '<p>Scan it with a phone’s camera, or send the link.</p>' +
          '<input type="text" readonly id="fo-link" value="' + esc(s.link) + '">' +
          '<p>' + esc('It updates every 30 seconds, also with Vekra’s window closed. After the end it stays readable for ' + state.days + ' days, then closes.') + '</p>' +
          '<p>It is locked on this Mac before it leaves: the mirror cannot read it. The key is the part after the #.</p>' + (s.error ? '<p class="kerr">' + esc('Not sent: ' + s.error + '.') + '</p>' : '');
        acts.innerHTML = '<button type="button" class="btn" data-fo="stop">Stop sharing</button><button type="button" class="btn" data-kclose>Close</button><button type="button" class="btn go" data-fo="copy">Copy link</button>';
        var l = dlg.el.querySelector('#fo-link');
        l.addEventListener('focus', function () { l.select(); });
        acts.querySelector('[data-fo="copy"]').focus();
        return s;
      }, function (err) { fail(lastLine(err)); return null; });
    });
  }
  function stop(share, after) {
    var name = (share && share.host) || (share && share.run) || '';
    return engine.confirm('Stop sharing ' + name + '? The link then says the sharing stopped, and it opens nothing more.', 'Stop sharing').then(function (yes) {
      if (!yes) return false;
      return call('stop', share.id).then(function (ans) {
        take(ans);
        K.toast('Sharing stopped. The link now says so.');
        if (after) after();
        return true;
      }, function (err) { K.toast('Not stopped: ' + lastLine(err), 6000); return false; });
    });
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) {
      var t = ev.target.closest && ev.target.closest('#b-share, #b-goshare');
      if (!t) return;
      open(t.id === 'b-share' && App.live ? App.live.run : runNow());
    });
    // The shares only mark a running crawl's button: read once the first screen is drawn.
    if (!read) { read = true; K.afterFirstPicture(get); }
    // The companion row of the sidebar: the phone, its name and what it is for.
    var comp = document.getElementById('b-companion');
    if (comp && !comp.querySelector('.sb-sub')) {
      comp.innerHTML = '<svg class="sb-ico" viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><rect x="4" y="1.5" width="8" height="13" rx="1.5"/><path d="M7 12.5h2"/></svg>' +
        '<span>Vekra Go</span><small class="sb-sub">Your crawls on your phone</small>';
    }
  }
  return { open: open, get: get, stop: stop, tick: tick, button: button, shares: shares };
})();
K.provide('VekraFollow', VekraFollow);
