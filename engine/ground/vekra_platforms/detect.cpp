// Platform detection from one page's evidence, and what a detection says.
#include <algorithm>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_platforms/vekra_platforms.h"

namespace vekra_platforms {

namespace {

// Strength "S" alone makes strong true, so another letter would count as weak. The kind stays text
// and is compared in detect.
struct CompiledMarker {
  bool strong;
  std::string kind;
  core::regex::Regex rx;
  std::string say;
};

// _RX: every marker of PLATFORMS compiled once, ignoring case, in table order.
const std::vector<std::vector<CompiledMarker>>& compiled() {
  // Built on the first call, once even when threads race for it. The outer index follows
  // PLATFORMS(), and detect pairs rx[i] with table[i] by it.
  static const std::vector<std::vector<CompiledMarker>> rx = [] {
    std::vector<std::vector<CompiledMarker>> out;
    for (const auto& p : PLATFORMS()) {
      // The list is added before the markers are read, so a platform without markers would still
      // keep its place in the index.
      auto& list = out.emplace_back();
      for (const auto& m : p.markers)
        list.push_back({m.s == "S", m.kind, core::regex::Regex(m.rx, core::regex::IGNORECASE), m.say});
    }
    return out;
  }();
  return rx;
}

std::string host_of(std::string_view url) {
  // An empty address just means no host evidence, while one that can't be split is an error for
  // the caller.
  if (url.empty()) return "";
  auto parts = core::url::split(url);
  if (!parts) throw core::Error("ValueError", "Invalid IPv6 URL");
  return core::url::hostname(*parts);
}

}  // namespace

Json Found::to_json() const {
  return Json{{"key", key}, {"name", name}, {"layer", layer}, {"markers", markers}};
}

Headers platform_pairs(const Headers& headers) {
  Headers out;
  out.reserve(headers.size());
  for (const auto& [name, value] : headers) out.emplace_back(core::text::lower(name), value);
  return out;
}

std::vector<std::string> cookie_names(const Headers& headers) {
  std::vector<std::string> out;
  for (const auto& [name, value] : platform_pairs(headers)) {
    if (name != "set-cookie") continue;
    // Without "=" find gives npos and the whole value is the name: "b" stays "b", " A = 1" gives
    // "a", and "=x" gives an empty name, which is dropped.
    std::string n = core::text::strip(std::string_view(value).substr(0, value.find('=')));
    if (!n.empty()) out.push_back(core::text::lower(n));
  }
  return out;
}

std::vector<Found> detect(const Headers& headers, std::string_view html, std::string_view robots, std::string_view url,
                          const std::optional<std::vector<std::string>>& cookies) {
  Headers pairs;
  std::vector<std::string> named;  // "name=value" texts for header= markers
  for (auto& [name, value] : platform_pairs(headers)) {
    if (name == "set-cookie") continue;
    // Has to run before the two moves below, which give name and value away. "Powered-By" with "
    // Shopify  " becomes "powered-by=shopify".
    named.push_back(name + "=" + core::text::lower(core::text::strip(value)));
    pairs.emplace_back(std::move(name), std::move(value));
  }
  std::vector<std::string> jar;
  // A given list counts even when it is empty: the Set-Cookie headers are then ignored.
  if (cookies) {
    for (const auto& c : *cookies) jar.push_back(core::text::lower(c));
  } else {
    jar = cookie_names(headers);
  }
  const std::string_view body = html.substr(0, core::text::cut_offset(html, HTML_CAP));
  const std::string host = host_of(url);

  const auto& table = PLATFORMS();
  const auto& rx = compiled();
  std::vector<Found> found;
  for (size_t i = 0; i < table.size(); ++i) {
    std::vector<std::string> strong, weak;
    for (const auto& m : rx[i]) {
      bool hit = false;
      if (m.kind == "header") {
        // The whole name must match, so x-shopify-.* takes "x-shopify-stage" but not "x-shopify".
        hit = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return bool(m.rx.fullmatch(p.first)); });
      } else if (m.kind == "header=") {
        // Only the start must match, so x-powered-by=next\.js also takes "x-powered-by=next.js
        // 14.1".
        hit = std::any_of(named.begin(), named.end(), [&](const auto& t) { return bool(m.rx.match(t)); });
      } else if (m.kind == "cookie") {
        hit = std::any_of(jar.begin(), jar.end(), [&](const auto& c) { return bool(m.rx.fullmatch(c)); });
      } else if (m.kind == "robots") {
        hit = !robots.empty() && m.rx.search(robots);
      } else if (m.kind == "host") {
        hit = !host.empty() && m.rx.search(host);
      } else {
        // Taken for "html" and for a kind that none of the tests above knows.
        hit = !body.empty() && m.rx.search(body);
      }
      if (hit) (m.strong ? strong : weak).push_back(m.say);
    }
    if (strong.empty() && weak.size() < 2) continue;
    Found f{table[i].key, table[i].name, table[i].layer, std::move(strong)};
    f.markers.insert(f.markers.end(), weak.begin(), weak.end());
    found.push_back(std::move(f));
  }

  // The raised layer serves the sort alone: woocommerce sorts as 4 when wordpress is in found, and
  // f.layer stays 3.
  auto effective = [&](const Found& f) {
    for (const auto& [key, base] : OVER())
      if (key == f.key &&
          std::any_of(found.begin(), found.end(), [&, b = base](const Found& g) { return g.key == b; }))
        return f.layer + 1;
    return f.layer;
  };
  std::vector<std::pair<int, Found>> keyed;
  // effective looks up keys in found while this loop moves records out of it. A base in OVER()
  // must therefore stand after its dependent in PLATFORMS(), as wordpress does after woocommerce,
  // so that its record is still whole when it is looked for.
  for (auto& f : found) keyed.emplace_back(effective(f), std::move(f));
  // Stable, because records equal in layer and label count must stay in table order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.markers.size() > b.second.markers.size();
  });
  std::vector<Found> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

std::vector<Found> detect_headers(const Headers& headers, std::string_view url) {
  return detect(headers, {}, {}, url);
}

// The pointer leads into the caller's vector and is valid only as long as that vector is
// unchanged.
const Found* primary(const std::vector<Found>& found) { return found.empty() ? nullptr : &found.front(); }

std::string said(const std::vector<Found>& found) {
  if (found.empty()) return "";
  const Found& top = found.front();
  // Peers of the same layer are skipped: layers 3, 3, 1 for Shopify, BigCommerce and Next.js give
  // "Shopify on Next.js".
  for (size_t i = 1; i < found.size(); ++i)
    if (found[i].layer < top.layer) return top.name + " on " + found[i].name;
  return top.name;
}

}  // namespace vekra_platforms
