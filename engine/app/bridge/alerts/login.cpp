// Opening at login: on the Mac a per-user LaunchAgent that opens the
// installed application hidden in the menu bar; elsewhere a refusal.
#include <filesystem>

#include "app/bridge/alerts/alerts.h"
#include "app/bridge/base/constants.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"

namespace bridge::alerts {

namespace fs = std::filesystem;

std::optional<std::string> bundle_of(const std::string& self) {
  // The first ".app" directly followed by "/Contents/": the outermost
  // bundle when one is nested in another.
  const size_t at = self.find(".app/Contents/");
  if (at == std::string::npos) return std::nullopt;
  return self.substr(0, at + 4);
}

std::string login_plist(const std::string& bundle) {
  auto str = [](std::string_view v) { return "<string>" + core::text::markup_escape(v, "&apos;") + "</string>"; };
  std::string args;
  for (std::string_view a : {std::string_view("/usr/bin/open"), std::string_view("-g"), std::string_view("-a"),
                             std::string_view(bundle), std::string_view("--args"), std::string_view("--menubar")})
    args += "\t\t" + str(a) + "\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "\t<key>Label</key>\n\t" +
         str(LOGIN_LABEL) +
         "\n"
         "\t<key>ProcessType</key>\n\t<string>Interactive</string>\n"
         "\t<key>ProgramArguments</key>\n\t<array>\n" +
         args +
         "\t</array>\n"
         "\t<key>RunAtLoad</key>\n\t<true/>\n"
         "</dict>\n</plist>\n";
}

std::string login_path(const Login& li) {
  return (fs::path(li.home) / "Library/LaunchAgents" / (std::string(LOGIN_LABEL) + ".plist")).string();
}

void login_item(bool on, const Login& li) {
  if (li.os != vekra_paths::Os::Mac) throw core::ExitRequest("open at login is on the Mac first");
  const fs::path file = login_path(li);
  if (!on) {
    fs::remove(file);  // no file: nothing to do
    return;
  }
  const auto bundle = bundle_of(li.self);
  if (!bundle) throw core::ExitRequest("open at login works from the installed app only");
  fs::create_directories(file.parent_path());
  core::fs::write_atomic(file, login_plist(*bundle));
}

}  // namespace bridge::alerts
