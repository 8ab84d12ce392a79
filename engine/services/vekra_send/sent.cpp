// The sent record: which ticket went to which issue, through which
// connection, and which crawl last kept the issues in step.
#include <filesystem>

#include "core/fs.h"
#include "core/text.h"
#include "vekra_send/vekra_send.h"

namespace vekra_send {

Json load(const std::string& path) {
  const auto text = core::fs::try_read(path);
  if (!text || !core::text::is_utf8(*text)) return Json::object();
  Json j = core::json::try_parse(*text);
  if (j.is_discarded() || !j.is_object()) return Json::object();
  return j;
}

void save(const std::string& path, const Json& record) {
  const std::filesystem::path p(path);
  if (p.has_parent_path()) core::fs::ensure_dir(p.parent_path());
  core::fs::write_atomic(p, core::json::dumps_indent(record, 1));
}

}  // namespace vekra_send
