// The encrypted blob: AES-256-GCM (core::aead) under a fresh key, with the
// format tag as associated data; the blob identifier.
#include <algorithm>
#include <optional>

#include "core/aead.h"
#include "core/digest.h"
#include "core/errors.h"
#include "core/gzip.h"
#include "core/random.h"
#include "vekra_pack/vekra_pack.h"

namespace vekra_pack {

namespace {

constexpr size_t KEY = 32;

// The GCM plaintext of a blob (nonce, ciphertext, tag), or nullopt when the
// tag does not verify.
std::optional<std::string> open_with(std::string_view key, std::string_view blob, std::string_view aad) {
  if (key.size() != KEY || blob.size() < core::aead::NONCE + core::aead::TAG) return std::nullopt;
  return core::aead::open(key, blob.substr(0, core::aead::NONCE), aad, blob.substr(core::aead::NONCE));
}

}  // namespace

Locked lock(std::string_view gz) {
  Locked r;
  r.key = core::random::bytes(KEY);
  const std::string nonce = core::aead::fresh_nonce();
  // Sealed straight into the blob, so a large pack is held once more, not twice.
  r.blob.resize(nonce.size() + gz.size() + core::aead::TAG);
  std::copy(nonce.begin(), nonce.end(), r.blob.begin());
  core::aead::Sealer s(r.key, nonce, FORMAT);
  s.update(gz.data(), gz.size(), r.blob.data() + nonce.size());
  const std::string tag = s.tag();
  std::copy(tag.begin(), tag.end(), r.blob.end() - static_cast<std::ptrdiff_t>(tag.size()));
  return r;
}

std::optional<std::string> unlock_gz(std::string_view key, std::string_view blob) {
  return open_with(key, blob, FORMAT);
}

std::string unlock(std::string_view key, std::string_view blob) {
  std::string why;
  for (std::string_view tag : {FORMAT, LEGACY_FORMAT}) {
    auto plain = open_with(key, blob, tag);
    if (!plain) {
      why = "the blob does not open with this key (authentication failed)";
      continue;
    }
    try {
      return core::gzip::gunzip(*plain);
    } catch (const core::Error& e) {
      why = std::string("the blob opened but holds no gzip stream: ") + e.what();
    }
  }
  throw core::Error("InvalidTag", why);
}

std::string blob_id(std::string_view account, std::string_view crawl_id) {
  std::string text(account);
  text += ':';
  text += crawl_id;
  const std::string digest = core::digest::sha256(text);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 10; ++i) {
    const auto b = static_cast<unsigned char>(digest[i]);
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

}  // namespace vekra_pack
