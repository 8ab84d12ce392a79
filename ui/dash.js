'use strict';
// The Dashboard: one crawl of a property, with the property's outside data, as
// pages of blocks. Ready-made pages come in groups; the user's own pages
// ("My Dashboards", at most 10, the same for every property) are kept by the
// engine through the `dashboards` word. The builder adds blocks from the
// library by click or drag, moves them by drag, and sets each one's width with
// its select or the handle on its right edge. SIP holds the block catalogue,
// the presets and the limit; drawDash(root) draws the page.

var SIP = (function () {
  var MAX = 10;
  var WIDTHS = { 1: '1/6', 2: '1/3', 3: '1/2', 4: '2/3', 5: '5/6', 6: 'Full' };
  var CATS = ['Numbers', 'Flags', 'Content', 'Technical', 'Google Search Console', 'Google Analytics', 'Microsoft Clarity', 'Search Data', 'Core Web Vitals', 'AI and Bots', 'Workflow'];
  var LIMIT_SAY = '10 dashboards is the limit: delete one to make another.';

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function plural(n, one, many) { return Number(n) === 1 ? one : many; }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function last(err) { return typeof lastLine === 'function' ? lastLine(err) : String((err && err.message) || err || ''); }
  function pages(d) { return (d && d.pages) || []; }
  function htmlPages(d) { return typeof html200 === 'function' ? html200(d) : pages(d).filter(function (p) { return Number(p.status) === 200; }); }
  function flagged(type) { return (App.issues || []).filter(function (i) { return !i.guess && Number(i.count) > 0 && (type === undefined || (type === 'Fix') === (i.type === 'Fix')); }); }
  function ran(d) { return typeof checksRan === 'function' ? checksRan(d) : true; }

  // ---- drawing helpers of the blocks
  function num(v, label, tone, go) {
    return '<div class="dnum' + (tone ? ' ' + tone : '') + '"' + (go ? ' data-go="' + esc(go) + '" role="button" tabindex="0"' : '') + '><b>' + esc(typeof v === 'number' ? nf(v) : v) + '</b><span>' + esc(label) + '</span></div>';
  }
  function bars(rows) {
    var top = Math.max.apply(null, [1].concat(rows.map(function (r) { return r[1]; })));
    return '<div class="dbars">' + rows.map(function (r) {
      return '<div class="db-r"><span>' + esc(r[0]) + '</span><i style="width:' + Math.max(1, Math.round(r[1] / top * 100)) + '%"' + (r[2] ? ' class="' + esc(r[2]) + '"' : '') + '></i><b>' + nf(r[1]) + '</b></div>';
    }).join('') + '</div>';
  }
  function table(head, rows) {
    return '<table class="dtbl"><thead><tr>' + head.map(function (h) { return '<th>' + esc(h) + '</th>'; }).join('') + '</tr></thead><tbody>' +
      rows.map(function (r) { return '<tr>' + r.map(function (c) { return '<td>' + c + '</td>'; }).join('') + '</tr>'; }).join('') + '</tbody></table>';
  }
  function urlCell(u) { return K.urlCell(u); }
  function notRun(d) { return ran(d) ? null : { empty: { what: 'The flags of this crawl', how: 'Run the checks on this crawl', go: 'overview' } }; }

  // ---- the block catalogue
  var B = {
    'k-pages': { t: 'HTML Pages', cat: 'Numbers', help: 'HTML pages answered with 200 in this crawl.', w: 1, group: true,
      draw: function (d) { return num(htmlPages(d).length, 'HTML Pages', '', 'urls'); } },
    'k-fix': { t: 'Must Fix Checks', cat: 'Numbers', help: 'Checks of type Must Fix with at least one flag.', w: 1,
      draw: function (d) { return notRun(d) || num(flagged('Fix').length, 'Must Fix Checks', flagged('Fix').length ? 'bad' : 'ok', 'flags'); } },
    'k-review': { t: 'Review Checks', cat: 'Numbers', help: 'Checks to review with at least one flag.', w: 1,
      draw: function (d) { var n = flagged('Review').length; return notRun(d) || num(n, 'Review Checks', n ? 'warn' : 'ok', 'flags'); } },
    'k-errors': { t: 'URLs With 4xx or 5xx', cat: 'Numbers', help: 'URLs that answered with a client or server error.', w: 1, group: true,
      draw: function (d) { var n = pages(d).filter(function (p) { return Number(p.status) >= 400; }).length; return num(n, 'URLs With 4xx or 5xx', n ? 'bad' : 'ok', 'urls'); } },
    'k-complete': { t: 'Crawl Status', cat: 'Numbers', help: 'How the crawl ended.', w: 1,
      draw: function () { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; return num(m ? K.crawlState(m) : 'Not Known', 'Crawl Status'); } },
    'status-mix': { t: 'Status Codes', cat: 'Technical', help: 'The URLs of the crawl by status class.', w: 3, group: true,
      draw: function (d) {
        var c = { '2xx': 0, '3xx': 0, '4xx': 0, '5xx': 0, 'No Response': 0 };
        pages(d).forEach(function (p) { var s = Number(p.status); var k = s >= 200 && s < 600 ? Math.floor(s / 100) + 'xx' : 'No Response'; c[k] = (c[k] || 0) + 1; });
        return bars(Object.keys(c).map(function (k) { return [k, c[k], k === '2xx' ? 'ok' : k === '3xx' ? '' : 'bad']; }));
      } },
    'largest': { t: 'Largest Pages', cat: 'Technical', help: 'The 10 largest URLs by size.', w: 3, group: true,
      draw: function (d) {
        var rows = pages(d).filter(function (p) { return Number(p.size) > 0; }).sort(function (a, b) { return Number(b.size) - Number(a.size); }).slice(0, 10);
        return rows.length ? table(['URL', 'Size'], rows.map(function (p) { return [urlCell(p.url), esc(nf(Math.round(Number(p.size) / 1024)) + ' KB')]; })) : { empty: { what: 'The largest pages', how: 'Crawl the site', go: 'overview' } };
      } },
    'top-linked': { t: 'Most Linked URLs', cat: 'Technical', help: 'The 10 URLs with the most internal links to them.', w: 3, group: true,
      draw: function (d) {
        var rows = pages(d).filter(function (p) { return Number(p.inlinks) > 0; }).sort(function (a, b) { return Number(b.inlinks) - Number(a.inlinks); }).slice(0, 10);
        return rows.length ? table(['URL', 'Links In'], rows.map(function (p) { return [urlCell(p.url), esc(nf(p.inlinks))]; })) : { empty: { what: 'The most linked URLs', how: 'Crawl the site', go: 'overview' } };
      } },
    'title-lengths': { t: 'Title Lengths', cat: 'Content', help: 'HTML pages by the length of their title.', w: 2, group: true,
      draw: function (d) {
        var c = [['Missing', 0, 'bad'], ['Under 30', 0, 'warn'], ['30 to 60', 0, 'ok'], ['Over 60', 0, 'warn']];
        htmlPages(d).forEach(function (p) { var n = String(p.title || '').trim().length; c[!n ? 0 : n < 30 ? 1 : n <= 60 ? 2 : 3][1]++; });
        return bars(c);
      } },
    'desc-lengths': { t: 'Description Lengths', cat: 'Content', help: 'HTML pages by the length of their meta description.', w: 2, group: true,
      draw: function (d) {
        var c = [['Missing', 0, 'bad'], ['Under 70', 0, 'warn'], ['70 to 155', 0, 'ok'], ['Over 155', 0, 'warn']];
        htmlPages(d).forEach(function (p) { var n = String(p.description || '').trim().length; c[!n ? 0 : n < 70 ? 1 : n <= 155 ? 2 : 3][1]++; });
        return bars(c);
      } },
    'h1': { t: 'H1 Headings', cat: 'Content', help: 'HTML pages with and without an H1 heading.', w: 2, group: true,
      draw: function (d) {
        var have = htmlPages(d).filter(function (p) { return String(p.h1 || '').trim(); }).length;
        return bars([['With an H1', have, 'ok'], ['Without', htmlPages(d).length - have, 'bad']]);
      } },
    'families': { t: 'Page Groups', cat: 'Content', help: 'The URLs of the crawl by page group.', w: 3,
      draw: function (d) {
        var c = {};
        pages(d).forEach(function (p) { var g = p.group || 'Other'; c[g] = (c[g] || 0) + 1; });
        var rows = Object.keys(c).sort(function (a, b) { return c[b] - c[a] || (a < b ? -1 : 1); });
        return rows.length ? table(['Page Group', 'URLs'], rows.map(function (g) { return [esc(g), esc(nf(c[g]))]; })) : { empty: { what: 'The page groups', how: 'Crawl the site', go: 'overview' } };
      } },
    'fix-first': { t: 'Fix First', cat: 'Flags', help: 'The Must Fix checks with the most flagged URLs.', w: 6,
      draw: function (d) {
        var list = flagged('Fix').sort(function (a, b) { return Number(b.count) - Number(a.count); }).slice(0, 10);
        if (!ran(d)) return notRun(d);
        return list.length ? table(['Check', 'URLs'], list.map(function (i) { return ['<a href="#" data-see="' + esc(i.check_id) + '">' + esc(i.title) + '</a>', esc(nf(i.count))]; }))
          : '<p class="dnone">No Must Fix check has a flag.</p>';
      } },
    'checks': { t: 'Checks With Flags', cat: 'Flags', help: 'Every check with flags, Must Fix first.', w: 3,
      draw: function (d) {
        if (!ran(d)) return notRun(d);
        var list = flagged().sort(function (a, b) { return ((a.type === 'Fix' ? 0 : 1) - (b.type === 'Fix' ? 0 : 1)) || Number(b.count) - Number(a.count); });
        return list.length ? table(['Check', 'Type', 'URLs'], list.map(function (i) { return ['<a href="#" data-see="' + esc(i.check_id) + '">' + esc(i.title) + '</a>', esc(i.type === 'Fix' ? 'Must Fix' : 'Review'), esc(nf(i.count))]; }))
          : '<p class="dnone">No check has a flag.</p>';
      } },
    'cwv': { t: 'Core Web Vitals', cat: 'Core Web Vitals', help: 'The newest mobile field data of the origin, graded.', w: 3, prop: 'Core Web Vitals',
      draw: function (d, pd) {
        var P = K.mod('VekraProperty');
        var rs = P && P.readings ? P.readings(pd.cwv) : [];
        var withData = rs.filter(function (r) { return Object.keys(r.metrics || {}).length; });
        var r = withData[withData.length - 1];
        if (!r) return { empty: { what: 'Largest Contentful Paint, Interaction to Next Paint and Cumulative Layout Shift from real Chrome users', how: 'Add a Chrome UX Report key and run a snapshot', go: 'settings:connections' } };
        return '<div class="pcwv">' + P.CWV.map(function (m) {
          var v = r.metrics[m.k], g = P.grade(m.k, v);
          return '<div class="pcwv-b ' + (g ? g.cls : 'none') + '"><b>' + esc(v === undefined || v === null ? 'No Data' : m.fmt(v)) + '</b><span>' + esc(m.s) + '</span>' + (g ? '<small>' + esc(g.word) + '</small>' : '') + '</div>';
        }).join('') + '</div>';
      } },
    'gsc': { t: 'Search Console Clicks', cat: 'Google Search Console', help: 'Clicks per archived month from Google Search Console.', w: 3, prop: 'Google Search Console',
      draw: function (d, pd) {
        var months = ((pd.gsc && pd.gsc.months) || []).slice().sort(function (a, b) { return String(a.month) < String(b.month) ? -1 : 1; }).slice(-16);
        if (!months.length) return { empty: { what: 'Clicks and impressions per month', how: 'Connect Google Search Console and archive its months', go: 'settings:connections' } };
        return bars(months.map(function (m) { return [m.month, Number(m.clicks) || 0, m.complete ? '' : 'part']; }));
      } },
  };
  Object.keys(B).forEach(function (k) { B[k].id = k; });

  // The ready-made pages; a block not in the catalogue is left out of its page.
  var GROUPS = ['Overview', 'Technical SEO', 'Content SEO', 'AI Visibility', 'Competitive & Landscape', 'Workflow', 'Program', 'Reports & Views'];
  function pg(group, id, name, list) {
    return { group: group, id: id, name: name, blocks: list.split(', ').map(function (x) { var p = x.split(' '); return { b: p[0], size: p[1] ? Number(p[1]) : undefined }; }) };
  }
  var PRESET_LIST = [
    pg('Overview', 'exec', 'Summary', 'k-pages, k-fix, k-review, k-errors, k-ai, k-complete, fix-first 6, families 3, status-mix 3'),
    pg('Overview', 'perf', 'Traffic', 'gsc 3, gsc-queries 3, keywords, groups-traffic 6, ga4 2, crawl-ledger 2, connections 2, clarity 4, clarity-ai 2'),
    pg('Technical SEO', 'tech', 'Technical', 'k-errors, k-pages, k-complete, status-mix 3, indexability 3, crawl-ledger 3, rendering 6, largest 3, top-linked 3, checks'),
    pg('Technical SEO', 'cwv', 'Core Web Vitals', 'cwv, cwv-groups 4, budget 2'),
    pg('Content SEO', 'content', 'Content', 'title-lengths, desc-lengths, h1, families 3, top-linked 3'),
    pg('Content SEO', 'kw', 'Keywords', 'keywords, mk-serp, mk-gaps 3, gsc-queries 3, gsc 6'),
    pg('AI Visibility', 'llm', 'AI Visibility', 'ai-view 6, k-ai 2, mk-aio 4, rendering 6, ai-matrix 3, bots-log 3, clarity-ai 6'),
    pg('AI Visibility', 'social', 'Social', 'social 3, discover 3'),
    pg('Competitive & Landscape', 'comp', 'Competitor Intelligence', 'competitors, mk-serp, mk-gaps 3, mk-links 3, mk-aio 6'),
    pg('Competitive & Landscape', 'algo', 'Algorithm & Landscape', 'algo 6, changes 6'),
    pg('Workflow', 'work', 'Workflow', 'k-fix, k-review, connections 4, tickets-board'),
    pg('Program', 'prog', 'Program', 'program 6, fix-first 6'),
    pg('Reports & Views', 'rep', 'Reports & Views', 'reports, checks'),
  ];
  var PRESETS = {};
  PRESET_LIST.forEach(function (p) { PRESETS[p.id] = p; });
  function built(blocks) {
    return (blocks || []).filter(function (x) { return x && B[x.b]; }).map(function (x) { var o = { b: x.b, size: Number(x.size) || B[x.b].w }; if (x.group) o.group = x.group; return o; });
  }

  // ---- state
  function S() {
    if (!App.dash) App.dash = { tab: 'exec', mine: null, edit: null, preview: false, said: '', find: '', libOpen: false, flash: -1, busy: false, later: false };
    return App.dash;
  }
  var reading = false;
  function readMine() {
    var st = S();
    if (st.mine || reading) return;
    reading = true;
    Promise.resolve().then(function () { return engine.dashboards('get', ''); }).then(function (a) { st.mine = Array.isArray(a) ? a : []; },
      function (err) { st.mine = []; st.said = last(err); }).then(function () { reading = false; redraw(); });
  }

  // ---- property data, per bare host
  var propCache = {};
  function hostNow() { var m = typeof crawlMeta === 'function' ? crawlMeta() : null; return bare(m ? m.host : ''); }
  function soft(fn) { return Promise.resolve().then(fn).then(function (a) { return a && !a.error ? a : null; }, function () { return null; }); }
  function propData(host) {
    var c = propCache[host];
    if (c) return c.data || null;
    c = propCache[host] = { data: null };
    Promise.all([
      soft(function () { return engine.store('cwv', 'get', host, ''); }),
      soft(function () { return engine.store('gscarchive', 'get', host, ''); }),
      soft(function () { return engine.connections('status', '', host, ''); }),
      soft(function () { return engine.store('ga4archive', 'get', host, ''); }),
    ]).then(function (r) {
      c.data = { cwv: r[0], gsc: r[1], conn: r[2], ga4: r[3] };
      if (hostNow() !== host) return;
      if (S().busy) S().later = true; else redraw();
    });
    return null;
  }
  function forget(host) { if (host) delete propCache[bare(host)]; else propCache = {}; }

  // Rendered blocks, kept per crawl data object (held weakly, so they go with the data)
  // and per property data: a redraw after a drag or a width change renders nothing again.
  var rendered = typeof WeakMap === 'function' ? new WeakMap() : null;
  function render(entry, data, pd) {
    if (!rendered || !data || typeof data !== 'object') return renderNow(entry, data, pd);
    var c = rendered.get(data);
    if (!c || c.pd !== pd) { c = { pd: pd, out: {} }; rendered.set(data, c); }
    var key = entry.b + '|' + (entry.group || '');
    if (!c.out[key]) c.out[key] = renderNow(entry, data, pd);
    return c.out[key];
  }
  // A block rendered on the crawl data (a page group's copy when it has one): {html} or {empty}.
  function renderNow(entry, data, pd) {
    var b = B[entry.b];
    if (!b) return { html: '' };
    if (b.prop && !pd) return { busy: 'Reading ' + b.prop + ' of ' + hostNow() + ' from this computer' };
    var d = data;
    if (entry.group && b.group) d = Object.assign({}, data, { pages: pages(data).filter(function (p) { return p.group === entry.group; }) });
    try {
      var out = b.draw(d, pd || {});
      return out && out.empty ? { empty: out.empty } : { html: out };
    } catch (e) { return { html: '<p class="kerr">' + esc(String(e && e.message || e)) + '</p>' }; }
  }
  function emptyHtml(e) {
    var go = String(e.go || '');
    var link = go.indexOf('settings:') === 0 ? '<a href="#" data-dgo="' + esc(go) + '">' + esc(e.how) + '</a>' : '<a href="#" data-dgo="' + esc(go) + '">' + esc(e.how) + '</a>';
    return '<div class="dfrost"><p>' + esc(e.what) + '</p><p><b>' + link + '</b></p></div>';
  }
  // The kind of output a block gives now, for the library.
  function kindOf(r) {
    if (r.empty) return 'To Connect';
    var h = String(r.html || '');
    if (/<table/.test(h)) return 'Table';
    if (/dbars/.test(h)) return 'Bars';
    if (/<svg|<canvas/.test(h)) return 'Chart';
    if (/pcwv/.test(h)) return 'Cards';
    return 'Number';
  }

  // ---- the page
  var rootEl = null;
  function current() {
    var st = S();
    if (st.edit) return st.edit;
    if (String(st.tab).indexOf('my:') === 0) {
      var id = st.tab.slice(3);
      var own = (st.mine || []).filter(function (p) { return p.id === id; })[0];
      if (own) return own;
      st.tab = 'exec';
    }
    return PRESETS[st.tab] || PRESETS.exec;
  }
  function tabBar() {
    var st = S();
    var mine = st.mine || [];
    var h = '<div class="dtabs" role="tablist">';
    if (mine.length) h += '<span class="dt-g">My Dashboards</span>' + mine.map(function (p) {
      var on = !st.edit && st.tab === 'my:' + p.id;
      return '<button type="button" role="tab" class="dt' + (on ? ' on' : '') + '" data-dtab="my:' + esc(p.id) + '" aria-selected="' + on + '">▦ ' + esc(p.name) + '</button>';
    }).join('') + '<span class="dt-sep"></span>';
    h += PRESET_LIST.slice(0, 7).map(function (p) {
      var on = !st.edit && st.tab === p.id;
      return '<button type="button" role="tab" class="dt' + (on ? ' on' : '') + '" data-dtab="' + p.id + '" title="' + esc(p.group) + '" aria-selected="' + on + '">' + esc(p.name) + '</button>';
    }).join('');
    var more = PRESET_LIST.slice(7);
    var inMore = more.filter(function (p) { return p.id === st.tab; })[0];
    h += '<select id="d-more" aria-label="More dashboards"><option value="">' + esc(inMore && !st.edit ? inMore.name : 'More') + '</option>' +
      more.map(function (p) { return '<option value="' + p.id + '">' + esc(p.group + ': ' + p.name) + '</option>'; }).join('') + '</select>';
    h += '<button type="button" class="btn go" id="d-make" title="Make your own dashboard from any of the blocks">Make Your Own</button></div>';
    return h;
  }
  function blockFrame(entry, i, data, pd, edit) {
    var b = B[entry.b];
    var r = render(entry, data, pd);
    var body = r.busy ? '<div class="dbusy"><span class="kspin"></span> ' + esc(r.busy) + '</div>' : r.empty ? emptyHtml(r.empty) : r.html;
    var st = S();
    return '<section class="blk w' + entry.size + (r.empty ? ' frost' : '') + (st.flash === i ? ' flash' : '') + '" data-b="' + esc(entry.b) + '"' + (edit ? ' data-i="' + i + '"' : '') + '>' +
      '<div class="blk-h">' + (edit ? '<span class="bgrip" title="Drag to move">⠿</span>' : '') + '<h3>' + esc(b.t) + '</h3>' + (entry.group ? '<small>' + esc(entry.group) + '</small>' : '') +
      (edit ? '<span class="blk-e"><select data-bw="' + i + '" aria-label="Width">' + [1, 2, 3, 4, 5, 6].map(function (w) { return '<option value="' + w + '"' + (w === entry.size ? ' selected' : '') + '>' + WIDTHS[w] + '</option>'; }).join('') + '</select>' +
        '<button type="button" class="btn kmore" data-bm="' + i + '" aria-label="More">⋯</button></span>' : '') + '</div>' +
      '<div class="blk-b">' + body + '</div>' + (edit ? '<span class="bhandle" data-bh="' + i + '" title="Drag to change the width"></span><span class="bwlabel"></span>' : '') + '</section>';
  }
  function library(data, pd, page) {
    var st = S();
    var q = String(st.find || '').toLowerCase();
    var have = page.blocks.map(function (x) { return x.b; });
    var ids = Object.keys(B);
    var h = '<aside class="dlib" id="d-lib"><h3>Blocks <small>' + ids.length + '</small></h3><input type="search" id="d-find" placeholder="Find a block" value="' + esc(st.find || '') + '">' +
      '<p class="sshelp">Drag a block onto the dashboard, or click it to add it at the end.</p>';
    var any = false;
    CATS.forEach(function (cat) {
      var list = ids.filter(function (k) { var b = B[k]; return b.cat === cat && (!q || (b.t + ' ' + b.cat + ' ' + b.help).toLowerCase().indexOf(q) >= 0); });
      if (!list.length) return;
      any = true;
      h += '<h4>' + esc(cat) + ' <small>' + list.length + '</small></h4>' + list.map(function (k) {
        var b = B[k];
        var r = render({ b: k, size: b.w }, data, pd);
        var kind = r.busy ? 'Reading' : kindOf(r);
        return '<div class="dli" role="button" tabindex="0" data-lib="' + esc(k) + '"><span class="dli-k">' + esc(kind) + '</span><b>' + esc(b.t) + '</b><small>' + esc(b.help) + '</small>' +
          '<span class="dli-w">' + WIDTHS[b.w] + '</span>' + (have.indexOf(k) >= 0 ? ' <span class="ktag ok">Added</span>' : r.empty ? ' <span class="ktag" title="' + esc(r.empty.how) + '">No Data Yet</span>' : '') + '</div>';
      }).join('');
    });
    if (!any) h += '<p class="dnone">No block matches this search.</p>';
    return h + '</aside>';
  }
  function draw(root) {
    root = root || rootEl || document.getElementById('studio');
    if (!root) return;
    rootEl = root;
    var st = S();
    readMine();
    var data = App.data;
    var host = hostNow();
    var color = K.mod('VekraSites') && VekraSites.propColor ? VekraSites.propColor(host) : '';
    root.className = 'one dashv';
    if (color) root.style.setProperty('--pc', color);
    var pd = propData(host);
    var page = current();
    var edit = !!st.edit && !st.preview;
    var blocks = page.id && PRESETS[page.id] === page ? built(page.blocks) : page.blocks || [];
    var h = tabBar();
    if (st.edit) {
      h += '<div class="dhead"><input id="d-name" maxlength="80" value="' + esc(st.edit.name) + '" aria-label="Dashboard name"> <span>' + esc(blocks.length + plural(blocks.length, ' block', ' blocks')) + '</span>' +
        (!st.preview && (st.mine || []).some(function (p) { return p.id === st.edit.id; }) ? ' <button type="button" class="btn danger" id="d-del">Delete</button>' : '') +
        (!st.preview ? ' <button type="button" class="btn" id="d-libbtn">Blocks</button>' : '') +
        ' <button type="button" class="btn" id="d-prev"' + (blocks.length ? '' : ' disabled') + '>' + (st.preview ? 'Back to Editing' : 'Preview') + '</button>' +
        ' <button type="button" class="btn" id="d-cancel">Cancel</button> <button type="button" class="btn go" id="d-save">Save</button>' + (st.said ? '<p class="dsaid">' + esc(st.said) + '</p>' : '') + '</div>';
    } else {
      var own = String(st.tab).indexOf('my:') === 0;
      h += '<div class="dhead"><i class="pdot" style="background:' + esc(color) + '"></i> <h2>' + esc(page.name) + '</h2> <span class="kmuted">' + esc(host) + '</span> ' +
        (own ? '<button type="button" class="btn" id="d-edit">Edit</button>' : '<button type="button" class="btn" id="d-dup">Duplicate</button>') + (st.said ? '<p class="dsaid">' + esc(st.said) + '</p>' : '') + '</div>';
    }
    var grid = '<div class="dgrid' + (edit ? ' editing' : '') + '" id="d-canvas">' + (blocks.length ? blocks.map(function (x, i) { return blockFrame(x, i, data, pd, edit); }).join('')
      : edit ? '<div class="ddrop"><b>Drag Blocks Here</b><p>Drag them from Blocks, or click one to add it.</p></div>' : '') + '</div>';
    // An empty page opens the library, which then stays open until closed.
    if (edit && !blocks.length) st.libOpen = true;
    var libShown = edit && (st.libOpen || wide());
    h += edit ? '<div class="dbuild' + (libShown ? ' withlib' : '') + '">' + (libShown ? library(data, pd, { blocks: blocks }) : '') + grid + '</div>' : grid;
    var scroller = root.querySelector('.dbuild') || root;
    var keep = scroller.scrollTop;
    root.innerHTML = h;
    var again = root.querySelector('.dbuild') || root;
    again.scrollTop = keep;
    wire(root);
    K.wire(root);
    if (st.flash >= 0) {
      var fl = root.querySelector('.blk.flash');
      if (fl && fl.scrollIntoView) fl.scrollIntoView({ block: 'nearest' });
      var at = st.flash;
      setTimeout(function () { if (S().flash === at) { S().flash = -1; var e = document.querySelector('.blk.flash'); if (e) e.classList.remove('flash'); } }, 1400);
    }
  }
  function wide() { return typeof window !== 'undefined' && window.innerWidth > 1500; }
  function redraw() { if (rootEl && document.body.contains(rootEl) && App.view === 'dashboard') draw(rootEl); }

  // ---- editing
  function startEdit(page) {
    var st = S();
    st.edit = JSON.parse(JSON.stringify(page));
    st.edit.blocks = built(st.edit.blocks);
    st.find = ''; st.preview = false; st.libOpen = false; st.said = '';
  }
  function newId() { return 'd' + Date.now().toString(36); }
  function full() { var st = S(); if ((st.mine || []).length >= MAX) { st.said = LIMIT_SAY; redraw(); return true; } return false; }
  function change(fn, at) { var st = S(); fn(st.edit.blocks); st.flash = at; redraw(); }
  function save() {
    var st = S();
    var name = String((document.getElementById('d-name') || {}).value || '').trim();
    var page = { id: st.edit.id, name: name || st.edit.name, blocks: st.edit.blocks.map(function (x) { var o = { b: x.b, size: x.size }; if (x.group) o.group = x.group; return o; }) };
    var list = (st.mine || []).filter(function (p) { return p.id !== page.id; }).concat([page]);
    return Promise.resolve().then(function () { return engine.dashboards('put', list); }).then(function (a) {
      st.mine = Array.isArray(a) ? a : list;
      st.tab = 'my:' + page.id; st.edit = null; st.said = ''; redraw();
    }, function (err) { var m = last(err); st.said = /at most/.test(m) ? LIMIT_SAY : m; redraw(); });
  }
  function remove() {
    var st = S();
    var list = (st.mine || []).filter(function (p) { return p.id !== st.edit.id; });
    return Promise.resolve().then(function () { return engine.dashboards('put', list); }).then(function (a) {
      st.mine = Array.isArray(a) ? a : list; st.edit = null; st.tab = 'exec'; st.said = ''; redraw();
    }, function (err) { st.said = last(err); redraw(); });
  }
  function blockMenu(anchor, i) {
    var st = S(), list = st.edit.blocks, x = list[i], b = B[x.b];
    var groups = b.group ? Object.keys(pages(App.data).reduce(function (m, p) { if (p.group) m[p.group] = 1; return m; }, {})).slice(0, 30) : [];
    var items = [];
    if (groups.length) {
      items.push({ l: 'Every Page Group', off: x.group ? '' : 'Shown now', fn: function () { change(function () { delete x.group; }, i); } });
      groups.forEach(function (g) { items.push({ l: g, off: x.group === g ? 'Shown now' : '', fn: function () { change(function () { x.group = g; }, i); } }); });
      items.push('sep');
    }
    items.push({ l: 'Move Earlier', off: i === 0 ? 'It is the first block' : '', fn: function () { change(function (l) { l.splice(i - 1, 0, l.splice(i, 1)[0]); }, i - 1); } });
    items.push({ l: 'Move Later', off: i === list.length - 1 ? 'It is the last block' : '', fn: function () { change(function (l) { l.splice(i + 1, 0, l.splice(i, 1)[0]); }, i + 1); } });
    items.push({ l: 'Remove from This Dashboard', danger: true, fn: function () { change(function (l) { l.splice(i, 1); }, -1); } });
    K.menu(anchor, b.t, items);
  }

  // ---- dragging: the drop index among the canvas blocks
  function dropIndex(x, y, rects, canvas) {
    if (!canvas || x < canvas.left - 40 || x > canvas.right + 40 || y < canvas.top - 40 || y > canvas.bottom + 80) return null;
    if (!rects.length) return 0;
    var best = -1, dist = Infinity;
    rects.forEach(function (r, i) {
      var dx = x < r.left ? r.left - x : x > r.right ? x - r.right : 0;
      var dy = y < r.top ? r.top - y : y > r.bottom ? y - r.bottom : 0;
      var dd = dx * dx + 9 * dy * dy;
      if (dd < dist) { dist = dd; best = i; }
    });
    var r = rects[best];
    return x > (r.left + r.right) / 2 ? best + 1 : best;
  }
  // The span of a width in a grid of so many columns.
  function spanOf(size, cols) {
    size = Number(size) || 1;
    if (cols >= 6) return size;
    if (cols === 4) return size <= 1 ? 1 : size <= 2 ? 1 : size <= 4 ? 2 : 4;
    return size <= 1 ? 1 : 2;
  }
  function gridCols(canvas) {
    var cs = canvas && typeof getComputedStyle === 'function' ? getComputedStyle(canvas).gridTemplateColumns : '';
    var n = String(cs || '').split(' ').filter(Boolean).length;
    return n || 6;
  }
  var drag = null, dragEnd = 0;
  function rectsOf(canvas) { return Array.prototype.map.call(canvas.querySelectorAll('.blk[data-i]'), function (el) { return el.getBoundingClientRect(); }); }
  function startDrag(ev, src) {
    if (ev.button !== 0) return;
    if (ev.target.closest('button, select, input, a, label, .kinfo, .bhandle')) return;
    drag = { src: src, x0: ev.clientX, y0: ev.clientY, on: false, ghost: null, mark: null, at: null };
    document.addEventListener('pointermove', onMove);
    document.addEventListener('pointerup', onUp);
  }
  function onMove(ev) {
    if (!drag) return;
    if (!drag.on) {
      if (Math.abs(ev.clientX - drag.x0) + Math.abs(ev.clientY - drag.y0) < 5) return;
      drag.on = true; S().busy = true;
      var g = document.createElement('div');
      g.className = 'dghost';
      g.textContent = drag.src.lib ? B[drag.src.lib].t : B[S().edit.blocks[drag.src.i].b].t;
      document.body.appendChild(g);
      drag.ghost = g;
      var m = document.createElement('div'); m.className = 'dmark'; document.body.appendChild(m); drag.mark = m;
      if (drag.src.el) drag.src.el.classList.add('dim');
      if (drag.src.lib && !wide()) S().libOpen = false;
    }
    drag.ghost.style.left = (ev.clientX + 14) + 'px'; drag.ghost.style.top = (ev.clientY + 12) + 'px';
    var canvas = document.getElementById('d-canvas');
    var rects = canvas ? rectsOf(canvas) : [];
    drag.at = canvas ? dropIndex(ev.clientX, ev.clientY, rects, canvas.getBoundingClientRect()) : null;
    if (drag.at === null || !rects.length) { drag.mark.hidden = true; return; }
    var r = rects[Math.min(drag.at, rects.length - 1)], after = drag.at >= rects.length;
    drag.mark.hidden = false;
    drag.mark.style.left = ((after ? r.right + 6 : r.left - 10)) + 'px'; drag.mark.style.top = r.top + 'px'; drag.mark.style.height = r.height + 'px';
  }
  function onUp() {
    document.removeEventListener('pointermove', onMove);
    document.removeEventListener('pointerup', onUp);
    var d = drag; drag = null;
    if (!d) return;
    if (d.ghost) d.ghost.remove();
    if (d.mark) d.mark.remove();
    if (!d.on) return;
    dragEnd = Date.now();
    var st = S();
    st.busy = false;
    var at = d.at;
    if (at !== null && st.edit) {
      if (d.src.lib) change(function (l) { l.splice(at, 0, { b: d.src.lib, size: B[d.src.lib].w }); }, at);
      else if (at !== d.src.i && at !== d.src.i + 1) {
        var to = at > d.src.i ? at - 1 : at;
        change(function (l) { l.splice(to, 0, l.splice(d.src.i, 1)[0]); }, to);
      } else redraw();
    } else redraw();
    if (st.later) { st.later = false; redraw(); }
  }
  function startResize(ev, i, el) {
    ev.preventDefault(); ev.stopPropagation();
    var st = S(), canvas = document.getElementById('d-canvas');
    var cols = gridCols(canvas);
    var gap = 10, colW = (canvas.getBoundingClientRect().width - gap * (cols - 1)) / cols;
    var left = el.getBoundingClientRect().left, label = el.querySelector('.bwlabel');
    var was = st.edit.blocks[i].size, now = was;
    st.busy = true;
    function move(e) {
      var span = Math.max(1, Math.min(cols, Math.round((e.clientX - left + gap) / (colW + gap))));
      now = cols >= 6 ? span : cols === 4 ? [0, 1, 2, 4, 5, 5][span] || 6 : span === 1 ? 1 : 6;
      el.style.gridColumn = 'span ' + span;
      if (label) label.textContent = WIDTHS[now];
    }
    function up() {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
      st.busy = false;
      if (now !== was) change(function (l) { l[i].size = now; }, i); else redraw();
      if (st.later) { st.later = false; redraw(); }
    }
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  }

  function wire(root) {
    if (root._dw) return;
    root._dw = 1;
    root.addEventListener('click', function (ev) {
      if (App.view !== 'dashboard') return;
      var st = S(), t = ev.target;
      var el = t.closest && t.closest('[data-dtab],#d-make,#d-dup,#d-edit,#d-save,#d-cancel,#d-del,#d-prev,#d-libbtn,[data-lib],[data-bm],[data-dgo],[data-see]');
      if (!el) return;
      ev.preventDefault();
      if (el.hasAttribute('data-dtab')) { st.tab = el.getAttribute('data-dtab'); st.edit = null; st.said = ''; redraw(); }
      else if (el.id === 'd-make') { if (!full()) { startEdit({ id: newId(), name: 'My Dashboard ' + ((st.mine || []).length + 1), blocks: [] }); redraw(); } }
      else if (el.id === 'd-dup') { if (!full()) { var p = current(); startEdit({ id: newId(), name: 'My ' + p.name, blocks: p.blocks }); redraw(); } }
      else if (el.id === 'd-edit') { startEdit(current()); redraw(); }
      else if (el.id === 'd-save') save();
      else if (el.id === 'd-cancel') { st.edit = null; st.said = ''; redraw(); }
      else if (el.id === 'd-del') remove();
      else if (el.id === 'd-prev') { st.preview = !st.preview; redraw(); }
      else if (el.id === 'd-libbtn') { st.libOpen = !st.libOpen; redraw(); }
      else if (el.hasAttribute('data-lib')) {
        if (Date.now() - dragEnd < 400 || !st.edit) return;
        var k = el.getAttribute('data-lib');
        change(function (l) { l.push({ b: k, size: B[k].w }); }, st.edit.blocks.length);
      } else if (el.hasAttribute('data-bm')) blockMenu(el, Number(el.getAttribute('data-bm')));
      else if (el.hasAttribute('data-see')) { if (K.mod('VekraShell')) VekraShell.go('flags', { issue: el.getAttribute('data-see') }); }
      else if (el.hasAttribute('data-dgo')) {
        var go = el.getAttribute('data-dgo');
        if (go.indexOf('settings:') === 0) { if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open(go.slice(9)); else if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({}); }
        else if (K.mod('VekraShell')) VekraShell.go(go);
      }
    });
    root.addEventListener('change', function (ev) {
      var st = S(), t = ev.target;
      if (t.id === 'd-more' && t.value) { st.tab = t.value; st.edit = null; st.said = ''; redraw(); }
      else if (t.hasAttribute('data-bw') && st.edit) { var i = Number(t.getAttribute('data-bw')); change(function (l) { l[i].size = Number(t.value); }, i); }
    });
    root.addEventListener('input', function (ev) {
      var st = S(), t = ev.target;
      if (t.id === 'd-find') { st.find = t.value; var pos = t.selectionStart; redraw(); var f = document.getElementById('d-find'); if (f) { f.focus(); try { f.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } } }
      else if (t.id === 'd-name' && st.edit) st.edit.name = t.value.trim() || st.edit.name;
    });
    root.addEventListener('keydown', function (ev) {
      var t = ev.target;
      if ((ev.key === 'Enter' || ev.key === ' ') && t.hasAttribute && t.hasAttribute('data-lib')) { ev.preventDefault(); t.click(); }
      if (ev.key === 'Escape' && S().libOpen) { S().libOpen = false; redraw(); }
    });
    root.addEventListener('contextmenu', function (ev) {
      var b = ev.target.closest && ev.target.closest('.blk[data-i]');
      if (!b || !S().edit || S().preview) return;
      ev.preventDefault();
      blockMenu(ev, Number(b.getAttribute('data-i')));
    });
    root.addEventListener('pointerdown', function (ev) {
      var st = S();
      if (!st.edit || st.preview) return;
      var h = ev.target.closest && ev.target.closest('[data-bh]');
      if (h) { var i = Number(h.getAttribute('data-bh')); startResize(ev, i, h.closest('.blk')); return; }
      var lib = ev.target.closest && ev.target.closest('[data-lib]');
      if (lib) { startDrag(ev, { lib: lib.getAttribute('data-lib'), el: lib }); return; }
      var blk = ev.target.closest && ev.target.closest('.blk[data-i]');
      if (blk) startDrag(ev, { i: Number(blk.getAttribute('data-i')), el: blk });
    });
  }

  return { B: B, GROUPS: GROUPS, PRESETS: PRESETS, MAX: MAX, WIDTHS: WIDTHS, forget: forget, draw: draw, dropIndex: dropIndex, spanOf: spanOf, built: built };
})();
K.provide('SIP', SIP);
// The dashboard page of the open crawl, drawn into the studio area.
function drawDash(root) { SIP.draw(root); }
