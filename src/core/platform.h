// What the shell's core needs of the windowing layer and of the pages, as two
// interfaces: the toolkit layer implements them, the tests fake them.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace shell {

// A monitor's work area (the part not taken by panels) in physical pixels and
// its scale factor.
struct Monitor {
  int x = 0, y = 0, w = 0, h = 0;
  double scale = 1.0;
};

// An outer window frame in physical pixels.
struct Frame {
  int x = 0, y = 0, w = 0, h = 0;
};

// Windows, monitors and the end of the program. Called on the main thread,
// except exit(), which may be called from any thread.
class Platform {
 public:
  virtual ~Platform() = default;

  // Shows the main window, restores it from minimised, gives it the focus.
  virtual void show_main() = 0;
  virtual void hide_main() = 0;

  virtual bool pet_exists() = 0;
  // Creates the pet window (hidden); the error text when that fails.
  virtual std::optional<std::string> pet_create() = 0;
  virtual void pet_close() = 0;
  virtual void pet_show() = 0;
  virtual void pet_move(int x, int y) = 0;
  virtual void pet_resize(int w, int h) = 0;
  virtual std::optional<Monitor> pet_monitor() = 0;
  virtual std::optional<Monitor> main_monitor() = 0;
  virtual std::optional<double> pet_scale() = 0;
  virtual std::optional<Frame> pet_frame() = 0;

  // Ends the program with this exit code (the quit flow and the self-test
  // report end it with 0). Returns; the end follows on the main loop.
  virtual void exit(int code) = 0;
};

// Events to every window of the pages. Safe from any thread; a failure to
// deliver is dropped.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const core::Json& payload) = 0;
};

}  // namespace shell
