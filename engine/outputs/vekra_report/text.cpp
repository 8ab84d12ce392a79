// The report's catalogue (categories from the check library, the group and
// id-prefix tables) and its small text helpers.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_set>

#include "core/base64.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_library/vekra_library.h"
#include "vekra_report/detail.h"
#include "vekra_report/vekra_report.h"

namespace vekra_report {

namespace {

// Turns check records, URLs, numbers and a logo file into the strings that the report places in
// its document. init fills one catalogue shared by the whole process, and category later searches
// it before falling back to the fixed group and prefix tables. Until init has run the catalogue is
// empty, so those tables decide alone. JSON values become text through text_of, and the JSON form
// of E escapes what it returns. Apart from the catalogue the helpers share no state; logo_uri also
// reads the disk.
struct Catalogue {
  std::vector<std::string> order;
  std::vector<std::pair<std::string, std::string>> cat;  // sorted by id
};

Catalogue& catalogue() {
  static Catalogue c;
  return c;
}

// The first match wins. An empty result means no match, which lets category try its next source.
template <size_t N>
std::string look_up(const std::array<std::pair<sv, sv>, N>& table, sv key) {
  for (const auto& [k, v] : table)
    if (k == key) return std::string(v);
  return {};
}

using detail::unset;

}  // namespace

// Fills a local catalogue and moves it in at the end, so a repeated call replaces the old entries
// instead of adding to them. References from LIB_ORDER and LIB_CAT stay bound, but iterators into
// the old contents do not survive.
void init() {
  Catalogue c;
  const Json& lib = vekra_library::lib();
  if (lib.is_object()) {
    auto cats = lib.find("categories");
    if (cats != lib.end() && cats->is_array())
      for (const auto& n : *cats) c.order.push_back(text_of(n));
    auto checks = lib.find("checks");
    if (checks != lib.end() && checks->is_object())
      for (const auto& [id, entry] : checks->items()) {
        std::string name;
        // An entry without a usable category is still stored, with an empty name, which category
        // treats like an unknown id.
        if (entry.is_object()) {
          auto it = entry.find("category");
          if (it != entry.end() && !unset(*it)) name = text_of(*it);
        }
        c.cat.emplace_back(id, std::move(name));
      }
  }
  // category finds ids by binary search, so the list must be ordered by id.
  std::sort(c.cat.begin(), c.cat.end());
  catalogue() = std::move(c);
}

const std::vector<std::string>& LIB_ORDER() { return catalogue().order; }
const std::vector<std::pair<std::string, std::string>>& LIB_CAT() { return catalogue().cat; }

std::string text_of(const Json& v) { return core::json::scalar_text(v, core::json::NullText::Empty); }

std::string E(sv s) { return core::text::markup_escape(s); }
std::string E(const Json& s) { return E(sv(text_of(s))); }

std::string category(const Json& c) {
  std::string cid;
  if (auto it = c.find("check_id"); it != c.end() && !unset(*it)) cid = text_of(*it);
  std::string name;
  const auto& lc = LIB_CAT();
  // lower_bound gives the first id not less than cid, which may be a different one, hence the
  // equality test after it.
  auto hit = std::lower_bound(lc.begin(), lc.end(), cid, [](const auto& e, const std::string& k) { return e.first < k; });
  if (hit != lc.end() && hit->first == cid) name = hit->second;
  if (name.empty()) {
    std::string grp;
    if (auto it = c.find("grp"); it != c.end() && !unset(*it)) grp = text_of(*it);
    name = look_up(GRP_CAT, grp);
  }
  // Without a hyphen find returns npos and the whole id is the prefix: "TE-017B" looks up "TE",
  // "SEC" looks up "SEC".
  if (name.empty()) name = look_up(PREFIX_CAT, sv(cid).substr(0, cid.find('-')));
  if (name.empty()) name = "Other";
  // Renaming comes last, so a name gets the same display form whichever source supplied it.
  std::string shown = look_up(SHOWN, name);
  return shown.empty() ? name : shown;
}

std::vector<std::string> examples(const std::vector<std::string>& urls, long n) {
  std::vector<std::string> taken;
  if (n < 1) return taken;
  // Pointers into urls avoid copying the texts; they hold because urls is not changed here.
  std::vector<const std::string*> order;
  for (const auto& u : urls)
    if (u.find('?') == std::string::npos) order.push_back(&u);
  for (const auto& u : urls)
    if (u.find('?') != std::string::npos) order.push_back(&u);
  std::unordered_set<std::string> keys;
  for (const std::string* u : order) {
    std::string key = u->substr(0, u->find('#'));
    key = key.substr(0, key.find('?'));
    if (!keys.insert(key).second) continue;
    taken.push_back(*u);
    if (static_cast<long>(taken.size()) == n) return taken;
  }
  // Filling up compares whole URLs, not pages: "/a#y" may now join "/a#x", but an exact repeat is
  // still refused.
  std::unordered_set<std::string> have(taken.begin(), taken.end());
  for (const auto& u : urls) {
    if (static_cast<long>(taken.size()) >= n) break;
    if (have.insert(u).second) taken.push_back(u);
  }
  return taken;
}

std::string short_url(sv p, long most) {
  const size_t len = core::text::length(p);
  if (static_cast<long>(len) <= most) return std::string(p);
  // The 26 leaves room for 24 tail characters and the ellipsis, so a cut text has most - 1
  // characters: 64 + 1 + 24 = 89 for 90.
  const size_t head = most > 26 ? static_cast<size_t>(most - 26) : 0;
  std::string out = core::text::cut(p, head);
  out += "\u2026";
  // substr counts bytes, so the character position is converted first; min keeps the unsigned
  // subtraction from wrapping on texts under 24 characters.
  out += p.substr(core::text::cut_offset(p, len - std::min<size_t>(24, len)));
  return out;
}

std::string fmt(int64_t v) { return core::text::group_thousands(v); }

std::string fmt(const Json& v) {
  if (v.is_number_integer()) return fmt(v.get<int64_t>());
  if (v.is_number_unsigned()) return core::text::group_thousands(static_cast<int64_t>(v.get<uint64_t>()));
  if (v.is_string()) return v.get<std::string>();
  return text_of(v);
}

std::string pct(double a, double b) {
  if (b == 0 || std::isnan(b)) return "";
  // A zero share skips this and prints "0%"; 1 of 200 is 0.005 and prints "<1%".
  if (a != 0 && a / b < 0.01) return "<1%";
  const double share = a / b * 100;
  const double whole = std::nearbyint(share);  // the default rounding mode: halves to even
  // 199 of 200 is 99.5, which rounds to 100; a part smaller than the whole must not read as
  // complete.
  if (a < b && whole == 100) return ">99%";
  return core::json::dumps(Json(static_cast<int64_t>(whole))) + "%";
}

std::string logo_uri(const std::string& path) {
  if (path.empty()) return "";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  static constexpr std::pair<sv, sv> TYPES[] = {
      {".png", "image/png"},    {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"}, {".jpe", "image/jpeg"},
      {".gif", "image/gif"},    {".svg", "image/svg+xml"}, {".webp", "image/webp"}, {".bmp", "image/bmp"},
      {".ico", "image/vnd.microsoft.icon"}, {".tif", "image/tiff"}, {".tiff", "image/tiff"},
      {".avif", "image/avif"},  {".txt", "text/plain"},    {".html", "text/html"},  {".htm", "text/html"},
      {".css", "text/css"},     {".js", "text/javascript"}, {".json", "application/json"},
      {".pdf", "application/pdf"}, {".xml", "text/xml"},   {".csv", "text/csv"},    {".zip", "application/zip"},
  };
  const std::string ext = core::text::ascii_lower(std::filesystem::path(path).extension().string());
  // An extension missing from the table keeps this default, so a file named "logo" is embedded as
  // PNG. The non-image rows are there to override it and be turned away below.
  std::string type = "image/png";
  for (const auto& [e, t] : TYPES)
    if (e == ext) type = std::string(t);
  // The size comes from stat, so an oversized file is refused before it is read.
  if (!type.starts_with("image/") || st.st_size > 3000000) return "";
  return "data:" + type + ";base64," + core::base64::encode(core::fs::read_file(path));
}

}  // namespace vekra_report
