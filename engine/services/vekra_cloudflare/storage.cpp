// R2 through its S3 interface: requests signed with AWS Signature Version 4
// (header form, payload always hashed), the key pair R2 accepts for an API
// token, one signed GET and the ListObjectsV2 pages of a bucket.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <set>

#include "core/digest.h"
#include "core/http.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_cloudflare/vekra_cloudflare.h"

namespace vekra_cloudflare {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Every byte outside letters, digits and `safe` as %XX (upper-case hex).
std::string enc(std::string_view s, std::string_view safe) { return core::url::quote(s, safe); }

// Decodes the query and encodes it afresh, so that different spellings of a value sign alike:
// x=a+b&y=a%20b becomes x=a%20b&y=a%20b. No query gives an empty line in the canonical request.
std::string canonical_query(const std::optional<std::string>& query) {
  if (!query) return "";
  auto pairs = core::url::form_pairs(*query, true);
  // Sorts by decoded name, then value: b=2&a=1&a=0 becomes a=0&a=1&b=2.
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::string> items;
  items.reserve(pairs.size());
  // The slash is not in the safe set here, unlike in the path, so a/b is signed as a%2Fb.
  for (const auto& [k, v] : pairs) items.push_back(enc(k, "-_.~") + "=" + enc(v, "-_.~"));
  return core::text::join(items, "&");
}

// Trimmed, each inner run of white space one blank.
std::string header_value(const std::string& v) { return core::text::join(core::text::split(v), " "); }

// An excerpt of an error body: at most 200 bytes, bad UTF-8 as U+FFFD.
std::string excerpt(std::string_view body) { return core::text::valid_utf8(body.substr(0, 200)); }

// Deleter for unique_ptr. It frees the whole tree, so node pointers taken from a document are
// valid only while its owner lives.
struct XmlDoc {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// libxml2 hands over an allocated copy, which must be released with xmlFree once the string has
// its own. A null result reads as empty text.
std::string text_of(xmlNode* n) {
  xmlChar* t = xmlNodeGetContent(n);
  std::string s = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return s;
}

// The direct children of `parent` named `name` in the namespace `ns` (none: no namespace).
std::vector<xmlNode*> children(xmlNode* parent, const char* name, const std::optional<std::string>& ns) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = parent->children; n; n = n->next) {
    // Text nodes, such as the blanks between elements, are siblings too and are passed over.
    if (n->type != XML_ELEMENT_NODE || std::string_view(reinterpret_cast<const char*>(n->name)) != name) continue;
    const bool has_ns = n->ns && n->ns->href;
    // With no ns given, an element that has a namespace is refused; with one given, the address
    // must be equal.
    if (ns ? (has_ns && *ns == reinterpret_cast<const char*>(n->ns->href)) : !has_ns) out.push_back(n);
  }
  return out;
}

// Digits only, with no sign or blank, and not empty. Eighteen digits stay below the 64-bit limit
// of 9223372036854775807, so std::stoll can't overflow on a text that passes.
bool decimal(const std::string& s) {
  return !s.empty() && s.size() <= 18 &&
         std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

}  // namespace

// Returns the raw digest, not hex, because each result is the key of the next step in sigv4.
std::string _sign(std::string_view key, std::string_view msg) { return core::digest::hmac_sha256(key, msg); }

// Builds the canonical request, hashes it into the string to sign, and signs that with a key
// derived from the secret. The caller must send the returned headers with the same method, URL and
// payload, or the signature won't match.
std::vector<std::pair<std::string, std::string>> sigv4(const std::string& method, const std::string& url,
                                                       const std::string& key_id, const std::string& secret,
                                                       const SignInput& in) {
  const auto parts = core::url::split(url);
  if (!parts) throw core::Error("ValueError", "Invalid IPv6 URL");
  // Both stamps come from this one reading of the clock, so the day in the scope can't differ from
  // the day in amz_date.
  const core::time::Civil t = core::time::utc(in.now ? *in.now : core::time::now());
  const std::string amz_date = core::time::format(t, "%Y%m%dT%H%M%SZ");
  const std::string date_stamp = core::time::format(t, "%Y%m%d");
  const std::string payload_hash = core::digest::sha256_hex(in.payload);

  Pairs headers = {
      {"host", core::url::netloc(*parts)}, {"x-amz-content-sha256", payload_hash}, {"x-amz-date", amz_date}};
  // Names are compared in lower case and a repeated one overwrites the earlier value: X-A: 1
  // followed by x-a: 2 leaves a single x-a with 2.
  for (const auto& [name, value] : in.headers) {
    const std::string low = core::text::lower(name);
    auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == low; });
    if (it != headers.end()) it->second = value;
    else headers.emplace_back(low, value);
  }

  // The signature needs the names in order, while the returned list keeps the order in which they
  // were added, hence the copy.
  Pairs sorted = headers;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string canonical_headers;
  std::vector<std::string> names;
  for (const auto& [name, value] : sorted) {
    // Only the signed form is tidied: "  a\tb  " is signed as x-trace:a b, and the returned header
    // keeps the value as given.
    canonical_headers += name + ":" + header_value(value) + "\n";
    names.push_back(name);
  }
  const std::string signed_headers = core::text::join(names, ";");
  // The path is encoded as it stands, without decoding first. The percent sign is not safe, so
  // /logs/a%20b is signed as /logs/a%2520b, and an empty path as /.
  const std::string canonical_uri = enc(parts->path.empty() ? "/" : parts->path, "/-_.~");
  // Each canonical header already ends its line, so the extra line end after them makes the blank
  // line the format requires before the signed names.
  const std::string canonical_request = method + "\n" + canonical_uri + "\n" + canonical_query(parts->query) + "\n" +
                                        canonical_headers + "\n" + signed_headers + "\n" + payload_hash;
  // For example 20240501/auto/s3/aws4_request. The same text goes into the string to sign and the
  // Credential field, and its parts feed the key below in the same order.
  const std::string scope = date_stamp + "/" + in.region + "/" + in.service + "/aws4_request";
  const std::string to_sign =
      "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" + core::digest::sha256_hex(canonical_request);
  std::string key = _sign("AWS4" + secret, date_stamp);
  key = _sign(key, in.region);
  key = _sign(key, in.service);
  key = _sign(key, "aws4_request");
  const std::string signature = core::digest::hmac_sha256_hex(key, to_sign);
  // Added after signing, so authorization is not among the signed names and comes last in the
  // list.
  headers.emplace_back("authorization", "AWS4-HMAC-SHA256 Credential=" + key_id + "/" + scope +
                                            ", SignedHeaders=" + signed_headers + ", Signature=" + signature);
  return headers;
}

// The secret is the SHA-256 of the token in hex, so the token itself is not part of the pair.
std::pair<std::string, std::string> r2_keys(const std::string& tok, const std::string& token_id) {
  return {token_id, core::digest::sha256_hex(tok)};
}

// A configured endpoint is used as it is, and the account then plays no part in the address.
std::string r2_endpoint(const Config& c, const std::string& account) {
  if (!c.r2_endpoint.empty()) return c.r2_endpoint;
  return "https://" + account + "." + R2_DOMAIN;
}

namespace {

// One signed GET whose body goes to `sink` on a success status; an error
// status keeps 200 bytes of its body for the message.
void signed_get(const Config& c, const std::string& account, const std::string& key_id, const std::string& secret,
                const std::string& path, const std::string& query, std::size_t cap,
                const std::function<void(std::string_view)>& sink) {
  const std::string base = r2_endpoint(c, account);
  // Checked before anything is signed or sent; a non-empty answer is the reason and becomes the
  // error text.
  if (const std::string why = refused_address(base, "VEKRA_R2_ENDPOINT"); !why.empty()) throw CFError(why);
  core::http::Request req;
  // The URL that is signed is the one requested. Changing it after the next line would spoil the
  // signature.
  req.url = base + path + (query.empty() ? "" : "?" + query);
  for (const auto& [name, value] : sigv4("GET", req.url, key_id, secret, SignInput{})) req.headers.add(name, value);
  req.connect_timeout = c.r2_timeout;
  req.read_timeout = c.r2_timeout;
  req.max_body = cap;
  int status = 0;
  std::string error_body;
  // on_data reads this status to choose between the sink and the error text. While it is still 0,
  // a piece counts as part of an error body.
  req.on_head = [&](int st, const core::http::Headers&) { status = st; };
  req.on_data = [&](std::string_view piece) {
    if (status >= 200 && status <= 299) {
      sink(piece);
    } else if (error_body.size() < 200) {
      // Takes only what still fits: with 150 bytes held, a piece of 100 adds 50.
      error_body.append(piece.substr(0, 200 - error_body.size()));
    }
    return true;
  };
  core::http::Response res;
  try {
    res = core::http::request(req);
  } catch (const core::Error& e) {
    // Transport failures become CFError as well, so they reach callers as the same type as a bad
    // status.
    throw CFError("R2 did not answer: " + std::string(e.what()));
  }
  if (res.status < 200 || res.status > 299)
    throw CFError("R2 answered " + std::to_string(res.status) + " to " + path + ": " + excerpt(error_body), res.status);
}

}  // namespace

std::string r2_get(const Config& c, const std::string& account, const std::string& key_id, const std::string& secret,
                   const std::string& path, const std::string& query) {
  std::string body;
  // The cap is 64 * 1048576 = 67108864 bytes, since this variant holds the whole body in memory.
  signed_get(c, account, key_id, secret, path, query, std::size_t{64} << 20,
             [&](std::string_view piece) { body.append(piece); });
  return body;
}

// Hands the body on piece by piece instead of collecting it. If the transfer breaks off, the sink
// may already have had some pieces when the CFError comes, so the caller must be ready to drop
// them.
void r2_get_to(const Config& c, const std::string& account, const std::string& key_id, const std::string& secret,
               const std::string& path, const std::function<void(std::string_view)>& sink) {
  signed_get(c, account, key_id, secret, path, "", static_cast<std::size_t>(c.object_cap), sink);
}

// Collects keys and sizes page by page, in the order R2 sends them. An error on a later page
// throws, so the caller gets the full listing or none of it.
std::vector<std::pair<std::string, std::int64_t>> r2_list(const Config& c, const std::string& account,
                                                          const std::string& key_id, const std::string& secret,
                                                          const std::string& bucket, const std::string& prefix) {
  std::vector<std::pair<std::string, std::int64_t>> listing;
  std::set<std::string> seen;
  std::string next;
  const std::string path = "/" + bucket;
  for (;;) {
    Pairs q = {{"list-type", "2"}, {"prefix", prefix}};
    // The first request carries no token; each later one sends the token from the page before.
    if (!next.empty()) q.emplace_back("continuation-token", next);
    const std::string body = r2_get(c, account, key_id, secret, path, core::url::form_encode(q));
    // The parser may not fetch anything from the network and prints no messages of its own. Text
    // that can't be parsed gives a null document, caught just below.
    std::unique_ptr<xmlDoc, XmlDoc> doc(xmlReadMemory(body.data(), static_cast<int>(body.size()), "listing.xml",
                                                      nullptr,
                                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) throw CFError("R2 did not answer: the listing of " + path + " is not XML");
    std::optional<std::string> ns;
    // The root's namespace is used for the lookups below, so a listing reads the same with or
    // without one.
    if (root->ns && root->ns->href) ns = reinterpret_cast<const char*>(root->ns->href);
    for (xmlNode* entry : children(root, "Contents", ns)) {
      const auto keys = children(entry, "Key", ns);
      const auto sizes = children(entry, "Size", ns);
      if (keys.empty() || sizes.empty())
        throw CFError("R2 sent a listing of " + path + " with an entry that has no " + (keys.empty() ? "Key" : "Size"));
      const std::string size = core::text::strip(text_of(sizes.front()));
      // An empty Size passes and counts as 0 below, while a text such as 12x ends the listing with
      // an error.
      if (!size.empty() && !decimal(size))
        throw CFError("R2 sent a listing of " + path + " with the size '" + size + "', which is no number");
      listing.emplace_back(text_of(keys.front()), size.empty() ? 0 : std::stoll(size));
    }
    const auto tokens = children(root, "NextContinuationToken", ns);
    next = tokens.empty() ? "" : text_of(tokens.front());
    // A page with no token, or an empty one, is the last.
    if (next.empty()) return listing;
    // A token that comes back would page for ever.
    if (!seen.insert(next).second) throw CFError("R2 sent the same continuation token twice while listing " + path);
  }
}

}  // namespace vekra_cloudflare
