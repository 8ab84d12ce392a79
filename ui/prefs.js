'use strict';
// The preferences mirror: every write or removal of a local-storage key that
// begins with "vekra" arms an 800 ms debounce that sends the whole set to the
// engine (store prefs put). At load, a page whose storage is nearly empty while
// the engine holds more keys takes the engine's set back once per session.

var VekraPrefs = (function () {
  var shell = typeof window !== 'undefined' && window.__VEKRA__ ? window.__VEKRA__ : null;
  if (!shell || typeof shell.invoke !== 'function') return undefined; // outside the shell nothing is mirrored

  var DELAY = 800;
  var version = '';
  var timer = null;
  var store = null;
  try { store = window.localStorage; } catch (e) { store = null; }
  var proto = typeof Storage !== 'undefined' ? Storage.prototype : null;
  var rawSet = proto ? proto.setItem : null;
  var rawRemove = proto ? proto.removeItem : null;

  Promise.resolve().then(function () { return shell.app.getVersion(); })
    .then(function (v) { version = v ? String(v) : ''; }, function () { version = ''; });

  function mirrored(key) { return String(key).indexOf('vekra') === 0; }
  function entries() {
    var out = {};
    try {
      for (var i = 0; i < store.length; i++) {
        var k = store.key(i);
        if (k !== null && mirrored(k)) out[k] = store.getItem(k);
      }
    } catch (e) { return {}; }
    return out;
  }
  function send(cmd, action, arg, input) {
    return shell.invoke('store', { cmd: cmd, action: action, arg: arg || '', input: input === undefined || input === null ? '' : typeof input === 'string' ? input : JSON.stringify(input) })
      .then(function (text) { return typeof text === 'string' ? JSON.parse(text) : text; });
  }
  function flush() {
    timer = null;
    var prefs = entries();
    if (!Object.keys(prefs).length) return;
    send('prefs', 'put', '', { version: version, prefs: prefs }).catch(function () { /* the next change tries again */ });
  }
  function arm() {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(flush, DELAY);
  }

  if (proto && rawSet && rawRemove) {
    proto.setItem = function (key, value) {
      var r = rawSet.call(this, key, value);
      if (this === store && mirrored(key)) arm();
      return r;
    };
    proto.removeItem = function (key) {
      var r = rawRemove.call(this, key);
      if (this === store && mirrored(key)) arm();
      return r;
    };
  }
  function putRaw(k, v) { try { rawSet.call(store, k, v); } catch (e) { /* storage refused */ } }
  // A word for the user once the window can show it (the toast is part of the page).
  function say(text) {
    var tries = 0;
    var go = function () {
      if (typeof K !== 'undefined' && K.toast && document.getElementById('toast')) K.toast(text, 15000, null, 'warn');
      else if (++tries < 40) setTimeout(go, 250);
    };
    go();
  }
  var NOTE = 'vekra-prefs-note';
  // What the window says of a preferences file the engine could not read (ans.damaged, its
  // path): whose copy took its place.
  function damagedNote(ans, mine) {
    if (mine) return 'The preferences file ' + ans.damaged + ' could not be read: it is written again from this window\'s copy.';
    if (ans.restored_from) return 'The preferences file ' + ans.damaged + ' could not be read: the preferences come from its copy ' + ans.restored_from + (ans.saved ? ', saved ' + String(ans.saved).replace('T', ' ') : '') + '.';
    return 'The preferences file ' + ans.damaged + ' could not be read and no copy of it is sound: the preferences start from the defaults, and the damaged file is kept beside it, its name ending in .broken.';
  }

  // Restore once per session, right after the mirror is in place.
  send('prefs', 'get', '', '').then(function (ans) {
    var theirs = (ans && ans.prefs && typeof ans.prefs === 'object') ? ans.prefs : {};
    var mine = Object.keys(entries()).length;
    var flagged = false;
    try { flagged = window.sessionStorage.getItem('vekra-restored') === '1'; } catch (e) { flagged = true; }
    var keys = Object.keys(theirs);
    var pending = null;
    try { pending = window.sessionStorage.getItem(NOTE); window.sessionStorage.removeItem(NOTE); } catch (e) { pending = null; }
    if (mine <= 2 && keys.length > mine && !flagged && store) {
      keys.forEach(function (k) { putRaw(k, String(theirs[k])); });
      try {
        window.sessionStorage.setItem('vekra-restored', '1');
        if (ans && ans.damaged) window.sessionStorage.setItem(NOTE, damagedNote(ans, false));
      } catch (e) { /* no session flag */ }
      location.reload();
      return;
    }
    // A damaged file is written whole again now, from what this window holds.
    if (ans && ans.damaged) {
      say(pending || damagedNote(ans, mine > 2));
      if (mine) { flush(); return; }
    } else if (pending) say(pending);
    arm();
  }, function () { /* no restore, no mirror write until the next change */ });

  return {
    backups: function () {
      return send('prefs', 'get', '', '').then(function (ans) { return (ans && ans.backups) || []; });
    },
    restore: function (name) {
      return send('prefs', 'restore', name, '').then(function (ans) {
        var prefs = (ans && ans.prefs) || {};
        var drop = [];
        for (var i = 0; i < store.length; i++) { var k = store.key(i); if (k !== null && mirrored(k)) drop.push(k); }
        drop.forEach(function (k) { try { rawRemove.call(store, k); } catch (e) { /* ignored */ } });
        Object.keys(prefs).forEach(function (k) { putRaw(k, String(prefs[k])); });
        location.reload();
        return ans;
      }, function (err) { throw err; });
    },
    location: function (action, arg) { return send('location', action, arg || '', ''); },
    _flushNow: flush,
  };
})();
K.provide('VekraPrefs', VekraPrefs);
