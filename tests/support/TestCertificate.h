#pragma once
// A self-signed certificate for "127.0.0.1" made at run time, so the https tests
// need no files of their own and no openssl program.

#include <filesystem>

namespace slingcell::test {

struct TestCertificate {
    std::filesystem::path CertFile;  // PEM certificate, also usable as a CA file
    std::filesystem::path KeyFile;   // PEM private key
};

// Writes cert.pem and key.pem into folder (P-256 key, valid for one day, subject
// and subjectAltName IP 127.0.0.1). Throws std::runtime_error when OpenSSL fails.
TestCertificate MakeSelfSignedCertificate(const std::filesystem::path& folder);

}  // namespace slingcell::test
