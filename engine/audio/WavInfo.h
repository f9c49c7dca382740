#pragma once
// The facts in a RIFF/WAVE header, read without decoding: enough for the null
// device to know how long a clip plays. Any thread.

#include <cstdint>
#include <filesystem>
#include <string>

namespace engine {

struct WavInfo {
    int Channels = 0;
    int SampleRate = 0;          // frames per second
    int BitsPerSample = 0;
    std::uint32_t ByteRate = 0;  // bytes per second, as the header says
    std::uint64_t DataBytes = 0; // sample bytes present (a truncated file counts what is there)

    [[nodiscard]] double DurationSeconds() const {
        return ByteRate > 0 ? static_cast<double>(DataBytes) / ByteRate : 0.0;
    }

    enum class Probe {
        Wav,     // *info holds the header
        NotWav,  // the file is readable but does not start with RIFF....WAVE
        Broken,  // missing, unreadable, or a WAV whose header is damaged; *error says why
    };
    static Probe Read(const std::filesystem::path& file, WavInfo* info, std::string* error);
};

}  // namespace engine
