// Valid FDS streams whose bytes, read as text, look like timing lines: a CR
// or LF followed by a digit 1 to 8 inside a frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/protocol/fdsbin.hpp"

namespace parvolo::test {

struct FdsSample {
  std::string name;
  Bytes stream;
  std::size_t timing_events = 0;

  // Cuts at every byte up to here reach into the tick run's 21:45:46 frames.
  std::size_t cut_window() const { return std::min<std::size_t>(stream.size(), 250); }
};

inline std::uint32_t secs_of(unsigned h, unsigned m, unsigned s) { return h * 3600 + m * 60 + s; }

inline TimingEvent sample_event(std::uint8_t ch, std::uint32_t secs, std::uint16_t ms = 120) {
  TimingEvent e;
  e.secs = secs;
  e.day = 9000;
  e.ms = ms;
  e.ch = ch;
  e.in = 1;
  e.seq = 0x0201;
  e.bib = 12;
  e.rssi = -50;
  e.status = 0x1A;
  return e;
}

inline Bytes event_frame(const TimingEvent& e) { return build_frame(0, 0, encode_timing_event(e)); }

// A TimeTick as the T-Box sends it: seconds of the day, day and milliseconds.
inline Bytes tick_frame(std::uint32_t secs, std::uint16_t ms, std::uint8_t sequence) {
  const Bytes payload = {id_time_tick,
                         static_cast<std::uint8_t>(secs),
                         static_cast<std::uint8_t>(secs >> 8),
                         static_cast<std::uint8_t>(secs >> 16),
                         static_cast<std::uint8_t>(secs >> 24),
                         0x28,
                         0x23,
                         static_cast<std::uint8_t>(ms),
                         static_cast<std::uint8_t>(ms >> 8)};
  return build_frame(sequence, 0x00, payload);
}

// A timing event whose check bytes are LF and "8".
inline Bytes event_frame_ending_lf_8() {
  for (unsigned bib = 0; bib <= 0xFFFF; ++bib) {
    for (unsigned rssi = 0; rssi <= 0xFF; ++rssi) {
      TimingEvent e = sample_event(4, secs_of(10, 0, 0));
      e.bib = static_cast<std::uint16_t>(bib);
      e.rssi = static_cast<std::int8_t>(rssi);
      Bytes f = event_frame(e);
      if (f[f.size() - 2] == 0x0A && f.back() == 0x38) return f;
    }
  }
  throw std::logic_error("no frame ends 0A 38");
}

inline std::vector<FdsSample> phantom_samples() {
  std::vector<FdsSample> out;
  {
    // 21:41:30 and :33: seconds bytes 0A 31 and 0D 31.
    FdsSample s{"events at 21:41:30, :33 and :40 on channel 3", {}, 3};
    for (unsigned sec : {30u, 33u, 40u}) {
      const Bytes f = event_frame(sample_event(3, secs_of(21, 41, sec)));
      s.stream.insert(s.stream.end(), f.begin(), f.end());
    }
    out.push_back(std::move(s));
  }
  out.push_back({"check bytes ending 0A 38", event_frame_ending_lf_8(), 1});
  {
    // 21:45:46 and :49: seconds bytes 0A 32 and 0D 32.
    FdsSample s{"100 ms time ticks for six seconds from 21:45:45", {}, 0};
    std::uint8_t sequence = 0;
    for (unsigned sec = 45; sec < 51; ++sec) {
      for (std::uint16_t ms = 0; ms < 1000; ms += 100) {
        const Bytes f = tick_frame(secs_of(21, 45, sec), ms, sequence++);
        s.stream.insert(s.stream.end(), f.begin(), f.end());
      }
    }
    out.push_back(std::move(s));
  }
  {
    FdsSample s{"a ParamResp holding CR 1 and a tick between two events", {}, 2};
    for (const Bytes& f : {event_frame(sample_event(1, secs_of(21, 41, 30))),
                           build_frame(1, 0, Bytes{id_param_resp, 0x10, 0x0D, 0x31, 0x20}),
                           tick_frame(secs_of(21, 45, 46), 0, 2), event_frame(sample_event(2, secs_of(3, 29, 14)))}) {
      s.stream.insert(s.stream.end(), f.begin(), f.end());
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace parvolo::test
