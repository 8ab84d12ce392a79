// Embeddings (local vectors, or bags of words on recorded answers), their
// cosine similarity, and the keys that name questions.
#include <cmath>
#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"
#include "vekra_reader/vekra_reader.h"

namespace vekra_reader {

namespace {

// Texts go out in groups of this size: 70 texts become three requests of 32, 32 and 6.
constexpr std::size_t BATCH = 32;
constexpr std::size_t CUT = 6000;  // characters of one text sent

// A reply's vectors; nothing when `embeddings` is missing or holds anything
// but lists of numbers.
std::optional<std::vector<Embedding>> vectors_of(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto e = reply.find("embeddings");
  if (e == reply.end() || !e->is_array()) return std::nullopt;
  std::vector<Embedding> out;
  out.reserve(e->size());
  for (const Json& v : *e) {
    if (!v.is_array()) return std::nullopt;
    Vector vec;
    vec.reserve(v.size());
    for (const Json& x : v) {
      if (!x.is_number()) return std::nullopt;
      vec.push_back(x.get<double>());
    }
    out.emplace_back(std::move(vec));
  }
  return out;
}

}  // namespace

// Gives the vectors in batch order. An empty list of texts gives an empty result, even with no
// model named; nothing means failure. One failed batch throws away the vectors of the batches
// before it, so a caller never gets a partial list.
std::optional<std::vector<Embedding>> Reader::embed(const std::vector<std::string>& texts) {
  std::vector<Embedding> out;
  if (texts.empty()) return out;
  if (mode == "recorded") {
    for (const auto& t : texts) out.emplace_back(_bag(t));
    return out;
  }
  if (!embed_model || embed_model->empty()) return std::nullopt;
  for (std::size_t i = 0; i < texts.size(); i += BATCH) {
    Json input = Json::array();
    for (std::size_t j = i; j < std::min(texts.size(), i + BATCH); ++j) input.push_back(core::text::cut(texts[j], CUT));
    Json body = Json::object();
    body["model"] = *embed_model;
    body["input"] = std::move(input);
    body["keep_alive"] = std::string(KEEP);
    auto reply = _local("/api/embed", body);
    // `_local` has already set `stalled` if later calls should stop, so nothing is recorded here.
    if (!reply || reply->empty()) return std::nullopt;
    auto vectors = vectors_of(*reply);
    if (!vectors) return std::nullopt;
    for (auto& v : *vectors) out.push_back(std::move(v));
  }
  return out;
}

Bag _bag(std::string_view text) {
  // Matches runs of three or more word characters, with the underscore as a separator:
  // "user_id_name" gives "user" and "name", and "id" is too short. Being static, the pattern is
  // built once.
  static const core::regex::Regex WORD(R"([^\W_]{3,})");
  const std::string lower = core::text::lower(text);
  Bag bag;
  std::unordered_map<std::string, std::size_t> at;
  for (const auto& m : WORD.finditer(lower)) {
    std::string w(m.group(0));
    // `at` maps a word to its place in `bag`, so counting needs no search and the bag keeps the
    // order of first appearance: "red fox red" gives red 2, fox 1. `w` is copied into the map
    // here, which leaves it free to be moved on the next line.
    auto [it, fresh] = at.try_emplace(w, bag.size());
    if (fresh) bag.emplace_back(std::move(w), 1);
    else ++bag[it->second].second;
  }
  return bag;
}

double cosine(const Vector& a, const Vector& b) {
  double dot = 0, na = 0, nb = 0;
  // With unequal lengths the product covers the shared part, but the norms cover each whole
  // vector: [1, 0] and [1, 0, 1] give 1 / (1 * 1.414), about 0.71.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) dot += a[i] * b[i];
  for (double x : a) na += x * x;
  for (double x : b) nb += x * x;
  // A vector without length has no direction; returning 0 avoids dividing by zero.
  if (na == 0 || nb == 0) return 0.0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

double cosine(const Bag& a, const Bag& b) {
  // The keys are views into the words of `b`, so the map must not outlive it. For red 2, fox 1
  // against red 1 the product is 2 and the squared norms are 5 and 1, giving about 0.89.
  std::unordered_map<std::string_view, std::int64_t> in_b;
  double nb = 0;
  for (const auto& [w, n] : b) {
    in_b[w] += n;
    nb += static_cast<double>(n) * static_cast<double>(n);
  }
  double dot = 0, na = 0;
  for (const auto& [w, n] : a) {
    auto it = in_b.find(w);
    if (it != in_b.end()) dot += static_cast<double>(n) * static_cast<double>(it->second);
    na += static_cast<double>(n) * static_cast<double>(n);
  }
  if (na == 0 || nb == 0) return 0.0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

double cosine(const Embedding& a, const Embedding& b) {
  // A vector and a bag cannot be compared, so they count as unrelated. The check also keeps
  // `std::get` below from throwing.
  if (a.index() != b.index()) return 0.0;
  if (const auto* va = std::get_if<Vector>(&a)) return cosine(*va, std::get<Vector>(b));
  return cosine(std::get<Bag>(a), std::get<Bag>(b));
}

// The key is the first part, a dash and 12 hex digits of the SHA-1 of all parts joined by "|".
// Changing the separator, the order of the parts or the length changes every key.
std::string key_of(const std::vector<std::string>& parts) {
  const std::string digest = core::text::sha1_hex(core::text::join(parts, "|"));
  return (parts.empty() ? std::string() : parts.front()) + "-" + digest.substr(0, 12);
}

std::string key_of(std::initializer_list<std::string_view> parts) {
  return key_of(std::vector<std::string>(parts.begin(), parts.end()));
}

}  // namespace vekra_reader
