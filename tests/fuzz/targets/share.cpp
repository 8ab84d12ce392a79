// Share files as the reader and installer take them: the manifest and its
// checks, the look at what the file would install, every member read front
// to back with the stream's end verified, and the install itself into this
// process's own empty crawls and data folders, emptied after each input.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz.h"
#include "vekra_share/vekra_share.h"

namespace {
namespace fs = std::filesystem;

const fs::path& base() { return fuzz::own_folder("share"); }

void empty(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
}

// Every member's bytes, up to 64 MB in all: a stream that unpacks further
// is read as far as that.
void read_members(const fs::path& file) {
  vekra_share::Members m(file);
  std::string buf(1 << 16, '\0');
  size_t total = 0;
  while (auto e = m.next()) {
    for (size_t n; (n = m.read(buf.data(), buf.size())) > 0;) {
      total += n;
      if (total > (size_t{64} << 20)) return;
    }
  }
  m.finish();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fs::path runs = base() / "runs", dat = base() / "data", file = base() / "in.vekra";
  empty(runs);
  empty(dat);
  vekra_share::set_folders({runs, dat});
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fuzz::guarded([&] { vekra_share::stream_fault(file); });
  fuzz::guarded([&] { read_members(file); });
  bool readable = false;
  fuzz::guarded([&] {
    vekra_share::look(file);
    readable = true;
  });
  if (readable) {
    fuzz::guarded([&] {
      vekra_share::InstallArgs a;
      a.file = file;
      a.say = [](const std::string&) {};
      vekra_share::install(a);
    });
    // Nothing may land outside the two folders.
    for (const auto& e : fs::directory_iterator(base())) {
      const auto name = e.path().filename();
      fuzz::check(name == "runs" || name == "data" || name == "in.vekra", "install wrote outside its folders",
                  e.path().string());
    }
  }
  return 0;
}
