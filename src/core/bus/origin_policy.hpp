// Which web pages may join the bus. A client without an Origin header (a
// native program such as Equipe) is let in; a page from this computer (a
// loopback host, the page servers of this program, the desktop window) is let
// in; any other page only once the operator allowed it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parvolo {

// The desktop window's pages are served under parvolo://localhost/.
inline constexpr const char* desktop_page_scheme = "parvolo";
inline constexpr const char* allowed_origins_file_name = "allowed_origins.json";

struct ParsedOrigin {
  std::string scheme;                  // lower case
  std::string host;                    // lower case; an IPv6 address keeps its brackets
  std::optional<unsigned short> port;  // absent: the scheme's default

  // Canonical text: scheme://host[:port], the default port left out.
  std::string text() const;
  unsigned short effective_port() const;
};

unsigned short effective_port_of_scheme(std::string_view scheme);

// An Origin header value in its serialised form; "null" and anything else
// that is not scheme://host[:port] gives nothing.
std::optional<ParsedOrigin> parse_origin(std::string_view value);

// The canonical text of an origin given by a person (a trailing "/" is
// forgiven), or nothing when it is not one.
std::optional<std::string> canonical_origin(std::string_view value);

// What this computer answers to.
struct OwnMachine {
  // Host names and addresses of this computer other than the loopback ones.
  std::vector<std::string> names;
  // Ports on which this program serves its pages.
  std::vector<unsigned short> page_ports;
};

bool is_loopback_host(std::string_view host);
bool is_own_origin(const ParsedOrigin& origin, const OwnMachine& machine);

// This computer's host name (and its .local form) and interface addresses.
std::vector<std::string> own_machine_names();

// Who a bus client is, by its handshake: a native program (no Origin: taken
// for the competition software), this program's own window, another page of
// this program or this computer, or a page of another site let in by the
// operator or the command line.
enum class BusClientKind { native, window, page, site };

struct AllowedOrigin {
  std::string origin;
  // In the operator's saved list, which a revoke takes it out of; else given
  // on the command line for this run.
  bool saved = false;
};

struct RefusedOrigin {
  std::string origin;
  std::uint64_t count = 0;
  std::uint64_t last_ticks = 0;  // local clock milliseconds of the last refusal
};

struct OriginPolicyOptions {
  // Accepted as given (--allow-origin), not saved.
  std::vector<std::string> allowed;
  bool allow_any = false;
  // The list of origins the operator allowed; empty path: kept in memory only.
  std::filesystem::path saved_list;
};

class OriginPolicy {
 public:
  static constexpr std::size_t max_refused_kept = 64;

  explicit OriginPolicy(OriginPolicyOptions options = {});

  // Reads the saved list; a missing file is an empty list.
  std::expected<void, std::string> load();

  // Pages served on `port` of this computer are its own from now on, and no
  // longer listed as refused.
  void add_page_port(unsigned short port);
  // The same, for the port on which this program serves its window (on
  // loopback): its pages are the window.
  void add_window_port(unsigned short port);

  struct Verdict {
    bool accepted = false;
    // The first refusal of this origin: worth a log line.
    bool first_refusal = false;
    BusClientKind kind = BusClientKind::native;
  };
  // `origin` absent: the handshake had no Origin header.
  Verdict check(std::optional<std::string_view> origin, std::uint64_t now_ticks);

  // Most recent first.
  std::vector<RefusedOrigin> refused() const;

  // Adds the origin to the saved list and forgets its refusals.
  std::expected<void, std::string> allow(std::string_view origin);

  // The saved and the given origins, by origin.
  std::vector<AllowedOrigin> allowed() const;

  // Takes the origin out of the saved list and its file; answers its
  // canonical text. An origin given on the command line stays for the run.
  std::expected<std::string, std::string> revoke(std::string_view origin);

 private:
  BusClientKind own_kind(const ParsedOrigin& origin) const;

  std::expected<void, std::string> save_locked() const;

  const bool allow_any_;
  const std::filesystem::path saved_list_;
  mutable std::mutex mutex_;
  std::set<std::string> given_;                   // guarded by mutex_
  std::set<std::string> saved_;                   // guarded by mutex_
  std::vector<unsigned short> page_ports_;        // guarded by mutex_
  std::vector<unsigned short> window_ports_;      // guarded by mutex_
  std::map<std::string, RefusedOrigin> refused_;  // guarded by mutex_
};

}  // namespace parvolo
