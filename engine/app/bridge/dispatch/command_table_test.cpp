/*
 * Checks the command table and the parser against each other. The first three tests walk the table
 * itself, so a new word is covered as soon as it is declared, and fails until it has a route and
 * its help. The others pin exact records, defaults and refusals for chosen command lines. The
 * helpers at the top turn a line of text into arguments; cases that need a line break or an odd
 * argument pass a list to parse directly.
 */
#include "app/bridge/dispatch/command_table.h"
#include "app/bridge/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include "core/errors.h"

using bridge::dispatch::parse;
using bridge::dispatch::table;
using core::Json;

namespace {

// Cuts at spaces alone and drops empty pieces, with no quoting. An empty argument, or one with a
// space in it, cannot be written this way, and an empty line gives no arguments at all.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> v;
  std::string cur;
  for (char c : line) {
    if (c == ' ') {
      if (!cur.empty()) v.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) v.push_back(cur);
  return v;
}

Json p(const std::string& line) { return parse(split(line)); }

// Counts a usage error alone as a refusal; another exception leaves the function and fails the
// test that called it.
bool refused(const std::string& line) {
  try {
    parse(split(line));
  } catch (const core::UsageError&) {
    return true;
  }
  return false;
}

}  // namespace

// Every word is declared once, has its route and its place in the help
// list, and every option of it a line in the word's usage.
TEST(CommandTable, EveryWordHasOneDeclarationARouteAndHelpLines) {
  std::set<std::string> names;
  // The added line end lets the last word of the list match the " name\n" form below.
  const std::string help = bridge::dispatch::words_help() + "\n";
  for (const auto& w : table()) {
    EXPECT_TRUE(names.insert(w.name).second) << w.name;
    const auto* r = bridge::dispatch::find_route(w.name);
    // Stops the test here, because the next line reads through the pointer.
    ASSERT_NE(r, nullptr) << w.name;
    EXPECT_EQ(r->word, w.name);
    // The name must stand between a space and a space or line end, otherwise "site" would be found
    // inside "sites" and "link" inside "links".
    EXPECT_TRUE(help.find(" " + w.name + " ") != std::string::npos || help.find(" " + w.name + "\n") != std::string::npos)
        << w.name;
    const std::string usage = bridge::dispatch::word_usage(w);
    for (const auto& a : w.args) {
      if (a.positional()) continue;
      EXPECT_NE(usage.find("\n  " + a.name), std::string::npos) << w.name << " " << a.name;
    }
  }
  // No route without its word.
  EXPECT_EQ(bridge::dispatch::routes().size(), table().size());
}

// Every option of every word is parsed into its own member, with the value
// given (or, for a flag, the value that giving it means).
TEST(CommandTable, EveryOptionOfAWordIsParsed) {
  for (const auto& w : table()) {
    // The shortest line the word accepts, to which one option at a time is added. The filler is
    // "ab" because import checks its tool name: a single letter would be refused.
    std::vector<std::string> base{w.name};
    for (const auto& a : w.args) {
      if (!a.required) continue;
      if (!a.positional()) base.push_back(a.name);
      base.push_back(a.choices.empty() ? "ab" : a.choices[0]);
    }
    for (const auto& a : w.args) {
      if (a.positional()) continue;
      std::vector<std::string> argv = base;
      Json want;
      argv.push_back(a.name);
      switch (a.kind) {
        // The name was already added above, so it is taken off and put back for an optional flag.
        // The expected value follows the sense of the flag: false for --no-grade, true for an
        // ordinary one.
        case bridge::dispatch::ValueKind::Flag:
          argv.pop_back();
          if (!a.required) argv.push_back(a.name);
          want = !a.negated;
          break;
        case bridge::dispatch::ValueKind::Integer:
          argv.push_back("7");
          want = 7;
          break;
        case bridge::dispatch::ValueKind::Decimal:
          argv.push_back("2.5");
          want = 2.5;
          break;
        case bridge::dispatch::ValueKind::Repeat:
          argv.push_back(a.choices.empty() ? "ab" : a.choices[0]);
          want = Json::array({a.choices.empty() ? "ab" : a.choices[0]});
          break;
        case bridge::dispatch::ValueKind::Text:
          // The last choice is used where the base line holds the first. For backlinks the line
          // has --provider twice, ahrefs and then semrush, so this also shows that the later value
          // wins.
          argv.push_back(a.choices.empty() ? "ab" : a.choices.back());
          want = a.choices.empty() ? "ab" : a.choices.back();
          break;
      }
      Json rec;
      ASSERT_NO_THROW(rec = parse(argv)) << w.name << " " << a.name;
      EXPECT_EQ(rec[a.member], want) << w.name << " " << a.name;
    }
  }
}

// Every word: a minimal valid command line parses, an undeclared option is
// refused, and the record holds cmd plus exactly the declared members.
TEST(CommandTable, EveryWordParsesAndRefuses) {
  for (const auto& w : table()) {
    std::vector<std::string> argv{w.name};
    for (const auto& a : w.args) {
      if (!a.required) continue;
      std::string v = a.choices.empty() ? "ab" : a.choices[0];
      if (!a.positional()) argv.push_back(a.name);
      argv.push_back(v);
    }
    Json rec;
    ASSERT_NO_THROW(rec = parse(argv)) << w.name;
    // Options that were not given still have a member, so the size is the number of declared
    // arguments plus one for cmd.
    EXPECT_EQ(rec.size(), w.args.size() + 1) << w.name;
    EXPECT_EQ(rec.begin().key(), "cmd");
    // Added to a line that has just parsed, so the unknown option is the only reason left for a
    // refusal.
    argv.push_back("--no-such-option");
    EXPECT_THROW(parse(argv), core::UsageError) << w.name;
  }
}

// Compares the printed JSON as text, which also fixes what a comparison of values could miss: the
// order of the members and 0.0 against 0. The lines cover null against the empty text, both
// spellings of an option's value, and a repeated --limit, where 7 replaces 5.
TEST(CommandTable, RecordsAndDefaults) {
  struct Case {
    const char* line;
    const char* want;
  };
  const Case cases[] = {
      {"files get", R"({"cmd": "files", "action": "get", "arg": ""})"},
      {"export", R"({"cmd": "export", "run": null, "dest": null, "list": false, "to": ""})"},
      {"share",
       R"({"cmd": "share", "out": "", "name": "", "to": "", "crawl": [], "host": [], "portfolio": "", "kind": "", "no_bodies": false, "no_data": false})"},
      {"refetch r --url a --url b",
       R"({"cmd": "refetch", "run": "r", "which": "failed", "urls": null, "url": ["a", "b"], "rps": null})"},
      {"import ab f",
       R"({"cmd": "import", "tool": "ab", "file": "f", "map": null, "tool_name": "", "inlinks": null, "export_date": null, "site": null, "grade": true, "sync_jira": false})"},
      {"recheck r", R"({"cmd": "recheck", "run": "r", "sources": false, "dataforseo": 0.0})"},
      {"drives whatever", R"({"cmd": "drives", "action": "whatever", "arg": ""})"},
      {"resume r --agent Nobody", R"({"cmd": "resume", "run": "r", "rps": null, "agent": "Nobody", "changes": null})"},
      {"backlinks r --provider=moz --limit 5 --limit 7",
       R"({"cmd": "backlinks", "run": "r", "provider": "moz", "limit": 7})"},
      {"prefs restore b-1", R"({"cmd": "prefs", "action": "restore", "arg": "b-1"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::json::dumps(p(c.line)), c.want) << c.line;
  EXPECT_FALSE(p("import ab f --no-grade")["grade"].get<bool>());
}

TEST(CommandTable, CrawlDefaultsAndValues) {
  Json c = p("crawl https://a.test/");
  EXPECT_EQ(c["rps"], 3.0);
  EXPECT_EQ(c["max"], 0);
  EXPECT_EQ(c["render"], "off");
  EXPECT_EQ(c["agent"], "vekrabot");
  EXPECT_EQ(c["ua"], "");
  EXPECT_EQ(c["order"], "pages");
  EXPECT_EQ(c["skip"], "");
  EXPECT_EQ(c["skip_groups"], "");
  // Repeatable options give an empty array when left out, not null, so code can loop over them
  // without a check.
  for (const char* k : {"include", "exclude", "rewrite", "sitemap"}) EXPECT_EQ(c[k], Json::array()) << k;
  for (const char* k : {"sections", "seeds", "only_list", "log", "skip_link_positions"}) EXPECT_TRUE(c[k].is_null()) << k;
  for (const char* k : {"external", "chrome", "own_site", "ignore_robots", "sync_jira", "ai_review"})
    EXPECT_EQ(c[k], false) << k;
  // A speed of 0 must arrive as 0.0 and not fall back to the default of 3.0.
  Json d = p("crawl x --include a --include b --dataforseo 2.5 --agent custom --ua X --rps 0");
  EXPECT_EQ(d["include"], Json::array({"a", "b"}));
  EXPECT_EQ(d["dataforseo"], 2.5);
  EXPECT_EQ(d["ua"], "X");
  EXPECT_EQ(d["rps"], 0.0);
  EXPECT_EQ(d["url"], "x");
}

TEST(CommandTable, UsageErrors) {
  // Each line breaks the one rule named beside it and is otherwise in order, so a failure points
  // at that rule.
  const char* bad[] = {
      "",                                // no word
      "nosuchword",                      // unknown word
      "crawl",                           // url missing
      "gsheet make",                     // its arg is required
      "refetch r --which 3xx",           // outside the choices
      "send linear r",                   // tracker choice
      "backlinks r",                     // --provider required
      "ask",                             // --menu required
      "crawl x --agent Googlebot",       // agent keys are lower case
      "crawl x --order breadth",         // choices
      "crawl x --max 1.5",               // not an integer
      "crawl x --rps fast",              // not a decimal
      "crawl x --external=yes",          // a flag takes no value
      "crawl x --rp 3",                  // no prefix matching
      "site a b",                        // left-over argument
      "sites --rps",                     // undeclared option
  };
  for (const char* b : bad) EXPECT_TRUE(refused(b)) << "'" << b << "'";
  // A user-agent text with a line break would reach the request header.
  EXPECT_THROW(parse({"crawl", "x", "--ua", "a\r\nX-Evil: 1"}), core::UsageError);
}

// A hyphen does not by itself make an option. A positional that is still open takes "-odd", an
// option that needs a value takes the next argument even if it is "--weird", and after "--" even
// "--host" is a plain value.
TEST(CommandTable, ValuesThatBeginWithAHyphen) {
  EXPECT_EQ(parse({"site", "-odd"})["host"], "-odd");
  EXPECT_EQ(parse({"crawl", "x", "--ua", "--weird"})["ua"], "--weird");
  EXPECT_EQ(parse({"site", "--", "--host"})["host"], "--host");
  EXPECT_TRUE(refused("crawl x -odd"));  // no positional left to take it
}

TEST(CommandTable, ToolNameCheck) {
  EXPECT_EQ(p("import ab f")["tool"], "ab");
  // One name for each way to fail: capitals, a single letter, 21 letters, and a hyphen.
  for (const char* name : {"AB", "a", "abcdefghijklmnopqrstu", "a-b"}) {
    try {
      parse({"import", name, "f"});
      // Reached only when parse accepted the name, which would otherwise pass unnoticed.
      ADD_FAILURE() << name;
    } catch (const core::ExitRequest& e) {
      EXPECT_EQ(*e.message, std::string("not a tool name: ") + name);
      EXPECT_EQ(e.code, 1);
    }
  }
}
