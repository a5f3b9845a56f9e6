// The programs' command lines in the usual form: -h/--help and --version
// answer and exit 0; anything refused gets one error line, the help, exit 2.
#pragma once

#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace parvolo {

// Before any option is added: help, version, and the last value of an option
// given twice counts.
inline void add_usual_options(CLI::App& cli) {
  cli.set_version_flag("--version", cli.get_name() + " " PARVOLO_VERSION, "print the version and exit");
  cli.set_help_flag("-h,--help", "print this help and exit");
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The exit status when the command line was answered or refused; nothing to go on.
inline std::optional<int> parse_command_line(CLI::App& cli, int argc, char** argv) {
  try {
    cli.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << cli.get_name() << ": " << e.what() << "\n" << cli.help();
    return 2;
  }
  return std::nullopt;
}

}  // namespace parvolo
