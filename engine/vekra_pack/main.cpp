// The pack command: pack one crawl or a bundle, lock it, write the blob and
// its key (or, after an upload, the share link), print the summary.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "core/base64.h"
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

constexpr const char* USAGE =
    "usage: vekra_pack [-h] [--labels LABELS] [--upload UPLOAD] [--token TOKEN] [--account ACCOUNT] [--out OUT] "
    "[--plain] runs [runs ...]";

constexpr const char* HELP =
    "\n\npositional arguments:\n  runs\n\noptions:\n  -h, --help         show this help message and exit\n"
    "  --labels LABELS    comma-separated labels, one per run, for a site bundle\n"
    "  --upload UPLOAD\n"
    "  --token TOKEN      or VEKRA_MIRROR_TOKEN in the environment, so the token never shows on a command line\n"
    "  --account ACCOUNT\n  --out OUT\n"
    "  --plain            also write pack.json.gz, the readable copy (never from the app)\n";

[[noreturn]] void usage(const std::string& why) {
  throw core::UsageError(std::string(USAGE) + "\nvekra_pack: error: " + why);
}

struct Options {
  std::vector<std::string> runs;
  std::string labels, upload, token, account = "test", out;
  bool labels_given = false, plain = false;
};

Options parse(const std::vector<std::string>& args) {
  Options o;
  // The environment is read before the arguments, so a --token among them replaces its value.
  if (const char* t = std::getenv("VEKRA_MIRROR_TOKEN")) o.token = t;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs((std::string(USAGE) + HELP).c_str(), stdout);
      throw core::ExitRequest(std::nullopt, 0);
    }
    if (a == "--plain") {
      o.plain = true;
      continue;
    }
    if (a.rfind("--", 0) == 0) {
      const size_t eq = a.find('=');
      const std::string name = a.substr(0, eq);
      std::string* slot = name == "--labels"    ? &o.labels
                          : name == "--upload"  ? &o.upload
                          : name == "--token"   ? &o.token
                          : name == "--account" ? &o.account
                          : name == "--out"     ? &o.out
                                                : nullptr;
      if (!slot) usage("unrecognized arguments: " + a);
      std::string value;
      // Only the first "=" splits, so "--labels=a=b" has the value "a=b". The other form takes the
      // next argument whatever it looks like and moves i past it, so it is not read again as a
      // run.
      if (eq != std::string::npos) value = a.substr(eq + 1);
      else if (i + 1 < args.size()) value = args[++i];
      else usage("argument " + name + ": expected one argument");
      *slot = value;
      // An empty list counts as not given, and main then labels the runs by their folders.
      if (name == "--labels") o.labels_given = !value.empty();
      continue;
    }
    o.runs.push_back(a);
  }
  if (o.runs.empty()) usage("the following arguments are required: runs");
  return o;
}

// A missing key or a value that is no array counts as 0, so a pack that lacks a section still gets
// its summary.
int64_t count_of(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_array() ? static_cast<int64_t>(it->size()) : 0;
}

std::string strip_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Makes the pack, proves in memory that its locked form opens again, and only then touches the
// files in out, so a failed check leaves an earlier blob and key in place.
int main(const std::vector<std::string>& args) {
  const Options o = parse(args);
  const double t0 = core::time::now();
  Packed p;
  fs::path out;
  Json summary = Json::object();
  // parse has refused an empty list, so runs[0] exists. One run is packed by itself and --labels
  // has no effect; two or more become a site bundle.
  if (o.runs.size() < 2) {
    p = pack(o.runs[0]);
    out = o.out.empty() ? fs::path(o.runs[0]) / "mirror" : fs::path(o.out);
    summary["crawl_id"] = p.doc["crawl_id"];
    summary["pages"] = count_of(p.doc, "pages");
    summary["findings"] = count_of(p.doc, "findings");
    summary["tickets"] = count_of(p.doc, "tickets");
  } else {
    std::vector<std::string> labels;
    if (o.labels_given) labels = core::text::split(o.labels, ",");
    else
      for (const auto& r : o.runs) labels.push_back(detail::folder_name(r));
    p = pack_site(o.runs, labels);
    out = o.out.empty() ? fs::path(detail::folder_parent(o.runs[0])) / p.doc["crawl_id"].get<std::string>() / "mirror"
                        : fs::path(o.out);
    int64_t pages = 0, findings = 0, tickets = 0;
    // Bundle totals are plain sums: crawls with 10 and 25 pages give 35, and a page found in both
    // counts twice.
    for (const Json& c : p.doc["crawls"]) {
      pages += count_of(c, "pages");
      findings += count_of(c, "findings");
      tickets += count_of(c, "tickets");
    }
    summary["crawl_id"] = p.doc["crawl_id"];
    summary["crawls"] = static_cast<int64_t>(p.doc["crawls"].size());
    summary["pages"] = pages;
    summary["findings"] = findings;
    summary["tickets"] = tickets;
  }
  fs::create_directories(out);
  const double t1 = core::time::now();
  // Only the byte forms are needed from here on: the document (several
  // hundred megabytes of small objects on a large crawl) is freed on a
  // second thread while the blob is made and checked.
  const std::string crawl_id = p.doc["crawl_id"].get<std::string>();
  // Moving the document out leaves p.doc unusable, which is why crawl_id is copied first and the
  // lines below read only p.json and p.gz. The future needs a name: a discarded one would wait for
  // the thread on this very line, while this one waits when main returns.
  auto freed = std::async(std::launch::async, [doc = std::move(p.doc)]() mutable { doc = Json(); });

  // lock gets the gzip bytes, yet the result of unlock is compared with the JSON text, so the
  // check covers unpacking as well as opening.
  const Locked locked = lock(p.gz);
  if (unlock(locked.key, locked.blob) != p.json)
    throw core::Error("AssertionError", "the locked copy does not open back into the pack");

  const bool uploading = !o.upload.empty();
  // Without --plain a readable copy from an earlier run is removed, so none is left beside a newer
  // blob; removing an absent file is no error.
  if (o.plain) core::fs::write_atomic(out / "pack.json.gz", p.gz);
  else fs::remove(out / "pack.json.gz");
  // The blob goes in under a temporary name and a rename, and an upload run
  // takes away the key of the blob it replaces, which could open it no more.
  core::fs::write_atomic(out / "blob.bin", locked.blob);
  if (uploading) fs::remove(out / "key.txt");

  const std::string bid = blob_id(o.account, crawl_id);
  const std::string key = core::base64::encode(locked.key, core::base64::Alphabet::url, false);
  summary["json_bytes"] = static_cast<int64_t>(p.json.size());
  summary["gzip_bytes"] = static_cast<int64_t>(p.gz.size());
  summary["blob_bytes"] = static_cast<int64_t>(locked.blob.size());
  // t1 was taken before locking, so this leaves out the time for lock, the check and the file
  // writes.
  summary["pack_seconds"] = core::text::round_to(t1 - t0, 2);
  summary["blob_id"] = bid;

  if (uploading) {
    const double t2 = core::time::now();
    // process_setup takes no arguments, so the token and the address are put in the environment
    // before it is called; an empty token leaves the variable as it was.
    if (!o.token.empty()) setenv("VEKRA_MIRROR_TOKEN", o.token.c_str(), 1);
    const std::string base = strip_slashes(o.upload);
    setenv("VEKRA_MIRROR", base.c_str(), 1);
    const vekra_mirror::Setup setup = vekra_mirror::process_setup();
    const int status = vekra_mirror::put(setup, bid, locked.blob, 600);
    summary["upload_status"] = status;
    summary["upload_seconds"] = core::text::round_to(core::time::now() - t2, 2);
    // The key goes after the "#", a part of the address that browsers do not send to the server,
    // so opening the link does not hand it over with the request.
    const std::string share = base + "/v/" + bid + "#" + key;
    summary["link"] = share;
    core::fs::write_atomic(out / "link.txt", share + "\n");
  } else {
    core::fs::write_atomic(out / "key.txt", key + "\n");
  }

  const std::string text = core::json::dumps_indent(summary, 1) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vekra_pack
