// The connector's start and stop, its ticker and its reader.
#include "core/device/connector.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/bus/hub.hpp"
#include "core/device/device_seeker.hpp"
#include "core/device/serial.hpp"
#include "core/device/serial_state.hpp"
#include "core/device/ticker.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/runtime.hpp"
#include "core/protocol/clock.hpp"
#include "core/protocol/device_decoder.hpp"
#include "core/protocol/unicode.hpp"
#include "core/state/device_health.hpp"
#include "core/state/outage_log.hpp"
#include "core/state/pulse_book.hpp"

namespace parvolo {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::redirect_error;
using asio::use_awaitable;
using boost::system::error_code;

// What both tasks of one connector run share.
struct Run {
  std::shared_ptr<WsHub> hub;
  SharedHandle shared;
  std::shared_ptr<SerialState> serial;
  std::shared_ptr<std::atomic<bool>> stop;
  std::string path;
  // How a lost device is found again.
  std::optional<DeviceSeeker> seeker;
  std::optional<bool> dtr;
  std::shared_ptr<DeviceHealth> health;
  std::shared_ptr<OutageLog> outages;

  bool stopped() const { return stop->load(); }

  // A send and the stop that ends the run never interleave: once barrier()
  // returned, nothing more goes out. Sends do not wait for each other: the
  // hub writes a text to the clients on the sender's thread, and a pulse
  // must not wait for a tick's turn.
  void send(std::string text) {
    std::shared_lock lock(send_mutex_);
    if (stopped()) return;
    hub->send(std::move(text));
  }
  // The texts of one chunk leave together: a client gets them in one write.
  void send_all(std::vector<std::string>& texts) {
    std::shared_lock lock(send_mutex_);
    if (!stopped()) hub->send_all(texts);
    texts.clear();
  }
  void barrier() { std::unique_lock lock(send_mutex_); }

  // Puts a handle in SerialState's held port (or empties it) unless the run
  // was stopped: a stopped run must not touch the port a later run holds.
  std::expected<void, std::string> hold_port(std::unique_ptr<SerialPort> handle) {
    return serial->with_port([&](SerialState::HeldPort& port) -> std::expected<void, std::string> {
      if (!stopped()) port = std::move(handle);
      return {};
    });
  }

 private:
  std::shared_mutex send_mutex_;
};

// The kernel name a path leads to (/dev/ttyUSB1 for a by-id link).
std::string device_of(const std::string& path) { return link_target(path).value_or(path).string(); }

// Generous: a reader's step is bounded by its port writes' timeouts.
constexpr auto release_deadline = std::chrono::seconds(5);

void apply_dtr(SerialPort& port, const std::string& path, std::optional<bool> dtr) {
  if (!dtr) return;
  if (auto ec = port.set_dtr(*dtr)) {
    log_main()->warn("DTR not supported/failed on {}: {} (continuing without DTR)", path, ec.message());
  } else {
    log_main()->info("DTR set to {} on {}", *dtr, path);
  }
}

awaitable<void> run_ticker(std::shared_ptr<Run> run, std::shared_ptr<asio::steady_timer> timer) {
  co_await run_ticks(*timer, tick_period, [&run](auto) {
    if (run->stopped()) return false;
    run->send(encode(running_time_at(local_clock_ms())));
    return true;
  });
}

class Reader {
 public:
  Reader(std::shared_ptr<Run> run, std::unique_ptr<SerialPort> port, asio::any_io_executor strand)
      : run_(std::move(run)),
        port_(std::move(port)),
        retry_(strand),
        book_(*run_->shared),
        device_(device_of(run_->path)) {}

  awaitable<void> loop() {
    while (!run_->stopped()) {
      error_code ec;
      const std::size_t n =
          co_await port_->port().async_read_some(asio::buffer(buffer_), redirect_error(use_awaitable, ec));
      if (run_->stopped()) break;
      if (n > 0) {
        handle_chunk({buffer_.data(), n});
        run_->serial->bytes_handled += n;
      }
      if (ec && ec != asio::error::operation_aborted) co_await recover(ec);
    }
    port_.reset();
  }

  // Runs on the reader's strand: aborts a pending read or reopen wait.
  void close() {
    if (port_) port_->close();
    retry_.cancel();
  }

 private:
  void handle_chunk(ByteView chunk) {
    actions_.clear();
    const std::uint64_t now = local_clock_ms();
    decoder_.feed(chunk, now, actions_);
    run_->health->received(DeviceHealth::Clock::now(), decoder_.frames(), decoder_.lines(), decoder_.pulses());
    if (decoder_.oversize_dropped() != oversize_seen_) {
      oversize_seen_ = decoder_.oversize_dropped();
      log_main()->warn("⚠️ trame FDS de plus de {} octets abandonnée", Framer::max_frame);
    }
    // The texts first, in their order: a read request's write can take a while.
    // A pulse's count and node name come from the shared state, which the
    // decoder never touches.
    for (auto& action : actions_) {
      if (auto* text = std::get_if<std::string>(&action)) {
        texts_.push_back(std::move(*text));
      } else if (auto* draft = std::get_if<PulseDraft>(&action)) {
        texts_.push_back(book_.pulse_text(*draft));
      }
    }
    run_->send_all(texts_);
    const auto seen_at = DeviceHealth::Clock::now();
    for (auto& action : actions_) {
      if (auto* e = std::get_if<TimingEvent>(&action)) {
        log_main()->debug("Battery: level={} usb_power={} charging={}", std::min<unsigned>(e->level(), 10) / 2,
                          e->usb_power(), e->charging());
        run_->health->cell(decoder_.cells().at(e->ch), seen_at);
      } else if (auto* request = std::get_if<ReadRequest>(&action)) {
        write_request(*request);
      }
    }
  }

  // Its pulse is out already: the write and drain can take tens of
  // milliseconds on a slow or stalled port.
  void write_request(const ReadRequest& request) {
    if (auto ec = port_->write_all(request.frame)) {
      log_main()->warn("READ_PARAM(0x10) write error: {}", ec.message());
      decoder_.request_failed(request.channel);
      return;
    }
    (void)port_->flush();
  }

  // The device went away (cable pulled): say so once, then look for it every
  // 500 ms until it is back or the run stops. Another device found where it
  // was is said once and never opened.
  awaitable<void> recover(error_code why) {
    const DeviceSeeker& seeker = *run_->seeker;
    log_main()->warn("⚠️ périphérique perdu sur {}: {}; nouvel essai toutes les {} ms{}", device_, why.message(),
                     reopen_period.count(), seeker.follows().empty() ? "" : fmt::format(" par {}", seeker.follows()));
    run_->health->lost(why.message());
    // A stop that came meanwhile ends no outage it would not see begin.
    if (run_->outages && !run_->stopped()) run_->outages->begin(OutageCause::device, why.message(), utc_clock_ms());
    port_.reset();
    (void)run_->hold_port(nullptr);
    decoder_.reset();
    std::string other_seen;
    while (!run_->stopped()) {
      retry_.expires_after(reopen_period);
      error_code ec;
      co_await retry_.async_wait(redirect_error(use_awaitable, ec));
      if (run_->stopped()) break;
      const auto found = seeker.look();
      if (!found.path) {
        if (!found.other.empty() && found.other != other_seen) {
          other_seen = found.other;
          log_main()->warn("⚠️ un autre périphérique est sur {} ({}): laissé fermé, on attend le nôtre",
                           run_->path, found.other);
          run_->health->lost(fmt::format("another device on {}: {}", run_->path, found.other));
        }
        continue;
      }
      auto port = open_port(retry_.get_executor(), *found.path, connector_baud);
      if (!port || !seeker.confirms(**port)) continue;
      auto copy = (*port)->duplicate();
      if (!copy) continue;
      const std::string was = std::exchange(device_, device_of(*found.path));
      apply_dtr(**port, device_, run_->dtr);
      (void)run_->hold_port(std::move(*copy));
      port_ = std::move(*port);
      run_->health->opened(DeviceHealth::Clock::now(), device_);
      if (run_->outages) run_->outages->end(OutageCause::device, utc_clock_ms());
      if (device_ != was) {
        log_main()->info("✅ périphérique revenu sous {} par {} (auparavant {})", device_,
                         seeker.follows().empty() ? run_->path : seeker.follows(), was);
      } else {
        log_main()->info("✅ périphérique rétabli sur {}", device_);
      }
      co_return;
    }
  }

  std::shared_ptr<Run> run_;
  std::unique_ptr<SerialPort> port_;
  asio::steady_timer retry_;
  std::array<std::uint8_t, 1024> buffer_{};
  PulseBook book_;
  DeviceDecoder decoder_;
  std::vector<DeviceAction> actions_;
  std::vector<std::string> texts_;
  std::size_t oversize_seen_ = 0;
  // The kernel name of the device last opened, for the diagnostic log.
  std::string device_;
};

std::expected<void, std::string> failed_start(Locked<Shared>& shared, const std::shared_ptr<std::atomic<bool>>& stop,
                                              DeviceHealth& health, std::string text) {
  health.failed(text);
  auto s = shared.lock();
  // Only this run's flag: a stop and a new start may have come in between.
  if (s->stop_flag == stop) s->connector_running = false;
  return std::unexpected(std::move(text));
}

}  // namespace

std::expected<void, std::string> start_connector(const ConnectorContext& m, std::string_view port_text,
                                                 std::optional<bool> dtr_on_connect) {
  const std::string trimmed = trim_unicode(port_text);
  if (trimmed.empty()) return std::unexpected("Aucun port série sélectionné");

  const std::string path = resolve_port_path(sanitize_port_arg(trimmed));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto health = std::make_shared<DeviceHealth>(path);
  {
    auto s = m.shared->lock();
    if (s->connector_running) return std::unexpected("Connector déjà en cours d'exécution");
    (void)s->stop_tasks();  // normally nothing to stop
    s->connector_running = true;
    s->pulse_counters.fill(0);
    s->stop_flag = stop;
    s->device_health = health;
  }

  log_main()->info("🔗 ouverture de {}", path);
  // The reader stays off the bus's thread: a crowd of clients keeping that
  // thread busy must not hold up the device's bytes or their recording, and
  // reading there measured no gain in latency.
  auto strand = asio::make_strand(m.workers);
  auto port = open_port(strand, path, connector_baud);
  if (!port) {
    auto text = fmt::format("Serial open error on {}: {}", path, port.error());
    log_main()->error("{}", text);
    return failed_start(*m.shared, stop, *health, std::move(text));
  }
  health->opened(DeviceHealth::Clock::now(), device_of(path));
  apply_dtr(**port, path, dtr_on_connect);
  auto copy = (*port)->duplicate();
  if (!copy) return failed_start(*m.shared, stop, *health, copy.error().message());

  auto run = std::make_shared<Run>();
  run->hub = m.hub;
  run->shared = m.shared;
  run->serial = m.serial;
  run->stop = stop;
  run->path = path;
  run->dtr = dtr_on_connect;
  run->seeker.emplace(path, **port, PortFolders{m.serial_links, m.simulators});
  run->health = health;
  run->outages = m.outages;
  if (auto placed = run->hold_port(std::move(*copy)); !placed)
    return failed_start(*m.shared, stop, *health, placed.error());

  auto ticker_strand = asio::make_strand(m.workers);
  auto timer = std::make_shared<asio::steady_timer>(ticker_strand);
  spawn_task(ticker_strand, "ticker", run_ticker(run, timer));
  auto reader = std::make_shared<Reader>(run, std::move(*port), strand);
  spawn_task(strand, "reader", [](std::shared_ptr<Reader> r) -> awaitable<void> { co_await r->loop(); }(reader));

  // Each cancel runs on its task's strand; its future is ready once the task
  // has closed what it holds (or was gone already).
  const auto on_strand = [](auto where, auto what) {
    auto done = std::make_shared<std::promise<void>>();
    auto released = done->get_future();
    asio::post(where, [done, what] {
      what();
      done->set_value();
    });
    return released;
  };
  std::vector<std::function<std::future<void>()>> cancels = {
      [run, ticker_strand, on_strand, weak = std::weak_ptr(timer)] {
        run->barrier();
        return on_strand(ticker_strand, [weak] {
          if (auto t = weak.lock()) t->cancel();
        });
      },
      [run, strand, on_strand, weak = std::weak_ptr(reader)] {
        run->barrier();
        return on_strand(strand, [weak] {
          if (auto r = weak.lock()) r->close();
        });
      }};
  {
    auto s = m.shared->lock();
    if (s->stop_flag == stop) {
      s->task_cancels = std::move(cancels);
      cancels.clear();
    }
  }
  // Stopped while starting: end the tasks just started.
  for (auto& cancel : cancels) (void)cancel();
  if (!run->seeker->follows().empty()) {
    log_main()->info("✅ connecteur démarré sur {} ({})", path, run->seeker->follows());
  } else {
    log_main()->info("✅ connecteur démarré sur {}", path);
  }
  return {};
}

std::expected<void, std::string> stop_connector(Locked<Shared>& shared, SerialState& serial) {
  std::vector<std::future<void>> released;
  std::expected<void, std::string> cleared;
  {
    auto s = shared.lock();
    released = s->stop_tasks();
    s->connector_running = false;
    // Stopped on purpose: nothing of the last run is news any more.
    s->device_health.reset();
    cleared = serial.with_port([](SerialState::HeldPort& port) -> std::expected<void, std::string> {
      port.reset();
      return {};
    });
  }
  // Waited for outside the lock: the reader may need it to finish a chunk.
  // Until its handle is closed the port stays held (listed busy, refused to
  // a new start or another program).
  const auto deadline = std::chrono::steady_clock::now() + release_deadline;
  for (auto& r : released) {
    if (r.wait_until(deadline) != std::future_status::ready) {
      log_main()->warn("⚠️ le port n'est pas encore libéré après {} s", release_deadline.count());
      break;
    }
  }
  if (!cleared) return std::unexpected(cleared.error());
  return {};
}

DeviceHealthReport device_health(Locked<Shared>& shared) {
  std::shared_ptr<DeviceHealth> health;
  DeviceHealthReport out;
  {
    auto s = shared.lock();
    health = s->device_health;
    out.running = s->connector_running;
  }
  if (health) out.health = health->snapshot(DeviceHealth::Clock::now());
  return out;
}

}  // namespace parvolo
