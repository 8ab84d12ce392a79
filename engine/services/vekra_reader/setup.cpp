// The reader's set-up and its choice: memory, installed models, the key.
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "core/env.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_reader/vekra_reader.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_reader {

namespace {

// A finite number, or an ExitRequest that names the variable.
double number_of(const char* name, const std::string& text, const char* what) {
  // NaN and infinity are refused here because fits() compares model sizes with the limit, and a
  // comparison with NaN is always false.
  auto v = core::text::parse_number(text, /*python_specials=*/true);
  if (!v || !std::isfinite(*v))
    throw core::ExitRequest(std::string(name) + " is " + core::text::literal(text) + ", which is not a finite number: set it to " +
                            what + ", or unset it.");
  return *v;
}

// "http://127.0.0.1:PORT" (or localhost, [::1]) without a path; anything
// else is refused, so that the override can never send a request away.
std::string loopback_base(const std::string& text) {
  auto parts = core::url::split(text);
  const std::string host = parts ? core::url::hostname(*parts) : "";
  // The host and scheme alone are not enough: callers append paths such as /api/tags to this base,
  // and a query or fragment in it would swallow them. The test on parts comes first, so the later
  // tests never read a failed split.
  const bool ok = parts && parts->scheme == "http" && !parts->has_userinfo && !parts->query && !parts->fragment &&
                  (parts->path.empty() || parts->path == "/") &&
                  (host == "127.0.0.1" || host == "localhost" || host == "::1") &&
                  core::text::is_digits(parts->port);
  if (!ok)
    throw core::ExitRequest("VEKRA_TEST_READER_BASE is " + core::text::literal(text) +
                            ": it is for tests only and takes a loopback address such as http://127.0.0.1:8080; unset it.");
  return core::text::rstrip(text, "/");
}

// A listing entry's size: a number, else 0.
std::int64_t size_of(const Json& entry) {
  auto it = entry.find("size");
  if (it == entry.end() || !it->is_number()) return 0;
  if (it->is_number_float()) {
    double d = it->get<double>();
    // Converting a double outside the int64 range is undefined, so the bound stays just under 2^63
    // (about 9.22e18); NaN, infinity and larger values give 0.
    return std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<std::int64_t>(d) : 0;
  }
  // An unsigned value above INT64_MAX could come out negative after the conversion and would then
  // pass as a very small model.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  return it->get<std::int64_t>();
}

}  // namespace

// global_memory_status stays unset, so when sysconf gives nothing _ram() goes straight to
// RAM_FALLBACK.
RamProbes RamProbes::system() {
  RamProbes p;
  p.posix = []() -> std::optional<std::pair<long long, long long>> {
    long page = ::sysconf(_SC_PAGESIZE);
    long pages = ::sysconf(_SC_PHYS_PAGES);
    // sysconf reports an error or an unknown value as -1; such a value must not reach the product
    // in _ram().
    if (page <= 0 || pages <= 0) return std::nullopt;
    return std::pair<long long, long long>{page, pages};
  };
  return p;
}

double _ram(const RamProbes& probes) {
  // The first probe that answers wins. Both factors become doubles before the product, so it
  // cannot overflow an integer: 4096 * 4194304 gives 17179869184 bytes.
  if (probes.posix)
    if (auto r = probes.posix()) return static_cast<double>(r->first) * static_cast<double>(r->second);
  if (!probes.global_memory_status) return RAM_FALLBACK;
  MEMORYSTATUSEX st;
  st.dwLength = sizeof(MEMORYSTATUSEX);
  try {
    if (!probes.global_memory_status(st)) return RAM_FALLBACK;
  } catch (const std::exception&) {
    return RAM_FALLBACK;
  }
  return static_cast<double>(st.ullTotalPhys);
}

SetupEnv SetupEnv::from_process() {
  return {core::env::get("VEKRA_READER_BUDGET"), core::env::get("VEKRA_READER_MAX_GB"), core::env::get("VEKRA_TEST_READER_BASE")};
}

ReaderEnv ReaderEnv::from_process() {
  return {core::env::get("VEKRA_READER"), core::env::get("VEKRA_READER_MODEL"), core::env::get("VEKRA_EMBED_MODEL")};
}

Setup setup(const SetupEnv& env, Stop& stop, const RamProbes& ram) {
  Setup s;
  // Only the address is kept, so the Stop must outlive this Setup and its copies.
  s.STOP = &stop;
  if (env.budget) s.BUDGET = number_of("VEKRA_READER_BUDGET", *env.budget, "the AI reader's seconds for one crawl (1200 by default)");
  double gb = 0;
  if (env.max_gb && !env.max_gb->empty())
    gb = number_of("VEKRA_READER_MAX_GB", *env.max_gb, "the largest local model in gigabytes (such as 12.5)");
  const double limit = gb * 1'000'000'000.0;
  // A limit of 0 counts as not given, whether the variable is unset, empty or "0". "12.5" gives
  // 12,500,000,000 bytes; without a limit, a machine whose memory cannot be measured gets
  // 16,000,000,000 / 5 = 3,200,000,000.
  s.MAX_BYTES = limit != 0 ? limit : _ram(ram) / 5;
  // Both bases change together, so a test run with the override reaches neither the usual model
  // server nor Anthropic.
  if (env.test_base && !env.test_base->empty()) s.OLLAMA = s.ANTHROPIC = loopback_base(*env.test_base);
  s.THIS = std::string(vekra_paths::THIS);
  s.transport = [](const core::http::Request& r) { return core::http::request(r); };
  s.clock = [] { return core::time::now(); };
  s.secret = [](const std::string& item) { return vekra_secrets::secret_get(item); };
  return s;
}

std::optional<std::vector<std::string>> _ollama_models(Setup& s) {
  core::http::Request req;
  req.url = s.OLLAMA + "/api/tags";
  req.direct = true;
  req.connect_timeout = req.read_timeout = req.total_timeout = 3;
  Json doc;
  try {
    auto resp = s.transport(req);
    if (resp.status >= 400) return std::nullopt;
    doc = core::json::try_parse(resp.body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Anything but a list of named entries is no listing.
  if (!doc.is_object()) return std::nullopt;
  auto models = doc.find("models");
  if (models == doc.end() || !models->is_array()) return std::nullopt;
  // The whole listing is checked before anything is stored, so one bad entry cannot leave SIZES
  // half updated. The second loop relies on this check too: indexing a const object with a missing
  // member is undefined.
  for (const Json& m : *models) {
    if (!m.is_object()) return std::nullopt;
    auto name = m.find("name");
    if (name == m.end() || !name->is_string()) return std::nullopt;
  }
  std::vector<std::string> names;
  for (const Json& m : *models) {
    names.push_back(m["name"].get<std::string>());
    // Sizes are added or overwritten, never removed. If a name is listed twice, the later size
    // holds, while the returned list keeps both.
    s.SIZES[names.back()] = size_of(m);
  }
  return names;
}

// An empty key is returned as it is; the Reader's constructor treats it like a missing one.
std::optional<std::string> _key(const Setup& s) {
  if (!s.secret) return std::nullopt;
  try {
    return s.secret(std::string(KEY_ITEM));
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

// The first installed form of the names: the name, then the name + ":latest".
template <class Names>
std::optional<std::string> pick(const Names& names, const std::vector<std::string>& have) {
  auto installed = [&](const std::string& n) { return std::find(have.begin(), have.end(), n) != have.end(); };
  // The order of the wanted names decides, not the server's. If "mxbai-embed-large:latest" and
  // "nomic-embed-text:latest" are installed, EMBED yields the second, because its name stands
  // earlier there.
  for (std::string_view name : names) {
    for (std::string form : {std::string(name), std::string(name) + ":latest"})
      if (installed(form)) return form;
  }
  return std::nullopt;
}

// A model without a recorded size counts as 0 bytes and so fits every limit that is not negative.
bool fits(const Setup& s, const std::string& name) {
  auto it = s.SIZES.find(name);
  const double size = it == s.SIZES.end() ? 0.0 : static_cast<double>(it->second);
  return size <= s.MAX_BYTES;
}

// The client facility of key mode: our own, over the HTTP client, so it is
// always there; the check stays for a build that could lack it.
constexpr bool KEY_CLIENT = true;

}  // namespace

// The early returns for "none", "off" and recorded answers come before the secret store or the
// server is touched. Otherwise the key is tried first when asked for, and the local models serve
// as fallback; the listing is fetched in key mode too, because embeddings come from the local
// server.
Reader::Reader(Setup& setup, const ReaderEnv& env) : setup_(&setup) {
  const std::string choice = env.reader.value_or("");
  if (choice == "none") return;
  if (choice == "off") {
    off = true;
    return;
  }
  if (choice.rfind("recorded:", 0) == 0) {
    mode = "recorded";
    // 9 is the length of "recorded:", so "recorded:answers" leaves "answers" as the folder.
    recorded = choice.substr(9);
    model = "recorded answers";
    embed_model = "word counts";
    return;
  }
  wants_key = choice == "key";
  if (wants_key) {
    key = _key(setup);
    if (!KEY_CLIENT) key_problem = "the anthropic client package is not installed";
    if (!key || key->empty()) key_problem = "the keychain item " + std::string(KEY_ITEM) + " is empty";
    // If the key cannot be used, mode stays empty and key_problem is set, so the local choice
    // below still runs and the status texts can say why.
    if (key && !key->empty() && !key_problem) {
      mode = "key";
      model = std::string(KEY_MODEL);
    }
  }
  have = _ollama_models(setup);
  // Without a listing a key reader keeps its mode but has no embed_model, even when
  // VEKRA_EMBED_MODEL names one.
  if (!have) return;
  if (env.embed_model && !env.embed_model->empty()) embed_model = *env.embed_model;
  else embed_model = pick(EMBED, *have);
  if (mode) return;
  std::vector<std::string> ours;
  // Walking LOCAL rather than the listing puts the installed models in order of preference, which
  // the choice below depends on.
  for (std::string_view name : LOCAL)
    for (std::string form : {std::string(name), std::string(name) + ":latest"})
      if (std::find(have->begin(), have->end(), form) != have->end()) ours.push_back(form);
  // Oversized models are collected even if a smaller one is chosen later; why_not() lists them
  // with their sizes.
  for (const auto& n : ours)
    if (!fits(setup, n)) too_big.push_back(n);
  std::optional<std::string> chosen;
  // A model named in the environment is taken without checking that it is installed or within the
  // limit. Otherwise the first fitting one wins: with a 10 GB limit, a 12 GB qwen3.5:9b is passed
  // over for a 9 GB qwen3:14b.
  if (env.reader_model && !env.reader_model->empty()) chosen = *env.reader_model;
  else
    for (const auto& n : ours)
      if (fits(setup, n)) {
        chosen = n;
        break;
      }
  if (chosen) {
    mode = "local";
    model = chosen;
  }
}

}  // namespace vekra_reader
