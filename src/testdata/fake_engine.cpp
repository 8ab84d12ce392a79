// A stand-in engine for the shell's tests. Without a script it answers with
// one JSON object: its argv (without the program), standard input, working
// folder and the VEKRA_DATA / VEKRA_RUNS it saw. With a script (the value
// after "--script" in argv, else the file FAKE_SCRIPT names) it plays the
// script's lines (FAKE_SCRIPT_WORD, when set, limits FAKE_SCRIPT to calls
// whose first word it is):
//   out TEXT | err TEXT     a line on stdout / stderr (flushed)
//   raw HEX                 bytes on stdout
//   lines N LEN             N lines of LEN bytes on stdout
//   big N                   N bytes on stdout before stdin is read
//   stdin                   reads stdin to its end; prints "stdin N"
//   sleep MS                waits
//   onterm CODE TEXT        on SIGTERM: prints TEXT, exits with CODE
//   onusr1 TEXT             on SIGUSR1: prints TEXT
//   grandchild              starts a child in this group that sleeps 120 s
//   pgid                    prints "pgid N"
//   touch PATH              creates an empty file
//   await PATH              waits until the file is there
//   job DIR                 writes DIR/job.json as the engine records a crawl
//                           job this window started (its pid, group and start)
//   log PATH TEXT           adds the line TEXT to the file PATH
//   onterm-log PATH TEXT    on SIGTERM: adds the line TEXT to PATH first
// On SIGTERM with FAKE_TERM_LOG set, that file says whether the data
// folder held this group's quitting- mark ("marker yes" or "marker no");
// when the data folder holds this group's later- mark then, a file
// seen-later-PGID is made beside it.
//   exit CODE
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"

namespace {

std::string term_text;
int term_code = 0;
std::string usr1_text;
std::string term_log, term_marker;  // FAKE_TERM_LOG; the quitting- mark of our group
std::string later_mark, later_seen;  // the later- mark of our group; its witness
std::string term_append_path, term_append_text;  // onterm-log

void append_line(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::string l = text + "\n";
  [[maybe_unused]] auto n = ::write(fd, l.data(), l.size());
  ::close(fd);
}

void on_term(int) {
  if (!term_append_path.empty()) append_line(term_append_path, term_append_text);
  if (!later_mark.empty() && ::access(later_mark.c_str(), F_OK) == 0) {
    const int fd = ::open(later_seen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
  }
  if (!term_log.empty()) {
    int fd = ::open(term_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* said = ::access(term_marker.c_str(), F_OK) == 0 ? "marker yes\n" : "marker no\n";
    if (fd >= 0) [[maybe_unused]] auto n = ::write(fd, said, std::strlen(said));
    if (fd >= 0) ::close(fd);
  }
  if (!term_text.empty()) [[maybe_unused]] auto n = ::write(1, term_text.data(), term_text.size());
  ::_exit(term_code);
}
void on_usr1(int) {
  if (!usr1_text.empty()) [[maybe_unused]] auto n = ::write(1, usr1_text.data(), usr1_text.size());
}

void say(FILE* f, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

std::string read_all_stdin() {
  std::ostringstream ss;
  ss << std::cin.rdbuf();
  return ss.str();
}

int play(std::istream& script) {
  std::string line;
  while (std::getline(script, line)) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "out") say(stdout, rest);
    else if (word == "err") say(stderr, rest);
    else if (word == "raw") {
      std::string bytes;
      for (size_t i = 0; i + 1 < rest.size(); i += 2) bytes += static_cast<char>(std::stoi(rest.substr(i, 2), nullptr, 16));
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
      std::fflush(stdout);
    } else if (word == "lines") {
      long n = 0, len = 0;
      std::sscanf(rest.c_str(), "%ld %ld", &n, &len);
      std::string l(static_cast<size_t>(len), 'x');
      l += '\n';
      for (long i = 0; i < n; ++i) std::fwrite(l.data(), 1, l.size(), stdout);
      std::fflush(stdout);
    } else if (word == "big") {
      std::string b(std::stoul(rest), 'b');
      std::fwrite(b.data(), 1, b.size(), stdout);
      std::fflush(stdout);
    } else if (word == "stdin") {
      std::printf("\nstdin %zu\n", read_all_stdin().size());
      std::fflush(stdout);
    } else if (word == "sleep") {
      long ms = std::stol(rest);
      timespec left{ms / 1000, (ms % 1000) * 1000000L};
      while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
      }
    } else if (word == "onterm") {
      term_code = std::stoi(rest.substr(0, rest.find(' ')));
      term_text = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1) + "\n";
      if (const char* l = std::getenv("FAKE_TERM_LOG")) term_log = l;
      if (const char* d = std::getenv("VEKRA_DATA")) {
        term_marker = std::string(d) + "/quitting-" + std::to_string(::getpgrp());
        later_mark = std::string(d) + "/later-" + std::to_string(::getpgrp());
        later_seen = std::string(d) + "/seen-later-" + std::to_string(::getpgrp());
      }
      ::signal(SIGTERM, on_term);
    } else if (word == "onusr1") {
      usr1_text = rest + "\n";
      ::signal(SIGUSR1, on_usr1);
    } else if (word == "grandchild") {
      pid_t p = ::fork();
      if (p == 0) {
        ::signal(SIGTERM, SIG_DFL);
        ::sleep(120);
        ::_exit(0);
      }
      std::printf("grandchild %d\n", static_cast<int>(p));
      std::fflush(stdout);
    } else if (word == "touch") {
      std::ofstream(rest).close();
    } else if (word == "await") {
      while (::access(rest.c_str(), F_OK) != 0) {
        timespec t{0, 10000000L};
        ::nanosleep(&t, nullptr);
      }
    } else if (word == "job") {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME, &now);
      core::Json j = {{"pid", static_cast<long>(::getpid())},
                      {"pgid", static_cast<long>(::getpgrp())},
                      {"started", static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9},
                      {"by", "window"},
                      {"kind", "crawl"},
                      {"host", "a-site.com"}};
      std::ofstream(rest + "/job.json") << core::json::dumps(j);
    } else if (word == "log") {
      const auto sp = rest.find(' ');
      append_line(rest.substr(0, sp), sp == std::string::npos ? "" : rest.substr(sp + 1));
    } else if (word == "onterm-log") {
      const auto sp = rest.find(' ');
      term_append_path = rest.substr(0, sp);
      term_append_text = sp == std::string::npos ? "" : rest.substr(sp + 1);
    } else if (word == "pgid") {
      std::printf("pgid %d\n", static_cast<int>(::getpgrp()));
      std::fflush(stdout);
    } else if (word == "exit") {
      return std::stoi(rest);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--script") {
      std::ifstream f(args[i + 1]);
      return play(f);
    }
  // FAKE_SCRIPT_WORD limits FAKE_SCRIPT to calls whose first word it is.
  const char* only = std::getenv("FAKE_SCRIPT_WORD");
  bool applies = !only || (!args.empty() && args[0] == only);
  if (const char* s = std::getenv("FAKE_SCRIPT"); s && *s && applies) {
    std::ifstream f(s);
    return play(f);
  }
  core::Json j = core::Json::object();
  j["argv"] = args;
  j["stdin"] = read_all_stdin();
  j["cwd"] = std::filesystem::current_path().string();
  const char* d = std::getenv("VEKRA_DATA");
  const char* r = std::getenv("VEKRA_RUNS");
  j["data"] = d ? core::Json(d) : core::Json(nullptr);
  j["runs"] = r ? core::Json(r) : core::Json(nullptr);
  std::cout << core::json::dumps_compact(j);
  return 0;
}
