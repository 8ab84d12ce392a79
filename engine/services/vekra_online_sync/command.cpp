// The online actions as the engine's `online` word and the module's own
// command line run them.
#include <cstdio>
#include <iostream>
#include <iterator>

#include "core/out.h"
#include "vekra_online_sync/internal.h"
#include "vekra_online_sync/vekra_online_sync.h"

namespace vekra_online_sync {

namespace {

// The text is fetched only when an action asks for it. Empty input counts as {}, so the action
// itself can say what is lacking.
Json body_of(const std::function<std::string()>& body) {
  const std::string text = body ? body() : "";
  return core::json::parse_strict(text.empty() ? "{}" : text);
}

// Status is read after the move and so shows its result; moved is put in first to lead the answer.
Json moved_then_status(const Setup& s, const Json& moved) {
  Json out = Json::object();
  out["moved"] = moved;
  const Json st = status(s);
  for (auto it = st.begin(); it != st.end(); ++it) out[it.key()] = *it;
  return out;
}

// Only the exact word on switches on; any other, even an empty one, switches off.
Json switch_to(const Setup& s, const char* key, const std::string& arg) {
  conf_update(s, [&](Json& c) { c[key] = arg == "on"; });
  return status(s);
}

}  // namespace

Json action(const Setup& s, const std::string& act, const std::string& arg, const std::function<std::string()>& body) {
  if (act == "status") return status(s);
  if (act == "link") return link(s, body_of(body));
  if (act == "unlink") return unlink(s);
  if (act == "sync") {
    try {
      return moved_then_status(s, sync(s));
    } catch (const core::ExitRequest& e) {
      // The sentence is kept in online.json before it goes on to the caller. Other kinds of
      // exception pass without being recorded.
      conf_update(s, [&](Json& c) { c["last_error"] = e.what(); });
      throw;
    }
  }
  if (act == "start") return start(s, arg);
  if (act == "auto") return switch_to(s, "auto_upload", arg);
  if (act == "autodown") return switch_to(s, "auto_download", arg);
  if (act == "crawls") return crawls(s);
  if (act == "keys") return keys(s);
  if (act == "bring") return bring(s, body_of(body));
  if (act == "send") return send(s, body_of(body));
  if (act == "offered") return offered(s);
  if (act == "apikeys") return apikeys(s);
  if (act == "storage") return storage(s);
  if (act == "apikey-create") return apikey_create(s, body_of(body));
  if (act == "apikey-revoke") return apikey_revoke(s, arg);
  detail::say("unknown: " + act);
}

// Prints one JSON answer and returns 0, or 1 with the sentence when an ExitRequest ends the
// action. Other exceptions, such as the UsageError below, are left to the caller.
int main(const std::vector<std::string>& args, const Setup& s) {
  const std::string act = args.empty() ? "status" : args[0];
  if (act == "-h" || act == "--help") {
    core::out::line(
        "usage: vekra_online_sync [status|link|unlink|sync|push|pull|start|auto|autodown|crawls|keys|bring|send|"
        "offered|apikeys|storage|apikey-create|apikey-revoke] [ARG]");
    return 0;
  }
  // apikey-revoke is not listed: without an argument it gets an empty id, which apikey_revoke
  // refuses with its own sentence.
  const bool needs_arg = act == "push" || act == "pull" || act == "start" || act == "auto" || act == "autodown";
  if (needs_arg && args.size() < 2) throw core::UsageError("vekra_online_sync " + act + " needs its argument word");
  const std::string arg = args.size() > 1 ? args[1] : "";
  // Handed on as a function because reading to the end of the input would make actions without a
  // body wait for it.
  auto stdin_text = [] {
    return std::string((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  };
  try {
    Json answer;
    if (act == "push" || act == "pull") {
      // push and pull exist only here, not in action, as they print lines while they work. The
      // flush puts those lines out ahead of the answer.
      const Say say = [](const std::string& line) { std::cout << line << "\n"; };
      answer = act == "push" ? push(s, arg, say) : pull(s, arg, say);
      std::cout.flush();
    } else {
      answer = action(s, act, arg, stdin_text);
    }
    core::out::answer(answer);
    return 0;
  } catch (const core::ExitRequest& e) {
    core::out::answer(Json{{"ok", false}, {"error", e.what()}});
    return 1;
  }
}

}  // namespace vekra_online_sync
