// The server's certificate, checked by Windows' own certificate chain engine and its SSL policy.
#include "platform/platform.h"
#include "platform/windows/internal.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>
// clang-format on

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

namespace vantorel::platform {

const bool CHECKS_SERVER_CERTIFICATES = true;

namespace {

using verdict = certificate_check::verdict;

// SECURITY_FLAG_IGNORE_REVOCATION of wininet.h, which the SSL policy takes.
constexpr DWORD IGNORE_REVOCATION = 0x00000080;

struct cert_freer {
  void operator()(const CERT_CONTEXT* c) const { ::CertFreeCertificateContext(c); }
};
struct store_closer {
  void operator()(void* s) const { ::CertCloseStore(s, 0); }
};
struct engine_freer {
  void operator()(void* e) const { ::CertFreeCertificateChainEngine(e); }
};
struct chain_freer {
  void operator()(const CERT_CHAIN_CONTEXT* c) const { ::CertFreeCertificateChain(c); }
};
using cert_ptr = std::unique_ptr<const CERT_CONTEXT, cert_freer>;
using store_ptr = std::unique_ptr<void, store_closer>;
using engine_ptr = std::unique_ptr<void, engine_freer>;
using chain_ptr = std::unique_ptr<const CERT_CHAIN_CONTEXT, chain_freer>;

using windows::narrow;
using windows::wide;

// The name of a code that a certificate check gives, as Windows' headers spell it; "" for others.
std::string_view code_name(DWORD code) {
  switch (code) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
      return "CERT_E_UNTRUSTEDROOT";
    case static_cast<DWORD>(CERT_E_CHAINING):
      return "CERT_E_CHAINING";
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
      return "CERT_E_UNTRUSTEDTESTROOT";
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return "CERT_E_CN_NO_MATCH";
    case static_cast<DWORD>(CERT_E_EXPIRED):
      return "CERT_E_EXPIRED";
    case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING):
      return "CERT_E_VALIDITYPERIODNESTING";
    case static_cast<DWORD>(CRYPT_E_REVOKED):
      return "CRYPT_E_REVOKED";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
      return "CERT_E_WRONG_USAGE";
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
      return "TRUST_E_CERT_SIGNATURE";
    case static_cast<DWORD>(TRUST_E_BASIC_CONSTRAINTS):
      return "TRUST_E_BASIC_CONSTRAINTS";
    default:
      return "";
  }
}

// The system's text for an error code, with the code: "<text> (CERT_E_UNTRUSTEDROOT, 0x800B0109)".
std::string system_words(DWORD code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  const std::string_view name = code_name(code);
  const std::string named = name.empty() ? std::string(hex) : std::string(name) + ", " + hex;
  const std::wstring said = windows::message_of(code);
  return said.empty() ? named : narrow(said) + " (" + named + ")";
}

certificate_check found(verdict what, DWORD code) {
  return {.what = what, .said = system_words(code)};
}

// The certificates of a PEM text, in a store of their own; nothing when one cannot be read.
store_ptr store_of(const std::string& pem) {
  store_ptr store(
      ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) return nullptr;
  constexpr std::string_view END = "-----END CERTIFICATE-----";
  for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at)) {
    const std::size_t end = pem.find(END, at);
    if (end == std::string::npos) return nullptr;
    const DWORD length = static_cast<DWORD>(end + END.size() - at);
    DWORD size = 0;
    if (!::CryptStringToBinaryA(pem.data() + at, length, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                nullptr, nullptr)) {
      return nullptr;
    }
    std::string der(size, '\0');
    if (!::CryptStringToBinaryA(pem.data() + at, length, CRYPT_STRING_BASE64HEADER,
                                reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr) ||
        !::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING,
                                            reinterpret_cast<const BYTE*>(der.data()), size,
                                            CERT_STORE_ADD_ALWAYS, nullptr)) {
      return nullptr;
    }
    at = end + END.size();
  }
  return store;
}

// What is wrong with a chain, by its trust status; trusted when nothing is. A revocation status
// that could not be learnt (no revocation server given, or none reachable) does not count.
verdict verdict_of_chain(DWORD errors) {
  errors &=
      ~static_cast<DWORD>(CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                          CERT_TRUST_IS_OFFLINE_REVOCATION);
  if (errors == 0) return verdict::trusted;
  if ((errors & CERT_TRUST_IS_REVOKED) != 0) return verdict::revoked;
  if ((errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0) {
    return verdict::untrusted;
  }
  if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) return verdict::not_time_valid;
  return verdict::failed;
}

// The same, by the SSL policy's verdict.
verdict verdict_of_policy(DWORD error) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
      return verdict::untrusted;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return verdict::other_host;
    case static_cast<DWORD>(CERT_E_EXPIRED):
    case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING):
      return verdict::not_time_valid;
    case static_cast<DWORD>(CRYPT_E_REVOKED):
      return verdict::revoked;
    default:
      return verdict::failed;
  }
}

}  // namespace

certificate_check check_server_certificate(const void* tls_session, const std::string& host,
                                           const std::string& roots_pem) {
  // The certificate Schannel got in the handshake; its store holds what else the server sent.
  const CERT_CONTEXT* presented = nullptr;
  const SECURITY_STATUS got = ::QueryContextAttributesW(
      const_cast<CtxtHandle*>(static_cast<const CtxtHandle*>(tls_session)),
      SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented);
  if (got != SEC_E_OK || presented == nullptr) {
    return found(verdict::failed, static_cast<DWORD>(got != SEC_E_OK ? got : SEC_E_NO_CREDENTIALS));
  }
  const cert_ptr leaf(presented);

  // The system's roots (the current user's, which take in the machine's), or the given ones alone.
  store_ptr roots;
  engine_ptr engine;
  if (!roots_pem.empty()) {
    roots = store_of(roots_pem);
    if (!roots) return found(verdict::failed, ::GetLastError());
    // The configuration as Windows 7 knows it, which has the exclusive root and is the one that
    // Wine takes.
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    config.hExclusiveRoot = roots.get();
    HCERTCHAINENGINE made = nullptr;
    if (!::CertCreateCertificateChainEngine(&config, &made)) {
      return found(verdict::failed, ::GetLastError());
    }
    engine.reset(made);
  }

  LPSTR server_auth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
  const CERT_CHAIN_CONTEXT* built = nullptr;
  if (!::CertGetCertificateChain(static_cast<HCERTCHAINENGINE>(engine.get()), leaf.get(), nullptr,
                                 leaf->hCertStore, &para,
                                 CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, nullptr, &built)) {
    return found(verdict::failed, ::GetLastError());
  }
  const chain_ptr chain(built);
  const verdict of_chain = verdict_of_chain(chain->TrustStatus.dwErrorStatus);

  // The SSL policy: a chain fit for a TLS server, made out for the host name. Revocation is left
  // to the chain's own status above, which tells a certificate known to be revoked from one whose
  // revocation could not be learnt: Wine's policy stops at the latter whatever it is told to
  // ignore, and then checks neither the name nor anything after it.
  std::wstring server_name = wide(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = IGNORE_REVOCATION;
  ssl.pwszServerName = server_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    return found(verdict::failed, ::GetLastError());
  }
  if (status.dwError != 0) {
    const verdict of_policy = verdict_of_policy(status.dwError);
    return found(
        of_policy != verdict::failed || of_chain == verdict::trusted ? of_policy : of_chain,
        status.dwError);
  }
  // The policy passed what the chain's own status refuses: the stricter verdict holds.
  if (of_chain != verdict::trusted) {
    return found(of_chain,
                 static_cast<DWORD>(of_chain == verdict::revoked          ? CRYPT_E_REVOKED
                                    : of_chain == verdict::not_time_valid ? CERT_E_EXPIRED
                                                                          : CERT_E_UNTRUSTEDROOT));
  }
  return {.what = verdict::trusted, .said = {}};
}

}  // namespace vantorel::platform
