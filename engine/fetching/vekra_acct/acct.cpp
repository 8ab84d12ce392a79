// The crawl's running account of found and fetched URLs.
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/time.h"
#include "vekra_acct/split.h"
#include "vekra_acct/vekra_acct.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_acct {

namespace {

constexpr size_t EXAMPLES = 3;

// The pattern is compiled on the first call and then reused, so add does not rebuild it for each
// URL.
const core::regex::Regex& asset_root() {
  static const core::regex::Regex rx{std::string(ASSET_ROOT), core::regex::IGNORECASE};
  return rx;
}

std::string detail_key(const Class& c, std::string_view u) {
  if (c.cls != "images" && c.cls != "docs" && c.cls != "media") return c.detail;
  if (c.detail == "media handler") return folder(u) + "* (media handler)";
  return folder(u) + "*." + c.detail;
}

}  // namespace

Acct::Acct(Labeler group) : label_(std::move(group)) {}

std::string Acct::group(std::optional<std::string_view> s) {
  if (s == "sitemap") return "XML Sitemaps";
  if (!s || s->empty()) return "start URL";
  if (*s == "section" || *s == "watch") return std::string(*s);
  const std::string key(*s);
  // The fixed words have returned by now, so they take no place in the memo and never reach the
  // labeler.
  if (auto it = memo_.find(key); it != memo_.end()) {
    // Splicing relinks the node without copying it, so the iterators stored in memo_ stay valid.
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->second;
  }
  std::string label = label_(key);
  lru_.emplace_front(key, label);
  memo_[key] = lru_.begin();
  if (lru_.size() > MEMO) {
    // The key is read from the last list node, so the map entry has to go before the node is
    // popped.
    memo_.erase(lru_.back().first);
    lru_.pop_back();
  }
  return label;
}

std::string Acct::add(std::string_view u, std::string_view kind, std::optional<int64_t> d,
                      std::optional<std::string_view> source, std::optional<double> now) {
  const Class c = classify(u, kind, d);
  const std::string key = detail_key(c, u);
  if (kind != "html") {
    const std::string path = split_url(u).path;
    // A match at position 0 is a path that starts at the asset root and is not counted.
    // /blog/post/wp-content/uploads/a.jpg matches later, and relf keeps the part from the match
    // on, so the same file under several folders is one entry.
    if (auto m = asset_root().search(path); m && m->start() > 0) {
      relc.add(c.cls);
      relf[c.cls].insert(path.substr(size_t(m->start())));
    }
  }
  n.add(c.cls);
  sub[c.cls].add(key);
  // try_emplace keeps the first URL seen for each class and key; the newline separates the two
  // parts.
  subex.try_emplace(c.cls + '\n' + key, u);
  const std::string k(source.value_or(""));
  Counter& from = src[c.cls];
  // At the cap, a source already held still counts but a new one is dropped, so the src counts can
  // add up to less than n.
  if (from.contains(k) || from.size() < MAX_SOURCES) from.add(k);
  auto& examples = ex[c.cls];
  if (examples.size() < EXAMPLES) examples.emplace_back(u);
  depth.raise(c.cls, d.value_or(0));
  // The presence of the key is tested, not its value, so a stored time of 0.0 is kept.
  if (!first.count(c.cls)) first[c.cls] = now ? *now : core::time::now();
  return c.cls;
}

// Ranges decide the outcome: 304 is a redirect and 600 a 5xx. "file" needs a page answered with
// exactly 200 and a non-empty type that does not begin with one of the two HTML types, compared
// case-sensitively.
void Acct::fetched_status(const std::string& cls, std::string_view kind, int64_t status, std::string_view ctype) {
  const char* outcome = nullptr;
  if (status >= 300 && status < 400)
    outcome = "redirect";
  else if (status >= 500)
    outcome = "5xx";
  else if (status >= 400)
    outcome = "4xx";
  else if (kind == "html" && status == 200 && !ctype.empty() && ctype.rfind("text/html", 0) != 0 &&
           ctype.rfind("application/xhtml", 0) != 0)
    outcome = "file";
  if (outcome) out[cls].add(outcome);
}

void Acct::fetched(std::string_view u, std::string_view kind, std::optional<int64_t> d, std::optional<int64_t> status,
                   std::string_view ctype) {
  const std::string cls = classify(u, kind, d).cls;
  // Without a status there was no answer: "none" is counted and got stays as it was.
  if (!status) {
    out[cls].add("none");
    return;
  }
  got.add(cls);
  fetched_status(cls, kind, *status, ctype);
}

void Acct::fetched_stored(std::string_view u, std::string_view kind, std::optional<int64_t> d,
                          const core::sqlite::Value& status, std::string_view ctype) {
  if (status.is_null()) return fetched(u, kind, d, std::optional<int64_t>(), ctype);
  if (const int64_t* v = std::get_if<int64_t>(&status)) return fetched(u, kind, d, std::optional<int64_t>(*v), ctype);
  // A status that is neither NULL nor an integer, such as the text "200", counts as answered but
  // gets no outcome.
  got.add(classify(u, kind, d).cls);
}

// Replays the stored rows through the live methods, on top of whatever the account already holds.
// Failed fetches come last, which fixes where "none" stands among the outcomes.
void Acct::rebuild(core::sqlite::Db& db) {
  {
    auto st = vekra_crawldb::crawler::url_rows(db);
    while (st.step()) {
      const auto from = st.opt_text(3);
      // The time 0.0 keeps add from reading the clock for old URLs; from must outlive the call
      // because add gets a view of it.
      add(st.text(0), st.text(1), st.opt_int64(2),
          from ? std::optional<std::string_view>(*from) : std::nullopt, 0.0);
    }
  }
  {
    auto st = vekra_crawldb::crawler::fetched_with_answers(db);
    while (st.step()) fetched_stored(st.text(0), st.text(1), st.opt_int64(2), st.value(3), st.text(4));
  }
  {
    auto st = vekra_crawldb::crawler::failed_rows(db);
    while (st.step()) fetched(st.text(0), st.text(1), st.opt_int64(2), std::optional<int64_t>(), "");
  }
  // Taking the replayed counts as already reported makes the next report show nothing new.
  was = n;
}

}  // namespace vekra_acct
