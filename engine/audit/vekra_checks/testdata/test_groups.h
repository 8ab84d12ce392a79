// Small check groups that exist only in tests: they prove the runner's
// protocol (page rules, collectors, Later, D12, dropped identifiers, the AI
// review stop) without the real groups.
#pragma once

#include <string>
#include <vector>

#include "vekra_checks/vekra_checks.h"

namespace vekra_checks::testing {

// "T-001" no title (check_pages), "T-002" no description (collect + Later),
// "T-003" thin page (a serial collector that records the visit order),
// "D12" (always clean), and "X-999" which it does not own.
const GroupDef& title_group();
// "T-AI1": a Later that, with VEKRA_TEST_WAIT_STOP set, prints "@WAIT" and
// waits for the stop record's `asked` before giving its result.
const GroupDef& reading_group();
// GROUPS() with title_group in the page_signals slot and reading_group in
// the reading slot.
std::vector<GroupSlot> test_table();
// The URLs the serial collector of the last title_group run saw, in order.
const std::vector<std::string>& serial_order();
// Each check's figures and findings, a line each, in the results' order:
// what tests compare between runs.
std::string results_text(const Results& results);

}  // namespace vekra_checks::testing
