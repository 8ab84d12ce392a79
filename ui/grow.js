'use strict';
// The crawl's stages, its disk use, the audit by category and Discovery on the
// live crawl screen; the ended "Crawl Steps"; and the live controls (exclude a
// pattern, skip a kind of resource, sample the images) sent with store crawlctl
// and confirmed by the crawler's @CTL lines.

var VekraGrow = (function () {
  var STATE = { running: 'run', done: 'done', skipped: 'skip', stopped: 'stop', held: 'held' };
  var DISK_STOP = 3000000000;
  var GROUPS = [['indexation', 'Indexation'], ['page_signals', 'On-Page'], ['markup_outline', 'HTML Structure'], ['redirects', 'Redirects'], ['hreflang', 'Hreflang'],
    ['sitemaps', 'XML Sitemaps'], ['security', 'Security'], ['links', 'Links'], ['images', 'Images'], ['duplicates', 'Duplicates'], ['schema_markup', 'Structured Data'],
    ['rendering', 'Rendering'], ['amp', 'AMP'], ['performance', 'Performance'], ['accessibility', 'Accessibility'], ['emerging', 'Emerging Standards'],
    ['external', 'External Links'], ['browser', 'In Chrome'], ['lighthouse', 'Lighthouse'], ['fetches', 'Extra Fetches'], ['validators', 'Validators'],
    ['language', 'Language'], ['history', 'Crawl History'], ['rollups', 'Site-Wide Rollups'], ['connected', 'Connected Data'], ['logs', 'Server Logs'],
    ['services', 'AI Services'], ['answer_engines', 'AI Answers'], ['reading', 'Local AI Reading']];
  var GROUP_NAME = {};
  GROUPS.forEach(function (g) { GROUP_NAME[g[0]] = g[1]; });
  var KIND_SKIPPED = { images: 'Images skipped', css: 'CSS skipped', js: 'JavaScript skipped', pdf: 'PDFs skipped' };

  function esc(v) { return typeof K !== 'undefined' ? K.esc(v) : String(v); }
  function nf(x) { return Number(x || 0).toLocaleString('en-US'); }
  function json(t) { try { var v = JSON.parse(t); return v && typeof v === 'object' && !Array.isArray(v) ? v : null; } catch (e) { return null; } }
  function fieldsOf(line) { var i = line.indexOf('\t'); return i < 0 ? [] : line.slice(i + 1).split('\t'); }
  function current(r) { return typeof App !== 'undefined' && App.live === r; }
  function union(a, b) { var out = (a || []).slice(); (b || []).forEach(function (x) { if (out.indexOf(x) < 0) out.push(x); }); return out; }

  // Reads a line of the tags this script owns into the record. Answers what it asks for:
  // {taken, stages, disk, discovery, toast} (pure apart from the record).
  function read(r, line, now) {
    now = now === undefined ? Date.now() : now;
    line = String(line);
    var tag = (/^@[A-Z]+/.exec(line) || [''])[0];
    var f = fieldsOf(line);
    var fx = { taken: true };
    if (tag === '@STAGE') {
      var name = f[0] || '';
      r.stages = r.stages || {};
      var old = r.stages[name] || { detail: '', files: '', how: '' };
      var st = f[1] || '';
      r.stages[name] = { state: Object.prototype.hasOwnProperty.call(STATE, st) ? STATE[st] : st,
        detail: f[2] ? f[2] : old.detail, files: f[3] ? f[3] : old.files, how: f[4] ? f[4] : old.how };
      fx.stages = true;
    } else if (tag === '@DISK') {
      var stop = Number(f[3]);
      r.disk = { used: Number(f[0]), est: Number(f[1]), free: Number(f[2]), stop: !f[3] || !stop ? DISK_STOP : stop };
      fx.stages = true;
    } else if (tag === '@GROW') {
      var g = json(line.slice(6));
      if (!g) return fx;
      r.grow = g;
      r.growHist = (r.growHist || []).concat([{ new: Number(g.new) || 0, got: Number(g.got) || 0 }]).slice(-30);
      fx.stages = true; fx.discovery = true;
    } else if (tag === '@OPTS') {
      var o = json(line.slice(6));
      if (!o) return fx;
      r.sampled = o.sample_images ? o.sample_images : '';
      r.skipped = union(r.skipped, Array.isArray(o.skip) ? o.skip : []);
      r.imgH = '';
    } else if (tag === '@CTL') {
      var action = f[0] || '', value = f[1] || '', count = f[2] || '', requeued = Number(f[3]) || 0;
      fx.stages = true; fx.discovery = true;
      if (count === 'error') { fx.toast = { text: 'That pattern is not a valid regular expression.', ms: 5000 }; return fx; }
      var n = Number(count) || 0;
      r.changes = (r.changes || []).concat([{ do: action, value: value, n: n }]);
      if (action === 'sample') {
        var p = Number(String(value).split(':')[1]) || 0;
        r.sampled = p || '';
        r.imgH = ''; r.imgEstStale = true;
        fx.toast = p ? { text: 'Sampling the images of ' + p + ' pages per page group: ' + nf(n) + ' queued images left out' + (requeued > 0 ? ', ' + nf(requeued) + ' queued again.' : '.'), ms: 6000 }
          : { text: 'Crawling every image: ' + nf(requeued) + ' queued again.', ms: 6000 };
      } else {
        if (action === 'skip') r.skipped = union(r.skipped, [value]);
        var word = action === 'skip' ? (KIND_SKIPPED[value] || value) : 'Excluded';
        fx.toast = { text: word + ': ' + nf(n) + ' queued URLs left out', ms: 5000 };
      }
    } else fx.taken = false;
    return fx;
  }
  function line(r, text) {
    var fx = read(r, text);
    if (fx.toast && typeof K !== 'undefined') K.toast(fx.toast.text, fx.toast.ms);
    if (fx.stages && current(r)) refresh(r, !!fx.discovery);
    return fx.taken;
  }

  // ---- the stage list while the crawl runs
  function inCrawl(r) { return !r.phase || r.phase === 'Crawling' || r.phase === 'Sitemaps'; }
  function stOf(r, name) {
    var s = (r.stages || {})[name];
    var st = s ? s.state : 'wait';
    if (!inCrawl(r) && (st === 'run' || st === 'wait')) st = 'done';
    return st;
  }
  function sitemapDone(r) {
    var kq = r.kq || {}, sm = (r.stages || {}).sitemaps;
    if (kq.sd !== undefined && isFinite(kq.sd)) return kq.sd;
    if (sm && Number(sm.detail) && (sm.state === 'run' || sm.state === 'done')) {
      return sm.state === 'done' ? Number(sm.detail) : Math.max(0, Number(sm.detail) - (Number(kq.pq) || 0));
    }
    return 0;
  }
  function stages(r) {
    var kq = r.kq || {};
    var pd = Number(kq.pd) || 0, pq = Number(kq.pq) || 0, rd = Number(kq.rd) || 0, rq = Number(kq.rq) || 0;
    var links = stOf(r, 'links'), maps = stOf(r, 'sitemaps');
    var sm = (r.stages || {}).sitemaps || {};
    var one = String(sm.files) === '1';
    var l = one ? 'XML Sitemap' : 'XML Sitemaps';
    var withPages = ((r.stages || {}).links || {}).detail === 'depth';
    var out = [];
    out.push({ key: 'links', state: links,
      name: { run: withPages ? 'Crawling the Website and Its Resources' : 'Crawling the Website', done: withPages ? 'Website and Resources Crawled' : 'Website Crawled',
        held: 'Links No Longer Followed', stop: 'Crawl Stopped' }[links] || 'Crawling the Website',
      line: links === 'held' ? 'The rest is held for Resume' : links === 'stop' ? '' : links === 'done' ? nf(pd - sitemapDone(r)) + ' URLs fetched' : nf(pd) + ' URLs fetched · ' + nf(pq) + ' queued',
      pct: pd + pq ? pd / (pd + pq) * 100 : 0 });
    var smLine;
    if (maps === 'wait') smLine = 'After the website crawl';
    else if (maps === 'skip') smLine = 'Not read in this crawl';
    else if (maps === 'stop') smLine = '';
    else if (!sm.detail) smLine = maps === 'run' ? (one ? 'Reading the file' : 'Reading the files') : '';
    else if (maps === 'run') smLine = nf(kq.sd !== undefined ? kq.sd : Math.max(0, Number(sm.detail) - pq)) + ' URLs fetched · ' + nf(kq.sq !== undefined ? kq.sq : pq) + ' queued · ' + l + ' pages and the new pages they link to';
    else if (sm.how === 'early') smLine = nf(sm.detail) + ' URLs listed, read at the start and crawled with the website';
    else if (kq.sd !== undefined) smLine = nf(kq.sd) + ' URLs found only in the ' + l;
    else smLine = nf(sm.detail) + ' URLs fetched';
    out.push({ key: 'sitemaps', state: maps,
      name: { wait: one ? 'Crawling the XML Sitemap' : 'Crawling the XML Sitemaps', run: one ? 'Crawling the XML Sitemap' : 'Crawling the XML Sitemaps', done: one ? 'XML Sitemap Crawled' : 'XML Sitemaps Crawled',
        skip: 'XML Sitemaps Not Read', stop: 'XML Sitemaps Stopped', held: 'XML Sitemaps Held' }[maps] || 'Crawling the XML Sitemaps',
      line: smLine, pct: Number(sm.detail) ? Math.max(0, Math.min(100, (Number(sm.detail) - pq) / Number(sm.detail) * 100)) : 0 });
    var res = stOf(r, 'resources');
    if (withPages) {
      var rs = links === 'run' ? 'run' : res;
      out.push({ key: 'resources', state: rs, name: links === 'run' ? 'Crawling the Resources' : 'Resources Crawled', line: nf(rd) + ' fetched with the pages', pct: rd + rq ? rd / (rd + rq) * 100 : 0 });
    } else {
      var rsd = ((r.stages || {}).resources || {}).detail;
      out.push({ key: 'resources', state: res,
        name: { done: 'Resources Crawled', skip: 'Resources Skipped', stop: 'Resources Stopped', held: 'Resources Held' }[res] || 'Crawling the Resources',
        line: res === 'wait' ? (rd ? nf(rd) + ' fetched before, ' + nf(rq) + ' after the pages' : nf(rq) + ' images, CSS and scripts the pages use, each checked once, after the pages')
          : res === 'skip' ? nf(rsd) + ' not fetched' : res === 'stop' ? '' : res === 'done' ? nf(rd) + ' fetched' : nf(rd) + ' of ' + nf(rd + rq) + ' fetched',
        pct: rd + rq ? rd / (rd + rq) * 100 : 0 });
    }
    var rank = { Rendering: 1, Checks: 2, 'AI Review': 2, Tickets: 3 }[r.phase] || 0;
    if (r.steps === 4) out.push({ key: 'rendering', state: rank > 1 ? 'done' : rank === 1 ? 'run' : 'wait', name: rank > 1 ? 'Pages Rendered' : 'Rendering the Pages', line: rank < 1 ? 'In Chrome, after the crawl' : '' });
    var chk = r.chk || {};
    var N = typeof VEKRA_NEEDS !== 'undefined' && VEKRA_NEEDS ? Object.keys(VEKRA_NEEDS).length : 0;
    var cl;
    if (rank >= 2) {
      if (chk.st === 'prep' && Array.isArray(chk.prep)) cl = 'Preparing the checks: ' + nf(chk.prep[0]) + ' of ' + nf(chk.prep[1]) + ' parts ready';
      else if (Array.isArray(chk.p) && Number(chk.p[1])) cl = nf(chk.p[0]) + ' of ' + nf(chk.p[1]) + ' URLs checked' + (N ? ' · Up to ' + nf(N) + ' checks' : '');
      else cl = 'On ' + nf(pd) + ' pages: the audit';
    } else cl = N ? 'Up to ' + nf(N) + ' checks, the audit, when the crawl ends' : 'The audit, when the crawl ends';
    out.push({ key: 'checks', state: rank >= 2 ? 'run' : 'wait', name: 'Running the Checks', line: cl, pct: Array.isArray(chk.p) && Number(chk.p[1]) ? chk.p[0] / chk.p[1] * 100 : 0 });
    return out;
  }
  var BADGE = { done: '✓', skip: '↷', stop: '■', held: '‖' };
  function listHtml(items, title) {
    return '<ol class="vsteps">' + items.map(function (s, i) {
      return '<li class="vs ' + esc(s.state) + (s.state === 'run' ? ' now' : '') + '"><span class="vs-n">' + (BADGE[s.state] || i + 1) + '</span><b>' + esc(s.name) + '</b>' +
        (s.line ? '<span class="vs-l">' + esc(s.line) + '</span>' : '') + (s.state === 'run' && s.pct !== undefined ? '<i class="vs-bar" style="width:' + Math.round(Math.max(0, Math.min(100, s.pct))) + '%"></i>' : '') + '</li>';
    }).join('') + '</ol>';
  }
  function nowLine(r) {
    var q = (r.kq || {}).pq;
    if (r.paused) return ['Paused', 'nothing is fetched until it resumes'];
    if (r.stopping) return ['Stopping', 'saving what was fetched'];
    if (r.phase === 'Checks' || r.phase === 'AI Review') return ['Analyzing the crawl', 'the checks on the URLs fetched'];
    if (r.phase === 'Tickets') return ['Writing the tickets', 'one per check and page group'];
    if (r.phase === 'Rendering') return ['Rendering the pages', 'in Chrome, to read what scripts add'];
    var st = (r.stages || {});
    if (st.sitemaps && st.sitemaps.state === 'run') return ['Crawling the XML Sitemaps\'s pages and the new pages they link to', nf(q) + ' left'];
    if (st.resources && st.resources.state === 'run' && !(st.links && st.links.state === 'run')) return ['Fetching the resources', 'images, CSS and scripts, ' + nf((r.kq || {}).rq) + ' left'];
    return ['Crawling the website', 'following its links, ' + nf(q) + ' pages queued'];
  }
  function stallHtml(r) {
    if (r.stall) {
      var n = { rendering: 'Rendering in Chrome', 'extra requests': 'Extra Requests', Lighthouse: 'Lighthouse' }[r.stall.step] || r.stall.step;
      return '<div class="vl-stall kwarn"><b>Vekra Ended a Stuck Step</b> <span>' + esc(n) + '</span><p>' + esc('Nothing moved for ' + r.stall.m + ' minutes, so Vekra ended this step, kept what it did and went on with the next one.') + '</p></div>';
    }
    var m = typeof quietMin === 'function' ? quietMin(r) : 0;
    if (m < 3) return '';
    var text = r.phase === 'Rendering' ? 'Rendering is waiting on a page. Nothing to do: at 15 minutes without progress, Vekra ends this step itself, keeps the pages rendered and goes on with the checks. To go on now: Stop, then Skip Rendering in Chrome.'
      : inCrawl(r) ? 'The site may be slow or holding Vekra back. If it stays this way: Stop, then Stop and run the checks. Every URL fetched is kept and checked, and Resume fetches the rest later.'
      : 'If it stays this way: Stop, then Stop and keep what was done. The checks run on what is stored.';
    return '<div class="vl-stall kwarn"><b>Nothing Has Moved for ' + m + ' Minutes</b><p>' + esc(text) + '</p><button type="button" class="btn" data-grow="stopdlg">Stop or Skip…</button></div>';
  }
  function size(b) { b = Number(b) || 0; return b >= 1e9 ? (Math.round(b / 1e8) / 10).toFixed(1) + ' GB' : Math.max(1, Math.round(b / 1e6)) + ' MB'; }
  function diskWarns(d) { return d.free < 1e10 || (d.est > d.used && d.free < d.est - d.used + d.stop); }
  function diskHtml(r) {
    var d = r.disk;
    if (!d) return '';
    var warn = diskWarns(d);
    return '<div class="vl-disk' + (warn ? ' kwarn' : '') + '"><b>Disk</b> ' + esc(size(d.used) + ' stored' + (d.est > d.used ? ' · about ' + size(d.est) + ' at this pace' : '') + ' · ' + size(d.free) + ' free') +
      (warn ? '<p>' + esc('The disk is getting full. The crawl stops safely when ' + size(d.stop) + ' are left, and keeps everything it fetched; Resume continues it once space is freed.') +
        ' <button type="button" class="btn klink" data-grow="backups">Data and Backups…</button></p>' : '') + '</div>';
  }
  function stagesHtml(r) {
    var now = nowLine(r);
    var row = r.rows && r.rows.length && !r.paused && inCrawl(r) ? r.rows[r.rows.length - 1].url : '';
    var path = row ? String(row).replace(/^[a-z]+:\/\/[^\/]+/i, '') || '/' : '';
    return '<div id="vl-stages"><p class="vl-now"><b>Now</b> ' + esc(now[0]) + ', ' + esc(now[1]) + (path ? ' <code title="' + esc(row) + '">' + esc(path) + '</code>' : '') + '</p>' +
      stallHtml(r) + diskHtml(r) + listHtml(stages(r)) + '</div>';
  }

  // ---- the ended list, "Crawl Steps"
  function endedHtml(c) {
    c = c || {};
    var s = c.steps || {};
    var l = 'XML Sitemaps';
    var after = typeof K !== 'undefined' && K.afterStage ? K.afterStage(c) : null;
    var at = s.pql ? 'links' : s.pqs ? 'sitemaps' : s.rq ? 'resources' : after ? 'after' : 'checks';
    var here = function (k, t) { return at === k ? t + ' · Resume continues here' : t; };
    var items = [];
    items.push(s.pql ? { state: 'stop', name: 'Crawling the Website', line: here('links', nf(s.pd) + ' URLs fetched · ' + nf(s.pql) + ' queued') } : { state: 'done', name: 'Website Crawled', line: nf(s.pd) + ' URLs fetched' });
    if (s.early) items.push({ state: 'done', name: 'XML Sitemaps Read', line: 'With the start URL: their pages are in step 1' });
    else if (s.pqs) items.push({ state: at === 'sitemaps' ? 'stop' : 'wait', name: 'Crawling the ' + l, line: here('sitemaps', nf(s.pds) + ' URLs fetched · ' + nf(s.pqs) + ' queued · found only in the ' + l) });
    else if (s.not_read) items.push({ state: 'skip', name: 'XML Sitemaps Not Read', line: 'Not read in this crawl' });
    else if (s.pds) items.push({ state: 'done', name: l + ' Crawled', line: nf(s.pds) + ' URLs found only in the ' + l });
    else items.push(after ? { state: 'skip', name: 'XML Sitemaps Not Read', line: 'Not read in this crawl' } : { state: 'wait', name: 'Crawling the ' + l, line: 'After the website crawl' });
    if (s.rq) items.push({ state: at === 'resources' ? 'stop' : 'wait', name: 'Crawling the Resources', line: nf(s.rd) + ' fetched · ' + nf(s.rq) + ' queued' + (at === 'resources' ? ' · Resume continues here' : ' · after the pages') });
    else if (!s.rd && after) items.push({ state: 'skip', name: 'Resources Skipped', line: '' });
    else items.push({ state: 'done', name: 'Resources Crawled', line: nf(s.rd) + ' fetched' });
    var rr = s.render;
    if (rr && rr.of !== undefined) items.push(rr.stopped ? { state: 'stop', name: 'Rendering Stopped', line: here(after === 'rendering' ? 'after' : '', nf(rr.done) + ' of ' + nf(rr.of) + ' pages rendered') } : { state: 'done', name: 'Pages Rendered', line: nf(rr.done) + ' pages rendered' });
    if (after && after !== 'rendering') items.push({ state: 'stop', name: { 'extra requests': 'Extra Requests Stopped', Lighthouse: 'Lighthouse Stopped', 'data sources': 'Data Sources Stopped', 'log file': 'Server Log Stopped' }[after], line: 'Resume continues here' });
    var rechecking = typeof App !== 'undefined' && App.busy && App.busyKind === 'recheck' && App.busyRun === c.run;
    items.push(rechecking ? { state: 'run', name: 'Running the Checks', line: 'Running now: the box above counts the URLs left' }
      : c.checks ? { state: 'done', name: 'Checks Run', line: 'On the URLs fetched: Resume runs them again at the end' } : { state: 'wait', name: 'Running the Checks', line: 'Not run yet: when the crawl ends' });
    return '<div class="crawlsteps"><h3>Crawl Steps</h3>' + listHtml(items) + (Number(s.rq) >= 2000 ? '<p class="knote">When Resume reaches the images, the live screen asks whether to crawl them all, a sample of each page group, or none of the rest, with what each changes.</p>' : '') + '</div>';
  }

  // ---- the audit by category
  function auditPct(r) {
    var chk = r.chk || {};
    var tree = chk.tree || {};
    var order = Array.isArray(chk.order) && chk.order.length ? chk.order : GROUPS.map(function (g) { return g[0]; });
    var done = chk.st === 'site' || chk.st === 'done';
    var prep = chk.st === 'prep' && Array.isArray(chk.prep);
    var cats = Object.keys(tree).map(function (cat) {
      var groups = Object.keys(tree[cat] || {}).map(function (g) {
        var n = Number(tree[cat][g]) || 0, pct, label;
        var gi = order.indexOf(g);
        if (prep) { pct = gi >= 0 && gi < chk.prep[0] ? 100 : 0; label = gi >= 0 && gi < chk.prep[0] ? 'Ready' : gi === chk.prep[0] ? 'Preparing Now' : 'Waiting'; }
        else if (done) { pct = 100; label = '100%'; }
        else {
          var pair = (chk.g || {})[g];
          if (pair && Number(pair[1])) { pct = Math.min(100, pair[0] / pair[1] * 100); label = Math.floor(pct) + '%'; }
          else { pct = -1; label = 'Site-wide'; }
        }
        return { key: g, name: GROUP_NAME[g] || g, n: n, pct: pct, label: label };
      }).sort(function (a, b) { return b.n - a.n; });
      var total = groups.reduce(function (s, g) { return s + g.n; }, 0);
      var measured = groups.filter(function (g) { return g.pct >= 0; });
      var w = measured.reduce(function (s, g) { return s + g.n; }, 0);
      var pct = done ? 100 : w ? measured.reduce(function (s, g) { return s + g.pct * g.n; }, 0) / w : 0;
      if (prep) { var ready = groups.filter(function (g) { return g.pct === 100; }).reduce(function (s, g) { return s + g.n; }, 0); pct = total ? ready / total * 100 : 0; }
      var flags = (chk.flags || {})[cat];
      var label = prep ? (pct >= 100 ? 'Ready' : Math.floor(pct) + '% ready') : chk.st === 'done' ? (flags === undefined ? '' : flags ? nf(flags) + ' flags' : 'No flags')
        : pct >= 100 ? 'URLs read' : chk.st === 'pages' && !measured.length ? 'Site-wide' : Math.floor(pct) + '%';
      return { name: cat, n: total, pct: pct, label: label, groups: groups, state: chk.st === 'done' ? 'done' : pct >= 100 || (chk.st === 'pages' && !measured.length) ? 'read' : 'run' };
    }).sort(function (a, b) { return b.n - a.n; });
    return cats;
  }
  function auditHtml(r) {
    var cats = auditPct(r);
    if (!cats.length) return '';
    var open = r.auditOpen || {};
    var total = cats.reduce(function (s, c) { return s + c.n; }, 0);
    var chk = r.chk || {};
    var sum = nf(total) + ' checks' + (chk.st === 'prep' && Array.isArray(chk.prep) ? ' · preparing: ' + nf(chk.prep[0]) + ' of ' + nf(chk.prep[1]) + ' parts ready'
      : Array.isArray(chk.p) ? ' · ' + nf(chk.p[0]) + ' / ' + nf(chk.p[1]) + ' URLs read' : '');
    return '<div id="vl-audit" class="kfoldbox"><div class="vl-h"><b>The Audit, by Category</b> <span>' + esc(sum) + '</span></div><ul class="vaud">' + cats.map(function (c) {
      return '<li class="va ' + c.state + '" data-cat="' + esc(c.name) + '"><b>' + esc(c.name) + '</b> <span>' + esc(nf(c.n) + ' checks') + '</span> <span class="va-l">' + esc(c.label) + '</span>' +
        (open[c.name] ? '<ul>' + c.groups.map(function (g) { return '<li>' + esc(g.name) + ' · ' + esc(nf(g.n) + ' checks') + ' · ' + esc(g.label) + '</li>'; }).join('') + '</ul>' : '') + '</li>';
    }).join('') + '</ul></div>';
  }
  function audit(r) {
    if (typeof document === 'undefined') return;
    var html = auditHtml(r);
    var box = document.getElementById('vl-audit');
    if (box) { if (html) box.outerHTML = html; else box.remove(); return; }
    var after = document.getElementById('vl-stages');
    if (after && html) after.insertAdjacentHTML('afterend', html);
    var jc = document.getElementById('j-chk');
    if (jc && html) { jc.hidden = false; jc.innerHTML = html; }
  }

  // ---- Discovery and the live controls
  var FLAG = { calendar: 'Calendar', repeating: 'Repeating Folders', parameters: 'Many Parameters', session: 'Session IDs', long: 'Long URLs' };
  var KIND = { page: 'Pages', images: 'Images', css: 'CSS', js: 'JavaScript', pdf: 'PDFs', other: 'Other resources' };
  function growHtml(r) {
    var g = r.grow;
    if (!g) return '<div id="vl-grow" class="vl-box"><div class="vl-h"><b>Discovery</b></div><p>Every minute: where new URLs come from, by pattern. Patterns that look like crawl traps are flagged, and you can leave them out without stopping the crawl.</p></div>';
    var d = r.maxDepth || (g.groups || []).reduce(function (m, x) { return Math.max(m, Number(x.depth) || 0); }, 0);
    var kept = r.keptChoices || [];
    var rows = (g.groups || []).map(function (x, i) {
      var tags = (kept.indexOf(x.key) >= 0 ? [K.tag('Kept', 'good')] : []).concat((x.flags || []).map(function (f) { return f === 'deep' ? K.tag(x.depth + ' Clicks Deep', 'warn') : FLAG[f] ? K.tag(FLAG[f], f === 'long' ? '' : 'warn') : ''; }));
      return '<tr><td><code title="' + esc(x.example || '') + '">' + esc(x.pattern || x.key) + '</code></td><td>' + esc(KIND[x.kind] || x.kind) + '</td><td>' +
        esc(Number(x.new) ? '+' + nf(x.new) + ' new' : 'No new URLs') + '</td><td>' + esc(nf(x.queued) + ' queued') + '</td><td>' + tags.join(' ') + '</td>' +
        '<td><button type="button" class="btn kmore" data-growmenu="' + i + '" aria-label="More">⋯</button></td></tr>';
    }).join('');
    var traps = (g.groups || []).some(function (x) { return (x.flags || []).some(function (f) { return ['calendar', 'repeating', 'parameters', 'session'].indexOf(f) >= 0; }); });
    var hist = (r.growHist || []).slice(-3);
    var faster = !traps && hist.length === 3 && hist.every(function (h) { return h.new > h.got && h.new > 20; });
    var warn = traps ? 'Some patterns look like crawl traps: they can keep a crawl discovering URLs without end.' : faster ? 'New URLs are coming in faster than the crawl fetches them.' : '';
    var changes = (r.changes || []).filter(function (c) { return c.do !== 'sample'; }).map(function (c) {
      return '<li>' + esc((c.do === 'skip' ? KIND_SKIPPED[c.value] || c.value : 'Excluded') + ': ' + nf(c.n) + ' queued URLs left out') + (c.do === 'exclude' ? ' <code>' + esc(c.value) + '</code>' : '') + '</li>';
    }).join('');
    return '<div id="vl-grow" class="vl-box"><div class="vl-h"><b>Discovery</b> <span>' + esc('Last minute: ' + nf(g.new) + ' found · ' + nf(g.got) + ' fetched') + '</span> ' +
      K.tag(d === 1 ? 'Deepest Page: 1 Click' : 'Deepest Page: ' + d + ' Clicks', d >= 10 ? 'warn' : '') + '</div>' +
      (warn ? '<p class="kwarn">' + esc(warn) + '</p>' : '') +
      (d >= 10 ? '<p class="kwarn">' + esc('Some pages are ' + d + ' clicks from the home page. Pages that deep are hard to reach for visitors and crawlers alike; important pages should be a few clicks from the home page.') + '</p>' : '') +
      (rows ? '<table class="ktable"><tbody>' + rows + '</tbody></table>' : '<p>No new URLs in the last minute.</p>') + (changes ? '<ul class="vl-ctl">' + changes + '</ul>' : '') + '</div>';
  }
  function send(r, action, value) {
    if (!r || !r.run) return Promise.reject('this crawl is not running');
    return engine.store('crawlctl', action, r.run, value).then(function (ans) {
      if (ans && ans.error) throw String(ans.error);
      return ans;
    });
  }
  function exclude(r, pattern) {
    var p = String(pattern || '').trim();
    return send(r, 'exclude', p).then(function () { K.toast('Excluding: the crawl applies it before its next batch.', 5000); return true; }, function (e) { K.toast(lastLine(e), 6000); return false; });
  }
  var SKIP_ASK = {
    images: ['Skip images for the rest of this crawl? The images still queued are not fetched; the image checks run on the ones already fetched. Resume keeps this.', 'Skip Images'],
    css: ['Skip CSS for the rest of this crawl? The CSS files still queued are not fetched; the checks on them run on the ones already fetched. Resume keeps this.', 'Skip CSS'],
    js: ['Skip JavaScript for the rest of this crawl? The JavaScript files still queued are not fetched; the checks on them run on the ones already fetched. Resume keeps this.', 'Skip JavaScript'],
    pdf: ['Skip PDFs for the rest of this crawl? The PDFs still queued are not fetched; the checks on them run on the ones already fetched. Resume keeps this.', 'Skip PDFs'],
  };
  function skip(r, kind) {
    var q = SKIP_ASK[kind];
    if (!q) return Promise.resolve(false);
    return engine.confirm(q[0], q[1]).then(function (yes) {
      if (!yes) return false;
      return send(r, 'skip', kind).then(function () { r.skipped = union(r.skipped, [kind]); refresh(r, true); return true; }, function (e) { K.toast(lastLine(e), 6000); return false; });
    });
  }
  function excludeDialog(r, x) {
    var dlg = K.dialog({ title: 'Exclude From This Crawl',
      body: '<p>The queued URLs that match are left out now, and links to them found later are not followed. The checks run on what was fetched. Resume keeps this.</p>' +
        '<p><label for="gx-pat">Pattern (Regular Expression)</label><input id="gx-pat" type="text" spellcheck="false" value="' + esc(x.pattern || '') + '"></p>' +
        (x.example ? '<p>For example: <code>' + esc(x.example) + '</code></p>' : '') + '<p class="kerr" id="gx-err" hidden></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="gx-go">Exclude</button>' });
    dlg.el.querySelector('#gx-go').addEventListener('click', function () {
      var p = dlg.el.querySelector('#gx-pat').value;
      if (!p.trim()) { var e = dlg.el.querySelector('#gx-err'); e.hidden = false; e.textContent = 'Type a pattern first.'; return; }
      dlg.close();
      exclude(r, p);
    });
  }
  function groupMenu(ev, r, i) {
    var x = ((r.grow || {}).groups || [])[i];
    if (!x) return;
    var kinds = { images: 'Skip Images', css: 'Skip CSS', js: 'Skip JavaScript', pdf: 'Skip PDFs' };
    var items = [{ l: 'Exclude This Pattern…', fn: function () { excludeDialog(r, x); } }];
    if (kinds[x.kind] && (r.skipped || []).indexOf(x.kind) < 0) items.push({ l: kinds[x.kind], fn: function () { skip(r, x.kind); } });
    items.push({ l: 'Keep Crawling Them', fn: function () { r.keptChoices = union(r.keptChoices, [x.key]); K.toast('Kept: they stay in the crawl.', 4000); refresh(r, true); } });
    items.push({ l: 'Copy Pattern', fn: function () { K.copy(x.pattern || '').then(function () { K.toast('Pattern copied.', 3000); }); } });
    if (x.example) items.push({ l: 'Open an Example', fn: function () { engine.openUrl(x.example).catch(function () { /* ignored */ }); } });
    K.menu(ev.target, x.pattern || x.key, items);
  }

  function refresh(r, withDiscovery) {
    if (typeof document === 'undefined' || !current(r)) return;
    var st = document.getElementById('vl-stages');
    var html = stagesHtml(r);
    if (st) st.outerHTML = html;
    else { var pr = document.getElementById('vl-prog'); if (pr) pr.insertAdjacentHTML('afterend', html); }
    audit(r);
    if (withDiscovery) { var gb = document.getElementById('vl-grow'); if (gb) gb.outerHTML = growHtml(r); }
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) {
      var t = ev.target.closest && ev.target.closest('[data-growmenu], [data-grow], #vl-audit [data-cat]');
      if (!t || typeof App === 'undefined' || !App.live) return;
      var r = App.live;
      if (t.hasAttribute('data-growmenu')) groupMenu(ev, r, Number(t.getAttribute('data-growmenu')));
      else if (t.getAttribute('data-grow') === 'stopdlg' && typeof VekraProgress !== 'undefined') VekraProgress.ask(r);
      else if (t.getAttribute('data-grow') === 'backups' && typeof VekraSettings !== 'undefined' && VekraSettings && VekraSettings.open) VekraSettings.open('Data and Backups');
      else if (t.hasAttribute('data-cat')) { var c = t.getAttribute('data-cat'); r.auditOpen = r.auditOpen || {}; r.auditOpen[c] = !r.auditOpen[c]; audit(r); }
    });
  }
  return { read: read, line: line, stages: stages, stagesHtml: stagesHtml, endedHtml: endedHtml, refresh: refresh, audit: audit, auditHtml: auditHtml, auditPct: auditPct,
    growHtml: growHtml, exclude: exclude, skip: skip, send: send, diskWarns: diskWarns, size: size, GROUP_NAME: GROUP_NAME };
})();
