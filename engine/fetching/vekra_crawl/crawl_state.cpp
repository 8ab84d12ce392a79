/*
 * Turns environment settings into a Process's limits through a replaceable lookup, and keeps
 * request headers as an ordered list with one value per name.
 */
#include "vekra_crawl/crawl_state.h"

#include <cstdlib>

#include "core/env.h"
#include "core/errors.h"
#include "core/text.h"

namespace vekra_crawl {
namespace {

template <typename T>
T env_number(const EnvFn& env, const char* name, T fallback) {
  const auto v = env(name);
  // A variable set to nothing counts as unset; other text that fails to parse ends in ExitRequest
  // instead of the fallback.
  if (!v || v->empty()) return fallback;
  const auto n = core::text::parse_int(*v);
  if (!n) throw core::ExitRequest(std::string(name) + " must be a whole number, not '" + *v + "'");
  return static_cast<T>(*n);
}

}  // namespace

void Headers::set(const std::string& name, const std::string& value) {
  for (auto& f : fields)
    if (f.first == name) {
      // Overwriting in place keeps the field's position.
      f.second = value;
      return;
    }
  fields.emplace_back(name, value);
}

// The pointer leads into fields, so a later set() may change or invalidate it.
const std::string* Headers::get(std::string_view name) const {
  for (const auto& f : fields)
    if (f.first == name) return &f.second;
  return nullptr;
}

EnvFn system_env() {
  return [](const char* name) { return core::env::get(name); };
}

Process::Process(const EnvFn& env, double keep_idle) : pool(keep_idle) {
  disk_stop = env_number<long long>(env, "VEKRA_DISK_STOP_BYTES", DISK_STOP_DEFAULT);
  zst_level = env_number<int>(env, "VEKRA_ZST_LEVEL", ZST_LEVEL_DEFAULT);
}

}  // namespace vekra_crawl
