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

  function esc(v) { return K.esc(v); }
  function nf(x) { return Number(x || 0).toLocaleString('en-US'); }
  function json(t) { try { var v = JSON.parse(t); return v && typeof v === 'object' && !Array.isArray(v) ? v : null; } catch (e) { return null; } }
  function fieldsOf(line) { var i = line.indexOf('\t'); return i < 0 ? [] : line.slice(i + 1).split('\t'); }
  function current(r) { return App.live === r; }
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
    if (fx.toast) K.toast(fx.toast.text, fx.toast.ms);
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
        line: res === 'wait' ? (rd ? nf(rd) + ' fetched before, ' + nf(rq) + ' after the pages' : rq === 1 ? '1 image, style sheet or script the pages use, checked after the pages' : nf(rq) + ' images, CSS and scripts the pages use, each checked once, after the pages')
          : res === 'skip' ? nf(rsd) + ' not fetched' : res === 'stop' ? '' : res === 'done' ? nf(rd) + ' fetched' : nf(rd) + ' of ' + nf(rd + rq) + ' fetched',
        pct: rd + rq ? rd / (rd + rq) * 100 : 0 });
    }
    // The stages after the crawl: rendering, then the extra requests, Lighthouse and the data sources, then the checks and tickets.
    var rank = { Rendering: 1, 'Extra Requests': 1.5, Lighthouse: 1.5, 'Data Sources': 1.5, Checks: 2, 'AI Review': 2, Tickets: 3 }[r.phase] || 0;
    if (r.steps === 4) out.push({ key: 'rendering', state: rank > 1 ? 'done' : rank === 1 ? 'run' : 'wait', name: rank > 1 ? 'Pages Rendered' : 'Rendering the Pages', line: rank < 1 ? 'In Chrome, after the crawl' : '' });
    var chk = r.chk || {};
    var N = K.mod('VekraNeeds') ? VekraNeeds.total() : 0;
    var cl;
    if (rank >= 2) {
      if (chk.st === 'prep' && Array.isArray(chk.prep)) cl = 'Preparing the checks: ' + nf(chk.prep[0]) + ' of ' + nf(chk.prep[1]) + ' parts ready';
      else if (Array.isArray(chk.p) && Number(chk.p[1])) cl = nf(chk.p[0]) + ' of ' + nf(chk.p[1]) + ' URLs checked' + (N ? ' · Up to ' + nf(N) + ' checks' : '');
      else cl = 'On ' + nf(pd) + ' pages: the audit';
    } else cl = N ? 'Up to ' + nf(N) + ' checks, the audit, when the crawl ends' : 'The audit, when the crawl ends';
    out.push({ key: 'checks', state: rank >= 2 ? 'run' : 'wait', name: 'Running the Checks', line: cl, pct: Array.isArray(chk.p) && Number(chk.p[1]) ? chk.p[0] / chk.p[1] * 100 : 0 });
    return out;
  }
  // A Discovery pattern such as /p/{n} or /cal/* as a regular expression of the engine's kind.
  function toRegex(p) {
    if (!p) return '';
    if (/[\\^$()\[\]|+?]/.test(p)) return p;
    return String(p).replace(/[.]/g, '\\.').replace(/\{n\}/g, '\\d+').replace(/\*/g, '[^/?#]*');
  }
  var BADGE = { done: '✓', skip: '↷', stop: '■', held: '‖' };
  // A stage line with its figures marked: leading counts in bold, queued counts muted, the check count in the check colour.
  function emph(line) {
    var h = esc(line);
    h = h.replace(/^([\d,]+) of ([\d,]+) (fetched|URLs checked|pages rendered)/, '<b>$1</b> of <b>$2</b> $3');
    h = h.replace(/^([\d,]+) (pages rendered|URLs found only|pages found only|URLs fetched|pages fetched|fetched)/, '<b>$1</b> $2');
    h = h.replace(/([\d,]+) queued/g, '<span class="vs-q">$1 queued</span>');
    return h.replace(/Up to ([\d,]+) checks/, '<b class="vs-ck">Up to $1 checks</b>');
  }
  var DUST = new Array(9).join('<i class="vs-dust"></i>');
  function listHtml(items) {
    var info = function (k) { return K.mod('VekraInfo') && VekraInfo.get && VekraInfo.get('step_' + k) ? K.info('step_' + k) : ''; };
    return '<ol class="vsteps">' + items.map(function (s, i) {
      return '<li class="vs ' + esc(s.state) + (s.state === 'run' ? ' now' : '') + '"' + (s.key || s.vs ? ' data-vs="' + esc(s.key || s.vs) + '"' : '') + '><span class="vs-n">' + (i + 1) + '</span>' + (BADGE[s.state] ? '<span class="vs-b">' + BADGE[s.state] + '</span>' : '') +
        '<span class="vs-t"><b>' + esc(s.name) + '</b>' + (s.key ? ' ' + info(s.key) : '') + '</span>' + (s.line ? '<span class="vs-l">' + emph(s.line) + '</span>' : '') +
        (s.state === 'run' ? '<span class="vs-dusts" aria-hidden="true">' + DUST + '</span>' : '') +
        (s.state === 'run' && s.pct !== undefined ? '<i class="vs-bar" style="width:' + Math.round(Math.max(0, Math.min(100, s.pct))) + '%"></i>' : '') + '</li>';
    }).join('') + '</ol>';
  }
  function nowLine(r) {
    var q = (r.kq || {}).pq;
    if (r.paused) return ['Paused', 'nothing is fetched until it resumes'];
    if (r.stopping) return ['Stopping', 'saving what was fetched'];
    if (r.phase === 'Checks' || r.phase === 'AI Review') {
      var chk = r.chk || {};
      var N = K.mod('VekraNeeds') ? VekraNeeds.total() : 0;
      var upTo = N ? ', up to ' + nf(N) + ' checks' : '';
      if (r.phase === 'Checks' && chk.st === 'prep' && Array.isArray(chk.prep)) return ['Analyzing the crawl', 'preparing the checks: ' + nf(chk.prep[0]) + ' of ' + nf(chk.prep[1]) + ' parts ready' + upTo];
      if (r.phase === 'Checks' && Array.isArray(chk.p)) {
        return ['Analyzing the crawl', (chk.st === 'site' ? 'every URL read: now the site-wide checks (links, duplicates, XML Sitemaps)' : chk.st === 'done' ? 'writing the flags' : nf(chk.p[0]) + ' of ' + nf(chk.p[1]) + ' URLs checked') + upTo];
      }
      return ['Analyzing the crawl', N ? 'up to ' + nf(N) + ' checks on the URLs fetched' : 'the checks on the URLs fetched'];
    }
    if (r.phase === 'Tickets') return ['Writing the tickets', 'one per check and page group'];
    if (r.phase === 'Rendering') return ['Rendering the pages', 'in Chrome, to read what scripts add'];
    if (r.phase === 'Extra Requests') return ['Making the extra requests', 'the robots.txt of the site\'s other host names, the IndexNow key file, a sample of images'];
    if (r.phase === 'Lighthouse') return ['Measuring pages with Lighthouse', r.lh && r.lh.of ? nf(r.lh.done) + ' of ' + nf(r.lh.of) + ' pages measured' : 'the start page and the best-linked page of each page family'];
    if (r.phase === 'Data Sources') return ['Reading the connected services', 'for this crawl'];
    var st = (r.stages || {});
    if (st.sitemaps && st.sitemaps.state === 'run') return ['Crawling the XML Sitemaps\'s pages and the new pages they link to', nf(q) + ' left'];
    if (st.resources && st.resources.state === 'run' && !(st.links && st.links.state === 'run')) return ['Fetching the resources', 'images' + (r.sampled ? ' (' + nf(r.sampled) + ' pages per page group)' : '') + ', CSS and scripts, ' + nf((r.kq || {}).rq) + ' left'];
    return ['Crawling the website', 'following its links, ' + nf(q) + (Number(q) === 1 ? ' page queued' : ' pages queued')];
  }
  function stallHtml(r) {
    if (r.stall) {
      var n = { rendering: 'Rendering in Chrome', 'extra requests': 'Extra Requests', Lighthouse: 'Lighthouse' }[r.stall.step] || r.stall.step;
      return '<div class="vl-stall kwarn"><b>Vekra Ended a Stuck Step</b> <span>' + esc(n) + '</span><p>' + esc('Nothing moved for ' + r.stall.minutes + ' minutes, so Vekra ended this step, kept what it did and went on with the next one.') + '</p></div>';
    }
    var m = quietMin(r);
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
  // Bars per kind of URL, and the count of URLs the XML Sitemaps list (asked once per record).
  function barsHtml(r) {
    var kq = r.kq || {};
    var pd = Number(kq.pd) || 0, pq = Number(kq.pq) || 0;
    if (pd + pq <= 0) return '';
    var sm = (r.stages || {}).sitemaps || {};
    var l = String(sm.files) === '1' ? 'XML Sitemap' : 'XML Sitemaps';
    var split = (isFinite(kq.sd) && (Number(kq.sd) || 0) + (Number(kq.sq) || 0) > 0) || (Number(sm.detail) > 0 && (sm.state === 'run' || sm.state === 'done'));
    var rows = [];
    if (split) {
      var sd = sitemapDone(r);
      var st = isFinite(kq.sd) && kq.sd !== undefined ? (Number(kq.sd) || 0) + (Number(kq.sq) || 0) : Number(sm.detail) || 0;
      var fromLinks = pd - sd;
      rows.push(['HTML Pages From Links', fromLinks, fromLinks + Math.max(0, pq - (st - sd))], ['HTML Pages From the ' + l, sd, st]);
    } else rows.push(['HTML Pages', pd, pd + pq]);
    var acct = r.acct && Array.isArray(r.acct.rows) ? r.acct.rows : null;
    var NAMES = K.mod('VekraAcct') ? VekraAcct.NAME : {};
    if (acct && acct.length) {
      ['images', 'files', 'docs', 'media', 'other'].forEach(function (b) {
        var x = acct.filter(function (y) { return y.b === b; })[0];
        if (!x || !x.n) return;
        var got = Math.min(x.got || 0, x.n), tot = Math.min(got + (x.q || 0), x.n);
        rows.push([NAMES[b] || b, got, tot, x.n - tot]);
      });
    } else rows.push(['Resources', Number(kq.rd) || 0, (Number(kq.rd) || 0) + (Number(kq.rq) || 0)]);
    var out = rows.filter(function (x) { return x[2] > 0; }).map(function (x) {
      return '<div class="vpart"><span>' + esc(x[0]) + '</span> <b>' + esc(nf(x[1]) + ' / ' + nf(x[2])) + '</b>' + (x[3] ? ' <span class="knote">' + esc(nf(x[3]) + ' not crawled') + '</span>' : '') +
        '<div class="kbar"><i style="width:' + Math.round(Math.min(100, x[1] / x[2] * 100)) + '%"></i></div></div>';
    }).join('');
    return '<div class="vparts">' + out + sitemapNote(r, split, pd + pq) + '</div>';
  }
  function sitemapNote(r, split, total) {
    if (r.listedAsked === undefined && engine.siteinfo) {
      r.listedAsked = true;
      engine.siteinfo(r.url).then(function (a) {
        r.listed = Number(a && a.sitemap_urls) || 0; r.listedCapped = !!(a && a.sitemap_capped); r.listedFiles = a && Array.isArray(a.sitemaps) ? a.sitemaps.length : Number(a && a.sitemaps) || 0;
      }, function () { r.listed = -1; }).then(function () { if (current(r)) refresh(r, false); });
    }
    if (r.listed === undefined) return '<p class="knote">Reading the XML Sitemaps for their URL count…</p>';
    if (r.listed < 0) return '';
    if (r.listed === 0) return split ? '' : '<p class="knote">No XML Sitemap found: only links lead to the pages.</p>';
    var many = r.listedFiles !== 1;
    return '<p class="knote">' + esc((many ? 'The XML Sitemaps list ' : 'The XML Sitemap lists ') + nf(r.listed) + (r.listedCapped ? '+' : '') + ' URLs' +
      (r.listed > total ? ': the ones the website crawl does not find are fetched at step 2, so the HTML count climbs' : '') + '.') + '</p>';
  }
  function stagesHtml(r) {
    var now = nowLine(r);
    var row = r.rows && r.rows.length && !r.paused && inCrawl(r) ? r.rows[r.rows.length - 1].url : '';
    var path = row ? String(row).replace(/^[a-z]+:\/\/[^\/]+/i, '') || '/' : '';
    return '<div id="vl-stages"><p class="vl-now"><b>Now</b> ' + esc(now[0]) + ', ' + esc(now[1]) + (path ? ' <code title="' + esc(row) + '">' + esc(path) + '</code>' : '') + '</p>' +
      stallHtml(r) + diskHtml(r) + listHtml(stages(r)) + barsHtml(r) + '</div>';
  }

  // ---- the ended list, "Crawl Steps"
  function endedHtml(c) {
    c = c || {};
    var s = c.steps || {};
    var l = 'XML Sitemaps';
    var after = K.afterStage ? K.afterStage(c) : null;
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
    var rechecking = App.busy && App.busyKind === 'recheck' && App.busyRun === c.run;
    items.push(rechecking ? { vs: 'checks', state: 'run', name: 'Running the Checks', line: jobChecksLine() || 'Running now: the box above counts the URLs left' }
      : c.checks ? { state: 'done', name: 'Checks Run', line: 'On the URLs fetched: Resume runs them again at the end' }
        : { state: 'wait', name: 'Running the Checks', line: K.mod('VekraNeeds') && VekraNeeds.total() ? 'Not run yet: up to ' + nf(VekraNeeds.total()) + ' checks, when the crawl ends' : 'Not run yet: when the crawl ends' });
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
  var HUE = { Indexability: 262, Accessibility: 190, Content: 330, Links: 145, 'AI Search': 290, Performance: 35, International: 210, Hreflang: 210, 'Local SEO': 125,
    Security: 0, 'Search Traffic': 225, 'Search Console': 225, Redirects: 50, Images: 170, Sitemaps: 100, 'Structured Data': 310, 'Log Files': 20, 'Visitor Behavior': 160,
    'Visitor Experience': 160 };
  function hueOf(name, i) { return Object.prototype.hasOwnProperty.call(HUE, name) ? HUE[name] : (i * 47) % 360; }
  // The checks switched off for the property, asked once per record (a refusal is remembered too).
  function checksOff(r) {
    if (r.chkOff) return r.chkOff;
    var host = r.url ? siteKey(r.url) : String(r.host || '').replace(/^www\./i, '');
    if (!r.chkOffAsked && host && engine && engine.store) {
      r.chkOffAsked = true;
      var W = K.mod('VekraWizard');
      (W && W.cachedProps ? W.cachedProps() : engine.store('crawlsettings', 'get', '')).then(function (a) {
        var p = a && a.properties && typeof a.properties === 'object' ? a.properties[host] : null;
        var list = p && p.checks && Array.isArray(p.checks.off) ? p.checks.off : [];
        if (!list.length) return;
        r.chkOff = {};
        list.forEach(function (id) { r.chkOff[id] = 1; });
        audit(r, true);
      }, function () { /* shown with what it has */ });
    }
    return null;
  }
  // The identifiers the check map files under a group and category, less the ones switched off
  // when the map holds more than the group runs.
  function groupIds(r, cat, g) {
    var map = typeof VEKRA_NEEDS !== 'undefined' && VEKRA_NEEDS ? VEKRA_NEEDS : {};
    var ids = Object.keys(map).filter(function (id) { var v = map[id]; return v && v[0] === g.key && v[2] === cat; }).sort();
    if (ids.length > g.n) { var off = checksOff(r); if (off) ids = ids.filter(function (id) { return !off[id]; }); }
    return ids;
  }
  function checkWord(chk, g) {
    if (chk.st === 'site') return 'Finishing';
    if (chk.st === 'prep' && Array.isArray(chk.prep)) return g.label;
    if (!chk.st || chk.st === 'start') return 'Waiting';
    if (g.pct < 0) return 'Site-wide';
    return g.pct >= 100 ? 'URLs read' : 'Reading';
  }
  // The rows of a group's checks: [id, word, class], results sorted by flags when the checks are done.
  function checkRows(r, cat, g) {
    var chk = r.chk || {}, ids = groupIds(r, cat, g);
    if (chk.st !== 'done') { var w = checkWord(chk, g); return ids.map(function (id) { return [id, w, w === 'Waiting' ? 'wait' : w === 'Reading' || w === 'Preparing Now' ? 'run' : 'read', 0]; }); }
    if (!chk.ck) return ids.map(function (id) { return [id, 'Done', 'done', 0]; });
    return ids.map(function (id) {
      var e = chk.ck[id];
      if (!e || e[1] === 'cant') return [id, 'Not run', 'cant', -1];
      if (e[1] === 'na') return [id, 'Not applicable', 'na', -1];
      var n = Number(e[0]) || 0;
      return [id, n ? nf(n) + (n === 1 ? ' flag' : ' flags') : 'No flags', n ? 'flag' : 'done', n];
    }).sort(function (a, b) { return b[3] - a[3] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0); });
  }
  function groupKey(r, g) { var chk = r.chk || {}; return (chk.st || '') + '|' + (chk.st === 'done' ? (chk.ck ? 'ck' : '') : checkWord(chk, g)) + '|' + (r.chkOff ? 'off' : ''); }
  function checkRowsHtml(r, cat, g) {
    var lib = typeof VEKRA_LIBRARY !== 'undefined' && VEKRA_LIBRARY ? VEKRA_LIBRARY : {};
    return checkRows(r, cat, g).map(function (x) {
      var title = lib[x[0]] && lib[x[0]][0] ? lib[x[0]][0] : '';
      var url = title && K.checkUrl ? K.checkUrl(x[0]) : '';
      var t = !title ? '' : url ? '<a class="kcheck ktext" href="' + esc(url) + '" target="_blank" rel="noopener" data-kcheck="' + esc(x[0]) + '" data-kcurl="' + esc(url) + '">' + esc(title) + '</a>' : esc(title);
      return '<li class="vc ' + x[2] + '"><code>' + esc(x[0]) + '</code> ' + t + ' <span class="vc-w">' + esc(x[1]) + '</span></li>';
    }).join('');
  }
  function ring(pct, done) {
    var p = Math.max(0, Math.min(100, pct || 0));
    return '<svg class="va-ring" viewBox="0 0 36 36" aria-hidden="true"><circle class="bg" cx="18" cy="18" r="15.9"></circle><circle class="fg" cx="18" cy="18" r="15.9" pathLength="100" stroke-dasharray="' +
      p.toFixed(1) + ' 100"></circle>' + (done ? '<path class="ok" d="M12 18.5l4 4 8-9"></path>' : '') + '</svg>';
  }
  function folded() { try { return window.localStorage.getItem('vekra-audit-fold') === '1'; } catch (e) { return false; } }
  function auditSum(r, cats) {
    var chk = r.chk || {};
    var total = cats.reduce(function (s, c) { return s + c.n; }, 0);
    var flags = Object.keys(chk.flags || {}).reduce(function (s, k) { return s + (Number(chk.flags[k]) || 0); }, 0);
    return nf(total) + ' checks' + (chk.st === 'prep' && Array.isArray(chk.prep) ? ' · preparing: ' + nf(chk.prep[0]) + ' of ' + nf(chk.prep[1]) + ' parts ready'
      : Array.isArray(chk.p) ? ' · ' + nf(chk.p[0]) + ' / ' + nf(chk.p[1]) + ' URLs read' : '') + (chk.st === 'done' && chk.flags ? ' · ' + nf(flags) + ' flags' : '');
  }
  function auditSig(r, cats) {
    var open = r.auditOpen || {};
    return (folded() ? 'f|' : 'o|') + cats.map(function (c) { return c.name + (open[c.name] ? '+' + c.groups.map(function (g) { return g.key; }).join(',') : ''); }).join(';');
  }
  function groupHtml(r, cat, g) {
    return '<div class="vg" data-g="' + esc(g.key) + '"><div class="vg-h"><b>' + esc(g.name) + '</b> <span>' + esc(nf(g.n) + ' checks') + '</span> <span class="vg-l">' + esc(g.label) + '</span></div>' +
      '<div class="kbar"><i style="width:' + Math.round(Math.max(0, g.pct)) + '%"></i></div><ul class="vcs" data-sk="' + esc(groupKey(r, g)) + '">' + checkRowsHtml(r, cat, g) + '</ul></div>';
  }
  function auditHtml(r) {
    var cats = auditPct(r);
    if (!cats.length) return '';
    var open = r.auditOpen || {}, fold = folded();
    var anyOpen = cats.some(function (c) { return open[c.name]; }), allOpen = cats.every(function (c) { return open[c.name]; });
    var head = '<div class="vl-h"><button type="button" class="kfold" data-audit-fold aria-expanded="' + !fold + '" title="' + (fold ? 'Show the categories' : 'Hide the categories') + '">' +
      (K.chevron ? K.chevron(fold ? 'right' : 'down') : '') + '</button><b>The Audit, by Category</b> <span class="va-sum">' + esc(auditSum(r, cats)) + '</span>' +
      (fold ? '' : ' <button type="button" class="btn klink" data-audit-all>' + (allOpen ? 'Close All' : 'Open All') + '</button>') + '</div>';
    var list = fold ? '' : '<ul class="vaud' + (anyOpen ? ' open' : '') + '">' + cats.map(function (c, i) {
      var isOpen = !!open[c.name];
      return '<li class="va ' + c.state + (isOpen ? ' on' : '') + '" data-va="' + esc(c.name) + '" style="--h:' + hueOf(c.name, i) + ';animation-delay:-' + ((i * 0.37) % 4).toFixed(2) + 's">' +
        '<button type="button" class="va-head" data-cat="' + esc(c.name) + '" aria-expanded="' + isOpen + '">' + ring(c.pct, c.state === 'done') + '<b>' + esc(c.name) + '</b> <span>' + esc(nf(c.n) + ' checks') + '</span> <span class="va-l">' + esc(c.label) + '</span>' +
        (K.chevron ? K.chevron(isOpen ? 'up' : 'down') : '') + '</button>' +
        (isOpen ? '<div class="va-groups">' + c.groups.map(function (g) { return groupHtml(r, c.name, g); }).join('') + '</div>' : '') + '</li>';
    }).join('') + '</ul>';
    return '<div id="vl-audit" class="kfoldbox" data-sig="' + esc(auditSig(r, cats)) + '">' + head + list + '</div>';
  }
  // Changes the figures of a drawn tree of the same shape: the summary, each category's ring,
  // state and label, each open group's bar and label; a group's check list only when its state changed.
  function auditUpdate(box, r) {
    var cats = auditPct(r);
    if (!cats.length || box.getAttribute('data-sig') !== auditSig(r, cats)) return false;
    var sum = box.querySelector('.va-sum');
    if (sum) sum.textContent = auditSum(r, cats);
    var open = r.auditOpen || {};
    cats.forEach(function (c) {
      var li = null, lis = box.querySelectorAll('li.va');
      for (var i = 0; i < lis.length; i++) if (lis[i].getAttribute('data-va') === c.name) li = lis[i];
      if (!li) return;
      li.className = 'va ' + c.state + (open[c.name] ? ' on' : '');
      var l = li.querySelector('.va-head .va-l');
      if (l) l.textContent = c.label;
      var rg = li.querySelector('.va-ring');
      if (rg) rg.outerHTML = ring(c.pct, c.state === 'done');
      if (!open[c.name]) return;
      c.groups.forEach(function (g) {
        var el = li.querySelector('.vg[data-g="' + (window.CSS && CSS.escape ? CSS.escape(g.key) : g.key) + '"]');
        if (!el) return;
        el.querySelector('.vg-l').textContent = g.label;
        el.querySelector('.kbar i').style.width = Math.round(Math.max(0, g.pct)) + '%';
        var ul = el.querySelector('.vcs'), key = groupKey(r, g);
        if (ul.getAttribute('data-sk') !== key) { ul.setAttribute('data-sk', key); ul.innerHTML = checkRowsHtml(r, c.name, g); }
      });
    });
    return true;
  }
  function audit(r, force) {
    if (typeof document === 'undefined') return;
    var html = auditHtml(r);
    var box = document.getElementById('vl-audit');
    if (box) {
      if (!html) box.remove();
      else if (force || !auditUpdate(box, r)) box.outerHTML = html;
      return;
    }
    var after = document.getElementById('vl-imgs') || document.getElementById('vl-stages');
    if (after && html) after.insertAdjacentHTML('afterend', html);
    var jc = document.getElementById('j-chk');
    if (jc && html) { jc.hidden = false; jc.innerHTML = html; }
  }

  // ---- Discovery and the live controls
  var FLAG = { calendar: 'Calendar', repeating: 'Repeating Folders', parameters: 'Many Parameters', session: 'Session IDs', long: 'Long URLs' };
  var KIND = { page: 'Pages', images: 'Images', css: 'CSS', js: 'JavaScript', pdf: 'PDFs', other: 'Other resources' };
  var ADVICE_KIND = {
    images: ['Your choice: skip the rest once enough are fetched for a view of the images, or keep crawling to check every image file.', 'What changes: the images still queued are not requested. Every page is still crawled and checked, and image alt text is still read from the HTML. Checks that need the image file itself (broken images, file size) cover only the images already fetched.'],
    css: ['Recommended: Skip CSS, unless you need every CSS file checked.', 'What changes: the CSS files still queued are not requested. Every page is still crawled and checked. Checks that need the CSS files themselves (broken or blocked CSS) cover only those already fetched.'],
    js: ['Recommended: Skip JavaScript, unless you need every script checked.', 'What changes: the scripts still queued are not requested. Every page is still crawled and checked. Checks that need the scripts themselves (broken or blocked JavaScript) cover only those already fetched.'],
    pdf: ['Recommended: Skip PDFs, unless you need every PDF checked.', 'What changes: the PDFs still queued are not requested. Every page is still crawled and checked. PDF checks cover only the PDFs already fetched.'],
    other: ['Recommended: Keep crawling them.', 'Files the pages use. Vekra requests each once, to check that it answers.'],
  };
  var ADVICE_FLAG = {
    repeating: ['Recommended: Exclude.', 'These URLs repeat the same folder over and over: a broken relative link creates them without end. Excluding them keeps the crawl finite. The link that creates them is worth fixing on the site.'],
    calendar: ['Recommended: Exclude.', 'A calendar makes a page for every date, without end. Excluding it keeps the crawl finite. The calendar pages already fetched stay in this crawl.'],
    session: ['Recommended: Exclude.', 'Session IDs make a new URL for the same page at every visit. Excluding them avoids crawling duplicates; the pages are still crawled through their URLs without a session ID.'],
    parameters: ['Worth excluding if these are filters or sort orders.', 'Each combination of parameters is a new URL for nearly the same content. Excluding them saves the crawl for real pages. Check that the pages without parameters are linked, so they are still crawled.'],
    long: ['Look at a few before deciding.', 'Very long URLs are often made by tracking or filters. Open an example from ⋯ to see what they are.'],
  };
  // The advice of a Discovery group: [headline, reason].
  function advice(x) {
    if (x.kind !== 'page') return ADVICE_KIND[x.kind] || ADVICE_KIND.other;
    var flags = x.flags || [];
    var order = ['repeating', 'calendar', 'session', 'parameters', 'long', 'deep'];
    for (var i = 0; i < order.length; i++) {
      if (flags.indexOf(order[i]) < 0) continue;
      if (order[i] === 'deep') return ['Recommended: Keep crawling them, and fix their depth.', 'These are real pages, reached only through long chains of links (' + x.depth + ' clicks from the home page). Pages that deep are hard to reach for visitors and crawlers alike: important pages should be a few clicks from the home page. When the crawl ends, Pages With High Crawl Depth flags every page 4 or more clicks deep.'];
      return ADVICE_FLAG[order[i]];
    }
    return ['Recommended: Keep crawling them.', 'Pages of the site, found through its links.'];
  }
  // The last minute's new URLs by kind, as one bar with its key.
  var BAR_KINDS = [['page', 'Pages', 'pages'], ['images', 'Images', 'images'], ['files', 'CSS, JavaScript and Fonts', 'files'], ['pdf', 'Documents', 'docs'], ['other', 'Other Resources', 'other']];
  function kindBar(g) {
    var by = {}, all = 0;
    (g.groups || []).forEach(function (x) {
      var k = x.kind === 'css' || x.kind === 'js' ? 'files' : x.kind === 'page' || x.kind === 'images' || x.kind === 'pdf' ? x.kind : 'other';
      var n = Number(x.new) || 0;
      by[k] = (by[k] || 0) + n; all += n;
    });
    if (!all) return '';
    var parts = BAR_KINDS.filter(function (k) { return by[k[0]]; });
    return '<div class="abar gbar">' + parts.map(function (k) { return '<i class="ab-' + k[2] + '" style="width:' + (by[k[0]] / all * 100).toFixed(2) + '%" title="' + esc(k[1] + ': ' + nf(by[k[0]])) + '"></i>'; }).join('') + '</div>' +
      '<div class="akey"><span>New in the last minute, by kind:</span>' + parts.map(function (k) { return '<span><i class="a-sw ab-' + k[2] + '"></i> ' + esc(k[1] + ' ' + nf(by[k[0]])) + '</span>'; }).join('') + '</div>';
  }
  function growHtml(r) {
    var g = r.grow;
    if (!g) return '<div id="vl-grow" class="vl-box"><div class="vl-h">' + K.boxHead('grow', 'Discovery', 'lvGrow') + '</div><p>Every minute: where new URLs come from, by pattern. Patterns that look like crawl traps are flagged, and you can leave them out without stopping the crawl.</p></div>';
    var d = r.maxDepth || (g.groups || []).reduce(function (m, x) { return Math.max(m, Number(x.depth) || 0); }, 0);
    var kept = r.keptChoices || [];
    var said = {};
    var rows = (g.groups || []).map(function (x, i) {
      var isKept = kept.indexOf(x.key) >= 0;
      var adv = advice(x);
      var line = isKept ? 'Kept: they stay in the crawl.' : adv[0] + (said[adv[0]] ? '' : ' ' + adv[1]);
      said[adv[0]] = 1;
      var tags = (kept.indexOf(x.key) >= 0 ? [K.tag('Kept', 'good')] : []).concat((x.flags || []).map(function (f) { return f === 'deep' ? K.tag(x.depth + ' Clicks Deep', 'warn') : FLAG[f] ? K.tag(FLAG[f], f === 'long' ? '' : 'warn') : ''; }));
      return '<tr><td><code title="' + esc(x.example || '') + '">' + esc(x.pattern || x.key) + '</code></td><td>' + esc(KIND[x.kind] || x.kind) + '</td><td>' +
        esc(Number(x.new) ? '+' + nf(x.new) + ' new' : 'No new URLs') + '</td><td>' + esc(nf(x.queued) + ' queued') + '</td><td>' + tags.join(' ') + '</td>' +
        '<td><button type="button" class="btn" data-growchoose="' + i + '">Choose…</button> <button type="button" class="btn kmore" data-growmenu="' + i + '" aria-label="More">⋯</button></td></tr>' +
        '<tr class="g-adv"><td colspan="6">' + esc(line) + '</td></tr>';
    }).join('');
    var traps = (g.groups || []).some(function (x) { return (x.flags || []).some(function (f) { return ['calendar', 'repeating', 'parameters', 'session'].indexOf(f) >= 0; }); });
    var hist = (r.growHist || []).slice(-3);
    var faster = !traps && hist.length === 3 && hist.every(function (h) { return h.new > h.got && h.new > 20; });
    var warn = traps ? 'Some patterns look like crawl traps: they can keep a crawl discovering URLs without end.' : faster ? 'New URLs are coming in faster than the crawl fetches them.' : '';
    var changes = (r.changes || []).filter(function (c) { return c.do !== 'sample'; }).map(function (c) {
      return '<li>' + esc((c.do === 'skip' ? KIND_SKIPPED[c.value] || c.value : 'Excluded') + ': ' + nf(c.n) + ' queued URLs left out') + (c.do === 'exclude' ? ' <code>' + esc(c.value) + '</code>' : '') + '</li>';
    }).join('');
    var head = '<div class="vl-h">' + K.boxHead('grow', 'Discovery', 'lvGrow') + ' <span>' + esc('Last minute: ' + nf(g.new) + ' found · ' + nf(g.got) + ' fetched') + '</span> ' +
      K.tag(d === 1 ? 'Deepest Page: 1 Click' : 'Deepest Page: ' + d + ' Clicks', d >= 10 ? 'warn' : '') + '</div>' + kindBar(g);
    if (!K.boxOpen('grow')) return '<div id="vl-grow" class="vl-box folded">' + head + '</div>';
    var foot = traps ? '<p class="vl-foot kmuted">From Google: <a href="' + esc(DOCS.faceted) + '" data-doc="' + esc(DOCS.faceted) + '">Managing crawling of faceted navigation URLs</a> · ' +
      '<a href="' + esc(DOCS.budget) + '" data-doc="' + esc(DOCS.budget) + '">Crawl budget management for large sites</a></p>'
      : '<p class="vl-foot kmuted">About crawl traps, from Google: <a href="' + esc(DOCS.budget) + '" data-doc="' + esc(DOCS.budget) + '">Crawl budget management for large sites</a></p>';
    return '<div id="vl-grow" class="vl-box">' + head +
      (warn ? '<p class="kwarn">' + esc(warn) + '</p>' : '') +
      (d >= 10 ? '<p class="kwarn">' + esc('Some pages are ' + K.n(d) + ' clicks from the home page. Pages that deep are hard to reach for visitors and crawlers alike; important pages should be a few clicks from the home page.') + '</p>' : '') +
      (rows ? '<table class="ktable"><tbody>' + rows + '</tbody></table>' : '<p>No new URLs in the last minute.</p>') + (changes ? '<ul class="vl-ctl">' + changes + '</ul>' : '') + foot + '</div>';
  }
  // Google's pages on crawl traps and crawl budget, opened in the system browser.
  var DOCS = { faceted: 'https://developers.google.com/search/docs/crawling-indexing/crawling-managing-faceted-navigation',
    budget: 'https://developers.google.com/search/docs/crawling-indexing/large-site-managing-crawl-budget' };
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
  var SKIP_BUCKET = { images: 'images', pdf: 'docs', css: 'files', js: 'files' };
  // The skip question, with the queued count of its kind and the time it takes when the Breakdown knows it.
  function skipQuestion(r, kind, now) {
    var q = SKIP_ASK[kind];
    if (!q) return null;
    var row = (((r.acct || {}).rows) || []).filter(function (x) { return x && x.b === SKIP_BUCKET[kind]; })[0];
    if (!row || row.q === undefined || row.q === null) return q[0];
    var n = Number(row.q) || 0, t = paceText(r, n, now);
    return q[0] + ' ' + nf(n) + (n === 1 ? ' URL of this kind is queued' : ' URLs of this kind are queued') + (t ? ': ' + t : '') + '.';
  }
  function skip(r, kind) {
    var q = SKIP_ASK[kind];
    if (!q) return Promise.resolve(false);
    return engine.confirm(skipQuestion(r, kind), q[1]).then(function (yes) {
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
  var SKIP_NAME = { images: 'Skip the Rest of the Images', css: 'Skip CSS', js: 'Skip JavaScript', pdf: 'Skip PDFs' };
  var SKIP_LOSES = { css: 'For every CSS file still queued: whether each loads, its redirects and its file size.', js: 'For every JavaScript file still queued: whether each loads, its redirects and its file size.',
    pdf: 'For every PDF still queued: whether each loads, its redirects and its file size.', images: 'For every image still queued: whether each loads, its redirects and its file size.' };
  // The choices of Choose What Happens for an input (a Discovery group or a Breakdown bucket).
  function choices(r, x) {
    var q = Number(x.queued) || 0, many = q >= 2000;
    var kept = (r.keptChoices || []).indexOf(x.key) >= 0;
    var at = function (n) { var t = paceText(r, n); return t ? ': ' + t : ''; };
    var excl = function (keeps) {
      return { key: 'exclude', label: 'Exclude Only These', keeps: keeps, loses: [x.patternQueued !== null && x.patternQueued !== undefined ? 'For the ' + nf(x.patternQueued) + ' that match the pattern: whether each loads, its redirects and its file size.' : 'For the queued URLs that match the pattern: whether each loads, its redirects and its file size.'] };
    };
    var out;
    var bucket = x.bucket !== undefined ? x.bucket : (x.flags || []).some(function (f) { return ['repeating', 'session', 'calendar'].indexOf(f) >= 0; }) ? 'trap'
      : (x.flags || []).indexOf('parameters') >= 0 ? 'params' : (x.flags || []).indexOf('deep') >= 0 ? 'deep' : x.kind === 'page' ? 'pages' : '';
    var ic = x.kind === 'images' ? imgCounts(r) : null;
    if (ic) {
      var it = imgTexts(r, ic, Number(r.imgPer) || 5, pace(r));
      out = [{ key: 'sample', label: it.sample.label, rec: true, suggest: true, keeps: it.sample.keeps, loses: it.sample.loses },
        { key: 'keep', label: it.keep.label, keeps: it.keep.keeps, loses: it.keep.loses },
        { key: 'skip', label: it.skip.label, keeps: it.skip.keeps, loses: it.skip.loses }];
      if (x.pattern) out.push(excl(['The other images are still requested.', 'Every page is still crawled and checked, and the HTML still names these files.']));
    } else if (x.kind && x.kind !== 'page') {
      var skip = SKIP_NAME[x.kind];
      out = [{ key: 'keep', label: 'Keep Crawling Them', rec: !(many && skip), keeps: ['Every one of them is requested: whether each loads, its redirects and its file size are checked.'], loses: [many ? 'Nothing in the audit. The crawl makes ' + nf(q) + ' more requests before it ends' + at(q) + '.' : 'Nothing.'] }];
      if (skip) out.push({ key: 'skip', label: skip, rec: many, keeps: ['Every page is still crawled and checked.', x.kind === 'images' ? 'From each page\'s HTML: every image address, how many images the page has, its alt text, width and height.' : 'From each page\'s HTML: their addresses and the pages that use them.'],
        loses: [x.kind === 'images' && q ? 'For the ' + nf(q) + ' images still queued, in every folder: whether each loads, its redirects and its file size.' : SKIP_LOSES[x.kind]].concat(Number(x.fetched) ? ['The ' + nf(x.fetched) + ' already fetched keep their checks.'] : []) });
      if (x.kind === 'images') out.unshift({ key: 'sample', label: 'Sample the Images', keeps: ['The images of the first pages of each page group.', 'Every page is still crawled and checked. Alt text, width and height still come from each page\'s HTML.'], loses: ['For the images of the other pages: whether each loads, its redirects and its file size.'] });
      if (x.pattern) out.push(excl(['The others are still requested.']));
    } else if (bucket === 'trap') {
      out = [{ key: 'exclude', label: 'Exclude Them', rec: true, keeps: ['The rest of the site is crawled and checked.', 'The trap URLs already fetched stay in this crawl, so the checks still show the trap.'], loses: ['The ' + nf(q) + ' trap URLs still queued, and the ones the trap would keep making.'] },
        { key: 'keep', label: 'Keep Crawling Them', keeps: ['Every URL the trap makes is crawled.'], loses: ['The crawl may not end on its own: a trap makes new URLs without end. Stop it by hand, or set a URL limit.'] }];
    } else if (bucket === 'params') {
      out = [{ key: 'keep', label: 'Keep Crawling Them', rec: !many, keeps: ['Every variant is crawled: the checks show whether each has a canonical to the page without the parameter, and flag the duplicates.'], loses: [many ? 'Nothing in the audit. The crawl spends ' + nf(q) + ' more requests on copies' + at(q) + '.' : 'Nothing.'] },
        { key: 'exclude', label: 'Exclude the Variants', rec: many, keeps: ['The pages without the parameter are still crawled and checked.', 'The variants already fetched stay in this crawl, with their checks.'], loses: [x.patternQueued !== null && x.patternQueued !== undefined ? 'The ' + nf(x.patternQueued) + ' variants still queued: their canonical and duplicate checks.' : 'The variants still queued that match the pattern: their canonical and duplicate checks.'] }];
    } else if (bucket === 'broken') {
      out = [{ key: 'keep', label: 'Keep Crawling Them', rec: true, keeps: ['Each wrong address is fetched: the checks report what it answers and the page that links it, ready for a ticket.'], loses: ['Nothing.'] },
        { key: 'exclude', label: 'Exclude Them', keeps: ['The rest of the site is crawled and checked.'], loses: ['The ' + nf(q) + ' still queued are not fetched: the checks cannot say what they answer.'] }];
    } else {
      out = [{ key: 'keep', label: 'Keep Crawling Them', rec: true, keeps: ['These pages are crawled and checked, with the links they hold.'].concat(bucket === 'deep' ? ['Their depth is reported: when the crawl ends, the depth check flags every page 4 or more clicks deep.'] : []), loses: ['Nothing.'] },
        { key: 'exclude', label: 'Exclude Them', keeps: ['The rest of the site is crawled and checked.'], loses: ['These pages are not crawled from now on: no checks on them, their links are not followed (pages only they link are missed), and they are missing from the page counts and reports.'] }];
    }
    var pick = kept ? 'keep' : (out.filter(function (c) { return c.rec; })[0] || out[0]).key;
    out.forEach(function (c) { c.on = c.key === pick; });
    return out;
  }
  // The sample sizes in Choose What Happens: the card's table when the Breakdown counts images, else a plain menu.
  function sampleSizes(r) {
    var c = imgCounts(r);
    if (c) imgEstimate(r);
    if (c) return '<div class="gc-sample" id="vl-imgs-dlg">' + imgTable(r, c, Number(r.imgPer) || 5, pace(r)) + '</div>';
    return '<p><label>Pages per Group <select id="gc-per">' + [1, 3, 5, 10, 25, 50, 100].map(function (v) { return '<option' + (v === 5 ? ' selected' : '') + '>' + v + '</option>'; }).join('') + '</select></label></p>';
  }
  function choose(r, x) {
    var list = choices(r, x);
    var body = (x.example ? '<p>For example: <code>' + esc(x.example) + '</code></p>' : '') + '<div class="choose">' + list.map(function (c) {
      return '<label class="chc"><input type="radio" name="gc-pick" value="' + c.key + '"' + (c.on ? ' checked' : '') + '> <b>' + esc(c.label) + '</b>' + (c.rec ? ' ' + K.tag(c.suggest ? 'Suggested' : 'Recommended', 'good') : '') +
        '<span class="knote">Stays in the audit</span><ul>' + c.keeps.map(function (k) { return '<li>' + esc(k) + '</li>'; }).join('') + '</ul>' +
        '<span class="knote">Leaves the audit</span><ul>' + c.loses.map(function (k) { return '<li>' + esc(k) + '</li>'; }).join('') + '</ul>' +
        (c.key === 'exclude' ? '<p><label>Pattern (Regular Expression) <input type="text" id="gc-pat" spellcheck="false" value="' + esc(x.pattern || '') + '"></label></p>' : '') +
        (c.key === 'sample' ? sampleSizes(r) : '') + '</label>';
    }).join('') + '</div><p class="kerr" id="gc-err" hidden></p>';
    var dlg = K.dialog({ title: 'Choose What Happens: ' + (x.label || x.pattern || x.key), wide: true, body: body,
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="gc-go">Apply</button>' });
    dlg.el.id = 'choosedlg';
    var go = dlg.el.querySelector('#gc-go'), err = dlg.el.querySelector('#gc-err');
    var pickSize = function (row) {
      r.imgPer = Number(row.getAttribute('data-imgper')) || 5;
      var box = dlg.el.querySelector('#vl-imgs-dlg');
      if (box) box.outerHTML = sampleSizes(r);
      var again = dlg.el.querySelector('[data-imgper="' + r.imgPer + '"]');
      if (again) again.focus();
    };
    dlg.el.addEventListener('click', function (ev) { var row = ev.target.closest && ev.target.closest('[data-imgper]'); if (row) { ev.preventDefault(); pickSize(row); } });
    dlg.el.addEventListener('keydown', function (ev) {
      var row = (ev.key === 'Enter' || ev.key === ' ') && ev.target.closest && ev.target.closest('[data-imgper]');
      if (row) { ev.preventDefault(); ev.stopPropagation(); pickSize(row); }
    });
    var fail = function (e) { err.hidden = false; err.textContent = lastLine(e); go.disabled = false; };
    go.addEventListener('click', function () {
      var sel = dlg.el.querySelector('[name="gc-pick"]:checked');
      var k = sel ? sel.value : 'keep';
      var done = function () { dlg.close(); refresh(r, true); if (K.mod('VekraAcct')) VekraAcct.refresh(r); };
      if (k === 'keep' && x.kind === 'images' && Number(r.sampled)) { go.disabled = true; send(r, 'sample', 'images:0').then(done, fail); return; }
      if (k === 'keep') { r.keptChoices = union(r.keptChoices, [x.key]); K.toast('Kept: they stay in the crawl.', 4000); done(); return; }
      if (k === 'exclude') {
        var pat = (dlg.el.querySelector('#gc-pat') || {}).value || '';
        if (!pat.trim()) { err.hidden = false; err.textContent = 'Type a pattern first.'; return; }
        go.disabled = true;
        send(r, 'exclude', pat.trim()).then(function () { K.toast('Excluding: the crawl applies it before its next batch.', 5000); done(); }, fail);
        return;
      }
      go.disabled = true;
      if (k === 'skip') send(r, 'skip', x.kind).then(function () { r.skipped = union(r.skipped, [x.kind]); done(); }, fail);
      else if (k === 'sample') send(r, 'sample', 'images:' + ((dlg.el.querySelector('#gc-per') || {}).value || Number(r.imgPer) || 5)).then(done, fail);
    });
    return dlg;
  }
  function groupInput(x) { return { key: x.key, label: x.pattern || x.key, kind: x.kind, queued: x.queued, pattern: toRegex(x.pattern), example: x.example, flags: x.flags }; }
  function groupMenu(ev, r, i) {
    var x = ((r.grow || {}).groups || [])[i];
    if (!x) return;
    var kinds = { images: 'Skip Images', css: 'Skip CSS', js: 'Skip JavaScript', pdf: 'Skip PDFs' };
    var input = groupInput(x);
    var items = [{ l: 'Choose…', fn: function () { choose(r, input); } }, { l: 'Exclude This Pattern…', fn: function () { excludeDialog(r, x); } }];
    if (kinds[x.kind] && (r.skipped || []).indexOf(x.kind) < 0) items.push({ l: kinds[x.kind], fn: function () { skip(r, x.kind); } });
    items.push({ l: 'Keep Crawling Them', fn: function () { r.keptChoices = union(r.keptChoices, [x.key]); K.toast('Kept: they stay in the crawl.', 4000); refresh(r, true); } });
    items.push({ l: 'Copy Pattern', fn: function () { K.copy(x.pattern || '').then(function () { K.toast('Pattern copied.', 3000); }); } });
    if (x.example) items.push({ l: 'Open an Example', fn: function () { engine.openUrl(x.example).catch(function () { /* ignored */ }); } });
    K.menu(ev.target, x.pattern || x.key, items);
  }

  // ---- the pace of the crawl and the time a number of requests takes at it
  function activeOf(r, now) {
    return activeMs(r, now);
  }
  // URLs per second: over the samples of the last 10 minutes once they span 2 minutes, else over
  // the active time once it passes a minute (URLs kept from before a resume left out); 0 for none.
  function pace(r, now) {
    now = now === undefined ? Date.now() : now;
    var h = r.paceHist = r.paceHist || [];
    var f = Number(r.fetched) || 0;
    if (!r.paused && (!h.length || now - h[h.length - 1][0] > 5000)) h.push([now, f]);
    while (h.length > 2 && now - h[1][0] > 600000) h.shift();
    var a = h[0], b = h[h.length - 1];
    if (h.length > 1 && b[0] - a[0] >= 120000 && b[1] > a[1]) return (b[1] - a[1]) / ((b[0] - a[0]) / 1000);
    var act = activeOf(r, now) / 1000;
    if (act > 60) { var p = (f - (Number(r.kept) || 0)) / act; return p > 0 ? p : 0; }
    return 0;
  }
  function paceWords(p) { return String(Math.round(p * 10) / 10) + ' URL/s'; }
  function timeFor(n, p) {
    n = Number(n) || 0;
    if (!n) return 'None';
    if (!(p > 0)) return '';
    var sec = n / p;
    if (sec < 5400) {
      var m = Math.max(1, Math.round(sec / 60));
      if (m >= 15) m = Math.round(m / 5) * 5;
      return 'about ' + m + (m === 1 ? ' minute' : ' minutes');
    }
    if (sec < 172800) return 'about ' + Math.round(sec / 3600) + ' hours';
    return 'about ' + Math.round(sec / 86400) + ' days';
  }
  // "<time> at the current pace (<pace>)", or '' while there is no pace.
  function paceText(r, n, now) {
    var p = pace(r, now), t = timeFor(n, p);
    if (t === 'None') return t;
    return t ? t + ' at the current pace (' + paceWords(p) + ')' : '';
  }

  // ---- the image card: sample, skip or keep the images when many wait
  function imgCounts(r) {
    var row = (((r.acct || {}).rows) || []).filter(function (x) { return x && x.b === 'images'; })[0];
    if (!row) return null;
    var n = Number(row.n) || 0, got = Math.min(Number(row.got) || 0, n), q = Math.max(0, Number(row.q) || 0);
    return { n: n, got: got, q: q, not: Math.max(0, n - got - q) };
  }
  function imgSkipped(r, c) { return (r.skipped || []).indexOf('images') >= 0 || (c.not >= 2000 && c.q < 2000); }
  function imgShown(r, c) {
    if (!c || r.list || (r.keptChoices || []).indexOf('images:all') >= 0 || !inCrawl(r)) return false;
    if (!(c.q > 0) && (r.skipped || []).indexOf('images') < 0) return false;
    return !!Number(r.sampled) || imgSkipped(r, c) || (c.q >= 2000 && stOf(r, 'links') !== 'run') || c.q >= 20000;
  }
  // Asks the engine what each sample size keeps: when stale, after 5 minutes (1 after an error), never twice at once.
  function imgEstimate(r, now) {
    now = now === undefined ? Date.now() : now;
    if (r.imgEstBusy || !engine.store || !r.run) return;
    var age = now - (r.imgEstAt || 0);
    if (r.imgEst && !r.imgEstStale && age < 300000) return;
    if (r.imgEstErr && !r.imgEstStale && age < 60000) return;
    r.imgEstBusy = true;
    engine.store('imgsample', 'get', r.run).then(function (a) {
      if (a && a.error) throw String(a.error);
      r.imgEst = a || {}; r.imgEstErr = '';
    }, function (e) { r.imgEstErr = lastLine(e) || 'no answer'; }).then(function () {
      r.imgEstBusy = false; r.imgEstAt = Date.now(); r.imgEstStale = false;
      refresh(r, false);
      var dlg = typeof document !== 'undefined' ? document.getElementById('vl-imgs-dlg') : null;
      if (dlg) dlg.outerHTML = sampleSizes(r);
    });
  }
  function imgPanel(o) {
    return '<div class="vimg-p' + (o.wide ? ' wide' : '') + (o.now ? ' now' : '') + '"><div class="vimg-t"><b>' + esc(o.title) + '</b> ' + (o.now ? K.tag('Now', 'good') : o.suggest ? K.tag('Suggested', '') : '') + '</div>' +
      '<p>' + esc(o.purpose) + '</p><span class="knote">Stays in the audit</span><ul>' + o.keeps.map(function (k) { return '<li>' + esc(k) + '</li>'; }).join('') + '</ul>' +
      '<span class="knote">Leaves the audit</span><ul>' + o.loses.map(function (k) { return '<li>' + esc(k) + '</li>'; }).join('') + '</ul>' + (o.extra || '') +
      '<button type="button" class="btn' + (o.primary && !o.now ? ' go' : '') + '" data-imgact="' + o.act + '"' + (o.now ? ' disabled' : '') + '>' + esc(o.button) + '</button></div>';
  }
  function imgTable(r, c, per, p) {
    var est = r.imgEst, rows = est && Array.isArray(est.rows) ? est.rows : null;
    if (!rows) return '<p class="knote">' + esc(r.imgEstErr ? 'The images of each sample size cannot be counted now: ' + r.imgEstErr : 'Counting the images of each sample size…') + '</p>';
    var time = p > 0;
    var h = '<table class="vimg-tbl"><thead><tr><th>Pages per Group</th><th class="num">Images</th><th class="num">To Fetch</th>' + (time ? '<th>Time</th>' : '') + '</tr></thead><tbody>';
    rows.forEach(function (x) {
      var on = Number(x.n) === per;
      h += '<tr tabindex="0" role="radio" aria-checked="' + on + '" data-imgper="' + esc(x.n) + '"' + (on ? ' class="on"' : '') + '><td>' + esc(nf(x.n)) + '</td><td class="num">' + esc(nf(x.keep)) +
        '</td><td class="num">' + esc(nf(x.left)) + '</td>' + (time ? '<td>' + esc(timeFor(x.left, p)) + '</td>' : '') + '</tr>';
    });
    h += '<tr class="all"><td>Every image</td><td class="num">' + esc(nf(c.n)) + '</td><td class="num">' + esc(nf(c.q + c.not)) + '</td>' + (time ? '<td>' + esc(timeFor(c.q + c.not, p)) + '</td>' : '') + '</tr></tbody></table>';
    return h + '<p class="knote">' + esc((time ? 'Time at the current pace (' + paceWords(p) + '). ' : 'Time shows once the pace is measured. ') +
      'Counted on the ' + nf(est.pages) + ' pages fetched so far: pages fetched from now on add their images until their group has its sample.') + '</p>';
  }
  // The three image choices with what each keeps and loses, shared by the card and Choose What Happens.
  function imgTexts(r, c, per, p) {
    var sampled = Number(r.sampled) || 0;
    var est = r.imgEst && Array.isArray(r.imgEst.rows) ? r.imgEst.rows.filter(function (x) { return Number(x.n) === per; })[0] : null;
    var left = est ? timeFor(est.left, p) : '', more = timeFor(c.q + c.not, p);
    var page = 'Every page is still crawled and checked. Alt text, width and height still come from each page\'s HTML.';
    return {
      sample: { label: 'Sample the Images', purpose: 'For a view of every page group: the images of a few pages of each.',
        keeps: [est ? 'The images of the first ' + per + ' pages of each of the ' + nf(r.imgEst.groups) + ' page groups: ' + nf(est.keep) + ' images so far, ' + nf(est.left) + ' still to fetch' + (left && left !== 'None' ? ': ' + left : '') + '.'
          : 'The images of the first ' + per + ' pages of each page group.',
          'The ' + nf(c.got) + ' images already fetched keep their checks.', 'Pages fetched from now on join their group\'s sample until it has ' + per + ' pages.', page],
        loses: [est ? 'For the other images not fetched yet: whether each loads, its redirects and its file size.' : 'For the images of the other pages: whether each loads, its redirects and its file size.'] },
      skip: { label: 'Skip the Rest of the Images', purpose: 'For a view from the images already fetched.',
        keeps: [c.got >= 1000 ? 'The ' + nf(c.got) + ' images already fetched keep their checks (whether each loads, its redirects, its file size).' : 'The ' + nf(c.got) + ' images already fetched keep their checks: still a thin view.',
          page, 'The crawl moves to its next steps without them.'],
        loses: ['For the ' + nf(c.q) + ' images not fetched: whether each loads, its redirects and its file size.'] },
      keep: { label: sampled ? 'Crawl Every Image' : 'Keep Crawling the Images', purpose: 'For an audit that checks every image file.',
        keeps: ['Every image is requested: whether each of the ' + nf(c.n) + ' loads, its redirects and its file size.'],
        loses: ['Nothing in the audit. ' + nf(c.q + c.not) + ' more requests' + (more && more !== 'None' ? ': ' + more : '') + '. The checks run after the last one.'] },
    };
  }
  function imgDecide(r, now) {
    var c = imgCounts(r);
    if (!imgShown(r, c)) return '';
    imgEstimate(r, now);
    var p = pace(r, now);
    var sampled = Number(r.sampled) || 0, per = Number(r.imgPer) || 5;
    var skipped = imgSkipped(r, c);
    var title = skipped && !sampled ? nf(c.not) + ' Images Not Crawled' : nf(c.q) + ' Images Still to Fetch';
    var nowText = sampled ? 'Now: the images of the first ' + sampled + ' pages of each page group.'
      : skipped ? 'Now: the rest of the images are skipped (' + nf(c.not) + ' not crawled). A sample of each page group, or every image, brings back the ones it needs.' : '';
    var share = c.n ? c.got / c.n * 100 : 0;
    var est = r.imgEst && Array.isArray(r.imgEst.rows) ? r.imgEst.rows.filter(function (x) { return Number(x.n) === per; })[0] : null;
    var t = imgTexts(r, c, per, p);
    var sample = imgPanel({ act: 'sample', title: t.sample.label, suggest: true, primary: true, wide: true, now: sampled === per, purpose: t.sample.purpose,
      keeps: t.sample.keeps, loses: t.sample.loses, button: sampled === per ? 'Sampling ' + per + ' Pages per Group' : 'Sample ' + per + ' Pages per Group',
      extra: '<div class="vimg-s">' + imgTable(r, c, per, p) + '</div>' });
    var skip = imgPanel({ act: 'skip', title: t.skip.label, now: !sampled && skipped, purpose: t.skip.purpose, keeps: t.skip.keeps, loses: t.skip.loses, button: 'Skip the Rest of the Images' });
    var keep = imgPanel({ act: 'keep', title: t.keep.label, purpose: t.keep.purpose, keeps: t.keep.keeps, loses: t.keep.loses, button: t.keep.label });
    return '<div id="vl-imgs" class="vl-box"><div class="vl-h"><b>' + esc(title) + '</b></div>' + (nowText ? '<p class="vl-now">' + esc(nowText) + '</p>' : '') +
      '<p>' + esc(nf(c.got) + ' / ' + nf(c.n) + ' images fetched (' + (share > 0 && share < 1 ? '<1' : Math.round(share)) + '%). Which fits this audit?') + '</p>' +
      '<div class="vimg-ps">' + sample + skip + keep + '</div></div>';
  }
  function placeImgCard(r) {
    var html = imgDecide(r);
    var card = document.getElementById('vl-imgs');
    if (!html) { if (card) card.remove(); r.imgH = ''; return; }
    if (card) {
      if (html !== r.imgH && !(card.matches && card.matches(':hover'))) { card.outerHTML = html; r.imgH = html; }
      return;
    }
    var st = document.getElementById('vl-stages');
    if (st) { st.insertAdjacentHTML('afterend', html); r.imgH = html; }
  }
  function imgAct(r, btn) {
    var act = btn.getAttribute('data-imgact'), per = Number(r.imgPer) || 5, sampled = Number(r.sampled) || 0;
    var fail = function (e) { btn.disabled = false; K.toast(lastLine(e), 6000); };
    if (act === 'keep' && !sampled) {
      r.keptChoices = union(r.keptChoices, ['images:all']);
      K.toast('Keeping the images: every one is requested.', 4000);
      refresh(r, false);
      return;
    }
    btn.disabled = true;
    if (act === 'keep') send(r, 'sample', 'images:0').then(function () { btn.disabled = false; }, fail);
    else if (act === 'sample') send(r, 'sample', 'images:' + per).then(function () { btn.disabled = false; }, fail);
    else if (act === 'skip') send(r, 'skip', 'images').then(function () {
      r.skipped = union(r.skipped, ['images']);
      K.toast('Skipping the rest of the images: the crawl continues without them.', 5000);
      refresh(r, true);
      if (K.mod('VekraAcct')) VekraAcct.refresh(r);
    }, fail);
  }
  function imgPick(r, row) {
    r.imgPer = Number(row.getAttribute('data-imgper')) || 5;
    var card = document.getElementById('vl-imgs');
    var html = imgDecide(r);
    if (card && html) { card.outerHTML = html; r.imgH = html; }
    var again = document.querySelector('#vl-imgs [data-imgper="' + r.imgPer + '"]');
    if (again) again.focus();
  }

  function refresh(r, withDiscovery) {
    if (typeof document === 'undefined' || !current(r)) return;
    var st = document.getElementById('vl-stages');
    var html = stagesHtml(r);
    if (st) st.outerHTML = html;
    else { var pr = document.getElementById('vl-prog'); if (pr) pr.insertAdjacentHTML('afterend', html); }
    placeImgCard(r);
    audit(r);
    if (withDiscovery) { var gb = document.getElementById('vl-grow'); if (gb) gb.outerHTML = growHtml(r); }
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) {
      var fb = ev.target.closest && ev.target.closest('#vl-grow [data-rbox]');
      if (fb && App.live) {
        K.lsSet('vekra-rbox-grow', K.boxOpen('grow') ? '0' : '1');
        var gb = document.getElementById('vl-grow');
        if (gb) gb.outerHTML = growHtml(App.live);
        return;
      }
      var t = ev.target.closest && ev.target.closest('[data-growmenu], [data-growchoose], [data-grow], #vl-audit [data-cat], #vl-audit [data-audit-all], #vl-audit [data-audit-fold], #vl-imgs [data-imgact], #vl-imgs [data-imgper]');
      if (!t || !App.live) return;
      var r = App.live;
      if (t.hasAttribute('data-imgact')) imgAct(r, t);
      else if (t.hasAttribute('data-imgper')) imgPick(r, t);
      else if (t.hasAttribute('data-growmenu')) groupMenu(ev, r, Number(t.getAttribute('data-growmenu')));
      else if (t.hasAttribute('data-growchoose')) { var gx = ((r.grow || {}).groups || [])[Number(t.getAttribute('data-growchoose'))]; if (gx) choose(r, groupInput(gx)); }
      else if (t.getAttribute('data-grow') === 'stopdlg' && K.mod('VekraProgress')) VekraProgress.ask(r);
      else if (t.getAttribute('data-grow') === 'backups' && K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('Data and Backups');
      else if (t.hasAttribute('data-cat')) { var c = t.getAttribute('data-cat'); r.auditOpen = r.auditOpen || {}; r.auditOpen[c] = !r.auditOpen[c]; audit(r, true); }
      else if (t.hasAttribute('data-audit-all')) {
        var cats = auditPct(r), all = cats.every(function (x) { return (r.auditOpen || {})[x.name]; });
        r.auditOpen = {};
        if (!all) cats.forEach(function (x) { r.auditOpen[x.name] = true; });
        audit(r, true);
      } else if (t.hasAttribute('data-audit-fold')) {
        try { window.localStorage.setItem('vekra-audit-fold', folded() ? '0' : '1'); } catch (e) { /* this page only */ }
        audit(r, true);
      }
    });
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('keydown', function (ev) {
      if (ev.key !== 'Enter' && ev.key !== ' ') return;
      var row = ev.target.closest && ev.target.closest('#vl-imgs [data-imgper]');
      if (!row || !App.live) return;
      ev.preventDefault();
      imgPick(App.live, row);
    });
  }
  return { read: read, line: line, skipQuestion: skipQuestion, pace: pace, paceWords: paceWords, timeFor: timeFor, paceText: paceText, imgDecide: imgDecide, imgShown: imgShown, imgCounts: imgCounts, stages: stages, stagesHtml: stagesHtml, endedHtml: endedHtml, refresh: refresh, audit: audit, auditHtml: auditHtml, auditPct: auditPct,
    growHtml: growHtml, advice: advice, checkRows: checkRows, emph: emph, barsHtml: barsHtml, choose: choose, choices: choices, toRegex: toRegex, exclude: exclude, excludeDialog: excludeDialog, skip: skip, send: send, diskWarns: diskWarns, size: size, GROUP_NAME: GROUP_NAME };
})();
K.provide('VekraGrow', VekraGrow);
