// The allowlist kit: the secret request header and the rule texts for the
// common firewalls and CDNs.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/base64.h"
#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_access/vekra_access.h"

namespace vekra_access {

namespace {

// 256 random bits. Base64 puts 6 bits in a character, so the secret is 43 characters long without
// padding (256 / 6 = 42.7, rounded up).
constexpr size_t SECRET_BYTES = 32;

std::string dq(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// Encodes bytes from the kernel's random source in the URL alphabet without '=', so the secret
// holds letters, digits, '-' and '_' and needs no escaping in the quoted strings of rules(). A
// failing source throws before anything is encoded.
std::string new_secret() {
  unsigned char buf[SECRET_BYTES];
  size_t got = 0;
  // getrandom may return fewer bytes than asked for, so each round requests the rest and writes it
  // after the bytes already there.
  while (got < sizeof buf) {
    const ssize_t n = getrandom(buf + got, sizeof buf - got, 0);
    if (n < 0) {
      // A signal came before any byte was written: got is unchanged and the same request is made
      // again.
      if (errno == EINTR) continue;
      throw core::Error("OSError", std::string("the system's random source failed: ") + std::strerror(errno));
    }
    got += size_t(n);
  }
  return core::base64::encode(std::string_view(reinterpret_cast<const char*>(buf), sizeof buf),
                              core::base64::Alphabet::url, false);
}

// One character plus up to 62 more gives a limit of 63. A missing name is checked as empty text,
// which fails because the pattern needs a first letter or digit.
bool valid_name(std::optional<std::string_view> name) {
  static const core::regex::Regex name_rx("[A-Za-z0-9][A-Za-z0-9-]{0,62}");
  const std::string_view n = name.value_or("");
  if (!name_rx.fullmatch(n)) return false;
  // Header names ignore case, so "Host" and "HOST" must both meet the reserved "host".
  const std::string low = core::text::ascii_lower(n);
  for (const char* reserved : {"host", "cookie", "user-agent", "authorization", "content-length"})
    if (low == reserved) return false;
  return true;
}

std::vector<Rule> rules(std::string_view host, std::string_view name, std::string_view value) {
  std::string bare = core::text::lower(host);
  if (bare.rfind("www.", 0) == 0) bare.erase(0, 4);
  const std::string hosts = "{" + dq(bare) + " " + dq("www." + bare) + "}";
  // Cloudflare keys its header map by lowercase names, so the name is lowered here; the other
  // firewalls' texts keep it as given.
  const std::string test =
      "any(http.request.headers[" + dq(core::text::ascii_lower(name)) + "][*] eq " + dq(value) + ")";
  const std::string n(name), v(value);
  // The newline goes in front of a line once out has text, so the joined text neither starts nor
  // ends with one.
  auto lines = [](std::initializer_list<std::string> ls) {
    std::string out;
    for (const auto& l : ls) {
      if (!out.empty()) out += '\n';
      out += l;
    }
    return out;
  };
  return {
      {"cloudflare", "Cloudflare (WAF custom rule)",
       lines({"Security > WAF > Custom rules > Create rule", "Rule name: Vekra SEO Platform (allowlist)",
              "Expression:", "  (http.host in " + hosts + " and " + test + ")", "Action: Skip",
              "  Skip: All remaining custom rules, Rate limiting rules, Managed rules, Super Bot Fight Mode",
              "  (with Bot Management: also tick \"Bot Management\" / \"All Super Bot Fight Mode Rules\")",
              "Place it first in the list.",
              "If the block comes from a rule of your own on cf.bot_management.score, add to that rule's "
              "expression:",
              "  and not " + test})},
      {"akamai", "Akamai (Bot Manager)",
       lines({"Bot Manager > Bot Endpoint / Custom Bot Categories > Add custom bot",
              "Category: Vekra SEO Platform, action: Allow", "Match: request header " + n + " equals " + v,
              "(Or in Property Manager: a rule matching header " + n + " = " + v +
                  " that bypasses the Bot Manager behavior.)"})},
      {"imperva", "Imperva (Cloud WAF)",
       lines({"Security > Policies > Add policy (or Website > Security Rules > Add rule)",
              "Rule: Vekra SEO Platform allowlist", "Filter: Header " + n + " == " + dq(v),
              "Exception for: Bot Access Control, Bad Bots, DDoS challenge (or action: Allow)"})},
      {"datadome", "DataDome",
       lines({"DataDome dashboard > Protection > Custom Rules > Add a rule", "Name: Vekra SEO Platform (allowlist)",
              "Condition: Header " + n + " is " + v, "Response: Allow (authorized)",
              "Put it above the rules that block or challenge. If your plan's custom rules cannot match a header, "
              "use the user agent rule below."})},
      {"fastly", "Fastly (Next-Gen WAF / VCL)",
       lines({"Next-Gen WAF: Rules > Site rules > Add rule", "  Conditions: Request header " + n + " equals " + v,
              "  Action: Allow (skip bot and rate limit rules)", "VCL (vcl_recv), before the bot checks:",
              "  if (req.http." + n + " == " + dq(v) + ") { set req.http.Vekra-Allowed = \"1\"; }"})},
      {"useragent", "Allow the user agent VekraBot (no secret)",
       lines({"Any WAF or bot tool: allow requests whose User-Agent contains \"VekraBot\".",
              "Simpler, but anyone can send that name: the secret header above is safer.",
              "Cloudflare expression: (http.host in " + hosts + " and http.user_agent contains \"VekraBot\")",
              "What VekraBot is: " + std::string(BOT_PAGE)})},
  };
}

}  // namespace vekra_access
