/*
 * Builds small audio files as byte strings and checks what AudioFileInfo::Read reports for them: a
 * format and length, an unknown format, or damage with an exact message. The Ogg and MIDI builders
 * nest, with an identification packet going into a page and event bytes into a track, while WAV
 * bytes come from the shared writer. Both tests walk a table of cases, overwrite the same clip
 * file for each row and probe it with a fresh result and error string.
 */
#include "engine/audio/AudioFileInfo.h"

#include "TempDir.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using Format = AudioFileInfo::Format;
using Probe = AudioFileInfo::Probe;

// Little-endian bytes, lowest first: 48000 in 4 bytes gives 80 BB 00 00. Past the eighth byte it
// writes zeros, because shifting a 64-bit value by 64 or more is undefined; VorbisId relies on
// this for its 12-byte run.
std::string Le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? static_cast<char>((value >> (8 * i)) & 0xff) : '\0');
    return out;
}

// One Ogg page holding one packet (no CRC: the probe does not check it).
std::string OggPage(std::uint64_t granule, std::uint32_t serial, const std::string& packet) {
    // The fixed header is 27 bytes, followed by a segment table of one entry that holds the packet
    // size. The packet must stay under 255 bytes: an entry of 255 would mean the packet goes on,
    // and a larger size would wrap in the char.
    return "OggS" + std::string(1, '\0') + std::string(1, '\0') + Le(granule, 8) + Le(serial, 4) + Le(0, 4) +
           Le(0, 4) + std::string(1, '\1') + std::string(1, static_cast<char>(packet.size())) + packet;
}

std::string VorbisId(std::uint32_t rate) {
    // The rate lands at byte 12 of the packet, after the 7-byte signature, a 4-byte version and
    // the channel count.
    return "\x01vorbis" + Le(0, 4) + std::string(1, '\2') + Le(rate, 4) + Le(0, 12) + std::string(2, '\0');
}

std::string OpusHead(std::uint16_t preSkip) {
    return "OpusHead" + std::string(1, '\1') + std::string(1, '\2') + Le(preSkip, 2) + Le(48000, 4) + Le(0, 3);
}

// A standard MIDI file with one track of the given event bytes (delta times included).
std::string Midi(std::uint16_t division, const std::string& events) {
    // MIDI numbers are big-endian, so Le cannot be used here.
    auto be = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        return out;
    };
    // The track header takes its length from the events, so a damaged track has to be made by
    // cutting the finished string. The two headers fill 22 bytes, and event bytes start there.
    return "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(division, 2) + "MTrk" + be(static_cast<std::uint32_t>(events.size()), 4) +
           events;
}

// The explicit length is needed because the first byte is zero; without it the string would end up
// empty. 07 A1 20 is 500000.
const std::string TEMPO_120 = std::string("\x00\xff\x51\x03\x07\xa1\x20", 7);  // 500000 us a beat
const std::string END = std::string("\x00\xff\x2f\x00", 4);

TEST(AudioFileInfoTest, ReadsTheLengthFromTheHeaders) {
    struct Case {
        const char* why;
        std::string bytes;
        Format format;
        double seconds;
    };
    // MIDI delta times carry 7 bits a byte: 87 40 is 7 * 128 + 64 = 960 ticks, two beats at 480 a
    // beat, so 1 s. In the tempo change, one beat lasts 0.5 s and the next 1 s, giving 1.5. With
    // SMPTE timing, 25 * 40 = 1000 ticks make a second, and 87 68 is 1000 ticks. The Opus row
    // gives (48312 - 312) / 48000 = 1 s.
    const Case cases[] = {
        {"WAV, mono 22050 Hz", test::WavBytes(0.5), Format::Wav, 0.5},
        {"WAV, stereo 44100 Hz", test::WavBytes(1.25, 44100, 2), Format::Wav, 1.25},
        {"WAV cut short: what is there", test::WavBytes(0.5, 22050, 1, 1 << 20), Format::Wav, 0.5},
        {"Vorbis: last page's granule over the rate",
         OggPage(0, 7, VorbisId(44100)) + OggPage(0, 7, "comments") + OggPage(44100, 7, "audio") +
             OggPage(88200, 7, "audio"),
         Format::OggVorbis, 2.0},
        {"Vorbis: pages of other streams and without a position are skipped",
         OggPage(0, 7, VorbisId(48000)) + OggPage(24000, 7, "audio") + OggPage(~0ull, 7, "partial") +
             OggPage(999999, 8, "other stream"),
         Format::OggVorbis, 0.5},
        {"Vorbis, a long stream (a music track): read by its first and last pages",
         [] {
             std::string bytes = OggPage(0, 7, VorbisId(44100));
             // Each page is 278 bytes, so the stream passes 800 KB. These positions stop at
             // 300000; the answer must come from the later page, 441000 / 44100 = 10 s, and not
             // from the foreign page that ends the file.
             for (int i = 1; i <= 3000; ++i) bytes += OggPage(static_cast<std::uint64_t>(i) * 100, 7, std::string(250, 'a'));
             return bytes + OggPage(441000, 7, "last") + OggPage(999999, 8, "other stream");
         }(),
         Format::OggVorbis, 10.0},
        {"Opus: 48 kHz positions less the pre-skip", OggPage(0, 3, OpusHead(312)) + OggPage(48312, 3, "audio"),
         Format::OggOpus, 1.0},
        {"MIDI: two beats at 120 bpm",
         Midi(480, TEMPO_120 + std::string("\x00\x90\x3c\x40\x87\x40\x80\x3c\x40", 9) + END), Format::Midi, 1.0},
        {"MIDI: default tempo, running status",
         Midi(96, std::string("\x00\x90\x3c\x40\x60\x3c\x00\x60\x3e\x40", 10) + END), Format::Midi, 1.0},
        {"MIDI: the tempo halves after one beat",
         Midi(480, TEMPO_120 + std::string("\x00\x90\x3c\x40\x83\x60\xff\x51\x03\x0f\x42\x40\x83\x60\x80\x3c\x40", 17) +
                       END),
         Format::Midi, 1.5},
        {"MIDI: SMPTE 25 fps, 40 ticks a frame",
         Midi(static_cast<std::uint16_t>((0x100 - 25) << 8 | 40),
              std::string("\x00\x90\x3c\x40\x87\x68\x80\x3c\x40", 9) + END),
         Format::Midi, 1.0},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        test::WriteFile(dir / "clip", c.bytes);
        AudioFileInfo info;
        std::string error;
        // Stops the test on failure, since the fields compared below mean nothing unless the probe
        // succeeded.
        ASSERT_EQ(AudioFileInfo::Read(dir / "clip", &info, &error), Probe::Known) << c.why << ": " << error;
        EXPECT_EQ(info.FileFormat, c.format) << c.why;
        EXPECT_NEAR(info.DurationSeconds, c.seconds, 1e-9) << c.why;
    }
}

TEST(AudioFileInfoTest, TellsUnknownFormatsFromDamagedOnes) {
    struct Case {
        const char* why;
        std::string bytes;
        Probe probe;
        const char* error;
    };
    std::string zeroRate = test::WavBytes(0.1);
    // Byte 24 of the header from WavBytes is the sample rate: 12 bytes of RIFF header, 8 of chunk
    // header, then 2 each for format and channels.
    zeroRate.replace(24, 4, std::string(4, '\0'));
    // Unknown comes with an empty error, Broken with a reason. The cuts are chosen by offset: 27
    // bytes of an Ogg page lose the segment table, 25 bytes of the MIDI file leave 3 of the
    // track's 11 event bytes, and 14 bytes leave just the file header.
    const Case cases[] = {
        {"FLAC", "fLaC and more", Probe::Unknown, ""},
        {"empty file", "", Probe::Unknown, ""},
        {"FLAC in Ogg", OggPage(0, 1, "\x7f" "FLAC....") + OggPage(100, 1, "x"), Probe::Unknown, ""},
        {"WAV without format", "RIFF" + Le(12, 4) + "WAVEdata" + Le(0, 4), Probe::Broken,
         "WAV data comes before its format chunk"},
        {"WAV with zero rate", zeroRate, Probe::Broken, "WAV format chunk has zero channels, rate or byte rate"},
        {"Vorbis with no audio position", OggPage(0, 7, VorbisId(44100)).substr(0, 27), Probe::Broken,
         "Ogg page is cut short"},
        {"MIDI track cut short", Midi(480, TEMPO_120 + END).substr(0, 25), Probe::Broken, "MIDI track is cut short"},
        {"MIDI header only", Midi(480, "").substr(0, 14), Probe::Broken, "MIDI file has no track"},
        {"MIDI data byte with no status", Midi(480, std::string("\x00\x3c\x40", 3)), Probe::Broken,
         "MIDI event has no status"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        test::WriteFile(dir / "clip", c.bytes);
        AudioFileInfo info;
        std::string error;
        EXPECT_EQ(AudioFileInfo::Read(dir / "clip", &info, &error), c.probe) << c.why;
        EXPECT_EQ(error, c.error) << c.why;
    }
    std::string error;
    AudioFileInfo info;
    // A file that cannot be found counts as Broken, not Unknown, so the caller gets a reason.
    EXPECT_EQ(AudioFileInfo::Read(dir / "missing", &info, &error), Probe::Broken);
    EXPECT_EQ(error, "no such file");
}

}  // namespace
}  // namespace engine
