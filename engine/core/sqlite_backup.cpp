/*
 * Copies the whole database in a single backup step, repeated while a lock refuses it, and turns
 * any end short of SQLITE_DONE into an Error.
 */
#include "core/sqlite_backup.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "core/sqlite.h"

namespace core::sqlite {

void backup(const std::string& src, const std::string& dst, int tries) {
  // The waits are this loop's own, so the source gets no busy timeout.
  Db from = open_ro(src, std::chrono::milliseconds(0));
  Db to = open_rw(dst, true);
  sqlite3_backup* b = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
  if (!b) {
    // SQLite leaves this failure on the destination connection, so code and message are read
    // there.
    const int code = sqlite3_extended_errcode(to.handle());
    throw Error(kind_for(code), sqlite3_errmsg(to.handle()), code);
  }
  int rc = SQLITE_OK;
  for (int attempt = 0;; ++attempt) {
    rc = sqlite3_backup_step(b, -1);
    // The last attempt leaves without sleeping: tries = 2 gives two steps and one wait.
    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt + 1 >= tries) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // Must come before the throw below and before either connection closes; it rolls back an
  // unfinished copy.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    const int code = rc == SQLITE_OK ? SQLITE_ERROR : rc;
    std::string msg = sqlite3_errstr(code);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) msg = "the database " + src + " stayed busy: " + msg;
    throw Error(kind_for(code), msg, code);
  }
}

}  // namespace core::sqlite
