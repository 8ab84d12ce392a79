// The line protocol writer: the only way engine code prints to standard output.
//
// Every call writes one whole line ended by "\n" and flushes it at once, under
// one lock, so lines from several threads never interleave. CR, LF and TAB
// inside a field or a text become spaces, so a value can never split a line
// or add a field; line() keeps tabs, as it relays whole tagged lines. A tee
// hook (the run log) sees every line written.
//
//   step(i, n, text)      "STEP i/n text"
//   tag("URL", {a, b})    "@URL\ta\tb"
//   tag_text("RUN", t)    "@RUN t"
//   info(text)            "  text"
//   result(value)         "RESULT " + dumps(value)
//   answer(value)         dumps(value)   (an answer command's one JSON value)
//   line(text)            the text as it stands (relayed or plain lines)
//
// Progress of a long step goes to standard error, apart from the answer:
//   stderr_is_terminal()  whether a person watches standard error; a program
//                         reading it (the desktop) wants its failure sentence
//                         alone, so progress is told only to a terminal
//   progress(text)        the text as one line on standard error, flushed
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace core::out {

// Replaces CR, LF and TAB with spaces.
std::string clean_field(std::string_view s);

void step(long i, long n, std::string_view text);
void tag(std::string_view name, const std::vector<std::string>& fields);
void tag_text(std::string_view name, std::string_view text);
void info(std::string_view text);
void result(const Json& value);
void answer(const Json& value);
// Writes text as one line; embedded line breaks become spaces, tabs stay.
void line(std::string_view text);

bool stderr_is_terminal();
void progress(std::string_view text);

// The tee hook receives every line (without its "\n") after it is written.
// Pass an empty function to remove it. Returns the previous hook.
using Tee = std::function<void(std::string_view)>;
Tee set_tee(Tee hook);

// Redirects output (tests); nullptr restores standard output.
void set_stream(std::FILE* f);

}  // namespace core::out
