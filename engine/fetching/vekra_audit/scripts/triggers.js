// Up to three elements that open a dialog, each marked with its index in
// data-vekra-trigger; returns their names.
() => {
  var vk = window.__vk, names = [];
  var SURE = '[aria-haspopup=dialog], [data-bs-toggle=modal], [data-toggle=modal]';
  var all = document.querySelectorAll(SURE + ', button[aria-controls], [role=button][aria-controls]');
  for (var i = 0; i < all.length && names.length < 3; i++) {
    var el = all[i];
    if (el.matches('a[href]:not([href^="#"])')) continue;
    if (!el.matches(SURE)) {
      var t = document.getElementById(el.getAttribute('aria-controls') || '');
      if (!t || !t.matches('dialog, [role=dialog], [role=alertdialog]')) continue;
    }
    if (!vk.vis(el)) continue;
    el.setAttribute('data-vekra-trigger', String(names.length));
    names.push(vk.name(el));
  }
  return names;
}
