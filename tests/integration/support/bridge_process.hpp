// The real parvolo-bridge in a child process, with the stand-in serial
// library preloaded (see preload/fake_serialport.cpp), driven through its
// control endpoint as the page drives it.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace parvolo::test {

class BridgeProcess {
 public:
  // `listed`: the ports the stand-in enumeration answers; `env`: more
  // variables for the stand-in (PARVOLO_FAKE_*).
  explicit BridgeProcess(const std::vector<std::string>& listed, const std::map<std::string, std::string>& env = {});
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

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
