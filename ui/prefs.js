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

  // Restore once per session, right after the mirror is in place.
  send('prefs', 'get', '', '').then(function (ans) {
    var theirs = (ans && ans.prefs && typeof ans.prefs === 'object') ? ans.prefs : {};
    var mine = Object.keys(entries()).length;
    var flagged = false;
    try { flagged = window.sessionStorage.getItem('vekra-restored') === '1'; } catch (e) { flagged = true; }
    var keys = Object.keys(theirs);
    if (mine <= 2 && keys.length > mine && !flagged && store) {
      keys.forEach(function (k) { putRaw(k, String(theirs[k])); });
      try { window.sessionStorage.setItem('vekra-restored', '1'); } catch (e) { /* no session flag */ }
      location.reload();
      return;
    }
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
