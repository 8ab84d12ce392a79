'use strict';
// The JavaScript Rendering setting and its switch in the start row (#r-switch),
// whether Chrome is on this computer (asked once with the shell's chrome
// command), and re-crawling the open crawl with rendering.

var VekraRendering = (function () {
  var KEY = 'vekra-render', ON = 'vekra-render-on';
  var present = null; // true, false, or null while unknown (unknown counts as present)

  function esc(v) { return K.esc(v); }
  function norm(v) {
    if (v === '100') return 'g5';
    return v === 'off' || v === 'all' || /^g\d+$/.test(String(v || '')) ? String(v) : 'g5';
  }
  function current() { return norm(K.ls(KEY, 'g5')); }
  function lastOn() { var v = K.ls(ON, ''); return v && v !== 'off' ? norm(v) : ''; }
  function set(v) {
    v = norm(v);
    // The value being left stays the one to come back to, however it was stored.
    var was = current();
    if (was !== 'off') K.lsSet(ON, was);
    K.lsSet(KEY, v);
    if (v !== 'off') K.lsSet(ON, v);
    update();
    return v;
  }
  function chrome() { return present; }
  function missing() { return present === false; }
  function line(v) {
    if (missing()) return '<b>Chrome is not installed.</b> Install it to enable JavaScript rendering.';
    if (v === 'off') return 'Raw HTML only. Enable it to check what JavaScript adds.';
    if (v === 'all') return 'All HTML pages are also rendered in Chrome.';
    return K.n(v.slice(1)) + ' HTML pages per page group are also rendered in Chrome.';
  }
  function update() {
    var b = document.getElementById('r-switch');
    if (!b) return;
    var v = current();
    var on = v !== 'off';
    b.setAttribute('aria-checked', on ? 'true' : 'false');
    b.classList.toggle('on', on);
    b.disabled = missing() && !on;
    var s = document.getElementById('r-state'); if (s) s.textContent = on ? 'On' : 'Off';
    var l = document.getElementById('r-line'); if (l) l.innerHTML = line(v);
  }
  function startRow() {
    var row = document.getElementById('startrow');
    if (!row || document.getElementById('r-switch')) { update(); return; }
    var div = document.createElement('div');
    div.className = 'srow r-row';
    div.innerHTML = '<button type="button" id="r-switch" class="btn" role="switch" aria-checked="false">JavaScript Rendering <span id="r-state">Off</span></button> <span id="r-line" class="r-line"></span>';
    row.appendChild(div);
    div.querySelector('#r-switch').addEventListener('click', function () { set(current() === 'off' ? lastOn() || 'g5' : 'off'); });
    update();
  }
  function recrawl() {
    if (!App.run || App.live || App.busy || missing()) return false;
    set(lastOn() || 'all');
    var meta = crawlMeta();
    newCrawl(true);
    var u = document.getElementById('url');
    if (u && meta && meta.host) u.value = String(meta.host);
    setScope('all');
    var b = document.getElementById('b-start');
    if (b) b.click();
    return true;
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    // The core draws the start row before this script loads: the switch joins it now.
    if (document.getElementById('url')) startRow();
    if (engine.chrome) {
      engine.chrome().then(function (a) { present = a && typeof a.installed === 'boolean' ? a.installed : null; update(); }, function () { present = null; });
    }
    if (typeof window !== 'undefined' && window.addEventListener) window.addEventListener('storage', function (ev) { if (ev.key === KEY) update(); });
  }
  return { current: current, set: set, chrome: chrome, recrawl: recrawl, startRow: startRow, update: update, norm: norm };
})();
K.provide('VekraRendering', VekraRendering);
