// The places of one HTTP server: how many connections it holds and how many
// one remote address may hold, and which idle keep-alive connection gives its
// place up to a newcomer when they are full, so that connections kept open
// between requests can never lock new clients out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/platform/descriptors.hpp"

namespace parvolo {

// What the choice sees of one held place.
struct HeldPlace {
  std::string_view address;
  // Between two requests, or before the first: its connection may be closed.
  bool idle = false;
  // When it became idle; smaller is older.
  std::uint64_t idle_since = 0;
};

struct RoomVerdict {
  enum class Kind { enter, take_back, refuse };
  Kind kind = Kind::refuse;
  // take_back: which of the held places.
  std::size_t place = 0;
};

// For a newcomer from `address`: an address that holds its share takes back
// its own oldest idle place, or is refused; any other enters if there is
// `room`, else takes back the oldest idle place of any address, else is
// refused. A place in the middle of a request is never taken back.
RoomVerdict make_room(std::span<const HeldPlace> held, std::string_view address, std::size_t per_address, bool room);

class HttpPlaces;

// One connection's place, held for as long as it lives.
class HttpPlace {
 public:
  HttpPlace(std::shared_ptr<HttpPlaces> owner, std::string address, ConnectionTicket units);
  ~HttpPlace();
  HttpPlace(const HttpPlace&) = delete;
  HttpPlace& operator=(const HttpPlace&) = delete;

  // How the connection is closed when its place is taken back (at once if it
  // was already). Called with the places' lock held: it must only hand the
  // closing over (post it).
  void on_taken_back(std::function<void()> close);
  // Waiting for a request: the place may be taken back from now on.
  void idle();
  // A request began: the place is kept until the next idle(). False when it
  // was taken back already; the connection must end.
  bool busy();

 private:
  friend class HttpPlaces;
  const std::shared_ptr<HttpPlaces> owner_;
  const std::string address_;
  // The rest is guarded by owner_->mutex_.
  ConnectionTicket units_;
  bool idle_ = true;
  bool taken_back_ = false;
  std::uint64_t idle_since_ = 0;
  std::function<void()> close_;
};

class HttpPlaces : public std::enable_shared_from_this<HttpPlaces> {
 public:
  // `gate` counts the places (its cap) and what they cost elsewhere (its parent).
  HttpPlaces(std::shared_ptr<ConnectionGate> gate, std::size_t per_address);

  // A place for a connection from `address`, perhaps taken back from an idle
  // one; the ticket holds an HttpPlace (see place_of). Null: refused.
  ConnectionGate::Entry admit(const std::string& address);

  std::size_t held() const;

 private:
  friend class HttpPlace;
  const std::shared_ptr<ConnectionGate> gate_;
  const std::size_t per_address_;
  mutable std::mutex mutex_;
  std::list<HttpPlace*> held_;          // guarded by mutex_; oldest entry first
  std::uint64_t clock_ = 0;             // guarded by mutex_
  std::uint64_t refused_in_a_row_ = 0;  // guarded by mutex_
};

// The HttpPlace a ticket from HttpPlaces::admit holds.
std::shared_ptr<HttpPlace> place_of(const ConnectionTicket& ticket);

}  // namespace parvolo
