// Shared start-up of the desktop program and the bridge.
#include "core/commands/startup.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/bus/bus_clients.hpp"
#include "core/bus/hub.hpp"
#include "core/bus/listeners.hpp"
#include "core/platform/logging.hpp"
#include "core/protocol/clock.hpp"
#include "core/state/mapping_store.hpp"
#include "core/state/outage_log.hpp"

namespace parvolo {
namespace {

void restore_mapping(Locked<Shared>& shared, const std::filesystem::path& state_dir) {
  const auto file = state_dir / mapping_file_name;
  auto entries = load_mapping(file);
  if (!entries) {
    log_main()->warn("⚠️ correspondance des lignes non restaurée: {}", entries.error());
    return;
  }
  if (entries->empty()) return;
  shared.lock()->set_mapping(*entries);
  log_main()->info("📋 correspondance des lignes restaurée ({} entrée(s)) depuis {}", entries->size(), file.string());
}

// glibc raises its mmap threshold after the first big blocks are freed and
// then keeps freed big blocks in the heap: after a burst of big bus messages
// the memory would stay held. A fixed threshold hands every block of 128 KiB
// or more back to the system as soon as the hub and the writers let go of it.
void return_big_blocks_to_the_system() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

Background start_background(const boost::asio::any_io_executor& bus, const boost::asio::any_io_executor& listeners,
                            BackgroundOptions options) {
  return_big_blocks_to_the_system();
  auto hub = std::make_shared<WsHub>();
  SharedHandle shared = make_shared_state();
  if (!options.state_dir.empty()) {
    restore_mapping(*shared, options.state_dir);
    options.origins.saved_list = options.state_dir / allowed_origins_file_name;
  }
  auto origins = std::make_shared<OriginPolicy>(std::move(options.origins));
  if (auto loaded = origins->load(); !loaded)
    log_main()->warn("⚠️ origines autorisées non lues: {}", loaded.error());

  auto outages = std::make_shared<OutageLog>(options.state_dir.empty() ? options.state_dir
                                                                       : options.state_dir / outage_log_file_name);
  outages->load(utc_clock_ms());
  auto clients = std::make_shared<BusClients>();
  clients->watch_natives([outages](bool present, const std::string& remote) {
    if (present) {
      outages->end(OutageCause::competition_software, utc_clock_ms());
    } else {
      outages->begin(OutageCause::competition_software, remote, utc_clock_ms());
    }
  });
  auto bound =
      run_ws_server(bus, hub, "0.0.0.0", options.ws_port,
                    WsServerOptions{.origins = origins, .clients = clients, .max_clients = options.max_clients});
  start_trigger_task(listeners, hub, shared);
  start_event_recorder(listeners, hub, shared);
  return Background{.hub = std::move(hub),
                    .shared = std::move(shared),
                    .origins = std::move(origins),
                    .clients = std::move(clients),
                    .outages = std::move(outages),
                    .ws_port = std::move(bound)};
}

}  // namespace parvolo
