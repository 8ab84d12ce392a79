'use strict';
// Messages and Exports of a property or a portfolio: which Slack and Teams
// channels get its alerts and crawl ends, and where its exports are saved.
// A property follows its portfolio, a portfolio the default channels, until
// it has channels of its own. The engine reads the same route records.

var VekraRoutes = K.provide('VekraRoutes', (function () {
  var data = null, reading = null;

  function esc(v) { return K.esc(v); }
  function last(e) { return lastLine(e); }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function keyOf(s) { return s.kind === 'portfolio' ? 'portfolio:' + s.id : 'property:' + bare(s.host); }
  function parentKey(s) { return s.kind === 'property' && s.portfolio && s.portfolio.id ? 'portfolio:' + s.portfolio.id : ''; }
  function empty() { return { chat: { channels: [], routes: {} }, places: { places: [] }, exports: { routes: {} } }; }
  function read() {
    if (data) return Promise.resolve(data);
    if (reading) return reading;
    var d = empty();
    reading = Promise.all([
      engine.store('chat', 'get', '', '').then(function (a) { if (a && typeof a === 'object') d.chat = { channels: a.channels || [], routes: a.routes || {} }; }, function () { /* the empty form */ }),
      engine.exportList().then(function (a) { if (a && typeof a === 'object') d.places = { places: a.places || [] }; }, function () { /* the empty form */ }),
      engine.store('exportroute', 'get', '', '').then(function (a) { if (a && typeof a === 'object') d.exports = { routes: a.routes || {} }; }, function () { /* the empty form */ }),
    ]).then(function () { data = d; reading = null; return d; });
    return reading;
  }
  function reset() { data = null; reading = null; }
  function has(map, k) { return Object.prototype.hasOwnProperty.call(map || {}, k) && map[k] !== null && map[k] !== undefined; }
  // The channels a subject's messages go to: its own list, else its portfolio's, else the default channels.
  function effective(s, d) {
    var routes = d.chat.routes || {}, chans = d.chat.channels || [];
    var ids = has(routes, keyOf(s)) ? routes[keyOf(s)] : parentKey(s) && has(routes, parentKey(s)) ? routes[parentKey(s)] : chans.filter(function (c) { return c.default; }).map(function (c) { return c.id; });
    return chans.filter(function (c) { return ids.indexOf(c.id) >= 0; });
  }
  function names(list) { return list.length ? list.map(function (c) { return c.name; }).join(', ') : 'none'; }
  function takes(c) { return c.connected === false ? 'Not connected: Connections…' : c.alerts !== false && c.crawls !== false ? 'Alerts and Crawl Ends' : c.alerts !== false ? 'Alerts' : c.crawls !== false ? 'Crawl Ends' : 'Nothing checked in Connections'; }
  function effectLine(s, d) {
    var what = s.kind === 'portfolio' ? 'portfolio' : 'property';
    var list = effective(s, d);
    if (!list.length) return '<p class="rteff">' + esc('No message is sent for this ' + what + '.') + '</p>';
    return '<p class="rteff">' + esc(list.length === 1 ? 'Messages go to 1 channel:' : 'Messages go to ' + list.length + ' channels:') + ' ' + list.map(function (c) {
      return K.tag(c.service === 'teams' ? 'Teams' : 'Slack', c.connected === false ? 'bad' : 'live') + ' <b>' + esc(c.name) + '</b> <small>' + esc(takes(c)) + '</small>';
    }).join(' ') + '</p>';
  }
  function placeLabel(v) {
    var s = String(v || '');
    if (/^gdrive:/.test(s)) return 'Google Drive (' + s.slice(7) + ')';
    return s.replace(/^\/Users\/[^/]+/, '~');
  }
  function body(s, d) {
    var what = s.kind === 'portfolio' ? 'portfolio' : 'property';
    var routes = d.chat.routes || {}, chans = d.chat.channels || [], k = keyOf(s), pk = parentKey(s);
    var h = '<h4>Slack and Teams</h4>';
    if (!chans.length) h += '<p>No channel yet: connect Slack or Microsoft Teams in ' + K.path('Settings', 'Connections') + '.</p>';
    else {
      var own = has(routes, k);
      var defaults = chans.filter(function (c) { return c.default; });
      var inherit;
      if (pk) {
        var pl = has(routes, pk) ? chans.filter(function (c) { return routes[pk].indexOf(c.id) >= 0; }) : null;
        inherit = 'Same as ' + s.portfolio.name + ' (' + (pl ? names(pl) : 'Its Default Channels: ' + names(defaults)) + ')';
      } else inherit = 'Default Channels (' + names(defaults) + ')';
      h += '<div role="radiogroup" aria-label="Slack and Teams"><label><input type="radio" name="rt-mode" value="inherit" data-rtmode' + (own ? '' : ' checked') + '> ' + esc(inherit) + '</label>' +
        '<label><input type="radio" name="rt-mode" value="own" data-rtmode' + (own ? ' checked' : '') + '> ' + esc(s.kind === 'portfolio' ? 'These Channels' : 'Its Own Channels') + '</label></div>';
      if (own) {
        var mine = routes[k] || [];
        h += '<div class="rtchans">' + chans.map(function (c) {
          return '<label><input type="checkbox" data-rtch="' + esc(c.id) + '"' + (mine.indexOf(c.id) >= 0 ? ' checked' : '') + '> ' + esc(c.name) + ' <small>' + (c.service === 'teams' ? 'Teams' : 'Slack') + '</small></label>';
        }).join('') + '</div>';
        if (!mine.length) h += '<p>' + esc('No channel checked: this ' + what + ' sends no message.') + '</p>';
      }
      h += effectLine(s, d);
    }
    var ex = d.exports.routes || {}, cur = has(ex, k) ? ex[k] : '';
    var first = pk ? 'Same as ' + s.portfolio.name + ' (' + (has(ex, pk) ? placeLabel(ex[pk]) : 'Ask Each Time in Export') + ')' : 'Ask Each Time (in Export)';
    var opts = [['', first]];
    (d.places.places || []).forEach(function (p) { opts.push([p.path, p.api ? p.name + ' · Vekra exports' : p.name + ' · ' + placeLabel(p.path)]); });
    if (cur && !opts.some(function (o) { return o[0] === cur; })) opts.push([cur, placeLabel(cur)]);
    opts.push(['pick', 'Another Folder…']);
    h += '<h4>Exports</h4><label class="cfield"><span>Exports are saved in</span><select id="rt-dest">' + opts.map(function (o) {
      return '<option value="' + esc(o[0]) + '"' + (o[0] === cur ? ' selected' : '') + '>' + esc(o[1]) + '</option>';
    }).join('') + '</select></label><p class="shint">Only the drives turned on in Connections are offered.</p><p><button type="button" class="btn" data-rtconn>Connections…</button></p>';
    return h;
  }
  function card(s) { return K.card({ id: 'pc-routes', title: 'Messages and Exports', info: 'routes', body: '<div id="rt-body">' + K.busy('Reading the channels and the export folders…') + '</div>' }); }
  function box(s) { return '<div class="cbox" id="po-routes"><h3>Messages and Exports' + K.info('routes', true) + '</h3><div id="rt-body" class="rtbox">' + K.busy('Reading the channels and the export folders…') + '</div></div>'; }
  function putChat(routes) {
    return engine.store('chat', 'put', '', { routes: routes }).then(function (a) { if (a && typeof a === 'object') data.chat = { channels: a.channels || data.chat.channels, routes: a.routes || {} }; }, function (e) { K.toast(last(e)); });
  }
  function wire(s) {
    var el = document.getElementById('rt-body');
    if (!el) return;
    if (!data) { read().then(function () { wire(s); }); return; }
    el.innerHTML = body(s, data);
    if (K.wire) K.wire(el);
    var k = keyOf(s), pk = parentKey(s);
    var again = function () { wire(s); };
    el.onchange = function (ev) {
      var t = ev.target, routes = data.chat.routes || {}, r = {};
      if (t.hasAttribute('data-rtmode')) {
        if (t.value === 'inherit') r[k] = null;
        else r[k] = has(routes, k) ? routes[k] : pk && has(routes, pk) ? routes[pk] : (data.chat.channels || []).filter(function (c) { return c.default; }).map(function (c) { return c.id; });
        putChat(r).then(again);
      } else if (t.hasAttribute('data-rtch')) {
        var id = t.getAttribute('data-rtch');
        var list = (routes[k] || []).filter(function (x) { return x !== id; });
        if (t.checked) list.push(id);
        r[k] = list;
        putChat(r).then(again);
      } else if (t.id === 'rt-dest') {
        var v = t.value;
        var pick = v === 'pick' ? engine.pickFolder('Save the exports of this ' + (s.kind === 'portfolio' ? 'portfolio' : 'property') + ' in').then(function (p) { return p || undefined; }, function () { return undefined; }) : Promise.resolve(v);
        pick.then(function (dest) {
          if (dest === undefined) { again(); return; }
          var er = {}; er[k] = dest || null;
          return engine.store('exportroute', 'put', '', { routes: er }).then(function (a) { if (a && typeof a === 'object') data.exports = { routes: a.routes || {} }; }, function (e) { K.toast(last(e)); }).then(again);
        });
      }
    };
    el.onclick = function (ev) { if (ev.target.closest && ev.target.closest('[data-rtconn]') && K.mod('VekraConnections')) VekraConnections.open({ focus: 'slack' }); };
  }
  return { card: card, box: box, wire: wire, reset: reset, effective: effective, _data: function () { return data; } };
})());
