// The test bundle's main page. In self-test mode it exercises the bridge and
// hands its findings over with selftest_report; otherwise it starts a job
// (a second window on the same data folder, the script left there) and
// answers the quit question by quitting.
(function () {
  var shell = window.__VEKRA__;
  var found = { inlineRan: window.inlineRan === true, violations: window.cspViolations, lines: {}, ends: {},
                platform: shell.platform, signals: shell.signals };
  var log = document.getElementById('log');
  function say(t) { log.textContent += t + '\n'; }
  function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }

  var ended = {};
  var listening = Promise.all([
    shell.listen('job-line', function (e) {
      (found.lines[e.payload.id] = found.lines[e.payload.id] || []).push(e.payload.line);
    }),
    shell.listen('job-end', function (e) {
      found.ends[e.payload.id] = e.payload;
      if (ended[e.payload.id]) ended[e.payload.id](e.payload);
    })
  ]);
  function endOf(id) {
    if (found.ends[id]) return Promise.resolve(found.ends[id]);
    return new Promise(function (r) { ended[id] = r; });
  }

  function selftest() {
    var petSaid = new Promise(function (r) {
      shell.listen('vekra-pet', function (e) { r(e.payload); });
    });
    return listening.then(function () {
      return shell.invoke('run_job', { kind: 'crawl', args: ['--script', found.mode.script] });
    }).then(function (id) {
      found.job = id;
      return endOf(id);
    }).then(function () {
      return Promise.all([
        shell.invoke('pet_window', { on: true }),
        shell.invoke('RUN_JOB', {}).catch(function (e) { found.unknown = String(e); }),
        shell.invoke('signal_job', { id: 1, action: 'Stop' }).catch(function (e) { found.badAction = String(e); }),
        shell.app.getVersion().then(function (v) { found.version = v; }),
        shell.window.startDragging().catch(function (e) { found.drag = String(e); }),
        shell.opener.openPath('/etc/passwd').catch(function (e) { found.openPath = String(e); })
      ]);
    }).then(function () { return petSaid; }).then(function (p) {
      found.pet = p;
      return shell.invoke('selftest_note', { note: 'pet-shown' });
    }).then(function () {
      return shell.invoke('selftest_sleep', { ms: found.mode.hold || 0 });
    }).then(function () {
      return fetch('lang/xx.json').then(function (r) { return r.text(); }).then(function (t) {
        found.unshipped = t.indexOf('shell test bundle') >= 0;
      });
    }).then(function () {
      return shell.invoke('selftest_report', { report: JSON.stringify(found) });
    });
  }

  function quitter() {
    shell.listen('vekra-quit-ask', function (e) {
      say('asked ' + JSON.stringify(e.payload));
      shell.invoke('quit_now', { background: false });
    });
    // A window on a data folder another window holds plays the script the test
    // left in that folder, so the test sees which folder the shell named.
    var args = shell.sharedDataFolder ? ['--script', shell.sharedDataFolder + '/shared.txt'] : [];
    return listening.then(function () {
      return shell.invoke('run_job', { kind: 'crawl', args: args });
    }).then(function (id) { say('job ' + id); });
  }

  shell.invoke('selftest_mode').then(function (mode) {
    if (mode === null) return quitter();
    found.mode = JSON.parse(mode);
    return selftest();
  }).catch(function (e) {
    say('failed: ' + e);
    shell.invoke('selftest_report', { report: JSON.stringify({ failed: String(e) }) });
  });
})();
