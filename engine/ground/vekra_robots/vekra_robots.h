// robots.txt: parser, matcher and fetch, as RFC 9309 describes them.
//
// Robots parses a robots.txt text into groups of Allow/Disallow rules per
// product token and answers whether a crawler may fetch a URL: the group of
// the crawler's own token (the googlebot family falls back to "googlebot"),
// else the "*" group; the longest matching rule decides and Allow wins a tie.
// Paths and rule values are compared in one canonical percent-encoded form
// (`canon`). A rule's raw "*" is a wildcard and a raw final "$" anchors the
// end; the escaped forms "%2A" and "%24" stay literal characters.
//
// Parsing never fails on content and does no input or output. `fetch` reads
// a site's robots.txt over HTTP with redirects, retries and the rules for
// unavailable and unreachable files; its client and its sleep are arguments
// so that tests and the self-test need no network and do not wait.
//
// Thread-safety: a Robots object is immutable after construction (fetch sets
// final_url once, before handing it out) and may be read from any number of
// threads. The free functions are pure.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vekra_robots {

// Characters that `canon` leaves unescaped besides ASCII letters, digits and
// "_.-~".
inline constexpr std::string_view SAFE = ":/?#[]@!$&'()*+,;=~";
// Prefix of the stored setting text of an unreachable robots.txt.
inline constexpr std::string_view UNAVAILABLE = "unavailable: ";

// Fetch limits.
inline constexpr int MAX_HOPS = 5;           // most redirects followed
inline constexpr int TRIES = 3;              // default number of requests
inline constexpr double WAITS[] = {2, 6};    // seconds before the 2nd and later tries
inline constexpr double MAX_RETRY_AFTER = 60;
// Most bytes of robots.txt read (after content decoding); the rest is
// ignored. RFC 9309 asks crawlers to read at least 500 KiB.
inline constexpr std::size_t MAX_BYTES = std::size_t{8} << 20;

// The canonical form of a path, a query or a rule value: every %XX escape
// decoded, then every byte other than ASCII letters, digits, "_.-~" and SAFE
// escaped as upper-case %XX. Escaped bytes that are not UTF-8 stay escaped
// (as %XX, upper case) instead of becoming U+FFFD, so distinct paths stay
// distinct.
std::string canon(std::string_view s);

// The matcher of one rule value: anchored at the start of the string; each
// raw "*" matches any run of characters; a raw final "$" anchors the end.
// Everything else is literal and compared in canonical form.
class Pattern {
 public:
  explicit Pattern(std::string_view value);
  // True when the pattern matches `path` (canonical) from its first character.
  bool match(std::string_view path) const;
  // Length in characters of the canonical rule value, "*" and "$" included.
  std::size_t length() const { return length_; }

 private:
  std::vector<std::string> pieces_;
  bool anchored_ = false;
  std::size_t length_ = 0;
};

// Builds the matcher of a rule value.
Pattern compile_pattern(std::string_view pattern);

// The lower-case product token of a user-agent value: "*" for the star,
// else the leading run of [a-z0-9_-], else the empty text.
std::string product_token(std::string_view value);

// The text as valid UTF-8 (bad bytes become U+FFFD) without any leading
// byte-order marks.
std::string strip_bom(std::string_view text);

// The addresses in the value of one Sitemap line.
std::vector<std::string> sitemap_values(std::string_view val);

// One Allow or Disallow rule.
struct RobotsRule {
  std::string key;  // "allow" or "disallow"
  std::string val;  // as written: trimmed, comment removed, never empty
  Pattern rx;       // the matcher of val
};

// The rules of one product token, in file order: a read-only view over the
// user-agent runs the token belongs to. Tokens named in one run share that
// run's rules, so memory stays linear in the file's size however many
// tokens a run names.
class Group {
 public:
  using Run = std::vector<RobotsRule>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RobotsRule;
    using difference_type = std::ptrdiff_t;
    using pointer = const RobotsRule*;
    using reference = const RobotsRule&;
    const_iterator() = default;
    reference operator*() const { return (*g_->runs_[run_])[i_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++i_;
      skip();
      return *this;
    }
    const_iterator operator++(int) {
      auto t = *this;
      ++*this;
      return t;
    }
    bool operator==(const const_iterator& o) const { return run_ == o.run_ && i_ == o.i_; }

   private:
    friend class Group;
    const_iterator(const Group* g, std::size_t run) : g_(g), run_(run) { skip(); }
    void skip() {
      while (run_ < g_->runs_.size() && i_ >= g_->runs_[run_]->size()) {
        ++run_;
        i_ = 0;
      }
    }
    const Group* g_ = nullptr;
    std::size_t run_ = 0, i_ = 0;
  };

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, runs_.size()); }
  std::size_t size() const;
  bool empty() const { return size() == 0; }

 private:
  friend class Robots;
  std::vector<std::shared_ptr<const Run>> runs_;
};

class Robots {
 public:

  // Parses the text at once (bytes are read as UTF-8, bad bytes as U+FFFD).
  explicit Robots(std::string_view text = "", bool disallow_all = false);

  // The parsed form of a stored setting text: "unavailable:..." disallows
  // everything; the empty text allows everything; anything else is a file.
  static Robots from_setting(std::optional<std::string_view> value);

  // The rules that govern the crawler named `ua` (empty when none apply).
  const Group& rules_for(std::string_view ua) const;

  // Whether crawler `ua` may fetch `url`. Throws core::Error ("ValueError")
  // when the URL's authority cannot be split (an unbalanced "[" or "]").
  bool allowed(std::string_view url, std::string_view ua) const;

  // As allowed, for a path already in the form that allowed judges: canon of
  // the path ("/" when empty), then "?" and canon of a non-empty query.
  bool allowed_path(std::string_view path, std::string_view ua) const;

  // Product token -> rules, keys in the order of first appearance. Read-only
  // for users of the object.
  std::vector<std::pair<std::string, Group>> groups;
  std::vector<std::string> sitemaps;
  bool disallow_all = false;
  std::string final_url;

  // The group of a token, or nullptr.
  const Group* group(std::string_view token) const;

 private:
  std::unordered_map<std::string, std::size_t> index_;  // token -> position in groups
};

// The path that Robots::allowed judges for a URL. Throws as allowed does.
std::string path_to_judge(std::string_view url);

// --- fetch ----------------------------------------------------------------

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One answer of an HTTP client, after redirects.
struct Reply {
  int status = 0;
  std::string url;     // the address of the final response
  int redirects = 0;   // redirects followed on the way
  std::string body;    // content coding undone
  HeaderList headers;  // as received
  // The first value of a header, its name compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// A request that failed in the client or the operating system, by kind
// ("ConnectError", "CertificateError", "TooManyRedirects", ...).
class RequestFailed : public std::runtime_error {
 public:
  RequestFailed(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const noexcept { return kind_; }

 private:
  std::string kind_;
};

// The kind of a failure for passing the redirect limit.
inline constexpr std::string_view TOO_MANY_REDIRECTS = "TooManyRedirects";

// What fetch needs of an HTTP client: a GET that follows redirects and
// throws RequestFailed for every failure of the request.
class Client {
 public:
  virtual ~Client() = default;
  virtual Reply get(const std::string& url, const HeaderList& headers) = 0;
};

struct FetchOptions {
  Client* client = nullptr;  // a caller's client; fetch makes its own when null
  double timeout = 20;       // network time-out of fetch's own client
  int tries = TRIES;         // at least 1
  std::vector<double> waits{std::begin(WAITS), std::end(WAITS)};  // not empty
  std::function<void(double)> sleep;  // default: block the calling thread
  std::function<bool()> stop;         // asked after a failed try
  HeaderList headers;                 // empty: only "User-Agent: ua"
};

struct FetchResult {
  std::string status;   // "200", "too many redirects", "failed: <kind>"
  std::string setting;  // text to store and read back with from_setting
  Robots robots;
};

// The reason text for a server that kept answering `code`, after n tries.
std::string reason_for(int code, int n = TRIES);

// Reads robots.txt at `url`. Failures of the request become values; any
// other exception (from sleep, stop, or a caller's client) passes through.
FetchResult fetch(const std::string& url, const std::string& ua, const FetchOptions& opts = {});

// The module run by itself: the matcher self-test. Prints its summary line
// and one line per failed check; returns 0 when every check passed, else 1.
int main(const std::vector<std::string>& args);

// The directive names of a meta robots content or an X-Robots-Tag value, in
// lower case; an agent prefix ("googlebot: noindex") is dropped. Pure.
std::set<std::string> robots_directives(std::optional<std::string_view> t);

}  // namespace vekra_robots

// Exported with the module: it includes this header itself, so it comes last.
#include "vekra_robots/http_client.h"
