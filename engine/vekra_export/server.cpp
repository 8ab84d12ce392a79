// The export server: FTP and FTPS (explicit TLS) through libcurl. The login
// goes by option, never inside the address; every wait on the server is
// bounded; files are read while they are sent.
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/http.h"
#include "core/text.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;

// Reads a member as text whatever its JSON type, so a port may be stored as "21" or as 21. A
// missing member, a null and a record that is no object all give "".
std::string member(const Json& s, const char* key) {
  if (!s.is_object() || !s.contains(key) || s[key].is_null()) return "";
  return s[key].is_string() ? s[key].get<std::string>() : core::json::dumps(s[key]);
}

// The folder's non-empty parts.
std::vector<std::string> parts_of(const std::string& folder) {
  // "/a//b/" gives a and b. The leading slash is lost here, so callers pass on separately whether
  // the folder is absolute.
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

// Feeds libcurl the file piece by piece. fread gives 0 both at the end and on an error, and a 0
// handed on would end the upload as if the file were complete; the abort code makes the transfer
// fail instead.
struct Reader {
  std::FILE* f = nullptr;
  static size_t read(char* buf, size_t size, size_t n, void* self) {
    auto* r = static_cast<Reader*>(self);
    const size_t got = std::fread(buf, 1, size * n, r->f);
    return got == 0 && std::ferror(r->f) ? CURL_READFUNC_ABORT : got;
  }
};

// Claims every byte as taken: a smaller count would make libcurl end the transfer with a write
// error, and without a callback it would print the data.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// One logged-in FTP connection, kept open across the transfers of a call.
class Ftp {
 public:
  Ftp(const Json& s, const ServerOptions& o) : s_(s), o_(o), h_(curl_easy_init()) {
    core::http::init();
    if (!h_) throw std::runtime_error("libcurl could not make a transfer handle");
    // The port is tested here, so a bad one fails before any connection. The handle is already
    // held by h_, which frees it although the constructor throws.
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
    // The reset drops every option of the transfer before, among them its upload mode and its
    // pointers to that call's locals, but keeps the open connection. That is why all options are
    // set anew below while the login is not repeated.
    curl_easy_reset(h);
    std::string url = base_;
    bool first = true;
    for (const auto& d : dir) {
      // An FTP address is relative to the login folder, so an absolute one starts with an encoded
      // slash: /a/b becomes "%2Fa/b/". Each part is encoded by itself, which keeps a "?" or "#" in
      // a name from being read as address syntax.
      url += (first && absolute ? "%2F" : "") + core::text::percent_encode(d, "") + "/";
      first = false;
    }
    // The root itself has no parts to carry the encoded slash, so it is added here; without a name
    // the path ends as "%2F/".
    if (absolute && dir.empty()) url += "%2F";
    if (!name.empty()) {
      // A name may hold folders, such as "pack/a.txt": its slashes stay separators and only the
      // parts between them are encoded.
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
    // This option and the low-speed time take whole seconds. A time-out of 0.5 would be cut to 0,
    // which switches the low-speed limit off, hence the least value of 1.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(std::max(1.0, o_.timeout)));
    // Less than one byte a second for that long ends the transfer, so a stalled one is bounded
    // while a long one that moves is not.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1.0, o_.timeout)));
    // A folder that cannot be entered is made and then entered again, so a missing path needs no
    // step of its own.
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 0L);  // PASV: every server has it
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    // An empty proxy also switches off the ones named in the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    if (member(s_, "protocol") == "ftps") {
      // Demands TLS for the control and the data connection; a server that declines it fails the
      // transfer instead of getting the login in the clear.
      curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!o_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o_.ca_file.c_str());
    }
    std::unique_ptr<curl_slist, ListDeleter> q;
    // Appending returns the head of the list, so the pointer leaves its owner and comes back each
    // time. libcurl does not copy the list, which must therefore outlive the transfer.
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
      // Without a body libcurl logs in, runs the quoted commands and enters the folders, which is
      // all that check and an empty upload need.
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
  // An IPv6 address holds colons of its own and needs brackets before the port: ::1 becomes [::1].
  static std::string bracket(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
  }
  Json s_;
  ServerOptions o_;
  std::unique_ptr<CURL, CurlDeleter> h_;
  std::string base_;
};

void refuse_sftp() {
  throw Stop("sending over SFTP is not in this build yet: choose FTP or FTPS, or a folder on this computer");
}

}  // namespace

// Trailing slashes go before the name is joined, so "a/b//" gives "a/b/" and the name. An empty
// folder gives the same as "/": a path from the root.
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
  if (protocol == "sftp") refuse_sftp();
  try {
    Ftp ftp(s, o);
    const std::string folder = member(s, "folder");
    // Nothing is sent, but folders that are missing are made and stay on the server.
    ftp.run(folder.starts_with("/"), parts_of(folder), "", "");
    return Json::object();
  } catch (const Stop&) {
    // A Stop already has a text meant for the user, so it passes without the prefix added below.
    throw;
  } catch (const std::exception& e) {
    const auto* ce = dynamic_cast<const core::Error*>(&e);
    const std::string kind = ce ? ce->kind() : dynamic_cast<const std::system_error*>(&e) ? "OSError" : "Error";
    throw Stop(member(s, "host") + " did not accept: " + kind + ": " + core::text::cut(e.what(), 160));
  }
}

Json upload(const Json& files, const Json& s, const ServerOptions& o) {
  if (member(s, "protocol") == "sftp") refuse_sftp();
  const std::string target = export_folder(s, FOLDER), legacy = export_folder(s, OLD_FOLDER);
  const bool absolute = target.starts_with("/");
  Ftp ftp(s, o);
  // The legacy folder gets the current name on every upload; a refusal
  // (no such folder, the current one exists) changes nothing.
  const std::vector<std::string> rename = {"*RNFR " + legacy, "*RNTO " + target};
  std::string shown = target;
  while (shown.starts_with("/")) shown.erase(0, 1);
  while (shown.ends_with("/")) shown.pop_back();
  // A copy of the list, so members of an entry that are not used here come back unchanged beside
  // the new "remote".
  Json out = files;
  if (out.empty()) {
    ftp.run(absolute, parts_of(target), "", "", rename);
    return out;
  }
  bool first = true;
  for (auto& f : out) {
    const std::string name = f.at("name").get<std::string>();
    // Only the first transfer carries the rename. A file that fails throws out of the loop: the
    // files before it stay on the server and no list is returned.
    ftp.run(absolute, parts_of(target), name, f.at("path").get<std::string>(),
            first ? rename : std::vector<std::string>{});
    first = false;
    f["remote"] = member(s, "protocol") + "://" + member(s, "host") + "/" + shown + "/" + name;
  }
  return out;
}

}  // namespace vekra_export
