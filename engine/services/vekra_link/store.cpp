// The module's settings, the share service's address, bare hosts, the spoken
// time, links.json and the sealing of one blob.
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/aead.h"
#include "core/digest.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_link/detail.h"
#include "vekra_link/vekra_link.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_link {

namespace fs = std::filesystem;

namespace {

fs::path links_path(const Settings& s) { return fs::path(s.DATA) / std::string(LINKS_FILE); }

// Both missing and unreadable come with an empty list, but change_records must tell them apart: a
// missing file can simply be written, an unreadable one has to be moved aside first.
enum class Read { missing, ok, unreadable };

// links.json as it lies: missing, a list, or something that does not read
// (not UTF-8, a byte-order mark, not JSON, not a list).
std::pair<Read, Json> read_links(const Settings& s) {
  const fs::path p = links_path(s);
  std::error_code ec;
  if (!fs::exists(p, ec)) return {Read::missing, Json::array()};
  auto bytes = core::fs::try_read(p);
  if (!bytes || bytes->starts_with("\xEF\xBB\xBF") || !core::text::is_utf8(*bytes))
    return {Read::unreadable, Json::array()};
  Json v = core::json::try_parse(*bytes);
  if (v.is_discarded() || !v.is_array()) return {Read::unreadable, Json::array()};
  return {Read::ok, std::move(v)};
}

void say_note(const Settings& s, const std::string& text) {
  if (s.note) {
    s.note(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

int64_t piece_setting(const std::optional<std::string>& text) {
  // The refusal below spells out the default as 157286400, so that text has to change together
  // with DEFAULT_PIECE.
  if (!text || text->empty()) return DEFAULT_PIECE;
  const auto n = core::text::parse_int(*text);
  if (!n || *n <= 0)
    throw core::ExitRequest("VEKRA_LINK_PIECE must be a positive whole number of bytes, not \"" + *text +
                            "\": set it to a size such as 1000000, or leave it unset for 157286400.");
  return *n;
}

std::string mirror(const Settings& s) { return vekra_mirror::base(s.mirror); }

std::string bare(std::string_view h) {
  std::string t = core::text::lower(core::text::strip(h));
  if (t.starts_with("www.")) t.erase(0, 4);
  return t;
}

std::string bare_of(const Json& h) {
  if (detail::empty_value(h)) return "";
  return bare(h.is_string() ? h.get_ref<const std::string&>() : core::json::dumps(h));
}

std::string now_said(double t) {
  std::string out = core::time::chicago_stamp(t, "%A, %B %d, %Y, %I:%M %p %Z");
  // Drops the padding zero of day and hour: "June 01, 2026, 09:05 AM" becomes "June 1, 2026, 9:05
  // AM". Minutes keep theirs, since they follow a colon and not a space.
  for (size_t at; (at = out.find(" 0")) != std::string::npos;) out.replace(at, 2, " ");
  return out;
}

std::string now_said() { return now_said(core::time::now()); }

std::optional<vekra_mirror::Route> token(const Settings& s) { return vekra_mirror::route(s.mirror); }

// A list that does not read looks empty here. Passing such a result to save_records would write
// over the damaged file; change_records keeps it.
Json records(const Settings& s) { return read_links(s).second; }

void save_records(const Settings& s, const Json& rs) {
  core::fs::ensure_dir(s.DATA);
  core::fs::write_atomic(links_path(s), core::json::dumps_indent(rs, 1, false));
}

void change_records(const Settings& s, const std::function<Json(Json)>& change) {
  // The lock spans read, change and write, so the second of two changes made through here starts
  // from the first one's result instead of writing over it.
  vekra_paths::DataLock lock(s.DATA, std::string(LOCK_NAME));
  std::lock_guard held(lock);
  auto [state, rs] = read_links(s);
  if (state == Read::unreadable) {
    // Written over, its links' keys would be lost and their parts stay on
    // the share service for good: it is kept beside the new list.
    const std::string stamp = core::time::local_stamp(core::time::now(), "%Y%m%d-%H%M%S");
    fs::path aside = links_path(s);
    aside += ".unreadable-" + stamp;
    std::error_code ec;
    // A second damaged list within the same second gets "-2", then "-3", so the rename does not
    // replace one kept earlier.
    for (int n = 2; fs::exists(aside, ec); ++n) {
      aside = links_path(s);
      aside += ".unreadable-" + stamp + "-" + std::to_string(n);
    }
    // This form of rename throws when it fails, which ends the call before the save below can
    // overwrite the unreadable list.
    fs::rename(links_path(s), aside);
    say_note(s, "links.json could not be read, so it was kept as " + aside.filename().string() +
                    " and a new list was started: the links it held are not in the new list.");
  }
  // change runs before anything is written, so if it throws, no new list is saved.
  save_records(s, change(std::move(rs)));
}

// The id follows from the names alone and can be worked out again at any time; a change to ACCOUNT
// or to this layout gives every blob a different id.
std::string blob_id(std::string_view link_id, std::string_view part) {
  std::string text(ACCOUNT);
  text += ":link:";
  text += link_id;
  text += ':';
  text += part;
  return core::digest::sha256_hex(text).substr(0, 20);
}

std::string lock(std::string_view key, std::string_view data, std::string_view tag) {
  const std::string nonce = core::aead::fresh_nonce();
  // The blob is nonce, then ciphertext as long as the data, then the authentication tag. The tag
  // argument is not stored in it, so whoever opens the blob must supply the same one.
  std::string out(nonce.size() + data.size() + core::aead::TAG, '\0');
  std::copy(nonce.begin(), nonce.end(), out.begin());
  core::aead::Sealer sealer(key, nonce, tag);
  sealer.update(data.data(), data.size(), out.data() + nonce.size());
  // The authentication tag covers the whole ciphertext, so it is taken only after update has run.
  const std::string t = sealer.tag();
  std::copy(t.begin(), t.end(), out.end() - static_cast<std::ptrdiff_t>(t.size()));
  return out;
}

}  // namespace vekra_link
