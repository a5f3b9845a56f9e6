// The Range header of a GET: which bytes of a file the answer carries.
#pragma once

#include <cstdint>
#include <string_view>

namespace parvolo {

struct ByteRange {
  enum class Kind { whole, partial, unsatisfiable };
  Kind kind = Kind::whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// One "bytes=" range against a representation of `size` bytes. A header that
// is malformed, names another unit or asks for several ranges is ignored
// (whole), as HTTP allows.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size);

}  // namespace parvolo
