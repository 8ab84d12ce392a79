'use strict';
// The faults of the window as it stands: a box outside the window, a control under another box, a
// text cut without an ellipsis or without its whole in the tooltip. Parts of the page under a modal
// are inert and left out; the closed narrow-window sidebar lies out of the window by design.
function faults() {
  const out = [];
  const W = innerWidth, H = innerHeight;
  const name = (e) => (e.id ? '#' + e.id : e.tagName.toLowerCase() + (typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\s+/).join('.') : '')) + ' "' + (e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 40) + '"';
  const drawer = innerWidth <= 1024 && !document.documentElement.classList.contains('side-open');
  const skip = (e) => e.closest('[hidden], script, style, svg, #swpop, #palette, #kinfo, .rsz, #skip, #toast') || (drawer && e.closest('aside.side'));
  const shows = (e) => { const c = getComputedStyle(e); return c.display !== 'none' && c.visibility !== 'hidden' && e.getClientRects().length > 0; };
  function clip(e) {
    const r = e.getBoundingClientRect(); let L = r.left, R = r.right, T = r.top, B = r.bottom;
    for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
      const c = getComputedStyle(p);
      if (c.overflowX !== 'visible') { const q = p.getBoundingClientRect(); L = Math.max(L, q.left); R = Math.min(R, q.right); }
      if (c.overflowY !== 'visible') { const q = p.getBoundingClientRect(); T = Math.max(T, q.top); B = Math.min(B, q.bottom); }
      if (c.position === 'fixed') break;
    }
    return { L, R, T, B };
  }
  // Behind a modal, or under the property switcher, the sidebar keeps no scroll bar: the shell's
  // web view paints a scroll container's bar above every layer, whenever its list is taller than
  // the window.
  const side = document.querySelector('aside.side'), pop = document.getElementById('swpop');
  if (side && (side.closest('[inert]') || (pop && !pop.hidden))) {
    const sc = getComputedStyle(side);
    const bar = side.offsetWidth - side.clientWidth - parseFloat(sc.borderLeftWidth) - parseFloat(sc.borderRightWidth);
    if (bar > 0.5 || /auto|scroll/.test(sc.overflowY)) out.push('a scroll bar on the sidebar behind a layer: ' + sc.overflowY + ', ' + Math.round(bar) + ' px');
  }
  for (const e of document.querySelectorAll('body *')) {
    if (skip(e) || !shows(e)) continue;
    const c = clip(e);
    if (c.R - c.L < 1 || c.B - c.T < 1) continue;
    if (c.R > W + 0.5 || c.L < -0.5 || c.B > H + 0.5 || c.T < -0.5) out.push('outside the window: ' + name(e) + ` ${Math.round(c.L)},${Math.round(c.T)}..${Math.round(c.R)},${Math.round(c.B)}`);
    const cs = getComputedStyle(e);
    const text = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    // The whole text is in the tooltip, as a sentence may write it (a language that lower-cases a name inside a sentence).
    const inTip = (t) => t.toLocaleLowerCase().includes(e.textContent.replace(/\s+/g, ' ').trim().replace(/^[^\p{L}\p{N}]+/u, '').toLocaleLowerCase());
    // Cut by a fraction of a pixel too: the words' own width against the box's, not the rounded scroll width.
    const words = () => { const rg = document.createRange(); rg.selectNodeContents(e); return rg.getBoundingClientRect().width; };
    const room = () => e.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    if (text && e.clientWidth > 0 && (e.scrollWidth > e.clientWidth + 1 || words() > room() + 0.5) && (cs.overflowX === 'hidden' || cs.overflowX === 'clip')) {
      if (cs.textOverflow !== 'ellipsis') out.push('cut without an ellipsis: ' + name(e));
      else {
        e.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
        const t = (e.closest('[title]') || e).getAttribute('title') || '';
        if (!inTip(t)) out.push('cut without its whole text in the tooltip: ' + name(e) + ' title "' + t + '"');
      }
    }
    // A text that the box it sits in cuts, its own box as wide as its words: the box's edge hides the rest.
    if (text) {
      const r = e.getBoundingClientRect();
      let R = Infinity;
      for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
        const pc = getComputedStyle(p);
        if (pc.overflowX === 'auto' || pc.overflowX === 'scroll' || pc.position === 'fixed') break;
        if (pc.overflowX === 'hidden' || pc.overflowX === 'clip') R = Math.min(R, p.getBoundingClientRect().left + p.clientLeft + p.clientWidth);
      }
      if (r.right > R + 1) {
        const t = (e.closest('[title]') || e).getAttribute('title') || '';
        if (!inTip(t)) out.push('cut by the box it sits in, without its whole text in the tooltip: ' + name(e) + ' title "' + t + '"');
      }
    }
    if (e.matches('button, input, select, textarea, a[href], .kinfo') && !e.closest('[inert]')) {
      const x = (Math.max(c.L, 0) + Math.min(c.R, W)) / 2, y = (Math.max(c.T, 0) + Math.min(c.B, H)) / 2;
      // Only controls wholly in view: one at the edge of its scroll box is partly scrolled away.
      const r = e.getBoundingClientRect();
      if (r.left < c.L - 0.5 || r.right > c.R + 0.5 || r.top < c.T - 0.5 || r.bottom > c.B + 0.5) continue;
      const hit = document.elementFromPoint(x, y);
      if (hit && hit !== e && !e.contains(hit) && !hit.contains(e) && !(e.labels && [...e.labels].some((l) => l.contains(hit)))) out.push('under another box: ' + name(e) + ' under ' + name(hit));
    }
  }
  return [...new Set(out)];
}

// The labels of the toolbar, the sidebar and the tags whose words do not fit their box (scrollWidth
// beyond clientWidth), each named by its place in the page so that two languages compare. The
// narrow window's closed sidebar and the layers above the page are left out.
function cutLabels() {
  const out = [];
  const drawer = innerWidth <= 1024 && !document.documentElement.classList.contains('side-open');
  const place = (e) => {
    const parts = [];
    for (let p = e; p && p !== document.body; p = p.parentElement) {
      if (p.id) { parts.unshift('#' + p.id); break; }
      const same = p.parentElement ? [...p.parentElement.children].filter((x) => x.tagName === p.tagName) : [p];
      parts.unshift(p.tagName.toLowerCase() + (same.length > 1 ? ':nth-of-type(' + (same.indexOf(p) + 1) + ')' : ''));
    }
    return parts.join(' > ');
  };
  for (const e of document.querySelectorAll('header.toolbar *, aside.side *, .ktag')) {
    if (e.closest('[hidden], svg, #palette, #swpop, #kmenu, .modal, [inert]') || (drawer && e.closest('aside.side'))) continue;
    const c = getComputedStyle(e);
    if (c.display === 'none' || c.visibility === 'hidden' || !e.getClientRects().length) continue;
    if (![...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
    if (e.scrollWidth > e.clientWidth) out.push({ place: place(e), text: e.textContent.replace(/\s+/g, ' ').trim() });
  }
  return out;
}

module.exports = { faults, cutLabels };
