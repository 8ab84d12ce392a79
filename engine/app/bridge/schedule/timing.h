// When a schedule record is next due.
//
// A record repeats "daily", "weekly", every N "weeks" or "monthly" at a
// local time of day. All arithmetic is on local wall-clock dates (adding a
// day keeps the clock time across daylight-saving changes); only the result
// goes through the local zone (core::time::from_local, which states how a
// missing or doubled clock time is read).
#pragma once

#include "core/json.h"
#include "core/time.h"

#include <array>
#include <optional>
#include <string_view>

namespace bridge::schedule {

// The repeat kinds, in the order the interface offers them.
inline constexpr std::array<std::string_view, 4> EVERY = {"daily", "weekly", "weeks", "monthly"};

// The first due time strictly after `after` (a local wall-clock date-time;
// none: now), as seconds since 1970. Reads `every` (required; a value other
// than the first three is timed as "monthly"), `time` ("H:M", default
// "06:00"), `day` (weekday 0 = Monday, counted modulo 7; for "monthly" the
// day of the month, 1 .. 28), `n` (weeks between runs, 2 .. 12) and
// `anchor` (a moment in a week on which an N-weeks schedule fires). A value
// that is null, "", 0 or false counts as missing.
// Throws core::Error ("ValueError") for a missing `every`, a `time` that is
// not two whole numbers in range, or a non-numeric `day`, `n` or `anchor`.
double next_time(const core::Json& sc, std::optional<core::time::Civil> after = std::nullopt);

// Whether a stored record's `next` agrees with its rule, at the moment
// `now`: a `next` that is 0 or missing, already due, equal to the `to` of
// its `moved` postponement, within 60 seconds of an occurrence of the rule,
// or on a record the rule cannot time (no `every`, a bad `time`) is left
// alone and gives true. Otherwise `next` becomes the rule's next due time
// after `now` and the answer is false.
bool on_rule(core::Json& sc, double now);

}  // namespace bridge::schedule
