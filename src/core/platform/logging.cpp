// spdlog set-up for the diagnostic log file.
#include "core/platform/logging.hpp"

#include <system_error>

#include <spdlog/details/fmt_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>

namespace parvolo {
namespace {

// spdlog's own level names are lower case and SPDLOG_LEVEL_NAMES has no effect
// in the compiled Debian library.
class UpperLevel final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones a formatter when it hands it to several sinks, and the custom flag has to be
  // copied with it.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevel>(); }

 private:
  // Critical records are shown as ERROR too; a level outside the list gives an empty name.
  static std::string_view level_name(spdlog::level::level_enum l) {
    switch (l) {
      case spdlog::level::trace:
        return "TRACE";
      case spdlog::level::debug:
        return "DEBUG";
      case spdlog::level::info:
        return "INFO";
      case spdlog::level::warn:
        return "WARN";
      case spdlog::level::err:
      case spdlog::level::critical:
        return "ERROR";
      default:
        return "";
    }
  }
};

// Both loggers write to one distributing sink. Setting up the log swaps only what is behind that
// sink, so logger pointers taken earlier stay good.
struct Loggers {
  // Declared before the loggers, because members are initialised in this order and both loggers
  // take it.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  spdlog::logger main{"parvolo", sink};
  spdlog::logger serve{"parvolo::serve", sink};

  Loggers() {
    for (auto* l : {&main, &serve}) {
      l->set_level(spdlog::level::debug);
      // Flushes after each record from debug up, so the last lines are already handed to the
      // system if the program crashes.
      l->flush_on(spdlog::level::debug);
    }
  }
};

Loggers& loggers() {
  static Loggers instance;
  return instance;
}

}  // namespace

spdlog::logger* log_main() { return &loggers().main; }
spdlog::logger* log_serve() { return &loggers().serve; }

std::expected<void, std::string> setup_logging(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create log folder " + dir.string() + ": " + ec.message());

  const auto file = dir / log_file_name;
  // A missing file sets `ec`, which skips the size rule: there is nothing to delete on a first
  // run.
  const auto size = std::filesystem::file_size(file, ec);
  // Strictly over: a file of 40,000 bytes is kept and appended to, one of 40,001 is deleted before
  // the sink opens it anew.
  if (!ec && size > log_size_limit) {
    std::filesystem::remove(file, ec);
    if (ec) return std::unexpected("cannot delete " + file.string() + ": " + ec.message());
  }

  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> sink;
  try {
    // `false` means do not truncate, so earlier runs' records stay. The constructor throws when
    // the file cannot be opened, which is turned into the error answer here.
    sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false);
  } catch (const spdlog::spdlog_ex& e) {
    return std::unexpected(std::string(e.what()));
  }
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flag is added before the pattern is set, since setting the pattern compiles it and `%*`
  // must be known by then.
  formatter->add_flag<UpperLevel>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
  sink->set_formatter(std::move(formatter));
  sink->set_level(spdlog::level::debug);
  // Until this call the distributing sink has no target and records go nowhere; calling again
  // replaces the file instead of adding a second one.
  loggers().sink->set_sinks({sink});
  return {};
}

}  // namespace parvolo
