#pragma once
// A handle to one loaded sound: cheap to copy, compared by identity. A null handle
// (default, or what a failed load returns) plays nothing wherever it is used.
//
// Clips are loaded by an AudioDevice (AudioDevice::LoadClip), which caches them by
// path and owns the decoded data: a handle kept after its device is destroyed still
// reads its name but plays nothing. Main thread only, like the device.

#include <filesystem>
#include <memory>
#include <string>

namespace engine {

class AudioClip {
public:
    // What a device stores for a clip; devices derive their own data from it.
    struct Data {
        virtual ~Data() = default;
        std::string Name;             // the file's base name without extension ("jump_06")
        std::filesystem::path Path;   // the file it was loaded from (empty for made-up clips)
        double DurationSeconds = -1;  // nominal length of one play; negative when unknown
        const void* Device = nullptr; // the device that loaded it, so others ignore it
    };

    AudioClip() = default;
    explicit AudioClip(std::shared_ptr<Data> data) : data(std::move(data)) {}

    [[nodiscard]] bool IsNull() const { return data == nullptr; }
    explicit operator bool() const { return data != nullptr; }

    // The clip's name, by which the game looks effects up (by substring); empty for a
    // null clip.
    [[nodiscard]] const std::string& Name() const;
    [[nodiscard]] const std::filesystem::path& Path() const;
    // Nominal length of one play in seconds; negative when unknown (and for null).
    [[nodiscard]] double DurationSeconds() const { return data ? data->DurationSeconds : -1; }

    // For devices: the stored data, or null.
    [[nodiscard]] Data* Get() const { return data.get(); }

    friend bool operator==(const AudioClip& a, const AudioClip& b) { return a.data == b.data; }

private:
    std::shared_ptr<Data> data;
};

}  // namespace engine
