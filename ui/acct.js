'use strict';
// URL Breakdown: every URL of the crawl in exactly one bucket, from the
// crawler's @ACCT lines, with what changed since the last minute, and the
// pattern a live control would use to leave a bucket out.

var VekraAcct = (function () {
  var NAME = { pages: 'Clean Page URLs', params: 'Parameter Variants', broken: 'Malformed URLs', trap: 'Crawl Traps', images: 'Images',
    files: 'CSS, JavaScript and Fonts', docs: 'Documents', media: 'Video and Audio', other: 'Other Resources' };
  var TAG = { pages: ['Expected', 'good'], params: ['To Review', 'warn'], broken: ['Problem', 'bad'], trap: ['Problem', 'bad'], images: ['Expected', ''],
    files: ['Expected', ''], docs: ['Expected', ''], media: ['Expected', ''], other: ['To Review', 'warn'] };
  var SUB = { space: 'A space at the end', slash: 'A double slash', encoded: 'Encoded twice', calendar: 'Calendar', session: 'Session IDs', repeating: 'Repeating folders' };
  var BROKEN = { space: '(?:%20|\\s)+(?:/|$|\\?)', slash: '^https?://[^/]+/[^?#]*//', encoded: '%25[0-9A-Fa-f]{2}' };
  var TRAP = { session: '(?i)[?&;](?:sid|sessid|sessionid|session_id|phpsessid|jsessionid)=', repeating: '(/[^/?#]+)(?=[/?#]|$)(?:[^?#]*?\\1(?=[/?#]|$)){2}',
    calendar: '(?i)[?&](?:date|day|month|year|week|cal|calendar|start_?date|end_?date)=' };
  var NEWS_MS = 15 * 60000;

  function esc(v) { return K.esc(v); }
  function nf(x) { return Number(x || 0).toLocaleString('en-US'); }
  function reEsc(s) { return String(s).replace(/[.*+?^${}()|[\]\\\/]/g, '\\$&'); }
  function rowOf(acct, b) { return ((acct && acct.rows) || []).filter(function (x) { return x && x.b === b; })[0] || null; }
  function paramNames(row) {
    var seen = [];
    (row.subs || []).forEach(function (s) { String(s[0]).split('&').forEach(function (n) { n = n.trim(); if (n && seen.indexOf(n) < 0) seen.push(n); }); });
    return seen;
  }
  // The pattern that leaves a bucket out, and whether it covers the whole bucket.
  function pattern(row) {
    if (!row) return { pattern: '', whole: false };
    var subs = row.subs || [];
    if (row.b === 'params') {
      var names = paramNames(row);
      return { pattern: names.length ? '(?i)[?&;](?:' + names.slice(0, 8).map(reEsc).join('|') + ')=' : '', whole: !row.more && names.length <= 8 };
    }
    if (row.b === 'broken' || row.b === 'trap') {
      var table = row.b === 'broken' ? BROKEN : TRAP;
      return { pattern: subs.map(function (s) { return table[s[0]]; }).filter(Boolean).join('|'), whole: true };
    }
    if (row.b === 'pages') return { pattern: '', whole: false };
    var first = subs[0] && String(subs[0][0]);
    var m = first && /^(\/.*?)\*\.([A-Za-z0-9]+)$/.exec(first);
    var whole = subs.length === 1 && !row.more;
    if (m) return { pattern: '^https?://[^/]+' + reEsc(m[1]) + '.*\\.' + reEsc(m[2]) + '(?:\\?|$)', whole: whole };
    var exts = subs.map(function (s) { return String(s[0]); }).filter(function (e) { return /^\.?[a-z0-9]+$/.test(e); }).map(function (e) { return e.replace(/^\./, ''); });
    return { pattern: exts.length ? '\\.(?:' + exts.join('|') + ')(?:\\?|$)' : '', whole: whole };
  }
  function choice(r, row) {
    var p = pattern(row);
    var kind = ['params', 'broken', 'trap'].indexOf(row.b) >= 0 ? 'page' : row.b === 'images' ? 'images' : row.b === 'docs' ? 'pdf' : 'other';
    return { key: 'acct:' + row.b, label: NAME[row.b] || row.b, kind: kind, bucket: ['params', 'broken', 'trap'].indexOf(row.b) >= 0 ? row.b : '',
      queued: row.q, fetched: row.got, found: row.n, patternQueued: p.whole ? row.q : null, pattern: p.pattern,
      example: (row.subs && row.subs[0] && row.subs[0][2]) || (row.ex || [])[0] || '' };
  }
  function paramForm(sub) {
    var ex = String(sub[2] || '');
    return String(sub[0]).split('&').map(function (n) {
      var m = new RegExp('[?&;](' + reEsc(n) + ')=', 'i').exec(ex);
      return '?' + (m ? m[1] : n) + '=';
    }).join(' + ');
  }
  // News lines from the previous and the new @ACCT answer.
  function news(prev, next, now) {
    var out = [];
    var newTotal = ((next && next.rows) || []).reduce(function (s, x) { return s + (Number(x.new) || 0); }, 0);
    ((next && next.rows) || []).forEach(function (row) {
      var old = rowOf(prev, row.b);
      var src = row.src && row.src[0] ? row.src[0][0] : '';
      if (!old && prev && row.b !== 'pages' && row.n >= 20) out.push({ key: row.b, at: now, text: 'New: ' + (NAME[row.b] || row.b) + ' · ' + nf(row.n) + ' URLs', more: src ? '· Found on ' + src : '' });
      if (['params', 'broken', 'trap'].indexOf(row.b) >= 0 && old) {
        (row.subs || []).forEach(function (s) {
          var had = (old.subs || []).some(function (o) { return o[0] === s[0]; });
          if (had || s[1] < 20) return;
          out.push({ key: row.b + ':' + s[0], at: now, text: row.b === 'params' ? 'New in the last minute: ' + nf(s[1]) + ' URLs ' + paramForm(s) + ' · Copies of pages with a parameter added.'
            : 'New in the last minute: ' + (NAME[row.b] || row.b) + ' · ' + nf(s[1]) + ' URLs · ' + (SUB[s[0]] || s[0]) });
        });
      }
      if (row.b !== 'pages' && row.new >= 500 && newTotal && row.new >= newTotal / 2) {
        out.push({ key: row.b, at: now, text: 'In the last minute: +' + nf(row.new) + ' ' + (NAME[row.b] || row.b) + ' · ' + Math.round(row.new / newTotal * 100) + '% of the new URLs', more: src ? '· Mostly from ' + src : '' });
      }
    });
    return out;
  }
  function read(r, line, now) {
    now = now === undefined ? Date.now() : now;
    var a;
    try { a = JSON.parse(String(line).slice(6)); } catch (e) { return false; }
    if (!a || typeof a !== 'object' || !Array.isArray(a.rows)) return false;
    var fresh = news(r.acct, a, now);
    var keep = (r.acctNews || []).filter(function (x) { return now - x.at < NEWS_MS && !fresh.some(function (f) { return f.key === x.key; }); });
    r.acctNews = fresh.concat(keep).slice(0, 4);
    r.acct = a;
    return true;
  }
  function line(r, text) {
    var ok = read(r, text);
    if (ok) refresh(r);
    return ok;
  }
  function plural(n, one, many) { return nf(n) + (Number(n) === 1 ? one : many); }
  // The depth bands of the pages, from their subs: [band, count].
  var BANDS = ['0-3', '4-9', '10-19', '20+'];
  function bands(row) {
    var by = {};
    (row.subs || []).forEach(function (s) { by[s[0]] = (by[s[0]] || 0) + (Number(s[1]) || 0); });
    return BANDS.map(function (b) { return [b, by[b] || 0]; });
  }
  function deepPages(row) { return bands(row).slice(2).reduce(function (t, b) { return t + b[1]; }, 0); }
  // What a bucket is and what it means for the crawl: [what, what to do].
  function explain(row, a) {
    var n = Number(row.n) || 0, pages = Number(row.pages) || 0;
    var off = (a && a.offsite) || {};
    var rel = Array.isArray(row.rel) && row.rel[0] ? ' ' + nf(row.rel[0]) + (row.rel[0] === 1 ? ' of them is' : ' of them are') + ' the same ' +
      plural(row.rel[1], ' file', ' files') + ' reached under page folders: the pages name ' + (row.rel[1] === 1 ? 'it' : 'them') +
      ' with a relative path (-/media/ without its leading slash, for example), so each folder makes its own copy.' : '';
    switch (row.b) {
      case 'pages': {
        var deep = deepPages(row);
        return [deep ? nf(deep) + ' of them (' + Math.round(deep / Math.max(1, n) * 100) + '%) are 10 or more clicks from the start URL: reached only through long chains of links, hard to reach for visitors and crawlers alike.'
          : 'Page URLs with no parameter, no malformed address and no crawl trap: the site\'s own pages.', ''];
      }
      case 'params': return [(pages === 1 ? 'The same page again with a parameter added: tracking, a promotion, a sort or a filter.'
        : 'The same pages again with a parameter added, on ' + nf(pages) + ' pages: tracking, promotions, sorts or filters.') + ' Each one is crawled as a separate URL.',
        'They spend the crawl on copies, and Google sees the same copies. Pages with a canonical to the address without the parameter are fine.'];
      case 'broken': return [(pages === 1 ? 'A link on 1 page writes its address wrong.' : 'Links on ' + nf(pages) + ' pages write their address wrong.') + ' Each one is crawled as a separate URL.',
        'Typos in the site\'s links: worth a ticket. The checks list each one with the page that links it when the crawl ends.'];
      case 'trap': return ['Addresses a crawl trap makes. They can keep a crawl going without end.', 'Excluding them keeps the crawl finite; the link that makes them is worth fixing on the site.'];
      case 'images': return ['Images the pages show: about ' + nf(Math.round(n / Math.max(1, pages))) + ' per page, on ' + nf(pages) + ' pages. They count in the total, but they are not pages.' + rel,
        'Fetched after the pages. Skipping them leaves every page crawled and checked; checks that need the image file (broken images, file size) cover only the images already fetched.' +
        (Number(off.images) ? ' The pages also show ' + nf(off.images) + ' images from other hosts: listed, not crawled.' : '')];
      case 'files': return ['The site\'s own CSS, JavaScript and fonts. Sites bundle them, so a few files serve every page; the fonts are found in the CSS files.' + rel,
        'Fetched once each, to check that they answer.' + (Number(off.files) ? ' The pages also load ' + nf(off.files) + ' files of this kind from other hosts (' + (off.hosts || []).slice(0, 4).join(', ') + '): listed, not crawled.' : '')];
      case 'docs': return ['PDFs and other documents the pages link.' + rel, 'Fetched once each, to check that they answer.'];
      case 'media': return ['Video and audio files the pages use.' + rel, 'Fetched once each, to check that they answer.'];
      case 'other': return ['Files with no known type: an unusual extension (.tmp, a misspelled .jbg) or none. Their type shows once they are fetched.' + rel, 'Fetched once each, to check that they answer.'];
      default: return ['', ''];
    }
  }
  // The pages fetched so far by outcome, as code chips.
  function outcomes(row) {
    var o = row.out || {}, parts = [];
    [['redirect', '3xx'], ['4xx', '4xx'], ['5xx', '5xx'], ['none', 'No Response'], ['error', '4xx + 5xx']].forEach(function (k) {
      if (Number(o[k[0]])) parts.push(K.code(k[1]) + ' ' + esc(nf(o[k[0]])));
    });
    if (Number(o.file)) parts.push(esc(o.file === 1 ? '1 is a file, not a page' : nf(o.file) + ' are files, not pages'));
    return parts.length ? '<p class="a-out">Fetched so far: ' + parts.join(' · ') + '</p>' : '';
  }
  // The subs of a bucket and the patterns of the pages that link its URLs.
  function details(row) {
    var h = '';
    if (row.b === 'pages') {
      h += '<p class="a-bands">' + bands(row).map(function (b) { return esc(b[0] + ' clicks: ' + nf(b[1])); }).join(' · ') + '</p>';
    } else {
      var subs = (row.subs || []).slice(0, ['params', 'broken', 'trap'].indexOf(row.b) >= 0 ? 6 : 3).map(function (x) {
        var name = row.b === 'params' ? paramForm(x) : SUB[x[0]] || (x[0] === 'none' || x[0] === '' ? 'No extension' : /^[a-z0-9]+$/i.test(x[0]) ? '.' + x[0] : x[0]);
        return esc(name + ' ' + nf(x[1]));
      });
      if (Number(row.more) && ['params', 'broken', 'trap'].indexOf(row.b) >= 0) subs.push(esc('+' + nf(row.more) + ' more'));
      if (subs.length) h += '<p class="a-subs">' + subs.join(' · ') + '</p>';
    }
    var src = (row.src || []).map(function (x, i) {
      return '<span title="' + esc(x[3] ? 'For example: ' + x[3] : '') + '"><code>' + esc(x[0]) + '</code> ' + esc(nf(x[1])) + '</span>' +
        (i === 0 && x[3] ? ' <small>' + esc('for example ' + String(x[3]).replace(/^[a-z]+:\/\/[^/]+/i, '')) + '</small>' : '');
    });
    if (src.length) h += '<p class="a-src">Found on ' + src.join(' · ') + '</p>';
    return h;
  }
  function html(r) {
    var a = r.acct;
    if (!a) return '<div id="vl-acct" class="vl-box"><div class="vl-h">' + K.boxHead('acct', 'URL Breakdown', 'lvAcct') + '</div><p>Every URL the crawl finds, in one bucket each, so the count always adds up: what they are, where they come from, and what to do. The first count comes within a minute.</p></div>';
    var total = Number(a.total) || 0;
    var bar = (a.rows || []).map(function (x) {
      var got = Math.min(x.got || 0, x.n || 0), q = Math.min(x.q || 0, (x.n || 0) - got), rest = Math.max(0, (x.n || 0) - got - q);
      var w = function (v) { return total ? (v / total * 100).toFixed(2) : 0; };
      return '<i class="ab-' + esc(x.b) + '" style="width:' + w(got) + '%" title="' + esc((NAME[x.b] || x.b) + ': ' + nf(got) + ' fetched') + '"></i>' +
        (q ? '<i class="ab-' + esc(x.b) + ' q" style="width:' + w(q) + '%" title="' + esc(nf(q) + ' not fetched yet') + '"></i>' : '') +
        (rest ? '<i class="ab-' + esc(x.b) + ' nc" style="width:' + w(rest) + '%" title="' + esc(nf(rest) + ' not crawled (skipped or excluded)') + '"></i>' : '');
    }).join('');
    var head = '<div class="vl-h">' + K.boxHead('acct', 'URL Breakdown', 'lvAcct') + ' <span>' + esc(nf(total) + ' URLs · every one in one bucket') + '</span></div><div class="abar">' + bar + '</div>';
    if (!K.boxOpen('acct')) return '<div id="vl-acct" class="vl-box folded">' + head + '</div>';
    var now = Date.now();
    var newsHtml = (r.acctNews || []).filter(function (x) { return now - x.at < NEWS_MS; }).map(function (x) { return '<li>' + esc(x.text) + (x.more ? ' ' + esc(x.more) : '') + '</li>'; }).join('');
    var kept = r.keptChoices || [];
    var anyNc = false;
    var rows = (a.rows || []).map(function (x) {
      var t = kept.indexOf('acct:' + x.b) >= 0 ? ['Kept', 'good'] : x.b === 'pages' && deepPages(x) ? ['To Review', 'warn'] : x.b === 'other' && x.n < 1000 ? ['Expected', ''] : TAG[x.b] || ['', ''];
      var notCrawled = Math.max(0, (x.n || 0) - (x.got || 0) - (x.q || 0));
      if (notCrawled) anyNc = true;
      var say2 = explain(x, a);
      return '<tr class="a-row"><td><i class="a-sw ab-' + esc(x.b) + '"></i> <b>' + esc(NAME[x.b] || x.b) + '</b></td><td>' + K.tag(t[0], t[1]) + '</td><td title="' + esc(total ? Math.round(x.n / total * 100) + '%' : '') + '">' +
        esc(nf(Math.min(x.got, x.n)) + ' / ' + nf(x.n)) + '</td><td>' + esc(nf(x.q) + ' queued' + (x.b !== 'pages' ? ' · ' + nf(notCrawled) + ' not crawled' : '')) + '</td><td>' +
        esc(x.new ? '+' + nf(x.new) + ' new' : '') + '</td><td>' + (x.b === 'pages' ? ('<span title="HTML pages are what the audit reads. Deep page patterns can be left out from Discovery.">' + K.tag('Always Crawled', '') + '</span>')
          : '<button type="button" class="btn" data-acctchoose="' + esc(x.b) + '">Choose…</button>') + ' <button type="button" class="btn kmore" data-acctmenu="' + esc(x.b) + '" aria-label="More">⋯</button></td></tr>' +
        '<tr class="a-say"><td colspan="6"><p>' + esc(say2[0]) + (say2[1] ? ' <span class="kmuted">' + esc(say2[1]) + '</span>' : '') + '</p>' + (x.b === 'pages' ? outcomes(x) : '') + details(x) + '</td></tr>';
    }).join('');
    var first3 = (a.rows || []).filter(function (x) { return Number(x.n) > 0; }).slice(0, 3);
    var sw = function (cls) { return first3.map(function (x) { return '<i class="a-sw ab-' + esc(x.b) + cls + '"></i>'; }).join(''); };
    var key = '<div class="akey"><span>' + sw('') + ' Fetched</span><span>' + sw(' q') + ' Still to fetch</span>' +
      (anyNc ? '<span>' + sw(' nc') + ' Not crawled (skipped or excluded)</span>' : '') + '<span class="kmuted">In “Found on”, * stands for any folder name</span>' +
      (a.rows || []).map(function (x) { return '<span><i class="a-sw ab-' + esc(x.b) + '"></i> ' + esc(NAME[x.b] || x.b) + '</span>'; }).join('') + '</div>';
    return '<div id="vl-acct" class="vl-box">' + head + key + (newsHtml ? '<ul class="anews">' + newsHtml + '</ul>' : '') + '<table class="ktable"><tbody>' + rows + '</tbody></table></div>';
  }
  function refresh(r) {
    if (typeof document === 'undefined' || App.live !== r) return;
    var box = document.getElementById('vl-acct');
    if (box) box.outerHTML = html(r);
  }
  var SKIP_KIND = { images: ['images', 'Skip Images'], docs: ['pdf', 'Skip PDFs'] };
  function examples(row) {
    var out = [];
    (row.ex || []).concat((row.subs || []).map(function (s) { return s[2]; })).forEach(function (u) { if (u && out.indexOf(u) < 0) out.push(u); });
    return out;
  }
  function menu(ev, r, b) {
    var row = rowOf(r.acct, b);
    if (!row || !K.mod('VekraGrow')) return;
    var ch = choice(r, row);
    var items = [];
    if (b !== 'pages') items.push({ l: 'Choose…', fn: function () { VekraGrow.choose(r, ch); } });
    if (b !== 'pages' && ch.pattern) items.push({ l: 'Exclude These…', fn: function () { VekraGrow.excludeDialog(r, ch); } });
    if (SKIP_KIND[b] && (r.skipped || []).indexOf(SKIP_KIND[b][0]) < 0) items.push({ l: SKIP_KIND[b][1], fn: function () { VekraGrow.skip(r, SKIP_KIND[b][0]); } });
    if (b !== 'pages') items.push({ l: 'Keep Crawling Them', fn: function () { r.keptChoices = (r.keptChoices || []).concat(['acct:' + b]); K.toast('Kept: they stay in the crawl.', 4000); refresh(r); } });
    var ex = examples(row);
    if (ex.length) {
      items.push({ l: 'Open an Example', fn: function () { engine.openUrl(ex[0]).catch(function () { /* ignored */ }); } });
      items.push({ l: 'Copy Examples', fn: function () { K.copy(ex.join('\n')).then(function () { K.toast('Examples copied.', 3000); }); } });
    }
    K.menu(ev.target, NAME[b] || b, items);
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) {
      var fb = ev.target.closest && ev.target.closest('#vl-acct [data-rbox]');
      if (fb && App.live) { K.lsSet('vekra-rbox-acct', K.boxOpen('acct') ? '0' : '1'); refresh(App.live); return; }
      var t = ev.target.closest && ev.target.closest('[data-acctmenu]');
      if (t && App.live) menu(ev, App.live, t.getAttribute('data-acctmenu'));
      var c = ev.target.closest && ev.target.closest('[data-acctchoose]');
      if (c && App.live && K.mod('VekraGrow')) {
        var row = rowOf(App.live.acct, c.getAttribute('data-acctchoose'));
        if (row) VekraGrow.choose(App.live, choice(App.live, row));
      }
    });
  }
  function say(row, acct) { return explain(row, acct); }
  return { NAME: NAME, html: html, line: line, read: read, refresh: refresh, say: say, pattern: pattern, choice: choice, news: news };
})();
K.provide('VekraAcct', VekraAcct);
