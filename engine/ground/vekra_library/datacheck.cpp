// Consistency of the shipped check data with the check groups' EXPECT.
#include "core/text.h"
#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {
namespace {

bool nonempty_text(const Json& e, const char* name) { return !text_member(e, name).empty(); }

}  // namespace

// Problems are collected as sentences and not thrown, so one call reports everything it can find.
// An empty result means the data and the groups agree.
std::vector<std::string> data_problems(const std::filesystem::path& dir,
                                       const std::vector<GroupExpect>& groups) {
  std::vector<std::string> out;
  auto load = [&](const char* name) -> Json {
    auto j = read_data_file(dir / name);
    // An empty object stands in for an unusable file so that the later steps still run. They then
    // report its missing members as well, so one bad file can give several problems.
    if (!j || !j->is_object()) {
      out.push_back(std::string(name) + " is missing or is not a UTF-8 JSON object.");
      return Json::object();
    }
    return *j;
  };
  const Json library = load("library.json");
  const Json addr = load("library_addr.json");
  const Json retired = load("retired.json");

  auto object_member = [&](const Json& j, const char* file, const char* name) -> Json {
    auto it = j.find(name);
    if (it == j.end() || !it->is_object()) {
      out.push_back(std::string(file) + " has no \"" + name + "\" object.");
      return Json::object();
    }
    return *it;
  };
  const Json al = object_member(library, "library.json", "aliases");
  const Json checks = object_member(library, "library.json", "checks");
  std::vector<std::string> categories;
  // An entry that is not a string becomes an empty text, which cannot match, because only
  // non-empty categories are looked up below.
  if (auto c = library.find("categories"); c == library.end() || !c->is_array())
    out.push_back("library.json has no \"categories\" list.");
  else
    for (const auto& v : *c) categories.push_back(v.is_string() ? v.get<std::string>() : "");

  // An alias must lead straight to a key of checks. A chain such as B to C, with C itself only an
  // alias, is reported.
  for (auto it = al.begin(); it != al.end(); ++it)
    if (!it->is_string() || !checks.contains(it->get<std::string>()))
      out.push_back("The alias " + it.key() + " points to no check of library.json.");
  for (auto it = checks.begin(); it != checks.end(); ++it) {
    const Json& e = *it;
    if (!e.is_object() || !nonempty_text(e, "means") || !nonempty_text(e, "fix")) {
      out.push_back("The check " + it.key() + " needs \"means\" and \"fix\" texts.");
      // A broken entry is reported once; its category and guess are not looked at.
      continue;
    }
    const std::string cat = text_member(e, "category");
    // A check may leave its category out or use OTHER without the list naming it.
    if (!cat.empty() && cat != OTHER &&
        std::find(categories.begin(), categories.end(), cat) == categories.end())
      out.push_back("The check " + it.key() + " has the category \"" + cat +
                    "\", which the categories list lacks.");
    if (auto g = e.find("guess"); g != e.end() && !g->is_boolean())
      out.push_back("The check " + it.key() + " has a \"guess\" that is not true or false.");
  }
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  for (auto it = addr.begin(); it != addr.end(); ++it)
    if (!it->is_string() || it->get<std::string>().rfind('/', 0) != 0)
      out.push_back("The help path of " + it.key() + " in library_addr.json does not begin with \"/\".");

  std::vector<std::string> gone;
  if (auto ids = retired.find("ids"); ids == retired.end() || !ids->is_array())
    out.push_back("retired.json has no \"ids\" list.");
  else
    for (const auto& v : *ids) gone.push_back(v.is_string() ? v.get<std::string>() : "");

  for (const auto& g : groups)
    for (const auto& [id, phrase] : g.expect) {
      std::string where = "The check " + id + " of the group " + g.group;
      // A retired check is still looked up below, so one id can be reported twice: as retired and
      // as having no entry.
      if (std::find(gone.begin(), gone.end(), id) != gone.end())
        out.push_back(where + " is expected but retired.");
      auto a = al.find(id);
      // The alias is followed one step only; an id that is no alias, or whose target is no string,
      // is looked up as itself.
      const std::string main = a != al.end() && a->is_string() ? a->get<std::string>() : id;
      auto e = checks.find(main);
      if (e == checks.end() || !e->is_object()) {
        out.push_back(where + " has no entry in library.json.");
        continue;
      }
      const std::string t = text_member(*e, "title");
      // Both sides are casefolded and the phrase may stand anywhere, so the phrase "primary" is
      // found in the title "Primary check".
      if (core::text::casefold(t).find(core::text::casefold(phrase)) == std::string::npos)
        out.push_back(where + " has the title \"" + t + "\", which lacks its key phrase \"" +
                      phrase + "\".");
    }
  return out;
}

}  // namespace vekra_library
