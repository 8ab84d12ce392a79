'use strict';
// Vekra Online in Settings: signing this computer in to the online account,
// the first sync's choice and the two-way sync of portfolios and choices, the
// account's storage, moving crawls between this computer and the account one
// at a time (by hand or on their own, keeping 5 GiB of the disk free), moving
// connection keys through the keys dialog, and the account's API keys
// (VekraApiKeys). Passwords go to the engine on its standard input only, and
// every password field is emptied after each attempt that reached the engine;
// the e-mail and the server stay. The sync runs 20 s after the page loads,
// every 5 minutes and 4 s after a change another screen reports.

var VekraOnlineSync = K.provide('VekraOnlineSync', (function () {
  var EVERY_MS = 5 * 60000, SOON_MS = 4000, FIRST_MS = 20000;
  var RESERVE = 5 * 1024 * 1024 * 1024;
  var DEFAULT_SERVER = 'https://account.vekra.app';
  var st = {
    status: null, reading: false, syncing: false, again: false, timer: null, msg: '', moved: null, linking: false, email: '', server: '', redraw: null,
    crawls: null, crawlsErr: '', crawlsReading: false, tab: 'mac', queue: [], trans: {}, working: false, waitSpace: 0,
    keys: null, keysErr: '', keysReading: false, storage: null, storageErr: '', storageReading: false, starting: false, dlg: null,
  };
  var MOVED = { 'to Vekra Online': 'Sent to Vekra Online', 'from Vekra Online': 'Received from Vekra Online', merged: 'Merged' };

  function esc(v) { return K.esc(v); }
  function online() { return typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE; }
  function last(e) {
    var t = lastLine(e);
    return String(t || '').replace(/^Error: /, '') || 'Vekra Online did not answer';
  }
  function store(action, arg, input) { return engine.store('online', action, arg || '', input === undefined ? '' : input); }
  function paint() { if (typeof st.redraw === 'function') { try { st.redraw(); } catch (e) { /* the pane redraws on its next open */ } } }
  function hostOf(u) { return String(u || '').replace(/^[a-z]+:\/\//i, '').replace(/\/.*$/, ''); }
  function count(n, one, many) { return K.count(n, one, many); }
  function linked() { return !!(st.status && st.status.linked); }
  function first() { return !!(st.status && st.status.first); }
  function server() { return String((st.status && st.status.server) || DEFAULT_SERVER).replace(/\/+$/, ''); }
  function forgotUrl() { return (online() && typeof location !== 'undefined' ? location.origin : server()) + '/forgot'; }
  function forgot() { return '<a href="#" data-onforgot>Forgot your password?</a>'; }
  function conn() { return K.mod('VekraConnections'); }
  function svcName(id) { var c = conn(); return c && c.name ? c.name(id) : id; }

  // ---- sizes
  // A crawl's size: one decimal of GB, whole MB or whole KB, at least 1 of its unit.
  function size(bytes) {
    var b = Number(bytes) || 0;
    if (b <= 0) return '0 KB';
    if (b >= 1e9) return (b / 1e9).toFixed(1) + ' GB';
    if (b >= 1e6) return Math.max(1, Math.round(b / 1e6)) + ' MB';
    return Math.max(1, Math.round(b / 1e3)) + ' KB';
  }
  // Storage gigabytes: whole from 10, one decimal from 1, two below; no trailing zeros.
  function gb(bytes) {
    var x = (Number(bytes) || 0) / 1e9;
    if (x <= 0) return '0';
    var s = x >= 10 ? String(Math.round(x)) : x.toFixed(x >= 1 ? 1 : 2);
    return s.indexOf('.') >= 0 ? s.replace(/0+$/, '').replace(/\.$/, '') : s;
  }
  function sum(list) { return list.reduce(function (a, c) { return a + (Number(c.bytes) || 0); }, 0); }
  // Newest first: by the date and time a run's name ends with, then by the name.
  function runKey(r) { var s = String(r || ''), m = /-(\d{8}-\d{4,6})(?:-|$)/.exec(s); return (m ? m[1] : '') + '|' + s; }
  function byRun(a, b) { var x = runKey(a.run), y = runKey(b.run); return x < y ? 1 : x > y ? -1 : 0; }
  function queued(run) { var t = st.trans[run]; return !!(t && !t.error); }

  // The automatic transfers of a crawls list: what to push, what to pull within the download budget, and
  // how many pulls wait for space. trans: the transfer states (queued runs are left alone).
  function plan(crawls, status, trans) {
    trans = trans || {};
    var list = (crawls || []).slice().sort(byRun);
    var isQueued = function (run) { var t = trans[run]; return !!(t && !t.error); };
    var out = { push: [], pull: [], waiting: 0 };
    if (status && status.auto_upload) {
      list.forEach(function (c) { if (c.where === 'mac' && c.done && !isQueued(c.run)) out.push.push(c.run); });
    }
    if (status && status.auto_download) {
      var free = status.free;
      var budget = free === null || free === undefined || free === '' ? Infinity : Number(free) - RESERVE;
      Object.keys(trans).forEach(function (r) { var t = trans[r]; if (t && !t.error && t.action === 'pull') budget -= Number(t.bytes) || 0; });
      list.forEach(function (c) {
        if (c.where !== 'online' || ['running', 'saving', 'queued'].indexOf(c.state) >= 0 || isQueued(c.run)) return;
        var b = Number(c.bytes) || 0;
        if (b > budget) { out.waiting++; return; }
        budget -= b;
        out.pull.push(c.run);
      });
    }
    return out;
  }

  // ---- status and sync
  function status() {
    return store('status').then(function (a) { st.status = a && typeof a === 'object' ? a : { linked: false }; }, function (e) { st.status = { linked: false, error: last(e) }; })
      .then(function () { return st.status; });
  }
  function merge(a) { a = a || {}; st.status = st.status || {}; for (var k in a) if (Object.prototype.hasOwnProperty.call(a, k)) st.status[k] = a[k]; }
  function sync(reason) {
    if (online()) return Promise.resolve();
    if (st.syncing) { st.again = true; return Promise.resolve(); }
    st.syncing = true;
    var known = st.status ? Promise.resolve(st.status) : status();
    return known.then(function (s) {
      if (!s || !s.linked) return;
      return store('sync', reason || '').then(function (a) {
        a = a && typeof a === 'object' ? a : {};
        merge(a);
        st.msg = '';
        st.moved = a.moved || st.moved;
        var m = a.moved || {};
        var S = K.mod('VekraSites');
        if (m.projects && m.projects !== 'to Vekra Online' && S && S.reload) S.reload();
        if (m.crawlsettings && m.crawlsettings !== 'to Vekra Online' && S && S.reloadSettings) S.reloadSettings();
        if (st.status.auto_upload || st.status.auto_download) return autoTransfers();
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

  // ---- crawls and transfers
  function readCrawls() {
    if (st.crawlsReading) return st.crawlsReading;
    st.crawlsReading = store('crawls').then(function (a) { st.crawls = Array.isArray(a) ? a : (a && a.crawls) || []; st.crawlsErr = ''; },
      function (e) { st.crawlsErr = last(e); }).then(function () { st.crawlsReading = false; paint(); return st.crawls || []; });
    return st.crawlsReading;
  }
  function autoTransfers() {
    return readCrawls().then(function (list) {
      var p = plan(list, st.status, st.trans);
      var bytes = {};
      list.forEach(function (c) { bytes[c.run] = c.bytes; });
      p.push.forEach(function (r) { enqueue('push', r, bytes[r], true); });
      p.pull.forEach(function (r) { enqueue('pull', r, bytes[r], true); });
      st.waitSpace = p.waiting;
      paint();
    });
  }
  function enqueue(action, run, bytes, auto) {
    if (queued(run)) return;
    st.trans[run] = { action: action, waiting: true, sent: 0, total: 0, bytes: Number(bytes) || 0, auto: !!auto, error: '' };
    st.queue.push([action, run]);
    work();
  }
  function crawlOf(run) { return (st.crawls || []).filter(function (c) { return c.run === run; })[0]; }
  function work() {
    if (st.working) return;
    var next = st.queue.shift();
    if (!next) return;
    var action = next[0], run = next[1], t = st.trans[run];
    if (!t || t.error) { work(); return; }
    st.working = true;
    t.waiting = false;
    paint();
    engine.syncCrawl(action, run, function (line) {
      var f = String(line || '').split('\t');
      if (f[0] !== '@SYNC') return;
      t.sent = Number(f[1]) || 0; t.total = Number(f[2]) || 0;
      paint();
    }).then(function (end) {
      if (end && end.ok) {
        delete st.trans[run];
        var c = crawlOf(run);
        if (c) c.where = 'both';
        var autoLeft = Object.keys(st.trans).some(function (r) { var x = st.trans[r]; return x.auto && !x.error; });
        if (!t.auto) K.toast(action === 'push' ? 'This crawl is now in Vekra Online too.' : 'This crawl is now on this Mac too.', 4000);
        else if (!autoLeft) K.toast(action === 'push' ? 'Your crawls are in Vekra Online too.' : 'The crawls from Vekra Online are on this Mac too.', 5000);
        if (action === 'pull') { try { loadSites(); } catch (e) { /* the list reloads later */ } }
      } else t.error = (end && end.error) ? last(end.error) : 'stopped';
    }, function (e) { t.error = last(e) || 'stopped'; }).then(function () { st.working = false; paint(); work(); });
  }

  // ---- connection keys
  function readKeys() {
    if (!linked() || first()) return Promise.resolve(null);
    st.keysReading = true;
    return store('keys').then(function (a) { st.keys = a && typeof a === 'object' ? a : { keys: [], missing: [] }; st.keysErr = ''; }, function (e) { st.keysErr = last(e); })
      .then(function () {
        st.keysReading = false; paint();
        var c = conn(); if (c && c.redraw) { try { c.redraw(); } catch (e) { /* the view redraws on its next open */ } }
        return st.keys;
      });
  }
  function missing() { return ((st.keys || {}).missing || []).slice(); }
  function keysSummary() {
    var m = missing();
    if (m.length) return 'Vekra Online holds ' + m.length + ' of your connections that This Mac does not: ' + m.map(svcName).join(', ') + '.';
    var k = st.keys || {};
    var any = (k.keys || []).some(function (r) { return r.online; }) || ((k.google || {}).online || []).length > 0;
    return any ? 'This Mac holds every connection Vekra Online holds.' : 'Vekra Online holds none of your connections yet.';
  }
  function banner() {
    if (online() || !linked() || !missing().length) return '';
    return K.banner({ title: 'Your Connections in Vekra Online', text: keysSummary(), actions: '<button type="button" class="btn go" data-onkeys="bring">Bring My Connections…</button>' });
  }
  function offerKeys() {
    if (!linked() || first() || (st.status && st.status.keys_offered)) return Promise.resolve();
    return readKeys().then(function () {
      if (missing().length) keys('bring', true);
      else markOffered();
    });
  }
  function markOffered() {
    if (st.status) st.status.keys_offered = true;
    return store('offered').then(function () { /* remembered by the engine */ }, function () { /* offered again next time */ });
  }
  function endOf(x) { return x && x.end !== undefined && x.end !== null && x.end !== '' ? String(x.end) : ''; }

  // The keys dialog, one at a time: "bring" copies from the account to this computer's keychain, "send" the other way.
  function keys(direction, offer) {
    if (st.dlg) return st.dlg;
    var bring = direction !== 'send';
    var title = offer ? 'Bring Your Connections Too?' : bring ? 'Bring My Connections' : 'Send This Mac\'s Connections';
    var d = { checked: {}, failed: null, busy: false, err: '', reading: true, rows: [], google: null, afterFail: false };
    var dlg = K.dialog({ title: title, wide: true, body: '<div id="on-kbody"></div>', onclose: function () { st.dlg = null; },
      actions: '<span id="on-kbusy" class="shint"></span><button type="button" class="btn" data-kclose>' + (offer ? 'Not Now' : 'Cancel') + '</button><button type="button" class="btn go" id="on-kgo" hidden>' + (bring ? 'Bring' : 'Send') + '</button>' });
    dlg.el.classList.add('onkeys');
    st.dlg = dlg;
    if (offer) markOffered();
    var q = function (s) { return dlg.el.querySelector(s); };
    function target(r) { return bring ? r.here : r.online; }
    function source(r) { return bring ? r.online : r.here; }
    function compute() {
      var list = ((st.keys || {}).keys || []).filter(function (r) { return source(r); });
      if (d.afterFail) list = list.filter(function (r) { return !target(r); });
      var fresh = list.filter(function (r) { return !target(r); }), there = list.filter(function (r) { return target(r); });
      d.rows = fresh.concat(there);
      d.rows.forEach(function (r) { if (d.checked[r.service] === undefined) d.checked[r.service] = !target(r); });
      d.google = null;
      var g = (st.keys || {}).google || {};
      if (bring) {
        var here = g.here || [];
        var notHere = (g.online || []).filter(function (a) { return here.indexOf(a) < 0; });
        if (notHere.length) {
          var usable = (g.usable || []).filter(function (a) { return notHere.indexOf(a) >= 0; });
          d.google = { usable: usable, accounts: notHere };
          if (usable.length && d.checked.google === undefined) d.checked.google = !(g.usable || []).some(function (a) { return here.indexOf(a) >= 0; });
        }
      }
    }
    function outcome(r) {
      var on = !!d.checked[r.service], ex = !!target(r);
      if (bring) return ex ? (on ? 'This Mac\'s is replaced' : 'This Mac keeps its own') : (on ? 'Added to This Mac' : 'Not brought');
      return ex ? (on ? 'Vekra Online\'s is replaced' : 'Vekra Online keeps its own') : (on ? 'Added to Vekra Online' : 'Not sent');
    }
    function counts() {
      var on = d.rows.filter(function (r) { return d.checked[r.service]; });
      var added = on.filter(function (r) { return !target(r); }).length + (d.google && d.google.usable.length && d.checked.google ? 1 : 0);
      var repl = on.filter(function (r) { return target(r); }).length;
      return (added + repl) + (bring ? ' To Bring' : ' To Send') + ' · ' + added + ' Added · ' + repl + ' Replaced';
    }
    function info(id) { var c = conn(); return c && c.info && K.info ? K.info(c.info(id), true) : ''; }
    function rowHtml(r) {
      var ex = !!target(r);
      var ends = [];
      var so = endOf(source(r)), ta = endOf(target(r));
      var onl = bring ? so : ta, mac = bring ? ta : so;
      var lineO = onl ? 'Vekra Online\'s ends in ' + onl + '.' : '', lineM = mac ? 'This Mac\'s ends in ' + mac + '.' : '';
      if (bring) { if (lineO) ends.push(lineO); if (lineM) ends.push(lineM); } else { if (lineM) ends.push(lineM); if (lineO) ends.push(lineO); }
      return '<div class="onkrow"><label class="onkname"><input type="checkbox" data-onk="' + esc(r.service) + '"' + (d.checked[r.service] ? ' checked' : '') + '> <b>' + esc(svcName(r.service)) + '</b>' + info(r.service) +
        (ex ? ' ' + K.tag(bring ? 'Replace This Mac\'s' : 'Replace Vekra Online\'s', 'warn') : '') + '</label><div class="onkends">' + ends.map(function (x) { return '<div>' + esc(x) + '</div>'; }).join('') + '</div>' +
        '<div class="onkout" data-onkout="' + esc(r.service) + '">' + esc(outcome(r)) + '</div></div>';
    }
    function googleHtml() {
      var g = d.google;
      if (!g) return '';
      if (g.usable.length) {
        return '<div class="onkrow"><label class="onkname"><input type="checkbox" data-onk="google"' + (d.checked.google ? ' checked' : '') + '> <b>' + esc(svcName('google')) + '</b>' + info('google') + '</label>' +
          '<div class="onkends"><div>' + esc(g.usable.join(', ')) + '</div></div><div class="onkout" data-onkout="google">' + esc(d.checked.google ? 'Added to This Mac' : 'Not brought') + '</div></div>';
      }
      return '<div class="onkrow"><div class="onkname"><b>' + esc(svcName('google')) + '</b>' + info('google') + ' ' + K.tag('Connect on This Mac', 'warn') + (K.info ? K.info('sokGoogle', true) : '') + '</div><div class="onkends"><div>' +
        esc('Vekra Online is signed in to Google as ' + g.accounts.join(', ') + '.') + '</div><div>' + esc('Google ties a sign-in to the app that made it, so Vekra Online\'s works only there.') +
        '</div></div><div class="onkout"><button type="button" class="btn" data-onkconnect>Connect…</button></div></div>';
    }
    function paintDlg() {
      var body = q('#on-kbody');
      if (!body) return;
      var go = q('#on-kgo');
      if (d.reading) { body.innerHTML = K.busy('Reading the connections in Vekra Online…'); go.hidden = true; return; }
      var h = '';
      if (d.failed && Object.keys(d.failed).length) {
        h += '<div class="swarn onkfail"><b>' + (bring ? 'Not Brought' : 'Not Sent') + '</b>' + Object.keys(d.failed).map(function (s) {
          var why = String(d.failed[s] || '').trim();
          why = why.charAt(0).toUpperCase() + why.slice(1);
          if (why && !/[.!?]$/.test(why)) why += '.';
          return '<div>' + esc(svcName(s) + ' ' + why) + '</div>';
        }).join('') + '</div>';
      }
      var listed = d.rows.length || (d.google && bring);
      var g = (st.keys || {}).google || {};
      if (listed) h += '<p>' + esc(bring ? 'Vekra Online holds these connections. The ones you check are copied to the system keychain of This Mac.'
        : 'These are This Mac\'s connections. The ones you check are copied to your Vekra Online account, which uses them for the crawls you run there.') + '</p>';
      else h += '<p>' + esc(bring ? ((st.keys || {}).keys || []).some(function (r) { return r.online; }) ? 'This Mac holds every connection Vekra Online holds.' : 'Vekra Online holds none of your connections yet.'
        : 'This Mac holds no connection yet.') + '</p>';
      if (!bring && (g.here || []).length) h += '<p class="shint">Google sign-ins stay where they were made: Vekra Online signs in on its own.</p>';
      if (listed) {
        h += '<div class="onkrows">' + d.rows.map(rowHtml).join('') + (bring ? googleHtml() : '') + '</div>';
        h += '<p class="onkcount"><span id="on-kcount">' + esc(counts()) + '</span>' + (K.info ? K.info('sokWhat', true) : '') + '</p>';
        h += '<label class="cfield"><span>Your Vekra Online Password</span><input type="password" id="on-kpass" autocomplete="current-password"></label>' +
          '<p class="shint">Asked each time a key moves, even while This Mac is signed in. ' + forgot() + '</p>';
        h += '<p class="swarn" id="on-kerr"' + (d.err ? '' : ' hidden') + '>' + esc(d.err) + '</p>';
      }
      body.innerHTML = h;
      go.hidden = !listed;
      go.disabled = d.busy;
      q('#on-kbusy').textContent = d.busy ? (bring ? 'Bringing from Vekra Online…' : 'Sending to Vekra Online…') : '';
      var p = q('#on-kpass');
      if (p) { p.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); submit(); } }); if (!d.busy) p.focus(); }
    }
    function reread() {
      d.reading = true; paintDlg();
      return readKeys().then(function () { d.reading = false; compute(); paintDlg(); });
    }
    function say(text) { d.err = text; var e = q('#on-kerr'); if (e) { e.textContent = text; e.hidden = !text; } }
    function submit() {
      if (d.busy || d.reading) return;
      var p = q('#on-kpass');
      var pass = p ? String(p.value || '') : '';
      var services = d.rows.filter(function (r) { return d.checked[r.service]; }).map(function (r) { return r.service; });
      if (d.google && d.google.usable.length && d.checked.google) services.push('google');
      if (!services.length) { say('Check at least one connection.'); return; }
      if (!pass) { say('Type the password of your Vekra Online account.'); if (p) p.focus(); return; }
      var replace = d.rows.filter(function (r) { return d.checked[r.service] && target(r); }).map(function (r) { return r.service; });
      // The password is emptied at this attempt, whatever the answer.
      if (p) p.value = '';
      d.busy = true; say('');
      q('#on-kgo').disabled = true;
      q('#on-kbusy').textContent = bring ? 'Bringing from Vekra Online…' : 'Sending to Vekra Online…';
      store(bring ? 'bring' : 'send', '', { password: pass, services: services, replace: replace }).then(function (a) {
        pass = '';
        a = a && typeof a === 'object' ? a : {};
        var moved = (bring ? a.brought : a.sent) || [];
        var failed = a.failed && typeof a.failed === 'object' ? a.failed : {};
        var nFail = Object.keys(failed).length;
        if (moved.length) K.toast((bring ? 'Brought from Vekra Online: ' : 'Sent to Vekra Online: ') + moved.map(svcName).join(', ') + '.', 7000);
        else if (!nFail) K.toast(bring ? 'Nothing was brought: This Mac already holds them.' : 'Nothing was sent: Vekra Online already holds them.', 6000);
        if (bring) { var c = conn(); if (c && c.reload) c.reload(); }
        d.busy = false;
        if (!nFail) { readKeys(); dlg.close(); return; }
        d.failed = failed; d.afterFail = true; d.checked = {};
        return reread();
      }, function (e) {
        pass = '';
        d.busy = false;
        d.err = last(e);
        paintDlg();
        var f = q('#on-kpass'); if (f) f.value = '';
      });
    }
    dlg.el.addEventListener('change', function (ev) {
      var t = ev.target;
      if (!t.hasAttribute('data-onk')) return;
      var id = t.getAttribute('data-onk');
      d.checked[id] = t.checked;
      var out = dlg.el.querySelector('[data-onkout="' + id + '"]');
      var r = d.rows.filter(function (x) { return x.service === id; })[0];
      if (out) out.textContent = r ? outcome(r) : t.checked ? 'Added to This Mac' : 'Not brought';
      var c = q('#on-kcount'); if (c) c.textContent = counts();
    });
    dlg.el.addEventListener('click', function (ev) {
      var t = ev.target.closest ? ev.target.closest('button, a') : null;
      if (!t) return;
      if (t.id === 'on-kgo') submit();
      else if (t.hasAttribute('data-onforgot')) { ev.preventDefault(); openForgot(); }
      else if (t.hasAttribute('data-onkconnect')) {
        dlg.close();
        var c = conn(); if (c && c.close) c.close();
        if (K.mod('VekraSettings')) VekraSettings.open({ section: 'Connections', focus: 'google' });
      }
    });
    reread();
    return dlg;
  }

  // ---- storage
  function readStorage() {
    st.storageReading = true;
    return store('storage').then(function (a) { st.storage = a && typeof a === 'object' ? a : {}; st.storageErr = ''; }, function (e) { st.storageErr = last(e); st.storage = null; })
      .then(function () { st.storageReading = false; paint(); });
  }
  function storageRow(S) {
    if (!st.storage && !st.storageErr) {
      if (!st.storageReading) readStorage();
      return S.row('Storage', K.busy('Measuring what Vekra Online holds for this account…'), '');
    }
    if (st.storageErr) return S.row('Storage', '', S.button('Try Again', 'on-storage'), '', { below: S.warn(esc(st.storageErr)) });
    var s = st.storage, used = Number(s.used) || 0, allow = Number(s.allowance) || 0;
    var p = allow ? Math.round(used / allow * 100) : 0;
    var full = allow > 0 && used >= allow;
    var tone = full ? 'bad' : p >= 85 ? 'warn' : 'ok';
    var below = '';
    if (full) below += S.warn(esc('This account is full: no crawl goes up or starts online until one is deleted. Write to ' + K.SUPPORT_MAIL + ' for more room.'));
    else if (allow && p >= 85) below += S.warn(esc('Nearly full: ' + gb(s.left) + ' GB left.'));
    var sv = s.server;
    if (sv && typeof sv === 'object') {
      if (sv.low) {
        below += '<p class="swarn" data-keep="warn" translate="no">' + esc('The server is low: ' + gb(sv.free) + ' GB free of ' + gb(sv.total) + ' GB, under ' + gb(sv.low_under) + ' GB. Largest accounts:') +
          (sv.accounts || []).slice(0, 3).map(function (a) { return ' ' + esc(a.email + ' ' + gb(a.used) + ' GB'); }).join(';') + '</p>';
      } else below += '<p class="shint">' + esc('The server has ' + gb(sv.free) + ' GB free of ' + gb(sv.total) + ' GB.') + '</p>';
    }
    return S.row('Storage', esc('Vekra Online holds ' + gb(used) + ' GB of the ' + gb(allow) + ' GB this account may keep.') + ' <span class="shint">' + esc(count(Number(s.crawls) || 0, 'crawl', 'crawls')) + '</span>',
      K.tag(p + '%', tone), '', { below: below });
  }

  // ---- the pane, with the Settings row builder
  function team(S) { return S.soon ? S.soon('Team Accounts', 'Today one person per account: each person signs in with their own email and password.') : ''; }
  function accountRow(S) {
    var s = st.status;
    return S.row('Account', esc((s.email || '') + ' · ' + (online() && typeof location !== 'undefined' ? location.host : hostOf(s.server))), K.tag('Signed In', 'live') + (online() ? '' : S.button('Sign Out', 'on-signout')));
  }
  function pane(S) {
    var A = K.mod('VekraApiKeys');
    if (online()) {
      st.status = st.status || { linked: true, email: (VEKRA_ONLINE && VEKRA_ONLINE.email) || '' };
      return accountRow(S) + storageRow(S) + (A ? A.rows(S) : '');
    }
    if (!st.status) {
      if (!st.reading) { st.reading = true; status().then(function () { st.reading = false; if (linked() && !first()) readCrawls(); paint(); }); }
      return (K.busy ? K.busy('Reading the Vekra Online account of this Mac…') : '') + team(S);
    }
    var s = st.status;
    if (!s.linked) {
      var srv = st.server || s.server || DEFAULT_SERVER;
      var expert = S.mode && S.mode() === 'expert';
      return S.row('Account', esc('Sign in with your Vekra Online account to keep this Mac and ' + hostOf(srv) + ' in step.'), '',
        '<p>Vekra keeps a key for this Mac in the keychain, never your password. Sign Out here forgets it.</p>',
        { below: '<div class="cgrid onform"><label class="cfield"><span>Email</span><input type="email" id="on-email" autocomplete="username" value="' + esc(st.email || s.email || '') + '"></label>' +
          '<label class="cfield"><span>Password</span><input type="password" id="on-pass" autocomplete="current-password"></label>' +
          (expert ? '<label class="cfield"><span>Server</span><input type="url" id="on-server" value="' + esc(srv) + '"></label>' : '') + '</div>' +
          '<p><button type="button" class="btn go" id="on-signin"' + (st.linking ? ' disabled' : '') + '>' + (st.linking ? 'Signing In…' : 'Sign In') + '</button> ' + forgot() + '</p>' +
          (st.msg ? S.warn(esc(st.msg)) : '') }) + team(S);
    }
    if (s.first) return accountRow(S) + team(S) + firstRow(S);
    if (st.crawls === null && !st.crawlsErr && !st.crawlsReading) readCrawls();
    if (st.keys === null && !st.keysErr && !st.keysReading) readKeys();
    return accountRow(S) + team(S) + storageRow(S) + syncRow(S) + keysRow(S) + (A ? A.rows(S) : '') + autoRows(S) + crawlsPart(S);
  }
  function syncRow(S) {
    var s = st.status;
    var moved = st.moved ? [['projects', 'Portfolios'], ['connections', 'Google Choices'], ['crawlsettings', 'Colors and Codes']].filter(function (m) { return st.moved[m[0]]; })
      .map(function (m) { return m[1] + ': ' + (MOVED[st.moved[m[0]]] || st.moved[m[0]]); }).join(' · ') : '';
    return S.row('Sync', 'Portfolios, competitors, your order, Google Search Console and Google Analytics 4 choices, property colors and codes. Both ways, on their own.',
      S.button(st.syncing ? 'Syncing…' : 'Sync Now', 'on-sync', false, { disabled: st.syncing }),
      '<p>Each side keeps a fingerprint of what it last saw. A change made on one side goes to the other. A change made on both sides is merged: everything either side has is kept, and where both changed the same thing, this Mac wins. Both copies are saved in sync-backups first, in the data folder.</p>',
      { below: '<p class="shint">' + esc(s.last_sync ? 'Last synced ' + K.dt(s.last_sync) + '.' : 'Not synced yet.') + '</p>' + (moved ? '<p class="shint">' + esc(moved) + '</p>' : '') +
        (st.msg || s.last_error ? S.warn(esc(st.msg || s.last_error)) : '') });
  }
  function keysRow(S) {
    var text = st.keysReading && !st.keys ? 'Reading the connections in Vekra Online…' : keysSummary();
    return S.row('Connections', esc(text) + (K.info ? K.info('soKeys', true) : ''), '<button type="button" class="btn" data-onkeys="bring">Bring My Connections…</button><button type="button" class="btn" data-onkeys="send">Send This Mac\'s Connections…</button>', '',
      { below: st.keysErr ? S.warn(esc(st.keysErr)) : '' });
  }
  function autoRows(S) {
    var s = st.status, list = st.crawls || [];
    var mac = list.filter(function (c) { return c.where === 'mac'; }), onl = list.filter(function (c) { return c.where === 'online'; });
    var up = '', down = '';
    if (!s.auto_upload && mac.length) up = S.warn(esc('Turning it on also sends the crawls only on this Mac. ' + count(mac.length, 'crawl', 'crawls') + ', ' + size(sum(mac)) + '.'));
    if (!s.auto_download && onl.length) down = S.warn(esc('Turning it on also brings the crawls only in Vekra Online. ' + count(onl.length, 'crawl', 'crawls') + ', ' + size(sum(onl)) + '.'));
    if (s.auto_download && st.waitSpace) down = S.warn(esc('Waiting for space: ' + count(st.waitSpace, 'crawl', 'crawls') + '. This disk would keep less than 5 GB free: free some space, or download them one by one below.'));
    return S.row('Upload New Crawls', 'Each crawl that ends on this Mac goes to Vekra Online too, one at a time.', S.sw('on-auto', !!s.auto_upload, 'Upload New Crawls'), '', { below: up }) +
      S.row('Download New Crawls', 'Each crawl in Vekra Online that is not on this Mac comes here too, one at a time: crawls from your other computers and from Vekra Online. 5 GB of this disk stay free.',
        S.sw('on-autodown', !!s.auto_download, 'Download New Crawls'), '', { below: down });
  }
  var TABS = [['mac', 'Only on This Mac', 'Every crawl of this Mac is in Vekra Online too.'], ['online', 'Only in Vekra Online', 'Every crawl of Vekra Online is on this Mac too.'], ['both', 'On Both', 'No crawl is on both yet.']];
  function movable(c) { return c.where === 'mac' ? !!c.done && !queued(c.run) : c.where === 'online' ? !queued(c.run) : false; }
  function crawlTitle(c) { return c.host ? '<b>' + esc(c.host) + '</b>' : esc(String(c.run || '').replace(/-\d{8}-\d{4}.*$/, '')); }
  function actionCell(c) {
    var t = st.trans[c.run];
    if (t && t.error) return '<span class="swarn">' + esc(t.error) + '</span> <button type="button" class="btn" data-ontry="' + esc(c.run) + '">Try Again</button>';
    if (t && t.waiting) return K.tag('Waiting');
    if (t) { var p = t.total ? Math.min(100, Math.round(t.sent / t.total * 100)) : 0; return '<span class="onbar"><span style="width:' + p + '%"></span></span> ' + esc(p + '%'); }
    if (c.where === 'mac') return c.done ? '<button type="button" class="btn" data-onmove="push" data-run="' + esc(c.run) + '">Upload</button>' : K.tag('Not Finished');
    if (c.where === 'online') return '<button type="button" class="btn" data-onmove="pull" data-run="' + esc(c.run) + '">Download</button>';
    return K.tag('On Both');
  }
  function crawlsPart(S) {
    var h = S.sub('Crawls');
    if (st.crawlsErr) return h + K.error({ title: 'Reading the Crawls Failed', text: st.crawlsErr });
    if (!st.crawls) return h + K.busy('Reading the crawls on this Mac and in Vekra Online…');
    var list = st.crawls.slice().sort(byRun);
    h += '<div class="seg ontabs" role="tablist">' + TABS.map(function (t) {
      var l = list.filter(function (c) { return c.where === t[0]; });
      return '<button type="button" role="tab" data-ontab="' + t[0] + '"' + (st.tab === t[0] ? ' class="on" aria-selected="true"' : ' aria-selected="false"') + '>' + esc(t[1]) + ' <small>' + esc(l.length + (l.length ? ' · ' + size(sum(l)) : '')) + '</small></button>';
    }).join('') + '</div>';
    var tab = TABS.filter(function (t) { return t[0] === st.tab; })[0] || TABS[0];
    var rows = list.filter(function (c) { return c.where === tab[0]; });
    if (!rows.length) return h + '<p class="shint">' + esc(tab[2]) + '</p>';
    var can = rows.filter(movable);
    if (can.length > 1 && tab[0] !== 'both') h += '<p><button type="button" class="btn" data-onall="' + (tab[0] === 'mac' ? 'push' : 'pull') + '">' + esc((tab[0] === 'mac' ? 'Upload All ' : 'Download All ') + can.length + ' (' + size(sum(can)) + ')') + '</button></p>';
    h += '<table class="ktable ontable"><thead><tr><th>Crawl</th><th class="onurls">URLs</th><th>Size</th><th></th></tr></thead><tbody>' + rows.map(function (c) {
      return '<tr data-onrun="' + esc(c.run) + '"><td>' + crawlTitle(c) + '<br><small>' + esc(c.started_at ? K.dt(c.started_at) : c.run) + '</small></td><td class="onurls">' + esc(Number(c.urls || 0).toLocaleString('en-US')) +
        '</td><td>' + esc(size(c.bytes)) + '</td><td class="onact">' + actionCell(c) + '</td></tr>';
    }).join('') + '</tbody></table>';
    return h;
  }
  function firstRow(S) {
    var f = st.status.first || {};
    var parts = [['projects', 'portfolios', 'Portfolios'], ['projects', 'properties', 'Properties in Portfolios'], ['connections', 'properties', 'Google Choices'], ['crawlsettings', 'properties', 'Colors and Codes']];
    var cell = function (p, side) { var x = (f[p[0]] || {})[side] || {}; return x[p[1]]; };
    var latest = function (key) {
      var t = ['projects', 'connections', 'crawlsettings'].filter(function (k) { return f[k] && f[k].differ; }).map(function (k) { return f[k][key]; }).filter(Boolean);
      return t.length ? K.dt(t.sort().pop()) : '';
    };
    var table = '<table class="ktable onfirst"><thead><tr><th></th><th>This Mac</th><th>Vekra Online</th></tr></thead><tbody>' + parts.map(function (p) {
      var a = cell(p, 'mac'), b = cell(p, 'online'), diff = !!(f[p[0]] && f[p[0]].differ) && a !== b;
      var td = function (v) { return '<td' + (diff ? ' class="ondiff"' : '') + '>' + esc(v === undefined || v === null ? '' : Number(v).toLocaleString('en-US')) + '</td>'; };
      return '<tr><th>' + esc(p[2]) + '</th>' + td(a) + td(b) + '</tr>';
    }).join('') + '<tr><th>Last Changed</th><td>' + esc(latest('mac_changed')) + '</td><td>' + esc(latest('online_changed')) + '</td></tr></tbody></table>';
    var dis = { disabled: st.starting };
    return S.row('First Sync', 'This Mac and Vekra Online both hold portfolios, and they differ. Choose where the first sync starts from.', '',
      '<p>Keep Vekra Online\'s replaces what both sides hold differently with Vekra Online\'s; Keep This Mac\'s does the opposite. What only one side holds is added to the other either way. Merge Both keeps everything either side has, so a property moved on one side may show in both places. The copy set aside is saved in sync-backups first, in the data folder.</p>',
      { full: true, below: table + '<p class="onfirstbtns">' + S.button('Keep Vekra Online\'s', 'on-first', false, { arg: 'online', disabled: dis.disabled }) + ' ' + S.button('Keep This Mac\'s', 'on-first', false, { arg: 'mac', disabled: dis.disabled }) + ' ' +
        S.button('Merge Both (Recommended)', 'on-first', true, { arg: 'merge', disabled: dis.disabled }) + '</p>' + (st.msg ? S.warn(esc(st.msg)) : '') });
  }
  var FIRST_ASK = {
    online: ['Replace the portfolios, Google choices, colors and codes on this Mac with Vekra Online\'s? This Mac\'s copy is saved in sync-backups first.', 'Keep Vekra Online\'s'],
    mac: ['Replace the portfolios, Google choices, colors and codes in Vekra Online with this Mac\'s? Vekra Online\'s copy is saved in sync-backups on this Mac first.', 'Keep This Mac\'s'],
    merge: ['Merge both? Everything either side has is kept; a property moved on one side may show in both places.', 'Merge Both'],
  };
  function startFirst(choice) {
    var ask = FIRST_ASK[choice];
    if (!ask || st.starting) return;
    engine.confirm(ask[0], ask[1]).then(function (yes) {
      if (!yes) return;
      st.starting = true; st.msg = ''; paint();
      return store('start', choice).then(function (a) {
        st.status = a && typeof a === 'object' ? a : st.status;
        if (st.status) st.status.first = st.status.first || null;
        st.moved = (a && a.moved) || st.moved;
        var S = K.mod('VekraSites');
        if (S && S.reload) S.reload();
        if (S && S.reloadSettings) S.reloadSettings();
        K.toast('The first sync is done. From now on, both sides stay in step.', 5000);
        readCrawls();
        return offerKeys();
      }, function (e) { st.msg = last(e); });
    }).then(function () { st.starting = false; paint(); });
  }
  function flip(which) {
    var s = st.status || {};
    var key = which === 'auto' ? 'auto_upload' : 'auto_download';
    var on = !s[key];
    store(which, on ? 'on' : 'off').then(function (a) {
      if (a && typeof a === 'object') st.status = a;
      st.msg = '';
      if (on) return autoTransfers();
    }, function (e) { st.msg = last(e); }).then(paint);
  }
  function openForgot() { if (online() && typeof window !== 'undefined' && window.open) window.open(forgotUrl(), '_blank', 'noopener'); else engine.openUrl(forgotUrl()); }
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
      var sec = root.querySelector('.spane');
      if (!sec || sec.getAttribute('data-sec') !== 'Vekra Online') return;
      var t = ev.target.closest ? ev.target.closest('[data-act], [data-sw], [data-ontab], [data-onmove], [data-onall], [data-ontry], [data-onforgot]') : null;
      if (!t) return;
      if (t.hasAttribute('data-onforgot')) { ev.preventDefault(); openForgot(); return; }
      if (t.hasAttribute('data-ontab')) { st.tab = t.getAttribute('data-ontab'); paint(); return; }
      if (t.hasAttribute('data-onmove')) { var c = crawlOf(t.getAttribute('data-run')); enqueue(t.getAttribute('data-onmove'), t.getAttribute('data-run'), c && c.bytes, false); return; }
      if (t.hasAttribute('data-ontry')) { var r = t.getAttribute('data-ontry'), x = st.trans[r]; if (x) { var a0 = x.action, by = x.bytes, au = x.auto; delete st.trans[r]; enqueue(a0, r, by, au); } return; }
      if (t.hasAttribute('data-onall')) {
        var dir = t.getAttribute('data-onall');
        (st.crawls || []).slice().sort(byRun).filter(function (c) { return c.where === (dir === 'push' ? 'mac' : 'online') && movable(c); }).forEach(function (c) { enqueue(dir, c.run, c.bytes, false); });
        return;
      }
      if (t.hasAttribute('data-sw')) { var sw = t.getAttribute('data-sw'); if (sw === 'on-auto' || sw === 'on-autodown') flip(sw === 'on-auto' ? 'auto' : 'autodown'); return; }
      var a = t.getAttribute('data-act');
      if (a === 'on-sync') { sync('now'); readCrawls(); }
      else if (a === 'on-storage') { st.storageErr = ''; st.storage = null; paint(); }
      else if (a === 'on-first') startFirst(t.getAttribute('data-arg'));
      else if (a === 'on-signout') {
        engine.confirm('Sign this Mac out of Vekra Online? Nothing is deleted on either side; they stop syncing until you sign in again.', 'Sign Out').then(function (yes) {
          if (!yes) return;
          return store('unlink').then(function (x) {
            st.status = x && typeof x === 'object' ? x : { linked: false };
            st.crawls = null; st.crawlsErr = ''; st.moved = null; st.msg = ''; st.keys = null; st.keysErr = ''; st.storage = null; st.storageErr = '';
            var A = K.mod('VekraApiKeys'); if (A && A.reset) A.reset();
          }, function (e) { st.msg = last(e); }).then(paint);
        });
      }
    });
    var A = K.mod('VekraApiKeys');
    if (A && A.wire) A.wire(root, redraw, { isOpen: isOpen });
  }
  function signIn() {
    var email = document.getElementById('on-email'), pass = document.getElementById('on-pass'), srv = document.getElementById('on-server');
    var e = email ? String(email.value || '').trim() : '', p = pass ? String(pass.value || '') : '';
    st.email = e;
    if (srv) st.server = String(srv.value || '').trim();
    if (!e || !p) { st.msg = 'Type the email and the password of your Vekra Online account.'; paint(); return; }
    // The password is emptied at this attempt, whatever the answer; the e-mail and the server stay.
    if (pass) pass.value = '';
    st.linking = true; st.msg = ''; paint();
    store('link', '', { email: e, password: p, server: st.server || (st.status && st.status.server) || '' }).then(function (a) {
      p = '';
      if (!(a && typeof a === 'object' && a.linked)) { st.msg = (a && a.error) || 'The sign-in failed.'; return; }
      st.status = a;
      st.moved = a.synced || null;
      st.keys = null; st.keysErr = ''; st.storage = null;
      var A = K.mod('VekraApiKeys'); if (A && A.reset) A.reset();
      K.toast('This Mac is signed in to Vekra Online.', 4000);
      var S = K.mod('VekraSites'); if (S && S.reload) S.reload();
      if (!first()) readCrawls();
      return offerKeys();
    }, function (x) { p = ''; st.msg = last(x) || 'The sign-in failed.'; }).then(function () { st.linking = false; paint(); var f = document.getElementById('on-pass'); if (f) f.value = ''; });
  }

  if (typeof document !== 'undefined' && document && document.addEventListener) {
    // The keys buttons live in this pane and in the Connections view's banner.
    document.addEventListener('click', function (ev) {
      var t = ev.target && ev.target.closest ? ev.target.closest('[data-onkeys]') : null;
      if (t) { ev.preventDefault(); keys(t.getAttribute('data-onkeys')); }
    });
    if (!online()) {
      setTimeout(function () {
        status().then(function (s) { if (s && s.linked) return sync('start').then(readKeys); });
        setInterval(function () { if (st.status && st.status.linked) sync('tick'); }, EVERY_MS);
      }, FIRST_MS);
    }
  }
  return { pane: pane, wire: wire, soon: soon, sync: sync, status: function () { return st.status; }, banner: banner, keys: keys,
    size: size, gb: gb, plan: plan, _st: function () { return st; } };
})());

// The account's API keys for its REST interface: the rows of the Vekra Online pane and the Create Key dialog.
var VekraApiKeys = K.provide('VekraApiKeys', (function () {
  var a = { list: null, err: '', reading: false, revoking: {}, redraw: null };
  var SCOPES = [['read', 'Read Only', 'Reads your account, portfolios, properties, crawls, flags, URLs, tickets, schedules and alerts. Changes nothing.'],
    ['read-write', 'Read-Write', 'Also starts crawls in Vekra Online, creates, updates and closes tickets, and adds properties to portfolios.']];
  function esc(v) { return K.esc(v); }
  function last(e) { var t = lastLine(e); return String(t || '').replace(/^Error: /, '') || 'Vekra Online did not answer'; }
  function store(action, arg, input) { return engine.store('online', action, arg || '', input === undefined ? '' : input); }
  function paint() { if (typeof a.redraw === 'function') { try { a.redraw(); } catch (e) { /* the pane redraws on its next open */ } } }
  function rpm() { return Number(((a.list || {}).limits || {}).requests_per_minute) || 60; }
  function read() {
    a.reading = true;
    return store('apikeys').then(function (x) { a.list = x && typeof x === 'object' ? x : { keys: [] }; a.err = ''; }, function (e) { a.err = last(e); })
      .then(function () { a.reading = false; paint(); });
  }
  function date(t) { return t ? K.fmtDate(t, { year: true }) : ''; }
  function scopeTag(scope) { return scope === 'read-write' ? K.tag('Read-Write', 'warn') : K.tag('Read Only'); }
  function rows(S) {
    if (!a.list && !a.err) {
      if (!a.reading) read();
      return S.row('API Keys', esc('Reading your API keys…'), S.button('Create Key…', 'ak-create', false, { disabled: true }));
    }
    if (a.err) return S.row('API Keys', esc('Reading the API keys failed.') + (K.info ? K.info('apiKeys', true) : ''), S.button('Try Again', 'ak-again'), '', { below: S.warn(esc(a.err)) });
    var keys = (a.list.keys || []).slice().sort(function (x, y) { return String(y.created || '') < String(x.created || '') ? -1 : String(y.created || '') > String(x.created || '') ? 1 : 0; });
    var r = keys.filter(function (k) { return k.scope !== 'read-write'; }).length, w = keys.length - r;
    var text = keys.length ? [K.count(keys.length, 'key', 'keys'), r ? r + ' Read Only' : '', w ? w + ' Read-Write' : ''].filter(Boolean).join(' · ')
      : 'No key yet. A key lets a script, a spreadsheet or another tool use your account through the REST API.';
    var h = S.row('API Keys', esc(text) + (K.info ? K.info('apiKeys', true) : ''), S.button('Create Key…', 'ak-create'), '', {
      below: '<div class="akaddr"><span>Address</span>' + (S.cmd ? S.cmd(String(a.list.base || '')) : '<code>' + esc(a.list.base || '') + '</code>') + '<p class="shint">' + esc(K.count(rpm(), 'request', 'requests') + ' a minute per key') + '</p></div>' });
    keys.forEach(function (k) {
      var busy = !!a.revoking[k.id];
      h += '<div class="akrow" data-akid="' + esc(k.id) + '">' + S.row(String(k.name || ''), esc('Made ' + date(k.created) + ' · ' + (k.last_used ? 'Last used ' + date(k.last_used) : 'Never used') + (k.end ? ' · Ends in ' + k.end : '')),
        scopeTag(k.scope) + S.button(busy ? 'Revoking…' : 'Revoke…', 'ak-revoke', false, { arg: k.id, disabled: busy }) + '<button type="button" class="btn kmore" data-akmore="' + esc(k.id) + '" aria-label="More">⋯</button>') + '</div>';
    });
    return h;
  }
  function keyOf(id) { return ((a.list || {}).keys || []).filter(function (k) { return String(k.id) === String(id); })[0]; }
  function revoke(id) {
    var k = keyOf(id);
    if (!k) return;
    engine.confirm('Revoke the key ' + k.name + '? Every script and tool using it is refused from now on. This cannot be undone.', 'Revoke').then(function (yes) {
      if (!yes) return;
      a.revoking[id] = true; paint();
      return store('apikey-revoke', String(id)).then(function (x) { if (x && typeof x === 'object') a.list = x; K.toast('Key revoked: ' + k.name + '.', 5000); }, function (e) { K.toast(last(e), 7000); })
        .then(function () { delete a.revoking[id]; paint(); });
    });
  }
  function more(anchor, id) {
    var k = keyOf(id);
    if (!k || !K.menu) return;
    K.menu(anchor, k.name, [{ l: 'Copy Key ID', fn: function () { K.copy(String(k.id)); } }, { l: 'Revoke…', danger: true, fn: function () { revoke(id); } }]);
  }
  function create() {
    var lim = (a.list || {}).limits || {};
    var maxUrls = Number(lim.crawl_max_urls) || 10000, ups = Number(lim.crawl_urls_per_second) || 10;
    var scope = 'read', made = null, busy = false;
    var dlg = K.dialog({ title: 'Create API Key', wide: true, body: '<div id="ak-body"></div>', onclose: function () { if (made) read(); },
      actions: '<span id="ak-busy" class="shint"></span><button type="button" class="btn" data-kclose id="ak-cancel">Cancel</button><button type="button" class="btn go" id="ak-go">Create Key</button>' });
    dlg.el.classList.add('akdlg');
    var q = function (s) { return dlg.el.querySelector(s); };
    function form() {
      q('#ak-body').innerHTML = '<label class="cfield"><span>Key Name</span><input type="text" id="ak-name" maxlength="60" placeholder="For example: Looker Studio, or a weekly report script"></label>' +
        '<p class="shint">Scope' + (K.info ? K.info('apiScope', true) : '') + '</p><div class="akscopes" role="radiogroup" aria-label="Scope">' + SCOPES.map(function (s) {
          return '<label class="akscope"><input type="radio" name="ak-scope" value="' + s[0] + '"' + (s[0] === scope ? ' checked' : '') + '> <b>' + esc(s[1]) + '</b><span>' + esc(s[2]) +
            (s[0] === 'read-write' ? ' ' + esc('A crawl started with a key runs in Vekra Online: ' + maxUrls.toLocaleString('en-US') + ' URLs at most, ' + ups.toLocaleString('en-US') + ' URLs a second, one at a time.') : '') + '</span></label>';
        }).join('') + '</div><p class="shint">' + esc('Each key: ' + rpm() + ' requests a minute.') + '</p>' +
        '<label class="cfield"><span>Your Vekra Online Password</span><input type="password" id="ak-pass" autocomplete="current-password"></label>' +
        '<p class="shint">Asked each time a key is made. <a href="#" data-akforgot>Forgot your password?</a></p><p class="swarn" id="ak-err" hidden></p>';
      ['#ak-name', '#ak-pass'].forEach(function (s) { q(s).addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); submit(); } }); });
      q('#ak-name').focus();
    }
    function say(text) { var e = q('#ak-err'); if (e) { e.textContent = text; e.hidden = !text; } }
    function submit() {
      if (busy || made) return;
      var nm = String(q('#ak-name').value || '').trim(), p = q('#ak-pass'), pass = String(p.value || '');
      if (!nm) { say('Name the key after what will use it, for example Looker Studio.'); q('#ak-name').focus(); return; }
      if (!pass) { say('Type the password of your Vekra Online account.'); p.focus(); return; }
      // The password is emptied at this attempt, whatever the answer.
      p.value = '';
      busy = true; say(''); q('#ak-go').disabled = true; q('#ak-busy').textContent = 'Creating the key…';
      store('apikey-create', '', { name: nm, scope: scope, password: pass }).then(function (x) {
        pass = '';
        if (!x || typeof x !== 'object' || !x.made) throw new Error((x && x.error) || 'Vekra Online did not answer');
        a.list = x; made = x.made;
        shown(x.made, x.base || (a.list || {}).base || '');
        K.toast('Key made. Copy it now: it is shown once.', 6000);
        paint();
      }).catch(function (e) {
        pass = '';
        var m = last(e);
        say(m);
        q('#ak-pass').value = '';
        if (/password/i.test(m) || String(q('#ak-name').value || '').trim()) q('#ak-pass').focus(); else q('#ak-name').focus();
      }).then(function () { busy = false; var g = q('#ak-go'); if (g && !made) g.disabled = false; var bz = q('#ak-busy'); if (bz) bz.textContent = ''; });
    }
    function shown(m, base) {
      dlg.el.querySelector('.kdlg-t').textContent = 'Your New API Key';
      var example = 'curl -H "Authorization: Bearer ' + m.key + '" ' + String(base).replace(/\/+$/, '') + '/account';
      q('#ak-body').innerHTML = '<p>Copy the key now: Vekra shows it this once.</p><p class="shint">Vekra Online keeps only its fingerprint, so a lost key cannot be shown again: revoke it and make another.</p>' +
        '<p><b>' + esc(m.name || '') + '</b> ' + scopeTag(m.scope) + '</p><div class="scmd"><code id="ak-key">' + esc(m.key) + '</code><button type="button" class="btn go" data-akcopy="key">Copy</button></div>' +
        '<p>Try it in Terminal:</p><div class="scmd"><code>' + esc(example) + '</code><button type="button" class="btn" data-akcopy="example">Copy</button></div>';
      q('#ak-go').hidden = true;
      q('#ak-cancel').textContent = 'Done';
      q('#ak-body').addEventListener('click', function (ev) {
        var b = ev.target.closest && ev.target.closest('[data-akcopy]');
        if (b) K.copy(b.getAttribute('data-akcopy') === 'key' ? m.key : example);
      });
    }
    dlg.el.addEventListener('change', function (ev) { if (ev.target.name === 'ak-scope') scope = ev.target.value; });
    dlg.el.addEventListener('click', function (ev) {
      var t = ev.target.closest ? ev.target.closest('button, a') : null;
      if (!t) return;
      if (t.id === 'ak-go') submit();
      else if (t.hasAttribute('data-akforgot')) { ev.preventDefault(); var O = K.mod('VekraOnlineSync'); var s = (O && O.status && O.status()) || {}; engine.openUrl(String(s.server || 'https://account.vekra.app').replace(/\/+$/, '') + '/forgot'); }
    });
    form();
    return dlg;
  }
  function wire(root, redraw, o) {
    var isOpen = o && o.isOpen;
    a.redraw = function () { if (!isOpen || isOpen()) redraw(); };
    if (root._akwired) return;
    root._akwired = 1;
    root.addEventListener('click', function (ev) {
      var t = ev.target.closest ? ev.target.closest('[data-act], [data-akmore]') : null;
      if (!t) return;
      if (t.hasAttribute('data-akmore')) { more(t, t.getAttribute('data-akmore')); return; }
      var w = t.getAttribute('data-act');
      if (w === 'ak-create') create();
      else if (w === 'ak-again') { a.err = ''; a.list = null; paint(); }
      else if (w === 'ak-revoke') revoke(t.getAttribute('data-arg'));
    });
    root.addEventListener('contextmenu', function (ev) {
      var r = ev.target.closest ? ev.target.closest('[data-akid]') : null;
      if (!r) return;
      ev.preventDefault();
      more({ clientX: ev.clientX, clientY: ev.clientY }, r.getAttribute('data-akid'));
    });
  }
  function reset() { a.list = null; a.err = ''; a.revoking = {}; }
  return { rows: rows, wire: wire, reset: reset, create: create, _st: function () { return a; } };
})());
