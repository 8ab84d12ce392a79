// Live controls: the records other processes append to control.jsonl,
// read between two batches and answered with @CTL lines.
#include <sys/stat.h>

#include <fstream>
#include <unordered_set>

#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_crawl/run.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

// Follows a growing file of JSON lines and applies each finished record to the running crawl.
// apply_controls reads on from ctl_pos and keeps an unfinished line in ctl_tail for the next call.
// An "exclude" or "skip" record changes the options and then marks matching queued rows through
// leave_out; a "sample" record works out anew which images are wanted and moves rows both ways
// between queued and skipped. Each applied record saves the options, is noted in the ledger and in
// live_changes, and is committed before its answer is printed.
bool falsy(const core::Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string()) return v.get<std::string>().empty();
  if (v.is_array() || v.is_object()) return v.empty();
  return false;
}


std::optional<long> sample_per(const core::Json& v) {
  static const long allowed[] = {0, 1, 3, 5, 10, 25, 50, 100};
  std::optional<long> n;
  if (v.is_number_integer()) n = v.get<long>();
  else if (v.is_string()) {
    const std::string s = v.get<std::string>();
    for (long a : allowed)
      if (s == std::to_string(a)) n = a;
  }
  if (!n) return std::nullopt;
  for (long a : allowed)
    if (*n == a) return n;
  return std::nullopt;
}

// Reads the stored list, appends and writes it back whole. A stored value that is not a JSON array
// is replaced by a list holding just this entry. The caller commits.
void add_live_change(Store& st, core::Json entry) {
  core::Json list = core::Json::array();
  if (auto v = st.setting("live_changes"); v && !v->empty()) {
    auto j = core::json::try_parse(*v);
    if (!j.is_discarded() && j.is_array()) list = j;
  }
  list.push_back(std::move(entry));
  st.setting("live_changes", core::json::dumps(list));
}

}  // namespace

void Crawl::apply_controls() {
  struct stat sb{};
  // ctl_pos starts at the file's size when the crawl is set up, so records from before this run
  // are not applied again.
  if (::stat(ctl_file.c_str(), &sb) != 0 || sb.st_size <= ctl_pos) return;
  std::string chunk;
  {
    std::ifstream in(ctl_file, std::ios::binary);
    if (!in) return;
    in.seekg(ctl_pos);
    chunk.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Moves on by the bytes read, not by the size asked above: the file may have grown in between,
  // and those bytes would be read twice.
  ctl_pos += static_cast<long long>(chunk.size());
  // Only whole lines are read: a last line without its line feed is still
  // being written, and waits for the next pass.
  std::string text = ctl_tail + chunk;
  const auto last_nl = text.rfind('\n');
  if (last_nl == std::string::npos) {
    ctl_tail = text;
    return;
  }
  // The rest is saved before the text is cut. From "a\nb", "a" is handled now and "b" is put in
  // front of the next chunk.
  ctl_tail = text.substr(last_nl + 1);
  text.resize(last_nl + 1);

  const Patterns& pat = patterns();
  for (const auto& line : core::text::splitlines(text)) {
    const core::Json rec = core::json::try_parse(line);
    // A line that is no usable record is passed over without an answer, and the lines after it
    // still count.
    if (rec.is_discarded() || !rec.is_object() || !rec.contains("do")) continue;
    const core::Json& what = rec["do"];
    if (!what.is_string()) continue;
    const std::string d = what.get<std::string>();

    // Leaves out the queued URLs of the given kinds that `finds` finds.
    auto leave_out = [&](const std::string& value, const std::string& reason,
                         const std::function<bool(const std::string&, const std::string&)>& hit) {
      // The matches are gathered first and updated after the read, so the rows are not changing
      // state under the query that selects by state. URLs being fetched at this moment are not
      // touched.
      std::vector<std::string> hits;
      {
        auto s = st->db.prepare_cached("SELECT url, kind FROM urls WHERE state='queued'");
        while (s->step()) {
          std::string u = s->text(0), k = s->text(1);
          if (hit(u, k)) hits.push_back(std::move(u));
        }
      }
      for (const auto& u : hits) st->write("UPDATE urls SET state='skipped', reason=? WHERE url=?", reason, u);
      const double t = now();
      st->write("INSERT INTO ledger_events VALUES(?,?,?,?)", t, "", "skipped",
                reason + " while crawling: " + value + " (" + std::to_string(hits.size()) + " queued URLs)");
      // Saves the options as they are now, so the caller must have changed them before calling; a
      // resumed crawl restores them from here.
      st->setting("crawl_options", opts_json(p.opts));
      add_live_change(*st, core::Json{{"do", d}, {"value", value}, {"skipped", hits.size()}, {"at", t}});
      // The commit comes before the answer, so a process that reads the @CTL line finds the change
      // in the database.
      st->commit();
      core::out::tag("CTL", {d, value, std::to_string(hits.size())});
      core::out::info((d == "exclude" ? "excluded " : "skipping ") + value + " while crawling: " +
                      grouped(static_cast<long long>(hits.size())) + " queued URLs left out");
    };

    if (d == "exclude") {
      const core::Json pv = rec.contains("pattern") ? rec["pattern"] : core::Json();
      const std::string text_p = falsy(pv) ? "" : core::json::as_text(pv);
      // Checked before the pattern is built or stored: a bad one is answered with "error" and
      // leaves the options as they were.
      if (!pattern_error(text_p).empty()) {
        core::out::tag("CTL", {"exclude", pv.is_null() ? "" : core::json::as_text(pv), "error"});
        continue;
      }
      if (text_p.empty()) continue;
      Pattern rx(text_p);
      // The two steps cover different URLs: the option goes with those found later, which add
      // hands to wanted, and leave_out takes those queued already.
      p.opts.exclude.push_back(rx);
      leave_out(text_p, "excluded", [&](const std::string& u, const std::string& k) {
        return (k == "html" || k == "resource") && rx.search(u);
      });
    } else if (d == "skip") {
      const std::string k = rec.contains("kind") && rec["kind"].is_string() ? rec["kind"].get<std::string>() : "";
      const Pattern* finder = nullptr;
      for (const auto& [name, rx] : pat.skip_kind)
        if (name == k) finder = &rx;
      // An unknown kind is dropped before the options change, so skip holds only names that have a
      // pattern in skip_kind.
      if (!finder) continue;
      p.opts.skip.insert(k);
      leave_out(k, "skip", [&](const std::string& u, const std::string& kind) {
        return kind == "resource" && finder->search(u);
      });
    } else if (d == "sample") {
      if (!rec.contains("kind") || rec["kind"] != "images" || !rec.contains("per")) continue;
      const auto per_opt = sample_per(rec["per"]);
      if (!per_opt) continue;
      const long per = *per_opt;
      p.opts.sample_images = per;
      // Choosing a sample takes back an earlier skip of all images. Both options are set before
      // sample_init runs, and the page test below needs the set of pages it leaves in p.sample.
      p.opts.skip.erase("images");
      sample_init(p, *st);
      // The kept set: image address -> its first page.
      std::unordered_map<std::string, std::string> kept;
      std::vector<std::string> kept_order;
      {
        auto s = st->db.prepare_cached("SELECT page, url FROM resources");
        while (s->step()) {
          std::string page = s->text(0), u = s->text(1);
          if (!pat.img_rx.search(u)) continue;
          // With 0 every image found on a stored page is kept; otherwise one sampled page that
          // uses the image is enough, whatever other pages use it.
          if (per != 0 && !p.sample.pages.count(page)) continue;
          if (kept.emplace(u, page).second) kept_order.push_back(u);
        }
      }
      std::unordered_set<std::string> known;
      {
        auto s = st->db.prepare_cached("SELECT url FROM urls WHERE kind='resource'");
        while (s->step()) known.insert(s->text(0));
      }
      // Queues kept images that have no row yet, with their first kept page as source. This must
      // come before kept is cleared below, as it looks that page up.
      for (const auto& u : kept_order)
        if (!known.count(u) && same_site(u, root_host, p.req.port)) add(u, "resource", 1, kept[u]);
      const size_t kept_size = per == 0 ? 0 : kept.size();
      if (per == 0) kept.clear();
      std::vector<std::string> back, left;
      {
        // Only images left out by sampling or by a skip come back; a row skipped for another
        // reason, such as "excluded", stays out.
        auto s = st->db.prepare_cached("SELECT url FROM urls WHERE state='skipped' AND reason IN ('sample', 'skip')");
        while (s->step()) {
          std::string u = s->text(0);
          if (pat.img_rx.search(u) && (per == 0 || kept.count(u))) back.push_back(std::move(u));
        }
      }
      for (const auto& u : back) st->write("UPDATE urls SET state='queued', reason=NULL WHERE url=?", u);
      // The reverse move, for queued images outside the kept set. Images just queued again are all
      // in that set, so none is left out straight away. With 0 there is nothing to leave out, and
      // the cleared set must not be consulted.
      if (per != 0) {
        auto s = st->db.prepare_cached("SELECT url FROM urls WHERE state='queued' AND kind='resource'");
        while (s->step()) {
          std::string u = s->text(0);
          if (pat.img_rx.search(u) && !kept.count(u)) left.push_back(std::move(u));
        }
      }
      for (const auto& u : left) st->write("UPDATE urls SET state='skipped', reason='sample' WHERE url=?", u);
      const std::string label =
          per == 0 ? "every image" : "images of " + std::to_string(per) + " pages per page group";
      const double t = now();
      st->write("INSERT INTO ledger_events VALUES(?,?,?,?)", t, "", per != 0 ? "skipped" : "queued",
                "sample while crawling: " + label + " (" + std::to_string(left.size()) + " queued images left out, " +
                    std::to_string(back.size()) + " queued again)");
      st->setting("crawl_options", opts_json(p.opts));
      add_live_change(*st, core::Json{{"do", "sample"}, {"value", per}, {"skipped", left.size()},
                                      {"back", back.size()}, {"at", t}});
      st->commit();
      // The last three numbers are the images left out, those queued again and the size of the
      // kept set, which is given as 0 when every image is wanted. The kept set also counts images
      // on other sites, which are not queued here.
      core::out::tag("CTL", {"sample", "images:" + std::to_string(per), std::to_string(left.size()),
                             std::to_string(back.size()), std::to_string(kept_size)});
      core::out::info("sampling the images while crawling: " + label + ", " +
                      grouped(static_cast<long long>(left.size())) + " queued images left out, " +
                      grouped(static_cast<long long>(back.size())) + " queued again");
    }
  }
}

}  // namespace vekra_crawl
