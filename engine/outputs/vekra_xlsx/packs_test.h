// Crawl folders for the workbook tests that pack to a given document, so a
// test states the pack it needs instead of building a crawl database.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace vekra_test {

// Crawl folders by path: the document each one packs to.
struct Packs {
  std::map<std::string, core::Json> docs;
  vekra_xlsx::Packer packer() {
    return [this](const std::string& run) {
      auto it = docs.find(core::text::rstrip(std::filesystem::path(run).lexically_normal().string(), "/"));
      if (it == docs.end()) throw core::Error("FileNotFoundError", "no crawl.sqlite in " + run);
      return vekra_pack::Stream::of(it->second);
    };
  }
  // A crawl folder with a (stand-in) crawl.sqlite, packing to d.
  std::string add(const std::filesystem::path& runs, const std::string& name, core::Json d) {
    const std::filesystem::path run = runs / name;
    std::filesystem::create_directories(run);
    core::fs::write_atomic(run / "crawl.sqlite", "");
    docs[run.lexically_normal().string()] = std::move(d);
    return run.string();
  }
};

}  // namespace vekra_test
