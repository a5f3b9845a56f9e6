# The libraries of a Windows build. Boost, nlohmann, fmt, spdlog and CLI11 are
# header-only here, taken from Debian's headers through a folder that holds only
# them (all of /usr/include would bring glibc's headers in).
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(folder boost nlohmann fmt spdlog CLI)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder} SYMBOLIC)
endforeach()

function(parvolo_header_library name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${host_headers})
  target_compile_definitions(${name} INTERFACE ${ARGN})
endfunction()

parvolo_header_library(Boost::headers)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
parvolo_header_library(nlohmann_json::nlohmann_json)
parvolo_header_library(fmt::fmt FMT_HEADER_ONLY)
parvolo_header_library(spdlog::spdlog)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
parvolo_header_library(CLI11::CLI11)

find_package(Threads REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Windows 10 and later; wide-character API; no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
