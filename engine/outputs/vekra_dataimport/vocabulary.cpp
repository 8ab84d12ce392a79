// The import's vocabulary: sources, fields with the header texts that name
// them, the row kinds each source should supply, their labels, and the two
// operations that tie header texts to fields.
#include <stdexcept>

#include "core/regex.h"
#include "core/text.h"
#include "vekra_dataimport/vekra_dataimport.h"

namespace vekra_dataimport {

// Ties the header texts of an imported table to field names, and holds the tables of row kinds and
// their labels. Header matching starts in find(), which brings each header into one form with nh()
// and compares it with the texts listed here, so these texts must already be in that form: lower
// case, single spaces, no outer quotes. The order matters too, since a field's first matching text
// wins and field_index() turns a name into a position in this list. Tables inside functions are
// static, built on first use, and the references handed out stay valid afterwards.
const std::vector<Field>& FIELDS() {
  static const std::vector<Field> fields = {
      {"url",
       {"top pages",
        "page",
        "pages",
        "url",
        "urls",
        "address",
        "landing page",
        "landing page + query string",
        "page path and screen class",
        "page path + query string",
        "page path",
        "page location",
        "full url",
        "page url",
        "landing pages",
        "cited page",
        "cited pages",
        "link",
        "visitedurl",
        "visited url",
        "pageurl"},
       {},
       ""},
      {"query",
       {"top queries", "query", "queries", "keyword", "keywords", "search query", "search term", "grounding query",
        "grounding queries"},
       {},
       ""},
      {"clicks", {"clicks", "url clicks", "total clicks"}, {"clicks"}, "ctr|rate|per|%|position"},
      {"impressions",
       {"impressions", "url impressions", "total impressions"},
       {"impressions"},
       "ctr|rate|per|%|position|share"},
      {"ctr", {"ctr", "avg. ctr", "average ctr", "url ctr"}, {"ctr"}, ""},
      {"position",
       {"position", "avg. position", "average position", "avg position", "url position"},
       {"position"},
       "sum_|sum "},
      {"sum_position", {"sum_position", "sum_top_position"}, {}, ""},
      {"device", {"device", "devices", "device category"}, {}, ""},
      {"appearance", {"search appearance", "searchappearance"}, {}, ""},
      {"date", {"date", "dates", "data_date", "day"}, {}, ""},
      {"sessions", {"sessions", "organic sessions"}, {"sessions"}, "engaged|per |rate|%|engagement|new "},
      {"engaged", {"engaged sessions"}, {"engaged sessions"}, "per |rate|%"},
      {"engagement_total", {"user engagement", "user engagement duration"}, {}, ""},
      {"engagement_avg",
       {"average engagement time per session", "avg. engagement time per session"},
       {"engagement time per session"},
       ""},
      {"key_events", {"key events", "conversions"}, {"key events"}, "rate|per "},
      {"bounce", {"bounce rate"}, {"bounce rate"}, ""},
      {"views",
       {"views", "screen page views", "pageviews", "page views", "screenpageviews"},
       {"views"},
       "per |user|unique"},
      {"channel",
       {"session default channel group", "default channel group", "session primary channel group", "channel",
        "channel group"},
       {"channel group"},
       ""},
      {"source",
       {"session source", "source", "session source / medium", "source / medium", "session source/medium"},
       {"session source"},
       ""},
      {"filter", {"filter"}, {}, ""},
      {"value", {"value"}, {}, ""},
  };
  return fields;
}

// Walks the list in order and throws for an unknown name, so a misspelt field stops the import
// instead of reading as "no such column". The result also indexes the compiled patterns in find(),
// which are built in the same order.
size_t field_index(sv name) {
  const auto& f = FIELDS();
  for (size_t i = 0; i < f.size(); ++i)
    if (f[i].name == name) return i;
  throw std::out_of_range("no import field " + std::string(name));
}

// The kinds here have their wording in LABEL() under the same source; a kind added here without a
// row there gets an empty label.
const std::vector<std::pair<sv, std::vector<sv>>>& WANT() {
  static const std::vector<std::pair<sv, std::vector<sv>>> want = {
      {"gsc", {"page", "query_page", "page_device", "appearance"}},
      {"ga4", {"landing_organic", "landing_ai", "daily_organic", "views"}},
      {"bing", {"page", "query"}},
      {"clarity", {"page"}},
  };
  return want;
}

// An unknown source gets the shared static empty list, so the returned reference is valid in that
// case too.
const std::vector<sv>& want_of(sv source) {
  static const std::vector<sv> none;
  for (const auto& [s, kinds] : WANT())
    if (s == source) return kinds;
  return none;
}

// Kinds without a row, such as "page" or "landing_organic", give an empty text, which a caller
// must be ready for.
sv FAILED_NAME(sv kind) {
  static const std::pair<sv, sv> names[] = {{"query_page", "query-page"},       {"page_device", "page-device"},
                                            {"appearance", "appearance"},       {"landing_ai", "landing-ai"},
                                            {"daily_organic", "daily-organic"}, {"views", "views"}};
  for (const auto& [k, n] : names)
    if (k == kind) return n;
  return "";
}

// The lookup needs source and kind together, because "page" reads differently for gsc, bing and
// clarity. It also knows kinds that WANT() does not ask for, such as "ai_page" and "cited". An
// unknown pair gives an empty text.
sv LABEL(sv source, sv kind) {
  struct L {
    sv source, kind, label;
  };
  static const L labels[] = {
      {"gsc", "page", "pages with clicks and impressions"},
      {"gsc", "query_page", "searches by page"},
      {"gsc", "page_device", "clicks by device"},
      {"gsc", "appearance", "search appearance"},
      {"ga4", "landing_organic", "organic landing pages"},
      {"ga4", "landing_ai", "AI-referred landing pages"},
      {"ga4", "daily_organic", "days of organic sessions"},
      {"ga4", "views", "pages with views"},
      {"bing", "page", "pages with Bing traffic"},
      {"bing", "query", "Bing queries"},
      {"bing", "ai_page", "AI Performance cited pages"},
      {"bing", "ai_query", "AI Performance grounding queries"},
      {"bing", "ai_topic", "AI Performance topics"},
      {"bing", "ai_day", "AI Performance days"},
      {"clarity", "page", "pages with visits"},
      {"clarity", "cited", "pages cited in AI answers"},
  };
  for (const auto& l : labels)
    if (l.source == source && l.kind == kind) return l.label;
  return "";
}

// A piece of a regular expression: the dots are escaped and the hosts are alternatives without a
// group around them. Put it in parentheses before joining it to other pattern text, or that text
// binds only to the first or last host.
const std::string AI_SOURCES =
    "chatgpt\\.com|chat\\.openai\\.com|perplexity\\.ai|copilot\\.microsoft\\.com|gemini\\.google\\.com|"
    "claude\\.ai|you\\.com|meta\\.ai|chat\\.deepseek\\.com|grok\\.com";

bool is_source(sv s) {
  for (const auto& [id, name] : SOURCES)
    if (id == s) return true;
  return false;
}

// Gives the form in which headers are compared. The byte-order mark has to go first, since a mark
// before an opening quote would keep the quote from being seen as the first character. For
// example, a mark followed by "Avg.  CTR" in quotes, with two spaces inside, becomes avg. ctr.
std::string nh(sv h) {
  std::string s(h);
  // Byte-order marks out wherever they stand.
  for (size_t at; (at = s.find("\xEF\xBB\xBF")) != std::string::npos;) s.erase(at, 3);
  s = core::text::strip(s);
  size_t a = 0, b = s.size();
  while (a < b && s[a] == '"') ++a;
  while (b > a && s[b - 1] == '"') --b;
  s = core::text::lower(s.substr(a, b - a));
  static const core::regex::Regex runs(R"(\s+)");
  return runs.sub(s, " ");
}

// Tries four ways in falling order of certainty: the override, an exact text, a word inside a
// header, and an exact text after a tool's name. Apart from an override, the result is the header
// as it was given, not its compared form, so it can be used to look up the column.
Opt find(const std::vector<std::string>& headers, sv field, const Json& override) {
  // A null override counts as none and falls through to the matching below. An empty text is an
  // answer of its own: the field has no column. Other values are returned without checking that
  // such a header exists.
  if (override.is_object() && !override.empty()) {
    auto it = override.find(std::string(field));
    if (it != override.end() && !it->is_null()) {
      const std::string v = it->is_string() ? it->get<std::string>() : core::json::dumps(*it);
      if (v.empty()) return std::nullopt;
      return v;
    }
  }
  const Field& f = FIELDS()[field_index(field)];
  std::unordered_map<std::string, const std::string*> low;
  std::vector<std::string> norm;
  norm.reserve(headers.size());
  for (const auto& h : headers) {
    norm.push_back(nh(h));
    // When two headers have the same compared form, the later one replaces the earlier here. The
    // passes over words and prefixes below return the first instead.
    low[norm.back()] = &h;
  }
  // The order of the field's texts decides, not that of the columns: with the columns "Page" and
  // "Top pages", url takes "Top pages".
  for (sv e : f.exact)
    if (auto it = low.find(std::string(e)); it != low.end()) return *it->second;
  // Compiled once for the whole list. A field without a "never" pattern still gets an empty slot,
  // which keeps the positions equal to those of FIELDS().
  static const std::vector<std::optional<core::regex::Regex>> nevers = [] {
    std::vector<std::optional<core::regex::Regex>> out;
    for (const auto& fl : FIELDS()) {
      out.emplace_back();
      if (!fl.never.empty()) out.back().emplace(fl.never);
    }
    return out;
  }();
  // A word may stand anywhere in the header, so the "never" pattern has to sort out near misses:
  // "Engaged sessions" contains "sessions" but is refused for that field because of "engaged".
  if (!f.words.empty()) {
    const auto& never = nevers[field_index(field)];
    for (size_t i = 0; i < headers.size(); ++i) {
      bool hit = false;
      for (sv w : f.words) hit = hit || norm[i].find(w) != std::string::npos;
      if (hit && (!never || !never->search(norm[i]))) return headers[i];
    }
  }
  // A tool's name counts only with a separator after it, and what remains must equal an exact
  // text. "GA4 - Landing page" loses "ga4 - " and leaves "landing page", which is url.
  static const core::regex::Regex prefix(
      R"(^(ga4|ga|gsc|google analytics 4?|google search console|search console|bing|bwt|organic)[\s:_-]+)");
  for (size_t i = 0; i < headers.size(); ++i) {
    auto m = prefix.match(norm[i]);
    if (!m || m->end() == 0) continue;
    const std::string rest = norm[i].substr(static_cast<size_t>(m->end()));
    for (sv e : f.exact)
      if (rest == e) return headers[i];
  }
  return std::nullopt;
}

}  // namespace vekra_dataimport
