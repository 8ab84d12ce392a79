'use strict';
// VekraGrid: the control layer of every crawl-data grid: the bar, the filter
// pop-up with presets, conditions and saved views, the column chooser and
// fitted widths, sorting, the pager, multi-select, the row menu, arrow keys,
// copy and CSV export.

var VekraGrid = (function () {
  return {};
})();
