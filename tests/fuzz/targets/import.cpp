// Other crawlers' page exports as the import reads them. The first byte
// picks the file's ending (how it is unpacked and read: CSV, TSV, text,
// workbook, gzip, zip, JSON) and the reader (each tool's own, the generic
// CSV reader, the preview); the rest is the file.
#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz.h"
#include "vekra_import/vekra_import.h"

namespace {
namespace fs = std::filesystem;

void each_reader(int reader, const std::string& path) {
  using namespace vekra_import;
  switch (reader) {
    case 0:
      read_screamingfrog(path);
      break;
    case 1:
      read_screamingfrog(path, path);  // the same file as its links export
      break;
    case 2:
      read_sitebulb(path);
      break;
    case 3:
      read_siteone(path);
      break;
    case 4:
      read_csv(path);
      break;
    case 5:
      read_csv(path, Json{{"_header", true}, {"url", "URL"}}, "tool");
      break;
    default:
      preview(path);
      break;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<const char*, 8> ENDINGS = {".csv", ".tsv", ".txt",  ".xlsx",
                                                          ".csv.gz", ".zip", ".json", ".xls"};
  const std::string path = (fuzz::own_folder("import") / (std::string("export") + ENDINGS[data[0] % 8])).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  fuzz::guarded([&] { each_reader((data[0] / 8) % 7, path); });
  std::error_code ec;
  fs::remove(path, ec);
  return 0;
}
