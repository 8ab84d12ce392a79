// Page templates of a tickets run: the choice of grouping, the tally per
// template, templates.json and the printed templates line.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "vekra_templates/vekra_templates.h"
#include "vekra_tickets/vekra_tickets.h"

namespace vekra_tickets {

namespace {
using vekra_templates::skeleton_name;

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
  std::vector<std::string> urls, names;
  urls.reserve(pages.size());
  names.reserve(pages.size());
  for (const auto& p : pages) {
    urls.push_back(p.url);
    names.push_back(p.name);
  }
  const bool by_address = vekra_templates::group_by_address(urls, names);
  for (size_t i = 0; i < pages.size(); ++i) pages[i].name = std::move(names[i]);
  if (by_address) return "address";
  name_shared_skeletons(pages);
  return "skeleton";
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
