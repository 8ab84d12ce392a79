// The pieces of a tickets run that read the crawl database.
#pragma once

#include "core/sqlite.h"
#include "vekra_tickets/vekra_tickets.h"

namespace vekra_tickets {

// Reads the Clarity rows (only when clarity is given) and the GA4 landing
// rows; a failure while reading a source leaves that source empty.
Signals load_signals(core::sqlite::Db& db, const std::optional<Clarity>& clarity);

}  // namespace vekra_tickets
