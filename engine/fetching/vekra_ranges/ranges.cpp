// The list table, the two copies of a list, its networks, dates and status.
#include <chrono>
#include <system_error>
#include <thread>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_access/vekra_access.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_ranges/vekra_ranges.h"

namespace vekra_ranges {

// A macro rather than a constant, because the compiler joins only adjacent string literals into
// one address.
#define VEKRA_GOOGLE_RANGES "https://developers.google.com/static/crawling/ipranges/"
// The key is also the file name of a list (key + ".json") in both folders, and normal compares it
// with "meta-as32934" to pick the RIPEstat conversion, so renaming a key orphans stored copies.
// The order here is the order of the rows in status and of the downloads in update.
const std::array<Source, 12> SOURCES = {{
    {"google-googlebot", "Google", VEKRA_GOOGLE_RANGES "common-crawlers.json"},
    {"google-special", "Google", VEKRA_GOOGLE_RANGES "special-crawlers.json"},
    {"google-userfetch", "Google", VEKRA_GOOGLE_RANGES "user-triggered-fetchers.json"},
    {"google-userfetch2", "Google", VEKRA_GOOGLE_RANGES "user-triggered-fetchers-google.json"},
    {"bing", "Microsoft", "https://www.bing.com/toolbox/bingbot.json"},
    {"openai-gptbot", "OpenAI", "https://openai.com/gptbot.json"},
    {"openai-searchbot", "OpenAI", "https://openai.com/searchbot.json"},
    {"openai-chatgptuser", "OpenAI", "https://openai.com/chatgpt-user.json"},
    {"anthropic", "Anthropic", "https://claude.com/crawling/bots.json"},
    {"perplexity-bot", "Perplexity", "https://www.perplexity.ai/perplexitybot.json"},
    {"perplexity-user", "Perplexity", "https://www.perplexity.ai/perplexity-user.json"},
    {"meta-as32934", "Meta", "https://stat.ripe.net/data/announced-prefixes/data.json?resource=AS32934"},
}};
#undef VEKRA_GOOGLE_RANGES

// Goes from the program's own path two levels up: /usr/bin/x leads to /usr/share/vekra/ranges.
// Where /proc/self/exe cannot be read or that folder does not exist, the path fixed at build time
// is used.
fs::path shipped_dir() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto installed = exe.parent_path().parent_path() / "share" / "vekra" / "ranges";
    if (fs::is_directory(installed, ec)) return installed;
  }
  return fs::path(VEKRA_SOURCE_RANGES_DIR);
}

fs::path own_dir(const std::optional<std::string>& ranges_dir, const fs::path& runs) {
  if (ranges_dir && !ranges_dir->empty()) return fs::path(*ranges_dir);
  return runs / "_ranges";
}

Dirs here(const std::optional<std::string>& ranges_dir, const fs::path& runs) {
  return {shipped_dir(), own_dir(ranges_dir, runs)};
}

// Chooses by presence alone and does not open the file, so a broken refreshed copy is still
// chosen. symlink_status does not follow links, which makes a dangling link count as present too.
// The shipped path is returned without a check, so the caller has to cope with a file that is not
// there.
std::pair<fs::path, std::string> path_of(const Dirs& d, std::string_view name) {
  const std::string file = std::string(name) + ".json";
  const fs::path own = d.own / file;
  std::error_code ec;
  if (fs::symlink_status(own, ec).type() != fs::file_type::not_found && !ec) return {own, "updated"};
  return {d.shipped / file, "shipped"};
}

namespace {

// A list file as JSON; throws core::Error naming the file.
Json read_list(const fs::path& p) {
  std::string bytes;
  try {
    bytes = core::fs::read_file(p);
  } catch (const std::exception& e) {
    // Reading, encoding and parsing failures all leave as core::Error, the one type that load and
    // status catch.
    throw core::Error("OSError", "cannot read the address list " + p.string() + ": " + e.what());
  }
  if (!core::text::is_utf8(bytes))
    throw core::Error("UnicodeDecodeError", "the address list " + p.string() + " is not UTF-8");
  try {
    return core::json::parse(bytes);
  } catch (const std::exception& e) {
    throw core::Error("JSONDecodeError", "the address list " + p.string() + " is not JSON: " + e.what());
  }
}

// The prefix text of an entry: ipv4Prefix, else ipv6Prefix; empty for none.
std::string prefix_of(const Json& entry) {
  if (!entry.is_object()) return "";
  // An empty ipv4Prefix is not truthy, so {"ipv4Prefix": "", "ipv6Prefix": "2001:db8::/32"} gives
  // the IPv6 text.
  for (const char* k : {"ipv4Prefix", "ipv6Prefix"}) {
    const Json& v = core::json::member(entry, k);
    if (core::json::truthy(v)) return core::json::scalar_text(v);
  }
  return "";
}

// Returns a reference into doc, or to a static empty array when prefixes is absent or no array;
// doc must therefore outlive the result.
const Json& prefixes_of(const Json& doc) {
  static const Json none = Json::array();
  const Json& p = core::json::member(doc, "prefixes");
  return p.is_array() ? p : none;
}

// Reads the calendar day as written, without moving it to another zone:
// "2024-05-21T23:30:00-07:00" stays May 21 although it is May 22 in UTC. Values that are neither
// text nor number give nothing.
std::optional<core::time::IsoTime> creation_day(const Json& s) {
  if (s.is_null() || (!s.is_string() && !s.is_number())) return std::nullopt;
  std::string text = core::json::scalar_text(s);
  // Each Z becomes "+00:00" before parsing. In "2024-05-21T23:30:00Z" the Z is at 19; adding 6
  // puts the next search at 25, just past the inserted text.
  for (std::size_t at = text.find('Z'); at != std::string::npos; at = text.find('Z', at)) {
    text.replace(at, 1, "+00:00");
    at += 6;
  }
  return core::time::parse_iso_parts(text);
}

}  // namespace

namespace {

// An entry without a prefix is skipped, but one with an unparsable prefix throws and so rejects
// the whole list.
std::vector<core::ip::Network> nets_of(const Json& doc) {
  std::vector<core::ip::Network> out;
  for (const Json& entry : prefixes_of(doc)) {
    const std::string text = prefix_of(entry);
    if (text.empty()) continue;
    auto n = core::ip::parse_network(text);
    if (!n) throw core::Error("ValueError", "'" + text + "' does not appear to be an IPv4 or IPv6 network");
    out.push_back(*n);
  }
  return out;
}

}  // namespace

// Reads whichever copy path_of picks and lets its errors through; unlike load it does not fall
// back from a broken refreshed copy to the shipped one.
std::vector<core::ip::Network> nets(const Dirs& d, std::string_view name) {
  return nets_of(read_list(path_of(d, name).first));
}

// Tries the refreshed copy, then the shipped one. A shipped list that does not exist gives no
// networks and the copy name "missing", while one that exists but is broken throws core::Error to
// the caller.
Loaded load(const Dirs& d, std::string_view name) {
  const auto [path, copy] = path_of(d, name);
  // Parses the networks as well as the date, so calling it inside the try below makes a refreshed
  // file with valid JSON but a bad network fall back too.
  auto loaded = [](const Json& doc, std::string copy) {
    const Json created = doc.is_object() ? core::json::member(doc, "creationTime") : Json(nullptr);
    return Loaded{nets_of(doc), std::move(copy), day(created)};
  };
  if (copy == "updated") {
    try {
      return loaded(read_list(path), "updated");
    } catch (const core::Error&) {
      // A broken refresh must not end every analysis: the shipped copy
      // stands in for it.
    }
  }
  const fs::path shipped = d.shipped / (std::string(name) + ".json");
  std::error_code ec;
  if (!fs::exists(shipped, ec)) return Loaded{{}, "missing", nullptr};
  return loaded(read_list(shipped), "shipped");
}

// Three outcomes: a date that parses is spelled out ("2024-05-01" gives "May 1, 2024"), a null,
// empty or zero value gives the fixed sentence, and anything else is shown as its own text, such
// as "yesterday" or the impossible "2024-02-30".
std::string day(const Json& s) {
  if (auto t = creation_day(s))
    return vekra_paths::fmt_time(vekra_paths::Date{t->year, t->month, t->day}, "%B %-d, %Y");
  if (!core::json::truthy(s)) return "no date in the list";
  return core::json::text_form(s);
}

// Null stands for every value that does not parse, including those for which day still returns
// readable text.
Json iso(const Json& s) {
  if (auto t = creation_day(s)) return vekra_paths::fmt_time(vekra_paths::Date{t->year, t->month, t->day}, "%Y-%m-%d");
  return nullptr;
}

// Gives one row per source, in table order, and does not throw for an unreadable list. The copy
// described is the one path_of picks, without the fallback that load has.
Json status(const Dirs& d) {
  Json rows = Json::array();
  for (const auto& src : SOURCES) {
    const auto [path, copy] = path_of(d, src.key);
    Json row = Json::object();
    row["list"] = src.key;
    row["operator"] = src.op;
    row["source"] = src.url;
    Json doc;
    try {
      doc = read_list(path);
    } catch (const core::Error&) {
      // This row ends with four members: list, operator, source and copy. Readers must not expect
      // dated, iso or prefixes in it.
      row["copy"] = "missing";
      rows.push_back(std::move(row));
      continue;
    }
    row["copy"] = copy;
    const Json created = doc.is_object() ? core::json::member(doc, "creationTime") : Json(nullptr);
    row["dated"] = day(created);
    row["iso"] = iso(created);
    // Counts entries, not networks: an entry without a prefix is included here although nets skips
    // it.
    row["prefixes"] = doc.is_object() ? prefixes_of(doc).size() : 0;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Turns a download into the stored form or throws, and is stricter than the readers: what passes
// here has at least one entry, and each entry holds a network that parses. now is used only when
// the list has no creation time of its own.
Json normal(std::string_view name, std::string_view raw, double now) {
  Json doc;
  try {
    doc = core::json::parse_nested(raw, 64);
  } catch (const std::exception& e) {
    throw core::Error("JSONDecodeError", e.what());
  }
  // RIPEstat answers in another shape, so it is first rewritten to the publishers' form and then
  // goes through the same checks as the other lists. The end time of the query serves as the
  // creation time.
  if (name == "meta-as32934") {
    const Json& data = core::json::member(doc, "data");
    const Json* pre = data.is_object() ? core::json::find_member(data, "prefixes") : nullptr;
    const Json* end = data.is_object() ? core::json::find_member(data, "query_endtime") : nullptr;
    if (!pre || !end || !pre->is_array())
      throw core::Error("KeyError", "the RIPEstat answer has no data.prefixes or data.query_endtime");
    Json list = Json::array();
    for (const Json& e : *pre) {
      const Json* p = e.is_object() ? core::json::find_member(e, "prefix") : nullptr;
      if (!p || !p->is_string()) throw core::Error("KeyError", "a RIPEstat prefix entry has no prefix");
      const std::string text = p->get<std::string>();
      list.push_back(Json{{text.find(':') != std::string::npos ? "ipv6Prefix" : "ipv4Prefix", text}});
    }
    doc = Json{{"creationTime", core::json::scalar_text(*end)}, {"prefixes", std::move(list)}};
  }
  if (!doc.is_object()) throw core::Error("ValueError", "the list is not a JSON object");
  // A copy, since it may be replaced by an empty array and is later moved into the result while
  // doc is still read for the creation time.
  Json p = core::json::member(doc, "prefixes");
  if (!core::json::truthy(p)) p = Json::array();
  if (!p.is_array()) throw core::Error("ValueError", "the list's prefixes are not a list");
  for (const Json& entry : p) {
    const std::string text = prefix_of(entry);
    if (text.empty()) throw core::Error("ValueError", "an entry has neither ipv4Prefix nor ipv6Prefix");
    if (!core::ip::parse_network(text))
      throw core::Error("ValueError", "'" + text + "' does not appear to be an IPv4 or IPv6 network");
  }
  // An empty list counts as a failure, so that update leaves the stored copy in place instead of
  // overwriting it with nothing.
  if (p.empty()) throw core::Error("ValueError", "no prefixes");
  const Json& created = core::json::member(doc, "creationTime");
  // Only these two members are kept from the top level; the entries themselves are stored whole,
  // with any extra members they carry.
  Json out = Json::object();
  out["creationTime"] = core::json::truthy(created) ? created : Json(core::time::iso_utc(now));
  out["prefixes"] = std::move(p);
  return out;
}

namespace {

std::string failure_text(const std::exception& e) {
  std::string text = core::kind_of(e);
  const std::string msg = e.what();
  // The cut counts bytes and may split a character, so the UTF-8 step has to come after it.
  if (!msg.empty()) text += ": " + core::text::valid_utf8(msg.substr(0, 160));
  return text;
}

// Returns the body of a 2xx answer, after redirects, and throws for any other status. The body
// limit is 32 x 2^20 = 33554432 bytes.
std::string fetch(const Source& src, const Net& net) {
  core::http::Request req;
  req.url = std::string(src.url);
  req.headers = {{"User-Agent", vekra_access::CRAWLER_UA}, {"Accept", "application/json"}};
  req.connect_timeout = 30;
  req.read_timeout = 30;
  req.follow_redirects = true;
  req.connect_to = net.connect_to;
  req.resolve = net.resolve;
  req.ca_file = net.ca_file;
  req.max_body = std::size_t{32} << 20;
  auto res = core::http::request(req);
  if (res.status < 200 || res.status > 299)
    throw core::Error("HTTPStatusError", "the answer was " + std::to_string(res.status) + " for " + res.url);
  return std::move(res.body);
}

}  // namespace

// Sources are handled one by one: a failed download or check is noted under its key and the loop
// goes on. A failure to create the folder or to write a file is not caught here and ends the whole
// update.
Json update(const Dirs& d, const std::string& into, const Net& net) {
  const fs::path dir = into.empty() ? d.own : fs::path(into);
  fs::create_directories(dir);
  Json failed = Json::object();
  for (const auto& src : SOURCES) {
    Json list;
    try {
      list = normal(src.key, fetch(src, net), core::time::now());
    } catch (const std::exception& e) {
      failed[std::string(src.key)] = failure_text(e);
      continue;
    }
    // Reached only once normal has accepted the list, so a failed source keeps the file it had.
    // The write is atomic, so a reader does not meet a half-written list.
    core::fs::write_atomic(dir / (std::string(src.key) + ".json"), core::json::dumps_indent(list, 1));
    // The pause is in seconds and follows a stored list; a failed source goes straight to the next
    // one.
    if (net.pause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(net.pause));
  }
  Json out = Json::object();
  // The zone's name as the local clock gives it ("CST", "UTC").
  const double now = core::time::now();
  std::string zone = core::time::local(now).zone;
  // rstrip removes the blank left at the end of the format when the zone name is empty.
  out["updated_on"] = core::text::rstrip(vekra_paths::fmt_time(now, "%B %-d, %Y, %-I:%M %p ") + zone);
  out["failed"] = std::move(failed);
  // Describes the folders in d. Lists written to another folder through into do not show up here.
  out["lists"] = status(d);
  return out;
}

}  // namespace vekra_ranges
