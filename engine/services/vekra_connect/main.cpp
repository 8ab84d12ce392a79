// The command line of the connections process: an action word, an optional
// argument and --host; one JSON answer line on standard output.

#include "core/out.h"
#include "core/text.h"
#include "vekra_connect/vekra_connect.h"

namespace vekra_connect {

const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_connect";
    t.args = {a::pos("action"), a::opt_pos("arg", ""), a::text("--host", "")};
    // The help texts are attached by position, so a change to the order of the list above must be
    // made here too.
    t.args[0].help =
        "status, google-connect, google-properties, google-disconnect, key-set, key-delete, key-test or site-set";
    t.args[1].help = "the service, the site's host or the Google account, as the action takes it";
    t.args[2].help = "the site's host (google-properties, key-test) or the key's name (key-delete)";
    // Takes the address of the function, not its result: the static table is still being built at
    // this point.
    t.rules.help = core::args::print_help(&Args::table);
    return t;
  }();
  return t;
}

std::vector<std::string> Args::to_argv() const {
  return core::args::to_argv(table(), Json{{"action", action}, {"arg", arg}, {"host", host}});
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  Args a;
  a.action = v["action"].get<std::string>();
  a.arg = v["arg"].get<std::string>();
  a.host = v["host"].is_string() ? v["host"].get<std::string>() : "";
  return a;
}

namespace {

// Each operation ends by throwing, either its answer or a failure, so the tests need no else and
// no return. An operation that came back would fall through to the unknown action below.
[[noreturn]] void run(const Services& sv, const Args& a) {
  const std::string& w = a.action;
  if (w == "status") status(sv);
  if (w == "google-connect") google_connect(sv);
  if (w == "google-properties") {
    // With --host the argument is the Google account; without it the argument is the host itself.
    if (!a.host.empty()) google_properties(sv, a.host, a.arg);
    google_properties(sv, a.arg);
  }
  if (w == "google-disconnect") google_disconnect(sv, a.arg);
  if (w == "key-set") key_set(sv, a.arg);
  if (w == "key-delete") key_delete(sv, a.arg, a.host);
  if (w == "key-test") key_test(sv, a.arg, a.host);
  if (w == "site-set") site_set(sv, a.arg);
  fail("unknown action " + w);
}

}  // namespace

// An Answer is the normal end of an action. Usage errors and the sign-in's exit request pass on to
// the caller without an answer line, so they are caught ahead of the general handler, which turns
// other exceptions into ok false with at most 200 characters of text. Both kinds of answer return
// 0, so a caller must look at ok, not at the exit status.
int main(const std::vector<std::string>& args, const Services& sv) {
  const Args a = Args::from_argv(args);
  Json answer;
  try {
    run(sv, a);
  } catch (const Answer& done) {
    answer = done.value;
  } catch (const core::ExitRequest&) {
    throw;  // the sign-in's own sentence, on standard error
  } catch (const core::UsageError&) {
    throw;
  } catch (const std::exception& e) {
    answer = Json{{"ok", false}, {"error", core::text::cut(e.what(), 200)}};
  }
  core::out::answer(answer);
  return 0;
}

}  // namespace vekra_connect
