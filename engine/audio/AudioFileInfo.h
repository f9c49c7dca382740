#pragma once
// What a sound file's headers say about it, read without decoding: its format and
// the nominal length of one play. The null device uses it to model "playing" for
// the game's WAV, Ogg (Vorbis, Opus) and MIDI clips; the mixer device uses it where
// SDL2_mixer cannot tell a length (MIDI). Any thread.

#include <filesystem>
#include <string>

namespace engine {

struct AudioFileInfo {
    enum class Format { Wav, OggVorbis, OggOpus, Midi, Other };

    Format FileFormat = Format::Other;
    // Length of one play in seconds; negative when the format does not say (Other).
    double DurationSeconds = -1;

    enum class Probe {
        Known,    // *info holds the format and length
        Unknown,  // readable, but not a format this reads (e.g. FLAC, MP3)
        Broken,   // missing, unreadable, or a damaged header; *error says why
    };
    // Recognises the format by its leading bytes, not by the file's extension, and
    // reads the headers it needs: the RIFF chunks of a WAV; the first and the last
    // page of an Ogg stream; every event of a standard MIDI file (for its tempo map).
    static Probe Read(const std::filesystem::path& file, AudioFileInfo* info, std::string* error);
};

}  // namespace engine
