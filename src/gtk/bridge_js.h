// The script placed into every page before its own scripts: the frozen
// object window.__VEKRA__ (command call, events, app facts, dialogs, opener,
// window), alert and confirm as native boxes. `label` is the window's label;
// `shared_data` the data folder when another open window marked it first.
#pragma once

#include <optional>
#include <string>

namespace shell::gtk {

std::string bridge_script(const std::string& label, const std::optional<std::string>& shared_data);

}  // namespace shell::gtk
