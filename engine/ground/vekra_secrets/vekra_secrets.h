// The secret store: every credential of the system is an item (name, text
// value) kept in the operating system's credential facility: the Windows
// Credential Manager, the macOS keychain through `security`, or the Secret
// Service through `secret-tool` on Linux, with the owner-only file
// `secrets.json` of the data folder behind it. VEKRA_SECRETS_FILE=1 sends
// every operation to that file on every platform.
//
// Values are stored unchanged and read back stripped of surrounding white
// space; an empty value reads as none. Nothing is cached. LAST_ERROR tells
// why the last secret_set of the process failed (empty after a success,
// except when a damaged secrets file had to be moved aside).
//
// Thread-safety: the module-level functions serialise on one mutex, so they
// may be called from any thread; a SecretStore itself is not thread-safe.
// Writes of several processes to the secrets file are serialised by a lock
// file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_secrets {

// ---- The Windows Credential Manager, behind a seam -------------------------

inline constexpr std::uint32_t CRED_TYPE_GENERIC = 1;
inline constexpr std::uint32_t CRED_PERSIST_LOCAL_MACHINE = 2;
inline constexpr std::uint32_t CRED_MAX_BLOB = 2560;  // bytes

// The wide-character credential record as the store fills it; texts are
// UTF-16, an empty TargetAlias stands for null.
struct CREDENTIAL {
  std::uint32_t Flags = 0;
  std::uint32_t Type = CRED_TYPE_GENERIC;
  std::u16string TargetName;
  std::u16string Comment;
  std::uint64_t LastWritten = 0;
  std::uint32_t CredentialBlobSize = 0;
  std::string CredentialBlob;  // UTF-16LE bytes
  std::uint32_t Persist = CRED_PERSIST_LOCAL_MACHINE;
  std::uint32_t AttributeCount = 0;
  std::u16string TargetAlias;
  std::u16string UserName;
};

// CredReadW / CredWriteW / CredDeleteW of advapi32, type generic, flags 0.
class CredentialManager {
 public:
  virtual ~CredentialManager() = default;
  // The blob bytes of the generic credential, or nothing when CredReadW
  // gives false. The record is freed (CredFree) inside.
  virtual std::optional<std::string> read(const std::u16string& target) = 0;
  // True on success; on failure `last_error` receives GetLastError().
  virtual bool write(const CREDENTIAL& c, std::uint32_t& last_error) = 0;
  virtual void remove(const std::u16string& target) = 0;
};

// UTF-8 to UTF-16 (U+FFFD for invalid input) and UTF-16LE bytes back to
// UTF-8 (U+FFFD for lone surrogates and an odd last byte).
std::u16string to_utf16(const std::string& s);
std::string utf16le_bytes(const std::u16string& s);
std::string from_utf16le(const std::string& bytes);

// ---- The macOS keychain tool -----------------------------------------------

// One argument quoted for `security -i`'s line parser.
std::string security_quote(const std::string& s);
// The command line given to `security -i` to store an item, with its line
// feed; nothing when a part holds a line break, which the tool's line
// reader cannot carry.
std::optional<std::string> security_add_line(const std::string& item, const std::string& label,
                                             const std::string& value);

// ---- The store -------------------------------------------------------------

class SecretStore {
 public:
  // `cred` serves Windows only; without it Windows reads and writes fail.
  explicit SecretStore(vekra_paths::Host& host, CredentialManager* cred = nullptr);

  std::optional<std::string> secret_get(const std::string& item);
  bool secret_set(const std::string& item, const std::string& value, const std::string& label);
  void secret_delete(const std::string& item);
  const std::string& last_error() const { return last_error_; }
  // Where the keys went and why, once a Linux operation of this store fell
  // back to the secrets file because secret-tool is missing, refused or did
  // not answer; empty while the keyring serves.
  std::string keyring_note() const;

  // The secrets file: its path, its content (an empty map for a missing or
  // damaged file) and a whole-map write (throws std::system_error).
  std::string linux_file() const;
  core::Json linux_file_read() const;
  void linux_file_write(const core::Json& map) const;

 private:
  bool file_only() const;
  std::optional<vekra_paths::Ran> run_secret_tool(const std::vector<std::string>& args,
                                               const std::string& input = "");
  std::optional<std::string> file_get(const std::string& item) const;
  bool file_set(const std::string& item, const std::string& value);
  void file_remove(const std::string& item, bool quiet);

  enum class Keyring { Unknown, Answering, Silent };

  vekra_paths::Host& host_;
  CredentialManager* cred_;
  std::string last_error_;
  Keyring keyring_ = Keyring::Unknown;  // Silent: no call of this store waits for it again
  std::string file_why_;
};

// The process-wide store over this machine.
std::optional<std::string> secret_get(const std::string& item);
bool secret_set(const std::string& item, const std::string& value, const std::string& label);
void secret_delete(const std::string& item);
// Why the last secret_set of this process failed; empty after a success.
std::string LAST_ERROR();
// The process-wide store's keyring_note().
std::string keyring_note();

// The store as a module calls it: get, set, delete and the reason of the
// last refused write, as functions, so a test hands in a store of its own.
// system_secrets() binds them to the process-wide store above.
struct Secrets {
  std::function<std::optional<std::string>(const std::string& item)> get;
  std::function<bool(const std::string& item, const std::string& value, const std::string& label)> set;
  std::function<void(const std::string& item)> del;
  std::function<std::string()> last_error;
  // Where the keys are kept when the keyring is not used, and why; may be
  // unset (a test's store), which reads as nothing to say.
  std::function<std::string()> note;
};
Secrets system_secrets();

}  // namespace vekra_secrets
