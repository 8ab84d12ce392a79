/*
 * Pulls the http and https addresses out of free text and saves them as a list for a later crawl
 * to read. A set decides whether an address is new while a vector keeps the order; the file name
 * counts all matches, but the answer counts distinct addresses.
 */
#include "app/bridge/dispatch/urllist.h"

#include <filesystem>
#include <set>

#include "app/bridge/base/names.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/regex.h"

namespace bridge::dispatch {

core::Json urllist(const std::string& text, const std::string& data, const std::string& stamp) {
  // The scheme in lower case only; the address ends at white space, a comma,
  // a semicolon, a quote or an angle bracket.
  static const core::regex::Regex url_rx(R"(https?://[^\s,;"'<>]+)");
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  size_t matches = 0;
  for (const auto& m : url_rx.finditer(text)) {
    ++matches;
    std::string u(m.view(0));
    if (seen.insert(u).second) distinct.push_back(std::move(u));
  }
  // Thrown before the folder is made, so refused text leaves nothing on disk. It also guarantees
  // that distinct has a first element for the host below.
  if (matches == 0) throw core::ExitRequest("paste one URL at least, starting with http:// or https://");
  std::filesystem::path dir = std::filesystem::path(data) / "lists";
  std::filesystem::create_directories(dir);
  std::filesystem::path file = dir / ("pasted-" + stamp + "-" + std::to_string(matches) + ".txt");
  std::string body;
  for (const auto& u : distinct) body += u + "\n";
  core::fs::write_atomic(file.string(), body);
  core::Json answer = core::Json::object();
  answer["path"] = file.string();
  answer["urls"] = distinct.size();
  answer["host"] = host_of(distinct.front());
  return answer;
}

}  // namespace bridge::dispatch
