#include "engine/audio/AudioFileInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

namespace engine {

namespace {

using Bytes = std::vector<unsigned char>;
using Probe = AudioFileInfo::Probe;

std::uint64_t Le(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

std::uint32_t Be(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

bool StartsWith(const Bytes& bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

Probe Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return Probe::Broken;
}

// RIFF/WAVE: the "fmt " chunk gives the byte rate, the "data" chunk the sample
// bytes; chunks are padded to an even size. A truncated file counts what is there.
Probe ReadWav(const Bytes& bytes, AudioFileInfo* info, std::string* error) {
    std::uint64_t byteRate = 0;
    std::size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const auto size = static_cast<std::size_t>(Le(bytes.data() + offset + 4, 4));
        const std::size_t body = offset + 8;
        if (StartsWith(bytes, offset, "fmt ")) {
            if (size < 16 || body + 16 > bytes.size()) return Fail(error, "WAV format chunk is too short");
            const auto channels = Le(bytes.data() + body + 2, 2);
            const auto rate = Le(bytes.data() + body + 4, 4);
            byteRate = Le(bytes.data() + body + 8, 4);
            if (channels == 0 || rate == 0 || byteRate == 0) {
                return Fail(error, "WAV format chunk has zero channels, rate or byte rate");
            }
        } else if (StartsWith(bytes, offset, "data")) {
            if (byteRate == 0) return Fail(error, "WAV data comes before its format chunk");
            const std::size_t present = std::min(size, bytes.size() - body);
            info->FileFormat = AudioFileInfo::Format::Wav;
            info->DurationSeconds = static_cast<double>(present) / static_cast<double>(byteRate);
            return Probe::Known;
        }
        offset = body + size + (size & 1u);
    }
    return Fail(error, byteRate ? "WAV file has no data chunk" : "WAV file has no format chunk");
}

// Ogg: the first page carries the codec's identification header (its sample rate);
// the granule position of the stream's last page is the number of samples.
Probe ReadOgg(const Bytes& bytes, AudioFileInfo* info, std::string* error) {
    constexpr std::size_t PAGE_HEADER = 27;
    if (bytes.size() < PAGE_HEADER + 1) return Fail(error, "Ogg page is cut short");
    const std::size_t segments = bytes[26];
    const std::size_t body = PAGE_HEADER + segments;
    const auto serial = Le(bytes.data() + 14, 4);

    double rate = 0;
    std::uint64_t preSkip = 0;
    if (StartsWith(bytes, body, "\x01vorbis") && bytes.size() >= body + 16) {
        info->FileFormat = AudioFileInfo::Format::OggVorbis;
        rate = static_cast<double>(Le(bytes.data() + body + 12, 4));
    } else if (StartsWith(bytes, body, "OpusHead") && bytes.size() >= body + 12) {
        info->FileFormat = AudioFileInfo::Format::OggOpus;
        rate = 48000;  // Opus granule positions always count 48 kHz samples
        preSkip = Le(bytes.data() + body + 10, 2);
    } else {
        return Probe::Unknown;  // another codec in Ogg (FLAC, Speex...)
    }
    if (rate <= 0) return Fail(error, "Ogg stream has a sample rate of 0");

    // The last page of the stream: search backwards for a page header of the same
    // stream with a granule position (-1 means "no packet ends on this page").
    for (std::size_t at = bytes.size() - PAGE_HEADER + 1; at-- > 0;) {
        if (!StartsWith(bytes, at, "OggS") || bytes[at + 4] != 0 || Le(bytes.data() + at + 14, 4) != serial) continue;
        const auto granule = Le(bytes.data() + at + 6, 8);
        if (granule == ~std::uint64_t{0}) continue;
        const std::uint64_t samples = granule > preSkip ? granule - preSkip : 0;
        info->DurationSeconds = static_cast<double>(samples) / rate;
        return Probe::Known;
    }
    return Fail(error, "Ogg stream has no page with a sample position");
}

// A standard MIDI file: the length is the time of the last event of any track,
// through the tempo map (tempo meta events, 120 beats a minute until the first).
Probe ReadMidi(const Bytes& bytes, AudioFileInfo* info, std::string* error) {
    if (bytes.size() < 14 || Be(bytes.data() + 4, 4) < 6) return Fail(error, "MIDI header is cut short");
    const std::uint32_t division = Be(bytes.data() + 12, 2);
    if (division == 0) return Fail(error, "MIDI header has a time division of 0");
    const std::size_t headerEnd = 8 + Be(bytes.data() + 4, 4);

    std::map<std::uint64_t, std::uint32_t> tempos;  // tick -> microseconds per beat
    std::uint64_t lastTick = 0;
    int tracks = 0;
    std::size_t offset = headerEnd;
    while (offset + 8 <= bytes.size()) {
        const std::size_t length = Be(bytes.data() + offset + 4, 4);
        const std::size_t begin = offset + 8;
        const std::size_t end = begin + length;
        if (end > bytes.size()) return Fail(error, "MIDI track is cut short");
        if (StartsWith(bytes, offset, "MTrk")) {
            ++tracks;
            std::uint64_t tick = 0;
            unsigned char running = 0;
            std::size_t at = begin;
            auto quantity = [&](std::uint64_t* value) {  // variable-length quantity
                *value = 0;
                for (int i = 0; i < 4 && at < end; ++i) {
                    const unsigned char byte = bytes[at++];
                    *value = *value << 7 | (byte & 0x7fu);
                    if (!(byte & 0x80)) return true;
                }
                return false;
            };
            while (at < end) {
                std::uint64_t delta = 0;
                if (!quantity(&delta) || at >= end) return Fail(error, "MIDI event is cut short");
                tick += delta;
                unsigned char status = bytes[at];
                if (status & 0x80) {
                    ++at;
                } else if (running) {
                    status = running;  // running status: the data byte belongs to the last status
                } else {
                    return Fail(error, "MIDI event has no status");
                }
                std::uint64_t skip = 0;
                if (status == 0xff) {
                    if (at >= end) return Fail(error, "MIDI event is cut short");
                    const unsigned char type = bytes[at++];
                    if (!quantity(&skip) || at + skip > end) return Fail(error, "MIDI event is cut short");
                    if (type == 0x51 && skip == 3) tempos[tick] = Be(bytes.data() + at, 3);
                    running = 0;
                } else if (status == 0xf0 || status == 0xf7) {
                    if (!quantity(&skip) || at + skip > end) return Fail(error, "MIDI event is cut short");
                    running = 0;
                } else {
                    skip = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
                    if (at + skip > end) return Fail(error, "MIDI event is cut short");
                    running = status;
                }
                at += skip;
            }
            lastTick = std::max(lastTick, tick);
        }
        offset = end;
    }

    if (tracks == 0) return Fail(error, "MIDI file has no track");

    double seconds = 0;
    if (division & 0x8000) {
        // SMPTE time: frames per second (stored negated) times ticks per frame.
        const int frames = -static_cast<signed char>(division >> 8);
        const int ticksPerFrame = static_cast<int>(division & 0xff);
        if (frames <= 0 || ticksPerFrame <= 0) return Fail(error, "MIDI header has a bad SMPTE division");
        seconds = static_cast<double>(lastTick) / (frames * ticksPerFrame);
    } else {
        std::uint64_t tick = 0;
        std::uint32_t tempo = 500000;
        for (const auto& [at, next] : tempos) {
            if (at >= lastTick) break;
            seconds += static_cast<double>(at - tick) * tempo / division / 1e6;
            tick = at;
            tempo = next;
        }
        seconds += static_cast<double>(lastTick - tick) * tempo / division / 1e6;
    }
    info->FileFormat = AudioFileInfo::Format::Midi;
    info->DurationSeconds = seconds;
    return Probe::Known;
}

}  // namespace

Probe AudioFileInfo::Read(const std::filesystem::path& file, AudioFileInfo* info, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return Fail(error, "no such file");
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(error, "cannot be read");
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return Fail(error, "cannot be read");
    // Bytes from offset on, in one read (byte by byte, a track of a few MB took
    // milliseconds of the frame that started it).
    auto readAt = [&](std::uintmax_t offset, std::uintmax_t count, Bytes& into) {
        into.resize(static_cast<std::size_t>(count));
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(count));
        return !in.bad() && in.gcount() == static_cast<std::streamsize>(count);
    };
    // An Ogg stream's length is on its last page, which starts within the last 64 KiB:
    // only its head and that tail are read. Other clips are small (effects, MIDI
    // scores) and read whole.
    constexpr std::uintmax_t OGG_PAGE_MAX = 65307;
    Bytes bytes;
    char magic[4] = {};
    in.read(magic, 4);
    const bool ogg = in.gcount() == 4 && std::memcmp(magic, "OggS", 4) == 0;
    in.clear();
    if (ogg && size > 4 * OGG_PAGE_MAX) {
        Bytes tail;
        if (!readAt(0, OGG_PAGE_MAX, bytes) || !readAt(size - OGG_PAGE_MAX, OGG_PAGE_MAX, tail))
            return Fail(error, "cannot be read");
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    } else if (!readAt(0, size, bytes)) {
        return Fail(error, "cannot be read");
    }

    *info = AudioFileInfo{};
    if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WAVE")) return ReadWav(bytes, info, error);
    if (StartsWith(bytes, 0, "OggS")) return ReadOgg(bytes, info, error);
    if (StartsWith(bytes, 0, "MThd")) return ReadMidi(bytes, info, error);
    return Probe::Unknown;
}

}  // namespace engine
