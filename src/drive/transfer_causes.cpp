// The causes of the transfers that fail: libcurl's results, OpenSSL's verdicts on a
// certificate and the system's, each as what the user can act on.
#include "drive/transfer_causes.h"

namespace vantorel::drive {
namespace {

// What is wrong with a certificate that did not pass, by OpenSSL's verification result
// (X509_V_ERR_*), which libcurl passes on: it is outside its validity period, no trusted
// authority vouches for it, or it was made out for another host. libcurl checks the host name
// itself before it takes OpenSSL's result: when that check fails, the result is still the
// "unspecified" that libcurl starts a connection with.
cause certificate_cause(long verify_result) {
  switch (verify_result) {
    case 9:   // CERT_NOT_YET_VALID
    case 10:  // CERT_HAS_EXPIRED
      return cause::certificate_time;
    case 2:   // UNABLE_TO_GET_ISSUER_CERT
    case 18:  // DEPTH_ZERO_SELF_SIGNED_CERT
    case 19:  // SELF_SIGNED_CERT_IN_CHAIN
    case 20:  // UNABLE_TO_GET_ISSUER_CERT_LOCALLY
    case 21:  // UNABLE_TO_VERIFY_LEAF_SIGNATURE
    case 27:  // CERT_UNTRUSTED
      return cause::certificate_trust;
    case 1:   // UNSPECIFIED
    case 62:  // HOSTNAME_MISMATCH
    case 64:  // IP_ADDRESS_MISMATCH
      return cause::certificate_host;
    default:
      return cause::certificate;
  }
}

}  // namespace

cause cause_of(CURLcode code, long verify_result) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return cause::resolve;
    case CURLE_COULDNT_CONNECT:
      return cause::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return cause::timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
      return certificate_cause(verify_result);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
      return cause::tls;
    // libcurl found the kept-alive connection closed under a request whose body it cannot feed
    // again (the save's, see on_upload): it would have sent the request anew on a new
    // connection, and must not.
    case CURLE_SEND_FAIL_REWIND:
      return cause::closed_while_sending;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return cause::connection_lost;
    case CURLE_OUT_OF_MEMORY:
      return cause::out_of_memory;
    default:
      return cause::transport;
  }
}

cause cause_of(platform::certificate_check::verdict found) {
  using verdict = platform::certificate_check::verdict;
  switch (found) {
    case verdict::untrusted:
      return cause::certificate_trust;
    case verdict::other_host:
      return cause::certificate_host;
    case verdict::not_time_valid:
      return cause::certificate_time;
    case verdict::trusted:
    case verdict::revoked:
    case verdict::failed:
      break;
  }
  return cause::certificate;
}

bool failed_before_request(CURL* easy, CURLcode code) {
  long request_bytes = 0;
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
  if (request_bytes != 0) return false;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    case CURLE_OPERATION_TIMEDOUT: {
      // In time for the connection and its handshake, the request would have been written next.
      curl_off_t tls_done = 0;
      curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &tls_done);
      return tls_done == 0;
    }
    default:
      return false;
  }
}

}  // namespace vantorel::drive
