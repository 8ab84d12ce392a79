// The local-search command over vekra_local, and the comparison of each
// looked-up business profile with the local-business markup of its page.
#include "vekra_pagefacts/vekra_pagefacts.h"

#include <cmath>
#include <functional>

#include "checks/local/local.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_local/vekra_local.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_pagefacts {

namespace {

using core::Json;

// Gives a reference in each case, so calls can be chained: an absent key or a value that is no
// object yields the shared static null, which outlives the call.
const Json& member(const Json& o, const char* key) {
  static const Json null;
  const Json* v = o.is_object() ? core::json::find_member(o, key) : nullptr;
  return v ? *v : null;
}

// A whole number: an integer, a real cut toward zero, or an integer numeral.
int64_t whole(const Json& v, const char* what) {
  // The order of the tests sets the result: 7 gives 7, true gives 1, 2.9 gives 2 and -2.9 gives
  // -2, and " 12 " is stripped and gives 12. An infinite or not-a-number real falls through to the
  // error.
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_float() && std::isfinite(v.get<double>())) return static_cast<int64_t>(std::trunc(v.get<double>()));
  if (v.is_string())
    if (auto n = core::text::parse_int(core::text::strip(v.get<std::string>()))) return *n;
  throw core::Error("ValueError", std::string(what) + " must be a whole number, not " + core::json::dumps(v));
}

// Stricter than whole about booleans: true is no JSON number, so it ends in the ValueError instead
// of becoming 1.
double number(const Json& v, const char* what) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string())
    if (auto d = core::text::parse_number(core::text::strip(v.get<std::string>()))) return *d;
  throw core::Error("ValueError", std::string(what) + " must be a number, not " + core::json::dumps(v));
}

Json estimate_of(const Json& body) {
  // A value that truthy rejects counts as not given and takes the default below, just as an absent
  // key does.
  auto given = [&](const char* k) -> const Json* {
    const Json& v = member(body, k);
    return core::json::truthy(v) ? &v : nullptr;
  };
  const Json* kind = given("kind");
  const Json* queue = given("queue");
  const Json* cap = given("cap");
  // A kind or queue that is not a string falls back to "grid" or "standard" without a word, while
  // an n, searches or cap of the wrong type stops with the ValueError of whole or number.
  return vekra_local::estimate(
      kind && kind->is_string() ? kind->get<std::string>() : "grid", given("n") ? whole(*given("n"), "n") : 1,
      given("searches") ? whole(*given("searches"), "searches") : 1,
      queue && queue->is_string() ? queue->get<std::string>() : "standard", cap ? number(*cap, "the cap") : 2.0);
}

// A secret of white space alone counts as not stored. Only the yes or no leaves this function, not
// the secret.
bool dataforseo_stored() {
  auto v = vekra_secrets::secret_get("vekra-dataforseo");
  return v && !core::text::strip(*v).empty();
}

}  // namespace

Json listing_compare(const std::string& runs, const std::string& run, const Json& listing) {
  Json local = Json::object();
  try {
    // The local part is copied out, because facts ends with this block while the rows below still
    // read from the copy.
    const Json facts = page_facts(runs, run);
    if (const Json& l = member(facts, "local"); l.is_object()) local = l;
  } catch (const core::ExitRequest&) {
    // No such crawl: nothing to compare with.
  }
  Json out = Json::object();
  const Json& rows = member(listing, "locations");
  if (!rows.is_array()) return out;
  for (const Json& row : rows) {
    const Json& page = member(row, "page");
    if (!page.is_string() || page.get<std::string>().empty()) continue;
    // The look-up takes the row's page URL exactly as written; a page without a summary under that
    // spelling is left out of the answer.
    const Json& summaries = member(local, page.get<std::string>().c_str());
    const Json& profile = member(row, "profile");
    if (!summaries.is_array() || summaries.empty() || !core::json::truthy(summaries[0]) || !core::json::truthy(profile))
      continue;
    // Only the first summary of a page is compared, even when its markup describes several
    // businesses.
    const Json& s = summaries[0];
    checks::local::NodeFacts f;
    f.name = core::json::text_member(s, "name");
    f.street = core::json::text_member(s, "street");
    f.phone = core::json::text_member(s, "phone");
    f.url = core::json::text_member(s, "url");
    std::vector<std::string> fields;
    for (const auto& [field, _] :
         checks::local::nap_differences(f, profile, checks::local::host_of(page.get<std::string>())))
      fields.push_back(field);
    // Keyed by page URL, so when two rows name the same page the later one replaces the earlier.
    out[page.get<std::string>()] =
        fields.empty() ? std::string("Matches") : "Differs: " + core::text::join(fields, ", ");
  }
  return out;
}

Json localseo(const std::function<vekra_local::Setup()>& setup, const std::string& runs, const std::string& action,
              const std::string& host, const std::string& text) {
  // Text that does not parse leaves the empty object in place and the action runs on its defaults.
  // Text that parses to something else, such as [1], replaces it and is refused below.
  Json body = Json::object();
  if (!core::text::strip(text).empty()) {
    Json v = core::json::try_parse(text);
    if (!v.is_discarded()) body = std::move(v);
  }
  const bool reads_body = action == "get" || action == "estimate" || action == "grid" || action == "listings";
  if (reads_body && !body.is_object()) throw core::ExitRequest("the localseo options must be a JSON object");
  // Answered before setup() is called, so an estimate needs no setup.
  if (action == "estimate") return estimate_of(body);
  const vekra_local::Setup s = setup();
  if (action == "get") {
    Json out = vekra_local::latest(s, host);
    out["connected"] = dataforseo_stored();
    // The comparison reads a crawl's page facts, so it is made only when the body names a run and
    // there are listings to compare. A run given as a number is turned into text first.
    const Json& run = member(body, "run");
    if (core::json::truthy(run) && core::json::truthy(out["listings"]))
      out["compare"] = listing_compare(runs, run.is_string() ? run.get<std::string>() : core::json::scalar_text(run),
                                       out["listings"]);
    return out;
  }
  if (action == "grid") return vekra_local::grid(s, host, body);
  if (action == "listings") return vekra_local::listings(s, host, body);
  if (action == "collect") return vekra_local::collect(s, host);
  throw core::ExitRequest("unknown localseo action " + action);
}

}  // namespace vekra_pagefacts
