// The pack command: pack one crawl or a bundle, lock it, write the blob and
// its key (or, after an upload, the share link), print the summary.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "core/base64.h"
#include "core/env.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_mirror/vekra_mirror.h"
#include "vekra_pack/detail.h"
#include "vekra_pack/vekra_pack.h"

namespace vekra_pack {

namespace fs = std::filesystem;

namespace {

// Keeps apart whether labels were typed in or have to be made from the folder names; an empty
// --labels counts as not given.
struct Options : Args {
  bool labels_given = false;
};

Options parse(const std::vector<std::string>& args) {
  Options o;
  static_cast<Args&>(o) = Args::from_argv(args);
  // Only an absent token is looked up in the environment. One given on the command line wins, and
  // an empty one is not replaced here.
  if (!o.token) o.token = core::env::get("VEKRA_MIRROR_TOKEN");
  o.labels_given = !o.labels.empty();
  return o;
}

// A missing key and a value that is no list both count as 0, so the summary needs no checks of its
// own.
int64_t count_of(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_array() ? static_cast<int64_t>(it->size()) : 0;
}

// Removes all trailing slashes, so that "/v/" can be appended to the upload address without
// doubling one. Text made of slashes alone becomes empty.
std::string strip_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Built once, on the first call, and shared by from_argv and to_argv, so both directions follow
// the same options.
const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_pack";
    t.args = {a::text("--labels", "", "comma-separated labels, one per run, for a site bundle"), a::text("--upload", ""),
              a::text("--token", nullptr,
                      "or VEKRA_MIRROR_TOKEN in the environment, so the token never shows on a command line"),
              a::text("--account", "test"), a::text("--out", ""),
              a::flag("--plain", "also write pack.json.gz, the readable copy (never from the app)"),
              a::required(a::repeat("runs"))};
    // A crawl folder may begin with "-".
    t.rules.dash_values = true;
    // Passes the function's address, not its result: calling table() here would re-enter the
    // initialization of its own static.
    t.rules.help = core::args::print_help(&Args::table);
    return t;
  }();
  return t;
}

// The reverse of from_argv, so the names used here must stay the same as those read there. An
// unset token is left out altogether, which keeps it distinct from an empty one.
std::vector<std::string> Args::to_argv() const {
  Json v = {{"runs", runs},     {"labels", labels}, {"upload", upload},
            {"account", account}, {"out", out},     {"plain", plain}};
  if (token) v["token"] = *token;
  return core::args::to_argv(table(), v);
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  Args a;
  a.runs = v["runs"].get<std::vector<std::string>>();
  a.labels = v["labels"].get<std::string>();
  a.upload = v["upload"].get<std::string>();
  // The table's default for the token is null, which leaves the optional empty and lets parse turn
  // to the environment.
  if (v["token"].is_string()) a.token = v["token"].get<std::string>();
  a.account = v["account"].get<std::string>();
  a.out = v["out"].get<std::string>();
  a.plain = v["plain"].get<bool>();
  return a;
}

// Packs, proves that the lock opens, writes the files, uploads if asked, and prints the summary
// last, since the later steps still add fields to it.
int main(const std::vector<std::string>& args) {
  const Options o = parse(args);
  const double t0 = core::time::now();
  // One crawl is written from its stream: only the gzip is held. A bundle
  // of several is built whole.
  std::string gz;
  int64_t json_bytes = 0;
  std::string crawl_id;
  fs::path out;
  Json summary = Json::object();
  // runs[0] is read without a check; the table marks "runs" as required, so at least one is
  // expected here.
  if (o.runs.size() < 2) {
    const Stream s = Stream::open(o.runs[0]);
    Sealed z = seal_stream(s);
    gz = std::move(z.gz);
    json_bytes = z.json_bytes;
    out = o.out.empty() ? fs::path(o.runs[0]) / "mirror" : fs::path(o.out);
    crawl_id = s.head()["crawl_id"].get<std::string>();
    summary["crawl_id"] = crawl_id;
    summary["pages"] = s.has_pages() ? s.page_count() : 0;
    summary["findings"] = s.has_findings() ? s.finding_count() : 0;
    summary["tickets"] = count_of(s.head(), "tickets");
  } else {
    std::vector<std::string> labels;
    // Without given labels each run is named after its folder, in the order of the runs, which
    // makes exactly one label per run.
    if (o.labels_given) labels = core::text::split(o.labels, ",");
    else
      for (const auto& r : o.runs) labels.push_back(detail::folder_name(r));
    Packed p = pack_site(o.runs, labels);
    out = o.out.empty() ? fs::path(detail::folder_parent(o.runs[0])) / p.doc["crawl_id"].get<std::string>() / "mirror"
                        : fs::path(o.out);
    int64_t pages = 0, findings = 0, tickets = 0;
    // A bundle's totals are sums over its crawls; a crawl lacking one of the lists adds 0.
    for (const Json& c : p.doc["crawls"]) {
      pages += count_of(c, "pages");
      findings += count_of(c, "findings");
      tickets += count_of(c, "tickets");
    }
    crawl_id = p.doc["crawl_id"].get<std::string>();
    summary["crawl_id"] = p.doc["crawl_id"];
    summary["crawls"] = static_cast<int64_t>(p.doc["crawls"].size());
    summary["pages"] = pages;
    summary["findings"] = findings;
    summary["tickets"] = tickets;
    gz = std::move(p.gz);
    json_bytes = static_cast<int64_t>(p.json.size());
  }
  fs::create_directories(out);
  // Taken before locking, so pack_seconds covers packing and creating the folder but not the
  // encryption, the writes or the upload.
  const double t1 = core::time::now();

  // The blob opens back into the very gzip it was made from.
  const Locked locked = lock(gz);
  // This comes before any file is written or removed, so a failed check leaves the blob and key of
  // an earlier run as they were.
  if (unlock_gz(locked.key, locked.blob) != gz)
    throw core::Error("AssertionError", "the locked copy does not open back into the pack");

  const bool uploading = !o.upload.empty();
  // A run without --plain also deletes a readable copy left by an earlier run, which would
  // otherwise sit beside a blob it does not belong to. Removing a file that is not there is no
  // error.
  if (o.plain) core::fs::write_atomic(out / "pack.json.gz", gz);
  else fs::remove(out / "pack.json.gz");
  // The blob goes in under a temporary name and a rename, and an upload run
  // takes away the key of the blob it replaces, which could open it no more.
  core::fs::write_atomic(out / "blob.bin", locked.blob);
  if (uploading) fs::remove(out / "key.txt");

  const std::string bid = blob_id(o.account, crawl_id);
  // The URL alphabet is needed because the key may become part of the share link.
  const std::string key = core::base64::encode(locked.key, core::base64::Alphabet::url, false);
  summary["json_bytes"] = json_bytes;
  summary["gzip_bytes"] = static_cast<int64_t>(gz.size());
  summary["blob_bytes"] = static_cast<int64_t>(locked.blob.size());
  summary["pack_seconds"] = core::text::round_to(t1 - t0, 2);
  summary["blob_id"] = bid;

  if (uploading) {
    const double t2 = core::time::now();
    // process_setup takes no arguments, so the token and the address have to be in the environment
    // before it is called. An empty token leaves the variable as it stands.
    if (o.token && !o.token->empty()) setenv("VEKRA_MIRROR_TOKEN", o.token->c_str(), 1);
    const std::string base = strip_slashes(o.upload);
    setenv("VEKRA_MIRROR", base.c_str(), 1);
    const vekra_mirror::Setup setup = vekra_mirror::process_setup();
    const int status = vekra_mirror::put(setup, bid, locked.blob, 600);
    summary["upload_status"] = status;
    summary["upload_seconds"] = core::text::round_to(core::time::now() - t2, 2);
    // The key follows "#", the part of a URL that browsers do not send to the server. The upload
    // above passes only the id and the locked blob.
    const std::string share = base + "/v/" + bid + "#" + key;
    summary["link"] = share;
    // In an upload run this file is where the key is kept, inside the link, since key.txt was
    // removed above.
    core::fs::write_atomic(out / "link.txt", share + "\n");
  } else {
    core::fs::write_atomic(out / "key.txt", key + "\n");
  }

  const std::string text = core::json::dumps_indent(summary, 1) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  // This main is an ordinary function in a namespace and may return to a running program, so the
  // text is pushed out now and not left to the process's exit.
  std::fflush(stdout);
  return 0;
}

}  // namespace vekra_pack
