// The AI reader: answers one question about a page excerpt with a JSON
// object that follows the caller's schema, from a local model server on this
// computer, from Anthropic's Messages interface with the user's own key, or
// from recorded answers in a folder; turns texts into embedding vectors (word
// counts on recorded answers); and says in words which reader is in use or
// why there is none.
//
// It never fails towards its callers: what it cannot answer comes back as
// nothing, and the words for the user sit in the reader's fields (`stalled`,
// `key_problem`) and its status texts. The one error that reaches a caller is
// a recorded-answer file that exists but cannot be read.
//
// Set-up is explicit: `setup()` turns the module's environment (read by the
// program's edge, `SetupEnv::from_process`) into a `Setup` that holds the
// time budget, the memory limit, the model sizes the server listed, the
// stop record and the two base addresses. Every `Reader` works against one
// `Setup`, which must outlive it.
//
// The user's key goes only into the `x-api-key` header of the requests to
// Anthropic: never into a command line, an address, an error text or a log.
//
// Thread-safety: a Reader and its Setup are used by one thread at a time.
// The only other party is a stop listener (a signal handler), which writes
// `Stop::asked`; both flags are lock-free atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/errors.h"
#include "core/http.h"
#include "core/json.h"

namespace vekra_reader {

using core::Json;

// ---- module constants ----

inline constexpr std::string_view OLLAMA = "http://127.0.0.1:11434";
inline constexpr std::string_view ANTHROPIC = "https://api.anthropic.com";
inline constexpr int CALL_LIMIT = 120;        // seconds, longest wait of one local request
inline constexpr double BUDGET_DEFAULT = 1200;  // seconds per reader
inline constexpr std::array<std::string_view, 8> LOCAL = {
    "qwen3.5:9b",  "qwen3:32b-q8_0", "qwen3:14b", "gemma3:27b", "llama3.1:8b-instruct-q4_0",
    "llama3.1:8b", "mistral:7b-instruct-v0.3-q4_0", "mistral:instruct"};
inline constexpr std::array<std::string_view, 3> EMBED = {"nomic-embed-text:v1.5", "nomic-embed-text",
                                                          "mxbai-embed-large"};
inline constexpr std::string_view KEEP = "5m";
inline constexpr std::string_view KEY_MODEL = "claude-sonnet-5-5";
inline constexpr std::string_view KEY_ITEM = "vekra-reader-key";
inline constexpr double RAM_FALLBACK = 16'000'000'000.0;
// The reader's stalled mark after a stop.
inline constexpr std::string_view BY_THE_USER = "by the user";

// The stop record shared with the check runner's stop listener: `asked` is
// set (once, never reset) when the user stops the run; `in_call` is true
// while a local request is in flight, so the listener knows one is there to
// end. The request itself ends through the HTTP client's cancel hook, which
// reads `asked`.
struct Stop {
  std::atomic<bool> asked{false};
  std::atomic<bool> in_call{false};
};
static_assert(std::atomic<bool>::is_always_lock_free);

// Raised into a local request that a stop ended (a transport may throw it).
struct Stopped : core::Error {
  Stopped() : core::Error("Stopped", "stopped by the user") {}
};

// One HTTP exchange; core::http::request in the product.
using Transport = std::function<core::http::Response(const core::http::Request&)>;

// ---- physical memory ----

// The extended memory-status record of the Windows call (dwLength must hold
// the record's size before the call).
struct MEMORYSTATUSEX {
  std::uint32_t dwLength = 0;
  std::uint32_t dwMemoryLoad = 0;
  std::uint64_t ullTotalPhys = 0;
  std::uint64_t ullAvailPhys = 0;
  std::uint64_t ullTotalPageFile = 0;
  std::uint64_t ullAvailPageFile = 0;
  std::uint64_t ullTotalVirtual = 0;
  std::uint64_t ullAvailVirtual = 0;
  std::uint64_t ullAvailExtendedVirtual = 0;
};

// The system calls the memory probe rests on. `posix` gives (page size,
// physical pages), or nothing when the facility is missing or fails;
// `global_memory_status` is the Windows call (unset where there is none).
struct RamProbes {
  std::function<std::optional<std::pair<long long, long long>>()> posix;
  std::function<bool(MEMORYSTATUSEX&)> global_memory_status;
  // sysconf here; no Windows call.
  static RamProbes system();
};

// Bytes of physical memory; RAM_FALLBACK when they cannot be measured.
double _ram(const RamProbes& probes);

// ---- set-up ----

// The module's environment, read once by the program's edge.
struct SetupEnv {
  std::optional<std::string> budget;  // VEKRA_READER_BUDGET
  std::optional<std::string> max_gb;  // VEKRA_READER_MAX_GB
  // VEKRA_TEST_READER_BASE: tests only, a loopback address that stands for
  // both the local model server and Anthropic's interface.
  std::optional<std::string> test_base;
  static SetupEnv from_process();
};

struct Setup {
  double BUDGET = BUDGET_DEFAULT;  // seconds each Reader may spend in local requests
  double MAX_BYTES = 0;            // largest local reading model that may be chosen
  std::map<std::string, std::int64_t> SIZES;  // model name -> bytes, as the server listed
  Stop* STOP = nullptr;            // never null once set up
  std::string OLLAMA = std::string(vekra_reader::OLLAMA);
  std::string ANTHROPIC = std::string(vekra_reader::ANTHROPIC);
  std::string THIS = "this computer";  // names this machine in the status texts
  Transport transport;                 // core::http::request
  std::function<double()> clock;       // wall clock, seconds (core::time::now)
  // The secret store's read (vekra_secrets::secret_get); may throw, which
  // counts as no key.
  std::function<std::optional<std::string>(const std::string&)> secret;
};

// The module set-up: BUDGET and MAX_BYTES from `env` (the memory probed only
// when no limit is given), the stop record, the product's transport, clock
// and secret store. Throws core::ExitRequest with a sentence naming the
// variable when the budget or the memory limit is not a finite number, or
// when the test override is not a loopback address.
Setup setup(const SetupEnv& env, Stop& stop, const RamProbes& ram = RamProbes::system());

// The models the local server lists, in its order, recording each one's size
// in SIZES; nothing when the server does not answer in 3 seconds or answers
// with anything but a listing of named models (SIZES then stays as it was).
std::optional<std::vector<std::string>> _ollama_models(Setup& s);

// The user's key from the secret store; nothing on any failure.
std::optional<std::string> _key(const Setup& s);

// ---- the reader ----

// What a Reader reads of the environment at its construction.
struct ReaderEnv {
  std::optional<std::string> reader;        // VEKRA_READER
  std::optional<std::string> reader_model;  // VEKRA_READER_MODEL
  std::optional<std::string> embed_model;   // VEKRA_EMBED_MODEL
  static ReaderEnv from_process();
};

// A vector of the local embedding model, or (on recorded answers) a bag of
// words: word -> count in the order of first occurrence.
using Vector = std::vector<double>;
using Bag = std::vector<std::pair<std::string, std::int64_t>>;
using Embedding = std::variant<Vector, Bag>;

class Reader {
 public:
  // Chooses the reader once; never fails for a missing server, key or
  // model. Asks the local server for its models at most once.
  Reader(Setup& setup, const ReaderEnv& env);

  std::optional<std::string> mode;  // "local", "key", "recorded" or nothing
  std::optional<std::string> model;
  std::optional<std::string> embed_model;
  std::optional<std::string> recorded;
  std::optional<std::string> key;
  bool wants_key = false;
  std::optional<std::vector<std::string>> have;
  std::optional<std::string> key_problem;
  std::vector<std::string> too_big;
  bool off = false;
  std::optional<std::string> stalled;
  double spent = 0.0;

  // The one gateway to the local server: POST of `body` to OLLAMA + path
  // under the budget and the per-request limit; the parsed answer or nothing.
  std::optional<Json> _local(const std::string& path, const Json& body);

  // Status texts.
  std::optional<std::string> describe() const;
  std::string why_not() const;
  std::string why_no_embed() const;
  bool can_embed() const;

  // The answer to one question (named by key_of), or nothing. Throws core::Error (kind
  // "RecordedAnswerError") when a recorded answer's file exists but cannot
  // be read, is not UTF-8 or is not JSON.
  std::optional<Json> ask(const std::string& question, const std::string& system, const std::string& prompt,
                          const Json& schema);
  std::optional<Json> _ask_local(const std::string& system, const std::string& prompt, const Json& schema);
  std::optional<Json> _ask_key(const std::string& system, const std::string& prompt, const Json& schema);

  // One vector (or bag) per text in batches of 32; an empty list for no
  // texts; nothing when embeddings cannot be had.
  std::optional<std::vector<Embedding>> embed(const std::vector<std::string>& texts);

  const Setup& setup() const { return *setup_; }

 private:
  Setup* setup_;
};

// ---- module functions ----

// `data` itself when it has the members `schema` requires and its typed
// properties have their types; nothing otherwise.
std::optional<Json> _follows(const Json& data, const Json& schema);

// The recorded answer's file name of a question key.
std::string recorded_name(std::string_view key);

Bag _bag(std::string_view text);
double cosine(const Vector& a, const Vector& b);
double cosine(const Bag& a, const Bag& b);
// Both of one kind; a bag paired with a vector gives 0.0.
double cosine(const Embedding& a, const Embedding& b);

// The first part, a hyphen and the first 12 hexadecimal digits of the SHA-1
// of the parts joined by "|".
std::string key_of(std::initializer_list<std::string_view> parts);
std::string key_of(const std::vector<std::string>& parts);

}  // namespace vekra_reader
