// The service table, the answer, the configuration and the shared
// operations every action uses.
#include <filesystem>

#include "core/base64.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_connect/vekra_connect.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_connect {

namespace fs = std::filesystem;

// The table is built on the first call and lives until the program ends, so the reference returned
// here and the pointers key_of takes from it stay valid. Each row holds the service's word, its
// item in the secret store, the label stored with it and the help address. The row order matters:
// CARRY copies it and a test pins it, so a new row needs its word added there too.
const std::vector<Service>& KEYS() {
  static const std::vector<Service> t = {
      {"bing", "vekra-bing-key", "Vekra Bing Webmaster Tools key", "https://www.bing.com/webmasters/settings/api"},
      {"clarity", "vekra-clarity-token", "Vekra Microsoft Clarity tokens", "https://vekra.app/help/clarity"},
      {"dataforseo", "vekra-dataforseo", "Vekra DataForSEO login", "https://app.dataforseo.com/api-access"},
      {"crux", "vekra-crux-key", "Vekra Chrome UX Report key", "https://developer.chrome.com/docs/crux/api#APIKey"},
      {"indexnow", "vekra-indexnow-key", "Vekra IndexNow key", "https://www.bing.com/indexnow/getstarted"},
      {"entities", "vekra-google-key", "Vekra Google Cloud key (Natural Language)",
       "https://console.cloud.google.com/apis/credentials"},
      {"cloudflare", "vekra-cloudflare", "Vekra Cloudflare API token",
       "https://dash.cloudflare.com/profile/api-tokens"},
      {"zuvurar", "vekra-seogets-key", "Vekra SEO Gets MCP key", "https://seogets.com/settings/api"},
      {"ahrefs", "vekra-ahrefs-key", "Vekra Ahrefs API key", "https://app.ahrefs.com/account/api-keys"},
      {"semrush", "vekra-semrush-key", "Vekra Semrush API key",
       "https://www.semrush.com/accounts/subscription-info/api-units/"},
      {"lumar", "vekra-lumar-key", "Vekra Lumar API key (id:secret)", "https://app.lumar.io/account/api-keys"},
      {"majestic", "vekra-majestic-key", "Vekra Majestic API key", "https://majestic.com/account/api"},
      {"moz", "vekra-moz-token", "Vekra Moz API token", "https://moz.com/api/dashboard"},
      {"anthropic", "vekra-reader-key", "Vekra Anthropic API key", "https://console.anthropic.com/settings/keys"},
      {"openai", "vekra-openai-key", "Vekra OpenAI API key", "https://platform.openai.com/api-keys"},
      {"gemini", "vekra-gemini-key", "Vekra Gemini API key", "https://aistudio.google.com/app/apikey"},
      {"slack", "vekra-slack-webhook", "Vekra Slack webhook", "https://api.slack.com/messaging/webhooks"},
      {"teams", "vekra-teams-webhook", "Vekra Microsoft Teams webhook",
       "https://learn.microsoft.com/microsoftteams/platform/webhooks-and-connectors/how-to/add-incoming-webhook"},
  };
  return t;
}

// Compares the word exactly, case included, and returns a pointer into the static table, which the
// caller must not free. A word without a row gives null; "jira" is one, since only CARRY adds it.
const Service* key_of(std::string_view word) {
  for (const auto& s : KEYS())
    if (s.word == word) return &s;
  return nullptr;
}

// ---- configuration -----------------------------------------------------------

namespace {

bool exists(const std::string& path) {
  // symlink_status does not follow links, so a link whose target is gone still counts as present.
  // With the error code nothing is thrown, and a path that cannot be examined counts as absent.
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::string client_choice(const std::optional<std::string>& given, const std::string& home,
                          const std::string& bundled) {
  // A named file wins even when it does not exist, so a mistyped name shows up as that path
  // instead of silently giving way to another client. An empty name counts as none.
  if (given && !given->empty()) return *given;
  const std::string in_home = (fs::path(home) / "google-client.json").string();
  if (exists(in_home)) return in_home;
  if (exists(bundled)) return bundled;
  // With neither file present the answer is still the path in home, so the caller always gets a
  // path but must expect that nothing is there.
  return in_home;
}

Config config(const std::optional<std::string>& google_client, const std::optional<std::string>& home_data,
              const std::string& bundled_dir, const std::string& here) {
  Config c;
  // The home folder and the bundled path have to be settled first, because client_choice looks in
  // both. An empty home_data counts as unset, like an empty client name.
  c.home = home_data && !home_data->empty() ? *home_data : vekra_paths::app_data_dir();
  c.bundled = (fs::path(bundled_dir) / "google-client.json").string();
  c.client = client_choice(google_client, c.home, c.bundled);
  c.runs = vekra_paths::default_folders(here).first;
  return c;
}

// Starts from the built-in addresses and replaces those the setting names; an unset or empty
// setting leaves them all as they are. The first bad entry throws, so a partly applied set never
// reaches the caller.
Endpoints endpoints_from(const std::optional<std::string>& setting) {
  Endpoints e;
  if (!setting || setting->empty()) return e;
  // Pointers to members let one loop fill whichever field a name stands for. An endpoint missing
  // from this table cannot be redirected, since its name is refused below.
  static const std::vector<std::pair<std::string_view, std::string Endpoints::*>> names = {
      {"revoke", &Endpoints::revoke}, {"gsc_sites", &Endpoints::gsc_sites}, {"ga4_admin", &Endpoints::ga4_admin},
      {"ahrefs", &Endpoints::ahrefs}, {"semrush", &Endpoints::semrush},     {"majestic", &Endpoints::majestic},
      {"moz", &Endpoints::moz},       {"anthropic", &Endpoints::anthropic}, {"openai", &Endpoints::openai},
      {"gemini", &Endpoints::gemini}, {"lumar", &Endpoints::lumar},         {"dataforseo", &Endpoints::dataforseo},
      {"crux", &Endpoints::crux},     {"entities", &Endpoints::entities},
  };
  const std::string var = "VEKRA_CONNECT_ENDPOINTS";
  Json doc = core::json::try_parse(*setting);
  // try_parse marks broken text as discarded instead of throwing, so broken JSON and a well-formed
  // "[1]" end in the same message.
  if (doc.is_discarded() || !doc.is_object())
    throw core::ExitRequest(var + " must be a JSON object of endpoint names and addresses");
  for (const auto& [name, value] : doc.items()) {
    std::string Endpoints::*slot = nullptr;
    for (const auto& [n, s] : names)
      if (n == name) slot = s;
    if (!slot) throw core::ExitRequest(var + " names no endpoint " + name);
    if (!value.is_string()) throw core::ExitRequest(var + ": the address of " + name + " must be a text");
    const std::string v = value.get<std::string>();
    core::url::require_secret_safe(var + ": " + name, v, "keys go");
    e.*slot = vekra_sources::rebase(e.*slot, v);
  }
  return e;
}

// ---- the answer --------------------------------------------------------------------

void out(Json answer) { throw Answer{std::move(answer)}; }

// Does not return: out throws the Answer, so callers need no return after it, and a catch block
// between here and the command must let Answer through.
void fail(const std::string& message) { out(Json{{"ok", false}, {"error", message}}); }

// ---- the shared operations ---------------------------------------------------------------

core::http::Response send(const Services& sv, core::http::Request req, double timeout) {
  // The limit applies to connecting and to reading separately, so one call can take longer than
  // timeout seconds in total.
  req.connect_timeout = timeout;
  req.read_timeout = timeout;
  // The optional hook runs last before sending, when the address, headers and time-outs are
  // already in place.
  if (sv.prepare) sv.prepare(req);
  auto r = core::http::request(req);
  // The body travels with the status so that callers can read the service's own explanation of a
  // refusal.
  if (r.status >= 400) throw StatusError(r.status, r.body);
  return r;
}

// Throws StatusError for a refusal, core::Error for a transport failure such as a time-out, and
// ParseError when a successful answer is no JSON, for instance an HTML page.
Json get(const Services& sv, const std::string& url, const Headers& headers, double timeout) {
  core::http::Request req;
  req.url = url;
  for (const auto& [k, v] : headers) req.headers.add(k, v);
  auto r = send(sv, std::move(req), timeout);
  return core::json::parse(r.body);
}

// The path is returned in every case, even when the content falls back to the empty form. JSON
// that parses is handed on whatever its shape, so a caller must check for an object before using
// "sites".
std::pair<std::string, Json> sites_file(const Services& sv) {
  const std::string path = (fs::path(sv.cfg.runs) / "_connections.json").string();
  Json empty = Json{{"sites", Json::object()}};
  auto bytes = core::fs::try_read(path);
  if (!bytes) return {path, empty};
  // The text is a view into bytes, which must outlive it. A byte-order mark is dropped first, so a
  // file saved with one still parses.
  std::string_view text = core::fs::strip_bom(*bytes);
  if (!core::text::is_utf8(text)) return {path, empty};
  Json doc = core::json::try_parse(text);
  if (doc.is_discarded()) return {path, empty};
  return {path, doc};
}

// A missing item, an empty one, bad base64 and bad JSON all give nothing, and the caller cannot
// tell them apart. The shape of the decoded JSON is not checked.
std::optional<Json> token_blob(const Services& sv) {
  auto raw = sv.secrets().get(std::string(vekra_sources::GOOGLE_ITEM));
  if (!raw || raw->empty()) return std::nullopt;
  auto bytes = core::base64::decode(*raw);
  if (!bytes) return std::nullopt;
  Json doc = core::json::try_parse(*bytes);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace vekra_connect
