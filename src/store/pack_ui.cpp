// vekra-pack-ui UI_DIR OUT_BLOB: packs every file of the interface folder into
// one asset blob (Brotli-compressed entries, perfect-hash table, the script
// files' policy hashes). Run by the build; the blob is linked into the shell.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/store/store.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::puts("usage: vekra-pack-ui UI_DIR OUT_BLOB\n"
              "Packs every file under UI_DIR into one asset blob for the shell.");
    return 0;
  }
  if (argc != 3) {
    std::fputs("usage: vekra-pack-ui UI_DIR OUT_BLOB\n", stderr);
    return 2;
  }
  fs::path dir = argv[1];
  std::vector<std::pair<std::string, std::string>> files;
  try {
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::string key = "/" + fs::relative(e.path(), dir).generic_string();
      std::ifstream f(e.path(), std::ios::binary);
      std::ostringstream ss;
      ss << f.rdbuf();
      files.emplace_back(std::move(key), ss.str());
    }
    std::sort(files.begin(), files.end());
    std::string blob = shell::store::build_blob(files);
    fs::path out = argv[2];
    fs::path tmp = out;
    tmp += ".tmp";
    {
      std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
      o.write(blob.data(), static_cast<std::streamsize>(blob.size()));
      if (!o) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, out);
    std::printf("packed %zu files of %s into %zu bytes\n", files.size(), dir.string().c_str(), blob.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vekra-pack-ui: %s\n", e.what());
    return 1;
  }
  return 0;
}
