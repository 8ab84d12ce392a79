'use strict';
// VekraProblem: Report a Problem. The engine packs one ZIP for support with
// the versions, the chosen crawl's logs and the scheduler's last lines (never
// its pages, its database or a secret); this dialog says what goes in, for
// the crawl chosen, and saves it in Downloads.

var VekraProblem = K.provide('VekraProblem', (function () {
  var FILES = {
    'crawl.log': 'The crawl\'s log: the lines the Crawler Log showed, errors and tracebacks',
    'crawl.log.1': 'The earlier part of that log',
    'job.json': 'The engine process that ran it',
    'phase.json': 'The step it was at',
    'ledger.json': 'How many URLs it found, fetched and left',
    'checks_progress.json': 'How far the checks went',
  };
  var STATES = { stopped: 'Stopped', interrupted: 'Interrupted', limit: 'URL Limit', blocked: 'Blocked', empty: 'Empty', running: 'Running' };
  function E(v) { return K.esc(v); }
  function online() { return typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE; }
  function version() { return VEKRA_VERSION ? String(VEKRA_VERSION) : ''; }
  function lang() { return K.mod('VekraLang') && VekraLang.get ? VekraLang.get() : 'en'; }
  function last(err) { return lastLine(err); }
  function label(c) {
    var st = c.state && c.state !== 'done' ? STATES[c.state] || c.state : '';
    return [c.host || c.run, c.started_at ? K.dt(c.started_at) : ''].filter(Boolean).join(' · ') + (st ? ' · ' + st : '');
  }
  function sendLine() { return 'Send it to ' + K.SUPPORT_MAIL + ', or to the person who invited you to Vekra.'; }
  function item(name, text) { return '<li><code>' + E(name) + '</code> ' + E(text) + '</li>'; }
  // What the ZIP holds for a crawl (none: the versions and the scheduler's log only).
  function body(c) {
    var h = '<p>Vekra makes one ZIP file for you to send. It holds:</p><ul class="prlist">' + item('about.txt', 'The versions of the app, the engine, the engine\'s runtime and the system');
    if (c) {
      (c.files || []).forEach(function (f) { if (FILES[f]) h += item('crawl/' + f, FILES[f]); });
      h += item('crawl/result.txt', 'How the crawl ended (its RESULT line)');
      if (!c.log) h += '<li class="kmuted">This crawl has no crawl.log: it ran before version 0.10.33, which writes one.</li>';
    }
    h += item('scheduler-last-500-lines.log', 'The last 500 lines of the scheduler\'s log') + item('README.txt', 'What is inside, in plain words') + '</ul>';
    h += '<p class="knote">Never inside: the crawl\'s pages and its database, its stored HTML, any other crawl, your keys, passwords, tokens and cookies. Anything in the text that looks like a secret reads [masked].</p>';
    h += '<p>' + E(online() ? 'It downloads in your browser.' : 'It is saved in Downloads.') + ' ' + E(sendLine()) + '</p>';
    return h;
  }
  function kb(bytes) { return Math.max(1, Math.round((Number(bytes) || 0) / 1024)) + ' KB'; }
  function open(run) {
    if (!engine.store) return Promise.resolve(null);
    return engine.store('problem', 'list', '').then(function (a) {
      var crawls = (a && a.crawls) || [];
      var want = run || App.run || '';
      var pick = crawls.filter(function (c) { return c.run === want; })[0] || crawls[0] || null;
      var opts = crawls.map(function (c) { return '<option value="' + E(c.run) + '"' + (c === pick ? ' selected' : '') + '>' + E(label(c)) + '</option>'; }).join('') +
        '<option value=""' + (pick ? '' : ' selected') + '>No crawl: the versions and the scheduler\'s log only</option>';
      var d = K.dialog({ title: 'Report a Problem', wide: true,
        body: K.field('Crawl', '<select data-prrun>' + opts + '</select>') + '<div data-prbody>' + body(pick) + '</div>',
        actions: '<button type="button" class="btn" data-kclose data-prcancel>Cancel</button><button type="button" class="btn go" data-prmake>' + E(online() ? 'Download the Report' : 'Save to Downloads') + '</button>' });
      var el = d.el, sel = el.querySelector('[data-prrun]');
      var chosen = function () { return crawls.filter(function (c) { return c.run === sel.value; })[0] || null; };
      sel.addEventListener('change', function () { el.querySelector('[data-prbody]').innerHTML = body(chosen()); });
      el.querySelector('[data-prmake]').addEventListener('click', function () {
        var btn = el.querySelector('[data-prmake]'), cancel = el.querySelector('[data-prcancel]');
        var c = chosen();
        btn.disabled = true; cancel.disabled = true; sel.disabled = true;
        var out = el.querySelector('[data-prbody]');
        out.insertAdjacentHTML('beforeend', '<p class="knote" data-prwait>Making the ZIP…</p>');
        engine.store('problem', 'make', c ? c.run : '', { app: version(), lang: lang(), online: online() }).then(function (r) {
          r = r || {};
          App.lastProblem = r;
          out.innerHTML = K.tag(online() ? 'Downloaded' : 'Saved', 'good') + ' <b data-prname>' + E(r.name || '') + '</b> <span data-prsize>' + E(kb(r.bytes)) + '</span>' +
            '<p>' + E(online() ? 'In your browser\'s downloads.' : 'In Downloads.') + ' ' + E(sendLine()) + '</p>' +
            (!online() && r.path && engine.reveal ? '<button type="button" class="btn" data-prshow>Show in Finder</button>' : '');
          btn.hidden = true; sel.closest('.kf').hidden = true; cancel.disabled = false;
          var show = out.querySelector('[data-prshow]');
          if (show) show.addEventListener('click', function () { engine.reveal(r.path).catch(function () { /* the folder stays closed */ }); });
        }, function (err) {
          btn.disabled = false; cancel.disabled = false; sel.disabled = false;
          var w = out.querySelector('[data-prwait]');
          if (w) w.remove();
          out.insertAdjacentHTML('beforeend', '<p class="kerr">' + E('The report could not be made: ' + last(err)) + '</p>');
        });
      });
      return d;
    }, function (err) { K.toast(last(err), 8000, null, 'bad'); return null; });
  }
  return { open: open, body: body };
})());
