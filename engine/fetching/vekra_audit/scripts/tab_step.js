// What has the focus after a Tab press; running focus animations are let
// finish first (at most 700 ms).
async () => {
  var vk = window.__vk, el = document.activeElement;
  if (!el || el === document.body || el === document.documentElement) return {i: -1};
  try {
    var anims = (document.getAnimations ? document.getAnimations() : []).filter(function (a) {
      var t = a.effect && a.effect.target;
      if (!t || !(t.contains(el) || el.contains(t))) return false;
      var end = a.effect.getComputedTiming().endTime;
      return isFinite(end);
    });
    if (anims.length) {
      await Promise.race([
        Promise.all(anims.map(function (a) { return a.finished.catch(function () {}); })),
        new Promise(function (ok) { setTimeout(ok, 700); })
      ]);
    }
  } catch (e) {}
  var r = el.getBoundingClientRect(), s = getComputedStyle(el);
  var off = r.width === 0 || r.height === 0 || r.bottom < 0 || r.right < 0 || r.top > window.innerHeight ||
    r.left > window.innerWidth;
  var custom = false;
  if (el.tagName === 'INPUT' && ['checkbox', 'radio', 'file'].indexOf((el.type || '').toLowerCase()) >= 0) {
    custom = Array.prototype.some.call(el.labels || [], function (l) { return vk.vis(l); }) ||
      vk.vis(el.nextElementSibling);
  }
  var hidden = off || s.visibility === 'hidden' || (s.opacity === '0' && !custom) || !!el.closest('[aria-hidden=true]');
  return {
    i: typeof el.__vkI === 'number' ? el.__vkI : -2,
    sig: vk.sig(el),
    name: vk.name(el),
    hidden: hidden,
    dlg: !!el.closest('dialog:modal, [role=dialog][aria-modal=true], [role=alertdialog]'),
    btn: el.matches('button, [role=button], input[type=button], input[type=submit], input[type=reset]')
  };
}
