// The in-page scripts of rendering: function expressions (or, for the init
// script, a statement list) evaluated through the driver.
#include "vekra_render/renderer.h"

namespace vekra_render {

// Watches a page from the inside: records its permission requests and the times of its document
// changes, waits for it to go quiet, and reads the timings back. The first script must run before
// the page's own code, or calls made earlier bypass its wrappers. It leaves its records on window,
// where the measuring script reads the mutation times; the settling script uses an observer of its
// own.
const std::string_view ASK_SCRIPT = R"JS(
(() => {
  var ask = [];
  try { window.__vekraAsk = ask; } catch (e) {}
  try {
    var g = navigator.geolocation;
    if (g) {
      ['getCurrentPosition', 'watchPosition'].forEach(function (name) {
        var orig = g[name];
        g[name] = function () { ask.push('geolocation'); return orig.apply(g, arguments); };
      });
    }
  } catch (e) {}
  try {
    if (window.Notification) {
      var rp = Notification.requestPermission;
      Notification.requestPermission = function () {
        ask.push('notifications');
        return rp.apply(Notification, arguments);
      };
    }
  } catch (e) {}
  try { performance.setResourceTimingBufferSize(3000); } catch (e) {}
  try {
    window.__vekraLast = 0;
    window.__vekraMut = [];
    // The document node itself: it exists before the document element.
    new MutationObserver(function () {
      var t = performance.now();
      window.__vekraLast = t;
      var m = window.__vekraMut;
      if (m.length < 5000 && (m.length === 0 || t - m[m.length - 1] > 5)) m.push(t);
    }).observe(document, {childList: true, subtree: true, attributes: true, characterData: true});
  } catch (e) {}
})();
)JS";

// Resolves with the elapsed milliseconds after 500 ms without a mutation, or at maxMs. Checks come
// every 100 ms, so a last change at 120 ms resolves at about 700: at 600 only 480 ms were quiet.
const std::string_view SETTLE_SCRIPT = R"JS(
(maxMs) => new Promise((resolve) => {
  const start = performance.now();
  let last = start;
  const obs = new MutationObserver(() => { last = performance.now(); });
  obs.observe(document.documentElement || document,
              {childList: true, subtree: true, attributes: true, characterData: true});
  const timer = setInterval(() => {
    const now = performance.now();
    if (now - last >= 500 || now - start >= maxMs) {
      clearInterval(timer);
      obs.disconnect();
      resolve(Math.round(now - start));
    }
  }, 100);
})
)JS";

// A list that reached the 5000 cap is returned as null, since later times were not kept; last
// still holds the latest one.
const std::string_view MEASURE_SCRIPT = R"JS(
() => {
  const nav = performance.getEntriesByType('navigation')[0];
  const m = window.__vekraMut || [];
  return {
    load: nav ? nav.loadEventEnd : 0,
    muts: m.length < 5000 ? m : null,
    last: window.__vekraLast || 0,
    res: performance.getEntriesByType('resource').map((e) => [e.startTime, e.responseEnd]),
  };
}
)JS";

}  // namespace vekra_render
