// Answers, under Wine, what the Windows side of the program relies on. One question a run:
//   probe fetch URL CA.pem [best-effort]   HTTPS GET trusting only CA.pem (CURLOPT_CAINFO_BLOB)
//   probe ctrl-wait SECONDS                prints "ready", then waits for a console control event
//   probe ctrl-generate                    GenerateConsoleCtrlEvent(CTRL_C_EVENT /
//   CTRL_BREAK_EVENT, 0) probe console                          what
//   GetFileType/GetConsoleMode/WriteConsoleW say probe write                            "中文\n"
//   through stdio in text mode, then in binary mode
//                                          (_setmode), then through WriteFile
//   probe args ...                         the arguments through GetCommandLineW/CommandLineToArgvW
//   probe chain CERT.pem CA.pem            CertGetCertificateChain with revocation checks: the
//                                          status of the chain context and of its simple chain
//   probe exit N                           ends with status N
// Every answer is one line "key: value" on standard output, plain ASCII (UTF-8 text as hex).
#include <curl/curl.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The first call measures the result including its NUL (length -1 asks for that), hence n - 1. A
// failed or empty conversion (n ≤ 1) gives an empty string.
std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// Two lowercase digits per byte, high nibble first: byte 0xE4 becomes "e4". This keeps every
// answer plain ASCII.
std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// Flushed at once, so a parent reading a pipe sees each line as it is said, for example "ready"
// before `ctrl_wait` blocks.
void say(const std::string& key, const std::string& value) {
  std::printf("%s: %s\n", key.c_str(), value.c_str());
  std::fflush(stdout);
}

// A file that cannot be opened yields an empty string, because the failed stream's iterator equals
// the end iterator.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts the body's bytes and discards them. Returning anything other than size * n would make
// curl abort the transfer.
size_t on_body(char*, size_t size, size_t n, void* total) {
  *static_cast<size_t*>(total) += size * n;
  return size * n;
}

int fetch(const char* url, const char* ca_file, bool best_effort) {
  std::string pem = read_file(ca_file);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  say("curl", curl_version());
  CURL* easy = curl_easy_init();
  char error[CURL_ERROR_SIZE] = "";
  size_t body = 0;
  // CURL_BLOB_COPY makes curl keep its own copy of the PEM.
  curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 20L);
  // Reached whenever main passes a fifth argument, whatever its text.
  if (best_effort) curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, long{CURLSSLOPT_REVOKE_BEST_EFFORT});
  CURLcode rc = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  say("result", std::to_string(rc) + " " + curl_easy_strerror(rc));
  say("error", error);
  say("status", std::to_string(status));
  say("body-bytes", std::to_string(body));
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  // Example: CURLE_PEER_FAILED_VERIFICATION (60) exits with 70, apart from main's usage status 2.
  return rc == CURLE_OK ? 0 : 10 + static_cast<int>(rc);
}

// -1 means no event seen. The handler writes it from the thread the system runs it on.
volatile LONG g_event = -1;
HANDLE g_seen;

// Records the event type before signalling, so the waiter reads the type that woke it.
BOOL WINAPI on_ctrl(DWORD type) {
  InterlockedExchange(&g_event, static_cast<LONG>(type));
  SetEvent(g_seen);
  return TRUE;  // handled: the process is not ended by the default handler
}

const char* event_name(LONG type) {
  switch (type) {
    case CTRL_C_EVENT:
      return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT:
      return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT:
      return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT:
      return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT:
      return "CTRL_SHUTDOWN_EVENT";
    default:
      return "none";
  }
}

int ctrl_wait(int seconds) {
  // Auto-reset (FALSE) and initially unsignalled, so each SetEvent wakes one wait.
  g_seen = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  say("handler-set", SetConsoleCtrlHandler(&on_ctrl, TRUE) ? "yes" : "no");
  say("has-console",
      GetConsoleWindow() ? "window" : (GetStdHandle(STD_INPUT_HANDLE) ? "stdin" : "no"));
  say("ready", "yes");
  // Example: the default 10 seconds from main becomes a 10000 ms wait.
  DWORD w = WaitForSingleObject(g_seen, static_cast<DWORD>(seconds) * 1000);
  say("event", w == WAIT_OBJECT_0 ? event_name(g_event) : "none (timed out)");
  // 130 when a control event arrived, 1 on timeout.
  return w == WAIT_OBJECT_0 ? 130 : 1;
}

// Process group 0 sends the event to every process attached to this console, this one included, so
// its own handler should see each event.
int ctrl_generate() {
  g_seen = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(&on_ctrl, TRUE);
  struct {
    DWORD event;
    const char* name;
  } events[] = {{CTRL_C_EVENT, "ctrl-c"}, {CTRL_BREAK_EVENT, "ctrl-break"}};
  for (auto& e : events) {
    // Reset before each event, so a value left by the previous event is not reported as this
    // one's.
    InterlockedExchange(&g_event, -1);
    BOOL ok = GenerateConsoleCtrlEvent(e.event, 0);
    DWORD err = ok ? 0 : GetLastError();
    DWORD w = WaitForSingleObject(g_seen, 3000);
    say(std::string(e.name) + "-generate",
        std::string(ok ? "ok" : "failed, error " + std::to_string(err)) + ", handler got " +
            (w == WAIT_OBJECT_0 ? event_name(g_event) : "nothing"));
  }
  return 0;
}

const char* file_type(HANDLE h) {
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_DISK:
      return "disk";
    case FILE_TYPE_PIPE:
      return "pipe";
    default:
      return "unknown";
  }
}

// The stream lines are gathered and printed only at the end, so the text WriteConsoleW puts
// straight on the console does not split them.
int console() {
  struct {
    DWORD id;
    const char* name;
  } streams[] = {
      {STD_INPUT_HANDLE, "stdin"}, {STD_OUTPUT_HANDLE, "stdout"}, {STD_ERROR_HANDLE, "stderr"}};
  std::string lines;
  for (auto& s : streams) {
    HANDLE h = GetStdHandle(s.id);
    DWORD mode = 0;
    BOOL is_console = GetConsoleMode(h, &mode);
    DWORD err = is_console ? 0 : GetLastError();
    std::string answer =
        std::string("type ") + file_type(h) + ", GetConsoleMode " +
        (is_console ? "ok mode " + std::to_string(mode) : "failed error " + std::to_string(err));
    if (s.id != STD_INPUT_HANDLE) {
      const wchar_t text[] = L"\x4e2d\x6587 WriteConsoleW\n";  // 中文
      DWORD written = 0;
      BOOL ok = WriteConsoleW(h, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
      DWORD werr = ok ? 0 : GetLastError();
      answer += std::string(", WriteConsoleW ") + (ok ? "ok " + std::to_string(written) + " chars"
                                                      : "failed error " + std::to_string(werr));
    }
    lines += std::string(s.name) + ": " + answer + "\n";
  }
  say("console-cp", std::to_string(GetConsoleCP()) + " output-cp " +
                        std::to_string(GetConsoleOutputCP()) + " acp " + std::to_string(GetACP()) +
                        " oemcp " + std::to_string(GetOEMCP()));
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

int write() {
  const char text[] = "\xe4\xb8\xad\xe6\x96\x87\n";  // 中文, UTF-8
  std::fputs("text-mode ", stdout);
  std::fputs(text, stdout);
  std::fflush(stdout);
  // After this the CRT writes LF as it is, without the text-mode LF to CR LF translation, so the
  // two lines show the difference.
  _setmode(_fileno(stdout), _O_BINARY);
  std::fputs("binary-mode ", stdout);
  std::fputs(text, stdout);
  std::fflush(stdout);
  DWORD written = 0;
  const char raw[] = "WriteFile \xe4\xb8\xad\xe6\x96\x87\n";
  // Bypasses the CRT entirely. sizeof raw - 1 leaves out the terminating NUL.
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), raw, sizeof raw - 1, &written, nullptr);
  return 0;
}

int args() {
  const wchar_t* line = GetCommandLineW();
  say("command-line-hex", hex(utf8(line)));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line, &argc);
  say("argc", std::to_string(argc));
  for (int i = 0; i < argc; ++i)
    say("arg" + std::to_string(i) + "-hex", hex(utf8(argv[i])));
  // CommandLineToArgvW returns the array as one allocation, released by one LocalFree.
  LocalFree(argv);
  return 0;
}

PCCERT_CONTEXT load_cert(const char* path) {
  std::string pem = read_file(path);
  DWORD size = 0;
  // The first call only measures the decoded size; the second decodes into a buffer of that size.
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr);
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  // A failed decode leaves bad DER, and a null context comes back, which `chain` checks.
  return CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                      size);
}

// Eight lowercase hex digits: 0x40 becomes "00000040".
std::string status_hex(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08lx", static_cast<unsigned long>(v));
  return b;
}

int chain(const char* cert_file, const char* ca_file) {
  PCCERT_CONTEXT cert = load_cert(cert_file);
  PCCERT_CONTEXT ca = load_cert(ca_file);
  if (!cert || !ca) {
    say("chain", "cannot read the certificates");
    return 1;
  }
  // The test authority as the only root, as curl does for a CA given to it.
  HCERTSTORE roots = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  CertAddCertificateContextToStore(roots, ca, CERT_STORE_ADD_ALWAYS, nullptr);
  CERT_CHAIN_ENGINE_CONFIG config{};
  // The Windows 7 layout, as curl passes it; Wine refuses the larger one.
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
  // The CA becomes the engine's only trusted root.
  config.hExclusiveRoot = roots;
  HCERTCHAINENGINE engine = nullptr;
  // When creation fails, `engine` stays null, which selects the default engine, hence the
  // "default" answer.
  say("engine", CertCreateCertificateChainEngine(&config, &engine) ? "exclusive root" : "default");
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT context = nullptr;
  // `roots` also goes in as the additional store, so the CA can be found while the chain is built
  // even under the default engine.
  if (!CertGetCertificateChain(engine, cert, nullptr, roots, &para,
                               CERT_CHAIN_REVOCATION_CHECK_CHAIN, nullptr, &context)) {
    say("chain", "CertGetCertificateChain failed, error " + std::to_string(GetLastError()));
    return 1;
  }
  say("context-error-status", status_hex(context->TrustStatus.dwErrorStatus));
  say("simple-chain-error-status", status_hex(context->rgpChain[0]->TrustStatus.dwErrorStatus));
  // Element 0 is the end certificate; the following elements go up toward the root.
  for (DWORD i = 0; i < context->rgpChain[0]->cElement; ++i)
    say("element" + std::to_string(i) + "-error-status",
        status_hex(context->rgpChain[0]->rgpElement[i]->TrustStatus.dwErrorStatus));
  CertFreeCertificateChain(context);
  return 0;
}

}  // namespace

// Unknown commands, or fetch and chain without both paths, print the usage and exit with 2.
int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "fetch" && argc >= 4) return fetch(argv[2], argv[3], argc > 4);
  if (what == "ctrl-wait") return ctrl_wait(argc > 2 ? std::atoi(argv[2]) : 10);
  if (what == "ctrl-generate") return ctrl_generate();
  if (what == "console") return console();
  if (what == "args") return args();
  if (what == "write") return write();
  if (what == "chain" && argc >= 4) return chain(argv[2], argv[3]);
  // A non-numeric N gives status 0.
  if (what == "exit" && argc > 2) return std::atoi(argv[2]);
  std::fputs("usage: probe fetch|ctrl-wait|ctrl-generate|console|write|args|chain|exit ...\n",
             stderr);
  return 2;
}
