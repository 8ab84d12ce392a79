// The archive's requests to Google, shared by its files: the values fixed
// for one pull (address and headers) and the operations over them.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/archive/archive.h"

namespace bridge::archive {

// The search-analytics query address of a property (percent-encoded whole).
std::string gsc_url(const Env& env, const std::string& property);
// The runReport address of an Analytics property (unchanged).
std::string ga4_url(const Env& env, const std::string& property);

struct GscRequests {
  const Env& env;
  std::string url;
  vekra_sources::Headers headers;
  // The row objects of every page (25,000 rows a page, at most pages_max).
  std::vector<Json> query(const std::string& d0, const std::string& d1, const std::vector<std::string>& dims,
                          int pages_max = 4, const std::string& kind = "") const;
  // Day rows of the Discover type; nothing when fetching failed.
  std::optional<Json> discover(const std::string& d0, const std::string& d1) const;
  // The breakdowns with v 2; nothing when any of its requests failed.
  std::optional<Json> extras(const std::string& d0, const std::string& d1) const;
};

// One Analytics report row: the dimension texts and the metric numbers.
struct ReportRow {
  std::vector<std::string> dims;
  std::vector<double> metrics;
};

struct Ga4Requests {
  const Env& env;
  std::string url;
  vekra_sources::Headers headers;
  std::vector<ReportRow> report(const std::string& d0, const std::string& d1, const std::vector<std::string>& dims,
                                const std::vector<std::string>& metrics, const Json& filt = Json(),
                                long long limit = 100000, long long pages_max = 3, const Json& extra = Json()) const;
  std::optional<Json> extras(const std::string& d0, const std::string& d1) const;
};

namespace detail {
// A failure of the request itself: an error status, the network, a time-out,
// an answer that is not JSON.
bool fetch_failure(const std::exception& e);
// An answer that is not JSON text, or holds a value that is not a number.
class BadAnswer : public core::Error {
 public:
  explicit BadAnswer(const std::string& m) : core::Error("ValueError", m) {}
};
}  // namespace detail

}  // namespace bridge::archive
