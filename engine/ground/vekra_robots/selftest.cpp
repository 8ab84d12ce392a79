// The module run by itself: a fixed check of the matcher and of fetch's
// outcome rules against built-in cases. No options, no files, no network:
// the fetch cases go through an in-process client and a sleep that returns
// at once.
#include <stdexcept>

#include "core/out.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_robots {

namespace {

// Has no trailing slash, so each path in the tables must start with "/" to join into a valid URL.
const std::string ORIGIN = "https://www.example.com";

// Answers each request with the next status of `answers` and a file that
// disallows /x; a request after the last answer is a programming error of
// the case, not a failed request, so fetch passes it on.
class MockClient : public Client {
 public:
  explicit MockClient(std::vector<int> answers) : answers_(std::move(answers)) {}
  Reply get(const std::string& url, const HeaderList&) override {
    if (next_ >= answers_.size()) throw std::logic_error("mock client: no answer left for " + url);
    Reply r;
    r.status = answers_[next_++];
    r.url = url;
    // The body is the same for every status, so a verdict on /x shows that fetch parsed it, while
    // the lasting-failure cases have to look at disallow_all and the setting text instead.
    r.body = "User-agent: *\nDisallow: /x\n";
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    return r;
  }

 private:
  std::vector<int> answers_;
  // Index of the next unused answer. It never wraps, so a case must list at least as many statuses
  // as fetch makes requests.
  size_t next_ = 0;
};

// Tally shared by all the check functions. A failed check is recorded and the run goes on, so one
// run reports every failure.
struct Run {
  int count = 0;
  std::vector<std::string> fails;
  // Counts the check whether or not it holds, which lets main work out the passes as count minus
  // failures. The message is built by the caller even when the check passes.
  void check(bool ok, const std::string& failure) {
    ++count;
    if (!ok) fails.push_back(failure);
  }
};

struct PatternRow {
  const char* pattern;
  // Paths the pattern must refuse as a Disallow value, then paths it must leave alone.
  std::vector<const char*> block, allow;
};

void path_patterns(Run& run) {
  const std::vector<PatternRow> table = {
      {"/", {"/", "/anything", "/a/b.html"}, {}},
      {"/*", {"/", "/anything"}, {}},
      {"/$", {"/"}, {"/anything", "/a/"}},
      {"/fish",
       {"/fish", "/fish.html", "/fish/salmon.html", "/fishheads", "/fishheads/yummy.html", "/fish.php?id=anything"},
       {"/Fish.asp", "/catfish", "/?id=fish", "/desert/fish"}},
      {"/fish*",
       {"/fish", "/fish.html", "/fish/salmon.html", "/fishheads", "/fishheads/yummy.html", "/fish.php?id=anything"},
       {"/Fish.asp", "/catfish", "/?id=fish", "/desert/fish"}},
      {"/fish/", {"/fish/", "/fish/?id=anything", "/fish/salmon.htm"},
       {"/fish", "/fish.html", "/animals/fish/", "/Fish/Salmon.asp"}},
      {"/*.php",
       {"/index.php", "/filename.php", "/folder/filename.php", "/folder/filename.php?parameters",
        "/folder/any.php.file.html", "/filename.php/"},
       {"/", "/windows.PHP"}},
      {"/*.php$", {"/filename.php", "/folder/filename.php"},
       {"/filename.php?parameters", "/filename.php/", "/filename.php5", "/windows.PHP"}},
      {"/fish*.php", {"/fish.php", "/fishheads/catfish.php?parameters"}, {"/Fish.PHP"}},
  };
  for (const auto& row : table) {
    // The pattern is the sole rule of the sole group, so a refusal can come from nothing else and
    // a path it does not match is allowed by default.
    const Robots rb(std::string("User-agent: *\nDisallow: ") + row.pattern + "\n");
    for (const char* path : row.block)
      run.check(!rb.allowed(ORIGIN + path, "bot"), std::string(row.pattern) + " should block " + path);
    for (const char* path : row.allow)
      run.check(rb.allowed(ORIGIN + path, "bot"), std::string(row.pattern) + " should not block " + path);
  }
}

void precedence(Run& run) {
  struct Row {
    const char *path, *allow, *disallow;
    bool expected;
  };
  const Row prec[] = {
      {"/page", "allow: /p", "disallow: /", true},
      {"/folder/page", "allow: /folder", "disallow: /folder", true},
      {"/page.htm", "allow: /page", "disallow: /*.htm", false},
      {"/page.php5", "allow: /page", "disallow: /*.ph", true},
      {"/", "allow: /$", "disallow: /", true},
      {"/page.htm", "allow: /$", "disallow: /", false},
  };
  for (const auto& row : prec) {
    const Robots rb(std::string("User-agent: *\n") + row.allow + "\n" + row.disallow + "\n");
    run.check(rb.allowed(ORIGIN + row.path, "bot") == row.expected,
              std::string("precedence ") + row.allow + " vs " + row.disallow + " on " + row.path +
                  ": want allowed=" + (row.expected ? "True" : "False"));
  }
}

void percent_encoding(Run& run) {
  // The same path as raw UTF-8 bytes and as escapes. Each spelling serves as rule and as path,
  // giving four checks that both sides reach one canonical form.
  const std::string pair[] = {"/foo/bar/\xE3\x83\x84", "/foo/bar/%E3%83%84"};
  for (const auto& rule : pair) {
    const Robots rb("User-agent: *\nDisallow: " + rule + "\n");
    for (const auto& path : pair) run.check(!rb.allowed(ORIGIN + path, "bot"), rule + " should block " + path);
  }
}

void group_selection(Run& run) {
  // The two googlebot groups are kept apart by another group on purpose, so /g2 is refused to
  // googlebot only if rules are gathered across separate runs of the file.
  const Robots rb(
      "User-agent: *\nDisallow: /all\n\nUser-agent: googlebot\nDisallow: /g1\n\n"
      "User-agent: googlebot-news\nDisallow: /news\n\nUser-agent: googlebot\nDisallow: /g2\n");
  struct Row {
    const char *path, *agent;
    bool expected;
    const char* failure;
  };
  const Row rows[] = {
      {"/g1", "googlebot/1.2", false, "googlebot/1.2 should use the googlebot group"},
      {"/g2", "googlebot", false, "the 2 googlebot groups should merge"},
      {"/all", "googlebot", true, "the * group must not merge into a specific group"},
      {"/news", "googlebot-news", false, "googlebot-news should use its own group"},
      {"/news", "googlebot", true, "googlebot must not inherit googlebot-news rules"},
      {"/all", "otherbot", false, "an unknown bot uses the * group"},
  };
  for (const auto& row : rows) run.check(rb.allowed(ORIGIN + row.path, row.agent) == row.expected, row.failure);
}

void marks_and_settings(Run& run) {
  run.check(!Robots("\xEF\xBB\xBFUser-agent: *\nDisallow: /x\n").allowed(ORIGIN + "/x", "bot"),
            "a byte order mark must not hide the first line");
  // The prefix comes from the header's constant, so this case follows the stored format. Read as
  // an ordinary file, the same text would hold no rule and allow everything.
  run.check(!Robots::from_setting(std::string(UNAVAILABLE) + "answered 503").allowed(ORIGIN + "/", "bot"),
            "an unreachable robots.txt disallows everything");
  run.check(Robots::from_setting("").allowed(ORIGIN + "/", "bot"), "no robots.txt allows everything");
  run.check(!Robots::from_setting("User-agent: *\nDisallow: /\n").allowed(ORIGIN + "/a", "bot"),
            "a stored file applies");
}

void agent_tokens(Run& run) {
  struct Row {
    const char *text, *path, *agent;
    bool expected;
    const char* failure;
  };
  // None of these texts has a "*" group, so a crawler that matches no group is allowed. That is
  // how the first three rows show that a token was not matched. The last row shows that an own
  // group replaces the googlebot fallback rather than adding to it: /g is allowed although
  // googlebot's rule names it.
  const Row rows[] = {
      {"User-agent: Google\nDisallow: /\n", "/a", "Googlebot", true,
       "a group for Google must not apply to Googlebot (no prefix match)"},
      {"User-agent:\nDisallow: /\n", "/a", "Googlebot", true,
       "an empty user-agent line matches no crawler, it is not *"},
      {"User-agent: *bot\nDisallow: /\n", "/a", "Googlebot", true, "*bot is not the * group"},
      {"User-agent: GOOGLEBOT\nDisallow: /g\n", "/g", "googlebot", false, "tokens match case-insensitively"},
      {"User-agent: googlebot\nDisallow: /g\n", "/g", "Googlebot-Image", false,
       "Googlebot-Image obeys the googlebot group when it has none"},
      {"User-agent: googlebot\nDisallow: /g\nUser-agent: googlebot-image\nDisallow: /i\n", "/g",
       "Googlebot-Image", true, "Googlebot-Image uses its own group first"},
  };
  for (const auto& row : rows)
    run.check(Robots(row.text).allowed(ORIGIN + row.path, row.agent) == row.expected, row.failure);
}

void fetch_outcomes(Run& run) {
  // Runs one fetch against a scripted list of statuses. The client is a local passed by pointer,
  // which is enough because the result is returned by value and keeps no reference to it.
  const auto fetch_with = [](std::vector<int> answers) {
    MockClient mock(std::move(answers));
    FetchOptions opts;
    opts.client = &mock;
    // Without this, fetch would block the thread for its default waits of 2 and 6 seconds between
    // tries.
    opts.sleep = [](double) {};
    return fetch(ORIGIN + "/robots.txt", "bot", opts);
  };
  {
    const auto r = fetch_with({503, 200});
    run.check(r.status == "200" && !r.robots.allowed(ORIGIN + "/x", "bot"), "a 503 then a 200 reads the file");
  }
  {
    // Three answers match the default of three tries, so a fourth request would run out of answers
    // and throw. The reason text must differ from the one for a 500, hence the test that the RFC
    // is absent.
    const auto r = fetch_with({429, 429, 429});
    run.check(r.robots.disallow_all && r.setting.find("Google") != std::string::npos &&
                  r.setting.find("RFC 9309") == std::string::npos,
              "a lasting 429 disallows all, in Google's name: " + r.setting);
  }
  {
    const auto r = fetch_with({500, 500, 500});
    run.check(r.robots.disallow_all && r.setting.find("RFC 9309 2.3.1.4") != std::string::npos,
              "a lasting 500 disallows all (RFC 9309 2.3.1.4)");
  }
}

}  // namespace

// Looks at the first argument alone, and anything but a help flag still runs the checks. The
// return value serves as the exit code.
int main(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    core::out::line("usage: vekra_robots: runs the robots.txt matcher's own checks and says how many pass");
    return 0;
  }
  Run run;
  path_patterns(run);
  precedence(run);
  percent_encoding(run);
  group_selection(run);
  marks_and_settings(run);
  agent_tokens(run);
  fetch_outcomes(run);
  // The unit tests compare this line exactly, including the total of 81, so adding or removing a
  // table entry means changing the expected text there. The cast keeps the subtraction in int, as
  // size() is unsigned.
  core::out::line("robots matcher: " + std::to_string(run.count - static_cast<int>(run.fails.size())) + " of " +
                  std::to_string(run.count) + " checks pass");
  for (const auto& f : run.fails) core::out::line("  FAIL " + f);
  return run.fails.empty() ? 0 : 1;
}

}  // namespace vekra_robots
