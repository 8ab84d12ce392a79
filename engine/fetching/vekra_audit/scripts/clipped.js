// Text cut off by its box (the page is evaluated at half its window).
() => {
  var vk = window.__vk, out = {};
  document.querySelectorAll('body *').forEach(function (el) {
    var s = getComputedStyle(el);
    var cut = function (o) { return o === 'hidden' || o === 'clip'; };
    var ell = s.textOverflow === 'ellipsis';
    if (!cut(s.overflowX) && !cut(s.overflowY) && !ell) return;
    if (!vk.vis(el) || !(el.innerText || '').trim() || el.clientWidth <= 2 || el.clientHeight <= 2) return;
    var side = (cut(s.overflowX) || ell) && el.scrollWidth > el.clientWidth + 2;
    var down = cut(s.overflowY) && el.scrollHeight > el.clientHeight + 2;
    if (side || down)
      vk.add(out, 'AC-067', vk.name(el) + ': text cut off at 200% zoom (' + el.scrollWidth + 'x' + el.scrollHeight +
        ' in a ' + el.clientWidth + 'x' + el.clientHeight + ' box)');
  });
  return out;
}
