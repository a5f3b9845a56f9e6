// serve_start and its helpers: find the page folder, start the static server
// on the fixed port or a random loopback port, remember the port.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

namespace parvolo {

struct Application;
struct ServeState;

// True when a TCP connection to 127.0.0.1:port succeeds within 60 ms; the
// connection is closed at once. Blocks the calling thread.
bool tcp_ready(unsigned short port);

// Told the port of a server as soon as it is bound, before it is known to
// answer: from then on a browser may load its pages.
using PagesListening = std::function<void(unsigned short port)>;

// Starts one static server for `folder` on host:port, running on `ex`, and
// waits until it answers. Returns the bound port, the bind error text, or
// "server not ready on <host>:<port>" after 50 checks 50 ms apart.
std::expected<unsigned short, std::string> start_on(const boost::asio::any_io_executor& ex,
                                                    const std::filesystem::path& folder, const std::string& host,
                                                    unsigned short port, const PagesListening& listening = {});

// The serve_start command: the recorded port while it answers, else a new
// server on app.http_port on every interface, else on a random loopback port.
// `listening` hears of every server it starts, fallback included.
std::expected<unsigned short, std::string> serve_start(const Application& app, ServeState& state,
                                                       const boost::asio::any_io_executor& ex,
                                                       const PagesListening& listening = {});

}  // namespace parvolo
