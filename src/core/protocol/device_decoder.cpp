// The device decoder.
#include "core/protocol/device_decoder.hpp"

#include <algorithm>

#include "core/protocol/hex_dump.hpp"

namespace parvolo {

bool ReadRequestGate::due(std::uint8_t ch, std::uint64_t now_ms) const {
  const std::uint64_t last = last_[ch - 1];
  const std::uint64_t since = now_ms > last ? now_ms - last : 0;
  return since >= spacing_ms;
}

void ReadRequestGate::mark(std::uint8_t ch, std::uint64_t now_ms) { last_[ch - 1] = now_ms; }

PulseDraft event_draft(const TimingEvent& e) {
  const std::string channel = std::to_string(e.ch);
  return PulseDraft{.time_ms = event_time_ms(e),
                    .slot = e.ch,
                    .keys = {channel},
                    .fallback = channel,
                    .channel = e.ch,
                    .input = e.in};
}

PulseDraft line_draft(const LineKeys& k, std::uint64_t now_ms) {
  const std::string channel = std::to_string(k.channel);
  return PulseDraft{.time_ms = now_ms,
                    .slot = k.slot,
                    .keys = {k.key, channel, "COM" + channel},
                    .fallback = std::to_string(k.slot),
                    .channel = k.channel,
                    .input = std::nullopt};
}

Pulse draft_pulse(const PulseDraft& d, std::uint32_t resends, std::string node) {
  return make_pulse(d.time_ms, std::move(node), resends, PulseSource::device, d.channel, d.input);
}

void DeviceDecoder::feed(ByteView chunk, std::uint64_t now_ms, std::vector<DeviceAction>& out) {
  // After a pause an open frame was cut, unless the chunk is its rest (a
  // reader kept waiting): it finishes it cleanly and is no frame of its own.
  if (framer_.open() && now_ms >= last_chunk_ms_ + frame_pause_ms &&
      (Framer{}.reads_cleanly(chunk) || !framer_.reads_cleanly(chunk))) {
    // Its bytes go to the text as they came; when they end no line, they are
    // a fragment of their own, so the first line after the cut is read whole.
    const Bytes held = framer_.abandon_open();
    ++paused_dropped_;
    text(held, last_chunk_ms_, out);
    if (std::none_of(held.begin(), held.end(), [](std::uint8_t b) { return b == '\r' || b == '\n'; })) {
      splitter_.cut([&](const LineSplitter::Line& line) { line_out(line, last_chunk_ms_, out); });
    }
  }
  last_chunk_ms_ = now_ms;
  framer_.split(
      chunk, [&](ByteView bytes) { text(bytes, now_ms, out); },
      [&](const Framer::Cut& cut) { frame(cut, now_ms, out); });
}

void DeviceDecoder::reset() {
  framer_ = Framer{};
  splitter_.clear();
}

void DeviceDecoder::text(ByteView bytes, std::uint64_t now_ms, std::vector<DeviceAction>& out) {
  splitter_.feed(bytes, [&](const LineSplitter::Line& line) { line_out(line, now_ms, out); });
}

void DeviceDecoder::line_out(const LineSplitter::Line& line, std::uint64_t now_ms, std::vector<DeviceAction>& out) {
  Serial shown = line_serial(line.bytes);
  // An oversize line is a fragment, a line with control bytes is binary
  // data: shown, never read as a timing line.
  std::optional<LineKeys> keys;
  if (!line.oversize && !has_control_bytes(line.bytes)) keys = parse_alge_th_line_keys(shown.ascii);
  ++lines_;
  out.emplace_back(encode(shown));
  if (!keys) return;
  ++pulses_;
  out.emplace_back(line_draft(*keys, now_ms));
}

void DeviceDecoder::frame(const Framer::Cut& cut, std::uint64_t now_ms, std::vector<DeviceAction>& out) {
  ++frames_;
  const Bytes& raw = cut.raw;
  const auto& payload = cut.payload;
  if (!payload) {
    out.emplace_back(encode(Serial{raw.size(), "[FRAME RX] LRC INVALID", hex_dump(raw)}));
    return;
  }
  // The device speaks FDS here: pending text is no line, and kept it would
  // swallow the first line after a switch back to text.
  splitter_.clear();
  const auto event = decode_timing_event(*payload);
  out.emplace_back(encode(Serial{raw.size(), "[FRAME RX] " + describe_frame(*payload, event), hex_dump(raw)}));
  if (!event) return;
  ++pulses_;
  cells_[event->ch] = cell_reading(*event, now_ms);
  out.emplace_back(event_draft(*event));
  out.emplace_back(*event);
  if (event->ch >= 1 && event->ch <= 6 && gate_.due(event->ch, now_ms)) {
    gate_.mark(event->ch, now_ms);
    out.emplace_back(ReadRequest{event->ch, read_request_frame(static_cast<std::uint8_t>(event->ch - 1))});
  }
}

}  // namespace parvolo
