#include <gtest/gtest.h>

#include <map>

#include "tests/support/test_env.h"
#include "vekra_paths/fake_host.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_secrets {
namespace {

using vekra_paths::FakeHost;
using vekra_paths::FakeRun;
using vekra_paths::Os;
using vekra_paths::Ran;

class FakeCredentials : public CredentialManager {
 public:
  std::map<std::u16string, std::string> blobs;
  std::vector<CREDENTIAL> written;
  std::optional<std::uint32_t> refuse;  // CredWriteW fails with this code
  std::optional<std::string> read(const std::u16string& target) override {
    auto it = blobs.find(target);
    if (it == blobs.end()) return std::nullopt;
    return it->second;
  }
  bool write(const CREDENTIAL& c, std::uint32_t& last_error) override {
    written.push_back(c);
    if (refuse) {
      last_error = *refuse;
      return false;
    }
    blobs[c.TargetName] = c.CredentialBlob;
    return true;
  }
  void remove(const std::u16string& target) override { blobs.erase(target); }
};

// A host whose data folder is a real scratch folder.
FakeHost with_data(Os os) {
  FakeHost h(os);
  h.setenv("VEKRA_DATA", vekra_test::fresh_dir("data").string());
  return h;
}

// The keychain tool: every item in `keychain`, run lines parsed like its
// line reader (blanks separate, double quotes group, backslash escapes).
struct FakeSecurity {
  std::map<std::string, std::string> keychain;
  std::vector<std::vector<std::string>> commands;
  std::string fail_with;  // stderr of a failed add
  int add_code = 0;

  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> args;
    std::string cur;
    bool in_arg = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        cur += line[++i];
        in_arg = true;
      } else if (c == '"') {
        quoted = !quoted;
        in_arg = true;
      } else if ((c == ' ' || c == '\n') && !quoted) {
        if (in_arg) args.push_back(cur);
        cur.clear();
        in_arg = false;
      } else {
        cur += c;
        in_arg = true;
      }
    }
    if (in_arg) args.push_back(cur);
    return args;
  }

  Ran operator()(const FakeRun& r) {
    const auto& a = r.argv;
    if (a.size() == 2 && a[1] == "-i") {
      auto args = split(r.stdin_data);
      commands.push_back(args);
      if (add_code) return Ran{add_code, "", fail_with, false};
      keychain[args.at(3)] = args.at(9);
      return Ran{0, "", "", false};
    }
    if (a.at(1) == "find-generic-password") {
      auto it = keychain.find(a.at(3));
      if (it == keychain.end()) return Ran{44, "", "not found", false};
      return Ran{0, it->second + "\n", "", false};
    }
    if (a.at(1) == "delete-generic-password") keychain.erase(a.at(3));
    return Ran{0, "", "", false};
  }
};

TEST(FileOnlySwitch, OnlyTheDigitOneSendsEveryPlatformToTheFile) {
  for (Os os : {Os::Windows, Os::Linux, Os::Mac}) {
    FakeHost h = with_data(os);
    h.setenv("VEKRA_SECRETS_FILE", "1");
    FakeCredentials cred;
    SecretStore s(h, &cred);
    EXPECT_TRUE(s.secret_set("vekra-jira", "  k1  ", "Jira"));
    EXPECT_EQ(s.last_error(), "");
    EXPECT_EQ(s.secret_get("vekra-jira"), "k1");
    EXPECT_EQ(s.linux_file_read(), (core::Json{{"vekra-jira", "  k1  "}}));
    s.secret_delete("vekra-jira");
    EXPECT_EQ(s.secret_get("vekra-jira"), std::nullopt);
    EXPECT_TRUE(h.runs.empty());
    EXPECT_TRUE(cred.written.empty());
  }
  for (const char* v : {"true", "yes", "01", ""}) {
    FakeHost h = with_data(Os::Mac);
    h.setenv("VEKRA_SECRETS_FILE", v);
    FakeSecurity sec;
    h.runner = std::ref(sec);
    SecretStore s(h);
    EXPECT_TRUE(s.secret_set("a", "b", "l"));
    EXPECT_EQ(sec.keychain.size(), 1u) << v;
  }
}

TEST(SecretsFile, BlankValuesReadAsNone) {
  FakeHost h = with_data(Os::Linux);
  h.setenv("VEKRA_SECRETS_FILE", "1");
  SecretStore s(h);
  EXPECT_TRUE(s.secret_set("a", "", "l"));
  EXPECT_TRUE(s.secret_set("b", " \t\n", "l"));
  EXPECT_EQ(s.secret_get("a"), std::nullopt);
  EXPECT_EQ(s.secret_get("b"), std::nullopt);
  s.secret_delete("nothing-here");
  EXPECT_EQ(s.linux_file_read().size(), 2u);
}

TEST(CredentialManager, SizeCapCountsUtf16Bytes) {
  FakeHost h = with_data(Os::Windows);
  FakeCredentials cred;
  SecretStore s(h, &cred);
  EXPECT_TRUE(s.secret_set("vekra-a", std::string(1280, 'x'), "Label é"));
  ASSERT_EQ(cred.written.size(), 1u);
  const CREDENTIAL& c = cred.written[0];
  EXPECT_EQ(c.CredentialBlobSize, 2560u);
  EXPECT_EQ(c.Type, CRED_TYPE_GENERIC);
  EXPECT_EQ(c.Persist, CRED_PERSIST_LOCAL_MACHINE);
  EXPECT_EQ(c.UserName, u"vekra");
  EXPECT_EQ(c.TargetName, u"vekra-a");
  EXPECT_EQ(c.Comment, u"Label é");
  EXPECT_EQ(s.last_error(), "");

  EXPECT_FALSE(s.secret_set("vekra-a", std::string(1281, 'x'), "l"));
  EXPECT_EQ(s.last_error(), "the value is too long for the Credential Manager (2562 of 2560 bytes)");
  EXPECT_EQ(cred.written.size(), 1u) << "nothing written";

  std::string astral;
  for (int i = 0; i < 640; ++i) astral += "\xF0\x9F\x98\x80";  // U+1F600: 4 bytes each
  EXPECT_TRUE(s.secret_set("vekra-b", astral, "l"));
  EXPECT_EQ(s.secret_get("vekra-b"), astral);
  EXPECT_FALSE(s.secret_set("vekra-b", astral + "\xF0\x9F\x98\x80", "l"));
  EXPECT_EQ(s.last_error(), "the value is too long for the Credential Manager (2564 of 2560 bytes)");
}

TEST(CredentialManager, RefusalsReadsAndDeletesLeaveTheFileAlone) {
  FakeHost h = with_data(Os::Windows);
  FakeCredentials cred;
  SecretStore s(h, &cred);
  s.linux_file_write(core::Json{{"vekra-a", "from-file"}});
  EXPECT_EQ(s.secret_get("vekra-a"), std::nullopt) << "no fall-back to the file";
  cred.refuse = 1312;
  EXPECT_FALSE(s.secret_set("vekra-a", "v", "l"));
  EXPECT_EQ(s.last_error(), "the Credential Manager refused (error 1312)");
  cred.refuse.reset();
  EXPECT_TRUE(s.secret_set("vekra-a", " v ", "l"));
  EXPECT_EQ(s.last_error(), "");
  EXPECT_EQ(s.secret_get("vekra-a"), "v");
  s.secret_delete("vekra-a");
  EXPECT_EQ(s.secret_get("vekra-a"), std::nullopt);
  EXPECT_EQ(s.linux_file_read(), (core::Json{{"vekra-a", "from-file"}}));
}

TEST(Utf16, OddBytesAndLoneSurrogatesBecomeReplacements) {
  EXPECT_EQ(from_utf16le(std::string("a\0b", 3)), "a\xEF\xBF\xBD");
  EXPECT_EQ(from_utf16le(std::string("\x00\xD8" "a\0", 4)), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(from_utf16le(utf16le_bytes(to_utf16("é\xF0\x9F\x98\x80"))), "é\xF0\x9F\x98\x80");
  EXPECT_EQ(to_utf16("\xff").size(), 1u);
}

// A secret-tool that keeps items in a map, or fails in a chosen way.
struct FakeSecretTool {
  std::map<std::string, std::string> items;
  enum { Works, Fails, TimesOut, PrintsBlank } mode = Works;
  Ran operator()(const FakeRun& r) {
    if (mode == Fails) return Ran{1, "", "Cannot autolaunch D-Bus", false};
    if (mode == TimesOut) return Ran{-9, "", "", true};
    const auto& a = r.argv;
    const std::string& item = a.back();
    if (a[1] == "store") items[item] = r.stdin_data;
    if (a[1] == "clear") items.erase(item);
    if (a[1] == "lookup") {
      if (mode == PrintsBlank) return Ran{0, "  \n", "", false};
      auto it = items.find(item);
      if (it == items.end()) return Ran{1, "", "", false};
      return Ran{0, it->second, "", false};
    }
    return Ran{0, "", "", false};
  }
};

FakeHost linux_with_tool(FakeSecretTool& tool, bool installed = true) {
  FakeHost h = with_data(Os::Linux);
  h.setenv("PATH", "/usr/bin");
  if (installed) h.executables.insert("/usr/bin/secret-tool");
  h.runner = std::ref(tool);
  return h;
}

TEST(SecretTool, ArgumentsLimitAndValueOnStandardInput) {
  FakeSecretTool tool;
  FakeHost h = linux_with_tool(tool);
  SecretStore s(h);
  EXPECT_TRUE(s.secret_set("vekra-jira", "v a l", "Vekra Jira"));
  ASSERT_EQ(h.runs.size(), 2u) << "the keyring is asked once whether it answers, then the store runs";
  EXPECT_EQ(h.runs[0].argv, (std::vector<std::string>{"/usr/bin/secret-tool", "lookup", "service", "vekra", "item",
                                                      "vekra-keyring-check"}));
  EXPECT_EQ(h.runs[0].timeout, 2.0);
  EXPECT_EQ(h.runs[1].argv, (std::vector<std::string>{"/usr/bin/secret-tool", "store", "--label=Vekra Jira", "service",
                                                      "vekra", "item", "vekra-jira"}));
  EXPECT_EQ(h.runs[1].stdin_data, "v a l");
  EXPECT_EQ(h.runs[1].timeout, 20.0);
  EXPECT_EQ(s.secret_get("vekra-jira"), "v a l");
  ASSERT_EQ(h.runs.size(), 3u) << "no second check";
  EXPECT_EQ(h.runs[2].argv,
            (std::vector<std::string>{"/usr/bin/secret-tool", "lookup", "service", "vekra", "item", "vekra-jira"}));
  EXPECT_FALSE(std::filesystem::exists(s.linux_file())) << "a file without the item is not written";
  EXPECT_EQ(s.keyring_note(), "") << "the keyring serves: nothing to say";
}

// A Secret Service the bus cannot start keeps every call waiting: the first
// one that waits out its limit ends the keyring's calls for the whole run, and
// the store says where the keys are and why.
TEST(SecretTool, AKeyringThatDoesNotAnswerIsWaitedForOnce) {
  struct Case {
    const char* name;
    int answers_before_silence;  // calls the keyring answers before it hangs
    size_t runs;
    const char* why;
  } cases[] = {
      {"silent from the start: only the check waits", 0, 1, "did not answer within 2 seconds"},
      {"silent after the check: one real call waits", 1, 2, "did not answer within 20 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSecretTool tool;
    FakeHost h = linux_with_tool(tool);
    int answered = 0;
    h.runner = [&](const FakeRun& r) {
      if (answered++ >= c.answers_before_silence) return Ran{-9, "", "", true};
      return tool(r);
    };
    SecretStore s(h);
    s.linux_file_write(core::Json{{"vekra-item-7", "from-file"}});
    for (int i = 0; i < 18; ++i) {
      const std::string item = "vekra-item-" + std::to_string(i);
      EXPECT_EQ(s.secret_get(item), i == 7 ? std::optional<std::string>("from-file") : std::nullopt);
    }
    EXPECT_TRUE(s.secret_set("vekra-new", "v", "l"));
    EXPECT_EQ(s.secret_get("vekra-new"), "v");
    s.secret_delete("vekra-item-7");
    EXPECT_EQ(h.runs.size(), c.runs);
    EXPECT_EQ(s.linux_file_read(), (core::Json{{"vekra-new", "v"}}));
    const std::string note = s.keyring_note();
    EXPECT_EQ(note, std::string("The system keyring ") + c.why + ", so Vekra keeps your keys in " + s.linux_file() +
                        ", a file only you can read.");
  }
  FakeSecretTool tool;
  FakeHost h = linux_with_tool(tool, false);
  SecretStore s(h);
  EXPECT_EQ(s.secret_get("vekra-a"), std::nullopt);
  EXPECT_EQ(s.keyring_note().rfind("The program secret-tool is not installed, so Vekra keeps your keys in ", 0), 0u)
      << s.keyring_note();
}

TEST(SecretTool, MissingOrFailingToolFallsBackToTheFile) {
  for (auto mode : {FakeSecretTool::Fails, FakeSecretTool::TimesOut}) {
    FakeSecretTool tool;
    tool.mode = mode;
    FakeHost h = linux_with_tool(tool);
    SecretStore s(h);
    EXPECT_TRUE(s.secret_set("vekra-a", "v", "l"));
    EXPECT_EQ(s.last_error(), "");
    EXPECT_EQ(s.secret_get("vekra-a"), "v");
    s.secret_delete("vekra-a");
    EXPECT_EQ(s.linux_file_read(), core::Json::object());
  }
  FakeSecretTool tool;
  FakeHost h = linux_with_tool(tool, false);
  SecretStore s(h);
  EXPECT_TRUE(s.secret_set("vekra-a", "v", "l"));
  EXPECT_EQ(s.secret_get("vekra-a"), "v");
  EXPECT_TRUE(h.runs.empty()) << "not on the search path: never run";
}

TEST(SecretTool, WorkingAgainMovesOnlyThatItemOutOfTheFile) {
  FakeSecretTool tool;
  tool.mode = FakeSecretTool::Fails;
  FakeHost h = linux_with_tool(tool);
  SecretStore s(h);
  ASSERT_TRUE(s.secret_set("vekra-a", "old-a", "l"));
  ASSERT_TRUE(s.secret_set("vekra-b", "old-b", "l"));
  tool.mode = FakeSecretTool::Works;
  EXPECT_TRUE(s.secret_set("vekra-a", "new-a", "l"));
  EXPECT_EQ(s.linux_file_read(), (core::Json{{"vekra-b", "old-b"}}));
  EXPECT_EQ(s.secret_get("vekra-a"), "new-a");
  EXPECT_EQ(s.secret_get("vekra-b"), "old-b") << "the tool does not have it: the file does";
  tool.mode = FakeSecretTool::PrintsBlank;
  EXPECT_EQ(s.secret_get("vekra-b"), "old-b");
}

TEST(Keychain, OneQuotedLineCarriesTheValue) {
  FakeHost h(Os::Mac);
  FakeSecurity sec;
  h.runner = std::ref(sec);
  SecretStore s(h);
  const std::string value = "a b \"c\" \\d -w e; add-generic-password -s x";
  EXPECT_TRUE(s.secret_set("vekra-x y", value, "Label \"q\""));
  ASSERT_EQ(sec.commands.size(), 1u);
  EXPECT_EQ(sec.commands[0], (std::vector<std::string>{"add-generic-password", "-U", "-s", "vekra-x y", "-a",
                                                       "vekra", "-l", "Label \"q\"", "-w", value}));
  EXPECT_EQ(h.runs[0].argv, (std::vector<std::string>{"security", "-i"}));
  EXPECT_EQ(h.runs[0].timeout, 0.0);
  EXPECT_EQ(s.secret_get("vekra-x y"), value);
  s.secret_delete("vekra-x y");
  EXPECT_EQ(s.secret_get("vekra-x y"), std::nullopt);
}

TEST(Keychain, FailuresAndLineBreaks) {
  FakeHost h(Os::Mac);
  FakeSecurity sec;
  h.runner = std::ref(sec);
  SecretStore s(h);
  sec.add_code = 1;
  EXPECT_FALSE(s.secret_set("a", "v", "l"));
  EXPECT_EQ(s.last_error(), "") << "the tool said nothing";
  sec.fail_with = "  " + std::string(300, 'e') + "\n";
  EXPECT_FALSE(s.secret_set("a", "v", "l"));
  EXPECT_EQ(s.last_error(), std::string(200, 'e'));
  sec.add_code = 0;
  EXPECT_FALSE(s.secret_set("a", "line1\nadd-generic-password -s b -w c", "l"));
  EXPECT_NE(s.last_error(), "");
  EXPECT_TRUE(sec.keychain.empty());
  h.runner = nullptr;  // the tool cannot be started
  EXPECT_THROW(s.secret_get("a"), std::exception);
  EXPECT_THROW(s.secret_set("a", "v", "l"), std::exception);
  EXPECT_THROW(s.secret_delete("a"), std::exception);
}

}  // namespace
}  // namespace vekra_secrets
