// Origin parsing, the own-machine rule and the refused / allowed lists.
#include "core/bus/origin_policy.hpp"

#include <algorithm>
#include <cctype>

#include <boost/asio/ip/address_v4.hpp>
#include <nlohmann/json.hpp>

#include "core/platform/atomic_file.hpp"
#include "core/platform/network_addresses.hpp"

namespace parvolo {
namespace {

// std::tolower is undefined for negative values, which a plain char may hold, hence the cast.
// Schemes and hosts pass through here, so the comparisons further down can be exact.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool scheme_char(char c, bool first) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalpha(u) || (!first && (std::isdigit(u) || c == '+' || c == '-' || c == '.'));
}

bool host_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '%';
}

bool ipv6_char(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

// The prefix alone would let a name such as "127.example.com" through, so the whole host must also
// parse as a dotted IPv4 address. The error_code overload reports a failure instead of throwing.
bool is_ipv4_loopback(std::string_view host) {
  if (!host.starts_with("127.")) return false;
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address_v4(std::string(host), ec);
  return !ec;
}

// Bounds the raw client or operator text that is kept as a refusal key or echoed in an error
// message.
constexpr std::size_t max_recorded_length = 200;

}  // namespace

std::string ParsedOrigin::text() const {
  std::string out = scheme + "://" + host;
  if (port && *port != effective_port_of_scheme(scheme)) out += ":" + std::to_string(*port);
  return out;
}

unsigned short ParsedOrigin::effective_port() const { return port.value_or(effective_port_of_scheme(scheme)); }

unsigned short effective_port_of_scheme(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

// Consumes the value from left to right: scheme, host, then an optional port. Whatever does not
// fit, such as a path after the host, makes the whole value fail.
std::optional<ParsedOrigin> parse_origin(std::string_view value) {
  const auto sep = value.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  const auto scheme = value.substr(0, sep);
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (!scheme_char(scheme[i], i == 0)) return std::nullopt;
  }
  std::string_view rest = value.substr(sep + 3);
  std::string_view host;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    // The bracket is at index 0, so the shortest form let through is "[::]", with `close` at 3.
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    if (!std::all_of(rest.begin() + 1, rest.begin() + static_cast<long>(close), ipv6_char)) return std::nullopt;
    host = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
  } else {
    // Without a colon `end` is npos and the host takes all that is left; a "/" in it then fails
    // host_char.
    const auto end = rest.find(':');
    host = rest.substr(0, end);
    if (host.empty() || !std::all_of(host.begin(), host.end(), host_char)) return std::nullopt;
    rest.remove_prefix(host.size());
  }
  ParsedOrigin out{.scheme = lower(scheme), .host = lower(host), .port = std::nullopt};
  if (rest.empty()) return out;
  // A colon and one to five digits: the sum below stays at or under 99999 and cannot overflow.
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
  unsigned value_port = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    value_port = value_port * 10 + static_cast<unsigned>(c - '0');
  }
  // Must come before the narrowing cast, which would turn 70000 into 4464.
  if (value_port > 65535) return std::nullopt;
  out.port = static_cast<unsigned short>(value_port);
  return out;
}

std::optional<std::string> canonical_origin(std::string_view value) {
  if (value.ends_with('/')) value.remove_suffix(1);
  auto parsed = parse_origin(value);
  if (!parsed) return std::nullopt;
  return parsed->text();
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host.ends_with(".localhost") || host == "[::1]" || is_ipv4_loopback(host);
}

// A loopback host is enough on any port. Another name or address of this computer counts only
// together with one of the page ports, since other programs may serve pages on the rest.
bool is_own_origin(const ParsedOrigin& origin, const OwnMachine& machine) {
  if (origin.scheme == desktop_page_scheme) return origin.host == "localhost";
  if (origin.scheme != "http" && origin.scheme != "https") return false;
  if (is_loopback_host(origin.host)) return true;
  const auto port = origin.effective_port();
  return std::find(machine.page_ports.begin(), machine.page_ports.end(), port) != machine.page_ports.end() &&
         std::find(machine.names.begin(), machine.names.end(), origin.host) != machine.names.end();
}

std::vector<std::string> own_machine_names() {
  std::vector<std::string> names;
  if (const std::string name = lower(host_name()); !name.empty()) {
    names.push_back(name);
    // "desk" gives "desk" and "desk.local"; a name that already has a dot is kept alone.
    if (name.find('.') == std::string::npos) names.push_back(name + ".local");
  }
  for (auto& address : interface_addresses()) names.push_back(std::move(address.text));
  return names;
}

OriginPolicy::OriginPolicy(OriginPolicyOptions options)
    : allow_any_(options.allow_any), saved_list_(std::move(options.saved_list)) {
  // Text that is no origin is kept as written, so it still shows in allowed().
  for (const auto& o : options.allowed) given_.insert(canonical_origin(o).value_or(o));
}

std::expected<void, std::string> OriginPolicy::load() {
  if (saved_list_.empty()) return {};
  std::error_code ec;
  if (!std::filesystem::exists(saved_list_, ec)) return {};
  auto text = read_whole_file(saved_list_);
  if (!text) return std::unexpected(text.error());
  // With exceptions turned off, malformed JSON comes back as a discarded value, tested next.
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::unexpected(saved_list_.string() + ": not a list of origins");
  std::lock_guard lock(mutex_);
  for (const auto& item : doc) {
    // Entries that are not origins are skipped without failing the load; the next save writes the
    // list without them.
    if (!item.is_string()) continue;
    if (auto canonical = canonical_origin(item.get<std::string>())) saved_.insert(*canonical);
  }
  return {};
}

void OriginPolicy::add_page_port(unsigned short port) {
  std::vector<std::string> on_port;
  {
    std::lock_guard lock(mutex_);
    if (std::find(page_ports_.begin(), page_ports_.end(), port) == page_ports_.end()) page_ports_.push_back(port);
    for (const auto& [key, _] : refused_) {
      if (auto parsed = parse_origin(key); parsed && parsed->effective_port() == port) on_port.push_back(key);
    }
  }
  if (on_port.empty()) return;
  // Pages of this server refused before it listened (a browser reconnecting
  // while the program started) were never a foreign site.
  const OwnMachine machine{.names = own_machine_names(), .page_ports = {port}};
  // The mutex was free while the system was asked for its names, so a key may be gone by now;
  // erasing it again does nothing.
  std::lock_guard lock(mutex_);
  for (const auto& key : on_port) {
    if (is_own_origin(*parse_origin(key), machine)) refused_.erase(key);
  }
}

void OriginPolicy::add_window_port(unsigned short port) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(window_ports_.begin(), window_ports_.end(), port) == window_ports_.end())
      window_ports_.push_back(port);
  }
  // Called after the block above has let go of mutex_: add_page_port locks it too, and it is not
  // recursive.
  add_page_port(port);
}

// Caller holds mutex_; `origin` is one of this computer's.
BusClientKind OriginPolicy::own_kind(const ParsedOrigin& origin) const {
  if (origin.scheme == desktop_page_scheme) return BusClientKind::window;
  const bool window_port =
      std::find(window_ports_.begin(), window_ports_.end(), origin.effective_port()) != window_ports_.end();
  // The window's server listens on loopback only.
  return window_port && origin.scheme == "http" && is_loopback_host(origin.host) ? BusClientKind::window
                                                                                 : BusClientKind::page;
}

// Ownership is decided before the lists, so a page of this computer keeps its page or window kind
// even when its origin is also listed. A refusal is what remains, and it is counted.
OriginPolicy::Verdict OriginPolicy::check(std::optional<std::string_view> origin, std::uint64_t now_ticks) {
  if (!origin) return {.accepted = true, .kind = BusClientKind::native};
  const auto parsed = parse_origin(*origin);
  std::vector<unsigned short> ports;
  bool listed = false;
  {
    std::lock_guard lock(mutex_);
    listed = parsed && (given_.contains(parsed->text()) || saved_.contains(parsed->text()));
    ports = page_ports_;
  }
  if (parsed) {
    OwnMachine machine{.names = {}, .page_ports = std::move(ports)};
    // Asking the system for its addresses only when it can matter.
    const bool page_port = std::find(machine.page_ports.begin(), machine.page_ports.end(), parsed->effective_port()) !=
                           machine.page_ports.end();
    // A loopback host needs no names and any other host needs a page port first, so other cases
    // skip the query. It runs on the copied ports, with the mutex free.
    if (page_port && !is_loopback_host(parsed->host)) machine.names = own_machine_names();
    if (is_own_origin(*parsed, machine)) {
      std::lock_guard lock(mutex_);
      return {.accepted = true, .kind = own_kind(*parsed)};
    }
  }
  if (listed || allow_any_) return {.accepted = true, .kind = BusClientKind::site};
  // A value such as "null" has no canonical text and is recorded as received, cut to the limit.
  std::string key = parsed ? parsed->text() : std::string(origin->substr(0, max_recorded_length));
  std::lock_guard lock(mutex_);
  auto it = refused_.find(key);
  if (it == refused_.end()) {
    // With the table full, a new origin is refused without a record or a first_refusal; those
    // already in it go on counting.
    if (refused_.size() >= max_refused_kept) return {};
    it = refused_.emplace(key, RefusedOrigin{.origin = key}).first;
  }
  ++it->second.count;
  it->second.last_ticks = now_ticks;
  // The new entry started at 0, so 1 marks the first refusal. Once allow() or add_page_port() has
  // erased an entry, counting starts over.
  return {.accepted = false, .first_refusal = it->second.count == 1};
}

std::vector<RefusedOrigin> OriginPolicy::refused() const {
  std::vector<RefusedOrigin> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [_, r] : refused_) out.push_back(r);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.last_ticks > b.last_ticks; });
  return out;
}

std::expected<void, std::string> OriginPolicy::allow(std::string_view origin) {
  const auto canonical = canonical_origin(origin);
  if (!canonical) return std::unexpected("not an origin: " + std::string(origin.substr(0, max_recorded_length)));
  std::lock_guard lock(mutex_);
  // The origin counts from here on for this run, even when the save below returns an error.
  saved_.insert(*canonical);
  refused_.erase(*canonical);
  return save_locked();
}

std::vector<AllowedOrigin> OriginPolicy::allowed() const {
  std::vector<AllowedOrigin> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& o : given_) out.push_back({.origin = o, .saved = false});
    for (const auto& o : saved_) {
      // An origin in both sets is listed once, as given, which matches revoke() refusing to remove
      // it.
      if (!given_.contains(o)) out.push_back({.origin = o, .saved = true});
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.origin < b.origin; });
  return out;
}

std::expected<std::string, std::string> OriginPolicy::revoke(std::string_view origin) {
  const std::string shown(origin.substr(0, max_recorded_length));
  const auto canonical = canonical_origin(origin);
  if (!canonical) return std::unexpected("not a web origin: " + shown);
  std::lock_guard lock(mutex_);
  // Tested before the saved list, so an origin that is in both stays in both.
  if (given_.contains(*canonical))
    return std::unexpected("allowed on the command line (--allow-origin), not revocable here: " + *canonical);
  if (!saved_.erase(*canonical)) return std::unexpected("not an allowed origin: " + *canonical);
  if (auto saved = save_locked(); !saved) {
    // Still in the file, so still allowed: the list says what the next run will do.
    saved_.insert(*canonical);
    return std::unexpected(saved.error());
  }
  return *canonical;
}

// Caller holds mutex_, also during the write, so two changes cannot reach the file in the wrong
// order. Without a path it succeeds and the list lives in memory only.
std::expected<void, std::string> OriginPolicy::save_locked() const {
  if (saved_list_.empty()) return {};
  // Parentheses matter: braces would wrap the set in a second array, whose only item load() would
  // skip as not a string.
  const nlohmann::json list(saved_);
  return write_file_atomically(saved_list_, list.dump(1, '\t') + "\n");
}

}  // namespace parvolo
