'use strict';
// The Property screen: everything kept for one site across its crawls. The
// head and its actions, the open crawl's status, the figure strip and the
// cards (crawls, historical data, Search Console, Core Web Vitals, topics,
// plan, competitors, analysis, schedules). The crawl table's columns, its
// selection bar, row menus and crawl deletion are shared with Historical Data.
// Property data is read once per property and open crawl, each read failing
// on its own into its card's empty form.

var VekraProperty = (function () {
  // Core Web Vitals: a value at a limit counts as the better grade.
  var CWV = [
    { k: 'largest_contentful_paint', s: 'LCP', info: 'cwvLcp', good: 2500, ni: 4000, fmt: function (v) { return (Number(v) / 1000).toFixed(1) + ' s'; } },
    { k: 'interaction_to_next_paint', s: 'INP', info: 'cwvInp', good: 200, ni: 500, fmt: function (v) { return Math.round(Number(v)) + ' ms'; } },
    { k: 'cumulative_layout_shift', s: 'CLS', info: 'cwvCls', good: 0.1, ni: 0.25, fmt: function (v) { return Number(v).toFixed(2); } },
  ];
  var GRADE_WORDS = { good: 'Good', ni: 'Needs Improvement', poor: 'Poor' };
  var cache = {};
  var picked = {};
  var timer = null;

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function plural(n, one, many) { return Number(n) === 1 ? one : many; }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function last(err) { return lastLine(err); }
  function S() { return K.mod('VekraSites'); }
  function metric(k) { return CWV.filter(function (m) { return m.k === k; })[0] || null; }
  function finite(v) { return v !== null && v !== undefined && v !== '' && isFinite(Number(v)); }

  // The grade of a metric's value: {cls, word}, or null for a missing value.
  function grade(k, v) {
    var m = metric(k);
    if (!m || !finite(v)) return null;
    var n = Number(v);
    var cls = n <= m.good ? 'good' : n <= m.ni ? 'ni' : 'poor';
    return { cls: cls, word: GRADE_WORDS[cls] };
  }
  // A change mark between two values; direction 'up' or 'down' says which way is better.
  function chg(now, before, direction, tooltip) {
    if (!finite(now) || !finite(before)) return '';
    var d = Math.round((Number(now) - Number(before)) * 1000) / 1000;
    var cls = d === 0 || !direction ? 'same' : (d > 0) === (direction === 'up') ? 'better' : 'worse';
    var text = d === 0 ? 'Same' : (d > 0 ? '▲ ' : '▼ ') + Math.abs(d).toLocaleString('en-US', { maximumFractionDigits: 3 });
    return '<span class="chg ' + cls + '"' + (tooltip ? ' title="' + esc(tooltip) + '"' : '') + '>' + esc(text) + '</span>';
  }

  // ---- the property and its crawls
  function hostOf() {
    var meta = crawlMeta();
    return bare(meta ? meta.host : '');
  }
  function siteRec(host) { return (App.sites || []).filter(function (s) { return s && bare(s.host) === bare(host); })[0] || null; }
  function crawlsOf(host) { return ((siteRec(host) || {}).crawls || []).slice().sort(function (a, b) { return (Number(b.started_at) || 0) - (Number(a.started_at) || 0); }); }
  function liveRec(host) { return liveOf(host); }
  function running(c) { return !!c && c.state === 'running'; }
  function saving(c) { return !!c && !!c.saving; }
  // The earlier crawl a crawl's flags are compared with: the next older one that is
  // neither an import nor running, blocked or empty, with HTML pages within a factor of two.
  function comparableOf(c, crawls) {
    var older = crawls.filter(function (x) { return Number(x.started_at) < Number(c.started_at) && x.kind !== 'import' && ['running', 'blocked', 'empty'].indexOf(x.state) < 0; })[0];
    if (!older || !Number(c.html200) || !Number(older.html200)) return null;
    var a = Number(c.html200), b = Number(older.html200);
    return a <= 2 * b && b <= 2 * a ? older : null;
  }

  // ---- property data
  function soft(p) { return Promise.resolve().then(function () { return p(); }).then(function (a) { return a && !a.error ? a : null; }, function () { return null; }); }
  function read(host, run) {
    var key = host + '|' + run;
    if (cache[key]) return cache[key];
    var A = K.mod('VekraAnalysis'), P = K.mod('VekraPlan');
    var p = Promise.all([
      soft(function () { return engine.store('cwv', 'get', host, ''); }),
      soft(function () { return A ? A.analysesOf(host) : null; }),
      soft(function () { return P ? P.planFor(host) : null; }),
      soft(function () { return engine.store('schedule', 'get', '', ''); }),
      soft(function () { return engine.store('gscarchive', 'get', host, ''); }),
      soft(function () { return engine.connections('status', '', host, ''); }),
      soft(function () { return engine.store('ga4archive', 'get', host, ''); }),
    ]).then(function (r) {
      var d = { cwv: r[0], analyses: Array.isArray(r[1]) ? r[1] : (r[1] && r[1].analyses) || [], plan: r[2], schedules: (r[3] && r[3].schedules) || [],
        gsc: r[4], conn: r[5], ga4: r[6] };
      p.data = d;
      return d;
    });
    cache[key] = p;
    return p;
  }
  function forget() { cache = {}; if (K.mod('VekraHistory') && VekraHistory.forget) VekraHistory.forget(); }

  // ---- the crawl table
  function crawlCols(newest, afterUrls, afterFlags, crawls) {
    crawls = crawls || [];
    var cols = [
      { k: 'pick', l: '', w: 34, nosort: true, nocsv: true, h: function (c) {
        var on = !!picked[c.run];
        return '<input type="checkbox" data-ppick="' + esc(c.run) + '" aria-label="' + esc('Select the crawl of ' + K.crawlDate(c)) + '"' + (on ? ' checked' : '') +
          (running(c) ? ' disabled title="The crawl is running: stop it first"' : '') + '>';
      } },
      { k: 'date', l: 'Crawl', info: 'crCrawl', v: function (c) { return Number(c.started_at) || 0; }, h: function (c) { return esc(K.crawlDate(c)); } },
      { k: 'type', l: 'Type', info: 'crType', v: function (c) { return K.crawlType(c); } },
      { k: 'status', l: 'Status', info: 'crStatus', v: function (c) { return K.crawlState(c); }, h: function (c) { return K.crawlTag(c); } },
      // The URLs as K.crawlUrls counts them: a crawl running in this window shows its live count, marked so
      // that the screen's follow of the live crawl draws it again.
      { k: 'urls', l: 'URLs', info: 'crUrls', n: true, v: function (c) { var u = K.crawlUrls(c); return finite(u) ? Number(u) : null; }, h: function (c) {
        var u = K.crawlUrls(c);
        if (!finite(u)) return K.none('Not Known');
        if (K.liveCrawl(c)) return '<span' + K.liveUrlsMark(c) + '>' + nf(u) + '</span>';
        return Number(u) > 0 && !running(c) ? '<a href="#" data-purls="' + esc(c.run) + '">' + nf(u) + '</a>' : nf(u);
      } },
    ];
    if (afterUrls) cols.push(afterUrls);
    cols.push({ k: 'flags', l: 'Flags', info: 'crFlags', n: true, v: function (c) { return K.flagsNotRun(c) ? null : Number(c.findings) || 0; }, h: function (c) {
      var nr = K.flagsNotRun(c);
      if (nr) return S() && S().flagsCell ? S().flagsCell(c) : K.none(nr.text);
      var e = comparableOf(c, crawls);
      var mark = e && !K.notRun(e) ? chg(c.findings, e.findings, 'down', nf(e.findings) + plural(e.findings, ' flag', ' flags') + ' in the crawl of ' + K.crawlDate(e)) : '';
      var n = Number(c.findings) || 0;
      return mark + ' ' + (n > 0 && !running(c) ? '<a href="#" data-pflags="' + esc(c.run) + '">' + nf(n) + '</a>' : nf(n));
    } });
    if (afterFlags) cols.push(afterFlags);
    cols.push({ k: 'act', l: '', w: 130, nosort: true, nocsv: true, h: function (c) {
      var resumeIt = newest && c.run === newest.run && K.resumable(c) && !saving(c);
      return (resumeIt ? '<button type="button" class="btn go" data-presume="' + esc(c.run) + '">' + esc(K.resumeLabel(c)) + '</button>'
        : '<button type="button" class="btn" data-popen="' + esc(c.run) + '">Open</button>') +
        ' <button type="button" class="btn kmore" data-pmenu="' + esc(c.run) + '" aria-label="' + esc('More for the crawl of ' + K.crawlDate(c)) + '">⋯</button>';
    } });
    return cols;
  }
  var htmlCol = { k: 'html', l: 'HTML Pages', info: 'crHtml', n: true, v: function (c) { return finite(c.html200) ? Number(c.html200) : null; },
    h: function (c) { return finite(c.html200) ? nf(c.html200) : K.none('Not Known'); } };
  var tixCol = { k: 'tickets', l: 'Open Tickets', info: 'crTickets', n: true, v: function (c) { return finite(c.open) ? Number(c.open) : null; },
    h: function (c) { return finite(c.open) ? nf(c.open) : '<span class="knone" title="No tickets computed for this crawl">Not Computed</span>'; } };
  function oldDeletable(crawls) {
    return crawls.slice(1).filter(function (c) { return ['stopped', 'interrupted', 'empty'].indexOf(c.state) >= 0 && !saving(c); });
  }
  function pickBar(crawls) {
    if (crawls.length <= 1) return '';
    var old = oldDeletable(crawls);
    var n = crawls.filter(function (c) { return picked[c.run] && !running(c); }).length;
    return '<div class="ppick">' + (old.length ? '<button type="button" class="btn" data-ppickold>Select Older Stopped and Interrupted (' + old.length + ')</button>' : '') +
      (n ? ' <button type="button" class="btn" data-ppickclear>Clear Selection</button>' : '') +
      ' <button type="button" class="btn danger" data-ppickdel' + (n ? '' : ' disabled') + '>' + (n ? 'Delete Selected (' + n + ')…' : 'Delete Selected…') + '</button></div>';
  }
  function crawlTable(id, crawls, host) {
    var newest = crawls[0];
    return pickBar(crawls) + K.table({ id: id, rows: crawls, cols: crawlCols(newest, htmlCol, tixCol, crawls), count: ['crawl', 'crawls'], file: 'vekra-crawls-' + host,
      sort: { k: 'date', dir: -1 }, attrs: function (c) { return { 'data-prow': c.run, class: c.run === App.run ? 'kcur' : '' }; } });
  }

  // ---- deleting crawls
  function confirmDlg(text, ok) { return Promise.resolve(engine.confirm(text, ok)).then(function (v) { return !!v; }, function () { return false; }); }
  function dropRun(run) {
    (App.sites || []).forEach(function (s) { s.crawls = (s.crawls || []).filter(function (c) { return c.run !== run; }); });
    App.sites = (App.sites || []).filter(function (s) { return (s.crawls || []).length; });
    delete picked[run];
  }
  function afterDelete(host, runs, after) {
    var wasOpen = runs.indexOf(App.run) >= 0;
    forget();
    if (typeof drawSidebar === 'function') { try { drawSidebar(); } catch (e) { /* redrawn with the catalogue */ } }
    var reload = Promise.resolve(loadSites()).catch(function () { /* the memory copy stays */ });
    if (wasOpen) {
      var left = crawlsOf(host).filter(function (c) { return !running(c); })[0] || crawlsOf(host)[0];
      var sec = App.section === 'history' ? 'history' : 'property';
      if (left && S()) S().openCrawl(left.run, sec);
      else { App.run = null; App.data = null; if (K.mod('VekraShell')) VekraShell.go('home'); }
    } else if (after) after();
    reload.then(function () { if (!wasOpen && after) after(); });
  }
  function deleteRun(run) {
    return engine.store('crawldelete', 'delete', run, '').then(function (a) { if (!a || !a.ok) throw new Error((a && a.error) || 'the crawl was not deleted'); return a; });
  }
  function deleteCrawl(c, crawls, host, after) {
    if (crawls.length <= 1) { if (S()) S().deleteProperty(host); return Promise.resolve(false); }
    var when = K.crawlDate(c);
    return confirmDlg('Move the crawl of ' + when + ' to the Trash? Put Back in the Trash restores it.', 'Delete').then(function (ok) {
      if (!ok) return false;
      return deleteRun(c.run).then(function () {
        K.toast('The crawl of ' + when + ' is in the Trash.', 5000);
        dropRun(c.run);
        afterDelete(host, [c.run], after);
        return true;
      }, function (err) { K.toast(last(err), 6000, null, 'bad'); return false; });
    });
  }
  function deleteSelected(crawls, host, after, btn) {
    var chosen = crawls.filter(function (c) { return picked[c.run] && !running(c); });
    if (!chosen.length) return Promise.resolve(false);
    if (chosen.length === crawls.length) { if (S()) S().deleteProperty(host); return Promise.resolve(false); }
    var n = chosen.length;
    return confirmDlg('Move ' + n + plural(n, ' crawl', ' crawls') + ' of ' + host + ' to the Trash? Put Back in the Trash restores each one.', 'Delete').then(function (ok) {
      if (!ok) return false;
      if (btn) { btn.disabled = true; btn.innerHTML = '<span class="kspin"></span> ' + esc('Moving ' + n + plural(n, ' crawl', ' crawls') + ' to the Trash…'); }
      var fails = [], done = [];
      var chain = Promise.resolve();
      chosen.forEach(function (c) {
        chain = chain.then(function () {
          return deleteRun(c.run).then(function () { done.push(c.run); dropRun(c.run); }, function (err) { fails.push(K.crawlDate(c) + ': ' + last(err)); });
        });
      });
      return chain.then(function () {
        K.toast(fails.length ? done.length + plural(done.length, ' crawl', ' crawls') + ' in the Trash. Not deleted: ' + fails.join('; ') : done.length + plural(done.length, ' crawl', ' crawls') + ' in the Trash.', fails.length ? 9000 : 5000, null, fails.length ? 'bad' : '');
        if (done.length) afterDelete(host, done, after);
        else if (after) after();
        return true;
      });
    });
  }
  function crawlMenu(anchor, c, crawls, host, after) {
    var jobBusy = busyBlocks();
    var sv = saving(c);
    K.menu(anchor, 'The crawl of ' + K.crawlDate(c), [
      { l: 'Open Overview', fn: function () { if (S()) S().openCrawl(c.run, 'overview'); } },
      K.resumable(c) ? { l: K.resumeLabel(c), off: sv ? 'Saving what it fetched: Resume once it is saved' : '', fn: function () { if (S()) S().resume(c.run); } } : null,
      K.sampleRest && K.sampleRest(c) ? { l: 'Crawl the Rest', off: sv ? 'Saving what it fetched: Crawl the Rest once it is saved' : '', fn: function () { if (S()) S().resume(c.run); } } : null,
      K.resumable(c) ? { l: 'Resume With Changes…', off: sv ? 'Saving what it fetched: Resume once it is saved' : '', fn: function () { if (K.mod('VekraResumeOpts') && VekraResumeOpts.open) VekraResumeOpts.open(c.run); } } : null,
      { l: 'Run the Checks Again', off: c.damaged ? K.damagedOff : running(c) ? 'The crawl is running: stop it first' : jobBusy ? 'Available when the current job ends' : '', fn: function () { if (typeof recheck === 'function') recheck(c.run); } },
      { l: 'Share as a Vekra File…', off: running(c) ? 'The crawl is running: share it when it ends' : '', fn: function () { if (K.mod('VekraShare') && VekraShare.file) VekraShare.file(c.run); } },
      { l: 'Delete…', danger: true, off: running(c) ? 'The crawl is running: stop it first' : '', fn: function () { deleteCrawl(c, crawls, host, after); } },
    ]);
  }
  function wireCrawlRows(root, crawls, host, after) {
    if (!root || root._pw) return;
    root._pw = 1;
    var byRun = function (run) { return crawls.filter(function (c) { return c.run === run; })[0]; };
    root.addEventListener('click', function (ev) {
      var t = ev.target;
      var pk = t.closest && t.closest('[data-ppick]');
      if (pk) { ev.stopPropagation(); picked[pk.getAttribute('data-ppick')] = pk.checked; if (after) after(); return; }
      var b = t.closest && t.closest('[data-ppickold],[data-ppickclear],[data-ppickdel],[data-popen],[data-presume],[data-pmenu],[data-purls],[data-pflags]');
      if (b) {
        ev.preventDefault(); ev.stopPropagation();
        if (b.hasAttribute('data-ppickold')) { oldDeletable(crawls).forEach(function (c) { picked[c.run] = true; }); if (after) after(); }
        else if (b.hasAttribute('data-ppickclear')) { picked = {}; if (after) after(); }
        else if (b.hasAttribute('data-ppickdel')) deleteSelected(crawls, host, after, b);
        else if (b.hasAttribute('data-popen')) { if (S()) S().openCrawl(b.getAttribute('data-popen'), 'overview'); }
        else if (b.hasAttribute('data-presume')) { if (S()) S().resume(b.getAttribute('data-presume')); }
        else if (b.hasAttribute('data-pmenu')) { var c = byRun(b.getAttribute('data-pmenu')); if (c) crawlMenu(b, c, crawls, host, after); }
        else if (b.hasAttribute('data-purls')) { if (S()) S().openCrawl(b.getAttribute('data-purls'), 'urls'); }
        else if (S()) S().openCrawl(b.getAttribute('data-pflags'), 'issues');
        return;
      }
      var row = t.closest && t.closest('[data-prow]');
      if (row && !(t.closest('a, button, input'))) { if (S()) S().openCrawl(row.getAttribute('data-prow'), 'overview'); }
    });
    root.addEventListener('contextmenu', function (ev) {
      var row = ev.target.closest && ev.target.closest('[data-prow]');
      if (!row) return;
      ev.preventDefault();
      var c = byRun(row.getAttribute('data-prow'));
      if (c) crawlMenu(ev, c, crawls, host, after);
    });
  }

  // ---- cards
  function monthLabel(m) {
    var x = /^(\d{4})-(\d{2})$/.exec(String(m || ''));
    if (!x) return String(m || '');
    return ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][Number(x[2]) - 1] + ' ' + x[1].slice(2);
  }
  function activeSchedule(d, host, kind) {
    return (d.schedules || []).filter(function (s) { return bare(s.host) === host && (s.kind || 'crawl') === kind && s.on !== false; })[0] || null;
  }
  function gscCard(host, d) {
    var conn = d.conn || {};
    var google = conn.google || {};
    var chosen = ((conn.sites || {})[host] || {}).gsc;
    var months = ((d.gsc && d.gsc.months) || []).slice().sort(function (a, b) { return String(a.month) < String(b.month) ? -1 : 1; });
    var body = '', tag, actions = '';
    if (!google.connected && !chosen) {
      tag = 'Not Connected';
      body = '<p>Clicks, impressions and queries per URL, read-only. Connected, every crawl shows clicks beside its flags and Vekra archives each month past Google\'s 16.</p>';
      actions = '<button type="button" class="btn" data-pconnect>Connect…</button>';
    } else if (!chosen) {
      tag = 'Partial';
      body = '<p>' + esc('Signed in to Google. Choose the Google Search Console property of ' + host + '.') + '</p>';
      actions = '<button type="button" class="btn" data-pconnect>Choose Property…</button>';
    } else {
      tag = 'Connected';
      var pages = (App.data && App.data.pages) || [];
      var withClicks = pages.filter(function (p) { return finite(p.clicks) && Number(p.clicks) > 0; });
      if (withClicks.length) {
        var clicks = 0, impr = 0, flagged = 0;
        pages.forEach(function (p) {
          clicks += Number(p.clicks) || 0; impr += Number(p.impressions) || 0;
          if ((App.findingsByUrl || {})[p.url] && (App.findingsByUrl[p.url] || []).length) flagged += Number(p.clicks) || 0;
        });
        var top = withClicks.slice().sort(function (a, b) { return Number(b.clicks) - Number(a.clicks); }).slice(0, 3);
        var days = App.data && App.data.gsc && App.data.gsc.days;
        body = K.strip([{ l: 'Clicks', v: clicks, info: 'prGscClicks' }, { l: 'Impressions', v: impr, info: 'prGscImpr' }, { l: 'Clicks on Flagged URLs', v: flagged, tone: flagged > 0 ? 'warn' : '', go: 'issues', info: 'prGscFlagged' }]) +
          '<p>' + esc('From this crawl' + (days ? ', last ' + days + plural(days, ' day', ' days') : '') + ', on ' + nf(withClicks.length) + plural(withClicks.length, ' URL.', ' URLs.')) + '</p>' +
          '<h4>Top URLs by Clicks</h4><ol class="ptop">' + top.map(function (p) { return '<li>' + K.urlCell(p.url) + ' <b>' + nf(p.clicks) + '</b></li>'; }).join('') + '</ol>';
      } else if (months.length) {
        var done = months.filter(function (m) { return m.complete; });
        var m = done[done.length - 1] || months[months.length - 1];
        body = K.strip([{ l: 'Clicks', v: Number(m.clicks) || 0 }, { l: 'Impressions', v: Number(m.impressions) || 0 }, { l: 'URLs', v: Number(m.pages) || 0 }]) +
          '<p>' + esc('Archived month ' + m.month + '. This crawl holds no Google Search Console data: Re-Crawl pulls it.') + '</p>';
      } else body = '<p>No data in this crawl yet. Re-Crawl pulls it; Archive Now keeps every month from 16 months back.</p>';
      if (months.length) body += '<p>' + esc(months.length + plural(months.length, ' month archived.', ' months archived.')) + '</p>';
      var recent = months.slice(-16);
      if (recent.filter(function (x) { return Number(x.clicks) > 0; }).length > 2) {
        var top2 = Math.max.apply(null, recent.map(function (x) { return Number(x.clicks) || 0; })) || 1;
        body += '<div class="pbars" aria-label="Clicks per Month"><h4>Clicks per Month</h4><div class="pb-row">' + recent.map(function (x) {
          var hgt = Math.max(3, Math.round((Number(x.clicks) || 0) / top2 * 100));
          var tip = monthLabel(x.month) + ': ' + nf(x.clicks) + ' clicks, ' + nf(x.impressions) + ' impressions' + (x.complete ? '' : ' (month not complete)');
          return '<i class="' + (x.complete ? '' : 'part') + '" style="height:' + hgt + '%" title="' + esc(tip) + '"></i>';
        }).join('') + '</div><div class="pb-ends"><span>' + esc(monthLabel(recent[0].month)) + '</span><span>' + esc(monthLabel(recent[recent.length - 1].month)) + '</span></div></div>';
      }
      actions = '<button type="button" class="btn" data-parchive>Archive Now</button> <button type="button" class="btn" data-psched="gsc">' +
        (activeSchedule(d, host, 'gsc') ? 'Edit Archive Schedule…' : 'Schedule Archive…') + '</button>';
    }
    return K.card({ id: 'p-gsc', title: 'Google Search Console', link: { go: 'searchconsole', label: 'Open' }, body: '<div class="ptag">' + K.svcTag(tag) + '</div>' + body, actions: actions });
  }
  // The readings of Core Web Vitals in time order: snapshots' origin phone rows and the crawls' Lighthouse readings.
  function readings(cwv) {
    var out = [];
    ((cwv && cwv.snapshots) || []).forEach(function (s) {
      var row = (s.rows || []).filter(function (r) { return r.kind === 'origin' && r.form === 'PHONE'; })[0];
      out.push({ at: Number(s.at) || 0, metrics: (row && row.metrics) || {}, from: 'a Core Web Vitals snapshot', snap: true });
    });
    ((cwv && cwv.crawls) || []).forEach(function (c) { out.push({ at: Number(c.at) || 0, metrics: c.metrics || {}, from: 'the crawl\'s Lighthouse step' }); });
    return out.sort(function (a, b) { return a.at - b.at; });
  }
  function hasData(r) { return CWV.some(function (m) { return finite(r.metrics[m.k]); }); }
  function cwvCard(host, d) {
    var cwv = d.cwv || {};
    var rs = readings(cwv);
    var body = '', actions = '';
    if (!rs.length) {
      body = cwv.key ? '<div class="ptag">' + K.svcTag('Connected') + '</div><p>No snapshot yet. A check reads the Chrome UX Report for the origin, the most linked URLs of each page group and the 10 most linked URLs, without a crawl.</p>'
        : '<div class="ptag">' + K.svcTag('Not Connected') + '</div><p>Field data from real Chrome users. Add a Chrome UX Report key to check this property, now or on a schedule, without a crawl.</p>';
    } else {
      var withData = rs.filter(hasData);
      var shown = withData[withData.length - 1] || rs[rs.length - 1];
      body = '<div class="pcwv">' + CWV.map(function (m) {
        var v = shown.metrics[m.k], g = grade(m.k, v);
        return '<div class="pcwv-b ' + (g ? g.cls : 'none') + '"><b>' + esc(finite(v) ? m.fmt(v) : 'No Data') + '</b><span>' + esc(m.s) + K.info(m.info, true) + '</span>' + (g ? '<small>' + esc(g.word) + '</small>' : '') + '</div>';
      }).join('') + '</div>';
      body += '<p>' + esc('Mobile, 28 days of Chrome field data ending ' + K.day(shown.at) + ', from ' + shown.from + '.') + '</p>';
      if (!hasData(shown)) body += '<p>Google publishes field data only for sites with enough Chrome users; too few visited in those 28 days.</p>';
      var after = rs.filter(function (r) { return r.at > shown.at; });
      if (after.length && hasData(shown)) body += '<p>' + esc('No field data since ' + K.day(after[0].at) + ': Google publishes it only for sites with enough Chrome users.') + '</p>';
      if (rs.length >= 2) {
        var six = rs.slice(-6);
        var allSnaps = six.every(function (r) { return r.snap; });
        var dayOf = function (r) { return K.day(r.at); };
        body += '<table class="ptrend"><caption>' + esc('Last ' + six.length + (allSnaps ? plural(six.length, ' snapshot', ' snapshots') : plural(six.length, ' reading', ' readings')) + ', mobile') + '</caption><tr><th></th>' +
          six.map(function (r) {
            var twin = six.filter(function (x) { return dayOf(x) === dayOf(r); }).length > 1;
            return '<th>' + esc(dayOf(r) + (twin ? ' ' + K.time(r.at) : '')) + '</th>';
          }).join('') + '</tr>' + CWV.map(function (m) {
          return '<tr><th>' + esc(m.s) + '</th>' + six.map(function (r) {
            var v = r.metrics[m.k], g = grade(m.k, v);
            return '<td class="' + (g ? g.cls : 'none') + '" title="' + esc(m.s + ', ' + K.dt(r.at) + ': ' + (finite(v) ? m.fmt(v) : 'no data')) + '"></td>';
          }).join('') + '</tr>';
        }).join('') + '</table><p class="plegend"><i class="good"></i> Good <i class="ni"></i> Needs Improvement <i class="poor"></i> Poor <i class="none"></i> No Data</p>';
      }
    }
    actions = cwv.key ? '<button type="button" class="btn" data-psnap>Run Snapshot</button> <button type="button" class="btn" data-psched="cwv">' +
      (activeSchedule(d, host, 'cwv') ? 'Edit Snapshot Schedule…' : 'Schedule Snapshot…') + '</button>' : '<button type="button" class="btn" data-pconnect>Connect…</button>';
    return K.card({ id: 'p-cwv', title: 'Core Web Vitals', link: { go: 'performance', label: 'Performance' }, body: body, actions: actions });
  }
  function topicCard(id, title, go, text, meta) {
    var counts = K.mod('VekraShell') && VekraShell.topicStats ? VekraShell.topicStats()[go] : null;
    var notRun = (meta && K.notRun(meta)) || (counts && !counts.ran && counts.cant);
    var body = notRun || !counts ? K.strip([{ l: 'Must Fix Checks', v: 'Not Run', go: go }, { l: 'Review Checks', v: 'Not Run', go: go }, { l: 'All Checks', v: 'Not Run', go: go, info: 'prCatChecks' }])
      : K.strip([{ l: 'Must Fix Checks', v: counts.fix || 0, tone: counts.fix ? 'bad' : 'ok', go: go }, { l: 'Review Checks', v: counts.rev || 0, tone: counts.rev ? 'warn' : 'ok', go: go },
        { l: 'All Checks', v: counts.all || 0, go: go, info: 'prCatChecks' }]);
    return K.card({ id: id, title: title, link: { go: go, label: 'Open' }, body: body + '<p>' + esc(text) + '</p>' });
  }
  function planCard(d) {
    var items = (d.plan && d.plan.items) || [];
    if (!items.length) return K.card({ id: 'p-plan', title: 'Action Plan', link: { go: 'plan', label: 'Open' }, body: '<p>No action plan yet. Prioritized from the crawl, edited by you.</p>', actions: K.btn('Open Action Plan', { 'data-go': 'plan' }) });
    var todo = items.filter(function (x) { return !x.done; });
    return K.card({ id: 'p-plan', title: 'Action Plan', link: { go: 'plan', label: 'Open' },
      body: K.strip([{ l: plural(items.length, 'Item', 'Items'), v: items.length, info: 'prPlanItems' }, { l: 'To Do', v: todo.length, tone: todo.length ? 'warn' : '', info: 'prPlanTodo' }, { l: 'Done', v: items.length - todo.length, tone: items.length - todo.length ? 'ok' : '', info: 'prPlanDone' }]) +
        '<ol class="ptop">' + todo.slice(0, 3).map(function (x, i) { return '<li><a href="#" data-go="plan">' + esc((i + 1) + '. ' + (x.title || 'Untitled')) + '</a></li>'; }).join('') + '</ol>' });
  }
  function competitorsCard(host) {
    var comps = S() && S().competitorsOf ? S().competitorsOf(host) || [] : [];
    if (!comps.length) return K.card({ id: 'p-comps', title: 'Competitors', link: { go: 'competitors', label: 'Open' },
      body: '<p>' + esc('No competitors listed yet. Each one is crawled once and compared with ' + host + ' side by side.') + '</p>', actions: K.btn('Add Competitors…', { 'data-go': 'competitors' }) });
    return K.card({ id: 'p-comps', title: 'Competitors', link: { go: 'competitors', label: 'Open' }, body: '<ul class="plist">' + comps.slice(0, 5).map(function (c) {
      var n = crawlsOf(c)[0];
      return '<li>' + (S().favicon ? S().favicon(c) : '') + ' ' + esc(bare(c)) + ' ' + (n ? K.tag('Crawled ' + K.day(n.started_at), 'ok') : K.tag('Not Crawled')) + '</li>';
    }).join('') + '</ul>' + (comps.length > 5 ? '<p>' + esc('and ' + (comps.length - 5) + ' more') + '</p>' : '') });
  }
  function analysisCard(d) {
    var list = (d.analyses || []).slice().sort(function (a, b) { return (Number(b.added) || 0) - (Number(a.added) || 0); });
    if (!list.length) return K.card({ id: 'p-analysis', title: 'Analysis', link: { go: 'analysis', label: 'Open' }, body: '<p>No analysis yet. A written review of this property, beyond the crawl data.</p>',
      actions: K.btn('Request an Analysis…', { 'data-go': 'analysis' }) });
    return K.card({ id: 'p-analysis', title: 'Analysis', link: { go: 'analysis', label: 'Open' }, body: '<p><b>' + esc(list[0].title || 'Untitled') + '</b> ' + esc(K.day(list[0].added)) + '</p>' +
      (list.length > 1 ? '<p>' + esc('and ' + (list.length - 1) + ' earlier') + '</p>' : '') });
  }
  function schedulesCard(host, d) {
    var mine = (d.schedules || []).filter(function (s) { return bare(s.host) === host; });
    var body = mine.length ? '<ul class="plist">' + mine.map(function (s, i) {
      var on = s.on !== false;
      return '<li>' + esc(K.scheduleKind ? K.scheduleKind(s) : s.kind || 'crawl') + ' · ' + esc(K.every ? K.every(s) : s.every || '') + (on && s.next ? esc(' · Next ' + K.dt(s.next)) : '') + ' ' +
        K.tag(on ? 'Active' : 'Disabled', on ? 'ok' : '') + ' <button type="button" class="btn" data-pschedit="' + i + '">Edit…</button></li>';
    }).join('') + '</ul>' : '<p>No schedules yet. Crawls and Core Web Vitals snapshots can run on a schedule.</p>';
    return K.card({ id: 'p-sched', title: 'Schedules', link: { go: 'calendar', label: 'Schedule' }, body: body, actions: '<button type="button" class="btn" data-psched="new">New Schedule…</button>' });
  }
  function historyCard(host, d, crawls) {
    var gm = ((d.gsc && d.gsc.months) || []).length, am = ((d.ga4 && d.ga4.months) || []).length, sn = ((d.cwv && d.cwv.snapshots) || []).length;
    var rows = [['crawls', 'hc-crawls', 'Stored Crawls', nf(crawls.length)], ['gsc', 'hc-gsc', 'Google Search Console Months Archived', nf(gm)], ['ga4', 'hc-ga4', 'Google Analytics Months Archived', nf(am)],
      ['cwv', 'hc-cwv', 'Core Web Vitals Snapshots', nf(sn)], ['robots', 'hc-rob', 'robots.txt Versions', 'Reading…'], ['changes', 'hc-chg', 'Changes Across Crawls', 'Reading…']];
    return K.card({ id: 'p-history', title: 'Historical Data', link: { go: 'history', label: 'Historical Data' }, body: '<table class="phist">' + rows.map(function (r) {
      return '<tr><th><a href="#" data-phist="' + r[1] + '">' + esc(r[2]) + '</a></th><td id="ph-' + r[0] + '">' + esc(r[3]) + '</td></tr>';
    }).join('') + '</table>' });
  }

  // ---- the screen
  function studio() { return document.getElementById('studio'); }
  function headHtml(host, crawls, meta) {
    var live = liveRec(host);
    var newest = crawls[0];
    var code = S() && S().propCode ? S().propCode(host) : '';
    var tag = live ? K.tag(K.liveState(live), 'live') : newest ? K.crawlTag(newest) : '';
    var color = S() && S().propColor ? S().propColor(host) : '';
    var acts = '<button type="button" class="btn" id="p-settings" title="' + esc('Color, portfolio, code, crawl settings and schedules of ' + host) + '"><i class="pdot" style="background:' + esc(color) + '"></i> Property Settings ' + K.chevron('down') + '</button>' + K.info('btnPropSettings');
    var blocked = meta && meta.state === 'blocked';
    acts += ' <button type="button" class="btn" id="p-audit"' + (blocked ? ' disabled title="The crawl was blocked: re-crawl with Chrome or another user agent first"' : ' title="Everything: the crawl, the connected data, Core Web Vitals, the competitors, the Action Plan, the analysis and the PDF"') + '>Run a Full Audit…</button>' + K.info('btnAudit');
    if (!live && newest && K.resumable(newest) && !saving(newest)) {
      var tip = K.pastLimit && K.pastLimit(newest) ? 'The crawl of ' + K.crawlDate(newest) + ' stopped at its URL limit with ' + nf(newest.left) + plural(newest.left, ' URL', ' URLs') + ' left: raise the limit and it goes on'
        : 'Goes on with the crawl of ' + K.crawlDate(newest) + ' where it stopped';
      acts += ' <span class="ksplit"><button type="button" class="btn go" id="p-resume" title="' + esc(tip) + '">' + esc(K.resumeLabel(newest)) + '</button><button type="button" class="btn go" id="p-ways" aria-label="Other Ways to Crawl">' + K.chevron('down') + '</button></span>' + K.info('btnResume');
    } else if (!live && newest && K.sampleRest && K.sampleRest(newest)) {
      acts += ' <span class="ksplit"><button type="button" class="btn go" id="p-resume" title="' + esc(K.sampleRestSay ? K.sampleRestSay(newest) : '') + '">Crawl the Rest</button><button type="button" class="btn go" id="p-ways" aria-label="Other Ways to Crawl">' + K.chevron('down') + '</button></span>' + K.info('btnRest');
    } else {
      acts += ' <button type="button" class="btn go" id="p-recrawl" title="' + esc(newest ? 'A new crawl of ' + host + ' with its crawl settings; the crawl of ' + K.crawlDate(newest) + ' stays in Historical Data' : 'A new crawl of ' + host) + '">Re-Crawl…</button>' + K.info('btnRecrawl');
    }
    acts += ' <button type="button" class="btn kmore" id="p-more" aria-label="' + esc('More for ' + host) + '">⋯</button>';
    return K.head({ title: host, before: S() && S().favicon ? S().favicon(host) : '', icon: false,
      after: (code ? ' <button type="button" class="pcode big" id="p-code" title="' + esc('The code of ' + host + ': its tickets start with it. Click to change it') + '">' + esc(code) + '</button>' : '') + ' ' + tag,
      purpose: 'Everything Vekra keeps for this site: its crawls, connected data, competitors, analysis and plan. Overview covers one crawl.', actions: acts });
  }
  function stripHtml(host, meta, crawls) {
    var live = liveRec(host);
    if (live) return K.strip([{ l: 'URLs Fetched (Crawling Now)', html: '<b id="p-live-n">' + nf(live.fetched) + '</b>' }, { l: 'Must Fix Checks', v: 'After the Crawl' }, { l: 'Review Checks', v: 'After the Crawl' }]);
    var latest = crawls[0] && meta && crawls[0].run === meta.run;
    var urls = meta && finite(meta.urls) ? Number(meta.urls) : ((App.data && App.data.pages) || []).length;
    var items = [{ l: plural(urls, 'URL', 'URLs') + (latest ? ' (Latest Crawl)' : ' (This Crawl)'), v: urls, go: 'urls', info: 'prUrls' }];
    if (meta && K.notRun(meta)) {
      items.push({ l: 'Must Fix Checks', v: 'Not Run', sub: K.notRun(meta), info: 'prMustFix' }, { l: 'Review Checks', v: 'Not Run', sub: K.notRun(meta), info: 'prReview' });
    } else {
      var iss = (App.issues || []).filter(function (i) { return Number(i.count) > 0; });
      var fix = iss.filter(function (i) { return i.type === 'Fix'; }).length, rev = iss.length - fix;
      items.push({ l: plural(fix, 'Must Fix Check', 'Must Fix Checks'), v: fix, tone: fix ? 'bad' : 'ok', go: 'issues', info: 'prMustFix' }, { l: plural(rev, 'Review Check', 'Review Checks'), v: rev, tone: rev ? 'warn' : 'ok', go: 'issues', info: 'prReview' });
      var df = App.diff;
      if (df && df.known && df.comparable && Array.isArray(df.new)) {
        var other = crawls.filter(function (c) { return c.run === df.compared_with; })[0];
        var vs = other ? 'vs. ' + K.crawlDate(other) : 'vs. Previous Crawl';
        var nn = df.new.length, fx = (df.fixed || []).length;
        items.push({ l: plural(nn, 'Check', 'Checks') + ' Newly Flagged ' + vs, v: nn, tone: nn ? 'bad' : 'ok', go: 'compare', info: 'prNewChecks' }, { l: plural(fx, 'Check', 'Checks') + ' Resolved ' + vs, v: fx, tone: 'ok', go: 'compare', info: 'prResolved' });
      }
    }
    return K.strip(items);
  }
  function draw() {
    var st = studio();
    if (!st) return;
    // The toolbar follows the open crawl: Export and the Crawl menu act on it.
    setButtons();
    drawStatus();
    var host = hostOf();
    var meta = crawlMeta();
    st.className = 'one';
    st.hidden = false;
    if (!host) { st.innerHTML = K.head({ title: 'Property' }) + K.empty({ title: 'No Crawl Open', text: 'Choose a property in the sidebar to open its latest crawl.' }); return; }
    var crawls = crawlsOf(host);
    var head = headHtml(host, crawls, meta);
    if (!App.data && !liveRec(host)) { st.innerHTML = '<div class="prop">' + head + K.busy('Reading the crawl of ' + (meta ? K.crawlDate(meta) : host) + ' from this computer') + '</div>'; wireHead(st, host, crawls); return; }
    var run = App.run;
    var p = read(host, run);
    if (!p.data) {
      st.innerHTML = '<div class="prop">' + head + K.busy('Reading Core Web Vitals, Google Search Console and the schedules of ' + host) + '</div>';
      wireHead(st, host, crawls);
      p.then(function () { if (App.section === 'property' && App.run === run) draw(); });
      return;
    }
    var d = p.data;
    var h = '<div class="prop">' + head + stepsHtml(host, meta);
    if (meta && crawls[0] && meta.run !== crawls[0].run) {
      h += K.banner({ title: 'This is the crawl of ' + K.crawlDate(meta) + '.', text: 'The latest crawl is ' + K.crawlDate(crawls[0]) + '.', line: true, actions: K.btn('Open Latest Crawl', { id: 'p-latest' }) });
    }
    h += stripHtml(host, meta, crawls);
    var pack = K.mod('VekraPack'), files = K.mod('VekraFiles'), routes = K.mod('VekraRoutes'), subject = routeSubject(host);
    h += '<div class="pgrid">' + (pack ? pack.card(host) : '') + (files && files.card ? files.card(host) : '') +
      K.card({ id: 'p-crawls', title: 'Crawls', link: { go: 'history', label: 'Historical Data' }, body: '<div id="p-crawltbl">' + crawlTable('pcrawls', crawls, host) + '</div>' }) +
      historyCard(host, d, crawls) + gscCard(host, d) + cwvCard(host, d) +
      topicCard('p-ai', 'AI Search', 'ai', 'What AI crawlers may fetch and what they are served.', meta) +
      topicCard('p-content', 'Content', 'content', 'Titles, descriptions, headings, duplicates, reading level.', meta) +
      planCard(d) + competitorsCard(host) + analysisCard(d) + schedulesCard(host, d) + (routes && routes.card ? routes.card(subject) : '') + '</div></div>';
    st.innerHTML = h;
    serviceLogos(st);
    wireHead(st, host, crawls);
    wireCards(st, host, d, crawls);
    if (pack) pack.wire(st, host);
    if (files && files.fill) { try { files.fill(host); } catch (e) { /* the card says what it could not read */ } }
    if (routes && routes.wire) { try { routes.wire(subject); } catch (e) { /* the card keeps its first form */ } }
    K.wire(st);
    if (K.wireTable) { try { K.wireTable(st); } catch (e) { /* a plain table still reads */ } }
    var hist = K.mod('VekraHistory');
    if (hist && hist.changes) {
      Promise.resolve().then(function () { return hist.changes(host); }).then(function (c) {
        if (App.section !== 'property' || App.run !== run || !c) return;
        var r = document.getElementById('ph-robots'), g = document.getElementById('ph-changes');
        if (r && c.robots !== undefined) r.textContent = nf(c.robots);
        if (g && c.changes !== undefined) g.textContent = nf(c.changes);
      }, function () { /* the rows keep Reading… */ });
    }
    watchLive(host);
  }
  // The two service cards carry the site icons of the services' own web sites (a letter until the icon is read).
  var SERVICE_SITES = { 'p-gsc': 'search.google.com', 'p-cwv': 'developer.chrome.com' };
  function serviceLogos(st) {
    if (!S() || !S().favicon) return;
    Object.keys(SERVICE_SITES).forEach(function (id) {
      var head = st.querySelector('[data-card="' + id + '"] .pc-h');
      if (!head) return;
      var box = head.querySelector('.pc-i');
      if (!box) { box = document.createElement('span'); box.className = 'pc-i'; head.insertBefore(box, head.firstChild); }
      box.innerHTML = S().favicon(SERVICE_SITES[id]);
    });
  }
  // Where the Messages and Exports card of a property reads its routes: the property, and its portfolio.
  function routeSubject(host) {
    var pf = S() && S().orgOf ? S().orgOf(host) : null;
    return { kind: 'property', host: host, portfolio: pf ? { id: pf.id, name: pf.name } : null };
  }
  // While a crawl of the property is live: every 2 s the fetched figure follows it and the Crawl Steps
  // body is replaced when the stage list changed; when it ends the screen is drawn again.
  function watchLive(host) {
    if (timer) { clearInterval(timer); timer = null; }
    var first = liveRec(host);
    if (!first) return;
    var G = K.mod('VekraGrow');
    var shownSteps = G && G.stagesHtml ? G.stagesHtml(first) : '';
    timer = setInterval(function () {
      var n = document.getElementById('p-live-n');
      var card = document.querySelector('#studio [data-card="p-steps"] .pc-b');
      if (App.section !== 'property' || !n || (shownSteps && !card)) { clearInterval(timer); timer = null; return; }
      var live = liveRec(host);
      if (!live) { clearInterval(timer); timer = null; draw(); return; }
      n.textContent = nf(live.fetched);
      K.followUrls(studio());
      if (card && G && G.stagesHtml) {
        var now = G.stagesHtml(live);
        if (now !== shownSteps) { card.innerHTML = now; shownSteps = now; }
      }
    }, 2000);
  }
  // Under the head: the live crawl's steps; else the open crawl's status banner with its one action, and its
  // finished steps when it has them.
  function stepsHtml(host, meta) {
    var V = K.mod('VekraViews'), G = K.mod('VekraGrow');
    var lv = liveRec(host);
    if (lv) return G && G.stagesHtml ? K.card({ id: 'p-steps', title: 'Crawl Steps', body: G.stagesHtml(lv) }) : '';
    if (!meta || !V || !V.crawlStatus) return '';
    var h = '';
    var stc = V.crawlStatus(App.data, meta);
    if (stc && stc.code !== 'access') {
      var act = K.resumable && K.resumable(meta) && !meta.saving ? '<button type="button" class="btn go" data-st="resume">' + esc(K.resumeLabel(meta)) + '</button>'
        : meta.state === 'blocked' ? '<button type="button" class="btn go" data-pchrome>Re-Crawl With Chrome…</button>'
          : V.checksRan && !V.checksRan(App.data) && V.crawlActions ? V.crawlActions(stc, false) : '';
      h += K.banner({ tone: stc.tone, title: stc.title, text: stc.text, actions: act });
    }
    var steps = G && G.endedHtml && meta.steps ? G.endedHtml(meta) : '';
    if (steps) h += K.card({ id: 'p-steps', title: 'Crawl Steps', info: 'ovSteps', body: steps });
    return h ? '<div class="psteps">' + h + '</div>' : '';
  }
  function redrawSoon() { if (App.section === 'property') draw(); }
  function wireHead(st, host, crawls) {
    var on = function (id, fn) { var el = st.querySelector('#' + id); if (el) el.addEventListener('click', function (ev) { ev.preventDefault(); fn(el, ev); }); };
    on('p-settings', function (el) {
      var pf = S() && S().orgOf ? S().orgOf(host) : null;
      K.menu(el, host, [
        { l: 'Color…', d: 'In the list, on its dashboard and in its charts', fn: function () { if (S() && S().colorDialog) S().colorDialog(host, redrawSoon); } },
        { l: 'Portfolio: ' + (pf && S().orgPath ? S().orgPath(pf) : 'None') + '…', d: 'The portfolio it is listed in', fn: function () { if (S() && S().assignDialog) S().assignDialog(host, redrawSoon); } },
        { l: 'Property Code…', d: 'Its tickets start with it', fn: function () { if (S() && S().codeDialog) S().codeDialog(host, redrawSoon); } },
        'sep',
        { l: 'Crawl Settings…', d: 'Its own speed, limits, URL rules and rendering; the rest follows the defaults', fn: function () { if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('crawl', { host: host }); } },
        { l: 'Schedules…', d: 'Crawls, snapshots and archives that run on their own', fn: function () { var c = st.querySelector('[data-card="p-sched"]'); if (c && c.scrollIntoView) c.scrollIntoView({ behavior: 'smooth' }); } },
      ]);
    });
    on('p-code', function () { if (S() && S().codeDialog) S().codeDialog(host, redrawSoon); });
    on('p-audit', function () { if (K.mod('VekraAudit') && VekraAudit.open) VekraAudit.open({ host: host }); });
    on('p-resume', function () { if (crawls[0] && S()) S().resume(crawls[0].run); });
    on('p-recrawl', recrawl);
    var chrome = st.querySelector('[data-pchrome]');
    if (chrome) chrome.addEventListener('click', function () { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: host, chrome: true, rps: 1 }); });
    if (K.mod('VekraViews') && VekraViews.wireStatus) VekraViews.wireStatus(st);
    function recrawl() { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: host }); else newCrawl(true); }
    on('p-ways', function (el) {
      var c = crawls[0];
      var rest = !K.resumable(c);
      K.menu(el, 'Other Ways to Crawl', [
        rest ? { l: 'Crawl the Rest', d: 'Fetches what this sample left out, in the same crawl', fn: function () { S().resume(c.run); } }
          : { l: K.resumeLabel(c), d: K.pastLimit && K.pastLimit(c) ? 'Raises the URL limit and goes on where it stopped' : 'Goes on where it stopped, with the same settings', fn: function () { S().resume(c.run); } },
        rest ? null : { l: 'Resume With Changes…', d: 'Other speed, limits or URL rules for the rest of this crawl', fn: function () { if (K.mod('VekraResumeOpts') && VekraResumeOpts.open) VekraResumeOpts.open(c.run); } },
        { l: 'Re-Crawl…', d: 'A new crawl from the start; this one stays in Historical Data', fn: recrawl },
      ]);
    });
    on('p-more', function (el) {
      K.menu(el, host, [
        { l: 'Share a Link…', fn: function () { if (K.mod('VekraShare') && VekraShare.link) VekraShare.link(host); } },
        { l: 'Share This Property as a Vekra File…', fn: function () { if (K.mod('VekraShare') && VekraShare.property) VekraShare.property(host); } },
        { l: 'Delete Property…', danger: true, fn: function () { if (S()) S().deleteProperty(host); } },
      ]);
    });
    on('p-latest', function () { if (crawls[0] && S()) S().openCrawl(crawls[0].run, 'property'); });
  }
  // An action of a card: its button busy, then the cached data dropped and a toast.
  function act(btn, busy, call, done) {
    var label = btn.textContent;
    btn.disabled = true; btn.textContent = busy;
    call().then(function (a) {
      if (a && a.error) throw new Error(a.error);
      forget();
      K.toast(done, 4000);
      redrawSoon();
    }).catch(function (err) { K.toast(last(err), 6000, null, 'bad'); btn.disabled = false; btn.textContent = label; });
  }
  function scheduleDialog(host, rec) {
    if (K.mod('VekraSchedule') && VekraSchedule.open) VekraSchedule.open(Object.assign({ host: host }, rec));
  }
  // The studio keeps one click handler for the cards; each draw names what it acts on.
  var shown = null;
  function wireCards(st, host, d, crawls) {
    var tbl = st.querySelector('#p-crawltbl');
    wireCrawlRows(tbl, crawls, host, redrawSoon);
    shown = { host: host, d: d };
    if (st._pcards) return;
    st._pcards = 1;
    st.addEventListener('click', function (ev) {
      if (!shown || App.section !== 'property') return;
      var host = shown.host, d = shown.d;
      var b = ev.target.closest && ev.target.closest('[data-parchive],[data-psnap],[data-pconnect],[data-psched],[data-pschedit],[data-phist]');
      if (!b || !st.contains(b)) return;
      ev.preventDefault();
      if (b.hasAttribute('data-parchive')) act(b, 'Archiving Google Search Console…', function () { return engine.store('gscarchive', 'pull', host, ''); }, 'Google Search Console Archived');
      else if (b.hasAttribute('data-psnap')) act(b, 'Reading the Chrome UX Report…', function () { return engine.store('cwv', 'check', host, ''); }, 'Core Web Vitals Snapshot Saved');
      else if (b.hasAttribute('data-pconnect')) {
        if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Property', host: host, done: function () { forget(); redrawSoon(); } });
      } else if (b.hasAttribute('data-psched')) {
        var k = b.getAttribute('data-psched');
        var have = k === 'new' ? null : activeSchedule(d, host, k);
        scheduleDialog(host, have || (k === 'gsc' ? { every: 'monthly', day: 3, time: '06:00', notify: true, kind: 'gsc' }
          : k === 'cwv' ? { every: 'daily', time: '06:00', notify: false, kind: 'cwv' } : { every: 'weekly', day: 0, time: '06:00', notify: true }));
      } else if (b.hasAttribute('data-pschedit')) {
        var mine = (d.schedules || []).filter(function (s) { return bare(s.host) === host; });
        scheduleDialog(host, mine[Number(b.getAttribute('data-pschedit'))] || {});
      } else if (b.hasAttribute('data-phist')) {
        var card = b.getAttribute('data-phist');
        if (K.mod('VekraHistory') && VekraHistory.open) VekraHistory.open(card);
        else if (K.mod('VekraShell')) VekraShell.go('history');
      }
    });
  }

  return { draw: draw, forget: forget, chg: chg, grade: grade, CWV: CWV, readings: readings, comparableOf: comparableOf,
    crawlCols: crawlCols, htmlCol: htmlCol, tixCol: tixCol, pickBar: pickBar, wireCrawlRows: wireCrawlRows, deleteCrawl: deleteCrawl, deleteSelected: deleteSelected,
    _picked: function () { return picked; } };
})();
K.provide('VekraProperty', VekraProperty);

// What a property's crawl gives a client: the "For the Client" card of the
// Property screen, and its Google Sheet and Client Pack dialogs. The engine
// makes the documents; this chooses the parts, the names and the destination,
// and says where each file went.
var VekraPack = (function () {
  var DEFAULTS = { agency: '', by: '', logo: '', color: '#2F6FEB', paper: 'Letter', top: 15, examples: 3 };
  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function last(err) { return lastLine(err); }
  function obj(key) { var v = K.lsJSON(key, null); return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }
  function overrides(host) { return obj('vekra-report:' + bare(host)); }
  // The branding of a property: the defaults, then the all-properties branding, then the property's own.
  function brandOf(host) {
    if (K.mod('VekraExport') && VekraExport.brandOf) return VekraExport.brandOf(host);
    return Object.assign({}, DEFAULTS, obj('vekra-report'), overrides(host));
  }
  function codeOf(host) { return K.mod('VekraSites') && VekraSites.propCode ? VekraSites.propCode(bare(host)) || '' : ''; }
  function metaOf(run) { return (App.sites || []).reduce(function (m, s) { return m || ((s && s.crawls) || []).filter(function (c) { return c && c.run === run; })[0] || null; }, null); }
  function crawlDay(run) { var m = metaOf(run); return m ? K.crawlDate(m) : ''; }
  function tickets() { return (App.data && App.data.tickets) || []; }
  // The crawl's tickets as the screens count them: open ones, unless the figure says otherwise.
  function openCount() { return typeof openTickets === 'function' ? openTickets(App.data).length : tickets().filter(function (t) { return t.state === 'open'; }).length; }
  function ticketsSay(all, open) { return K.count(open, 'open ticket') + (all > open ? ' and ' + K.count(all - open, 'closed ticket') : ''); }
  function flags() { return (App.issues || []).reduce(function (t, i) { return t + (Number(i.count) || 0); }, 0); }
  function flaggedChecks() { return (App.issues || []).filter(function (i) { return Number(i.count) > 0; }).length; }
  function spin(text) { return '<span class="kspin" aria-hidden="true"></span> ' + esc(text); }
  function say(el, text, bad) { if (!el) return; el.className = 'pkout' + (bad ? ' kt-bad' : ''); el.textContent = text; }
  function fileName(p) { return String(p || '').split(/[\\/]/).pop(); }
  function refreshFiles(host) { if (K.mod('VekraFiles') && VekraFiles.fill) { try { VekraFiles.fill(host); } catch (e) { /* the card keeps what it shows */ } } }
  function openFile(path) {
    return Promise.resolve().then(function () { return engine.openPath(path); }).catch(function () { return engine.reveal(path); }).catch(function () { /* the line still says where it is */ });
  }
  function live(host) { return !!liveOf(host); }
  function lead(text) { var m = /^([\d,]+ \S+)(.*)$/.exec(text); return m ? '<b>' + esc(m[1]) + '</b>' + esc(m[2]) : esc(text); }

  // ---- the card
  function card(host) {
    var body;
    var ran = typeof checksRan === 'function' ? checksRan(App.data) : true;
    if (live(host)) body = '<p>The PDF, the workbook and the tickets come when this crawl ends and its checks run.</p>';
    else if (!ran) body = '<p>The PDF, the workbook and the tickets come from the checks: run them on this crawl first.</p>';
    else {
      var tk = tickets(), n = tk.length, open = openCount(), fl = flags(), code = codeOf(host);
      var row = function (id, title, desc, btn, primary) {
        return '<div class="pkrow"><div><b>' + esc(title) + '</b><p>' + desc + '</p><p class="pkout" id="pk-out-' + id + '" role="status" aria-live="polite"></p></div>' +
          (btn ? '<button type="button" class="btn' + (primary ? ' go' : '') + '" data-pk="' + id + '">' + esc(btn) + '</button>' : '') + '</div>';
      };
      body = '<p>' + esc('From the crawl of ' + crawlDay(App.run) + '. Each file is saved in Downloads and opens.') + '</p>' +
        (n ? row('pack', 'Client Pack (ZIP)', esc('Everything in one file: the PDF, the workbook with its Tickets sheet, every ticket with all its URLs, the Jira and Linear import files, and a README.'), 'Make the Client Pack…', true) +
          row('sheet', 'Google Sheet', esc('The audit your team works in: an Action Plan with owner, status and due date, every issue and URL, page groups, redirects and errors, rendering and AI, with charts.'), 'Make the Google Sheet…') : '') +
        row('pdf', 'Branded Report (PDF)', esc('Summary, flags by category, the top checks with example URLs, the crawl\'s settings.'), 'Make the PDF', !n) +
        row('xlsx', 'All Flags Workbook (Excel)', lead(K.count(fl, 'flag') + ': the Summary, the tickets in the order to fix them, each flag by page group, then each check with its 1,000 most clicked URLs.'), 'Make the Workbook') +
        row('tix', 'Tickets', n ? lead(K.count(open, 'open ticket') + ', one per check and page group' + (code ? ', each starting with [' + code + ']' : '') + '. Send them to Jira or copy them from there.') : esc('None in this crawl: Run the Checks writes them.'), n ? 'Open Tickets' : '');
    }
    return K.card({ id: 'p-client', title: 'For the Client', info: 'prClient', body: '<div class="pkcard">' + body + '</div>' });
  }
  // One item of the card: its button busy and its line saying what happens, then where the file went.
  function make(btn, host, kind) {
    var out = document.getElementById('pk-out-' + kind), run = App.run;
    btn.disabled = true;
    if (out) { out.className = 'pkout'; out.innerHTML = spin(kind === 'pdf' ? 'Making the PDF in Chrome' : 'Writing ' + K.count(flags(), 'flag') + ' into the workbook'); }
    var call = kind === 'pdf' ? function () { return engine.store('report', 'make', run, Object.assign({}, brandOf(host), { client: host, notes: '' })); }
      : function () { return engine.store('xlsx', 'make', run, {}); };
    return Promise.resolve().then(call).then(function (a) {
      if (a && a.error) throw new Error(a.error);
      var path = kind === 'pdf' ? a.path : a.file, name = kind === 'pdf' ? a.name || fileName(a.path) : fileName(a.file);
      say(out, 'Saved in Downloads: ' + name);
      var zone = K.fileDateNote(kind);
      if (zone && out) { var z = document.createElement('span'); z.className = 'pkzone'; z.textContent = zone; out.appendChild(document.createTextNode(' ')); out.appendChild(z); }
      refreshFiles(host);
      if (path) openFile(path);
    }).catch(function (err) { say(out, last(err), true); }).then(function () { btn.disabled = false; });
  }
  function wire(st, host) {
    if (st._pkw) { st._pkhost = host; return; }
    st._pkw = 1; st._pkhost = host;
    st.addEventListener('click', function (ev) {
      if (App.section !== 'property') return;
      var b = ev.target.closest && ev.target.closest('[data-pk]');
      if (!b || !st.contains(b)) return;
      ev.preventDefault(); ev.stopPropagation();
      var k = b.getAttribute('data-pk'), h = st._pkhost;
      if (k === 'pdf' || k === 'xlsx') make(b, h, k);
      else if (k === 'pack') open(h, App.run);
      else if (k === 'sheet') sheet(h, App.run);
      else if (k === 'tix' && K.mod('VekraShell')) VekraShell.go('urls', { urlset: 'tickets' });
    });
  }

  // ---- destinations: Downloads is the empty choice; a "gdrive:" path is a Google Drive account
  function places() {
    return Promise.resolve().then(function () { return engine.exportList(); }).then(function (a) {
      return ((a && a.places) || []).filter(function (p) { return p && p.id !== 'downloads' && p.path; });
    }, function () { return []; });
  }
  function isDrive(path) { return String(path || '').indexOf('gdrive:') === 0; }
  function option(p, on) { return '<option value="' + esc(p.path) + '"' + (on ? ' selected' : '') + '>' + esc(p.name || p.path) + '</option>'; }
  function home(path) { var m = /^(\/(?:Users|home)\/[^/]+)(\/.*)?$/.exec(String(path || '')); return m ? '~' + (m[2] || '') : String(path || ''); }

  // ---- the Google Sheet dialog
  function sheet(host, run) {
    run = run || App.run;
    var d = K.dialog({ title: 'Google Sheet of ' + host, wide: true,
      body: '<p>' + esc('One spreadsheet your team works in, from the crawl of ' + crawlDay(run) + ': an Overview with the figures and charts, the Action Plan with Owner, Status and Due date to fill in, every issue, every URL, the page groups, redirects and errors, rendering and AI, and what every column means.') + '</p>' +
        '<label>Save To <select id="pk-sheet-to"><option value="">Downloads (an Excel file built for Google Sheets)</option></select></label><p class="sshelp" id="pk-sheet-hint"></p><p class="pkout" id="pk-sheet-out" role="status" aria-live="polite"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="pk-sheet-go">Make the Sheet</button>' });
    var el = d.el, sel = el.querySelector('#pk-sheet-to'), go = el.querySelector('#pk-sheet-go'), out = el.querySelector('#pk-sheet-out'), done = null;
    function hint() {
      el.querySelector('#pk-sheet-hint').textContent = isDrive(sel.value) ? 'Uploaded to that account\'s Google Drive, folder Vekra exports, as a Google Sheet: a new one each time, so what your team writes in one stays.'
        : 'An Excel file built for Google Sheets: upload it to Google Drive and open it with Google Sheets, or open it in Excel.';
    }
    hint();
    places().then(function (list) {
      var want = K.ls('vekra-sheet-to', '');
      var drive = list.filter(function (p) { return isDrive(p.path); }), other = list.filter(function (p) { return !isDrive(p.path); });
      var pick = list.some(function (p) { return p.path === want; }) ? want : drive.length ? drive[0].path : '';
      sel.innerHTML = drive.map(function (p) { return option(p, p.path === pick); }).join('') + '<option value=""' + (pick ? '' : ' selected') + '>Downloads (an Excel file built for Google Sheets)</option>' +
        other.map(function (p) { return option(p, p.path === pick); }).join('');
      hint();
    });
    sel.addEventListener('change', function () { K.lsSet('vekra-sheet-to', sel.value); hint(); });
    go.addEventListener('click', function () {
      if (done) { done(); return; }
      var to = sel.value;
      go.disabled = true; sel.disabled = true;
      out.className = 'pkout'; out.innerHTML = spin(isDrive(to) ? 'Making the sheet, then uploading it to Google Drive' : 'Making the sheet');
      Promise.resolve().then(function () { return engine.store('gsheet', 'make', run, { to: to }); }).then(function (a) {
        if (a && a.error) throw new Error(a.error);
        refreshFiles(host);
        if (a.to === 'gdrive') {
          say(out, 'In Google Drive (' + (a.account || '') + '), folder Vekra exports: ' + (a.name || ''));
          var url = String(a.url || '');
          done = function () { if (/^https:\/\//i.test(url)) engine.openUrl(url).catch(function () { /* ignored */ }); };
          done();
          go.textContent = 'Open in Google Sheets';
        } else {
          var path = a.path || a.file || '';
          say(out, 'Saved: ' + (a.name || fileName(path)));
          done = function () { openFile(path); };
          go.textContent = 'Open the File';
        }
        go.disabled = false;
      }, function (err) { say(out, last(err), true); go.disabled = false; sel.disabled = false; });
    });
    return d;
  }

  // ---- the Client Pack dialog
  function today() { var d = new Date(); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); }
  function open(host, run) {
    host = bare(host || (crawlMeta() ? crawlMeta().host : ''));
    run = run || App.run;
    var tk = tickets();
    var meta = crawlMeta();
    if (meta && meta.state === 'failed') { K.toast(K.failedSay(meta), 6000); return null; }
    if (!tk.length) { K.toast('This crawl has no tickets yet: Run the Checks writes them.', 6000); return null; }
    var code = codeOf(host), b = brandOf(host), ov = overrides(host);
    var client = ov.client || K.lsJSON('vekra-report-client:' + host, '') || host;
    var branded = !!(b.agency || b.logo);
    var settingsLink = '<a href="#" data-pkset>Settings › Branded Report</a>';
    var brandNote = b.agency ? esc(b.agency + ', its logo and color, from ') + settingsLink + '.' : b.logo ? esc('Your logo and color, from ') + settingsLink + '.' : esc('None set for ' + host + '. A name, a logo and a color are set in ') + settingsLink + '.';
    var files = flaggedChecks();
    var part = function (k, label, note, on) { return '<label class="pkpart"><input type="checkbox" data-part="' + k + '"' + (on ? ' checked' : '') + '> <b>' + esc(label) + '</b> <small>' + esc(note) + '</small></label>'; };
    var d = K.dialog({ title: 'Client Pack (ZIP) of ' + host, wide: true,
      body: '<p>' + esc('One ZIP file, ' + (code ? code + ' ' : '') + host + ' SEO audit ' + today() + '.zip, with a README that says what it holds. From the crawl of ' + crawlDay(run) + '.') + '</p>' +
        '<label>Prepared For <input id="pk-for" maxlength="120" value="' + esc(client) + '"></label>' +
        '<label>Prepared By <input id="pk-by" maxlength="120" placeholder="A name, or empty" value="' + esc(b.by || '') + '"></label>' +
        '<label class="pkpart"><input type="checkbox" id="pk-brand"' + (branded ? ' checked' : '') + '> <b>Agency Branding</b> <small>' + brandNote + '</small></label>' +
        '<fieldset class="pkparts"><legend>Parts</legend>' +
        part('pdf', 'Branded Report (PDF)', 'Summary, flags by category, the top checks with example URLs.', true) +
        part('xlsx', 'All Flags Workbook (Excel)', 'The Summary, the tickets in the order to fix them, each flag by page group.', true) +
        '<div id="pk-detail" class="pkdetail"><label><input type="radio" name="pk-detail" value="1" checked> Detailed: a sheet per check too, with its 1,000 most clicked URLs</label>' +
        '<label><input type="radio" name="pk-detail" value="0"> Brief: the Summary, the Tickets and By Page Group only</label></div>' +
        part('tickets', 'Tickets', ticketsSay(tk.length, openCount()) + ', each a Markdown file with all its URLs. The workbook links to them.', true) +
        part('imports', 'Jira and Linear Import Files', 'The same tickets as CSV files, for Jira\'s or Linear\'s own import.', true) +
        part('urls', 'Every Flagged URL (CSV)', K.count(flags(), 'flag') + ' in ' + K.count(files, 'file') + ', one per check.', false) + '</fieldset>' +
        '<label>Save To <select id="pk-to"><option value="">Downloads</option></select></label><p class="pkout" id="pk-out" role="status" aria-live="polite"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="pk-go">Make the ZIP</button>' });
    var el = d.el, go = el.querySelector('#pk-go'), out = el.querySelector('#pk-out'), sel = el.querySelector('#pk-to'), done = null;
    var xlsx = el.querySelector('[data-part="xlsx"]');
    xlsx.addEventListener('change', function () { el.querySelector('#pk-detail').hidden = !xlsx.checked; });
    el.addEventListener('click', function (ev) {
      if (!ev.target.closest || !ev.target.closest('[data-pkset]')) return;
      ev.preventDefault(); d.close();
      if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('Branded Report');
    });
    Promise.all([places(), Promise.resolve().then(function () { return engine.store('exportroute', 'get', host, ''); }).then(function (a) { return (a && a.path) || ''; }, function () { return ''; })]).then(function (r) {
      var list = r[0], want = K.lsJSON('vekra-pack-to:' + host, ''), route = r[1];
      var has = function (p) { return !!p && list.some(function (x) { return x.path === p; }); };
      var pick = has(want) ? want : has(route) ? route : '';
      sel.innerHTML = '<option value=""' + (pick ? '' : ' selected') + '>Downloads</option>' + list.map(function (p) { return option(p, p.path === pick); }).join('');
    });
    go.addEventListener('click', function () {
      if (done) { done(); d.close(); return; }
      var by = String(el.querySelector('#pk-by').value || '').trim(), who = String(el.querySelector('#pk-for').value || '').trim() || host;
      var parts = {};
      Array.prototype.forEach.call(el.querySelectorAll('[data-part]'), function (c) { parts[c.getAttribute('data-part')] = c.checked; });
      parts.detail = (el.querySelector('[name="pk-detail"]:checked') || {}).value !== '0';
      if (!['pdf', 'xlsx', 'tickets', 'imports', 'urls'].some(function (k) { return parts[k]; })) { say(out, 'Choose one part at least.', true); return; }
      // The property's own branding: ticked shows the all-properties branding again, unticked switches it off here.
      var mine = overrides(host);
      if (el.querySelector('#pk-brand').checked) { ['agency', 'logo'].forEach(function (k) { if (mine[k] === '') delete mine[k]; }); }
      else { mine.agency = ''; mine.logo = ''; }
      mine.by = by; mine.client = who;
      K.lsSet('vekra-report:' + host, JSON.stringify(mine));
      K.lsSet('vekra-report-client:' + host, JSON.stringify(who));
      var to = sel.value;
      K.lsSet('vekra-pack-to:' + host, JSON.stringify(to));
      go.disabled = true;
      out.className = 'pkout';
      // Without a bot view the pack fetches the site as the AI crawlers first (about a minute).
      var bots = (parts.pdf || parts.xlsx) && !(App.data && App.data.bot_view);
      out.innerHTML = spin('Making the ZIP' + (bots ? ': fetching the site as AI crawlers (their user agents) for the bot view, about a minute' : '') +
        (parts.pdf ? (bots ? ', then the PDF in Chrome' : ': the PDF in Chrome first') : '') + (isDrive(to) ? ', then uploading it to Google Drive' : ''));
      Promise.resolve().then(function () { return engine.store('report', 'pack', run, Object.assign({}, brandOf(host), { by: by, client: who, notes: '', parts: parts, to: to })); }).then(function (a) {
        if (a && a.error) throw new Error(a.error);
        refreshFiles(host);
        var up = a.to === 'gdrive' && (a.drive || [])[0];
        if (up) {
          say(out, 'Uploaded to Google Drive (' + (a.account || '') + '), folder Vekra exports: ' + (up.name || ''));
          var url = String(up.url || '');
          done = function () { if (/^https:\/\//i.test(url)) engine.openUrl(url).catch(function () { /* ignored */ }); };
          go.textContent = 'Open in Google Drive';
        } else {
          var path = a.path || '';
          say(out, (to ? 'Saved in ' + home(to) : 'Saved in Downloads') + ': ' + (a.name || fileName(path)));
          done = function () { engine.reveal(path).catch(function () { /* the line says where it is */ }); };
          go.textContent = 'Show in Finder';
        }
        go.disabled = false;
      }, function (err) { say(out, last(err), true); go.disabled = false; });
    });
    return d;
  }

  return { open: open, sheet: sheet, card: card, wire: wire, brandOf: brandOf };
})();
K.provide('VekraPack', VekraPack);
