// The GTK program: windows with one web view each, the vekra://app scheme
// served from the asset store, the message handler that carries calls,
// events on the main loop, native dialogs, the opener and the window state.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "src/core/shell.h"
#include "src/store/store.h"

namespace shell::gtk {

struct Settings {
  ShellConfig shell;
  const store::Store* assets = nullptr;
  std::string policy;                     // the Content-Security-Policy header
  std::string config_dir;                 // XDG_CONFIG_HOME/app.vekra.desktop
  std::string web_data_dir, web_cache_dir;
  std::vector<std::string> open_folders;  // where the opener may open paths
  bool gpu = true;                        // a graphics device renders (else no GPU compositing)
};

class App : public Platform, public EventSink {
 public:
  explicit App(Settings s);
  int run(int argc, char** argv);

  // Platform
  void show_main() override;
  void hide_main() override;
  bool pet_exists() override { return pet_ != nullptr; }
  std::optional<std::string> pet_create() override;
  void pet_close() override;
  void pet_show() override;
  void pet_move(int x, int y) override;
  void pet_resize(int w, int h) override;
  std::optional<Monitor> pet_monitor() override;
  std::optional<Monitor> main_monitor() override;
  std::optional<double> pet_scale() override;
  std::optional<Frame> pet_frame() override;
  void exit(int code) override;

  // EventSink: queued, then delivered in one batch on the main loop.
  void emit(const std::string& event, const core::Json& payload) override;

  // Used by the C callbacks.
  void on_activate();
  bool on_close_request(GtkWidget* w);
  void on_message(WebKitWebView* view, const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);
  void serve(WebKitURISchemeRequest* req);
  bool decide(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType t);
  void flush_events();
  void end_request();  // SIGTERM, SIGINT, SIGHUP: an end without an exit code
  void end_now();

 private:
  struct Window {
    GtkWidget* win = nullptr;
    WebKitWebView* view = nullptr;
    std::string label;
  };
  GtkWidget* make_window(const std::string& label, const char* page);
  std::optional<Monitor> monitor_of(GtkWidget* w);
  void place_first(GtkWidget* w);
  bool restore_state(GtkWidget* w);
  void save_state();
  void dialog(const std::string& kind, const core::Json& opts, WebKitScriptMessageReply* reply, JSCContext* ctx,
              GtkWidget* parent);
  void deliver(const core::Json& batch, const std::string& only = {});
  void start_background_once();

  Settings s_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* ctx_ = nullptr;
  std::unique_ptr<RealClock> clock_ = std::make_unique<RealClock>();
  std::unique_ptr<Shell> shell_;
  Window main_, petw_;
  GtkWidget* pet_ = nullptr;
  std::mutex ev_mu_;
  core::Json queued_ = core::Json::array();
  bool flush_posted_ = false;
  bool background_started_ = false;
  std::atomic<int> exit_code_{0};
};

}  // namespace shell::gtk
