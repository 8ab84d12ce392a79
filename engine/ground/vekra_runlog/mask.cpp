// Masking secrets in log text, and the module's load-time constants.
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_runlog/vekra_runlog.h"

namespace vekra_runlog {
namespace {

// Names under which a secret is given as a parameter or a key.
const std::string SECRET_NAMES =
    "(?:api[_-]?key|apikey|access[_-]?key|secret(?:[_-]?key)?|client[_-]?secret|password|passwd|pwd|pass|"
    "token|access[_-]?token|refresh[_-]?token|id[_-]?token|auth(?:orization)?|bearer|session(?:[_-]?id)?|"
    "sid|cookie|signature|sig|private[_-]?key|credentials?|x-api-key|x-vekra-allow)";

// Published key and token shapes, each at a word boundary (case counts).
const std::string TOKEN_SHAPES =
    "\\bsk-ant-[A-Za-z0-9_-]{8,}"                                  // Anthropic API key
    "|\\bsk-(?:proj-)?[A-Za-z0-9_-]{16,}"                         // OpenAI API key
    "|\\bAIza[A-Za-z0-9_-]{20,}"                                   // Google API key
    "|\\bgh[pousr]_[A-Za-z0-9]{20,}"                               // GitHub tokens
    "|\\bxox[abprs]-[A-Za-z0-9-]{10,}"                             // Slack tokens
    "|\\b(?:sk|rk|pk)_(?:live|test)_[A-Za-z0-9]{10,}"              // Stripe keys
    "|\\bAKIA[A-Z0-9]{16}\\b"                                      // AWS access key id
    "|\\beyJ[A-Za-z0-9_-]{8,}\\.eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}"  // JSON Web Token
    "|\\bya29\\.[A-Za-z0-9_-]{20,}"                                // Google OAuth token
    "|\\bvekra_[A-Za-z0-9_-]{40,}";                                // our own tokens

struct Rule {
  core::regex::Regex re;
  std::string templ;  // groups as \g<n>, the marker literal
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> r = [] {
    const std::string m(MASK);
    std::vector<Rule> v;
    v.push_back({core::regex::Regex(
                     "(?i)\\b((?:proxy-)?authorization|cookie|set-cookie|x-api-key|x-auth-token|x-vekra-allow)"
                     "(\\s*[:=]\\s*)([^\\r\\n]+)"),
                 "\\g<1>\\g<2>" + m});
    v.push_back({core::regex::Regex("(?i)\\b(bearer|basic|token)\\s+[A-Za-z0-9._~+/=-]{8,}"), "\\g<1> " + m});
    v.push_back({core::regex::Regex("(?i)\\b([a-z][a-z0-9+.-]*://)([^/\\s:@]+):([^/\\s@]+)@"),
                 "\\g<1>\\g<2>:" + m + "@"});
    v.push_back({core::regex::Regex("(?i)([?&;]" + SECRET_NAMES + ")=[^&#\\s\"']+"), "\\g<1>=" + m});
    v.push_back({core::regex::Regex("(?i)([\"']?\\b" + SECRET_NAMES + "\\b[\"']?\\s*[:=]\\s*)([\"']?)"
                                    "[^\\s\"',;}&]{4,}"),
                 "\\g<1>\\g<2>" + m});
    // The engine's secret environment variables, as a child might print them.
    v.push_back({core::regex::Regex("\\b(VEKRA_(?:SITE_ACCESS|ALLOW_SECRET|CRUX_KEY|INDEXNOW_KEY))(\\s*=\\s*)(\\S.*)"),
                 "\\g<1>\\g<2>" + m});
    v.push_back({core::regex::Regex(TOKEN_SHAPES), m});
    return v;
  }();
  return r;
}

std::atomic<long long> g_cap{DEFAULT_CAP};

}  // namespace

long long read_cap(const std::optional<std::string>& value) {
  if (!value || value->empty()) return DEFAULT_CAP;
  const auto v = core::text::parse_int(*value);
  if (!v) throw core::Error("ValueError", "VEKRA_RUNLOG_CAP is not a whole number of bytes: '" + *value + "'");
  return *v;
}

void init() {
  g_cap = read_cap(vekra_paths::host().getenv("VEKRA_RUNLOG_CAP"));
  rules();
}

long long CAP() { return g_cap; }

std::string mask(std::string_view text) {
  std::string s(text);
  try {
    for (const auto& r : rules()) s = r.re.sub(s, r.templ);
  } catch (const core::regex::LimitError&) {
    // A text that defeats the rules is hidden whole rather than let through.
    return std::string(MASK);
  }
  return s;
}

std::string mask(long long number) { return mask(std::to_string(number)); }

}  // namespace vekra_runlog
