'use strict';
// Status codes written in running text ("returned 503", "Forbidden (403)")
// become coloured code chips, on the loaded page and on whatever is added or
// changed later. Only the code is replaced; the words stay text.

var VekraCodes = (function () {
  var MAX = 2000;
  var CANDIDATE = /[1-5]\d\d/;
  var WORDS = /\b(status codes?|status|answered|answers|returned|returns|HTTP|code)(\s+)([1-5]\d\d)\b/ig;
  var NAMES = /\b(Rate limited|Forbidden|Not found|Server error|Unavailable|Too many requests|Unauthorized|Gone|Bad gateway|Gateway timeout|Blocked)(\s*)\(([1-5]\d\d)\)/ig;
  var SKIP_TAGS = { SCRIPT: 1, STYLE: 1, TEXTAREA: 1, CODE: 1, PRE: 1, OPTION: 1, SELECT: 1, SVG: 1, svg: 1, INPUT: 1 };

  function skipped(node) {
    for (var el = node.parentNode; el && el.nodeType === 1; el = el.parentNode) {
      if (SKIP_TAGS[el.tagName] || el.isContentEditable || el.classList.contains('kcode') || el.classList.contains('nocode')) return true;
    }
    return false;
  }
  function cls(code) {
    if (K.codeClass) return K.codeClass(code);
    return code === '429' ? 'kc429' : 'kc' + code[0];
  }
  // Spans of the text to mark: [start, end, code] of the code digits only.
  function spans(text) {
    var out = [];
    [WORDS, NAMES].forEach(function (re, i) {
      re.lastIndex = 0;
      var m;
      while ((m = re.exec(text))) {
        var code = m[3], at = m.index + m[0].length - code.length - (i === 1 ? 1 : 0);
        out.push([at, at + code.length, code]);
      }
    });
    return out.sort(function (a, b) { return a[0] - b[0]; });
  }
  function markText(node) {
    var text = node.nodeValue;
    if (!text || text.length > MAX || !CANDIDATE.test(text) || skipped(node)) return;
    var list = spans(text);
    if (!list.length) return;
    var frag = document.createDocumentFragment(), pos = 0;
    list.forEach(function (s) {
      if (s[0] < pos) return;
      if (s[0] > pos) frag.appendChild(document.createTextNode(text.slice(pos, s[0])));
      var chip = document.createElement('span');
      chip.className = 'kcode ' + cls(s[2]);
      chip.textContent = s[2];
      frag.appendChild(chip);
      pos = s[1];
    });
    if (pos < text.length) frag.appendChild(document.createTextNode(text.slice(pos)));
    node.parentNode.replaceChild(frag, node);
  }
  function walk(node) {
    if (!node) return;
    if (node.nodeType === 3) { if (node.parentNode) markText(node); return; }
    if (node.nodeType !== 1 || SKIP_TAGS[node.tagName]) return;
    var texts = [];
    var it = document.createTreeWalker(node, 4, null);
    for (var t = it.nextNode(); t; t = it.nextNode()) texts.push(t);
    texts.forEach(markText);
  }

  // Changes are collected and marked together after the next frame and a zero-length timer.
  var pending = [], queued = false;
  function flush() {
    queued = false;
    var list = pending; pending = [];
    list.forEach(function (n) { if (n.isConnected) walk(n); });
  }
  function queue(n) {
    pending.push(n);
    if (queued) return;
    queued = true;
    requestAnimationFrame(function () { setTimeout(flush, 0); });
  }
  function start() {
    walk(document.body);
    if (typeof MutationObserver === 'undefined') return;
    new MutationObserver(function (muts) {
      muts.forEach(function (m) {
        if (m.type === 'characterData') queue(m.target);
        else for (var i = 0; i < m.addedNodes.length; i++) queue(m.addedNodes[i]);
      });
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  }
  if (typeof document !== 'undefined') {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
  }

  // ---- cell formatters of the crawl-data grids: response time, depth, text length, inlinks, counts
  function esc(v) { return String(v === null || v === undefined ? '' : v).replace(/[&<>"']/g, function (c) { return '&#' + c.charCodeAt(0) + ';'; }); }
  function num(v) { return Number(v).toLocaleString('en-US'); }
  function none(v) { return v === null || v === undefined || v === ''; }
  function tone(text, t, tip) { return '<span class="kt-' + t + '"' + (tip ? ' title="' + esc(tip) + '"' : '') + '>' + esc(text) + '</span>'; }
  function msTone(ms) { if (none(ms)) return ''; var v = Number(ms); return v > 1800 ? 'bad' : v > 800 ? 'warn' : 'ok'; }
  function ms(v) {
    var t = msTone(v);
    if (!t) return '';
    return tone(num(v) + ' ms', t, t === 'bad' ? 'Slow: over 1,800 ms' : t === 'warn' ? 'To watch: over 800 ms' : 'Fast: 800 ms or less');
  }
  function depth(v) {
    if (none(v)) return '';
    if (Number(v) >= 4) return tone(num(v), 'warn', v + ' clicks from the start URL: Indexable URL Is at Crawl Depth 4 or More flags it');
    return esc(num(v));
  }
  var BOUNDS = { title: [30, 60], description: [70, 155], h1: [1, 70] };
  function len(field, v) {
    if (none(v)) return '';
    var b = BOUNDS[field], x = Number(v), min = b && b[0], max = b && b[1];
    if (b && x > max) return tone(num(x), 'warn', 'Over ' + max + ' characters');
    if (b && x < min) return tone(num(x), 'warn', 'Under ' + min + ' characters');
    return esc(num(x));
  }
  function inlinks(v, row) {
    if (none(v)) return '';
    var orphan = Number(v) === 0 && row && Number(row.status) === 200 && /^text\/html/i.test(String(row.content_type || '')) && Number(row.depth) !== 0;
    return orphan ? tone('0', 'warn', 'No internal inlink: an orphan HTML page') : esc(num(v));
  }
  function count(v, c) { return '<span class="' + esc(c || '') + (Number(v) ? ' kb' : '') + '">' + esc(num(v || 0)) + '</span>'; }
  return { walk: walk, spans: spans, msTone: msTone, ms: ms, depth: depth, len: len, inlinks: inlinks, count: count };
})();
K.provide('VekraCodes', VekraCodes);
