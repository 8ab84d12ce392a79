// Publishing a share link: per property its crawls as one sealed site blob
// and its chosen export files sealed as one stream cut into pieces; then the
// sealed share index, the link's record, and last the removal of the parts
// the earlier version used.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/aead.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/gzip.h"
#include "core/random.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_link/detail.h"
#include "vekra_link/vekra_link.h"

namespace vekra_link {

namespace fs = std::filesystem;
using detail::empty_value;
using detail::member;

namespace {

std::string hex(std::string_view bytes) {
  static constexpr char D[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += D[c >> 4];
    out += D[c & 15];
  }
  return out;
}

// The kind of a chosen file that no crawl lists, by its extension.
std::string kind_of(const std::string& path) {
  static const std::pair<const char*, const char*> KIND[] = {{".vekra", "vekra"}, {".zip", "pack"},
                                                             {".pdf", "pdf"},     {".xlsx", "workbook"},
                                                             {".csv", "export"},  {".md", "markdown"}};
  const std::string ext = core::text::lower(fs::path(path).extension().string());
  for (const auto& [e, k] : KIND)
    if (ext == e) return k;
  return "file";
}

double mtime_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// The link's key as its record keeps it, and back.
std::string key_text(std::string_view key) { return core::base64::encode(key, core::base64::Alphabet::url, false); }

std::optional<std::string> key_bytes(const Json& text) {
  if (!text.is_string()) return std::nullopt;
  std::string t = text.get<std::string>();
  for (char& c : t) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (t.size() % 4) t += '=';
  auto k = core::base64::decode(t);
  if (!k || k->size() != 32) return std::nullopt;
  return k;
}

// One publishing run's uploads: every part goes through put(), which keeps
// its id in upload order.
struct Uploads {
  const Settings& s;
  int64_t limit;
  std::vector<std::string> parts;

  void put(const std::string& bid, std::string_view data) {
    if (static_cast<int64_t>(data.size()) > limit)
      throw core::ExitRequest(part_too_big(static_cast<int64_t>(data.size()), limit));
    vekra_mirror::put(s.mirror, bid, data, 900);
    parts.push_back(bid);
  }
};

// A chosen file sealed as one stream (nonce, ciphertext, tag) and cut into
// consecutive pieces as it is read: one piece is held at a time.
std::vector<std::string> upload_file(Uploads& up, const std::string& key, const std::string& path,
                                     const std::function<std::string(int64_t)>& name_of, int64_t piece) {
  std::vector<std::string> ids;
  // Reserved once at its full size, so it never grows by copying; pages
  // a small file does not reach are never touched.
  std::string buf;
  buf.reserve(static_cast<size_t>(piece));
  auto ship = [&] {
    const std::string bid = name_of(static_cast<int64_t>(ids.size()));
    up.put(bid, buf);
    ids.push_back(bid);
    buf.clear();
  };
  // Appends bytes, sending each piece once it is full and more follows, so
  // that the last piece is never empty.
  auto add = [&](const char* p, size_t n) {
    while (n > 0) {
      if (static_cast<int64_t>(buf.size()) == piece) ship();
      const size_t k = std::min(n, static_cast<size_t>(piece) - buf.size());
      buf.append(p, k);
      p += k;
      n -= k;
    }
  };
  const std::string nonce = core::aead::fresh_nonce();
  core::aead::Sealer sealer(key, nonce, FILE_TAG);
  add(nonce.data(), nonce.size());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw core::Error("OSError", "cannot read " + path + ": " + std::strerror(errno));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> hold(f, &std::fclose);
  std::string chunk(size_t{1} << 20, '\0');
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
    if (n > 0) {
      sealer.update(chunk.data(), n, chunk.data());
      add(chunk.data(), n);
    }
    if (n < chunk.size()) {
      if (std::ferror(f)) throw core::Error("OSError", "cannot read " + path + ": " + std::strerror(errno));
      break;
    }
  }
  const std::string tag = sealer.tag();
  add(tag.data(), tag.size());
  ship();
  return ids;
}

}  // namespace

int64_t part_limit(const Settings& s) { return std::min(vekra_mirror::piece_max(s.mirror), MAX_PART); }

int64_t piece_size(const Settings& s) { return std::min(s.PIECE, part_limit(s) - MIB); }

std::string part_too_big(int64_t size, int64_t limit) {
  const double mb = core::text::round_to(static_cast<double>(size) / 1e6, 0);
  return "One part of this link is " + core::text::group_thousands(static_cast<int64_t>(mb)) + " MB, past the " +
         std::to_string(limit >> 20) + " MB a part may hold: share fewer crawls of that property.";
}

std::vector<int64_t> piece_sizes(int64_t total, int64_t piece) {
  std::vector<int64_t> out;
  for (int64_t left = total; left > 0; left -= piece) out.push_back(std::min(left, piece));
  return out;
}

Json publish(const Settings& s, const Services& sv, const Json& spec, const std::string& version, const Say& say) {
  // 1.-2. The route comes first: without one nothing else is looked at.
  if (!token(s)) throw core::ExitRequest(std::string(vekra_mirror::NO_WAY));
  const int64_t piece = piece_size(s);

  // 3.-5. What the link holds.
  const Selection sel = resolve(s, spec);
  const Json labs_choice = empty_value(member(spec, "labs")) ? Json::object() : member(spec, "labs");
  std::set<std::string> chosen_paths;
  const Json& files_choice = member(spec, "files");
  if (files_choice.is_array())
    for (const Json& f : files_choice)
      if (!empty_value(member(f, "path"))) chosen_paths.insert(detail::text_of(member(f, "path")));
  size_t total = 1;
  for (const auto& h : sel.hosts) total += h.runs.size();
  if (total == 1) throw core::ExitRequest(std::string(NO_CRAWL));

  // 6.-7. A new link, or the next version of an earlier one: its id and
  // key stay, and so does the id of its index.
  const Json stored = records(s);
  const Json* earlier = nullptr;
  const Json& wanted = member(spec, "id");
  if (!empty_value(wanted))
    for (const Json& r : stored)
      if (r.is_object() && r.contains("id") && r["id"] == wanted) {
        earlier = &r;
        break;
      }
  std::string link_id, key;
  if (earlier) {
    link_id = detail::text_of((*earlier)["id"]);
    auto k = key_bytes(member(*earlier, "key"));
    if (!k)
      throw core::ExitRequest(
          "The stored key of this link is damaged, so it cannot be updated: take the link off "
          "and share it anew.");
    key = *k;
  } else {
    link_id = hex(core::random::bytes(8));
    key = core::random::bytes(32);
  }
  // Every part but the index is named for this version, so the earlier
  // version's parts are never written over while its index is live.
  const std::string v = "@v" + hex(core::random::bytes(8));
  auto part_id = [&](const std::string& name) { return blob_id(link_id, name + v); };

  Uploads up{s, part_limit(s), {}};
  bool index_sent = false;
  auto drop_this_version = [&] {
    // A stop before the index went up: nothing refers to the parts of this
    // version, so they are taken off again (as far as the service lets).
    if (index_sent) return;
    for (const auto& bid : up.parts) delete_part(s, bid);
  };

  Json sites = Json::array();
  size_t step = 0;
  try {
    // 8.-9. Each property with chosen crawls.
    for (const auto& h : sel.hosts) {
      if (h.runs.empty()) continue;
      ++step;
      say("LINK", {std::to_string(step), std::to_string(total), "packing " + h.host});
      std::vector<std::string> labels, folders;
      for (const auto& run : h.runs) {
        std::string label = run;
        for (const Json& o : h.all)
          if (o["run"] == run) {
            label = o["label"].get<std::string>();
            break;
          }
        labels.push_back(label);
        folders.push_back((fs::path(s.RUNS) / run).string());
      }
      // The figures come from the crawls as they are packed.
      Json crawls = Json::array();
      int64_t urls = 0, html = 0, flags = 0, must_fix = 0, review = 0;
      auto each = [&](const Json& doc) {
        const size_t i = crawls.size();
        crawls.push_back(
            Json{{"label", i < labels.size() ? labels[i] : std::string()}, {"fetched_on", member(doc, "fetched_on")}});
        if (i != 0) return;
        auto count = [&doc](const char* key) {
          const Json& n = member(doc, key);
          return n.is_number_integer() ? n.get<int64_t>() : int64_t{0};
        };
        urls = count("page_count");
        html = count("html_count");
        flags = count("finding_count");
        const Json& tickets = member(doc, "tickets");
        if (tickets.is_array())
          for (const Json& t : tickets) {
            if (member(t, "state") != "open") continue;
            if (member(t, "severity") == "fail") ++must_fix;
            else if (member(t, "severity") == "review") ++review;
          }
      };
      std::string sealed;
      {
        const std::string gz = sv.pack_site(folders, labels, each);
        sealed = lock(key, gz, TAG);
      }
      const std::string site_blob = part_id("site:" + h.host);
      up.put(site_blob, sealed);
      sealed = std::string();

      // Listed files of the chosen crawls, then chosen files no crawl lists.
      Json listed = files_of(s, h.runs);
      std::set<std::string> listed_paths;
      for (const Json& f : listed) listed_paths.insert(f["path"].get<std::string>());
      if (files_choice.is_array())
        for (const Json& f : files_choice) {
          const std::string path = detail::text_of(member(f, "path"));
          std::error_code ec;
          if (bare_of(member(f, "host")) != h.host || listed_paths.count(path) || path.empty() ||
              !fs::is_regular_file(path, ec))
            continue;
          Json r = Json::object();
          r["run"] = "";
          r["path"] = path;
          r["name"] = detail::last_component(path);
          r["kind"] = kind_of(path);
          r["bytes"] = static_cast<int64_t>(fs::file_size(path));
          r["at"] = mtime_of(path);
          listed.push_back(std::move(r));
          listed_paths.insert(path);
        }
      Json files = Json::array();
      for (const Json& f : listed) {
        const std::string path = f["path"].get<std::string>();
        if (!chosen_paths.count(path)) continue;
        const std::string name = detail::text_of(f["name"]);
        if (f["bytes"].get<int64_t>() > MAX_FILE) {
          say("LINKSKIP", {name, std::string(SKIPPED_BIG)});
          continue;
        }
        say("LINK", {std::to_string(step), std::to_string(total), "locking " + name});
        const auto ids = upload_file(
            up, key, path, [&](int64_t n) { return part_id("file:" + path + ":" + std::to_string(n)); }, piece);
        Json entry = Json::object();
        entry["name"] = f["name"];
        entry["kind"] = f["kind"];
        entry["bytes"] = f["bytes"];
        entry["at"] = f["at"];
        entry["blob"] = ids.front();
        entry["blobs"] = ids;
        files.push_back(std::move(entry));
      }

      Json site = Json::object();
      site["host"] = h.host;
      site["blob"] = site_blob;
      site["crawls"] = std::move(crawls);
      site["urls"] = urls;
      site["html"] = html;
      site["flags"] = flags;
      site["must_fix"] = must_fix;
      site["review"] = review;
      site["labs"] = labs_of(s, h.host, labs_choice);
      site["files"] = std::move(files);
      sites.push_back(std::move(site));
    }

    // 10.-11. The index, last: once it is up the link shows this version.
    say("LINK", {std::to_string(total), std::to_string(total), "locking the index"});
    Json index = Json::object();
    index["format"] = std::string(TAG);
    index["portfolio"] = true;
    index["name"] = sel.title;
    index["packed_on"] = now_said();
    index["made_with"] = version.empty() ? std::string("Vekra") : "Vekra " + version;
    index["sites"] = sites;
    const std::string sealed_index = lock(key, core::gzip::gzip(core::json::dumps_compact(index), 9), TAG);
    if (static_cast<int64_t>(sealed_index.size()) > up.limit)
      throw core::ExitRequest(part_too_big(static_cast<int64_t>(sealed_index.size()), up.limit));
    index_sent = true;  // from here the live index may be this version's, whatever the answer
    up.put(blob_id(link_id, "index"), sealed_index);
  } catch (...) {
    drop_this_version();
    throw;
  }

  // 12. and 14. The record, written before anything of the earlier version
  // is removed.
  const std::string link = mirror(s) + "/v/" + blob_id(link_id, "index") + "#" + key_text(key);
  const double now = core::time::now();
  double created = now;
  if (earlier) {
    const Json& c = member(*earlier, "created");
    if (c.is_number() && c.get<double>() != 0) created = c.get<double>();
  }
  Json spec_copy = Json::object();
  for (const char* k : {"portfolio", "hosts", "crawls", "labs", "files"}) spec_copy[k] = member(spec, k);
  Json site_hosts = Json::array();
  int64_t n_crawls = 0, n_files = 0;
  for (const Json& site : sites) {
    site_hosts.push_back(site["host"]);
    n_crawls += static_cast<int64_t>(site["crawls"].size());
    n_files += static_cast<int64_t>(site["files"].size());
  }
  Json rec = Json::object();
  rec["id"] = link_id;
  rec["title"] = sel.title;
  rec["link"] = link;
  rec["key"] = key_text(key);
  rec["parts"] = up.parts;
  rec["created"] = created;
  rec["updated"] = now;
  rec["spec"] = std::move(spec_copy);
  rec["sites"] = std::move(site_hosts);
  rec["crawls"] = n_crawls;
  rec["files"] = n_files;
  change_records(s, [&](Json rs) {
    Json out = Json::array();
    for (Json& r : rs)
      if (!(r.is_object() && r.contains("id") && r["id"] == link_id)) out.push_back(std::move(r));
    out.push_back(rec);
    return out;
  });

  // 13. The earlier version's parts that this one does not use.
  if (earlier) {
    const Json& old_parts = member(*earlier, "parts");
    if (old_parts.is_array())
      for (const Json& p : old_parts)
        if (p.is_string() && std::find(up.parts.begin(), up.parts.end(), p.get<std::string>()) == up.parts.end())
          delete_part(s, p.get<std::string>());
  }

  // 15. The result: the record without its key.
  Json result = rec;
  result.erase("key");
  result["updated_link"] = earlier != nullptr;
  return result;
}

}  // namespace vekra_link
