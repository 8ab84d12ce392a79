// The page-side helper object window.__vk, made once per document.
() => {
  if (window.__vk) return;
  var CAP = 10;
  function vis(el) {
    if (!el || typeof el.getBoundingClientRect !== 'function') return false;
    var s = getComputedStyle(el);
    var op = s.opacity === '' ? 1 : parseFloat(s.opacity);
    var r = el.getBoundingClientRect();
    return s.visibility !== 'hidden' && s.display !== 'none' && op > 0 && r.width > 0 && r.height > 0;
  }
  function name(el) {
    var n = el.tagName.toLowerCase();
    if (el.id) {
      n += '#' + el.id;
    } else {
      var c = el.getAttribute('class');
      if (typeof el.className === 'string' && c && c.trim()) n += '.' + c.trim().split(/\s+/).slice(0, 2).join('.');
    }
    var t = '';
    var cands = [el.getAttribute('aria-label'), el.innerText, el.value, el.getAttribute('alt')];
    for (var i = 0; i < cands.length; i++) {
      if (typeof cands[i] === 'string' && cands[i] !== '') { t = cands[i]; break; }
    }
    t = t.trim().replace(/\s+/g, ' ').slice(0, 60);
    return t ? n + ' "' + t + '"' : n;
  }
  function add(o, k, v) {
    var l = o[k] || (o[k] = {n: 0, items: []});
    l.n += 1;
    if (l.items.length < CAP) l.items.push(v);
  }
  var SEL = 'a[href], area[href], button, input:not([type=hidden]), select, textarea, iframe, summary, ' +
    '[tabindex], [contenteditable=""], [contenteditable=true]';
  function tabbable() {
    return Array.prototype.filter.call(document.querySelectorAll(SEL), function (el) {
      return !el.disabled && el.tabIndex >= 0 && !el.closest('[inert]') && el.getClientRects().length > 0 &&
        getComputedStyle(el).visibility !== 'hidden';
    });
  }
  function look(el, pseudo) {
    var s = getComputedStyle(el, pseudo || null);
    var outline = s.outlineStyle === 'none' ? 'none' :
      [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset].join(' ');
    return [s.content, outline, s.boxShadow, s.borderColor, s.borderWidth, s.backgroundColor, s.backgroundImage,
      s.color, [s.textDecorationLine, s.textDecorationColor, s.textDecorationThickness].join(' '), s.transform,
      s.filter, s.opacity, s.width, s.height].join('|');
  }
  function three(el) { return [look(el), look(el, '::before'), look(el, '::after')].join('#'); }
  function sig(el) {
    var parts = [three(el), el.offsetLeft + ',' + el.offsetTop];
    var p = el.parentElement;
    for (var i = 0; i < 3 && p && p !== document.body && p !== document.documentElement; i++) {
      parts.push(look(p));
      p = p.parentElement;
    }
    if (el.nextElementSibling) parts.push(three(el.nextElementSibling));
    return parts.join('#');
  }
  function clear(el) {
    for (var e = el; e && e.nodeType === 1; e = e.parentElement) {
      if (getComputedStyle(e).opacity === '0') return true;
    }
    return false;
  }
  function shut(el) {
    for (var d = el.closest('details'); d; d = d.parentElement && d.parentElement.closest('details')) {
      if (d.open) continue;
      var sum = null;
      for (var i = 0; i < d.children.length; i++) {
        if (d.children[i].tagName === 'SUMMARY') { sum = d.children[i]; break; }
      }
      if (!sum || !sum.contains(el)) return true;
    }
    if (typeof el.checkVisibility === 'function' && !el.checkVisibility()) return true;
    return false;
  }
  function list() { return {n: 0, items: []}; }
  window.__vk = {vis: vis, name: name, add: add, tabbable: tabbable, sig: sig, clear: clear, shut: shut, list: list};
}
