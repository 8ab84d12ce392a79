// The browser module: Chromium driven over the DevTools protocol through
// --remote-debugging-pipe, with no debugging port. Browser starts and ends
// the program (find_browser, launch_args), Connection carries commands,
// replies and events, Tab is one page with its navigation answers, rendered
// DOM and blocked requests.
//
// Thread-safety: see each header.
#pragma once

#include "vekra_browser/browser.h"
#include "vekra_browser/devtools.h"
#include "vekra_browser/tab.h"
