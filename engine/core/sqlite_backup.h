// A consistent copy of a SQLite database that may be open elsewhere.
//
//   backup(src, dst, tries)   copies the committed database at src, what its
//                             write-ahead log holds included, into a new file
//                             dst through SQLite's online backup. src opens
//                             read-only from its plain path (open_ro), so no
//                             character of a folder's name is read as part of
//                             a URI. While the source stays busy or locked
//                             the copy waits 250 ms and tries again, at most
//                             `tries` times (120: half a minute), then fails with core::sqlite::Error
//                             (SQLITE_BUSY). Other failures throw
//                             core::sqlite::Error with SQLite's code
//                             (SQLITE_FULL when dst's drive is full).
// Thread-safety: safe from any thread; each call has its own connections.
#pragma once

#include <string>

namespace core::sqlite {

void backup(const std::string& src, const std::string& dst, int tries = 120);

}  // namespace core::sqlite
