// The system job that starts the scheduled run every 10 minutes, on each
// platform: a systemd user timer and its one-shot service on Linux, a Task
// Scheduler task from an XML file on Windows, a LaunchAgent property list on
// macOS. The tools run through the machine seam with their output captured.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

namespace {

// The binary property list ("bplist00"): objects, then a table of their
// offsets, then a 32-byte trailer naming the sizes and the top object. Only
// the top dictionary and one array of it are read, so no object is followed
// twice and a reference that points back cannot loop; every offset, count
// and reference is checked against the file before it is used.
class BinaryList {
 public:
  explicit BinaryList(std::string_view b) : b_(b) {}

  // ProgramArguments of the top dictionary; nothing for a file that is no
  // valid binary list, an empty list when the key is missing.
  std::optional<std::vector<std::string>> arguments() {
    if (b_.size() < 8 + 32 || b_.substr(0, 8) != "bplist00") return std::nullopt;
    const size_t t = b_.size() - 32;
    off_size_ = byte(t + 6);
    ref_size_ = byte(t + 7);
    auto count = number(t + 8, 8), top = number(t + 16, 8), table = number(t + 24, 8);
    if (!count || !top || !table || off_size_ < 1 || off_size_ > 8 || ref_size_ < 1 || ref_size_ > 8) return std::nullopt;
    if (*table < 8 || *table > t || *count > (t - *table) / off_size_ || *top >= *count) return std::nullopt;
    count_ = *count;
    table_ = *table;
    auto top_dict = container(*top, 0xD);
    if (!top_dict) return std::nullopt;
    for (uint64_t i = 0; i < top_dict->n; ++i) {
      auto key = ref(top_dict->at + i * ref_size_);
      if (!key) return std::nullopt;
      auto name = string(*key);
      if (!name) return std::nullopt;
      if (*name != "ProgramArguments") continue;
      auto value = ref(top_dict->at + (top_dict->n + i) * ref_size_);
      if (!value) return std::nullopt;
      auto list = container(*value, 0xA);
      if (!list) return std::nullopt;
      std::vector<std::string> out;
      for (uint64_t j = 0; j < list->n; ++j) {
        auto item = ref(list->at + j * ref_size_);
        if (!item) return std::nullopt;
        // As in the XML form, only the string members are arguments.
        if (auto v = string(*item)) out.push_back(std::move(*v));
      }
      return out;
    }
    return std::vector<std::string>{};
  }

 private:
  struct Span {
    size_t at;   // where the references begin
    uint64_t n;  // how many (a dictionary has twice as many: keys, then values)
  };

  unsigned byte(size_t at) const { return static_cast<unsigned char>(b_[at]); }

  // A big-endian number of `size` bytes at `at`, inside the objects' part.
  std::optional<uint64_t> number(size_t at, size_t size) const {
    if (at > b_.size() || size > b_.size() - at) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v = v << 8 | byte(at + i);
    return v;
  }

  // The offset of object `id`, checked to lie between the header and the table.
  std::optional<size_t> offset(uint64_t id) const {
    if (id >= count_) return std::nullopt;
    auto o = number(table_ + id * off_size_, off_size_);
    if (!o || *o < 8 || *o >= table_) return std::nullopt;
    return static_cast<size_t>(*o);
  }

  std::optional<uint64_t> ref(size_t at) const {
    if (at >= table_ || ref_size_ > table_ - at) return std::nullopt;
    return number(at, ref_size_);
  }

  // An object's marker, and the length its low four bits give (or the
  // integer that follows a 0xF), with where its contents begin.
  struct Head {
    unsigned type;
    uint64_t len;
    size_t body;
  };
  std::optional<Head> head(uint64_t id) const {
    auto at = offset(id);
    if (!at) return std::nullopt;
    const unsigned m = byte(*at);
    Head h{m >> 4, m & 0xFu, *at + 1};
    if (h.len == 0xF) {
      if (h.body >= table_) return std::nullopt;
      const unsigned im = byte(h.body);
      if (im >> 4 != 0x1 || (im & 0xF) > 3) return std::nullopt;
      const size_t size = size_t{1} << (im & 0xF);
      auto n = number(h.body + 1, size);
      if (!n) return std::nullopt;
      h.len = *n;
      h.body += 1 + size;
    }
    return h;
  }

  std::optional<Span> container(uint64_t id, unsigned type) const {
    auto h = head(id);
    if (!h || h->type != type || h->body > table_) return std::nullopt;
    const uint64_t refs = type == 0xD ? 2 : 1;
    if (h->len > (table_ - h->body) / ref_size_ / refs) return std::nullopt;
    return Span{h->body, h->len};
  }

  // An ASCII (0x5) or UTF-16 (0x6) string as UTF-8; nothing for any other object.
  std::optional<std::string> string(uint64_t id) const {
    auto h = head(id);
    if (!h || (h->type != 0x5 && h->type != 0x6) || h->body > table_) return std::nullopt;
    const uint64_t unit = h->type == 0x5 ? 1 : 2;
    if (h->len > (table_ - h->body) / unit) return std::nullopt;
    std::string out;
    if (unit == 1) return std::string(b_.substr(h->body, h->len));
    for (uint64_t i = 0; i < h->len; ++i) {
      char32_t c = byte(h->body + 2 * i) << 8 | byte(h->body + 2 * i + 1);
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < h->len) {
        char32_t lo = byte(h->body + 2 * i + 2) << 8 | byte(h->body + 2 * i + 3);
        if (lo >= 0xDC00 && lo < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
          ++i;
        }
      }
      if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // an unpaired surrogate
      core::text::append_utf8(out, c);
    }
    return out;
  }

  std::string_view b_;
  unsigned off_size_ = 0, ref_size_ = 0;
  uint64_t count_ = 0;
  size_t table_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> plist_arguments(const std::string& text) {
  if (text.compare(0, 8, "bplist00") == 0) return BinaryList(text).arguments();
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

// Enabled and active: an enable whose start was refused (no user service
// manager to start it) leaves the timer linked, and so "enabled", while
// nothing runs it.
bool systemd_timer_installed(const Agent& a) {
  const std::string timer = std::string(SCHED_UNIT) + ".timer";
  return ctl(a, {"is-enabled", timer}).code == 0 && ctl(a, {"is-active", timer}).code == 0;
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
