// The question box: both roads, the check and the command line.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/fs.h"
#include "core/http.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_ask/vekra_ask.h"
#include "vekra_prompts/vekra_prompts.h"

namespace vekra_ask {

namespace {

// A scalar as the menu writes it: text as it is, numbers in decimal.
std::string plain(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) return core::json::float_repr(v.get<double>());
  // Whole numbers come out as digits, and null or flags as their JSON words.
  return core::json::dumps(v);
}

// Tells two faults apart: a value that is no object is a TypeFailure, a missing key an Unreadable
// failure. A null member is returned as it is. The result refers into o, so o must outlive it.
const Json& member_or_fail(const Json& o, const char* key) {
  if (!o.is_object()) throw TypeFailure(std::string("the answer is not an object where ") + key + " was expected");
  auto it = o.find(key);
  if (it == o.end()) throw Failure(Failure::Unreadable, std::string("no ") + key + " in the answer");
  return *it;
}

// One exchange with the local server (no proxy), its failures as kinds.
core::http::Response exchange(const core::http::Request& r) {
  try {
    return core::http::request(r);
  } catch (const core::Error& e) {
    // The kind decides the failure: both timeouts become Timeout, a protocol error stays its own
    // kind and anything else counts as Network.
    const std::string& k = e.kind();
    const std::string what = e.what();
    // A Timeout's message is made to contain the words "timed out", whatever the HTTP layer wrote.
    if (k == core::http::kind::kReadTimeout || k == core::http::kind::kConnectTimeout)
      throw Failure(Failure::Timeout, what.find("timed out") == std::string::npos ? "timed out: " + what : what);
    if (k == core::http::kind::kProtocolError) throw Failure(Failure::Protocol, what);
    throw Failure(Failure::Network, what);
  }
}

Json decoded(const core::http::Response& resp) {
  // A status outside 200 to 299 is a Network failure, the same kind as a lost connection. The body
  // is made valid UTF-8 before it is cut to 200 for the message.
  if (resp.status < 200 || resp.status > 299)
    throw Failure(Failure::Network, "HTTP Error " + std::to_string(resp.status) + ": " +
                                        core::text::cut(core::text::valid_utf8(resp.body), 200));
  // try_parse reports bad JSON through a discarded value instead of an exception, so it has to be
  // tested before use.
  Json v = core::json::try_parse(resp.body);
  if (v.is_discarded()) throw Failure(Failure::Unreadable, "the answer is not JSON");
  return v;
}

std::string first_line(const std::string& s) {
  const auto nl = s.find_first_of("\r\n");
  return nl == std::string::npos ? s : s.substr(0, nl);
}

long long ms_since(double t0) { return static_cast<long long>(std::nearbyint((core::time::now() - t0) * 1000)); }

// Covers the straight and the curly quotes, single and double.
bool quote_or_space(char32_t c) {
  return core::text::is_space(c) || c == U'"' || c == U'\'' || c == U'\u201C' || c == U'\u201D' || c == U'\u2018' ||
         c == U'\u2019';
}

}  // namespace

Setup setup(const std::function<std::optional<std::string>(const std::string&)>& env) {
  Setup s;
  // A variable set to empty text counts as unset, so the defaults of Setup stay in place.
  auto given = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
  };
  if (auto v = given("VEKRA_TEST_OLLAMA_BASE"))
    s.ollama = vekra_prompts::base_address("VEKRA_TEST_OLLAMA_BASE", *v, true);
  if (auto v = given("VEKRA_ANTHROPIC_API"))
    s.anthropic = vekra_prompts::base_address("VEKRA_ANTHROPIC_API", *v, false);
  s.ask_model = given("VEKRA_ASK_MODEL");
  return s;
}

// Sizes the model's context window from the text: a third of its length plus 400. Up to CTX the
// answer is CTX; above it, the next power of two, but no more than CTX_MAX. A text of length 30000
// needs 10400, so where that exceeds CTX the window is 16384, or CTX_MAX if that is smaller.
long long ctx_for(std::string_view text) {
  const long long need = static_cast<long long>(core::text::length(text) / 3) + 400;
  if (need <= CTX) return CTX;
  long long p = 1;
  while (p < need) p <<= 1;
  return std::min(p, CTX_MAX);
}

// Writes the system text: the rules, one "id | text" line for each item, and a closing line for
// none, the same word that schema() allows and check() falls back to. A null menu leaves just the
// none line; any other value that is not a list throws.
std::string menu_text(const Json& items) {
  std::vector<std::string> lines;
  if (items.is_array())
    for (const Json& it : items)
      lines.push_back(plain(member_or_fail(it, "id")) + " | " + plain(member_or_fail(it, "text")));
  else if (!items.is_null()) throw TypeFailure("the menu is not a list of items");
  return std::string(RULES) + core::text::join(lines, "\n") + "\nnone | nothing in the window answers this question";
}

Json schema(const Json& ids) {
  Json e = ids.is_array() ? ids : Json::array();
  // Without this entry the model would be forced to pick an item even when nothing fits. With an
  // empty list, none is the single choice.
  e.push_back("none");
  Json s = Json::object();
  s["type"] = "object";
  s["properties"] = Json{{"pick", Json{{"type", "string"}, {"enum", e}}}, {"part", Json{{"type", "string"}}}};
  s["required"] = Json::array({"pick", "part"});
  // Both keys are required and no others are allowed, so a conforming answer has exactly the two
  // fields that check() reads.
  s["additionalProperties"] = false;
  return s;
}

Json post(const Setup& s, const std::string& url, const Json& body, double timeout) {
  core::http::Request r;
  r.method = "POST";
  r.url = url;
  r.direct = true;
  // A timeout of 0 means the wait time of the setup. The limit applies to connecting and to
  // reading separately, so a call can take longer than one of them.
  r.connect_timeout = r.read_timeout = timeout != 0 ? timeout : s.wait;
  r.headers.add("Content-Type", "application/json");
  r.body = core::json::dumps(body);
  return decoded(exchange(r));
}

// Picks the model to use, or returns none and adds a reason code to why, which may be null. ask()
// turns the code into its error message.
std::optional<std::string> local_model(const Setup& s, std::vector<std::string>* why) {
  auto fail = [&](const char* reason) -> std::optional<std::string> {
    if (why) why->push_back(reason);
    return std::nullopt;
  };
  std::vector<std::string> installed;
  try {
    core::http::Request r;
    r.url = s.ollama + "/api/tags";
    r.direct = true;
    // Listing the models needs no model to run, so it gets 3 seconds instead of the long wait of a
    // question.
    r.connect_timeout = r.read_timeout = 3;
    const Json doc = decoded(exchange(r));
    for (const Json& m : member_or_fail(doc, "models")) {
      const Json& name = member_or_fail(m, "name");
      if (!name.is_string()) throw TypeFailure("a model's name is not text");
      installed.push_back(name.get<std::string>());
    }
  } catch (const Failure& f) {
    // A protocol failure goes on to the caller. The other Failure kinds, an HTTP error status or
    // an unreadable list among them, are reported as no server.
    if (f.what_kind == Failure::Protocol) throw;
    return fail("no-ollama");
  }
  std::vector<std::string> wanted;
  // A model named in the setup replaces the built-in list; if it is not installed, nothing else is
  // tried.
  if (s.ask_model && !s.ask_model->empty()) wanted = {*s.ask_model};
  else wanted.assign(LOCAL.begin(), LOCAL.end());
  // The order of wanted sets the preference, not the server's. Names must match exactly, including
  // the tag after the colon.
  for (const auto& w : wanted)
    if (std::find(installed.begin(), installed.end(), w) != installed.end()) return w;
  return fail("no-model");
}

// Sends the menu as the system message and the question as the user message, with the schema as
// the required output format. Returns the model's object with "sure" added, or nothing on a warm
// call, which just makes the server load the model and read the menu.
std::optional<Json> ask_local(const Setup& s, const std::string& model, const std::string& question, const Json& items,
                              bool warm) {
  const std::string system = menu_text(items);
  Json ids = Json::array();
  // menu_text has already thrown for an item without an id, so this unchecked lookup finds one.
  // Keep that call first.
  for (const Json& it : items) ids.push_back(it["id"]);
  Json body = Json::object();
  body["model"] = model;
  body["stream"] = false;
  body["keep_alive"] = std::string(KEEP);
  body["format"] = schema(ids);
  // Temperature 0 makes the model take its likeliest choice. A warm call generates one token,
  // since its text is thrown away; an answer gets up to 120.
  body["options"] = Json{{"temperature", 0}, {"num_ctx", ctx_for(system + question)}, {"num_predict", warm ? 1 : 120}};
  body["logprobs"] = !warm;
  body["messages"] =
      Json::array({Json{{"role", "system"}, {"content", system}}, Json{{"role", "user"}, {"content", question}}});
  if (model.rfind("qwen", 0) == 0) body["think"] = false;
  const Json reply = post(s, s.ollama + "/api/chat", body);
  // Leaves before the message is read, but a failed request has already thrown from post().
  if (warm) return std::nullopt;
  const Json& message = member_or_fail(reply, "message");
  if (!message.is_object()) throw TypeFailure("the answer's message is not an object");
  const Json& content = member_or_fail(message, "content");
  if (!content.is_string()) throw TypeFailure("the answer's content is not text");
  Json answer;
  try {
    // The content is JSON written as text inside the JSON reply, so it takes a second parse. An
    // answer cut off at the token limit is incomplete JSON and fails here.
    answer = core::json::parse(content.get<std::string>());
  } catch (const core::json::ParseError& e) {
    throw Failure(Failure::Unreadable, e.what());
  }
  if (!answer.is_object()) throw TypeFailure("the answer is JSON but not an object");
  // A reply without log probabilities is accepted: the list stays empty and "sure" becomes null.
  Json lp = Json::array();
  if (reply.is_object())
    if (auto it = reply.find("logprobs"); it != reply.end() && !it->is_null()) {
      if (!it->is_array()) throw TypeFailure("the answer's logprobs are not a list");
      lp = *it;
    }
  const auto sure = sure_of(lp);
  answer["sure"] = sure ? Json(*sure) : Json(nullptr);
  return answer;
}

// Works out how probable the picked id was. It joins the tokens, finds the value of "pick" in the
// text, adds the log probabilities of the tokens that make up that value and takes the
// exponential. If the id a1 comes as the tokens a (-0.1) and 1 (-0.2), the result is exp(-0.3),
// rounded to 0.741. Returns nothing when the text has no pick.
std::optional<double> sure_of(const Json& lp) {
  static const core::regex::Regex pick_re{R"re("pick":\s*"([^"]*)")re"};
  std::string joined;
  std::vector<std::pair<size_t, size_t>> spans;
  std::vector<double> logs;
  for (const Json& e : lp) {
    const Json& token = member_or_fail(e, "token");
    const Json& logprob = member_or_fail(e, "logprob");
    if (!token.is_string()) throw TypeFailure("a token is not text");
    if (!logprob.is_number()) throw TypeFailure("a logprob is not a number");
    // Each token is remembered as a half-open range in the joined text, in step with its entry in
    // logs.
    const size_t from = joined.size();
    joined += token.get<std::string>();
    spans.emplace_back(from, joined.size());
    logs.push_back(logprob.get<double>());
  }
  const auto m = core::regex::search_or_none(pick_re, joined);
  if (!m) return std::nullopt;
  // Byte offsets order the spans exactly as character offsets would.
  const auto vs = static_cast<size_t>(m->start(1)), ve = static_cast<size_t>(m->end(1));
  double sum = 0;
  // Counts a token that overlaps the value even partly. One that merely ends where the value
  // begins, such as the opening quote, is left out.
  for (size_t i = 0; i < spans.size(); ++i)
    if (spans[i].first < ve && spans[i].second > vs) sum += logs[i];
  return core::text::round_to(std::exp(sum), 3);
}

// The same question put to Anthropic's API with the user's key. It returns the model's parsed
// answer without "sure", and throws on failure for ask() to turn into an error record.
Json ask_key(const Setup& s, const std::string& key, const std::string& question, const Json& items) {
  Json ids = Json::array();
  // The null for an item without an id never gets sent: menu_text throws for that item a few lines
  // below.
  for (const Json& it : items) ids.push_back(it.is_object() && it.contains("id") ? it["id"] : Json());
  Json body = Json::object();
  body["model"] = std::string(KEY_MODEL);
  body["max_tokens"] = 16000;
  body["system"] = menu_text(items);
  body["messages"] = Json::array({Json{{"role", "user"}, {"content", question}}});
  body["output_config"] = Json{{"effort", "low"}, {"format", Json{{"type", "json_schema"}, {"schema", schema(ids)}}}};
  const core::http::Request r = vekra_prompts::anthropic_messages(s.anthropic, key, body, WAIT);
  core::http::Response resp;
  try {
    resp = core::http::request(r);
  } catch (const core::Error& e) {
    // Puts the kind in front of the message, because ask() reports only the message text.
    throw core::Error(e.kind(), std::string(e.kind()) + ": " + e.what());
  }
  if (resp.status < 200 || resp.status > 299)
    throw core::Error("HTTPError", "Anthropic answered " + std::to_string(resp.status) + ": " +
                                       core::text::cut(core::text::valid_utf8(resp.body), 300));
  const Json reply = core::json::try_parse(resp.body);
  if (reply.is_object())
    if (auto content = reply.find("content"); content != reply.end() && content->is_array())
      for (const Json& block : *content)
        if (block.is_object() && block.value("type", Json()) == "text") {
          const Json text = block.value("text", Json());
          // The first text block decides. If its text is not a string, the search ends and the
          // error below is thrown; blocks of other types before it are skipped.
          if (!text.is_string()) break;
          return core::json::parse(text.get<std::string>());
        }
  throw core::Error("KeyError", "the answer has no text block");
}

// Accepts the model's words only if they occur in the question, ignoring letter case, and returns
// them in the model's spelling. For the question "Where are Blue Widgets listed?" the words "blue
// widgets?" lose their question mark and pass; "red widgets" gives empty text.
std::string copied(const Json& words, const std::string& question) {
  // Decoded to whole characters because a curly quote takes several bytes in UTF-8 and must be
  // trimmed as one.
  const std::u32string w = core::text::decode(words.is_string() ? words.get<std::string>() : "");
  size_t from = 0, to = w.size();
  while (from < to && quote_or_space(w[from])) ++from;
  // The end also loses sentence marks, which the start keeps. The test against from stops the loop
  // when nothing but quotes and marks was written.
  while (to > from && (quote_or_space(w[to - 1]) || w[to - 1] == U'?' || w[to - 1] == U'.' || w[to - 1] == U'!' ||
                       w[to - 1] == U','))
    --to;
  std::string out;
  for (size_t i = from; i < to; ++i) core::text::append_utf8(out, w[i]);
  if (out.empty() || core::text::lower(question).find(core::text::lower(out)) == std::string::npos) return "";
  return out;
}

// Turns a model's raw answer into the record shown, for both roads. A pick that is not on the menu
// becomes "none", words that are not in the question become empty, and each such replacement is
// named in "refused".
Json check(const Json& raw, const std::string& question, const Json& items) {
  // An answer that is no object is treated as an empty one, so it ends as a refused pick rather
  // than an exception.
  const Json r = raw.is_object() ? raw : Json::object();
  const Json pick = r.value("pick", Json());
  const Json raw_part = r.value("part", Json());
  const std::string part = copied(raw_part, question);
  bool listed = false;
  if (items.is_array())
    for (const Json& it : items)
      if (it.is_object() && it.contains("id") && it["id"] == pick) listed = true;
  Json out = Json::object();
  out["pick"] = listed ? pick : Json("none");
  out["part"] = part;
  out["sure"] = r.value("sure", Json());
  out["refused"] = Json::array();
  // A model that chose "none" itself is not refused, as both sides are equal. A missing pick is
  // null and is refused.
  if (pick != out["pick"]) out["refused"].push_back("an item not on the list");
  const std::string written = raw_part.is_string() ? raw_part.get<std::string>() : "";
  // Leaving the part blank is allowed; only words that were written and then rejected are
  // reported.
  if (!core::text::strip(written).empty() && part.empty()) out["refused"].push_back("words not in the question");
  return out;
}

// Takes one of two roads: a non-empty key sends the question to Anthropic, otherwise a model on
// this computer is asked. There is no fallback from one to the other. Expected failures come back
// as a record with "error" and "code", and a real answer goes through check() with the raw answer
// kept beside it.
Json ask(const Setup& s, const std::string& question, const Json& items, const std::optional<std::string>& key,
         bool warm) {
  const double t0 = core::time::now();
  Json rec = Json::object();
  if (key && !key->empty()) {
    // There is nothing to load on this road, so a warm call returns without sending anything.
    if (warm) return Json{{"warm", true}, {"where", "Anthropic, with your own key"}, {"ms", 0}};
    Json raw;
    try {
      raw = ask_key(s, *key, question, items);
    } catch (const std::exception& e) {
      std::string why = e.what();
      // The message could quote the key, so it is masked before the text is shortened. The other
      // way round, a cut through the middle of the key would leave a piece that this search cannot
      // find.
      for (size_t at = why.find(*key); at != std::string::npos; at = why.find(*key))
        why.replace(at, key->size(), "(key)");
      return Json{
          {"error", "your own key: " + core::text::cut(first_line(why), 160)}, {"code", "key"}, {"ms", ms_since(t0)}};
    }
    rec = check(raw, question, items);
    rec["raw"] = raw;
    rec["model"] = std::string(KEY_MODEL);
    rec["where"] = core::url::hostname(s.anthropic) + ", with your own key";
    rec["ms"] = ms_since(t0);
    return rec;
  }
  std::vector<std::string> why;
  const auto model = local_model(s, &why);
  if (!model) {
    // The reason code separates a server that did not answer from one that lacks the wanted
    // models; each needs a different step from the user.
    const bool down = why.size() == 1 && why[0] == "no-ollama";
    return Json{
        {"error", down ? "Ollama is not running on this computer: start it, or give your own key"
                       : "Ollama has none of the models Vekra uses: ollama pull llama3.1:8b, or give your own key"},
        {"code", why.empty() ? std::string("no-ollama") : why[0]},
        {"where", "nowhere, nothing was sent"}};
  }
  const std::string where = s.ollama + " (this computer)";
  std::optional<Json> raw;
  try {
    raw = ask_local(s, *model, question, items, warm);
  } catch (const Failure& f) {
    const std::string d = f.what();
    // A Network failure whose text says "timed out" is also treated as a timeout.
    const bool timeout = f.what_kind == Failure::Timeout ||
                         (f.what_kind == Failure::Network && d.find("timed out") != std::string::npos);
    // The code stays "stopped" for a lost connection and for an unreadable answer; only the
    // message differs.
    std::string error, code = "stopped";
    if (timeout) {
      error = "the AI model on this computer gave no answer in " + core::text::format_g(s.wait, 12) + " s";
      code = "timeout";
    } else if (f.what_kind == Failure::Network) {
      error = "Ollama stopped answering on this computer: " + core::text::cut(d, 120);
    } else {
      error = "Ollama's answer could not be read: " + core::text::cut(d, 120);
    }
    return Json{{"error", error}, {"code", code}, {"model", *model}, {"ms", ms_since(t0)}};
  }
  // A warm call leaves raw empty, so this return has to come before raw is read below.
  if (warm) return Json{{"warm", true}, {"model", *model}, {"where", where}, {"ms", ms_since(t0)}};
  rec = check(*raw, question, items);
  rec["raw"] = *raw;
  rec["model"] = *model;
  rec["where"] = where;
  rec["ms"] = ms_since(t0);
  return rec;
}

// The key from the environment wins over the stored one, and an empty key counts as none, which
// sends ask() down the local road.
std::optional<std::string> key_of(const std::optional<std::string>& env_key, const std::optional<std::string>& stored) {
  if (env_key && !env_key->empty()) return env_key;
  if (stored && !stored->empty()) return stored;
  return std::nullopt;
}

// The value is taken as a file if it names one, otherwise as the JSON itself. The error code
// argument keeps the file test from throwing when the text is no usable path.
Json menu_of(const std::string& value) {
  std::error_code ec;
  if (!value.empty() && std::filesystem::is_regular_file(value, ec))
    return core::json::parse(core::fs::read_text(value));
  return core::json::parse(value);
}

namespace {

const core::args::Table& table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_ask";
    t.args = {a::opt_pos("question", ""),
              a::required(a::text("--menu", nullptr, "the window's list as a JSON file or text")),
              a::flag("--warm", "load the model and the list, answer nothing")};
    // Help receives the function rather than the table, because the table is still being built at
    // this point.
    t.rules.help = core::args::print_help(&table);
    return t;
  }();
  return t;
}

}  // namespace

int main(const std::vector<std::string>& args, const Setup& s, const std::optional<std::string>& key) {
  const Json v = core::args::parse(table(), args);
  // The question may be left out, as a warm call does not need one; it is then empty text.
  const std::string question = v["question"].is_string() ? v["question"].get<std::string>() : "";
  const Json menu = menu_of(v["menu"].get<std::string>());
  // A failure that ask() reports is printed as part of the record, and the exit code is still 0.
  // Callers have to look for "error" in the output.
  core::out::answer(ask(s, question, menu, key, v["warm"].get<bool>()));
  return 0;
}

}  // namespace vekra_ask
