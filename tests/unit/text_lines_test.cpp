// Text lines: the timing-line parser, line splitting with its cap, and the
// messages of text lines with the mapping candidates.
#include "core/protocol/text_lines.hpp"

#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocol/device_decoder.hpp"
#include "core/state/pulse_book.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The expected keys are the key text, the channel and the counter slot. For a C key the slot is
// the channel plus 2, capped at 5: C1 gives 3, C3 gives 5 and C255 still gives 5. The other forms
// use the same number for both.
TEST(ParseLineKeys, RulesInOrder) {
  struct Case {
    const char* line;
    std::optional<LineKeys> keys;
  };
  // The order of the rules shows where one gives way to the next: "TN 12 9 C2" yields C2 because 9
  // is no valid TN number, and "CX1 M2" goes on to M2. The first word beginning with C decides the
  // C rule, so "CC1 C1" gives nothing. A leading digit counts only if one digit, perhaps after a
  // zero, stands alone: "1:23" gives 1, "12:34:56" nothing.
  const Case cases[] = {
      {"TN 0012 3 12:00:01.234", LineKeys{"3", 3, 3}},
      {"tn 1 +07", LineKeys{"7", 7, 7}},
      {"TN 12 9 C2", LineKeys{"C2", 2, 4}},
      {"0004 C1 12:00:01.234", LineKeys{"C1", 1, 3}},
      {"C3", LineKeys{"C3", 3, 5}},
      {"C0", std::nullopt},
      {"CX1 M2", LineKeys{"M2", 2, 2}},
      {"M3", std::nullopt},
      {"5 ...", LineKeys{"5", 5, 5}},
      {"12:34:56", std::nullopt},
      {"1:23", LineKeys{"1", 1, 1}},
      {"9", std::nullopt},
      // Further edges.
      {"TN 1 8", LineKeys{"8", 8, 8}},
      {"TN 1 0", std::nullopt},
      {"TN 1", std::nullopt},
      {"TN 1 -3", std::nullopt},
      {"TN 1 +", std::nullopt},
      {"TNX 1 3", std::nullopt},
      {"c1", LineKeys{"C1", 1, 3}},
      {"C007", LineKeys{"C7", 7, 5}},
      {"C+2", LineKeys{"C2", 2, 4}},
      {"C255", LineKeys{"C255", 255, 5}},
      {"C256", std::nullopt},
      {"C 1", std::nullopt},
      {"X C12 C1", LineKeys{"C12", 12, 5}},
      {"CC1 C1", std::nullopt},
      {"M02", LineKeys{"M2", 2, 2}},
      {"M0", std::nullopt},
      {"08x", LineKeys{"8", 8, 8}},
      {"00", std::nullopt},
      {"123", std::nullopt},
      {"  3  ", LineKeys{"3", 3, 3}},
      {"\xC2\xA0"
       "C2\xC2\xA0",
       LineKeys{"C2", 2, 4}},  // NBSP trimmed
      {"TN\xE2\x80\x83"
       "1\xE2\x80\x83"
       "4",
       LineKeys{"4", 4, 4}},           // em spaces split words
      {"\xEF\xBC\x93", std::nullopt},  // a full-width digit is no digit
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_alge_th_line_keys(c.line), c.keys);
  }
}

// Feeds the chunks in turn to the caller's splitter, so an unfinished line carries over and
// pending() can be checked afterwards. An oversize line is marked with a leading "!", which adds
// one to its length.
std::vector<std::string> split(LineSplitter& s, const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  for (const auto& chunk : chunks) {
    s.feed(bytes_of(chunk), [&](const LineSplitter::Line& line) {
      lines.push_back((line.oversize ? "!" : "") + std::string(line.bytes.begin(), line.bytes.end()));
    });
  }
  return lines;
}

TEST(LineSplitter, CutsLinesAcrossChunks) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    // Bytes held back because no terminator has come yet: "A\rB" hands out A and keeps one byte.
    std::size_t pending;
  };
  // A CR ends the line without waiting for an LF. When the LF arrives in the next chunk it closes
  // an empty line, and empty lines are not handed out, so CR LF still gives one line.
  const Case cases[] = {
      {"CR LF and LF", {"A\r\nB\n"}, {"A", "B"}, 0},
      {"lone CR ends the line at once", {"A\r", "\nB\r"}, {"A", "B"}, 0},
      {"blank lines give nothing", {"\r\n\r\n\n\r"}, {}, 0},
      {"blanks are a line", {"  \r"}, {"  "}, 0},
      {"no terminator stays pending", {"abc", "de"}, {}, 5},
      {"line split over chunks", {"C", "1", "\r"}, {"C1"}, 0},
      {"bytes after the last terminator", {"A\rB"}, {"A"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineSplitter s;
    EXPECT_EQ(split(s, c.chunks), c.lines);
    EXPECT_EQ(s.pending(), c.pending);
  }
}

TEST(LineSplitter, ShowsAndDropsAnOversizeLine) {
  LineSplitter s;
  const std::string chunk(1024, 'x');
  // Six chunks make 6144 bytes without a terminator, enough to pass the cap before the line ends.
  std::vector<std::string> chunks(6, chunk);
  chunks.push_back("tail\r\nC1\r");
  const auto lines = split(s, chunks);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].front(), '!');
  EXPECT_GT(lines[0].size(), LineSplitter::max_line);
  // The line is given out soon after it passes the cap, so it can exceed it by at most one chunk;
  // the extra 1 is the "!" mark.
  EXPECT_LE(lines[0].size(), LineSplitter::max_line + chunk.size() + 1);
  EXPECT_EQ(lines[1], "C1");  // the tail of the long line is dropped, the next line is whole
  EXPECT_EQ(s.pending(), 0u);
}

TEST(LineSplitter, CapIsTheLongestLineKeptWhateverTheChunking) {
  for (const std::size_t size :
       {LineSplitter::max_line - 1, LineSplitter::max_line, LineSplitter::max_line + 1, LineSplitter::max_line + 2}) {
    const bool kept = size <= LineSplitter::max_line;
    const std::string line(size, 'x');
    const std::string stream = line + "\r\nC1\r";
    // The sizes put the chunk border at the awkward places: just before the last byte, between the
    // line and its CR, and between CR and LF. The outcome must depend on the line's length alone,
    // not on how it arrived.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1024}, size - 1, size, size + 1, stream.size()}) {
      SCOPED_TRACE("line of " + std::to_string(size) + " bytes in chunks of " + std::to_string(chunk));
      std::vector<std::string> chunks;
      for (std::size_t i = 0; i < stream.size(); i += chunk) chunks.push_back(stream.substr(i, chunk));
      LineSplitter s;
      const auto lines = split(s, chunks);
      ASSERT_EQ(lines.size(), 2u);
      if (kept) {
        EXPECT_EQ(lines[0], line);
      } else {
        EXPECT_EQ(lines[0].front(), '!');
        // With the "!" taken off, at least max_line + 1 bytes remain, so the line shown is itself
        // visibly over the cap.
        EXPECT_GT(lines[0].size(), LineSplitter::max_line + 1);
      }
      EXPECT_EQ(lines[1], "C1");
      EXPECT_EQ(s.pending(), 0u);
    }
  }
}

// Runs text through the decoder and the pulse book and collects the resulting messages in order.
// Members are built from top to bottom: the directory must exist before the state that has its log
// there, and the state before the book that is built on it.
class LineMessages : public ::testing::Test {
 protected:
  test::TempDir dir_;
  SharedHandle shared_ = make_shared_state(dir_.path() / "event_log.jsonl");
  PulseBook book_{*shared_};
  DeviceDecoder decoder_;
  std::vector<nlohmann::json> sent_;

  void map(std::vector<MappingEntry> entries) { shared_->lock()->set_mapping(entries); }
  void feed(std::string_view s) {
    // Only the actions of this call are gathered here; an unfinished line stays in decoder_ for
    // the next one.
    std::vector<DeviceAction> out;
    decoder_.feed(bytes_of(s), 1'000, out);
    for (const auto& a : out) {
      // An action is either a pulse still to be completed by the book, which adds counts and node
      // name, or finished message text.
      const auto* draft = std::get_if<PulseDraft>(&a);
      sent_.push_back(nlohmann::json::parse(draft ? book_.pulse_text(*draft) : std::get<std::string>(a)));
    }
  }
};

TEST_F(LineMessages, NodeNameFromTheFirstMappedCandidate) {
  struct Case {
    const char* name;
    std::vector<MappingEntry> mapping;
    const char* node;
  };
  // The mappings are listed against the order of preference, so the result shows that the
  // candidate order C1, 1, COM1 decides and not the order of the entries. Case does not matter, as
  // "c1" and "com1" match too.
  const Case cases[] = {
      {"no mapping: the counter slot", {}, "3"},
      {"key text first", {{"COM1", "Z"}, {"1", "Y"}, {"c1", "X"}}, "X"},
      {"then the channel", {{"COM1", "Z"}, {"1", "Y"}}, "Y"},
      {"then COM and the channel", {{"com1", "Z"}}, "Z"},
      {"other sources do not count", {{"C2", "B"}}, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    map(c.mapping);
    // Without this, index 1 below would still be the pulse of the first case.
    sent_.clear();
    feed("C1\r");
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[1]["payload"]["node"], c.node);
  }
}

TEST_F(LineMessages, SerialThenPulseWithCountsAndNoInput) {
  feed(" 0001 C2  12:00:01.2345 00\r");
  feed("hello\r\nC2\r\n");
  // Three lines give five messages: each has its serial message, and only the two with C2 add a
  // pulse, at indexes 1 and 4.
  ASSERT_EQ(sent_.size(), 5u);
  EXPECT_EQ(
      sent_[0].dump(),
      R"({"payload":{"ascii":" 0001 C2  12:00:01.2345 00","hex":"20 30 30 30 31 20 43 32 20 20 31 32 3A 30 30 3A 30 31 2E 32 33 34 35 20 30 30","len":26},"type":"serial"})");
  const auto& first = sent_[1]["payload"];
  EXPECT_EQ(sent_[1]["type"], "pulse");
  // No mapping is set, so the name is the slot of C2: 2 + 2 = 4.
  EXPECT_EQ(first["node"], "4");
  EXPECT_EQ(first["resends"], "1");
  EXPECT_EQ(first["batteryLevel"], "5");
  EXPECT_EQ(first["RSSI"], "79");
  EXPECT_EQ(first["channel"], 2);
  EXPECT_FALSE(first.contains("input"));
  EXPECT_EQ(sent_[2]["payload"]["ascii"], "hello");
  EXPECT_EQ(sent_[4]["payload"]["resends"], "2");
  EXPECT_EQ(shared_->lock()->pulse_counters[4], 2u);
}

// The broken byte becomes U+FFFD in the shown text, three bytes in UTF-8, while the length stays 2
// because it counts what was received. No key is found in the line, so no pulse follows.
TEST_F(LineMessages, InvalidUtf8IsShownReplacedAndHexKeepsTheBytes) {
  feed("C\xFF\r");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0]["payload"]["ascii"], "C\xEF\xBF\xBD");
  EXPECT_EQ(sent_[0]["payload"]["hex"], "43 FF");
  EXPECT_EQ(sent_[0]["payload"]["len"], 2);
}

// TN 7 has slot 7, which has no running count, so its second pulse still says 1. C7 is capped to
// slot 5 and counts up to 2. The pulses are at the odd indexes, each after its serial message.
TEST_F(LineMessages, SlotAboveFiveCountsNothing) {
  feed("TN 1 7\rTN 1 7\rC7\rC7\r");
  ASSERT_EQ(sent_.size(), 8u);
  EXPECT_EQ(sent_[1]["payload"]["resends"], "1");
  EXPECT_EQ(sent_[3]["payload"]["resends"], "1");
  EXPECT_EQ(sent_[3]["payload"]["node"], "7");
  EXPECT_EQ(sent_[3]["payload"]["channel"], 7);
  // C7 counts on slot 5.
  EXPECT_EQ(sent_[7]["payload"]["resends"], "2");
  EXPECT_EQ(sent_[7]["payload"]["node"], "5");
}

}  // namespace
}  // namespace parvolo
