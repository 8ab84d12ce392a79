#include <gtest/gtest.h>

#include "vekra_paths/fake_host.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

TEST(CompletePath, WindowsLeavesPathAlone) {
  FakeHost h(Os::Windows);
  h.setenv("PATH", "C:\\bin");
  h.dirs.insert("/usr/local/bin");
  complete_path(h);
  EXPECT_EQ(h.getenv("PATH"), "C:\\bin");
}

TEST(CompletePath, UnsetPathGetsTheExistingCandidatesOnly) {
  FakeHost h(Os::Linux);
  h.dirs.insert("/usr/local/bin");
  complete_path(h);
  EXPECT_EQ(h.getenv("PATH"), "/usr/local/bin");
}

TEST(CompletePath, CandidatesGoAfterExistingEntriesInCandidateOrder) {
  FakeHost h(Os::Mac);
  h.setenv("PATH", "/usr/bin:/opt/homebrew/bin/::/bin:");
  h.dirs = {"/usr/local/bin", "/opt/homebrew/bin", "/Users/u/.local/bin", "/Users/u/.volta/bin",
            "/Users/u/.fnm/aliases/default/bin"};
  complete_path(h);
  // The trailing-slash form does not count as present; empty entries go.
  EXPECT_EQ(h.getenv("PATH"),
            "/usr/bin:/opt/homebrew/bin/:/bin:/usr/local/bin:/opt/homebrew/bin:/Users/u/.volta/bin:"
            "/Users/u/.local/bin:/Users/u/.fnm/aliases/default/bin");
  std::string once = *h.getenv("PATH");
  complete_path(h);
  EXPECT_EQ(h.getenv("PATH"), once) << "a second run adds nothing";
}

TEST(CompletePath, NothingToAddKeepsEmptyEntries) {
  FakeHost h(Os::Linux);
  h.setenv("PATH", ":/usr/local/bin::");
  h.dirs.insert("/usr/local/bin");
  complete_path(h);
  EXPECT_EQ(h.getenv("PATH"), ":/usr/local/bin::");
}

TEST(CompletePath, NewestNvmVersionByNumericKey) {
  const std::string node = "/home/u/.nvm/versions/node";
  struct Case {
    std::vector<std::string> listing;
    std::optional<std::string> want;  // version folder whose bin is added
  };
  const Case cases[] = {
      {{"v18.20.4", "v20.10.0", "system", "v20.9.0"}, "v20.10.0"},
      {{"v20.0.0", "v20"}, "v20.0.0"},
      {{"v20", "v20.0.0"}, "v20.0.0"},
      {{"v20.0-rc1", "v20.0"}, "v20.0"},  // equal keys: the one listed last
      {{"v20.0", "v20.0-rc1"}, "v20.0-rc1"},
      {{"system", "20.1.0"}, std::nullopt},
      {{"v99.0.0", "v1.0.0"}, std::nullopt},  // newest has no bin folder
  };
  for (const auto& c : cases) {
    FakeHost h(Os::Linux);
    h.setenv("PATH", "/usr/bin");
    h.dirs.insert(node);
    h.listings[node] = c.listing;
    for (const auto& v : c.listing)
      if (v != "v99.0.0") h.dirs.insert(node + "/" + v + "/bin");
    complete_path(h);
    std::string want = c.want ? "/usr/bin:" + node + "/" + *c.want + "/bin" : "/usr/bin";
    EXPECT_EQ(h.getenv("PATH"), want) << c.listing.front();
  }
}

TEST(VersionKey, PiecesAreNumbersOrZero) {
  EXPECT_EQ(version_key("v20.10.0"), (std::vector<long long>{20, 10, 0}));
  EXPECT_EQ(version_key("v20"), (std::vector<long long>{20}));
  EXPECT_EQ(version_key("v1..x.0-rc1"), (std::vector<long long>{1, 0, 0, 0}));
  EXPECT_EQ(version_key("v"), (std::vector<long long>{0}));
  EXPECT_LT(version_key("v20.9.1"), version_key("v20.10.0"));
}

TEST(FindProgram, FirstExecutableRegularFileOnPath) {
  FakeHost h(Os::Linux);
  h.setenv("PATH", "/a::/b:/c");
  h.dirs.insert("/a/tool");     // a folder does not count
  h.files.insert("/b/tool");    // not executable
  h.executables.insert("/c/tool");
  EXPECT_EQ(find_program("tool", h), "/c/tool");
  EXPECT_EQ(find_program("other", h), std::nullopt);
}

}  // namespace
}  // namespace vekra_paths
