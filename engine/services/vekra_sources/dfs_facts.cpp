// What the DataForSEO run makes of pages and answers: the sentences of a
// page text, the facts of a page that may copy a key page, the search list
// of a tracked-searches file and the condensed facts of a Google result page
// with the AI Overview.
#include <filesystem>
#include <set>

#include "core/fs.h"
#include "core/http.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_sources/dfs_json.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace fs = std::filesystem;
using namespace dfs;

namespace {

// Lower case, every run of white space one space, none at either end.
std::string comparable(std::string_view s) { return core::text::join(core::text::split(core::text::lower(s)), " "); }

std::string rstrip_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string without_www(std::string h) {
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  return h;
}

// The strict counterpart of the lenient readers: an entry that is no object throws here, where
// text_member would read it as an empty text. The same reference is handed back, so a call can
// stand inside another reader's arguments.
const Json& checked_object(const Json& v, const char* what) {
  if (!v.is_object()) throw core::Error("TypeError", std::string("a ") + what + " of the answer is no object");
  return v;
}

}  // namespace

// Cuts after a full stop, exclamation or question mark followed by white space, and keeps pieces
// of eight words or more, since short phrases turn up on unrelated pages. They come back in
// comparable() form, which copy_facts needs for its search. Repeated sentences stay in the list
// and each count there.
std::vector<std::string> sentences(const std::string& txt) {
  // The lookbehind leaves the closing mark on its sentence; only the white space is consumed.
  static const core::regex::Regex split_at("(?<=[.!?])\\s+");
  std::vector<std::string> out;
  for (const auto& piece : split_at.split(txt))
    if (core::text::split(piece).size() >= 8) out.push_back(comparable(piece));
  return out;
}

// Without a page that can be read and parsed, the result holds "fetched": false and no other
// field, so a caller has to look at that first. The sentences must already be in the form that
// sentences() gives.
Json copy_facts(const Services& sv, const std::string& url, const std::string& original, const Calls& calls,
                const std::vector<std::string>& sents) {
  const Json not_read = Json{{"fetched", false}};
  std::optional<std::string> body;
  std::string robots_header, ctype;
  // A recorded run reads the saved page and sends no request. The robots header and content type
  // then stay empty, so noindex can come from the meta tags alone.
  if (calls.recorded) {
    const fs::path p = fs::path(*calls.recorded) / ("copy-" + safe(url) + ".html");
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) body = core::fs::read_file(p);
  } else {
    core::http::Request req;
    req.url = url;
    req.headers.set("User-Agent", vekra_crawl::UA);
    req.connect_timeout = 20;
    req.read_timeout = 20;
    req.max_body = 2'000'000;
    req.truncate = true;  // the first 2,000,000 bytes; the rest is left unread
    if (sv.prepare) sv.prepare(req);
    try {
      auto r = core::http::request(req);
      if (r.status < 200 || r.status > 299) return not_read;
      // The header may be sent more than once; the values are joined with commas, so the loop
      // below splits them like one list.
      robots_header = core::text::join(r.headers.get_all("X-Robots-Tag"), ", ");
      ctype = r.headers.get("Content-Type").value_or("");
      body = std::move(r.body);
    } catch (const std::exception&) {
      return not_read;
    }
  }
  if (!body) return not_read;
  std::optional<core::html::Document> doc;
  try {
    doc.emplace(vekra_crawl::parse_html(*body, vekra_crawl::html_encoding(*body, ctype)));
  } catch (const std::exception&) {
    return not_read;
  }

  // translate() changes only the letters of the name looked for, which is how XPath 1.0 compares
  // without regard to case: "Robots" and "ROBOTS" both match.
  std::string directives = core::text::join(
      doc->xpath_strings("//meta[translate(@name,'ROBOTS','robots')='robots' or "
                         "translate(@name,'GOOGLEBOT','googlebot')='googlebot']/@content"),
      ",");
  directives = core::text::lower(directives + "," + robots_header);
  for (char& ch : directives)
    if (ch == ';') ch = ',';
  bool noindex = false;
  for (const auto& part : core::text::split(directives, ",")) {
    std::string d = core::text::strip(part);
    // A directive may carry an agent's name in front: "googlebot: noindex" is cut after the last
    // colon and stripped to "noindex". "none" counts as well, as it stands for noindex and
    // nofollow together.
    if (auto colon = d.rfind(':'); colon != std::string::npos) d = d.substr(colon + 1);
    d = core::text::strip(d);
    if (d == "noindex" || d == "none") noindex = true;
  }

  std::string canonical;
  auto canon = doc->xpath_strings("//link[translate(@rel,'CANONICAL','canonical')='canonical']/@href");
  // The first canonical link decides. A relative one is resolved against the page's address, and
  // one that cannot be resolved is kept as written.
  if (!canon.empty() && !canon[0].empty()) canonical = core::url::resolve(url, canon[0]).value_or(canon[0]);

  bool links_back = false;
  // Links are compared as written, without resolving them, so only an href equal to the original
  // address, apart from slashes at the end, counts.
  const std::string home = rstrip_slashes(original);
  for (const auto& href : doc->xpath_strings("//a/@href"))
    if (rstrip_slashes(href) == home) {
      links_back = true;
      break;
    }

  // The page text gets the same lower case and single spaces as the sentences; otherwise a line
  // break inside a sentence would hide a match.
  const std::string text = comparable(sv.body_text ? sv.body_text(*doc) : doc->root().text_content());
  int64_t shared = 0;
  // Counts sentences found, not places: one that stands three times on the page adds one.
  for (const auto& s : sents)
    if (text.find(s) != std::string::npos) ++shared;

  Json out = Json::object();
  out["fetched"] = true;
  out["noindex"] = noindex;
  out["canonical"] = canonical;
  out["links_back"] = links_back;
  out["shared"] = shared;
  return out;
}

// A missing, unreadable or malformed file gives an empty list rather than an error.
std::vector<std::string> read_searches(const std::optional<std::string>& path) {
  if (!path || path->empty()) return {};
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return {};
  std::vector<std::string> raw;
  try {
    const std::string bytes = core::fs::read_file(*path);
    if (!core::text::is_utf8(bytes)) return {};
    if (path->size() >= 5 && path->compare(path->size() - 5, 5, ".json") == 0) {
      Json doc = core::json::try_parse(bytes);
      if (doc.is_discarded() || !doc.is_object()) return {};
      const Json* q = member(doc, "queries");
      if (q && q->is_array()) {
        // A null entry is skipped; any other value that is no text is kept as its JSON text, so
        // the number 2024 becomes the search "2024".
        for (const auto& v : *q) {
          if (v.is_string()) raw.push_back(v.get<std::string>());
          else if (!v.is_null()) raw.push_back(core::json::dumps(v));
        }
      } else if (q && q->is_string()) {
        raw.push_back(q->get<std::string>());  // one search given alone
      }
    } else {
      // A byte order mark left in place would become part of the first search.
      for (const auto& line : core::text::splitlines(core::fs::strip_bom(bytes))) {
        std::string t = core::text::strip(line);
        if (!t.empty()) raw.push_back(std::move(t));
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& r : raw) {
    // Cutting comes before the duplicate check, so searches that differ only past the cut count as
    // one. "Red  Shoes" and "red shoes" also merge, at the place of the first.
    std::string s = core::text::cut(comparable(r), 200);
    if (s.empty()) continue;
    if (seen.insert(s).second) out.push_back(std::move(s));
  }
  return out;
}

Json ai_overview_facts(const Json& res, const std::string& host) {
  bool shown = false;
  std::vector<std::string> sources, pages, videos, questions;
  auto refs = [&](const Json& n) {
    for (const auto& r : list_member(n, "references")) {
      checked_object(r, "reference");
      const std::string u = text_member(r, "url");
      // A reference without an address still shows that a source exists, so it is noted as
      // "hidden" if it is flagged so or has a Google redirect link.
      if (!u.empty()) sources.push_back(u);
      else if (true_member(r, "hidden") || text_member(r, "goto_url").find("google.com/goto") != std::string::npos)
        sources.push_back("hidden");
    }
  };
  if (res.is_array()) {
    for (const auto& entry : res) {
      checked_object(entry, "result entry");
      for (const auto& item : list_member(entry, "items")) {
        checked_object(item, "result item");
        const std::string type = text_member(item, "type");
        if (type == "ai_overview") {
          shown = true;
          refs(item);
          // References of the sub-items join those of the overview itself in one list.
          for (const auto& sub : list_member(item, "items")) refs(checked_object(sub, "sub-item"));
        } else if (type == "organic") {
          const std::string u = text_member(item, "url");
          if (!true_member(item, "hidden") && !u.empty()) pages.push_back(u);
        } else if (type == "video") {
          for (const auto& v : list_member(item, "items")) {
            const std::string u = text_member(checked_object(v, "video"), "url");
            if (!u.empty()) videos.push_back(u);
          }
        } else if (type == "people_also_ask") {
          for (const auto& q : list_member(item, "items")) {
            const std::string t = text_member(checked_object(q, "question"), "title");
            if (!t.empty()) questions.push_back(core::text::cut(t, 200));
          }
        }
      }
    }
  }
  // Keeps the first of each source in order, and all hidden ones shrink to one: a, hidden, b, a,
  // hidden becomes a, hidden, b.
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (const auto& s : sources)
    if (seen.insert(s).second) unique.push_back(s);
  auto own = [&](const std::string& u) { return without_www(core::url::hostname(u)) == host; };
  auto first = [](const std::vector<std::string>& v, size_t n) {
    return std::vector<std::string>(v.begin(), v.begin() + static_cast<long>(std::min(n, v.size())));
  };
  std::vector<std::string> own_pages, own_sources;
  // Searches the full lists, before they are shortened for the output, so an own page in 25th
  // place is listed here though page_one stops at 20. Organic pages fill the ten places before
  // videos.
  for (const auto* list : {&pages, &videos})
    for (const auto& u : *list)
      if (own_pages.size() < 10 && own(u)) own_pages.push_back(u);
  for (const auto& u : unique)
    if (own_sources.size() < 10 && u != "hidden" && own(u)) own_sources.push_back(u);
  Json out = Json::object();
  out["shown"] = shown;
  out["sources"] = first(unique, 50);
  out["page_one"] = first(pages, 20);
  out["videos"] = first(videos, 20);
  out["paa"] = first(questions, 10);
  out["own_page_one"] = own_pages;
  out["own_sources"] = own_sources;
  return out;
}

}  // namespace vekra_sources
