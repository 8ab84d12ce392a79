// Page templates of a tickets run: the choice of grouping, the tally per
// template, templates.json and the printed templates line.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "vekra_templates/vekra_templates.h"
#include "vekra_tickets/vekra_tickets.h"

namespace vekra_tickets {

namespace {
bool skeleton_name(const std::string& name) { return name.rfind("t-", 0) == 0; }

// The template order of templates.json and the printed line.
std::vector<const Tally*> by_pages(const std::vector<Tally>& t) {
  std::vector<const Tally*> order;
  for (const auto& x : t) order.push_back(&x);
  std::stable_sort(order.begin(), order.end(), [](const Tally* a, const Tally* b) { return a->pages > b->pages; });
  return order;
}
// Gives each skeleton template its pages' address (GroupExample::address:
// "/blog/…", "/*") for a name, so no ticket, file or table names a group
// by its skeleton's hash; a name another group has already gets " (2)",
// " (3)" and on, and a group whose pages have no address is named by its
// first page.
void name_shared_skeletons(std::vector<PageTemplate>& pages) {
  std::vector<std::string> order;
  std::unordered_map<std::string, vekra_templates::GroupExample> of;
  std::unordered_set<std::string> taken;
  for (const auto& p : pages) {
    if (!skeleton_name(p.name)) {
      taken.insert(p.name);
      continue;
    }
    auto [it, fresh] = of.try_emplace(p.name);
    if (fresh) order.push_back(p.name);
    it->second.add(p.url);
  }
  if (order.empty()) return;
  std::unordered_map<std::string, std::string> named;
  for (const auto& name : order) {
    const auto& g = of.at(name);
    const std::string base = g.address().empty() ? g.example() : g.address();
    std::string label = base;
    for (int k = 2; !taken.insert(label).second; ++k) label = base + " (" + std::to_string(k) + ")";
    named.emplace(name, std::move(label));
  }
  for (auto& p : pages)
    if (skeleton_name(p.name)) p.name = named.at(p.name);
}
}  // namespace

std::string choose_grouping(std::vector<PageTemplate>& pages) {
  std::unordered_map<std::string, int64_t> names;  // skeleton name -> pages
  for (const auto& p : pages)
    if (skeleton_name(p.name)) ++names[p.name];
  if (names.size() <= MAX_SKELETON_TEMPLATES) {
    // A skeleton no other page shares groups nothing: such pages are
    // grouped by their address, as every page is past the limit, and a
    // page left alone in its address group joins the largest one when that
    // holds more (the home page beside the top folder's pages), so a site
    // of pages without a shared template gets one ticket a check.
    std::vector<std::string> lone;
    for (const auto& p : pages)
      if (skeleton_name(p.name) && names.at(p.name) == 1) lone.push_back(p.url);
    if (lone.empty()) {
      name_shared_skeletons(pages);
      return "skeleton";
    }
    auto groups = vekra_templates::address_groups(lone);
    std::unordered_map<std::string, int64_t> size;
    for (const auto& [u, g] : groups) ++size[g];
    const std::string* largest = nullptr;
    for (const auto& [u, g] : groups)
      if (!largest || size.at(g) > size.at(*largest)) largest = &g;
    const std::string into = *largest;
    std::unordered_map<std::string, std::string> group;
    for (auto& [u, g] : groups) group.emplace(u, size.at(g) == 1 && size.at(into) > 1 ? into : g);
    for (auto& p : pages)
      if (skeleton_name(p.name) && names.at(p.name) == 1) p.name = group.at(p.url);
    name_shared_skeletons(pages);
    return "skeleton";
  }
  std::vector<std::string> urls;
  for (const auto& p : pages)
    if (skeleton_name(p.name)) urls.push_back(p.url);
  std::unordered_map<std::string, std::string> group;
  for (auto& [u, g] : vekra_templates::address_groups(urls)) group.emplace(std::move(u), std::move(g));
  for (auto& p : pages)
    if (skeleton_name(p.name)) p.name = group.at(p.url);
  return "address";
}

const std::string& Tally::top_hash() const {
  static const std::string NONE;
  const std::pair<std::string, int64_t>* best = nullptr;
  for (const auto& h : hashes)
    if (!best || h.second > best->second) best = &h;
  return best ? best->first : NONE;
}

std::vector<Tally> tally(const std::vector<PageTemplate>& pages) {
  std::vector<Tally> out;
  std::vector<vekra_templates::GroupExample> examples;
  std::unordered_map<std::string, size_t> at;
  // (template, hash) -> place in that template's hashes.
  std::unordered_map<std::string, size_t> hash_at;
  for (const auto& p : pages) {
    auto [it, fresh] = at.emplace(p.name, out.size());
    if (fresh) {
      out.push_back({p.name, {}, 0, {}});
      examples.emplace_back();
    }
    Tally& t = out[it->second];
    auto [h, new_hash] = hash_at.emplace(p.name + '\0' + p.hash, t.hashes.size());
    if (new_hash) t.hashes.emplace_back(p.hash, 0);
    ++t.hashes[h->second].second;
    ++t.pages;
    examples[it->second].add(p.url);
  }
  // The example names the group: a page of the address most of its pages share.
  for (size_t i = 0; i < out.size(); ++i) out[i].example = examples[i].example();
  return out;
}

Json templates_json(const std::vector<Tally>& t) {
  Json out = Json::object();
  for (const Tally* x : by_pages(t))
    out[x->name] = Json{{"pages", x->pages}, {"skeletons", x->hashes.size()}, {"example", x->example}};
  return out;
}

std::string templates_line(const std::vector<Tally>& t) {
  std::string out = "templates: {";
  bool first = true;
  for (const Tally* x : by_pages(t)) {
    if (!first) out += ", ";
    first = false;
    out += '\'';
    for (unsigned char c : x->name) {
      if (c == '\'' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7f) {
        static const char* hex = "0123456789abcdef";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
    }
    out += "': " + std::to_string(x->pages);
  }
  return out + "}";
}

}  // namespace vekra_tickets
