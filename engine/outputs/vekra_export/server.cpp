// The export server: SFTP through libssh with the server's host key pinned
// by its SHA-256 fingerprint, FTP and FTPS (explicit TLS) through libcurl.
// The login goes by option, never inside an address; every wait on the
// server is bounded; files are read while they are sent.
#include <curl/curl.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/base64.h"
#include "core/http.h"
#include "core/text.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;

std::string member(const Json& s, const char* key) {
  if (!s.is_object() || !s.contains(key) || s[key].is_null()) return "";
  return s[key].is_string() ? s[key].get<std::string>() : core::json::dumps(s[key]);
}

// The folder's non-empty parts.
std::vector<std::string> parts_of(const std::string& folder) {
  std::vector<std::string> out;
  for (auto& p : core::text::split(folder, "/"))
    if (!p.empty()) out.push_back(p);
  return out;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Reader {
  std::FILE* f = nullptr;
  static size_t read(char* buf, size_t size, size_t n, void* self) {
    auto* r = static_cast<Reader*>(self);
    const size_t got = std::fread(buf, 1, size * n, r->f);
    return got == 0 && std::ferror(r->f) ? CURL_READFUNC_ABORT : got;
  }
};

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// One logged-in FTP connection, kept open across the transfers of a call.
class Ftp {
 public:
  Ftp(const Json& s, const ServerOptions& o) : s_(s), o_(o), h_(curl_easy_init()) {
    core::http::init();
    if (!h_) throw std::runtime_error("libcurl could not make a transfer handle");
    const std::string port = member(s, "port");
    if (!port.empty() && !core::text::parse_int(port))
      throw core::Error("ValueError", "the port " + port + " is no whole number");
    base_ = "ftp://" + bracket(member(s, "host")) + ":" + (port.empty() ? "21" : port) + "/";
  }
  ~Ftp() {
    // QUIT goes with the cleanup of a handle whose connection is open.
  }

  // A transfer to the folder parts `dir` (absolute from the root when
  // `absolute`): the file at `path` stored as `name`, or, without a path,
  // only the folders entered (made when missing). `quote` runs after the
  // login, in the login folder; a command starting with "*" may fail.
  void run(bool absolute, const std::vector<std::string>& dir, const std::string& name, const std::string& path,
           const std::vector<std::string>& quote = {}) {
    CURL* h = h_.get();
    curl_easy_reset(h);
    std::string url = base_;
    bool first = true;
    for (const auto& d : dir) {
      url += (first && absolute ? "%2F" : "") + core::text::percent_encode(d, "") + "/";
      first = false;
    }
    if (absolute && dir.empty()) url += "%2F";
    if (!name.empty()) {
      const auto segs = core::text::split(name, "/");
      for (size_t i = 0; i < segs.size(); ++i) url += (i ? "/" : "") + core::text::percent_encode(segs[i], "");
    } else if (absolute && dir.empty()) {
      url += "/";
    }
    char err[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, member(s_, "user").c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, member(s_, "password").c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o_.timeout * 1000));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(std::max(1.0, o_.timeout)));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1.0, o_.timeout)));
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 0L);  // PASV: every server has it
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    if (member(s_, "protocol") == "ftps") {
      curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!o_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o_.ca_file.c_str());
    }
    std::unique_ptr<curl_slist, ListDeleter> q;
    for (const auto& c : quote) q.reset(curl_slist_append(q.release(), c.c_str()));
    if (q) curl_easy_setopt(h, CURLOPT_QUOTE, q.get());
    Reader reader;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
    if (!path.empty()) {
      file.reset(std::fopen(path.c_str(), "rb"));
      if (!file) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
      reader.f = file.get();
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &Reader::read);
      curl_easy_setopt(h, CURLOPT_READDATA, &reader);
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(fs::file_size(path)));
    } else {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    }
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
      long connected = 0;
      curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
      long os_errno = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
      std::string text = err[0] ? std::string(err) : curl_easy_strerror(rc);
      throw core::Error(core::http::error_kind(rc, connected > 0), text);
    }
  }

 private:
  static std::string bracket(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
  }
  Json s_;
  ServerOptions o_;
  std::unique_ptr<CURL, CurlDeleter> h_;
  std::string base_;
};

// ---- SFTP ------------------------------------------------------------------------------------

// A refusal of the SFTP server (no such file, permission denied, failure),
// told apart from failures of the connection (core::Error "SSHException").
class SftpStatus : public core::Error {
 public:
  explicit SftpStatus(const std::string& message) : core::Error("SFTPError", message) {}
};

// The host-key algorithms offered, in a fixed order, so the key that setup
// pinned is the one every later connection settles on.
constexpr const char* HOSTKEYS =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256";
constexpr size_t PIECE = 64 * 1024;  // bytes of one write request

struct KeyDeleter {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
using Key = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyDeleter>;

// "SHA256:" and the unpadded base64 of the SHA-256 of the key's wire blob.
std::string fingerprint_of(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != SSH_OK || !hash)
    throw core::Error("SSHException", "the server's host key could not be read");
  const std::string digest(reinterpret_cast<const char*>(hash), len);
  ssh_clean_pubkey_hash(&hash);
  std::string b64 = core::base64::encode(digest);
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return "SHA256:" + b64;
}

// One SSH connection with its SFTP channel; the current folder is kept
// here, and relative paths resolve against it.
class Sftp {
 public:
  // A constructor that throws runs no destructor: what it opened (the
  // session, its connection) is closed here before the throw goes on.
  Sftp(const Json& s, const ServerOptions& o) {
    try {
      open(s, o);
    } catch (...) {
      close();
      throw;
    }
  }
  ~Sftp() { close(); }
  Sftp(const Sftp&) = delete;
  Sftp& operator=(const Sftp&) = delete;

 private:
  void open(const Json& s, const ServerOptions& o) {
    const std::string port = member(s, "port");
    const auto number = port.empty() ? std::optional<long long>(22) : core::text::parse_int(port);
    if (!number || *number < 1 || *number > 65535)
      throw core::Error("ValueError", "the port " + port + " is no whole number of a port");
    session_ = ssh_new();
    if (!session_) throw core::Error("SSHException", "libssh could not make a session");
    const std::string host = member(s, "host"), user = member(s, "user");
    const unsigned int p = static_cast<unsigned int>(*number);
    const long usec = static_cast<long>(o.timeout * 1e6);
    const bool no = false;
    ssh_options_set(session_, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &p);
    ssh_options_set(session_, SSH_OPTIONS_USER, user.c_str());
    // The connect, the handshake and every later wait on the server.
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT_USEC, &usec);
    // Neither ~/.ssh/config nor known_hosts changes where or how this connects.
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session_, SSH_OPTIONS_HOSTKEYS, HOSTKEYS);
    // Each write waits for its answer: small packets must not wait for ACKs.
    const int nodelay = 1;
    ssh_options_set(session_, SSH_OPTIONS_NODELAY, &nodelay);
    if (ssh_connect(session_) != SSH_OK) fail();
    connected_ = true;

    ssh_key server = nullptr;
    if (ssh_get_server_publickey(session_, &server) != SSH_OK) fail();
    const Key server_key(server);
    fingerprint_ = fingerprint_of(server_key.get());
    const std::string pinned = member(s, "fingerprint");
    if (!pinned.empty() && pinned != fingerprint_)
      throw Stop("the server's key changed (" + fingerprint_ + ", it was " + pinned +
                 "); set the server up again if you expected that");

    const std::string password = member(s, "password");
    if (std::string path = member(s, "key"); !path.empty()) {
      if (path.starts_with("~"))
        if (const char* home = std::getenv("HOME")) path = home + path.substr(1);
      ssh_key raw = nullptr;
      const int rc = ssh_pki_import_privkey_file(path.c_str(), password.empty() ? nullptr : password.c_str(), nullptr,
                                                 nullptr, &raw);
      const Key key(raw);
      // The file missing or unreadable passes on; one that reads as none of
      // the three key types (a wrong passphrase among them) stops.
      if (rc == SSH_EOF) throw core::Error("OSError", "the key file cannot be opened");
      const auto type = rc == SSH_OK ? ssh_key_type(key.get()) : SSH_KEYTYPE_UNKNOWN;
      if (type != SSH_KEYTYPE_ED25519 && type != SSH_KEYTYPE_ECDSA_P256 && type != SSH_KEYTYPE_ECDSA_P384 &&
          type != SSH_KEYTYPE_ECDSA_P521 && type != SSH_KEYTYPE_RSA)
        throw Stop("the key file could not be read");
      if (ssh_userauth_publickey(session_, nullptr, key.get()) != SSH_AUTH_SUCCESS) refused();
    } else if (ssh_userauth_password(session_, nullptr, password.c_str()) != SSH_AUTH_SUCCESS) {
      refused();
    }
    sftp_ = sftp_new(session_);
    if (!sftp_) fail();
    if (sftp_init(sftp_) != SSH_OK) fail();
  }
  void close() noexcept {
    if (sftp_) sftp_free(sftp_);
    if (connected_) ssh_disconnect(session_);
    if (session_) ssh_free(session_);
    sftp_ = nullptr;
    session_ = nullptr;
    connected_ = false;
  }

 public:
  const std::string& fingerprint() const { return fingerprint_; }
  void to_root() { cwd_ = "/"; }
  // Into the folder `name` of the current one; a refusal when it is none.
  void cd(const std::string& name) {
    const std::string to = join(name);
    sftp_attributes a = sftp_stat(sftp_, to.c_str());
    if (!a) status("cannot enter " + name);
    const bool dir = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(a);
    if (!dir) throw SftpStatus("cannot enter " + name + ": it is no folder");
    cwd_ = to;
  }
  void make(const std::string& name) {
    if (sftp_mkdir(sftp_, join(name).c_str(), 0755) != SSH_OK) status("cannot make " + name);
  }
  void stat(const std::string& path) {
    sftp_attributes a = sftp_stat(sftp_, join(path).c_str());
    if (!a) status("no " + path);
    sftp_attributes_free(a);
  }
  void rename(const std::string& from, const std::string& to) {
    if (sftp_rename(sftp_, join(from).c_str(), join(to).c_str()) != SSH_OK) status("cannot rename " + from);
  }
  // The local file written to `name` in the current folder, replacing one of that name.
  void put(const std::string& path, const std::string& name) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    sftp_file f = sftp_open(sftp_, join(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!f) status("cannot write " + name);
    std::unique_ptr<sftp_file_struct, int (*)(sftp_file)> out(f, &sftp_close);
    std::string buf(PIECE, '\0');
    for (;;) {
      const size_t got = std::fread(buf.data(), 1, buf.size(), in.get());
      if (got == 0) {
        if (std::ferror(in.get())) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
        break;
      }
      for (size_t done = 0; done < got;) {
        const ssize_t n = sftp_write(out.get(), buf.data() + done, got - done);
        if (n <= 0) status("cannot write " + name);
        done += static_cast<size_t>(n);
      }
    }
    if (sftp_close(out.release()) != SSH_OK) status("cannot write " + name);
  }

 private:
  std::string join(const std::string& name) const {
    if (name.starts_with("/") || cwd_.empty()) return name;
    return cwd_ == "/" ? "/" + name : cwd_ + "/" + name;
  }
  [[noreturn]] void fail() const { throw core::Error("SSHException", ssh_get_error(session_)); }
  [[noreturn]] void refused() const { throw core::Error("AuthenticationException", "Authentication failed."); }
  // A refusal of the server is an SftpStatus; a lost connection is not.
  [[noreturn]] void status(const std::string& what) const {
    const int code = sftp_get_error(sftp_);
    if (code == SSH_FX_OK || code == SSH_FX_NO_CONNECTION || code == SSH_FX_CONNECTION_LOST ||
        !ssh_is_connected(session_))
      fail();
    throw SftpStatus(what + " (" + status_text(code) + ")");
  }
  static std::string status_text(int code) {
    switch (code) {
      case SSH_FX_NO_SUCH_FILE:
      case SSH_FX_NO_SUCH_PATH:
        return "no such file";
      case SSH_FX_PERMISSION_DENIED:
        return "permission denied";
      case SSH_FX_FILE_ALREADY_EXISTS:
        return "it exists";
      default:
        return "failure " + std::to_string(code);
    }
  }

  ssh_session session_ = nullptr;
  sftp_session sftp_ = nullptr;
  bool connected_ = false;
  std::string fingerprint_, cwd_;
};

// Each non-empty part of `folder` entered, made first when it cannot be.
template <class Make, class Cd>
void enter(const std::string& folder, Make make, Cd cd) {
  for (const auto& part : parts_of(folder)) {
    try {
      cd(part);
      continue;
    } catch (const Stop&) {
      throw;
    } catch (const std::exception&) {
    }
    make(part);
    cd(part);
  }
}

}  // namespace

std::string export_folder(const Json& s, sv name) {
  std::string f = member(s, "folder");
  while (!f.empty() && f.back() == '/') f.pop_back();
  return f + "/" + std::string(name);
}

Json check(const Json& s, const ServerOptions& o) {
  const std::string protocol = member(s, "protocol");
  if ((protocol != "sftp" && protocol != "ftps" && protocol != "ftp") || core::text::strip(member(s, "host")).empty() ||
      core::text::strip(member(s, "user")).empty())
    throw Stop("protocol, address and user are needed");
  try {
    if (protocol == "sftp") {
      Sftp sftp(s, o);
      const std::string folder = member(s, "folder");
      if (folder.starts_with("/")) sftp.to_root();
      enter(
          folder, [&](const std::string& p) { sftp.make(p); }, [&](const std::string& p) { sftp.cd(p); });
      return Json{{"fingerprint", sftp.fingerprint()}};
    }
    Ftp ftp(s, o);
    const std::string folder = member(s, "folder");
    ftp.run(folder.starts_with("/"), parts_of(folder), "", "");
    return Json::object();
  } catch (const Stop&) {
    throw;
  } catch (const std::exception& e) {
    const auto* ce = dynamic_cast<const core::Error*>(&e);
    const std::string kind = ce ? ce->kind() : dynamic_cast<const std::system_error*>(&e) ? "OSError" : "Error";
    throw Stop(member(s, "host") + " did not accept: " + kind + ": " + core::text::cut(e.what(), 160));
  }
}

Json upload(const Json& files, const Json& s, const ServerOptions& o) {
  const std::string target = export_folder(s, FOLDER), legacy = export_folder(s, OLD_FOLDER);
  const bool absolute = target.starts_with("/");
  if (member(s, "protocol") == "sftp") {
    // Only a pinned host key is sent to: setup pins the key it met.
    if (member(s, "fingerprint").empty()) throw Stop("the server's key is not pinned; set the server up again");
    Sftp sftp(s, o);
    if (absolute) sftp.to_root();
    try {
      sftp.stat(target);
    } catch (const SftpStatus&) {
      try {
        sftp.rename(legacy, target);
      } catch (const SftpStatus&) {
      }
    }
    enter(
        target, [&](const std::string& p) { sftp.make(p); }, [&](const std::string& p) { sftp.cd(p); });
    std::string shown = target;
    while (shown.starts_with("/")) shown.erase(0, 1);
    Json out = files;
    for (auto& f : out) {
      const std::string name = f.at("name").get<std::string>();
      sftp.put(f.at("path").get<std::string>(), name);
      f["remote"] = "sftp://" + member(s, "host") + "/" + shown + "/" + name;
    }
    return out;
  }
  Ftp ftp(s, o);
  // The legacy folder gets the current name on every upload; a refusal
  // (no such folder, the current one exists) changes nothing.
  const std::vector<std::string> rename = {"*RNFR " + legacy, "*RNTO " + target};
  std::string shown = target;
  while (shown.starts_with("/")) shown.erase(0, 1);
  while (shown.ends_with("/")) shown.pop_back();
  Json out = files;
  if (out.empty()) {
    ftp.run(absolute, parts_of(target), "", "", rename);
    return out;
  }
  bool first = true;
  for (auto& f : out) {
    const std::string name = f.at("name").get<std::string>();
    ftp.run(absolute, parts_of(target), name, f.at("path").get<std::string>(),
            first ? rename : std::vector<std::string>{});
    first = false;
    f["remote"] = member(s, "protocol") + "://" + member(s, "host") + "/" + shown + "/" + name;
  }
  return out;
}

}  // namespace vekra_export
