// The modal dialog opened since mark_open, and where the focus is.
() => {
  var vk = window.__vk, a = document.activeElement;
  var all = document.querySelectorAll('dialog:modal, [role=dialog][aria-modal=true], [role=alertdialog]');
  var d = null;
  for (var i = 0; i < all.length; i++) {
    if (vk.vis(all[i]) && !all[i].hasAttribute('data-vekra-was-open')) { d = all[i]; break; }
  }
  return {
    open: !!d,
    name: d ? vk.name(d) : '',
    inside: !!(d && a && d.contains(a)),
    body: !a || a === document.body
  };
}
