// What depends on the operating system, behind one seam: the standard streams, the link file by
// its path, the stop signals, the cookie typed without echo, and the program's own place and the
// window program it starts. Everything else speaks in these terms and includes no system header.
// It tells what happened, in the system's own terms and text; the words the user reads are made
// of them elsewhere (batch/system_words.h). No Qt here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::platform {

// The null device, where what nobody should read or keep can go.
extern const char* const NULL_DEVICE;
// What the file name of a program ends with ("" on POSIX systems, ".exe" on Windows).
extern const char* const PROGRAM_SUFFIX;
// Whether a program's user settings are kept in the system's registry (Windows) rather than in
// files, which a program can point at the null device.
extern const bool USER_SETTINGS_IN_REGISTRY;

enum class stream { in, out, err };

// What the system said when it could not do what it was asked: its kind, where the program tells
// kinds apart, and the system's own number and text for it.
struct system_error {
  enum class kind {
    other,             // none of those below: `code` and `said` tell
    not_found,         // no such file (ENOENT; ERROR_FILE_NOT_FOUND)
    folder_not_found,  // a folder on the way to it is missing (ERROR_PATH_NOT_FOUND)
    no_access,         // no permission (EACCES; ERROR_ACCESS_DENIED)
    not_permitted,     // the operation is not permitted (EPERM)
    not_a_folder,      // a part of the path on the way is no folder (ENOTDIR)
    in_use,            // another program holds it (ERROR_SHARING_VIOLATION, _LOCK_VIOLATION)
    disk_full,         // ENOSPC; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
    over_quota,        // EDQUOT
    file_too_large,    // past the largest size a file may have (EFBIG; ERROR_FILE_TOO_LARGE)
    reader_gone,       // the reader of a pipe has gone (EPIPE; ERROR_BROKEN_PIPE, _NO_DATA ...)
    reader_idle,       // a write that was not to wait long gave up on a reader (ERROR_TIMEOUT)
    io,                // an input or output error of the device (EIO)
    path_too_long,     // ENAMETOOLONG; ERROR_FILENAME_EXCED_RANGE
    too_many_links,    // too many symbolic links on the way (ELOOP)
    bad_path,          // a name the system does not allow (ERROR_INVALID_NAME, _BAD_PATHNAME ...)
    not_a_program,     // no program the system can start (ENOEXEC; ERROR_BAD_EXE_FORMAT)
  } what = kind::other;
  // The system's number for it: errno on a POSIX system, the error code on Windows.
  unsigned long code = 0;
  // Whether the system's own messages give `code` beside their text, so that a user can look it
  // up (Windows); strerror's text stands alone.
  bool numbered = false;
  // The system's own text for `code`, in the system's language, without a full stop at the end;
  // may be empty.
  std::string said;
};

// The values the program was started with, after the program's own name, as UTF-8 (Windows
// hands them over as UTF-16; a POSIX system hands over argv as it is).
std::vector<std::string> arguments(int argc, char** argv);

// The charset the values the program was started with are written in where they are not taken as
// UTF-8 as they are: on a POSIX system that of the locale the environment names (LC_ALL,
// LC_CTYPE, LANG), as the system names it ("GB18030"). "" where they are taken as they are: in a
// UTF-8 locale, in the C and POSIX locales (ASCII, whose values are taken as UTF-8 bytes), in a
// locale the system does not have, and on Windows, where arguments() has made them UTF-8.
// to_utf8 decodes them.
std::string values_charset();

// Whether the stream is a terminal (on Windows: a console).
bool is_terminal(stream s);

// How a read or write that may have to wait ended.
struct io_result {
  bool ok = true;
  bool stopped = false;  // `stop` was set while it waited; nothing more was done
  system_error error;    // when it failed: why
};

// Writes all of `bytes` to the stream, in one write where the system takes it so. Waits for a
// slow reader, also when the stream was handed over non-blocking; ends the wait when `stop` is
// set. With `patient` false, gives up after a second or so of waiting (for the last words of a
// program whose reader no longer reads).
io_result write_all(stream to, std::string_view bytes, const std::atomic<bool>* stop = nullptr,
                    bool patient = true);

// Writes `bytes` to the terminal that standard input reads from (on Windows: the console), so
// that a prompt shows where the answer is typed, also when standard error goes elsewhere.
io_result write_to_input_terminal(std::string_view bytes, const std::atomic<bool>* stop);

// Reads what is there of standard input, at most `size` bytes, waiting for something to come
// (also when it was handed over non-blocking) unless `stop` is set. `count` 0 with `ok`: the end.
io_result read_input(char* buffer, std::size_t size, std::size_t& count,
                     const std::atomic<bool>* stop);

// While it lives, what is typed on the terminal of standard input is neither shown nor held
// back until the line is whole (so no line limit of the terminal applies); the terminal is put
// back as it was after, also when a stop ends the reading. Does nothing when standard input is
// no terminal.
class secret_typing {
 public:
  secret_typing();
  ~secret_typing();
  secret_typing(const secret_typing&) = delete;
  secret_typing& operator=(const secret_typing&) = delete;
  // Whether it is in force (standard input is a terminal and its mode could be set).
  bool active() const { return state_ != nullptr; }

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The key that ends typed input on an empty line: Ctrl+D on a POSIX terminal, Ctrl+Z on a
// Windows console.
extern const char END_OF_TYPING;

// Makes sure the three standard streams are open, so that no file or socket of the program can
// take their place: a closed one is opened on the null device. Returns whether standard output
// was closed.
bool claim_standard_streams();

// A reader of the output that has gone away makes writes fail instead of ending the program.
void ignore_broken_pipes();
// A write that reaches the largest size a file may have (ulimit -f) fails (EFBIG) instead of
// ending the program (SIGXFSZ, in the middle of a line). Windows has no such signal.
void ignore_file_size_limit_signal();

// Why a path cannot be read as a link file.
struct file_refusal {
  enum class kind {
    system,            // the system's own reason, in `error`
    directory,         // it is a folder
    not_file_or_pipe,  // a device, a socket and the like
    too_large,         // over the limit; `size` bytes when known, else 0
  } what = kind::system;
  system_error error;
  std::uint64_t size = 0;
};

// Why the path cannot be read as a link file of at most `max_bytes` (it is missing, not a
// regular file or a pipe, too large or not readable); nothing when it can. Opens nothing.
std::optional<file_refusal> check_link_file(const std::string& path, std::uint64_t max_bytes);

// What tells one state of a file from another: which file it is, its size and when it last
// changed. Unchanged while nothing writes to the file or moves another into its place.
struct file_version {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  // its number on the device (0 where the system tells none)
  std::uint64_t size = 0;
  std::int64_t changed_ns = 0;  // its last change, in nanoseconds of the system's clock
  bool operator==(const file_version&) const = default;
};
// The version of what is at the path now; nothing when it cannot be looked at.
std::optional<file_version> version_of(const std::string& path);

// Whether the path names the very file that standard input reads (the same file or pipe,
// whatever the path that leads there).
bool is_standard_input(const std::string& path);

// Reads the link file at `path` whole into `text`, a regular file or a pipe of at most
// `max_bytes`; after each piece `took(text)` is called, and may throw to give up at once.
// Waiting for a pipe's writer or its data ends when `stop` is set.
struct file_read {
  std::optional<file_refusal> refused;  // it could not be opened or read
  bool stopped = false;
};
file_read read_link_file(const std::string& path, std::uint64_t max_bytes,
                         const std::atomic<bool>* stop, std::string& text,
                         const std::function<void(const std::string& text)>& took);

// The stops that come from outside, as the system tells them.
enum class stop_event {
  none,
  interrupt,       // SIGINT: Ctrl+C
  terminate,       // SIGTERM: a request to end
  hangup,          // SIGHUP: the terminal has gone
  quit,            // SIGQUIT: Ctrl+\ on a terminal
  console_break,   // Windows: Ctrl+C or Ctrl+Break
  console_closed,  // Windows: the console window was closed
  session_end,     // Windows: the user logs off, or the system shuts down
};

// From now on the stop events set `flag`: the first counts; the same again within a second is
// taken as the same stop (a wrapper that forwards the terminal's Ctrl+C sends it twice), and one
// after that ends the program at once.
void catch_stop_events(std::atomic<bool>& flag);
// The stop event that came first; none before one came.
stop_event caught_stop();
// Ends the program as that stop event ends one, so that whoever started it sees how it ended
// (a shell: 128 plus the signal's number).
[[noreturn]] void end_by(stop_event event);

// From now on, what this process holds in memory (the cookie) goes into no core dump or crash
// report, where the system allows: on Linux the process is not dumpable (which also keeps other
// programs of the user from reading its memory) and its core limit is 0; on Windows, Windows
// Error Reporting collects none of its heap. For the rest of the process's life.
void keep_out_of_crash_dumps();

// Hands back to the system the memory the program has freed where the allocator would keep it
// for later: glibc's keeps the freed pages amid its heaps, and those of every thread, until it
// is asked. Nothing where there is no such request (Windows). For after a big piece of work,
// such as a run over a link file of millions of lines.
void give_back_free_memory();

// Whether a window has somewhere to open: always where the system's own desktop is always there
// (Windows); elsewhere where the environment names a display (DISPLAY, WAYLAND_DISPLAY: X11 and
// Wayland) or Qt's window system outright (QT_QPA_PLATFORM).
bool display_named();

// One setting of the environment, as its name and its value (UTF-8).
struct setting {
  std::string name;
  std::string value;
};
// The settings that name where a window opens, those that are set and not empty, in this order:
// QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY (for telling the user which one Qt could not open).
std::vector<setting> display_settings();

// Takes the variable out of this process's environment.
void forget_environment_variable(const char* name);

// Bytes in the named charset (an answer's Content-Type says which) as UTF-8; nothing when they
// are not valid in it. A charset the system does not know gives the bytes as they are.
std::optional<std::string> to_utf8(std::string bytes, const std::string& charset);

// Whether something has come in on the connected socket (data, or its end) that nobody has read
// yet. Does not wait.
bool socket_has_news(std::uint64_t socket);

// What the system's own check of a server's certificate found.
struct certificate_check {
  enum class verdict {
    trusted,
    untrusted,       // no chain to a trusted root: self-signed, or from an authority not trusted
    other_host,      // made out for another host name
    not_time_valid,  // not yet or no longer valid by this machine's clock
    revoked,
    failed,  // it could not be checked: no certificate to be had, or the check itself failed
  } what = verdict::failed;
  std::string said;  // the system's own words for what it found (and its code), when not trusted
};

// Whether the program has the system check the server's certificate of every new connection
// itself, after the TLS handshake and before a byte of a request goes out
// (check_server_certificate). True on Windows: libcurl's Schannel leaves the check to Schannel's
// automatic validation, which not every system makes (Wine's makes none). False on POSIX
// systems, where OpenSSL makes it in the handshake, against the system's trust store.
extern const bool CHECKS_SERVER_CERTIFICATES;

// Checks the certificate the server presented on the TLS session `tls_session` (the TLS layer's
// own handle of it: Schannel's CtxtHandle), with the intermediates the server sent, for the host
// name `host`: a chain to one of the system's trusted roots (to one of `roots_pem` alone, when it
// is not empty), valid now, for a TLS server, made out for `host`, and not revoked where the
// certificates say where to ask; a revocation server that cannot be reached is no reason to
// refuse. Where CHECKS_SERVER_CERTIFICATES is false, nothing is checked: verdict::failed.
certificate_check check_server_certificate(const void* tls_session, const std::string& host,
                                           const std::string& roots_pem);

// The folder the running program's file is in, from the system's own record of it; nothing when
// it cannot be had.
std::optional<std::string> program_dir();
// Whether something is at the path.
bool exists(const std::string& path);
// Replaces this process with the program at `path`, with the same arguments (argv[0] included)
// and environment. Returns only when that could not be done: why. Windows can only start another
// process: this one then waits for it and ends with its exit status.
system_error replace_process(const std::string& path, char** argv);

}  // namespace vantorel::platform
