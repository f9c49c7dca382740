#pragma once
// Writes small PCM WAV files for the audio tests: a 44-byte RIFF header written
// byte by byte, then 16-bit samples of a quiet 440 Hz tone.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace engine::test {

inline void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The bytes of a WAV file of the given length. dataSizeOverride, when set, is written
// as the data chunk's size instead of the true one (to fake a truncated file).
inline std::string WavBytes(double seconds, int sampleRate = 22050, int channels = 1,
                            std::int64_t dataSizeOverride = -1) {
    const auto frames = static_cast<std::uint32_t>(std::lround(seconds * sampleRate));
    const std::uint32_t dataBytes = frames * static_cast<std::uint32_t>(channels) * 2;
    std::string out = "RIFF";
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);                                          // format chunk size
    PutLe(out, 1, 2);                                           // PCM
    PutLe(out, static_cast<std::uint32_t>(channels), 2);
    PutLe(out, static_cast<std::uint32_t>(sampleRate), 4);
    PutLe(out, static_cast<std::uint32_t>(sampleRate * channels * 2), 4);  // byte rate
    PutLe(out, static_cast<std::uint32_t>(channels * 2), 2);   // block align
    PutLe(out, 16, 2);                                          // bits per sample
    out += "data";
    PutLe(out, dataSizeOverride >= 0 ? static_cast<std::uint32_t>(dataSizeOverride) : dataBytes, 4);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        const auto sample = static_cast<std::int16_t>(2000 * std::sin(2 * 3.14159265358979 * 440 * frame / sampleRate));
        for (int c = 0; c < channels; ++c) PutLe(out, static_cast<std::uint16_t>(sample), 2);
    }
    return out;
}

inline void WriteWav(const std::filesystem::path& file, double seconds, int sampleRate = 22050, int channels = 1) {
    std::ofstream(file, std::ios::binary) << WavBytes(seconds, sampleRate, channels);
}

}  // namespace engine::test
