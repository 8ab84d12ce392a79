'use strict';
// VekraLabs: the Labs screens of one property. Analysis keeps the written
// reports (drafts the Full Audit writes from a crawl's numbers, reports edited
// here, files added from disk) and reads Markdown in a reader with its
// sections; Action Plan is the ordered list of fixes kept across crawls,
// drafted from the open crawl's flagged checks or added by hand, saved 400 ms
// after the last change. Competitors compares the property with its
// competitors metric by metric (the rest of this script).
// Reports and plans are the engine's (store analysis, store plan); this
// script caches them per host until a change or forget().

var VekraLabs = K.provide('VekraLabs', (function () {
  var DRAFT_AT_ONCE = 12;
  var SAVE_MS = 400;
  var reports = {}, openReport = {}, editing = null;
  var plans = {}, planFilter = 'all', planQ = '', saveT = null, savePending = null;

  function host() {
    var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
    var h = (meta && meta.host) || (App.live && App.live.host) || (App.data && App.data.site) || '';
    return String(h).replace(/^[a-z]+:\/\//i, '').replace(/[/:].*$/, '').replace(/^www\./i, '').toLowerCase();
  }
  function store(cmd, action, arg, input) {
    if (typeof engine === 'undefined' || !engine || !engine.store) return Promise.reject('the desktop program is not available');
    return engine.store(cmd, action, arg, input);
  }
  function studio() { return document.getElementById('studio'); }
  function checksDidRun(d) {
    if (typeof checksRan === 'function') return checksRan(d);
    return !!(d && (d.checks || []).length);
  }
  function afterDraw() {
    if (typeof drawStatus === 'function') drawStatus();
    if (typeof setButtons === 'function') setButtons();
  }

  // ---- Markdown
  function libraryShort(text) {
    var t = String(text || '').trim().toLowerCase();
    if (!t || typeof VEKRA_LIBRARY === 'undefined' || !VEKRA_LIBRARY) return '';
    if (!libraryShort.map) {
      libraryShort.map = {};
      Object.keys(VEKRA_LIBRARY).forEach(function (id) {
        var e = VEKRA_LIBRARY[id];
        var title = e && e[0] ? shortTitle(e[0]).toLowerCase() : '';
        if (title && !libraryShort.map[title]) libraryShort.map[title] = id;
      });
    }
    return libraryShort.map[t] || '';
  }
  var NUM_UNIT = /(\d[\d,]*(?:\.\d+)?(?: \/ \d[\d,]*(?:\.\d+)?)?) (URLs?|HTML pages?|checks?|clicks?|searches ranked|searches|visits|referring|new|resolved|in the top|items?|months?)(?![A-Za-z])/g;
  function inline(text, cells) {
    var out = '', s = String(text), i = 0;
    var codes = [];
    // Code spans first, kept apart so nothing inside them is read as markup.
    s = s.replace(/`([^`]+)`/g, function (m, c) { codes.push(c); return '\u0000' + (codes.length - 1) + '\u0000'; });
    var h = E(s);
    h = h.replace(/\[([^\]]+)\]\((https?:\/\/[^\s)]+)\)/g, function (m, t, u) { return '<a href="#" data-ourl="' + u + '">' + t + '</a>'; });
    h = h.replace(/\*\*([^*]+)\*\*/g, function (m, x) {
      var id = libraryShort(x.replace(/&amp;/g, '&'));
      return '<b>' + x + '</b>' + (id ? K.checkLink(id, { inline: true }) : '');
    });
    h = h.replace(/(^|[^*\w])\*([^*\s][^*]*?)\*(?!\*)/g, '$1<i>$2</i>');
    h = h.replace(/(^|[\s(])_([^_]+?)_(?=$|[\s.,;:!?)])/g, '$1<i>$2</i>');
    if (cells) h = h.replace(NUM_UNIT, '<b>$1 $2</b>');
    h = h.replace(/\u0000(\d+)\u0000/g, function (m, k) { return '<code>' + E(codes[Number(k)]) + '</code>'; });
    return h;
  }
  function md(text, title) {
    var lines = String(text || '').replace(/\r\n?/g, '\n').split('\n');
    var out = [], para = [], list = null, quote = [], table = null;
    function closePara() { if (para.length) { out.push('<p>' + inline(para.join(' ')) + '</p>'); para = []; } }
    function closeList() { if (list) { out.push('<' + list.tag + '>' + list.items.map(function (x) { return '<li>' + inline(x, true) + '</li>'; }).join('') + '</' + list.tag + '>'); list = null; } }
    function closeQuote() { if (quote.length) { out.push('<blockquote><p>' + inline(quote.join(' ')) + '</p></blockquote>'); quote = []; } }
    function closeTable() {
      if (!table) return;
      var head = table[0], body = table.slice(1);
      out.push('<div class="mdtable"><table><thead><tr>' + head.map(function (c) { return '<th>' + inline(c, true) + '</th>'; }).join('') + '</tr></thead><tbody>' +
        body.map(function (r) { return '<tr>' + r.map(function (c) { return '<td>' + inline(c, true) + '</td>'; }).join('') + '</tr>'; }).join('') + '</tbody></table></div>');
      table = null;
    }
    function closeAll() { closePara(); closeList(); closeQuote(); closeTable(); }
    lines.forEach(function (line, at) {
      var t = line.trim();
      if (!t) { closeAll(); return; }
      var hm = /^(#{1,4})\s+(.*)$/.exec(t);
      if (hm) {
        closeAll();
        if (at === firstLine(lines) && title && hm[2].trim().toLowerCase() === String(title).trim().toLowerCase()) return;
        var lv = hm[1].length + 1;
        out.push('<h' + lv + '>' + inline(hm[2]) + '</h' + lv + '>');
        return;
      }
      if (t === '---' || t === '***') { closeAll(); out.push('<hr>'); return; }
      if (t.length > 1 && t.charAt(0) === '|' && t.charAt(t.length - 1) === '|') {
        closePara(); closeList(); closeQuote();
        var cells = t.slice(1, -1).split('|').map(function (c) { return c.trim(); });
        if (cells.every(function (c) { return /^:?-+:?$/.test(c); })) return;
        table = table || [];
        table.push(cells);
        return;
      }
      closeTable();
      if (/^> /.test(t) || t === '>') { closePara(); closeList(); quote.push(t.replace(/^>\s?/, '')); return; }
      var li = /^([-*]|\d+[.)]) (.*)$/.exec(t);
      if (li) {
        closePara(); closeQuote();
        var tag = /\d/.test(li[1]) ? 'ol' : 'ul';
        if (list && list.tag !== tag) closeList();
        list = list || { tag: tag, items: [] };
        list.items.push(li[2]);
        return;
      }
      closeList(); closeQuote();
      para.push(t);
    });
    closeAll();
    return out.join('');
  }
  function firstLine(lines) { for (var i = 0; i < lines.length; i++) if (lines[i].trim()) return i; return -1; }
  // The sections list: the third-level headings of the rendered text (its "## " lines), with their tags.
  function sections(text) {
    var lines = String(text || '').split('\n').filter(function (l) { return /^## /.test(l); });
    if (lines.length <= 2) return [];
    return lines.map(function (l) {
      var t = l.slice(3).trim(), tag = '';
      var m = /\s*\(to (Write|Verify)\)\s*$/i.exec(t);
      if (m) { tag = 'To ' + m[1].charAt(0).toUpperCase() + m[1].slice(1).toLowerCase(); t = t.slice(0, m.index); }
      return { text: t, tag: tag };
    });
  }
  var HEADINGS = [['Business context (to write)', 'Business Context (to Write)'], ['Current state', 'Current State'], ['Prioritized flags', 'Prioritized Flags'],
    ['False positives (to verify)', 'False Positives (to Verify)'], ['Search visibility against competitors', 'Search Visibility Against Competitors'],
    ['Tracked searches on Google', 'Tracked Searches on Google'], ['Keyword gaps', 'Keyword Gaps'], ['Beyond automated checks (to write)', 'Beyond Automated Checks (to Write)'],
    ['Prioritized actions', 'Prioritized Actions'], ['Methodology and limitations', 'Methodology and Limitations']];
  // A draft's text in today's wording.
  function todayWording(text, run) {
    var s = String(text || '');
    HEADINGS.forEach(function (h) { s = s.split('\n').map(function (l) { return l === '## ' + h[0] ? '## ' + h[1] : l; }).join('\n'); });
    s = s.replace(/Must fix/g, 'Must Fix');
    s = s.replace(/(Sections marked[^\n]*?)"to write"/g, '$1"to Write"');
    s = s.replace(/not the full site\. Re-crawl before relying on them\./g, 'not the full site: re-crawl the full site to rely on them.');
    s = s.replace(/- Vs\. previous crawl: (\d[\d,]*) new flags?, (\d[\d,]*) resolved flags?\./g, '- Vs. previous crawl: $1 new checks with flags, $2 resolved checks.');
    s = s.replace(/; (\d[\d,]*) of (\d[\d,]*) HTML pages (has|have) no Must Fix flags\./g, '; **$1 / $2 HTML pages** $3 no Must Fix flags.');
    var at = hostOfRun && run ? hostOfRun(run) : null;
    if (at && at.crawl && at.crawl.started_at) {
      var d = K.toDate(at.crawl.started_at);
      if (d) {
        var when = d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' }) + ' at ' + d.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
        s = s.replace(/(Drafted by Vekra from the numbers of the crawl of )([^\n]*?)( and the data connected to it\.)/, function (m, a, x, b) {
          return /\d{4}/.test(x) ? m : a + when + b;
        });
      }
    }
    return s;
  }

  // ---- reports
  var KIND = { md: 'Markdown', markdown: 'Markdown', txt: 'Text', pdf: 'PDF', docx: 'Word', html: 'HTML' };
  function kindWord(k) { k = String(k || '').toLowerCase(); return KIND[k] || (k ? k.toUpperCase() : 'FILE'); }
  function isDraft(r) { return /^(Draft|Vekra, draft)/.test(String((r && r.by) || '')); }
  function isText(r) { return r && typeof r.text === 'string' && ['md', 'markdown', 'txt', ''].indexOf(String(r.kind || '').toLowerCase()) >= 0; }
  function titleOf(r) {
    var t = String((r && r.title) || 'Untitled');
    var m = /^Draft Analysis of (\S+) \(.*\)$/.exec(t);
    if (m && isDraft(r) && r.added) return 'Draft Analysis of ' + m[1] + ' (' + K.dayY(r.added) + ')';
    return t;
  }
  function analysesOf(h, fresh) {
    if (!fresh && reports[h] && reports[h].list) return Promise.resolve(reports[h].list);
    return store('analysis', 'get', h).then(function (a) {
      var list = (a && a.analyses) || [];
      reports[h] = { list: list };
      return list;
    }, function (err) { reports[h] = { error: lastLine(err) }; throw err; });
  }
  function frame(sec, o) {
    var st = studio();
    if (!st) return;
    if (typeof showWork === 'function') showWork(false);
    else { var w = document.querySelector('.work'); if (w) w.hidden = true; var tb = document.getElementById('tabs'); if (tb) tb.hidden = true; st.hidden = false; }
    st.className = 'one labs';
    var titles = { analysis: ['Analysis', 'analysis'], plan: ['Action Plan', 'actionplan'], competitors: ['Competitors', 'competitors'] };
    var t = titles[sec] || [sec, ''];
    st.innerHTML = '<div class="ktool labs-' + E(sec) + '">' + K.head({ title: t[0], purpose: o.purpose, actions: o.actions, after: K.info(t[1]) }) + (o.top || '') +
      '<div class="ktool-b labs-b' + (o.pane ? ' withpane' : '') + '">' + (o.pane ? '<aside class="kpane">' + o.pane + '</aside>' : '') + '<section class="kres">' + (o.res || '') + '</section></div></div>';
    K.wire(st);
    afterDraw();
    return st;
  }
  function drawAnalysis() {
    var h = host();
    var c = reports[h];
    if (!c) {
      frame('analysis', { purpose: 'Reports on this property.', res: K.busy('Reading the reports kept for ' + h + ' on this computer.') });
      analysesOf(h).then(function () { if (App.section === 'analysis') drawAnalysis(); }, function () { if (App.section === 'analysis') drawAnalysis(); });
      return;
    }
    if (c.error !== undefined) {
      var st0 = frame('analysis', { purpose: 'Reports on this property.', res: K.error({ title: 'Analysis Failed', text: String(c.error).replace(/\.$/, '') + '. Try again.', action: '<button type="button" class="btn" data-lrun>Run Again</button>' }) });
      st0.querySelector('[data-lrun]').addEventListener('click', function () { delete reports[h]; drawAnalysis(); });
      return;
    }
    var list = c.list;
    var allDraft = list.length && list.every(isDraft);
    var actions = '<button type="button" class="btn" data-aadd>Add Report…</button>' +
      '<button type="button" class="btn" data-amail title="Vekra Labs writes the assessment sections: your mail app opens with the crawl\'s key numbers">Ask an Analyst…</button>' +
      '<button type="button" class="btn' + (list.length ? '' : ' go') + '" data-awrite title="' + E('On this computer: the full audit of ' + h + ' writes the analysis from its latest crawl') + '">Write Analysis</button>';
    var purpose = 'Reports on this property.' + (allDraft ? ' A draft has numbers from the crawl and no analyst review.' : '');
    var res, pane = '';
    if (!list.length) {
      var parts = [['Business Context', 'What changed for the company, the market and the site; the numbers are read against it.'],
        ['Prioritized Flags', 'What the crawl and the connected data say to fix first, with the reach of each item: URLs, page groups, clicks.'],
        ['False Positives', 'Flags that do not apply to this site, and why.'], ['Beyond Automated Checks', 'What an analyst sees that no check can: positioning, offers, intent, trust.'],
        ['Prioritized Actions', 'A sequence to hand to a team, each step with its rationale and dependencies.'],
        ['Methodology and Limitations', 'What was reviewed, what was not, and the confidence of each conclusion.']];
      res = K.empty({ title: 'No Analysis Yet', text: 'Write it on this computer: the full audit drafts it from the latest crawl, with the numbers filled in and the assessment sections left for you. Nothing leaves this computer.',
        action: '<button type="button" class="btn go" data-awrite>Write Analysis</button>' }) +
        '<h3>What an Analysis Contains</h3><dl class="acontains">' + parts.map(function (p) { return '<dt>' + E(p[0]) + '</dt><dd>' + E(p[1]) + '</dd>'; }).join('') + '</dl>' +
        '<p class="knote">' + E('The numbers come from the crawl and the connected data. Write the assessment sections yourself, or ask a Vekra Labs analyst and add the report you receive with Add Report….') + '</p>';
    } else {
      var cur = list.filter(function (r) { return r.id === openReport[h]; })[0] || list[0];
      var titles = {};
      list.forEach(function (r) { var t = titleOf(r); titles[t] = (titles[t] || 0) + 1; });
      pane = '<h3>Reports</h3><ul class="alist">' + list.map(function (r) {
        var t = titleOf(r);
        return '<li><button type="button" class="arep' + (r === cur ? ' on" aria-current="true' : '') + '" data-arep="' + E(r.id) + '"><b>' + E(t) + '</b>' + (isDraft(r) ? ' ' + K.tag('Draft', 'warn') : '') +
          '<small>' + E((titles[t] > 1 ? K.dt(r.added) : K.day(r.added)) + ' · ' + kindWord(r.kind)) + '</small></button></li>';
      }).join('') + '</ul>';
      res = reportView(cur, h);
    }
    var st = frame('analysis', { purpose: purpose, actions: actions, top: K.reviewLine(), pane: pane, res: res });
    wireAnalysis(st, h);
  }
  function reportView(r, h) {
    var at = r.run ? hostOfRun(r.run) : null;
    var meta = [r.by || 'You', K.day(r.added)].concat(r.edited ? ['edited ' + K.day(r.edited)] : []).join(' · ');
    var text = isText(r);
    var ed = editing && editing.id === r.id;
    var bar = '<div class="abar"><h3>' + E(titleOf(r)) + '</h3><span class="kmuted">' + E(meta) + '</span>' +
      (at ? ' <button type="button" class="btn klink" data-arun="' + E(r.run) + '">' + E(K.crawlName(at.crawl)) + '</button>' : '') +
      (isDraft(r) && !ed ? '<button type="button" class="btn" data-areviewed title="An analyst has read this draft: it no longer reads Draft">Mark as Reviewed</button>' : '') +
      (text ? (ed ? '' : '<button type="button" class="btn" data-aedit>Edit</button>') : '<button type="button" class="btn" data-aopen>Open File</button>') +
      '<button type="button" class="btn" data-amenu aria-haspopup="menu" aria-label="More">⋯</button></div>';
    if (!text) return bar + K.empty({ title: kindWord(r.kind) + ' File', text: 'This report opens in this computer\'s own viewer.', action: '<button type="button" class="btn go" data-aopen>Open File</button>' });
    var body = isDraft(r) ? todayWording(r.text, r.run) : r.text;
    if (ed) {
      return bar + '<div class="aedit"><input type="text" data-aetitle value="' + E(r.title || '') + '"><textarea data-aetext rows="24">' + E(body) + '</textarea>' +
        '<div class="kdlg-a"><button type="button" class="btn" data-aecancel>Cancel</button><button type="button" class="btn go" data-aesave>Save</button></div></div>';
    }
    var secs = sections(body);
    var toc = secs.length ? '<nav class="atoc"><h4>Sections</h4>' + secs.map(function (s, i) {
      return '<button type="button" class="btn klink" data-atoc="' + i + '">' + E(s.text) + (s.tag ? ' ' + K.tag(s.tag, 'warn') : '') + '</button>';
    }).join('') + '</nav>' : '';
    return bar + '<div class="areader' + (secs.length ? ' withtoc' : '') + '"><article class="amd">' + md(body, r.title) + '</article>' + toc + '</div>';
  }
  function reportOf(h, id) { return ((reports[h] && reports[h].list) || []).filter(function (r) { return r.id === id; })[0] || null; }
  // The studio area is shared by the screens and kept between draws: its handlers are added once and read the host drawn last.
  var wiredHost = { analysis: '', plan: '', competitors: '' };
  function wireAnalysis(st, hh) {
    wiredHost.analysis = hh;
    if (st._labsAnalysis) return;
    st._labsAnalysis = true;
    var h = hh;
    var cur = function () { var b = st.querySelector('.arep.on'); return reportOf(h, b ? b.getAttribute('data-arep') : openReport[h]) || ((reports[h] || {}).list || [])[0]; };
    st.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t.closest || App.section !== 'analysis') return;
      h = wiredHost.analysis;
      var rep = t.closest('[data-arep]');
      if (rep) { openReport[h] = rep.getAttribute('data-arep'); editing = null; drawAnalysis(); return; }
      if (t.closest('[data-aadd]')) { addReport(h); return; }
      if (t.closest('[data-amail]')) { askAnalyst(h); return; }
      if (t.closest('[data-awrite]')) { writeAnalysis(h); return; }
      var r = cur();
      if (!r) return;
      if (t.closest('[data-aedit]')) { editing = { id: r.id }; drawAnalysis(); return; }
      if (t.closest('[data-aecancel]')) { editing = null; drawAnalysis(); return; }
      if (t.closest('[data-aesave]')) { saveReport(h, r, st); return; }
      if (t.closest('[data-areviewed]')) { markReviewed(h, r); return; }
      if (t.closest('[data-aopen]')) { if (typeof engine !== 'undefined' && engine.openPath) engine.openPath(r.path).catch(function (err) { K.toast('Open failed: ' + lastLine(err), 6000); }); return; }
      var run = t.closest('[data-arun]');
      if (run) { App.browse = true; if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview'); loadCrawl(run.getAttribute('data-arun')); return; }
      var toc = t.closest('[data-atoc]');
      if (toc) { var hs = st.querySelectorAll('.amd h3'); var el = hs[Number(toc.getAttribute('data-atoc'))]; if (el && el.scrollIntoView) el.scrollIntoView({ behavior: 'smooth', block: 'start' }); return; }
      var m = t.closest('[data-amenu]');
      if (m) reportMenu(m, h, r);
    });
    st.addEventListener('contextmenu', function (ev) {
      var rep = ev.target.closest && ev.target.closest('[data-arep]');
      if (!rep || App.section !== 'analysis') return;
      h = wiredHost.analysis;
      ev.preventDefault();
      var r = reportOf(h, rep.getAttribute('data-arep'));
      if (r) reportMenu(ev, h, r);
    });
  }
  function reportMenu(anchor, h, r) {
    K.menu(anchor, titleOf(r), [
      isText(r) ? { l: 'Edit', fn: function () { openReport[h] = r.id; editing = { id: r.id }; drawAnalysis(); } } : null,
      isDraft(r) ? { l: 'Mark as Reviewed', fn: function () { markReviewed(h, r); } } : null,
      r.path ? { l: 'Open File', fn: function () { if (engine.openPath) engine.openPath(r.path).catch(function () { /* nothing to open */ }); } } : null,
      { l: 'Delete…', danger: true, fn: function () { deleteReport(h, r); } },
    ]);
  }
  function saveReport(h, r, st) {
    var title = (st.querySelector('[data-aetitle]') || {}).value, text = (st.querySelector('[data-aetext]') || {}).value;
    title = String(title || '').trim() || r.title;
    store('analysis', 'update', h, { id: r.id, text: text, title: title }).then(function () {
      editing = null; delete reports[h]; openReport[h] = r.id;
      K.toast('Report saved');
      drawAnalysis();
    }, function (err) { K.toast('Save failed: ' + lastLine(err), 6000); });
  }
  function markReviewed(h, r) {
    store('analysis', 'update', h, { id: r.id, by: '' }).then(function () { delete reports[h]; openReport[h] = r.id; K.toast('Report marked as reviewed'); drawAnalysis(); },
      function (err) { K.toast('Save failed: ' + lastLine(err), 6000); });
  }
  function deleteReport(h, r) {
    engine.confirm('Delete the report ' + titleOf(r) + '? The file is removed from Vekra; your own copy stays where it was.', 'Delete').then(function (ok) {
      if (!ok) return;
      store('analysis', 'delete', h, r.id).then(function () { delete reports[h]; delete openReport[h]; drawAnalysis(); }, function (err) { K.toast('Delete failed: ' + lastLine(err), 6000); });
    });
  }
  function addReport(h) {
    if (typeof engine === 'undefined' || !engine.pickFile) return;
    engine.pickFile('Add Report', ['md', 'markdown', 'txt', 'pdf', 'docx', 'html']).then(function (file) {
      if (!file) return;
      var name = String(file).split(/[\\/]/).pop().replace(/\.[^.]+$/, '');
      return store('analysis', 'add', h, { file: String(file), title: name, run: App.run || '', by: '' }).then(function (a) {
        delete reports[h];
        var list = (a && a.analyses) || [];
        if (list.length) { reports[h] = { list: list }; openReport[h] = list[0].id; }
        K.toast('Report added');
        if (K.mod('VekraShell') && VekraShell.nav) VekraShell.nav();
        drawAnalysis();
      });
    }).catch(function (err) { K.toast('Add report failed: ' + lastLine(err), 6000); });
  }
  function writeAnalysis(h) {
    if (typeof anyCrawl === 'function' && anyCrawl()) { K.toast('A crawl is running: write the analysis when it ends', 6000); return; }
    if (K.mod('VekraAudit') && VekraAudit.start) VekraAudit.start(h, 'full', {});
    else K.toast('The Full Audit is not in this build yet.', 6000);
  }
  function askAnalyst(h) {
    var meta = typeof crawlMeta === 'function' ? crawlMeta() || {} : {};
    var d = App.data || {};
    var iss = (App.issues || []).filter(function (i) { return !i.guess && i.count > 0; });
    var fix = iss.filter(function (i) { return i.type === 'Fix'; }).length, rev = iss.length - fix;
    var notRun = checksDidRun(d) ? '' : K.notRun(meta);
    var body = ['Site: ' + h, 'Crawl: ' + [K.crawlDate(meta), K.crawlType ? K.crawlType(meta) : ''].concat(meta.state && meta.state !== 'done' ? [meta.state] : []).concat([K.count(html200(d).length, 'HTML page')]).filter(Boolean).join(', '),
      notRun || fix + ' checks with Must Fix flags, ' + rev + ' checks with Review flags', '', 'What I would like the analysis to answer:', '', '', 'Who it is for (client, team, board):', '', '', '---',
      'Sent from Vekra SEO Platform ' + (typeof VEKRA_VERSION !== 'undefined' ? VEKRA_VERSION : '') + '. Attach the Branded report (Export) if you can.'].join('\n');
    var url = 'mailto:' + K.LABS_MAIL + '?subject=' + encodeURIComponent('Vekra Labs analysis: ' + h) + '&body=' + encodeURIComponent(body);
    var p = typeof engine !== 'undefined' && engine.openUrl ? engine.openUrl(url) : Promise.reject('no opener');
    Promise.resolve(p).then(function () { K.toast('Draft opened in your mail app. Vekra Labs replies from ' + K.LABS_MAIL + '.', 8000); },
      function () { K.toast('No mail app opened. Write to ' + K.LABS_MAIL + '.', 8000); });
  }

  // ---- the action plan
  function newId() { var s = ''; while (s.length < 6) s += Math.random().toString(36).slice(2); return 'p' + s.slice(0, 6); }
  function normTitle(t) {
    return String(t || '').replace(/^Resolve: /, '').replace(/\s*\([^()]*\)\s*$/, '').toLowerCase().replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
  }
  function untouched(it) { return !it.owner && !it.note && !it.done && (it.status || 'todo') === 'todo'; }
  var OLD_REACH = /^(\d[\d,]*) pages?(?:, (\d[\d,]*) clicks? at risk)?, (worth a look|must fix|to review|to fix)$/i;
  function urlsWord(nv) { return Number(String(nv).replace(/,/g, '')) === 1 ? nv + ' URL' : nv + ' URLs'; }
  // Duplicates dropped, old reach texts rewritten, check titles in the open crawl's words; changed tells whether to save.
  function cleanPlan(items, opts) {
    opts = opts || {};
    var seen = {}, out = [], changed = false;
    (items || []).forEach(function (it) {
      var o = {};
      for (var k in it) o[k] = it[k];
      var key = normTitle(o.title);
      if (key && seen[key] && untouched(o)) { changed = true; return; }
      if (key) seen[key] = 1;
      var m = OLD_REACH.exec(String(o.why || ''));
      if (m) {
        o.why = urlsWord(m[1]) + (m[2] ? ', ' + m[2] + ' clicks on flagged URLs (Google Search Console)' : '') + (/fix/i.test(m[3]) ? ', Must Fix' : ', Review');
        if (o.check && !/^Resolve: /.test(o.title || '')) o.title = 'Resolve: ' + (o.title || '');
        changed = true;
      }
      if (opts.ownCrawl && o.check && !o.own && /^Resolve: /.test(o.title || '') && typeof checkOf === 'function' && checkOf(o.check)) {
        var t = 'Resolve: ' + shortTitle(checkTitle(o.check));
        if (t !== o.title) { o.title = t; changed = true; }
      }
      out.push(o);
    });
    return { items: out, changed: changed };
  }
  function reachOf(why, check) {
    var s = String(why || '');
    var u = /^(\d[\d,]*) URL/.exec(s), c = /(\d[\d,]*) click/.exec(s);
    var sev = /, Must Fix$/.test(s) ? 'Must Fix' : /, Review$/.test(s) ? 'Review' : '';
    if (!sev && check) { var i = (App.issues || []).filter(function (x) { return x.check_id === check; })[0]; if (i && i.count > 0) sev = i.type === 'Fix' ? 'Must Fix' : 'Review'; }
    return { urls: u ? Number(u[1].replace(/,/g, '')) : null, clicks: c ? Number(c[1].replace(/,/g, '')) : null, sev: sev };
  }
  function clicksOf(checkId) {
    var seen = {}, sum = 0;
    ((App.byCheck && App.byCheck[checkId]) || []).forEach(function (f) {
      if (seen[f.url]) return;
      seen[f.url] = 1;
      var p = App.byUrl && App.byUrl[f.url];
      sum += p ? Number(p.clicks) || 0 : 0;
    });
    return sum;
  }
  function hasClicks() { return ((App.data && App.data.pages) || []).some(function (p) { return p.clicks !== undefined && p.clicks !== null; }); }
  function reachText(i, withClicks, days) {
    var s = i.count === 1 ? '1 URL' : K.n(i.count) + ' URLs';
    if (withClicks) s += ', ' + K.n(clicksOf(i.check_id)) + ' clicks on flagged URLs (Google Search Console' + (days ? ', last ' + days + ' days' : '') + ')';
    return s + (i.type === 'Fix' ? ', Must Fix' : ', Review');
  }
  function unable(i) { var g = typeof hgroup === 'function' ? hgroup(i) : ''; return g === 'cant' || g === 'render' || i.state === 'cant'; }
  // The next checks with flags to draft, Must Fix first, then clicks on the flagged URLs, then flagged URLs.
  function draftable(items, issues) {
    var inPlan = {}, titles = {};
    (items || []).forEach(function (it) { if (it.check) inPlan[it.check] = 1; titles[normTitle(it.title)] = 1; });
    var withClicks = hasClicks();
    var list = (issues || []).filter(function (i) { return i && !i.guess && i.count > 0 && !unable(i) && !inPlan[i.check_id]; });
    var clicks = {};
    if (withClicks) list.forEach(function (i) { clicks[i.check_id] = clicksOf(i.check_id); });
    list.sort(function (a, b) {
      return (a.type === 'Fix' ? 0 : 1) - (b.type === 'Fix' ? 0 : 1) || (withClicks ? (clicks[b.check_id] || 0) - (clicks[a.check_id] || 0) : 0) || b.count - a.count;
    });
    var out = [];
    list.forEach(function (i) {
      var t = normTitle(shortTitle(i.title));
      if (titles[t]) return;
      titles[t] = 1;
      out.push(i);
    });
    return out;
  }
  function draftItems(items, issues, limit) {
    var days = App.data && App.data.gsc && App.data.gsc.days;
    var withClicks = hasClicks();
    return draftable(items, issues).slice(0, limit || DRAFT_AT_ONCE).map(function (i) {
      return { id: newId(), title: 'Resolve: ' + shortTitle(i.title), why: reachText(i, withClicks, days), check: i.check_id, done: false, status: 'todo', owner: '', note: '', own: false };
    });
  }
  function planFor(h, fresh) {
    if (!fresh && plans[h] && plans[h].items) return Promise.resolve(plans[h]);
    return store('plan', 'get', h).then(function (p) {
      var meta = typeof crawlMeta === 'function' ? crawlMeta() : null;
      var own = !!(meta && String(meta.host || '').replace(/^www\./i, '').toLowerCase() === h);
      var c = cleanPlan((p && p.items) || [], { ownCrawl: own });
      plans[h] = { items: c.items, saved: p && p.saved };
      if (c.changed) putPlan(h);
      return plans[h];
    }, function (err) { plans[h] = { error: lastLine(err) }; throw err; });
  }
  function putPlan(h) {
    var p = plans[h];
    if (!p || !p.items) return Promise.resolve(null);
    return store('plan', 'put', h, { items: p.items, cleared: !p.items.length }).then(null, function (err) { K.toast('The Action Plan was not saved: ' + lastLine(err), 8000); });
  }
  function saveSoon(h, redraw) {
    clearTimeout(saveT);
    savePending = h;
    saveT = setTimeout(function () { saveT = null; savePending = null; putPlan(h); }, SAVE_MS);
    if (redraw !== false) drawPlan();
  }
  function addItems(h, items) {
    return planFor(h, true).then(function (p) {
      (items || []).forEach(function (it) {
        p.items.push({ id: it.id || newId(), title: it.title || '', why: it.why || '', check: it.check || '', done: !!it.done, status: it.status || 'todo', owner: it.owner || '', note: it.note || '', own: !!it.own });
      });
      return putPlan(h).then(function () { return p; });
    });
  }
  function statusOf(it) { return it.done ? 'done' : it.status === 'doing' ? 'doing' : 'todo'; }
  var STATUS = { todo: 'To Do', doing: 'In Progress', done: 'Done' };
  function resolvedHere(it) {
    if (!it.check || it.done || !App.data || !checksDidRun(App.data)) return false;
    var c = typeof checkOf === 'function' ? checkOf(it.check) : null;
    if (!c) return false;
    var i = (App.issues || []).filter(function (x) { return x.check_id === it.check; })[0];
    return !unable(i || c) && !(i && i.count > 0);
  }
  function posSorted() {
    var s = K.lsJSON('vekra-sort:pl-items', null);
    return !s || !s.k || (s.k === 'pos' && s.dir !== -1);
  }
  function draftButton(h, p) {
    var ran = checksDidRun(App.data);
    var left = draftable(p.items, App.issues);
    var k = Math.min(DRAFT_AT_ONCE, left.length);
    var label = !p.items.length ? 'Draft From This Crawl…' : left.length > k ? 'Add the Next ' + k + ' of ' + left.length + ' Flagged Checks…' : k ? 'Add ' + k + ' Flagged Check' + (k === 1 ? '' : 's') + '…' : 'Add Flagged Checks';
    var why = !ran ? K.notRun(typeof crawlMeta === 'function' ? crawlMeta() || {} : {}) : !k ? ((App.issues || []).some(function (i) { return i.count > 0; }) ? 'Every check with flags in this crawl is already in the plan' : 'No check has flags in this crawl') : '';
    return '<button type="button" class="btn' + (!p.items.length && !why ? ' go' : '') + '" data-pldraft' + (why ? ' disabled title="' + E(why) + '"' : '') + '>' + E(label) + '</button>';
  }
  function drawPlan() {
    var h = host();
    var p = plans[h];
    if (!p) {
      frame('plan', { purpose: 'Prioritized fixes for this property, kept across crawls.', res: K.busy('Reading the Action Plan of ' + h + ' kept on this computer.') });
      planFor(h).then(function () { if (App.section === 'plan') drawPlan(); }, function () { if (App.section === 'plan') drawPlan(); });
      return;
    }
    if (p.error !== undefined) {
      var st0 = frame('plan', { purpose: 'Prioritized fixes for this property, kept across crawls.', res: K.error({ title: 'Action Plan Failed', text: String(p.error).replace(/\.$/, '') + '. Nothing was changed. Try again.', action: '<button type="button" class="btn" data-lrun>Run Again</button>' }) });
      st0.querySelector('[data-lrun]').addEventListener('click', function () { delete plans[h]; drawPlan(); });
      return;
    }
    var items = p.items;
    var ran = checksDidRun(App.data);
    var actions = draftButton(h, p) + '<button type="button" class="btn" data-pladd>Add Item…</button>' + (items.length ? '<button type="button" class="btn" data-plcopy>Copy as Markdown</button>' : '');
    var top = '', res;
    if (!items.length) {
      var meta = typeof crawlMeta === 'function' ? crawlMeta() || {} : {};
      res = K.empty({ title: 'No Items Yet', text: ran ? 'Draft the plan from this crawl, or add the first item yourself.' : K.notRun(meta) + '. The plan drafts from a crawl whose checks ran.',
        action: (ran ? draftButton(h, p) : '') + '<button type="button" class="btn" data-pladd>Add Item…</button>' });
    } else {
      var mustFix = items.filter(function (it) { return reachOf(it.why, it.check).sev === 'Must Fix'; }).length;
      var doing = items.filter(function (it) { return statusOf(it) === 'doing'; }).length, done = items.filter(function (it) { return statusOf(it) === 'done'; }).length;
      var resolved = items.filter(resolvedHere).length;
      top = K.strip([{ l: 'Items', v: items.length, go: 'pl:all' }, { l: 'Must Fix Items', v: mustFix, tone: mustFix ? 'bad' : '', go: 'pl:fix' }, { l: 'In Progress', v: doing, go: 'pl:doing' },
        { l: 'Done', v: done + ' / ' + items.length, tone: done === items.length ? 'ok' : '', go: 'pl:done' }, ran ? { l: 'Resolved in This Crawl', v: resolved, tone: resolved ? 'ok' : '' } : null]) +
        '<dl class="plkey"><dt>Order</dt><dd>Must Fix first, then clicks on the flagged URLs, then the number of flagged URLs.</dd><dt>Resolved</dt><dd>The item\'s check has no flags in the crawl shown.</dd>' +
        '<dt>Your Own Work</dt><dd>Add Item… adds work that no check flags.</dd></dl>' + K.reviewLine();
      res = planTable(h, items);
    }
    var st = frame('plan', { purpose: 'Prioritized fixes for this property, kept across crawls.', actions: actions, top: top, res: res });
    wirePlan(st, h);
  }
  function planRows(items) {
    return items.map(function (it, i) {
      var r = reachOf(it.why, it.check);
      return { it: it, pos: i + 1, title: it.title, sev: r.sev, urls: r.urls, clicks: r.clicks, owner: it.owner || '', status: statusOf(it), resolved: resolvedHere(it) };
    });
  }
  function planTable(h, items) {
    var rows = planRows(items);
    var counts = { all: rows.length, todo: 0, doing: 0, done: 0 };
    rows.forEach(function (r) { counts[r.status]++; });
    var qq = planQ.toLowerCase();
    var shown = rows.filter(function (r) {
      if (planFilter !== 'all' && r.status !== planFilter) return false;
      if (!qq) return true;
      return [r.it.title, r.it.why, r.it.owner, r.it.note, r.it.check].some(function (v) { return v && String(v).toLowerCase().indexOf(qq) >= 0; });
    });
    var chips = '<div class="seg">' + [['all', 'All'], ['todo', 'To Do'], ['doing', 'In Progress'], ['done', 'Done']].map(function (x) {
      return '<button type="button" data-plf="' + x[0] + '"' + (planFilter === x[0] ? ' class="on" aria-pressed="true"' : ' aria-pressed="false"') + '>' + E(x[1]) + ' ' + counts[x[0]] + '</button>';
    }).join('') + '</div><input type="search" class="ktq" data-plq value="' + E(planQ) + '" placeholder="Search" spellcheck="false">';
    var hasCheck = function (r) { return r.it.check && typeof checkOf === 'function' && checkOf(r.it.check); };
    var numCell = function (k) {
      return function (r) {
        var v = r[k];
        if (v === null || v === undefined) {
          if (k === 'clicks' && r.it.check) return '<span class="kmuted" title="No Google Search Console clicks recorded when this item was drafted">None</span>';
          return '<span class="kmuted" title="' + E(r.it.check ? r.it.why || 'No reach written' : 'Added by hand') + '">Not Counted</span>';
        }
        return hasCheck(r) ? '<button type="button" class="btn klink" data-plcheck="' + E(r.it.check) + '">' + E(K.n(v)) + '</button>' : E(K.n(v));
      };
    };
    var cols = [
      { k: 'drag', l: '', nosort: true, h: function (r) { var on = posSorted(); return '<span class="pldrag" draggable="' + on + '" data-pldrag="' + E(r.it.id) + '" title="' + (on ? 'Drag to move' : 'Sort by # to reorder') + '">⠿</span>'; } },
      { k: 'pos', l: '#', n: true },
      { k: 'title', l: 'Action', h: function (r) {
        return (r.it.title ? E(r.it.title) : '<span class="kmuted">Untitled</span>') + (r.it.check ? K.checkLink(r.it.check, { inline: true }) : '') + (r.resolved ? ' ' + K.tag('Resolved', 'good') : '');
      } },
      { k: 'sev', l: 'Severity', h: function (r) { return r.sev === 'Must Fix' ? K.tag('Must Fix', 'bad') : r.sev === 'Review' ? K.tag('Review', 'warn') : '<span class="kmuted" title="Added by hand: no severity">Added by Hand</span>'; } },
      { k: 'urls', l: 'URLs', n: true, h: numCell('urls') },
      { k: 'clicks', l: 'Clicks', n: true, h: numCell('clicks') },
      { k: 'owner', l: 'Owner', h: function (r) { return '<input type="text" class="plowner" data-plowner="' + E(r.it.id) + '" value="' + E(r.it.owner || '') + '" placeholder="Owner">'; } },
      { k: 'status', l: 'Status', v: function (r) { return STATUS[r.status]; }, h: function (r) {
        return '<select data-plstatus="' + E(r.it.id) + '">' + ['todo', 'doing', 'done'].map(function (s) { return '<option value="' + s + '"' + (r.status === s ? ' selected' : '') + '>' + STATUS[s] + '</option>'; }).join('') + '</select>';
      } },
      { k: 'move', l: '', nosort: true, h: function (r) {
        var reorder = posSorted();
        return '<button type="button" class="btn ib" data-plup="' + E(r.it.id) + '"' + (r.pos === 1 || !reorder ? ' disabled' : '') + ' title="' + (reorder ? 'Move Up' : 'Sort by # to reorder') + '">↑</button>' +
          '<button type="button" class="btn ib" data-pldown="' + E(r.it.id) + '"' + (r.pos === rows.length || !reorder ? ' disabled' : '') + ' title="' + (reorder ? 'Move Down' : 'Sort by # to reorder') + '">↓</button>' +
          '<button type="button" class="btn ib" data-plmenu="' + E(r.it.id) + '" aria-haspopup="menu" aria-label="More">⋯</button>';
      } },
    ];
    return K.table({ id: 'pl-items', cols: cols, rows: shown, sort: { k: 'pos', dir: 1 }, count: ['item', 'items'], bar: chips, file: 'action-plan-' + h,
      attrs: function (r) { return { 'data-plrow': r.it.id, class: r.status === 'done' ? 'pldone' : '' }; } });
  }
  function itemIndex(h, id) { var items = plans[h].items; for (var i = 0; i < items.length; i++) if (items[i].id === id) return i; return -1; }
  function move(h, id, to) {
    var items = plans[h].items, at = itemIndex(h, id);
    if (at < 0) return;
    to = Math.max(0, Math.min(items.length - 1, to));
    if (to === at) return;
    var it = items.splice(at, 1)[0];
    items.splice(to, 0, it);
    saveSoon(h);
  }
  function removeItem(h, id) {
    var items = plans[h].items, at = itemIndex(h, id);
    if (at < 0) return;
    var it = items.splice(at, 1)[0];
    saveSoon(h);
    K.toast('Removed: ' + (it.title || 'Untitled'), 8000, { label: 'Undo', fn: function () { plans[h].items.splice(Math.min(at, plans[h].items.length), 0, it); saveSoon(h); } });
  }
  function openCheck(id) {
    if (K.mod('VekraShell') && VekraShell.open) VekraShell.open(id);
  }
  function itemDialog(h, it) {
    var isNew = !it;
    it = it || { id: newId(), title: '', why: '', check: '', done: false, status: 'todo', owner: '', note: '', own: false };
    var first = !isNew && itemIndex(h, it.id) === 0;
    var checkLine = it.check ? (typeof checkOf === 'function' && checkOf(it.check) ? '<button type="button" class="btn klink" data-dcheck>' + E(shortTitle(checkTitle(it.check)) + ' (' + it.check + ')') + '</button>' : E('Check ' + it.check)) +
      K.checkLink(it.check, { inline: true }) : 'Added by hand';
    var d = K.dialog({ title: isNew ? 'Add Item' : 'Action Plan Item', wide: true,
      body: K.field('Action', '<input type="text" data-dtitle placeholder="What to do">') + K.field('Reach and Rationale', '<textarea data-dwhy rows="3" placeholder="Reach, rationale and dependencies"></textarea>') +
        K.field('Note', '<textarea data-dnote rows="3" placeholder="Note"></textarea>') + (isNew ? '' : '<p class="knote">' + checkLine + (resolvedHere(it) ? ' ' + K.tag('Resolved', 'good') : '') + '</p>'),
      actions: (isNew ? '' : '<button type="button" class="btn danger" data-dremove>Remove</button><button type="button" class="btn" data-dtop' + (first ? ' disabled' : '') + '>Move to Top</button>') +
        '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-dsave>Save</button>' });
    var el = d.el;
    el.querySelector('[data-dtitle]').value = it.title || '';
    el.querySelector('[data-dwhy]').value = it.why || '';
    el.querySelector('[data-dnote]').value = it.note || '';
    el.addEventListener('click', function (ev) {
      var t = ev.target;
      if (t.closest('[data-dcheck]')) { d.close(); openCheck(it.check); return; }
      if (t.closest('[data-dremove]')) { d.close(); removeItem(h, it.id); return; }
      if (t.closest('[data-dtop]')) { d.close(); move(h, it.id, 0); return; }
      if (!t.closest('[data-dsave]')) return;
      var title = el.querySelector('[data-dtitle]').value.trim();
      if (!title) { el.querySelector('[data-dtitle]').focus(); return; }
      if (title !== it.title && !isNew) it.own = true;
      it.title = title;
      it.why = el.querySelector('[data-dwhy]').value.trim();
      it.note = el.querySelector('[data-dnote]').value.trim();
      if (isNew) { plans[h].items.push(it); planFilter = 'all'; planQ = ''; }
      d.close();
      saveSoon(h);
    });
  }
  function draftDialog(h) {
    var p = plans[h];
    var left = draftable(p.items, App.issues);
    var k = Math.min(DRAFT_AT_ONCE, left.length);
    if (!k) return;
    var items = draftItems(p.items, App.issues, k);
    var more = left.length - k;
    var title = !p.items.length ? 'Draft the Action Plan?' : more ? 'Add the Next ' + k + ' of ' + left.length + ' Flagged Checks?' : 'Add ' + k + ' Flagged Check' + (k === 1 ? '' : 's') + '?';
    var d = K.dialog({ title: title, wide: true,
      body: '<p>' + E('These checks have flags in this crawl and are not in the plan yet. Each one becomes an item, in this order.') +
        (more ? ' ' + E(more === 1 ? 'The 1 other check with flags is added next, with the same button.' : 'The ' + more + ' other checks with flags are added next, with the same button.') : '') + '</p><ol class="pldraft">' +
        items.map(function (it) {
          var r = reachOf(it.why, it.check);
          return '<li>' + E(it.title.replace(/^Resolve: /, '')) + K.checkLink(it.check, { inline: true }) + ' ' + K.tag(r.sev, r.sev === 'Must Fix' ? 'bad' : 'warn') + ' <span class="kmuted">' + E(it.why.replace(/, (Must Fix|Review)$/, '')) + '</span></li>';
        }).join('') + '</ol>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-dadd>' + E(k === 1 ? 'Add 1 Item' : 'Add ' + k + ' Items') + '</button>' });
    d.el.querySelector('[data-dadd]').addEventListener('click', function () { d.close(); p.items = p.items.concat(items); saveSoon(h); });
  }
  function planMarkdown(h) {
    var lines = ['# Action Plan: ' + h, ''];
    plans[h].items.forEach(function (it, i) {
      lines.push((i + 1) + '. ' + (it.done ? '[done] ' : '') + (it.title || 'Untitled') + (it.why ? ': ' + it.why : '') + (it.owner ? ' (' + it.owner + ')' : ''));
      if (it.note) lines.push('   ' + it.note);
    });
    return lines.join('\n') + '\n';
  }
  function planCsv(h) {
    var rows = plans[h].items.map(function (it, i) {
      return [i + 1, it.title, it.why, it.owner, STATUS[statusOf(it)], it.note, it.check, resolvedHere(it) ? 'Yes' : ''];
    });
    return K.saveCsv('action-plan-' + h, ['Order', 'Action', 'Rationale', 'Owner', 'Status', 'Note', 'Check', 'Resolved'], rows);
  }
  function wirePlan(st, hh) {
    wiredHost.plan = hh;
    K.wireTable(st, function () { if (App.section === 'plan') drawPlan(); });
    if (st._labsPlan) return;
    st._labsPlan = true;
    var h = hh;
    var itemOf = function (id) { h = wiredHost.plan; return plans[h].items[itemIndex(h, id)]; };
    var mine = function () { h = wiredHost.plan; return App.section === 'plan' && plans[h] && plans[h].items; };
    st.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t.closest || !mine()) return;
      if (t.closest('[data-pldraft]')) { draftDialog(h); return; }
      if (t.closest('[data-pladd]')) { itemDialog(h, null); return; }
      if (t.closest('[data-plcopy]')) { K.copy(planMarkdown(h)).then(function () { K.toast('Copied as Markdown'); }, function (err) { K.toast('Copy failed: ' + lastLine(err), 6000); }); return; }
      if (t.closest('[data-kcsv="pl-items"]')) { ev.preventDefault(); ev.stopPropagation(); planCsv(h); return; }
      var f = t.closest('[data-plf]');
      if (f) { planFilter = f.getAttribute('data-plf'); drawPlan(); return; }
      var g = t.closest('[data-go^="pl:"]');
      if (g) { ev.stopPropagation(); var w = g.getAttribute('data-go').slice(3); planFilter = w === 'fix' ? 'all' : w; planQ = w === 'fix' ? 'Must Fix' : ''; drawPlan(); return; }
      var ck = t.closest('[data-plcheck]');
      if (ck) { openCheck(ck.getAttribute('data-plcheck')); return; }
      var up = t.closest('[data-plup]');
      if (up) { move(h, up.getAttribute('data-plup'), itemIndex(h, up.getAttribute('data-plup')) - 1); return; }
      var down = t.closest('[data-pldown]');
      if (down) { move(h, down.getAttribute('data-pldown'), itemIndex(h, down.getAttribute('data-pldown')) + 1); return; }
      var m = t.closest('[data-plmenu]');
      if (m) { rowMenu(m, h, itemOf(m.getAttribute('data-plmenu'))); return; }
      if (t.closest('input, select, button, a, .pldrag, [data-kcheck]')) return;
      var row = t.closest('[data-plrow]');
      if (row) itemDialog(h, itemOf(row.getAttribute('data-plrow')));
    }, true);
    st.addEventListener('contextmenu', function (ev) {
      var row = ev.target.closest && ev.target.closest('[data-plrow]');
      if (!row || ev.target.closest('input, select') || !mine()) return;
      ev.preventDefault();
      rowMenu(ev, h, itemOf(row.getAttribute('data-plrow')));
    });
    st.addEventListener('change', function (ev) {
      var s = ev.target.closest && ev.target.closest('[data-plstatus]');
      if (!s || !mine()) return;
      var it = itemOf(s.getAttribute('data-plstatus'));
      if (!it) return;
      it.status = s.value; it.done = s.value === 'done';
      saveSoon(h);
    });
    st.addEventListener('input', function (ev) {
      if (!mine()) return;
      var o = ev.target.closest && ev.target.closest('[data-plowner]');
      if (o) { var it = itemOf(o.getAttribute('data-plowner')); if (it) { it.owner = o.value; saveSoon(h, false); } return; }
      var q = ev.target.closest && ev.target.closest('[data-plq]');
      if (q) {
        planQ = q.value;
        var pos = q.selectionStart;
        drawPlan();
        var again = document.querySelector('#studio [data-plq]');
        if (again) { again.focus(); try { again.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } }
      }
    });
    var dragId = null;
    st.addEventListener('dragstart', function (ev) { if (!mine()) return; var d = ev.target.closest && ev.target.closest('[data-pldrag]'); if (!d || !posSorted()) return; dragId = d.getAttribute('data-pldrag'); });
    st.addEventListener('dragover', function (ev) { if (dragId && ev.target.closest && ev.target.closest('[data-plrow]')) ev.preventDefault(); });
    st.addEventListener('drop', function (ev) {
      var row = ev.target.closest && ev.target.closest('[data-plrow]');
      if (!dragId || !row) return;
      ev.preventDefault();
      var id = dragId; dragId = null;
      move(h, id, itemIndex(h, row.getAttribute('data-plrow')));
    });
  }
  function rowMenu(anchor, h, it) {
    if (!it) return;
    var at = itemIndex(h, it.id), last = plans[h].items.length - 1, reorder = posSorted();
    var off = reorder ? '' : 'Sort by # to reorder';
    K.menu(anchor, it.title || 'Untitled', [
      { l: 'Edit…', fn: function () { itemDialog(h, it); } },
      it.check ? { l: 'Open the Check', fn: function () { openCheck(it.check); } } : null,
      'sep',
      { l: 'Move to Top', off: off || (at === 0 ? 'Already first' : ''), fn: function () { move(h, it.id, 0); } },
      { l: 'Move Up', off: off || (at === 0 ? 'Already first' : ''), fn: function () { move(h, it.id, at - 1); } },
      { l: 'Move Down', off: off || (at === last ? 'Already last' : ''), fn: function () { move(h, it.id, at + 1); } },
      { l: 'Remove', danger: true, fn: function () { removeItem(h, it.id); } },
    ]);
  }


  // ---- Competitors
  var MAX_PRIMARY = 5, MAX_SECONDARY = 7;
  var compares = {}, compTab = 'all', compQ = '', compOpen = {}, compAll = {}, shownCmp = { ms: [], order: [] };
  function bareOf(hh) { return String(hh || '').toLowerCase().replace(/^[a-z]+:\/\//, '').replace(/[/:].*$/, '').replace(/^www\./, ''); }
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
  function compareOf(runs) {
    var key = runs.join(',');
    if (compares[key]) return compares[key];
    compares[key] = { busy: true };
    store('sitescompare', 'get', key).then(function (a) {
      var sites = (a && a.sites) || [];
      if (sites.filter(function (x) { return !x.missing; }).length < 2) { delete compares[key]; compares[key] = { error: 'The stored crawls could not be read', bad: true }; }
      else compares[key] = { sites: sites };
    }, function (err) { compares[key] = { error: lastLine(err) }; }).then(function () { if (App.section === 'competitors') drawCompetitors(); });
    return compares[key];
  }
  function siteRow(hh, role, c) {
    var n = newest(hh);
    var tags = c ? K.tag(K.crawlType(c) + (c.state && c.state !== 'done' ? ' · ' + K.crawlState(c) : ''), cutShort(c) ? 'warn' : '') : K.tag(role === 'secondary' ? 'Search Data Only' : 'Not Crawled Yet', '');
    var line = c ? K.crawlDate(c) + ' · ' + K.count(c.urls || 0, 'URL') + (K.notRun(c) ? ' · ' + K.notRun(c) : '') : role === 'secondary' ? '' : whyNot(n && !usable(n) ? n : null);
    var btn = role === 'secondary' ? '<button type="button" class="btn" data-cpmake="' + E(hh) + '">Make Primary</button>'
      : n && K.resumable(n) && !n.saving ? '<button type="button" class="btn go" data-cpresume="' + E(n.run) + '">' + E(K.resumeLabel(n)) + '</button>'
        : '<button type="button" class="btn" data-cpcrawl="' + E(hh) + '" data-cprole="' + role + '">' + (role === 'me' ? (n ? 'Re-Crawl…' : 'New Crawl…') : 'Crawl…') + '</button>';
    return '<div class="cprow" data-cphost="' + E(hh) + '"><b>' + E(hh) + '</b> ' + tags + (line ? '<small>' + E(line) + '</small>' : '') + '<span class="cpacts">' + btn +
      '<button type="button" class="btn ib" data-cpmenu="' + E(hh) + '" data-cprole="' + role + '" aria-haspopup="menu" aria-label="More">⋯</button></span></div>';
  }
  function drawCompetitors() {
    var me = host();
    var r = roles(me);
    var mine = lastRun(me);
    var comps = r.primary.map(function (d) { return { host: d, c: lastRun(d) }; });
    var pane = '<h3>This Property</h3>' + siteRow(me, 'me', mine) +
      '<h3>' + (r.secondary.length ? 'Primary Competitors' : 'Competitors') + '</h3>' + (comps.length ? comps.map(function (x) { return siteRow(x.host, 'primary', x.c); }).join('') : '<p class="kmuted">None yet.</p>') +
      '<p class="knote">A sample crawl of each page group is enough to compare. Crawl a Sample to keep it current.</p>' +
      (r.secondary.length ? '<h3>Secondary Competitors</h3>' + r.secondary.map(function (d) { return siteRow(d, 'secondary', null); }).join('') +
        '<p class="knote">Search data only: rankings, keyword gaps and backlinks on the Dashboard. Not crawled, so not in this table.</p>' : '');
    var actions = '<button type="button" class="btn' + (r.primary.length ? '' : ' go') + '" data-cpfind>Find Competitors…</button><button type="button" class="btn" data-cpadd>Add Competitors…</button>';
    var res = '', top = '';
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
        res = K.error({ title: 'Comparison Failed', text: String(cmp.error).replace(/\.$/, '') + '. Try again; if it fails again, re-crawl the competitor.', action: '<button type="button" class="btn" data-cpagain="' + E(runs.join(',')) + '">Run Again</button>' });
      } else {
        var t = comparison(cmp.sites, me, [mine].concat(usableComps.map(function (x) { return x.c; })));
        top = t.top; res = t.res;
      }
    }
    var st = frame('competitors', { purpose: 'This property against its competitors, each at the crawl named at the left.', actions: actions, top: top, pane: pane, res: res });
    wireCompetitors(st, me);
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
    var top = K.strip([{ l: 'Properties Compared', v: order.length },
      rankOn ? { l: 'Metrics Led or Tied by ' + me, v: led, tone: led ? 'ok' : '', go: 'cp:all' } : { l: 'Metrics Led or Tied by ' + me, v: 'Not Ranked', title: 'Not ranked: no complete crawl of both sides to compare' },
      rankOn ? { l: 'Metrics Led by a Competitor', v: lost, tone: lost > led ? 'bad' : lost ? 'warn' : 'ok', go: 'cp:adv' } : { l: 'Metrics Led by a Competitor', v: 'Not Ranked', title: 'Not ranked: no complete crawl of both sides to compare' },
      widest ? { l: 'Widest Gap: ' + widest.m.label, v: gapWord(widest.m, widest.gap), tone: 'bad', go: 'cp:adv' } : null,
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
    var tabs = '<div class="seg"><button type="button" data-cptab="all"' + (compTab === 'all' ? ' class="on"' : '') + '>All Metrics (' + ms.length + ')</button>' +
      '<button type="button" data-cptab="adv"' + (compTab === 'adv' ? ' class="on"' : '') + '>Competitor Advantages (' + adv.length + ')</button></div>';
    var res = tabs + (compTab === 'adv' ? advTable(adv, order, me, ms.length, unmeasured) : allTable(ms, pos, order, crawlOf, rankOn, adv, me));
    return { top: top, res: res };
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
  function allTable(ms, pos, order, crawlOf, rankOn, adv, me) {
    shownCmp = { ms: ms, order: order };
    var ranked = Object.keys(pos.reduce(function (a, p) { Object.keys(p).forEach(function (k) { a[k] = 1; }); return a; }, {})).length;
    var q = compQ.toLowerCase();
    var rows = ms.filter(function (m) { return !q || m.label.toLowerCase().indexOf(q) >= 0 || m.group.toLowerCase().indexOf(q) >= 0; });
    var h = '<div class="cpbar"><input type="search" class="ktq" data-cpq value="' + E(compQ) + '" placeholder="Filter metrics" spellcheck="false"><button type="button" class="btn" data-cpcsv>Export CSV</button></div>';
    if (!rows.length) return h + K.empty({ title: 'No metrics match', text: '' });
    h += '<div class="cpscroll"><table class="cptable"><thead><tr><th class="cpm">Metric</th>' + order.map(function (x, i) {
      var c = crawlOf(x);
      return '<th><span class="cph">' + E(x.host).replace(/\./g, '.<wbr>') + '</span><small>' + E(K.crawlType(c) + ' · ' + K.day(c.started_at)) + '</small>' + (i === 0 ? K.tag('This Property', 'good') : '') +
        (cutShort(c) || !rankOn ? ' ' + K.tag('Not Ranked', '') : '') + '</th>' + (i === 0 && rankOn ? '<th>vs. Best Competitor<small>' + E(me) + '</small></th>' : '');
    }).join('') + '</tr></thead><tbody>';
    var group = '';
    rows.forEach(function (m) {
      var k = ms.indexOf(m);
      if (m.group !== group) { group = m.group; h += '<tr class="cpgroup"><td colspan="' + (order.length + 2) + '">' + E(group) + '</td></tr>'; }
      var label = E(m.label).replace(/\((\dxx)\)$/, function (all, cls) { return K.code(cls); });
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
      if (compOpen[k]) h += '<tr class="cpchecks"><td></td>' + order.map(function (x, i) { return '<td colspan="' + (i === 0 && rankOn ? 2 : 1) + '">' + checksBehind(m, x, order, k + '|' + i) + '</td>'; }).join('') + '</tr>';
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
      return { metric: a.m.label, best: (bt ? bt.main : '') + ' ' + order[a.best].host, mine: mt ? mt.main : '', gap: gapWord(a.m, a.gap), rel: a.rel, ahead: a.ahead + ' / ' + a.of };
    });
    return K.table({ id: 'cp-adv', rows: rows, sort: { k: 'rel', dir: -1 }, count: ['metric', 'metrics'], file: 'competitor-advantages-' + me, cols: [
      { k: 'metric', l: 'Metric' }, { k: 'best', l: 'Best Competitor' }, { k: 'mine', l: me }, { k: 'gap', l: 'Gap', h: function (r) { return '<span class="' + (r.rel >= 0.5 ? 'kt-bad' : 'kt-warn') + '">' + E(r.gap) + '</span>'; } },
      { k: 'rel', l: 'Relative Gap', n: true, h: function (r) { var p = Math.round(r.rel * 100); return '<span class="cprel"><i style="width:' + Math.max(4, p) + '%"></i></span> ' + p + '%'; } },
      { k: 'ahead', l: 'Competitors Ahead' }] });
  }
  function wireCompetitors(st, me) {
    wiredHost.competitors = me;
    if (st._labsComp) return;
    st._labsComp = true;
    st.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t.closest || App.section !== 'competitors') return;
      var hh = wiredHost.competitors;
      var g = t.closest('[data-go^="cp:"]');
      if (g) { ev.stopPropagation(); compTab = g.getAttribute('data-go').slice(3); drawCompetitors(); return; }
      var tb = t.closest('[data-cptab]');
      if (tb) { compTab = tb.getAttribute('data-cptab'); drawCompetitors(); return; }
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
      if (rs) { if (typeof resumeCrawl === 'function') resumeCrawl(rs.getAttribute('data-cpresume')); return; }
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
    if (App.live && typeof browseAway === 'function') browseAway();
    o = o || {};
    if (!run || (run === App.run && App.data) || typeof loadCrawl !== 'function') { VekraShell.go(section, o); return; }
    App.run = run; App.data = null;
    VekraShell.go(section, o);
    Promise.resolve(loadCrawl(run)).then(function () {
      if (App.run !== run || App.section !== section) return;
      ['issue', 'flagShow'].forEach(function (k) { if (o[k] !== undefined) App[k] = o[k]; });
      if (typeof drawAll === 'function') drawAll();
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
    if (App.busy || (typeof anyCrawl === 'function' && anyCrawl())) { K.toast('A crawl or a check run is in progress: Run the Checks once it ends. In Progress shows it.', 7000); return; }
    var at = hostOfRun(run);
    loadCrawl(run);
    if (typeof window.run === 'function') window.run('recheck', 'Running the checks on ' + (at ? at.host : ''), function (lines) { return engine.recheck(run, lines); });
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
  function forgetCompetitors() { compares = {}; compTab = 'all'; compQ = ''; compOpen = {}; compAll = {}; shownCmp = { ms: [], order: [] }; }

  function draw(section) {
    if (section === 'analysis') drawAnalysis();
    else if (section === 'plan') drawPlan();
    else if (section === 'competitors' && typeof drawCompetitors === 'function') drawCompetitors();
  }
  function forget() { reports = {}; openReport = {}; editing = null; plans = {}; planFilter = 'all'; planQ = ''; if (typeof forgetCompetitors === 'function') forgetCompetitors(); }

  var api = {
    draw: draw, titleOf: titleOf, draftItems: draftItems, planFor: planFor, addItems: addItems, analysesOf: analysesOf, forget: forget,
    lastRun: lastRun, cutShort: cutShort, pasted: pasted, placeFound: placeFound, metrics: metrics, positions: positions, advantages: advantages, gapWord: gapWord, valueOf: valueOf,
    md: md, sections: sections, todayWording: todayWording, cleanPlan: cleanPlan, normTitle: normTitle, reachOf: reachOf, kindWord: kindWord, planMarkdown: function (h) { return planMarkdown(h); },
    _plans: function () { return plans; },
  };
  return api;
})());
