#include "checks/page_signals/facts.h"

#include "checks/page_signals/page_signals.h"
#include "core/text.h"

namespace checks::page_signals {

namespace {

DocFacts* shared_facts(base::Crawl& c, const std::string& u, const base::Document& d) {
  auto id = c.id_of(u);
  if (!id) return nullptr;
  base::PageView& v = c.view(*id);
  const char* key = nullptr;
  if (v.doc().get() == &d)
    key = "page_signals/raw";
  else if (rendered(c, u) == &d)
    key = "page_signals/rendered";
  if (!key) return nullptr;
  return &v.cache<DocFacts>(key, [] { return DocFacts{}; });
}

}  // namespace

Facts::Facts(base::Crawl& c, const std::string& u, const base::Document& d) : d_(d) {
  f_ = shared_facts(c, u, d);
  if (!f_) f_ = &own_;
}

const std::string& Facts::all() {
  if (!f_->all) f_->all = base::body_text(d_, false);
  return *f_->all;
}

const std::string& Facts::main() {
  if (!f_->main) f_->main = base::body_text(d_, true);
  return *f_->main;
}

size_t Facts::all_words() {
  if (!f_->all_words) f_->all_words = base::words(all()).size();
  return *f_->all_words;
}

size_t Facts::main_words() {
  if (!f_->main_words) f_->main_words = base::words(main()).size();
  return *f_->main_words;
}

bool Facts::all_unspaced() {
  if (!f_->all_unspaced) f_->all_unspaced = unspaced(all());
  return *f_->all_unspaced;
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

const base::Document* rendered(base::Crawl&, const std::string&) { return nullptr; }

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
      size_t comma = value.rfind(',', next == std::string::npos ? value.size() : next);
      std::string params = value.substr(gt + 1, (comma != std::string::npos && comma > gt ? comma : value.size()) - gt - 1);
      bool match = false;
      for (const std::string& p : core::text::split(params, ";")) {
        size_t eq = p.find('=');
        if (eq == std::string::npos) continue;
        if (core::text::lower(core::text::strip(p.substr(0, eq))) != "rel") continue;
        std::string v = core::text::strip(core::text::strip(p.substr(eq + 1)), "\"'");
        for (const std::string& tok : core::text::split(core::text::lower(v)))
          if (tok == rel) match = true;
      }
      if (match) {
        std::string t = base::normalize(target, u);
        out.push_back(t.empty() ? target : t);
      }
      i = next == std::string::npos ? value.size() : next;
    }
  }
  return out;
}

}  // namespace checks::page_signals
