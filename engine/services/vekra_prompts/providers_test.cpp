// The model providers against the loopback model stand-in: listings, the
// answers' reading, what each request carries, and keys kept out of texts.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "vekra_prompts/vekra_prompts.h"
#include "vekra_reader/testdata/standin.h"

namespace {

using core::Json;
using vekra_reader_test::ModelStandIn;
namespace vp = vekra_prompts;

// Every provider at one stand-in.
vp::Endpoints at(const ModelStandIn& s) { return {s.base(), s.base(), s.base(), s.base()}; }

// The lambda holds its own copy of the map, so it stays valid after the argument is gone. A
// missing item gives nothing and an item stored as "" gives an empty text, so a test can try both.
vp::Secret keys(std::map<std::string, std::string> m) {
  return [m](const std::string& item) -> std::optional<std::string> {
    auto it = m.find(item);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
}

// A base address where nothing listens.
std::string closed_base() {
  std::string base;
  {
    ModelStandIn gone(Json::object());
    base = gone.base();
  }
  return base;
}

// The OpenAI key is there but empty, which must count as no key: no entry and no request for it.
TEST(Models, NoServerAndNoKeyGiveTheLocalServerAlone) {
  vp::Endpoints ep;
  ep.ollama = closed_base();
  const Json rec = vp::models(ep, keys({{"vekra-openai-key", ""}}));
  EXPECT_EQ(core::json::dumps(rec), R"({"ollama": {"ok": false, "error": "Ollama is not running on this computer"}})");
}

// Each listing mixes models that stay with ones that must go, and the expected text also fixes the
// order of providers and names.
TEST(Models, ListingFilters) {
  ModelStandIn local(Json::parse(R"({"/api/tags": {"body": {"models": [
      {"name": "zeta:1"}, {"name": "nomic-embed-text"}, {"name": "MyEmbed:2"}, {"name": "alpha:latest"}]}}})"));
  ModelStandIn anthropic(
      Json::parse(R"({"/v1/models": {"body": {"data": [{"id": "claude-b"}, {"id": "claude-a"}]}}})"));
  ModelStandIn openai(Json::parse(R"({"/v1/models": {"body": {"data": [
      {"id": "gpt-z"}, {"id": "text-embedding-3"}, {"id": "gpt-4o-search-preview"}, {"id": "gpt-image-1"},
      {"id": "gpt-a"}, {"id": "whisper-1"}]}}})"));
  ModelStandIn gemini(Json::parse(R"({"/v1beta/models": {"body": {"models": [
      {"name": "models/gemini-b", "supportedGenerationMethods": ["generateContent", "countTokens"]},
      {"name": "models/embedding-001", "supportedGenerationMethods": ["embedContent"]},
      {"name": "models/gemini-x"},
      {"name": "tuned/models/gemini-a", "supportedGenerationMethods": ["generateContent"]}]}}})"));
  const vp::Endpoints ep{local.base(), anthropic.base(), openai.base(), gemini.base()};
  const Json rec =
      vp::models(ep, keys({{"vekra-reader-key", "ak"}, {"vekra-openai-key", "ok"}, {"vekra-gemini-key", "g&k/y#1"}}));
  // Compared as text, so member order counts. Upper case sorts first in byte order, hence
  // "MyEmbed:2" before "alpha:latest"; "claude-b" stays ahead of "claude-a" because that list is
  // not sorted.
  EXPECT_EQ(core::json::dumps(rec), R"({"ollama": {"ok": true, "models": ["MyEmbed:2", "alpha:latest", "zeta:1"]}, )"
                                    R"("anthropic": {"ok": true, "models": ["claude-b", "claude-a"]}, )"
                                    R"("openai": {"ok": true, "models": ["gpt-a", "gpt-z"]}, )"
                                    R"("gemini": {"ok": true, "models": ["gemini-b", "tuned/models/gemini-a"]}})");
  // What was sent: no key to the local server, each key in its own place.
  auto tags = local.requests("/api/tags");
  // The size is asserted first, since the next lines read element 0.
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_FALSE(tags[0].headers.has("x-api-key"));
  EXPECT_FALSE(tags[0].headers.has("Authorization"));
  auto a = anthropic.requests("/v1/models");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].query, "limit=100");
  EXPECT_EQ(a[0].headers.get("x-api-key"), "ak");
  EXPECT_EQ(a[0].headers.get("anthropic-version"), "2023-06-01");
  EXPECT_EQ(openai.requests("/v1/models").at(0).headers.get("Authorization"), "Bearer ok");
  auto g = gemini.requests("/v1beta/models");
  ASSERT_EQ(g.size(), 1u);
  // The "&", "/" and "#" of the key arrive escaped, so the server sees two parameters and the
  // whole key.
  EXPECT_EQ(g[0].query, "pageSize=200&key=g%26k%2Fy%231");
}

TEST(Models, RefusalsAndFailuresOfOnlineListings) {
  // Two ways to fail: a status outside 200 to 299 reaches the handler for HttpStatusError, and a
  // reset connection the one for other exceptions.
  ModelStandIn refusing(Json::parse(R"({"/v1/models": {"status": 500, "body": "down"},
                                       "/v1beta/models": {"reset": true}})"));
  vp::Endpoints ep = at(refusing);
  ep.ollama = closed_base();
  const std::string gemini_key = "secret&key";
  const Json rec = vp::models(ep, keys({{"vekra-openai-key", "k"}, {"vekra-gemini-key", gemini_key}}));
  EXPECT_EQ(rec["openai"], Json::parse(R"j({"ok": false, "error": "OpenAI refused the key (500)"})j"));
  const std::string err = rec["gemini"]["error"];
  EXPECT_TRUE(err.starts_with("no answer from Google Gemini: ")) << err;
  // The limit of 80 holds for the cause alone; the words before it come on top.
  EXPECT_LE(core::text::length(err), std::string("no answer from Google Gemini: ").size() + 80);
  // "secret" starts both the raw and the escaped form of the key, so one search covers both.
  EXPECT_EQ(err.find("secret"), std::string::npos) << err;
}

// Rows with a want must return exactly that text; rows without one must throw.
TEST(Ask, AnswerReading) {
  struct Case {
    const char* name;
    const char* provider;
    const char* path;
    Json answer;
    std::optional<std::string> want;  // nothing: an error
  };
  // In the row with two think blocks the blank on either side of the second block stays, so "mid
  // end" has two blanks inside, while the outer ones are stripped.
  const Case cases[] = {
      {"a think block before the answer", "ollama", "/api/chat",
       Json::parse(R"({"message": {"content": "<think>\nreasoning\nmore\n</think>\n\nYes"}})"), "Yes"},
      {"two think blocks, the text between stays", "ollama", "/api/chat",
       Json::parse(R"({"message": {"content": "<think>a</think> mid <think>b\nc</think> end"}})"), "mid  end"},
      {"no message", "ollama", "/api/chat", Json::parse(R"({"done": true})"), std::nullopt},
      {"texts around another block", "anthropic", "/v1/messages",
       Json::parse(
           R"({"content": [{"type": "text", "text": "one "}, {"type": "tool_use"}, {"type": "text", "text": "two"}]})"),
       "one two"},
      {"no content", "anthropic", "/v1/messages", Json::object(), ""},
      {"null content", "openai", "/v1/chat/completions",
       Json::parse(R"({"choices": [{"message": {"content": null}}]})"), ""},
      {"a plain answer", "openai", "/v1/chat/completions",
       Json::parse(R"({"choices": [{"message": {"content": "  fine \n"}}]})"), "fine"},
      {"no choices", "openai", "/v1/chat/completions", Json::parse(R"({"id": "x"})"), std::nullopt},
      {"no candidates", "gemini", ":generateContent", Json::object(), ""},
      {"parts joined", "gemini", ":generateContent",
       Json::parse(R"({"candidates": [{"content": {"parts": [{"text": "a"}, {}, {"text": "b"}]}}]})"), "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelStandIn s(Json{{c.path, Json{{"body", c.answer}}}});
    if (c.want) {
      EXPECT_EQ(vp::ask(at(s), c.provider, "m", "key", "text"), *c.want);
    } else {
      EXPECT_THROW(vp::ask(at(s), c.provider, "m", "key", "text"), core::Error);
    }
  }
}

TEST(Ask, WhatEachRequestCarries) {
  ModelStandIn s(Json::parse(R"({"/api/chat": {"body": {"message": {"content": "a"}}},
      "/v1/messages": {"body": {"content": []}},
      "/v1/chat/completions": {"body": {"choices": [{"message": {}}]}},
      ":generateContent": {"body": {}}})"));
  const auto ep = at(s);
  // The key is given on purpose although Ollama takes none; the checks below look for it in the
  // headers and the body.
  vp::ask(ep, "ollama", "llama3.1:8b", "never-sent", "the page");
  vp::ask(ep, "anthropic", "claude-x", "ak", "the page");
  vp::ask(ep, "openai", "gpt-x", "ok", "the page");
  vp::ask(ep, "gemini", "gemini-x", "a&b/c#d", "the page");

  const auto chat = s.requests("/api/chat").at(0);
  EXPECT_FALSE(chat.headers.has("x-api-key"));
  EXPECT_FALSE(chat.headers.has("Authorization"));
  EXPECT_EQ(chat.body.find("never-sent"), std::string::npos);
  const Json body = Json::parse(chat.body);
  EXPECT_EQ(body["think"], false);
  EXPECT_EQ(body["stream"], false);
  // Compared as a whole object, so an option added in ask fails here until it is listed.
  EXPECT_EQ(body["options"], Json::parse(R"({"temperature": 0.2, "num_ctx": 8192})"));
  EXPECT_EQ(body["messages"][0]["content"], std::string(vp::SYSTEM));
  EXPECT_EQ(body["messages"][1], Json::parse(R"({"role": "user", "content": "the page"})"));

  const auto msg = s.requests("/v1/messages").at(0);
  EXPECT_EQ(msg.headers.get("x-api-key"), "ak");
  EXPECT_EQ(Json::parse(msg.body)["max_tokens"], 600);

  const auto oa = s.requests("/v1/chat/completions").at(0);
  EXPECT_EQ(oa.headers.get("Authorization"), "Bearer ok");
  EXPECT_FALSE(Json::parse(oa.body).contains("temperature"));

  const auto all = s.requests();
  // The model is part of the path, so this request is found by its ending. The list is kept in a
  // variable because the iterator points into it.
  const auto gem =
      std::find_if(all.begin(), all.end(), [](const auto& r) { return r.path.ends_with(":generateContent"); });
  ASSERT_NE(gem, all.end());
  EXPECT_EQ(gem->path, "/v1beta/models/gemini-x:generateContent");
  EXPECT_EQ(gem->query, "key=a%26b%2Fc%23d");
}

TEST(Ask, FailuresNeverCarryTheKeyOrTheAddress) {
  // The characters "&", "/" and "#" make the raw and the escaped key differ, so hiding one form
  // would not hide the other.
  const std::string key = "k&y/z#9";
  // The two answers are used in turn: the first call gets a 403 whose body quotes the key, the
  // second a reset connection.
  ModelStandIn s(Json::parse(R"({":generateContent": [{"status": 403, "body": "bad key k&y/z#9"}, {"reset": true}]})"));
  try {
    vp::ask(at(s), "gemini", "gemini-x", key, "t");
    ADD_FAILURE() << "no error";
  } catch (const vp::HttpStatusError& e) {
    EXPECT_EQ(e.code, 403);
    EXPECT_EQ(e.body.find(key), std::string::npos) << e.body;
  }
  try {
    vp::ask(at(s), "gemini", "gemini-x", key, "t");
    ADD_FAILURE() << "no error";
  } catch (const core::Error& e) {
    const std::string what = e.what();
    // The address holds the key only in its escaped form, so a piece of that form is searched for
    // besides the raw key.
    EXPECT_EQ(what.find("k%26y"), std::string::npos) << what;
    EXPECT_EQ(what.find(key), std::string::npos) << what;
    // Part of the request's path; finding it would mean that the address had got into the message.
    EXPECT_EQ(what.find("generateContent"), std::string::npos) << what;
  }
}

TEST(Endpoints, SettingsTakeSafeAddressesOnly) {
  // Makes a lookup like the one endpoints is given by its callers, with a copy of the map inside.
  auto env = [](std::map<std::string, std::string> m) {
    return [m](const std::string& n) -> std::optional<std::string> {
      auto it = m.find(n);
      if (it == m.end()) return std::nullopt;
      return it->second;
    };
  };
  const auto ep = vp::endpoints(env({{"VEKRA_OPENAI_API", "https://proxy.example/"},
                                     {"VEKRA_ANTHROPIC_API", "http://127.0.0.1:9"},
                                     {"VEKRA_GEMINI_API", ""},
                                     {"VEKRA_TEST_OLLAMA_BASE", "http://127.0.0.1:8080"}}));
  // The trailing slash is gone, so a path can be appended without doubling it.
  EXPECT_EQ(ep.openai, "https://proxy.example");
  EXPECT_EQ(ep.anthropic, "http://127.0.0.1:9");
  // Set but empty, so the default stays.
  EXPECT_EQ(ep.gemini, vp::GEMINI);
  EXPECT_EQ(ep.ollama, "http://127.0.0.1:8080");
  // Each value breaks a rule of its own: plain http to another host, https where only loopback
  // http is taken, plain http to a host that is not loopback, and a path with a query.
  for (auto [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"VEKRA_OPENAI_API", "http://api.example"},
                                                        {"VEKRA_TEST_OLLAMA_BASE", "https://127.0.0.1:1"},
                                                        {"VEKRA_TEST_OLLAMA_BASE", "http://10.0.0.1:11434"},
                                                        {"VEKRA_GEMINI_API", "https://x.example/v1?key=1"}}) {
    SCOPED_TRACE(name + "=" + value);
    EXPECT_THROW(vp::endpoints(env({{name, value}})), core::ExitRequest);
  }
}

}  // namespace
