// The settings a tickets run prints into its tickets: the crawl date text
// and the property code.
#include "core/regex.h"
#include "core/text.h"
#include "vekra_library/vekra_library.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_settings/vekra_settings.h"
#include "vekra_tickets/vekra_tickets.h"

namespace vekra_tickets {

namespace {

// A JSON value that holds something: not null, false, zero or empty.
bool filled(const Json& v) { return !vekra_library::text_form(v).empty(); }

}  // namespace

std::string crawled_text(const std::optional<std::string>& started_at) {
  static const std::string EARLIER = "an earlier date";
  if (!started_at) return EARLIER;
  auto t = core::text::parse_number(*started_at);
  if (!t) return EARLIER;
  try {
    return vekra_paths::fmt_time(*t, "%B %-d, %Y");
  } catch (const std::exception&) {
    return EARLIER;  // a moment the calendar cannot hold
  }
}

std::string property_code(const std::optional<std::string>& site, const std::optional<std::string>& data) {
  if (!data || data->empty()) return {};
  try {
    const Json settings = vekra_settings::load(*data);
    const Json empty = Json::object();
    const Json& props = settings.contains("properties") && filled(settings["properties"]) ? settings["properties"] : empty;
    if (!props.is_object()) return {};
    std::string host = core::text::lower(site.value_or(""));
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    const Json* prop = nullptr;
    for (const std::string& k : {host, "www." + host}) {
      auto it = props.find(k);
      if (it != props.end() && filled(*it)) {
        prop = &*it;
        break;
      }
    }
    if (!prop || !prop->is_object()) return {};
    auto c = prop->find("code");
    if (c == prop->end() || !c->is_string()) return {};
    std::string code = c->get<std::string>();
    static const core::regex::Regex CODE("[A-Z0-9]{2,6}");
    return CODE.fullmatch(code) ? code : std::string();
  } catch (const std::exception&) {
    return {};  // an unreadable settings file gives no code, never a failure
  }
}

}  // namespace vekra_tickets
