// The facts of one page: sections of the main content, its content links,
// its body text and the Organization facts of its JSON-LD.
#include "checks/services/services.h"
#include "core/json_members.h"
#include "core/text.h"

namespace checks::services {

namespace tx = core::text;

namespace {

constexpr size_t SECTIONS = 30;
constexpr size_t SECTION_TEXT = 1500;
constexpr size_t LINKS = 200;
constexpr size_t BODY_TEXT = 3000;
// JSON-LD nested deeper than this is skipped like a script that does not parse.
constexpr size_t LD_DEPTH = 256;

using core::json::truthy;

bool organisation(const core::Json& node) {
  if (!node.is_object()) return false;
  auto t = node.find("@type");
  if (t == node.end() || !t->is_string()) return false;
  std::string_view type = t->get_ref<const std::string&>();
  if (size_t slash = type.rfind('/'); slash != std::string_view::npos) type = type.substr(slash + 1);
  return type == "Organization" || type == "LocalBusiness" || type == "Store" || type == "Restaurant" ||
         type == "Corporation";
}

core::Json org_of(const core::Json& node) {
  core::Json org = core::Json::object();
  for (const char* key : {"name", "telephone", "url", "email"})
    if (auto it = node.find(key); it != node.end() && truthy(*it)) org[key] = *it;
  auto a = node.find("address");
  if (a != node.end() && a->is_object()) {
    auto s = a->find("streetAddress");
    org["address"] = s == a->end() ? core::Json("") : *s;
  } else if (a != node.end() && truthy(*a)) {
    org["address"] = *a;
  } else {
    org["address"] = "";
  }
  return org;
}

core::Json organisation_facts(const base::Document& d) {
  core::Json org;
  for (const auto& script :
       base::xpath(d, "//script[translate(@type,'APLICTONJSD','aplictonjsd')='application/ld+json']")) {
    const std::string text = tx::strip(script.text().value_or(""));
    core::Json v;
    try {
      v = core::json::parse_nested(text, LD_DEPTH);
    } catch (const std::exception&) {
      continue;
    }
    std::vector<const core::Json*> nodes;
    if (v.is_array()) {
      for (const auto& n : v) nodes.push_back(&n);
    } else if (v.is_object()) {
      auto g = v.find("@graph");
      if (g == v.end()) nodes.push_back(&v);
      else if (g->is_array())
        for (const auto& n : *g) nodes.push_back(&n);
    }
    for (const core::Json* n : nodes)
      if (organisation(*n)) org = org_of(*n);
  }
  return org;
}

}  // namespace

std::vector<std::string> body_link_hrefs(const base::Document& d) {
  // An element's descendants follow it in the list up to its end: the body
  // and the outermost open nav, header or footer are known by where they end.
  const auto els = base::elements(d);
  std::vector<std::string> out;
  uint32_t body_end = 0, left_out_end = 0;
  for (uint32_t i = 0; i < els->all.size(); ++i) {
    const base::Node e = els->all[i];
    const std::string_view tag = e.tag();
    if (tag == "a") {
      if (i < body_end && i >= left_out_end)
        if (const auto h = e.attr("href")) out.emplace_back(*h);
    } else if (tag == "body") {
      if (i >= body_end) body_end = els->end[i];
    } else if (tag == "nav" || tag == "header" || tag == "footer") {
      if (i >= left_out_end) left_out_end = els->end[i];
    }
  }
  return out;
}

PageFacts page_facts(const std::string& url, const base::Document& d, bool full) {
  PageFacts f;
  const bool scoped = !base::tagged_any(d, {"main", "article"}).empty();

  // Sections: a heading opens one, paragraphs and list items fill it; a
  // heading with nothing after it leaves no section.
  std::string heading;
  // The section's pieces joined by blanks, as far as its text can reach:
  // a code point takes at most 4 bytes, so the first SECTION_TEXT of the
  // whole join lie in these bytes, and a section of megabytes (a page that
  // is one long article) is never held whole.
  constexpr size_t SECTION_BYTES = 4 * SECTION_TEXT + 4;
  std::string joined;
  bool first_piece = true;
  bool open = false;
  auto close = [&] {
    if (open && f.secs.size() < SECTIONS) {
      const std::string text = full ? tx::cut(joined, SECTION_TEXT) : std::string();
      f.secs.push_back(heading, text);
    }
  };
  // scope//*[self::h1 or self::h2 or self::h3 or self::p or self::li]
  const std::vector<base::Node> parts =
      scoped ? base::tagged_any_below(d, {"main", "article"}, {"h1", "h2", "h3", "p", "li"})
             : base::tagged_any_below(d, {"body"}, {"h1", "h2", "h3", "p", "li"});
  for (const auto& el : parts) {
    const std::string_view tag = el.tag();
    if (tag == "h1" || tag == "h2" || tag == "h3") {
      close();
      heading = base::text(el);
      joined.clear();
      first_piece = true;
      open = false;
    } else {
      if (full && joined.size() < SECTION_BYTES) {
        if (!first_piece) joined += ' ';
        joined += base::text(el);
        if (joined.size() > SECTION_BYTES) joined.resize(SECTION_BYTES);
      }
      first_piece = false;
      open = true;
    }
  }
  close();
  f.secs.fit();
  if (!full) return f;

  std::set<std::string> links;
  for (const auto& raw : scoped ? base::xpath_strings(d, LINKS_SCOPED) : body_link_hrefs(d)) {
    const std::string v = tx::strip(raw);
    if (v.empty() || v.starts_with("#") || v.starts_with("mailto:") || v.starts_with("tel:")) continue;
    std::string n = base::normalize(v, url);
    if (!n.empty()) links.insert(std::move(n));
  }
  for (const auto& l : links) {
    if (f.links.size() >= LINKS) break;
    f.links.push_back(l);
  }
  f.text = tx::cut(*base::main_text(d), BODY_TEXT);
  f.org = organisation_facts(d);
  return f;
}

}  // namespace checks::services
