// CSV imports. The first byte picks the delimiter. Differential: where the
// bytes are a strict RFC 4180 text (quotes only around whole fields, every
// quote closed), read gives exactly the strict reading's records (blank
// lines give none); read_in_place always gives what read gives.
#include <optional>

#include "core/csv.h"
#include "fuzz.h"

namespace {
using Records = std::vector<std::vector<std::string>>;

std::optional<Records> strict(std::string_view s, char d) {
  Records out;
  std::vector<std::string> rec;
  std::string field;
  std::size_t i = 0;
  bool line_empty = true;
  auto end_record = [&] {
    rec.push_back(std::move(field));
    field.clear();
    if (!(line_empty && rec.size() == 1 && rec[0].empty())) out.push_back(std::move(rec));
    rec.clear();
    line_empty = true;
  };
  while (i < s.size()) {
    if (s[i] == '"') {
      line_empty = false;
      ++i;
      for (;;) {
        if (i >= s.size()) return std::nullopt;  // unclosed
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += s[i++];
      }
      if (i < s.size() && s[i] != d && s[i] != '\r' && s[i] != '\n') return std::nullopt;
    }
    while (i < s.size() && s[i] != d && s[i] != '\r' && s[i] != '\n') {
      if (s[i] == '"') return std::nullopt;  // a quote inside an unquoted field
      field += s[i++];
      line_empty = false;
    }
    if (i >= s.size()) break;
    if (s[i] == d) {
      rec.push_back(std::move(field));
      field.clear();
      line_empty = false;
      ++i;
      continue;
    }
    i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    end_record();
  }
  if (!line_empty || !rec.empty() || !field.empty()) end_record();
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr char DELIMITERS[] = {',', ';', '\t', '|'};
  const char d = DELIMITERS[data[0] % 4];
  std::string_view text = fuzz::bytes(data + 1, size - 1);
  Records got;
  try {
    got = core::csv::read(text, d);
  } catch (const std::exception&) {
    fuzz::fail("read threw without a field limit");
  }
  std::string copy(text);
  Records in_place;
  core::csv::read_in_place(copy, d, [&](const std::vector<std::string_view>& fields) {
    in_place.emplace_back(fields.begin(), fields.end());
    return false;
  });
  fuzz::check(in_place == got, "read_in_place and read give different records");
  if (!text.starts_with(core::csv::BOM)) {
    if (std::optional<Records> want = strict(text, d))
      fuzz::check(*want == got, "read differs from the strict reading");
  }
  fuzz::guarded([&] { core::csv::read(text, d, 16); });
  return 0;
}
