// FDS framing: the Framer over any chunking, the frame check both ways,
// timing-event records, descriptions and the read request frame.
#include "core/protocol/fdsbin.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "core/device/serial.hpp"
#include "core/protocol/hex_dump.hpp"

namespace parvolo {
namespace {

// Turns text such as "10 02" into bytes, two digits at a time. The text must hold only hex digits
// and spaces. Or-ing a letter with 0x20 makes it lower case, so 'A' and 'a' both give 10. Spaces
// do not reset the count, and a lone last digit is dropped.
Bytes hex(std::string_view text) {
  Bytes out;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ' ') continue;
    value = value * 16 +
            static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    if (++digits == 2) {
      out.push_back(static_cast<std::uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

// Brackets keep the frame borders in the text, so two lists with the same bytes cut at different
// places compare unequal, and a failure prints readable hex.
std::string dump(const std::vector<Bytes>& frames) {
  std::string out;
  for (const auto& f : frames) out += "[" + hex_dump(f) + "]";
  return out;
}

// One Framer takes the whole stream, so whatever it holds at the end of a chunk must carry into
// the next. The last chunk may be shorter. The chunk size must not be 0, or the loop would not
// advance.
std::vector<Bytes> feed_in_chunks(ByteView stream, std::size_t chunk) {
  Framer framer;
  std::vector<Bytes> frames;
  for (std::size_t i = 0; i < stream.size(); i += chunk) {
    framer.feed(stream.subspan(i, std::min(chunk, stream.size() - i)), frames);
  }
  return frames;
}

// The two bytes of seq differ, so a swapped byte order would show. The one-digit ms shows the zero
// padding in descriptions (.007).
TimingEvent sample_event() {
  TimingEvent e;
  e.id = 0x81;
  e.secs = 45'296;  // 12:34:56
  e.day = 9000;
  e.ms = 7;
  e.micros = 0;
  e.status = 0x3A;  // level 10, usb power, charging
  e.ch = 3;
  e.seq = 0x0102;
  e.bib = 77;
  e.in = 2;
  e.rssi = -60;
  return e;
}

TEST(Framer, CutsFramesWhateverTheChunking) {
  // A stuffed payload, a sequence byte 0x10, check bytes 0x10 and 0x03, a
  // DLE DLE STX start, stray bytes between frames.
  const Bytes stream =
      hex("41 42 "
          "10 02 00 00 04 10 10 05 10 03 65 29 "  // payload 04 10 05, check over the stuffed body
          "FF "
          "10 02 10 00 41 10 03 41 41 "     // sequence byte 0x10
          "10 02 00 00 08 08 10 03 18 10 "  // check bytes 18 10
          "10 02 00 00 03 10 03 03 03 "     // check bytes 03 03
          "10 10 02 00 00 41 10 03 41 41 "  // DLE DLE STX
          "10 41 "                          // DLE then not STX: dropped
          "10 02 00 00 10 03 00 00");       // empty payload
  // The stray 41 42, FF and 10 41 leave no trace here, while the frame that began with DLE DLE STX
  // keeps its extra DLE.
  const std::string expected =
      "[10 02 00 00 04 10 10 05 10 03 65 29]"
      "[10 02 10 00 41 10 03 41 41]"
      "[10 02 00 00 08 08 10 03 18 10]"
      "[10 02 00 00 03 10 03 03 03]"
      "[10 10 02 00 00 41 10 03 41 41]"
      "[10 02 00 00 10 03 00 00]";
  // Goes from single bytes to the whole stream at once, so each possible border, such as one
  // between a DLE and the byte after it, falls at the end of some chunk.
  for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(dump(feed_in_chunks(stream, chunk)), expected);
  }
}

// The output list belongs to the caller and feed() only adds to it: the AA entry put there first
// must survive. The first feed stops inside a payload, so it adds nothing and the state stays at
// payload until the second feed brings DLE ETX and the check bytes.
TEST(Framer, KeepsEarlierEntriesAndCarriesPartialFrames) {
  Framer framer;
  std::vector<Bytes> frames = {Bytes{0xAA}};
  framer.feed(hex("10 02 00 00 41"), frames);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(framer.state(), Framer::State::payload);
  framer.feed(hex("10 03 41 41 10 02 00 00 10 03 00 00"), frames);
  EXPECT_EQ(dump(frames), "[AA][10 02 00 00 41 10 03 41 41][10 02 00 00 10 03 00 00]");
  EXPECT_EQ(framer.state(), Framer::State::idle);
}

TEST(Framer, DropsAnOversizeFrameAndRecovers) {
  Framer framer;
  std::vector<Bytes> frames;
  Bytes stream = hex("10 02 00 00");
  // This long frame has no DLE ETX, so only its length can get it dropped. The DLE STX of the good
  // frame is where reading starts afresh, and the drop counts once, not once per surplus byte.
  stream.insert(stream.end(), Framer::max_frame + 10, 0x41);
  const Bytes good = hex("10 02 00 00 41 10 03 41 41");
  stream.insert(stream.end(), good.begin(), good.end());
  framer.feed(stream, frames);
  EXPECT_EQ(framer.oversize_dropped(), 1u);
  EXPECT_EQ(dump(frames), "[" + hex_dump(good) + "]");

  // A frame of exactly the cap is still delivered.
  Framer exact;
  std::vector<Bytes> out;
  Bytes full = hex("10 02 00 00");
  // The 8 bytes besides the payload are DLE STX, sequence and flag in front, and DLE ETX and two
  // check bytes behind.
  full.insert(full.end(), Framer::max_frame - 8, 0x41);
  // The check covers the body only, so the four bytes before it are skipped. 0x41 is no DLE, so
  // the body needs no stuffing.
  const Lrc lrc = lrc_of(ByteView(full).subspan(4));
  full.insert(full.end(), {dle, etx, lrc.lrc2, lrc.lrc1});
  exact.feed(full, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), Framer::max_frame);
  EXPECT_TRUE(check_frame(out[0]));
}

// A frame of `size` bytes with a valid check: markers, header, payload of 'A'.
Bytes frame_of_size(std::size_t size) {
  Bytes frame = hex("10 02 00 00");
  // The size must be at least 8: the subtraction is unsigned and would wrap to a huge count below
  // that.
  frame.insert(frame.end(), size - 8, 0x41);
  const Lrc lrc = lrc_of(ByteView(frame).subspan(4));
  frame.insert(frame.end(), {dle, etx, lrc.lrc2, lrc.lrc1});
  return frame;
}

TEST(Framer, CapIsTheLargestFrameKeptWhateverTheChunking) {
  const Bytes next = hex("10 02 00 00 41 10 03 41 41");
  for (const std::size_t size :
       {Framer::max_frame - 1, Framer::max_frame, Framer::max_frame + 1, Framer::max_frame + 2}) {
    const bool kept = size <= Framer::max_frame;
    Bytes stream = frame_of_size(size);
    stream.insert(stream.end(), next.begin(), next.end());
    // A chunk of size - 1 holds back the last check byte, and a chunk of size ends right on the
    // frame's border. These are the places where a length test that is off by one would depend on
    // the chunking.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1024}, size - 1, size, stream.size()}) {
      SCOPED_TRACE("frame of " + std::to_string(size) + " bytes in chunks of " + std::to_string(chunk));
      Framer framer;
      std::vector<Bytes> frames;
      for (std::size_t i = 0; i < stream.size(); i += chunk) {
        framer.feed(ByteView(stream).subspan(i, std::min(chunk, stream.size() - i)), frames);
      }
      // A frame over the cap leaves no entry at all, not a shortened one, so only the frame after
      // it is in the list.
      ASSERT_EQ(frames.size(), kept ? 2u : 1u);
      if (kept) {
        EXPECT_EQ(frames[0].size(), size);
      }
      EXPECT_EQ(frames.back(), next) << "the frame after it is whole";
      EXPECT_EQ(framer.oversize_dropped(), kept ? 0u : 1u);
    }
  }
}

// A payload of `size` bytes whose check bytes are `lrc2` `lrc1`.
Bytes frame_with_check(std::uint8_t sequence, std::uint8_t flag, std::uint8_t lrc2, std::uint8_t lrc1) {
  // Tries payloads 41 a b until the built frame ends in the wanted pair. The search goes through
  // build_frame(), so a or b being a DLE is stuffed and checked as in real frames. If no pair fits
  // it throws, which fails the test instead of handing back a frame with other check bytes.
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const Bytes payload = {0x41, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
      const Bytes f = build_frame(sequence, flag, payload);
      if (f[f.size() - 2] == lrc2 && f.back() == lrc1) return f;
    }
  }
  throw std::logic_error("no such payload");
}

// A damaged frame costs only itself: a bare DLE STX in a payload starts the
// next frame, a frame that fails its check gives up a DLE STX in its header
// or check bytes to the next one, and a DLE as its last check byte may open
// it. A frame that checks keeps its DLE STX bytes.
TEST(Framer, ADamagedFrameGivesTheNextOneItsStart) {
  const Bytes next = hex("10 02 00 00 83 10 03 83 83");  // a TimeTick
  // On the wire this header reads 10 02 10 02, so its second half looks like a frame start. Only
  // the matching check tells the framer to leave it whole.
  const Bytes seq_dle_flag_stx = frame_with_check(0x10, 0x02, 0x20, 0x21);
  const Bytes checks_dle_stx = frame_with_check(0x00, 0x00, 0x10, 0x02);
  const Bytes check_ends_dle = frame_with_check(0x00, 0x00, 0x20, 0x10);
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> frames;
  };
  // Parts are put together with nothing between them, so the bytes of a cut frame run straight
  // into those of the next.
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const auto without = [](Bytes f, std::size_t at) {
    f.erase(f.begin() + static_cast<long>(at));
    return f;
  };
  const Bytes cut_in_payload = hex("10 02 00 00 81 41 42");
  // Bytes 7 and 8 of this frame are its check bytes. With one gone, the first byte of the next
  // frame, 10, is read as the missing one. The expected list therefore has that 10 twice, as the
  // end of the damaged frame and as the start of the next.
  const Bytes lost_last_check = without(hex("10 02 00 00 41 10 03 41 41"), 8);
  const Bytes lost_first_check = without(hex("10 02 00 00 41 10 03 41 41"), 7);
  const std::vector<Case> cases = {
      {"a bare DLE STX in the payload", join({cut_in_payload, next}), {cut_in_payload, next}},
      {"a stuffed DLE before STX is data",
       hex("10 02 00 00 10 10 02 10 03 24 12"),
       {hex("10 02 00 00 10 10 02 10 03 24 12")}},
      {"last check byte lost", join({lost_last_check, next}), {join({lost_last_check, hex("10")}), next}},
      {"first check byte lost", join({lost_first_check, next}), {join({lost_first_check, hex("10")}), next}},
      {"cut after DLE STX, next frame as its header", join({hex("10 02"), next}), {hex("10 02"), next}},
      {"cut after the sequence byte", join({hex("10 02 00"), next}), {hex("10 02 00"), next}},
      {"sequence DLE and flag STX that check", join({seq_dle_flag_stx, next}), {seq_dle_flag_stx, next}},
      {"check bytes DLE STX that check", join({checks_dle_stx, next}), {checks_dle_stx, next}},
      {"last check byte DLE that checks, then text and a frame",
       join({check_ends_dle, hex("41"), next}),
       {check_ends_dle, next}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, c.stream.size()}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(dump(feed_in_chunks(c.stream, chunk)), dump(c.frames));
    }
  }
  // The check bytes DLE STX and the header DLE STX frames really check.
  EXPECT_TRUE(check_frame(seq_dle_flag_stx));
  EXPECT_TRUE(check_frame(checks_dle_stx));
  EXPECT_TRUE(check_frame(check_ends_dle));
}

// After a frame ending on a DLE check byte, that DLE is no text.
TEST(Framer, ALastCheckByteDleIsNoText) {
  // The closing DLE could still open another frame, until the 'A' shows that no STX follows. It
  // was already handed out with the frame, so the text is just "A" and no frame is left open.
  const Bytes f = frame_with_check(0x00, 0x00, 0x20, 0x10);
  Framer framer;
  std::string text;
  int frames = 0;
  Bytes stream = f;
  stream.push_back('A');
  framer.split(
      stream, [&](ByteView t) { text.append(t.begin(), t.end()); }, [&](const Framer::Cut&) { ++frames; });
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(text, "A");
  EXPECT_FALSE(framer.open());
}

// The last check byte is the sum of the body and the first is the total of the running sums. The
// stuffed body 04 10 10 05 runs 04, 14, 24, 29, which total 65, giving 65 29. Unstuffed, 04 10 05
// runs 04, 14, 19, giving 31 19. The pair 31 29 takes one byte from each and is refused.
TEST(FrameCheck, AcceptsStuffedOrUnstuffedChecks) {
  struct Case {
    const char* name;
    const char* frame;
    // An empty string is not the same as nothing: it stands for a valid frame whose payload has no
    // bytes.
    std::optional<const char*> payload;  // nothing: invalid
  };
  const Case cases[] = {
      {"empty payload", "10 02 00 00 10 03 00 00", ""},
      {"empty payload, non-zero check", "10 02 00 00 10 03 00 01", std::nullopt},
      {"check over the stuffed body", "10 02 00 00 04 10 10 05 10 03 65 29", "04 10 05"},
      {"check over the unstuffed payload", "10 02 00 00 04 10 10 05 10 03 31 19", "04 10 05"},
      {"check matches neither", "10 02 00 00 04 10 10 05 10 03 31 29", std::nullopt},
      {"sequence and flag not covered", "10 02 7F 42 41 10 03 41 41", "41"},
      {"DLE DLE STX start", "10 10 02 00 00 41 10 03 41 41", std::nullopt},
      {"shorter than 8 bytes", "10 02 00 10 03 00 00", std::nullopt},
      {"no DLE ETX before the check", "10 02 00 00 41 10 04 41 41", std::nullopt},
      {"lone DLE in the body drops the byte after it", "10 02 00 00 10 41 42 10 03 F4 93", "10 42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto payload = check_frame(hex(c.frame));
    // Stops the test when the two disagree, so the expected payload is there whenever it is
    // dereferenced below.
    ASSERT_EQ(payload.has_value(), c.payload.has_value());
    if (payload) {
      EXPECT_EQ(hex_dump(*payload), hex_dump(hex(*c.payload)));
    }
  }
}

TEST(FrameCheck, BuiltFramesPassAndStuffTheirPayload) {
  const Bytes payload = hex("10 00 10 10 03");
  const Bytes frame = build_frame(0x10, 0x02, payload);
  // Sequence 10 and flag 02 stay single, while each DLE of the payload is doubled. Without that,
  // the payload's own 10 03 would read as the end of the frame. Twelve bytes print as 35
  // characters, which leaves the check out of the comparison.
  EXPECT_EQ(hex_dump(frame).substr(0, 35), "10 02 10 02 10 10 00 10 10 10 10 03");
  const auto back = check_frame(frame);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, payload);
  EXPECT_EQ(unstuff(stuff(payload)), payload);
}

TEST(ReadRequest, FrameForEachIndex) {
  for (std::uint8_t k = 0; k <= 5; ++k) {
    // The plus makes the byte an int, so the trace prints a number and not a control character.
    SCOPED_TRACE(+k);
    const auto frame = read_request_frame(k);
    // The payload 03 10 k travels as 03 10 10 k. Its running sums are 03, 13, 23 and 23 + k (hex),
    // which total 5C + 3 × 0 + k, so both check bytes grow by one with each index.
    const Bytes expected = {0x10,
                            0x02,
                            0x00,
                            0x02,
                            0x03,
                            0x10,
                            0x10,
                            k,
                            0x10,
                            0x03,
                            static_cast<std::uint8_t>(0x5C + k),
                            static_cast<std::uint8_t>(0x23 + k)};
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), expected);
  }
}

TEST(TimingEvent, DecodesEveryField) {
  // secs 45296, day 9000, ms 0x123 and micros 0x4FA share byte 9.
  const Bytes p = hex("81 00 F0 B0 00 00 28 23 23 41 FA 03 02 01 4D 00 00 02 C4");
  // Multi-byte fields have their low byte first: F0 B0 is 0xB0F0, or 45296. Byte 9 (41) gives its
  // low digit to the top of ms and its high digit to the top of micros. Byte 10 (FA) is read
  // twice, as the low part of micros and as status.
  const auto e = decode_timing_event(p);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->secs, 45'296u);
  EXPECT_EQ(e->day, 9000u);
  EXPECT_EQ(e->ms, 0x123u);
  EXPECT_EQ(e->micros, 0x4FAu);
  EXPECT_EQ(e->status, 0xFA);
  EXPECT_EQ(e->level(), 10);
  EXPECT_TRUE(e->usb_power());
  EXPECT_TRUE(e->charging());
  EXPECT_EQ(e->ch, 3);
  EXPECT_EQ(e->seq, 0x0102);
  EXPECT_EQ(e->bib, 77);
  EXPECT_EQ(e->in, 2);
  EXPECT_EQ(e->rssi, -60);
  // (9000 days + 45296 s) in ms + 0x123 ms + 1274 µs / 1000, from 1970.
  EXPECT_EQ(event_time_ms(*e), (9000ULL * 86'400 + 45'296) * 1000 + 0x123 + 1 + 978'307'200'000ULL);

  EXPECT_EQ(decode_timing_event(encode_timing_event(sample_event()))->seq, 0x0102);
  // A record needs 19 bytes, so 18 is the longest input that must be refused.
  Bytes short_one(p.begin(), p.begin() + 18);
  EXPECT_FALSE(decode_timing_event(short_one));
  Bytes other_id = p;
  other_id[0] = 0x84;
  EXPECT_FALSE(decode_timing_event(other_id));
  for (std::uint8_t id : {0x82, 0x88}) {
    other_id[0] = id;
    EXPECT_TRUE(decode_timing_event(other_id));
  }
}

// Day zero is 1 January 2001, 11323 days after 1970, or 978'307'200'000 ms. Micros divide as
// integers: 999 adds nothing and 4095 adds 4. An ms above 999 is added in full, not capped.
TEST(TimingEvent, EventTimeOfDayZeroAndMicrosRoundedDown) {
  TimingEvent e;
  e.micros = 999;
  EXPECT_EQ(event_time_ms(e), 978'307'200'000ULL);
  e.micros = 4095;
  e.ms = 4095;
  EXPECT_EQ(event_time_ms(e), 978'307'200'000ULL + 4095 + 4);
}

TEST(Description, OfEachPayloadKind) {
  Bytes event = encode_timing_event(sample_event());
  Bytes wide_ms = event;
  // Only the low digit of byte 9 belongs to ms, so FF and 0F make 0xFFF. The description prints
  // that as 56.4095, with no carry into the seconds.
  wide_ms[8] = 0xFF;
  wide_ms[9] = 0x0F;  // ms 4095
  Bytes with_tail = event;
  with_tail.push_back(0xEE);
  Bytes short_event(event.begin(), event.begin() + 18);
  struct Case {
    const char* name;
    Bytes payload;
    const char* text;
  };
  // Ids print in decimal (0x81 as 129, 0x29 as 41), while parameter data and seq print in hex. An
  // event too short to decode falls back to the generic text and is not an error.
  const Case cases[] = {
      {"empty", {}, "[FDS] id=0 payloadLen=0"},
      {"timing event", event,
       "[FDS] id=129 • day=9000 • 12:34:56.007 • src=3 (in=2, ch=3) • rssi=-60 • seq=0x0102 • bib=77"},
      {"ms above 999", wide_ms,
       "[FDS] id=129 • day=9000 • 12:34:56.4095 • src=3 (in=2, ch=3) • rssi=-60 • seq=0x0102 • bib=77"},
      {"bytes after 19 ignored", with_tail,
       "[FDS] id=129 • day=9000 • 12:34:56.007 • src=3 (in=2, ch=3) • rssi=-60 • seq=0x0102 • bib=77"},
      {"18-byte event is generic", short_event, "[FDS] id=129 payloadLen=18"},
      {"param resp without data", hex("04 10"), "[FDS] ParamResp id=16 data=[]"},
      {"param resp with data", hex("04 29 01 02 AB"), "[FDS] ParamResp id=41 data=[01, 02, AB]"},
      {"lone param resp id", hex("04"), "[FDS] ParamResp (no parameter id)"},
      {"time tick", hex("83 01 02"), "[FDS] TimeTick(131)"},
      {"other id", hex("55 01 02"), "[FDS] id=85 payloadLen=3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_frame(c.payload), c.text);
  }
}

// 90'061 seconds would be 25:01:01; the hours wrap to 01 and the day stays 9000. The src value
// comes from the second argument, so it can differ from ch, which is still 3.
TEST(Description, FmtTimeWrapsHoursAndPrintsPositiveRssi) {
  TimingEvent e = sample_event();
  e.secs = 86'400 + 3'600 + 61;  // a day and 01:01:01
  e.rssi = 79;
  e.seq = 0xABCD;
  EXPECT_EQ(fmt_time(e, 9),
            "[FDS] id=129 • day=9000 • 01:01:01.007 • src=9 (in=2, ch=3) • rssi=79 • seq=0xABCD • bib=77");
}

}  // namespace
}  // namespace parvolo
