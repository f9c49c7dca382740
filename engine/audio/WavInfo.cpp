/*
 * Finds the format and sample size of a RIFF/WAVE file by going from chunk header to chunk header,
 * without reading any samples. Read checks the 12-byte preamble, fills *info from the format chunk
 * and returns as soon as it meets the data chunk. Failures go through Broken, which pairs the
 * result with a message if the caller wants one.
 */
#include "engine/audio/WavInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace engine {

namespace {

std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

WavInfo::Probe Broken(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return WavInfo::Probe::Broken;
}

}  // namespace

WavInfo::Probe WavInfo::Read(const std::filesystem::path& file, WavInfo* info, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return Broken(error, "no such file");
    // This call resets ec, so the test below covers a failed size query as well as a failed open.
    const std::uint64_t fileSize = std::filesystem::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (!in || ec) return Broken(error, "cannot be read");

    std::array<unsigned char, 12> riff{};
    if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size()) ||
        std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        return Probe::NotWav;
    }

    // Walk the chunks: "fmt " must come before "data"; others are skipped (each is
    // padded to an even size).
    bool haveFormat = false;
    std::uint64_t offset = 12;
    // Room for a whole header also means body never exceeds fileSize, so the subtraction for
    // DataBytes cannot wrap.
    while (offset + 8 <= fileSize) {
        std::array<unsigned char, 8> header{};
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) break;
        const std::uint32_t size = Le32(header.data() + 4);
        const std::uint64_t body = offset + 8;
        if (std::memcmp(header.data(), "fmt ", 4) == 0) {
            if (size < 16) return Broken(error, "WAV format chunk is too short");
            std::array<unsigned char, 16> format{};
            if (!in.read(reinterpret_cast<char*>(format.data()), format.size())) {
                return Broken(error, "WAV format chunk is cut short");
            }
            // *info is written before the checks below, so after Broken it may hold partial
            // values.
            info->Channels = Le16(format.data() + 2);
            info->SampleRate = static_cast<int>(Le32(format.data() + 4));
            info->ByteRate = Le32(format.data() + 8);
            info->BitsPerSample = Le16(format.data() + 14);
            if (info->Channels == 0 || info->SampleRate == 0 || info->ByteRate == 0) {
                return Broken(error, "WAV format chunk has zero channels, rate or byte rate");
            }
            haveFormat = true;
        } else if (std::memcmp(header.data(), "data", 4) == 0) {
            if (!haveFormat) return Broken(error, "WAV data comes before its format chunk");
            // A chunk declaring 1000 bytes with only 600 left in the file counts as 600.
            info->DataBytes = std::min<std::uint64_t>(size, fileSize - body);
            return Probe::Wav;
        }
        // The sum is 64-bit, so a huge 32-bit size cannot wrap it back into a loop. With body 44
        // and size 5, the next header is at 50.
        offset = body + size + (size & 1u);
    }
    return Broken(error, haveFormat ? "WAV file has no data chunk" : "WAV file has no format chunk");
}

}  // namespace engine
