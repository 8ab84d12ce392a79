'use strict';
// VekraAnalysis: the Analysis screen of one property. It keeps the written
// reports (drafts the Full Audit writes from a crawl's numbers, reports edited
// here, files added from disk) and reads Markdown in a reader with its
// sections. Reports are the engine's (store analysis); this script caches them
// per host until a change or forget().
var VekraAnalysis = K.provide('VekraAnalysis', (function () {
  var host = VekraLabs.host, store = VekraLabs.store, checksDidRun = VekraLabs.checksDidRun, frame = VekraLabs.frame, md = VekraLabs.md, sections = VekraLabs.sections;
  var reports = {}, openReport = {}, editing = null;

  // The studio area is shared by the screens and kept between draws: its handlers are added once and read the host drawn last.
  var wiredHost = '';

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
    s = s.replace(/is a Full crawl \(/g, 'is a ' + K.crawlType({ kind: 'crawl' }) + ' (');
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
  function wireAnalysis(st, hh) {
    wiredHost = hh;
    if (st._labsAnalysis) return;
    st._labsAnalysis = true;
    var h = hh;
    var cur = function () { var b = st.querySelector('.arep.on'); return reportOf(h, b ? b.getAttribute('data-arep') : openReport[h]) || ((reports[h] || {}).list || [])[0]; };
    st.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t.closest || App.section !== 'analysis') return;
      h = wiredHost;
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
      if (t.closest('[data-aopen]')) { if (engine.openPath) engine.openPath(r.path).catch(function (err) { K.toast('Open failed: ' + lastLine(err), 6000); }); return; }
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
      h = wiredHost;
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
    if (!engine.pickFile) return;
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
    if (anyCrawl()) { K.toast('A crawl is running: write the analysis when it ends', 6000); return; }
    if (K.mod('VekraAudit') && VekraAudit.start) VekraAudit.start(h, 'full', {});
    else K.toast('The Full Audit is not in this build yet.', 6000);
  }
  function askAnalyst(h) {
    var meta = crawlMeta() || {};
    var d = App.data || {};
    var iss = (App.issues || []).filter(function (i) { return !i.guess && i.count > 0; });
    var fix = iss.filter(function (i) { return i.type === 'Fix'; }).length, rev = iss.length - fix;
    var notRun = checksDidRun(d) ? '' : K.notRun(meta);
    var body = ['Site: ' + h, 'Crawl: ' + [K.crawlDate(meta), K.crawlType ? K.crawlType(meta) : ''].concat(meta.state && meta.state !== 'done' ? [meta.state] : []).concat([K.count(html200(d).length, 'HTML page')]).filter(Boolean).join(', '),
      notRun || fix + ' checks with Must Fix flags, ' + rev + ' checks with Review flags', '', 'What I would like the analysis to answer:', '', '', 'Who it is for (client, team, board):', '', '', '---',
      'Sent from Vekra SEO Platform ' + VEKRA_VERSION + '. Attach the Branded report (Export) if you can.'].join('\n');
    var url = 'mailto:' + K.LABS_MAIL + '?subject=' + encodeURIComponent('Vekra Labs analysis: ' + h) + '&body=' + encodeURIComponent(body);
    var p = engine.openUrl ? engine.openUrl(url) : Promise.reject('no opener');
    Promise.resolve(p).then(function () { K.toast('Draft opened in your mail app. Vekra Labs replies from ' + K.LABS_MAIL + '.', 8000); },
      function () { K.toast('No mail app opened. Write to ' + K.LABS_MAIL + '.', 8000); });
  }

  function draw() { drawAnalysis(); }
  function forget() { reports = {}; openReport = {}; editing = null; }

  return { draw: draw, forget: forget, titleOf: titleOf, analysesOf: analysesOf, todayWording: todayWording, kindWord: kindWord };
})());
