#include "engine/audio/AudioHelpers.h"

#include <algorithm>
#include <system_error>

namespace engine {

float ClampVolume(float volume) { return volume > 0 ? std::min(volume, 1.0f) : 0.0f; }

std::string ClipCacheKey(const std::filesystem::path& file) {
    std::error_code ignored;  // without a working folder the path is used as given
    const auto absolute = std::filesystem::absolute(file, ignored);
    return (absolute.empty() ? file : absolute).lexically_normal().string();
}

}  // namespace engine
