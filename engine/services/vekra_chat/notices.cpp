// Crawl-end and alert notices to every channel that should get them.
#include <cmath>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_chat/chat_json.h"
#include "vekra_chat/vekra_chat.h"

namespace vekra_chat {

using detail::as_text;
using detail::member;
using detail::truthy;

namespace {

// Reads a count leniently: missing, null and other false values are 0, true is 1, 2.9 is cut to 2
// and the text "12" is 12. Text such as "many", a filled list or a filled object throws.
long long count_of(const Json* v) {
  if (!truthy(v)) return 0;
  if (v->is_boolean()) return 1;
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number()) return static_cast<long long>(std::trunc(v->get<double>()));
  if (v->is_string())
    if (auto n = core::text::parse_int(core::text::strip(v->get<std::string>()))) return *n;
  throw core::Error("ValueError", "a crawl count is not a number: " + core::json::dumps(*v));
}

std::string count(const Json& c, const char* name) { return core::text::group_thousands(count_of(member(c, name))); }

}  // namespace

// The result maps each channel id to what post() answered, so one refused post does not keep the
// others from being sent. An exception ends the loop but does not leave this function: its kind
// goes under "error", beside the answers gathered so far.
Json send(const Config& cfg, const fs::path& data, std::string_view kind, const std::string& title,
          const std::vector<std::string>& lines, std::string_view host, const std::optional<fs::path>& runs) {
  Json out = Json::object();
  try {
    for (const auto& ch : targets(data, host, runs)) {
      // The kind is the name of the channel's own switch, such as "crawls" or "alerts". It is
      // copied to a string first because a string_view need not end in a null character.
      if (!truthy(member(ch, std::string(kind).c_str()))) continue;
      const std::string id = as_text(ch["id"]);
      const std::string url = url_of(cfg, id);
      // A channel without an address is left out of the result and is not reported as a failure.
      if (url.empty()) continue;
      out[id] = post(cfg, as_text(ch["service"]), title, lines, url);
    }
  } catch (const std::exception& e) {
    out["error"] = core::kind_of(e);
  }
  return out;
}

std::pair<std::string, std::vector<std::string>> crawl_lines(const Json& c) {
  const Json* h = member(c, "host");
  const std::string host = truthy(h) ? as_text(*h) : "";
  const Json* s = member(c, "state");
  const std::string state = s && s->is_string() ? s->get<std::string>() : "";
  // Stays as it is for a missing or unlisted state, such as "running".
  std::string end = ": crawl ended";
  if (state == "done") end = ": crawl finished";
  else if (state == "stopped") end = ": crawl stopped";
  else if (state == "blocked") end = ": crawl blocked";
  else if (state == "limit") end = ": crawl reached its URL limit";
  else if (state == "empty") end = ": crawl ended with nothing fetched";
  std::vector<std::string> lines;
  lines.push_back(count(c, "urls") + " URLs fetched, " + count(c, "html200") + " HTML pages with status 200.");
  // Zero findings still give a line, "0 flags"; only a missing or null value drops it. The open
  // count is read inside, so a bad one matters only when there are findings.
  if (const Json* f = member(c, "findings"); f && !f->is_null()) {
    const long long open = count_of(member(c, "open"));
    lines.push_back(count(c, "findings") + " flags" +
                    (open == 0 ? "." : ", " + core::text::group_thousands(open) + " open tickets."));
  }
  if (state == "stopped" && count_of(member(c, "left")) != 0)
    lines.push_back(count(c, "left") + " URLs left: Resume in Vekra continues it.");
  if (const Json* a = member(c, "access"); state == "blocked" && truthy(a)) {
    // The reason may be an object with an "evidence" member or a plain value such as "403 on every
    // page"; both give a line.
    const Json* ev = a->is_object() ? member(*a, "evidence") : a;
    if (ev && !ev->is_null()) lines.push_back(core::text::cut(as_text(*ev), 300));
  }
  if (const Json* l = member(c, "label"); l && !l->is_null()) {
    std::string label = as_text(*l);
    // Only the first match is replaced, and 11 is the length of "Vekra crawl".
    if (auto at = label.find("Vekra crawl"); at != std::string::npos) label.replace(at, 11, "Crawl");
    lines.push_back(label);
  }
  // Empty evidence or an empty label would otherwise leave a blank line in the notice.
  std::vector<std::string> kept;
  for (auto& l : lines)
    if (!l.empty()) kept.push_back(std::move(l));
  return {host + end, kept};
}

}  // namespace vekra_chat
