'use strict';
// VekraUpdate: the update check (the shell's update_check), its three
// markers (toolbar, sidebar, Help menu) and its dialog, checked 5 s after
// start, every 30 minutes and on focus when the last check is 10 minutes
// old, unless automatic checks are off; and What's New from the shipped
// changelog.json, shown once after an upgrade. Notes and change-log items are
// text; an address from the answer is opened only when it is https: or http:.

var VekraUpdate = K.provide('VekraUpdate', (function () {
  var FIRST_MS = 5000, EVERY_MS = 30 * 60000, STALE_MS = 10 * 60000, NEWS_MS = 3500;
  var answer = null, at = 0;
  function $(id) { return document.getElementById(id); }
  function E(v) { return K.esc(v); }
  function site() { return String(K.SITE || '').replace(/\/+$/, ''); }
  function web(u) { return /^https?:\/\//i.test(String(u || '')) ? String(u) : ''; }
  function on() { return K.ls('vekra-updates', 'on') !== 'off'; }
  function set(v) { K.lsSet('vekra-updates', v ? 'on' : 'off'); repaint(); }
  function crawling() { return !!(App.lives || []).some(function (l) { return l && !l.ended; }) || !!(App.live && !App.live.ended); }
  function open(url) { if (url && engine.openUrl) engine.openUrl(url).catch(function () { /* the browser stays closed */ }); }
  function repaint() { if (K.mod('VekraSettings') && VekraSettings.repaint) { try { VekraSettings.repaint(); } catch (e) { /* its own fault */ } } }

  // The shell and the engine pass the transfer's own error ("Could not resolve host: …", "Failed to
  // connect …", "HTTP 503"), as a refusal or as the answer's said; the user is told what it means and
  // what to do, and the error itself goes to the log.
  function reason(err) {
    var s = String(lastLine(err) || '').trim();
    if (/resolve host|resolve proxy|failed to connect|couldn'?t connect|timed? ?out|network is unreachable|connection (refused|reset)|no route to host|ssl|certificate|tls/i.test(s)) {
      if (typeof console !== 'undefined' && console.warn) console.warn('update check:', s);
      return 'the update service could not be reached; check the internet connection, then try Check Now again';
    }
    return s.replace(/[.\s]+$/, '');
  }
  function ask() {
    var p = engine.updateCheck ? engine.updateCheck() : Promise.reject('the desktop program is not available');
    return Promise.resolve(p).then(function (a) {
      a = a && typeof a === 'object' ? a : { available: false };
      if (!a.available && a.said) a.said = reason(a.said);
      return a;
    }, function (err) {
      return { available: false, said: reason(err) };
    }).then(function (a) { answer = a; at = Date.now(); markers(); repaint(); return a; });
  }
  function check() {
    return ask().then(function (a) {
      if (a.available) { K.lsDel('vekra-updates-later'); dialog(); }
      else if (a.said) K.toast('Update check failed: ' + a.said, 8000, null, 'bad');
      else K.toast('You have the latest version, ' + (a.current || VEKRA_VERSION), 6000);
      return a;
    });
  }
  function download() {
    if (crawling() && answer) { dialog(); return; }
    open(web(answer && answer.url) || site() + '/download');
  }
  function dialog() {
    var a = answer || {};
    var d = K.dialog({ title: 'New Version Available', wide: true,
      body: '<p>' + E('Installed ' + (a.current || '') + ' · Latest ' + (a.version || '')) + '</p>' + (a.notes ? '<p class="upnotes">' + E(a.notes) + '</p>' : '') +
        (crawling() ? '<p class="kt-warn">A crawl is running. Let it end, then install. Installing now stops it; Resume goes on from where it stopped.</p>' : '') +
        '<p>' + E('Download it from ' + site().replace(/^https?:\/\//, '') + ' and install it over this one: your crawls, settings and connections stay.') + '</p>',
      actions: '<button type="button" class="btn" data-upnews>What’s New</button><button type="button" class="btn go" data-updl>Download</button>' });
    d.el.querySelector('[data-upnews]').addEventListener('click', function () { d.close(); open(site() + '/changelog'); });
    d.el.querySelector('[data-updl]').addEventListener('click', function () { d.close(); open(web(a.url) || site() + '/download'); });
    return d;
  }
  // The three markers, present only while an update exists.
  function markers() {
    var show = !!(answer && answer.available);
    var tools = document.querySelector('#toolbar .tools');
    var top = $('upd-top');
    if (show && tools && !top) {
      top = document.createElement('button');
      top.type = 'button'; top.id = 'upd-top'; top.className = 'updmark';
      top.textContent = 'New Version Available';
      top.title = 'A newer version of Vekra SEO Platform is available. Click to open the download page.';
      top.addEventListener('click', function () { if (crawling()) dialog(); else open(web(answer && answer.url) || site() + '/download'); });
      tools.insertBefore(top, tools.firstChild);
    }
    if (top) top.hidden = !show;
    var brand = $('brand'), side = $('upd-side');
    if (show && brand && !side) {
      side = document.createElement('button');
      side.type = 'button'; side.id = 'upd-side'; side.className = 'updside';
      side.addEventListener('click', download);
      brand.parentNode.insertBefore(side, brand.nextSibling);
    }
    if (side) { side.hidden = !show; if (show) side.innerHTML = '<b>New Version Available</b><small>' + E((answer.version || '') + ' · Download') + '</small>'; }
    var menu = $('helpmenu'), item = $('upd-help');
    if (show && menu && !item) {
      item = document.createElement('button');
      item.type = 'button'; item.id = 'upd-help'; item.setAttribute('role', 'menuitem');
      item.addEventListener('click', function (ev) { ev.stopPropagation(); if (K.mod('VekraHelp')) K.mod('VekraHelp').close(); download(); });
      menu.insertBefore(item, menu.firstChild);
    }
    if (item) { item.hidden = !show; if (show) item.textContent = 'New Version Available: ' + (answer.version || ''); }
    var ver = $('st-ver');
    if (ver && !$('upd')) { var s = document.createElement('span'); s.id = 'upd'; s.hidden = true; ver.parentNode.insertBefore(s, ver); }
  }

  // ---- What's New
  function readLog() {
    if (typeof fetch !== 'function') return Promise.resolve({});
    return fetch('changelog.json', { cache: 'no-store' }).then(function (r) { return r.ok ? r.json() : {}; }).then(function (j) { return j && typeof j === 'object' ? j : {}; }, function () { return {}; });
  }
  function when(v) {
    var d = new Date(v.released || '');
    if (isNaN(d.getTime())) return String(v.date || '');
    try { return d.toLocaleString('en-US', { year: 'numeric', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit', timeZoneName: 'short' }); } catch (e) { return String(v.date || ''); }
  }
  var BADGE = { new: 'New', better: 'Better', fixed: 'Fixed' };
  function whatsNew(version) {
    return readLog().then(function (log) {
      var all = Array.isArray(log.versions) ? log.versions : [];
      var list = version ? all.filter(function (v) { return v && v.version === version; }) : all;
      if (!list.length) return null;
      var h = '';
      var soon = Array.isArray(log.coming_soon) ? log.coming_soon : [];
      if (!version && soon.length) h += '<h3>Coming Soon</h3><ul class="wnsoon">' + soon.map(function (c) { return '<li><b>' + E(c.title) + '</b> ' + E(c.text) + '</li>'; }).join('') + '</ul>';
      h += list.map(function (v, i) {
        var items = Array.isArray(v.items) ? v.items : [];
        var teaser = v.summary || (items[0] && items[0].text) || '';
        return '<details class="wnver"' + (i === 0 ? ' open' : '') + '><summary>' + K.chevron() + ' <b>' + E(v.version) + '</b> <small>' + E(when(v) + ' · ' + (v.platforms || []).join(' and ')) + '</small>' +
          '<span class="wnteaser">' + E(teaser) + '</span></summary>' + (v.summary ? '<p>' + E(v.summary) + '</p>' : '') +
          '<ul>' + items.map(function (it) { return '<li><span class="wnbadge wn-' + E(it.kind || 'none') + '">' + E(BADGE[it.kind] || '') + '</span> ' + E(it.text) + '</li>'; }).join('') + '</ul></details>';
      }).join('');
      var d = K.dialog({ title: 'What’s New', wide: true, body: h,
        actions: (version ? '<button type="button" class="btn" data-wnall>All Versions</button>' : '') + '<button type="button" class="btn go" data-kclose>Close</button>' });
      var all2 = d.el.querySelector('[data-wnall]');
      if (all2) all2.addEventListener('click', function () { d.close(); whatsNew(); });
      return d;
    });
  }
  // After an upgrade (a version was seen before, or the app was used before), this version's notes once.
  function afterStart(appVersion) {
    if (!appVersion) return Promise.resolve(null);
    var seen = K.ls('vekra-seen-version', null);
    K.lsSet('vekra-seen-version', appVersion);
    var used = !!__vekraUsedBefore;
    if (seen === appVersion || (seen === null && !used)) return Promise.resolve(null);
    return whatsNew(appVersion);
  }

  if (typeof document !== 'undefined' && document.addEventListener && typeof setTimeout === 'function' && typeof window !== 'undefined') {
    var auto = function () { if (on()) ask(); };
    setTimeout(auto, FIRST_MS);
    setInterval(auto, EVERY_MS);
    var stale = function () { if (on() && Date.now() - at > STALE_MS) ask(); };
    window.addEventListener('focus', stale);
    document.addEventListener('visibilitychange', function () { if (!document.hidden) stale(); });
    setTimeout(function () {
      var shell = window.__VEKRA__;
      if (!shell || !shell.app || !shell.app.getVersion) return;
      Promise.resolve().then(function () { return shell.app.getVersion(); }).then(function (v) { return afterStart(v ? String(v) : ''); }).catch(function () { /* no version, no notes */ });
    }, NEWS_MS);
  }
  return { check: check, on: on, set: set, last: function () { return answer; }, whatsNew: whatsNew, download: download, afterStart: afterStart, ask: ask };
})());
