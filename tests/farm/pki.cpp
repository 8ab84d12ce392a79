/*
 * Makes P-256 keys and X.509 certificates with OpenSSL and writes them as PEM files into one
 * folder. The constructor creates the CA key and certificate and keeps both in memory, where issue
 * uses them to sign; self_signed goes through the same steps but signs with the certificate's own
 * key. The order is fixed: new_cert fills the base fields, then come the issuer name and the
 * extensions, and the signature is last because it covers all of them.
 */
#include "tests/farm/pki.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace vekra_test::farm {

namespace {

// Reports the oldest error in OpenSSL's queue and takes it off.
[[noreturn]] void fail(const std::string& what) {
  char buf[256] = "";
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error("test CA: " + what + ": " + buf);
}

// These deleters let the smart pointers release OpenSSL objects when fail throws halfway through
// building a certificate.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key new_key() {
  Key k(EVP_EC_gen("P-256"));
  if (!k) fail("key generation");
  return k;
}

// The value uses the syntax of OpenSSL's configuration files. "hash" is computed from the public
// key of x and "keyid" is copied from the issuer's subject key identifier, so both must be in
// place before the call.
void add_ext(X509* x, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) fail("extension " + value);
  // The certificate stores its own copy, so the extension is still ours to free.
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
}

// Leaves the issuer, extensions and signature to the caller. The day counts are relative to now
// and may be negative.
Cert new_cert(const std::string& cn, EVP_PKEY* pub, int from_days, int to_days) {
  Cert x(X509_new());
  if (!x) fail("X509_new");
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(x.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // A DER integer with its top bit set needs an extra zero byte to stay positive. Clearing the
  // bit, as in 0x9A to 0x1A, keeps the serial within eight bytes.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
  BN_free(bn);
  // Days become seconds: -1 gives -86400, so the certificate has been valid since yesterday and
  // small clock differences do no harm.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), static_cast<long>(from_days) * 86400);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), static_cast<long>(to_days) * 86400);
  // This points into the certificate, which owns it, so it is not freed.
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vekra tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_pubkey(x.get(), pub);
  return x;
}

// Writes the certificate if one is given, otherwise the private key, which goes out unencrypted
// because no cipher is passed.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  BIO* b = BIO_new_file(path.c_str(), "w");
  if (!b) fail("cannot write " + path.string());
  bool ok = cert ? PEM_write_bio_X509(b, cert) == 1
                 : PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(b);
  if (!ok) fail("PEM write " + path.string());
}

}  // namespace

struct TestCa::Impl {
  Key key;
  Cert cert;
};

TestCa::TestCa(std::filesystem::path dir) : impl_(std::make_unique<Impl>()), dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_);
  impl_->key = new_key();
  impl_->cert = new_cert("Vekra Test CA", impl_->key.get(), -1, 3650);
  X509* x = impl_->cert.get();
  // Subject and issuer are the same name, which marks the certificate as a root.
  X509_set_issuer_name(x, X509_get_subject_name(x));
  add_ext(x, x, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue depends on this identifier: the "keyid" extension of each server certificate is taken
  // from it.
  add_ext(x, x, NID_subject_key_identifier, "hash");
  if (!X509_sign(x, impl_->key.get(), EVP_sha256())) fail("signing the CA");
  ca_file_ = dir_ / "ca.pem";
  // Only the certificate goes to disk; the CA's private key stays in memory.
  write_pem(ca_file_, x, nullptr);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TestCa::~TestCa() = default;

CertFiles TestCa::issue(const std::string& stem, const std::vector<std::string>& names, int from_days,
                        int to_days) {
  if (names.empty()) throw std::invalid_argument("a certificate needs at least one name");
  Key key = new_key();
  Cert x = new_cert(names.front(), key.get(), from_days, to_days);
  X509* ca = impl_->cert.get();
  X509_set_issuer_name(x.get(), X509_get_subject_name(ca));
  std::string san;
  // The names a.test and b.test give "DNS:a.test,DNS:b.test". Clients match the host against this
  // list, so the first name is in it as well as in the subject.
  for (const std::string& n : names) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  add_ext(x.get(), ca, NID_subject_alt_name, san);
  add_ext(x.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(x.get(), ca, NID_key_usage, "critical,digitalSignature");
  add_ext(x.get(), ca, NID_ext_key_usage, "serverAuth");
  add_ext(x.get(), ca, NID_subject_key_identifier, "hash");
  add_ext(x.get(), ca, NID_authority_key_identifier, "keyid");
  if (!X509_sign(x.get(), impl_->key.get(), EVP_sha256())) fail("signing " + stem);
  // A stem used before, here or in self_signed, has its files overwritten.
  CertFiles f{dir_ / (stem + ".pem"), dir_ / (stem + ".key")};
  write_pem(f.cert, x.get(), nullptr);
  write_pem(f.key, nullptr, key.get());
  return f;
}

CertFiles TestCa::self_signed(const std::string& stem, const std::vector<std::string>& names) {
  if (names.empty()) throw std::invalid_argument("a certificate needs at least one name");
  Key key = new_key();
  Cert x = new_cert(names.front(), key.get(), -1, 365);
  X509_set_issuer_name(x.get(), X509_get_subject_name(x.get()));
  std::string san;
  for (const std::string& n : names) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  add_ext(x.get(), x.get(), NID_subject_alt_name, san);
  add_ext(x.get(), x.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(x.get(), x.get(), NID_key_usage, "critical,digitalSignature");
  add_ext(x.get(), x.get(), NID_ext_key_usage, "serverAuth");
  // Signed with its own key instead of the CA's, so trusting ca_file does not make it valid.
  if (!X509_sign(x.get(), key.get(), EVP_sha256())) fail("signing " + stem);
  CertFiles f{dir_ / (stem + ".pem"), dir_ / (stem + ".key")};
  write_pem(f.cert, x.get(), nullptr);
  write_pem(f.key, nullptr, key.get());
  return f;
}

}  // namespace vekra_test::farm
