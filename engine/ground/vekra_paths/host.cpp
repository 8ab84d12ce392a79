// The real machine behind the Host seam (POSIX systems).
#include "vekra_paths/host.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/env.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"

namespace vekra_paths {
namespace {

namespace fs = std::filesystem;

// Holds no state of its own, so one instance can serve every caller. The disk questions use the
// error_code forms of std::filesystem, which turn a failed lookup into false instead of an
// exception.
class RealHost final : public Host {
 public:
  Os os() const override { return OS; }

  std::optional<std::string> getenv(const std::string& name) const override { return core::env::get(name); }
  void setenv(const std::string& name, const std::string& value) override {
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::string home() const override {
    const char* h = std::getenv("HOME");
    // An empty HOME counts as unset, and the password database is asked next.
    if (h && *h) return h;
    struct passwd pw {};
    struct passwd* res = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
    // pw_dir points into `buf`; returning it as a std::string copies it before the buffer goes
    // away.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) return res->pw_dir;
    return "/";
  }
  std::string cwd() const override {
    std::error_code ec;
    auto p = fs::current_path(ec);
    // With an empty working folder, join returns its second path unchanged, so a relative path
    // stays relative.
    return ec ? std::string() : p.string();
  }

  bool exists(const std::string& p) const override {
    std::error_code ec;
    return fs::exists(p, ec);
  }
  bool is_dir(const std::string& p) const override {
    std::error_code ec;
    return fs::is_directory(p, ec);
  }
  bool is_file(const std::string& p) const override {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
  }
  bool is_executable(const std::string& p) const override {
    struct stat st {};
    // The regular-file test is needed because access with X_OK also succeeds for a folder that may
    // be searched.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  }
  std::vector<std::string> list_dir(const std::string& p) const override {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    return names;
  }
  std::vector<std::string> list_dir_or_throw(const std::string& p) const override {
    std::vector<std::string> names;
    std::error_code ec;
    // Declared outside the loop together with `ec`, because a failed increment also moves the
    // iterator to the end; only `ec` tells an error from a finished listing.
    fs::directory_iterator it(p, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    if (ec) throw std::system_error(ec, "cannot list " + p);
    return names;
  }
  bool rename(const std::string& from, const std::string& to) override {
    std::error_code ec;
    // POSIX rename replaces an existing file at `to`, whereas FakeHost refuses any existing
    // target.
    fs::rename(from, to, ec);
    return !ec;
  }
  std::optional<std::string> read_file(const std::string& p) const override {
    return core::fs::try_read(p);
  }

  Ran run(const std::vector<std::string>& argv, double timeout, const std::string& stdin_data) override {
    core::process::Options o;
    o.argv = argv;
    o.timeout = timeout;
    o.stdin_data = stdin_data;
    core::process::Result r = core::process::run(o);
    // Both outputs pass through valid_utf8, so callers may see text that differs from the raw
    // bytes.
    return Ran{r.code, core::text::valid_utf8(r.out), core::text::valid_utf8(r.err), r.timed_out};
  }

  double now() const override { return core::time::now(); }

  std::optional<std::string> registry_downloads() const override { return std::nullopt; }
  std::optional<std::uint64_t> tick_count_ms() const override { return std::nullopt; }
};

}  // namespace

Host& host() {
  // Built on the first call; the language makes that initialisation happen once even when several
  // threads arrive together.
  static RealHost h;
  return h;
}

}  // namespace vekra_paths
