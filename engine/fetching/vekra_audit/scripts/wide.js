// Sideways scrolling at a narrow window of w CSS pixels: null, or the
// scroll width, the element that sticks out furthest and whether the page
// hides its sideways overflow.
(w) => {
  var vk = window.__vk, de = document.documentElement, body = document.body;
  var y = window.scrollY;
  de.scrollLeft = 0;
  if (body) body.scrollLeft = 0;
  window.scrollTo(0, y);
  var width = de.scrollWidth;
  if (width <= w + 1 || !body) return null;
  var hides = function (el) { var o = getComputedStyle(el).overflowX; return o === 'hidden' || o === 'clip'; };
  var locked = hides(de) || hides(body);
  // Media (images too) and the boxes that scroll on their own are left
  // out, and so is an element with no text that sticks out only by the
  // media it holds (a link around a wide image).
  var MEDIA = 'img, picture, svg, canvas, video, audio, iframe, object, embed, [role=img]';
  var EXEMPT = 'table, pre, code, map, [role=grid], [role=application], ' + MEDIA;
  function mediaOnly(el) { return !(el.innerText || '').trim() && !!el.querySelector(MEDIA); }
  function clippedInside(el) {
    for (var e = el.parentElement; e && e !== body && e !== de; e = e.parentElement) {
      if (hides(e) && e.getBoundingClientRect().right <= w + 1) return true;
    }
    return false;
  }
  var edge = w + 1, worst = null, byText = false;
  var all = body.querySelectorAll('*');
  for (var i = 0; i < all.length; i++) {
    var el = all[i], r = el.getBoundingClientRect();
    if (!(r.right > edge) || !(r.width > 0)) continue;
    if (getComputedStyle(el).position === 'fixed' || el.closest(EXEMPT) || !vk.vis(el) || clippedInside(el) || mediaOnly(el)) continue;
    if (locked && (r.left >= w || !(el.innerText || '').trim())) continue;
    edge = r.right;
    worst = el;
  }
  if (!worst) {
    var walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
    var range = document.createRange();
    var SKIP = ['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE'];
    for (var k = 0, n; k < 20000 && (n = walker.nextNode()); k++) {
      var p = n.parentElement;
      if (!n.data.trim() || !p || SKIP.indexOf(p.tagName) >= 0 || p.closest(EXEMPT) || getComputedStyle(p).position === 'fixed' || !vk.vis(p) ||
          clippedInside(p)) continue;
      range.selectNodeContents(n);
      var tr = range.getBoundingClientRect();
      if (!(tr.right > edge) || locked && tr.left >= w) continue;
      edge = tr.right;
      worst = p;
      byText = true;
    }
  }
  if (!worst) return null;
  return {width: width, culprit: vk.name(worst) + (byText ? ' (its text runs out of its box)' : ''), locked: locked};
}
