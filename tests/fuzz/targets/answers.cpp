// The answers of the log, ticket and chat services as their clients read
// them, over a loopback server: Cloudflare's client API and R2 (a pull of
// the logs, the status, the set-up), Jira (the connection check, issue
// type, search, an issue, a new issue, an edit, a move) and the chat
// webhooks (Slack, Teams). The first byte picks the service; the rest, cut
// at each 0x1E byte, is the answers the server gives in turn (the last one
// again for every further request), each one's first byte picking its
// status.
#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "fuzz.h"
#include "tests/farm/test_server.h"
#include "vekra_chat/vekra_chat.h"
#include "vekra_cloudflare/vekra_cloudflare.h"
#include "vekra_send/vekra_send.h"

// The leak check that follows an input may look while a thread of the
// loopback server still holds the bytes of a request whose client has gone
// (seen on a busy machine: the request buffer of the server's read loop);
// those are the server's, the harness's own, never a reader's.
extern "C" const char* __lsan_default_suppressions() { return "leak:vekra_test::farm::\n"; }

namespace {
namespace fs = std::filesystem;
namespace farm = vekra_test::farm;
using core::Json;

struct World {
  farm::TestServer server;
  std::mutex mu;
  std::vector<std::string> answers;
  std::size_t next = 0;
  fs::path base;

  World() {
    base = fuzz::own_folder("answers");
    server.log_bodies(false);
    server.otherwise([this](farm::Exchange& ex) {
      static constexpr std::array<int, 12> STATUS = {200, 200, 200, 201, 204, 400, 401, 403, 404, 409, 429, 500};
      std::string a;
      {
        std::lock_guard<std::mutex> lock(mu);
        a = answers.empty() ? std::string() : answers[std::min(next, answers.size() - 1)];
        ++next;
      }
      const int status = a.empty() ? 200 : STATUS[static_cast<unsigned char>(a[0]) % STATUS.size()];
      std::string_view body = a.empty() ? std::string_view() : std::string_view(a).substr(1);
      ex.respond(status, body, {{"Content-Type", "application/json"}});
    });
  }
};

World& world() {
  static World* w = new World;
  return *w;
}

void cloudflare(World& w, bool pull) {
  vekra_cloudflare::Config c;
  c.api = w.server.url("127.0.0.1", "/client/v4");
  c.r2_endpoint = w.server.url("127.0.0.1", "");
  c.data = (w.base / "cf").string();
  std::error_code ec;
  fs::remove_all(c.data, ec);
  fs::create_directories(c.data);
  c.env_token = [] { return std::optional<std::string>("cf-token"); };
  c.secret = [](const std::string&) { return std::optional<std::string>(); };
  c.now = [] { return 1714566896.0; };
  c.api_timeout = c.r2_timeout = 5;
  if (pull) {
    vekra_cloudflare::save_state(
        c, Json{{"site.test", {{"account_id", "acc"}, {"bucket", "logs"}, {"prefix", "site.test"}, {"zone", "z1"}}}});
    fuzz::guarded([&] { vekra_cloudflare::pull(c, "site.test", 30); });
    return;
  }
  fuzz::guarded([&] { vekra_cloudflare::verify(c); });
  fuzz::guarded([&] { vekra_cloudflare::zone_of(c, "www.site.test"); });
  fuzz::guarded([&] { vekra_cloudflare::setup(c, "site.test"); });
  fuzz::guarded([&] { vekra_cloudflare::status(c, "site.test"); });
}

void jira(World& w) {
  std::optional<vekra_send::Jira> jira;
  try {
    jira.emplace(Json{{"site", w.server.url("127.0.0.1", "")}, {"project", "vk"}, {"email", "a@site.test"},
                              {"token", "t"}});
  } catch (const std::exception& e) {
    fuzz::fail("the loopback connection was refused", e.what());
  }
  vekra_send::Jira& j = *jira;
  const Json t = {{"kind", "Fail"},   {"check", "IN-001"}, {"code", "T-1"},
                  {"summary", "Titles"}, {"description", "Short titles"}};
  fuzz::guarded([&] { j.who(); });
  fuzz::guarded([&] { j.issue_type(); });
  fuzz::guarded([&] { j.find("vekra-site"); });
  fuzz::guarded([&] { j.get("VK-1"); });
  fuzz::guarded([&] { j.create(t, "vekra-site", "https://site.test/\n", "urls.txt"); });
  fuzz::guarded([&] { j.edit("VK-1", t); });
  fuzz::guarded([&] { j.move("VK-1", "done", "Fixed"); });
}

void chat(World& w) {
  vekra_chat::Config cfg;
  cfg.allow_local = true;
  cfg.timeout = 5;
  const std::string url = w.server.url("127.0.0.1", "/hook");
  for (const char* service : {"slack", "teams"})
    fuzz::guarded([&] { vekra_chat::post(cfg, service, "Crawl finished", {"12 pages", "3 fail"}, url); });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  {
    std::lock_guard<std::mutex> lock(w.mu);
    w.answers.clear();
    w.next = 0;
    std::string_view rest = fuzz::bytes(data + 1, size - 1);
    for (std::size_t cut; (cut = rest.find('\x1e')) != std::string_view::npos; rest.remove_prefix(cut + 1))
      w.answers.emplace_back(rest.substr(0, cut));
    w.answers.emplace_back(rest);
  }
  switch (data[0] % 4) {
    case 0:
      cloudflare(w, true);
      break;
    case 1:
      cloudflare(w, false);
      break;
    case 2:
      jira(w);
      break;
    default:
      chat(w);
      break;
  }
  return 0;
}
