/*
 * Gives a clip's name and path by reference.
 */
#include "engine/audio/AudioClip.h"

namespace engine {

namespace {
// Null clips return references to these, so they need static lifetime.
const std::string EMPTY_NAME;
const std::filesystem::path EMPTY_PATH;
}  // namespace

const std::string& AudioClip::Name() const { return data ? data->Name : EMPTY_NAME; }

const std::filesystem::path& AudioClip::Path() const { return data ? data->Path : EMPTY_PATH; }

}  // namespace engine
