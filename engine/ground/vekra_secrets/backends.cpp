// Choosing the back end and running the three operations on it.
#include <mutex>
#include <system_error>

#include "core/text.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/secrets_file.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_secrets {
namespace {

using vekra_paths::Os;
using vekra_paths::Ran;

constexpr double SECRET_TOOL_LIMIT = 20.0;  // seconds
// A lookup of an item nobody stores, run once before the first real call of
// the process: a Secret Service that is up answers it at once and without an
// unlock prompt; one that the bus cannot start keeps it waiting, and then no
// call of this process waits for it again.
constexpr double SECRET_TOOL_PROBE_LIMIT = 2.0;  // seconds
constexpr const char* PROBE_ITEM = "vekra-keyring-check";

std::optional<std::string> non_empty(const std::string& raw) {
  std::string v = core::text::strip(raw);
  if (v.empty()) return std::nullopt;
  return v;
}

std::string cannot_write(const std::string& path, const std::system_error& e) {
  return "Vekra cannot write " + path + ": " + core::text::cut(e.code().message(), 120);
}

}  // namespace

SecretStore::SecretStore(vekra_paths::Host& host, CredentialManager* cred) : host_(host), cred_(cred) {}

bool SecretStore::file_only() const { return host_.getenv("VEKRA_SECRETS_FILE") == "1"; }

std::string SecretStore::linux_file() const { return secrets_path(host_); }

core::Json SecretStore::linux_file_read() const {
  FileState st = read_secrets(linux_file());
  return st.broken ? core::Json::object() : st.map;
}

void SecretStore::linux_file_write(const core::Json& map) const { write_secrets(linux_file(), map); }

std::optional<std::string> SecretStore::file_get(const std::string& item) const {
  core::Json map = linux_file_read();
  auto it = map.find(item);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  return non_empty(it->get<std::string>());
}

bool SecretStore::file_set(const std::string& item, const std::string& value) {
  const std::string path = linux_file();
  std::string note;
  try {
    SecretsLock lock(path);
    FileState st = read_secrets(path);
    if (st.broken) {
      // Replacing an unreadable file would drop every other secret in it.
      std::string aside = move_aside(path);
      note = "the secrets file " + path + " could not be read and was moved to " + aside;
      st.map = core::Json::object();
    }
    st.map[item] = value;
    write_secrets(path, st.map);
  } catch (const std::system_error& e) {
    last_error_ = cannot_write(path, e);
    return false;
  }
  last_error_ = note;
  return true;
}

void SecretStore::file_remove(const std::string& item, bool quiet) {
  const std::string path = linux_file();
  try {
    SecretsLock lock(path);
    FileState st = read_secrets(path);
    if (st.broken || !st.map.contains(item)) return;
    st.map.erase(item);
    write_secrets(path, st.map);
  } catch (const std::system_error&) {
    if (!quiet) throw;
  }
}

std::optional<Ran> SecretStore::run_secret_tool(const std::vector<std::string>& args, const std::string& input) {
  auto prog = vekra_paths::find_program("secret-tool", host_);
  if (!prog) {
    file_why_ = "The program secret-tool is not installed";
    return std::nullopt;
  }
  if (keyring_ == Keyring::Silent) return std::nullopt;
  auto run = [&](const std::vector<std::string>& rest, double limit, const std::string& in) -> std::optional<Ran> {
    std::vector<std::string> argv = {*prog};
    argv.insert(argv.end(), rest.begin(), rest.end());
    try {
      Ran r = host_.run(argv, limit, in);
      if (r.timed_out) {
        keyring_ = Keyring::Silent;
        file_why_ = "The system keyring did not answer within " + core::text::format_g(limit) + " seconds";
        return std::nullopt;
      }
      if (r.code != 0 && !core::text::strip(r.err).empty())
        file_why_ = "The system keyring refused: " + core::text::cut(core::text::strip(r.err), 160);
      return r;
    } catch (const std::exception&) {
      file_why_ = "The program secret-tool could not be started";
      return std::nullopt;
    }
  };
  if (keyring_ == Keyring::Unknown) {
    if (!run({"lookup", "service", "vekra", "item", PROBE_ITEM}, SECRET_TOOL_PROBE_LIMIT, "")) return std::nullopt;
    keyring_ = Keyring::Answering;
  }
  return run(args, SECRET_TOOL_LIMIT, input);
}

std::string SecretStore::keyring_note() const {
  if (file_only() || host_.os() != Os::Linux || file_why_.empty()) return "";
  return file_why_ + ", so Vekra keeps your keys in " + linux_file() + ", a file only you can read.";
}

std::optional<std::string> SecretStore::secret_get(const std::string& item) {
  if (file_only()) return file_get(item);
  switch (host_.os()) {
    case Os::Windows: {
      if (!cred_) return std::nullopt;
      auto blob = cred_->read(to_utf16(item));
      if (!blob) return std::nullopt;
      return non_empty(from_utf16le(*blob));
    }
    case Os::Linux: {
      auto r = run_secret_tool({"lookup", "service", "vekra", "item", item});
      if (r && r->code == 0)
        if (auto v = non_empty(r->out)) return v;
      return file_get(item);
    }
    default: {
      Ran r = host_.run({"security", "find-generic-password", "-s", item, "-w"}, 0);
      if (r.code != 0) return std::nullopt;
      return non_empty(r.out);
    }
  }
}

bool SecretStore::secret_set(const std::string& item, const std::string& value, const std::string& label) {
  if (file_only()) return file_set(item, value);
  switch (host_.os()) {
    case Os::Windows: {
      std::string blob = utf16le_bytes(to_utf16(value));
      if (blob.size() > CRED_MAX_BLOB) {
        last_error_ = "the value is too long for the Credential Manager (" + std::to_string(blob.size()) +
                      " of " + std::to_string(CRED_MAX_BLOB) + " bytes)";
        return false;
      }
      CREDENTIAL c;
      c.TargetName = to_utf16(item);
      c.Comment = to_utf16(label);
      c.CredentialBlobSize = static_cast<std::uint32_t>(blob.size());
      c.CredentialBlob = std::move(blob);
      c.UserName = u"vekra";
      std::uint32_t code = 0;
      if (!cred_) {
        last_error_ = "the Credential Manager is not available";
        return false;
      }
      if (!cred_->write(c, code)) {
        last_error_ = "the Credential Manager refused (error " + std::to_string(code) + ")";
        return false;
      }
      last_error_.clear();
      return true;
    }
    case Os::Linux: {
      auto r = run_secret_tool({"store", "--label=" + label, "service", "vekra", "item", item}, value);
      if (!r || r->code != 0) return file_set(item, value);
      // Stored in the Secret Service: leave no stale copy in the file.
      file_remove(item, false);
      last_error_.clear();
      return true;
    }
    default: {
      auto line = security_add_line(item, label, value);
      if (!line) {
        last_error_ = "the keychain cannot take a line break in a name, label or value";
        return false;
      }
      Ran r = host_.run({"security", "-i"}, 0, *line);
      if (r.code == 0) {
        last_error_.clear();
        return true;
      }
      last_error_ = core::text::cut(core::text::strip(r.err), 200);
      return false;
    }
  }
}

void SecretStore::secret_delete(const std::string& item) {
  if (file_only()) return file_remove(item, true);
  switch (host_.os()) {
    case Os::Windows:
      if (cred_) cred_->remove(to_utf16(item));
      return;
    case Os::Linux:
      run_secret_tool({"clear", "service", "vekra", "item", item});
      file_remove(item, true);
      return;
    default:
      host_.run({"security", "delete-generic-password", "-s", item}, 0);
      return;
  }
}

// ---- The process-wide store ------------------------------------------------

namespace {

std::mutex g_mu;

SecretStore& process_store() {
  // Windows would bind advapi32 here; this build has no Credential Manager.
  static SecretStore store(vekra_paths::host(), nullptr);
  return store;
}

}  // namespace

std::optional<std::string> secret_get(const std::string& item) {
  std::lock_guard<std::mutex> lock(g_mu);
  return process_store().secret_get(item);
}

bool secret_set(const std::string& item, const std::string& value, const std::string& label) {
  std::lock_guard<std::mutex> lock(g_mu);
  return process_store().secret_set(item, value, label);
}

void secret_delete(const std::string& item) {
  std::lock_guard<std::mutex> lock(g_mu);
  process_store().secret_delete(item);
}

std::string LAST_ERROR() {
  std::lock_guard<std::mutex> lock(g_mu);
  return process_store().last_error();
}

std::string keyring_note() {
  std::lock_guard<std::mutex> lock(g_mu);
  return process_store().keyring_note();
}

Secrets system_secrets() {
  Secrets s;
  s.get = [](const std::string& item) { return secret_get(item); };
  s.set = [](const std::string& item, const std::string& value, const std::string& label) {
    return secret_set(item, value, label);
  };
  s.del = [](const std::string& item) { secret_delete(item); };
  s.last_error = [] { return LAST_ERROR(); };
  s.note = [] { return keyring_note(); };
  return s;
}

}  // namespace vekra_secrets
