// URL accounting: every URL a crawl meets falls into one of nine classes
// with a short detail (classify); the discovery sources of a class fold into
// URL shapes (shapes); one Acct per crawl process keeps the running account
// of found and fetched URLs and reports it as the accounting document; mix
// summarises the URLs of a few sampled pages.
//
// classify, folder, shapes and mix are pure and may run in any thread. An
// Acct is not synchronised: one thread (the crawl's event loop) uses it.
// Nothing catches: a URL whose authority has an unbalanced "[" or "]" throws
// core::Error kind "ValueError", and database errors of rebuild pass on.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.h"

namespace core::sqlite {
class Db;
struct Value;
}  // namespace core::sqlite

namespace vekra_acct {

using core::Json;

// The nine class keys in display order.
inline const std::vector<std::string> ORDER = {"pages", "params", "broken", "trap", "images",
                                               "files", "docs",   "media",  "other"};
inline constexpr int64_t DEEP = 10;

// Extension sets of the resource classes.
bool in_images(std::string_view ext);
bool in_files(std::string_view ext);
bool in_docs(std::string_view ext);
bool in_media(std::string_view ext);

// The pattern of well-known asset folders, searched ignoring case.
inline constexpr std::string_view ASSET_ROOT = R"(/(-/media|~/media|wp-content|assets|static|_next|uploads)/)";

struct Class {
  std::string cls, detail;
  bool operator==(const Class&) const = default;
};

// The class and detail of a URL; kind "html" is a page, anything else a
// resource; an absent depth counts as 0.
Class classify(std::string_view u, std::string_view kind, std::optional<int64_t> depth);
// The folder key of a URL: "/", or its first one or two folders ("/a/",
// "/wp-content/uploads/").
std::string folder(std::string_view u);

// A map from key to count whose iteration follows first addition; a missing
// key reads 0.
class Counter {
 public:
  void add(const std::string& key, int64_t n = 1);
  // Raises the count of key to at least v (adding the key when missing).
  void raise(const std::string& key, int64_t v);
  int64_t get(std::string_view key) const;
  bool contains(std::string_view key) const { return index_.count(std::string(key)) != 0; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  int64_t total() const;
  const std::vector<std::pair<std::string, int64_t>>& items() const { return items_; }
  // The n most common entries, count descending, ties in first-added order.
  std::vector<std::pair<std::string, int64_t>> most_common(size_t n) const;
  Json to_json() const;

 private:
  std::vector<std::pair<std::string, int64_t>> items_;
  std::unordered_map<std::string, size_t> index_;
};

// One shape row: shape, total count, number of sources, example source.
struct Shape {
  std::string shape;
  int64_t total = 0, sources = 0;
  std::string example;
  bool operator==(const Shape&) const = default;
};

// The discovery sources of a class (source -> count) folded into shapes,
// total descending, ties in order of first appearance.
std::vector<Shape> shapes(const Counter& src);

class Acct {
 public:
  using Labeler = std::function<std::string(const std::string&)>;
  static constexpr size_t MAX_SOURCES = 200'000;
  static constexpr size_t MEMO = 8192;

  explicit Acct(Labeler group);

  // The label of a discovery source: "XML Sitemaps", "start URL" for none,
  // "section" and "watch" as they are, else the constructor's function
  // (remembered for the 8192 most recently used sources).
  std::string group(std::optional<std::string_view> s);

  // Counts one newly stored URL; returns its class.
  std::string add(std::string_view u, std::string_view kind, std::optional<int64_t> depth,
                  std::optional<std::string_view> src = std::nullopt, std::optional<double> now = std::nullopt);
  // Counts one fetch result; status absent when no response came.
  void fetched(std::string_view u, std::string_view kind, std::optional<int64_t> depth,
               std::optional<int64_t> status, std::string_view ctype);
  // The same for a status as stored: null is absent, an integer a status,
  // anything else counts as a result with no outcome.
  void fetched_stored(std::string_view u, std::string_view kind, std::optional<int64_t> depth,
                      const core::sqlite::Value& status, std::string_view ctype);
  // Reads the account back from a crawl database (urls, responses).
  void rebuild(core::sqlite::Db& db);
  // The accounting document; queued counts the queue's URLs by class.
  Json report(const Counter& queued);

  Counter n, got, was;
  std::unordered_map<std::string, Counter> sub;
  std::unordered_map<std::string, std::string> subex;  // class + '\n' + detail key -> first URL
  std::unordered_map<std::string, Counter> src;
  std::unordered_map<std::string, std::vector<std::string>> ex;
  std::unordered_map<std::string, Counter> out;
  Counter depth;
  std::unordered_map<std::string, double> first;
  Counter relc;
  std::unordered_map<std::string, std::unordered_set<std::string>> relf;

 private:
  void fetched_status(const std::string& cls, std::string_view kind, int64_t status, std::string_view ctype);
  Labeler label_;
  std::list<std::pair<std::string, std::string>> lru_;
  std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> memo_;
};

// The URL mix of sampled pages: distinct URLs per class per page, the most
// common parameter-name keys and the broken details.
Json mix(const std::vector<std::string>& links, const std::vector<std::string>& resources, int64_t pages);

}  // namespace vekra_acct
