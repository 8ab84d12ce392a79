'use strict';
// The per-property switch of one check on its page: off, or run at a fixed
// level, kept in the engine's crawl settings ({checks: {off, level}} of the
// property) through `store crawlsettings put`.

var VekraSwitches = (function () {
  var read = null;     // the crawl settings as last answered
  var asked = false;

  function esc(v) { return K.esc(v); }
  function last(err) { return lastLine(err); }
  function meta() { return crawlMeta(); }
  function site() { var m = meta(); return m && m.host ? String(m.host).toLowerCase().replace(/^www\./, '') : ''; }
  function importOpen() { var m = meta(); return !m || m.kind === 'import'; }
  function checksOf(s) {
    var map = (read && read.properties) || {};
    var p = map[s] || map['www.' + s] || {};
    return p.checks && typeof p.checks === 'object' ? p.checks : null;
  }
  function reload() {
    asked = true;
    var W = K.mod('VekraWizard');
    var p = W && W.primeProps ? W.primeProps() : engine.store('crawlsettings', 'get', '', '');
    return p.then(function (a) { read = a || read; redraw(); return read; }, function () { return read; });
  }
  function state(id) {
    if (!asked) reload();
    var c = checksOf(site()) || {};
    return { off: (c.off || []).indexOf(id) >= 0, level: (c.level || {})[id] || '' };
  }
  function label(id) {
    var s = state(id);
    return (s.off ? 'Off for This Property' : s.level ? s.level + ' for This Property' : 'Turn Off or Change Level') + '…';
  }
  function button(id) {
    if (!App.run || importOpen() || !site()) return '';
    return '<button type="button" class="btn" data-swcheck="' + esc(id) + '" title="' + esc('Turn this check off, or change its level, for ' + site()) + '">' + esc(label(id)) + '</button>';
  }
  function redraw() {
    var bs = document.querySelectorAll('[data-swcheck]');
    for (var i = 0; i < bs.length; i++) bs[i].textContent = label(bs[i].getAttribute('data-swcheck'));
  }
  function quiet() { return !App.busy && !(App.lives || []).length; }
  function choose(id, how) {
    var s = site();
    var c = JSON.parse(JSON.stringify(checksOf(s) || {}));
    var off = (c.off || []).filter(function (x) { return x !== id; });
    var level = {};
    for (var k in c.level || {}) if (k !== id) level[k] = c.level[k];
    if (how === 'off') off.push(id);
    else if (how) level[id] = how;
    var checks = off.length || Object.keys(level).length ? { off: off, level: level } : null;
    return engine.store('crawlsettings', 'put', '', { property: s, set: { checks: checks } }).then(function (a) {
      read = a || read;
      var W = K.mod('VekraWizard');
      if (W && W.props && a) W.props(a);
      var check = id, host = s, severity = how;
      var say = how === 'off' ? check + ' is off for ' + host + '.' : how === 'Must Fix' ? check + ' runs as Must Fix for ' + host + '.' : how === 'Review' ? check + ' runs as Review for ' + host + '.'
        : how ? check + ' runs as ' + severity + ' for ' + host + '.' : check + ' runs with its own level for ' + host + '.';
      var also = 'Every crawl of ' + host + ' uses it.';
      K.toast(say + ' ' + also + (quiet() ? ' Recheck applies it to this crawl.' : ''), 6000);
      redraw();
      drawAll();
    }, function (err) { K.toast(last(err), 6000, null, 'bad'); });
  }
  function wire(id) {
    var b = document.querySelector('[data-swcheck="' + id + '"]');
    if (b) b.addEventListener('click', function (ev) { ev.stopPropagation(); openMenu(b, id); });
  }
  function openMenu(b, id) {
    var s = state(id);
    var tick = function (on) { return on ? '✓ ' : ''; };
    var items = [
      { l: tick(!s.off && !s.level) + 'Run this check', fn: function () { choose(id, ''); } },
      { l: tick(s.level === 'Must Fix') + 'Run as Must Fix', fn: function () { choose(id, 'Must Fix'); } },
      { l: tick(s.level === 'Review') + 'Run as Review', fn: function () { choose(id, 'Review'); } },
      { l: tick(s.off) + 'Turn off', fn: function () { choose(id, 'off'); } },
    ];
    if (quiet() && App.run) items.push('sep', { l: 'Recheck this crawl', fn: function () { recheckCrawl(App.run, 'Running the checks again on this crawl'); } });
    var m = K.menu(b, 'For ' + site(), items);
    if (m) m.id = 'swmenu';
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-swcheck]');
      if (b) { ev.stopPropagation(); openMenu(b, b.getAttribute('data-swcheck')); }
    }, true);
  }
  return { button: button, wire: wire, state: state, reload: reload, choose: choose, _read: function () { return read; } };
})();
K.provide('VekraSwitches', VekraSwitches);
