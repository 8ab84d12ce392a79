// Text below 12 px, each parent element judged once.
() => {
  var vk = window.__vk, out = {}, seen = new Set();
  if (!document.body) return out;
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (var n; (n = walker.nextNode());) {
    var p = n.parentElement;
    if (n.data.trim().length < 3 || !p || seen.has(p) || ['SCRIPT', 'STYLE', 'NOSCRIPT'].indexOf(p.tagName) >= 0 ||
        !vk.vis(p)) continue;
    seen.add(p);
    var size = parseFloat(getComputedStyle(p).fontSize);
    if (size < 12) vk.add(out, 'MO-001', vk.name(p) + ': ' + size + ' px text');
  }
  return out;
}
