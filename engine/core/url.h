// URL references: splitting into components, recomposing, resolving a
// relative reference against a base (RFC 3986, sections 3 and 5), percent
// coding and IDNA host conversion.
//
// The splitter is generic: it accepts any scheme and never rejects a text
// except where the authority is structurally broken (an unclosed "[" or a
// stray "]"), so policy (which schemes, which hosts) stays with the caller.
// Tab, CR and LF are removed anywhere and leading/trailing C0 controls and
// blanks are stripped before splitting, as browsers and most URL libraries
// do with link texts. All functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::url {

struct Parts {
  std::string scheme;     // as written (not lower-cased)
  bool has_authority = false;
  std::string userinfo;   // without the "@"
  bool has_userinfo = false;
  std::string host;       // as written, brackets kept for IP literals
  std::string port;       // the text after ":" (may be empty or non-numeric)
  bool has_port = false;
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

// Splits a URL reference. Returns nullopt when the authority holds an unclosed
// "[" or a "]" without its "[".
std::optional<Parts> split(std::string_view ref);

// Recomposes the parts (RFC 3986 section 5.3).
std::string join(const Parts& p);

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view path);

// Resolves a reference against a base (RFC 3986 section 5.2.2). A reference
// with the base's scheme and no authority is taken as relative ("http:x"
// against "http://a/b" is "http://a/x"), as browsers do.
Parts resolve(const Parts& base, const Parts& ref);
// The text form; nullopt when either text does not split.
std::optional<std::string> resolve(std::string_view base, std::string_view ref);

// The authority's host as a caller compares it or looks it up: lower-cased
// (the Unicode rule of text::lower, as Python's urlsplit().hostname), and an
// IP literal without its brackets ("http://[::1]:8080/" gives "::1"). The
// empty text for a reference without an authority, and for one that does
// not split. This is the one rule for the host of a URL.
std::string hostname(std::string_view ref);
std::string hostname(const Parts& parts);
// Whether a hostname (as hostname() gives it) is this machine written as an
// address: "::1", or an IPv4 address of 127.0.0.0/8 as a dotted quad (four
// decimal parts of one to three digits, each at most 255). A name is not,
// since it could resolve elsewhere: "127.example.com" is no loopback host.
bool loopback_address(std::string_view host);
// The same, or the name "localhost", for callers that let the system's own
// name for this machine through.
bool loopback_host(std::string_view host);
// Whether requests to `address` may carry a key or a sign-in: an https://
// address, or a plain http:// one whose host is a loopback address.
bool secret_safe(std::string_view address);
// Refuses an address that is not secret_safe with core::ExitRequest "WHO must
// be an https:// address, or a plain http:// address on this computer
// (127.0.0.1 or [::1]), since CARRIED with every request: ADDRESS".
void require_secret_safe(std::string_view who, std::string_view address, std::string_view carried);

// The origin of an http or https URL: its scheme and host lower-cased
// (the host as hostname() gives it) and its port as a number, 80 or 443
// when none is written ("HTTP://Site.test:80/a" and "http://site.test/b"
// share one). nullopt for any other scheme, no host, or a port that is not
// a number from 1 to 65535. This is the one rule for "the same server".
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> origin(std::string_view url);
// "scheme://host:port", the port always written (IPv6 hosts in brackets).
std::string origin_key(const Origin& o);

// Takes the login out of a URL's authority: "http://user:pw@host/" becomes
// "http://host/" and gives the user name and password (percent escapes
// decoded; the password empty when none is written). nullopt, and the URL
// unchanged, when it names no user.
struct Login {
  std::string user;
  std::string password;
};
std::optional<Login> take_login(std::string& url);

// Percent-encodes every byte outside ASCII letters, digits and `safe`, with
// upper-case hex digits.
std::string quote(std::string_view bytes, std::string_view safe);
// Decodes every valid "%XX"; other "%" stay as they are. Bytes, not text:
// the result may hold invalid UTF-8.
std::string unquote(std::string_view s);

// The network location as written: userinfo "@", host, ":" port, each
// when present ("" without an authority).
std::string netloc(const Parts& p);

// The name and value pairs of an application/x-www-form-urlencoded text (a
// query), in order with repeats: split at every "&", empty fields skipped,
// each field split at its first "="; in name and value "+" is a blank and
// percent escapes are decoded as UTF-8 (U+FFFD for bad bytes, a "%" without
// two hex digits kept). With keep_blank a field without "=" gives its text
// and an empty value, and empty values are kept; without it both are dropped.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query, bool keep_blank);
// The pairs as an application/x-www-form-urlencoded text, in order, joined
// by "&": in names and values ASCII letters, digits and "_.-~" stay, a blank
// becomes "+", every other byte "%XX" (upper-case hex).
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// The ASCII (punycode) form of a host name through UTS #46 (non-transitional),
// or nullopt when the name is not a valid internationalised domain name.
// An ASCII name is only lower-cased, unless a label is in the international
// form ("xn--"): such a label must decode to a valid one. Hyphens and label
// lengths are not held against a name, as browsers hold them against none.
std::optional<std::string> host_to_ascii(std::string_view host);

}  // namespace core::url
