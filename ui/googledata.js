'use strict';
// Search Console, Analytics and AI Visibility: the property's Search Console
// and Analytics 4 data that the engine keeps month by month on this computer,
// for a chosen period and against the period before, beside what the open
// crawl found on each URL; and what AI assistants send to the site, cite and
// request, beside how ready each HTML page of the crawl is for AI search. The
// page-group rollup and the AI blocker rule are shared with the dashboard.

var VekraGoogleData = (function () {
  // ISO 3166-1: each alpha-3 code followed by its alpha-2 code.
  var CC = 'abwawafgafagoaoaiaaialaaxalbalandadareaeargararmamasmasataaqatftfatgagausauautatazeazbdibibelbebenbjbesbqbfabfbgdbdbgrbgbhrbhbhsbsbihbablmblblrbyblzbzbmubmbolbobrabrbrbbbbrnbnbtnbtbvtbvbwabwcafcfcancacckccchechchlclchncncivcicmrcmcodcdcogcgcokckcolcocomkmcpvcvcricrcubcucuwcwcxrcxcymkycypcyczeczdeudedjidjdmadmdnkdkdomdodzadzecuecegyegeriereshehespesesteeethetfinfifjifjflkfkfrafrfrofofsmfmgabgagbrgbgeogeggyggghaghgibgigingnglpgpgmbgmgnbgwgnqgqgrcgrgrdgdgrlglgtmgtgufgfgumguguygyhkghkhmdhmhndhnhrvhrhtihthunhuidnidimnimindiniotioirlieirnirirqiqislisisrilitaitjamjmjeyjejorjojpnjpkazkzkenkekgzkgkhmkhkirkiknaknkorkrkwtkwlaolalbnlblbrlrlbylylcalclielilkalklsolsltultluxlulvalvmacmomafmfmarmamcomcmdamdmdgmgmdvmvmexmxmhlmhmkdmkmlimlmltmtmmrmmmnememngmnmnpmpmozmzmrtmrmsrmsmtqmqmusmumwimwmysmymytytnamnanclncnernenfknfngangnicniniununldnlnornonplnpnrunrnzlnzomnompakpkpanpapcnpnperpephlphplwpwpngpgpolplpriprprkkpprtptprypypsepspyfpfqatqareurerourorusrurwarwsausasdnsdsensnsgpsgsgsgsshnshsjmsjslbsbsleslslvsvsmrsmsomsospmpmsrbrsssdssstpstsursrsvksksvnsisweseswzszsxmsxsycscsyrsytcatctcdtdtgotgthathtjktjtkltktkmtmtlstltontottotttuntnturtrtuvtvtwntwtzatzugaugukruaumiumuryuyusausuzbuzvatvavctvcvenvevgbvgvirvivnmvnvutvuwlfwfwsmwsyemyezafzazmbzmzwezw';
  var A2 = {};
  for (var ci = 0; ci + 5 <= CC.length; ci += 5) A2[CC.slice(ci, ci + 3)] = CC.slice(ci + 3, ci + 5);
  A2.xkk = 'xk';
  var PERIODS = [[1, 'Latest Month'], [3, 'Last 3 Months'], [6, 'Last 6 Months'], [12, 'Last 12 Months'], [16, 'Last 16 Months'], [0, 'All Kept']];
  var TYPES = [['web', 'Web'], ['image', 'Image'], ['video', 'Video'], ['news', 'News'], ['discover', 'Discover'], ['googleNews', 'Google News']];
  var SC_TABS = [['queries', 'Queries'], ['pages', 'Pages'], ['groups', 'Page Groups'], ['countries', 'Countries'], ['devices', 'Devices'], ['appearance', 'Search Appearance'], ['dates', 'Dates']];
  var GA_TABS = [['channels', 'Channels'], ['sources', 'Sources'], ['landing', 'Landing Pages'], ['organic', 'Organic Landing Pages'], ['groups', 'Page Groups'], ['views', 'Pages'],
    ['countries', 'Countries'], ['devices', 'Devices'], ['browsers', 'Browsers'], ['languages', 'Languages']];
  var WEB_ONLY = ['countries', 'devices', 'appearance'];
  var EXTRA = { sc: ['countries', 'devices', 'appearance'], ga: ['landing', 'views', 'devices', 'browsers', 'languages'] };
  var SRC = {
    sc: { name: 'Search Console', service: 'Google Search Console', word: 'gscarchive', tabs: SC_TABS, pre: 'sc', id: 'gd-sc-', file: 'search-console-', done: 'Google Search Console Archived',
      kept: 'Countries, devices and search appearance are kept from November 20, 2026. Archive Now adds them to the months already kept.' },
    ga: { name: 'Analytics', service: 'Google Analytics', word: 'ga4archive', tabs: GA_TABS, pre: 'ga', id: 'gd-ga-', file: 'analytics-', done: 'Google Analytics Archived',
      kept: 'Pages from every channel, views, devices, browsers and languages are kept from November 20, 2026. Archive Now adds them to the months already kept.' },
  };
  var DEVICES = { desktop: 'Desktop', mobile: 'Mobile', tablet: 'Tablet', smart_tv: 'Smart TV' };

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function last(err) { return lastLine(err); }
  function finite(v) { return v !== null && v !== undefined && v !== '' && isFinite(Number(v)); }
  function isHtmlPage(p) { return Number(p.status) === 200 && /text\/html/i.test(String(p.content_type || '')); }
  function famName(g) { return g ? (typeof fam === 'function' ? fam(g, 0) || g : g) : ''; }
  // Family names asked once per page group: a crawl of many pages has few groups.
  function namer() { var m = {}; return function (g) { return Object.prototype.hasOwnProperty.call(m, g) ? m[g] : (m[g] = famName(g)); }; }
  function hostOf() { var m = crawlMeta(); return bare(m ? m.host : ''); }
  function pct1(x) { return (x * 100).toLocaleString('en-US', { minimumFractionDigits: 1, maximumFractionDigits: 1 }) + '%'; }

  // ---- view settings, read once; each change is written at once
  var view = {};
  function readView() {
    var months = function (k) { var v = Number(K.ls(k, '3')); return [1, 3, 6, 12, 16, 0].indexOf(v) >= 0 ? v : 3; };
    var type = K.ls('vekra-sc-type', 'web');
    view = { sc: { months: months('vekra-sc-months'), type: TYPES.some(function (t) { return t[0] === type; }) ? type : 'web', tab: K.ls('vekra-sc-tab', 'queries'), cmp: K.ls('vekra-sc-cmp', '1') !== '0' },
      ga: { months: months('vekra-ga-months'), type: 'web', tab: K.ls('vekra-ga-tab', 'channels'), cmp: K.ls('vekra-ga-cmp', '1') !== '0' } };
  }
  readView();
  function setView(src, k, v) {
    view[src][k] = v;
    K.lsSet('vekra-' + src + '-' + k, k === 'cmp' ? (v ? '1' : '0') : String(v));
  }

  // ---- change marks: nothing when a value is missing; from 0, "New"; else the change in percent, or for positions in places
  function markOf(now, before, pos) {
    if (!finite(now) || !finite(before)) return null;
    now = Number(now); before = Number(before);
    if (pos) {
      var d = now - before;
      if (Math.abs(d) < 0.05) return { text: '=', cls: '' };
      return { text: (d > 0 ? '+' : '-') + Math.abs(d).toFixed(1), cls: d < 0 ? 'up' : 'down' };
    }
    if (before === 0) return now > 0 ? { text: 'New', cls: 'up' } : null;
    var r = (now - before) / Math.abs(before);
    if (Math.abs(r) < 0.005) return { text: '=', cls: '' };
    return { text: (r > 0 ? '+' : '-') + Math.abs(Math.round(r * 100)) + '%', cls: r > 0 ? 'up' : 'down' };
  }
  function mark(now, before, pos, fmt) {
    var m = markOf(now, before, pos);
    if (!m) return '';
    return ' <span class="gchg' + (m.cls ? ' ' + m.cls : '') + '" title="' + esc('vs. the period before: ' + (fmt ? fmt(before) : nf(before))) + '">' + esc(m.text) + '</span>';
  }

  // ---- names
  function regionNames() {
    try { return new Intl.DisplayNames([K.locale ? K.locale() : 'en'], { type: 'region' }); } catch (e) { return null; }
  }
  var regions = null;
  function countryName(code) {
    var c = String(code || '').toLowerCase();
    if (c === 'zzz') return 'Unknown Region';
    var a2 = A2[c];
    if (!a2) return c.toUpperCase();
    regions = regions || regionNames();
    try { return (regions && regions.of(a2.toUpperCase())) || a2.toUpperCase(); } catch (e) { return a2.toUpperCase(); }
  }
  function deviceName(d) { return DEVICES[String(d || '').toLowerCase()] || String(d || ''); }
  function appearanceName(a) { return String(a || '').split('_').map(function (w) { return w ? w.charAt(0).toUpperCase() + w.slice(1).toLowerCase() : w; }).join(' '); }

  // ---- the page-group rollup
  // A crawl page of a URL: exactly, or without or with a trailing slash; a relative path joins the site's origin.
  // A row may bring its page along (rows made from the crawl's own pages).
  function pageIndex(data) {
    var by = {};
    ((data && data.pages) || []).forEach(function (p) { if (p && p.url) by[p.url] = p; });
    var origin = '';
    try { origin = new URL(String((data && data.site) || '')).origin; } catch (e) { origin = ''; }
    return function (u) {
      u = String(u || '');
      if (!/^[a-z][a-z0-9+.-]*:/i.test(u) && origin) u = origin + (u.charAt(0) === '/' ? '' : '/') + u;
      return by[u] || by[/\/$/.test(u) ? u.slice(0, -1) : u + '/'] || null;
    };
  }
  // Open tickets' checks per page group (by family name), and HTML pages per group.
  function groupFacts(data, name) {
    var g = {};
    var one = function (label) { return g[label] || (g[label] = { fix: {}, rev: {}, pages: 0 }); };
    ((data && data.templates) || []).forEach(function (t) { one(name(t.name)); });
    ((data && data.pages) || []).forEach(function (p) { if (p.group && isHtmlPage(p)) one(name(p.group)).pages++; });
    ((data && data.tickets) || []).forEach(function (t) {
      if (t.state !== 'open' || !t.template) return;
      var x = one(name(t.template));
      (t.severity === 'fail' ? x.fix : x.rev)[t.check_id] = 1;
    });
    return g;
  }
  function rollup(rows, crawlData) {
    var data = crawlData || App.data || {};
    var name = namer(), index = null, find = function (u) { index = index || pageIndex(data); return index(u); }, facts = groupFacts(data, name), by = {}, T = { n: 0, c: 0, i: 0, s: 0, ke: 0 };
    (rows || []).forEach(function (r) {
      var p = r.page || find(r.u), label = !p ? 'Not in This Crawl' : p.group ? name(p.group) : 'No Page Group';
      var g = by[label];
      if (!g) {
        g = by[label] = { label: label, n: 0, c: 0, i: 0, s: 0, ke: 0, crawl: !!(p && p.group && facts[label]) };
        if (g.crawl) { g.fix = Object.keys(facts[label].fix).length; g.rev = Object.keys(facts[label].rev).length; g.pages = facts[label].pages; }
      }
      g.n++; T.n++;
      ['c', 'i', 's', 'ke'].forEach(function (k) { var v = Number(r[k]) || 0; g[k] += v; T[k] += v; });
    });
    return { rows: Object.keys(by).map(function (k) { return by[k]; }), T: T };
  }
  var METRIC = { c: 'Clicks', i: 'Impressions', ke: 'Key Events' };
  // A share of HTML pages as the Rendering screen and the Overview say it: short of all never reads 100%.
  function readyShare(n, of) { var R = K.mod('VekraRenderView'); return R && R.share ? R.share(n, of) : (of ? Math.round(n / of * 100) : 0) + '%'; }
  function share(v, t) { var x = t ? v / t : 0; return x < 0.1 ? pct1(x) : Math.round(x * 100) + '%'; }
  function chipN(n, tone) { return '<span class="gchip' + (n > 0 ? ' ' + tone : ' zero') + '">' + nf(n) + '</span>'; }
  function rollupTable(o) {
    var R = o.R, metrics = o.metrics || ['c'], first = metrics[0];
    var cols = [{ k: 'label', l: 'Page Group', info: 'gdgGroup', h: function (r) { return esc(r.label) + (r.crawl ? '' : ' ' + K.tag(r.label === 'Not in This Crawl' ? 'Not Crawled' : 'No Group', '')); } },
      { k: 'n', l: o.nLabel || 'Pages', n: true, info: 'gdgUrls' }];
    metrics.forEach(function (m) {
      cols.push({ k: m, l: m === 's' ? o.sLabel || 'Organic Sessions' : METRIC[m], n: true, info: { c: 'gdgClicks', i: 'gdgImpr', s: 'gdgSessions', ke: 'gdgKeyEv' }[m], h: function (r) {
        var t = R.T[m] || 0, w = t ? Math.round(r[m] / t * 100) : 0;
        return '<span class="gbar"><i style="width:' + w + '%"></i></span> <b>' + nf(r[m]) + '</b> <small>' + share(r[m], t) + '</small>';
      } });
    });
    if (o.ctr) cols.push({ k: 'ctr', l: 'CTR', n: true, info: 'gdgCtr', v: function (r) { return r.i ? r.c / r.i : 0; }, h: function (r) { return esc(r.i ? pct1(r.c / r.i) : '0.0%'); }, csv: function (r) { return r.i ? (r.c / r.i).toFixed(4) : '0.0000'; } });
    cols.push({ k: 'pages', l: 'HTML Pages', n: true, h: function (r) { return finite(r.pages) ? nf(r.pages) : '<span class="knone">Not in This Crawl</span>'; } });
    cols.push({ k: 'fix', l: 'Must Fix Checks', n: true, h: function (r) { return r.crawl ? chipN(r.fix, 'bad') : ''; } });
    cols.push({ k: 'rev', l: 'Review Checks', n: true, h: function (r) { return r.crawl ? chipN(r.rev, 'warn') : ''; } });
    return K.table({ id: o.id, file: o.file, rows: R.rows, cols: cols, count: ['page group', 'page groups'], sort: { k: first, dir: -1 },
      attrs: o.attrs || function (r) { return r.crawl ? { 'data-go': 'internal:g:' + r.label, role: 'button', tabindex: '0', title: 'Open its URLs in All URLs' } : null; } });
  }
  function rollupLead(R, metric, word) {
    var t = R.T[metric] || 0, top = null;
    R.rows.forEach(function (r) { if (r.crawl && (!top || r[metric] > top[metric])) top = r; });
    if (!t || !top || !top[metric]) return '';
    var n = function (x, one, many) { return '<span class="' + (x ? '' : 'kt-good') + '">' + esc(K.count(x, one, many)) + '</span>'; };
    return esc(top.label + ': ' + Math.round(top[metric] / t * 100) + '% of ' + word + ', ') + n(top.fix, 'Must Fix check') + ', ' + n(top.rev, 'Review check');
  }

  // ---- what keeps a page out of AI answers
  function blockers(p) {
    var out = [];
    if (Number(p.status) !== 200) out.push([Number(p.status) >= 100 ? 'Answers ' + p.status : 'No Response', 'bad']);
    else if (p.indexability && p.indexability !== 'Indexable') out.push(['Not Indexable', 'bad']);
    (Array.isArray(p.ai_blocked) ? p.ai_blocked : []).forEach(function (c) { out.push(['Blocks ' + c, 'bad']); });
    if (/nosnippet|max-snippet\s*:\s*0(?![0-9])/i.test(String(p.robots || ''))) out.push(['Snippets Restricted', 'warn']);
    if (p.render_need === 'javascript') out.push(['Needs JavaScript', 'warn']);
    return out;
  }

  // ---- reports, one per source, host, period and search type
  var reports = {}, archiving = '';
  function reportOf(src, host) {
    var v = view[src], type = src === 'sc' ? v.type : 'web', key = [src, host, v.months, type].join('|');
    if (reports[key]) return reports[key];
    var r = reports[key] = { key: key, data: null, err: null };
    // An answer that carries an error is a failure like a refused call: the screen says it.
    r.p = Promise.resolve().then(function () { return engine.store(SRC[src].word, 'report', JSON.stringify({ host: host, months: v.months, type: type }), ''); }).then(function (a) {
      if (a && a.error) throw new Error(a.error);
      r.data = a || {};
    }).catch(function (err) { r.err = last(err) || 'no answer'; });
    return r;
  }
  function forget() { reports = {}; }
  function dropSource(src, host) { Object.keys(reports).forEach(function (k) { if (k.indexOf(src + '|' + host + '|') === 0) delete reports[k]; }); }

  // ---- drawing pieces
  // Two daily series, the period before dashed; the scale is 108% of the largest value of both.
  function dual(days, prev, col) {
    days = days || []; prev = prev || [];
    if (days.length < 2) return '<p class="knone">Fewer than two days: no chart.</p>';
    var W = 600, H = 110, top = 1;
    days.concat(prev).forEach(function (r) { top = Math.max(top, Number(r[col]) || 0); });
    top *= 1.08;
    var path = function (list) {
      var n = list.length;
      return list.map(function (r, i) { return (i ? 'L' : 'M') + (n > 1 ? i / (n - 1) * W : 0).toFixed(1) + ' ' + (H - (Number(r[col]) || 0) / top * H).toFixed(1); }).join(' ');
    };
    return '<div class="gchart"><svg viewBox="0 0 ' + W + ' ' + H + '" preserveAspectRatio="none" width="100%" height="' + H + '" role="img">' +
      (prev.length > 1 ? '<path d="' + path(prev) + '" class="gprev" fill="none" stroke-dasharray="5 4" vector-effect="non-scaling-stroke"></path>' : '') +
      '<path d="' + path(days) + '" class="gnow" fill="none" vector-effect="non-scaling-stroke"></path></svg>' +
      '<div class="gchart-d"><span>' + esc(K.day(dayOf(days[0][0]))) + '</span><span>' + esc(K.day(dayOf(days[days.length - 1][0]))) + '</span></div></div>';
  }
  function dayOf(s) { var p = String(s || '').split('-'); return p.length === 3 ? new Date(Number(p[0]), Number(p[1]) - 1, Number(p[2]), 12) : K.toDate(s); }
  function dayText(s) { return K.dayY ? K.dayY(dayOf(s)) : K.day(dayOf(s)); }
  // What the open crawl got for a URL: its page, status, indexability and flags.
  function crawlCols(find) {
    return [{ k: 'st', l: 'Status Code', tip: 'What the open crawl got for this URL', v: function (r) { var p = find(r[0]); return p ? Number(p.status) || 0 : ''; },
      h: function (r) { var p = find(r[0]); return p ? esc(p.status) : '<span class="knone">Not in This Crawl</span>'; } },
      { k: 'idx', l: 'Indexability', v: function (r) { var p = find(r[0]); return p ? p.indexability || '' : ''; },
        h: function (r) { var p = find(r[0]); return p && p.indexability ? K.tag(p.indexability, p.indexability === 'Indexable' ? 'good' : '') : ''; } },
      { k: 'fl', l: 'Flags', n: true, v: function (r) { var p = find(r[0]); return p ? ((App.findingsByUrl || {})[p.url] || []).length : ''; } }];
  }
  function urlAttrs(find) {
    return function (r) { var p = find(r[0]); return p ? { 'data-gurl': p.url, role: 'button', tabindex: '0', title: 'Open in All URLs, on its Search and Visits tab' } : null; };
  }
  function changeCol(cmp, idx, pos) {
    return cmp ? [{ k: 'bf', l: 'Clicks Before', n: true, v: function (r) { return r[idx]; } },
      { k: 'chg', l: 'Change', v: function (r) { var m = markOf(r[1], r[idx], pos); return m ? m.text : ''; }, h: function (r) { return mark(r[1], r[idx], pos).trim(); } }] : [];
  }

  // ---- Search Console and Analytics
  function scTable(rep, tab, host, cmp, find) {
    var C = SRC.sc, id = C.id + tab, file = C.file + tab + '-' + host;
    var figs = [{ k: 'c', l: 'Clicks', n: true, v: function (r) { return Number(r[1]) || 0; } }, { k: 'i', l: 'Impressions', n: true, v: function (r) { return Number(r[2]) || 0; } },
      { k: 'ctr', l: 'CTR', n: true, v: function (r) { return Number(r[3]) || 0; }, h: function (r) { return esc(pct1(Number(r[3]) || 0)); } },
      { k: 'pos', l: 'Position', n: true, v: function (r) { return finite(r[4]) ? Number(r[4]) : ''; }, h: function (r) { return finite(r[4]) ? esc(Number(r[4]).toFixed(1)) : ''; } }];
    if (tab === 'dates') {
      var rows = (rep.days || []).map(function (d) { return [d[0], d[1], d[2], d[2] ? d[1] / d[2] : 0]; });
      return K.table({ id: id, file: file, rows: rows, count: ['day', 'days'], sort: { k: 'date', dir: -1 },
        cols: [{ k: 'date', l: 'Date', v: function (r) { return r[0]; }, h: function (r) { return esc(dayText(r[0])); } }].concat(figs.slice(0, 3)) });
    }
    if (tab === 'groups') {
      var R = rollup((rep.pages || []).map(function (r) { return { u: r[0], c: r[1], i: r[2], p: r[4] }; }));
      var lead = rollupLead(R, 'c', 'clicks');
      return (lead ? '<p class="glead">' + lead + '</p>' : '') + rollupTable({ R: R, id: id, file: file, metrics: ['c', 'i'], ctr: true, nLabel: 'Pages' });
    }
    var first = { queries: { l: 'Query' }, pages: { l: 'Page', h: function (r) { return K.urlCell(r[0]); } }, countries: { l: 'Country', v: function (r) { return countryName(r[0]); } },
      devices: { l: 'Device', v: function (r) { return deviceName(r[0]); } }, appearance: { l: 'Search Appearance', v: function (r) { return appearanceName(r[0]); } } }[tab];
    var cols = [Object.assign({ k: 'key', v: function (r) { return r[0]; } }, first)].concat(figs, changeCol(cmp, 5), tab === 'pages' ? crawlCols(find) : []);
    return K.table({ id: id, file: file, rows: rep[tab] || [], cols: cols, count: ['row', 'rows'], sort: { k: 'c', dir: -1 }, attrs: tab === 'pages' ? urlAttrs(find) : null });
  }
  function gaTable(rep, tab, host, cmp, find) {
    var C = SRC.ga, id = C.id + tab, file = C.file + tab + '-' + host;
    // The sessions before, the last element of a row, against the sessions now.
    var before = function (idx, now) {
      now = now || 1;
      return cmp ? [{ k: 'bf', l: 'Sessions Before', n: true, v: function (r) { return r[idx]; } },
        { k: 'chg', l: 'Change', v: function (r) { var m = markOf(r[now], r[idx]); return m ? m.text : ''; }, h: function (r) { return mark(r[now], r[idx]).trim(); } }] : [];
    };
    var num = function (k, l, i) { return { k: k, l: l, n: true, v: function (r) { return Number(r[i]) || 0; } }; };
    var rate = function (si, ei) { return { k: 'er', l: 'Engagement Rate', n: true, v: function (r) { return r[si] ? (Number(r[ei]) || 0) / r[si] : 0; }, h: function (r) { return esc(r[si] ? Math.round((Number(r[ei]) || 0) / r[si] * 100) + '%' : '0%'); } }; };
    if (tab === 'groups') {
      var R = rollup((rep.organic || []).map(function (r) { return { u: r[0], s: r[1], ke: r[4] }; }));
      var ke = R.T.ke > 0, lead = ke ? rollupLead(R, 'ke', 'key events') : rollupLead(R, 's', 'organic sessions');
      return (lead ? '<p class="glead">' + lead + '</p>' : '') + rollupTable({ R: R, id: id, file: file, metrics: ke ? ['ke', 's'] : ['s', 'ke'], nLabel: 'Landing Pages' });
    }
    var cols, rows = rep[tab] || [], attrs = null, ai = rep.ai_sources || [];
    if (tab === 'sources') {
      cols = [{ k: 'key', l: 'Source / Medium', v: function (r) { return r[0] + ' / ' + r[1]; }, h: function (r) { return esc(r[0] + ' / ' + r[1]) + (ai.indexOf(r[0]) >= 0 ? ' ' + K.tag('AI Assistant', 'accent') : ''); } },
        num('s', 'Sessions', 2), num('ke', 'Key Events', 3)].concat(before(4, 2));
    } else if (tab === 'countries') {
      cols = [{ k: 'key', l: 'Country', v: function (r) { return countryName(r[0]); } }, num('s', 'Sessions', 1), num('ke', 'Key Events', 2)].concat(before(3));
    } else if (tab === 'views') {
      cols = [{ k: 'key', l: 'Page Path', v: function (r) { return r[0]; } }, num('s', 'Views', 1)].concat(cmp ? [num('bf', 'Views Before', 2), { k: 'chg', l: 'Change', h: function (r) { return mark(r[1], r[2]).trim(); } }] : []);
    } else if (tab === 'landing' || tab === 'organic') {
      cols = [{ k: 'key', l: 'Landing Page', v: function (r) { return r[0]; }, h: function (r) { return K.urlCell(r[0]); } }, num('s', 'Sessions', 1), rate(1, 2), num('ke', 'Key Events', 4),
        { k: 'et', l: 'Engagement Time', n: true, v: function (r) { return r[1] ? (Number(r[3]) || 0) / r[1] : 0; }, h: function (r) { return esc((r[1] ? Math.round((Number(r[3]) || 0) / r[1]) : 0) + ' s'); } }]
        .concat(before(5), crawlCols(find));
      attrs = urlAttrs(find);
    } else {
      var first = { channels: 'Channel', devices: 'Device', browsers: 'Browser', languages: 'Language' }[tab];
      cols = [{ k: 'key', l: first, v: function (r) { return tab === 'devices' ? deviceName(r[0]) : r[0]; } }, num('s', 'Sessions', 1), rate(1, 2), num('ke', 'Key Events', 3)].concat(before(4));
    }
    return K.table({ id: id, file: file, rows: rows, cols: cols, count: ['row', 'rows'], sort: { k: 's', dir: -1 }, attrs: attrs });
  }
  function archiveBtn(src) {
    var on = archiving === src;
    return '<button type="button" class="btn" data-garch="' + src + '"' + (archiving ? ' disabled' : '') + '>' + (on ? '<span class="kspin"></span> Archiving…' : 'Archive Now') + '</button>';
  }
  function drawReport(st, src) {
    var C = SRC[src], host = hostOf(), v = view[src], sec = App.section;
    var head = K.head({ title: C.name, purpose: C.service + ' data of ' + host + ', kept on this computer month by month, beside what the open crawl found on each URL.', actions: archiveBtn(src) }) +
      '<p class="gcat">The checks that use this data are in the Search Traffic category. <a href="#" data-ggo="gsc">Search Traffic Checks ›</a></p>';
    if (!host) { st.innerHTML = '<div class="gdata">' + head + K.empty({ title: 'No Property Open', text: 'Choose a property to see its ' + C.service + ' data.' }) + '</div>'; return; }
    var r = reportOf(src, host);
    if (!r.data && !r.err) {
      st.innerHTML = '<div class="gdata">' + head + K.busy('Reading the ' + C.service + ' months kept for ' + host + ' on this computer') + '</div>';
      r.p.then(function () { if (App.section === sec && hostOf() === host) draw(sec); });
      return;
    }
    if (r.err) { st.innerHTML = '<div class="gdata">' + head + K.error({ title: 'Could Not Read the Months Kept', text: r.err }) + '</div>'; return; }
    var rep = r.data;
    if (!Number(rep.months)) {
      st.innerHTML = '<div class="gdata">' + head + K.empty({ title: 'No Month Kept Yet', text: C.service + ' keeps its data for a limited time; Vekra keeps each month on this computer. Connect ' + C.service + ' for this property in Settings, Connections, then archive.', action: archiveBtn(src) }) + '</div>';
      return;
    }
    var prev = rep.prev || null, cmp = v.cmp && !!prev;
    var h = '<div class="gperiod"><label>Period <select data-gmonths>' + PERIODS.map(function (p) { return '<option value="' + p[0] + '"' + (p[0] === v.months ? ' selected' : '') + '>' + esc(p[1]) + '</option>'; }).join('') + '</select></label>' +
      ' <label><input type="checkbox" data-gcmp' + (v.cmp ? ' checked' : '') + '> Compare With the Period Before</label> <span class="kmuted">' +
      esc(v.cmp ? (prev ? 'Compared with ' + dayText(prev.from) + ' to ' + dayText(prev.to) : 'No period before this one is kept, so nothing is compared.') : '') + '</span></div>';
    var T = rep.totals || {}, P = prev ? (prev.totals || prev) : {};
    var FIGINFO = { clicks: 'gdClicks', impressions: 'gdImpressions', ctr: 'gdCtr', position: 'gdPosition', sessions: 'gdSessions', organic: 'gdOrganic', engagement_rate: 'gdEngRate', key_events: 'gdKeyEvents' };
    var fig = function (l, k, fmt, pos) { return { l: l, info: FIGINFO[k], html: '<b>' + esc(fmt ? fmt(T[k]) : nf(T[k])) + '</b>' + (cmp ? mark(T[k], P[k], pos, fmt) : '') }; };
    var pctf = function (x) { return finite(x) ? pct1(Number(x)) : ''; };
    h += K.strip(src === 'sc' ? [fig('Clicks', 'clicks'), fig('Impressions', 'impressions'), fig('CTR', 'ctr', pctf), finite(T.position) ? fig('Position', 'position', function (x) { return Number(x).toFixed(1); }, true) : null]
      : [fig('Sessions', 'sessions'), fig('Organic Sessions', 'organic'), fig('Engagement Rate', 'engagement_rate', function (x) { return finite(x) ? Math.round(Number(x) * 100) + '%' : ''; }), fig('Key Events', 'key_events')]);
    var names = src === 'sc' ? [['Clicks per Day', 1], ['Impressions per Day', 2]] : [['Sessions per Day', 1], ['Organic Sessions per Day', 2]];
    h += '<div class="gcharts">' + names.map(function (n) { return '<div><h4>' + esc(n[0]) + '</h4>' + dual(rep.days, cmp ? rep.prev_days : [], n[1]) + '</div>'; }).join('') + '</div>';
    var tabs = C.tabs;
    if (src === 'sc') {
      var have = (rep.types || []).concat(['web']);
      var types = TYPES.filter(function (t) { return have.indexOf(t[0]) >= 0; });
      if (types.length > 1) h += '<div class="gtypes" role="tablist"><span class="kmuted">Search Type</span> ' + types.map(function (t) { return '<button type="button" class="btn' + (t[0] === v.type ? ' on' : '') + '" data-gtype="' + t[0] + '" aria-selected="' + (t[0] === v.type) + '">' + esc(t[1]) + '</button>'; }).join('') + '</div>';
      if (v.type !== 'web') tabs = tabs.filter(function (t) { return WEB_ONLY.indexOf(t[0]) < 0; });
    }
    var tab = tabs.some(function (t) { return t[0] === v.tab; }) ? v.tab : tabs[0][0];
    h += '<div class="gtabs" role="tablist">' + tabs.map(function (t) { return '<button type="button" class="gtab' + (t[0] === tab ? ' on' : '') + '" data-gtab="' + t[0] + '" aria-selected="' + (t[0] === tab) + '">' + esc(t[1]) + '</button>'; }).join('') + '</div>';
    var find = pageIndex(App.data || {});
    var lacks = Number(rep.extras) < Number(rep.months) && EXTRA[src].indexOf(tab) >= 0 && !(rep[tab] || []).length;
    h += lacks ? K.empty({ title: 'Not Kept for These Months Yet', text: C.kept, action: archiveBtn(src) }) : src === 'sc' ? scTable(rep, tab, host, cmp, find) : gaTable(rep, tab, host, cmp, find);
    var notes = ['Tables add up whole months, ' + dayText(rep.from) + ' to ' + dayText(rep.to) + (rep.complete === false ? ' (the latest month so far).' : '.')];
    if (src === 'sc') {
      notes.push(tab === 'groups' ? 'Each page is counted in the page group the open crawl gave it.' : 'Google leaves out the searches it anonymizes, so the queries add up to fewer clicks than the pages.');
      if (v.type === 'discover') notes.push('Google gives no queries for Discover.');
      if (v.type === 'googleNews') notes.push('Google gives no queries for Google News.');
    } else {
      if (tab === 'groups') notes.push('Organic landing pages, each counted in the page group the open crawl gave it.');
      if (tab === 'landing' && rep.landing_all === false) notes.push('Some months were kept before every channel was read: this list shows organic landing pages for them.');
      if (tab === 'channels' && (rep.ai_sources || []).length) notes.push('AI assistants found among the sources: ' + rep.ai_sources.join(', ') + '.');
    }
    st.innerHTML = '<div class="gdata">' + head + h + '<p class="gnote">' + esc(notes.join(' ')) + '</p></div>';
  }
  function archive(src) {
    var C = SRC[src], host = hostOf();
    if (archiving || !host) return;
    archiving = src; draw(App.section);
    Promise.resolve().then(function () { return engine.store(C.word, 'pull', host, ''); }).then(function (a) {
      if (a && a.error) throw new Error(a.error);
      K.toast(C.done, 5000);
    }).catch(function (err) { K.toast(C.service + ': ' + String(last(err)).slice(0, 200), 9000, null, 'bad'); }).then(function () {
      archiving = ''; dropSource(src, host);
      if (K.mod('VekraHistory') && VekraHistory.forget) VekraHistory.forget();
      if (App.section === 'searchconsole' || App.section === 'analytics') draw(App.section);
    });
  }

  // ---- AI Visibility
  function aiSearchCheck(id) { var n = typeof VEKRA_NEEDS !== 'undefined' && VEKRA_NEEDS ? VEKRA_NEEDS[id] : null; return !!(n && n[2] === 'AI Search'); }
  function sum(list, k) { return list.reduce(function (t, p) { return t + (Number(p[k]) || 0); }, 0); }
  function drawAi(st) {
    var d = App.data, host = hostOf();
    var head = K.head({ title: 'AI Visibility', purpose: 'What AI assistants send to ' + host + ', cite and request, from Google Analytics, Microsoft Clarity and Bing, beside how ready each URL of the open crawl is for AI search.' }) +
      '<p class="gcat">The checks of what AI crawlers may fetch and are served are in the AI Search category. <a href="#" data-ggo="ai">AI Search Checks ›</a></p>';
    if (!d) { st.innerHTML = '<div class="gdata">' + head + K.empty({ title: 'No Crawl Open', text: 'Open a crawl of a property to see its AI visibility.' }) + '</div>'; return; }
    var ps = d.pages || [], html = ps.filter(isHtmlPage);
    var ga = !!(d.ga4 && d.ga4.said) || ps.some(function (p) { return finite(p.ga_ai); });
    var cl = d.clarity || null, bi = d.bing_ai || null;
    var clCited = cl && (Number(cl.cited) > 0 || ps.some(function (p) { return Number(p.cl_cited) > 0; }));
    var clBots = cl && (Number(cl.bots) > 0 || ps.some(function (p) { return Number(p.cl_aibot) > 0; }));
    var ready = html.filter(function (p) { return !blockers(p).length; }).length;
    var h = K.strip([
      { l: 'AI-Referred Sessions', v: ga ? sum(ps, 'ga_ai') : 'Not Connected', sub: 'Google Analytics', info: 'aiSessions' },
      { l: 'Citations in AI Answers', v: !cl ? 'Not Connected' : clCited ? sum(ps, 'cl_cited') : 'None in This Crawl', sub: 'Microsoft Clarity', info: 'aiCited' },
      { l: 'AI Bot Requests', v: !cl ? 'Not Connected' : clBots ? sum(ps, 'cl_aibot') : 'None in This Crawl', sub: 'Microsoft Clarity', info: 'aiBots' },
      { l: 'Bing AI Citations', v: bi ? sum(ps, 'bi_cited') : 'Not Added', sub: 'Bing Webmaster Tools', info: 'aiBing' },
      { l: 'HTML Pages Ready for AI Search', info: 'aiReady', v: nf(ready) + ' / ' + nf(html.length), tone: ready === html.length ? 'ok' : ready >= 0.8 * html.length ? 'warn' : 'bad' }]);
    // The URLs named by an AI source, with the columns of the sources present.
    var srcs = [];
    var SRCINFO = { ga_ai: 'aiSessions', cl_cited: 'aiCited', cl_aibot: 'aiBots', bi_cited: 'aiBing', bi_aiimpr: 'aiBingImpr' };
    if (ga) srcs.push(['ga_ai', 'AI-Referred Sessions']);
    if (clCited) srcs.push(['cl_cited', 'AI Citations']);
    if (clBots) srcs.push(['cl_aibot', 'AI Bot Requests']);
    if (bi) srcs.push(['bi_cited', 'Bing AI Citations']);
    if (bi && (Number(bi.impressions) > 0 || ps.some(function (p) { return Number(p.bi_aiimpr) > 0; }))) srcs.push(['bi_aiimpr', 'Bing AI Impressions']);
    var named = ps.filter(function (p) { return ['ga_ai', 'cl_cited', 'cl_aibot', 'bi_cited', 'bi_aiimpr'].some(function (k) { return Number(p[k]) > 0; }); });
    var aiFlags = function (p) { return ((App.findingsByUrl || {})[p.url] || []).filter(function (f) { return aiSearchCheck(f.check_id); }).length; };
    h += '<h3 class="gsub">URLs Named by AI Sources' + K.info('aiPagesTable', true) + '</h3>';
    if (named.length) {
      h += K.table({ id: 'gd-ai-pages', file: 'ai-visibility-' + host, rows: named, count: ['URL', 'URLs'], sort: { k: srcs.length ? srcs[0][0] : 'url', dir: -1 },
        cols: [{ k: 'url', l: 'URL', info: 'aiUrl', h: function (p) { return K.urlCell(p.url); } }].concat(srcs.map(function (s) { return { k: s[0], l: s[1], n: true, info: SRCINFO[s[0]], v: function (p) { return Number(p[s[0]]) || 0; } }; }), [
          { k: 'status', l: 'Status Code', n: true },
          { k: 'ready', l: 'AI Readiness', info: 'aiReadiness', v: function (p) { return blockers(p).length; }, csv: function (p) { var b = blockers(p); return b.length ? b.map(function (x) { return x[0]; }).join('; ') : 'Ready'; },
            h: function (p) { var b = blockers(p); return !b.length ? K.tag('Ready', 'good') : '<span title="' + esc(b.map(function (x) { return x[0]; }).join(', ')) + '">' + K.tag(b[0][0], b[0][1]) + (b.length > 1 ? ' +' + (b.length - 1) : '') + '</span>'; } },
          { k: 'aif', l: 'AI Search Flags', n: true, info: 'aiFlags', v: aiFlags }]),
        attrs: function (p) { return { 'data-gurl': p.url, role: 'button', tabindex: '0', title: 'Open in All URLs, on its Search and Visits tab' }; } });
    } else {
      h += K.empty({ title: 'No URL Named by an AI Source', text: ga || cl || bi ? 'The sources this crawl read name no URL of the site: no AI-referred session, citation or AI bot request in the period.'
        : 'Connect Google Analytics or Microsoft Clarity, or add Bing\'s AI Performance export, in Settings, Connections; the next crawl reads them.' });
    }
    // The readiness of the crawl's HTML pages, signal by signal.
    var fix = {}, rev = {};
    (d.findings || []).forEach(function (f) { if (aiSearchCheck(f.check_id)) (f.severity === 'fail' ? fix : rev)[f.check_id] = 1; });
    Object.keys(fix).forEach(function (k) { delete rev[k]; });
    h += '<h3 class="gsub">AI Readiness of This Crawl' + K.info('aiReadinessTable', true) + '</h3><p><a href="#" data-ggo="ai">' + esc('AI Search checks with flags: ' + K.count(Object.keys(fix).length, 'Must Fix check') + ', ' + K.count(Object.keys(rev).length, 'Review check')) + '</a></p>';
    var sig = [];
    var robots = d.ai_robots || {}, blocked = robots.blocked || {};
    (robots.agents || []).forEach(function (agent) { sig.push({ l: 'Open to ' + agent + ' in robots.txt', info: 'aiSigRobots', bad: Number(blocked[agent]) || 0 }); });
    sig.push({ l: 'Snippets Allowed', info: 'aiSigSnippet', bad: html.filter(function (p) { return blockers(p).some(function (b) { return b[0] === 'Snippets Restricted'; }); }).length });
    // As the Rendering screen counts: a page with only part of its content in the HTML is not ready either.
    var needJs = html.filter(function (p) { return p.render_need === 'javascript'; }).length, partly = html.filter(function (p) { return p.render_need === 'partial'; }).length;
    sig.push({ l: 'Content in the HTML, Without JavaScript', info: 'aiSigJs', bad: needJs + partly, go: needJs || !partly ? 'internal:rn:javascript' : 'internal:rn:partial' });
    sig.push({ l: 'Indexable', info: 'aiSigIdx', bad: html.filter(function (p) { return p.indexability && p.indexability !== 'Indexable'; }).length, go: 'internal:nidx' });
    sig.forEach(function (s) { s.ok = Math.max(0, html.length - s.bad); });
    h += K.table({ id: 'gd-ai-ready', file: 'ai-readiness-' + host, rows: sig, count: ['signal', 'signals'], sort: { k: 'bad', dir: -1 },
      cols: [{ k: 'l', l: 'Signal', info: 'aiSignal', h: function (s) { return esc(s.l) + K.info(s.info, true); } }, { k: 'ok', l: 'HTML Pages Ready', n: true, info: 'aiSigOk', h: function (s) { return '<span class="kt-good">' + nf(s.ok) + '</span>'; } },
        { k: 'bad', l: 'HTML Pages Not Ready', n: true, info: 'aiSigBad', h: function (s) { return !s.bad ? '<span class="knone">0</span>' : s.go ? '<a href="#" data-ggo-urls="' + esc(s.go) + '" class="kt-bad">' + nf(s.bad) + '</a>' : '<span class="kt-bad">' + nf(s.bad) + '</span>'; } },
        { k: 'share', l: 'Share Ready', n: true, info: 'aiSigShare', v: function (s) { return html.length ? s.ok / html.length : 0; }, h: function (s) { var x = html.length ? s.ok / html.length : 0; return '<span class="gbar"><i style="width:' + Math.round(x * 100) + '%"></i></span> ' + readyShare(s.ok, html.length); } }] });
    var said = ['Every number comes from the open crawl: what each source said for the crawl\'s period.'];
    if (d.ga4) said.push('Google Analytics 4: ' + (typeof d.ga4.said === 'string' && d.ga4.said ? d.ga4.said : 'the crawl\'s period') + '.');
    if (cl && typeof cl.said === 'string' && cl.said) said.push('Microsoft Clarity: ' + cl.said + '.');
    st.innerHTML = '<div class="gdata">' + head + h + '<p class="gnote">' + esc(said.join(' ')) + '</p></div>';
  }

  // ---- the screen
  var SECTIONS = { searchconsole: 'sc', analytics: 'ga', aivisibility: 'ai', sc: 'sc', ga: 'ga', ai: 'ai' };
  function draw(source) {
    var st = document.getElementById('studio');
    if (!st) return;
    var src = SECTIONS[source] || SECTIONS[App.section] || 'sc';
    st.className = 'one';
    st.hidden = false;
    if (src === 'ai') drawAi(st); else drawReport(st, src);
    wire(st);
    K.wire(st);
    if (K.wireTable) K.wireTable(st);
    setButtons();
  }
  function mine() { return App.section === 'searchconsole' || App.section === 'analytics' || App.section === 'aivisibility'; }
  function srcNow() { return SECTIONS[App.section]; }
  function openUrl(url) {
    var sh = K.mod('VekraShell');
    if (!sh) return;
    sh.go('urls', { urlset: 'internal', sel: { kind: 'url', key: url, row: (App.byUrl || {})[url] || { url: url } } });
    App.dtab = 'search';
    drawDetail();
  }
  function wire(st) {
    if (st._gw) return;
    st._gw = 1;
    st.addEventListener('click', function (ev) {
      if (!mine()) return;
      var t = ev.target, el = t.closest && t.closest('[data-garch],[data-gtab],[data-gtype],[data-ggo],[data-ggo-urls],[data-gurl],[data-go^="internal:"]');
      if (!el || !st.contains(el) || (t.closest('[data-kurl],[data-kcheck]') && !el.hasAttribute('data-gurl'))) return;
      ev.preventDefault(); ev.stopPropagation();
      var src = srcNow(), sh = K.mod('VekraShell');
      if (el.hasAttribute('data-garch')) archive(el.getAttribute('data-garch'));
      else if (el.hasAttribute('data-gtab')) { setView(src, 'tab', el.getAttribute('data-gtab')); draw(App.section); }
      else if (el.hasAttribute('data-gtype')) { setView('sc', 'type', el.getAttribute('data-gtype')); draw(App.section); }
      else if (el.hasAttribute('data-ggo')) { if (sh) sh.go(el.getAttribute('data-ggo')); }
      else if (el.hasAttribute('data-gurl')) openUrl(el.getAttribute('data-gurl'));
      else {
        var k = el.getAttribute('data-ggo-urls') || el.getAttribute('data-go');
        if (sh) sh.go('urls', { urlset: 'internal', filter: k.slice(k.indexOf(':') + 1) });
      }
    }, true);
    st.addEventListener('change', function (ev) {
      if (!mine()) return;
      var t = ev.target, src = srcNow();
      if (t.hasAttribute('data-gmonths')) { setView(src, 'months', Number(t.value)); draw(App.section); }
      else if (t.hasAttribute('data-gcmp')) { setView(src, 'cmp', !!t.checked); draw(App.section); }
    });
    st.addEventListener('keydown', function (ev) {
      if (!mine() || (ev.key !== 'Enter' && ev.key !== ' ')) return;
      var el = ev.target.closest && ev.target.closest('[data-gurl],[data-go^="internal:"]');
      if (el && el.getAttribute('role') === 'button') { ev.preventDefault(); el.click(); }
    });
  }

  return { draw: draw, forget: forget, rollup: rollup, rollupTable: rollupTable, rollupLead: rollupLead, blockers: blockers,
    markOf: markOf, countryName: countryName, deviceName: deviceName, PERIODS: PERIODS, TYPES: TYPES };
})();
K.provide('VekraGoogleData', VekraGoogleData);
