// The system job that starts the scheduled run every 10 minutes, on each
// platform: a systemd user timer and its one-shot service on Linux, a Task
// Scheduler task from an XML file on Windows, a LaunchAgent property list on
// macOS. The tools run through the machine seam with their output captured.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bridge/schedule/schedule.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge::schedule {

using core::Json;
namespace fs = std::filesystem;

namespace {

// Every occurrence of `from` in s replaced by `to`.
std::string swap_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string join(const Agent& a, const std::string& x, const std::string& y) {
  return vekra_paths::join(a.machine().os(), x, y);
}

bool env_set(const Agent& a, const char* name) {
  auto v = a.machine().getenv(name);
  return v && !v->empty();
}

// A tool's message for the answer: trimmed, at most 200 characters.
std::string said(const vekra_paths::Ran& r) {
  const std::string err = core::text::strip(r.err);
  return core::text::cut(err.empty() ? core::text::strip(r.out) : err, 200);
}

void write_file(const Agent& a, const std::string& path, const std::string& bytes) {
  if (a.write) return a.write(path, bytes);
  fs::create_directories(fs::path(path).parent_path());
  core::fs::write_atomic(path, bytes);
}

void remove_file(const Agent& a, const std::string& path) {
  if (a.remove) return a.remove(path);
  std::error_code ec;
  fs::remove(path, ec);
}

bool file_exists(const Agent& a, const std::string& path) {
  if (a.exists) return a.exists(path);
  std::error_code ec;
  return fs::exists(path, ec);
}

// systemctl --user with the arguments; a tool that cannot start, hangs or
// fails otherwise answers code 1 and the failure's first 200 characters.
vekra_paths::Ran ctl(const Agent& a, std::vector<std::string> args) {
  args.insert(args.begin(), {"systemctl", "--user"});
  try {
    vekra_paths::Ran r = a.machine().run(args, a.ctl_timeout);
    if (r.timed_out)
      return {1, "", "systemctl did not answer within " + core::json::float_repr(a.ctl_timeout) + " seconds", true};
    return r;
  } catch (const std::exception& e) {
    return {1, "", core::text::cut(e.what(), 200), false};
  }
}

// A value in a unit file: inside double quotes with backslashes doubled and
// quotes escaped, and every "%" doubled so systemd reads no specifier.
std::string unit_quoted(const std::string& v) {
  std::string s = "\"";
  for (char c : v) {
    if (c == '\\') s += "\\\\";
    else if (c == '"') s += "\\\"";
    else if (c == '%') s += "%%";
    else s += c;
  }
  return s + "\"";
}
std::string unit_plain(const std::string& v) { return swap_all(v, "%", "%%"); }
// ExecStart also expands "$NAME": a literal "$" is written "$$".
std::string exec_quoted(const std::string& v) { return swap_all(unit_quoted(v), "$", "$$"); }

std::string xml_escape(const std::string& v) {
  std::string s = swap_all(v, "&", "&amp;");
  s = swap_all(s, "<", "&lt;");
  return swap_all(s, ">", "&gt;");
}

// UTF-8 to UTF-16LE with a byte-order mark.
std::string utf16le(const std::string& u8) {
  std::string out = "\xFF\xFE";
  auto put = [&](unsigned u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (size_t i = 0; i < u8.size();) {
    unsigned char c = static_cast<unsigned char>(u8[i]);
    unsigned cp;
    int len;
    if (c < 0x80) cp = c, len = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, len = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, len = 3;
    else cp = c & 0x07, len = 4;
    for (int k = 1; k < len && i + k < u8.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(u8[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string log_path(const Agent& a) { return join(a, a.data, "scheduler.log"); }

// The sentence for a refused "systemctl --user enable": what failed and what
// to do. systemctl's own words name unit files under the home folder and are
// cut anywhere, so they stay out of the answer; a time-out keeps its message.
std::string timer_refused(const vekra_paths::Ran& r) {
  if (r.timed_out) return said(r);
  const std::string text = core::text::lower(r.err + "\n" + r.out);
  const bool no_manager =
      text.find("connect to bus") != std::string::npos || text.find("connect to user scope bus") != std::string::npos ||
      text.find("xdg_runtime_dir") != std::string::npos || text.find("dbus_session_bus_address") != std::string::npos;
  if (no_manager)
    return "your user's systemd service manager is not running; log in to a desktop session, then save the "
           "schedule again";
  return std::string("systemd refused to enable the timer; run \"systemctl --user status ") + SCHED_UNIT +
         ".timer\" to see why, then save the schedule again";
}

}  // namespace

std::vector<std::string> sched_command(const Agent& a) { return {a.program, "scheduled"}; }

std::string unit_dir(const Agent& a) {
  auto xdg = a.machine().getenv("XDG_CONFIG_HOME");
  const std::string base = xdg && !xdg->empty() ? *xdg : a.machine().home() + "/.config";
  return base + "/systemd/user";
}

std::string plist_path(const Agent& a) {
  return a.machine().home() + "/Library/LaunchAgents/" + SCHED_LABEL + ".plist";
}

std::string service_unit(const Agent& a) {
  const std::string log = unit_plain(log_path(a));
  return std::string("[Unit]\n") + "Description=Vekra SEO Platform: runs the scheduled crawls that are due\n\n" +
         "[Service]\n" + "Type=oneshot\n" + "ExecStart=" + exec_quoted(a.program) + " scheduled --data " +
         exec_quoted(a.data) + "\n" + "WorkingDirectory=" + unit_plain(a.home) + "\n" +
         "Environment=" + unit_quoted("VEKRA_DATA=" + a.data) + "\n" + "StandardOutput=append:" + log + "\n" +
         "StandardError=append:" + log + "\n" + "Nice=10\n" + "IOSchedulingClass=idle\n" +
         // The crawls the run starts live on in this unit's control group;
         // ending the run must not end them.
         "KillMode=process\n";
}

std::string timer_unit() {
  return "[Unit]\n"
         "Description=Vekra SEO Platform: every 10 minutes, the scheduled crawls that are due\n\n"
         "[Timer]\n"
         "OnStartupSec=2min\n"
         "OnUnitActiveSec=10min\n"
         "AccuracySec=1min\n"
         "Persistent=true\n\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

std::string win_command_line(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i) line += ' ';
    const bool quote = a.empty() || a.find_first_of(" \t") != std::string::npos;
    if (quote) line += '"';
    size_t slashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      if (c == '"') line.append(slashes * 2 + 1, '\\');
      else line.append(slashes, '\\');
      slashes = 0;
      line += c;
    }
    line.append(quote ? slashes * 2 : slashes, '\\');
    if (quote) line += '"';
  }
  return line;
}

std::string task_xml(const Agent& a, const std::string& program, double at) {
  const std::string args = win_command_line({"scheduled", "--data", a.data});
  const std::string lines[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
      "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">",
      "<RegistrationInfo><Description>Vekra SEO Platform: runs the scheduled crawls that are due</Description>"
      "</RegistrationInfo>",
      "<Triggers><TimeTrigger><StartBoundary>" + core::time::local_stamp(at, "%Y-%m-%dT%H:%M:%S") +
          "</StartBoundary><Repetition><Interval>PT10M</Interval></Repetition><Enabled>true</Enabled>"
          "</TimeTrigger></Triggers>",
      "<Principals><Principal id=\"Author\"><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege"
      "</RunLevel></Principal></Principals>",
      "<Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>false"
      "</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><StartWhenAvailable>"
      "true</StartWhenAvailable><Hidden>true</Hidden><ExecutionTimeLimit>PT0S</ExecutionTimeLimit><Priority>7"
      "</Priority></Settings>",
      "<Actions Context=\"Author\"><Exec><Command>" + xml_escape(program) + "</Command><Arguments>" + xml_escape(args) +
          "</Arguments><WorkingDirectory>" + xml_escape(a.home) + "</WorkingDirectory></Exec></Actions>",
      "</Task>"};
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return utf16le(text);
}

std::string plist_xml(const Agent& a) {
  auto str = [](const std::string& v) { return "<string>" + xml_escape(v) + "</string>"; };
  std::string args;
  for (const auto& s : sched_command(a)) args += "\t\t" + str(s) + "\n";
  const std::string log = log_path(a);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "\t<key>EnvironmentVariables</key>\n\t<dict>\n\t\t<key>VEKRA_DATA</key>\n\t\t" +
         str(a.data) +
         "\n\t</dict>\n"
         "\t<key>Label</key>\n\t" +
         str(SCHED_LABEL) +
         "\n"
         "\t<key>LowPriorityIO</key>\n\t<true/>\n"
         "\t<key>ProcessType</key>\n\t<string>Background</string>\n"
         "\t<key>ProgramArguments</key>\n\t<array>\n" +
         args +
         "\t</array>\n"
         "\t<key>RunAtLoad</key>\n\t<false/>\n"
         "\t<key>StandardErrorPath</key>\n\t" +
         str(log) + "\n\t<key>StandardOutPath</key>\n\t" + str(log) +
         "\n\t<key>StartInterval</key>\n\t<integer>600</integer>\n"
         "\t<key>WorkingDirectory</key>\n\t" +
         str(a.home) + "\n</dict>\n</plist>\n";
}

std::optional<std::vector<std::string>> plist_arguments(const std::string& text) {
  if (text.find("<plist") == std::string::npos) return std::nullopt;
  const size_t key = text.find("<key>ProgramArguments</key>");
  if (key == std::string::npos) return std::vector<std::string>{};
  const size_t open = text.find("<array>", key);
  const size_t close = text.find("</array>", key);
  if (open == std::string::npos || close == std::string::npos || close < open) {
    if (text.find("<array/>", key) != std::string::npos) return std::vector<std::string>{};
    return std::nullopt;
  }
  std::vector<std::string> out;
  size_t at = open;
  while (true) {
    const size_t s = text.find("<string>", at);
    if (s == std::string::npos || s > close) break;
    const size_t e = text.find("</string>", s);
    if (e == std::string::npos || e > close) return std::nullopt;
    std::string v = text.substr(s + 8, e - s - 8);
    v = swap_all(v, "&lt;", "<");
    v = swap_all(v, "&gt;", ">");
    v = swap_all(v, "&amp;", "&");
    out.push_back(v);
    at = e;
  }
  return out;
}

Json task_scheduler(bool on, const Agent& a) {
  auto& m = a.machine();
  m.run({"schtasks", "/Delete", "/F", "/TN", SCHED_TASK}, 0);  // a missing task is the normal case
  if (!on) return {{"installed", false}};
  // The windowless runner beside the program, when there is one.
  const fs::path prog(a.program);
  const std::string quiet =
      join(a, prog.parent_path().string(), prog.stem().string() + "w" + prog.extension().string());
  const std::string program = m.is_file(quiet) ? quiet : a.program;
  const std::string file = join(a, a.data, "scheduler-task.xml");
  write_file(a, file, task_xml(a, program, a.now ? a.now() : core::time::now()));
  const vekra_paths::Ran r = m.run({"schtasks", "/Create", "/F", "/TN", SCHED_TASK, "/XML", file}, 0);
  return {{"installed", r.code == 0}, {"error", r.code == 0 ? "" : said(r)}};
}

bool task_scheduler_installed(const Agent& a) {
  try {
    return a.machine().run({"schtasks", "/Query", "/TN", SCHED_TASK}, 0).code == 0;
  } catch (const std::exception&) {
    return false;
  }
}

Json launchd(bool on, const Agent& a) {
  auto& m = a.machine();
  const std::string plist = plist_path(a);
  const std::string uid = std::to_string(a.uid >= 0 ? a.uid : static_cast<long>(getuid()));
  m.run({"/bin/launchctl", "bootout", "gui/" + uid + "/" + SCHED_LABEL}, 0);
  if (!on) {
    if (file_exists(a, plist)) remove_file(a, plist);
    return {{"installed", false}};
  }
  write_file(a, plist, plist_xml(a));
  const vekra_paths::Ran r = m.run({"/bin/launchctl", "bootstrap", "gui/" + uid, plist}, 0);
  return {{"installed", r.code == 0}, {"error", r.code == 0 ? "" : core::text::cut(core::text::strip(r.err), 200)}};
}

Json systemd_timer(bool on, const Agent& a) {
  const std::string dir = unit_dir(a);
  const std::string service = dir + "/" + SCHED_UNIT + ".service";
  const std::string timer = dir + "/" + SCHED_UNIT + ".timer";
  const std::string timer_name = std::string(SCHED_UNIT) + ".timer";
  if (!on) {
    ctl(a, {"disable", "--now", timer_name});
    if (file_exists(a, service)) remove_file(a, service);
    if (file_exists(a, timer)) remove_file(a, timer);
    ctl(a, {"daemon-reload"});
    return {{"installed", false}};
  }
  if (!vekra_paths::find_program("systemctl", a.machine()))
    return {{"installed", false}, {"error", "systemd is not on this PC: Vekra runs the due crawls while it is open"}};
  if (env_set(a, "APPIMAGE"))
    return {{"installed", false},
            {"error",
             "scheduled crawls need the installed app (the .deb): the AppImage is mounted at a new path on "
             "every start"}};
  if (!a.write) fs::create_directories(a.data);
  write_file(a, service, service_unit(a));
  write_file(a, timer, timer_unit());
  ctl(a, {"daemon-reload"});
  const vekra_paths::Ran r = ctl(a, {"enable", "--now", timer_name});
  return {{"installed", r.code == 0}, {"error", r.code == 0 ? "" : timer_refused(r)}};
}

bool systemd_timer_installed(const Agent& a) {
  return ctl(a, {"is-enabled", std::string(SCHED_UNIT) + ".timer"}).code == 0;
}

Json launch_agent(bool on, const Agent& a) {
  if (env_set(a, "VEKRA_NO_LAUNCHD")) return {{"installed", false}, {"skipped", true}};
  switch (a.machine().os()) {
    case vekra_paths::Os::Windows:
      return task_scheduler(on, a);
    case vekra_paths::Os::Linux:
      return systemd_timer(on, a);
    default:
      return launchd(on, a);
  }
}

}  // namespace bridge::schedule
