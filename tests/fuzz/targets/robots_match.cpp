// The robots.txt rule matcher against a plain reading of its rule: the
// first line is a rule value, the rest a path. A raw "*" matches any run of
// characters and a raw final "$" anchors the end; the rest is literal in
// canonical form. The reference tries every split (no greedy shortcut).
#include <vector>

#include "fuzz.h"
#include "vekra_robots/vekra_robots.h"

namespace {
// Whether pieces[0] at the start, then each later piece after a run of any
// characters, cover the path (all of it when anchored): every split is
// tried, by a table of (piece, place) instead of a greedy walk.
bool glob(const std::vector<std::string>& pieces, std::string_view path, bool anchored) {
  const std::size_t n = path.size();
  // can[i]: the pieces before k can end at place i.
  std::vector<char> can(n + 1, 0);
  if (!path.starts_with(pieces[0])) return false;
  can[pieces[0].size()] = 1;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    std::vector<char> next(n + 1, 0);
    bool reach = false;  // some earlier place could end the pieces before k
    for (std::size_t at = 0; at <= n; ++at) {
      reach = reach || can[at];
      if (reach && path.substr(at).starts_with(pieces[k])) next[at + pieces[k].size()] = 1;
    }
    can = std::move(next);
  }
  if (!anchored) {
    for (char c : can)
      if (c) return true;
    return false;
  }
  return can[n] != 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const auto cut = fuzz::first_line(fuzz::bytes(data, size));
  std::string_view value = cut.first;
  const std::string path = vekra_robots::canon(cut.second);
  const bool anchored = value.ends_with('$');
  if (anchored) value.remove_suffix(1);
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t star = value.find('*', from);
    pieces.push_back(
        vekra_robots::canon(value.substr(from, star == std::string_view::npos ? std::string_view::npos : star - from)));
    if (star == std::string_view::npos) break;
    from = star + 1;
  }
  const bool want = glob(pieces, path, anchored);
  const bool got = vekra_robots::Pattern(cut.first).match(path);
  fuzz::check(
      got == want,
      got ? "the rule matches a path the plain reading does not" : "the rule misses a path the plain reading matches",
      std::string(cut.first) + " | " + path);
  return 0;
}
