'use strict';
// A stand-in for the desktop shell's injected object, for the interface's
// browser tests. It is installed before the page's scripts with the test's
// configuration in window.__VEKRA_FAKE_CONFIG__:
//   contract   the commands table of ui/shell-contract.json: argument types, the actions of the
//              commands that list theirs, the store allow-list and the job kinds are checked; a call
//              outside them is refused with the shell's error and kept in refused()
//   answers    command -> value, or {error: text}; engine-text commands answer JSON text;
//              {$by: argument name, values: {argument value -> answer}, delays: {argument value -> ms}}
//              answers by one argument (for store, `arg`), an unknown value as a missing answer;
//              {$text: text} answers an engine-text command with that text as it stands;
//              {$value: value} answers value as it stands, even a record with an `error` member;
//              {$keep: value, delays: [ms of the 1st put, the 2nd, ...]} is a record the page keeps:
//              get answers it, put stores its input (in session storage, so a reload finds it) and
//              answers it as stored, after that put's delay
//   store      "cmd action" -> value or {error}, for the store command
//   jobs       kind -> {answerAfter: ms, events: [{at: ms, line} | {at: ms, end: {ok, result, error}}], held}
//              (follow_job plays the job of kind "follow"; refuseFollow: run -> the error it answers)
//              a held job plays its events only once the test releases it (release(kind)), so a test
//              decides what happens before the job ends instead of racing a timer
//   dialog     label the message dialog answers ("ok" for the first button, "cancel", or a label)
//   version    the application version
//   platform   the shell's platform (default from the user agent) and signals, the signal actions it takes
//   sharedDataFolder  the data folder another open window marked first (default null)
//   label      the window this page plays: "main", or "pet" for /pet.html; a command the contract does not
//              grant that window is refused; emitTo a window's label reaches the page playing it in the
//              same browser context (a broadcast channel), emit reaches every page
// Tests read and drive it through window.__VEKRA_FAKE__: log, emit, jobs, calls.
(function () {
  var cfg = window.__VEKRA_FAKE_CONFIG__ || {};
  var contract = cfg.contract || {};
  var log = [];
  var listeners = {};
  var nextId = 1;

  function clone(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function typeOk(type, v) {
    switch (type) {
      case 'text': return typeof v === 'string';
      case 'boolean': return typeof v === 'boolean';
      case 'integer': return typeof v === 'number' && Number.isInteger(v) && v >= 0;
      case 'number': return typeof v === 'number' && isFinite(v);
      case 'optional integer': return v === undefined || v === null || (typeof v === 'number' && Number.isInteger(v));
      case 'optional text': return v === undefined || v === null || typeof v === 'string';
      case 'texts': return Array.isArray(v) && v.every(function (x) { return typeof x === 'string'; });
      default: return true;
    }
  }
  function check(cmd, args) {
    var entry = contract[cmd];
    if (!entry) return 'unknown command: ' + cmd;
    var types = entry.args || {};
    for (var k in types) if (!typeOk(types[k], args[k])) return cmd + ': argument ' + k + ': expected ' + types[k];
    return null;
  }
  // The words the shell lets through, as it refuses the others.
  function allowed(cmd, args) {
    var entry = contract[cmd] || {};
    if (entry.actions && entry.actions.indexOf(args.action) < 0) return 'unknown action: ' + args.action;
    if (entry.kinds && entry.kinds.indexOf(args.kind) < 0) return 'unknown job: ' + args.kind;
    if (entry.allow) {
      var acts = Object.prototype.hasOwnProperty.call(entry.allow, args.cmd) ? entry.allow[args.cmd] : null;
      if (!acts || acts.indexOf(args.action) < 0) return 'unknown: ' + args.cmd + ' ' + args.action;
    }
    return null;
  }
  var refused = [];
  function engineText(cmd) { var entry = contract[cmd]; return !!(entry && /engine text/.test(entry.result || '')); }
  function answerOf(cmd, args) {
    var table = cmd === 'store' ? cfg.store || {} : cfg.answers || {};
    var key = cmd === 'store' ? args.cmd + ' ' + args.action : cmd;
    if (!Object.prototype.hasOwnProperty.call(table, key)) {
      if (cmd === 'store') return { error: 'no recorded answer for store ' + key };
      return engineText(cmd) ? { error: 'no recorded answer for ' + cmd } : { value: null };
    }
    var a = table[key];
    if (a && typeof a === 'object' && !Array.isArray(a) && Object.prototype.hasOwnProperty.call(a, '$keep')) return kept(cmd, key, a, args);
    if (a && typeof a === 'object' && !Array.isArray(a) && a.$by) {
      var which = String(args[a.$by]);
      var delay = (a.delays || {})[which] || 0;
      if (!Object.prototype.hasOwnProperty.call(a.values || {}, which)) return { error: 'no recorded answer for ' + key + ' ' + which, delay: delay };
      var picked = pick(cmd, a.values[which]);
      picked.delay = delay;
      return picked;
    }
    return pick(cmd, a);
  }
  var puts = {};
  function kept(cmd, key, a, args) {
    var slot = '__fake_kept_' + key;
    var now = sessionStorage.getItem(slot);
    var value = now === null ? clone(a.$keep) : JSON.parse(now);
    if (args.action !== 'put') return pick(cmd, value);
    var n = puts[key] = (puts[key] || 0) + 1;
    var stored;
    try { stored = JSON.parse(args.input); } catch (e) { return { error: 'the record is not JSON' }; }
    sessionStorage.setItem(slot, JSON.stringify(stored));
    var picked = pick(cmd, stored);
    picked.delay = (a.delays || [])[n - 1] || 0;
    return picked;
  }
  function pick(cmd, a) {
    if (a && typeof a === 'object' && !Array.isArray(a) && Object.prototype.hasOwnProperty.call(a, '$value')) return { value: engineText(cmd) ? JSON.stringify(a.$value) : clone(a.$value) };
    if (a && typeof a === 'object' && !Array.isArray(a) && Object.prototype.hasOwnProperty.call(a, 'error')) return { error: a.error };
    if (a && typeof a === 'object' && !Array.isArray(a) && typeof a.$text === 'string' && engineText(cmd)) return { value: a.$text };
    return { value: engineText(cmd) ? JSON.stringify(a) : clone(a) };
  }
  function send(event, payload) {
    (listeners[event] || []).slice().forEach(function (h) { h({ event: event, payload: clone(payload) }); });
  }
  var held = [];
  function runJob(args) {
    var id = nextId++;
    var job = (cfg.jobs || {})[args.kind] || { answerAfter: 0, events: [{ at: 0, end: { ok: true, result: null, error: null } }] };
    function play() {
      (job.events || []).forEach(function (ev) {
        setTimeout(function () {
          if (ev.end) send('job-end', { id: id, ok: !!ev.end.ok, result: ev.end.result === undefined ? null : ev.end.result, error: ev.end.ok ? null : ev.end.error || 'failed' });
          else send('job-line', { id: id, line: ev.line });
        }, ev.at || 0);
      });
    }
    if (job.held) held.push({ id: id, kind: args.kind, play: play });
    else play();
    if (!job.answerAfter) return Promise.resolve(id);
    return new Promise(function (resolve) { setTimeout(function () { resolve(id); }, job.answerAfter); });
  }
  var label = cfg.label || (typeof location !== 'undefined' && location.pathname === '/pet.html' ? 'pet' : 'main');
  function granted(cmd) { var entry = contract[cmd]; return !entry || !entry.windows || entry.windows.indexOf(label) >= 0; }
  function invoke(cmd, args) {
    args = args || {};
    log.push({ cmd: cmd, args: clone(args), at: Date.now() });
    var bad = check(cmd, args);
    if (bad) return Promise.reject(bad);
    if (!granted(cmd)) { var ng = cmd + ' is not allowed in this window'; refused.push(ng); return Promise.reject(ng); }
    var no = allowed(cmd, args);
    if (no) { refused.push(no); return Promise.reject(no); }
    if (cmd === 'signal_job' && signals.indexOf(args.action) < 0 && ['pause', 'resume', 'next'].indexOf(args.action) >= 0) {
      return Promise.reject(platform === 'windows' ? 'Pause is not available on Windows yet: Stop ends the crawl' : 'Pause is not available yet: Stop ends the crawl');
    }
    if (cmd === 'follow_job') {
      var no2 = (cfg.refuseFollow || {})[args.run];
      if (no2) return Promise.reject(no2);
      return runJob({ kind: 'follow', args: [args.run] });
    }
    if (cmd === 'run_job') {
      if (cfg.refuseKinds && cfg.refuseKinds.indexOf(args.kind) >= 0) return Promise.reject('unknown job: ' + args.kind);
      return runJob(args);
    }
    var a = answerOf(cmd, args);
    // Settled when answered: a delayed refusal made at once would count as unhandled until the page takes it.
    var settle = function () { return a.error !== undefined ? Promise.reject(a.error) : Promise.resolve(a.value); };
    if (!a.delay) return settle();
    return new Promise(function (resolve) { setTimeout(resolve, a.delay); }).then(settle);
  }
  function service(name, fn) {
    return function (o) { log.push({ cmd: name, args: clone(o) }); return Promise.resolve(fn ? fn(o) : null); };
  }
  // Events between the pages of one browser context, as the shell carries them between its windows.
  var channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('vekra-fake-shell') : null;
  function relay(to, event, payload) { if (channel) channel.postMessage({ to: to, event: event, payload: clone(payload) }); }
  if (channel && channel.unref) channel.unref();
  if (channel) channel.onmessage = function (m) { var d = m.data || {}; if (d.to === label || d.to === '*') send(d.event, d.payload); };
  var moved = [];
  var version = cfg.version || '0.10.99';
  var ua = String(navigator.userAgent || '');
  var platform = cfg.platform || (ua.indexOf('Windows') >= 0 ? 'windows' : ua.indexOf('Mac') >= 0 ? 'mac' : 'linux');
  var SIGNALS = { linux: ['stop', 'later', 'next'], windows: ['stop', 'later'], mac: ['stop', 'later', 'next', 'pause', 'resume'] };
  var signals = Object.freeze((cfg.signals || SIGNALS[platform] || SIGNALS.linux).slice());
  var shellObj = {
    invoke: invoke,
    listen: function (event, handler) {
      (listeners[event] = listeners[event] || []).push(handler);
      return Promise.resolve(function () { listeners[event] = (listeners[event] || []).filter(function (h) { return h !== handler; }); });
    },
    emit: function (event, payload) { send(event, payload); relay('*', event, payload); return Promise.resolve(null); },
    emitTo: function (to, event, payload) {
      log.push({ cmd: 'emitTo', args: { label: to, event: event, payload: clone(payload) }, at: Date.now() });
      if (to === label) send(event, payload); else relay(to, event, payload);
      return Promise.resolve(null);
    },
    app: {
      version: version,
      getName: function () { return Promise.resolve('Vekra SEO Platform'); },
      getVersion: function () { return Promise.resolve(version); },
      getIdentifier: function () { return Promise.resolve('app.vekra.desktop'); },
    },
    dialog: {
      message: service('dialog.message', function (o) {
        var pick = cfg.dialog || 'ok';
        var b = (o && o.buttons) || ['OK'];
        return pick === 'ok' ? b[0] : pick === 'cancel' ? (b[1] || 'Cancel') : pick;
      }),
      open: service('dialog.open', function () { return cfg.openPath === undefined ? null : cfg.openPath; }),
      save: service('dialog.save', function () { return cfg.savePath === undefined ? null : cfg.savePath; }),
    },
    opener: {
      openUrl: service('opener.openUrl'),
      openPath: service('opener.openPath'),
      revealItemInDir: service('opener.revealItemInDir'),
    },
    platform: platform,
    signals: signals,
    sharedDataFolder: cfg.sharedDataFolder === undefined ? null : cfg.sharedDataFolder,
    window: { label: label, startDragging: function () { log.push({ cmd: 'window.startDragging', args: {} }); return label === 'pet' ? Promise.resolve(null) : Promise.reject('startDragging is not allowed in this window'); },
      onMoved: function (fn) { moved.push(fn); return Promise.resolve(function () { moved = moved.filter(function (f) { return f !== fn; }); }); } },
  };
  Object.freeze(shellObj.app); Object.freeze(shellObj.dialog); Object.freeze(shellObj.opener); Object.freeze(shellObj.window);
  Object.defineProperty(window, '__VEKRA__', { value: Object.freeze(shellObj), writable: false, configurable: false });
  window.__VEKRA_FAKE__ = {
    log: log,
    calls: function (cmd) { return log.filter(function (c) { return c.cmd === cmd; }); },
    emit: send,
    listeners: function (event) { return (listeners[event] || []).length; },
    refused: function () { return refused.slice(); },
    // The held jobs of a kind (every kind without one), oldest first: their ids.
    held: function (kind) { return held.filter(function (j) { return !kind || j.kind === kind; }).map(function (j) { return j.id; }); },
    // Plays the events of the oldest held job of a kind; answers its id, or 0 when none is held.
    release: function (kind) {
      for (var i = 0; i < held.length; i++) {
        if (kind && held[i].kind !== kind) continue;
        var j = held.splice(i, 1)[0];
        j.play();
        return j.id;
      }
      return 0;
    },
    // A move of this window, as the shell reports it.
    move: function (x, y) { moved.forEach(function (fn) { fn({ x: x, y: y }); }); },
    label: label,
  };
})();
