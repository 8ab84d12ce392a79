/*
 * Builds a small fake crawl, made-up address lists and hand-written access logs, then checks the
 * logs.json that the log analysis leaves in the crawl's folder. Two of the tests start the engine
 * as a separate process, so exit codes and output are covered too; the other two call the analysis
 * directly, because they pass in their own list folders and, in one case, a fake resolver. The
 * crawl and the lists have to be on disk before the log is analysed. The expected numbers follow
 * from the exact lines written, so a change to the crawl or a log usually changes several
 * expectations.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_logs/vekra_logs.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// The big log counts its times up from here in fixed steps, and the expected last-visit times are
// worked out from it: the fifth line, a request for /a, is at T + 5 * 60 = 1735733100.
const double T = 1735732800;  // 2025-01-01T12:00:00Z, 06:00 in Chicago

// The site: a start page linking to /a, /b, /c and /d, /a linking to /b
// again, a stylesheet and a page that is gone.
fs::path site_crawl(const std::string& name, const std::string& start = "https://Shop.Example/") {
  // The folder's own name comes back as crawl_id in logs.json. Its parent is emptied for each
  // name, and the tests put their log files there, so every test needs a name of its own.
  const fs::path run = vekra_test::fresh_dir(name) / "shop.example-20250101-0000";
  // The start address has capitals while the page URLs below are in lower case, so matching hosts
  // depends on the analysis ignoring case.
  vekra_test::CrawlFixture f(run, start);
  const std::string s = "https://shop.example";
  // These links set the order of the never-visited list: /b is linked from here and from /a, which
  // gives 2, while /c and /d get 1 each.
  f.page({.url = s + "/", .links = {s + "/a", s + "/b", s + "/c", s + "/d"}});
  f.page({.url = s + "/a", .links = {s + "/b"}});
  f.page({.url = s + "/b"});
  f.page({.url = s + "/c"});
  f.page({.url = s + "/d"});
  f.page({.url = s + "/style.css", .ctype = "text/css", .body = "p{}"});
  // A 404 is no page to visit: the never-visited list is counted out of 5, which leaves out this
  // URL and the stylesheet.
  f.page({.url = s + "/gone", .status = 404});
  f.finish();
  return run;
}

// Test lists: Google's, Bing's and OpenAI's crawlers each on their own
// network; the other lists have no copy.
fs::path test_lists(const std::string& name) {
  // Each list becomes one file named after its key, and the keys must be spelled as in LISTS().
  // The creationTime is what logs.json later shows as "January 1, 2025".
  const fs::path dir = vekra_test::fresh_dir(name);
  auto put = [&](const char* key, const char* prefixes) {
    core::fs::write_atomic(dir / (std::string(key) + ".json"),
                           std::string(R"({"creationTime": "2025-01-01T00:00:00Z", "prefixes": )") + prefixes + "}");
  };
  put("google-googlebot", R"([{"ipv4Prefix": "66.249.64.0/19"}, {"ipv6Prefix": "2001:4860:4801:10::/64"}])");
  put("bing", R"([{"ipv4Prefix": "157.55.39.0/24"}])");
  put("openai-gptbot", R"([{"ipv4Prefix": "20.15.240.64/28"}])");
  return dir;
}

// Writes one request as a JSON object on a line of its own. Without a host the field is left out
// altogether, and such a request counts for the crawled site.
std::string line(const std::string& ip, double t, const std::string& path, int st, const std::string& ua,
                 const std::string& host = "") {
  Json o = Json::object();
  o["ip"] = ip;
  o["time"] = t;
  o["request"] = "GET " + path + " HTTP/1.1";
  o["status"] = st;
  o["ua"] = ua;
  if (!host.empty()) o["host"] = host;
  return core::json::dumps_compact(o) + "\n";
}

const std::string GOOGLEBOT = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
const std::string BINGBOT = "Mozilla/5.0 (compatible; bingbot/2.0)";
const std::string GPTBOT = "Mozilla/5.0 (compatible; GPTBot/1.2)";
// The two bytes at the end are one UTF-8 letter, so the log cannot be read as plain ASCII.
const std::string BROWSER = "Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0 \xc3\xbc";  // not ASCII

// 1,000 lines: 10 unreadable, 5 exact repeats, 100 of another host.
std::string thousand_lines() {
  std::vector<std::string> lines;
  // Each generated request moves the time on, so the three requests for the start page differ only
  // in their time and are not repeats of each other.
  double t = T;
  auto add = [&](std::string l) { lines.push_back(std::move(l)); };
  // Googlebot from its list: the start page, /a, an orphan page answered
  // 200 then 404, an image file, refusals.
  for (int i = 0; i < 3; ++i) add(line("66.249.66.1", t += 60, "/", 200, GOOGLEBOT));
  add(line("66.249.66.1", t += 60, "/a", 200, GOOGLEBOT, "WWW.Shop.Example:443"));
  // The second request for /a is refused, so per_url holds [2,1,...] for Googlebot there: two
  // requests, one of them refused.
  add(line("66.249.66.1", t += 60, "/a", 429, GOOGLEBOT));
  add(line("66.249.66.2", t += 60, "/old-page", 200, GOOGLEBOT));
  // The same orphan is answered 200 first and 404 a minute later. The expected entry shows 2
  // visits and the status of the later one, 404.
  add(line("66.249.66.2", t += 60, "/old-page", 404, GOOGLEBOT));
  // The extension is in capitals on purpose: the orphan must still be listed as a "file" and not
  // as a "page".
  add(line("2001:4860:4801:10::7", t += 60, "/logo.PNG", 200, GOOGLEBOT));
  add(line("66.249.66.1", t += 60, "/gone", 403, GOOGLEBOT));
  // Googlebot's name from elsewhere, GPTBot from a Google address, a kept
  // bot without an address.
  for (int i = 0; i < 5; ++i) add(line("203.0.113.9", t += 60, "/b", i == 0 ? 403 : 200, GOOGLEBOT));
  // This address is on Google's list but not on OpenAI's. An address only proves the company that
  // publishes it, so the request is GPTBot's one not_verified.
  add(line("66.249.66.1", t += 60, "/c", 200, GPTBOT));
  // With no address to check, this request counts neither as verified nor as not verified; the
  // Python count skips it in the same way.
  add(line("not-an-address", t += 60, "/c", 200, GPTBOT));
  // Bingbot and GPTBot from their lists.
  for (int i = 0; i < 2; ++i) add(line("157.55.39.7", t += 60, "/b", 200, BINGBOT));
  add(line("20.15.240.70", t += 60, "/c", 200, GPTBOT));
  // The query stays part of the URL: the orphan is reported as /new?x=1.
  add(line("20.15.240.70", t += 60, "/new?x=1", 301, GPTBOT));
  // Other bots and browsers.
  for (int i = 0; i < 20; ++i) add(line("198.51.100.1", t += 60, "/d", i < 3 ? 429 : 200, "AhrefsBot/7.0"));
  // Browsers fill the log up to 885 lines, 845 of them after the 40 above, so that 5 repeats, 10
  // unreadable lines and 100 of another host make 1,000. The path holds the line's index, which
  // keeps each of these requests unique.
  while (lines.size() < 885)
    add(line("192.0.2." + std::to_string(lines.size() % 200), t += 7, "/p" + std::to_string(lines.size()),
             lines.size() % 50 == 0 ? 403 : 200, BROWSER));
  // 5 exact repeats, 10 unreadable lines, 100 lines of another host.
  for (int i = 0; i < 5; ++i) lines.push_back(lines[i]);
  for (int i = 0; i < 10; ++i) add("this is no log line " + std::to_string(i) + "\n");
  // The address is a real one from Googlebot's test list, so only the host keeps these requests
  // out of the bot's count and keeps /x out of the orphans.
  for (int i = 0; i < 100; ++i) add(line("66.249.66.1", t += 1, "/x", 200, GOOGLEBOT, "other.example"));
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// Starts the built engine with the given arguments and points it at the test lists through its
// environment, so the results do not depend on lists the machine may already have.
core::process::Result run_engine(const std::vector<std::string>& args, const fs::path& lists) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_logs"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env["VEKRA_RANGES_DIR"] = lists.string();
  o.timeout = 120;
  return core::process::run(o);
}

// The independent count: python3 reads the log and the test lists and
// works out what logs.json must say.
const char* CHECK = R"py(
import ipaddress, json, sys
log, lists, doc = sys.argv[1], sys.argv[2], json.load(open(sys.argv[3], encoding="ascii"))
nets = {"Google": ["google-googlebot"], "Microsoft": ["bing"], "OpenAI": ["openai-gptbot"]}
def on_list(ip, op):
    for key in nets.get(op, []):
        for p in json.load(open(f"{lists}/{key}.json"))["prefixes"]:
            n = ipaddress.ip_network(p.get("ipv4Prefix") or p.get("ipv6Prefix"), strict=False)
            a = ipaddress.ip_address(ip)
            if a.version == n.version and a in n:
                return True
    return False
bots = {"Googlebot": "Google", "bingbot": "Microsoft", "GPTBot": "OpenAI"}
lines = bad = dup = other_hosts = 0
seen, verified, unverified, others = set(), {}, {}, {"other_bots": 0, "browsers": 0}
for raw in open(log, encoding="utf-8"):
    lines += 1
    try:
        r = json.loads(raw)
    except ValueError:
        bad += 1
        continue
    host = r.get("host", "").split(":")[0].lower().removeprefix("www.")
    if host and host != "shop.example":
        other_hosts += 1
        continue
    key = (r["ip"], r["time"], r["request"], r["status"], r["ua"])
    if key in seen:
        dup += 1
        continue
    seen.add(key)
    name = next((b for b in bots if b.lower() in r["ua"].lower()), None)
    if name is None:
        others["other_bots" if "bot" in r["ua"].lower() else "browsers"] += 1
        continue
    try:
        ipaddress.ip_address(r["ip"])
    except ValueError:
        continue
    box = verified if on_list(r["ip"], bots[name]) else unverified
    box[name] = box.get(name, 0) + 1
got = {b["name"]: b for b in doc["bots"]}
want = [doc["lines"] == lines, doc["not_read"] == bad, doc["repeats"] == dup, doc["other_hosts"] == other_hosts,
        doc["requests"] == lines - bad - dup,
        got["Googlebot"]["verified"] == verified.get("Googlebot"), got["Googlebot"]["not_verified"] == unverified.get("Googlebot"),
        got["Bingbot"]["verified"] == verified.get("bingbot"), got["GPTBot"]["verified"] == verified.get("GPTBot"),
        got["GPTBot"]["not_verified"] == unverified.get("GPTBot"),
        doc["others"]["other_bots"]["requests"] == others["other_bots"], doc["others"]["browsers"]["requests"] == others["browsers"],
        doc["verified"] == sum(verified.values())]
print(want)
sys.exit(0 if all(want) else 1)
)py";

// The run time differs from run to run, so it is replaced by a fixed letter before the output is
// compared with the stored text.
std::string masked(std::string out) {
  static const core::regex::Regex seconds(R"("seconds": [0-9.e-]+)");
  return seconds.sub(out, R"("seconds": S)");
}

// Compares the output with a stored file. In rebaseline mode it writes that file and returns
// without checking anything, so the new text has to be read by a person. A missing file becomes
// the text "(no golden)", which makes the comparison fail.
void expect_golden(const std::string& name, const std::string& got) {
  const fs::path p = vekra_test::source_dir() / "engine/services/vekra_logs/testdata" / name;
  if (vekra_test::rebaseline()) {
    core::fs::write_atomic(p, got);
    return;
  }
  EXPECT_EQ(got, core::fs::try_read(p).value_or("(no golden)")) << p;
}

TEST(LogAnalysis, AThousandLinesAgainstTheCrawl) {
  const fs::path run = site_crawl("logs-1000");
  const fs::path lists = test_lists("logs-1000-lists");
  const fs::path log = run.parent_path() / "acc\xc3\xa8s.log";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the engine opens it.
  std::ofstream(log, std::ios::binary) << thousand_lines();
  const auto r = run_engine({run.string(), log.string()}, lists);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  expect_golden("thousand_lines.out", masked(r.out));

  const std::string text = core::fs::read_file(run / "logs.json");
  const Json doc = core::json::parse(text);
  // Pins the number of top-level keys, so adding or dropping one in logs.json has to be matched
  // here.
  EXPECT_EQ(doc.size(), 27u);
  EXPECT_EQ(doc["lines"], 1000);
  EXPECT_EQ(doc["not_read"], 10);
  // The readable lines are JSON and not in the combined format either, yet they do not count here;
  // only the ten unreadable ones do.
  EXPECT_EQ(doc["not_combined_format"], 10);
  EXPECT_EQ(doc["repeats"], 5);
  EXPECT_EQ(doc["other_hosts"], 100);
  // 1000 lines less 10 unreadable and 5 repeats. The 100 lines of the other host are still part of
  // this number.
  EXPECT_EQ(doc["requests"], 985);
  EXPECT_EQ(doc["file"], "acc\xc3\xa8s.log");
  EXPECT_EQ(doc["crawl_id"], "shop.example-20250101-0000");
  EXPECT_EQ(doc["reverse_dns"], false);
  EXPECT_EQ(doc["how"], vekra_logs::HOW);
  // Pages that no verified Googlebot reached, most linked first, ties by URL.
  EXPECT_EQ(core::json::dumps_compact(doc["never_visited"]),
            R"({"bot":"Googlebot","count":3,"of":5,"urls":[["https://shop.example/b",2],["https://shop.example/c",1],)"
            R"(["https://shop.example/d",1]]})");
  // "of" counts the URLs that verified bots asked for: /, /a, /b, /c, /gone and the three orphans,
  // which makes 8. The time of /old-page is its second request, T + 7 * 60 = 1735733220.
  EXPECT_EQ(
      core::json::dumps_compact(doc["orphans"]),
      R"({"count":3,"served":2,"of":8,"urls":[["https://shop.example/old-page","page",2,"Googlebot",404,1735733220],)"
      R"(["https://shop.example/logo.PNG","file",1,"Googlebot",200,1735733280],)"
      R"(["https://shop.example/new?x=1","page",1,"GPTBot",301,1735734000]],"listed":3})");
  // Two verified requests, one refusal and the time of the last, T + 300. The repeated copies of
  // both lines add nothing.
  EXPECT_EQ(core::json::dumps_compact(doc["per_url"]["https://shop.example/a"]), R"({"Googlebot":[2,1,1735733100]})");
  // One entry for each key in LISTS(), 4 + 1 + 3 + 1 + 2 + 1, whether or not a copy was found.
  EXPECT_EQ(doc["lists"].size(), 12u);
  EXPECT_EQ(core::json::dumps_compact(doc["lists"][0]),
            R"({"list":"google-googlebot","operator":"Google","dated":"January 1, 2025","copy":"updated"})");
  EXPECT_EQ(doc["lists"][1]["copy"], "missing");
  EXPECT_TRUE(doc["googlebot_revisits"].is_object());

  // Plain ASCII, compact, no line end; and python3 reads it as JSON and
  // counts the same.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The log's own name has a letter outside ASCII, so logs.json must hold it as an escape. In the
  // C locale grep looks at single bytes and would find a raw one.
  core::process::Options grep;
  grep.argv = {"grep", "-cP", "[^\\x00-\\x7f]", (run / "logs.json").string()};
  grep.env["LC_ALL"] = "C";
  // When no line matches, grep prints 0 but exits with 1, so the printed count is compared and not
  // the exit code.
  EXPECT_EQ(core::text::strip(core::process::run(grep).out), "0");
  core::process::Options py;
  // The script takes the log, the lists and logs.json in this order. It exits with 0 only when
  // each comparison holds, and its printed list shows which one did not.
  py.argv = {"python3", "-c", CHECK, log.string(), lists.string(), (run / "logs.json").string()};
  const auto checked = core::process::run(py);
  EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
}

// A missing argument ends with code 2, a log that cannot be used with code 1, and after a refused
// log no logs.json may be left in the crawl's folder.
TEST(LogAnalysis, RefusalsOfTheCommandLine) {
  const fs::path run = site_crawl("logs-args");
  const fs::path lists = test_lists("logs-args-lists");
  auto only_run = run_engine({run.string()}, lists);
  EXPECT_EQ(only_run.code, 2);
  // The crawl's folder is given as the log: a path that exists but is a folder is refused with the
  // same words as a missing file.
  auto folder = run_engine({run.string(), run.string()}, lists);
  EXPECT_EQ(folder.code, 1);
  EXPECT_EQ(folder.err, "no such file: " + run.string() + "\n");
  EXPECT_FALSE(fs::exists(run / "logs.json"));
  const fs::path common = run.parent_path() / "common.log";
  // The line stops after the size, with no referrer and no user agent. Without a user agent no bot
  // can be named, so the whole log is refused.
  std::ofstream(common) << "192.0.2.1 - - [01/Jan/2025:12:00:00 +0000] \"GET / HTTP/1.1\" 200 5\n";
  auto unread = run_engine({"--rdns", run.string(), common.string()}, lists);
  EXPECT_EQ(unread.code, 1);
  EXPECT_NE(unread.err.find(": its lines are in the common format, which has no user agent"), std::string::npos)
      << unread.err;
  EXPECT_FALSE(fs::exists(run / "logs.json"));
}

// A resolver for Google's other address: its name points back to it.
class OneName : public vekra_logs::Resolver {
 public:
  std::vector<std::string> names(const core::ip::Address& a) override {
    if (a.text() == "192.0.2.50") return {"crawl-192-0-2-50.googlebot.com."};
    return {};
  }
  std::vector<std::string> addresses(const std::string& name, bool) override {
    if (name == "crawl-192-0-2-50.googlebot.com") return {"192.0.2.50"};
    return {};
  }
};

TEST(LogAnalysis, ReverseDnsOrphansAndABrokenRefresh) {
  const fs::path run = site_crawl("logs-rdns");
  const fs::path lists = test_lists("logs-rdns-lists");
  // A refreshed Bing list that cannot be read: the shipped copy stands in.
  const fs::path shipped = vekra_test::fresh_dir("logs-rdns-shipped");
  // Overwrites the good Bing list that test_lists() has just written, so it must come after that
  // call.
  core::fs::write_atomic(lists / "bing.json", "{broken");
  core::fs::write_atomic(shipped / "bing.json",
                         R"({"creationTime": "2024-05-21", "prefixes": [{"ipv4Prefix": "157.55.39.0/24"}]})");
  std::string log;
  // Many requests share a time here, since the seconds start again every 60 lines, but each has
  // its own path, so none is dropped as a repeat.
  for (int i = 0; i < 2500; ++i)
    log += "66.249.66.1 - - [01/Jan/2025:12:00:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) +
           " +0000] \"GET /orphan-" + std::to_string(i) + " HTTP/1.1\" 200 5 \"-\" \"" + GOOGLEBOT + "\"\n";
  // Three more visits at new times bring /orphan-7 to 4, while every other orphan has 1.
  for (int i = 0; i < 3; ++i)
    log += "66.249.66.1 - - [01/Jan/2025:13:00:0" + std::to_string(i) +
           " +0000] \"GET /orphan-7 HTTP/1.1\" 200 5 \"-\" \"" + GOOGLEBOT + "\"\n";
  log += "192.0.2.50 - - [01/Jan/2025:14:00:00 +0000] \"GET / HTTP/1.1\" 200 5 \"-\" \"" + GOOGLEBOT + "\"\n";
  log += "192.0.2.51 - - [01/Jan/2025:14:00:00 +0000] \"GET /b HTTP/1.1\" 200 5 \"-\" \"" + GOOGLEBOT + "\"\n";
  log += "157.55.39.7 - - [01/Jan/2025:14:00:00 +0000] \"GET /b HTTP/1.1\" 200 5 \"-\" \"" + BINGBOT + "\"\n";
  const fs::path file = run.parent_path() / "access.log";
  std::ofstream(file) << log;
  OneName dns;
  // The shipped folder comes first and the refreshed one second. Google's list exists only in the
  // second, and a readable Bing list only in the first.
  vekra_logs::Setup s{{shipped, lists}, &dns};
  vekra_test::OutCapture out;
  vekra_logs::analyse(run.string(), file.string(), true, s);
  EXPECT_NE(
      out.text().find("checking 4 addresses: 2 on their company's published list, 2 asked of DNS (reverse DNS is on)"),
      std::string::npos)
      << out.text();
  const Json doc = core::json::parse(core::fs::read_file(run / "logs.json"));
  const auto& orphans = doc["orphans"];
  EXPECT_EQ(orphans["count"], 2500);
  // The count covers all 2,500 orphans, but the list in the file stops at 2,000.
  EXPECT_EQ(orphans["listed"], 2000);
  EXPECT_EQ(orphans["urls"].size(), 2000u);
  EXPECT_EQ(orphans["urls"][0][0], "https://shop.example/orphan-7");  // the most visited first
  EXPECT_EQ(orphans["urls"][0][2], 4);
  EXPECT_EQ(orphans["urls"][1][0], "https://shop.example/orphan-0");  // then by URL
  EXPECT_EQ(orphans["urls"][2][0], "https://shop.example/orphan-1");
  // URLs are compared as text, so orphan-10 comes before orphan-2.
  EXPECT_EQ(orphans["urls"][3][0], "https://shop.example/orphan-10");
  const auto& google = doc["bots"][0];
  EXPECT_EQ(google["verified"], 2504);  // 192.0.2.50 by its name, 192.0.2.51 not
  EXPECT_EQ(google["not_verified"], 1);
  EXPECT_EQ(doc["bots"][1]["verified"], 1);
  EXPECT_EQ(doc["reverse_dns"], true);
  EXPECT_EQ(doc["how"], vekra_logs::HOW_RDNS);
  for (const auto& l : doc["lists"]) {
    if (l["list"] != "bing") continue;
    // Both the date and the word "shipped" show that the older copy was used in place of the
    // broken one.
    EXPECT_EQ(core::json::dumps_compact(l),
              R"({"list":"bing","operator":"Microsoft","dated":"May 21, 2024","copy":"shipped"})");
  }
}

TEST(LogAnalysis, TheStartHostIsComparedInLowerCase) {
  // The crawl started at a capitalised host: the log's hosts still match it.
  const fs::path run = site_crawl("logs-case", "https://WWW.Shop.Example/");
  const fs::path lists = test_lists("logs-case-lists");
  const fs::path file = run.parent_path() / "access.json";
  std::ofstream(file) << line("66.249.66.1", T, "/", 200, GOOGLEBOT, "shop.example")
                      << line("66.249.66.1", T + 1, "/a", 200, GOOGLEBOT, "www.shop.example:8443")
                      << line("66.249.66.1", T + 2, "/b", 200, GOOGLEBOT, "elsewhere.example");
  // The shipped folder is empty, so only the test lists count. No resolver is needed, as reverse
  // DNS is off in the call below.
  vekra_logs::Setup s{{vekra_test::fresh_dir("logs-case-shipped"), lists}, nullptr};
  vekra_test::OutCapture out;
  vekra_logs::analyse(run.string(), file.string(), false, s);
  const Json doc = core::json::parse(core::fs::read_file(run / "logs.json"));
  EXPECT_EQ(doc["other_hosts"], 1);
  EXPECT_EQ(doc["bots"][0]["verified"], 2);
}

}  // namespace
