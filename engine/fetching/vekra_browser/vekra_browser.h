// The browser module: Chromium driven over the DevTools protocol through
// --remote-debugging-pipe, with no debugging port. Browser starts and ends
// the program (find_browser, launch_args), Connection carries commands,
// replies and events, Tab is one page with its navigation answers, rendered
// DOM and blocked requests (blocking calls), and driver:: has pages driven
// from the event loop (routes, events, frames), for the renderer.
//
// Thread-safety: see each header.
#pragma once

#include "vekra_browser/browser.h"
#include "vekra_browser/devtools.h"
#include "vekra_browser/driver.h"
#include "vekra_browser/tab.h"
