// Probes of instructions: paragraphs numbered by hand instead of an ordered
// list, and HowTo markup beside the steps a visitor sees.
#include "checks/reading/probes.h"
#include "core/quote.h"
#include "core/url.h"

namespace checks::reading {

Result p_steps(base::Crawl& c, const std::string& u, const Document& d) {
  const auto parts = core::url::split(u);
  std::string path = parts ? parts->path : "";
  // Slugs join words with hyphens; with blanks instead, /privacy-policy can match the words of the
  // LEGAL pattern as a title would.
  std::replace(path.begin(), path.end(), '-', ' ');
  if (found(patterns().LEGAL, stored_title(c, u) + " " + path)) return std::nullopt;
  const Node main = main_el(d);
  std::vector<std::string> run, best;
  const std::vector<Node> ps = tagged_in(d, main, "p");
  // Read with the same index as ps, so it must hold one text per paragraph in the same order,
  // those in chrome included; at() throws if it is shorter.
  const auto paras = main_paragraphs(d);
  for (size_t i = 0; i < ps.size(); ++i) {
    if (in_chrome(ps[i])) continue;
    std::string t = paras->at(i);
    const std::optional<core::regex::Match> m = core::regex::match_or_none(patterns().STEPS, t);
    long long step = 0;
    // The number stands in group 1 or, when that is empty, in group 2.
    if (m) step = std::stoll(ascii_digits(m->view(m->view(1).empty() ? 2 : 1)));
    bool changed = false;
    if (step == 1) {
      run = {std::move(t)};
      changed = true;
    } else if (step > 0 && !run.empty() && step == static_cast<long long>(run.size()) + 1) {
      // Other numbers are passed over without ending the run: paragraphs numbered 1, 3, 2 give the
      // run 1, 2.
      run.push_back(std::move(t));
      changed = true;
    }
    // Strictly longer, so of two runs of equal length the first is kept.
    if (changed && run.size() > best.size()) best = run;
  }
  if (best.size() < 2 || has_tagged_in(d, main, "ol")) return std::nullopt;
  return Finding{std::to_string(best.size()) + " paragraphs that start like numbered steps (\"" + tx::quote_cut(best[0], 40) +
                     "\"), no <ol>",
                 clip(tx::join(best, " "))};
}

Result p_howto(base::Crawl&, const std::string&, const Document& d) {
  if (!types(d).count("HowTo")) return std::nullopt;
  Json nodes = Json::array();
  const auto j = jsonld(d);
  for (const Json* o : j->objects) {
    auto it = o->find("@type");
    // types() also counts a HowTo named inside a list. Such a node fails the string test here, so
    // the array can stay empty while the finding is still made.
    if (it != o->end() && it->is_string() && it->get_ref<const std::string&>() == "HowTo") nodes.push_back(*o);
  }
  const bool ol = has_tagged_in(d, main_el(d), "ol");
  return Finding{"HowTo markup", clip(head(core::json::dumps(nodes), 1200) + "\nORDERED LIST (<ol>) ON THE PAGE: " +
                                      (ol ? "yes" : "no") + "\nVISIBLE: " + head(*main_text(d), 1200))};
}

}  // namespace checks::reading
