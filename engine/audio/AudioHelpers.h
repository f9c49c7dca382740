#pragma once
// Small rules shared by the audio devices. Any thread.

#include <filesystem>
#include <string>

namespace engine {

// A source volume limited to 0..1; NaN becomes 0.
float ClampVolume(float volume);

// The key under which a device caches the clip of file: the absolute, lexically
// normal path, so "a/../b.wav" and "b.wav" load once.
std::string ClipCacheKey(const std::filesystem::path& file);

}  // namespace engine
