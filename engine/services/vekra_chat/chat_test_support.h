// Shared by the chat tests: a scratch data folder, an environment variable
// held for one test, and a loopback receiver that records what it was sent.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"
#include "vekra_chat/vekra_chat.h"

namespace chat_test {

namespace farm = vekra_test::farm;
using core::Json;

class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline Json read_json(const std::filesystem::path& p) { return core::json::parse(core::fs::try_read(p).value_or("null")); }

inline void write(const std::filesystem::path& p, const std::string& text) { core::fs::write_atomic(p, text); }

// A configuration that admits a receiver on this machine.
inline vekra_chat::Config local(std::map<std::string, std::string> vars = {}) {
  vars["VEKRA_CHAT_ALLOW_LOCAL"] = "1";
  auto c = vekra_chat::config(std::move(vars));
  c.timeout = 5;
  return c;
}

}  // namespace chat_test
