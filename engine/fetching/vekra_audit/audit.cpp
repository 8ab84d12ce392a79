// The engine side of the page audit: the capped item lists, the stored JSON
// form, the accessibility engine's script, and the audit run itself.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "core/digest.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/sync.h"
#include "core/text.h"
#include "vekra_audit/vekra_audit.h"

namespace vekra_audit {

namespace drv = vekra_browser::driver;
using core::Task;

// Prefers the tools installed beside the running binary, recognised by the checksum file, and
// falls back to the directory set at build time. Errors from the file system count as not
// installed.
std::filesystem::path tools_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto installed = exe.parent_path() / ".." / "share" / "vekra" / "tools";
    if (std::filesystem::exists(installed / "axe.min.js.sha256", ec)) return installed.lexically_normal();
  }
  return std::filesystem::path(VEKRA_SOURCE_TOOLS_DIR);
}

std::filesystem::path axe_path(const std::filesystem::path& tools) {
  return tools / "node_modules" / "axe-core" / "axe.min.js";
}

// Returns the script only when its SHA-256 equals the recorded one; a missing file, a missing
// record or a mismatch all give nullopt, which audit_page turns into a null "axe".
std::optional<std::string> axe_source(const std::filesystem::path& tools) {
  auto text = core::fs::try_read(axe_path(tools));
  auto record = core::fs::try_read(tools / "axe.min.js.sha256");
  if (!text || !record) return std::nullopt;
  // The record is one sha256sum line: the digest, blanks, the file name.
  std::string want = record->substr(0, record->find_first_of(" \t\r\n"));
  if (want != core::digest::sha256_hex(*text)) return std::nullopt;
  return text;
}

std::optional<std::string> axe_source() { return axe_source(tools_dir()); }

// The count n goes on rising after the list has reached CAP, so n can exceed the number of stored
// items.
void _add(Json& out, const std::string& k, const std::string& v) {
  if (!out.contains(k)) out[k] = Json{{"n", 0}, {"items", Json::array()}};
  Json& l = out[k];
  l["n"] = l["n"].get<long long>() + 1;
  if (l["items"].size() < static_cast<size_t>(CAP)) l["items"].push_back(v);
}

// Removes repeated items, keeping the first of each. If n equals the old list length, nothing had
// been capped and n drops to the distinct count: a, a, b with n 3 becomes n 2. A capped list keeps
// its n, because the repeats among the items that were not stored are unknown.
Json _dedupe(const Json& o) {
  if (o.is_null() || (o.is_object() && o.empty())) return o;
  Json items = Json::array();
  std::set<std::string> seen;
  const Json& old = o.contains("items") ? o["items"] : Json::array();
  for (const auto& t : old) {
    std::string s = t.is_string() ? t.get<std::string>() : core::json::dumps_compact(t);
    if (seen.insert(s).second) items.push_back(t);
  }
  long long n = o.value("n", 0LL);
  Json r = {{"n", n == static_cast<long long>(old.size()) ? static_cast<long long>(items.size()) : n},
            {"items", items}};
  return r;
}

std::string dumps(const Json& a) { return core::json::dumps_compact(a); }

namespace {

// Fractions are cut off, not rounded: 320.7 gives "320". Values that are neither number nor string
// give an empty text.
std::string num(const Json& v) {
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number()) return std::to_string(static_cast<long long>(v.get<double>()));
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::string str(const Json& o, const char* k) {
  return o.is_object() && o.contains(k) && o[k].is_string() ? o[k].get<std::string>() : std::string();
}

bool flag(const Json& o, const char* k) { return o.is_object() && o.contains(k) && o[k].is_boolean() && o[k].get<bool>(); }

// A key already in doc is overwritten; a result that is not an object adds nothing.
void copy_keys(Json& doc, const Json& from) {
  if (!from.is_object()) return;
  for (auto it = from.begin(); it != from.end(); ++it) doc[it.key()] = it.value();
}

// Puts the engine's script into the global scope of a document; an
// indirect eval runs it as the page's own top-level code.
constexpr std::string_view INJECT = "(src) => { (0, eval)(src); }";

// 3. The accessibility engine.
Task<void> engine(core::Loop& loop, drv::Page& page, Json& doc, const std::string& src) {
  const Json arg = src;
  co_await page.evaluate(std::string(INJECT), arg);
  const std::string top = page.main_frame();
  for (const auto& f : page.frames()) {
    if (f.id == top || f.url.empty()) continue;
    // A coroutine lambda reads its captures through the closure object, so put must stay a named
    // local that outlives the awaited task.
    auto put = [&page, &f, &arg]() -> Task<void> { co_await page.evaluate_in(f.id, std::string(INJECT), arg); };
    try {
      // Made anew for each frame, so one stuck frame costs at most its own FRAME_S and takes no
      // time from the next.
      core::Deadline dl(loop, FRAME_S);
      co_await dl.run(put());
    } catch (const std::exception&) {
      // a frame that will not take the engine is passed over
    }
  }
  Json rules = Json::array();
  for (auto r : AXE_RULES) rules.push_back(std::string(r));
  Json found = co_await page.evaluate(std::string(AXE_RUN), rules);
  Json axe = Json::object();
  // Findings are keyed by rule id, so a run that finds nothing leaves an empty object, as distinct
  // from the null of an engine that was not run.
  if (found.is_array())
    for (const auto& v : found)
      axe[str(v, "id")] = Json{{"n", v.value("n", 0LL)}, {"items", v.contains("items") ? v["items"] : Json::array()}};
  doc["axe"] = axe;
  doc["axe_version"] = co_await page.evaluate("axe.version");
  doc["axe_rules"] = rules;
}

// 5. The keyboard walk.
Task<void> keyboard(drv::Page& page, Json& doc) {
  Json nj = co_await page.evaluate(std::string(TAB_MARK));
  const long long n = nj.is_number() ? nj.get<long long>() : 0;
  if (n <= 0) co_return;
  co_await page.evaluate("window.scrollTo(0, 0)");
  std::vector<Json> steps;
  // The extra presses go past the last control so that a ring can show its repeat: 5 controls get
  // 8 presses, 100 get the limit of 60.
  const long long presses = std::min<long long>(n + 3, 60);
  for (long long k = 0; k < presses; ++k) {
    co_await page.press("Tab");
    steps.push_back(co_await page.evaluate(std::string(TAB_STEP)));
  }
  const Json sigs = co_await page.evaluate("window.__vkSig");
  const Json names = co_await page.evaluate("window.__vkNames");
  // -1 stands for a step whose focus is on no marked element.
  auto index = [](const Json& s) { return s.is_object() && s.contains("i") ? s["i"].get<long long>() : -1LL; };
  for (const auto& s : steps) {
    long long i = index(s);
    if (i < 0) continue;
    // The same signature with the focus as the one stored for that element means that focusing it
    // changed nothing visible.
    if (sigs.is_array() && i < static_cast<long long>(sigs.size()) && s.contains("sig") && s["sig"] == sigs[i])
      _add(doc, "AC-053", str(s, "name") + ": no visible change when it has the keyboard focus");
    if (flag(s, "hidden")) _add(doc, "AC-063", str(s, "name") + ": gets the keyboard focus but is not visible on screen");
  }
  for (const char* k : {"AC-053", "AC-063"})
    if (doc.contains(k)) doc[k] = _dedupe(doc[k]);

  // first holds the step at which each element was met since the focus last left the marked
  // elements; visited is never cleared and counts the distinct elements reached.
  std::map<long long, size_t> first;
  std::set<long long> visited;
  for (size_t k = 0; k < steps.size(); ++k) {
    long long i = index(steps[k]);
    if (i < 0) {
      // Focus that gets out of the marked elements is not trapped, so meeting the same elements
      // again afterwards is an ordinary new round.
      first.clear();
      continue;
    }
    auto at = first.find(i);
    if (at == first.end()) {
      first[i] = k;
      visited.insert(i);
      continue;
    }
    // The distinct elements between the first meeting and the repeat, in focus order: steps 0, 1,
    // 2, 0 give the cycle 0, 1, 2.
    std::vector<long long> cycle;
    for (size_t j = at->second; j < k; ++j) {
      long long x = index(steps[j]);
      if (std::find(cycle.begin(), cycle.end(), x) == cycle.end()) cycle.push_back(x);
    }
    // A ring that Escape opens is no trap: it is reported only if the Tab after Escape still lands
    // inside the cycle.
    co_await page.press("Escape");
    co_await page.press("Tab");
    const Json after = co_await page.evaluate(std::string(TAB_STEP));
    auto in_cycle = [&cycle](long long x) { return std::find(cycle.begin(), cycle.end(), x) != cycle.end(); };
    bool modal = false, all_dlg = true, any_btn = false;
    for (const auto& s : steps)
      if (in_cycle(index(s))) {
        modal = true;
        all_dlg = all_dlg && flag(s, "dlg");
        any_btn = any_btn || flag(s, "btn");
      }
    // A ring lying wholly in a dialog with at least one step flagged as a button is excused, since
    // a modal dialog is meant to hold the focus.
    if (!(modal && all_dlg && any_btn) && in_cycle(index(after))) {
      // With 5 controls and 3 visited, the text says that the other 2 are never reached.
      const long long left = n - static_cast<long long>(visited.size());
      std::vector<std::string> named;
      for (size_t q = 0; q < cycle.size() && q < 4; ++q) {
        long long x = cycle[q];
        named.push_back(names.is_array() && x < static_cast<long long>(names.size()) && names[x].is_string()
                            ? names[x].get<std::string>()
                            : std::string());
      }
      std::string t = "the keyboard focus goes round " + core::text::join(named, ", ");
      if (cycle.size() >= 5) t += " and more";
      t += " and never leaves";
      if (left != 0) t += " (the other " + std::to_string(left) + " controls are never reached)";
      t += "; Escape does not free it";
      _add(doc, "AC-062", t);
    }
    // Only the first repeat is judged, so tab_reached counts the elements met up to that step.
    break;
  }
  doc["tab_reached"] = static_cast<long long>(visited.size());
}

// 6. Dialogs opened through their triggers. A trigger's texts count only
// when its whole test went through.
Task<void> dialogs(core::Loop& loop, drv::Page& page, Json& doc) {
  const Json triggers = co_await page.evaluate(std::string(TRIGGERS));
  if (!triggers.is_array()) co_return;
  for (size_t k = 0; k < triggers.size(); ++k) {
    const std::string label = triggers[k].is_string() ? triggers[k].get<std::string>() : std::string();
    std::vector<std::string> texts;
    auto one = [&]() -> Task<void> {
      co_await page.evaluate(std::string(MARK_OPEN));
      // The position in the triggers array is also the value of the marker attribute, which is how
      // the label and the clicked element are kept together.
      co_await page.click("[data-vekra-trigger='" + std::to_string(k) + "']", 1500);
      co_await loop.sleep(0.4);
      const Json st = co_await page.evaluate(std::string(DIALOG_STATE));
      if (!flag(st, "open")) co_return;
      const std::string dlg = str(st, "name");
      if (flag(st, "inside")) {
        // Twelve presses are meant to carry the focus past the last control of a dialog that does
        // not hold it.
        for (int t = 0; t < 12; ++t) co_await page.press("Tab");
        const Json again = co_await page.evaluate(std::string(DIALOG_STATE));
        if (!flag(again, "inside")) texts.push_back(dlg + ": Tab moves the focus out of the open dialog");
      } else {
        texts.push_back(label + " opens " + dlg + ", but the focus stays behind it");
      }
      co_await page.press("Escape");
      co_await loop.sleep(0.3);
      const Json last = co_await page.evaluate(std::string(DIALOG_STATE));
      // Reported only when the dialog really closed and the focus fell to the body; a dialog that
      // stays open after Escape gives no finding here.
      if (!flag(last, "open") && flag(last, "body"))
        texts.push_back(dlg + ": when it closes, the focus is lost (sent to the top of the page) instead of back to " +
                        label);
    };
    try {
      co_await one();
    } catch (const std::exception&) {
      continue;  // this trigger leaves no trace
    }
    for (const auto& t : texts) _add(doc, "AC-057", t);
  }
}

// 7.1-7.5. The narrow window, phone-sized text and 200 % zoom.
Task<void> windows(core::Loop& loop, drv::Page& page, Json& doc, std::pair<int, int> size) {
  co_await page.set_viewport_size(320, 640);
  co_await loop.sleep(0.2);
  const Json w = co_await page.evaluate(std::string(WIDE), Json(320));
  // A null result means that nothing sticks out at this width, and no finding is added.
  if (w.is_object()) {
    const std::string culprit = str(w, "culprit");
    if (flag(w, "locked")) {
      _add(doc, "HT-016",
           "at 320 px wide " + culprit + " runs past the right edge and is cut off (the page hides its sideways overflow)");
    } else {
      std::string t = "at 320 px wide the page is " + num(w.value("width", Json(0))) + " px wide and scrolls sideways";
      if (!culprit.empty()) t += " (" + culprit + " sticks out)";
      _add(doc, "HT-016", t);
    }
  }
  const Json vp = co_await page.evaluate("!!document.querySelector('meta[name=viewport]')");
  // Phones apply the phone width to the layout only when the page has a viewport tag, so the small
  // text check is skipped without one.
  if (vp.is_boolean() && vp.get<bool>()) {
    co_await page.set_viewport_size(375, 812);
    co_await loop.sleep(0.15);
    copy_keys(doc, co_await page.evaluate(std::string(SMALL_TEXT)));
  }
  // Zooming to 200 % halves the CSS pixels available, so half the window stands for it: 1000 x 700
  // becomes 500 x 350.
  co_await page.set_viewport_size(size.first / 2, size.second / 2);
  co_await loop.sleep(0.2);
  copy_keys(doc, co_await page.evaluate(std::string(CLIPPED)));
}

std::string failure(const std::exception& e) {
  return core::kind_of(e) + ": " + core::text::cut(e.what(), 160);
}

}  // namespace

// Runs the steps in a fixed order and returns a document even when one throws a standard
// exception: what earlier steps stored stays, the later steps are skipped and "error" holds the
// reason.
Task<Json> audit_page(core::Loop& loop, drv::Page& page, const std::optional<std::string>& axe_src,
                      std::pair<int, int> size) {
  Json doc = {{"v", 1}};
  std::optional<std::string> error;
  try {
    co_await page.evaluate(std::string(COMMON));
    if (!axe_src || axe_src->empty()) {
      doc["axe"] = nullptr;
    } else {
      co_await engine(loop, page, doc, *axe_src);
    }
    copy_keys(doc, co_await page.evaluate(std::string(PROBES)));
    co_await keyboard(page, doc);
    co_await dialogs(loop, page, doc);
    // Kept apart from error so that a failure in windows() does not skip the resize below, which
    // could not be awaited inside a catch block.
    std::optional<std::string> inside;
    try {
      co_await windows(loop, page, doc, size);
    } catch (const std::exception& e) {
      inside = failure(e);
    }
    // The viewport goes back whatever happened; a failure to put it back is
    // the one recorded.
    try {
      co_await page.set_viewport_size(size.first, size.second);
    } catch (const std::exception& e) {
      inside = failure(e);
    }
    if (inside) error = inside;
  } catch (const std::exception& e) {
    error = failure(e);
  }
  if (error) doc["error"] = *error;
  co_return doc;
}

}  // namespace vekra_audit
