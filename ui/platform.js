'use strict';
// Platform wording: screens are written with Mac words and ⌘ shortcuts; on
// Windows and Linux this rewrites them, and makes Ctrl count as Command. On
// every system, files dropped on the window are refused so the web view never
// navigates to them.

var VekraOS = (function () {
  var ua = typeof navigator !== 'undefined' ? String(navigator.userAgent || '') : '';
  if (ua.indexOf('Windows') >= 0) return 'windows';
  if (ua.indexOf('Macintosh') >= 0 || ua.indexOf('Mac OS') >= 0) return 'mac';
  if (ua.indexOf('Linux') >= 0 || ua.indexOf('X11') >= 0) return 'linux';
  return 'mac';
})();
K.provide('VekraOS', VekraOS);

var VekraPlatform = (function () {
  if (typeof document !== 'undefined' && document.documentElement) document.documentElement.setAttribute('data-os', VekraOS);

  // Files dragged over or dropped where no handler took them are refused.
  function carriesFiles(ev) {
    var dt = ev.dataTransfer;
    if (!dt) return false;
    var types = dt.types || [];
    for (var i = 0; i < types.length; i++) if (types[i] === 'Files') return true;
    return !!(dt.files && dt.files.length);
  }
  if (typeof window !== 'undefined' && window.addEventListener) {
    ['dragover', 'drop'].forEach(function (name) {
      window.addEventListener(name, function (ev) {
        if (ev.defaultPrevented || !carriesFiles(ev)) return;
        ev.preventDefault();
        try { ev.dataTransfer.dropEffect = 'none'; } catch (e) { /* read-only in some browsers */ }
      });
    });
  }

  if (VekraOS === 'mac') return undefined;
  var page = typeof document !== 'undefined' && typeof window !== 'undefined' && !!window.addEventListener;

  var win = VekraOS === 'windows';
  var WORDS = [
    ['the Mac keychain', 'the Windows Credential Manager', 'the system keyring'],
    ['Mac keychain', 'the Windows Credential Manager', 'the system keyring'],
    ['this Mac', 'this PC', 'this computer'],
    ['This Mac', 'This PC', 'This Computer'],
    ['your Mac', 'your PC', 'your computer'],
    ['on the Mac', 'on this PC', 'on this computer'],
    ['the Mac', 'this PC', 'this computer'],
    ['Show in Finder', 'Show in Explorer', 'Show in the file manager'],
    ['in Finder', 'in Explorer', 'in the file manager'],
    ['Finder', 'Explorer', 'the file manager'],
    ['⇧⌘', 'Ctrl+Shift+', 'Ctrl+Shift+'],
    ['⌥⌘', 'Ctrl+Alt+', 'Ctrl+Alt+'],
    ['⌘', 'Ctrl+', 'Ctrl+'],
  ];
  var MAP = {};
  WORDS.forEach(function (w) { MAP[w[0]] = win ? w[1] : w[2]; });
  function reEsc(s) { return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }
  // Alternatives in table order, so the longer phrase wins at each position.
  var WORD_RE = new RegExp(WORDS.map(function (w) { return reEsc(w[0]); }).join('|'), 'g');
  var QUICK = /Mac|Finder|⌘/;

  function fix(text) {
    if (text === null || text === undefined) return text;
    var s = String(text);
    if (!QUICK.test(s)) return s;
    return s.replace(WORD_RE, function (m) { return MAP[m]; });
  }
  // Turkish joins case endings to a name after an apostrophe, and they follow its sound: "Mac'te",
  // "Mac'in" become "PC'de", "PC'nin". Longest first; a one-letter ending only when whole.
  var TR_ENDINGS = [[/^iniz/, 'niz'], [/^in/, 'nin'], [/^t([ae])/, 'de'], [/^e$/, 'ye'], [/^i$/, 'yi']];
  function turkishEndings(s) {
    return s.replace(/\bPC(['’])([a-zçğıöşü]+)/g, function (all, mark, end) {
      for (var i = 0; i < TR_ENDINGS.length; i++) {
        var m = TR_ENDINGS[i][0].exec(end);
        if (m) return 'PC' + mark + TR_ENDINGS[i][1] + end.slice(m[0].length);
      }
      return all;
    });
  }
  function fixT(text) {
    if (text === null || text === undefined) return text;
    var s = String(text).replace(/⇧⌘/g, 'Ctrl+Shift+').replace(/⌥⌘/g, 'Ctrl+Alt+').replace(/⌘/g, 'Ctrl+');
    if (/\bMac\b/.test(s)) {
      s = s.replace(/\bMac\b/g, 'PC');
      if (!english() && VekraLang.get() === 'tr') s = turkishEndings(s);
    }
    return win ? s.replace(/Finder/g, 'Explorer') : s;
  }
  function english() {
    try { return !K.mod('VekraLang') || !VekraLang.get || VekraLang.get() === 'en'; } catch (e) { return true; }
  }

  // Ctrl counts as Command for every handler of the page: set before any other runs.
  if (page) {
    ['keydown', 'keyup', 'keypress'].forEach(function (name) {
      window.addEventListener(name, function (ev) {
        if (ev.ctrlKey && !ev.metaKey) { try { Object.defineProperty(ev, 'metaKey', { value: true, configurable: true }); } catch (e) { /* frozen event */ } }
      }, true);
    });
  }

  // The English wording pass, while the language is English.
  var ATTRS = ['placeholder', 'title', 'aria-label'];
  var SKIP = { SCRIPT: 1, STYLE: 1 };
  function walk(node) {
    if (!node) return;
    if (node.nodeType === 3) {
      var v = node.nodeValue, f = fix(v);
      if (f !== v) node.nodeValue = f;
      return;
    }
    if (node.nodeType !== 1 || SKIP[node.tagName]) return;
    ATTRS.forEach(function (a) {
      var v = node.getAttribute(a);
      if (v === null) return;
      var f = fix(v);
      if (f !== v) node.setAttribute(a, f);
    });
    for (var c = node.firstChild; c; c = c.nextSibling) walk(c);
  }
  var watcher = null;
  function start() {
    if (!english() || !document.body) return;
    walk(document.body);
    if (watcher || typeof MutationObserver === 'undefined') return;
    watcher = new MutationObserver(function (list) {
      if (!english()) return;
      list.forEach(function (m) {
        if (m.type === 'characterData') walk(m.target);
        else if (m.type === 'attributes') walk(m.target);
        else for (var i = 0; i < m.addedNodes.length; i++) walk(m.addedNodes[i]);
      });
    });
    watcher.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ATTRS });
  }
  if (page) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  }

  return { os: VekraOS, fix: fix, fixT: fixT, english: english, walk: walk };
})();
K.provide('VekraPlatform', VekraPlatform);
