// The engine process frame: parse the command line once, run exactly one
// command word, end with its exit status.
//
// Answer words print one JSON value (core::out::answer); job words run under
// the run log. Every word has one entry in the routes table; a word whose
// operation is not part of this build parses fully and then refuses with one
// sentence naming what it needs, exit 1, nothing on standard output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/bridge/base/body.h"
#include "core/json.h"

namespace bridge::dispatch {

// A handler receives the parsed options record and does the whole command:
// answer words print their answer, job words print their lines.
using Handler = std::function<void(const core::Json& opts)>;

struct Route {
  std::string word;
  std::string needs;  // what the word's operation needs, for the not-built sentence
  Handler handler;    // empty: not in this build yet
};

// Connects a built operation to its word; a word not in the table is left
// alone.
void set_handler(std::vector<Route>& routes, const std::string& word, Handler h);
// The option `key` of a parsed command line when it is text, else "".
std::string text_opt(const core::Json& opts, const char* key);

// Fills in the handlers that this build has (handlers.cpp): the one place
// where a built operation is connected to its word.
void install_handlers(std::vector<Route>& routes);
// The words of the page store and the crawl reports (page_words.cpp).
void install_page_words(std::vector<Route>& routes);
// The words of the bridge's tools (tool_words.cpp).
void install_tool_words(std::vector<Route>& routes);
// The words of the property views (view_words.cpp).
void install_view_words(std::vector<Route>& routes);
// The words of the connectors (connector_words.cpp).
void install_connector_words(std::vector<Route>& routes);
// The online account's words and the cloudflare word (online_words.cpp).
void install_online_words(std::vector<Route>& routes);

// The operations of the cloudflare word's four actions, each taking the
// host; the Cloudflare logs module sets them. One left empty refuses with
// the not-built sentence; a core::ExitRequest it throws is answered as
// {"ok": false, "error": message}.
struct CloudflareSeam {
  using Operation = std::function<core::Json(const std::string& host)>;
  Operation setup, status, pull, remove;
};
CloudflareSeam& cloudflare_seam();

// Every word of the command table, with its handler where one is built.
const std::vector<Route>& routes();
const Route* find_route(const std::string& word);

// The sentence a word that is not built refuses with.
std::string not_built(const Route& r);

// Input bodies: body_text and its parsers (app/bridge/base/body.h).
using bridge::body_json_or_empty;
using bridge::body_text;
using bridge::parse_body_json;
using bridge::parse_body_json_or_empty;

// Runs the process arguments after the program name; returns the exit status.
int run(const std::vector<std::string>& argv);
// The arguments run() was given (the command word first); empty before.
const std::vector<std::string>& command_line();

}  // namespace bridge::dispatch
