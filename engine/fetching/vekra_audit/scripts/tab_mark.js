// Takes the focus away and marks every tabbable element with its index,
// keeping its unfocused focus signature and its name; returns their number.
() => {
  var vk = window.__vk;
  if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
  var els = vk.tabbable();
  window.__vkSig = [];
  window.__vkNames = [];
  els.forEach(function (el, i) {
    el.__vkI = i;
    window.__vkSig.push(vk.sig(el));
    window.__vkNames.push(vk.name(el));
  });
  return els.length;
}
