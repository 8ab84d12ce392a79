'use strict';
// Historical Data: what Vekra keeps for a property after its sources forget
// it — the stored crawls, archived Search Console and Analytics months, Core
// Web Vitals snapshots, every robots.txt version and sitemap reading the
// crawls saw, and the changes of six page fields between consecutive crawls.
// Property data is cached per host and the history per host and crawl count.

var VekraHistory = (function () {
  var FIELDS = [['status', 'Status Code'], ['title', 'Title'], ['description', 'Meta Description'], ['h1', 'H1'], ['canonical', 'Canonical'], ['robots', 'Meta Robots']];
  var ROWS_MAX = 500;
  var props = {}, hist = {};
  var field = 'all', scrollTo = '';

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function plural(n, one, many) { return Number(n) === 1 ? one : many; }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function last(err) { return lastLine(err); }
  function P() { return K.mod('VekraProperty'); }
  function hostOf() { var m = crawlMeta(); return bare(m ? m.host : ''); }
  function crawlsOf(host) {
    var s = (App.sites || []).filter(function (x) { return x && bare(x.host) === host; })[0];
    return ((s && s.crawls) || []).slice().sort(function (a, b) { return (Number(b.started_at) || 0) - (Number(a.started_at) || 0); });
  }
  function soft(fn) { return Promise.resolve().then(fn).then(function (a) { return a && !a.error ? a : null; }, function () { return null; }); }
  function monthName(m) {
    var x = /^(\d{4})-(\d{2})$/.exec(String(m || ''));
    return x ? ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'][Number(x[2]) - 1] + ' ' + x[1] : String(m || '');
  }

  function readProps(host) {
    if (props[host]) return props[host];
    var p = Promise.all([
      soft(function () { return engine.store('cwv', 'get', host, ''); }),
      soft(function () { return engine.store('gscarchive', 'get', host, ''); }),
      soft(function () { return engine.store('schedule', 'get', '', ''); }),
      soft(function () { return engine.connections('status', '', host, ''); }),
      soft(function () { return engine.store('ga4archive', 'get', host, ''); }),
    ]).then(function (r) { p.data = { cwv: r[0] || {}, gsc: r[1] || {}, schedules: (r[2] && r[2].schedules) || [], conn: r[3] || {}, ga4: r[4] || {} }; return p.data; });
    props[host] = p;
    return p;
  }
  // The history of a property: robots.txt versions, sitemap readings and field changes.
  function changes(host) {
    host = bare(host);
    var key = host + '|' + crawlsOf(host).length;
    if (hist[key]) return hist[key];
    var p = soft(function () { return engine.store('history', 'get', host, ''); }).then(function (a) {
      p.data = a || { robots: [], sitemaps: [], changes: [], changes_total: 0, pairs: [] };
      p.data.robots = p.data.robots || [];
      // The Property screen's figures: versions and changes.
      p.data.robotsCount = p.data.robots.length;
      return { robots: p.data.robots.length, changes: Number(p.data.changes_total) || 0, data: p.data };
    });
    hist[key] = p;
    return p;
  }
  function forget() { props = {}; hist = {}; }

  // ---- robots.txt lines
  function linesOf(text) { return String(text || '').split(/\r?\n/).map(function (l) { return l.replace(/\s+$/, ''); }).filter(function (l) { return l; }); }
  // The lines added in a version and those removed from the one before it.
  function lineDiff(before, now) {
    var a = linesOf(before), b = linesOf(now);
    return { added: b.filter(function (l) { return a.indexOf(l) < 0; }), removed: a.filter(function (l) { return b.indexOf(l) < 0; }) };
  }
  function robotsDialog(v, prev) {
    var body = '';
    if (prev) {
      var d = lineDiff(prev.text, v.text);
      body += '<p>' + esc(d.added.length + plural(d.added.length, ' line', ' lines') + ' added, ' + d.removed.length + plural(d.removed.length, ' line', ' lines') + ' removed vs. the version of ' + K.day(prev.at) + '.') + '</p>';
      if (d.added.length || d.removed.length) body += '<pre class="hdiff">' + d.added.map(function (l) { return '<ins>' + esc('+ ' + l) + '</ins>'; }).concat(d.removed.map(function (l) { return '<del>' + esc('- ' + l) + '</del>'; })).join('\n') + '</pre>';
    }
    body += String(v.text || '') ? '<pre class="hfile">' + esc(v.text) + '</pre>' : '<p class="kmuted">Empty file</p>';
    var dlg = K.dialog({ title: 'robots.txt of ' + K.day(v.at), wide: true, body: body, actions: '<button type="button" class="btn go" data-kclose>Close</button>' });
    dlg.el.id = 'hrobdlg';
    return dlg;
  }

  // ---- cards
  // Each card's explanation, by card id.
  var CARD_INFO = { 'hc-crawls': 'hiCrawls', 'hc-gsc': 'hiGsc', 'hc-ga4': 'hiGa4', 'hc-cwv': 'hiCwv', 'hc-rob': 'hiRobots', 'hc-map': 'hiSitemaps', 'hc-chg': 'hiChanges' };
  function card(id, title, why, body, actions) {
    return K.card({ id: id, title: title, info: CARD_INFO[id], why: why, body: body, actions: actions });
  }
  function connected(d, svc, archive) {
    if (archive && archive.connected) return true;
    var conn = d.conn || {};
    return !!(conn.google && conn.google.connected && ((conn.sites || {})[d.host] || {})[svc]);
  }
  function activeSchedule(d, host, kind) { return (d.schedules || []).filter(function (s) { return bare(s.host) === host && s.kind === kind && s.on !== false; })[0] || null; }
  function monthsCard(host, d, o) {
    var months = ((o.archive && o.archive.months) || []).slice().sort(function (a, b) { return String(a.month) < String(b.month) ? -1 : 1; });
    var on = connected(d, o.svc, o.archive);
    var chg = function (i, k) {
      var m = months[i], b = months[i - 1];
      return i > 0 && m.complete && b.complete && P() ? P().chg(m[k], b[k], 'up', nf(b[k]) + ' in ' + monthName(b.month)) + ' ' : '';
    };
    var rows = months.map(function (m, i) { return { m: m, i: i }; }).reverse();
    // A Search Console month opens the Search Console screen; Analytics months open nothing.
    var rowAttrs = o.svc === 'gsc' ? function () { return { class: 'krowlink', role: 'button', tabindex: '0', 'data-hgsc': '1', title: 'Open Google Search Console' }; } : null;
    var body = months.length ? K.table({ id: o.id, rows: rows, count: ['month archived', 'months archived'], file: 'vekra-' + host + '-' + o.file, sort: { k: 'month', dir: -1 }, attrs: rowAttrs,
      cols: [{ k: 'month', l: 'Month', info: o.svc + 'Month', v: function (r) { return r.m.month; }, h: function (r) { return esc(monthName(r.m.month)); }, csv: function (r) { return r.m.month; } }]
        .concat(o.cols.map(function (c) { return { k: c[0], l: c[1], n: true, info: c[4], v: function (r) { return Number(r.m[c[0]]) || 0; }, h: function (r) { return (c[2] ? chg(r.i, c[0]) : '') + (c[3] ? '<b>' + nf(r.m[c[0]]) + '</b>' : nf(r.m[c[0]])); } }; }))
        .concat([{ k: 'status', l: 'Status', info: 'gscMonState', v: function (r) { return r.m.complete ? 'Complete' : 'Partial'; }, h: function (r) { return K.tag(r.m.complete ? 'Complete' : 'Partial', r.m.complete ? 'ok' : o.partial); } }]) })
      : K.empty({ title: 'No Months Archived Yet', text: on ? 'Archive Now keeps every month from ' + o.back + ' months back.' : 'Connect Google and choose the ' + o.name + ' property of ' + host + '.' });
    var acts = on ? '<button type="button" class="btn" data-harch="' + o.kind + '">Archive Now</button> <button type="button" class="btn" data-hsched="' + o.kind + '">' + (activeSchedule(d, host, o.kind) ? 'Edit Archive Schedule…' : 'Schedule Archive…') + '</button>'
      : '<button type="button" class="btn" data-hconnect>Connect…</button>';
    return card(o.card, o.name, o.why, body, acts);
  }
  function cwvCard(host, d) {
    var cwv = d.cwv || {};
    var snaps = (cwv.snapshots || []).slice().sort(function (a, b) { return Number(b.at) - Number(a.at); });
    var origin = function (s) { return ((s.rows || []).filter(function (r) { return r.kind === 'origin' && r.form === 'PHONE'; })[0] || {}).metrics || {}; };
    var cell = function (k) {
      return function (s) {
        var v = origin(s)[k], g = P() ? P().grade(k, v) : null, m = P() ? P().CWV.filter(function (x) { return x.k === k; })[0] : null;
        return v === undefined || v === null ? '<span class="kmuted" title="Too few Chrome users for this metric">No Data</span>' : '<span class="cwvg ' + (g ? g.cls : '') + '">' + esc(m ? m.fmt(v) : v) + '</span>';
      };
    };
    var body = snaps.length ? K.table({ id: 'hist-cwv', rows: snaps, count: ['snapshot', 'snapshots'], file: 'vekra-' + host + '-core-web-vitals', sort: { k: 'at', dir: -1 },
      cols: [{ k: 'at', l: 'Date', v: function (s) { return Number(s.at); }, h: function (s) { return esc(K.dt(s.at)); } },
        { k: 'lcp', l: 'LCP', nosort: true, h: cell('largest_contentful_paint') }, { k: 'inp', l: 'INP', nosort: true, h: cell('interaction_to_next_paint') },
        { k: 'cls', l: 'CLS', nosort: true, h: cell('cumulative_layout_shift') },
        { k: 'urls', l: 'URLs', n: true, v: function (s) { return phoneUrls(s).length; } }],
      attrs: function (s) { return { 'data-hsnapshot': String((cwv.snapshots || []).indexOf(s)), role: 'button', tabindex: '0', title: 'Open the snapshot, URL by URL' }; } })
      : K.empty({ title: 'No Snapshots Yet', text: cwv.key ? 'Run Snapshot reads the Chrome UX Report and stores the result.' : 'Add a Chrome UX Report key to store snapshots.' });
    var acts = cwv.key ? '<button type="button" class="btn" data-hsnap>Run Snapshot</button> <button type="button" class="btn" data-hsched="cwv">' + (activeSchedule(d, host, 'cwv') ? 'Edit Snapshot Schedule…' : 'Schedule Snapshot…') + '</button>'
      : '<button type="button" class="btn" data-hconnect>Connect…</button>';
    return card('hc-cwv', 'Core Web Vitals', 'The Chrome UX Report shows the last 28 days only. Each snapshot stores the origin, the most linked URL of each page group and the 10 most linked URLs. Mobile field data below.', body, acts);
  }
  function phoneUrls(s) { return (s.rows || []).filter(function (r) { return r.kind === 'url' && (!r.form || r.form === 'PHONE'); }); }
  // One snapshot, URL by URL: the origin first, then each URL read for phones with its page group.
  function snapshotDialog(s) {
    var V = P(), CWV = V ? V.CWV : [];
    var val = function (k, ms) {
      var v = (ms || {})[k], g = V ? V.grade(k, v) : null, m = CWV.filter(function (x) { return x.k === k; })[0];
      return v === undefined || v === null ? '<td><span class="kmuted">No Data</span></td>' : '<td><span class="cwvg ' + (g ? g.cls : '') + '">' + esc(m ? m.fmt(v) : v) + '</span></td>';
    };
    var vals = function (r) {
      var ms = r.metrics || {};
      if (!CWV.some(function (m) { return ms[m.k] !== undefined && ms[m.k] !== null; })) {
        return '<td colspan="3" class="kmuted">' + esc(!r.state || r.state === 'no data' || r.state === 'ok' ? 'Too Few Chrome Users on This URL' : r.state) + '</td>';
      }
      return CWV.map(function (m) { return val(m.k, ms); }).join('');
    };
    var origin = (s.rows || []).filter(function (r) { return r.kind === 'origin' && r.form === 'PHONE'; })[0] || { metrics: {} };
    var fam = function (g) { return g ? (typeof window.fam === 'function' ? window.fam(g, 0) || g : g) : ''; };
    var body = '<p>Mobile field data, the 75th percentile of 28 days of Chrome visits. Green: good, orange: needs improvement, red: poor, by Google\'s thresholds.</p>' +
      '<div class="ktscroll"><table class="ktbl hsnap"><thead><tr><th>URL</th><th>Page Group</th><th>LCP</th><th>INP</th><th>CLS</th></tr></thead><tbody>' +
      '<tr><td>Origin (the whole site)</td><td></td>' + vals(origin) + '</tr>' +
      phoneUrls(s).map(function (r) { return '<tr><td>' + K.urlCell(r.key) + '</td><td>' + esc(fam(r.template)) + '</td>' + vals(r) + '</tr>'; }).join('') + '</tbody></table></div>';
    var dlg = K.dialog({ title: 'Core Web Vitals Snapshot of ' + K.dt(s.at), wide: true, body: body, actions: '<button type="button" class="btn go" data-kclose>Close</button>' });
    dlg.el.id = 'hsnapdlg';
    dlg.el.addEventListener('click', function (ev) {
      var a = ev.target.closest && ev.target.closest('[data-kurl]');
      if (!a) return;
      ev.preventDefault(); ev.stopPropagation();
      var u = a.getAttribute('data-kurl');
      dlg.close();
      if (K.mod('VekraShell')) VekraShell.go('urls', { urlset: 'internal', sel: { kind: 'url', key: u, row: (App.byUrl || {})[u] || { url: u } } });
    }, true);
    return dlg;
  }
  // A card's wide table shows a shadow on each side where more than 4 px are hidden.
  function shadows(st) {
    Array.prototype.forEach.call(st.querySelectorAll('.hist .ktscroll'), function (b) {
      var set = function () {
        b.classList.toggle('hcut-l', b.scrollLeft > 4);
        b.classList.toggle('hcut-r', b.scrollWidth - b.clientWidth - b.scrollLeft > 4);
      };
      set();
      if (!b._hcut) { b._hcut = 1; b.addEventListener('scroll', set, { passive: true }); }
    });
  }
  var resizing = false;
  function watchResize() {
    if (resizing || typeof window === 'undefined' || !window.addEventListener) return;
    resizing = true;
    window.addEventListener('resize', function () { var st = document.getElementById('studio'); if (st && App.section === 'history') shadows(st); });
  }
  function busyCard(id, title, host) { return card(id, title, '', K.busy('Comparing the stored crawls of ' + host)); }
  function robotsCard(host, h) {
    var list = h.robots.map(function (v, i) { return { v: v, i: i }; });
    var body = list.length ? K.table({ id: 'hist-rob', rows: list.slice().reverse(), count: ['version', 'versions'], file: 'vekra-' + host + '-robots-versions', sort: { k: 'at', dir: -1 },
      attrs: function (r) { return { class: 'krowlink', role: 'button', tabindex: '0', 'data-hrob': r.i }; },
      cols: [{ k: 'at', l: 'First Seen', info: 'robFirst', v: function (r) { return Number(r.v.at); }, h: function (r) { return esc(K.dt(r.v.at)); } },
        { k: 'last', l: 'Last Seen', info: 'robLast', v: function (r) { return Number(r.v.last); }, h: function (r) { return esc(K.dt(r.v.last)); } },
        { k: 'crawls', l: 'Crawls', n: true, info: 'robCrawls', v: function (r) { return Number(r.v.crawls) || 0; } },
        { k: 'status', l: 'Status Code', info: 'robStatus', v: function (r) { return /^\d+$/.test(String(r.v.status)) ? Number(r.v.status) : String(r.v.status || ''); },
          h: function (r) { return /^\d+$/.test(String(r.v.status)) ? K.code(r.v.status) : '<span class="kmuted" title="' + esc(r.v.status) + '">No Response</span>'; } },
        { k: 'lines', l: 'Lines', n: true, info: 'robLines', v: function (r) { return linesOf(r.v.text).length; }, h: function (r) {
          var n = linesOf(r.v.text).length, b = r.i > 0 ? linesOf(h.robots[r.i - 1].text).length : null;
          var mark = b === null || !P() ? '' : P().chg(n, b, '', 'Lines in the version before') + ' ';
          return mark + nf(n);
        } }] })
      : K.empty({ title: 'No robots.txt Versions Yet', text: 'Each crawl stores the file it read.' });
    return card('hc-rob', 'robots.txt Versions', 'Every version a crawl of this property read. A new row means the file changed.', body);
  }
  function sitemapsCard(host, h) {
    var list = (h.sitemaps || []).slice().sort(function (a, b) { return Number(a.at) - Number(b.at); });
    var read = function (s) { return !s.not_read; };
    var before = function (i) { for (var j = i - 1; j >= 0; j--) if (read(list[j])) return list[j]; return null; };
    var notRead = function (s) { return '<span class="kmuted" title="' + esc(s.not_read) + '">Not Read</span>'; };
    var rows = list.map(function (s, i) { return { s: s, i: i }; }).reverse();
    var body = list.length ? K.table({ id: 'hist-map', rows: rows, count: ['crawl', 'crawls'], file: 'vekra-' + host + '-sitemaps', sort: { k: 'at', dir: -1 },
      cols: [{ k: 'at', l: 'Crawl', info: 'smCrawl', v: function (r) { return Number(r.s.at); }, h: function (r) { return esc(K.dt(r.s.at)); } },
        { k: 'files', l: 'Files', n: true, info: 'smFiles', v: function (r) { return read(r.s) ? Number(r.s.files) || 0 : null; }, h: function (r) { return read(r.s) ? nf(r.s.files) : notRead(r.s); } },
        { k: 'urls', l: 'URLs Listed', n: true, info: 'smUrls', v: function (r) { return read(r.s) ? Number(r.s.urls) || 0 : null; }, h: function (r) {
          if (!read(r.s)) return notRead(r.s);
          var b = before(r.i);
          return (b && P() ? P().chg(r.s.urls, b.urls, '', nf(b.urls) + ' listed at the crawl of ' + K.dt(b.at)) + ' ' : '') + '<b>' + nf(r.s.urls) + '</b>';
        } },
        { k: 'failed', l: 'Failed Files', n: true, info: 'smFailed', v: function (r) { return read(r.s) ? Number(r.s.failed) || 0 : null; }, h: function (r) {
          return read(r.s) ? '<span class="' + (Number(r.s.failed) > 0 ? 'hbad' : 'hok') + '">' + nf(r.s.failed) + '</span>' : notRead(r.s);
        } }] })
      : K.empty({ title: 'No Sitemaps Stored Yet', text: 'Each crawl stores the sitemaps it read.' });
    return card('hc-map', 'XML Sitemaps', 'What each crawl found in the sitemaps, so a dropped file or a sudden change in URLs shows.', body);
  }
  function valueCell(f, v, was) {
    var empty = v === undefined || v === null || String(v) === '';
    if (empty) return '<span class="kmuted' + (was !== undefined && !(was === null || String(was) === '') ? ' chg worse' : '') + '">Empty</span>';
    if (f === 'status') return /^\d+$/.test(String(v)) ? K.code(v) : '<span class="kmuted">' + esc(v) + '</span>';
    return '<span title="' + esc(v) + '">' + esc(v) + '</span>';
  }
  function changesCard(host, h) {
    var pairs = h.pairs || [];
    var why = pairs.length ? 'Status code, title, meta description, H1, canonical and meta robots, URL by URL. ' + (pairs.length + 1) + ' crawls compared; only URLs two consecutive crawls share.'
      : 'Status code, title, meta description, H1, canonical and meta robots, URL by URL. Needs two stored crawls.';
    var all = h.changes || [];
    var counts = {};
    all.forEach(function (c) { counts[c.field] = (counts[c.field] || 0) + 1; });
    var chips = '<div class="hchips">' + K.chip('All', Number(h.changes_total) || all.length, field === 'all', { 'data-hfield': 'all' }) +
      FIELDS.filter(function (f) { return counts[f[0]]; }).map(function (f) { return K.chip(f[1], counts[f[0]], field === f[0], { 'data-hfield': f[0] }); }).join('') + '</div>';
    var rows = all.filter(function (c) { return field === 'all' || c.field === field; }).slice().sort(function (a, b) { return Number(b.at) - Number(a.at); }).slice(0, ROWS_MAX);
    var label = {}; FIELDS.forEach(function (f) { label[f[0]] = f[1]; });
    var lastPair = pairs[pairs.length - 1];
    var body = all.length ? chips + K.table({ id: 'hist-chg', rows: rows, count: ['change', 'changes'], file: 'vekra-' + host + '-changes', sort: { k: 'at', dir: -1 },
      cols: [{ k: 'at', l: 'Crawl', w: 110, info: 'chCrawl', v: function (c) { return Number(c.at); }, h: function (c) { return esc(K.day(c.at)); }, csv: function (c) { return K.dt(c.at); } },
        { k: 'url', l: 'URL', w: 300, info: 'chUrl', v: function (c) { return c.url; }, h: function (c) { return K.urlCell(c.url); } },
        { k: 'field', l: 'Field', w: 150, info: 'chField', v: function (c) { return label[c.field] || c.field; } },
        { k: 'before', l: 'Before', nosort: true, info: 'chBefore', h: function (c) { return valueCell(c.field, c.before); } },
        { k: 'after', l: 'After', nosort: true, info: 'chAfter', h: function (c) { return valueCell(c.field, c.after, c.before); } }] })
      : lastPair ? K.empty({ title: 'No Changes', text: 'Nothing changed on the ' + nf(lastPair.shared) + plural(lastPair.shared, ' URL', ' URLs') + ' shared by the two latest crawls.' })
        : K.empty({ title: 'No Changes Yet', text: 'Changes show once two crawls of this property are stored.' });
    return card('hc-chg', 'Changes Across Crawls', why, body);
  }

  // ---- the screen
  function draw() {
    var st = document.getElementById('studio');
    if (!st) return;
    var host = hostOf();
    st.className = 'one';
    st.hidden = false;
    var head = K.head({ title: 'Historical Data', purpose: 'Stored on this computer for ' + host + ' after the sources\' retention ends, for as long as you keep it.' });
    var run = App.run;
    var p = readProps(host);
    if (!p.data) {
      st.innerHTML = '<div class="hist">' + head + K.busy('Reading Core Web Vitals snapshots, Google Search Console and Google Analytics months and schedules from this computer') + '</div>';
      p.then(function () { if (App.section === 'history' && App.run === run) draw(); });
      return;
    }
    var d = p.data;
    d.host = host;
    var hp = changes(host);
    var h = hp.data ? hp.data : null;
    if (!h) hp.then(function () { if (App.section === 'history' && App.run === run) draw(); });
    var crawls = crawlsOf(host);
    var oldest = crawls[crawls.length - 1];
    var gm = ((d.gsc && d.gsc.months) || []).length, sn = ((d.cwv && d.cwv.snapshots) || []).length;
    var html = '<div class="hist">' + head + K.strip([
      { l: plural(crawls.length, 'Stored Crawl', 'Stored Crawls'), v: crawls.length, go: 'hc:hc-crawls', info: 'hiCrawls' },
      oldest ? { l: 'Oldest Crawl', v: K.dayY ? K.dayY(oldest.started_at) : K.day(oldest.started_at), go: 'hc:hc-crawls', info: 'hiOldest' } : null,
      { l: 'Google Search Console ' + plural(gm, 'Month', 'Months') + ' Archived', v: gm, go: 'hc:hc-gsc', info: 'hiGsc' },
      { l: 'Core Web Vitals ' + plural(sn, 'Snapshot', 'Snapshots'), v: sn, go: 'hc:hc-cwv', info: 'hiCwv' },
      h ? { l: 'robots.txt ' + plural(h.robots.length, 'Version', 'Versions'), v: h.robots.length, go: 'hc:hc-rob', info: 'hiRobots' } : null,
      h ? { l: plural(Number(h.changes_total) || 0, 'Change', 'Changes') + ' Across Crawls', v: Number(h.changes_total) || 0, go: 'hc:hc-chg', info: 'hiChanges' } : null]);
    var V = P();
    html += card('hc-crawls', 'Crawls', 'Open Tickets: the work list of each crawl, one ticket per check and page group that still has flags.',
      '<div id="h-crawltbl">' + (V ? V.pickBar(crawls) + K.table({ id: 'hist-crawls', rows: crawls, cols: V.crawlCols(crawls[0], V.htmlCol, V.tixCol, crawls), count: ['stored crawl', 'stored crawls'],
        file: 'vekra-' + host + '-crawls', sort: { k: 'date', dir: -1 }, attrs: function (c) { return { 'data-prow': c.run, class: c.run === App.run ? 'kcur' : '' }; } }) : '') + '</div>');
    html += h ? changesCard(host, h) : busyCard('hc-chg', 'Changes Across Crawls', host);
    html += '<div class="hgrid">' +
      monthsCard(host, d, { card: 'hc-gsc', id: 'hist-gsc', name: 'Google Search Console', svc: 'gsc', kind: 'gsc', archive: d.gsc, back: 16, file: 'search-console', partial: 'warn',
        why: 'Google deletes Google Search Console data after 16 months. Each archived month keeps its URLs, its queries per URL and its daily totals here.',
        cols: [['pages', 'URLs', false, false, 'gscMonUrls'], ['clicks', 'Clicks', true, true, 'gscMonClicks'], ['impressions', 'Impressions', true, false, 'gscMonImpr'], ['queries', 'Queries', false, false, 'gscMonQueries']] }) +
      monthsCard(host, d, { card: 'hc-ga4', id: 'hist-ga4', name: 'Google Analytics', svc: 'ga4', kind: 'ga4', archive: d.ga4, back: 14, file: 'google-analytics', partial: '',
        why: 'Google keeps Google Analytics 4 event data 2 or 14 months. Each archived month keeps its days, its organic landing pages, its channels, sources and countries here.',
        cols: [['sessions', 'Sessions', true, true, 'ga4MonSessions'], ['organic', 'Organic', true, false, 'ga4MonOrganic'], ['key_events', 'Key Events', false, false, 'ga4MonKey'], ['pages', 'Landing Pages', false, false, 'ga4MonPages']] }) +
      cwvCard(host, d) + (h ? robotsCard(host, h) : busyCard('hc-rob', 'robots.txt Versions', host)) + (h ? sitemapsCard(host, h) : busyCard('hc-map', 'XML Sitemaps', host)) + '</div></div>';
    st.innerHTML = html;
    wire(st, host, d, h, crawls);
    K.wire(st);
    shadows(st);
    watchResize();
    if (scrollTo) flash(scrollTo);
  }
  function flash(id) {
    var el = document.querySelector('#studio [data-card="' + id + '"]');
    if (!el || el.querySelector('.kbusy')) return;
    scrollTo = '';
    if (el.classList.contains('folded')) { el.classList.remove('folded'); K.lsDel('vekra-card-' + id); }
    if (el.scrollIntoView) el.scrollIntoView({ behavior: 'smooth', block: 'start' });
    el.classList.add('pflash');
    setTimeout(function () { el.classList.remove('pflash'); }, 1600);
  }
  function open(cardId) {
    scrollTo = cardId || '';
    if (App.section !== 'history' && K.mod('VekraShell')) VekraShell.go('history'); else draw();
  }
  var shown = null;
  function act(btn, busy, call, done) {
    var label = btn.textContent;
    btn.disabled = true; btn.textContent = busy;
    call().then(function (a) {
      if (a && a.error) throw new Error(a.error);
      forget(); if (P() && P().forget) P().forget();
      K.toast(done, 4000);
      if (App.section === 'history') draw();
    }).catch(function (err) { K.toast(last(err), 6000, null, 'bad'); btn.disabled = false; btn.textContent = label; });
  }
  function wire(st, host, d, h, crawls) {
    shown = { host: host, d: d, h: h };
    var tbl = st.querySelector('#h-crawltbl');
    if (tbl && P()) P().wireCrawlRows(tbl, crawls, host, function () { forget(); if (App.section === 'history') draw(); });
    if (st._hw) return;
    st._hw = 1;
    st.addEventListener('click', function (ev) {
      if (App.section !== 'history' || !shown) return;
      var host = shown.host, d = shown.d, h = shown.h;
      var b = ev.target.closest && ev.target.closest('[data-hfield],[data-hrob],[data-hgsc],[data-harch],[data-hsnap],[data-hsnapshot],[data-hsched],[data-hconnect],[data-go^="hc:"]');
      if (!b || !st.contains(b)) return;
      ev.preventDefault(); ev.stopPropagation();
      if (b.hasAttribute('data-hfield')) { field = b.getAttribute('data-hfield'); draw(); }
      else if (b.hasAttribute('data-hgsc')) { if (K.mod('VekraShell')) VekraShell.go('searchconsole'); }
      else if (b.hasAttribute('data-hsnapshot')) { var sn = ((d.cwv && d.cwv.snapshots) || [])[Number(b.getAttribute('data-hsnapshot'))]; if (sn) snapshotDialog(sn); }
      else if (b.hasAttribute('data-hrob') && h) { var i = Number(b.getAttribute('data-hrob')); robotsDialog(h.robots[i], i > 0 ? h.robots[i - 1] : null); }
      else if (b.hasAttribute('data-harch')) {
        var k = b.getAttribute('data-harch');
        act(b, k === 'gsc' ? 'Archiving Google Search Console…' : 'Archiving Google Analytics…', function () { return engine.store(k === 'gsc' ? 'gscarchive' : 'ga4archive', 'pull', host, ''); },
          k === 'gsc' ? 'Google Search Console Archived' : 'Google Analytics Archived');
      } else if (b.hasAttribute('data-hsnap')) act(b, 'Reading the Chrome UX Report…', function () { return engine.store('cwv', 'check', host, ''); }, 'Core Web Vitals Snapshot Saved');
      else if (b.hasAttribute('data-hsched')) {
        var kind = b.getAttribute('data-hsched');
        var have = activeSchedule(d, host, kind);
        if (K.mod('VekraSchedule') && VekraSchedule.open) VekraSchedule.open(Object.assign({ host: host }, have || (kind === 'cwv' ? { every: 'weekly', day: 0, time: '06:00', notify: true, kind: 'cwv' } : { every: 'monthly', day: 3, time: '06:00', notify: true, kind: kind })));
      } else if (b.hasAttribute('data-hconnect')) {
        if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Historical Data', host: host, done: function () { forget(); open(''); } });
      } else flash(b.getAttribute('data-go').slice(3));
    }, true);
    st.addEventListener('keydown', function (ev) {
      if (App.section !== 'history' || (ev.key !== 'Enter' && ev.key !== ' ')) return;
      var r = ev.target.closest && ev.target.closest('[data-hsnapshot],[data-hrob],[data-hgsc]');
      if (r) { ev.preventDefault(); r.click(); }
    });
  }

  // Each second while a crawl runs in this window (the live tick calls it): the live counts of the crawl
  // table follow their records.
  function tick() { var tbl = App.section === 'history' ? document.getElementById('h-crawltbl') : null; if (tbl) K.followUrls(tbl); }
  return { draw: draw, tick: tick, changes: changes, forget: forget, open: open, lineDiff: lineDiff, FIELDS: FIELDS, snapshotDialog: snapshotDialog };
})();
K.provide('VekraHistory', VekraHistory);
