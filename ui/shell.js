'use strict';
// VekraShell and VekraIcons: the current section, the sidebar with its
// counts and crawls, the back stack, the breadcrumbs, and the dispatch that
// hands the content area to the screen of the current section on every
// redraw.

var VekraIcons = {};
var VekraShell = (function () {
  return {};
})();
