// Makes the certificate in a PEM file a trusted root of this (Windows) system, or takes it away
// again: the Windows program's tests under Wine trust their stand-in's authority as a user's
// system trusts a real one, in the machine's Root store, so that the program is tested as it
// ships, with nothing handed to it.
//
// Usage: vantorel_test_root add|remove FILE.pem     (exit status 0 when done)
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "vantorel_test_root: %s (error %lu)\n", what,
               static_cast<unsigned long>(::GetLastError()));
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vantorel_test_root add|remove FILE.pem\n");
    return 2;
  }
  const std::wstring verb = argv[1];
  std::ifstream file(argv[2], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(file)), {});
  if (pem.empty()) return fail("no certificate in the file");

  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr)) {
    return fail("the file holds no PEM certificate");
  }
  std::string der(size, '\0');
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
    return fail("the certificate cannot be decoded");
  }
  const CERT_CONTEXT* cert = ::CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size);
  if (cert == nullptr) return fail("the certificate cannot be read");

  HCERTSTORE root =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) return fail("the machine's Root store cannot be opened");
  int status = 0;
  if (verb == L"add") {
    if (!::CertAddCertificateContextToStore(root, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      status = fail("the certificate cannot be added");
    }
  } else if (verb == L"remove") {
    const CERT_CONTEXT* there =
        ::CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
    // Deleting frees the context it is given.
    if (there != nullptr && !::CertDeleteCertificateFromStore(there)) {
      status = fail("the certificate cannot be removed");
    }
  } else {
    std::fprintf(stderr, "usage: vantorel_test_root add|remove FILE.pem\n");
    status = 2;
  }
  ::CertCloseStore(root, 0);
  ::CertFreeCertificateContext(cert);
  return status;
}
