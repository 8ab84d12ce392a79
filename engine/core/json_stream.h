// A JSON object read as it arrives, one array element at a time, so a large
// answer of another program (a crawl's whole data) is never held whole.
//
//   each_item(more, want, item)
//                the text comes in pieces from more() ("" at its end). For
//                each member of the top-level object whose name want()
//                accepts and whose value is an array, every element goes to
//                item(name, element) as soon as it is read and is then
//                dropped; every other member is read and dropped. So memory
//                holds one element at a time. A name given twice hands out
//                the elements of each of its arrays in turn (parse keeps the
//                last value only: the stream cannot take back what it gave,
//                so its last array's elements come last). As parse: a byte-order mark
//                at the start is skipped and invalid UTF-8 becomes U+FFFD;
//                bad JSON throws ParseError with its line and column, after
//                the elements before it were handed out. A throw from item
//                ends the read and passes through.
//
//   members_of(text, names)
//                one JSON object text read for the top-level members that
//                `names` lists: an object of those members in the text's
//                order (a repeated name keeps its first place and its last
//                value, as parse reads it); every other member is read past
//                without its value being built, so a reader of many small
//                records that wants a few of their members allocates for
//                those alone. A text that is no object reads whole, as parse
//                reads it. A byte-order mark and invalid UTF-8 are handled
//                as parse does; bad JSON gives a discarded value
//                (is_discarded()), as try_parse does.
//
//   members_differ(text)
//                whether two top-level members of the object `text` hold
//                different values, as parse_members's table holds them (a
//                repeated name its last value), from one pass that builds
//                no table: true or false where that pass tells, none where
//                the text is left to the whole reading (a member whose value
//                is a list or object, a name given again that the answer
//                rests on, bad JSON, a text that is no object). A
//                byte-order mark and invalid UTF-8 are handled as parse does.
//
//   append_dumps(out, v, spaced)
//                dumps's text of v (spaced) or dumps_compact's, appended to
//                `out`: a writer of many records fills one buffer instead of
//                making a text for each.
// Thread-safe (no shared state).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"

namespace core::json {

void each_item(const std::function<std::string()>& more, const std::function<bool(std::string_view)>& want,
               const std::function<void(const std::string& name, Json&& element)>& item);

Json members_of(std::string_view text, std::span<const std::string_view> names) noexcept;

std::optional<bool> members_differ(std::string_view text) noexcept;

void append_dumps(std::string& out, const Json& v, bool spaced);

}  // namespace core::json
