// The two files from outside the crawl: the business listings the Local SEO
// module keeps per site under the data folder, and the owner's decisions in
// the crawl folder; and the comparison of markup with a listing profile.
// A file that is missing, unreadable, not UTF-8 (a byte-order mark
// included) or not a JSON object counts as absent, without a message.
#include <algorithm>
#include <filesystem>

#include "checks/local/rules.h"
#include "checks/validators/validators.h"
#include "core/fs.h"
#include "core/json_text.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace checks::local {

namespace tx = core::text;

Options Options::from_env() {
  // The engine folder holds bin/, where this program lies.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string here = ec ? std::string(".") : exe.parent_path().parent_path().string();
  Options o;
  o.data = vekra_paths::default_folders(here).second;
  return o;
}

std::string host_of(std::string_view url) { return vekra_paths::site_host(url); }

std::filesystem::path listings_path(const std::string& data, std::string_view start) {
  const std::string key = vekra_paths::site_key(host_of(start));
  if (key.empty() || data.empty()) return {};
  return std::filesystem::path(data) / "local" / key / "listings.json";
}

namespace {

// The JSON object in a file; null when there is none.
Json read_object(const std::filesystem::path& p) {
  if (p.empty()) return nullptr;
  std::optional<std::string> bytes;
  try {
    bytes = core::fs::try_read(p);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!bytes || !tx::is_utf8(*bytes) || bytes->starts_with("\xEF\xBB\xBF")) return nullptr;
  Json v = core::json::try_parse(*bytes);
  if (v.is_discarded() || !v.is_object()) return nullptr;
  return v;
}

}  // namespace

Json listings(const Options& o, std::string_view start) { return read_object(listings_path(o.data, start)); }

Json decisions(const std::string& run) {
  Json v = read_object(std::filesystem::path(run) / "decisions.json");
  return v.is_null() ? Json::object() : v;
}

std::vector<Difference> nap_differences(const NodeFacts& f, const Json& p, std::string_view site) {
  std::vector<Difference> out;
  auto given = [&](const char* key) -> std::optional<std::string> {
    const Json& v = member(p, key);
    if (blank(v)) return std::nullopt;
    return core::json::text_form(v);
  };
  if (auto phone = given("phone"); phone && !f.phone.empty() && !same_phone(f.phone, *phone))
    out.emplace_back("phone", "phone: markup " + f.phone + ", profile " + *phone);
  if (auto addr = given("address"); addr && !f.street.empty()) {
    const auto mine = street_words(f.street), theirs = street_words(*addr);
    if (!std::includes(theirs.begin(), theirs.end(), mine.begin(), mine.end()))
      out.emplace_back("address", "address: markup " + f.street + ", profile " + *addr);
  }
  if (auto title = given("title"); title && !f.name.empty()) {
    const std::string a = validators::flat(f.name), b = validators::flat(*title);
    if (a != b && b.find(a) == std::string::npos && a.find(b) == std::string::npos)
      out.emplace_back("name", "name: markup " + f.name + ", profile " + *title);
  }
  if (auto url = given("url")) {
    const std::string h = host_of(*url);
    if (!h.empty() && h != site) out.emplace_back("website", "website: the profile links to " + *url);
  }
  return out;
}

}  // namespace checks::local
