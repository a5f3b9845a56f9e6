// The page folder on Windows, checked on the system itself (or under Wine):
// links and junctions never lead out of it, Windows names are refused, files
// carry their own times, and the loopback probe sees a listener. Prints one
// line a check and exits with the number that failed.
//
// Built beside the Windows libraries, e.g.
//   x86_64-w64-mingw32-g++-posix -std=c++23 -Isrc -isystem build/windows/host-headers -DFMT_HEADER_ONLY
//     tests/windows/page_folder_check.cpp src/core/web/loopback_probe_windows.cpp
//     build/windows/libparvolo_pages.a build/windows/libparvolo_protocol.a -static -lws2_32
//     -o page_folder_check.exe
// and run as `page_folder_check.exe [folder]`. Links already present in the
// folder (say, made by the host under Wine) are checked as they are.
#include <winsock2.h>
// After Winsock 2, or windows.h brings the first Winsock in.
#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/web/etag.hpp"
#include "core/web/http_date.hpp"
#include "core/web/loopback_probe.hpp"
#include "core/web/static_files.hpp"
#include "core/web/static_files_disk.hpp"

namespace fs = std::filesystem;
using namespace parvolo;
using namespace std::chrono_literals;

namespace {

// Counted up by check() and returned by main as the exit status; skipped cases do not add to it.
int failures = 0;

// A failed check is counted and the run goes on, so one start reports all it can. The texts are
// printed with an explicit length because a string_view need not end in a NUL.
void check(bool ok, std::string_view what, const std::string& detail = {}) {
  std::printf("%s %.*s%s%s\n", ok ? "PASS" : "FAIL", static_cast<int>(what.size()), what.data(),
              detail.empty() ? "" : ": ", detail.c_str());
  if (!ok) ++failures;
}

void skip(std::string_view what, std::string_view why) {
  std::printf("SKIP %.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(why.size()),
              why.data());
}

void write_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  // Binary mode keeps line ends as given, so sizes such as the 4 bytes of "page" hold. The stream
  // is a temporary: it is flushed and closed at the end of the statement, before anything reads
  // the file.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

// The name is compared with its exact case and the first match wins. A header that is absent gives
// an empty string, which then fails the comparison in the caller.
std::string header(const StaticReply& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return {};
}

StaticReply get(const StaticFolder& folder, std::string_view target, std::string_view range = {}) {
  return serve_static(folder, StaticRequest{.method = "GET", .target = target, .range = range});
}

// The status and at most the first 40 bytes of the body, less one line end, so that a large file
// does not flood the report.
std::string describe(const StaticReply& r) {
  std::string_view body = r.body.view.substr(0, 40);
  if (body.ends_with('\n')) body.remove_suffix(1);
  return std::to_string(r.status) + " " + std::string(body);
}

// The attributes are those of the link itself, not of its target. A path that cannot be read
// counts as no reparse point.
bool is_reparse_point(const fs::path& p) {
  const DWORD a = ::GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A mount point (junction) at `at` to the folder `target`.
bool make_junction(const fs::path& at, const fs::path& target) {
  // A mount point is set on a folder that exists, so one is made first. The error is not looked
  // at: a folder already there will do, and a real failure shows when the folder is opened.
  std::error_code ec;
  fs::create_directory(at, ec);
  // Backup semantics are what lets CreateFileW open a folder at all, and the reparse flag opens
  // the folder itself rather than following a link already set on it.
  const HANDLE h = ::CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  struct {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    WCHAR names[1024];
  } buffer{};
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  // Lengths and offsets are in bytes and leave out the terminator. For a target of 20 characters
  // the substitute name takes 40 bytes, the empty print name starts at 42, after the NUL,
  // data_length is 8 + 42 + 2 = 52, and the call below passes 60 with the 8-byte head.
  buffer.substitute_length = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
  buffer.print_offset = static_cast<WORD>(buffer.substitute_length + sizeof(WCHAR));
  // No terminator is copied: the buffer starts out zeroed, which supplies the NULs after both
  // names.
  substitute.copy(buffer.names, substitute.size());
  buffer.data_length = static_cast<WORD>(8 + buffer.print_offset + sizeof(WCHAR));
  DWORD returned = 0;
  const bool ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &buffer, buffer.data_length + 8, nullptr, 0, &returned,
                                    nullptr) != 0;
  ::CloseHandle(h);
  // Without this a plain folder would stay behind, and the next case in link_cases with the same
  // path would take it for a link that was made.
  if (!ok) fs::remove(at, ec);
  return ok;
}

// The unprivileged flag lets an ordinary account make links where the system permits it. Elsewhere
// the call fails and link_cases reports the case as skipped.
bool make_symlink(const fs::path& at, const fs::path& target, bool folder) {
  return ::CreateSymbolicLinkW(
             at.c_str(), target.c_str(),
             (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

// 3 Feb 2001 04:05:06.1234567 UTC, in 100 ns from 1601 and in ns from 1970.
constexpr std::int64_t known_ticks = 126'256'467'061'234'567;
// The distance between the two epochs is 116'444'736'000'000'000 ticks. Taken from known_ticks it
// leaves 9'811'731'061'234'567, and times 100 that is this value. Change both constants together,
// and the date text expected in main with them.
constexpr std::int64_t known_unix_ns = 981'173'106'123'456'700;
bool set_known_time(const fs::path& p) {
  const HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // FILETIME holds the 64-bit count as two halves, the low one first: the cast keeps the low 32
  // bits, the shift gives the high ones.
  FILETIME t{static_cast<DWORD>(known_ticks), static_cast<DWORD>(known_ticks >> 32)};
  // The null pointers leave the creation and access times as they are; just the modification time
  // is set.
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &t) != 0;
  ::CloseHandle(h);
  return ok;
}

void link_cases(const StaticFolder& folder, const fs::path& site, const fs::path& outside) {
  struct Link {
    const char* name;
    // Null for links this program cannot make itself; such a case runs if the link is already in
    // the folder and is skipped otherwise.
    bool (*make)(const fs::path& at, const fs::path& target);
    fs::path at;
    fs::path target;
    std::string_view request;
    unsigned status;
  };
  const Link links[] = {
      {"junction to a folder outside", [](auto& at, auto& t) { return make_junction(at, t); }, site / "out-junction",
       outside, "/out-junction/secret.txt", 404},
      {"junction to a folder outside, as a folder", [](auto& at, auto& t) { return make_junction(at, t); },
       site / "out-junction", outside, "/out-junction/", 404},
      {"symbolic link to a file outside", [](auto& at, auto& t) { return make_symlink(at, t, false); },
       site / "out-symlink.txt", outside / "secret.txt", "/out-symlink.txt", 404},
      {"symbolic link to a folder outside", [](auto& at, auto& t) { return make_symlink(at, t, true); },
       site / "out-dirlink", outside, "/out-dirlink/secret.txt", 404},
      {"junction to a folder inside", [](auto& at, auto& t) { return make_junction(at, t); }, site / "in-junction",
       site / "sub", "/in-junction/index.html", 200},
      // Made by the host, if at all: under Wine, Unix links.
      {"host link to a file outside", nullptr, site / "host-out.txt", {}, "/host-out.txt", 404},
      {"host link to a folder outside", nullptr, site / "host-outdir", {}, "/host-outdir/secret.txt", 404},
      {"host link to the folder above", nullptr, site / "host-up", {}, "/host-up/outside/secret.txt", 404},
      {"host link to a file inside", nullptr, site / "host-in.txt", {}, "/host-in.txt", 200},
  };
  for (const auto& l : links) {
    std::error_code ec;
    // symlink_status looks at the link and not through it, so a link whose target is out of reach
    // still counts as present. One that exists is used as it is; one just made is looked up again,
    // in case the call reported success and left nothing.
    if (!fs::exists(fs::symlink_status(l.at, ec)) &&
        (!l.make || !l.make(l.at, l.target) || !fs::exists(fs::symlink_status(l.at, ec)))) {
      skip(l.name, "the system made no such link");
      continue;
    }
    const StaticReply r = get(folder, l.request);
    // The status alone is not enough: the body must not hold "SECRET" either, the content of the
    // file outside. The detail says whether the system really made a reparse point there, which
    // helps in reading a failure under Wine.
    check(r.status == l.status && r.body.view.find("SECRET") == std::string_view::npos,
          std::string(l.name) + " " + std::string(l.request),
          describe(r) + (is_reparse_point(l.at) ? " (reparse point)" : " (no reparse point)"));
  }
}

// Opens a listener of its own on the loopback address, so the result does not depend on what else
// runs on the machine.
void probe_cases() {
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is left at 0, so the system picks a free one and getsockname reads it back below.
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int length = sizeof addr;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(s, 4);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
  const unsigned short port = ::ntohs(addr.sin_port);
  // Nothing accepts the connection: the system completes it from the listen queue, which is enough
  // for the probe.
  check(loopback_connects(port, 60ms), "probe sees a listener");
  ::closesocket(s);
  check(!loopback_connects(port, 60ms), "probe sees none once it is closed");
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "parvolo-page-folder-check";
  const fs::path site = base / "site";
  const fs::path outside = base / "outside";
  write_file(site / "page.txt", "page");
  write_file(site / L"caf\u00e9.txt", "accent");
  write_file(site / "sub" / "index.html", "<h1>sub</h1>");
  // 100'003 bytes, far over the max_file_bytes of 1000 given below, for the range check further
  // down.
  write_file(site / "big.bin", std::string(100'000, 'b') + "END");
  write_file(outside / "secret.txt", "SECRET");

  auto opened = StaticFolder::open(site, {.max_file_bytes = 1000, .settle = 0ns});
  if (!opened) {
    // None of the later checks can run without the folder, so this failure is counted and ends the
    // run.
    check(false, "folder opens", opened.error());
    return failures;
  }
  const StaticFolder& folder = *opened;
  std::printf("root %s\n", reinterpret_cast<const char*>(folder.root().u8string().c_str()));

  // The file's own stamp in its answer.
  check(set_known_time(site / "page.txt"), "modification time set");
  {
    // The known time was set after write_file, since writing stamps the file with the current
    // time. Tag, date and identity below all rest on that one stamp.
    const StaticReply r = get(folder, "/page.txt");
    check(r.status == 200 && r.body.view == "page", "a plain file", describe(r));
    // The tag carries the full nanosecond value and the size of "page", 4 bytes. The date header
    // goes down to whole seconds, so the fraction is lost there.
    check(header(r, "ETag") == entity_tag(known_unix_ns, 4), "its tag", header(r, "ETag"));
    check(header(r, "Last-Modified") == "Sat, 03 Feb 2001 04:05:06 GMT", "its date", header(r, "Last-Modified"));
    std::error_code ec;
    const auto file = DiskFile::open_regular(resolved_path(site / "page.txt", ec));
    // A failed open or read gives a default identity to compare, instead of a dereference of
    // nothing.
    const FileIdentity identity = file ? file->identity().value_or(FileIdentity{}) : FileIdentity{};
    check(identity.modified_ns == known_unix_ns && identity.size == 4, "its identity",
          std::to_string(identity.modified_ns));
    check(identity_at(site / "page.txt").value_or(FileIdentity{}) == identity, "its identity by name");
  }
  check(get(folder, "/PAGE.TXT").status == 200, "a name in another case", describe(get(folder, "/PAGE.TXT")));
  check(get(folder, "/caf%C3%A9.txt").body.view == "accent", "a name beyond ASCII",
        describe(get(folder, "/caf%C3%A9.txt")));
  check(get(folder, "/sub/").body.view == "<h1>sub</h1>", "a folder's index");
  check(get(folder, "/sub").status == 302, "a folder without its slash");
  {
    // Offset 99'999 is the last "b", so the open-ended range covers 99'999 to 100'002: that byte
    // and "END".
    const StaticReply r = get(folder, "/big.bin", "bytes=99999-");
    check(r.status == 206 && r.body.view == "bEND", "a range of a file read from disk", describe(r));
  }

  // Each form has its own meaning to Windows: device names, the ::$DATA stream, short 8.3 names,
  // trailing dots and spaces that the system drops, drive letters, and backslashes, plain or as
  // %5c.
  for (const auto target : {"/CON", "/nul.txt", "/page.txt::$DATA", "/PAGE~1.TXT", "/page.txt.", "/page.txt%20",
                            "/%5c..%5coutside%5csecret.txt", "/..\\outside\\secret.txt", "/C:/Windows/win.ini",
                            "/sub%5c..%5c..%5coutside%5csecret.txt"}) {
    const StaticReply r = get(folder, target);
    // 400 and not 404: the name itself is refused, even where the system could take it for an
    // existing file such as page.txt.
    check(r.status == 400, std::string("refused ") + target, describe(r));
  }
  link_cases(folder, site, outside);

  // Replaced by a rename: the next request sees it. Whether a file may be
  // replaced while a request reads it is the system's own rule (Windows 10
  // renames with POSIX semantics, older systems and Wine refuse); the sharing
  // asked for allows it.
  {
    std::error_code ec;
    auto held = DiskFile::open_regular(resolved_path(site / "page.txt", ec));
    write_file(site / "page.tmp", "page, new");
    const bool renamed_while_held =
        ::MoveFileExW((site / "page.tmp").c_str(), (site / "page.txt").c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    // Printed as information and not checked, since either outcome is allowed. The error number
    // means something just for "no".
    std::printf("INFO replaced while held open: %s (%lu)\n", renamed_while_held ? "yes" : "no", ::GetLastError());
    // The handle must be closed before the second try, which a system that refuses to replace open
    // files needs.
    held.reset();
    // A rename that worked has already used up page.tmp, so it must not be tried again; the ||
    // sees to that.
    const bool renamed = renamed_while_held || ::MoveFileExW((site / "page.tmp").c_str(), (site / "page.txt").c_str(),
                                                             MOVEFILE_REPLACE_EXISTING) != 0;
    check(renamed, "a file can be replaced by a rename", renamed ? "" : std::to_string(::GetLastError()));
    check(get(folder, "/page.txt").body.view == "page, new", "the new version is served",
          describe(get(folder, "/page.txt")));
  }

  std::error_code ec;
  check(!DiskFile::open_regular(resolved_path(site / "sub", ec)), "a folder does not open as a file");
  check(!DiskFile::open_regular(L"\\\\.\\NUL"), "a device does not open as a file");
  // The checks that hold when a link takes a folder's place after the path was resolved.
  if (fs::exists(fs::symlink_status(site / "host-up", ec))) {
    // host-up leads to the folder above, so this path does name the real page.txt. The refusal
    // comes from the link on the way, not from a missing file.
    check(!DiskFile::open_regular(site / "host-up" / "site" / "page.txt"), "no file opens through a linked folder");
  }
  if (fs::exists(fs::symlink_status(site / "host-in.txt", ec))) {
    check(!DiskFile::open_regular(site / "host-in.txt"), "no file opens through a link at the last step");
  }
  check(!DiskFile::open_regular(site / "CON"), "a device name does not open as a file");
  for (const char* device : {"NUL", "CON", "com1.txt"}) {
    const fs::path real = resolved_path(site / device, ec);
    // Two outcomes pass: the name does not resolve at all, or it resolves to a path outside the
    // root.
    check(ec || !path_inside(folder.root(), real), std::string("a device name leads out of the folder: ") + device,
          ec ? ec.message() : reinterpret_cast<const char*>(real.u8string().c_str()));
  }

  check(same_name(L"\u00c9t\u00e9", L"\u00e9T\u00c9", NameCase::folded), "names folded beyond ASCII");
  // Full upper-casing would turn the sharp s into "SS" and make these equal; file names are not
  // compared that way.
  check(!same_name(L"stra\u00dfe", L"STRASSE", NameCase::folded), "folding is letter by letter");
  check(!same_name(L"Site", L"site", NameCase::exact), "exact names keep their case");
  check(system_name_case() == NameCase::folded, "Windows folds names");

  const auto missing = StaticFolder::open(base / "missing");
  check(!missing && missing.error().ends_with("missing: No such file or directory"), "a missing folder is refused",
        missing ? "" : missing.error());

  probe_cases();
  std::printf("%d failed\n", failures);
  return failures;
}
