// IMF-fixdate out; IMF-fixdate, RFC 850 and asctime in.
#include "core/web/http_date.hpp"

#include <array>
#include <charconv>
#include <chrono>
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

// Zero-based, so Jan is 0 and Dec is 11; make_time adds the 1 that chrono's months need. The match
// is case-sensitive.
std::optional<int> month_of(std::string_view name) {
  for (std::size_t m = 0; m < month_names.size(); ++m) {
    if (month_names[m] == name) return static_cast<int>(m);
  }
  return std::nullopt;
}

// The whole trimmed text must be one decimal number: from_chars stops at the first character it
// cannot use, so "12x" is caught by the end check, and empty or overflowing text by the error
// code.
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
  // Counted on from the first of the month, so 31 Feb is 3 Mar and a leap
  // second the next minute's first.
  using namespace std::chrono;
  // The first of the month is a valid date for each month that month_of returns, so the conversion
  // to sys_days is well defined; the day is added afterwards as a plain count.
  const sys_days first = year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month + 1)),
                                        std::chrono::day(1));
  // The sum is in UTC and never consults the local time zone. For 06 Nov 1994 08:49:37 it gives
  // 784111777.
  const sys_seconds t = first + days(day - 1) + hours(*h) + minutes(*mi) + seconds(*s);
  return static_cast<std::time_t>(t.time_since_epoch().count());
}

// Runs of spaces count as one separator and no empty word is ever stored. The parser relies on
// both: asctime pads a one-digit day with a second space, and words[0].back() needs a non-empty
// word. The views point into the caller's text.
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
  using namespace std::chrono;
  const sys_seconds when{seconds(t)};
  // floor rounds towards the past, also before 1970, so the time of day is never negative: -1
  // becomes 23:59:59 on 31 Dec 1969, where truncation would pick 1 Jan 1970.
  const sys_days midnight = floor<days>(when);
  const year_month_day date(midnight);
  const hh_mm_ss clock(when - midnight);
  // c_encoding counts from Sunday as 0, the order of day_names, while chrono's months start at 1,
  // hence the - 1. The fixed English tables keep the locale out.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", day_names[weekday(midnight).c_encoding()],
                     static_cast<unsigned>(date.day()), month_names[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()), clock.hours().count(), clock.minutes().count(),
                     clock.seconds().count());
}

// The word count and punctuation choose the form, and once a form is chosen a bad field ends the
// parse without trying the others. The weekday's name is not compared with the date.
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
