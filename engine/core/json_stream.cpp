#include "core/json_stream.h"

#include <streambuf>

#include "core/text.h"

namespace core::json {

namespace {

// The pieces as one stream of characters, each made valid UTF-8 up to its
// last ASCII byte: no sequence spans an ASCII byte, so a cut there changes
// nothing, and the bytes after it wait for the next piece. It counts lines
// for the error position.
class Pieces : public std::streambuf {
 public:
  explicit Pieces(const std::function<std::string()>& more) : more_(more) {}

  // The line and column of the character read last.
  std::pair<size_t, size_t> where() const {
    size_t line = line_, col = col_;
    for (const char* p = eback(); p < gptr(); ++p) {
      if (*p == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    return {line, col};
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const auto [line, col] = where();
    line_ = line;
    col_ = col;
    for (;;) {
      std::string piece = ended_ ? std::string() : more_();
      if (piece.empty()) {
        ended_ = true;
        if (held_.empty()) return traits_type::eof();
        buf_ = core::text::valid_utf8(held_);
        held_.clear();
        break;
      }
      held_ += piece;
      if (first_) {
        if (held_.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(held_)) continue;
        if (held_.compare(0, 3, "\xEF\xBB\xBF") == 0) held_.erase(0, 3);
        first_ = false;
      }
      size_t cut = held_.size();
      while (cut > 0 && static_cast<unsigned char>(held_[cut - 1]) >= 0x80) --cut;
      if (cut == 0) continue;
      buf_ = core::text::valid_utf8(std::string_view(held_).substr(0, cut));
      held_.erase(0, cut);
      break;
    }
    setg(buf_.data(), buf_.data(), buf_.data() + buf_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  const std::function<std::string()>& more_;
  std::string held_, buf_;
  bool first_ = true, ended_ = false;
  size_t line_ = 1, col_ = 0;
};

}  // namespace

void each_item(const std::function<std::string()>& more, const std::function<bool(std::string_view)>& want,
               const std::function<void(const std::string& name, Json&& element)>& item) {
  Pieces pieces(more);
  std::istream in(&pieces);
  std::string member;  // the top-level member being read
  bool wanted = false;
  const Json::parser_callback_t keep = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    if (depth == 1 && event == E::key) {
      member = parsed.get<std::string>();
      wanted = want(member);
      return wanted;
    }
    // A wanted member that is no array is dropped like the others.
    if (depth == 1 && (event == E::value || event == E::object_start)) {
      wanted = false;
      return false;
    }
    if (depth == 2 && wanted && (event == E::object_end || event == E::array_end || event == E::value)) {
      item(member, std::move(parsed));
      return false;
    }
    return true;
  };
  try {
    const Json rest = Json::parse(in, keep);  // the top object, its arrays emptied
    (void)rest;
  } catch (const nlohmann::json::parse_error& e) {
    const auto [line, col] = pieces.where();
    const std::string what = e.what();
    const auto p = what.rfind(": ");
    throw ParseError("invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(col) + ": " +
                     (p == std::string::npos ? what : what.substr(p + 2)));
  }
}

}  // namespace core::json
