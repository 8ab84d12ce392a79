// A crawl's tickets as the tracker sees them, their labels, and whether the
// crawl saw enough of the site to move issues.
#include <filesystem>
#include <map>

#include "core/errors.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_send/vekra_send.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_send {

namespace fs = std::filesystem;

namespace {

// Opens the database read-only, so a run folder without crawl.sqlite makes the caller throw and no
// empty database is left behind.
core::sqlite::Db open_crawl(const std::string& run) {
  return core::sqlite::open_ro((fs::path(run) / "crawl.sqlite").string());
}

// Line ends CR LF and lone CR as LF.
std::string lf_lines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A CR writes the line end itself and then skips an LF right after it, so a pair counts once:
    // "a\r\nb\rc" becomes "a\nb\nc". The length test covers a CR that is the last character.
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string slug(std::string_view key) { return vekra_templates::hyphenate(key); }

std::string vekra_label(std::string_view key) {
  std::string label = "vekra-" + core::text::sha1_hex(key).substr(0, 8) + "-" + slug(key);
  // The cut takes characters from the slug alone: "vekra-", the 8 hash digits and the hyphen fill
  // the first 15 places, which leaves 240 for the slug.
  if (label.size() > MAX_LABEL) label.resize(MAX_LABEL);  // all ASCII: bytes are characters
  return label;
}

std::string old_label(std::string_view key) { return "vekra-" + slug(key); }

std::string legacy_label(std::string_view key) { return std::string(LEGACY_LABEL) + slug(key); }

Json tickets_of(const std::string& run) {
  const fs::path folder = fs::path(run) / "tickets";
  Json kept = Json::object();
  std::error_code ec;
  if (fs::exists(folder / "tickets.json", ec)) {
    const Json list = core::json::parse(core::fs::read_file(folder / "tickets.json"));
    if (!list.is_array()) throw core::Error("ValueError", (folder / "tickets.json").string() + " is not a list");
    for (const auto& rec : list) {
      auto k = rec.is_object() ? rec.find("key") : rec.end();
      // The object test comes first, so k is not dereferenced for a record that is no object.
      if (!rec.is_object() || k == rec.end() || !k->is_string())
        throw core::Error("KeyError", (folder / "tickets.json").string() + " holds a ticket without a key");
      // A record whose "check" is missing or not a string is kept, since it cannot be matched to a
      // retired rule.
      if (auto c = rec.find("check"); c != rec.end() && c->is_string() && vekra_library::retired(c->get<std::string>()))
        continue;
      // A key that comes twice keeps its first place in the order but takes the later record.
      kept[k->get<std::string>()] = rec;
    }
  }
  std::map<std::string, std::string> states;
  {
    // Read outside the tickets.json branch, so an unreadable database throws even when there are
    // no tickets. The block closes it before the URL lists are read.
    auto db = open_crawl(run);
    states = vekra_crawldb::stages::ticket_states(db);
  }
  for (auto& [key, t] : kept.items()) {
    const std::string file = vekra_templates::ticket_base(key) + ".urls.txt";
    auto st = states.find(key);
    // The table's state replaces any "state" the record brought from tickets.json.
    t["state"] = st != states.end() ? st->second : "open";
    t["file"] = file;
    const auto text = core::fs::try_read(folder / file);
    t["urls_text"] = text ? lf_lines(core::text::valid_utf8(*text)) : "";
  }
  return kept;
}

std::optional<std::string> partial(const std::string& run) {
  std::map<std::string, std::optional<std::string>> settings;
  int64_t waiting = 0;
  {
    auto db = open_crawl(run);
    for (auto& [key, value] : vekra_crawldb::settings::texts(db)) settings[key] = std::move(value);
    waiting = vekra_crawldb::crawler::unfetched(db);
  }
  // A missing row, a NULL value and an empty text all come back as "", so an empty mode counts as
  // "full" below.
  auto setting = [&](const char* k) {
    auto it = settings.find(k);
    return it != settings.end() && it->second ? *it->second : std::string();
  };
  const std::string mode = setting("mode").empty() ? "full" : setting("mode");
  // The first reason that applies is the one returned: an imported crawl that was also stopped
  // reports the import.
  if (mode == "watch") return "a watch crawl fetches only the watched pages, so it cannot say a ticket is fixed";
  if (mode == "import" || !setting("source").empty())
    return "an imported crawl is another tool's copy, so it does not move tickets";
  if (!setting("stopped").empty()) return "this crawl was stopped before the end (" + setting("stopped") + ")";
  if (waiting != 0)
    return "this crawl left " + core::text::group_thousands(waiting) + " URLs queued, so it did not see the whole site";
  // Without the tickets file every ticket would look fixed.
  std::error_code ec;
  // With the error code form, a path that cannot be checked counts as having no file, so issues
  // stay where they are.
  if (!fs::exists(fs::path(run) / "tickets" / "tickets.json", ec))
    return "this crawl has no tickets.json, so it cannot say which tickets are fixed";
  return std::nullopt;
}

std::set<std::string> judged_rules(const std::string& run) {
  auto db = open_crawl(run);
  return vekra_crawldb::stages::judged_checks(db);
}

}  // namespace vekra_send
