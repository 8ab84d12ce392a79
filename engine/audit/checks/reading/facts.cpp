// The packed page facts of the reading run.
#include "checks/reading/facts.h"

#include <algorithm>
#include <stdexcept>

#include "checks/reading/reading.h"

namespace checks::reading {

namespace {

const std::vector<std::string>& feature_names() {
  // The ascending order is essential: feature_bit searches by halving, and a name's position is
  // its bit number in every packed record.
  static const std::vector<std::string> names(FEATURES.begin(), FEATURES.end());  // ascending
  return names;
}

}  // namespace

// at() throws std::out_of_range for a number past the last name.
const std::string& PageFactsMap::feature_name(size_t i) { return feature_names().at(i); }

std::optional<size_t> PageFactsMap::feature_bit(std::string_view type) {
  const auto& names = feature_names();
  const auto it = std::lower_bound(names.begin(), names.end(), type);
  // lower_bound gives the first name not below type, which may be a different one, hence the
  // comparison.
  if (it == names.end() || *it != type) return std::nullopt;
  return static_cast<size_t>(it - names.begin());
}

PageFactsMap::Rec PageFactsMap::pack(const PageFacts& f) {
  static_assert(sizeof(Rec::feats) * 8 >= 19, "a bit for each feature type");
  Rec r;
  r.family = texts_.add(f.f);
  for (const auto& t : f.feats) {
    const auto bit = feature_bit(t);
    // put packs before it stores, so a throw here leaves no record for the page.
    if (!bit) throw std::invalid_argument("reading page facts: " + t + " is not a feature type");
    r.feats |= uint32_t{1} << *bit;
  }
  // more stays NONE for such a page, which get and langs check before they touch more_.
  if (f.out.empty() && f.langs.empty()) return r;
  // Taken before anything is appended, so it points at the key count. Two keys and one language
  // make seven numbers: 2, k, v, k, v, 1, l.
  r.more = static_cast<uint32_t>(more_.size());
  more_.emplace_back(static_cast<uint32_t>(f.out.size()));
  for (const auto& [k, v] : f.out) {
    more_.emplace_back(texts_.add(k));
    more_.emplace_back(texts_.add(v));
  }
  more_.emplace_back(static_cast<uint32_t>(f.langs.size()));
  for (const auto& l : f.langs) more_.emplace_back(texts_.add(l));
  return r;
}

bool PageFactsMap::Facts::has_feature(std::string_view type) const {
  const auto bit = feature_bit(type);
  // An unknown type gives false here, where pack throws.
  return bit && (r_->feats >> *bit & 1);
}

std::vector<std::string> PageFactsMap::Facts::feats() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < 32; ++i)
    if (r_->feats >> i & 1) out.push_back(feature_name(i));
  return out;
}

std::optional<std::string_view> PageFactsMap::Facts::get(std::string_view key) const {
  if (r_->more == Rec::NONE) return std::nullopt;
  const auto k = m_->texts_.find(key);
  // A key missing from the pool was filed for no page. Otherwise the loop compares text numbers,
  // which works because the pool keeps each text once.
  if (!k) return std::nullopt;
  const auto& more = m_->more_;
  const uint32_t n = more[r_->more];
  for (uint32_t i = 0; i < n; ++i)
    if (more[r_->more + 1 + 2 * i] == *k) return m_->texts_[more[r_->more + 2 + 2 * i]];
  return std::nullopt;
}

std::vector<std::string_view> PageFactsMap::Facts::langs() const {
  std::vector<std::string_view> out;
  if (r_->more == Rec::NONE) return out;
  const auto& more = m_->more_;
  // Steps over the key count and its pairs to the language count: with more = 10 and two keys,
  // that is 10 + 1 + 4 = 15.
  const size_t at = r_->more + 1 + 2 * size_t{more[r_->more]};
  for (uint32_t i = 0; i < more[at]; ++i) out.push_back(m_->texts_[more[at + 1 + i]]);
  return out;
}

size_t PageFactsMap::bytes() const {
  return recs_.size() * sizeof(std::pair<base::UrlId, Rec>) + more_.size() * sizeof(uint32_t) + texts_.bytes();
}

}  // namespace checks::reading
