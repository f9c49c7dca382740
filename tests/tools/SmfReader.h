#pragma once
// A minimal Standard MIDI File reader for the tests, written apart from the generator
// so that it checks the bytes rather than sharing the generator's idea of them.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace smf {

struct Event {
  int64_t tick = 0;
  int track = 0;
  uint8_t status = 0;        // 0xff for meta events
  uint8_t meta = 0;          // meta type when status is 0xff
  std::vector<uint8_t> data; // data bytes (meta payload for meta events)
};

struct File {
  int format = 0;
  int tracks = 0;
  int division = 0;
  std::vector<Event> events;         // all tracks, in file order within each track
  std::vector<int64_t> trackEnds;    // tick of each track's End of Track

  // Seconds from the start to `tick`, following every tempo event (120 bpm before the first).
  double Seconds(int64_t tick) const {
    std::vector<std::pair<int64_t, double>> tempos;  // tick, microseconds per quarter
    for (const Event& e : events)
      if (e.status == 0xff && e.meta == 0x51 && e.data.size() == 3)
        tempos.push_back({e.tick, double((e.data[0] << 16) | (e.data[1] << 8) | e.data[2])});
    std::sort(tempos.begin(), tempos.end());
    double us = 0, current = 500000;
    int64_t at = 0;
    for (auto [t, value] : tempos) {
      if (t >= tick) break;
      us += double(t - at) * current / division;
      at = t;
      current = value;
    }
    us += double(tick - at) * current / division;
    return us / 1e6;
  }
};

inline File Parse(const std::vector<uint8_t>& b) {
  size_t pos = 0;
  auto need = [&](size_t n) {
    if (pos + n > b.size()) throw std::runtime_error("truncated at byte " + std::to_string(pos));
  };
  auto u32 = [&] { need(4); uint32_t v = (uint32_t(b[pos]) << 24) | (uint32_t(b[pos + 1]) << 16) | (uint32_t(b[pos + 2]) << 8) | b[pos + 3]; pos += 4; return v; };
  auto u16 = [&] { need(2); int v = (b[pos] << 8) | b[pos + 1]; pos += 2; return v; };
  auto tag = [&](const char* t) { need(4); if (std::string(b.begin() + long(pos), b.begin() + long(pos) + 4) != t) throw std::runtime_error(std::string("expected ") + t); pos += 4; };
  File f;
  tag("MThd");
  if (u32() != 6) throw std::runtime_error("header length");
  f.format = u16();
  f.tracks = u16();
  f.division = u16();
  for (int t = 0; t < f.tracks; ++t) {
    tag("MTrk");
    size_t len = u32();
    need(len);
    size_t end = pos + len;
    int64_t tick = 0;
    uint8_t running = 0;
    bool ended = false;
    while (pos < end) {
      uint64_t delta = 0;
      for (int i = 0;; ++i) {
        if (i > 4 || pos >= end) throw std::runtime_error("bad delta time");
        uint8_t c = b[pos++];
        delta = (delta << 7) | (c & 0x7f);
        if (!(c & 0x80)) break;
      }
      tick += int64_t(delta);
      Event e;
      e.tick = tick;
      e.track = t;
      uint8_t s = b[pos];
      if (s & 0x80) { ++pos; running = s; } else { s = running; }
      e.status = s;
      if (s == 0xff) {
        e.meta = b[pos++];
        uint64_t n = 0;
        for (;;) { uint8_t c = b[pos++]; n = (n << 7) | (c & 0x7f); if (!(c & 0x80)) break; }
        e.data.assign(b.begin() + long(pos), b.begin() + long(pos + n));
        pos += n;
        if (e.meta == 0x2f) { ended = true; f.trackEnds.push_back(tick); }
      } else {
        int n = ((s & 0xf0) == 0xc0 || (s & 0xf0) == 0xd0) ? 1 : 2;
        e.data.assign(b.begin() + long(pos), b.begin() + long(pos) + n);
        pos += size_t(n);
      }
      f.events.push_back(e);
    }
    if (pos != end) throw std::runtime_error("track length does not match its events");
    if (!ended) throw std::runtime_error("track without End of Track");
  }
  if (pos != b.size()) throw std::runtime_error("bytes after the last track");
  return f;
}

}  // namespace smf
