// Self-test mode, the follow ticks, the pet window, window placement, the
// opener's scopes and the page policy.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "src/core/place.h"
#include "src/core/policy.h"
#include "src/core/test_support.h"

namespace fs = std::filesystem;
using core::Json;
using namespace shell_test;

namespace {

// The shell keeps references to the sink, the platform and the clock, so they are declared before
// `s`: members are destroyed in reverse order, and the shell goes first while they still exist.
struct ShellFixture {
  fs::path data = vekra_test::fresh_dir("surface");
  Recorder sink;
  FakePlatform platform;
  shell::FakeClock clock;
  std::unique_ptr<shell::Shell> s;
  // An absent `selftest` gives a normal shell, and any string, also an empty one, gives self-test
  // mode. The shell is built in the body because its configuration needs `data` first.
  explicit ShellFixture(std::optional<std::string> selftest, std::vector<std::string> argv = {}) {
    shell::ShellConfig c;
    c.loc = fake_location(data);
    c.selftest = std::move(selftest);
    c.argv = std::move(argv);
    s = std::make_unique<shell::Shell>(c, platform, sink, clock);
  }
};

// Read in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, so absence has to be tested with `fs::exists`.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(SelfTest, CommandsActOnlyInSelfTestMode) {
  {
    ShellFixture f(std::string(""));
    EXPECT_EQ(call(*f.s, "selftest_mode", {}).value, "");  // empty counts as present
    // The blank and the slash fall out of the name, so the snapshot lands as snapshot-abc.html
    // directly in the data folder and not in a subfolder.
    EXPECT_TRUE(call(*f.s, "selftest_snapshot", {{"name", "a b/c"}, {"html", "<p>"}}).ok);
    EXPECT_EQ(slurp(f.data / "snapshot-abc.html"), "<p>");
    EXPECT_TRUE(call(*f.s, "selftest_report", {{"report", "{}"}}).ok);
    EXPECT_EQ(slurp(f.data / "selftest-report.json"), "{}");
    // Taking the report also ends the program; the fake platform just counts the request, so the
    // test goes on.
    EXPECT_EQ(f.platform.exits, 1);
    EXPECT_FALSE(f.s->menubar);
    testing::internal::CaptureStderr();
    // The length is given because a plain literal would stop at the zero byte: 6 + 1 + 5 = 12
    // bytes. With the 10 bytes of "selftest: " and the newline, 23 are expected on stderr.
    EXPECT_TRUE(call(*f.s, "selftest_note", {{"note", std::string("before\0after", 12)}}).ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("selftest: before\0after\n", 23));
  }
  {
    // The same calls outside self-test mode must resolve with null and leave no trace. The switch
    // in argv sets the menu-bar state at construction, which stay_in_menubar then turns off.
    ShellFixture f(std::nullopt, {"vekra-shell", "--menubar"});
    EXPECT_TRUE(call(*f.s, "selftest_mode", {}).value.is_null());
    EXPECT_TRUE(call(*f.s, "selftest_snapshot", {{"name", "x"}, {"html", "<p>"}}).value.is_null());
    EXPECT_TRUE(call(*f.s, "selftest_report", {{"report", "{}"}}).value.is_null());
    EXPECT_TRUE(call(*f.s, "selftest_note", {{"note", "n"}}).value.is_null());
    EXPECT_FALSE(fs::exists(f.data / "snapshot-x.html"));
    EXPECT_FALSE(fs::exists(f.data / "selftest-report.json"));
    EXPECT_EQ(f.platform.exits, 0);  // no script can end the program
    EXPECT_TRUE(f.s->menubar);
    EXPECT_TRUE(call(*f.s, "stay_in_menubar", {{"on", false}}).ok);
    EXPECT_FALSE(f.s->menubar);
  }
}

// The fields are filled from the weakest source to the strongest: the engine folder's app folder,
// then the data folder, then the explicit report path. Snapshots follow the report's folder, and
// "x-1_2" loses its underscore.
TEST(SelfTest, ReportAndSnapshotPaths) {
  shell::ShellConfig c;
  c.loc.engine_dir = "/tree";
  c.loc.dev = true;
  EXPECT_EQ(shell::report_path(c), "/tree/app/selftest-report.json");
  c.loc.data_dir = "/data";
  EXPECT_EQ(shell::report_path(c), "/data/selftest-report.json");
  c.selftest_out = "/elsewhere/r.json";
  EXPECT_EQ(shell::snapshot_path(c, "x-1_2"), "/elsewhere/snapshot-x-12.html");
  EXPECT_EQ(shell::snapshot_name("   "), "");
  // The accented letter is two bytes in UTF-8, and both are dropped because neither is an ASCII
  // letter.
  EXPECT_EQ(shell::snapshot_name("a\xc3\xa9z"), "az");
}

// Two minutes are asked for. At 59999 ms the reply must still be out, and one more millisecond
// makes 60000 and brings it.
TEST(SelfTest, SleepIsCappedAtOneMinute) {
  ShellFixture f(std::string("1"));
  std::promise<shell::Outcome> p;
  f.s->call("main", "selftest_sleep", {{"ms", 120000}}, [&](shell::Outcome o) { p.set_value(o); });
  auto fut = p.get_future();
  // The command sleeps on a pool thread, so the test waits until that sleep has begun before it
  // moves the clock; otherwise the step could come before there is a sleep to shorten.
  f.clock.wait_sleeps(1);
  f.clock.advance(std::chrono::milliseconds(59999));
  // These 50 ms are real time, not the fake clock's: they give a reply that came too early the
  // chance to show itself.
  EXPECT_EQ(fut.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  f.clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(fut.get().value.is_null());
}

// "live" ticks whatever follows it, a shorter or upper-case word does not, and "wait" ticks only
// while busy. The second half runs the same rule through the file in the data folder.
TEST(Follow, FirstFourBytesDecide) {
  struct Case {
    std::string bytes;
    bool busy, ticks;
  } cases[] = {{"live\n", false, true}, {"liv", false, false}, {"LIVE", false, false},
               {"wait", false, false},  {"wait", true, true},  {"", false, false}};
  for (const auto& c : cases) EXPECT_EQ(shell::follow_ticks(c.bytes, c.busy), c.ticks) << c.bytes;
  ShellFixture f(std::nullopt);
  EXPECT_FALSE(f.s->follow_pass());  // no follow-live file
  std::ofstream(f.data / "follow-live") << "live\n";
  EXPECT_TRUE(f.s->follow_pass());
}

// Traced by hand: 3840 wide at scale 1 gives a width of 2400 with (3840 - 2400) / 2 = 720 left
// over on each side. At scale 1.5 the width is 2400 * 1.5 = 3600, the side 120, and the monitor's
// own offset makes x 100 + 120 = 220.
TEST(Placement, FirstStartSizes) {
  struct Case {
    shell::Monitor m;
    shell::Frame want;
  } cases[] = {
      {{0, 0, 1920, 1040, 1.0}, {0, 0, 1920, 1040}},
      {{0, 0, 3840, 2100, 1.0}, {720, 0, 2400, 2100}},
      {{100, 30, 3840, 2100, 1.5}, {220, 30, 3600, 2100}},
  };
  for (const auto& c : cases) {
    auto f = shell::first_placement(c.m);
    EXPECT_EQ(std::tie(f.x, f.y, f.w, f.h), std::tie(c.want.x, c.want.y, c.want.w, c.want.h));
  }
  EXPECT_TRUE(shell::has_menubar_switch({"prog", "x", "--menubar"}));
  // The switch counts only as a whole argument in exactly this spelling; a value after it or
  // capitals make it another word.
  EXPECT_FALSE(shell::has_menubar_switch({"prog", "--menubar=1", "--MENUBAR"}));
}

TEST(Window, PagesUseGpuCompositingOnlyWithARenderNode) {
  // A display-only device (card0 of a virtual machine's frame buffer) renders nothing: GL
  // then runs in software, where compositing costs the processor seconds at every start.
  const fs::path dri = vekra_test::fresh_dir("dri");
  EXPECT_FALSE(shell::render_device((dri / "missing").string()));
  EXPECT_FALSE(shell::render_device(dri.string()));
  // Neither a card device nor a subfolder counts as a render node. The files here are plain and
  // empty, so it is the entry's name that decides.
  std::ofstream(dri / "card0") << "";
  fs::create_directory(dri / "by-path");
  EXPECT_FALSE(shell::render_device(dri.string()));
  std::ofstream(dri / "renderD128") << "";
  EXPECT_TRUE(shell::render_device(dri.string()));
}

TEST(Pet, PlaceAndFitArithmetic) {
  shell::Monitor m{0, 0, 1920, 1040, 1.5};
  // The expected corner lies 1920 - 1686 = 234 = (140 + 16) * 1.5 from the right edge and 1040 -
  // 761 = 279 = (170 + 16) * 1.5 from the bottom one.
  EXPECT_EQ(shell::pet_place(m, std::nullopt, std::nullopt), (shell::Point{1686, 761}));
  // Each coordinate falls back on its own: the given x is taken as it stands while the missing y
  // keeps the computed 761.
  EXPECT_EQ(shell::pet_place(m, 5, std::nullopt), (shell::Point{5, 761}));
  // w 0.2: 1 pixel wide, yet the position moves by the whole old width.
  auto f = shell::pet_fit(0.2, 170, 1.0, {1000, 500, 140, 170}, std::nullopt);
  EXPECT_EQ(std::tie(f.x, f.y, f.w, f.h), std::make_tuple(1140, 500, 1, 170));
  // The bottom right corner stays put while the size changes: 300 * 2 = 600 wide and 100.5 * 2 =
  // 201 high, so y is 500 + 170 - 201 = 469. The x would be 10 + 140 - 600 = -450 and is held at
  // the monitor's left edge, 0.
  auto g = shell::pet_fit(300, 100.5, 2.0, {10, 500, 140, 170}, shell::Monitor{0, 0, 1920, 1040, 2.0});
  EXPECT_EQ(std::tie(g.x, g.y, g.w, g.h), std::make_tuple(0, 469, 600, 201));
  // Conversions to 32 bits stop at the largest value instead of overflowing, halves round away
  // from zero, and a value that is not a number becomes 0.
  EXPECT_EQ(shell::trunc32(1e12), 2147483647);
  EXPECT_EQ(shell::round32(-2.5), -3);
  EXPECT_EQ(shell::round32(std::nan("")), 0);
}

TEST(Pet, WindowCommands) {
  ShellFixture f(std::nullopt);
  f.platform.main_mon = shell::Monitor{0, 0, 1920, 1040, 1.5};
  // Turning off a pet that does not exist succeeds and reaches no platform call, which is why the
  // list checked below begins with pet_create.
  EXPECT_TRUE(call(*f.s, "pet_window", {{"on", false}}).ok);
  EXPECT_TRUE(call(*f.s, "pet_window", {{"on", true}}).ok);
  EXPECT_TRUE(call(*f.s, "pet_window", {{"on", true}, {"x", 1}, {"y", 2}}).ok);  // only shown again
  // The fake knows no monitor for the pet, so the place comes from the main window's monitor. The
  // second "on" ignores its x and y because the pet already exists.
  EXPECT_EQ(f.platform.calls, (std::vector<std::string>{"pet_create", "pet_move 1686 761", "pet_show", "pet_show"}));
  EXPECT_TRUE(call(*f.s, "pet_fit", {{"w", 10}, {"h", 10}}).ok);  // no frame known: nothing changes
  EXPECT_EQ(f.platform.calls.size(), 4u);
  EXPECT_TRUE(call(*f.s, "pet_window", {{"on", false}}).ok);
  // The platform's own text must come back unchanged as the command's error. The pet was closed
  // just before, so the command has to create it again.
  f.platform.create_error = "no display";
  EXPECT_EQ(call(*f.s, "pet_window", {{"on", true}}).error, "no display");
}

// A path has to be absolute and, once ".." and links are resolved, lie inside one of the folders.
// It need not exist: runs/x is never made here, yet the report under it is allowed.
TEST(Policy, OpenerScopes) {
  auto home = vekra_test::fresh_dir("opener");
  fs::create_directories(home / "Downloads" / "sub");
  fs::create_directories(home / "data" / "runs");
  fs::create_directories(home / "other");
  fs::create_symlink(home / "other", home / "Downloads" / "link");
  std::vector<std::string> folders = {(home / "Downloads").string(), (home / "data").string()};
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {(home / "Downloads" / "sub" / "r.html").string(), true},
      {(home / "data" / "runs" / "x" / "report.html").string(), true},
      {(home / "Downloads" / ".." / "other" / "x").string(), false},
      {(home / "Downloads" / "link" / "x").string(), false},  // a link out of the folder
      {(home / "Downloadsx").string(), false},
      {"file://" + (home / "Downloads" / "a").string(), false},
      {"Downloads/a", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::opener_path_allowed(c.path, folders), c.ok) << c.path;
  for (const char* u : {"https://a.b/", "http://x", "mailto:a@b", "tel:+1", "HTTPS://A"})
    EXPECT_TRUE(shell::opener_url_allowed(u)) << u;
  for (const char* u : {"file:///etc/passwd", "javascript:alert(1)", "vekra://app/", "https:x", "ftp://x"})
    EXPECT_FALSE(shell::opener_url_allowed(u)) << u;
}

TEST(Policy, HeaderAndOrigin) {
  // The script hashes stand after 'self' in script-src, in the order given, and the site's origin
  // appears in both connect-src and media-src. The whole text is compared, so a reordered
  // directive fails too.
  EXPECT_EQ(shell::content_policy({"'sha256-a'", "'sha256-b'"}, "https://vekra.app"),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; connect-src 'self' https://vekra.app; media-src 'self' https://vekra.app; "
            "object-src 'none'; base-uri 'none'; form-action 'none'");
  EXPECT_TRUE(shell::from_app_origin("vekra://app/index.html"));
  EXPECT_TRUE(shell::from_app_origin("vekra://app"));
  // The host must match as a whole, so a longer host with the same beginning is refused, and the
  // app's address counts only at the very start of the text.
  EXPECT_FALSE(shell::from_app_origin("vekra://apple/"));
  EXPECT_FALSE(shell::from_app_origin("https://evil/vekra://app/"));
}

// The data folder's window mark: the first window holds it, a second one on
// the same folder is told, and the mark goes with the window's process
// however that ends (a crashed window leaves none behind).
TEST(FolderMark, ASecondWindowOnOneFolderIsToldUntilTheFirstProcessEnds) {
  // The folder does not exist yet, so the first mark also has to make it.
  const fs::path data = vekra_test::fresh_dir("mark") / "not-made-yet";
  {
    shell::FolderMark first = shell::mark_data_folder(data.string());
    EXPECT_TRUE(first.lock && first.lock->held());
    EXPECT_FALSE(first.shared);
    // An flock belongs to one opening of the file, not to the process, so a second opening
    // conflicts even here within a single process.
    shell::FolderMark second = shell::mark_data_folder(data.string());
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.shared);
  }
  EXPECT_FALSE(shell::mark_data_folder(data.string()).shared) << "the first window closed: its mark is gone";

  // A window process killed outright lets go of it as well.
  int ready[2];
  // The pipe orders the two processes: the parent tests the mark only after the child has reported
  // taking it. Without it the parent could look too early and find the folder free.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child holds the mark and then pauses for good, so it never runs the rest of the test; only
  // the kill below ends it.
  if (child == 0) {
    shell::FolderMark held = shell::mark_data_folder(data.string());
    char ok = held.lock ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, '1');
  EXPECT_TRUE(shell::mark_data_folder(data.string()).shared) << "another process holds the folder";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The parent has waited for the child's end by now, so the system has closed its descriptors and
  // dropped the lock with them.
  EXPECT_FALSE(shell::mark_data_folder(data.string()).shared) << "the killed window's mark went with it";
}

TEST(FolderMark, TheShellNamesTheFolderOnlyWhenAnotherWindowHoldsIt) {
  ShellFixture first(std::nullopt);
  EXPECT_EQ(first.s->shared_data_folder(), std::nullopt);
  // This fixture lends its platform, sink and clock to the two shells made below; its own shell
  // marked its own fresh folder at construction.
  ShellFixture second(std::nullopt);
  second.data = first.data;
  shell::ShellConfig c;
  c.loc = fake_location(first.data);
  shell::Shell same(c, second.platform, second.sink, second.clock);
  EXPECT_EQ(same.shared_data_folder(), first.data.string());
  // An empty value is enough for self-test mode. Both `first` and `same` are still alive here, so
  // the result comes from the mode and not from a free folder.
  c.selftest = "";
  shell::Shell selftest(c, second.platform, second.sink, second.clock);
  EXPECT_EQ(selftest.shared_data_folder(), std::nullopt) << "self-test mode takes no mark and tells none";
}
