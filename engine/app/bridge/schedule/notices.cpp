// Desktop notices and sounds through each platform's own tool: PowerShell's
// toast manager on Windows, notify-send and a sound player on Linux,
// osascript and afplay on macOS. With a notice log set, the notice is a line
// in that file instead.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/bridge/schedule/schedule.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"

namespace bridge::schedule {

using core::Json;

namespace {

// The three pieces surround the title and the text, which notice_argv puts between them already
// quoted. The ToastText02 template has two text nodes: item 0 takes the title and item 1 the text.
// Sending results to $null keeps the script's output empty.
const char* const PS_A =
    "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = WindowsRuntime] > "
    "$null; $t = [Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent([Windows.UI.Notifications."
    "ToastTemplateType]::ToastText02); $x = $t.GetElementsByTagName('text'); $x.Item(0).AppendChild($t."
    "CreateTextNode(";
const char* const PS_B = ")) > $null; $x.Item(1).AppendChild($t.CreateTextNode(";
const char* const PS_C =
    ")) > $null; [Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('Vekra SEO Platform')."
    "Show([Windows.UI.Notifications.ToastNotification]::new($t))";

// A PowerShell single-quoted string: every character PowerShell reads as a
// single quote doubled.
std::string ps_quote(const std::string& v) {
  // The curly quotes take several bytes each in UTF-8, so the loop compares whole sequences at
  // position i instead of single characters.
  static const std::string QUOTES[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out = "'";
  for (size_t i = 0; i < v.size();) {
    bool hit = false;
    for (const auto& q : QUOTES)
      if (v.compare(i, q.size(), q) == 0) {
        // The quote that was found is doubled as itself, not turned into a plain one, so the
        // notice shows the character the caller wrote: it's becomes 'it''s'.
        out += q + q;
        i += q.size();
        hit = true;
        break;
      }
    // Other text is copied byte by byte; this cannot mistake the middle of a UTF-8 character for a
    // quote, since no sequence starts inside another.
    if (!hit) out += v[i++];
  }
  return out + "'";
}

// Builds an AppleScript string, where backslash and double quote are the characters that need a
// backslash. The four characters a\"b become "a\\\"b" with its outer quotes.
std::string as_quote(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

// Maps the sound names to files that sound_argv looks for in the Media folder of Windows.
const std::map<std::string, std::string>& win_sounds() {
  static const std::map<std::string, std::string> m = {{"Glass", "Windows Notify.wav"},
                                                       {"Hero", "tada.wav"},
                                                       {"Ping", "ding.wav"},
                                                       {"Purr", "Windows Background.wav"},
                                                       {"Submarine", "chimes.wav"}};
  return m;
}
// The values are event names: canberra-gtk-play takes them as they are, and the other players get
// the .oga file of the same name.
const std::map<std::string, std::string>& linux_sounds() {
  static const std::map<std::string, std::string> m = {{"Glass", "complete"},
                                                       {"Hero", "bell"},
                                                       {"Ping", "message"},
                                                       {"Purr", "message-new-instant"},
                                                       {"Submarine", "dialog-information"}};
  return m;
}

// The match is exact, so "hero" throws although "Hero" exists. The reference returned points into
// a static map and stays valid.
const std::string& sound_of(const std::map<std::string, std::string>& m, const std::string& name) {
  auto it = m.find(name);
  if (it == m.end()) throw core::Error("KeyError", "no sound named " + name);
  return it->second;
}

// Starts a player and lets it play on: its output goes nowhere and nobody
// waits for it.
void start_quiet(const std::vector<std::string>& argv) {
  core::process::Options o;
  o.argv = argv;
  o.stdout_to = core::process::Stream::Null;
  o.stderr_to = core::process::Stream::Null;
  o.new_session = true;
  core::process::Child c(o);
  c.release();
}

}  // namespace

bool is_sound(const std::string& name) {
  for (const char* s : SOUNDS)
    if (name == s) return true;
  return false;
}

// JSON escapes a line break inside the title or text, so each notice takes exactly one line of the
// log.
std::string notice_line(const std::string& title, const std::string& text) {
  return core::json::dumps(Json{{"title", title}, {"text", text}}) + "\n";
}

// Gives the command as separate arguments, so no shell splits them. Linux can pass title and text
// as they are; Windows and macOS place them inside a script and must quote them for its language.
std::vector<std::string> notice_argv(vekra_paths::Os os, const std::string& title, const std::string& text) {
  switch (os) {
    case vekra_paths::Os::Windows:
      return {"powershell", "-NoProfile", "-NonInteractive", "-Command",
              PS_A + ps_quote(title) + PS_B + ps_quote(text) + PS_C};
    case vekra_paths::Os::Linux:
      return {"notify-send", "--app-name=Vekra SEO Platform", "--icon=vekra-app", title, text};
    default:
      return {"/usr/bin/osascript", "-e", "display notification " + as_quote(text) + " with title " + as_quote(title)};
  }
}

void notify(const std::string& title, const std::string& text, const Notices& n) {
  // The log is handled before the machine is asked for, so a Notices with a log needs no host, and
  // the log gets title and text at full length.
  if (!n.log.empty()) {
    // Append mode keeps earlier notices, and binary mode keeps the line end a single \n on Windows
    // too.
    std::FILE* f = std::fopen(n.log.c_str(), "ab");
    if (!f) throw core::Error("OSError", "cannot write the notice log " + n.log + ": check the folder and its rights");
    const std::string line = notice_line(title, text);
    // The result is kept instead of thrown on at once, so the file is closed in either case.
    // fclose is checked as well because buffered bytes may be written only then, and a full disk
    // can first show there.
    const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    if (std::fclose(f) != 0 || !ok) throw core::Error("OSError", "cannot write the notice log " + n.log);
    return;
  }
  auto& m = n.machine();
  // The lengths are cut before quoting. Cutting the finished script could split a doubled quote or
  // lose the closing one.
  const auto argv = notice_argv(m.os(), core::text::cut(title, 80), core::text::cut(text, 220));
  if (m.os() == vekra_paths::Os::Linux) {
    // A Linux desktop without notify-send is a normal case: no notice appears and the caller sees
    // no failure.
    if (!vekra_paths::find_program("notify-send", m)) return;
    try {
      m.run(argv, n.linux_timeout);
    } catch (const std::exception&) {
      // a tool that cannot start or ends badly shows nothing, and says nothing
    }
    return;
  }
  // Outside Linux an exception from the tool reaches the caller.
  m.run(argv, 0);
}

// An empty result means that no player was found, and play_sound then stays silent. On Windows and
// Linux an unknown name throws instead.
std::vector<std::string> sound_argv(const std::string& name, const Notices& n) {
  auto& m = n.machine();
  switch (m.os()) {
    case vekra_paths::Os::Windows: {
      auto root = m.getenv("SystemRoot");
      // A SystemRoot that is set but empty is treated like a missing one, so the path never starts
      // without a folder.
      const std::string folder = root && !root->empty() ? *root : "C:\\Windows";
      const std::string file =
          vekra_paths::join(m.os(), vekra_paths::join(m.os(), folder, "Media"), sound_of(win_sounds(), name));
      // PlaySync holds PowerShell until the file has finished. The system sound used when the file
      // is missing returns at once, so the sleep keeps the process alive long enough for it to be
      // heard.
      const std::string script = m.is_file(file)
                                     ? "(New-Object Media.SoundPlayer '" + file + "').PlaySync()"
                                     : "[System.Media.SystemSounds]::Asterisk.Play(); Start-Sleep -Milliseconds 800";
      return {"powershell", "-NoProfile", "-NonInteractive", "-Command", script};
    }
    case vekra_paths::Os::Linux: {
      const std::string event = sound_of(linux_sounds(), name);
      const std::string file = "/usr/share/sounds/freedesktop/stereo/" + event + ".oga";
      // The order is the preference. The first player finds the sound by its event name and needs
      // no file; the other two are chosen only if the .oga file is there.
      if (vekra_paths::find_program("canberra-gtk-play", m)) return {"canberra-gtk-play", "-i", event};
      if (vekra_paths::find_program("paplay", m) && m.is_file(file)) return {"paplay", file};
      if (vekra_paths::find_program("pw-play", m) && m.is_file(file)) return {"pw-play", file};
      return {};
    }
    default:
      // The names are those of macOS's own system sounds, so they need no table here.
      return {"/usr/bin/afplay", "/System/Library/Sounds/" + name + ".aiff"};
  }
}

void play_sound(const std::string& name, const Notices& n) {
  // Stands outside the try below, so an unknown sound name is reported on Linux too; only a player
  // that cannot start is passed over in silence.
  const auto argv = sound_argv(name, n);
  if (argv.empty()) return;
  if (n.machine().os() == vekra_paths::Os::Linux) {
    try {
      start_quiet(argv);
    } catch (const std::exception&) {
    }
    return;
  }
  start_quiet(argv);
}

}  // namespace bridge::schedule
