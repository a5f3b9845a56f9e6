// A blocking WebSocket test client (Beast) with deadlines, for integration tests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parvolo::test {

class WsClient {
 public:
  // Connects to ws://127.0.0.1:port<path>; throws on failure.
  explicit WsClient(unsigned short port, const std::string& path = "/");
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  void send_text(const std::string& text);
  void send_binary(const std::string& bytes);

  // The next text message, or nothing when `timeout` passes first.
  std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // The next text for which `want` is true, skipping others.
  std::optional<std::string> receive_until(const std::function<bool(const std::string&)>& want,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // The close code the server sent, once the connection ended.
  std::optional<unsigned> close_code() const;

  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Texts other than runningTime ticks.
bool not_running_time(const std::string& text);

}  // namespace parvolo::test
