// Marks the dialogs that are visible now, so that a later look passes them over.
() => {
  var vk = window.__vk;
  document.querySelectorAll('dialog[open], [role=dialog], [role=alertdialog]').forEach(function (d) {
    if (vk.vis(d)) d.setAttribute('data-vekra-was-open', '');
  });
}
