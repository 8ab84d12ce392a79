'use strict';
// VekraCompetitors: the Competitors screen of one property. It compares the
// property with its competitors metric by metric, from the last usable crawl
// of each; the roles (primary, secondary, off) are kept per property.
var VekraCompetitors = K.provide('VekraCompetitors', (function () {
  var host = VekraLabs.host, store = VekraLabs.store, frame = VekraLabs.frame;

  // The studio area is shared by the screens and kept between draws: its handlers are added once and read the host drawn last.
  var wiredHost = '';

  var MAX_PRIMARY = 5, MAX_SECONDARY = 7;
  var compares = {}, compTab = 'all', compQ = '', compOpen = {}, compAll = {}, shownCmp = { ms: [], order: [] };
  // A property as the list of properties names it: its host with its port, if any, without www.
  function bareOf(hh) { return String(hh || '').toLowerCase().replace(/^[a-z]+:\/\//, '').replace(/[/?#].*$/, '').replace(/^www\./, ''); }
  function siteOf(hh) { var k = bareOf(hh); return (App.sites || []).filter(function (x) { return bareOf(x.host) === k; })[0] || null; }
  function checksOn(c) { return !K.notRun(c); }
  function cutShort(c) {
    if (!c) return false;
    if (c.kind === 'sections') return true;
    if (c.kind === 'sample') return c.state === 'stopped' && !checksOn(c);
    return c.state === 'stopped' || c.state === 'limit';
  }
  function usable(c) { return c && ['crawl', 'sample', 'sections', undefined, ''].indexOf(c.kind) >= 0 && ['running', 'interrupted', 'blocked', 'empty'].indexOf(c.state) < 0; }
  function rankOf(c) { return (cutShort(c) ? 2 : 0) + (checksOn(c) ? 0 : 1); }
  function lastRun(prop) {
    var site = typeof prop === 'string' ? siteOf(prop) : prop;
    var list = ((site && site.crawls) || []).filter(usable);
    list.sort(function (a, b) { return rankOf(a) - rankOf(b) || (Number(b.started_at) || 0) - (Number(a.started_at) || 0); });
    return list[0] || null;
  }
  function newest(prop) {
    var site = siteOf(prop);
    return ((site && site.crawls) || []).slice().sort(function (a, b) { return (Number(b.started_at) || 0) - (Number(a.started_at) || 0); })[0] || null;
  }
  function whyNot(c) {
    if (!c) return 'Not compared';
    return { interrupted: 'Not compared: interrupted, Resume goes on', running: 'Not compared: still running', blocked: 'Not compared: the site blocked it', empty: 'Not compared: no URLs fetched' }[c.state] || 'Not compared';
  }
  function roles(hh) {
    var S = K.mod('VekraSites');
    return { primary: S ? S.competitorsOf(hh) : [], secondary: S && S.secondaryOf ? S.secondaryOf(hh) : [], off: S && S.setAsideOf ? S.setAsideOf(hh) : [] };
  }
  function setRoles(hh, r) {
    var S = K.mod('VekraSites');
    if (S && S.setCompetitors) S.setCompetitors(hh, r.primary, r.secondary, r.off);
    compares = {};
  }
  // Reading pasted text: each domain-like word, lower case, without scheme and www., without repeats and the property itself.
  function domainsIn(text, me) {
    var out = [], re = /(?:https?:\/\/)?((?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,})(?=[\/\s,;()]|$)/gi, m;
    while ((m = re.exec(String(text || '')))) {
      var d = m[1].toLowerCase().replace(/^www\./, '');
      if (d && d !== me && out.indexOf(d) < 0) out.push(d);
    }
    return out;
  }
  function pasted(text1, text2, cur, me) {
    var listed = cur.primary.concat(cur.secondary);
    var first = domainsIn(text1, me), second = domainsIn(text2, me);
    var already = [];
    var fresh1 = first.filter(function (d) { if (cur.primary.indexOf(d) >= 0 || cur.secondary.indexOf(d) >= 0) { already.push(d); return false; } return true; });
    var room = Math.max(0, MAX_PRIMARY - cur.primary.length);
    var primary = fresh1.slice(0, room), over = fresh1.slice(room);
    var secondary = over.slice();
    second.forEach(function (d) {
      if (primary.indexOf(d) >= 0 || secondary.indexOf(d) >= 0) return;
      if (listed.indexOf(d) >= 0) { if (already.indexOf(d) < 0) already.push(d); return; }
      secondary.push(d);
    });
    return { primary: primary, secondary: secondary, over: over, listed: already };
  }
  // Found domains placed: primary while it has fewer than 5 and either fewer than 3 or a score of at least 0.4 of the best; then secondary while fewer than 7; the rest off.
  function placeFound(found, cur) {
    var out = { primary: cur.primary.slice(), secondary: cur.secondary.slice(), off: cur.off.slice() };
    var listed = {};
    out.primary.concat(out.secondary, out.off).forEach(function (d) { listed[d] = 1; });
    var score = function (f) { return Number(f.score) || Number(f.shared) || 0; };
    var best = (found || []).reduce(function (b, f) { return Math.max(b, score(f)); }, 0);
    (found || []).forEach(function (f) {
      var d = bareOf(f.domain);
      if (!d || listed[d]) return;
      listed[d] = 1;
      if (out.primary.length < MAX_PRIMARY && (out.primary.length < 3 || score(f) >= 0.4 * best)) out.primary.push(d);
      else if (out.secondary.length < MAX_SECONDARY) out.secondary.push(d);
      else out.off.push(d);
    });
    return out;
  }
  var TOPIC_SKIP = ['gsc'];
  function topicList() { return K.mod('VekraShell') && VekraShell.TOPICS ? VekraShell.TOPICS.filter(function (t) { return TOPIC_SKIP.indexOf(t.id) < 0; }) : []; }
  function topicOfId(id) { return K.mod('VekraShell') && VekraShell.topicOf ? VekraShell.topicOf({ check_id: id }) : 'other'; }
  // The metrics of a comparison: label, group, value per site, the base of a share, a unit, whether ranked.
  function metrics(sites, common) {
    var flaggedOf = function (s, kind) {
      // The engine marks a check's flags "fix", or "rev" (also read as "review") for Review.
      return Object.keys(s.flagged || {}).filter(function (id) { return (!kind || (kind === 'fix') === (s.flagged[id] === 'fix')) && (!common || common[id]); });
    };
    var list = [];
    var add = function (group, label, val, o) {
      list.push({ group: group, label: label, vals: sites.map(val), base: o && o.base ? sites.map(o.base) : null, unit: (o && o.unit) || '', ranked: !(o && o.size), checks: o && o.checks, go: o && o.go, urls: o && o.urls });
    };
    var status = function (lo) { return { conds: [{ k: 'status', op: '≥', v: String(lo) }, { k: 'status', op: '<', v: String(lo + 100) }] }; };
    var html = function (c) { return { filter: 'html200', conds: c ? [c] : [] }; };
    var num = function (v) { return v === null || v === undefined || v === '' ? null : Number(v); };
    add('Size', 'HTML Pages', function (s) { return num(s.html); }, { size: true, urls: html() });
    add('Size', 'URLs', function (s) { return num(s.urls); }, { size: true, urls: {} });
    add('Flags', 'Checks With Must Fix Flags', function (s) { return s.flagged ? flaggedOf(s, 'fix').length : num(s.fix); }, { checks: 'fix', go: 'fix' });
    add('Flags', 'Checks With Review Flags', function (s) { return s.flagged ? flaggedOf(s, 'review').length : num(s.review); }, { checks: 'review', go: 'rev' });
    add('Flags', 'HTML Pages With Must Fix Flags', function (s) { return num(s.pages_fail); }, { base: function (s) { return num(s.html); }, checks: 'fix', go: 'fix' });
    [['Redirects (3xx)', 'c3', 300], ['Client Error (4xx)', 'c4', 400], ['Server Error (5xx)', 'c5', 500]].forEach(function (x) {
      add('Status Codes and Response Time', x[0], function (s) { return num(s[x[1]]); }, { base: function (s) { return num(s.urls); }, urls: status(x[2]) });
    });
    add('Status Codes and Response Time', 'No Response', function (s) {
      if (s.c2 === undefined || s.c2 === null) return null;
      return Math.max(0, (Number(s.urls) || 0) - (Number(s.c2) || 0) - (Number(s.c3) || 0) - (Number(s.c4) || 0) - (Number(s.c5) || 0));
    }, { base: function (s) { return num(s.urls); }, urls: { any: true, conds: [{ k: 'status', op: 'is empty', v: '' }, { k: 'status', op: '<', v: '100' }, { k: 'status', op: '≥', v: '600' }] } });
    add('Status Codes and Response Time', 'Response Time (Median)', function (s) { return num(s.ms_median); }, { unit: ' ms', urls: {} });
    [['HTML Pages Missing Title', 'no_title', 'title'], ['HTML Pages Missing Meta Description', 'no_desc', 'description'], ['HTML Pages Missing H1', 'no_h1', 'h1']].forEach(function (x) {
      add('On-Page', x[0], function (s) { return num(s[x[1]]); }, { base: function (s) { return num(s.html); }, urls: html({ k: x[2], op: 'is empty', v: '' }) });
    });
    add('On-Page', 'HTML Pages That Need JavaScript', function (s) { return num(s.js_pages); }, { base: function (s) { return num(s.html); }, urls: html({ k: 'render_need', op: 'equals', v: 'javascript' }) });
    var topics = topicList(), other = false;
    sites.forEach(function (s) { flaggedOf(s).forEach(function (id) { var t = topicOfId(id); if (!topics.some(function (x) { return x.id === t; })) other = true; }); });
    topics.concat(other ? [{ id: 'other', label: 'Other' }] : []).forEach(function (t) {
      add('Checks With Flags by Category', t.label, function (s) {
        if (!s.flagged) return null;
        return flaggedOf(s).filter(function (id) { var x = topicOfId(id); return t.id === 'other' ? !topics.some(function (y) { return y.id === x; }) : x === t.id; }).length;
      }, { checks: 'topic:' + t.id, go: t.id });
    });
    return list.filter(function (m) { return m.vals.some(function (v) { return v !== null && v !== undefined; }); });
  }
  function valueOf(m, i) {
    var v = m.vals[i];
    if (v === null || v === undefined) return null;
    if (m.base) { var b = m.base[i]; return b ? v / b : v ? null : 0; }
    return v;
  }
  // Positions of the ranked sites on a metric: tie, best, worst or mid.
  function positions(m, rankedIdx) {
    var out = {};
    var vals = rankedIdx.map(function (i) { return valueOf(m, i); }).filter(function (v) { return v !== null; });
    if (!m.ranked || vals.length < 2) return out;
    var lo = Math.min.apply(null, vals), hi = Math.max.apply(null, vals);
    rankedIdx.forEach(function (i) {
      var v = valueOf(m, i);
      if (v === null) return;
      out[i] = lo === hi ? 'tie' : v === lo ? 'best' : v === hi ? 'worst' : 'mid';
    });
    return out;
  }
  function advantages(ms, rankedIdx, me) {
    if (rankedIdx.indexOf(me) < 0) return [];
    var out = [];
    ms.forEach(function (m) {
      if (!m.ranked) return;
      var mine = valueOf(m, me);
      var comps = rankedIdx.filter(function (i) { return i !== me && valueOf(m, i) !== null; });
      if (mine === null || !comps.length) return;
      var bestI = comps.reduce(function (b, i) { return valueOf(m, i) < valueOf(m, b) ? i : b; }, comps[0]);
      var best = valueOf(m, bestI);
      if (!(mine > best)) return;
      out.push({ m: m, best: bestI, gap: mine - best, rel: mine ? (mine - best) / mine : 0, ahead: comps.filter(function (i) { return valueOf(m, i) < mine; }).length, of: comps.length });
    });
    out.sort(function (a, b) { return b.rel - a.rel || (b.m.base ? 1 : 0) - (a.m.base ? 1 : 0) || b.gap - a.gap; });
    return out;
  }
  function pctWord(x) { var p = x * 100; return p > 0 && p < 0.1 ? '<0.1' : p < 10 ? (Math.round(p * 10) / 10).toString() : String(Math.round(p)); }
  function gapWord(m, gap) {
    if (m.base) return pctWord(gap) + ' pts';
    if (m.unit === ' ms') return K.n(Math.round(gap)) + ' ms';
    return K.n(gap) + ' checks';
  }
  // A failure is shown once and not kept: the next draw of the screen asks the engine again.
  function compareOf(runs) {
    var key = runs.join(',');
    var had = compares[key];
    if (had && had.error !== undefined) { delete compares[key]; return had; }
    if (had) return had;
    compares[key] = { busy: true };
    store('sitescompare', 'get', key).then(function (a) {
      var sites = (a && a.sites) || [];
      if (sites.filter(function (x) { return !x.missing; }).length < 2) compares[key] = { error: 'The stored crawls could not be read', bad: true };
      else compares[key] = { sites: sites };
    }, function (err) { compares[key] = { error: lastLine(err) }; }).then(function () { if (App.section === 'competitors') drawCompetitors(); });
    return compares[key];
  }
  function siteRow(hh, role, c, stand) {
    var n = newest(hh);
    var tags = c ? K.tag(K.crawlType(c) + (c.state && c.state !== 'done' ? ' · ' + K.crawlState(c) : ''), cutShort(c) ? 'warn' : '') : K.tag(role === 'secondary' ? 'Search Data Only' : 'Not Crawled Yet', '');
    var line = c ? K.crawlDate(c) + ' · ' + K.count(c.urls || 0, 'URL') + (K.notRun(c) ? ' · ' + K.notRun(c) : '') : role === 'secondary' ? '' : whyNot(n && !usable(n) ? n : null);
    var btn = role === 'secondary' ? '<button type="button" class="btn" data-cpmake="' + E(hh) + '">Make Primary</button>'
      : n && K.resumable(n) && !n.saving ? '<button type="button" class="btn go" data-cpresume="' + E(n.run) + '">' + E(K.resumeLabel(n)) + '</button>'
        : '<button type="button" class="btn" data-cpcrawl="' + E(hh) + '" data-cprole="' + role + '">' + (role === 'me' ? (n ? 'Re-Crawl…' : 'New Crawl…') : 'Crawl…') + '</button>';
    var st = stand && stand[bareOf(hh)];
    if (st) line += (line ? ' · ' : '') + 'Best on ' + st.b + ' and worst on ' + st.w + ' of ' + st.n + ' ranked metrics';
    return '<div class="cprow" data-cphost="' + E(hh) + '"><b>' + E(hh) + '</b> ' + tags + (line ? '<small>' + E(line) + '</small>' : '') + '<span class="cpacts">' + btn +
      '<button type="button" class="btn ib" data-cpmenu="' + E(hh) + '" data-cprole="' + role + '" aria-haspopup="menu" aria-label="More">⋯</button></span></div>';
  }
  function drawCompetitors() {
    var me = host();
    var r = roles(me);
    var mine = lastRun(me);
    var comps = r.primary.map(function (d) { return { host: d, c: lastRun(d) }; });
    var stand = null;
    var paneOf = function () {
      return '<h3>This Property' + K.info('cpThis') + '</h3>' + siteRow(me, 'me', mine, stand) +
        '<h3>' + (r.secondary.length ? 'Primary Competitors' : 'Competitors') + K.info('cpPrimary') + '</h3>' + (comps.length ? comps.map(function (x) { return siteRow(x.host, 'primary', x.c, stand); }).join('') : '<p class="kmuted">None yet.</p>') +
        '<p class="knote">A sample crawl of each page group is enough to compare. Crawl a Sample to keep it current.</p>' +
        (r.secondary.length ? '<h3>Secondary Competitors' + K.info('cpSecondary') + '</h3>' + r.secondary.map(function (d) { return siteRow(d, 'secondary', null); }).join('') +
          '<p class="knote">Search data only: rankings, keyword gaps and backlinks on the Dashboard. Not crawled, so not in this table.</p>' : '');
    };
    var actions = '<button type="button" class="btn' + (r.primary.length ? '' : ' go') + '" data-cpfind>Find Competitors…</button><button type="button" class="btn" data-cpadd>Add Competitors…</button>';
    var res = '', top = '', key = '';
    var usableComps = comps.filter(function (x) { return x.c; });
    if (!mine) {
      res = K.empty({ title: 'No Comparison Yet', text: me + ' has no usable crawl to compare.', action: '<button type="button" class="btn go" data-cpcrawl="' + E(me) + '" data-cprole="me">Re-Crawl ' + E(me) + '…</button>' });
    } else if (!usableComps.length) {
      var firstNo = comps.filter(function (x) { return !x.c; })[0];
      res = firstNo ? K.empty({ title: 'No Comparison Yet', text: 'Crawl at least one competitor: a sample of each page group is enough.', action: '<button type="button" class="btn go" data-cpcrawl="' + E(firstNo.host) + '" data-cprole="primary">Crawl a Sample of ' + E(firstNo.host) + '</button>' })
        : K.empty({ title: 'No Comparison Yet', text: 'Add the sites ' + me + ' competes with for the same searches. Other brands of the same company are properties of their own.', action: actions });
    } else {
      var runs = [mine.run].concat(usableComps.map(function (x) { return x.c.run; }));
      var cmp = compareOf(runs);
      if (cmp.busy) res = K.busy('Reading ' + runs.length + ' crawls stored on this computer: ' + [me].concat(usableComps.map(function (x) { return x.host; })).join(', ') + '.');
      else if (cmp.error !== undefined) {
        res = K.error({ title: 'Comparison Failed', text: cmp.bad ? 'The stored crawls could not be read. Try again; if it fails again, re-crawl the competitor.' : String(cmp.error).replace(/\.$/, '') + '. Try again; if it fails again, re-crawl the competitor.', action: '<button type="button" class="btn" data-cpagain="' + E(runs.join(',')) + '">Run Again</button>' });
      } else {
        var t = comparison(cmp.sites, me, [mine].concat(usableComps.map(function (x) { return x.c; })));
        top = t.top; res = t.res; stand = t.stand;
        key = legend(t.ranked, !t.common);
      }
    }
    var st = frame('competitors', { purpose: 'This property against its competitors, each at the crawl named at the left.', actions: actions, top: top, pane: paneOf() + (key || legend(false, false)), res: res });
    wireCompetitors(st, me);
  }
  // "Reading the Table": what the marks of the table's cells mean.
  function legend(ranked, noCommon) {
    var rows = (ranked ? [['kt-ok', 'Best', 'the lowest value of the ranked crawls'], ['', 'In Between', ''], ['kt-bad', 'Worst', 'the highest value'],
      ['', 'Tied', 'the same value on every ranked crawl']] : []).concat([['kmuted', 'Not Ranked', 'a size, or a crawl cut short']]);
    return '<h3>Reading the Table</h3><ul class="cplegend">' + rows.map(function (r) {
      return '<li><b' + (r[0] ? ' class="' + r[0] + '"' : '') + '>' + E(r[1]) + '</b>' + (r[2] ? ' ' + E(r[2]) : '') + '</li>';
    }).join('') + '</ul><p class="knote">' + E('Lower is better on every ranked metric. A share (%) is of the HTML pages or URLs of that crawl, so a bigger site never loses for its size. ' +
      'Every number opens its URLs or flags; a row with an arrow lists its checks.' +
      (noCommon ? ' Competitor samples are crawled without JavaScript rendering, Lighthouse and external links: checks that need them can flag this property alone.' : '')) + '</p>';
  }
  function comparison(sites, me, crawls) {
    var order = sites.filter(function (x) { return !x.missing; });
    var mi = 0;
    order.forEach(function (x, i) { if (bareOf(x.host) === me && !mi) mi = i; });
    if (mi) order.unshift(order.splice(mi, 1)[0]);
    var crawlOf = function (x) { return crawls.filter(function (c) { return c && c.run === x.run; })[0] || {}; };
    var rankedIdx = [];
    order.forEach(function (x, i) { if (!cutShort(crawlOf(x))) rankedIdx.push(i); });
    var rankOn = rankedIdx.indexOf(0) >= 0 && rankedIdx.length >= 2;
    if (!rankOn) rankedIdx = [];
    var common = null;
    if (order.every(function (x) { return Array.isArray(x.ran); })) {
      var pool = rankedIdx.length ? rankedIdx.map(function (i) { return order[i]; }) : order;
      common = {};
      (pool[0].ran || []).forEach(function (id) { if (pool.every(function (x) { return x.ran.indexOf(id) >= 0; })) common[id] = 1; });
    }
    var ms = metrics(order, common);
    var adv = advantages(ms, rankedIdx, 0);
    var pos = ms.map(function (m) { return positions(m, rankedIdx); });
    var led = 0, lost = 0, unmeasured = 0;
    ms.forEach(function (m, k) {
      if (!m.ranked) return;
      if (m.vals.some(function (v) { return v === null || v === undefined; })) unmeasured++;
      if (pos[k][0] === 'best' || pos[k][0] === 'tie') led++;
    });
    lost = adv.length;
    var widest = adv.filter(function (a) { return a.m.base; }).sort(function (a, b) { return b.gap - a.gap; })[0] || adv[0];
    var top = K.strip([{ l: 'Properties Compared', v: order.length, info: 'cpCompared' },
      rankOn ? { l: 'Metrics Led or Tied by ' + me, v: led, tone: led ? 'ok' : '', go: 'cp:all', title: 'Show All Metrics', info: 'cpLed' } : { l: 'Metrics Led or Tied by ' + me, v: 'Not Ranked', title: 'Not ranked: no complete crawl of both sides to compare' },
      rankOn ? { l: 'Metrics Led by a Competitor', v: lost, tone: lost > led ? 'bad' : lost ? 'warn' : 'ok', go: 'cp:adv', title: 'Show the Competitor Advantages', info: 'cpBehind' } : { l: 'Metrics Led by a Competitor', v: 'Not Ranked', title: 'Not ranked: no complete crawl of both sides to compare' },
      widest ? { l: 'Widest Gap: ' + widest.m.label, v: gapWord(widest.m, widest.gap), tone: 'bad', go: 'cp:adv', title: 'Show the Competitor Advantages', info: 'cpWidest' } : null,
      unmeasured ? { l: 'Metrics Not Measured on All Properties', v: unmeasured } : null]);
    order.forEach(function (x, i) {
      var c = crawlOf(x);
      if (!cutShort(c)) return;
      if (c.kind === 'sample' && !checksOn(c)) {
        top += K.banner({ tone: 'warn', title: x.host, text: 'Its checks did not run: its ' + K.n(c.urls || 0) + ' URLs are kept, and Run the Checks reads them as they are, with no new crawl.',
          actions: '<button type="button" class="btn" data-cprecheck="' + E(c.run) + '">Run the Checks</button>' });
      } else {
        var say = K.crawlSay(c) || (K.crawlType(c) + ' (' + K.crawlState(c) + ' at ' + K.n(c.urls || 0) + ' URLs).');
        top += K.banner({ tone: 'warn', title: x.host + ' ' + say, text: i === 0 ? 'Nothing is ranked against a crawl cut short. ' + (K.resumable(c) ? 'Resume continues it; Re-Crawl… starts a new one.' : 'Re-Crawl… to compare.')
          : 'Its numbers are not comparable and are not ranked. ' + (K.resumable(c) ? 'Resume continues it; Crawl a Sample starts a new one.' : 'Crawl a Sample to compare.') });
      }
    });
    shownCmp = { ms: ms, order: order };
    var tabs = '<div class="seg"><button type="button" data-cptab="all"' + (compTab === 'all' ? ' class="on"' : '') + '>All Metrics (' + ms.length + ')</button>' +
      '<button type="button" data-cptab="adv"' + (compTab === 'adv' ? ' class="on"' : '') + '>Competitor Advantages (' + adv.length + ')</button></div>';
    var res = tabs + (compTab === 'adv' ? advTable(adv, order, me, ms.length, unmeasured) : allTable(ms, pos, order, crawlOf, rankOn, adv, me));
    // Per host: on how many ranked metrics it is the best and the worst.
    var stand = {};
    if (rankOn) rankedIdx.forEach(function (i) {
      var st = { b: 0, w: 0, n: 0 };
      pos.forEach(function (p) { if (!p[i]) return; st.n++; if (p[i] === 'best') st.b++; if (p[i] === 'worst') st.w++; });
      stand[bareOf(order[i].host)] = st;
    });
    shownCmp.csv = { ms: ms, order: order, rankOn: rankOn, adv: adv, pos: pos, me: me };
    return { top: top, res: res, ranked: rankOn, common: !!common && Object.keys(common).length > 0, stand: stand };
  }
  function cellText(m, i) {
    var v = m.vals[i];
    if (v === null || v === undefined) return null;
    if (m.base) { var b = m.base[i]; return { main: b ? pctWord(v / b) + '%' : '–', sub: K.n(v) + ' / ' + K.n(b || 0) }; }
    return { main: K.n(v) + m.unit, sub: '' };
  }
  var POS_SAY = { best: 'Best of %n ranked crawls.', worst: 'Worst of %n ranked crawls.', mid: 'Between the best and the worst of %n ranked crawls.', tie: 'Tied: the same value on every ranked crawl.' };
  // Where a value of the table leads: All Flags by severity, a topic, or All URLs.
  function placeOf(m) {
    if (m.go === 'fix') return 'All Flags, Must Fix';
    if (m.go === 'rev') return 'All Flags, Review';
    if (m.go) { var t = topicList().filter(function (x) { return x.id === m.go; })[0]; return t ? t.label : 'All Flags'; }
    return 'All URLs';
  }
  var METRIC_INFO = { 'HTML Pages': 'cpmHtml', URLs: 'cpmUrls', 'Checks With Must Fix Flags': 'cpmFix', 'Checks With Review Flags': 'cpmReview', 'HTML Pages With Must Fix Flags': 'cpmPfail',
    'Redirects (3xx)': 'cpmC3', 'Client Error (4xx)': 'cpmC4', 'Server Error (5xx)': 'cpmC5', 'No Response': 'cpmNores', 'Response Time (Median)': 'cpmMs', 'HTML Pages Missing Title': 'cpmTitle',
    'HTML Pages Missing Meta Description': 'cpmDesc', 'HTML Pages Missing H1': 'cpmH1', 'HTML Pages That Need JavaScript': 'cpmJs' };
  function allTable(ms, pos, order, crawlOf, rankOn, adv, me) {
    shownCmp = { ms: ms, order: order };
    var ranked = Object.keys(pos.reduce(function (a, p) { Object.keys(p).forEach(function (k) { a[k] = 1; }); return a; }, {})).length;
    var q = compQ.toLowerCase();
    var rows = ms.filter(function (m) { return !q || m.label.toLowerCase().indexOf(q) >= 0 || m.group.toLowerCase().indexOf(q) >= 0; });
    var h = '<div class="cpbar"><input type="search" class="ktq" data-cpq value="' + E(compQ) + '" placeholder="Filter metrics" spellcheck="false"><button type="button" class="btn" data-cpcsv>Export CSV</button></div>';
    if (!rows.length) return h + K.empty({ title: 'No metrics match', text: '' });
    h += '<div class="cpscroll"><table class="cptable"><thead><tr><th class="cpm">Metric' + K.info('cpColMetric') + '</th>' + order.map(function (x, i) {
      var c = crawlOf(x);
      return '<th><span class="cph">' + E(x.host).replace(/\./g, '.<wbr>') + '</span>' + K.info(i === 0 ? 'cpColMe' : 'cpColComp') + '<small>' + E(K.crawlType(c) + ' · ' + K.day(c.started_at)) + '</small>' + (i === 0 ? K.tag('This Property', 'good') : '') +
        (cutShort(c) || !rankOn ? ' ' + K.tag('Not Ranked', '') : '') + '</th>' + (i === 0 && rankOn ? '<th>vs. Best Competitor' + K.info('cpColGap') + '<small>' + E(me) + '</small></th>' : '');
    }).join('') + '</tr></thead><tbody>';
    var group = '';
    rows.forEach(function (m) {
      var k = ms.indexOf(m);
      if (m.group !== group) { group = m.group; h += '<tr class="cpgroup"><td colspan="' + (order.length + 2) + '">' + E(group) + '</td></tr>'; }
      var label = E(m.label).replace(/\((\dxx)\)$/, function (all, cls) { return K.code(cls); }) + K.info(METRIC_INFO[m.label] || (m.group === 'Checks With Flags by Category' ? 'cpmCat' : ''));
      h += '<tr data-cpmetric="' + k + '"><td class="cpm">' + label + (m.checks ? ' <button type="button" class="btn klink" data-cpexp="' + k + '">' + (compOpen[k] ? 'Hide the checks' : 'List the checks behind each number') + '</button>' : '') + '</td>';
      order.forEach(function (x, i) {
        var ct = cellText(m, i), p = pos[k][i];
        var c = crawlOf(x);
        var tip = (p ? POS_SAY[p].replace('%n', ranked) + ' ' : m.ranked ? 'Not ranked: a crawl cut short. ' : '') +
          (i === 0 ? 'Opens ' + placeOf(m) + '.' : 'Opens the crawl of ' + x.host + ' (' + K.day(c.started_at) + ') in ' + placeOf(m) + '.');
        h += '<td class="cpv' + (p ? ' cp-' + p : '') + '">' + (ct ? '<button type="button" class="btn klink" data-cpgo="' + k + '|' + i + '" title="' + E(tip) + '">' + E(ct.main) + (ct.sub ? '<small>' + E(ct.sub) + '</small>' : '') + '</button>'
          : '<span class="kmuted" title="Not measured by that crawl: re-crawl to fill it">Not Measured</span>') + '</td>';
        if (i === 0 && rankOn) {
          var a = adv.filter(function (x2) { return x2.m === m; })[0];
          var mine = valueOf(m, 0);
          h += '<td class="cpgap">' + (!m.ranked ? '<span class="kmuted">Size: Not Ranked</span>' : a ? '<span class="kt-bad">' + E(gapWord(m, a.gap) + ' behind') + '</span><small>' + E('vs. ' + order[a.best].host) + '</small>'
            : mine === null ? '<span class="kmuted">Not Compared</span>' : pos[k][0] === 'tie' ? 'Tied' : '<span class="kt-ok">' + E(aheadWord(m, pos, k, order)) + '</span>') + '</td>';
        }
      });
      h += '</tr>';
      if (compOpen[k]) h += '<tr class="cpchecks"><td class="cpm"><b>' + (m.label === 'HTML Pages With Must Fix Flags' ? 'The Must Fix checks behind them' : 'The checks behind each number') + '</b></td>' + order.map(function (x, i) { return '<td colspan="' + (i === 0 && rankOn ? 2 : 1) + '">' + checksBehind(m, x, order, k + '|' + i) + '</td>'; }).join('') + '</tr>';
    });
    return h + '</tbody></table></div>';
  }
  function aheadWord(m, pos, k, order) {
    var mine = valueOf(m, 0), others = order.map(function (x, i) { return i ? valueOf(m, i) : null; }).filter(function (v) { return v !== null; });
    if (!others.length || mine === null) return 'Not Compared';
    var next = Math.min.apply(null, others);
    return gapWord(m, next - mine) + ' ahead';
  }
  function checksBehind(m, x, order, at) {
    if (!x.flagged) return '<span class="kmuted">Not Measured</span>';
    var kind = m.checks === 'fix' ? 'fix' : m.checks === 'review' ? 'review' : '';
    var topic = /^topic:/.test(m.checks) ? m.checks.slice(6) : '';
    var ids = Object.keys(x.flagged).filter(function (id) { return (!kind || (kind === 'fix') === (x.flagged[id] === 'fix')) && (!topic || topicOfId(id) === topic); });
    if (!ids.length) return '<span class="kmuted">No flags</span>';
    var only = function (id) { return !order.some(function (y) { return y !== x && y.flagged && y.flagged[id]; }); };
    ids.sort(function (a, b) { return (only(b) - only(a)) || ((x.flagged[a] === 'fix' ? 0 : 1) - (x.flagged[b] === 'fix' ? 0 : 1)) || (shortTitle(libraryTitle(a)) < shortTitle(libraryTitle(b)) ? -1 : 1); });
    var all = !!compAll[at];
    return '<ul class="cpck">' + (all ? ids : ids.slice(0, 8)).map(function (id) {
      return '<li><button type="button" class="btn klink" data-cpck="' + E(x.run + '|' + id) + '">' + E(shortTitle(libraryTitle(id))) + '</button>' + (only(id) && x === order[0] ? ' ' + K.tag('Only Here', 'warn') : '') + '</li>';
    }).join('') + '</ul>' +
      (ids.length > 8 ? '<button type="button" class="btn klink" data-cpall="' + E(at) + '">' + E(all ? 'Show the First 8' : 'Show All ' + ids.length) + '</button>' : '');
  }
  function advTable(adv, order, me, measured, unmeasured) {
    if (!adv.length) return K.empty({ title: 'No Competitor Leads', text: 'No competitor leads on the ' + measured + ' metrics measured on both sides.' + (unmeasured ? ' ' + unmeasured + ' metrics have no data on all properties.' : '') });
    var rows = adv.map(function (a) {
      var bt = cellText(a.m, a.best), mt = cellText(a.m, 0);
      return { metric: a.m.label, at: shownCmp.ms.indexOf(a.m), best: (bt ? bt.main : '') + ' ' + order[a.best].host, mine: mt ? mt.main : '', gap: gapWord(a.m, a.gap), rel: a.rel, ahead: a.ahead + ' / ' + a.of };
    });
    return K.table({ id: 'cp-adv', rows: rows, sort: { k: 'rel', dir: -1 }, count: ['metric', 'metrics'], file: 'competitor-advantages-' + me, cols: [
      { k: 'metric', l: 'Metric', info: 'cpaMetric', h: function (r) { return E(r.metric) + ' <button type="button" class="btn klink" data-cpshow="' + r.at + '">Show it in All Metrics</button>'; } }, { k: 'best', l: 'Best Competitor', info: 'cpaTheirs' }, { k: 'mine', l: me, info: 'cpaOurs' }, { k: 'gap', l: 'Gap', info: 'cpaGap', h: function (r) { return '<span class="' + (r.rel >= 0.5 ? 'kt-bad' : 'kt-warn') + '">' + E(r.gap) + '</span>'; } },
      { k: 'rel', l: 'Relative Gap', n: true, info: 'cpaRel', h: function (r) { var p = Math.round(r.rel * 100); return '<span class="cprel"><i style="width:' + Math.max(4, p) + '%"></i></span> ' + p + '%'; } },
      { k: 'ahead', l: 'Competitors Ahead', info: 'cpaAhead' }] });
  }
  // The All Metrics table as a CSV: a column per host, and the gap to the best competitor when ranked.
  function exportCsv() {
    var x = shownCmp.csv;
    if (!x) return null;
    var head = ['Metric'].concat(x.order.map(function (s) { return s.host; }), x.rankOn ? ['vs. Best Competitor'] : []);
    var rows = x.ms.map(function (m, k) {
      var vals = x.order.map(function (s, i) {
        var v = m.vals[i];
        if (v === null || v === undefined) return '';
        if (m.base) { var b = m.base[i]; return K.n(v) + (b ? ' (' + pctWord(v / b) + '%)' : ''); }
        return K.n(v) + m.unit;
      });
      if (x.rankOn) {
        var a = x.adv.filter(function (y) { return y.m === m; })[0];
        vals.push(!m.ranked ? 'Size: Not Ranked' : a ? gapWord(m, a.gap) + ' behind' : valueOf(m, 0) === null ? 'Not Compared' : x.pos[k][0] === 'tie' ? 'Tied' : aheadWord(m, x.pos, k, x.order));
      }
      return [m.label].concat(vals);
    });
    return K.saveCsv('competitors-' + x.me, head, rows);
  }
  // From the advantages: All Metrics with that metric's checks listed, scrolled into view with a flash.
  function showMetric(k) {
    compTab = 'all'; compQ = '';
    if (shownCmp.ms[k] && shownCmp.ms[k].checks) compOpen[k] = true;
    drawCompetitors();
    var row = document.querySelector('#studio tr[data-cpmetric="' + k + '"]');
    if (!row) return;
    if (row.scrollIntoView) row.scrollIntoView({ block: 'center' });
    row.classList.add('kflash');
    setTimeout(function () { row.classList.remove('kflash'); }, 1600);
  }
  function wireCompetitors(st, me) {
    wiredHost = me;
    if (st._labsComp) return;
    st._labsComp = true;
    st.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t.closest || App.section !== 'competitors') return;
      var hh = wiredHost;
      var g = t.closest('[data-go^="cp:"]');
      if (g) { ev.stopPropagation(); compTab = g.getAttribute('data-go').slice(3); drawCompetitors(); return; }
      var tb = t.closest('[data-cptab]');
      if (tb) { compTab = tb.getAttribute('data-cptab'); drawCompetitors(); return; }
      if (t.closest('[data-cpcsv]')) { exportCsv(); return; }
      var sh = t.closest('[data-cpshow]');
      if (sh) { showMetric(sh.getAttribute('data-cpshow')); return; }
      var ex = t.closest('[data-cpexp]');
      if (ex) { var k = ex.getAttribute('data-cpexp'); compOpen[k] = !compOpen[k]; drawCompetitors(); return; }
      if (t.closest('[data-cpadd]')) { addDialog(hh); return; }
      if (t.closest('[data-cpfind]')) { if (K.mod('VekraAudit') && VekraAudit.findDialog) VekraAudit.findDialog(hh, drawCompetitors); else addDialog(hh); return; }
      var again = t.closest('[data-cpagain]');
      if (again) { delete compares[again.getAttribute('data-cpagain')]; drawCompetitors(); return; }
      var mk = t.closest('[data-cpmake]');
      if (mk) { makeRole(hh, mk.getAttribute('data-cpmake'), 'primary'); return; }
      var cr = t.closest('[data-cpcrawl]');
      if (cr) { crawlSite(hh, cr.getAttribute('data-cpcrawl'), cr.getAttribute('data-cprole')); return; }
      var rs = t.closest('[data-cpresume]');
      if (rs) { resumeCrawl(rs.getAttribute('data-cpresume')); return; }
      var rc = t.closest('[data-cprecheck]');
      if (rc) { recheck(rc.getAttribute('data-cprecheck')); return; }
      var m = t.closest('[data-cpmenu]');
      if (m) { compMenu(m, hh, m.getAttribute('data-cpmenu'), m.getAttribute('data-cprole')); return; }
      var sa = t.closest('[data-cpall]');
      if (sa) { var at = sa.getAttribute('data-cpall'); compAll[at] = !compAll[at]; drawCompetitors(); return; }
      var ck = t.closest('[data-cpck]');
      if (ck) { var cp = ck.getAttribute('data-cpck').split('|'); openCheck(cp[0], cp[1]); return; }
      var cell = t.closest('[data-cpgo]');
      if (cell) openCell(cell.getAttribute('data-cpgo'));
    }, true);
    st.addEventListener('input', function (ev) {
      var q = ev.target.closest && ev.target.closest('[data-cpq]');
      if (!q || App.section !== 'competitors') return;
      compQ = q.value;
      var pos = q.selectionStart;
      drawCompetitors();
      var again = document.querySelector('#studio [data-cpq]');
      if (again) { again.focus(); try { again.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } }
    });
  }
  // Leaves the live screen and opens a section of a crawl; another crawl is loaded first, and the
  // flag view and check chosen are set again once it is read (loading clears them).
  function openAt(run, section, o) {
    if (!K.mod('VekraShell') || !VekraShell.go) return;
    if (App.live) browseAway();
    o = o || {};
    if (!run || (run === App.run && App.data)) { VekraShell.go(section, o); return; }
    App.run = run; App.data = null;
    VekraShell.go(section, o);
    Promise.resolve(loadCrawl(run)).then(function () {
      if (App.run !== run || App.section !== section) return;
      ['issue', 'flagShow'].forEach(function (k) { if (o[k] !== undefined) App[k] = o[k]; });
      drawAll();
    });
  }
  function openCell(cellKey) {
    var p = String(cellKey).split('|'), m = shownCmp.ms[Number(p[0])], x = shownCmp.order[Number(p[1])];
    if (!m || !x) return;
    if (m.go === 'fix' || m.go === 'rev') { openAt(x.run, 'issues', { flagShow: m.go }); return; }
    if (m.go) { openAt(x.run, m.go === 'other' ? 'other' : m.go, {}); return; }
    var u = m.urls || {};
    if (K.mod('VekraGrid') && VekraGrid.setConds) VekraGrid.setConds('urls:internal:url', u.conds || [], u.any);
    openAt(x.run, 'urls', { urlset: 'internal', filter: u.filter || 'all' });
  }
  function openCheck(run, id) {
    var sec = K.mod('VekraShell') && VekraShell.topicOf ? VekraShell.topicOf({ check_id: id }) || 'issues' : 'issues';
    openAt(run, sec, { issue: id });
  }
  function recheck(run) {
    if (App.busy || anyCrawl()) { K.toast('A crawl or a check run is in progress: Run the Checks once it ends. In Progress shows it.', 7000); return; }
    var at = hostOfRun(run);
    loadCrawl(run);
    window.run('recheck', 'Running the checks on ' + (at ? at.host : ''), function (lines) { return engine.recheck(run, lines); });
  }
  function queuedHost(d) { return (App.queue || []).some(function (e) { return bareOf((e && (e.host || (e.req && e.req.host) || e.url)) || '') === d; }); }
  function lastSay(d) {
    var c = lastRun(d) || newest(d);
    if (!c) return '';
    var s = 'Last crawl: ' + K.crawlDate(c) + ', ' + K.count(c.urls || 0, 'URL');
    if (cutShort(c) || !checksOn(c)) { var say = String(K.crawlSay(c) || '').split(/[.:]/)[0]; s += ' (' + (say || 'cut short') + ')'; }
    return s;
  }
  function crawlSite(me, d, role) {
    if (role === 'me') { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: d }); return; }
    if (queuedHost(d)) { K.toast(d + ' is already in the queue: In Progress shows it.', 6000, { label: 'In Progress', fn: function () { VekraShell.go('progress'); } }); return; }
    if (!K.mod('VekraSizing')) return;
    VekraSizing.ask([d], { lastSay: lastSay }).then(function (n) { if (n) K.toast('Crawl of ' + d + ' queued: In Progress shows it.', 6000); });
  }
  function makeRole(me, d, to) {
    var r = roles(me);
    var all = { primary: r.primary.filter(function (x) { return x !== d; }), secondary: r.secondary.filter(function (x) { return x !== d; }), off: r.off.filter(function (x) { return x !== d; }) };
    if (to === 'primary' && all.primary.length >= MAX_PRIMARY) { K.toast('5 primary at most: remove one first.', 6000); return; }
    all[to].push(d);
    setRoles(me, all);
    if (to === 'off') K.toast(d + ' is removed and not suggested again for ' + me + '.', 5000);
    drawCompetitors();
  }
  function compMenu(anchor, me, d, role) {
    var c = newest(d);
    K.menu(anchor, d, role === 'me' ? [
      c && K.resumable(c) ? { l: K.resumeLabel(c), fn: function () { resumeCrawl(c.run); } } : null,
      { l: 'Re-Crawl…', fn: function () { crawlSite(me, d, 'me'); } },
      { l: 'Open Property', fn: function () { if (K.mod('VekraTree') && VekraTree.openProperty) VekraTree.openProperty(d); } },
    ] : [
      role === 'primary' && c && K.resumable(c) ? { l: K.resumeLabel(c), off: c.saving ? 'Saving what it fetched: Resume once it is saved' : '', fn: function () { resumeCrawl(c.run); } } : null,
      role === 'primary' ? { l: 'Crawl…', fn: function () { crawlSite(me, d, 'primary'); } } : { l: 'Make Primary', fn: function () { makeRole(me, d, 'primary'); } },
      { l: 'Crawl With Custom Settings…', fn: function () { if (K.mod('VekraWizard')) VekraWizard.open({ host: d, sample: 5 }); } },
      role === 'primary' ? { l: 'Make Secondary', fn: function () { makeRole(me, d, 'secondary'); } } : null,
      siteOf(d) ? { l: 'Open Property', fn: function () { if (K.mod('VekraTree') && VekraTree.openProperty) VekraTree.openProperty(d); } } : null,
      { l: 'Remove', danger: true, fn: function () { makeRole(me, d, 'off'); } },
    ]);
  }
  function recentCrawl(d) {
    var c = newest(d);
    return c && ['interrupted', 'blocked', 'empty'].indexOf(c.state) < 0 && Date.now() / 1000 - Number(c.started_at) < 30 * 86400;
  }
  function names(list) { return list.join(', '); }
  function addDialog(me) {
    var d = K.dialog({ title: 'Add Competitors to ' + me, wide: true,
      body: K.field('Direct Competitors (Primary)', '<textarea data-cp1 rows="4" placeholder="rival-one.example\nhttps://www.rival-two.example/"></textarea>', 'Sites that compete for the same customers. Crawled: a sample of each page group, compared page by page. 5 at most.') +
        K.field('Indirect Competitors (Secondary)', '<textarea data-cp2 rows="3"></textarea>', 'Sites that compete for some searches. Not crawled: rankings, keyword gaps and backlinks from DataForSEO in the Full Audit.') +
        '<p class="cpsum knote"></p><label><input type="checkbox" data-cpnow checked> Crawl the direct competitors now: 750 URLs each at 1 URL/s, their pages only, one after the other. Vekra reads their XML Sitemaps first and says their size, so a larger crawl can be chosen.</label>' +
        '<p class="kerr" data-cperr hidden></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-cpok>Add</button>' });
    var el = d.el;
    var read = function () { return pasted(el.querySelector('[data-cp1]').value, el.querySelector('[data-cp2]').value, roles(me), me); };
    var sum = function () {
      var p = read(), now = el.querySelector('[data-cpnow]').checked;
      var s = '';
      if (p.primary.length || p.secondary.length) {
        s = p.primary.length + ' direct competitor' + (p.primary.length === 1 ? '' : 's') + ': ' + (names(p.primary) || 'none') + '. ' + p.secondary.length + ' indirect competitor' + (p.secondary.length === 1 ? '' : 's') + ': ' + (names(p.secondary) || 'none') + '.';
        if (p.over.length) s += ' Over the 5 direct ones: ' + names(p.over) + ' added as indirect.';
        if (now) {
          var fresh = p.primary.filter(function (x) { return !recentCrawl(x); }), kept = p.primary.length - fresh.length;
          if (fresh.length) s += ' Crawled next: ' + fresh.length + ' site' + (fresh.length === 1 ? '' : 's') + ', 750 URLs each unless their XML Sitemaps call for more (asked next).';
          if (kept) s += ' ' + kept + ' site' + (kept === 1 ? '' : 's') + ' with a crawl from the last 30 days: kept.';
        }
        if (p.listed.length) s += ' Already listed, left as they are: ' + names(p.listed) + '.';
      } else s = p.listed.length ? 'Already listed, left as they are: ' + names(p.listed) + '.' : 'Paste them as they came: addresses, full URLs or a message, one or many per line.';
      el.querySelector('.cpsum').textContent = s;
      return p;
    };
    el.addEventListener('input', sum);
    el.addEventListener('change', sum);
    sum();
    el.querySelector('[data-cpok]').addEventListener('click', function () {
      var p = sum(), err = el.querySelector('[data-cperr]');
      if (!p.primary.length && !p.secondary.length) {
        err.hidden = false;
        err.textContent = p.listed.length ? 'Every site pasted is already listed: ' + names(p.listed) + '.' : 'No site found: paste addresses such as example.com or https://www.example.com/.';
        return;
      }
      var r = roles(me), added = p.primary.concat(p.secondary);
      setRoles(me, { primary: r.primary.concat(p.primary), secondary: r.secondary.concat(p.secondary), off: r.off.filter(function (x) { return added.indexOf(x) < 0; }) });
      var now = el.querySelector('[data-cpnow]').checked;
      d.close();
      drawCompetitors();
      K.toast(added.length + ' competitor' + (added.length === 1 ? '' : 's') + ' added to ' + me + '.', 5000);
      var crawl = now ? p.primary.filter(function (x) { return !recentCrawl(x) && !queuedHost(x); }) : [];
      if (crawl.length && K.mod('VekraSizing')) VekraSizing.ask(crawl, { lastSay: lastSay }).then(function (n) {
        if (n) K.toast(n + ' competitor crawl' + (n === 1 ? '' : 's') + ' queued: In Progress shows them.', 8000, { label: 'In Progress', fn: function () { VekraShell.go('progress'); } });
      });
    });
  }

  function draw() { drawCompetitors(); }
  function forget() { compares = {}; compTab = 'all'; compQ = ''; compOpen = {}; compAll = {}; shownCmp = { ms: [], order: [] }; }

  return {
    draw: draw, forget: forget, lastRun: lastRun, cutShort: cutShort, pasted: pasted, placeFound: placeFound, metrics: metrics, positions: positions,
    advantages: advantages, gapWord: gapWord, valueOf: valueOf,
  };
})());
