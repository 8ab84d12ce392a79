// The module's tests' set-up: a Config aimed at the Cloudflare stand-in,
// with a fresh data folder, a fixed token and a clock the test sets.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tests/fakes/cloudflare.h"
#include "tests/support/test_env.h"
#include "vekra_cloudflare/vekra_cloudflare.h"

namespace vekra_cloudflare::testing {

inline constexpr const char* TOKEN = "cf-token-Secret/123";
inline constexpr const char* TOKEN_ID = "tok-id-1";

struct StandIn {
  vekra_test::fakes::Cloudflare cf;
  std::shared_ptr<double> clock = std::make_shared<double>(1714566896);  // 2024-05-01 12:34:56 UTC
  Config c;

  explicit StandIn(const std::string& name = "cf") {
    cf.token(TOKEN, TOKEN_ID);
    c.api = cf.api();
    c.r2_endpoint = cf.r2();
    c.data = vekra_test::fresh_dir(name).string();
    c.env_token = [] { return std::optional<std::string>(TOKEN); };
    c.secret = [](const std::string&) { return std::optional<std::string>(); };
    c.now = [t = clock] { return *t; };
  }
};

// One case of a refusal table: the stand-in's route answers with `reply`,
// and the call fails with a CFError whose text is (or begins with) message.
struct Refusal {
  const char* name;
  std::string route;
  vekra_test::fakes::Cloudflare::Reply reply;
  const char* message;
};

// The text of the CFError fn throws; "(no failure)" when it returns.
inline std::string refusal_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CFError& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace vekra_cloudflare::testing
