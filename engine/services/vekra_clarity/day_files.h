// The day files of a site's archive, named before they are read: the
// readers pick files by the date in their name, so a window over years of
// pulls parses only the files of its days. Only this folder includes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vekra_clarity::inner {

struct DayFile {
  std::string name;
  std::string path;
  std::optional<int64_t> day;  // the day its name begins with (days since 1970), when it does
};

// The entries of the folder that are day files (a name ending in ".json"
// and beginning with a digit), in plain character order of their names.
std::vector<DayFile> day_files(const std::string& dir);
// The day record a file holds: a JSON object with a valid "date"; nothing
// for a file that cannot be read, is not UTF-8 or JSON, or holds another
// value (such a file is passed over, never repaired).
std::optional<core::Json> read_day(const std::string& path);
// "YYYY-MM-DD" as days since 1970, and back.
std::optional<int64_t> day_of(const std::string& text);
std::string date_text(int64_t day);
// The day of a record's "date" (read_day guarantees it).
int64_t record_day(const core::Json& rec);

}  // namespace vekra_clarity::inner
