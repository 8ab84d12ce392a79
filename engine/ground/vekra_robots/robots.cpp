// robots.txt parsing, canonical paths and rule matching.
#include <algorithm>
#include <unordered_set>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_robots {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Tells which bytes canon writes plainly. Bytes from 0x80 up are never among them, which keeps
// canonical text pure ASCII.
bool left_as_is(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '_' || c == '.' || c == '-' || c == '~') return true;
  return c < 0x80 && SAFE.find(static_cast<char>(c)) != std::string_view::npos;
}

// The crawler families that fall back to the googlebot group.
bool falls_back_to_googlebot(std::string_view token) {
  return token == "googlebot-image" || token == "googlebot-video" || token == "googlebot-news";
}

}  // namespace

// Brings rules and paths to one spelling so that they can be compared byte by byte: "%7e" and "~"
// both give "~", and a raw "é" and "%c3%a9" both give "%C3%A9".
std::string canon(std::string_view s) {
  // Decoding then re-encoding byte by byte: a decoded byte that is part of a
  // UTF-8 character is re-escaped like the raw character would be, and one
  // that is not stays as its own upper-case escape.
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int hi, lo;
    // An escape needs two hex digits after the sign; otherwise the "%" is handled as an ordinary
    // byte and only one position is consumed.
    if (c == '%' && i + 2 < s.size() && (hi = hex_value(s[i + 1])) >= 0 &&
        (lo = hex_value(s[i + 2])) >= 0) {
      c = static_cast<unsigned char>(hi * 16 + lo);
      i += 3;
    } else {
      ++i;
    }
    if (left_as_is(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

Pattern::Pattern(std::string_view value) {
  // Taken from the whole value before the "$" is removed, so the anchor counts towards the length
  // by which allowed_path ranks rules.
  length_ = canon(value).size();  // canonical text is ASCII: bytes == characters
  if (!value.empty() && value.back() == '$') {
    anchored_ = true;
    value.remove_suffix(1);
  }
  size_t start = 0;
  while (true) {
    // The split looks at the raw text before canon decodes it, so only a literal "*" is a wildcard
    // and "%2A" is not. "/a*b" gives the pieces "/a" and "b"; "/a*" gives "/a" and an empty one.
    // There is always at least one piece, which match relies on.
    const size_t star = value.find('*', start);
    pieces_.push_back(canon(value.substr(start, star == std::string_view::npos ? star : star - start)));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
}

// Expects a path already in canonical form. The first piece must start the path, the middle ones
// follow in order, and the last one must end the path if anchored, or else occur anywhere after
// them.
bool Pattern::match(std::string_view path) const {
  const std::string& first = pieces_.front();
  if (pieces_.size() == 1) return anchored_ ? path == first : path.starts_with(first);
  if (!path.starts_with(first)) return false;
  size_t pos = first.size();
  // The pieces between stars match leftmost: any later match of the rest
  // would also be found after the leftmost one.
  for (size_t k = 1; k + 1 < pieces_.size(); ++k) {
    const size_t at = path.find(pieces_[k], pos);
    if (at == std::string_view::npos) return false;
    pos = at + pieces_[k].size();
  }
  const std::string& last = pieces_.back();
  // The length check keeps the last piece from overlapping text already used: "/ab*b$" must not
  // match "/ab", where pos is 3 and no characters are left.
  if (anchored_) return path.size() - pos >= last.size() && path.ends_with(last);
  // An empty last piece, as in "/a*", is found at pos at once, so a trailing star accepts any
  // rest.
  return path.find(last, pos) != std::string_view::npos;
}

Pattern compile_pattern(std::string_view pattern) { return Pattern(pattern); }

// Reduces a user-agent value to the lower-case name that groups are stored under: "VekraBot/1.0"
// gives "vekrabot". "*" alone or followed by white space gives "*", while "*foo" gives an empty
// token.
std::string product_token(std::string_view value) {
  const std::string v = core::text::lower(core::text::strip(value));
  if (!v.empty() && v[0] == '*') {
    if (v.size() == 1) return "*";
    size_t len = 0;
    if (core::text::is_space(core::text::decode_one(v, 1, len))) return "*";
    return "";
  }
  size_t n = 0;
  while (n < v.size() && ((v[n] >= 'a' && v[n] <= 'z') || (v[n] >= '0' && v[n] <= '9') ||
                          v[n] == '_' || v[n] == '-'))
    ++n;
  return v.substr(0, n);
}

std::string strip_bom(std::string_view text) {
  // The repair comes first, so the text returned is valid UTF-8 even when no mark is present.
  std::string s = core::text::valid_utf8(text);
  size_t i = 0;
  while (s.compare(i, 3, "\xEF\xBB\xBF") == 0) i += 3;
  return s.substr(i);
}

// Splits a sitemap value at white space and drops a repeated "Sitemap:" label. A single remaining
// piece is returned whatever it looks like; among several, only full http or https addresses are
// kept.
std::vector<std::string> sitemap_values(std::string_view val) {
  std::vector<std::string> pieces;
  for (auto& p : core::text::split(val)) {
    const std::string name = core::text::rstrip(core::text::lower(p), ":");
    if (name == "sitemap" || name == "site-map") continue;
    pieces.push_back(std::move(p));
  }
  if (pieces.size() <= 1) return pieces;
  std::vector<std::string> full;
  for (auto& p : pieces) {
    // ^https?://[^/\s]+ without regard to case (pieces hold no white space).
    const std::string head = core::text::lower(p.substr(0, 8));
    size_t n = head.starts_with("https://") ? 8 : head.starts_with("http://") ? 7 : 0;
    if (n && p.size() > n && p[n] != '/') full.push_back(std::move(p));
  }
  return full;
}

// A run listed twice in the group is counted twice.
std::size_t Group::size() const {
  std::size_t n = 0;
  for (const auto& run : runs_) n += run->size();
  return n;
}

// Reads the text line by line. User-agent lines in a row share one run of rules, and the first
// user-agent line after a rule starts a new run. So "a", "b", a rule, then "c" gives a and b the
// same rules and c its own.
Robots::Robots(std::string_view text, bool disallow_all) : disallow_all(disallow_all) {
  std::vector<std::string> current;  // tokens of the current user-agent run
  bool pending = true;               // the run may still take user-agent lines
  std::shared_ptr<Group::Run> run;   // the rules of the current run, shared by its tokens
  std::unordered_set<std::string> seen_sitemaps;
  const std::string body = strip_bom(text);
  for (const auto& raw : core::text::splitlines(body)) {
    // Without a "#", find returns npos and the whole line is kept.
    const std::string line = core::text::strip(std::string_view(raw).substr(0, raw.find('#')));
    const size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    const std::string key = core::text::lower(core::text::strip(std::string_view(line).substr(0, colon)));
    const std::string val = core::text::strip(std::string_view(line).substr(colon + 1));
    if (key == "user-agent") {
      std::string token = product_token(val);
      // The test for a missing run covers the first user-agent line, as pending starts out true.
      if (!pending || !run) {
        current.clear();
        run = std::make_shared<Group::Run>();
      }
      // The next free position is recorded before the group is appended, so index_ and groups stay
      // in step. A token met again in a later run keeps its first group, which gathers the rules
      // of both runs.
      if (index_.emplace(token, groups.size()).second) groups.emplace_back(token, Group{});
      // A token named twice in one run sees the run twice, as if each rule
      // had been added once per naming.
      groups[index_.at(token)].second.runs_.push_back(run);
      current.push_back(std::move(token));
      pending = true;
    } else if (key == "allow" || key == "disallow") {
      // Even a rule with an empty value ends the run of user-agent lines, though it adds nothing.
      pending = false;
      // While no user-agent line has been read, current is empty and run is null, so this test
      // also guards the push below.
      if (current.empty() || val.empty()) continue;
      run->push_back(RobotsRule{key, val, compile_pattern(val)});
    } else if (key == "sitemap") {
      // Sitemap lines leave pending alone, so one between two user-agent lines does not separate
      // them. Repeated addresses are kept once, in order of first appearance.
      for (auto& address : sitemap_values(val))
        if (seen_sitemaps.insert(address).second) sitemaps.push_back(std::move(address));
    }
  }
}

Robots Robots::from_setting(std::optional<std::string_view> value) {
  const std::string_view v = value.value_or("");
  // The last character of the prefix, a space, is left out, so a setting trimmed to "unavailable:"
  // is still recognised. A missing value becomes empty text, which allows everything.
  if (v.starts_with(UNAVAILABLE.substr(0, UNAVAILABLE.size() - 1))) return Robots("", true);
  return Robots(v);
}

const Group* Robots::group(std::string_view token) const {
  const auto it = index_.find(std::string(token));
  return it == index_.end() ? nullptr : &groups[it->second].second;
}

// Picks exactly one group: the agent's own, then googlebot for the three crawlers that fall back
// to it, then "*", and otherwise an empty one. Rules of "*" are not added to a more specific
// group.
const Group& Robots::rules_for(std::string_view ua) const {
  static const Group none;
  const std::string token = product_token(ua);
  // A line such as "User-agent: *foo" can create a group under the empty token; this test keeps
  // nameless agents from picking it up.
  if (!token.empty() && token != "*") {
    if (const Group* g = group(token)) return *g;
    if (falls_back_to_googlebot(token))
      if (const Group* g = group("googlebot")) return *g;
  }
  const Group* star = group("*");
  return star ? *star : none;
}

// The longest matching rule decides, and on equal length allow wins. With "Disallow: /a" (2) and
// "Allow: /a/b" (4), "/a/b/c" is allowed and "/a/c" is not. Without a match the path is allowed.
// The path must be canonical already, as allowed makes it.
bool Robots::allowed_path(std::string_view path, std::string_view ua) const {
  if (disallow_all) return false;
  long longest = -1;
  bool allow = true;
  for (const auto& rule : rules_for(ua)) {
    if (!rule.rx.match(path)) continue;
    const long n = static_cast<long>(rule.rx.length());
    const bool is_allow = rule.key == "allow";
    if (n > longest) {
      longest = n;
      allow = is_allow;
    } else if (n == longest && is_allow) {
      allow = true;
    }
  }
  return allow;
}

bool Robots::allowed(std::string_view url, std::string_view ua) const {
  // Tested before the address is split, so a malformed one gives false here instead of an
  // exception.
  if (disallow_all) return false;
  return allowed_path(path_to_judge(url), ua);
}

std::string path_to_judge(std::string_view url) {
  // RFC 3986 split, as far as the path and the query go: an optional scheme,
  // an optional "//" authority up to the first "/", "?" or "#", then the path
  // up to "?" or "#", the query up to "#".
  std::string u;
  u.reserve(url.size());
  for (char c : url)
    if (c != '\t' && c != '\r' && c != '\n') u += c;
  size_t i = 0;
  while (i < u.size() && static_cast<unsigned char>(u[i]) <= 0x20) ++i;
  std::string_view rest = std::string_view(u).substr(i);
  const size_t colon = rest.find(':');
  // Only a letter followed by scheme characters up to the colon counts as a scheme, so the colon
  // in "/a:b" stays in the path.
  if (colon != std::string_view::npos && colon > 0 &&
      ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z')) &&
      std::all_of(rest.begin(), rest.begin() + static_cast<long>(colon), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
      }))
    rest.remove_prefix(colon + 1);
  if (rest.starts_with("//")) {
    const size_t end = std::min(rest.find_first_of("/?#", 2), rest.size());
    const std::string_view authority = rest.substr(2, end - 2);
    const bool open = authority.find('[') != std::string_view::npos;
    const bool close = authority.find(']') != std::string_view::npos;
    // One kind of bracket without the other makes the host malformed, and the caller gets an error
    // instead of a verdict.
    if (open != close) throw core::Error("ValueError", "Invalid IPv6 URL");
    rest.remove_prefix(end);
  }
  // The fragment goes before the query is looked for, so a "?" behind "#" does not start one.
  rest = rest.substr(0, rest.find('#'));
  const size_t q = rest.find('?');
  const std::string_view path = rest.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? "" : rest.substr(q + 1);
  // An address without a path is judged as "/", even when a query follows the host directly.
  std::string out = canon(path.empty() ? "/" : path);
  // An empty query adds nothing, so "/a?" is judged like "/a".
  if (!query.empty()) out += "?" + canon(query);
  return out;
}

// Returns the lower-case directive names without their values: "googlebot: noindex, nofollow"
// gives noindex and nofollow, and "max-snippet: 50" gives max-snippet. No value gives an empty
// set.
std::set<std::string> robots_directives(std::optional<std::string_view> t) {
  std::set<std::string> out;
  if (!t) return out;
  static const std::set<std::string, std::less<>> keyed = {"max-snippet", "max-image-preview",
                                                           "max-video-preview", "unavailable_after"};
  for (auto piece : core::text::split(core::text::lower(*t), ",")) {
    piece = core::text::strip(piece);
    auto colon = piece.find(':');
    if (colon != std::string::npos) {
      auto head = core::text::strip(piece.substr(0, colon));
      // A name before the colon that is not one of the keyed directives is taken for a crawler's
      // name and removed. The colon is then looked up again, so "bot: max-snippet: 50" still loses
      // its value below.
      if (!keyed.count(head)) {
        piece = core::text::strip(piece.substr(colon + 1));
        colon = piece.find(':');
      }
    }
    if (colon != std::string::npos) piece = core::text::strip(piece.substr(0, colon));
    // Directives separated by white space instead of commas are taken apart here.
    for (const auto& w : core::text::split(piece))
      if (!w.empty()) out.insert(w);
  }
  return out;
}

}  // namespace vekra_robots
