'use strict';
// The full-width area `studio`: the Overview of a finished crawl, the crawl
// status banner every crawl-data screen shows, the screen of a blocked crawl,
// the page-group functions other screens reuse, and the live screen of a
// running crawl. The view model (VIEWLIST, App.view) switches between this
// area and the grid.

// ==== views and the full-width area ========================================
var VIEWLIST = [['overview', 'Overview'], ['technical', 'Technical'], ['dashboard', 'Dashboard']];
(function () {
  var v = null;
  try { v = window.localStorage.getItem('vekra-view'); } catch (e) { v = null; }
  App.view = VIEWLIST.some(function (x) { return x[0] === v; }) ? v : 'overview';
})();

function setView(view) {
  App.view = view;
  try { window.localStorage.setItem('vekra-view', view); } catch (e) { /* this page only */ }
  if (view === 'overview' && typeof VekraShell !== 'undefined' && VekraShell && VekraShell.go) VekraShell.go('overview');
  else drawAll();
}

// Whether the grid view is current; shows the tab bar and work area for it,
// else hides them and draws the full-width area.
function drawViews() {
  var tech = App.view === 'technical';
  var studio = $('studio'), work = document.querySelector('.work'), tabs = $('tabs');
  if (studio) studio.hidden = tech;
  if (work) work.hidden = !tech;
  if (tabs) tabs.hidden = !tech;
  if (!tech) drawStudio();
  return tech;
}

function drawStudio() {
  var s = $('studio');
  if (!s) return;
  s.textContent = '';
}

// ==== crawl status banner and its actions ==================================

// ==== blocked crawl screen =================================================

// ==== Overview =============================================================

// ==== page groups and the figure band ======================================

// ==== live crawl screen ====================================================
// The screen of a crawl running in this window is drawn in this block.
