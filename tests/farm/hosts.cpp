#include "tests/farm/hosts.h"

#include <fstream>
#include <stdexcept>

namespace vekra_test::farm {

std::vector<std::string> HostMap::curl_resolve(const std::vector<int>& ports) const {
  std::vector<std::string> out;
  for (const std::string& n : names)
    for (int p : ports) out.push_back(n + ":" + std::to_string(p) + ":" + address);
  return out;
}

void HostMap::write_hosts_file(const std::filesystem::path& file) const {
  std::ofstream f(file);
  f << address;
  for (const std::string& n : names) f << " " << n;
  f << "\n";
  if (!f) throw std::runtime_error("cannot write " + file.string());
}

std::filesystem::path nss_wrapper_library() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
    std::filesystem::path p = std::filesystem::path(dir) / "libnss_wrapper.so";
    if (std::filesystem::exists(p)) return p;
  }
  return {};
}

bool nss_wrapper_misread(const std::string& err) {
  return err.find("NWRAP_ERROR") != std::string::npos && err.find("hosts file") != std::string::npos;
}

Env HostMap::nss_env(const std::filesystem::path& hosts_file) const {
  std::filesystem::path lib = nss_wrapper_library();
  if (lib.empty()) throw std::runtime_error("libnss_wrapper.so is missing: run scripts/deps (package libnss-wrapper)");
  Env env = {
      {"LD_PRELOAD", lib.string()},
      {"NSS_WRAPPER_HOSTS", hosts_file.string()},
      // A sanitizer build must still start with the preloaded library.
      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
  };
  // A name not in the hosts file is looked up through the system's libc,
  // which nss_wrapper opens with RTLD_DEEPBIND: AddressSanitizer refuses
  // that and ends the process, so a sanitizer build asks for it without.
#if defined(__SANITIZE_ADDRESS__)
  env["NSS_WRAPPER_DISABLE_DEEPBIND"] = "1";
#endif
  return env;
}

std::string HostMap::chromium_rules() const {
  std::string r;
  for (const std::string& n : names) r += "MAP " + n + " " + address + ", ";
  return r + "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost";
}

}  // namespace vekra_test::farm
