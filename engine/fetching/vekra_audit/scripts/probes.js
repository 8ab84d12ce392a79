// One pass over the laid-out page: spacing, capitals, live regions, invalid
// fields, blocked paste, visual order, images, positive tab order, task
// controls (invisible, no pointer cursor, covered by an invisible element)
// and dialogs open on load. Returns an item map plus `tabbable`.
() => {
  var vk = window.__vk, out = {}, add = vk.add, name = vk.name, vis = vk.vis;
  var cs = function (el) { return getComputedStyle(el); };
  var text = function (el) { return (el.innerText || '').trim(); };

  // Paragraphs.
  document.querySelectorAll('p').forEach(function (p) {
    if (!vis(p) || text(p).length < 40) return;
    var s = cs(p);
    if (s.textAlign === 'justify') {
      add(out, 'AC-050', name(p) + ': justified text');
    } else if (s.lineHeight !== 'normal' && parseFloat(s.lineHeight) < 1.5 * parseFloat(s.fontSize) - 0.01) {
      add(out, 'AC-050', name(p) + ': line height ' + s.lineHeight + ' for ' + s.fontSize + ' text');
    }
    if (s.textTransform === 'uppercase') add(out, 'AC-054', name(p) + ': all capitals (text-transform: uppercase)');
    else if (s.fontStyle === 'italic') add(out, 'AC-054', name(p) + ': all italics');
  });

  // Assertive live regions.
  document.querySelectorAll('[aria-live="assertive" i]').forEach(function (el) {
    if (!el.firstElementChild || el.closest('[aria-hidden=true]')) return;
    var s = cs(el);
    if (s.display === 'none' || s.visibility === 'hidden') return;
    if ((el.getAttribute('aria-atomic') || '').toLowerCase() !== 'true')
      add(out, 'AC-052', name(el) + ': assertive live region without aria-atomic="true" ' +
        '(a status message read in part, WCAG 4.1.3; SIA-R54)');
  });

  // Invalid fields.
  document.querySelectorAll('[aria-invalid="true" i]').forEach(function (el) {
    var ids = ((el.getAttribute('aria-describedby') || '') + ' ' + (el.getAttribute('aria-errormessage') || ''))
      .split(/\s+/).filter(Boolean);
    for (var i = 0; i < ids.length; i++) {
      var t = document.getElementById(ids[i]);
      if (t && (t.innerText || t.textContent || '').trim()) return;
    }
    var label = el.closest('label');
    var around = label ? label.parentElement : el.parentElement;
    var near = around ? (around.innerText || '') : '';
    Array.prototype.forEach.call(el.labels || [], function (l) {
      var lt = (l.innerText || '').trim();
      if (lt) near = near.replace(lt, '');
    });
    if (typeof el.value === 'string' && el.value) near = near.replace(el.value, '');
    if (near.trim().length >= 3) return;
    add(out, 'AC-052', name(el) + ': marked invalid with no error text tied to it or written next to it');
  });

  // Paste.
  var NOPASTE = ['checkbox', 'radio', 'submit', 'button', 'reset', 'file', 'image', 'range', 'color'];
  document.querySelectorAll('input:not([type=hidden]):not([readonly]), textarea:not([readonly])').forEach(function (el) {
    if (el.tagName === 'INPUT' && NOPASTE.indexOf((el.getAttribute('type') || '').toLowerCase()) >= 0) return;
    var ev;
    try {
      ev = new ClipboardEvent('paste', {bubbles: true, cancelable: true, clipboardData: new DataTransfer()});
    } catch (e) {
      ev = new Event('paste', {bubbles: true, cancelable: true});
    }
    if (!el.dispatchEvent(ev)) add(out, 'AC-060', name(el) + ': pasting is blocked');
  });

  // Visual order.
  document.querySelectorAll('body *').forEach(function (el) {
    if (!el.firstElementChild || !vis(el)) return;
    var s = cs(el), d = s.display;
    var flex = d.indexOf('flex') >= 0, grid = d.indexOf('grid') >= 0;
    if (!flex && !grid) return;
    if (flex && /reverse$/.test(s.flexDirection) || grid && s.gridAutoFlow.indexOf('dense') >= 0) {
      if (text(el)) add(out, 'AC-068', name(el) + ': ' + (flex && /reverse$/.test(s.flexDirection) ?
        'flex-direction ' + s.flexDirection : 'grid-auto-flow dense') + ' shows children in another order than the HTML');
      return;
    }
    for (var i = 0; i < el.children.length; i++) {
      var c = el.children[i];
      if (text(c) && cs(c).order !== '0') {
        add(out, 'AC-068', name(c) + ': CSS order ' + cs(c).order + ' moves it away from its place in the HTML');
        break;
      }
    }
  });

  // Images.
  var dpr = window.devicePixelRatio || 1;
  var bucket = dpr >= 2 ? 2 : dpr >= 1.5 ? 1.5 : 1;
  document.querySelectorAll('img').forEach(function (img) {
    if (!img.complete || !img.naturalWidth || !vis(img)) return;
    var src = (img.currentSrc || img.src || '').toLowerCase();
    if (src.indexOf('.svg') >= 0 || src.indexOf('data:image/svg') === 0) return;
    var s = cs(img);
    if (s.objectFit !== 'fill' || s.imageRendering === 'pixelated') return;
    var w = img.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    var h = img.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom);
    if (w <= 5 || h <= 5) return;
    var nw = img.naturalWidth, nh = img.naturalHeight;
    var eh = w * nh / nw, ew = h * nw / nh;
    var shown = (img.currentSrc || img.src || '').slice(0, 160);
    var off = eh <= ew ? Math.abs(h - eh) >= 2 : Math.abs(w - ew) >= 2;
    if (off) add(out, 'IM-009', shown + ': shown at ' + w + 'x' + h + ', file is ' + nw + 'x' + nh);
    var f = w > 64 || h > 64 ? 0.75 : 1;
    if (nw < f * bucket * w || nh < f * bucket * h)
      add(out, 'IM-010', shown + ': file is ' + nw + 'x' + nh + ' for a ' + w + 'x' + h +
        ' display at device pixel ratio ' + bucket);
  });

  // Positive tab order.
  document.querySelectorAll('[tabindex]').forEach(function (el) {
    if (vis(el) && parseInt(el.getAttribute('tabindex'), 10) > 0)
      add(out, 'AC-065', name(el) + ': tabindex=' + el.getAttribute('tabindex') + ' puts it ahead of the page order');
  });

  // Task controls.
  var OWN = ['IMG', 'VIDEO', 'CANVAS', 'SVG', 'svg', 'IFRAME', 'INPUT', 'SELECT', 'TEXTAREA', 'BUTTON'];
  function ownText(el) {
    for (var n = el.firstChild; n; n = n.nextSibling) if (n.nodeType === 3 && n.data.trim()) return true;
    return false;
  }
  function ghost(el) {
    if (vk.clear(el)) return true;
    if (OWN.indexOf(el.tagName) >= 0) return false;
    var s = cs(el), bg = s.backgroundColor;
    return (bg === 'transparent' || /rgba\(.*,\s*0\)$/.test(bg)) && s.backgroundImage === 'none' && !ownText(el) &&
      parseFloat(s.borderTopWidth) === 0 && parseFloat(s.borderLeftWidth) === 0 && s.boxShadow === 'none';
  }
  var tested = 0;
  var controls = document.querySelectorAll(
    'a[href], button, input:not([type=hidden]), select, textarea, [role=button], [role=link]');
  for (var ci = 0; ci < controls.length && tested < 150; ci++) {
    var el = controls[ci];
    if (el.disabled || el.closest('[aria-hidden=true], [inert]')) continue;
    var s = cs(el);
    if (s.display === 'none' || s.visibility === 'hidden' || !el.getClientRects().length || vk.shut(el)) continue;
    var see = vk.clear(el), nopoint = s.pointerEvents === 'none';
    var r = el.getBoundingClientRect();
    if (el.matches('button, input[type=submit], input[type=button], [role=button]') && !(see && nopoint)) {
      if (r.width * r.height <= 8 || s.opacity === '0') {
        add(out, 'TE-047', name(el) + ': not visible (' + Math.round(r.width) + 'x' + Math.round(r.height) +
          ' px, opacity ' + s.opacity + ')');
      } else if (s.cursor !== 'pointer') {
        add(out, 'TE-047~', name(el) + ': cursor is ' + s.cursor + ', not pointer');
      }
    }
    if (r.width < 2 || r.height < 2 || see || nopoint) continue;
    tested++;
    var y = window.scrollY + r.top + r.height / 2 - window.innerHeight / 2;
    window.scrollTo(window.scrollX, Math.max(0, y));
    r = el.getBoundingClientRect();
    var x = r.left + r.width / 2, yy = r.top + r.height / 2;
    if (x < 0 || yy < 0 || x >= window.innerWidth || yy >= window.innerHeight) continue;
    var top = document.elementFromPoint(x, yy);
    if (!top || top === el || el.contains(top)) continue;
    var lab = top.closest('label');
    if (lab && (lab.control === el || lab.contains(el))) continue;
    if (top.shadowRoot && top.shadowRoot.contains(el)) continue;
    if (ghost(top)) add(out, 'TE-049', name(el) + ' is covered by an invisible ' + name(top));
  }
  window.scrollTo(0, 0);

  // Dialogs open on load.
  document.querySelectorAll('dialog:modal, [role=dialog][aria-modal=true], [role=alertdialog][aria-modal=true]')
    .forEach(function (d) {
      if (vis(d) && !d.contains(document.activeElement))
        add(out, 'AC-057', name(d) + ': open on load, but the focus is outside it');
    });

  out.tabbable = vk.tabbable().length;
  return out;
}
