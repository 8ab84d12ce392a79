/*
 * Reads, checks and writes the crawl settings file of a data folder, and turns its content into
 * the arguments of a crawl. Reading goes from load to for_property, which lays a property's
 * settings over the defaults, and on to bridge_args. Writing goes through save or update: both
 * validate, hold the folder's lock and end in write_settings, which replaces the file as a whole.
 * load checks the form of the file but not the single settings, so the merging code tolerates
 * values of the wrong type. Bad content is thrown as a "ValueError", the kind move_aside looks for
 * to recognise a damaged file.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "core/aside.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_settings/vekra_settings.h"

namespace vekra_settings {
namespace {

namespace fs = std::filesystem;

core::Error value_error(const std::string& msg) { return core::Error("ValueError", msg); }

// A value as the messages show it: texts as they stand, others as JSON.
std::string shown(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::dumps(v); }

// Compiles the pattern just to see whether that throws; the exception's text becomes the reason
// shown to the user.
std::optional<std::string> regex_problem(const std::string& pattern) {
  try {
    core::regex::Regex re(pattern);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Judges the stored type, not the value: 3 is whole, 3.0 held as a floating-point number is not.
bool is_whole(const Json& v) { return (v.is_number_integer() || v.is_number_unsigned()) && !v.is_boolean(); }

// An empty list passes, as there is no element to fail the test.
bool list_of_texts(const Json& v, const std::function<bool(const std::string&)>& ok) {
  if (!v.is_array()) return false;
  for (const auto& x : v)
    if (!x.is_string() || !ok(x.get<std::string>())) return false;
  return true;
}

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The separator depends on the text so far being empty, so {"a", "b"} with ", " gives "a, b" and
// an empty list gives an empty text.
std::string joined(const std::vector<std::string>& v, const char* sep) {
  std::string r;
  for (const auto& x : v) r += (r.empty() ? "" : sep) + x;
  return r;
}

// Messages for a list of patterns named `name`.
void pattern_problems(const std::string& where, const Json& list, std::vector<std::string>& out) {
  if (!list.is_array()) {
    out.push_back(where + " is a list of regex patterns");
    return;
  }
  for (const auto& p : list) {
    // An empty pattern is refused although it compiles, because an empty regex matches every text.
    if (!p.is_string() || p.get<std::string>().empty()) {
      out.push_back(where + ": " + shown(p) + " is not a pattern");
    } else if (auto m = regex_problem(p.get<std::string>())) {
      out.push_back(where + ": " + p.get<std::string>() + " is not a valid regex (" + *m + ")");
    }
  }
}

// Brings the older spelling of the level to "Must Fix" in memory; the file itself changes with the
// next write. Entries of another shape are left for validate to report.
void rewrite_levels(Json& entry) {
  if (!entry.is_object() || !entry.contains("checks") || !entry["checks"].is_object()) return;
  Json& checks = entry["checks"];
  if (!checks.contains("level") || !checks["level"].is_object()) return;
  for (auto& [id, level] : checks["level"].items())
    if (level.is_string() && level.get<std::string>() == "Must fix") level = "Must Fix";
}

void judge_entry(const std::string& where, const Json& entry, std::vector<std::string>& out) {
  for (const auto& [name, value] : entry.items()) {
    if (!key(name)) {
      out.push_back(where + ": " + name + " is not a crawl setting (get_settings lists them)");
      continue;
    }
    // Handled apart from check_one, which stops at the first bad pattern, so that all bad patterns
    // of the list are reported together.
    if (name == "include" || name == "exclude") {
      std::vector<std::string> p;
      pattern_problems(name, value, p);
      for (auto& m : p) out.push_back(where + ": " + m);
      continue;
    }
    if (auto m = check_one(name, value)) out.push_back(where + ": " + *m);
  }
}

// A settings file that no longer loads, moved beside itself so it is never lost.
// Each time under a name of its own (".broken", ".broken-2"…), so a file
// moved aside earlier is never overwritten.
fs::path keep_aside(const fs::path& file) { return core::fs::move_aside(file, ".broken"); }

// The data folder's lock over every write of the file.
vekra_paths::DataLock file_lock(const fs::path& data) {
  return vekra_paths::DataLock(data.string(), std::string(LOCK));
}

// save's work, the lock already held.
void write_settings(const fs::path& data, const Json& s);

}  // namespace

fs::path path(const fs::path& data) { return data / "crawl-settings.json"; }

// The skeleton load fills in, so code working on loaded settings finds the three sections present.
Json empty() {
  Json s = Json::object();
  s["version"] = 1;
  s["exclude"] = Json::array();
  s["defaults"] = Json::object();
  s["properties"] = Json::object();
  return s;
}

// A missing file is no error and gives the empty settings. A file that is there but cannot be
// understood throws a ValueError instead of quietly falling back to the defaults.
Json load(const fs::path& data) {
  const fs::path file = path(data);
  std::error_code ec;
  if (!fs::exists(file, ec)) return empty();
  // A folder (or another kind of file) under the settings file's name holds
  // no settings: told as a damaged file, with its ways out, and moved aside
  // as one.
  if (!fs::is_regular_file(file, ec))
    throw value_error(file.string() + " is " + (fs::is_directory(file, ec) ? "a folder" : "not a plain file") +
                      ", not a settings file");
  std::string text = core::fs::read_file(file.string());
  // The check compares the text with its cleaned form: a difference means that it held invalid
  // bytes.
  if (core::text::valid_utf8(text) != text)
    throw value_error(file.string() + " is not UTF-8 text: save it again as UTF-8");
  Json doc;
  try {
    doc = core::json::parse(text);
  } catch (const core::json::ParseError& e) {
    throw value_error(e.what());
  }
  if (!doc.is_object()) throw value_error(file.string() + " is not a JSON object");
  Json s = empty();
  // Takes over these three sections alone, whatever their type; other top-level members of the
  // file are not carried along and vanish at the next write.
  for (const char* k : {"exclude", "defaults", "properties"})
    if (doc.contains(k)) s[k] = doc[k];
  rewrite_levels(s["defaults"]);
  // Iterating assumes an object; a section of another type is kept as it is for validate to name.
  if (s["properties"].is_object())
    for (auto& [host, entry] : s["properties"].items()) rewrite_levels(entry);
  return s;
}

std::string unreadable_sentence(const fs::path& data, const std::string& why) {
  // The reason may bring its own full stop, and one is added after it below, so trailing ones are
  // cut first.
  std::string said = core::text::strip(why);
  while (!said.empty() && said.back() == '.') said.pop_back();
  return "crawl-settings.json cannot be read: " + said + ". Mend " + path(data).string() +
         ", or move it aside to crawl with the defaults (the exclusions and each property's own settings it "
         "holds are then lost).";
}

// Moves the file only when load finds it damaged; a missing or sound file ends in an ExitRequest.
// The first look takes no lock, so the common refusals come without waiting for one. Returns the
// new path.
fs::path move_aside(const fs::path& data) {
  const fs::path file = path(data);
  std::error_code ec;
  if (!fs::exists(file, ec)) throw core::ExitRequest("There is no " + file.string() + " to move aside.");
  try {
    load(data);
    throw core::ExitRequest(file.string() + " reads soundly: it was not moved.");
  } catch (const core::Error& e) {
    // A ValueError is the sign of damaged content and lets the move go on; errors of another kind
    // are passed to the caller.
    if (e.kind() != "ValueError") throw;
  }
  // Looked at again under the lock: a save may have mended it meanwhile.
  vekra_paths::DataLock lock = file_lock(data);
  std::lock_guard held(lock);
  try {
    load(data);
    throw core::ExitRequest(file.string() + " reads soundly: it was not moved.");
  } catch (const core::Error& e) {
    if (e.kind() != "ValueError") throw;
  }
  if (!fs::exists(file, ec)) throw core::ExitRequest("There is no " + file.string() + " to move aside.");
  return keep_aside(file);
}

// Returns the message for a bad value, or nothing when it is acceptable. Settings with limits of
// their own are settled first, then the kind decides for Boolean and Integer, and the rest is
// judged by name.
std::optional<std::string> check_one(const std::string& name, const Json& v) {
  const Key* k = key(name);
  if (!k) return name + " is not a crawl setting (get_settings lists them)";
  if (name == "rps") {
    // The upper limit is the same with or without own_site, since this function sees one setting
    // at a time; for_property lowers the rate of a site that is not the user's own.
    if (!v.is_number() || v.get<double>() < 0.1 || v.get<double>() > 50) return "rps is a number from 0.1 to 50";
    return std::nullopt;
  }
  // Has to stand before the switch, whose Integer case would accept 4 and more.
  if (name == "cwv_per_group") {
    if (!is_whole(v) || v.get<long long>() < 0 || v.get<long long>() > 3) return "cwv_per_group is 0 to 3";
    return std::nullopt;
  }
  switch (k->kind) {
    case Kind::Boolean:
      if (!v.is_boolean()) return name + " is true or false";
      return std::nullopt;
    case Kind::Integer:
      if (!is_whole(v) || v.get<long long>() < 0) return name + " is a whole number, 0 or more";
      return std::nullopt;
    // Texts, lists and objects have no rule by kind and fall through to the checks by name.
    default: break;
  }
  if (name == "sections" && !list_of_texts(v, [](const std::string& s) { return starts_with(s, "/"); }))
    return "sections is a list of folders that begin with /";
  if (name == "render") {
    bool ok = false;
    if (v.is_string()) {
      std::string r = v.get<std::string>();
      auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
      };
      // Accepts "off", "all", an empty text, "5" and "g2"; "g" alone fails because at least one
      // digit must follow. A bare whole number from 0 up is accepted in the branch below.
      ok = r == "off" || r == "all" || r.empty() || digits(r) || (r.size() > 1 && r[0] == 'g' && digits(r.substr(1)));
    } else {
      ok = is_whole(v) && v.get<long long>() >= 0;
    }
    if (!ok) return "render is off, all, a number or gN";
  }
  if (name == "agent") {
    const auto& keys = AGENT_KEYS();
    if (!v.is_string() || std::find(keys.begin(), keys.end(), v.get<std::string>()) == keys.end())
      return "agent is one of " + joined(keys, ", ");
  }
  // A line break is refused because the text has to stay on one line.
  if (name == "user_agent" &&
      (!v.is_string() || v.get<std::string>().find_first_of("\r\n") != std::string::npos))
    return "user_agent is one line of text";
  // Gives just the first problem; judge_entry collects the full list on its own.
  if (name == "include" || name == "exclude") {
    std::vector<std::string> p;
    pattern_problems(name, v, p);
    if (!p.empty()) return p.front();
  }
  if (name == "robots" &&
      !(v.is_string() && (v == "respect" || v == "ignore" || v == "draft")))
    return "robots is respect, ignore or draft";
  if (name == "sitemaps" && !list_of_texts(v, [](const std::string& s) {
        return starts_with(s, "http://") || starts_with(s, "https://");
      }))
    return "sitemaps is a list of full URLs";
  if (name == "sitemap_fallbacks" && !list_of_texts(v, [](const std::string& s) { return starts_with(s, "/"); }))
    return "sitemap_fallbacks is a list of paths that begin with /";
  if (name == "skip_link_positions" && !list_of_texts(v, [](const std::string& s) {
        return s == "menu" || s == "footer" || s == "filters";
      }))
    return "skip_link_positions is a list of menu, footer, filters";
  if (name == "platform") {
    const auto& names = PROFILE_NAMES();
    // Built for the message: the name when there is one, otherwise the whole value as JSON.
    std::string n = v.is_object() && v.contains("name") ? shown(v["name"]) : shown(v);
    if (!v.is_object() || !v.contains("name") || !v["name"].is_string() ||
        std::find(names.begin(), names.end(), v["name"].get<std::string>()) == names.end())
      return "platform: " + n + " is not a platform profile (" + joined(names, ", ") + ")";
  }
  if (name == "color") {
    std::string c = v.is_string() ? v.get<std::string>() : "";
    // Raised to upper case to match PALETTE. This is a local copy, so the setting keeps the
    // spelling it was given.
    for (auto& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto& pal = PALETTE();
    if (!v.is_string() || std::find(pal.begin(), pal.end(), c) == pal.end())
      return "color is one of " + joined(pal, ", ");
  }
  if (name == "code") {
    bool ok = v.is_string();
    if (ok) {
      const std::string c = v.get<std::string>();
      ok = c.size() >= 2 && c.size() <= 6;
      // Compares with fixed ASCII ranges, so the locale plays no part: "SHOP" and "A1" pass,
      // "shop" and "S" do not.
      for (char ch : c) ok = ok && ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'));
    }
    if (!ok) return "code is 2 to 6 capital letters or digits";
  }
  if (name == "checks") {
    const char* msg = "checks is {\"off\": [...], \"level\": {...}}";
    if (!v.is_object()) return msg;
    for (const auto& [m, x] : v.items()) {
      if (m == "off") {
        // Any texts pass, so an unknown check ID or category is not noticed here.
        if (!list_of_texts(x, [](const std::string&) { return true; })) return msg;
      } else if (m == "level") {
        if (!x.is_object()) return msg;
        // Both spellings are accepted, because settings may come straight from a caller without
        // passing through load, which rewrites the older one.
        for (const auto& [id, level] : x.items())
          if (!(level == "Must Fix" || level == "Must fix" || level == "Review")) return msg;
      } else {
        return msg;
      }
    }
  }
  return std::nullopt;
}

// Collects the problems of all sections instead of stopping at the first; an empty result means
// the settings may be written. A missing section counts as empty.
std::vector<std::string> validate(const Json& s) {
  std::vector<std::string> out;
  pattern_problems("exclude", s.contains("exclude") ? s["exclude"] : Json::array(), out);
  const Json defaults = s.contains("defaults") ? s["defaults"] : Json::object();
  if (!defaults.is_object()) out.push_back("defaults is an object");
  else judge_entry("defaults", defaults, out);
  const Json props = s.contains("properties") ? s["properties"] : Json::object();
  if (!props.is_object()) {
    out.push_back("properties is an object");
  } else {
    for (const auto& [host, entry] : props.items()) {
      if (!entry.is_object()) out.push_back("properties." + host + " is an object");
      else judge_entry("properties." + host, entry, out);
    }
  }
  return out;
}

void save(const fs::path& data, const Json& s) {
  // Comes before the folder and the lock, so refused settings leave the disk untouched.
  auto problems = validate(s);
  if (!problems.empty()) throw value_error(joined(problems, "; "));
  fs::create_directories(data);
  vekra_paths::DataLock lock = file_lock(data);
  std::lock_guard held(lock);
  write_settings(data, s);
}

// Holds the lock from reading to writing, so two processes changing different settings do not
// overwrite each other, as they could with a load followed by save. A damaged file makes load
// throw before the change runs, and stays where it is.
Json update(const fs::path& data, const std::function<bool(Json&)>& change) {
  vekra_paths::DataLock lock = file_lock(data);
  std::lock_guard held(lock);
  const Json before = load(data);
  Json s = before;
  // On false nothing is written and the state as read is returned, even if the callback altered
  // its copy.
  if (!change(s)) return before;
  auto problems = validate(s);
  if (!problems.empty()) throw value_error(joined(problems, "; "));
  write_settings(data, s);
  // Read back, so the caller gets what the file now holds, with the levels rewritten by load.
  return load(data);
}

namespace {

// Expects the caller to hold the lock and to have validated the settings.
void write_settings(const fs::path& data, const Json& s) {
  // A file that no longer loads is kept beside the new one, never lost.
  const fs::path file = path(data);
  std::error_code ec;
  if (fs::exists(file, ec)) {
    try {
      // The result is not needed: the call serves to find out whether the present file still
      // loads.
      load(data);
    } catch (const core::Error&) {
      keep_aside(file);
    }
  }
  Json doc = Json::object();
  // Builds the document afresh from the known sections, so stray top-level members of the argument
  // are not written.
  doc["version"] = 1;
  doc["exclude"] = s.contains("exclude") ? s["exclude"] : Json::array();
  doc["defaults"] = s.contains("defaults") ? s["defaults"] : Json::object();
  doc["properties"] = s.contains("properties") ? s["properties"] : Json::object();
  core::fs::write_atomic(file.string(), core::json::dumps_indent(doc, 2, false));
}

}  // namespace

double pace(double asked, bool own_site) {
  // Tested first because comparisons with NaN are false, so clamp would hand the NaN back as the
  // rate.
  if (std::isnan(asked)) return RPS_FLOOR;
  return std::clamp(asked, RPS_FLOOR, own_site ? OWN_SITE_RPS : MAX_RPS);
}

// The effective settings of a property, by rising precedence: the built-in lighthouse value, the
// defaults, then the property's entry. An unknown host gets the defaults.
Json for_property(const Json& s, const std::string& host) {
  Json eff = Json::object();
  eff["lighthouse"] = true;
  auto overlay = [&](const Json& entry) {
    if (!entry.is_object()) return;
    // Replaces whole values and does not merge inside them: a property's "checks" object hides the
    // one in the defaults completely.
    for (const auto& [k, v] : entry.items()) eff[k] = v;
  };
  const Json defaults = s.contains("defaults") ? s["defaults"] : Json::object();
  overlay(defaults);
  const Json props = s.contains("properties") ? s["properties"] : Json::object();
  if (props.is_object() && props.contains(host)) overlay(props[host]);

  Json exclude = Json::array();
  std::set<std::string> seen;
  auto add_all = [&](const Json& list) {
    if (!list.is_array()) return;
    for (const auto& p : list)
      if (p.is_string() && seen.insert(p.get<std::string>()).second) exclude.push_back(p);
  };
  add_all(s.contains("exclude") ? s["exclude"] : Json::array());
  // At this point the merged value is the property's list, or the defaults' list when the property
  // has none. With "/a" excluded globally, "/b" in the defaults and "/a", "/c" in the property,
  // the result is "/a", "/c": duplicates go and "/b" is hidden.
  add_all(eff.contains("exclude") ? eff["exclude"] : Json::array());
  eff["exclude"] = exclude;

  const bool own = eff.contains("own_site") && eff["own_site"] == true;
  // A rate above MAX_RPS survives only with own_site exactly true; this covers rates that
  // check_one let through.
  if (!own && eff.contains("rps") && eff["rps"].is_number() && eff["rps"].get<double>() > MAX_RPS) eff["rps"] = MAX_RPS;
  return eff;
}

// Expects the merged settings of for_property. Options and their values are separate elements of
// the result, with the address first.
std::vector<std::string> bridge_args(const std::string& url, const Json& eff) {
  auto has = [&](const char* k) { return eff.contains(k) && !eff[k].is_null(); };
  auto text_of = [](const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) return core::json::float_repr(v.get<double>());
    return core::json::dumps(v);
  };
  // False, 0, an empty text, an empty list, null and a missing key count as not set, so "0 means
  // no limit" ends as an option left out.
  auto truthy = [&](const char* k) {
    if (!has(k)) return false;
    const Json& v = eff[k];
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string() || v.is_array() || v.is_object()) return !v.empty() && !(v.is_string() && v.get<std::string>().empty());
    return false;
  };
  std::vector<std::string> a{url};
  a.push_back("--rps");
  // The rate and the URL limit are passed even when unset, with MAX_RPS and 0 as their values.
  a.push_back(has("rps") ? text_of(eff["rps"]) : core::json::float_repr(MAX_RPS));
  a.push_back("--max");
  a.push_back(has("max_urls") ? text_of(eff["max_urls"]) : "0");
  if (truthy("sample")) {
    a.push_back("--sample");
    a.push_back(text_of(eff["sample"]));
  }
  if (truthy("sections") && eff["sections"].is_array()) {
    std::vector<std::string> parts;
    for (const auto& x : eff["sections"]) parts.push_back(text_of(x));
    a.push_back("--sections");
    a.push_back(joined(parts, ","));
  }
  // Compared as text, so the number 0 and the text "0" both mean no rendering, while 5 and "5"
  // both give "--render 5".
  const std::string render = has("render") ? text_of(eff["render"]) : "off";
  if (render != "off" && render != "0" && !render.empty()) {
    a.push_back("--render");
    a.push_back(render);
  }
  a.push_back("--agent");
  const std::string agent = truthy("agent") ? text_of(eff["agent"]) : "vekrabot";
  a.push_back(agent);
  // The custom string counts for the agent "custom" alone; a user_agent left over beside another
  // agent is ignored.
  if (agent == "custom" && truthy("user_agent")) {
    a.push_back("--ua");
    a.push_back(text_of(eff["user_agent"]));
  }
  const std::pair<const char*, const char*> flags[] = {
      {"chrome", "--chrome"},         {"from_sitemaps", "--from-sitemaps"},
      {"external", "--external"},     {"lighthouse", "--lighthouse"},
      {"ai_review", "--ai-review"},   {"drop_params", "--drop-params"},
      {"follow_nofollow", "--follow-nofollow"}, {"lowercase", "--lowercase"},
      {"own_site", "--own-site"}};
  for (const auto& [k, f] : flags)
    if (has(k) && eff[k] == true) a.push_back(f);
  if (has("include") && eff["include"].is_array())
    for (const auto& p : eff["include"]) {
      // The option is repeated for each pattern instead of joining them, since a regex may itself
      // contain a comma.
      a.push_back("--include");
      a.push_back(text_of(p));
    }
  const std::pair<const char*, const char*> limits[] = {{"max_depth", "--max-depth"},
                                                        {"max_url_length", "--max-url-length"},
                                                        {"max_query", "--max-query"},
                                                        {"max_per_folder", "--max-per-folder"}};
  for (const auto& [k, f] : limits)
    if (truthy(k)) {
      a.push_back(f);
      a.push_back(text_of(eff[k]));
    }
  // "respect" adds no option, and neither does a missing value.
  if (has("robots") && eff["robots"] == "ignore") a.push_back("--ignore-robots");
  if (has("robots") && eff["robots"] == "draft") a.push_back("--robots-draft");
  return a;
}

}  // namespace vekra_settings
