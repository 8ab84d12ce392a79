// vekra_zuvurar's command line, for use by hand.
#include "core/out.h"
#include "core/text.h"
#include "vekra_zuvurar/vekra_zuvurar.h"

namespace vekra_zuvurar {

int main(const std::vector<std::string>& words, const Setup& s) {
  const std::string first = words.empty() ? "" : words[0];
  const bool tools = first == "tools", call = first == "call" && words.size() >= 2, testing = first == "test";
  if (!tools && !call && !testing) {
    core::out::line("usage: vekra_zuvurar, see its source");
    return first == "-h" || first == "--help" ? 0 : 2;
  }
  try {
    if (tools) {
      Session session(s);
      session.open();
      Json list = Json::array();
      for (const Json& t : session.tools()) {
        auto get = [&](const char* k) { return t.is_object() && t.contains(k) ? t[k] : Json(nullptr); };
        list.push_back(Json{{"name", get("name")}, {"description", get("description")}, {"input", get("inputSchema")}});
      }
      for (const auto& line : core::text::split(core::json::dumps_indent(Json{{"ok", true}, {"tools", list}}, 1), "\n"))
        core::out::line(line);
    } else if (call) {
      // A third word that is no JSON is the caller's fault, not the
      // service's: it fails as an error of its own.
      const std::optional<Json> args =
          words.size() >= 3 ? std::optional<Json>(core::json::parse(words[2])) : std::nullopt;
      Session session(s);
      session.open();
      const Json got = session.call(words[1], args);
      core::out::answer(Json{{"ok", true}, {"text", got["text"]}, {"data", got["data"]}});
    } else {
      core::out::answer(test(s));
    }
  } catch (const Fail& f) {
    core::out::answer(Json{{"ok", false}, {"error", f.what()}});
  }
  return 0;
}

}  // namespace vekra_zuvurar
