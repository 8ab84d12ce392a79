/*
 * Builds the JavaScript that forms a page's side of the bridge to the native program. BODY holds
 * the fixed page code, and bridge_script puts the per-window values in front of it. In the page,
 * calls go out through post(), which sends an object tagged by its k field and settles a promise
 * from the reply. Events come in as a batch passed to __vekraDeliver, which runs the handlers that
 * listen() stored under each event's name. The handler table lives in the closure, so each page
 * load starts with no listeners.
 */
#include "src/gtk/bridge_js.h"

#include "core/json.h"

namespace shell::gtk {

namespace {

// Every call goes to the one message handler "vekra" and comes back as
// {ok, value, error}; a failure rejects with the error text itself.
constexpr const char* BODY = R"JS(
(function () {
  'use strict';
  if (window.__VEKRA__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.vekra;
  if (!port) return;
  function post(msg) {
    return port.postMessage(msg).then(function (r) {
      if (r && r.ok) return r.value === undefined ? null : r.value;
      throw (r && typeof r.error === 'string') ? r.error : 'the shell gave no answer';
    });
  }
  var listeners = Object.create(null);
  function deliver(batch) {
    for (var i = 0; i < batch.length; i++) {
      var ev = batch[i];
      var list = (listeners[ev.event] || []).slice();
      for (var j = 0; j < list.length; j++) {
        try { list[j]({ event: ev.event, payload: ev.payload }); }
        catch (e) { setTimeout(function () { throw e; }); }
      }
    }
  }
  Object.defineProperty(window, '__vekraDeliver', { value: deliver });
  var dialog = Object.freeze({
    message: function (o) { return post({ k: 'dialog', kind: 'message', opts: o || {} }); },
    open: function (o) { return post({ k: 'dialog', kind: 'open', opts: o || {} }); },
    save: function (o) { return post({ k: 'dialog', kind: 'save', opts: o || {} }); }
  });
  var shell = Object.freeze({
    invoke: function (command, args) {
      return post({ k: 'invoke', cmd: String(command), args: args === undefined ? {} : args });
    },
    listen: function (event, handler) {
      var name = String(event);
      (listeners[name] = listeners[name] || []).push(handler);
      return Promise.resolve(function () {
        var l = listeners[name] || [];
        var at = l.indexOf(handler);
        if (at >= 0) l.splice(at, 1);
      });
    },
    emit: function (event, payload) {
      return post({ k: 'emit', event: String(event), payload: payload === undefined ? null : payload });
    },
    emitTo: function (label, event, payload) {
      return post({ k: 'emit', to: String(label), event: String(event), payload: payload === undefined ? null : payload });
    },
    app: Object.freeze({
      version: VERSION,
      getName: function () { return Promise.resolve(PRODUCT); },
      getVersion: function () { return Promise.resolve(VERSION); },
      getIdentifier: function () { return Promise.resolve(IDENTIFIER); }
    }),
    dialog: dialog,
    opener: Object.freeze({
      openUrl: function (url) { return post({ k: 'opener', what: 'url', arg: String(url) }); },
      openPath: function (path) { return post({ k: 'opener', what: 'path', arg: String(path) }); },
      revealItemInDir: function (path) { return post({ k: 'opener', what: 'reveal', arg: String(path) }); }
    }),
    // This shell takes stop, later and next; pause and resume are refused here.
    platform: 'linux',
    // The data folder when another open window used it first, else null.
    sharedDataFolder: SHARED,
    signals: Object.freeze(['stop', 'later', 'next']),
    window: Object.freeze({
      label: LABEL,
      startDragging: function () { return post({ k: 'drag' }); }
    })
  });
  Object.defineProperty(window, '__VEKRA__', { value: shell, enumerable: true });
  window.alert = function (text) {
    post({ k: 'dialog', kind: 'alert', opts: { message: String(text === undefined ? '' : text) } }).catch(function () {});
  };
  window.confirm = function (text) {
    return dialog.message({ message: String(text === undefined ? '' : text), title: PRODUCT, kind: 'info',
                            buttons: ['OK', 'Cancel'] }).then(function (l) { return l === 'OK'; });
  };
})();
)JS";

}  // namespace

// The message handler must be registered before this script runs: without it BODY returns early
// and the page gets no __VEKRA__. A second run in the same page also stops early, which keeps the
// first listener table. Delivery walks a copy of the handler list, so a handler that unlistens
// midway does not make the loop skip its neighbour, and a thrown error is raised again from a
// timer so later handlers still run. The replaced confirm yields a promise, so page code has to
// await it.
std::string bridge_script(const std::string& label, const std::optional<std::string>& shared_data) {
  // BODY reads these names as soon as it runs, so they must be set ahead of it in the same
  // function. Dumping as JSON adds the quotes and escapes that make each value a valid literal:
  // the label main becomes LABEL = "main". With no shared folder, SHARED is a bare null, not the
  // text "null". The closing semicolon matters, because BODY starts with a parenthesis and would
  // otherwise be parsed as a call on the last string.
  std::string head =
      "var LABEL = " + core::json::dumps_compact(label) +
      ", SHARED = " + (shared_data ? core::json::dumps_compact(*shared_data) : std::string("null")) +
      ", PRODUCT = \"Vekra SEO Platform\", VERSION = " + core::json::dumps_compact(std::string(VEKRA_VERSION)) +
      ", IDENTIFIER = \"app.vekra.desktop\";";
  // The constants live inside the page's one closure, not as globals.
  return "(function () {" + head + BODY + "})();";
}

}  // namespace shell::gtk
