/*
 * Models playback without sound: a play is a Voice with a start time on the device's own clock,
 * and whether it still sounds is worked out from that when asked. Advance moves the clock and
 * drops ended one-shots; while paused it does nothing, so held sounds keep their remaining time.
 * Lengths come from the files' headers, cached per device as clips and per process as probe
 * results, and Play and PlayOneShot append each start to a record.
 */
#include "engine/audio/NullAudioDevice.h"

#include "engine/audio/AudioHelpers.h"
#include "engine/audio/AudioFileInfo.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace engine {

namespace {
// What a file's headers said, kept for the process: tools and tests start thousands of
// headless games, each with a device of its own, over the same clips. A file that was
// written again (another size or time) is read again.
struct ProbedFile {
    std::uintmax_t Size = 0;
    std::filesystem::file_time_type Written{};
    AudioFileInfo::Probe Result = AudioFileInfo::Probe::Broken;
    AudioFileInfo Info;
    std::string Error;
};

AudioFileInfo::Probe ReadInfo(const std::string& key, const std::filesystem::path& file, AudioFileInfo* info, std::string* error) {
    static std::mutex guard;
    static std::map<std::string, ProbedFile> probed;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // last_write_time reuses ec, so the check below covers both queries; a file that cannot be
    // queried bypasses the cache.
    const auto written = ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(file, ec);
    if (ec) return AudioFileInfo::Read(file, info, error);
    {
        // The lock is given up before the file is read, so a slow read does not hold up other
        // devices. Two threads may then read the same file, and the later result is stored.
        std::lock_guard lock(guard);
        if (const auto known = probed.find(key); known != probed.end() && known->second.Size == size && known->second.Written == written) {
            *info = known->second.Info;
            *error = known->second.Error;
            return known->second.Result;
        }
    }
    ProbedFile p{size, written};
    p.Result = AudioFileInfo::Read(file, &p.Info, &p.Error);
    *info = p.Info;
    *error = p.Error;
    // Taken before p is moved into the map.
    const AudioFileInfo::Probe result = p.Result;
    std::lock_guard lock(guard);
    // Assignment, not emplace: an entry with an old size or time has to be replaced.
    probed[key] = std::move(p);
    return result;
}
}  // namespace

NullAudioDevice::NullAudioDevice() {
    // Room for a long run's plays up front: starting a sound does not grow the record.
    record.reserve(4096);
}
NullAudioDevice::~NullAudioDevice() = default;

// For clips without a file: no path and no cache entry. With a negative duration the clip plays
// until stopped.
AudioClip NullAudioDevice::MakeClip(std::string name, double durationSeconds) {
    auto data = std::make_shared<AudioClip::Data>();
    data->Name = std::move(name);
    data->DurationSeconds = durationSeconds;
    data->Device = this;
    return AudioClip(std::move(data));
}

void NullAudioDevice::Advance(double seconds) {
    // Written as a negation so that NaN is refused along with zero and negative steps; a NaN would
    // spoil the clock for good.
    if (!(seconds > 0) || paused) return;
    now += seconds;
    // Forget one-shots that have ended, so a long headless run does not pile them up.
    for (auto& [id, source] : sources) {
        std::erase_if(source.OneShots, [this](const Voice& voice) { return !Sounding(voice); });
    }
}

AudioClip NullAudioDevice::LoadClip(const std::filesystem::path& file, ClipUse) {
    const std::string key = ClipCacheKey(file);
    if (const auto cached = cache.find(key); cached != cache.end()) return cached->second;

    AudioFileInfo info;
    std::string error;
    // Broken is the one result that fails, and the device caches no clip for it, so another call
    // logs again.
    if (ReadInfo(key, file, &info, &error) == AudioFileInfo::Probe::Broken) {
        LogError("audio: cannot load " + file.string() + ": " + error);
        return {};
    }
    // An unknown format loads with an unknown length: it plays until stopped.
    const double duration = info.DurationSeconds;
    auto data = std::make_shared<AudioClip::Data>();
    data->Name = file.stem().string();
    data->Path = file;
    data->DurationSeconds = duration;
    data->Device = this;
    AudioClip clip(std::move(data));
    cache.emplace(key, clip);
    return clip;
}

SourceId NullAudioDevice::CreateSource(bool streamed) {
    const SourceId id = nextId++;
    sources[id].Streamed = streamed;
    return id;
}

void NullAudioDevice::DestroySource(SourceId id) { sources.erase(id); }

void NullAudioDevice::SetClip(SourceId id, const AudioClip& clip) {
    Source* source = Find(id);
    if (!source || source->Clip == clip) return;
    source->Clip = clip;
    // Ends the clip's play only; one-shots already started go on.
    source->Started = false;
}

AudioClip NullAudioDevice::GetClip(SourceId id) const {
    const Source* source = Find(id);
    return source ? source->Clip : AudioClip();
}

void NullAudioDevice::SetLoop(SourceId id, bool loop) {
    if (Source* source = Find(id)) source->Loop = loop;
}

bool NullAudioDevice::IsLooping(SourceId id) const {
    const Source* source = Find(id);
    return source && source->Loop;
}

void NullAudioDevice::SetVolume(SourceId id, float volume) {
    if (Source* source = Find(id)) source->Volume = ClampVolume(volume);
}

float NullAudioDevice::GetVolume(SourceId id) const {
    const Source* source = Find(id);
    return source ? source->Volume : 1.0f;
}

void NullAudioDevice::Play(SourceId id) {
    Source* source = Find(id);
    if (!source) return;
    // Cleared first, so a null clip or one from another device leaves the source stopped instead
    // of playing on.
    source->Started = false;
    if (!Owns(source->Clip)) return;
    if (source->Streamed) {
        // Mirrors the single music stream: starting one streamed source stops the clips of the
        // others, while their one-shots go on.
        for (auto& [otherId, other] : sources) {
            if (otherId != id && other.Streamed) other.Started = false;
        }
    }
    // The loop flag is copied into the voice, so SetLoop counts from the next Play.
    source->Main = Voice{source->Clip, now, source->Loop};
    source->Started = true;
    record.push_back({source->Clip.Name(), id, false, source->Volume, source->Loop, now});
}

void NullAudioDevice::Stop(SourceId id) {
    if (Source* source = Find(id)) {
        source->Started = false;
        source->OneShots.clear();
    }
}

bool NullAudioDevice::IsPlaying(SourceId id) const {
    const Source* source = Find(id);
    return source && source->Started && Sounding(source->Main);
}

void NullAudioDevice::PlayOneShot(SourceId id, const AudioClip& clip) {
    Source* source = Find(id);
    if (!source || !Owns(clip)) return;
    source->OneShots.push_back(Voice{clip, now, false});
    record.push_back({clip.Name(), id, true, source->Volume, false, now});
}

int NullAudioDevice::ActiveVoices() const {
    int count = 0;
    for (const auto& [id, source] : sources) {
        if (source.Started && Sounding(source.Main)) ++count;
        // A one-shot of length 0 stays listed until the next Advance but is not counted.
        count += static_cast<int>(std::count_if(source.OneShots.begin(), source.OneShots.end(),
                                                [this](const Voice& voice) { return Sounding(voice); }));
    }
    return count;
}

// A clip of 1.5 s started at 2.0 sounds while now is below 3.5 and has ended at exactly 3.5.
// Looping voices and clips of unknown length do not end by the clock.
bool NullAudioDevice::Sounding(const Voice& voice) const {
    const double duration = voice.Clip.DurationSeconds();
    return voice.Loop || duration < 0 || now < voice.Start + duration;
}

// Clips are tied to the device that made them; Play and PlayOneShot start nothing for others.
bool NullAudioDevice::Owns(const AudioClip& clip) const { return clip && clip.Get()->Device == this; }

NullAudioDevice::Source* NullAudioDevice::Find(SourceId id) {
    const auto found = sources.find(id);
    return found == sources.end() ? nullptr : &found->second;
}

const NullAudioDevice::Source* NullAudioDevice::Find(SourceId id) const {
    const auto found = sources.find(id);
    return found == sources.end() ? nullptr : &found->second;
}

}  // namespace engine
