// Feeds every file of the given folders (or the given files) once to the
// target's LLVMFuzzerTestOneInput: the regression corpora run as ordinary
// tests under the normal build. Exits non-zero when a folder is missing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {
int feed(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", p.c_str());
    return 1;
  }
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  int bad = 0, n = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) bad |= feed(f), ++n;
    } else if (std::filesystem::is_regular_file(p)) {
      bad |= feed(p), ++n;
    } else {
      std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
      bad = 1;
    }
  }
  std::printf("%d inputs\n", n);
  return bad;
}
