/*
 * Runs command lines through tables of core::args and compares whole results: the JSON object that
 * parse() builds, the argv that to_argv() writes from such an object, and the exact usage, help
 * and refusal texts. A test that needs another rule changes a copy of its table, so the two
 * results differ by that rule alone. Refusals are read through refusal(), while help is read from
 * captured stdout together with the core::ExitRequest that ends the parse.
 */
#include "core/args.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"

namespace {

using core::Json;
namespace a = core::args;

// The order of the arguments matters to the tests: the expected JSON and usage texts follow it,
// and the round-trip test reaches "--rps" as args[2]. one_of() and meta() each wrap an argument
// already built.
a::Table sample_table() {
  a::Table t;
  t.prog = "vekra_sample";
  t.width = 78;
  t.args = {a::pos("run"),
            a::integer("--sample", 20, "pages per group"),
            a::decimal("--rps", 3.0),
            a::flag("--html", "the HTML alone"),
            a::repeat("--url"),
            a::one_of(a::text("--order", "pages"), {"pages", "depth"}),
            a::meta(a::text("--watch"), "FILE")};
  return t;
}

// The whole text of the UsageError that parse() throws, or "" when the argv is accepted, so a case
// that should be refused but parses fails its comparison. Another kind of exception is not caught
// here.
std::string refusal(const a::Table& t, const std::vector<std::string>& argv) {
  try {
    a::parse(t, argv);
  } catch (const core::UsageError& e) {
    return e.what();
  }
  return "";
}

TEST(Args, ParsesIntoEveryMemberInTableOrder) {
  const a::Table t = sample_table();
  // With only the positional given, the rest shows the defaults: a decimal stays 3.0 rather than
  // 3, a repeated option is an empty list, and "--watch", which has no default, is null.
  EXPECT_EQ(core::json::dumps(a::parse(t, {"R"})),
            R"({"run": "R", "sample": 20, "rps": 3.0, "html": false, "url": [], "order": "pages", "watch": null})");
  // A second "--rps" replaces the first (1, then 0.5), while each "--url" adds to its list. Both
  // "--name value" and "--name=value" are read, on either side of the positional.
  EXPECT_EQ(core::json::dumps(a::parse(t, {"--url", "a", "--sample=5", "R", "--html", "--url=b", "--order", "depth",
                                           "--rps", "1", "--rps", "0.5"})),
            R"({"run": "R", "sample": 5, "rps": 0.5, "html": true, "url": ["a", "b"], "order": "depth", "watch": null})");
  EXPECT_EQ(a::parse(t, {"--", "-R"})["run"], "-R");
}

TEST(Args, RefusesWhatDoesNotParse) {
  const a::Table t = sample_table();
  // The first line is 75 columns wide; "[--order {pages,depth}]" would bring it to 99, over the
  // table's 78, so it wraps to the column after the program name.
  const std::string head = "usage: vekra_sample [-h] [--sample SAMPLE] [--rps RPS] [--html] [--url URL]\n"
                           "                    [--order {pages,depth}] [--watch FILE]\n"
                           "                    run\nvekra_sample: error: ";
  struct Case {
    std::vector<std::string> argv;
    const char* problem;
  } cases[] = {
      {{}, "the following arguments are required: run"},
      {{"R", "S"}, "unrecognized arguments: S"},
      {{"R", "--other"}, "unrecognized arguments: --other"},
      {{"-R"}, "unrecognized arguments: -R"},
      {{"R", "--sample", "five"}, "argument --sample: invalid int value: 'five'"},
      {{"R", "--sample", "99999999999999999999"}, "argument --sample: int out of range: '99999999999999999999'"},
      {{"R", "--rps", "fast"}, "argument --rps: invalid float value: 'fast'"},
      {{"R", "--rps"}, "argument --rps: expected one argument"},
      {{"R", "--html=yes"}, "argument --html: ignored explicit argument 'yes'"},
      {{"R", "--order", "wide"}, "argument --order: invalid choice: 'wide' (choose from 'pages', 'depth')"},
      {{"R", "--samp", "5"}, "unrecognized arguments: --samp"},  // no prefixes
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(t, c.argv), head + c.problem) << c.problem;

  // By default "inf" is a valid decimal. With non_finite off, "nan" is refused with the same words
  // as text that is no number.
  a::Table strict = t;
  strict.rules.non_finite = false;
  EXPECT_EQ(a::parse(t, {"R", "--rps", "inf"})["rps"], std::numeric_limits<double>::infinity());
  EXPECT_NE(refusal(strict, {"R", "--rps", "nan"}).find("argument --rps: invalid float value: 'nan'"),
            std::string::npos);
  // The same argv {"-R"} is refused by the unchanged table in the cases above, so the rule alone
  // makes the difference.
  a::Table dashed = t;
  dashed.rules.dash_values = true;  // a waiting positional takes "-R"
  EXPECT_EQ(a::parse(dashed, {"-R"})["run"], "-R");
}

TEST(Args, WritesACommandLineThatReadsBackTheSame) {
  const a::Table t = sample_table();
  // Values that are easily lost in writing: a "--url" value that starts with dashes, a positional
  // "-R", and an empty "--watch", which must not come back as the null of an absent one.
  const std::vector<Json> values = {
      a::parse(t, {"R"}),
      a::parse(t, {"R", "--sample", "7", "--rps", "40", "--html", "--url", "a b", "--url", "--x", "--order", "depth",
                   "--watch", "w.json"}),
      a::parse(t, {"--sample", "3", "--", "-R"}),  // a positional that reads as an option
      a::parse(t, {"R", "--rps", "0.1", "--watch", ""}),
  };
  // The written argv need not equal the one first parsed; only the values it reads back to must be
  // the same.
  for (const auto& v : values) EXPECT_EQ(a::parse(t, a::to_argv(t, v)), v) << core::json::dumps(v);
  // Defaults are left out unless the table says always; positionals come first.
  EXPECT_EQ(a::to_argv(t, a::parse(t, {"R"})), (std::vector<std::string>{"R"}));
  a::Table kept = t;
  // args[2] is "--rps". The object below has no "rps" member, yet always() has its default written
  // out as "3.0"; "sample" is written because 5 differs from its default of 20.
  kept.args[2] = a::always(kept.args[2]);
  EXPECT_EQ(a::to_argv(kept, Json{{"run", "R"}, {"sample", 5}}),
            (std::vector<std::string>{"R", "--sample", "5", "--rps", "3.0"}));
}

TEST(Args, UsageAndHelpComeFromTheTable) {
  a::Table t;
  t.prog = "vekra_short";
  t.help_option = false;
  t.args = {a::pos("run"), a::integer("--sample", 20), a::opt_pos("dest", nullptr)};
  EXPECT_EQ(a::usage(t), "usage: vekra_short [--sample SAMPLE] run [dest]");

  // A wider table wraps later; the positional arguments keep lines of their own.
  a::Table wide;
  // At width 108 the first line takes 100 columns, and "[--timeout TIMEOUT]" would make it 120.
  // Placeholders are the option names in upper case with "-" turned into "_".
  wide.prog = "vekra_lighthouse";
  wide.width = 108;
  wide.args = {a::integer("--per-family", 1), a::integer("--max", 20), a::text("--urls"), a::text("--reports"),
               a::decimal("--timeout", 90), a::text("--crux-key"), a::text("--crux-responses"), a::pos("run")};
  EXPECT_EQ(a::usage(wide),
            "usage: vekra_lighthouse [-h] [--per-family PER_FAMILY] [--max MAX] [--urls URLS] [--reports REPORTS]\n"
            "                        [--timeout TIMEOUT] [--crux-key CRUX_KEY] [--crux-responses CRUX_RESPONSES]\n"
            "                        run");

  a::Table h;
  h.prog = "vekra_help";
  h.args = {a::text("--spec", nullptr, "the settings as a JSON object"), a::text("--indexnow-key"),
            a::flag("--html", "the HTML document"), a::pos("run")};
  // args[3] is the positional "run". Help texts start at column 24, and "--indexnow-key" is too
  // long for that column but has no text to push down.
  h.args[3].help = "the crawl folder";
  EXPECT_EQ(a::help(h),
            "usage: vekra_help [-h] [--spec SPEC] [--indexnow-key INDEXNOW_KEY] [--html] run\n"
            "\n"
            "positional arguments:\n"
            "  run                   the crawl folder\n"
            "\n"
            "options:\n"
            "  -h, --help            show this help message and exit\n"
            "  --spec SPEC           the settings as a JSON object\n"
            "  --indexnow-key INDEXNOW_KEY\n"
            "  --html                the HTML document");
}

// The usual help rule prints the table's help on stdout and stops with exit 0;
// "-h" and "--help" reach it wherever they stand.
const a::Table& helped_table() {
  // Built once, on the first call. The initializer passes on the function's address and must not
  // call helped_table() itself, since entering a static's initializer again while it runs is
  // undefined behaviour.
  static const a::Table t = [] {
    a::Table t = sample_table();
    t.rules.help = a::print_help(&helped_table);
    return t;
  }();
  return t;
}

TEST(Args, TheUsualHelpRulePrintsTheHelpAndExitsZero) {
  // The first argv lacks the required "run", so help must win over the missing-argument refusal;
  // in the second, "-h" stands between other arguments.
  for (const std::vector<std::string>& argv : {std::vector<std::string>{"--help"}, {"run1", "-h", "--sample", "3"}}) {
    SCOPED_TRACE(argv[0]);
    testing::internal::CaptureStdout();
    // Stays -1 if parse() returns without throwing, which the check for 0 then reports.
    int code = -1;
    try {
      a::parse(helped_table(), argv);
    } catch (const core::ExitRequest& e) {
      code = e.code;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), a::help(helped_table()) + "\n");
    EXPECT_EQ(code, 0);
  }
}

TEST(Args, ManyValuesForOnePositional) {
  a::Table t;
  t.prog = "vekra_many";
  // A repeated name without dashes is a positional that gathers several values, and required()
  // refuses an empty list. Values on both sides of an option land in one list.
  t.args = {a::text("--out", ""), a::required(a::repeat("runs"))};
  EXPECT_EQ(a::usage(t), "usage: vekra_many [-h] [--out OUT] runs [runs ...]");
  EXPECT_EQ(a::parse(t, {"a", "--out", "o", "b"})["runs"], Json::array({"a", "b"}));
  EXPECT_EQ(refusal(t, {"--out", "o"}), "usage: vekra_many [-h] [--out OUT] runs [runs ...]\nvekra_many: error: "
                                        "the following arguments are required: runs");
  // The last list holds "-b", which has to be written so that it reads back as a run and not as an
  // option.
  for (const Json& runs : {Json::array({"a"}), Json::array({"a", "b c", "d"}), Json::array({"a", "-b"})}) {
    const Json v = {{"out", ""}, {"runs", runs}};
    EXPECT_EQ(a::parse(t, a::to_argv(t, v)), v) << runs;
  }
}

TEST(Args, ATableWordsItsOwnRefusals) {
  a::Table t = sample_table();
  std::vector<a::Problem::What> seen;
  // Puts the problem's fields between bars, so each expected text also shows which of them are
  // filled: "--rps" without a value has a name only, a bad value has a name and a value.
  t.rules.words = [&seen](const a::Problem& p) {
    seen.push_back(p.what);
    return "[" + p.name + "|" + p.given + "|" + p.value + "|" + core::text::join(p.missing, ",") + "] " + p.text;
  };
  // Throws the worded problem alone, without the usage lines in front, so the cases can compare
  // complete texts.
  t.rules.refuse = [](const std::string& problem) { throw core::UsageError(problem); };
  // A stray "--other" counts as Unknown, while "-x" and "S" count as Extra although the wording is
  // the same.
  struct Case {
    std::vector<std::string> argv;
    a::Problem::What what;
    const char* text;
  } cases[] = {
      {{"R", "--other"}, a::Problem::Unknown, "[|--other||] unrecognized arguments: --other"},
      {{"R", "S"}, a::Problem::Extra, "[|S||] unrecognized arguments: S"},
      {{"R", "-x"}, a::Problem::Extra, "[|-x||] unrecognized arguments: -x"},
      {{"R", "--rps"}, a::Problem::NoValue, "[--rps|||] argument --rps: expected one argument"},
      {{"R", "--html=1"}, a::Problem::ValueGiven, "[--html||1|] argument --html: ignored explicit argument '1'"},
      {{"R", "--sample", "x"}, a::Problem::BadValue, "[--sample||x|] argument --sample: invalid int value: 'x'"},
      {{"R", "--order", "x"}, a::Problem::BadChoice,
       "[--order||x|] argument --order: invalid choice: 'x' (choose from 'pages', 'depth')"},
      {{}, a::Problem::Missing, "[|||run] the following arguments are required: run"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the comparison below also proves that words was called exactly
    // once.
    seen.clear();
    EXPECT_EQ(refusal(t, c.argv), c.text);
    EXPECT_EQ(seen, std::vector<a::Problem::What>{c.what}) << c.text;
  }
}

TEST(Args, UsageLayoutsAndHelpRows) {
  a::Table t;
  t.prog = "vekra_pair";
  t.help_option = false;
  t.positionals_first = true;
  a::Arg cmd = a::one_of(a::pos("command"), {"check", "send"});
  // One text per choice, in the order of the choices; rows() then gives each choice a line of its
  // own.
  cmd.choice_help = {"test the connection", "send them"};
  t.args = {cmd, a::meta(a::opt_pos("run", nullptr), "RUN"), a::meta(a::text("--map", nullptr, "the map"), "FILE"),
            a::flag("--a-very-long-flag-name", "wide")};
  EXPECT_EQ(a::usage(t), "usage: vekra_pair {check,send} [RUN] [--map FILE] [--a-very-long-flag-name]");
  // Texts start at column 14, just after "  --map FILE" and two blanks. The long flag passes that
  // column, so its text moves to the next line. "RUN" has no help text and gets no row.
  EXPECT_EQ(a::rows(t, 14),
            "  check       test the connection\n"
            "  send        send them\n"
            "  --map FILE  the map\n"
            "  --a-very-long-flag-name\n"
            "              wide");
  t.options_word = "[options]";
  EXPECT_EQ(a::usage(t), "usage: vekra_pair {check,send} [RUN] [options]");

  // Wrapped with the positionals on the option lines, and help texts wrapped
  // at the width under their column.
  a::Table w;
  w.prog = "vekra_wrap";
  // A second option on the first usage line would make 56 columns, over 52, while the second line
  // holds the positional too at 51.
  w.width = 52;
  w.positionals_apart = false;
  w.args = {a::text("--first"), a::text("--second", nullptr, "one two three four five six seven eight nine"),
            a::flag("--third"), a::opt_pos("run", nullptr)};
  EXPECT_EQ(a::usage(w),
            "usage: vekra_wrap [-h] [--first FIRST]\n"
            "                  [--second SECOND] [--third] [run]");
  // Cuts off the usage already checked. The text column is 19 here, set by "--second SECOND", and
  // the words up to "seven" fill the 52 columns exactly.
  EXPECT_EQ(a::help(w).substr(a::usage(w).size()),
            "\n\npositional arguments:\n  run\n\noptions:\n"
            "  -h, --help       show this help message and exit\n"
            "  --first FIRST\n"
            "  --second SECOND  one two three four five six seven\n"
            "                   eight nine\n"
            "  --third");
}

}  // namespace
