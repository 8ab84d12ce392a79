// The product feed: an XML feed of RSS items or Atom entries, or a comma-
// or tab-separated file with a header row, read from a file or an address,
// one source row per product with a link.
//
// The feed is outside input: the XML parser loads nothing from outside (no
// network, no DTD, no entity substitution), a fetched feed streams into a
// temporary file under a size cap and a limit on the whole exchange, and the
// status names a fetched feed without its login or query. A feed that does
// not read or parse keeps the rows and status of the previous run and says
// why.
#include <filesystem>
#include <fstream>
#include <map>

#include "core/csv.h"
#include "core/fs.h"
#include "core/html.h"
#include "core/http.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace settings = vekra_crawldb::settings;

namespace fs = std::filesystem;

namespace {

const char* const FIELDS[] = {"id", "title", "price", "sale_price", "availability", "link"};

// The address as the status shows it: without a login and without its query.
std::string shown_address(const std::string& u) {
  auto p = core::url::split(u);
  if (!p) return u;
  p->userinfo.clear();
  p->has_userinfo = false;
  p->query.reset();
  p->fragment.reset();
  return core::url::join(*p);
}

// A child's character data up to its first element (text and CDATA pieces
// joined), trimmed.
std::string leading_text(const core::html::Node& n) {
  std::string out;
  for (auto k = n.first(); k && k.is_text(); k = k.next()) out += k.content();
  return core::text::strip(out);
}

struct Read {
  std::string bytes;
  std::string label;
  std::string failure;  // the kind of failure; empty when read
};

Read read_source(const Services& sv, const std::string& source, const fs::path& tmp_dir) {
  Read r;
  std::error_code ec;
  if (fs::is_regular_file(source, ec)) {
    r.label = fs::path(source).filename().string();
    try {
      r.bytes = core::fs::read_file(source);
    } catch (const std::exception&) {
      r.failure = "FileError";
    }
    return r;
  }
  r.label = shown_address(source);
  const std::string scheme = core::text::ascii_lower(source.substr(0, source.find(':')));
  if (source.find(':') == std::string::npos || (scheme != "http" && scheme != "https")) {
    r.failure = "InvalidURL";
    return r;
  }
  const fs::path part = tmp_dir / "feed.part";
  try {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw core::Error("FileError", "cannot write the feed's temporary file");
    core::http::Request req;
    req.url = source;
    req.connect_timeout = 60;
    req.read_timeout = 60;
    req.total_timeout = sv.feed_timeout;
    req.max_body = sv.feed_max_bytes;
    req.on_data = [&out](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      return static_cast<bool>(out);
    };
    if (sv.prepare) sv.prepare(req);
    auto resp = core::http::request(req);
    out.close();
    if (resp.status < 200 || resp.status > 299) {
      r.failure = "HTTPError";
    } else {
      r.bytes = core::fs::read_file(part);
    }
  } catch (const core::Error& e) {
    r.failure = e.kind();
  } catch (const std::exception&) {
    r.failure = "FileError";
  }
  fs::remove(part, ec);
  return r;
}

}  // namespace

void feed(const Services& sv, core::sqlite::Db& db, const std::string&, const PullOptions& a, Calls& calls) {
  std::string source = a.feed;
  if (source.empty() && calls.recorded) source = (fs::path(*calls.recorded) / "feed.xml").string();
  if (source.empty()) {
    setting(db, settings::SOURCE_FEED,
            "not connected: needs your product feed address (--feed; the app has no place to enter it yet)");
    return;
  }
  core::fs::TempDir tmp("vekra-feed-");
  Read got = read_source(sv, source, tmp.path());
  if (!got.failure.empty()) {
    setting(db, settings::SOURCE_FEED, "not connected: the feed could not be read (" + got.failure + ")");
    return;
  }
  // The products first, the old rows replaced only when the feed parsed.
  std::vector<std::pair<std::string, Json>> products;
  size_t lead = 0;
  while (lead < got.bytes.size() && std::string_view(" \t\n\r\v\f").find(got.bytes[lead]) != std::string_view::npos)
    ++lead;
  if (lead < got.bytes.size() && got.bytes[lead] == '<') {
    std::optional<core::html::Document> doc;
    try {
      doc.emplace(core::html::Document::xml(got.bytes));
    } catch (const core::Error&) {
      setting(db, settings::SOURCE_FEED, "not connected: the feed could not be read (not well-formed XML)");
      return;
    }
    for (const auto& item : doc->xpath("//*[local-name()='item' or local-name()='entry']")) {
      std::map<std::string, std::string> fields;
      for (const auto& child : item.children())
        if (child.is_element()) fields[std::string(child.tag())] = leading_text(child);
      const std::string link = fields.count("link") ? fields["link"] : "";
      if (link.empty()) continue;
      Json data = Json::object();
      for (const char* f : FIELDS) data[f] = fields.count(f) ? fields[f] : "";
      products.emplace_back(link, std::move(data));
    }
  } else {
    const std::string text = core::text::valid_utf8(core::fs::strip_bom(got.bytes));
    const size_t eol = text.find_first_of("\r\n");
    const char delim = text.substr(0, eol).find('\t') != std::string::npos ? '\t' : ',';
    auto records = core::csv::read(text, delim);
    if (!records.empty()) {
      const auto& header = records[0];
      std::map<std::string, size_t> column;
      for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;  // a repeated name: the later column
      for (size_t r = 1; r < records.size(); ++r) {
        const auto& rec = records[r];
        auto value = [&](const char* name) -> Json {
          auto it = column.find(name);
          if (it == column.end()) return "";
          if (it->second >= rec.size()) return Json();  // a short record does not reach the column
          return rec[it->second];
        };
        const Json link = value("link");
        if (!link.is_string() || link.get<std::string>().empty()) continue;
        Json data = Json::object();
        for (const char* f : FIELDS) data[f] = value(f);
        products.emplace_back(link.get<std::string>(), std::move(data));
      }
    }
  }
  begin(db);
  vekra_crawldb::source_rows::clear(db, "feed");
  for (const auto& [link, data] : products) put(db, "feed", "item", link, data);
  setting(db, settings::SOURCE_FEED, got.label + ": " + std::to_string(products.size()) + " products");
}

}  // namespace vekra_sources
