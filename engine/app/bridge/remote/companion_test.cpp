// The companion state, its key, the snapshot of every site over a fixture
// data folder, and the companion command run as the shell runs it against
// the share-service stand-in, with the key in the secrets file and in a real
// Secret Service (gnome-keyring on a private session bus).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/remote/companion.h"
#include "app/bridge/remote/follow.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/share_service.h"
#include "tests/support/test_env.h"
#include "vekra_paths/vekra_paths.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

struct Folders {
  fs::path data, runs;
  std::string old_data, old_runs;
  explicit Folders(const std::string& name)
      : data(vekra_test::fresh_dir(name + "-data")), runs(vekra_test::fresh_dir(name + "-runs")) {
    old_data = bridge::ctx().DATA;
    old_runs = bridge::ctx().RUNS;
    bridge::ctx().DATA = data.string();
    bridge::ctx().RUNS = runs.string();
    ::setenv("VEKRA_SECRETS_FILE", "1", 1);
    ::setenv("VEKRA_DATA", data.c_str(), 1);
    ::unsetenv("VEKRA_COMPANION_KEY");
    ::unsetenv("VEKRA_MIRROR");
  }
  ~Folders() {
    bridge::ctx().DATA = old_data;
    bridge::ctx().RUNS = old_runs;
    ::unsetenv("VEKRA_COMPANION_KEY");
    ::unsetenv("VEKRA_MIRROR");
  }
};

TEST(CompanionState, ReadWriteSettingsKeyAndMirror) {
  Folders f("comp-state");
  EXPECT_EQ(bridge::companion_state(), Json::object());
  bridge::companion_save(Json::object());
  EXPECT_EQ(core::fs::read_text(f.data / "companion.json"), "{}");
  for (const char* bad : {"[1]", "{bad", "3"}) {
    core::fs::write_atomic(f.data / "companion.json", bad);
    EXPECT_EQ(bridge::companion_state(), Json::object()) << bad;
  }
  const Json st = Json::parse(
      R"({"id":"ab","alerts_notify":false,"created":1.5,"on":true,"sent":2.5,"bytes":9,"error":"","menubar":true})");
  bridge::companion_save(st);
  EXPECT_EQ(core::fs::read_text(f.data / "companion.json").substr(0, 3), "{\n ");
  EXPECT_EQ(bridge::companion_state().dump(), st.dump());
  EXPECT_EQ(bridge::companion_settings(st).dump(), R"({"alerts_notify":false,"menubar":true})");

  EXPECT_FALSE(bridge::companion_key());
  const auto k = bridge::companion_key(true);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->size(), 43u);
  EXPECT_EQ(bridge::companion_key(), k);
  ::setenv("VEKRA_COMPANION_KEY", "given", 1);
  EXPECT_EQ(bridge::companion_key(true), "given");

  ::setenv("VEKRA_MIRROR", "http://127.0.0.1:9//", 1);
  EXPECT_EQ(bridge::companion_mirror(), "http://127.0.0.1:9");
  ::setenv("VEKRA_MIRROR", "", 1);
  EXPECT_EQ(bridge::companion_mirror(), bridge::ctx().MIRROR);
}

TEST(CompanionState, SendingWhileOffOrWithoutAKeyOrRoute) {
  Folders f("comp-send");
  ::unsetenv("VEKRA_MIRROR_TOKEN");
  bridge::companion_save(Json{{"on", false}});
  const auto before = fs::last_write_time(f.data / "companion.json");
  EXPECT_EQ(bridge::companion_send(), (Json{{"on", false}}));
  EXPECT_EQ(fs::last_write_time(f.data / "companion.json"), before);
  bridge::companion_save(Json{{"id", "ab"}, {"on", true}, {"sent", 5}, {"bytes", 7}});
  Json st = bridge::companion_send();
  EXPECT_EQ(st["error"], bridge::NO_COMPANION_KEY);  // no key wins over no route
  EXPECT_EQ(st["sent"], 5);
  bridge::companion_key(true);
  st = bridge::companion_send();
  EXPECT_EQ(st["error"], std::string(vekra_mirror::NO_WAY));
  EXPECT_EQ(bridge::companion_state()["error"], std::string(vekra_mirror::NO_WAY));
}

TEST(CompanionState, QuietSendingNeverFailsItsCaller) {
  Folders f("comp-quiet");
  bridge::companion_save(Json{{"on", true}});  // on without an id: the send fails
  ::setenv("VEKRA_COMPANION_KEY", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 1);
  ::setenv("VEKRA_MIRROR_TOKEN", "tok", 1);
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(bridge::companion_quiet());
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("VEKRA_MIRROR_TOKEN");
  EXPECT_EQ(err.rfind("companion: ", 0), 0u) << err;
  EXPECT_EQ(bridge::companion_state(), (Json{{"on", true}}));
}

// Two processes changing companion.json at once, each many times over:
// every change of both survives, because each read-change-write holds the
// data lock.
TEST(CompanionState, TwoProcessesChangingItAtOnceLoseNothing) {
  Folders f("comp-two");
  constexpr int CHANGES = 40;
  std::vector<pid_t> kids;
  for (const char* who : {"a", "b"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        for (int i = 0; i < CHANGES; ++i)
          bridge::companion_update([&](Json& st) {
            st["n"] = st.value("n", 0) + 1;
            st[who] = st.value(who, 0) + 1;
          });
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const Json st = bridge::companion_state();
  EXPECT_EQ(st.value("n", 0), 2 * CHANGES) << st.dump();
  EXPECT_EQ(st.value("a", 0), CHANGES);
  EXPECT_EQ(st.value("b", 0), CHANGES);
}

// Days of a Search Console archive: `current` days ending on 2024-03-31 and
// `earlier` days of the window before it, each with 1 click and 10
// impressions.
Json gsc_days(int current, int earlier) {
  Json days = Json::array();
  const int64_t to = core::time::days_from_civil(2024, 3, 31);
  auto day = [](int64_t d) {
    const auto c = core::time::civil_from_days(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", int(c.year), int(c.month), int(c.day));
    return std::string(buf);
  };
  for (int i = 0; i < earlier; ++i) days.push_back(Json::array({day(to - 28 - i), 1, 10}));
  for (int i = 0; i < current; ++i) days.push_back(Json::array({day(to - i), 1, 10}));
  days.push_back(Json::array({day(to - 56), 100, 100}));  // outside both windows
  return Json{{"days", days}};
}

TEST(CompanionSnapshot, EverySiteFromTheFixtureFolder) {
  Folders f("comp-snap");
  vekra_test::whole_crawl(f.runs / "20240607-1403-shop.test");
  vekra_test::whole_crawl(f.runs / "20240608-0900-shop.test");
  // The newest crawl's summary is damaged: that site loses its change only.
  core::fs::write_atomic(f.runs / "20240608-0900-shop.test" / "checks_summary.json", "{damaged");
  core::fs::write_atomic(f.runs / "20240607-1403-shop.test" / "checks_summary.json",
                         R"([{"check": "X-1", "findings": 2, "pages_judged": 5}])");
  fs::create_directories(f.runs / "_icons");
  core::fs::write_atomic(f.runs / "_icons" / "shop.test.json",
                         core::json::dumps(Json{{"icon", "data:image/png;base64," + std::string(16001 - 22, 'A')}}));
  core::fs::write_atomic(f.runs / "_icons" / "www.shop.test.json",
                         core::json::dumps(Json{{"icon", "data:image/png;base64," + std::string(16000 - 22, 'B')}}));
  Json alerts = Json::array();
  for (int i = 0; i < 25; ++i)
    alerts.push_back(Json{{"ts", i}, {"host", "shop.test"}, {"text", "alert " + std::to_string(i)}, {"level", "warn"}, {"x", 1}});
  core::fs::write_atomic(f.data / "alerts.json", core::json::dumps(alerts));
  core::fs::write_atomic(f.data / "schedules.json",
                         R"([{"host":"shop.test","on":true,"next":500},{"host":"shop.test","on":false,"next":100},)"
                         R"({"host":"shop.test","next":300},{"host":"other.test","next":1}])");
  Json points = Json::array();
  for (int i = 1; i <= 10; ++i) points.push_back(Json::array({"2024-03-" + std::string(i < 10 ? "0" : "") + std::to_string(i), i, i < 4 ? 0 : 10, i < 4 ? 2.0 : 4.0}));
  const Json tracked{{"queries", Json::array({"shoes", "none"})}, {"days", Json{{"shoes", points}}}};

  for (int earlier : {19, 20}) {
    bridge::CompanionViews v;
    v.gsc_archive = [&](const std::string& host) {
      EXPECT_EQ(host, "shop.test");
      return gsc_days(28, earlier);
    };
    v.tracked = [&](const std::string&) { return tracked; };
    v.cwv = [](const std::string&) -> Json { throw core::ExitRequest("no Core Web Vitals key"); };
    v.app_version = [] { return std::string("9.9"); };
    const Json doc = bridge::companion_snapshot(v);
    EXPECT_EQ(doc["v"], 1);
    EXPECT_EQ(doc["app"], "9.9");
    ASSERT_EQ(doc["properties"].size(), 1u) << doc.dump();
    const Json& p = doc["properties"][0];
    EXPECT_EQ(p["host"], "shop.test");
    EXPECT_EQ(p["running"], false);
    EXPECT_EQ(p["icon"].get<std::string>().size(), 16000u);
    ASSERT_TRUE(p["crawl"].is_object());
    EXPECT_EQ(p["crawl"]["state"], "done");
    EXPECT_FALSE(p["crawl"].contains("new"));
    EXPECT_FALSE(p.contains("cwv"));
    EXPECT_EQ(p["next"], 300);
    EXPECT_EQ(p["gsc"]["to"], "2024-03-31");
    EXPECT_EQ(p["gsc"]["clicks"], 28);
    EXPECT_EQ(p["gsc"]["impressions"], 280);
    if (earlier == 19) EXPECT_TRUE(p["gsc"]["clicks_before"].is_null());
    else EXPECT_EQ(p["gsc"]["clicks_before"], 20);
    ASSERT_EQ(p["tracked"].size(), 2u);
    EXPECT_EQ(p["tracked"][0].dump(), R"({"q":"shoes","pos":4.0,"was":2.0,"clicks":55})");
    EXPECT_EQ(p["tracked"][1].dump(), R"({"q":"none","pos":null,"was":null,"clicks":0})");
    ASSERT_EQ(doc["alerts"].size(), 20u);
    EXPECT_EQ(doc["alerts"][0].dump(), R"({"ts":24,"host":"shop.test","text":"alert 24","level":"warn"})");
    EXPECT_EQ(doc["alerts"][19]["ts"], 5);
  }
  // With both summaries readable the change is counted.
  core::fs::write_atomic(f.runs / "20240608-0900-shop.test" / "checks_summary.json",
                         R"([{"check": "X-2", "findings": 1, "pages_judged": 5}, {"check": "X-1", "findings": 0}])");
  const Json doc = bridge::companion_snapshot(bridge::CompanionViews{});
  EXPECT_EQ(doc["properties"][0]["crawl"]["new"], 1);
  EXPECT_EQ(doc["properties"][0]["crawl"]["resolved"], 1);
}

// Opens a companion payload with the link's key and the given associated data.
constexpr const char* VIEWER = R"(
import base64, gzip, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
blob = open(sys.argv[1], 'rb').read()
key = sys.argv[2]
key = base64.urlsafe_b64decode(key + '=' * (-len(key) % 4))
try:
    plain = AESGCM(key).decrypt(blob[:12], blob[12:], sys.argv[3].encode())
except Exception:
    print('REFUSED'); sys.exit(0)
print(len(plain))
sys.stdout.write(gzip.decompress(plain).decode('ascii'))
)";

// The companion key as the session's Secret Service holds it ("" when none).
std::string keyring_key() {
  core::process::Options o;
  o.argv = {"secret-tool", "lookup", "service", "vekra", "item", std::string(bridge::COMPANION_KEY)};
  o.timeout = 30;
  auto r = core::process::run(o);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.code == 0 ? r.out : "";
}

// The shell's sequence of companion commands against the share-service
// stand-in. With `keyring` the key goes to the Secret Service of the session
// the test runs in, never to the secrets file.
void on_send_off_and_on_again(bool keyring) {
  const fs::path runs = vekra_test::fresh_dir("comp-proc-runs"), data = vekra_test::fresh_dir("comp-proc-data");
  vekra_test::whole_crawl(runs / "20240607-1403-shop.test");
  vekra_test::ShareService share;
  share.token("tok");
  auto run = [&](const std::string& action, bool token = true) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "companion", action};
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_SECRETS_FILE"] = keyring ? std::nullopt : std::optional<std::string>("1");
    o.env["VEKRA_MIRROR"] = share.base();
    o.env["VEKRA_MIRROR_TOKEN"] = token ? std::optional<std::string>("tok") : std::nullopt;
    o.env["VEKRA_COMPANION_KEY"] = std::nullopt;
    o.timeout = 120;
    return core::process::run(o);
  };
  auto view = [&](const std::string& link, const std::string& aad) -> std::pair<long, Json> {
    const auto hash = link.find('#');
    const std::string id = link.substr(link.rfind('/', hash) + 1, hash - link.rfind('/', hash) - 1);
    const auto blob = share.blob(id);
    if (!blob) return {0, nullptr};
    const fs::path file = vekra_test::fresh_dir("comp-view") / "blob";
    core::fs::write_atomic(file, *blob);
    core::process::Options o;
    o.argv = {"python3", "-c", VIEWER, file.string(), link.substr(hash + 1), aad};
    o.timeout = 60;
    auto r = core::process::run(o);
    if (r.out == "REFUSED\n") return {-1, nullptr};
    const auto nl = r.out.find('\n');
    return {std::stol(r.out.substr(0, nl)) + 28 - static_cast<long>(blob->size()), Json::parse(r.out.substr(nl + 1))};
  };

  auto r = run("on", false);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(std::string(vekra_mirror::NO_WAY)), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(data / "companion.json"));

  r = run("on");
  ASSERT_EQ(r.code, 0) << r.err;
  Json a = Json::parse(r.out);
  EXPECT_EQ(a["on"], true);
  EXPECT_EQ(a["error"], "");
  const std::string link = a["link"];
  ASSERT_EQ(link.rfind(share.base() + "/c/", 0), 0u) << link;
  auto [diff, doc] = view(link, "vekra-companion-1");
  EXPECT_EQ(diff, 0);  // the payload is the gzip stream and 28 bytes
  EXPECT_EQ(a["bytes"], share.blob(link.substr(share.base().size() + 3, 20))->size());
  ASSERT_EQ(doc["properties"].size(), 1u) << doc.dump();
  EXPECT_EQ(doc["properties"][0]["host"], "shop.test");
  EXPECT_EQ(doc["properties"][0]["crawl"]["state"], "done");
  EXPECT_EQ(view(link, "vekra-companion-2").first, -1);
  if (keyring) {
    EXPECT_EQ(keyring_key(), link.substr(link.find('#') + 1));
    EXPECT_FALSE(fs::exists(data / "secrets.json")) << "kept in the Secret Service, not the file";
  }

  r = run("on");
  EXPECT_EQ(Json::parse(r.out)["link"], link);  // the same link again
  r = run("notify-off");
  EXPECT_EQ(Json::parse(core::fs::read_text(data / "companion.json"))["alerts_notify"], false);

  r = run("off");
  ASSERT_EQ(r.code, 0) << r.err;
  a = Json::parse(r.out);
  EXPECT_EQ(a.dump(), R"({"on":false,"link":"","sent":null,"bytes":null,"error":"","mirror":")" + share.base() + R"("})");
  auto off = view(link, "vekra-companion-1");
  EXPECT_EQ(off.second["off"], true);
  EXPECT_EQ(off.second["v"], 1);
  EXPECT_EQ(core::fs::read_text(data / "companion.json"), "{\n \"alerts_notify\": false,\n \"on\": false\n}");
  if (keyring) {
    EXPECT_EQ(keyring_key(), "") << "the key is deleted when the companion goes off";
  }

  r = run("on");
  const std::string again = Json::parse(r.out)["link"];
  EXPECT_NE(again.substr(0, again.find('#')), link.substr(0, link.find('#')));
  EXPECT_NE(again.substr(again.find('#')), link.substr(link.find('#')));
}

TEST(CompanionProcess, OnSendOffAndOnAgain) { on_send_off_and_on_again(false); }

TEST(CompanionProcess, InsideKeyringSession) {
  if (!std::getenv("VEKRA_KEYRING_SESSION")) GTEST_SKIP() << "run by RealKeyring inside a private bus";
  on_send_off_and_on_again(true);
}

TEST(CompanionProcess, RealKeyring) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
    if (!vekra_paths::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
  core::process::Options o;
  o.argv = {"dbus-run-session",
            "--",
            "sh",
            "-c",
            "printf test-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"",
            "sh",
            fs::read_symlink("/proc/self/exe").string(),
            "--gtest_filter=CompanionProcess.InsideKeyringSession"};
  o.env["VEKRA_KEYRING_SESSION"] = "1";
  o.env["VEKRA_SECRETS_FILE"] = std::nullopt;
  o.merge_stderr = true;
  o.timeout = 300;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
