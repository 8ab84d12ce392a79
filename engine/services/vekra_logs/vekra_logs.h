// The server-log analysis: a site's access log read against a finished
// crawl, the requests of the search and AI bots named by their user agent,
// each (address, company) pair proved by the company's published address
// lists or, when asked, by reverse DNS that points back, and the figures
// of what every bot asked for, got and missed, written as logs.json in the
// crawl folder.
//
// The tables (BOTS, KEEP, WHO, LISTS, DOMAINS) are built once and never
// change; classify and the other pure functions may be called from any
// thread. The analysis itself runs on the calling thread, with up to 48
// reverse lookups at once on threads of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/ipnet.h"
#include "core/json.h"
#include "vekra_ranges/vekra_ranges.h"

namespace vekra_logs {

using core::Json;

// ---- Bot catalogue -------------------------------------------------------

struct Bot {
  std::string pattern;  // searched anywhere in the user agent, case ignored
  std::string name;
  std::string op;  // the company that runs it
};
// The 60 catalogued bots; the first whose pattern is found names a request.
const std::vector<Bot>& BOTS();
inline constexpr std::string_view OTHER_BOT = "bot|crawl|spider|slurp";

// (bot name, operator) of a user agent, ("Other bot", "Other") for an
// uncatalogued bot, nothing for a browser.
std::optional<std::pair<std::string, std::string>> classify(std::string_view ua);

// The bots followed one by one: Googlebot, Bingbot, then the bot view's
// agents in their order; WHO gives each one's product label.
const std::vector<std::string>& KEEP();
const std::vector<std::pair<std::string, std::string>>& WHO();
using Table = std::vector<std::pair<std::string, std::vector<std::string>>>;
// Operator to its published list keys, and to its reverse-DNS domains.
const Table& LISTS();
const Table& DOMAINS();
extern const std::string HOW;
extern const std::string HOW_RDNS;

// ---- Address verification ------------------------------------------------

// The two questions asked of DNS. Implementations return nothing on any
// failure; each question waits at most its bound.
class Resolver {
 public:
  virtual ~Resolver() = default;
  // The names of an address's PTR records, in the answer's order.
  virtual std::vector<std::string> names(const core::ip::Address& a) = 0;
  // The A (v6 false) or AAAA answers of a name.
  virtual std::vector<std::string> addresses(const std::string& name, bool v6) = 0;
};
// This computer's resolver through c-ares: 2 s a try, one try, 8 s bound.
std::unique_ptr<Resolver> system_resolver();

struct Rdns {
  std::string ip;
  std::string name;  // the first reverse name, trailing dots cut; "" for none
  bool confirmed = false;
};
// Whether a reverse name is one of the suffixes or ends in "." + one.
bool name_matches(std::string_view name, const std::vector<std::string>& suffixes);
// Host-name syntax: labels of letters, digits, "-" and "_", none beginning
// with "-"; no other character. A name from a stranger's PTR record is
// taken only in this form.
bool host_name(std::string_view name);
// The reverse lookup of ip and, when its first name is a host name that
// matches one of the suffixes, the forward lookup that must give the same
// address back (compared as addresses, not as texts).
Rdns rdns(Resolver& r, const std::string& ip, const std::vector<std::string>& suffixes);

// ---- Figures ---------------------------------------------------------------

// "Tuesday, March 4, 2025, 2:07 PM CT": the time in America/Chicago.
std::string us(double ts);
// The date of a time in America/Chicago, "2025-03-04".
std::string day(double ts);
// Googlebot's revisit gaps over the top pages that hold 80 % of its visits;
// null when there is nothing to measure.
Json revisits(const std::vector<std::pair<std::string, std::vector<double>>>& visits_of, std::optional<double> first,
              std::optional<double> last);

// ---- The analysis ----------------------------------------------------------

struct Setup {
  vekra_ranges::Dirs ranges;
  Resolver* resolver = nullptr;  // none: no reverse lookup answers
};

// Reads `path` against the crawl in `run`, writes run/logs.json and prints
// its progress lines and closing summary on standard output. Throws
// core::ExitRequest for a crawl or log it cannot use.
void analyse(const std::string& run, const std::string& path, bool use_dns, const Setup& s);

// The command line: RUN LOG [--rdns]; exit 1 for a log that is no file,
// 2 for a command line that does not parse.
struct Args {
  std::string run, log;
  bool rdns = false;
  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};
int main(const std::vector<std::string>& args, const Setup& s);

}  // namespace vekra_logs
