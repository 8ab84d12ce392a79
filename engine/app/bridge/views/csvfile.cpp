// Files the interface makes (tables as CSV, plain text, charts as PNG) saved
// into the Downloads folder under a cleaned name that never replaces an
// earlier file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/bridge/views/common.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/regex.h"
#include "core/text.h"

namespace bridge::views {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PNG_PREFIX = "data:image/png;base64,";
constexpr size_t BASE_CHARS = 80;
// A name's bytes are bounded by the file system (255 on every system we
// run on); the base keeps room for "-N" and the extension.
constexpr size_t BASE_BYTES = 240;

// Creates the file only when no entry of that name exists yet.
std::optional<core::fs::File> create_new(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) return core::fs::File(fd, p);
  if (errno == EEXIST) return std::nullopt;
  throw std::system_error(errno, std::generic_category(), "cannot create " + p.string());
}

}  // namespace

std::string saved_base(const std::string& name) {
  std::string base = name;
  if (auto slash = base.rfind('/'); slash != std::string::npos) base = base.substr(slash + 1);
  if (base.empty()) base = "export";
  static const core::regex::Regex ext(R"(\.(csv|txt)$)", core::regex::IGNORECASE);
  base = ext.sub(base, "", 1);
  static const core::regex::Regex others(R"([^\w.-]+)");
  base = others.sub(base, "-");
  base = core::text::strip(base, "-.");
  base = core::text::cut(base, BASE_CHARS);
  if (base.size() > BASE_BYTES) {
    // Cut by bytes, never inside a character: back off over continuation bytes.
    size_t at = BASE_BYTES;
    while (at > 0 && (static_cast<unsigned char>(base[at]) & 0xC0) == 0x80) --at;
    base.resize(at);
  }
  return base.empty() ? "export" : base;
}

Json csv_file(const Env& env, const std::string& name, const std::string& text) {
  const fs::path dir = env.downloads;
  core::fs::ensure_dir(dir);
  const bool png = text.compare(0, PNG_PREFIX.size(), PNG_PREFIX) == 0;
  const bool plain = !png && name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
  std::string bytes;
  if (png) {
    auto decoded = core::base64::decode(std::string_view(text).substr(text.find(',') + 1));
    if (!decoded) throw core::Error("ValueError", "the image is not valid Base64 (incorrect padding)");
    bytes = std::move(*decoded);
  } else {
    bytes = plain ? text : "\xEF\xBB\xBF" + text;
  }
  const std::string ext = png ? ".png" : plain ? ".txt" : ".csv";
  const std::string base = saved_base(name);
  for (long n = 1;; ++n) {
    const std::string file = n == 1 ? base + ext : base + "-" + std::to_string(n) + ext;
    const fs::path p = dir / file;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) continue;
    auto f = create_new(p);
    if (!f) continue;  // taken between the look and the creation
    f->write(bytes);
    f->close();
    return Json{{"path", p.string()}, {"name", file}};
  }
}

}  // namespace bridge::views
