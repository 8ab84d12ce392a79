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
  function cnt(n, one, many) { return K.count(n, one, many); }
  function plural(n, one, many) { return Number(n) === 1 ? one : many; }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function last(err) { return lastLine(err); }
  function pages(d) { return (d && d.pages) || []; }
  function isHtmlPage(p) { return Number(p.status) === 200 && /text\/html/i.test(String(p.content_type || '')); }
  // The HTML pages of a crawl data object, found once for all the blocks that read them.
  var htmlOf = typeof WeakMap === 'function' ? new WeakMap() : null;
  function htmlPages(d) {
    var list = pages(d);
    if (!htmlOf || !list.length) return list.filter(isHtmlPage);
    var c = htmlOf.get(list);
    if (!c) { c = list.filter(isHtmlPage); htmlOf.set(list, c); }
    return c;
  }
  // The n items with the largest numeric key, largest first, without sorting the whole list.
  function topN(list, key, n) {
    var top = [];
    list.forEach(function (x) {
      var v = Number(x[key]) || 0;
      if (top.length === n && v <= top[n - 1].v) return;
      var lo = 0, hi = top.length;
      while (lo < hi) { var mid = (lo + hi) >> 1; if (top[mid].v >= v) lo = mid + 1; else hi = mid; }
      top.splice(lo, 0, { v: v, x: x });
      if (top.length > n) top.pop();
    });
    return top.map(function (t) { return t.x; });
  }
  function finite(v) { return v !== null && v !== undefined && v !== '' && isFinite(Number(v)); }
  // The checks ran on a crawl when it has tickets or findings (or checks that ran and found nothing).
  function ran(d) { return !!(((d && d.tickets) || []).length || ((d && d.findings) || []).length) || (typeof checksRan === 'function' && checksRan(d)); }
  function famName(g) { return g ? (typeof fam === 'function' ? fam(g, 0) || g : g) : ''; }
  function urlsOf(t) { return Array.isArray(t.urls) ? t.urls.length : Number(t.urls) || 0; }
  // The open tickets by the page's one rule (Must Fix first, then the most URLs).
  function openTix(d) { return typeof openTickets === 'function' ? openTickets(d) : ((d && d.tickets) || []).filter(function (t) { return t.state === 'open'; }); }
  function sayTicket(t) { return K.mod('VekraViews') && VekraViews.sentence ? VekraViews.sentence(t) : String(t.summary || t.check_id || ''); }
  function chk(id) { return id ? K.checkLink(id, { inline: true }) : ''; }
  function G() { return K.mod('VekraGoogleData'); }
  function P() { return K.mod('VekraProperty'); }
  function mark(now, before, tip) { var p = P(); return p && p.chg ? p.chg(now, before, 'up', tip) : ''; }
  function empty(what, how, label, sec) { return { empty: { what: what, how: how, path: [label, sec] } }; }
  var CONNECT = ['Connections', 'settings:Connections'];
  function toConnect(what, how) { return empty(what, how, CONNECT[0], CONNECT[1]); }
  function host() { var m = crawlMeta(); return bare(m ? m.host : ''); }
  function goAttr(go) { return go ? ' data-go="' + esc(go) + '" role="button" tabindex="0"' : ''; }
  function dlink(label, sec) { return '<a href="#" data-dgo="' + esc(sec) + '">' + esc(label) + '</a>'; }
  function note(h) { return '<p class="dnote">' + h + '</p>'; }
  function one(v) { return Number(v).toLocaleString('en-US', { minimumFractionDigits: 1, maximumFractionDigits: 1 }); }
  function pct(n, of) { return of ? Math.round(n * 100 / of) : 0; }

  // ---- drawing functions of the blocks
  // A number tile: the value, an optional change mark and a label; with a go key it is a button.
  function tile(v, label, o) {
    o = o || {};
    return '<div class="dnum' + (o.tone ? ' ' + o.tone : '') + '"' + goAttr(o.go) + (o.tip ? ' title="' + esc(o.tip) + '"' : '') + '><b>' + esc(typeof v === 'number' ? nf(v) : v) + '</b>' +
      (o.mark || '') + '<span>' + esc(label) + '</span>' + (o.sub || '') + '</div>';
  }
  function tiles(list) { var n = Math.max(2, Math.min(4, list.length)); return '<div class="dtiles dtiles' + n + '">' + list.join('') + '</div>'; }
  // Bars: {l, v, t (total), tone, go, check}; a bar is the value's share of the largest value, or of its own total.
  function bars(rows, own) {
    var top = Math.max.apply(null, [1].concat(rows.map(function (r) { return Number(r.v) || 0; })));
    return '<div class="dbars">' + rows.map(function (r) {
      var v = Number(r.v) || 0, of = own ? Math.max(1, Number(r.t) || 0) : top;
      var w = Math.max(0, Math.min(100, Math.round(v / of * 100)));
      return '<div class="db-r"' + goAttr(r.go) + '><span title="' + esc(r.l) + '">' + esc(r.l) + chk(r.check) + '</span><i style="width:' + w + '%"' + (r.tone ? ' class="' + esc(r.tone) + '"' : '') + '></i>' +
        '<b><em' + (v > 0 && r.tone ? ' class="kt-' + esc(r.tone) + '"' : '') + '>' + nf(v) + '</em>' + (r.t !== undefined ? ' / ' + nf(r.t) : '') + '</b></div>';
    }).join('') + '</div>';
  }
  // The explanation of each block table's columns, by block and column label.
  var COLINFO = {
    checks: { 'ID': 'dbcId', 'Check': 'dbcTitle', 'Flags': 'dbcFlags', 'URLs Checked': 'dbcJudged', 'URLs Not Checkable': 'dbcNot' },
    changes: { 'URL': 'dbUrl', 'What Changed': 'dbWhatChanged' },
    largest: { 'URL': 'dbUrl', 'Size (Bytes)': 'dbSize' },
    'top-linked': { 'URL': 'dbUrl' },
    'cwv-groups': { 'Page Group': 'dbcPageGroup', 'URL': 'dbUrl', 'LCP': 'cwvLcp', 'INP': 'cwvInp', 'CLS': 'cwvCls' },
    'gsc-queries': { 'Search': 'dbqSearch', 'Clicks': 'dbqClicks', 'Impressions': 'dbqImpr', 'Position': 'dbqPos' },
    keywords: { 'Search': 'dbqSearch', 'Position (7 Days)': 'dbkPos', 'Change': 'dbkChange', 'Position (90 Days)': 'dbkTrend' },
    algo: { 'Update or Incident': 'dbAlgoName', 'Kind': 'dbAlgoKind', 'Began': 'dbAlgoBegan', 'Ended': 'dbAlgoEnded', 'Clicks Before': 'dbAlgoBefore', 'Clicks After': 'dbAlgoAfter', 'Change': 'dbAlgoChange' },
    clarity: { 'URL': 'dbUrl', 'Visits': 'dbclVisits', 'Friction': 'dbclFriction', 'Scroll Depth': 'dbclScroll' },
    'clarity-ai': { 'URL': 'dbUrl', 'Citations': 'dbclCited' },
    competitors: { 'Domain': 'dbmDomain', 'Searches Ranked': 'dbmRanked', 'Top 10': 'dbmTop10', 'Estimated Visits per Month': 'dbmEtv', 'Referring Domains': 'dbmRd' },
    'mk-serp': { 'Search': 'dbqSearch', 'Position': 'dbmPos', 'Best Competitor': 'dbmBest', 'AI Overview': 'dbmAio' },
    'mk-gaps': { 'Search': 'dbqSearch', 'Volume': 'dbmVol', 'Competitors': 'dbmGapComp' },
    'mk-links': { 'Domain': 'dbmDomain', 'Referring Domains': 'dbmRd', 'Backlinks': 'dbmBl' },
    program: { 'Item': 'dbPgItem', 'Owner': 'dbPgOwner', 'Status': 'dbPgStatus', 'Flags on the Latest Crawl': 'dbPgFlags' },
  };
  // A block table: the kit's small table with its id and CSV file, 10 rows a page the first time.
  function btable(name, cols, rows, o) {
    var id = 'dash-' + name, infos = COLINFO[name] || {};
    cols.forEach(function (c) { if (!c.info && infos[c.l]) c.info = infos[c.l]; });
    if (K.ls('vekra-kper:' + id) === null) K.lsSet('vekra-kper:' + id, '10');
    rows.forEach(function (r, i) { r.__o = i; });
    return K.table(Object.assign({ id: id, file: 'vekra-dashboard-' + name, rows: rows, cols: cols, sort: { k: '__o', dir: 1 } }, o || {}));
  }
  function numCol(k, l, o) { return Object.assign({ k: k, l: l, n: true, cls: 'dbold' }, o || {}); }
  function urlCol(l) { return { k: 'url', l: l || 'URL', h: function (r) { return K.urlCell(r.url); } }; }
  // Dates as seconds or as YYYY-MM-DD texts (read at noon local time).
  function dateOf(t) {
    if (typeof t === 'string' && /^\d{4}-\d\d-\d\d$/.test(t)) { var p = t.split('-'); return new Date(Number(p[0]), Number(p[1]) - 1, Number(p[2]), 12); }
    return K.toDate(t);
  }
  // A line chart of {d, v} points with gaps (v null); marks: [good, poor...]; bands: [{a, b, tone, tip}] by point index.
  function line(pts, o) {
    o = o || {};
    var vals = pts.filter(function (p) { return finite(p.v); });
    if (vals.length < 2) return '<p class="dnone">' + esc(o.none || 'Not enough points for a trend yet.') + '</p>';
    var W = 600, H = o.h || 90, n = pts.length;
    var vs = vals.map(function (p) { return Number(p.v); }), marks = (o.marks || []).filter(finite).map(Number);
    var lo = o.flip ? Math.min.apply(null, vs) : 0;
    var hi = Math.max.apply(null, vs.concat(marks));
    if (!o.flip) hi *= 1.08;
    if (hi <= lo) hi = lo + 1;
    var x = function (i) { return n > 1 ? i / (n - 1) * W : 0; };
    var y = function (v) { var f = (v - lo) / (hi - lo); return o.flip ? f * H : H - f * H; };
    var h = '<svg class="dline" viewBox="0 0 ' + W + ' ' + H + '" preserveAspectRatio="none" width="100%" height="' + H + '" role="img">';
    (o.bands || []).forEach(function (b) {
      var a = x(b.a), w = Math.max(3, x(b.b) - a);
      h += '<rect x="' + a.toFixed(1) + '" y="0" width="' + w.toFixed(1) + '" height="' + H + '" class="dband' + (b.tone ? ' ' + esc(b.tone) : '') + '" opacity="0.22"><title>' + esc(b.tip || '') + '</title></rect>';
    });
    marks.forEach(function (m, i) {
      if (m < lo || m > hi) return;
      var yy = y(m).toFixed(1);
      h += '<line x1="0" x2="' + W + '" y1="' + yy + '" y2="' + yy + '" class="dmk ' + (i === 0 ? 'good' : 'poor') + '" stroke-dasharray="4 4" vector-effect="non-scaling-stroke"></line>';
    });
    var d = '', open = false;
    pts.forEach(function (p, i) {
      if (!finite(p.v)) { open = false; return; }
      d += (open ? 'L' : 'M') + x(i).toFixed(1) + ' ' + y(Number(p.v)).toFixed(1) + ' ';
      open = true;
    });
    h += '<path d="' + d.trim() + '" fill="none" stroke="var(--pc, var(--accent))" stroke-width="2" vector-effect="non-scaling-stroke"></path></svg>';
    var first = dateOf(pts[0].d), lastD = dateOf(pts[n - 1].d);
    return '<div class="dchart">' + h + '<div class="dchart-d"><span>' + esc(first ? K.day(first) : '') + '</span><span>' + esc(lastD ? K.day(lastD) : '') + '</span></div></div>';
  }
  // The position grade: 3 or better green, 10 or better orange, else red.
  function posGrade(p, digits) {
    if (!finite(p)) return '<span class="knone">Not Ranked</span>';
    var v = Number(p), cls = v <= 3 ? 'good' : v <= 10 ? 'warn' : 'bad';
    return '<span class="kt-' + cls + '">' + esc(digits ? one(v) : String(Math.round(v))) + '</span>';
  }
  // Lead and trail of a competitor column: in a column of two values or more not all equal.
  function leadTrail(rows, key, lowBest) {
    var vs = rows.map(function (r) { return r[key]; }).filter(finite).map(Number);
    if (vs.length < 2 || Math.min.apply(null, vs) === Math.max.apply(null, vs)) return function () { return ''; };
    var best = lowBest ? Math.min.apply(null, vs) : Math.max.apply(null, vs), worst = lowBest ? Math.max.apply(null, vs) : Math.min.apply(null, vs);
    return function (r) { var v = Number(r[key]); return !finite(r[key]) ? '' : v === best ? 'lead' : v === worst ? 'trail' : ''; };
  }
  var LEAD_KEY = '<p class="dnote dkey"><i class="dsq lead"></i> Leads the column <i class="dsq trail"></i> Trails the column</p>';
  function ltCol(rows, k, l, fmt) {
    var lt = leadTrail(rows, k);
    return { k: k, l: l, n: true, h: function (r) { var c = lt(r); var t = fmt ? fmt(r[k]) : nf(r[k]); return c ? '<span class="d' + c + '">' + esc(t) + '</span>' : esc(t); } };
  }

  // ---- sums over the newest entries of a daily list (entries, newest last)
  // The sum of column col over the last n entries, and over the n before when those exist.
  function windowSums(list, col, n) {
    list = list || [];
    var now = 0, before = 0;
    list.slice(-n).forEach(function (r) { now += Number(r[col]) || 0; });
    if (list.length < 2 * n) return { now: now, before: null };
    list.slice(-2 * n, -n).forEach(function (r) { before += Number(r[col]) || 0; });
    return { now: now, before: before };
  }
  function tile28(list, col, label, go) {
    var w = windowSums(list, col, 28);
    return tile(w.now, label, { go: go, mark: w.before === null ? '' : mark(w.now, w.before, nf(w.before) + ' in the 28 days before') });
  }
  // The impression-weighted mean position of entries [date, clicks, impressions, position]; null without impressions.
  function weightedPos(list) {
    var w = 0, s = 0;
    (list || []).forEach(function (r) { var i = Number(r[2]) || 0; if (i > 0 && finite(r[3])) { w += i; s += i * Number(r[3]); } });
    return w > 0 ? s / w : null;
  }
  function ymd(d) { return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); }
  function addDays(s, n) { var d = dateOf(s); d.setDate(d.getDate() + n); return ymd(d); }
  // Clicks of a 28-day range from the daily list by date: the mean of the present days times 28 when 21 or more are present.
  function rangeClicks(byDate, from, n) {
    var have = 0, sum = 0;
    for (var i = 0; i < n; i++) { var k = addDays(from, i); if (byDate[k] !== undefined) { have++; sum += byDate[k]; } }
    return have >= 21 ? sum / have * 28 : null;
  }
  // The clicks before an update began and after it ended, and the change between them.
  function algoWindows(entry, days) {
    var byDate = {};
    (days || []).forEach(function (r) { byDate[String(r[0])] = Number(r[1]) || 0; });
    var before = rangeClicks(byDate, addDays(entry.begin, -28), 28);
    var after = entry.end ? rangeClicks(byDate, addDays(entry.end, 1), 28) : null;
    return { before: before, after: after, change: before && after !== null ? (after - before) / before : null };
  }

  // ---- data of the blocks
  function countBy(list, key) { var m = {}; (list || []).forEach(function (x) { var k = x[key]; m[k] = (m[k] || 0) + 1; }); return m; }
  // Each check of the crawl with its flags (findings) and severity, most flags first.
  function checkRows(d) {
    var flags = countBy(d.findings, 'check_id'), fails = {};
    (d.findings || []).forEach(function (f) { if (f.severity === 'fail') fails[f.check_id] = 1; });
    (d.tickets || []).forEach(function (t) { if (t.severity === 'fail') fails[t.check_id] = 1; });
    return (d.checks || []).map(function (c) {
      var n = finite(c.findings) ? Number(c.findings) : flags[c.check_id] || 0;
      return { check_id: c.check_id, title: c.title || c.check_id, fix: c.severity ? c.severity === 'fail' : !!fails[c.check_id], flags: n,
        judged: Number(c.pages_judged) || 0, cant: Number(c.not_checkable) || 0 };
    }).sort(function (a, b) { return b.flags - a.flags || (a.check_id < b.check_id ? -1 : 1); });
  }
  function hasGsc(pd) { var c = pd.conn && pd.conn.sites && pd.conn.sites[host()]; return !!((c && c.gsc) || (pd.gsc && pd.gsc.property)); }
  function hasGa4(pd) { var c = pd.conn && pd.conn.sites && pd.conn.sites[host()]; return !!((c && c.ga4) || (pd.ga4 && pd.ga4.property)); }
  var GSC_HOW = 'Connect Google Search Console in';
  function gscMissing(pd, what) {
    if (!hasGsc(pd)) return toConnect(what, GSC_HOW);
    return null;
  }
  function daysChart(list, col, o) {
    return line((list || []).slice(-90).map(function (r) { return { d: r[0], v: Number(r[col]) || 0 }; }), o);
  }
  function mkEmpty(pd, what) {
    if (pd.mk && pd.mk.connected) return empty(what, 'Run a Full Audit, from the head of', 'Property', 'property');
    return toConnect(what, 'Connect DataForSEO, then run a Full Audit. DataForSEO is in');
  }
  function mkFoot(mk) {
    var l = mk.latest || {};
    return note(esc('Google ' + ((l.market && l.market.name) || '') + ', DataForSEO, ' + (K.day(l.at) || '') + '.'));
  }
  function planStatus(it) { return it.done ? 'Done' : it.status === 'doing' ? 'In Progress' : 'To Do'; }

  // ---- the block catalogue: id, title, width, category, help key, page-group filter, and the render
  var B = {};
  function def(id, t, w, cat, info, pg, r, needs) { B[id] = { id: id, t: t, size: w, cat: cat, info: info, pg: !!pg, r: r, needs: needs || '' }; }

  // Numbers
  def('k-pages', 'HTML Pages', 1, 'Numbers', 'dbPages', true, function (d, pd, o) {
    var n = htmlPages(d).length, prev = o.own && App.diff && finite(App.diff.prev_html) ? Number(App.diff.prev_html) : null;
    return tile(n, 'of ' + cnt(pages(d).length, 'URL') + ' fetched', { go: 'internal:html200', mark: prev === null ? '' : mark(n, prev, nf(prev) + ' in the previous crawl') });
  });
  function tickets(sev) {
    return function (d) {
      if (!ran(d)) return tile('Not Run', 'The checks did not run on this crawl');
      var all = openTix(d), n = all.filter(function (t) { return (t.severity === 'fail') === (sev === 'fail'); }).length;
      return tile(n, 'of ' + cnt(all.length, 'open ticket'), { tone: n > 0 ? (sev === 'fail' ? 'bad' : 'warn') : 'ok', go: 'tickets' });
    };
  }
  def('k-fix', 'Must Fix Tickets', 1, 'Numbers', 'dbFix', false, tickets('fail'));
  def('k-review', 'Review Tickets', 1, 'Numbers', 'dbReview', false, tickets('review'));
  def('k-errors', '4xx and 5xx', 1, 'Numbers', 'dbErrors', true, function (d) {
    var c4 = 0, c5 = 0, none = 0;
    pages(d).forEach(function (p) { var s = Number(p.status) || 0; if (s >= 400 && s < 500) c4++; else if (s >= 500 && s < 600) c5++; else if (s < 100) none++; });
    var n = c4 + c5;
    return tile(n, 'of ' + cnt(pages(d).length, 'URL'), { tone: n ? 'bad' : 'ok', go: n ? 'codes:err' : '',
      sub: '<small class="dsub">4xx ' + nf(c4) + ' · 5xx ' + nf(c5) + ' · No Response ' + nf(none) + '</small>' });
  });
  def('k-ai', 'AI Assistants', 1, 'Numbers', 'dbAi', false, function (d) {
    var a = (d.bot_view && d.bot_view.agents) || [];
    if (!d.bot_view) return empty('What ChatGPT, Claude, Perplexity and Meta are served', 'Run the AI bot test in', 'AI Search', 'ai');
    var full = a.filter(function (x) { return Number(x.sampled) > 0 && Number(x.gets_page) === Number(x.sampled); }).length;
    return tile(full, 'of ' + nf(a.length) + ' are served full HTML pages', { tone: full === a.length && a.length ? 'ok' : full ? 'warn' : 'bad', go: 'sec:ai' });
  });
  def('k-complete', 'Crawl Completion', 1, 'Numbers', 'dbComplete', false, function (d) {
    var l = d.ledger || {};
    if (l.sample && finite(l.sample.per_group)) return tile(Number(l.sample.per_group), 'URLs per page group: a sample crawl');
    var s = l.states;
    if (s) {
      var all = ['fetched', 'queued', 'skipped', 'failed'].reduce(function (t, k) { return t + (Number(s[k]) || 0); }, 0), f = Number(s.fetched) || 0;
      return tile(nf(f) + ' / ' + nf(all), 'URLs fetched / found', { tone: f === all ? 'ok' : 'warn' });
    }
    return tile('Not Known', 'This crawl has no URL accounting');
  });

  // Flags
  def('fix-first', 'Top Tickets', 3, 'Flags', 'dbTopTickets', false, function (d) {
    if (!ran(d)) return '<p class="dnone">The checks did not run on this crawl: Run the Checks, on Overview, writes the tickets.</p>';
    var list = openTix(d).slice(0, 4);
    if (!list.length) return '<p class="dnone">No open tickets on this crawl.</p>';
    return '<div class="dcards">' + list.map(function (t) {
      // The ticket's share of its group: the group's pages it flags, of them all.
      var n = urlsOf(t), share = K.mod('VekraViews') && VekraViews.groupShare && t.template ? VekraViews.groupShare(d, t) : null;
      var where = share && share.flagged ? nf(share.flagged) + ' / ' + nf(share.pages) + ' ' + famName(t.template) : nf(n) + (n === 1 ? ' URL' : ' URLs');
      return '<div class="dcard"><span class="ktag ' + (t.severity === 'fail' ? 'bad' : 'warn') + '">' + (t.severity === 'fail' ? 'Must Fix' : 'Review') + '</span>' +
        '<p>' + esc(sayTicket(t)) + '</p><small>' + esc(where + ' · ' + t.check_id) + chk(t.check_id) + '</small> ' +
        '<a href="#" data-see="' + esc(t.check_id) + '">' + esc(n === 1 ? 'Open the URL' : 'Open the ' + nf(n) + ' URLs') + '</a></div>';
    }).join('') + '</div>';
  });
  def('families', 'Page Groups', 3, 'Flags', 'dbGroups', false, function (d) {
    var html = {}, tix = {};
    htmlPages(d).forEach(function (p) { if (p.group) html[p.group] = (html[p.group] || 0) + 1; });
    openTix(d).forEach(function (t) { var x = tix[t.template] = tix[t.template] || { n: 0, fix: false }; x.n++; if (t.severity === 'fail') x.fix = true; });
    var names = Object.keys(html).sort(function (a, b) { return html[b] - html[a] || (a < b ? -1 : 1); }).slice(0, 8);
    if (!names.length) return '<p class="dnone">This crawl has no page groups.</p>';
    return bars(names.map(function (g) {
      var x = tix[g] || { n: 0, fix: false };
      return { l: famName(g) + ' (' + cnt(x.n, 'open ticket') + ')', v: html[g], tone: x.fix ? 'bad' : x.n ? 'warn' : 'ok', go: 'internal:g:' + famName(g) };
    })) + note('Bars: HTML pages in each group. Red: a Must Fix ticket is open on it, orange: Review only, green: none.');
  });
  def('checks', 'All Checks on This Crawl', 6, 'Flags', 'dbChecks', false, function (d) {
    if (!(d.checks || []).length) return '<p class="dnone">No check ran on this crawl.</p>';
    return btable('checks', [{ k: 'check_id', l: 'ID' }, { k: 'title', l: 'Check', h: function (r) { return esc(r.title) + chk(r.check_id); } },
      { k: 'sev', l: 'Severity', v: function (r) { return r.fix ? 'Must Fix' : 'Review'; } },
      { k: 'flags', l: 'Flags', n: true, h: function (r) { return '<b class="kt-' + (!r.flags ? 'good' : r.fix ? 'bad' : 'warn') + '">' + nf(r.flags) + '</b>'; } },
      numCol('judged', 'URLs Checked'), numCol('cant', 'URLs Not Checkable')], checkRows(d),
    { count: ['check', 'checks'], attrs: function (r) { return { 'data-go': 'issue:' + r.check_id, role: 'button', tabindex: '0' }; } });
  });
  def('changes', 'Changes vs. Previous Crawl', 3, 'Flags', 'dbChanges', false, function (d) {
    var c = d.changes;
    if (!c || (!c.changed && !c.new)) return empty('What changed on each URL vs. the previous crawl', 'Crawl the site again, then see', 'Compare Crawls', 'compare');
    var ch = c.changed || {}, urls = Object.keys(ch);
    return '<p>' + esc(nf(urls.length) + ' changed, ' + nf((c.new || []).length) + ' new. Every change, URL by URL: ') + dlink('Compare Crawls', 'compare') + '</p>' +
      btable('changes', [urlCol(), { k: 'what', l: 'What Changed' }], urls.map(function (u) { return { url: u, what: (ch[u] || []).join(', ') }; }), { count: ['URL', 'URLs'] });
  });

  // Technical
  def('rendering', 'Rendering', 3, 'Technical', 'dbRendering', false, function (d) {
    var R = K.mod('VekraRenderView'), b = R && R.block ? R.block(d) : null;
    if (!b) return empty('How each HTML page shows its content, and what only JavaScript adds', 'A new crawl judges it; see', 'Rendering', 'rendering');
    var s = b.s, share = s.html ? s.server / s.html : 0;
    return tiles([tile(s.server, 'of ' + cnt(s.html, 'HTML page') + ' carry their content in the HTML', { tone: share >= 0.9 ? 'ok' : share >= 0.5 ? 'warn' : 'bad', go: 'sec:rendering' }),
      tile(s['javascript'], 'need JavaScript to show their content', { tone: s['javascript'] > 0 ? 'bad' : '', go: 'sec:rendering' }),
      s.rendering.on ? tile(b.missing, 'show their main text, links, title, H1 or canonical only with JavaScript', { go: 'sec:rendering' }) : tile('Off', 'JavaScript rendering: nothing compared')]) +
      '<p class="dnote">' + esc(b.of ? 'AI crawlers served the full page: ' + b.full + ' of ' + b.of : 'AI crawlers not checked: Run AI Bot Test on the Rendering screen') + '</p>';
  });
  def('status-mix', 'Status Codes', 3, 'Technical', 'dbStatus', true, function (d) {
    var c = { 2: 0, 3: 0, 4: 0, 5: 0, x: 0 }, all = pages(d).length;
    pages(d).forEach(function (p) { var s = Number(p.status) || 0, k = s >= 200 && s < 600 ? String(Math.floor(s / 100)) : s >= 100 && s < 200 ? '' : 'x'; if (k) c[k]++; });
    return bars([{ l: 'Success (2xx)', v: c[2], t: all, tone: 'ok', go: 'codes:2' }, { l: 'Redirection (3xx)', v: c[3], t: all, tone: 'warn', go: 'codes:3' },
      { l: 'Client Error (4xx)', v: c[4], t: all, tone: 'bad', go: 'codes:4' }, { l: 'Server Error (5xx)', v: c[5], t: all, tone: 'bad', go: 'codes:5' },
      { l: 'No Response', v: c.x, t: all, tone: 'none', go: 'internal:t:No response' }]);
  });
  def('indexability', 'Indexability', 2, 'Technical', 'dbIndex', true, function (d) {
    var h = htmlPages(d), no = 0, can = 0;
    h.forEach(function (p) {
      if (/noindex/i.test(String(p.robots || ''))) no++;
      else if (p.canonical && String(p.canonical) !== String(p.url)) can++;
    });
    return bars([{ l: 'Indexable', v: h.length - no - can, t: h.length, tone: 'ok' }, { l: 'Noindex', v: no, t: h.length, tone: 'warn', go: 'dir:noindex' },
      { l: 'Canonicalized', v: can, t: h.length, tone: 'warn', go: 'canon' }]);
  });
  def('crawl-ledger', 'URL Accounting', 2, 'Technical', 'dbLedger', false, function (d) {
    var l = d.ledger || {}, s = l.states;
    if (!s) return empty('What became of every URL the crawl found', 'A new crawl keeps its URL accounting; see', 'Overview', 'overview');
    return bars([{ l: 'Fetched', v: s.fetched, tone: 'ok' }, { l: 'Queued, Not Fetched', v: s.queued, tone: 'none' }, { l: 'Skipped (robots.txt or Sample)', v: s.skipped, tone: 'warn' },
      { l: 'Failed (No Response)', v: s.failed, tone: 'bad' }, { l: 'Listed in XML Sitemaps', v: l.sitemap_urls }]);
  });
  def('largest', 'Largest HTML Pages', 3, 'Technical', 'dbLargest', true, function (d) {
    var rows = topN(htmlPages(d), 'size', 50);
    if (!rows.length) return '<p class="dnone">No HTML page in this crawl.</p>';
    return btable('largest', [urlCol(), numCol('size', 'Size (Bytes)'), numCol('status', 'Status Code', { cls: '' })], rows.map(function (p) { return { url: p.url, size: Number(p.size) || 0, status: p.status }; }), { count: ['page', 'pages'] });
  });

  // Content
  def('top-linked', 'Most Linked HTML Pages', 3, 'Content', 'dbTopLinked', true, function (d) {
    var rows = topN(htmlPages(d), 'inlinks', 50);
    if (!rows.length) return '<p class="dnone">No HTML page in this crawl.</p>';
    return btable('top-linked', [urlCol(), numCol('inlinks', 'Internal Inlinks'), { k: 'title', l: 'Title', h: function (r) { return '<span class="dcut">' + esc(r.title) + '</span>'; }, title: function (r) { return r.title; } }],
      rows.map(function (p) { return { url: p.url, inlinks: Number(p.inlinks) || 0, title: String(p.title || '') }; }), { count: ['page', 'pages'] });
  });
  function lengths(field, cuts, labels, gos) {
    return function (d) {
      var c = labels.map(function () { return 0; }), h = htmlPages(d);
      h.forEach(function (p) { var n = String(p[field] || '').trim().length; c[cuts(n)]++; });
      var tones = labels.map(function (x) { return x[1]; });
      return bars(labels.map(function (x, i) { return { l: x[0], v: c[i], t: h.length, tone: tones[i], go: gos[i] }; }));
    };
  }
  def('title-lengths', 'Title Length', 2, 'Content', 'dbTitleLen', true,
    lengths('title', function (n) { return !n ? 0 : n < 30 ? 1 : n <= 60 ? 2 : 3; }, [['No Title', 'bad'], ['Under 30 Characters', 'warn'], ['30 to 60 Characters', 'ok'], ['Over 60, May Be Cut', 'warn']],
      ['titles:ON-036', 'titles:ON-038', '', 'titles:ON-037']));
  def('desc-lengths', 'Meta Description Length', 2, 'Content', 'dbDescLen', true,
    lengths('description', function (n) { return !n ? 0 : n < 70 ? 1 : n <= 155 ? 2 : 3; }, [['No Meta Description', 'bad'], ['Under 70 Characters', 'warn'], ['70 to 155 Characters', 'ok'], ['Over 155, May Be Cut', 'warn']], []));
  def('h1', 'H1 Length', 2, 'Content', 'dbH1', true,
    lengths('h1', function (n) { return !n ? 0 : n > 70 ? 1 : 2; }, [['No H1', 'bad'], ['Over 70 Characters', 'warn'], ['1 to 70 Characters', 'ok']], []));
  def('social', 'Social Previews', 3, 'Content', 'dbSocial', false, function (d) {
    if (!ran(d)) return '<p class="dnone">The checks did not run on this crawl: Run the Checks, on Overview, reads the Open Graph and X card tags.</p>';
    var by = {};
    checkRows(d).forEach(function (r) { by[r.check_id] = r; });
    var list = ['ON-050', 'ON-048', 'ON-055', 'ON-052', 'ON-053'].filter(function (id) { return by[id]; });
    if (!list.length) return '<p class="dnone">The Open Graph and X card checks are switched off for this property.</p>';
    return bars(list.map(function (id) { var r = by[id]; return { l: r.title, v: r.flags, t: r.judged, tone: !r.flags ? 'ok' : r.fix ? 'bad' : 'warn', go: 'issue:' + id }; }), true) +
      note('Flags / HTML pages checked. The title, description and image Facebook, LinkedIn, Slack and X show when a page is shared come from these tags. Red: Must Fix, orange: Review, green: no flag. A bar opens its URLs.');
  });

  // AI and Bots
  def('ai-matrix', 'What Each AI Assistant Is Served', 3, 'AI and Bots', 'dbAiMatrix', false, function (d) {
    if (!d.bot_view) return empty('What ChatGPT, Claude, Perplexity and Meta are served from your URLs', 'Run the AI bot test in', 'AI Search', 'ai');
    return bars(((d.bot_view.agents) || []).map(function (a) {
      var g = Number(a.gets_page) || 0, s = Number(a.sampled) || 0;
      return { l: a.name, v: g, t: s, tone: s && g === s ? 'ok' : g ? 'warn' : 'bad', go: 'sec:ai' };
    }), true);
  });
  def('bots-log', 'Requests by Verified Bots', 3, 'AI and Bots', 'dbBots', false, function (d) {
    if (!d.logs) return empty('Which bots requested your URLs, and how often your server blocked them', 'Read a server log, or connect Cloudflare, in', 'Server Log', 'log');
    return bars((d.logs.bots || []).map(function (b) {
      var r = Number(b.refused) || 0;
      return { l: b.name + (r ? ' (' + nf(r) + ' Blocked)' : ''), v: b.verified, tone: r ? 'warn' : 'ok', go: 'sec:log' };
    }));
  });
  function sum(list, k) { return list.reduce(function (t, p) { return t + (Number(p[k]) || 0); }, 0); }
  // HTML pages with no blocker of AI search, by the AI Visibility screen's rule.
  function readyTile(d, go) {
    var g = G(), h = htmlPages(d);
    if (!g || !g.blockers) return tile('Not Known', 'HTML Pages Ready for AI Search');
    var ready = h.filter(function (p) { return !g.blockers(p, d).length; }).length;
    return tile(nf(ready) + ' / ' + nf(h.length), 'HTML Pages Ready for AI Search', { tone: ready === h.length ? 'ok' : ready >= 0.8 * h.length ? 'warn' : 'bad', go: go });
  }
  def('ai-view', 'AI Visibility', 6, 'AI and Bots', 'dbAiView', false, function (d) {
    var ga = d.ga4 && d.ga4.said, cl = d.clarity, bi = d.bing_ai;
    if (!ga && !cl && !bi) return toConnect('What AI assistants send, cite and request, from Google Analytics, Microsoft Clarity and Bing, beside the crawl\'s AI readiness', 'Connect Google Analytics 4 or Microsoft Clarity in');
    var ps = pages(d), go = 'sec:aivisibility';
    return tiles([tile(ga ? sum(ps, 'ga_ai') : 'Not Connected', 'AI-Referred Sessions (Google Analytics)', { go: go }),
      tile(cl ? (Number(cl.cited) > 0 || ps.some(function (p) { return Number(p.cl_cited) > 0; }) ? sum(ps, 'cl_cited') : 'None') : 'Not Connected', 'Citations in AI Answers (Microsoft Clarity)', { go: go }),
      tile(bi ? sum(ps, 'bi_cited') : 'Not Added', 'Bing AI Citations', { go: go }), readyTile(d, go)]) +
      '<p class="dnote">' + esc('Every source, URL by URL, with what keeps a URL out of AI answers: ') + dlink('AI Visibility', 'aivisibility') + '</p>';
  });

  // Core Web Vitals
  function originSeries(cwv) {
    return (((cwv && cwv.history) || {}).series || []).filter(function (s) { return s.kind === 'origin' && String(s.form).toUpperCase() === 'PHONE' && s.state === 'ok'; })[0] || null;
  }
  function phoneOrigin(snap) { return ((snap && snap.rows) || []).filter(function (r) { return r.kind === 'origin' && String(r.form).toUpperCase() === 'PHONE'; })[0] || null; }
  var CWV_KEY = 'Add a Chrome UX Report key in';
  def('cwv', 'Core Web Vitals of Real Visitors', 6, 'Core Web Vitals', 'dbCwv', false, function (d, pd) {
    var what = 'Core Web Vitals of real Chrome users, with 40 weeks of trend', cwv = pd.cwv, Pm = P();
    if (!cwv || !cwv.key) return toConnect(what, CWV_KEY);
    var series = originSeries(cwv), snaps = (cwv.snapshots || []).filter(function (s) { return phoneOrigin(s); });
    if (!series && !snaps.length) return empty(what, 'Run Snapshot, in Core Web Vitals on', 'Property', 'property');
    var newest = phoneOrigin(snaps[snaps.length - 1]);
    var h = '<div class="dcwv">' + Pm.CWV.map(function (m) {
      var list = series ? ((series.p75 || {})[m.k] || []) : snaps.map(function (s) { return (phoneOrigin(s).metrics || {})[m.k]; });
      var v = newest && finite((newest.metrics || {})[m.k]) ? newest.metrics[m.k] : list.filter(finite).slice(-1)[0];
      var g = Pm.grade(m.k, v);
      var pts = series ? list.map(function (x, i) { return { d: (series.ends || [])[i], v: x }; }) : snaps.map(function (s, i) { return { d: s.at, v: list[i] }; });
      var chart = pts.filter(function (p) { return finite(p.v); }).length === 1 ? '<p class="dnone">One reading so far: the trend starts with the next snapshot.</p>' : line(pts, { marks: [m.good, m.ni] });
      return '<div class="dcwv-m"><div class="dcwv-h"><b>' + esc(m.s) + '</b> <span class="' + (g ? 'kt-' + (g.cls === 'ni' ? 'warn' : g.cls === 'poor' ? 'bad' : 'good') : 'knone') + '">' +
        esc(finite(v) ? m.fmt(v) + ' ' + g.word : 'No Data') + '</span></div>' + chart + '</div>';
    }).join('') + '</div>';
    return h + note(esc('Phone, the 75th percentile of Chrome users. ' + (series ? 'Each point is 28 days of visits, one point a week, from the Chrome UX Report History.' : 'Each point is one snapshot of 28 days of visits.') + ' Dashed lines: Google\'s good (green) and poor (red) limits.'));
  });
  def('cwv-groups', 'Core Web Vitals by Page Group', 4, 'Core Web Vitals', 'dbCwvGroups', false, function (d, pd) {
    var what = 'LCP, INP and CLS of the most linked HTML pages of each page group', cwv = pd.cwv, Pm = P();
    if (!cwv || !cwv.key) return toConnect(what, CWV_KEY);
    var snap = (cwv.snapshots || []).slice(-1)[0];
    var rows = ((snap && snap.rows) || []).filter(function (r) { return r.kind === 'url' && r.template && String(r.form || 'PHONE').toUpperCase() === 'PHONE'; });
    if (!rows.length) return empty(what, 'Run Snapshot, in Core Web Vitals on', 'Property', 'property');
    function cell(k) {
      return function (r) {
        var ms = r.metrics || {}, any = Pm.CWV.some(function (m) { return finite(ms[m.k]); });
        if (!any) return k === 'largest_contentful_paint' ? '<span class="knone">Too Few Chrome Users</span>' : '';
        var v = ms[k], g = Pm.grade(k, v);
        return g ? '<span class="kt-' + (g.cls === 'ni' ? 'warn' : g.cls === 'poor' ? 'bad' : 'good') + '">' + esc(Pm.CWV.filter(function (m) { return m.k === k; })[0].fmt(v)) + '</span>' : '<span class="knone">No Data</span>';
      };
    }
    return btable('cwv-groups', [{ k: 'grp', l: 'Page Group' }, urlCol(), { k: 'lcp', l: 'LCP', h: cell('largest_contentful_paint') }, { k: 'inp', l: 'INP', h: cell('interaction_to_next_paint') },
      { k: 'cls', l: 'CLS', h: cell('cumulative_layout_shift') }], rows.map(function (r) { return { grp: famName(r.template), url: r.key, metrics: r.metrics }; }), { count: ['URL', 'URLs'] }) +
      note(esc('Phone, snapshot of ' + K.day(snap.at) + '. ' + cnt(rows.length, 'URL') + ' read; HTML pages with too few visits have no field data, Google\'s rule. Green: good, orange: needs improvement, red: poor.'));
  });

  // Google Search Console and Analytics
  def('gsc', 'Clicks per Day', 2, 'Google Search Console', 'dbGsc', false, function (d, pd) {
    var what = 'Clicks and impressions per day, kept past Google\'s 16 months', no = gscMissing(pd, what);
    if (no) return no;
    var days = ((pd.gsc && pd.gsc.days) || []).slice(-90);
    if (!days.length) return empty(what, 'Archive Now, in Google Search Console on', 'Property', 'property');
    return tiles([tile28(days, 1, 'Clicks, Last 28 Days', 'sec:gsc'), tile28(days, 2, 'Impressions, Last 28 Days', 'sec:gsc')]) + daysChart(days, 1) +
      note(esc('Google Search Console, final data, about 2 days behind. ▲ green / ▼ red: against the 28 days before.'));
  });
  def('gsc-queries', 'Top Searches', 2, 'Google Search Console', 'dbGscQueries', false, function (d, pd) {
    var no = gscMissing(pd, 'The searches that bring clicks');
    if (no) return no;
    var q = ((pd.gsc && pd.gsc.top_queries) || []).slice(0, 50);
    if (!q.length) return empty('The searches that bring clicks', 'Archive Now, in Google Search Console on', 'Property', 'property');
    var m = pd.gsc.top_month ? dateOf(String(pd.gsc.top_month).slice(0, 7) + '-01') : null;
    return btable('gsc-queries', [{ k: 'q', l: 'Search' }, numCol('c', 'Clicks'), numCol('i', 'Impressions'), { k: 'p', l: 'Position', n: true, h: function (r) { return posGrade(r.p, true); } }],
      q.map(function (r) { return { q: r[0], c: Number(r[1]) || 0, i: Number(r[2]) || 0, p: r[3] }; }), { count: ['search', 'searches'] }) +
      note(esc((m ? K.monthTitle(m) + ', ' : '') + 'Google Search Console.'));
  });
  def('ga4', 'Visits', 3, 'Google Analytics', 'dbGa4', false, function (d, pd) {
    var what = 'Sessions per day, organic visits and key events, kept past the months Google keeps';
    if (!hasGa4(pd)) return toConnect(what, 'Connect Google Analytics 4 in');
    var days = ((pd.ga4 && pd.ga4.days) || []).slice(-90);
    if (!days.length) return empty(what, 'Archive Now, in Google Analytics on', 'Historical Data', 'history');
    return tiles([tile28(days, 1, 'Sessions, Last 28 Days', 'sec:analytics'), tile28(days, 2, 'Organic Sessions, Last 28 Days', 'sec:analytics'), tile28(days, 4, 'Key Events, Last 28 Days', 'sec:analytics')]) +
      daysChart(days, 1) + note(esc('Google Analytics 4, about 2 days behind. ▲ green / ▼ red: against the 28 days before.'));
  });
  def('groups-traffic', 'Page Groups: Search and Visits', 6, 'Google Search Console', 'dbGroupsTraffic', false, function (d) {
    var ps = pages(d), withC = ps.some(function (p) { return Number(p.clicks) > 0 || Number(p.impressions) > 0; }), withS = ps.some(function (p) { return Number(p.ga_sessions) > 0; });
    var what = 'Clicks, impressions, organic sessions and key events of each page group, beside its Must Fix and Review checks';
    if (!withC && !withS) return toConnect(what, 'Connect Google Search Console or Google Analytics 4 in');
    var g = G();
    if (!g || !g.rollup) return '<p class="dnone">Not available in this window.</p>';
    var rows = ps.filter(function (p) { return Number(p.clicks) > 0 || Number(p.impressions) > 0 || Number(p.ga_sessions) > 0; })
      .map(function (p) { return { u: p.url, page: p, c: Number(p.clicks) || 0, i: Number(p.impressions) || 0, s: Number(p.ga_sessions) || 0, ke: Number(p.ga_keyev) || 0, p: p.g_pos }; });
    var R = g.rollup(rows, d), anyKe = withS && R.T.ke > 0;
    var lead = anyKe ? g.rollupLead(R, 'ke', 'key events') : withC ? g.rollupLead(R, 'c', 'clicks') : g.rollupLead(R, 's', 'organic sessions');
    var metrics = (withC ? ['c', 'i'] : []).concat(withS ? ['s', 'ke'] : []);
    if (K.ls('vekra-kper:dash-groups') === null) K.lsSet('vekra-kper:dash-groups', '10');
    return (lead ? '<p>' + lead + '</p>' : '') + g.rollupTable({ R: R, id: 'dash-groups', file: 'vekra-dashboard-page-groups', metrics: metrics, ctr: withC, nLabel: 'URLs' }) +
      '<p class="dnote">' + esc('The crawl\'s own period: Google Search Console clicks and impressions, Google Analytics 4 organic sessions and key events, each URL counted in its page group. Every period: ') +
      dlink('Search Console', 'searchconsole') + ', ' + dlink('Analytics', 'analytics') + '</p>';
  });
  def('keywords', 'Tracked Searches', 6, 'Google Search Console', 'dbTracked', false, function (d, pd) {
    if (!hasGsc(pd)) return toConnect('Up to 25 searches you choose, their position every day', 'Connect Google Search Console in');
    var tr = pd.tr || { queries: [], days: {}, suggest: [], max: 25 }, qs = tr.queries || [];
    var btns = '<p class="dbtns"><button type="button" class="btn" data-dact="track">' + (qs.length ? 'Choose Searches…' : 'Choose Searches to Track…') + '</button>' +
      (qs.length ? ' <button type="button" class="btn" data-dact="read">Read Now</button>' : '') + '</p>';
    if (!qs.length) {
      var sg = (tr.suggest || []).length;
      return btns + '<p>' + esc('Google Search Console\'s position, clicks and impressions of up to ' + nf(tr.max || 25) + ' searches, every day, kept on this computer.' +
        (sg ? ' ' + nf(sg) + plural(sg, ' search', ' searches') + ' at positions 4 to 20 are suggested.' : '')) + '</p>';
    }
    var rows = qs.map(function (q) {
      var l = (tr.days || {})[q] || [], now = weightedPos(l.slice(-7)), was = weightedPos(l.slice(-14, -7));
      var c28 = 0, i28 = 0;
      l.slice(-28).forEach(function (r) { c28 += Number(r[1]) || 0; i28 += Number(r[2]) || 0; });
      return { q: q, pos: now, chg: now !== null && was !== null ? was - now : null, c: c28, i: i28, trend: l.slice(-90).map(function (r) { return { d: r[0], v: finite(r[3]) ? Number(r[3]) : null }; }) };
    });
    return btns + btable('keywords', [{ k: 'q', l: 'Search' }, { k: 'pos', l: 'Position (7 Days)', n: true, h: function (r) { return r.pos === null ? '<span class="knone">Not Shown</span>' : posGrade(r.pos, true); } },
      { k: 'chg', l: 'Change', n: true, h: function (r) { return r.chg === null || Math.abs(r.chg) < 0.05 ? '<span class="knone">Same</span>' : r.chg > 0 ? '<span class="kt-good">▲ ' + one(r.chg) + '</span>' : '<span class="kt-bad">▼ ' + one(-r.chg) + '</span>'; } },
      numCol('c', 'Clicks (28 Days)'), numCol('i', 'Impressions (28 Days)'), { k: 'trend', l: 'Position (90 Days)', nosort: true, nocsv: true, h: function (r) { return line(r.trend, { flip: true, h: 26, none: '' }); } }], rows,
    { count: ['search', 'searches'] }) + note(esc('Google Search Console\'s average position, weighted by impressions; Not Shown: no impression in the last 7 days. ' + (tr.pulled ? 'Read ' + K.day(tr.pulled) + '.' : 'Not read yet: Read Now.')));
  });
  def('discover', 'Google Discover', 3, 'Google Search Console', 'dbDiscover', false, function (d, pd) {
    var what = 'Clicks and impressions from Google Discover, the feed of the Google app and of Chrome on phones', no = gscMissing(pd, what);
    if (no) return no;
    var g = pd.gsc || {};
    if (!g.discover_read) return empty(what, 'Archive Now, in Google Search Console on', 'Property', 'property');
    var days = (g.discover || []).slice(-90);
    if (!days.some(function (r) { return Number(r[2]) > 0; })) {
      var m = (g.months || []).length;
      return '<p>' + esc('Google Search Console shows no Discover traffic for this property in the ' + cnt(m, 'month') + ' kept. Google picks Discover pages on its own; Google advises large images, at least 1,200 px wide, allowed by max-image-preview:large.') + '</p>';
    }
    return tiles([tile28(days, 1, 'Discover Clicks, Last 28 Days', 'sec:gsc'), tile28(days, 2, 'Discover Impressions, Last 28 Days', 'sec:gsc')]) + daysChart(days, 1) +
      note(esc('Google Search Console, Discover report, about 2 days behind. Days without Discover traffic are not drawn.'));
  });
  function newsKind(e) { return e.kind === 'Ranking' ? 'Ranking Update' : e.kind ? e.kind + ' Incident' : 'Google Incident'; }
  def('algo', 'Google Updates and Your Clicks', 6, 'Google Search Console', 'dbAlgo', false, function (d, pd) {
    var news = pd.news || {}, list = (news.history || []).filter(function (e) { return /^\d{4}-\d\d-\d\d$/.test(String(e.begin || '')); });
    if (!list.length) return '<p class="dnone">' + esc(news.error ? 'Google\'s Search Status Dashboard could not be read (' + news.error + '). Vekra reads it again within 6 hours.' : 'Google\'s Search Status Dashboard lists no ranking update or incident in the last two years.') + '</p>';
    var on = hasGsc(pd), days = on ? ((pd.gsc && pd.gsc.days) || []) : [], h = '';
    if (days.length > 1) {
      var dates = days.map(function (r) { return String(r[0]); }), firstD = dates[0], lastD = dates[dates.length - 1];
      var at = function (s, fallback) { for (var i = 0; i < dates.length; i++) if (dates[i] >= s) return i; return fallback; };
      var bands = list.filter(function (e) { return e.begin >= firstD && e.begin <= lastD; }).map(function (e) {
        var a = at(e.begin, dates.length - 1);
        if (dates[a] > addDays(e.begin, 400)) a = dates.length - 1;
        var b = !e.end || e.end > lastD ? dates.length - 1 : at(e.end, dates.length - 1);
        return { a: a, b: b, tone: e.kind === 'Ranking' ? 'upd' : 'inc', tip: e.title + ', ' + K.day(dateOf(e.begin)) };
      });
      h += '<p class="dnote">Clicks per day from Google Search. Shaded: a ranking update while it rolled out; orange: an incident on Google\'s side.</p>' + line(days.map(function (r) { return { d: r[0], v: Number(r[1]) || 0 }; }), { h: 120, bands: bands });
    } else {
      h += '<p class="dnone">' + esc('Your clicks per day under Google\'s updates, and the clicks before and after each') + ' · <b>' + (on ? esc('Archive Now, in Google Search Console on') + ' ' + dlink('Property', 'property') : esc(GSC_HOW) + ' ' + dlink('Connections', 'settings:Connections')) + '</b></p>';
    }
    var rows = list.map(function (e) { var w = on ? algoWindows(e, days) : { before: null, after: null, change: null }; return { e: e, title: e.title, kind: newsKind(e), begin: e.begin, end: e.end || '', before: w.before, after: w.after, change: w.change }; });
    return h + btable('algo', [{ k: 'title', l: 'Update or Incident', h: function (r) { return /^https?:\/\//i.test(String(r.e.url || '')) ? '<a href="#" data-ourl="' + esc(r.e.url) + '">' + esc(r.title) + '</a>' : esc(r.title); } },
      { k: 'kind', l: 'Kind' }, { k: 'begin', l: 'Began', h: function (r) { return esc(K.day(dateOf(r.begin))); } },
      { k: 'end', l: 'Ended', h: function (r) { return r.end ? esc(K.day(dateOf(r.end))) : K.tag('Rolling Out', 'warn'); } },
      { k: 'before', l: 'Clicks Before', n: true, h: function (r) { return r.before === null ? '<span class="knone">Not Kept</span>' : nf(Math.round(r.before)); } },
      { k: 'after', l: 'Clicks After', n: true, h: function (r) { return r.after !== null ? nf(Math.round(r.after)) : '<span class="knone">' + (!r.end ? 'Not Ended' : r.before === null ? 'Not Kept' : 'Too Recent') + '</span>'; } },
      { k: 'change', l: 'Change', n: true, h: function (r) { if (r.change === null) return '<span class="knone">Not Known</span>'; var p = Math.round(r.change * 100); var cls = Math.abs(r.change) < 0.05 ? '' : r.change > 0 ? 'kt-good' : 'kt-bad'; return '<span class="' + cls + '">' + (r.change >= 0 ? '▲ ' : '▼ ') + Math.abs(p) + '%</span>'; } }],
    rows, { count: ['update or incident', 'updates and incidents'] }) +
      note(esc('Google\'s Search Status Dashboard, the last two years. Clicks from the Google Search Console archive: the 28 days before an update began, against the 28 days after it ended. A change after an update is a date to look at, not proof of its cause. AI assistants publish no such list.'));
  });

  // Microsoft Clarity
  def('clarity', 'Visitor Friction', 4, 'Microsoft Clarity', 'dbClarity', false, function (d, pd) {
    var ps = pages(d).filter(function (p) { return finite(p.cl_sessions); });
    if (!d.clarity && !ps.length) return toConnect('Where real visitors struggle: dead clicks, rage clicks, quick backs, scrolling and script errors on each page', 'Connect Microsoft Clarity, or import a Clarity file, in');
    var min = d.clarity && finite(d.clarity.min) ? Number(d.clarity.min) : 30, go = 'sec:ux';
    var over = ps.filter(function (p) { return Number(p.cl_sessions) >= min; }), w = sum(over, 'cl_sessions');
    var fr = w ? over.reduce(function (t, p) { return t + (Number(p.cl_friction) || 0) * (Number(p.cl_sessions) || 0); }, 0) / w : 0;
    var flagged = {};
    (d.findings || []).forEach(function (f) { if (String(f.check_id).indexOf('UX-') === 0) flagged[f.url] = 1; });
    var nFl = Object.keys(flagged).length;
    var rows = over.filter(function (p) { return Number(p.cl_friction) >= 10; }).sort(function (a, b) { return Number(b.cl_friction) - Number(a.cl_friction); })
      .map(function (p) { return { url: p.url, v: Number(p.cl_sessions) || 0, f: Number(p.cl_friction) || 0, s: p.cl_scroll }; });
    var h = tiles([tile(Math.round(sum(ps, 'cl_sessions')), 'Visits on Crawled URLs', { go: go }), tile(one(fr), 'Friction per 100 Sessions', { tone: fr >= 10 ? 'warn' : '', go: go }),
      tile(nFl, plural(nFl, 'Page', 'Pages') + ' With Visitor Flags', { go: go })]);
    h += rows.length ? btable('clarity', [urlCol(), numCol('v', 'Visits'), { k: 'f', l: 'Friction', n: true, h: function (r) { return '<span class="kt-' + (r.f >= 20 ? 'bad' : 'warn') + '">' + one(r.f) + '</span>'; } },
      { k: 's', l: 'Scroll Depth', n: true, h: function (r) { return finite(r.s) ? esc(Math.round(Number(r.s)) + '%') : '<span class="knone">Not Recorded</span>'; } }], rows, { count: ['page', 'pages'] })
      : '<p class="dnone">' + esc('No page with ' + nf(min) + ' sessions or more has a friction of 10 or more.') + '</p>';
    var per = ((pd.cl && pd.cl.per_day) || []).slice(-90);
    if (per.length > 1) h += line(per.map(function (x) { return { d: x.date, v: Number(x.sessions) || 0 }; }));
    return h + note(esc(((d.clarity && typeof d.clarity.said === 'string' && d.clarity.said) || 'Microsoft Clarity') + '.'));
  }, 'cl');
  def('clarity-ai', 'Pages Cited in AI Answers', 2, 'Microsoft Clarity', 'dbClarityAi', false, function (d) {
    var ps = pages(d), cited = ps.filter(function (p) { return Number(p.cl_cited) > 0; }), bots = ps.filter(function (p) { return Number(p.cl_aibot) > 0; });
    if (!(d.clarity && (Number(d.clarity.cited) > 0 || Number(d.clarity.bots) > 0)) && !cited.length && !bots.length) return toConnect('The pages AI assistants cite in their answers, and the URLs AI bots request', 'Connect Microsoft Clarity in');
    var rows = cited.sort(function (a, b) { return Number(b.cl_cited) - Number(a.cl_cited); }).map(function (p) { return { url: p.url, c: Number(p.cl_cited), s: p.status }; });
    return (rows.length ? btable('clarity-ai', [urlCol(), numCol('c', 'Citations'), numCol('s', 'Status Code', { cls: '' })], rows, { count: ['page', 'pages'] }) : '<p class="dnone">No crawled page is cited in AI answers in these 28 days.</p>') +
      note(esc('Microsoft Clarity, AI Visibility: ' + cnt(cited.length, 'cited page') + ', ' + cnt(bots.length, 'URL') + ' requested by AI bots.'));
  });

  // Search Data
  function mkRead(r) { return function (d, pd) { var mk = pd.mk; if (!mk || !mk.latest) return mkEmpty(pd, r.what); return r.draw(mk, d, pd); }; }
  def('competitors', 'Search Visibility', 6, 'Search Data', 'dbVisibility', false, mkRead({
    what: 'The property and its competitors on Google: searches ranked, top 10, estimated visits', draw: function (mk) {
      var me = bare(mk.latest.host || host()), doms = mk.latest.domains || {};
      var rows = Object.keys(doms).map(function (k) { var x = doms[k] || {}; return { dom: k, me: bare(k) === me, kw: x.keywords, top: x.top10, etv: finite(x.etv) ? Math.round(Number(x.etv)) : x.etv, rd: x.referring_domains }; })
        .sort(function (a, b) { return (Number(b.top) || 0) - (Number(a.top) || 0); });
      var h = btable('competitors', [{ k: 'dom', l: 'Domain', h: function (r) { return r.me ? '<b>' + esc(r.dom) + '</b> ' + K.tag('This Site', 'accent') : esc(r.dom); } },
        ltCol(rows, 'kw', 'Searches Ranked'), ltCol(rows, 'top', 'Top 10'), ltCol(rows, 'etv', 'Estimated Visits per Month'), ltCol(rows, 'rd', 'Referring Domains')], rows, { count: ['domain', 'domains'] }) + LEAD_KEY;
      var hist = (mk.history || []).filter(function (s) { var x = (s.domains || {})[me] || (s.domains || {})['www.' + me]; return x && finite(x.top10); });
      if (hist.length >= 2) h += '<p class="dnote">' + esc('Searches of ' + me + ' in the top 10, audit after audit') + '</p>' + line(hist.map(function (s) { var x = s.domains[me] || s.domains['www.' + me]; return { d: s.at, v: Number(x.top10) }; }));
      return h + mkFoot(mk);
    } }), 'mk');
  def('mk-serp', 'Google Positions and AI Overviews', 6, 'Search Data', 'dbSerp', false, mkRead({
    what: 'The real position of each tracked search, and whether its AI Overview cites you', draw: function (mk) {
      var me = bare(mk.latest.host || host());
      var rows = (mk.latest.serp || []).map(function (s) {
        var pos = s.positions || {}, mine = null, best = null;
        Object.keys(pos).forEach(function (k) { var p = pos[k] && pos[k].position; if (!finite(p)) return; if (bare(k) === me) mine = Number(p); else if (!best || Number(p) < best.p) best = { dom: k, p: Number(p) }; });
        return { q: s.keyword, p: mine, best: best, aio: !s.aio ? 'None' : (s.aio_cites || []).some(function (x) { return bare(x) === me; }) || s.aio_cites === true ? 'Cites You' : 'Does Not Cite You' };
      });
      return btable('mk-serp', [{ k: 'q', l: 'Search' }, { k: 'p', l: 'Position', n: true, h: function (r) { return r.p === null ? '<span class="knone">Not in the Top 20</span>' : posGrade(r.p); } },
        { k: 'bestc', l: 'Best Competitor', v: function (r) { return r.best ? r.best.dom : ''; }, h: function (r) { return r.best ? esc(r.best.dom) + ' ' + posGrade(r.best.p) : '<span class="knone">None in the Top 20</span>'; } },
        { k: 'aio', l: 'AI Overview' }], rows, { count: ['search', 'searches'] }) + note(esc('Mobile results, top 20. Position: green in the top 3, orange 4 to 10, red past the first page.')) + mkFoot(mk);
    } }), 'mk');
  def('mk-gaps', 'Keyword Gaps', 2, 'Search Data', 'dbGaps', false, mkRead({
    what: 'Searches your competitors rank for and you do not', draw: function (mk) {
      var rows = (mk.latest.gaps || []).map(function (g) { return { q: g.keyword, v: Number(g.volume) || 0, c: Array.isArray(g.competitors) ? g.competitors.length : Number(g.competitors) || 0 }; });
      return btable('mk-gaps', [{ k: 'q', l: 'Search' }, numCol('v', 'Volume'), numCol('c', 'Competitors')], rows, { count: ['search', 'searches'] }) + note(esc('A competitor in the top 20, this site nowhere.'));
    } }), 'mk');
  def('mk-links', 'Backlinks', 2, 'Search Data', 'dbLinks', false, mkRead({
    what: 'Referring domains, yours and your competitors\'', draw: function (mk) {
      var doms = mk.latest.domains || {};
      var rows = Object.keys(doms).map(function (k) { return { dom: k, rd: doms[k].referring_domains, bl: doms[k].backlinks }; }).sort(function (a, b) { return (Number(b.rd) || 0) - (Number(a.rd) || 0); });
      return btable('mk-links', [{ k: 'dom', l: 'Domain' }, ltCol(rows, 'rd', 'Referring Domains'), ltCol(rows, 'bl', 'Backlinks')], rows, { count: ['domain', 'domains'] }) + LEAD_KEY +
        note(esc('Referring main domains and live backlinks, DataForSEO Backlinks.'));
    } }), 'mk');
  def('mk-aio', 'AI Overviews', 2, 'Search Data', 'dbAio', false, mkRead({
    what: 'How often Google shows an AI Overview for your searches, and cites you', draw: function (mk) {
      var me = bare(mk.latest.host || host()), serp = mk.latest.serp || [];
      var shown = serp.filter(function (s) { return s.aio; }), cites = shown.filter(function (s) { return (s.aio_cites || []).some(function (x) { return bare(x) === me; }) || s.aio_cites === true; });
      var h = tiles([tile(shown.length, 'of ' + cnt(serp.length, 'tracked search', 'tracked searches') + ' show an AI Overview'),
        tile(cites.length, 'of those cite ' + me, { tone: !shown.length ? '' : cites.length ? 'ok' : 'bad' })]);
      var hist = mk.history || [];
      if (hist.length >= 2) h += '<p class="dnote">' + esc('Searches whose AI Overview cites ' + me + ', audit after audit') + '</p>' +
        line(hist.map(function (s) { var m = s.serp || {}; return { d: s.at, v: Object.keys(m).filter(function (k) { return m[k] && m[k].cited; }).length }; }));
      return h + mkFoot(mk);
    } }), 'mk');

  // Workflow
  def('tickets-board', 'Tickets', 6, 'Workflow', 'dbTickets', false, function (d) {
    var all = d.tickets || [], open = openTix(d);
    var cols = [['Must Fix', open.filter(function (t) { return t.severity === 'fail'; }), 'No open ticket of this severity.'],
      ['Review', open.filter(function (t) { return t.severity !== 'fail'; }), 'No open ticket of this severity.'],
      ['Resolved by a Later Crawl', all.filter(function (t) { return open.indexOf(t) < 0; }), 'None yet: a ticket moves here when a later crawl of this property finds its flags resolved.']];
    return '<div class="dboard">' + cols.map(function (c) {
      return '<div class="dcol"><h4>' + esc(c[0]) + ' <small>' + nf(c[1].length) + '</small></h4>' + (c[1].length ? c[1].slice(0, 12).map(function (t) {
        return '<div class="dcard" data-go="issue:' + esc(t.check_id) + '" role="button" tabindex="0"><p>' + esc(sayTicket(t)) + '</p><small>' + esc((t.template ? famName(t.template) + ' · ' : '') + cnt(urlsOf(t), 'URL') + ' · ' + t.check_id) + chk(t.check_id) + '</small></div>';
      }).join('') + (c[1].length > 12 ? '<p class="dnote"><a href="#" data-go="tickets">' + esc('and ' + nf(c[1].length - 12) + ' more in Tickets') + '</a></p>' : '') : '<p class="dnone">' + esc(c[2]) + '</p>') + '</div>';
    }).join('') + '</div>';
  });
  def('connections', 'Connections', 3, 'Workflow', 'dbConn', false, function (d, pd) {
    var C = K.mod('VekraConnections');
    if (C && C.connList) return C.connList();
    var g = (pd.conn && pd.conn.google) || {}, s = (pd.conn && pd.conn.sites && pd.conn.sites[host()]) || {};
    var rows = [['Google', g.connected ? (g.email || 'Connected') : ''], ['Google Search Console', s.gsc || ''], ['Google Analytics 4', s.ga4 || ''], ['Chrome UX Report', pd.cwv && pd.cwv.key ? 'Key added' : ''], ['DataForSEO', pd.mk && pd.mk.connected ? 'Connected' : '']];
    return '<ul class="dconn">' + rows.map(function (r) { return '<li>' + K.tag(r[1] ? 'Connected' : 'Not Connected', r[1] ? 'good' : '') + ' ' + esc(r[0]) + (r[1] && r[1] !== 'Connected' ? ' <small class="kmuted">' + esc(r[1]) + '</small>' : '') + '</li>'; }).join('') + '</ul>' +
      '<p><a href="#" data-act="connections">Connections…</a></p>';
  });
  def('reports', 'Reports and Views', 6, 'Workflow', 'dbReports', false, function () {
    return '<p>Every tab here is also in the locked share link (Publish), and every table goes to Jira, Sheets and 12 other tools (Export).</p>' +
      '<p class="dbtns"><button type="button" class="btn" data-act="export">Export…</button> <button type="button" class="btn" data-act="publish">Publish…</button></p>';
  });
  def('budget', 'What This Property Uses', 2, 'Workflow', 'dbBudget', false, function (d, pd) {
    var b = (pd.cwv && pd.cwv.budget) || {}, per = finite(b.per_group) ? Number(b.per_group) : 2, calls = finite(b.calls) ? Number(b.calls) : 52, tr = pd.tr || {};
    return '<dl class="dbudget"><dt>Core Web Vitals: HTML Pages per Page Group</dt><dd><select data-dbudget aria-label="HTML pages per page group">' + [0, 1, 2, 3].map(function (n) { return '<option value="' + n + '"' + (n === per ? ' selected' : '') + '>' + n + '</option>'; }).join('') + '</select> ' +
      esc('Up to ' + nf(calls) + ' Chrome UX Report requests a snapshot; Google allows 150 a minute per key.') + '</dd>' +
      '<dt>Tracked Searches</dt><dd>' + esc(nf((tr.queries || []).length) + ' of ' + nf(tr.max || 25)) + ' <small>One Google Search Console request a day for all of them.</small></dd>' +
      '<dt>URL Inspection</dt><dd>Up to 200 a crawl <small>Google allows 2,000 a day for each Google Search Console property.</small></dd></dl>' +
      note('Every request uses your own key and Google account; none goes through Vekra.');
  });
  def('program', 'Program', 6, 'Workflow', 'dbProgram', false, function (d, pd) {
    var items = (pd.plan && pd.plan.items) || [];
    if (!items.length) return empty('The Action Plan as a program: each item\'s owner, its status, and whether the latest crawl still flags it', 'Draft it, from the crawl\'s flags, on', 'Action Plan', 'plan');
    var st = items.map(planStatus), todo = st.filter(function (s) { return s === 'To Do'; }).length, doing = st.filter(function (s) { return s === 'In Progress'; }).length, done = st.length - todo - doing;
    var owners = {};
    items.forEach(function (it, i) { var o = String(it.owner || '').trim() || 'No Owner'; var x = owners[o] = owners[o] || { n: 0, done: 0 }; x.n++; if (st[i] === 'Done') x.done++; });
    var flags = countBy(d.findings, 'check_id'), r = ran(d), still = 0;
    var rows = items.map(function (it, i) {
      var f = !it.check ? null : !r ? 'nr' : flags[it.check] || 0;
      if (st[i] === 'Done' && typeof f === 'number' && f > 0) still++;
      return { title: it.title || '', owner: String(it.owner || '').trim(), status: st[i], check: it.check || '', f: f };
    });
    var h = tiles([tile(todo, 'To Do', { tone: todo ? 'warn' : '', go: 'sec:plan' }), tile(doing, 'In Progress', { go: 'sec:plan' }), tile(done, 'Done, of ' + cnt(items.length, 'item'), { tone: done === items.length ? 'ok' : '', go: 'sec:plan' })]) +
      '<p class="dnote">Items done / items, by owner</p>' + bars(Object.keys(owners).sort(function (a, b) { return owners[b].n - owners[a].n; }).map(function (o) {
        return { l: o, v: owners[o].done, t: owners[o].n, tone: o === 'No Owner' ? 'warn' : owners[o].done === owners[o].n ? 'ok' : '' };
      }), true);
    h += btable('program', [{ k: 'title', l: 'Item' }, { k: 'owner', l: 'Owner' }, { k: 'status', l: 'Status' }, { k: 'check', l: 'Check', h: function (x) { return x.check ? esc(x.check) + chk(x.check) : '<span class="knone">None</span>'; } },
      { k: 'f', l: 'Flags on the Latest Crawl', n: true, v: function (x) { return typeof x.f === 'number' ? x.f : ''; }, h: function (x) {
        if (x.f === null) return '<span class="knone">No Check</span>';
        if (x.f === 'nr') return '<span class="knone">Not Run</span>';
        return '<span class="kt-' + (!x.f ? 'good' : x.status === 'Done' ? 'bad' : 'warn') + '">' + nf(x.f) + '</span>';
      } }], rows, { count: ['item', 'items'], attrs: function (x) { return { 'data-go': x.check ? 'issue:' + x.check : 'sec:plan', role: 'button', tabindex: '0' }; } });
    return h + '<p class="dnote">' + esc('From the Action Plan' + (pd.plan.saved ? ', saved ' + K.day(pd.plan.saved) : '') + '. Flags on the latest crawl: green 0, the crawl confirms the work; red, an item marked Done that the crawl still flags' + (still ? ' (' + cnt(still, 'item') + ')' : '') + '.') + ' ' + dlink('Action Plan', 'plan') + '</p>';
  });
  // What each block needs of the property data, for the busy line.
  ['cwv', 'cwv-groups', 'budget'].forEach(function (k) { B[k].needs = 'Core Web Vitals'; });
  ['gsc', 'gsc-queries', 'keywords', 'discover', 'algo'].forEach(function (k) { B[k].needs = 'Google Search Console'; });
  B.ga4.needs = 'Google Analytics'; B.clarity.needs = 'Microsoft Clarity'; B.connections.needs = 'the connections'; B.program.needs = 'the Action Plan';
  ['competitors', 'mk-serp', 'mk-gaps', 'mk-links', 'mk-aio'].forEach(function (k) { B[k].needs = 'the search data'; });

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
    return (blocks || []).filter(function (x) { return x && B[x.b]; }).map(function (x) { var o = { b: x.b, size: Number(x.size) || B[x.b].size }; if (x.group) o.group = x.group; return o; });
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
  function hostNow() { var m = crawlMeta(); return bare(m ? m.host : ''); }
  function soft(fn) { return Promise.resolve().then(fn).then(function (a) { return a && !a.error ? a : null; }, function () { return null; }); }
  function propData(host) {
    var c = propCache[host];
    if (c) return c.data || null;
    c = propCache[host] = { data: null };
    Promise.all([
      soft(function () { return engine.store('clarity', 'get', host, ''); }),
      soft(function () { return engine.store('cwv', 'get', host, ''); }),
      soft(function () { return engine.store('gscarchive', 'get', host, ''); }),
      soft(function () { return engine.store('tracked', 'get', host, ''); }),
      soft(function () { return engine.connections('status', '', host, ''); }),
      soft(function () { return engine.store('market', 'get', host, ''); }),
      soft(function () { return engine.store('plan', 'get', host, ''); }),
      soft(function () { return engine.store('news', 'get', '', ''); }),
      soft(function () { return engine.store('ga4archive', 'get', host, ''); }),
    ]).then(function (r) {
      c.data = { cl: r[0], cwv: r[1], gsc: r[2], tr: r[3] || { queries: [], days: {}, suggest: [], max: 25 }, conn: r[4], mk: r[5], plan: r[6] || { items: [] }, news: r[7], ga4: r[8] };
      if (propCache[host] !== c || hostNow() !== host) return;
      if (S().busy) S().later = true; else redraw();
    });
    return null;
  }
  function forget(host) { if (host) delete propCache[bare(host)]; else propCache = {}; }

  // Rendered blocks, kept per crawl data object (held weakly, so they go with the data)
  // and per property data: a redraw after a drag or a width change renders nothing again.
  var rendered = typeof WeakMap === 'function' ? new WeakMap() : null;
  function dropRendered() { if (rendered) rendered = new WeakMap(); }
  function render(entry, data, pd) {
    if (!rendered || !data || typeof data !== 'object') return renderNow(entry, data, pd);
    var c = rendered.get(data);
    if (!c || c.pd !== pd) { c = { pd: pd, out: {} }; rendered.set(data, c); }
    var key = entry.b + '|' + (entry.group || '');
    if (!c.out[key]) c.out[key] = renderNow(entry, data, pd);
    return c.out[key];
  }
  // A block rendered on the crawl data (a page group's copy when it has one): {html}, {empty} or {busy}.
  function renderNow(entry, data, pd) {
    var b = B[entry.b];
    if (!b) return { html: '' };
    if (b.needs && !pd) return { busy: 'Reading ' + b.needs + ' of ' + hostNow() + ' from this computer' };
    var d = data || {};
    if (entry.group && b.pg) d = Object.assign({}, d, { pages: pages(d).filter(function (p) { return p.group === entry.group; }) });
    try {
      var out = b.r(d, pd || {}, { own: !entry.group && d === App.data });
      return out && out.empty ? { empty: out.empty } : { html: String(out || '') };
    } catch (e) { return { html: '<p class="kerr">' + esc(String(e && e.message || e)) + '</p>' }; }
  }
  function emptyHtml(e) {
    var p = e.path || [];
    return '<div class="dfrost"><p>' + esc(e.what) + '</p><p><b>' + esc(e.how) + (p[1] ? ' <a href="#" data-dgo="' + esc(p[1]) + '">' + esc(p[0]) + '</a>' : '') + '</b></p></div>';
  }
  // The kind of output a block gives now, for the library.
  function kindOf(r) {
    if (r.empty) return 'To Connect';
    var h = String(r.html || '');
    if (/<table/.test(h)) return 'Table';
    if (/dboard/.test(h)) return 'Board';
    if (/dcards/.test(h)) return 'Cards';
    if (/dbars/.test(h)) return 'Bars';
    if (/<svg|<canvas/.test(h)) return 'Chart';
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
      '<div class="blk-h">' + (edit ? '<span class="bgrip" title="Drag to move">⠿</span>' : '') + '<h3>' + esc(b.t) + '</h3>' + K.info(b.info) + (entry.group ? '<small>' + esc(famName(entry.group)) + '</small>' : '') +
      (edit ? '<span class="blk-e"><select data-bw="' + i + '" aria-label="Width">' + [1, 2, 3, 4, 5, 6].map(function (w) { return '<option value="' + w + '"' + (w === entry.size ? ' selected' : '') + '>' + WIDTHS[w] + '</option>'; }).join('') + '</select>' +
        '<button type="button" class="btn kmore" data-bm="' + i + '" aria-label="More">⋯</button></span>' : '') + '</div>' +
      '<div class="blk-b">' + body + '</div>' + (edit ? '<span class="bhandle" data-bh="' + i + '" title="Drag to change the width"></span><span class="bwlabel"></span>' : '') + '</section>';
  }
  // The first sentence of a block's help text.
  function helpLine(b) {
    var t = K.mod('VekraInfo') && VekraInfo.get ? VekraInfo.get(b.info) : null;
    var text = String((t && t.text) || '');
    var m = /^.*?[.!?](\s|$)/.exec(text);
    return m ? m[0].trim() : text;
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
      var list = ids.filter(function (k) { var b = B[k]; return b.cat === cat && (!q || (b.t + ' ' + b.cat + ' ' + helpLine(b)).toLowerCase().indexOf(q) >= 0); });
      if (!list.length) return;
      any = true;
      h += '<h4>' + esc(cat) + ' <small>' + list.length + '</small></h4>' + list.map(function (k) {
        var b = B[k];
        var r = render({ b: k, size: b.size }, data, pd);
        var kind = r.busy ? 'Reading' : kindOf(r);
        return '<div class="dli" role="button" tabindex="0" data-lib="' + esc(k) + '"><span class="dli-k" data-i18n="dash">' + esc(kind) + '</span><b>' + esc(b.t) + '</b><small>' + esc(helpLine(b)) + '</small>' +
          '<span class="dli-w" data-i18n="dash">' + WIDTHS[b.size] + '</span>' + (have.indexOf(k) >= 0 ? ' <span class="ktag ok" data-i18n="dash">Added</span>' : r.empty ? ' <span class="ktag" data-i18n="dash" title="' + esc(r.empty.how + ' ' + ((r.empty.path || [])[0] || '')) + '">No Data Yet</span>' : '') + '</div>';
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
    var libShown = edit && (st.libOpen || wide());
    h += edit ? '<div class="dbuild' + (libShown ? ' withlib' : '') + '">' + (libShown ? library(data, pd, { blocks: blocks }) : '') + grid + '</div>' : grid;
    var scroller = root.querySelector('.dbuild') || root;
    var keep = scroller.scrollTop;
    root.innerHTML = h;
    var again = root.querySelector('.dbuild') || root;
    again.scrollTop = keep;
    wire(root);
    wireResize();
    K.wire(root);
    if (K.wireTable) K.wireTable(root);
    edges(root);
    placeLib(root);
    var on = root.querySelector('.dtabs .dt.on');
    if (on && on.scrollIntoView) on.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    if (st.flash >= 0) {
      var fl = root.querySelector('.blk.flash');
      if (fl && fl.scrollIntoView) fl.scrollIntoView({ block: 'nearest' });
      var at = st.flash;
      setTimeout(function () { if (S().flash === at) { S().flash = -1; var e = document.querySelector('.blk.flash'); if (e) e.classList.remove('flash'); } }, 1400);
    }
  }
  function wide() { return typeof window !== 'undefined' && window.innerWidth > 1500; }
  // The page bar fades at a side where it hides more than 4 px.
  function edges(root) {
    var bar = root.querySelector('.dtabs');
    if (!bar) return;
    var set = function () {
      bar.classList.toggle('fade-l', bar.scrollLeft > 4);
      bar.classList.toggle('fade-r', bar.scrollWidth - bar.clientWidth - bar.scrollLeft > 4);
    };
    set();
    bar.addEventListener('scroll', set, { passive: true });
  }
  // The floating library stands 64 px below the top and 12 px right of the left of the dashboard's scroll area.
  function placeLib(root) {
    var lib = root.querySelector('#d-lib');
    if (!lib) return;
    if (wide() || (typeof window !== 'undefined' && window.innerWidth <= 1100)) { lib.style.top = ''; lib.style.left = ''; return; }
    var r = root.getBoundingClientRect();
    lib.style.top = Math.max(0, r.top + 64) + 'px';
    lib.style.left = Math.max(0, r.left + 12) + 'px';
  }
  var resizeWired = false;
  function wireResize() {
    if (resizeWired || typeof window === 'undefined' || !window.addEventListener) return;
    resizeWired = true;
    window.addEventListener('resize', function () { if (rootEl && shown(rootEl)) { edges(rootEl); placeLib(rootEl); } });
    document.addEventListener('keydown', function (ev) {
      if (ev.key !== 'Escape' || !rootEl || !shown(rootEl) || !S().libOpen || wide() || document.querySelector('.kdlg')) return;
      ev.preventDefault();
      S().libOpen = false; redraw();
    });
  }
  function redraw() { if (rootEl && document.body.contains(rootEl) && App.view === 'dashboard') draw(rootEl); }

  // ---- editing
  function startEdit(page) {
    var st = S();
    st.edit = JSON.parse(JSON.stringify(page));
    st.edit.blocks = built(st.edit.blocks);
    // An empty page opens the library, which then stays open until closed.
    st.find = ''; st.preview = false; st.libOpen = !st.edit.blocks.length; st.said = '';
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
    var groups = b.pg ? Object.keys(pages(App.data).reduce(function (m, p) { if (p.group) m[p.group] = 1; return m; }, {})).slice(0, 30) : [];
    var items = [];
    if (groups.length) {
      items.push({ l: 'Every Page Group', off: x.group ? '' : 'Shown now', fn: function () { change(function () { delete x.group; }, i); } });
      groups.forEach(function (g) { items.push({ l: famName(g), off: x.group === g ? 'Shown now' : '', fn: function () { change(function () { x.group = g; }, i); } }); });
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
    drag = { src: src, x0: ev.clientX, y0: ev.clientY, y: ev.clientY, on: false, ghost: null, mark: null, at: null, roll: null };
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
      // Near the bottom or the top of the scroll area the page scrolls by 16 px every 30 ms.
      drag.roll = setInterval(function () {
        if (!drag || !rootEl) return;
        var r = rootEl.getBoundingClientRect();
        if (drag.y > r.bottom - 60) rootEl.scrollTop += 16;
        else if (drag.y < r.top + 30) rootEl.scrollTop -= 16;
      }, 30);
    }
    drag.y = ev.clientY;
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
    if (d.roll) clearInterval(d.roll);
    if (d.ghost) d.ghost.remove();
    if (d.mark) d.mark.remove();
    if (!d.on) return;
    dragEnd = Date.now();
    var st = S();
    st.busy = false;
    var at = d.at;
    if (at !== null && st.edit) {
      if (d.src.lib) change(function (l) { l.splice(at, 0, { b: d.src.lib, size: B[d.src.lib].size }); }, at);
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

  // A go key of a block: a URL search, a check, a section, or a grid tab with its filter.
  function goKey(k) {
    var sh = K.mod('VekraShell');
    if (!sh || !k) return;
    var i = k.indexOf(':'), head = i < 0 ? k : k.slice(0, i), rest = i < 0 ? '' : k.slice(i + 1);
    if (head === 'url') sh.go('urls', { urlset: 'internal', q: rest });
    else if (head === 'issue') { if (sh.open) sh.open(rest); else sh.go('issues', { issue: rest }); }
    else if (head === 'sec') sh.go(rest);
    else {
      var t = tabOf(head);
      if (t && t.rows) sh.go('urls', { urlset: head, filter: rest || 'all' });
      else sh.go('urls', { urlset: head, filter: rest || 'all' });
    }
  }
  function openSettings(sec) {
    if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open(sec);
    else if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({});
  }
  function act(name) {
    if (name === 'connections') { openSettings('Connections'); return; }
    var b = document.getElementById(name === 'export' ? 'b-export' : 'b-publish');
    if (b && !b.disabled) b.click();
  }
  // The property data is read again and the page redrawn.
  function refresh(h) { forget(h); dropRendered(); redraw(); }
  function readTracked(btn) {
    var h = hostNow();
    if (btn) { btn.disabled = true; btn.textContent = 'Reading Google Search Console…'; }
    return Promise.resolve().then(function () { return engine.store('tracked', 'pull', h, ''); }).then(function (a) {
      if (a && a.error) throw new Error(a.error);
      K.toast('Tracked searches read from Google Search Console', 8000);
    }).catch(function (err) { K.toast(last(err), 8000, null, 'warn'); }).then(function () { refresh(h); });
  }
  // The Tracked Searches dialog: tick tracked and suggested searches, type more, save and read.
  function trackDialog() {
    var h = hostNow(), pd = (propCache[h] || {}).data || {}, tr = pd.tr || { queries: [], suggest: [], max: 25 }, max = Number(tr.max) || 25;
    var box = function (q, on, sub) { return '<label class="dtrk"><input type="checkbox" data-tq="' + esc(q) + '"' + (on ? ' checked' : '') + '> ' + esc(q) + (sub ? ' <small class="kmuted">' + esc(sub) + '</small>' : '') + '</label>'; };
    var tracked = tr.queries || [], sugg = (tr.suggest || []).filter(function (s) { return tracked.indexOf(s.query) < 0; });
    var d = K.dialog({
      title: 'Tracked Searches of ' + h, wide: true,
      body: '<p>' + esc('Google Search Console reports a position only for searches the site already appears for. Up to ' + nf(max) + '. Read once a day when a schedule of this property runs (a daily Core Web Vitals check is enough), or with Read now.') + '</p>' +
        '<label>Add Searches, One per Line<textarea id="d-trk-add" rows="4" placeholder="seo audit tool"></textarea></label>' +
        (tracked.length ? '<h4>Tracked</h4>' + tracked.map(function (q) { return box(q, true); }).join('') : '') +
        '<h4>Suggested: Positions 4 to 20, Most Impressions</h4>' + (sugg.length ? sugg.map(function (s) { return box(s.query, false, 'Position ' + one(s.position) + ', ' + nf(s.impressions) + ' impressions'); }).join('')
          : '<p class="dnone">No suggestions yet: Archive Now, in the Google Search Console card of Property, reads the searches of the last months.</p>') +
        '<p id="d-trk-n" class="dnote"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="d-trk-save">Save and Read</button>',
    });
    var el = d.el, save = el.querySelector('#d-trk-save');
    function chosen() {
      var out = [];
      Array.prototype.forEach.call(el.querySelectorAll('[data-tq]'), function (c) { if (c.checked) out.push(c.getAttribute('data-tq')); });
      String(el.querySelector('#d-trk-add').value || '').split('\n').forEach(function (l) { l = l.trim().toLowerCase(); if (l) out.push(l); });
      return out.filter(function (q, i) { return out.indexOf(q) === i; });
    }
    function count() {
      var n = chosen().length;
      el.querySelector('#d-trk-n').textContent = nf(n) + ' of ' + nf(max) + ' chosen' + (n > max ? ': remove ' + nf(n - max) + ' to save' : '');
      save.disabled = n > max;
    }
    el.addEventListener('input', count); el.addEventListener('change', count); count();
    save.addEventListener('click', function () {
      var list = chosen();
      save.disabled = true; save.textContent = 'Saving…';
      Promise.resolve().then(function () { return engine.store('tracked', 'put', h, list); }).then(function (a) {
        if (a && a.error) throw new Error(a.error);
        if (!list.length) return null;
        save.textContent = 'Reading Google Search Console…';
        return Promise.resolve().then(function () { return engine.store('tracked', 'pull', h, ''); }).then(function (x) { if (x && x.error) throw new Error(x.error); })
          .catch(function (err) { K.toast(last(err), 8000, null, 'warn'); });
      }).then(function () { d.close(); refresh(h); }, function (err) {
        K.toast(last(err), 0, null, 'warn'); save.disabled = false; save.textContent = 'Save and Read';
      });
    });
    return d;
  }
  // The Core Web Vitals pages per page group of the property, from the next snapshot.
  function setBudget(n) {
    var h = hostNow();
    return Promise.resolve().then(function () { return engine.store('crawlsettings', 'put', '', { property: h, set: { cwv_per_group: n === 2 ? null : n } }); }).then(function (a) {
      if (a && a.error) throw new Error(a.error);
      K.toast('Core Web Vitals checks of ' + h + ': ' + cnt(n, 'page') + ' per page group from the next snapshot');
    }).catch(function (err) { K.toast(last(err), 0, null, 'warn'); }).then(function () { refresh(h); });
  }
  // The studio area is shared by the screens: the dashboard answers only while it is drawn there.
  function shown(root) { return App.view === 'dashboard' && root.classList.contains('dashv'); }
  function wire(root) {
    if (root._dw) return;
    root._dw = 1;
    // Block links go first: a go key is this page's own, not a section name.
    root.addEventListener('click', function (ev) {
      if (!shown(root)) return;
      var t = ev.target;
      if (t.closest && t.closest('[data-ksort],[data-kpager] button')) { dropRendered(); return; }
      var el = t.closest && t.closest('[data-go],[data-act],[data-dact],[data-kurl]');
      if (!el || !root.contains(el) || (S().edit && !S().preview && !el.hasAttribute('data-kurl'))) { if (el && el.hasAttribute('data-go')) { ev.preventDefault(); ev.stopPropagation(); } return; }
      if (t.closest('[data-kcheck],[data-ourl]') && !el.hasAttribute('data-kurl')) return;
      ev.preventDefault(); ev.stopPropagation();
      if (el.hasAttribute('data-kurl')) { var u = el.getAttribute('data-kurl'), sh = K.mod('VekraShell'); if (sh) sh.go('urls', { urlset: 'internal', sel: { kind: 'url', key: u, row: (App.byUrl || {})[u] || { url: u } } }); }
      else if (el.hasAttribute('data-go')) goKey(el.getAttribute('data-go'));
      else if (el.hasAttribute('data-act')) act(el.getAttribute('data-act'));
      else if (el.getAttribute('data-dact') === 'track') trackDialog();
      else if (el.getAttribute('data-dact') === 'read') readTracked(el);
    }, true);
    root.addEventListener('click', function (ev) {
      if (!shown(root)) return;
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
        change(function (l) { l.push({ b: k, size: B[k].size }); }, st.edit.blocks.length);
      } else if (el.hasAttribute('data-bm')) blockMenu(el, Number(el.getAttribute('data-bm')));
      else if (el.hasAttribute('data-see')) { if (K.mod('VekraShell')) VekraShell.go('issues', { issue: el.getAttribute('data-see') }); }
      else if (el.hasAttribute('data-dgo')) {
        var go = el.getAttribute('data-dgo');
        if (go.indexOf('settings:') === 0) openSettings(go.slice(9));
        else if (K.mod('VekraShell')) VekraShell.go(go);
      }
    });
    root.addEventListener('change', function (ev) {
      if (!shown(root)) return;
      var st = S(), t = ev.target;
      if (t.id === 'd-more' && t.value) { st.tab = t.value; st.edit = null; st.said = ''; redraw(); }
      else if (t.hasAttribute('data-dbudget')) setBudget(Number(t.value));
      else if (t.hasAttribute('data-bw') && st.edit) { var i = Number(t.getAttribute('data-bw')); change(function (l) { l[i].size = Number(t.value); }, i); }
    });
    root.addEventListener('input', function (ev) {
      if (!shown(root)) return;
      var st = S(), t = ev.target;
      if (t.id === 'd-find') { st.find = t.value; var pos = t.selectionStart; redraw(); var f = document.getElementById('d-find'); if (f) { f.focus(); try { f.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } } }
      else if (t.id === 'd-name' && st.edit) st.edit.name = t.value.trim() || st.edit.name;
    });
    root.addEventListener('keydown', function (ev) {
      if (!shown(root)) return;
      var t = ev.target;
      if ((ev.key === 'Enter' || ev.key === ' ') && t.hasAttribute && (t.hasAttribute('data-lib') || ((t.hasAttribute('data-go') || t.hasAttribute('data-see')) && t.getAttribute('role') === 'button'))) { ev.preventDefault(); t.click(); }
    });
    root.addEventListener('contextmenu', function (ev) {
      if (!shown(root)) return;
      var b = ev.target.closest && ev.target.closest('.blk[data-i]');
      if (!b || !S().edit || S().preview) return;
      ev.preventDefault();
      blockMenu(ev, Number(b.getAttribute('data-i')));
    });
    root.addEventListener('pointerdown', function (ev) {
      if (!shown(root)) return;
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

  return { topN: topN, B: B, GROUPS: GROUPS, PRESETS: PRESETS, MAX: MAX, WIDTHS: WIDTHS, forget: function (h) { forget(h); dropRendered(); }, draw: draw, dropIndex: dropIndex, spanOf: spanOf, built: built,
    windowSums: windowSums, weightedPos: weightedPos, algoWindows: algoWindows, line: line, render: renderNow };
})();
K.provide('SIP', SIP);
// The dashboard page of the open crawl, drawn into the studio area.
function drawDash(root) { SIP.draw(root); }
