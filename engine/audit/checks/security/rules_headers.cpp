// The ten header rules: content security policy, server version leaks,
// referrer policy, HSTS, nosniff, framing, X-XSS-Protection, content type
// against the file extension, opener policy and Trusted Types.
#include <algorithm>

#include "checks/base/base.h"
#include "checks/security/rules.h"
#include "checks/security/tables.h"
#include "core/text.h"

namespace checks::security {

namespace tx = core::text;

namespace {

using core::text::join;

// The page's stored body ("" without one): during the page pass the page
// view's own copy, read in place; elsewhere a copy read from the crawl.
class Body {
 public:
  // The active view is used only when both its crawl and its URL match; otherwise the body is read
  // from the crawl into own_. A matching view without a raw body leaves the text empty and does
  // not fall back to the crawl.
  Body(Crawl& c, std::string_view u) {
    if (base::PageView* v = base::ViewScope::active(); v && &v->crawl() == &c && v->url() == u) {
      if (const auto& raw = v->raw()) text_ = *raw;
    } else if ((own_ = c.raw(u))) {
      text_ = *own_;
    }
  }
  // text_ may point into own_, so a copied object could be left viewing the storage of the one it
  // came from.
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  std::string_view text() const { return text_; }

 private:
  std::optional<std::string> own_;
  std::string_view text_;
};

}  // namespace

std::string csp(Crawl& c, std::string_view u) { return join(c.header(u, "content-security-policy"), " "); }

std::string meta_csp(std::string_view body) {
  const Tables& t = tables();
  std::vector<std::string> values;
  for (const auto& tag : t.META_TAG.finditer(body)) {
    std::string_view s = tag.view();
    // A tag contributes only if it matches both patterns, the http-equiv one first; other meta
    // tags are passed over.
    if (!t.META_HTTP_EQUIV.search(s)) continue;
    auto m = t.META_CONTENT.search(s);
    if (!m) continue;
    std::string_view v = m->view(1);
    if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
      v.remove_prefix(1);
      // A value that is a lone quote is already empty after the first removal, and shortening an
      // empty view is undefined.
      if (!v.empty()) v.remove_suffix(1);
    }
    values.push_back(tx::valid_utf8(v));
  }
  return join(values, " ");
}

std::string effective(std::string_view value) {
  std::string last;
  for (const auto& piece : tx::split(value, ",")) {
    std::string p = tx::lower(tx::strip(piece));
    // An unrecognised token does not clear the policy found before it, so the last recognised one
    // stands.
    if (is_policy(p)) last = std::move(p);
  }
  return last;
}

UrlFn se001(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    // A header that is present but blank counts as missing. A policy in the stored body also
    // passes, while a Report-Only header merely adds to the message.
    if (!tx::strip(csp(c, u)).empty()) return "";
    const Body body(c, u);
    if (tables().META_CSP.search(body.text())) return "";
    std::string out = "no Content-Security-Policy header";
    if (!c.header(u, "content-security-policy-report-only").empty()) out += " (only Report-Only)";
    return out;
  };
}

UrlFn leaks(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    std::vector<std::string> items;
    // The Server header is listed only when it matches the version pattern; the three headers
    // below are listed whenever they are present. With no items the joined text is empty, which is
    // a pass.
    for (const auto& v : c.header(u, "server"))
      if (tables().SERVER_VERSION.search(v)) items.push_back("Server: " + v);
    for (const char* name : {"x-powered-by", "x-aspnet-version", "x-aspnetmvc-version"})
      for (const auto& v : c.header(u, name)) items.push_back(std::string(name) + ": " + v);
    return tx::cut(join(items, "; "), 160);
  };
}

UrlFn referrer(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    const std::string hv = effective(join(c.header(u, "referrer-policy"), ","));
    // The result is a string of its own, so the temporary Body can end with this statement.
    const std::string text = tx::valid_utf8(Body(c, u).text());
    std::vector<std::string> metas;
    for (const auto& m : tables().META_REFERRER.finditer(text)) metas.push_back(m.group(1));
    std::vector<std::string> mv;
    std::string last_meta;
    for (const auto& m : metas) {
      std::string t = tx::strip(m);
      if (t.empty()) continue;
      std::string_view mapped = legacy_policy(tx::lower(t));
      // A value without a legacy mapping is judged as a policy list. An unrecognised one adds an
      // empty entry, which still counts as the last.
      mv.push_back(effective(mapped.empty() ? std::string_view(m) : mapped));
    }
    if (hv == "unsafe-url") return "Referrer-Policy: unsafe-url";
    // Only the last non-blank meta decides: an unsafe-url followed by an unrecognised value is not
    // reported. The metas are judged even when the header names another policy.
    if (!mv.empty() && mv.back() == "unsafe-url") {
      // The last element of the metas as found, trimmed (an empty one too).
      const std::string shown = tx::strip(metas.back());
      std::string out = "meta referrer: " + shown;
      if (tx::lower(shown) != "unsafe-url") out += " (unsafe-url)";
      return out;
    }
    return "";
  };
}

UrlFn hsts(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    auto v = c.header(u, "strict-transport-security");
    if (v.empty()) return "no Strict-Transport-Security header";
    // Only the first header value is judged.
    auto m = tables().MAX_AGE.search(v[0]);
    if (m) {
      std::string_view n = m->view(1);
      // The digits are compared as text, so "000" counts as zero and a very long number cannot
      // overflow.
      if (std::all_of(n.begin(), n.end(), [](char ch) { return ch == '0'; }))
        return "Strict-Transport-Security max-age=0 (tells browsers to forget HSTS for this host)";
      return "";
    }
    return "Strict-Transport-Security without max-age: " + tx::cut(v[0], 60);
  };
}

UrlFn nosniff(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    // All header values are joined into one list and only its first item counts: "nosniff, x"
    // passes and "x, nosniff" does not.
    auto pieces = tx::split(join(c.header(u, "x-content-type-options"), ","), ",");
    const std::string first = pieces.empty() ? std::string() : tx::lower(tx::strip(pieces[0]));
    return first == "nosniff" ? "" : "no X-Content-Type-Options: nosniff";
  };
}

UrlFn frame(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    const std::string policy = csp(c, u);
    // A frame-ancestors match in the policy header settles the page before X-Frame-Options is
    // read.
    if (tables().FRAME_ANCESTORS.search(policy)) return "";
    std::vector<std::string> x;
    for (const auto& piece : tx::split(join(c.header(u, "x-frame-options"), ","), ",")) {
      std::string p = tx::strip(piece);
      if (p.empty()) continue;
      p = tx::upper(p);
      // Values are upper-cased and kept once, so "deny, DENY" is a single DENY and passes below.
      if (std::find(x.begin(), x.end(), p) == x.end()) x.push_back(std::move(p));
    }
    if (x.size() == 1 && (x[0] == "DENY" || x[0] == "SAMEORIGIN")) return "";
    // With several distinct values one known word is enough, because browsers refuse framing on
    // such a conflict. ALLOWALL therefore passes beside another value but not alone.
    if (x.size() >= 2)
      for (const auto& e : x)
        if (e == "DENY" || e == "SAMEORIGIN" || e == "ALLOWALL") return "";
    if (x.empty()) return "neither CSP frame-ancestors nor X-Frame-Options";
    return "X-Frame-Options: " + x[0] + " is not DENY or SAMEORIGIN, and no CSP frame-ancestors";
  };
}

UrlFn xss(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    auto v = c.header(u, "x-xss-protection");
    if (v.empty()) return "";
    // Only a first value starting with 1 is reported; an absent header or "0" passes.
    if (tx::strip(v[0]).rfind('1', 0) == 0) return "X-XSS-Protection: " + v[0];
    return "";
  };
}

UrlFn ctype(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    const std::string path = base::path_of(u);
    const size_t dot = path.rfind('.');
    // A path without a dot gets "." as its extension.
    const std::string ext = tx::lower(dot == std::string::npos ? std::string(".") : path.substr(dot));
    auto headers = c.header(u, "content-type");
    if (headers.empty()) return "no Content-Type header";
    // The stored content type with its parameters: the response's
    // Content-Type header as received, lower-cased.
    const std::string ct = tx::lower(headers[0]);
    // An image extension accepts any image/ type, so the two need not agree on the format.
    if (image_ext(ext) && tx::strip(tx::split(ct, ";", 1)[0]).rfind("image/", 0) == 0) return "";
    // A fragment may match anywhere in the full value, parameters included. An extension without a
    // row here falls through and is reported.
    for (const auto& row : CTYPE())
      if (row.ext == ext)
        for (auto f : row.fragments)
          if (ct.find(f) != std::string::npos) return "";
    return ext + " served as " + ct;
  };
}

UrlFn coop(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    // Only the header's presence is tested; its value is not read.
    return c.header(u, "cross-origin-opener-policy").empty() ? "no Cross-Origin-Opener-Policy header" : "";
  };
}

UrlFn trusted_types(Crawl& c) {
  return [&c](const std::string& u) -> base::Verdict {
    const Body body(c, u);
    const std::string header = csp(c, u), meta = meta_csp(body.text());
    // The directive may stand in the header or in a meta tag, so both are searched as one text;
    // the blank keeps their ends from running together.
    const std::string all = header + " " + meta;
    if (tables().TRUSTED_TYPES.search(all)) return "";
    // A page that sends no policy at all is flagged too, and told so.
    if (core::text::strip(header).empty() && core::text::strip(meta).empty())
      return "no CSP, so no require-trusted-types-for 'script'";
    return "CSP without require-trusted-types-for 'script'";
  };
}

}  // namespace checks::security
