// The real parvolo-bridge as a child process, driven through its control
// endpoint as the page drives it; a preloaded library may stand in for parts
// of the operating system.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace parvolo::test {

struct BridgeOptions {
  std::vector<std::string> args;
  // Set in the bridge's environment only; LD_PRELOAD among them.
  std::vector<std::pair<std::string, std::string>> env;
};

// A bridge whose serial port enumeration is the stand-in library's (see
// preload/fake_serialport.cpp), listing `listed`; `env` adds its PARVOLO_FAKE_*
// settings.
BridgeOptions fake_serial(const std::vector<std::string>& listed,
                          std::vector<std::pair<std::string, std::string>> env = {});

class BridgeProcess {
 public:
  explicit BridgeProcess(const BridgeOptions& options);
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  // The control endpoint was announced.
  bool running() const { return control_port_ != 0; }

  // "ok:<json>" or "error:<text>", as the page sees the answer.
  std::string invoke(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) const;

 private:
  unsigned short read_control_port() const;

  pid_t pid_ = -1;
  int stdout_ = -1;
  unsigned short control_port_ = 0;
};

}  // namespace parvolo::test
