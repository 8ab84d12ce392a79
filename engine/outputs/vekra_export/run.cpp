// One export run: the files of one crawl for one tool.
#include <algorithm>
#include <filesystem>

#include "core/csv.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_cli/vekra_cli.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;

// Pieces of a name: text and runs of digits, alternating, text first.
struct Piece {
  bool digits;
  std::string text;
};
std::vector<Piece> pieces(const std::string& s) {
  std::vector<Piece> out{{false, ""}};
  for (char c : s) {
    const bool d = c >= '0' && c <= '9';
    if (d != out.back().digits) out.push_back({d, ""});
    out.back().text += c;
  }
  return out;
}
// Digit runs by value (leading zeros dropped, then by length), text by code.
int compare_digits(const std::string& a, const std::string& b) {
  auto skip = [](const std::string& s) {
    size_t i = 0;
    while (i + 1 < s.size() && s[i] == '0') ++i;
    return s.substr(i);
  };
  const std::string x = skip(a), y = skip(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
}
bool natural_less(const std::string& a, const std::string& b) {
  const auto pa = pieces(a), pb = pieces(b);
  for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    const int c =
        pa[i].digits && pb[i].digits ? compare_digits(pa[i].text, pb[i].text) : pa[i].text.compare(pb[i].text);
    if (c) return c < 0;
  }
  return pa.size() < pb.size();
}

// A file-name pattern with "*" for any run of characters.
bool matches(std::string_view pat, std::string_view s) {
  if (pat.empty()) return s.empty();
  if (pat[0] == '*') {
    for (size_t i = 0; i <= s.size(); ++i)
      if (matches(pat.substr(1), s.substr(i))) return true;
    return false;
  }
  return !s.empty() && pat[0] == s[0] && matches(pat.substr(1), s.substr(1));
}

// Words of a text joined by single spaces.
std::string words(std::string_view s) { return core::text::join(core::text::split(s), " "); }

// A text a spreadsheet would run as a formula gets an apostrophe: the four
// formula signs, and a leading tab or carriage return (core::csv::guard, the
// rule every spreadsheet CSV follows).
void guard_cells(Json& r) {
  if (r.is_object())
    for (auto& v : r)
      if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (!s.empty() && core::csv::guard(s) != s) v = core::csv::guard(s);
      }
}

void flatten(Json& r) {
  if (r.is_object())
    for (auto& v : r)
      if (v.is_string()) v = words(v.get_ref<const std::string&>());
}

std::string sev_word(const Json& v) {
  if (!v.is_string()) return vekra_cli::cell(v);
  auto it = vekra_cli::SEV().find(v.get<std::string>());
  return it == vekra_cli::SEV().end() ? v.get<std::string>() : it->second;
}

void write_text(const fs::path& path, std::string_view text, bool bom = false) {
  core::fs::PartFile f(path);
  if (bom) f.write(core::csv::BOM);
  f.write(text);
  f.commit();
}

// Text written into a part file as it comes, a megabyte at a time.
class PartSink : public vekra_cli::Sink {
 public:
  explicit PartSink(core::fs::PartFile& f) : f_(f) {}
  void write(std::string_view s) override {
    buf_.append(s);
    if (buf_.size() >= (1u << 20)) flush();
  }
  void flush() {
    f_.write(buf_);
    buf_.clear();
  }

 private:
  core::fs::PartFile& f_;
  std::string buf_;
};

// "\n" as this system writes a line end in a text file.
std::string system_lines(const std::string& text) {
  if (!vekra_paths::WIN) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

std::string todo_text(const std::vector<Json>& tickets) {
  std::string out;
  for (const bool must : {true, false}) {
    std::string lines;
    for (const auto& t : tickets)
      if (fix(t) == must) {
        const Json& s = t.contains("summary") ? t["summary"] : Json("");
        lines += "- " + words(s.is_string() ? s.get<std::string>() : vekra_cli::cell(s)) + "\n";
      }
    if (lines.empty()) continue;
    out += std::string("# ") + (must ? "Must Fix" : "Review") + "\n\n" + lines + "\n";
  }
  return out;
}

}  // namespace

std::string safe_name(sv name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), ':', '_');
  return s;
}

std::string file_name(const std::string& site, const std::string& label, const Tool& t, int part,
                      const std::string& day, sv ext) {
  std::string word = label == "pages" ? "URLs" : label == "findings" ? "flags" : label;
  std::string name = site + " - " + word + " for " + t.name;
  if (part) name += " part " + std::to_string(part);
  return safe_name(name + " - " + day + std::string(ext));
}

Json export_run(const std::string& run, const std::string& id, const std::string& out, const Services& s) {
  const Tool* t = tool(id);
  if (!t) {
    std::vector<std::string> ids;
    for (const auto& e : DEST()) ids.push_back(e.id);
    throw Stop("no export for " + id + "; known: " + core::text::join(ids, ", "));
  }
  if (!t->csv) throw Stop(t->name + " has no CSV import of its own: " + t->instead);
  core::fs::ensure_dir(out);
  const std::string site = site_of(run);
  const std::string day = stamp(s.now ? s.now() : core::time::now());
  Json files = Json::array();
  auto record = [&](const std::string& name, long long rows) {
    files.push_back(Json{{"name", name}, {"path", (fs::path(out) / name).string()}, {"rows", rows}});
  };
  std::optional<vekra_pack::Stream> doc;  // the pack, opened once when the run needs it
  auto pack = [&]() -> vekra_pack::Stream& {
    if (!doc) doc.emplace(s.pack(run));
    return *doc;
  };

  if (!t->copy.empty()) {
    std::vector<std::string> srcs;
    const fs::path dir = fs::path(run) / "tickets";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (matches(t->copy, it->path().filename().string())) srcs.push_back(it->path().string());
    std::stable_sort(srcs.begin(), srcs.end(), natural_less);
    if (srcs.empty()) throw Stop("this crawl has no tickets yet");
    for (size_t i = 0; i < srcs.size(); ++i) {
      const std::string name = file_name(site, "Vekra tickets", *t, srcs.size() > 1 ? int(i + 1) : 0, day);
      record(name, ticket_csv(srcs[i], (fs::path(out) / name).string()));
    }
  } else if (t->tables) {
    const vekra_pack::Stream& d = pack();
    // Every table file is for a spreadsheet but Looker Studio's: it reads
    // each cell as a value and never runs one, so an apostrophe would show
    // in its reports; its text stays as crawled.
    const bool guard = t->id != "looker";
    // One table file, its rows written to the part file as the records come.
    auto table = [&](const std::string& label, const std::function<void(const std::function<void(Json)>&)>& each) {
      const std::string name = file_name(site, label, *t, 0, day);
      core::fs::PartFile f(fs::path(out) / name);
      if (t->bom) f.write(core::csv::BOM);
      PartSink sink(f);
      vekra_cli::RowWriter rows(vekra_cli::COLS().at(label), "csv", sink);
      each([&](Json r) {
        if (t->flat) flatten(r);
        if (guard) guard_cells(r);
        rows.add(r);
      });
      rows.finish();
      const long long n = rows.rows();
      sink.flush();
      f.commit();
      record(name, n);
    };
    table("pages", [&](const auto& put) { d.each_page([&](const Json& p) { put(p); }); });
    table("findings", [&](const auto& put) {
      d.each_finding([&](const Json& f) {
        Json r = f;
        r["type"] = sev_word(r.contains("severity") ? r["severity"] : Json());
        put(std::move(r));
      });
    });
    table("tickets", [&](const auto& put) {
      const Json& head = d.head();
      auto it = head.is_object() ? head.find("tickets") : head.end();
      if (!head.is_object() || it == head.end() || !it->is_array()) return;
      for (const Json& k : *it) {
        Json r = k;
        if (r.contains("severity")) r["severity"] = sev_word(r["severity"]);
        put(std::move(r));
      }
    });
  } else if (t->markdown_todos) {
    const auto tickets = tickets_of(run);
    if (tickets.empty()) throw Stop("this crawl has no tickets yet");
    const std::string name = file_name(site, "Vekra tickets", *t, 0, day, ".md");
    write_text(fs::path(out) / name, system_lines(todo_text(tickets)));
    record(name, static_cast<long long>(tickets.size()));
  } else {
    const auto tickets = tickets_of(run);
    const long long limit = t->limit > 0 ? t->limit : 1000000000LL;
    std::vector<Row> rows;
    rows.reserve(tickets.size());
    for (const auto& k : tickets) rows.push_back(t->row(k));
    if (rows.empty()) throw Stop("this crawl has no tickets yet");
    const size_t parts = (rows.size() + limit - 1) / limit;
    const std::vector<Json> header(t->cols.begin(), t->cols.end());
    for (size_t p = 0; p < parts; ++p) {
      const size_t a = p * limit, b = std::min(rows.size(), a + static_cast<size_t>(limit));
      const std::string name = file_name(site, "Vekra tickets", *t, parts > 1 ? int(p + 1) : 0, day);
      write((fs::path(out) / name).string(), header, std::vector<Row>(rows.begin() + a, rows.begin() + b), t->bom);
      record(name, static_cast<long long>(b - a));
    }
  }

  const std::string note = render_note(pack().head());
  // A crawl that ended before its checks: its flags file is empty because
  // nothing was checked, which the read-me and the note say.
  const std::string unchecked = t->tables && !pack().head().contains("checks") ? std::string(CHECKS_NOTE) : "";
  doc.reset();
  if (!note.empty() || !unchecked.empty()) {
    const std::string name = safe_name(site + (note.empty() ? " - read me, checks not run - "
                                                            : " - read me, crawled without rendering - ") +
                                       day + ".txt");
    std::string text;
    for (const std::string* line : {&note, &unchecked})
      if (!line->empty()) text += *line + "\n";
    write_text(fs::path(out) / name, system_lines(text));
    record(name, 0);
  }
  long long total = 0;
  for (const auto& f : files) total += f["rows"].get<long long>();
  std::vector<std::string> notes;
  if (!t->note.empty()) notes.push_back(t->note);
  if (!note.empty()) notes.push_back(note);
  if (!unchecked.empty()) notes.push_back(unchecked);
  return Json{{"dest", id},
              {"name", t->name},
              {"files", std::move(files)},
              {"rows", total},
              {"doc", t->doc},
              {"note", core::text::join(notes, " ")},
              {"rendering", note.empty()}};
}

}  // namespace vekra_export
