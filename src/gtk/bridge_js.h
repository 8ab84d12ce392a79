// The script placed into every page before its own scripts: the frozen
// object window.__VEKRA__ (command call, events, app facts, dialogs, opener,
// window), alert and confirm as native boxes. `label` is the window's label.
#pragma once

#include <string>

namespace shell::gtk {

std::string bridge_script(const std::string& label);

}  // namespace shell::gtk
