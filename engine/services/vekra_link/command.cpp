// The module's command line: `vekra_link plan|publish|list|off ID`.
#include "core/errors.h"
#include "core/out.h"
#include "vekra_link/vekra_link.h"

namespace vekra_link {

namespace {

// The request on standard input: one JSON value, the empty input as {}.
Json request(const std::function<std::string()>& input) {
  const std::string text = input ? input() : std::string();
  // A blank request becomes {}, so plan meets it with its own refusal, "Choose a property to
  // share.", and not with a JSON error.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  try {
    return core::json::parse_nested(text, 64);
  } catch (const core::json::ParseError& e) {
    throw core::ExitRequest(std::string("The share request on standard input is not JSON (") + e.what() +
                            "): send one JSON object.");
  }
}

}  // namespace

// Words match exactly, and failures pass through as exceptions, so a normal return is always 0.
int main(const std::vector<std::string>& args, const Settings& s, const Services& sv,
         const std::function<std::string()>& input) {
  const std::string word = args.empty() ? "" : args[0];
  if (word == "-h" || word == "--help") {
    core::out::line(std::string(USAGE));
    return 0;
  }
  if (word == "plan") {
    core::out::answer(plan(s, request(input)));
  } else if (word == "publish") {
    const Json spec = request(input);
    // Progress lines go out while publish runs, the RESULT line only once it has returned. The
    // empty version leaves the index's "made_with" as plain "Vekra".
    const Json result = publish(s, sv, spec, "", [](std::string_view tag, const std::vector<std::string>& fields) {
      core::out::tag(tag, fields);
    });
    core::out::result(result);
  } else if (word == "list") {
    core::out::answer(listing(s));
  } else if (word == "off" && args.size() > 1) {
    core::out::answer(off(s, args[1]));
  } else {
    // Also reached by "off" without an ID; arguments after the ID are ignored.
    throw core::ExitRequest(std::string(USAGE));
  }
  return 0;
}

}  // namespace vekra_link
