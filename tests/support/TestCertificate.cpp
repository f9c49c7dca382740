/*
 * Makes a key pair and a certificate in memory, signs the certificate with its own key and writes
 * both as PEM files. Names, dates, public key and extensions have to be in place before the
 * signing step, because the signature covers them. Failures that are checked leave as exceptions,
 * and the smart pointers then free the OpenSSL objects.
 */
#include "tests/support/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string_view>
#include <memory>
#include <stdexcept>

namespace slingcell::test {

namespace {
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("making the test certificate failed: ") + what);
}
}  // namespace

TestCertificate MakeSelfSignedCertificate(const std::filesystem::path& folder) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Check(key != nullptr, "key");
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    Check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starts a minute in the past, so a small clock difference does not make it "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    // No configuration database, so the extension values must be complete in themselves.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const char* ext : {"subjectAltName", "basicConstraints"}) {
        const char* value = std::string_view(ext) == "subjectAltName" ? "IP:127.0.0.1" : "critical,CA:TRUE";
        X509_EXTENSION* e = X509V3_EXT_nconf(nullptr, &ctx, ext, value);
        Check(e != nullptr, ext);
        // X509_add_ext stores a copy; the original is still ours to free.
        X509_add_ext(cert.get(), e, -1);
        X509_EXTENSION_free(e);
    }
    // Returns the signature's size, and 0 on failure.
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    TestCertificate out{folder / "cert.pem", folder / "key.pem"};
    FILE* f = std::fopen(out.CertFile.c_str(), "w");
    Check(f != nullptr, "open cert.pem");
    // Kept in a variable so the file is closed before Check can throw.
    const bool certOk = PEM_write_X509(f, cert.get()) == 1;
    std::fclose(f);
    Check(certOk, "write cert.pem");
    f = std::fopen(out.KeyFile.c_str(), "w");
    Check(f != nullptr, "open key.pem");
    const bool keyOk = PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    Check(keyOk, "write key.pem");
    return out;
}

}  // namespace slingcell::test
