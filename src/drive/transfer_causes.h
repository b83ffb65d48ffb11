// Inside the drive client: what the end of a transfer means for the user. libcurl's result (and
// OpenSSL's verdict on a certificate, which it passes on) or the system's check of the service's
// certificate, as a cause; and whether the request can have left at all. No Qt here.
#pragma once

#include <curl/curl.h>

#include "drive/failure.h"
#include "platform/platform.h"

namespace vantorel::drive {

// What a transfer that ended with `code` means for the user; `verify_result` is OpenSSL's
// verification result (X509_V_ERR_*) for a certificate that did not pass.
cause cause_of(CURLcode code, long verify_result);

// What the system's check of the server's certificate found, for the user.
cause cause_of(platform::certificate_check::verdict found);

// Whether a transfer that ended with `code` failed before a byte of its request can have left:
// the name was not resolved, the connection not made, or its encryption not set up.
bool failed_before_request(CURL* easy, CURLcode code);

}  // namespace vantorel::drive
