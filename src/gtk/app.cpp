/*
 * Puts the shell into GTK windows that show its pages through WebKit. `run` starts the
 * application, and its activation builds the web context, the shell and the main window in that
 * order. A page's message is checked, passed to the shell or handled here, and answered once;
 * events from any thread are queued and delivered to the pages in batches on the main loop.
 * Windows, pages and replies are touched only on that loop, so work from other threads is posted
 * to it. The shell calls back into the same object for window actions, in device pixels, which are
 * converted to the toolkit's units here.
 */
#include "src/gtk/app.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/fs.h"
#include "src/core/place.h"
#include "src/core/policy.h"
#include "src/gtk/bridge_js.h"

namespace shell::gtk {

namespace fs = std::filesystem;
using core::Json;

namespace {

// Also the title of a dialog whose page gives none.
constexpr const char* TITLE = "Vekra SEO Platform";
// The background runs start this long after the interface has loaded, or at the latest
// this long after the start.
constexpr guint BACKGROUND_AFTER_LOAD_MS = 4000;
constexpr guint BACKGROUND_LATEST_S = 20;

// Runs f on the main loop, later (never inside the caller, even on the
// main thread).
void on_main(std::function<void()> f) {
  // The function moves to the heap because the caller's frame is gone when it runs. The loop's
  // source owns it and frees it through the destroy callback, also when the source is removed
  // without having run.
  auto* p = new std::function<void()>(std::move(f));
  // Adding a source is allowed from any thread, which is what brings pool replies here. The
  // default priority runs ahead of idle work such as redrawing, and sources of equal priority run
  // in the order they were added.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// Answers a page's message with {ok, value, error} and lets the reply go.
void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, const Outcome& o) {
  // Uses up the one reference each to the reply and the context that `on_message` took. Call it
  // exactly once per message and on the main loop: a second call would touch released objects, and
  // none would leave the page waiting.
  Json r = Json::object();
  r["ok"] = o.ok;
  if (o.ok) r["value"] = o.value;
  else r["error"] = o.error;
  std::string text = core::json::dumps_compact(r);
  JSCValue* v = jsc_value_new_from_json(ctx, text.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(reply);
  g_object_unref(ctx);
}

std::string str(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

App::App(Settings s) : s_(std::move(s)) {}

// ---- windows -----------------------------------------------------------------

GtkWidget* App::make_window(const std::string& label, const char* page) {
  // The bridge is injected into the top frame before the page's own scripts run, so they can rely
  // on it from their first line. Only the main window is told of a shared data folder.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string js = bridge_script(label, shell_ && label == "main" ? shell_->shared_data_folder() : std::nullopt);
  WebKitUserScript* us = webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "vekra", nullptr);

  // The context and the content manager can be set only while the view is being constructed, so
  // they are passed here. The view then holds its own reference to the manager, and ours is
  // dropped.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx_, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  WebKitSettings* st = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(st, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(st, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(st, FALSE);
  // Without a graphics device the GL of compositing is emulated on the processor: every
  // frame composited, every shader compiled at each start and every translucent layer costs
  // seconds of it. The pages are then painted directly, as they are in software anyway.
  if (!s_.gpu) webkit_settings_set_hardware_acceleration_policy(st, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Ties the message handler to its window. The label is fixed here and not read from the message,
  // so a page cannot claim to be the other window.
  struct Ctx {
    App* app;
    std::string label;
    WebKitWebView* view;
  };
  // Freed by the signal's destroy callback, so it lives exactly as long as the handler that uses
  // it.
  auto* c = new Ctx{this, label, view};
  g_signal_connect_data(
      ucm, "script-message-with-reply-received::vekra",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer d) -> gboolean {
        auto* c = static_cast<Ctx*>(d);
        c->app->on_message(c->view, c->label, value, reply);
        return TRUE;
      }),
      c, [](gpointer d, GClosure*) { delete static_cast<Ctx*>(d); }, GConnectFlags(0));
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* dec, WebKitPolicyDecisionType t, gpointer d) -> gboolean {
                     return static_cast<App*>(d)->decide(v, dec, t);
                   }),
                   this);

  GtkWidget* win;
  if (label == "main") {
    win = gtk_application_window_new(app_);
    gtk_window_set_title(GTK_WINDOW(win), TITLE);
    gtk_window_set_default_size(GTK_WINDOW(win), 1440, 920);
    GdkGeometry g{};
    g.min_width = 960;
    g.min_height = 600;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
    // The toolkit reads TRUE as "handled, do not close", the reverse of `on_close_request`, so the
    // answer is turned round.
    g_signal_connect(win, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer d) -> gboolean {
                       return static_cast<App*>(d)->on_close_request(w) ? FALSE : TRUE;
                     }),
                     this);
    main_ = {win, view, label};
  } else {
    win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_application_add_window(app_, GTK_WINDOW(win));
    gtk_window_set_title(GTK_WINDOW(win), "Vekra Pet");
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_resizable(GTK_WINDOW(win), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(win), 140, 170);
    // Clears both records however the window came to be destroyed, so later pet commands see no
    // pet instead of a dead pointer.
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                       auto* a = static_cast<App*>(d);
                       a->pet_ = nullptr;
                       a->petw_ = {};
                     }),
                     this);
    petw_ = {win, view, label};
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  std::string uri = std::string(ORIGIN) + "/" + page;
  webkit_web_view_load_uri(view, uri.c_str());
  // Realizing creates the underlying window without showing it. The monitor and scale questions
  // need it, so a window can be placed before it is first seen.
  gtk_widget_realize(win);
  return win;
}

// GDK gives the work area in logical units, and the shell reckons in device pixels, so all four
// numbers are multiplied: 1920 by 1040 at scale 2 becomes 3840 by 2080. No window, or one not yet
// realized, gives nothing.
std::optional<Monitor> App::monitor_of(GtkWidget* w) {
  if (!w) return std::nullopt;
  GdkWindow* gw = gtk_widget_get_window(w);
  if (!gw) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw);
  if (!m) return std::nullopt;
  GdkRectangle wa;
  gdk_monitor_get_workarea(m, &wa);
  int s = gdk_monitor_get_scale_factor(m);
  return Monitor{wa.x * s, wa.y * s, wa.width * s, wa.height * s, static_cast<double>(s)};
}

// The placement comes in device pixels and is divided back for the toolkit: a width of 2400 at
// scale 2 is asked for as 1200. Without a known monitor the window keeps its default size.
void App::place_first(GtkWidget* w) {
  auto m = monitor_of(w);
  if (!m) return;
  Frame f = first_placement(*m);
  double s = m->scale > 0 ? m->scale : 1;
  gtk_window_resize(GTK_WINDOW(w), static_cast<int>(f.w / s), static_cast<int>(f.h / s));
  gtk_window_move(GTK_WINDOW(w), static_cast<int>(f.x / s), static_cast<int>(f.y / s));
}

// True means that a state file exists, not that it was usable, so a broken one also keeps
// `place_first` from running. The numbers are in the toolkit's own units, as `save_state` wrote
// them, and need no scaling. The size is applied before x and y are read, so a file without a
// position still resizes.
bool App::restore_state(GtkWidget* w) {
  fs::path file = fs::path(s_.config_dir) / ".window-state.json";
  std::error_code ec;
  if (s_.config_dir.empty() || !fs::exists(file, ec)) return false;
  try {
    Json j = core::json::load_file(file.string());
    const Json& m = j.at("main");
    gtk_window_resize(GTK_WINDOW(w), m.at("width").get<int>(), m.at("height").get<int>());
    gtk_window_move(GTK_WINDOW(w), m.at("x").get<int>(), m.at("y").get<int>());
    if (m.value("maximized", false)) gtk_window_maximize(GTK_WINDOW(w));
  } catch (const std::exception&) {
    // A broken state file keeps the window where the system put it.
  }
  return true;
}

// Needs the main window to be alive, since size and place are asked from it. A write that fails is
// passed over: the placement is lost, but the program's ending is not held up.
void App::save_state() {
  if (!main_.win || s_.config_dir.empty()) return;
  GtkWindow* w = GTK_WINDOW(main_.win);
  int x = 0, y = 0, wd = 0, ht = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &wd, &ht);
  Json m = {{"x", x}, {"y", y}, {"width", wd}, {"height", ht}, {"maximized", gtk_window_is_maximized(w) != 0}};
  Json j = {{"main", m}};
  std::error_code ec;
  fs::create_directories(s_.config_dir, ec);
  try {
    core::fs::write_atomic((fs::path(s_.config_dir) / ".window-state.json").string(), core::json::dumps_indent(j, 2));
  } catch (const std::exception&) {
  }
}

// ---- Platform ------------------------------------------------------------------

void App::show_main() {
  // The three steps cover three states: `show` undoes `hide_main`, `deiconify` brings back a
  // minimized window, and `present` raises it and asks for the focus.
  if (!main_.win) return;
  gtk_widget_show(main_.win);
  gtk_window_deiconify(GTK_WINDOW(main_.win));
  gtk_window_present(GTK_WINDOW(main_.win));
}

void App::hide_main() {
  if (main_.win) gtk_widget_hide(main_.win);
}

// The window is made and loads its page but stays hidden, so it can be moved into place before
// `pet_show`.
std::optional<std::string> App::pet_create() {
  pet_ = make_window("pet", "pet.html");
  if (!pet_) return std::string("the pet window could not be created");
  return std::nullopt;
}

void App::pet_close() {
  // The destroy handler set in `make_window` clears `pet_` during this call, so nothing is reset
  // here.
  if (pet_) gtk_widget_destroy(pet_);
}

void App::pet_show() {
  if (pet_) gtk_widget_show(pet_);
}

// Takes device pixels: x 1686 at scale 2 is passed on as 843.
void App::pet_move(int x, int y) {
  if (!pet_) return;
  double s = pet_scale().value_or(1);
  gtk_window_move(GTK_WINDOW(pet_), static_cast<int>(x / s), static_cast<int>(y / s));
}

void App::pet_resize(int w, int h) {
  if (!pet_) return;
  double s = pet_scale().value_or(1);
  // The toolkit refuses a size of zero, and a width of 1 at scale 2 would truncate to 0, so each
  // side is held at 1 or more.
  gtk_window_resize(GTK_WINDOW(pet_), std::max(1, static_cast<int>(w / s)), std::max(1, static_cast<int>(h / s)));
}

std::optional<Monitor> App::pet_monitor() { return monitor_of(pet_); }
std::optional<Monitor> App::main_monitor() { return monitor_of(main_.win); }

std::optional<double> App::pet_scale() {
  if (!pet_) return std::nullopt;
  return static_cast<double>(gtk_widget_get_scale_factor(pet_));
}

std::optional<Frame> App::pet_frame() {
  if (!pet_) return std::nullopt;
  GdkWindow* gw = gtk_widget_get_window(pet_);
  if (!gw) return std::nullopt;
  GdkRectangle r;
  // The extents include whatever frame the window manager adds, unlike the toolkit's own window
  // size.
  gdk_window_get_frame_extents(gw, &r);
  int s = gtk_widget_get_scale_factor(pet_);
  return Frame{r.x * s, r.y * s, r.width * s, r.height * s};
}

// The ending is posted and not done here, so the command that asked for it can return first. `run`
// gives the code back once the loop has stopped.
void App::exit(int code) {
  exit_code_ = code;
  on_main([this] { end_now(); });
}

void App::end_now() {
  // Saved before quitting, while the main window still exists to be asked.
  save_state();
  g_application_quit(G_APPLICATION(app_));
}

// ---- events ----------------------------------------------------------------------

void App::emit(const std::string& event, const Json& payload) {
  {
    // May be called from any thread. Only the first event of a batch posts a flush: three events
    // before the loop's next turn go out as one array in one script, in their order. The lock is
    // let go before posting.
    std::lock_guard lk(ev_mu_);
    queued_.push_back(Json{{"event", event}, {"payload", payload}});
    if (flush_posted_) return;
    flush_posted_ = true;
  }
  on_main([this] { flush_events(); });
}

void App::flush_events() {
  Json batch;
  {
    // The queue is emptied and the flag cleared under one lock, so an event that comes during
    // delivery starts a new batch and posts its own flush. With the flag cleared later, that event
    // could sit unsent.
    std::lock_guard lk(ev_mu_);
    batch = std::move(queued_);
    // Reset to an empty array, since a moved-from value must not be relied on for the next push.
    queued_ = Json::array();
    flush_posted_ = false;
  }
  // Delivered outside the lock, so threads that emit do not wait for the pages.
  if (!batch.empty()) deliver(batch);
}

void App::deliver(const Json& batch, const std::string& only) {
  // The test in the script makes delivery to a page without the bridge do nothing; such events are
  // not kept for later. With `only` empty both windows are reached, and a window that does not
  // exist is skipped by its null view.
  std::string js = "window.__vekraDeliver && window.__vekraDeliver(" + core::json::dumps_compact(batch) + ");";
  for (Window* w : {&main_, &petw_}) {
    if (!w->view || (!only.empty() && w->label != only)) continue;
    webkit_web_view_evaluate_javascript(w->view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

// ---- pages -------------------------------------------------------------------------

void App::serve(WebKitURISchemeRequest* req) {
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  std::optional<store::Asset> a;
  if (uri && from_app_origin(uri) && s_.assets) {
    const char* path = webkit_uri_scheme_request_get_path(req);
    try {
      // An unknown path, a foreign origin and a lookup that throws all end the same way, in the
      // not-found error below.
      a = s_.assets->lookup(path ? path : "");
    } catch (const std::exception&) {
    }
  }
  if (!a) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  // The page reads the stream after this function has returned, so the content moves into a heap
  // string owned by the byte block and is freed with its last reference, without a further copy.
  auto* held = new std::string(std::move(a->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* in = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(in, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(r, a->type.c_str());
  webkit_uri_scheme_response_set_status(r, 200, nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content policy travels with each file served, so no page of the app loads without it.
  soup_message_headers_append(h, "Content-Security-Policy", s_.policy.c_str());
  soup_message_headers_append(h, "Content-Type", a->type.c_str());
  webkit_uri_scheme_response_set_http_headers(r, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(req, r);
  // These drop our own references only; the request and the response hold what they still need.
  g_object_unref(r);
  g_object_unref(in);
  g_bytes_unref(bytes);
}

bool App::decide(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t) {
  // False leaves the other decisions, such as those on responses, to WebKit's default.
  if (t != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && t != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  WebKitNavigationAction* nav =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  std::string u = uri ? uri : "";
  // Only navigation inside the app's origin is let through. A request for a new window is refused
  // even for the app's own pages, because it falls through to the ignore below.
  if (t == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && from_app_origin(u)) {
    webkit_policy_decision_use(d);
    return true;
  }
  // Links to the web, mail and telephone go to the system's handler; the
  // window itself never leaves the app's origin.
  if (opener_url_allowed(u) && webkit_navigation_action_is_user_gesture(nav))
    g_app_info_launch_default_for_uri(u.c_str(), nullptr, nullptr);
  // Ignored whether or not the address went to the system's handler. That handler is reached only
  // after a click or key of the person, so a script cannot open addresses by itself.
  webkit_policy_decision_ignore(d);
  return true;
}

void App::on_message(WebKitWebView* view, const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply) {
  // The context is borrowed from the value and the reply from the signal, but an answer may come
  // long after this handler returns. Both are therefore referenced here, and `answer` releases
  // them on each way out.
  JSCContext* ctx = jsc_value_get_context(value);
  g_object_ref(ctx);
  webkit_script_message_reply_ref(reply);
  // Checked for every message against the address the view shows now, not just when the window is
  // made.
  const char* page = webkit_web_view_get_uri(view);
  if (!page || !from_app_origin(page)) {
    answer(reply, ctx, Outcome::fail("calls are taken only from the app's own pages"));
    return;
  }
  Json m;
  if (char* text = jsc_value_to_json(value, 0)) {
    m = core::json::try_parse(text);
    g_free(text);
  }
  // Covers a value that has no JSON form as well as one that is no object, such as a bare string.
  if (!m.is_object()) {
    answer(reply, ctx, Outcome::fail("the shell could not read the call"));
    return;
  }
  std::string k = str(m, "k");
  if (k == "invoke") {
    Json args = m.contains("args") ? m["args"] : Json::object();
    // The shell may reply from a pool thread, and the page's objects belong to the main loop, so
    // the answer is posted there. The window's label goes along for the check of its grant.
    shell_->call(label, str(m, "cmd"), args, [reply, ctx](Outcome o) {
      on_main([reply, ctx, o = std::move(o)] { answer(reply, ctx, o); });
    });
    return;
  }
  if (k == "emit") {
    // A page's own event skips the queue and goes out at once as a batch of one. Without a "to"
    // both windows get it, the sender included.
    Json batch = Json::array({Json{{"event", str(m, "event")}, {"payload", m.value("payload", Json(nullptr))}}});
    deliver(batch, str(m, "to"));
    answer(reply, ctx, Outcome::of(nullptr));
    return;
  }
  if (label != "main" && (k == "dialog" || k == "opener")) {
    answer(reply, ctx, Outcome::fail(k + " is not allowed in this window"));
    return;
  }
  if (k == "dialog") {
    dialog(str(m, "kind"), m.value("opts", Json::object()), reply, ctx, main_.win);
    return;
  }
  if (k == "opener") {
    std::string what = str(m, "what"), arg = str(m, "arg");
    // Everything other than "url" is judged as a path against the open folders, so an unknown
    // `what` does not skip the check.
    bool ok = what == "url" ? opener_url_allowed(arg) : opener_path_allowed(arg, s_.open_folders);
    if (!ok) {
      answer(reply, ctx, Outcome::fail("not allowed: " + arg));
      return;
    }
    std::string target = arg;
    // The launcher takes addresses, so a path is turned into a file URI with its special
    // characters escaped. For "reveal", /data/runs/r.html becomes the URI of /data/runs.
    if (what != "url") {
      fs::path p(arg);
      if (what == "reveal") p = p.parent_path();  // the file manager opens the folder that holds it
      GFile* f = g_file_new_for_path(p.c_str());
      char* fu = g_file_get_uri(f);
      target = fu;
      g_free(fu);
      g_object_unref(f);
    }
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &err)) {
      std::string e = err ? err->message : "the system could not open it";
      if (err) g_error_free(err);
      answer(reply, ctx, Outcome::fail(e));
      return;
    }
    answer(reply, ctx, Outcome::of(nullptr));
    return;
  }
  if (k == "drag") {
    if (label != "pet" || !pet_) {
      answer(reply, ctx, Outcome::fail("startDragging is not allowed in this window"));
      return;
    }
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(pet_));
    // The message carries no pointer position, so it is asked from the seat in screen coordinates.
    // From here the window manager moves the window, as a drag with button 1.
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(pet_), 1, x, y, GDK_CURRENT_TIME);
    answer(reply, ctx, Outcome::of(nullptr));
    return;
  }
  answer(reply, ctx, Outcome::fail("the shell could not read the call"));
}

// Returns at once and leaves the dialog open on the main loop; the response handler gives the
// answer later. Each branch must pass `reply` and `ctx` to `answer` exactly once.
void App::dialog(const std::string& kind, const Json& o, WebKitScriptMessageReply* reply, JSCContext* ctx,
                 GtkWidget* parent) {
  GtkWindow* pw = parent ? GTK_WINDOW(parent) : nullptr;
  if (kind == "alert" || kind == "message") {
    // This "kind" in the options is the message's style and differs from the parameter, which
    // picks the sort of dialog.
    std::string k = str(o, "kind");
    GtkMessageType type = k == "warning" ? GTK_MESSAGE_WARNING : k == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    // The text goes through "%s", so a percent sign in a message such as "50% done" is shown and
    // not read as a format.
    GtkWidget* d = gtk_message_dialog_new(pw, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_NONE, "%s",
                                          str(o, "message").c_str());
    std::string title = str(o, "title");
    gtk_window_set_title(GTK_WINDOW(d), title.empty() ? TITLE : title.c_str());
    auto* labels = new std::vector<std::string>();
    if (auto it = o.find("buttons"); it != o.end() && it->is_array())
      for (const auto& b : *it)
        if (b.is_string()) labels->push_back(b.get<std::string>());
    if (labels->empty()) labels->push_back("OK");
    // A button's position serves as its response id, which lets the handler turn the id back into
    // the label the page gave.
    for (size_t i = 0; i < labels->size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(d), (*labels)[i].c_str(), static_cast<int>(i));
    gtk_dialog_set_default_response(GTK_DIALOG(d), 0);
    if (kind == "alert") {
      // The page does not wait for an alert.
      delete labels;
      g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(d);
      answer(reply, ctx, Outcome::of(nullptr));
      return;
    }
    struct Pending {
      WebKitScriptMessageReply* reply;
      JSCContext* ctx;
      std::vector<std::string>* labels;
    };
    auto* p = new Pending{reply, ctx, labels};
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dd, int id, gpointer data) {
                       auto* p = static_cast<Pending*>(data);
                       const auto& l = *p->labels;
                       // Closing the dialog without a button gives a negative id. It counts as the
                       // second label, or as "Cancel" when there is only one: closing "Delete" /
                       // "Keep" answers "Keep", closing a lone "OK" answers "Cancel".
                       std::string chosen = id >= 0 && static_cast<size_t>(id) < l.size()
                                                ? l[static_cast<size_t>(id)]
                                                : (l.size() > 1 ? l[1] : std::string("Cancel"));
                       answer(p->reply, p->ctx, Outcome::of(chosen));
                       delete p->labels;
                       delete p;
                       gtk_widget_destroy(GTK_WIDGET(dd));
                     }),
                     p);
    gtk_widget_show(d);
    return;
  }
  if (kind != "open" && kind != "save") {
    answer(reply, ctx, Outcome::fail("unknown dialog: " + kind));
    return;
  }
  bool save = kind == "save";
  // A save names one file, so "directory" and "multiple" have no effect on it.
  bool dir = !save && o.value("directory", false);
  GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : dir ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = str(o, "title");
  GtkFileChooserNative* n = gtk_file_chooser_native_new(title.empty() ? TITLE : title.c_str(), pw, action,
                                                        save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(n);
  bool multiple = !save && o.value("multiple", false);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (auto it = o.find("filters"); it != o.end() && it->is_array()) {
    for (const auto& f : *it) {
      GtkFileFilter* ff = gtk_file_filter_new();
      gtk_file_filter_set_name(ff, str(f, "name").c_str());
      if (auto e = f.find("extensions"); e != f.end() && e->is_array())
        for (const auto& x : *e)
          if (x.is_string()) gtk_file_filter_add_pattern(ff, ("*." + x.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(fc, ff);
    }
  }
  std::string def = str(o, "defaultPath");
  // An existing folder is simply opened. For a save, the folder and the name are set apart because
  // the file need not exist yet: /data/out.csv gives the folder /data and the name out.csv, and a
  // bare name leaves the folder alone.
  if (!def.empty()) {
    std::error_code ec;
    if (fs::is_directory(def, ec)) gtk_file_chooser_set_current_folder(fc, def.c_str());
    else if (save) {
      fs::path p(def);
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    } else {
      gtk_file_chooser_set_filename(fc, def.c_str());
    }
  }
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
    bool multiple;
  };
  auto* p = new Pending{reply, ctx, multiple};
  g_signal_connect(n, "response", G_CALLBACK(+[](GtkNativeDialog* nd, int id, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     // Cancelling answers null. An accepted choice answers one path, or an array
                     // when several were allowed, even if just one was picked.
                     Json v = nullptr;
                     if (id == GTK_RESPONSE_ACCEPT) {
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(nd));
                       Json list = Json::array();
                       for (GSList* l = names; l; l = l->next) {
                         list.push_back(static_cast<char*>(l->data));
                         g_free(l->data);
                       }
                       g_slist_free(names);
                       if (p->multiple) v = list;
                       else if (!list.empty()) v = list[0];
                     }
                     answer(p->reply, p->ctx, Outcome::of(v));
                     delete p;
                     // A native chooser is not owned by its parent window, so the reference from
                     // its creation is ours to drop; the dialog must not be used after this.
                     g_object_unref(nd);
                   }),
                   p);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(n));
}

// ---- start, close and end -----------------------------------------------------------

bool App::on_close_request(GtkWidget*) {
  // A refusal keeps the program and its window alive. On consent the state is saved before the
  // toolkit destroys the window, since `end_now` runs first.
  if (!shell_->close_request()) return false;
  end_now();
  return true;
}

void App::end_request() {
  // The way of the stop signals: they follow the same rule as closing the window, so a signal can
  // also be refused.
  if (shell_->close_request()) end_now();
}

void App::start_background_once() {
  // Several timers lead here, one more for each finished load, so the flag lets just the first of
  // them through. It is set before the start, which keeps the runs from beginning twice.
  if (background_started_ || !shell_) return;
  background_started_ = true;
  shell_->start_background();
}

void App::on_activate() {
  // A repeated activation must not build a second shell and window over the first.
  if (main_.win) return;
  WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new(
      "base-data-directory", s_.web_data_dir.c_str(), "base-cache-directory", s_.web_cache_dir.c_str(), nullptr);
  ctx_ = webkit_web_context_new_with_website_data_manager(mgr);
  g_object_unref(mgr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx_);
  webkit_security_manager_register_uri_scheme_as_secure(sec, "vekra");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "vekra");
  webkit_web_context_register_uri_scheme(
      ctx_, "vekra", +[](WebKitURISchemeRequest* r, gpointer d) { static_cast<App*>(d)->serve(r); }, this, nullptr);

  // Made before the window, whose script asks the shell for the shared folder and whose messages
  // are passed to it.
  shell_ = std::make_unique<Shell>(s_.shell, *this, *this, *clock_);
  GtkWidget* w = make_window("main", "index.html");
  // The background runs (the secret items' move among them, which may wait for the
  // keyring) start once the interface has loaded, so the first picture waits for none
  // of them; a page that never finishes loading starts them after a while all the same.
  g_signal_connect(main_.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     g_timeout_add(
                         BACKGROUND_AFTER_LOAD_MS,
                         +[](gpointer d) -> gboolean {
                           static_cast<App*>(d)->start_background_once();
                           return G_SOURCE_REMOVE;
                         },
                         d);
                   }),
                   this);
  // Set whatever the page does. If the load finishes after 18 seconds, its own timer would fire at
  // about 22, so this one starts the runs at about 20 and the later one does nothing.
  g_timeout_add_seconds(
      BACKGROUND_LATEST_S,
      +[](gpointer d) -> gboolean {
        static_cast<App*>(d)->start_background_once();
        return G_SOURCE_REMOVE;
      },
      this);
  if (s_.shell.selftest) return;  // neither placed nor shown
  if (!restore_state(w)) place_first(w);
  // The window stays loaded but unseen, so `show_main` can bring it up later without building it.
  if (shell_->menubar) {
    hide_main();
    return;
  }
  gtk_widget_show(w);
  gtk_window_present(GTK_WINDOW(w));
}

int App::run(int argc, char** argv) {
  // Without a display the toolkit would end the process on its own, with
  // its own warning; the person is told what failed instead.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Vekra could not start\ncannot open the display: start it inside a desktop session\n", stderr);
    return 1;
  }
  // Each start runs as its own instance: a unique application would hand its activation to one
  // already running and end.
  app_ = gtk_application_new("app.vekra.desktop", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GtkApplication*, gpointer d) { static_cast<App*>(d)->on_activate(); }), this);
  // GLib runs these handlers on the main loop and not inside the signal itself, so they may save
  // files and touch windows. They stay installed, so a signal refused once can be sent again.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(sig, +[](gpointer d) -> gboolean {
      static_cast<App*>(d)->end_request();
      return G_SOURCE_CONTINUE;
    }, this);
  // Our own switches are not the toolkit's: hand it only the program name.
  int status = g_application_run(G_APPLICATION(app_), 1, argv);
  (void)argc;
  // The toolkit's own failure comes first; otherwise the code given to `exit` is the program's
  // result.
  if (status != 0) return status;
  return exit_code_;
}

}  // namespace shell::gtk
