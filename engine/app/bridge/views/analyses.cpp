// The saved analyses: per property, the reports kept beside its crawls in
// DATA/analyses/KEY (a text written in the application as Markdown, or a
// picked file copied in), listed newest first with the text of small text
// reports.
//
// The index travels between computers in share files, so its `file` values
// are not trusted: only a name made of a record's id and an extension, as
// add makes them, is ever opened, written or removed; any other record is
// listed without its path or text.
#include <algorithm>
#include <mutex>

#include "app/bridge/pages/pages.h"
#include "app/bridge/views/common.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge::views {

namespace {

namespace fs = std::filesystem;

bool text_kind(const std::string& kind) { return kind == "md" || kind == "markdown" || kind == "txt"; }

// "a" and the whole seconds of the add, then "-N" when that id was taken.
bool is_id(const std::string& id) {
  if (id.size() < 2 || id[0] != 'a') return false;
  size_t i = 1;
  while (i < id.size() && id[i] >= '0' && id[i] <= '9') ++i;
  if (i == 1) return false;
  if (i == id.size()) return true;
  if (id[i] != '-' || i + 1 == id.size()) return false;
  for (size_t j = i + 1; j < id.size(); ++j)
    if (id[j] < '0' || id[j] > '9') return false;
  return true;
}

// The report file's name when the record's `file` is its id followed by an
// extension of at most 8 characters (dot included) that names no folder.
std::optional<std::string> safe_file(const Json& rec) {
  if (!rec.is_object()) return std::nullopt;
  auto id = rec.find("id");
  auto file = rec.find("file");
  if (id == rec.end() || file == rec.end() || !id->is_string() || !file->is_string()) return std::nullopt;
  const std::string& i = id->get_ref<const std::string&>();
  const std::string& f = file->get_ref<const std::string&>();
  if (!is_id(i) || f.compare(0, i.size(), i) != 0) return std::nullopt;
  const std::string ext = f.substr(i.size());
  if (!ext.empty() && (ext[0] != '.' || core::text::length(ext) > 8)) return std::nullopt;
  if (ext.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return std::nullopt;
  return f;
}

std::string member_text(const Json& rec, const char* key) {
  auto it = rec.find(key);
  return it != rec.end() && it->is_string() ? it->get<std::string>() : "";
}

Json read_index(const fs::path& index) {
  auto bytes = core::fs::try_read(index);
  if (!bytes) {
    std::error_code ec;
    if (fs::exists(index, ec)) core::fs::read_file(index);  // throws naming the file
    return Json::array();
  }
  Json v = core::json::parse(*bytes);
  if (!v.is_array()) throw core::Error("ValueError", "the analyses index " + index.string() + " is not a list");
  for (const auto& r : v)
    if (!r.is_object()) throw core::Error("ValueError", "the analyses index " + index.string() + " holds a non-object");
  return v;
}

void write_index(const fs::path& index, const Json& records) {
  core::fs::write_atomic(index, core::json::dumps_indent(records, 1));
}

Json request_of(const std::string& text) {
  Json req = core::json::parse(text.empty() ? "{}" : text);
  if (!req.is_object()) throw core::Error("ValueError", "the analysis request is not a JSON object");
  return req;
}

// Text read back with invalid bytes replaced and line ends made LF.
std::string read_report(const fs::path& p) {
  std::string raw = core::fs::read_file(p);
  std::string text = core::text::valid_utf8(raw);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The extension of a file name: from its last dot, dots at its start not
// counting, lower case, at most 8 characters with the dot.
std::string extension_of(const std::string& name) {
  size_t lead = 0;
  while (lead < name.size() && name[lead] == '.') ++lead;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < lead) return "";
  return core::text::cut(core::text::lower(name.substr(dot)), 8);
}

// An id not yet used by a record or a file of the folder: the plain form
// first, so ids stay as earlier reports have them.
std::string fresh_id(const Json& records, const fs::path& folder, double now) {
  const std::string base = "a" + std::to_string(static_cast<long long>(now));
  auto taken = [&](const std::string& id) {
    for (const auto& r : records)
      if (member_text(r, "id") == id) return true;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string n = e.path().filename().string();
      if (n == id || n.rfind(id + ".", 0) == 0) return true;
    }
    return false;
  };
  if (!taken(base)) return base;
  for (int n = 2;; ++n)
    if (!taken(base + "-" + std::to_string(n))) return base + "-" + std::to_string(n);
}

void add(const Env& env, const fs::path& folder, Json& records, const std::string& text) {
  const Json req = request_of(text);
  std::string source;
  if (auto f = req.find("file"); f != req.end() && core::json::truthy(*f))
    source = f->is_string() ? f->get<std::string>() : core::json::scalar_text(*f);
  const double now = detail::now_of(env);
  const std::string id = fresh_id(records, folder, now);
  std::string ext;
  int64_t size = 0;
  auto t = req.find("text");
  if (t != req.end() && core::json::truthy(*t)) {
    ext = ".md";
    const fs::path dst = folder / (id + ext);
    core::fs::write_atomic(dst, t->is_string() ? t->get<std::string>() : core::json::scalar_text(*t));
    source = dst.string();
    size = static_cast<int64_t>(fs::file_size(dst));
  } else {
    std::error_code ec;
    if (source.empty() || !fs::is_regular_file(source, ec)) throw core::ExitRequest("choose a file");
    ext = extension_of(fs::path(source).filename().string());
    const fs::path dst = folder / (id + ext);
    fs::copy_file(source, dst, fs::copy_options::overwrite_existing);
    fs::permissions(dst, fs::status(source).permissions());
    fs::last_write_time(dst, fs::last_write_time(source));
    size = static_cast<int64_t>(fs::file_size(source));
  }
  Json title = req.contains("title") && core::json::truthy(req["title"]) ? req["title"]
                                                                         : Json(fs::path(source).filename().string());
  Json by = req.contains("by") && core::json::truthy(req["by"]) ? req["by"] : Json("");
  Json run = req.contains("run") && core::json::truthy(req["run"]) ? req["run"] : Json("");
  std::string kind = ext;
  kind.erase(0, kind.find_first_not_of('.') == std::string::npos ? kind.size() : kind.find_first_not_of('.'));
  records.push_back(Json{{"id", id},
                         {"title", tidy(title, 120)},
                         {"by", tidy(by, 60)},
                         {"run", run},
                         {"kind", kind},
                         {"file", id + ext},
                         {"added", now},
                         {"size", size}});
}

void update(const Env& env, const fs::path& folder, Json& records, const std::string& text) {
  const Json req = request_of(text);
  const Json id = req.contains("id") ? req["id"] : Json(nullptr);
  Json* rec = nullptr;
  for (auto& r : records)
    if (r.contains("id") && r["id"] == id) {
      rec = &r;
      break;
    }
  if (!rec) throw core::ExitRequest("this report is no longer kept here");
  if (auto t = req.find("text"); t != req.end() && !t->is_null() && text_kind(member_text(*rec, "kind"))) {
    if (auto file = safe_file(*rec)) {
      const fs::path p = folder / *file;
      core::fs::write_atomic(p, t->is_string() ? t->get<std::string>() : core::json::scalar_text(*t));
      (*rec)["size"] = static_cast<int64_t>(fs::file_size(p));
    }
  }
  if (auto t = req.find("title"); t != req.end() && core::json::truthy(*t)) (*rec)["title"] = tidy(*t, 120);
  if (auto b = req.find("by"); b != req.end()) (*rec)["by"] = tidy(core::json::truthy(*b) ? *b : Json(""), 60);
  (*rec)["edited"] = detail::now_of(env);
}

void remove(const fs::path& folder, Json& records, const std::string& id) {
  Json kept = Json::array();
  for (auto& r : records) {
    if (member_text(r, "id") == id && r["id"].is_string()) {
      if (auto file = safe_file(r)) {
        std::error_code ec;
        fs::remove(folder / *file, ec);
      }
      continue;
    }
    kept.push_back(std::move(r));
  }
  records = std::move(kept);
}

double added_of(const Json& r) {
  auto it = r.find("added");
  return it != r.end() && it->is_number() ? it->get<double>() : 0;
}

}  // namespace

Json analyses(const Env& env, const std::string& action, const std::string& host, const std::string& text) {
  const std::string key = property_key(host);
  const fs::path folder = detail::area_dir(env, "analyses", key);
  core::fs::ensure_dir(folder);
  const fs::path index = folder / "index.json";
  Json records;
  if (action == "add" || action == "update" || action == "delete") {
    // One read-change-write at a time per property, across processes.
    vekra_paths::DataLock lock(env.data, "analyses-" + key);
    std::lock_guard hold(lock);
    records = read_index(index);
    if (action == "add") add(env, folder, records, text);
    else if (action == "update") update(env, folder, records, text);
    else remove(folder, records, text);
    write_index(index, records);
  } else {
    records = read_index(index);
  }
  std::vector<const Json*> order;
  for (const auto& r : records) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(),
                   [](const Json* a, const Json* b) { return added_of(*a) > added_of(*b); });
  Json items = Json::array();
  for (const Json* r : order) {
    Json item = *r;
    if (auto file = safe_file(*r)) {
      const fs::path p = folder / *file;
      item["path"] = p.string();
      auto size = r->find("size");
      const double bytes = size != r->end() && size->is_number() ? size->get<double>() : 0;
      if (text_kind(member_text(*r, "kind")) && bytes <= static_cast<double>(ANALYSIS_TEXT_MAX)) {
        try {
          item["text"] = read_report(p);
        } catch (const std::exception&) {
        }
      }
    }
    items.push_back(std::move(item));
  }
  return Json{{"host", key}, {"analyses", items}};
}

}  // namespace bridge::views
