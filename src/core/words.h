// The fixed word lists of the command surface: job kinds, action words of the
// checked commands, the connection actions and the store allow-list. Nothing
// adds to them at run time; every comparison is exact (case-sensitive).
#pragma once

#include <string_view>
#include <vector>

namespace shell {

bool is_job_kind(std::string_view kind);
const std::vector<std::string_view>& job_kinds();

bool is_signal_action(std::string_view action);
bool is_range_action(std::string_view action);
bool is_dashboard_action(std::string_view action);
bool is_tracker_action(std::string_view action);
bool is_project_action(std::string_view action);
bool is_connection_action(std::string_view action);
// The store allow-list: the command word and one of the actions listed for it.
bool store_allows(std::string_view cmd, std::string_view action);
// Number of command words in the allow-list.
size_t store_words();
// The allow-list itself, word by word in name order, for the checks that hold
// it to the engine's command table and to the interface's contract.
struct StoreWord {
  std::string_view word;
  std::vector<std::string_view> actions;
};
std::vector<StoreWord> store_list();

}  // namespace shell
