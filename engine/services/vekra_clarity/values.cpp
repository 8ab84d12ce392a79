/*
 * Turns the loosely formatted values of Clarity answers into uniform ones and holds the two API
 * addresses in use. A row is read through first, which folds its column names with low, tries the
 * wanted names in order and parses the value with num; FLAT lists the names known for each figure.
 * page_key and host_of bring addresses to one spelling so that records of the same page or site
 * meet under one key. The API addresses are the only state that changes, and init sets them.
 */
#include <unordered_map>

#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_clarity/vekra_clarity.h"

namespace vekra_clarity {

namespace {

// A static inside a function is built on first use, so the default address is there even if init
// has not run.
std::string& api_slot() {
  static std::string v(DEFAULT_API);
  return v;
}
std::string& ai_api_slot() {
  static std::string v(DEFAULT_AI_API);
  return v;
}

// Python's str() of a JSON value, as the figures' texts are read.
std::string text_form(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  // The capitalised words are Python's spelling; JSON text would give "true" and "false".
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_null()) return "";
  if (v.is_number_float()) return core::json::float_repr(v.get<double>());
  return core::json::dumps(v);
}

}  // namespace

// A missing or empty argument restores the default, so a later call without arguments undoes an
// earlier setting. The strings are assigned in place, and references obtained from API() or
// AI_API() then show the new address.
void init(const std::optional<std::string>& api, const std::optional<std::string>& ai_api) {
  api_slot() = api && !api->empty() ? *api : std::string(DEFAULT_API);
  ai_api_slot() = ai_api && !ai_api->empty() ? *ai_api : std::string(DEFAULT_AI_API);
}
const std::string& API() { return api_slot(); }
const std::string& AI_API() { return ai_api_slot(); }

// An empty result means the address may be used; otherwise the text is a complete message for the
// user.
std::string refused_address(const std::string& address) {
  if (core::url::secret_safe(address)) return "";
  return "Vekra sends Clarity tokens only to https:// addresses (plain http:// only to this computer, 127.0.0.1 "
         "or [::1]), and " +
         address + " is neither: correct VEKRA_CLARITY_API or VEKRA_CLARITY_AI_API, or unset them.";
}

// The accepted names must be written as low returns them, in lower case and with letters only, or
// first will never match them. Their order is the order of preference.
const std::vector<FlatColumn>& FLAT() {
  static const std::vector<FlatColumn> table = {
      {"url", {"url", "visitedurl", "pageurl", "page", "popularpages", "address"}, "URL"},
      {"sessions",
       {"sessions", "totalsessions", "totalsessioncount", "sessioncount", "sessionscount", "traffic"},
       "Sessions"},
      {"bot_sessions", {"botsessions", "totalbotsessioncount", "totalbotsessions"}, "Bot sessions"},
      {"users", {"users", "distantusercount", "distinctusers", "uniqueusers"}, "Users"},
      {"dead", {"deadclicks", "totaldeadclicks", "deadclickcount"}, "Dead clicks"},
      {"rage", {"rageclicks", "totalrageclicks", "rageclickcount"}, "Rage clicks"},
      {"quickback", {"quickbacks", "totalquickbacks", "quickbackclick", "quickbackclicks"}, "Quick backs"},
      {"excessive",
       {"excessivescroll", "excessivescrolls", "excessivescrolling", "totalexcessivescrolls",
        "totalexcessivescrolling"},
       "Excessive scroll"},
      {"script_errors", {"scripterrors", "totalscripterrors", "scripterrorcount"}, "Script errors"},
      {"error_clicks", {"errorclicks", "totalerrorclicks", "errorclickcount"}, "Error clicks"},
      {"scroll", {"scrolldepth", "avgscrolldepth", "avgscrolldepthpercent", "averagescrolldepth"}, "Scroll depth"},
      {"engagement",
       {"engagementtime", "avgengagementtime", "avgengagementtimeinseconds", "totaltime", "averageengagementtime"},
       "Engagement time"},
      {"active", {"activetime", "avgactivetime", "avgactivetimeinseconds"}, "Active time"},
  };
  return table;
}

// Drops spaces, digits and punctuation, so "Scroll depth (%)" and "scrollDepth" both become
// "scrolldepth".
std::string low(const Json& v) {
  if (!core::json::truthy(v)) return "";
  std::string out;
  for (char c : core::text::lower(text_form(v)))
    if (c >= 'a' && c <= 'z') out += c;
  return out;
}

// Reads a figure given as a number, a boolean or formatted text. Null, empty text and text that is
// no number give nullopt, which keeps "no figure" apart from a real 0.
std::optional<double> num(const Json& v) {
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return std::nullopt;
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  std::string s = core::text::strip(text_form(v));
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 3, "\xE2\x80\xAF") == 0) {  // U+202F NARROW NO-BREAK SPACE
      // The character takes three bytes: two are skipped here and the third by the loop's own
      // step.
      i += 2;
      continue;
    }
    if (s[i] == ' ' || s[i] == '%') continue;
    t += s[i];
  }
  // Two parts are minutes and seconds, three are hours, minutes and seconds: "1:05" gives 65 and
  // "1:02:03" gives 3723.
  static const core::regex::Regex duration(R"(^(\d+):(\d\d)(?::(\d\d))?$)");
  if (auto m = duration.match(t)) {
    const double a = std::stod(m->group(1)), b = std::stod(m->group(2));
    if (m->matched(3)) return a * 3600 + b * 60 + std::stod(m->group(3));
    return a * 60 + b;
  }
  // A comma between a digit and exactly three digits groups thousands, so "1,234" becomes 1234.
  // This must run before the remaining commas turn into decimal points, as in "12,5" to 12.5.
  static const core::regex::Regex thousands(R"((?<=\d),(?=\d{3}\b))");
  static const core::regex::Regex units("[a-z]+$");
  t = thousands.sub(t, "");
  for (char& c : t)
    if (c == ',') c = '.';
  // Lower case comes first because the pattern knows only a to z; "45S" is then read as 45.
  t = units.sub(core::text::lower(t), "", 1);
  auto n = core::text::parse_number(t);
  if (!n) return std::nullopt;
  return n;
}

std::string page_key(const Json& v) {
  std::string s = core::text::strip(v.is_string() ? v.get<std::string>() : !core::json::truthy(v) ? "" : text_form(v));
  static const core::regex::Regex scheme("https?://", core::regex::IGNORECASE);
  if (!scheme.match(s)) return "";
  std::string clean;
  for (char c : s)
    if (c != '\t' && c != '\r' && c != '\n') clean += c;
  auto parts = core::url::split(clean);
  if (!parts) throw core::Error("ValueError", "Invalid IPv6 URL");
  static const core::regex::Regex tracking(std::string(TRACKING), core::regex::IGNORECASE);
  std::vector<std::string> kept;
  if (parts->query) {
    for (const std::string& piece : core::text::split(*parts->query, "&")) {
      if (piece.empty()) continue;
      const size_t eq = piece.find('=');
      auto decode = [](std::string x) {
        // Plus signs become spaces before percent decoding; the other way round, an encoded plus
        // (%2B) would end up as a space too.
        for (char& c : x)
          if (c == '+') c = ' ';
        return core::text::percent_decode(x);
      };
      const std::string name = decode(piece.substr(0, eq));
      const std::string value = eq == std::string::npos ? "" : decode(piece.substr(eq + 1));
      // The name is tested after decoding, so a percent-encoded spelling of a tracking parameter
      // is dropped as well.
      if (tracking.match(name)) continue;
      auto encode = [](const std::string& x) {
        std::string e = core::text::percent_encode(x, " ");
        for (char& c : e)
          if (c == ' ') c = '+';
        return e;
      };
      // Decoding and encoding again gives equal parameters one spelling, and a name without "="
      // gets one. The parameters stay in their given order.
      kept.push_back(encode(name) + "=" + encode(value));
    }
  }
  const std::string query = core::text::join(kept, "&");
  std::string out = core::text::lower(parts->scheme) + "://" + core::text::lower(core::url::netloc(*parts)) +
                    (parts->path.empty() ? std::string("/") : parts->path);
  if (!query.empty()) out += "?" + query;
  return out;
}

std::string bare(const std::optional<std::string>& host) {
  std::string h = core::text::lower(host.value_or(""));
  h = h.substr(0, h.find(':'));
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  return h;
}

std::string host_of(const Json& v) {
  std::string s = text_form(v);
  // Without "//" the host would not be parsed as one, so "site.test/a" is given a scheme first.
  if (s.find("//") == std::string::npos) s = "https://" + s;
  return bare(core::url::hostname(s));
}

// The order of names decides, not the order of columns. A column that is present but holds no
// readable number does not end the search; the next name is tried. If two columns fold to the same
// name, the later one in the row is used.
std::optional<double> first(const Json& row, const std::vector<std::string>& names) {
  if (!row.is_object()) throw core::Error("TypeError", "a Clarity row must be a map of columns");
  std::unordered_map<std::string, const Json*> folded;
  for (auto it = row.begin(); it != row.end(); ++it) folded[low(Json(it.key()))] = &it.value();
  for (const std::string& n : names) {
    auto it = folded.find(n);
    if (it == folded.end()) continue;
    if (auto x = num(*it->second)) return x;
  }
  return std::nullopt;
}

}  // namespace vekra_clarity
