// IMF-fixdate out; IMF-fixdate, RFC 850 and asctime in.
#include "core/web/http_date.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/web/http_text.hpp"

namespace parvolo {
namespace {

constexpr std::array<std::string_view, 7> day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<int> month_of(std::string_view name) {
  for (std::size_t m = 0; m < month_names.size(); ++m) {
    if (month_names[m] == name) return static_cast<int>(m);
  }
  return std::nullopt;
}

std::optional<int> number(std::string_view s) {
  s = trim_ows(s);
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::time_t> make_time(int year, int month, int day, std::string_view clock) {
  // "HH:MM:SS"
  if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return std::nullopt;
  const auto h = number(clock.substr(0, 2));
  const auto mi = number(clock.substr(3, 2));
  const auto s = number(clock.substr(6, 2));
  if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 60 || day < 1 || day > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = *h;
  tm.tm_min = *mi;
  tm.tm_sec = *s;
  return ::timegm(&tm);
}

std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string http_date(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", day_names[static_cast<std::size_t>(tm.tm_wday)],
                     tm.tm_mday, month_names[static_cast<std::size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  const auto words = split_spaces(trim_ows(text));
  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
  if (words.size() == 6 && words[0].size() == 4 && words[0].back() == ',' && words[5] == "GMT") {
    const auto day = number(words[1]);
    const auto month = month_of(words[2]);
    const auto year = number(words[3]);
    if (!day || !month || !year || words[3].size() != 4) return std::nullopt;
    return make_time(*year, *month, *day, words[4]);
  }
  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
  if (words.size() == 4 && words[0].back() == ',' && words[3] == "GMT" && words[1].size() == 9 && words[1][2] == '-' &&
      words[1][6] == '-') {
    const auto day = number(words[1].substr(0, 2));
    const auto month = month_of(words[1].substr(3, 3));
    const auto yy = number(words[1].substr(7, 2));
    if (!day || !month || !yy) return std::nullopt;
    // Two-digit years: the nearer century, as recipients are told to read them.
    return make_time(*yy < 70 ? 2000 + *yy : 1900 + *yy, *month, *day, words[2]);
  }
  // asctime: Sun Nov  6 08:49:37 1994
  if (words.size() == 5) {
    const auto month = month_of(words[1]);
    const auto day = number(words[2]);
    const auto year = number(words[4]);
    if (!month || !day || !year || words[4].size() != 4) return std::nullopt;
    return make_time(*year, *month, *day, words[3]);
  }
  return std::nullopt;
}

}  // namespace parvolo
