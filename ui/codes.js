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
    if (typeof K !== 'undefined' && K.codeClass) return K.codeClass(code);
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
  return { walk: walk, spans: spans };
})();
