/*
 * Computes the text measures and head strings of a page once and shares them between callers that
 * ask about the same document. A Facts object works on a slot of the page's cached record, one for
 * the raw document and one for the rendered one, and falls back to a slot of its own for any other
 * document. rendered puts the rendered document into that record, so it has to run before a Facts
 * on that document can find the shared slot. Separate helpers read attributes of the html element
 * and targets from Link headers.
 */
#include "checks/page_signals/facts.h"

#include "checks/page_signals/page_signals.h"
#include <zstd.h>

#include "core/errors.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawl/html.h"

namespace checks::page_signals {

namespace {

PageFacts* page_facts(base::Crawl& c, const std::string& u) {
  auto id = c.id_of(u);
  if (!id) return nullptr;
  return &c.view(*id).cache<PageFacts>("page_signals", [] { return PageFacts{}; });
}

DocFacts* shared_facts(base::Crawl& c, const std::string& u, const base::Document& d) {
  PageFacts* pf = page_facts(c, u);
  if (!pf) return nullptr;
  // Documents are told apart by address, not by URL: the raw and the rendered document of one URL
  // hold different text and must not fill each other's slot.
  if (c.view(*c.id_of(u)).doc().get() == &d) return &pf->raw;
  if (pf->rendered_doc && pf->rendered_doc->get() == &d) return &pf->rendered;
  return nullptr;
}

// A read-only connection to the crawl database per thread and crawl object.
core::sqlite::Db& thread_db(base::Crawl& c) {
  thread_local const base::Crawl* tl_crawl = nullptr;
  thread_local std::string tl_run;
  thread_local std::optional<core::sqlite::Db> tl_db;
  // The run path is compared as well as the address, since a later crawl object can be created at
  // the address of an earlier one.
  if (!tl_db || tl_crawl != &c || tl_run != c.run) {
    tl_db.emplace(core::sqlite::open_ro((std::filesystem::path(c.run) / "crawl.sqlite").string()));
    tl_crawl = &c;
    tl_run = c.run;
  }
  return *tl_db;
}

std::optional<std::string> unzstd(std::string_view frame) {
  unsigned long long n = ZSTD_getFrameContentSize(frame.data(), frame.size());
  // The size comes from the frame header and is checked before anything is allocated: frames that
  // do not state it, or state more than 2 GiB, are refused.
  if (n == ZSTD_CONTENTSIZE_ERROR || n == ZSTD_CONTENTSIZE_UNKNOWN || n > (1ull << 31)) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  size_t got = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
  // A frame that states 10 bytes but unpacks to 8 is refused, so no zero padding reaches the
  // parser.
  if (ZSTD_isError(got) || got != out.size()) return std::nullopt;
  return out;
}

base::DocPtr load_rendered(base::Crawl& c, const std::string& u) {
  auto& db = thread_db(c);
  auto st = db.prepare_cached("SELECT body FROM rendered WHERE url=? AND state='rendered' AND body IS NOT NULL");
  st->bind(1, u);
  if (!st->step()) return nullptr;
  auto text = unzstd(st->blob(0));
  if (!text || text->empty()) return nullptr;
  try {
    return std::make_shared<base::Document>(vekra_crawl::parse_html(*text, "utf-8"));
  } catch (const core::Error&) {
    return nullptr;
  }
}

}  // namespace

Facts::Facts(base::Crawl& c, const std::string& u, const base::Document& d) : d_(d) {
  f_ = shared_facts(c, u, d);
  // Facts kept in own_ belong to this object alone; another Facts on the same document computes
  // them again.
  if (!f_) f_ = &own_;
}

const std::string& Facts::all() {
  // The getters share this pattern: an empty field is filled on the first call and read from the
  // slot afterwards. The measures built on the text call all() or main(), so the text is kept as
  // well.
  if (!f_->all) f_->all = base::body_text(d_, false);
  return *f_->all;
}

const std::string& Facts::main() {
  if (!f_->main) f_->main = base::body_text(d_, true);
  return *f_->main;
}

size_t Facts::all_words() {
  if (!f_->all_words) f_->all_words = base::word_count(all());
  return *f_->all_words;
}

size_t Facts::main_words() {
  if (!f_->main_words) f_->main_words = base::word_count(main());
  return *f_->main_words;
}

bool Facts::all_unspaced() {
  if (!f_->all_unspaced) f_->all_unspaced = unspaced(all());
  return *f_->all_unspaced;
}

bool Facts::all_english() {
  if (!f_->all_english) f_->all_english = english_text(all());
  return *f_->all_english;
}

std::optional<double> Facts::main_flesch() {
  if (!f_->main_flesch) f_->main_flesch = flesch(main());
  return *f_->main_flesch;
}

const std::vector<std::string>& Facts::titles() {
  if (!f_->titles) f_->titles = base::titles(d_);
  return *f_->titles;
}

const std::vector<std::string>& Facts::descs() {
  if (!f_->descs) f_->descs = base::descs(d_);
  return *f_->descs;
}

const std::vector<std::string>& Facts::h1s() {
  if (!f_->h1s) f_->h1s = base::h1s(d_);
  return *f_->h1s;
}

std::shared_ptr<const std::unordered_set<std::string>> rendered_pages(base::Crawl& c) {
  auto out = std::make_shared<std::unordered_set<std::string>>();
  if (!c.has_table("rendered")) return out;
  // The same conditions as in load_rendered, so a URL in this set has a row there, though its body
  // can still fail to unpack or parse.
  auto st = c.db.prepare("SELECT url FROM rendered WHERE state='rendered' AND body IS NOT NULL ORDER BY url");
  while (st.step()) out->insert(st.text(0));
  return out;
}

const base::Document* rendered(base::Crawl& c, const std::unordered_set<std::string>& pages, const std::string& u) {
  if (!pages.count(u)) return nullptr;
  PageFacts* pf = page_facts(c, u);
  if (!pf) return nullptr;
  // A load that gives nullptr is stored too, so a broken body is tried once and not on each call.
  // The record keeps the document alive behind the raw pointer returned here.
  if (!pf->rendered_doc) pf->rendered_doc = load_rendered(c, u);
  return pf->rendered_doc->get();
}

std::optional<std::string> html_attr(base::Crawl& c, const std::string& u, std::string_view name) {
  base::DocPtr d = c.doc(u);
  if (!d) return std::nullopt;
  base::Node root = d->root();
  if (!root || root.tag() != "html") return std::nullopt;
  return root.get(name);
}

std::vector<std::string> link_targets(base::Crawl& c, const std::string& u, std::string_view rel) {
  std::vector<std::string> out;
  for (const std::string& value : c.header(u, "link")) {
    // Entries: <target>; param=value; ... separated by commas outside <>.
    size_t i = 0;
    while (i < value.size()) {
      size_t lt = value.find('<', i);
      if (lt == std::string::npos) break;
      size_t gt = value.find('>', lt);
      if (gt == std::string::npos) break;
      std::string target = core::text::strip(value.substr(lt + 1, gt - lt - 1));
      size_t next = value.find('<', gt);
      // The parameters end at the last comma before the next "<". In "</a>; rel=x, </b>; rel=y"
      // that comma is at 11 and gt at 3, which leaves "; rel=x". A comma before gt belongs to an
      // earlier entry or to the target and is not used.
      size_t comma = value.rfind(',', next == std::string::npos ? value.size() : next);
      std::string params = value.substr(gt + 1, (comma != std::string::npos && comma > gt ? comma : value.size()) - gt - 1);
      bool match = false;
      for (const std::string& p : core::text::split(params, ";")) {
        size_t eq = p.find('=');
        if (eq == std::string::npos) continue;
        if (core::text::lower(core::text::strip(p.substr(0, eq))) != "rel") continue;
        std::string v = core::text::strip(core::text::strip(p.substr(eq + 1)), "\"'");
        // One rel value can hold several names, and any of them may match. Only the header side is
        // lowered, so rel must be passed in lower case.
        for (const std::string& tok : core::text::split(core::text::lower(v)))
          if (tok == rel) match = true;
      }
      if (match) {
        std::string t = base::normalize(target, u);
        // A target that normalize turns into an empty string is returned as written instead of
        // being dropped.
        out.push_back(t.empty() ? target : t);
      }
      i = next == std::string::npos ? value.size() : next;
    }
  }
  return out;
}

}  // namespace checks::page_signals
