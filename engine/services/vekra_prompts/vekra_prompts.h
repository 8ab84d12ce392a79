// The prompt run: a site's saved prompts answered page by page over a
// crawl's stored HTML pages, by the local model server or by an online model
// (Anthropic, OpenAI, Google Gemini) with the user's own key, one answer per
// page and prompt kept in the crawl folder's prompts.json.
//
//   models            the models each provider offers (local server, and the
//                     online providers whose key is stored)
//   ask               one composed prompt to one provider: the answer text
//   page_input        one stored page as title, description, H1s and input
//   run               the whole run: choice, keys, pages, workers, result
//   main              `vekra_prompts models` and `vekra_prompts run RUN ...`
//
// A key goes only into its provider's header (Gemini's into the query,
// percent-escaped); no error text, summary or output line carries a key or a
// request address. The local server is always reached without a proxy.
//
// Thread-safety: ask and page_input may run on many threads at once (each
// call has its own request and its own parsed tree); run owns its workers.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/errors.h"
#include "core/http.h"
#include "core/json.h"

namespace vekra_prompts {

using core::Json;

// ---- constants ----

inline constexpr std::string_view OLLAMA = "http://127.0.0.1:11434";
inline constexpr std::string_view ANTHROPIC = "https://api.anthropic.com";
inline constexpr std::string_view OPENAI = "https://api.openai.com";
inline constexpr std::string_view GEMINI = "https://generativelanguage.googleapis.com";
inline constexpr std::string_view ANTHROPIC_VERSION = "2023-06-01";

// Online provider -> secret item of its key, in listing order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> KEYS = {{
    {"anthropic", "vekra-reader-key"},
    {"openai", "vekra-openai-key"},
    {"gemini", "vekra-gemini-key"},
}};

// The provider's name for the user ("Ollama on this computer", "Google
// Gemini"); an unknown provider is named as it is written.
std::string display_name(std::string_view provider);

inline constexpr std::string_view SYSTEM =
    "You read one web page for an SEO audit. Follow the instruction about this page only. Answer in plain text, "
    "without a preamble, in at most 80 words unless the instruction asks for more. If the page does not hold what "
    "the instruction needs, say so in a few words.";

// OpenAI's listing leaves out every id this pattern finds.
inline constexpr std::string_view OPENAI_SKIP =
    "embed|whisper|tts|dall-e|image|audio|realtime|transcribe|moderation|search";

// Where the providers are asked: scheme, host and port, no trailing slash.
struct Endpoints {
  std::string ollama = std::string(OLLAMA);
  std::string anthropic = std::string(ANTHROPIC);
  std::string openai = std::string(OPENAI);
  std::string gemini = std::string(GEMINI);
};

// The endpoints from the environment's settings: VEKRA_ANTHROPIC_API,
// VEKRA_OPENAI_API, VEKRA_GEMINI_API (https://, or plain http:// to this
// computer's loopback addresses only, so a key never travels in the clear)
// and VEKRA_TEST_OLLAMA_BASE (tests only: a loopback http address for the
// local server). `env` gives a variable's value when it is set. Throws
// core::ExitRequest naming the variable for any other value.
Endpoints endpoints(const std::function<std::optional<std::string>(const std::string&)>& env);
// One base address checked as above; `loopback_only` for the test override.
std::string base_address(const std::string& variable, const std::string& value, bool loopback_only);

// ---- requests ----

// A final answer outside 200-299: its status and body (scrubbed of the key).
class HttpStatusError : public core::Error {
 public:
  HttpStatusError(int code, std::string body)
      : core::Error("HTTPError", "HTTP Error " + std::to_string(code)), code(code), body(std::move(body)) {}
  int code;
  std::string body;
};

// One JSON request: POST of `body` as JSON when given, else GET; the header
// Content-Type application/json, then `headers`. `timeout` bounds the
// connection and each wait for data. `hide` lists texts (keys) that no error
// message may carry; the request's address never appears in one either.
// Returns the parsed answer; throws HttpStatusError, or core::Error for any
// other failure (the HTTP client's kinds, "JSONDecodeError").
Json req(const std::string& url, const std::optional<Json>& body = std::nullopt,
         const core::http::Headers& headers = {}, double timeout = 120, bool direct = false,
         const std::vector<std::string>& hide = {});

// A request to Anthropic's Messages interface at `base`: a POST of `body`
// as JSON with the interface version, the key in the x-api-key header alone
// (a secret header, redirects never followed), 10 s to connect and
// `read_timeout` seconds for each wait for data.
core::http::Request anthropic_messages(const std::string& base, const std::string& key, const Json& body,
                                       double read_timeout);

// A secret item's value, or nothing (core::ExitRequest or other failures of
// the store pass through).
using Secret = std::function<std::optional<std::string>(const std::string&)>;

// The model list record: "ollama" first, then each online provider whose key
// is stored; each {"ok": true, "models": [...]} or {"ok": false, "error": ...}.
Json models(const Endpoints& ep, const Secret& secret);

// The answer of one provider to one composed prompt, trimmed; may be empty.
// Throws what req throws, and core::Error ("KeyError") when a required
// member of the answer is missing.
std::string ask(const Endpoints& ep, const std::string& provider, const std::string& model, const std::string& key,
                const std::string& text);

// ---- page input ----

struct PageInput {
  std::string title, description, headings, input;
  bool operator==(const PageInput&) const = default;
};

// The page's title, meta description and first two H1s (white space
// collapsed) and its input: "html" the source, "meta" nothing, any other kind
// the main text (main, else article, else body, without navigation, header,
// footer, script, style, noscript, form and aside). The input is cut to
// `limit` characters. Throws core::Error ("ParserError") for a body that
// holds no document (empty or only white space).
PageInput page_input(const std::string& body, const std::string& kind, long long limit);

// ---- the run ----

// The crawl's stored HTML pages, in body-store order: their addresses (known
// at once) and a walk that decodes one body at a time; fn returns false to
// stop the walk.
struct StoredPages {
  std::vector<std::string> urls;
  std::function<void(const std::function<bool(const std::string& url, const std::string& html)>& fn)> walk;
};

// What the run takes from the program above it and from the edge.
struct Services {
  std::function<std::string(const std::string& run)> host_of_run;
  std::function<StoredPages(const std::string& run)> stored_html;
  Secret secret;
  std::string data;  // the data folder, which holds the saved prompts file
  Endpoints endpoints;
};

struct RunOptions {
  std::string run;
  std::vector<std::string> names;
  long long limit = 100;
  std::string only;
};

inline constexpr const char* NO_PROMPT = "no saved prompt for this site: add one in AI prompts";
inline constexpr size_t ANSWER_CAP = 2000;
inline constexpr size_t DETAIL_CAP = 160;
inline constexpr int STOP_AFTER = 5;

// The run: progress lines "@AI\tDONE\tN", the crawl's prompts.json replaced
// whole, then the one-line summary. Throws core::ExitRequest with the
// message for the user on every failure (no prompt, no key, a bad pattern,
// the early stop), leaving the result file as it was.
void run(const Services& sv, const RunOptions& o);

// The module's command line, as the prompts job writes it.
struct Args {
  std::string cmd;  // "models" or "run"
  std::optional<std::string> run;
  std::string names;
  long long limit = 100;
  std::string only;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// `--names` as a list: comma-separated, empty parts dropped, not trimmed.
std::vector<std::string> name_list(const std::string& names);

// The module command. Exit status 0, 1 (a failure, its message on standard
// error) or 2 (a usage error).
int main(const std::vector<std::string>& args, const Services& sv);

}  // namespace vekra_prompts
