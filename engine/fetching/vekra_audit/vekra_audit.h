// The page audit: what runs inside a rendered page and turns its layout
// into findings, and the small engine-side pieces around it.
//
//   COMMON ... DIALOG_STATE   the in-page scripts (scripts/*.js, built in):
//                             function expressions evaluated in the page
//   axe_source                the accessibility engine's script (axe-core),
//                             only when it matches its recorded SHA-256
//   _add, _dedupe             capped item lists {n, items}
//   dumps                     the compact JSON form stored beside the page
//   audit_page                the whole audit of one loaded page: the
//                             engine, the probes, a Tab walk, dialogs
//                             opened through their triggers, a 320 px
//                             window, phone-sized text and 200 % zoom
//
// Thread-safety: the functions keep no state; audit_page runs on the loop
// that drives the page and owns that page while it runs.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/loop.h"
#include "core/task.h"
#include "vekra_browser/vekra_browser.h"

namespace vekra_audit {

using core::Json;

inline constexpr int CAP = 10;       // texts kept under one key
inline constexpr double FRAME_S = 5;  // putting the engine's script into one frame

// The only rules of the accessibility engine that are run, in this order.
inline constexpr std::array<std::string_view, 16> AXE_RULES = {
    "color-contrast",
    "color-contrast-enhanced",
    "frame-focusable-content",
    "css-orientation-lock",
    "link-in-text-block",
    "p-as-heading",
    "scrollable-region-focusable",
    "region",
    "target-size",
    "aria-hidden-focus",
    "landmark-unique",
    "landmark-no-duplicate-banner",
    "landmark-no-duplicate-contentinfo",
    "landmark-no-duplicate-main",
    "landmark-one-main",
    "page-has-heading-one"};

// The in-page scripts. COMMON comes first in every document (it makes
// window.__vk, which all others but AXE_RUN use).
extern const std::string_view COMMON;
extern const std::string_view PROBES;      // -> item map + "tabbable"
extern const std::string_view WIDE;        // (w) -> null | {width, culprit, locked}
extern const std::string_view SMALL_TEXT;  // -> item map (MO-001)
extern const std::string_view CLIPPED;     // -> item map (AC-067)
extern const std::string_view AXE_RUN;     // (rules) -> [{id, n, items}]
extern const std::string_view TAB_MARK;    // -> number of tabbable elements
extern const std::string_view TAB_STEP;    // -> {i, sig, name, hidden, dlg, btn} | {i}
extern const std::string_view TRIGGERS;    // -> up to 3 trigger names
extern const std::string_view MARK_OPEN;   // marks the dialogs open now
extern const std::string_view DIALOG_STATE;  // -> {open, name, inside, body}

// The engine's tools folder: beside the installed program's share folder,
// else in the source tree.
std::filesystem::path tools_dir();
// The accessibility engine's script under `tools`
// (node_modules/axe-core/axe.min.js).
std::filesystem::path axe_path(const std::filesystem::path& tools);
// The script's text; none when it is missing, unreadable, or differs from
// the SHA-256 recorded in `tools`/axe.min.js.sha256 (an altered or stray
// copy counts as not installed).
std::optional<std::string> axe_source(const std::filesystem::path& tools);
std::optional<std::string> axe_source();

// Adds `v` under `k` of the item map `out`: n always grows, the text is kept
// while fewer than CAP are.
void _add(Json& out, const std::string& k, const std::string& v);
// The item list without repeated texts (first places kept); n is the new
// number of texts when nothing had been dropped at the cap, else the old n.
// Null or an empty object comes back as it is.
Json _dedupe(const Json& o);
// Compact JSON: no blanks after "," and ":", keys in insertion order,
// non-ASCII as lower-case \u escapes.
std::string dumps(const Json& a);

// The audit of one loaded, settled page whose viewport is `size`; never
// fails but by cancellation (a failed step ends the run and sets "error").
core::Task<Json> audit_page(core::Loop& loop, vekra_browser::driver::Page& page,
                            const std::optional<std::string>& axe_src, std::pair<int, int> size = {1366, 900});

}  // namespace vekra_audit
