// Test host names mapped to loopback without touching the machine's
// configuration, in the three forms the clients under test take:
//   - in-process libcurl: CURLOPT_RESOLVE entries ("host:port:address");
//   - child processes: an nss_wrapper environment (LD_PRELOAD of
//     libnss_wrapper.so and NSS_WRAPPER_HOSTS naming a hosts file);
//   - Chromium: a --host-resolver-rules value that maps these names and
//     sends every other name nowhere.
// Pure values; thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/farm/proc.h"

namespace vekra_test::farm {

// The names every farm serves: the main site, its www twin, another site,
// and the two hosts whose certificates are bad (expired, wrong name).
inline const std::vector<std::string>& test_hosts() {
  static const std::vector<std::string> names = {"site.test", "www.site.test", "other.test", "expired.test",
                                                 "badname.test"};
  return names;
}

struct HostMap {
  std::vector<std::string> names = test_hosts();
  std::string address = "127.0.0.1";

  // One entry per name and port.
  std::vector<std::string> curl_resolve(const std::vector<int>& ports) const;
  // Writes "address name..." into `file` for nss_wrapper.
  void write_hosts_file(const std::filesystem::path& file) const;
  // The environment overlay for a child process to resolve the names from
  // `hosts_file` (written by write_hosts_file).
  Env nss_env(const std::filesystem::path& hosts_file) const;
  // The rules for Chromium's --host-resolver-rules.
  std::string chromium_rules() const;
};

// Where Debian keeps libnss_wrapper.so; empty when it is not installed.
std::filesystem::path nss_wrapper_library();

// Whether a child's error output shows nss_wrapper failing on its own hosts
// file: its cache reload is not safe against getaddrinfo from many threads
// at once and now and then reads a torn line ("NWRAP_ERROR ... Unable to
// read line from file"), after which every name of the file goes unresolved
// for that call. Such a run says nothing about the program under test.
bool nss_wrapper_misread(const std::string& err);

}  // namespace vekra_test::farm
