'use strict';
// VekraInfo: the explanation table behind the "i" buttons, the floating
// tooltip that shows an entry, and the page-wide handlers of data-urlform and
// data-ourl.

var VekraInfo = (function () {
  var T = {};
  var extra = {};
  var next = 1;
  function add(text, title) {
    if (!text) return '';
    var key = 'x' + next++;
    extra[key] = { title: title || '', text: String(text) };
    return key;
  }
  function get(key) { return T[key] || extra[key] || null; }
  return { T: T, add: add, get: get };
})();
