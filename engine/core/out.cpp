/*
 * Builds each protocol line in full, then hands it to emit, which writes and flushes it under one
 * mutex and passes it to the tee hook. The same mutex guards the hook and the stream, so either
 * can be replaced while other threads write. Progress text shares the lock but goes straight to
 * stderr, past both hook and redirection.
 */
#include "core/out.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace core::out {
namespace {

std::mutex g_mu;
Tee g_tee;
std::FILE* g_stream = nullptr;

void emit(const std::string& ln) {
  Tee tee;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    std::FILE* f = g_stream ? g_stream : stdout;
    std::fwrite(ln.data(), 1, ln.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
    // The hook is copied under the lock and called after its release: the mutex is not recursive,
    // so a hook that writes a line or calls set_tee would otherwise deadlock.
    tee = g_tee;
  }
  if (tee) tee(ln);
}

}  // namespace

std::string clean_field(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return r;
}

void step(long i, long n, std::string_view text) {
  emit("STEP " + std::to_string(i) + "/" + std::to_string(n) + " " + clean_field(text));
}

void tag(std::string_view name, const std::vector<std::string>& fields) {
  std::string ln = "@" + clean_field(name);
  for (const auto& f : fields) {
    ln += '\t';
    // Cleaned before joining, so the only tabs in the line are the separators added here.
    ln += clean_field(f);
  }
  emit(ln);
}

void tag_text(std::string_view name, std::string_view text) {
  emit("@" + clean_field(name) + " " + clean_field(text));
}

void info(std::string_view text) { emit("  " + clean_field(text)); }

void result(const Json& value) { emit("RESULT " + json::dumps(value)); }

void answer(const Json& value) { emit(json::dumps(value)); }

// A relayed line keeps its tabs (a child's tagged line passes unchanged);
// only line breaks, which would split it, become spaces.
void line(std::string_view text) {
  std::string r(text);
  for (char& c : r)
    if (c == '\r' || c == '\n') c = ' ';
  emit(r);
}

Tee set_tee(Tee hook) {
  std::lock_guard<std::mutex> lock(g_mu);
  Tee old = std::move(g_tee);
  g_tee = std::move(hook);
  return old;
}

void set_stream(std::FILE* f) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_stream = f;
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

void progress(std::string_view text) {
  const std::string ln = clean_field(text) + "\n";
  std::lock_guard<std::mutex> lock(g_mu);
  std::fwrite(ln.data(), 1, ln.size(), stderr);
  std::fflush(stderr);
}

}  // namespace core::out
