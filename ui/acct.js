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
  function html(r) {
    var a = r.acct;
    if (!a) return '<div id="vl-acct" class="vl-box"><div class="vl-h"><b>URL Breakdown</b></div><p>Every URL the crawl finds, in one bucket each, so the count always adds up: what they are, where they come from, and what to do. The first count comes within a minute.</p></div>';
    var total = Number(a.total) || 0;
    var bar = (a.rows || []).map(function (x) {
      var got = Math.min(x.got || 0, x.n || 0), q = Math.min(x.q || 0, (x.n || 0) - got), rest = Math.max(0, (x.n || 0) - got - q);
      var w = function (v) { return total ? (v / total * 100).toFixed(2) : 0; };
      return '<i class="ab-' + esc(x.b) + '" style="width:' + w(got) + '%" title="' + esc((NAME[x.b] || x.b) + ': ' + nf(got) + ' fetched') + '"></i>' +
        (q ? '<i class="ab-' + esc(x.b) + ' q" style="width:' + w(q) + '%" title="' + esc(nf(q) + ' not fetched yet') + '"></i>' : '') +
        (rest ? '<i class="ab-' + esc(x.b) + ' nc" style="width:' + w(rest) + '%" title="' + esc(nf(rest) + ' not crawled (skipped or excluded)') + '"></i>' : '');
    }).join('');
    var now = Date.now();
    var newsHtml = (r.acctNews || []).filter(function (x) { return now - x.at < NEWS_MS; }).map(function (x) { return '<li>' + esc(x.text) + (x.more ? ' ' + esc(x.more) : '') + '</li>'; }).join('');
    var kept = r.keptChoices || [];
    var rows = (a.rows || []).map(function (x) {
      var t = kept.indexOf('acct:' + x.b) >= 0 ? ['Kept', 'good'] : x.b === 'other' && x.n < 1000 ? ['Expected', ''] : TAG[x.b] || ['', ''];
      var notCrawled = Math.max(0, (x.n || 0) - (x.got || 0) - (x.q || 0));
      return '<tr><td><b>' + esc(NAME[x.b] || x.b) + '</b></td><td>' + K.tag(t[0], t[1]) + '</td><td title="' + esc(total ? Math.round(x.n / total * 100) + '%' : '') + '">' +
        esc(nf(Math.min(x.got, x.n)) + ' / ' + nf(x.n)) + '</td><td>' + esc(nf(x.q) + ' queued' + (x.b !== 'pages' ? ' · ' + nf(notCrawled) + ' not crawled' : '')) + '</td><td>' +
        esc(x.new ? '+' + nf(x.new) + ' new' : '') + '</td><td>' + (x.b === 'pages' ? ('<span title="HTML pages are what the audit reads. Deep page patterns can be left out from Discovery.">' + K.tag('Always Crawled', '') + '</span>')
          : '') + ' <button type="button" class="btn kmore" data-acctmenu="' + esc(x.b) + '" aria-label="More">⋯</button></td></tr>';
    }).join('');
    return '<div id="vl-acct" class="vl-box"><div class="vl-h"><b>URL Breakdown</b> <span>' + esc(nf(total) + ' URLs · every one in one bucket') + '</span></div>' +
      '<div class="abar">' + bar + '</div>' + (newsHtml ? '<ul class="anews">' + newsHtml + '</ul>' : '') + '<table class="ktable"><tbody>' + rows + '</tbody></table></div>';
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
      var t = ev.target.closest && ev.target.closest('[data-acctmenu]');
      if (t && App.live) menu(ev, App.live, t.getAttribute('data-acctmenu'));
    });
  }
  function say(row) { return [NAME[row.b] || row.b, (TAG[row.b] || [''])[0]]; }
  return { NAME: NAME, html: html, line: line, read: read, refresh: refresh, say: say, pattern: pattern, choice: choice, news: news };
})();
K.provide('VekraAcct', VekraAcct);
