'use strict';
// Vekra Online in Settings: signing this computer in to the online account,
// the account line and the two-way sync of portfolios and choices. The
// sign-in password goes to the engine on its standard input; its field is
// emptied after every attempt that reached the engine, the e-mail and the
// server stay. The sync runs 20 s after the page loads, every 5 minutes and
// 4 s after a change another screen reports.

var VekraOnlineSync = K.provide('VekraOnlineSync', (function () {
  var EVERY_MS = 5 * 60000, SOON_MS = 4000, FIRST_MS = 20000;
  var st = { status: null, reading: false, syncing: false, again: false, timer: null, msg: '', moved: null, linking: false, email: '', server: '', redraw: null };
  var MOVED = { 'to Vekra Online': 'Sent to Vekra Online', 'from Vekra Online': 'Received from Vekra Online', merged: 'Merged' };

  function esc(v) { return K.esc(v); }
  function online() { return typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE; }
  function last(e) { return (typeof lastLine === 'function' ? lastLine(e) : String((e && e.message) || e || '').split('\n').filter(Boolean).pop() || '').replace(/^Error: /, ''); }
  function store(action, arg, input) { return engine.store('online', action, arg || '', input === undefined ? '' : input); }
  function paint() { if (typeof st.redraw === 'function') { try { st.redraw(); } catch (e) { /* the pane redraws on its next open */ } } }
  function hostOf(u) { return String(u || '').replace(/^[a-z]+:\/\//i, '').replace(/\/.*$/, ''); }

  function status() {
    if (typeof engine === 'undefined') return Promise.resolve(null);
    return store('status').then(function (a) { st.status = a || { linked: false }; }, function (e) { st.status = { linked: false, error: last(e) }; }).then(function () { return st.status; });
  }
  function sync(reason) {
    if (online() || typeof engine === 'undefined') return Promise.resolve();
    if (st.syncing) { st.again = true; return Promise.resolve(); }
    st.syncing = true;
    var known = st.status ? Promise.resolve(st.status) : status();
    return known.then(function (s) {
      if (!s || !s.linked) return;
      return store('sync', reason || '').then(function (a) {
        a = a || {};
        for (var k in a) if (Object.prototype.hasOwnProperty.call(a, k)) st.status[k] = a[k];
        st.msg = '';
        st.moved = a.moved || st.moved;
        var m = a.moved || {};
        var S = K.mod('VekraSites');
        if (m.projects && m.projects !== 'to Vekra Online' && S && S.reload) S.reload();
        if (m.crawlsettings && m.crawlsettings !== 'to Vekra Online' && S && S.reloadSettings) S.reloadSettings();
      }, function (e) { st.msg = last(e); st.status.last_error = st.msg; });
    }).then(function () {
      st.syncing = false;
      paint();
      if (st.again) { st.again = false; soon(); }
    });
  }
  function soon() {
    if (st.status && !st.status.linked) return;
    clearTimeout(st.timer);
    st.timer = setTimeout(function () { sync('changed'); }, SOON_MS);
  }

  // ---- the pane, with the Settings row builder
  function pane(S) {
    if (!st.status) {
      if (!st.reading) { st.reading = true; status().then(function () { st.reading = false; paint(); }); }
      return (K.busy ? K.busy('Reading the Vekra Online account of this Mac…') : '') + team(S);
    }
    var s = st.status;
    if (!s.linked) {
      var server = st.server || s.server || '';
      var expert = S.mode && S.mode() === 'expert';
      return S.row('Account', esc('Sign in with your Vekra Online account to keep this Mac and ' + hostOf(server) + ' in step.'), '',
        '<p>Vekra keeps a key for this Mac in the keychain, never your password. Sign Out here forgets it.</p>',
        { below: '<div class="cgrid"><label class="cfield"><span>Email</span><input type="email" id="on-email" autocomplete="username" value="' + esc(st.email || s.email || '') + '"></label>' +
          '<label class="cfield"><span>Password</span><input type="password" id="on-pass" autocomplete="current-password"></label>' +
          (expert ? '<label class="cfield"><span>Server</span><input type="url" id="on-server" value="' + esc(server) + '"></label>' : '') + '</div>' +
          '<p><button type="button" class="btn go" id="on-signin"' + (st.linking ? ' disabled' : '') + '>' + (st.linking ? 'Signing In…' : 'Sign In') + '</button> ' +
          '<a href="#" data-doc="' + esc(String(server || 'https://account.vekra.app').replace(/\/+$/, '') + '/forgot') + '">Forgot your password?</a></p>' +
          (st.msg ? S.warn(esc(st.msg)) : '') }) + team(S);
    }
    var moved = st.moved ? Object.keys(MOVED).length && [['projects', 'Portfolios'], ['connections', 'Google Choices'], ['crawlsettings', 'Colors and Codes']].filter(function (m) { return st.moved[m[0]]; })
      .map(function (m) { return m[1] + ': ' + (MOVED[st.moved[m[0]]] || st.moved[m[0]]); }).join(' · ') : '';
    return S.row('Account', esc((s.email || '') + ' · ' + hostOf(s.server)), K.tag('Signed In', 'live') + S.button('Sign Out', 'on-signout')) + team(S) +
      S.row('Sync', 'Portfolios, competitors, your order, Google Search Console and Google Analytics 4 choices, property colors and codes. Both ways, on their own.',
        S.button(st.syncing ? 'Syncing…' : 'Sync Now', 'on-sync', false, { disabled: st.syncing }),
        '<p>Each side keeps a fingerprint of what it last saw. A change made on one side goes to the other. A change made on both sides is merged: everything either side has is kept, and where both changed the same thing, this Mac wins. Both copies are saved in sync-backups first, in the data folder.</p>',
        { below: '<p class="shint">' + esc(s.last_sync ? 'Last synced ' + K.dt(s.last_sync) + '.' : 'Not synced yet.') + '</p>' + (moved ? '<p class="shint">' + esc(moved) + '</p>' : '') +
          (st.msg || s.last_error ? S.warn(esc(st.msg || s.last_error)) : '') });
  }
  function team(S) { return S.soon ? S.soon('Team Accounts', 'Today one person per account: each person signs in with their own email and password.') : ''; }
  function wire(root, isOpen, redraw) {
    st.redraw = function () { if (!isOpen || isOpen()) redraw(); };
    var b = root.querySelector('#on-signin');
    if (b) {
      b.addEventListener('click', signIn);
      var p = root.querySelector('#on-pass');
      if (p) p.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); signIn(); } });
    }
    if (root._onwired) return;
    root._onwired = 1;
    root.addEventListener('click', function (ev) {
      if (!document.getElementById('on-sync') && !document.querySelector('[data-act="on-signout"]')) return;
      var t = ev.target.closest ? ev.target.closest('[data-act]') : null;
      if (!t) return;
      var a = t.getAttribute('data-act');
      if (a === 'on-sync') sync('now');
      else if (a === 'on-signout') {
        engine.confirm('Sign this Mac out of Vekra Online? Its key is forgotten; nothing is deleted on either side.', 'Sign Out').then(function (yes) {
          if (yes) return store('unlink').then(function (x) { st.status = x && typeof x === 'object' ? x : { linked: false }; }, function (e) { st.msg = last(e); }).then(paint);
        });
      }
    });
  }
  function signIn() {
    var email = document.getElementById('on-email'), pass = document.getElementById('on-pass'), server = document.getElementById('on-server');
    var e = email ? String(email.value || '').trim() : '', p = pass ? String(pass.value || '') : '';
    st.email = e;
    if (server) st.server = String(server.value || '').trim();
    if (!e || !p) { st.msg = 'Type the email and the password of your Vekra Online account.'; paint(); return; }
    // The password is emptied at this attempt, whatever the answer; the e-mail and the server stay.
    if (pass) pass.value = '';
    st.linking = true; st.msg = ''; paint();
    store('link', '', { email: e, password: p, server: st.server || (st.status && st.status.server) || '' }).then(function (a) {
      p = '';
      st.status = a && typeof a === 'object' && a.linked !== undefined ? a : st.status;
      return status().then(function () { if (st.status && st.status.linked) sync('start'); });
    }, function (x) { p = ''; st.msg = last(x) || 'The sign-in failed.'; }).then(function () { st.linking = false; paint(); var f = document.getElementById('on-pass'); if (f) f.value = ''; });
  }
  function banner() { return ''; }

  if (typeof document !== 'undefined' && document && document.addEventListener && !online()) {
    setTimeout(function () {
      if (typeof engine === 'undefined') return;
      status().then(function (s) { if (s && s.linked) sync('start'); });
      setInterval(function () { if (st.status && st.status.linked) sync('tick'); }, EVERY_MS);
    }, FIRST_MS);
  }
  return { pane: pane, wire: wire, soon: soon, sync: sync, status: function () { return st.status; }, banner: banner, _st: function () { return st; } };
})());
