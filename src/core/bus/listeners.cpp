// Event recorder and trigger task.
#include "core/bus/listeners.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/bus/hub.hpp"
#include "core/bus/pace.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/runtime.hpp"
#include "core/protocol/clock.hpp"
#include "core/state/bus_records.hpp"

namespace parvolo {
namespace {

// Runs one listener over its subscription. Falling behind loses texts but never
// ends the listener: a timing record must not stop for the day over one stall.
template <class Handle>
boost::asio::awaitable<void> listen(std::unique_ptr<Subscription> sub, const char* name, Handle handle) {
  for (;;) {
    Received r = co_await sub->async_receive(boost::asio::use_awaitable);
    if (r.closed) co_return;
    if (r.lagged) {
      log_main()->warn("⚠️ {}: {} messages perdus (en retard sur le bus)", name, r.lagged);
      continue;
    }
    handle(*r.text);
  }
}

// Neither listener reads the running time: its hundred ticks a second need
// not wake their thread.
bool not_running_time(const std::string& text) { return !is_running_time(text); }

}  // namespace

void start_event_recorder(const boost::asio::any_io_executor& ex, std::shared_ptr<WsHub> hub, SharedHandle shared) {
  spawn_task(ex, "event recorder",
             listen(hub->subscribe(not_running_time), "enregistreur",
                    [shared](const std::string& text) { record_message(*shared, text); }));
}

void start_trigger_task(const boost::asio::any_io_executor& ex, std::shared_ptr<WsHub> hub, SharedHandle shared) {
  spawn_task(ex, "trigger task",
             listen(hub->subscribe(not_running_time), "déclencheur", [hub, shared](const std::string& text) {
               if (auto pulse = trigger_pulse_for(*shared, text, local_clock_ms())) hub->send(std::move(*pulse));
             }));
}

}  // namespace parvolo
