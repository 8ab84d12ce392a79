// Report logos, the report child's exit and output cases, the client pack's
// read-me and flagged URL files, and the zip's names and clean-up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/bridge/audit/audit.h"
#include "app/bridge/base/base.h"
#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/small_drive.h"
#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"
#include "vekra_report/vekra_report.h"

namespace {

namespace fs = std::filesystem;

// A file with its folders made.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  core::fs::write_atomic(p, text);
}
namespace au = bridge::audit;
using core::Json;

// Turns a refusal into its text, so that a test can compare the whole sentence. Only
// core::ExitRequest is caught: another exception type leaves the helper and fails the test. A call
// that returns normally gives "(no refusal)", which matches none of the expected messages.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
  return "(no refusal)";
}

// A check library that retires the fixture's retired check.
struct Retired {
  // Writes a library with no aliases, categories or checks whose retired list holds the one id,
  // then loads it for the whole process.
  Retired() {
    const auto dir = vekra_test::fresh_dir("retired-library");
    put(dir / "library.json", R"({"aliases": {}, "categories": [], "checks": {}})");
    put(dir / "retired.json", std::string(R"({"ids": [")") + vekra_test::RETIRED_CHECK + "\"]}");
    vekra_library::init(dir);
  }
  // Loads the library again without the test folder, so that tests running later in this process
  // do not work with the emptied one. As a destructor it also runs when a test returns early.
  ~Retired() { vekra_library::init(); }
};

TEST(ReportLogo, KeepsOneCopyPerContentUnderItsDigest) {
  const auto root = vekra_test::fresh_dir("logos");
  const auto data = root / "data";
  const std::string png = "\x89PNG\r\n\x1a\nlogo bytes";
  // The same bytes under two names and two spellings of the extension: both must end up in one
  // stored file.
  put(root / "a" / "Brand.PNG", png);
  put(root / "b" / "brand.png", png);
  put(root / "b" / "plain", "other bytes");
  put(root / "b" / ".hidden", "other bytes");
  put(root / "b" / "two.dots.JPG", "jpeg bytes");
  // A stored logo is named by the first 16 hex digits of the SHA-1 of its content, followed by the
  // extension in lower case.
  const std::string digest = core::text::sha1_hex(png).substr(0, 16);

  // Nothing that is no regular file makes the store.
  for (const std::string& bad : {std::string(""), (root / "missing.png").string(), (root / "a").string()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(refusal([&] { au::report_logo(data.string(), bad); }), "that file was not found");
  }
  // This has to come before the first accepted logo, since that call makes the folder.
  EXPECT_FALSE(fs::exists(data / "report-logos"));

  const Json first = au::report_logo(data.string(), (root / "a" / "Brand.PNG").string());
  const Json second = au::report_logo(data.string(), (root / "b" / "brand.png").string());
  EXPECT_EQ(first["path"], (data / "report-logos" / (digest + ".png")).string());
  // Equal content gives an equal path, while "name" stays that of the file the caller picked.
  EXPECT_EQ(second["path"], first["path"]);
  EXPECT_EQ(first["name"], "Brand.PNG");
  EXPECT_EQ(second["name"], "brand.png");
  EXPECT_EQ(core::fs::read_file(first["path"].get<std::string>()), png);

  const std::string other = core::text::sha1_hex("other bytes").substr(0, 16);
  // Neither "plain" nor ".hidden" has an extension, as a leading dot begins a name and not a
  // suffix. Both hold the same bytes, so both answer with the bare digest.
  EXPECT_EQ(au::report_logo(data.string(), (root / "b" / "plain").string())["path"],
            (data / "report-logos" / other).string());
  EXPECT_EQ(au::report_logo(data.string(), (root / "b" / ".hidden").string())["path"],
            (data / "report-logos" / other).string());
  // Only the part after the last dot is the extension: "two.dots.JPG" is stored with ".jpg".
  EXPECT_EQ(au::report_logo(data.string(), (root / "b" / "two.dots.JPG").string())["path"],
            (data / "report-logos" / (core::text::sha1_hex("jpeg bytes").substr(0, 16) + ".jpg")).string());
  // Five files went in with three different contents, so three entries remain. The default-made
  // iterator is the end mark, which makes the distance a count of the folder's entries.
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "report-logos"), fs::directory_iterator()), 3);
}

TEST(Report, TheChildsExitAndOutputMakeTheAnswerOrTheMessage) {
  const auto home = vekra_test::fresh_dir("report-child");
  const au::Child child{VEKRA_STANDIN_BIN, home.string()};
  struct Case {
    const char* name;
    const char* plan;
    std::optional<Json> answer;
    std::string message;
  };
  // After a failing status the message is the last line of stderr, and stdout counts only when
  // stderr got nothing. Blank lines are passed over: "one", "two", " " gives "two". A stderr that
  // holds only blanks still shuts out stdout, so the general sentence is used. After status 0 the
  // last line that is not blank is the JSON answer.
  const Case cases[] = {
      {"status 1, two lines on stderr", R"([["print", "working"], ["err", "first"], ["err", "second"], ["exit", 1]])",
       std::nullopt, "second"},
      {"status 2, stdout only", R"([["print", "one"], ["print", "two"], ["print", " "], ["exit", 2]])", std::nullopt,
       "two"},
      {"status 1, silent", R"([["exit", 1]])", std::nullopt, "the report could not be made"},
      {"status 1, blank stderr wins over stdout", R"([["print", "said"], ["err", "  "], ["exit", 1]])", std::nullopt,
       "the report could not be made"},
      {"status 0, the last line", R"([["print", "progress"], ["print", "{\"path\": \"/x.pdf\", \"pages\": 3}"],
         ["print", ""]])",
       Json{{"path", "/x.pdf"}, {"pages", 3}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("VEKRA_STANDIN_VEKRA_REPORT", c.plan, 1);
    if (c.answer) EXPECT_EQ(au::report(child, "/runs/x", Json::object()), *c.answer);
    else EXPECT_EQ(refusal([&] { au::report(child, "/runs/x", Json::object()); }), c.message);
  }
  ::setenv("VEKRA_STANDIN_VEKRA_REPORT", R"([["exit", 0]])", 1);
  // A child that ends well but prints nothing leaves no answer to parse, and that must throw
  // instead of passing for an empty result.
  EXPECT_THROW(au::report(child, "/runs/x", Json::object()), core::Error);

  // The settings go as one argument; --out only when an out folder is given;
  // a bare run name and a path of the same crawl name one crawl folder.
  const auto kept = home / "args.json";
  ::setenv("VEKRA_STANDIN_VEKRA_REPORT", (R"([["keep", ")" + kept.string() + R"(", "args"], ["print", "{}"]])").c_str(),
           1);
  const Json req = {{"client", "Acme"}, {"top", 15}};
  au::report(child, au::crawl_of("/r", "/elsewhere/shop.test-1"), req, "");
  auto given = [&] {
    return vekra_report::Args::from_argv(core::json::parse(core::fs::read_file(kept)).get<std::vector<std::string>>());
  };
  const auto bare = given();
  au::report(child, au::crawl_of("/r", "shop.test-1"), req, "");
  // crawl_of keeps only the last part of "/elsewhere/shop.test-1" and sets it under "/r", so both
  // spellings give "/r/shop.test-1".
  EXPECT_EQ(given(), bare);
  EXPECT_EQ(bare, (vekra_report::Args{"/r/shop.test-1", "{\"client\": \"Acme\", \"top\": 15}", std::nullopt}));
  au::report(child, "/r/shop.test-1", req, "/out");
  EXPECT_EQ(given(), (vekra_report::Args{"/r/shop.test-1", "{\"client\": \"Acme\", \"top\": 15}", "/out"}));
  ::unsetenv("VEKRA_STANDIN_VEKRA_REPORT");

  for (const char* bad : {"..", ".", "", "a/..", "-x"}) {
    SCOPED_TRACE(bad);
    // The last part of the name decides: "a/.." ends in "..", which would leave the crawls folder,
    // and "-x" could be read as an option. The message repeats the name as it was given, not the
    // part that was judged.
    EXPECT_EQ(refusal([&] { au::crawl_of("/r", bad); }), std::string("no crawl named ") + bad + " in runs/");
  }
}

// ---- read-me --------------------------------------------------------------------------------

std::string golden(const std::string& name, const std::string& text) {
  // The golden texts lie in the source tree, not in a test's scratch folder, so a rebaseline run
  // changes the kept files themselves.
  const auto path = vekra_test::source_dir() / "engine/app/bridge/audit/testdata" / name;
  // With rebaselining on, the new text is written first and then read back, so the comparison
  // passes by design. What changed must then be judged from the golden files.
  if (vekra_test::rebaseline()) put(path, text);
  return core::fs::read_file(path);
}

TEST(ClientPackReadme, EachSwitchCaseMatchesItsGoldenText) {
  // Names the six switches by position, so a case row can give them as 1 and 0 in this order.
  auto parts = [](bool pdf, bool xlsx, bool detail, bool tickets, bool imports, bool urls) {
    return std::map<std::string, bool>{{"pdf", pdf},         {"xlsx", xlsx},       {"detail", detail},
                                       {"tickets", tickets}, {"imports", imports}, {"urls", urls}};
  };
  struct Case {
    const char* file;
    au::ReadmeFacts facts;
  };
  // The first count in a row is the sum of the second, third and fifth: 1234 = 1000 + 234 in the
  // first row and 61 = 33 + 27 + 1 in the last. A new row should keep to that sum.
  const Case cases[] = {
      {"readme_all.txt", {"shop.test", "ACME", "March 5, 2026", parts(1, 1, 1, 1, 1, 1), 1234, 1000, 234, 1}},
      {"readme_defaults_no_code.txt", {"shop.test", "", "an earlier date", parts(1, 1, 1, 1, 1, 0), 3, 2, 1, 0}},
      {"readme_no_detail_no_tickets.txt", {"shop.test", "AC", "May 1, 2025", parts(0, 1, 0, 0, 1, 0), 5, 5, 0, 0}},
      {"readme_tickets_off_detail_on.txt", {"shop.test", "", "May 1, 2025", parts(0, 1, 1, 0, 0, 1), 0, 0, 0, 0}},
      {"readme_urls_only.txt", {"site", "", "an earlier date", parts(0, 0, 0, 0, 0, 1), 0, 0, 0, 12}},
      // Tickets of all three kinds: each kind counted.
      {"readme_optional_tickets.txt", {"shop.test", "", "May 1, 2025", parts(0, 1, 0, 0, 0, 0), 61, 33, 27, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = au::clientpack_readme(c.facts);
    EXPECT_EQ(text, golden(c.file, text));
  }
}

// ---- flagged URL files ------------------------------------------------------------------------

TEST(ClientPackFlagged, NamesFollowTheCharacterRuleAndTheCut) {
  struct Case {
    const char* name;
    std::string id;
    std::optional<std::string> title;
    std::string file;
  };
  // One code point but two bytes in UTF-8, which shows whether the cut counts characters or bytes.
  const std::string e_acute = "\xC3\xA9";
  // The limit of 120 covers the id, the space and the title, but not ".csv". "AB-1 " takes 5,
  // which leaves 115 for the title. With 114 x's there is room for one e-acute, 121 bytes in all,
  // so code points are counted. In the last case the cut falls just after the space, which is then
  // dropped, leaving 119.
  const Case cases[] = {
      {"slash and colon", "IN-001", "Pages: blocked / noindex", "IN-001 Pages- blocked - noindex.csv"},
      {"a run is one hyphen", "X", "a\\/:*?\"<>|b", "X a-b.csv"},
      {"no title: the id alone", "XX-404", std::nullopt, "XX-404.csv"},
      {"cut at 120", "AB-1", std::string(200, 'x'), "AB-1 " + std::string(115, 'x') + ".csv"},
      {"cut between code points", "AB-1", std::string(114, 'x') + e_acute + e_acute + "z",
       "AB-1 " + std::string(114, 'x') + e_acute + ".csv"},
      {"trailing space after the cut", "AB-1", std::string(114, 'x') + " tail",
       "AB-1 " + std::string(114, 'x') + ".csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(au::flagged_name(c.id, c.title), c.file);
  }
}

TEST(ClientPackFlagged, OneFilePerCheckWithRetiredChecksLeftOutAndAgreeingNamesNumbered) {
  // Must be in place before the flagged files are written, and lives to the end of the test.
  Retired retired;
  const auto root = vekra_test::fresh_dir("flagged");
  vekra_test::audit_crawl(root / "crawl");
  {
    // Two more checks whose names agree with IN-001's after the rule.
    vekra_test::CrawlFixture more(root / "crawl", "https://shop.test/");
    // Id, space and title join to "IN-001 Pages: blocked / noindex", exactly what IN-001 gives
    // with its own title. Two different checks thus ask for one file name, and one of them has to
    // take " (2)".
    more.exec("INSERT INTO checks_run(check_id, title) VALUES('IN-001 Pages: blocked', '/ noindex')");
    // A check without findings gets no file, so the added check needs one to cause the clash.
    more.finding("IN-001 Pages: blocked", "https://shop.test/z", "z", "review");
    more.finish();
  }
  const auto out = root / "Flagged URLs";
  fs::create_directories(out);
  // The return value counts the files written: two for the agreeing names and one each for ON-002,
  // SE-003 and XX-404. The retired check adds nothing to it.
  EXPECT_EQ(au::clientpack_flagged((root / "crawl").string(), out.string()), 5);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"IN-001 Pages- blocked - noindex (2).csv",
                                             "IN-001 Pages- blocked - noindex.csv", "ON-002 Title- too long-.csv",
                                             "SE-003 HSTS -missing- caf\xC3\xA9.csv", "XX-404.csv"}));
  // A cell with a comma, a quote or a line break is quoted, and a quote inside it is doubled. Rows
  // end in CRLF, while the line break within the evidence stays a plain LF.
  EXPECT_EQ(core::fs::read_file(out / "IN-001 Pages- blocked - noindex.csv"),
            "URL,Evidence,Type,Check\r\n"
            "https://shop.test/a,\"said \"\"no\"\"\nthen yes\",Review,IN-001\r\n"
            "https://shop.test/b,\"noindex, follow\",Must Fix,IN-001\r\n");
  // A finding without evidence keeps its empty cell, so the Type and Check columns stay in place.
  EXPECT_EQ(core::fs::read_file(out / "ON-002 Title- too long-.csv"),
            "URL,Evidence,Type,Check\r\n"
            "https://shop.test/,,Advisory,ON-002\r\n"
            "https://shop.test/c,71 characters,Optional,ON-002\r\n");
  // "weird" is none of the type labels seen above, and it stands in the file as it is.
  EXPECT_EQ(core::fs::read_file(out / "SE-003 HSTS -missing- caf\xC3\xA9.csv"),
            "URL,Evidence,Type,Check\r\nhttps://shop.test/,no header,weird,SE-003\r\n");
}

TEST(ClientPackFlagged, ACrawlWithoutFindingsWritesNothing) {
  const auto root = vekra_test::fresh_dir("flagged-none");
  {
    vekra_test::CrawlFixture f(root / "crawl", "https://shop.test/");
    // The check is recorded as run but has no finding. A row in checks_run alone must not make a
    // file with only a header.
    f.check_run({.check_id = "IN-001", .title = "t"});
    f.finish();
  }
  fs::create_directories(root / "out");
  EXPECT_EQ(au::clientpack_flagged((root / "crawl").string(), (root / "out").string()), 0);
  EXPECT_TRUE(fs::is_empty(root / "out"));
}

// ---- the zip ----------------------------------------------------------------------------------

TEST(ClientPackZip, TakesTheFirstFreeNameAndLeavesNothingWhenItFails) {
  const auto root = vekra_test::fresh_dir("zipnames");
  const auto dl = root / "Downloads";
  fs::create_directories(dl / "P (2).zip");  // a folder takes a name too
  put(dl / "P.zip", "taken");
  // "P.zip" and "P (2).zip" are both taken, so the count goes on to 3. Asking reserves nothing:
  // the pack made below still gets this same name.
  EXPECT_EQ(au::free_zip_name(dl.string(), "P"), (dl / "P (3).zip").string());

  put(root / "tmp" / "P" / "README.txt", "read me\n");
  // A name that appears after the probe is never replaced.
  const std::string made = au::zip_pack((root / "tmp").string(), "P", (dl / "P.zip").string());
  EXPECT_EQ(made, (dl / "P (3).zip").string());
  EXPECT_EQ(core::fs::read_file(dl / "P.zip"), "taken");

  // A pack folder that cannot be read: no zip and no temporary stays.
  EXPECT_THROW(au::zip_pack((root / "tmp").string(), "missing", (dl / "Q.zip").string()), std::exception);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dl)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"P (2).zip", "P (3).zip", "P.zip"}));

  // A pack killed while it wrote its zip leaves one temporary, which the
  // next pack of the name removes (its process is gone); one that another
  // pack is writing now stays.
  const pid_t gone = ::fork();
  // _exit ends the child without running the exit handlers or flushing the buffers it shares by
  // copy with the test process. The wait that follows reaps it, as an unreaped child would still
  // count as an existing process.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // A temporary is named after the zip, then the writer's process id, a number and ".tmp". The id
  // is what tells an abandoned file from one still being written.
  const std::string cut = (dl / "R.zip").string() + "." + std::to_string(gone) + ".0.tmp";
  // The parent of the test process stands for another pack's writer: it is running, and it is not
  // this process.
  const std::string live = (dl / "R.zip").string() + "." + std::to_string(::getppid()) + ".0.tmp";
  put(cut, "PK cut short");
  put(live, "PK being written");
  put(root / "tmp" / "R" / "README.txt", "read me\n");
  // The temporaries do not count as a taken name, so the pack gets "R.zip" and not "R (2).zip".
  EXPECT_EQ(au::zip_pack((root / "tmp").string(), "R", (dl / "R.zip").string()), (dl / "R.zip").string());
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_TRUE(fs::exists(live));
}

// A pack zipped onto a full drive says so in one sentence and leaves
// nothing there.
TEST(ClientPackZip, AFullDriveIsASentenceAndLeavesNothing) {
  const auto root = vekra_test::fresh_dir("zipfull");
  std::string noise;
  // A fixed seed gives the same bytes on every run. The xorshift steps make them look random, so
  // compression cannot shrink 600 KiB to fit a drive of 256 KiB, as it would with repeated text.
  uint64_t x = 88172645463325252ull;
  while (noise.size() < 600 * 1024) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    noise.append(reinterpret_cast<const char*>(&x), sizeof x);
  }
  put(root / "tmp" / "P" / "report.pdf", noise);
  const fs::path dl = root / "Downloads";
  // The body answers with a number: 0 for the expected outcome, 1 when the zip was made after all,
  // 2 for a wrong sentence or an error not marked as told, and 3 when something was left on the
  // drive.
  const int rc = vekra_test::on_small_drive(dl, 256 * 1024, [&] {
    try {
      au::zip_pack((root / "tmp").string(), "P", (dl / "P.zip").string());
      return 1;
    } catch (const core::Error& e) {
      if (e.what() != std::string("The drive is full: free some room on it, or save the pack somewhere else.") ||
          !e.told()) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
      }
    }
    // Reached only after the expected error, since the other paths have returned by then.
    return fs::is_empty(dl) ? 0 : 3;
  });
  // A host where the small drive cannot be set up skips the test. This comes before the check for
  // 0, which would report it as a failure.
  if (rc == vekra_test::SMALL_DRIVE_UNAVAILABLE) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0);
}

TEST(ClientPackZip, SeventyThousandTicketFilesTakeTheZip64Records) {
  const auto root = vekra_test::fresh_dir("zip64");
  const auto dir = root / "tmp" / "P" / "Tickets";
  fs::create_directories(dir);
  // A 16-bit count ends at 65535, so 70000 members pass it with room to spare.
  for (int i = 0; i < 70000; ++i) {
    std::FILE* f = std::fopen((dir / ("T-" + std::to_string(i) + ".md")).c_str(), "wb");
    // Stops at the first file that cannot be opened, for instance on a full disk, since the writes
    // below need a valid handle.
    ASSERT_NE(f, nullptr);
    std::fputs("x\n", f);
    std::fclose(f);
  }
  fs::create_directories(root / "dl");
  const std::string zip = au::zip_pack((root / "tmp").string(), "P", (root / "dl" / "P.zip").string());
  core::process::Options o;
  // The -t switch makes unzip read each member and check its CRC without extracting it; -qq keeps
  // it quiet.
  o.argv = {"unzip", "-tqq", zip};
  o.timeout = 600;
  const auto tested = core::process::run(o);
  EXPECT_EQ(tested.code, 0) << tested.out << tested.err;
  // More members than the 16-bit count of the classic end record holds.
  const std::string bytes = core::fs::read_file(zip);
  // This is the signature of the Zip64 end of central directory record. The search runs from the
  // back because the record lies after all the members.
  EXPECT_NE(bytes.rfind(std::string("PK\x06\x06", 4)), std::string::npos);
  // A second reader, Python's zipfile, counts the entries, so the total does not rest on unzip
  // alone.
  o.argv = {"python3", "-c", "import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))", zip};
  const auto counted = core::process::run(o);
  EXPECT_EQ(core::text::strip(counted.out), "70000") << counted.err;
}

}  // namespace
