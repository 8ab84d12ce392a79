// Social card rules: Open Graph properties and X card tags.
#include "checks/page_signals/facts.h"
#include "checks/page_signals/rules.h"
#include "core/text.h"

namespace checks::page_signals {

namespace {

// The four Open Graph properties every page should carry, in report order.
constexpr OgProp OG4[] = {OG_TITLE, OG_TYPE, OG_IMAGE, OG_URL};
// Pages above this size are searched for the properties in their first bytes.
constexpr int64_t WINDOW = 1048576;

std::string joined(const std::vector<std::string_view>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += v[i];
  }
  return out;
}

// "<tag> <n> characters" when the first value is longer than the limit.
std::string too_long(const std::vector<std::string>& values, std::string_view tag, size_t limit) {
  size_t n = core::text::length(first_or_empty(values));
  if (n <= limit) return "";
  return std::string(tag) + " " + std::to_string(n) + " characters";
}

std::string parts(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + ", " + b;
}

}  // namespace

PageFn og_req(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    Facts f(*x.c, u, *d);
    const Social& s = f.social();
    std::vector<std::string_view> miss;
    for (OgProp p : OG4)
      if (!any_value(s.og[p])) miss.push_back(OG_PROPS[p]);
    if (!miss.empty()) return "missing or empty: " + joined(miss);
    const auto r = x.c->resp(u);
    if (!r || r->size <= WINDOW) return "";
    auto id = x.c->id_of(u);
    const std::optional<std::string>& raw = x.c->view(*id).raw();
    // Without the stored body there is nothing to search: reporting every
    // property as late would be a finding made from missing data.
    if (!raw || raw->empty()) return base::NOT_CHECKABLE;
    std::string_view head = std::string_view(*raw).substr(0, static_cast<size_t>(WINDOW));
    std::vector<std::string_view> late;
    for (OgProp p : OG4)
      if (head.find(OG_PROPS[p]) == std::string_view::npos) late.push_back(OG_PROPS[p]);
    if (late.empty()) return "";
    return "after the first 1 MB of HTML: " + joined(late);
  };
}

PageFn card(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    Facts f(*x.c, u, *d);
    const Social& s = f.social();
    if (any_value(s.x[X_CARD])) return "";
    if (any_value(s.og[OG_TITLE]) && any_value(s.og[OG_DESCRIPTION]) && any_value(s.og[OG_IMAGE])) return "";
    return "no twitter:card and no complete Open Graph title, description and image";
  };
}

PageFn og_long(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    Facts f(*x.c, u, *d);
    const Social& s = f.social();
    return parts(too_long(s.og[OG_TITLE], "og:title", 60), too_long(s.og[OG_DESCRIPTION], "og:description", 65));
  };
}

PageFn x_long(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    Facts f(*x.c, u, *d);
    const Social& s = f.social();
    return parts(too_long(s.x[X_TITLE], "twitter:title", 70), too_long(s.x[X_DESCRIPTION], "twitter:description", 200));
  };
}

PageFn og_url(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    Facts f(*x.c, u, *d);
    std::string v = first_or_empty(f.social().og[OG_URL]);
    if (v.empty()) return "";
    const auto r = x.c->resp(u);
    std::string canon = r ? std::string(r->canonical) : std::string();
    if (canon.empty() && x.c->has_headers()) {
      auto hdr = x.c->link_header(u, "canonical");
      if (!hdr.empty()) canon = hdr[0].target;
    }
    if (canon.empty()) canon = u;
    std::string n = base::normalize(v, u);
    if (n.empty()) n = v;
    if (n == canon) return "";
    return "og:url " + core::text::cut(v, 80) + " is not the canonical " + core::text::cut(canon, 80);
  };
}

}  // namespace checks::page_signals
