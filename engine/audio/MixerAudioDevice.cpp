/*
 * Plays clips through SDL2_mixer, or hands its calls to a NullAudioDevice when Open fails.
 * LoadClip decodes a file once per form and caches it; CreateSource gives an id under which
 * volume, loop and clip are kept; Play sends a streamed source to the single music stream and
 * other sources to a free mixing channel. Since channels are reused, a table of owner and serial
 * tells whether a source's play still holds its channel, and musicOwner does the same for the
 * stream. Methods test for the silent device first, because no mixer state is set up in that case.
 */
#include "engine/audio/MixerAudioDevice.h"

#include "engine/audio/AudioFileInfo.h"
#include "engine/audio/AudioHelpers.h"
#include "engine/audio/NullAudioDevice.h"
#include "engine/core/Log.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace engine {

namespace {

constexpr int FREQUENCY = 44100;
constexpr int OUTPUT_CHANNELS = 2;
constexpr int CHUNK_SIZE = 2048;  // samples per mixing buffer: ~46 ms of latency
constexpr int MIXING_CHANNELS = 32;

// SDL2_mixer is one global state, so only one device may drive it at a time.
bool mixerInUse = false;

// One file can be held in both forms, a chunk for channels and a Mix_Music for the stream; each is
// loaded on first need, and Close frees them.
struct MixerClipData final : AudioClip::Data {
    Mix_Chunk* Chunk = nullptr;
    Mix_Music* Music = nullptr;
    bool ChunkFailed = false;  // tried and failed: do not retry (and re-log) every play
    bool MusicFailed = false;
};

// Rounds to the mixer's 0..128 scale: 0.3 * 128 = 38.4 gives 38, and 1 gives 128.
int ToMixerVolume(float volume) { return static_cast<int>(std::lround(ClampVolume(volume) * MIX_MAX_VOLUME)); }

}  // namespace

struct MixerAudioDevice::Impl {
    // Silent mode: the sound card could not be opened; everything goes here.
    std::unique_ptr<NullAudioDevice> silent;

    struct Source {
        bool Streamed = false;
        AudioClip Clip;
        bool Loop = false;
        float Volume = 1;
        int Channel = -1;           // channel of the clip started by Play (effect sources)
        std::uint64_t Serial = 0;   // ... and the serial of that play on the channel
    };
    // Who plays on each mixing channel. A channel that finished keeps its last owner
    // until a new play takes it, so "is my play still on it" is owner + serial +
    // Mix_Playing. Only this thread starts plays, so the table cannot go stale.
    struct ChannelOwner {
        SourceId Source = NO_SOURCE;
        std::uint64_t Serial = 0;
    };

    std::map<SourceId, Source> sources;
    std::vector<ChannelOwner> channels;
    // By ClipCacheKey. The shared pointers keep the data alive until Close has freed the mixer
    // objects, even if no handle is left.
    std::unordered_map<std::string, std::shared_ptr<MixerClipData>> cache;
    SourceId nextId = 1;
    std::uint64_t nextSerial = 1;
    SourceId musicOwner = NO_SOURCE;  // the streamed source whose play the music stream holds
    bool paused = false;              // every channel and the music are held
    int frequency = FREQUENCY;
    int outputChannels = OUTPUT_CHANNELS;
    Uint16 format = MIX_DEFAULT_FORMAT;

    void GoSilent(const std::string& why) {
        LogError("audio: " + why + "; the game goes on without sound");
        silent = std::make_unique<NullAudioDevice>();
    }

    // Each failure undoes the steps already taken before going silent, and mixerInUse is set last,
    // so a failed open does not block a later device.
    void Open() {
        if (mixerInUse) {
            GoSilent("another mixer device is already open");
            return;
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            GoSilent(std::string("no audio device (") + SDL_GetError() + ")");
            return;
        }
        // Decoders load on demand; a missing one shows up as a load error of the file
        // that needs it, so the result is not checked here.
        Mix_Init(MIX_INIT_OGG | MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OPUS);
        if (Mix_OpenAudio(FREQUENCY, MIX_DEFAULT_FORMAT, OUTPUT_CHANNELS, CHUNK_SIZE) != 0) {
            // Copied before the shutdown calls below, which could replace the error text.
            const std::string error = Mix_GetError();
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            GoSilent("cannot open the audio device (" + error + ")");
            return;
        }
        Mix_QuerySpec(&frequency, &format, &outputChannels);
        channels.resize(static_cast<std::size_t>(Mix_AllocateChannels(MIXING_CHANNELS)));
        mixerInUse = true;
    }

    void Close() {
        // A silent device holds nothing of the mixer; going on would shut down the audio of
        // another device that is open.
        if (silent) return;
        // Playback has to stop before the chunks and music are freed, and they have to be freed
        // before the mixer closes.
        Mix_HaltMusic();
        Mix_HaltChannel(-1);
        for (auto& [key, data] : cache) {
            if (data->Chunk) Mix_FreeChunk(data->Chunk);
            if (data->Music) Mix_FreeMusic(data->Music);
            data->Chunk = nullptr;
            data->Music = nullptr;
            data->ChunkFailed = data->MusicFailed = true;  // outliving handles stay silent
            // Own compares this with the device's address, so a handle left over cannot match a
            // later device built at the same address.
            data->Device = nullptr;
        }
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mixerInUse = false;
    }

    // The cast holds because LoadClip is what stores this address in Device, and it does so on
    // MixerClipData objects. Null clips and clips of other devices give nullptr, which callers
    // treat as nothing to play.
    MixerClipData* Own(const AudioClip& clip) const {
        if (!clip || clip.Get()->Device != this) return nullptr;
        return static_cast<MixerClipData*>(clip.Get());
    }

    // Prepares the decoded form; logs once per clip when it cannot.
    Mix_Chunk* ChunkOf(MixerClipData& data) {
        if (!data.Chunk && !data.ChunkFailed) {
            data.Chunk = Mix_LoadWAV(data.Path.c_str());
            if (!data.Chunk) {
                data.ChunkFailed = true;
                LogError("audio: cannot load " + data.Path.string() + ": " + Mix_GetError());
            } else if (data.DurationSeconds < 0) {
                // Mix_LoadWAV converts to the output format, so bytes give time: 16-bit stereo is
                // 2 * 2 = 4 bytes a frame, and 88200 bytes at 44100 Hz are 88200 / 176400 = 0.5 s.
                const int bytesPerFrame = SDL_AUDIO_BITSIZE(format) / 8 * outputChannels;
                data.DurationSeconds = static_cast<double>(data.Chunk->alen) / (bytesPerFrame * frequency);
            }
        }
        return data.Chunk;
    }

    Mix_Music* MusicOf(MixerClipData& data) {
        if (!data.Music && !data.MusicFailed) {
            data.Music = Mix_LoadMUS(data.Path.c_str());
            if (!data.Music) {
                data.MusicFailed = true;
                LogError("audio: cannot load " + data.Path.string() + ": " + Mix_GetError());
            } else if (data.DurationSeconds < 0) {
                data.DurationSeconds = Mix_MusicDuration(data.Music);
                // Where SDL2_mixer cannot tell a length, the file's headers may.
                AudioFileInfo info;
                // Mix_MusicDuration gives a negative value on failure; if the headers do not help
                // either, the length stays negative, which means unknown.
                if (data.DurationSeconds < 0 &&
                    AudioFileInfo::Read(data.Path, &info, nullptr) == AudioFileInfo::Probe::Known) {
                    data.DurationSeconds = info.DurationSeconds;
                }
            }
        }
        return data.Music;
    }

    Source* Find(SourceId id) {
        const auto found = sources.find(id);
        return found == sources.end() ? nullptr : &found->second;
    }
    const Source* Find(SourceId id) const {
        const auto found = sources.find(id);
        return found == sources.end() ? nullptr : &found->second;
    }

    // The serial catches reuse by the same source too. If its clip ran on channel 3 with serial 12
    // and a one-shot of it later took channel 3 with serial 15, the ids match but the serials do
    // not. The test for a negative channel comes first because -1 must not be used as an index.
    [[nodiscard]] bool OwnsChannel(const Source& source, SourceId id) const {
        return source.Channel >= 0 && channels[static_cast<std::size_t>(source.Channel)].Source == id &&
               channels[static_cast<std::size_t>(source.Channel)].Serial == source.Serial;
    }

    [[nodiscard]] bool Playing(const Source& source, SourceId id) const {
        // musicOwner is kept when a track ends by itself, so the stream has to be asked as well.
        // Held sounds count as playing in both mixer calls.
        if (source.Streamed) return musicOwner == id && Mix_PlayingMusic() != 0;
        return OwnsChannel(source, id) && Mix_Playing(source.Channel) != 0;
    }

    // Starts chunk on a free channel with its volume set first, so the first samples
    // are already at the right level. Returns the channel, or -1 when all are busy.
    int Start(SourceId id, Mix_Chunk* chunk, float volume, bool loop, std::uint64_t* serial) {
        for (int channel = 0; channel < static_cast<int>(channels.size()); ++channel) {
            // A held channel counts as playing here, so sounds waiting out a pause are not
            // overwritten.
            if (Mix_Playing(channel) != 0) continue;
            Mix_Volume(channel, ToMixerVolume(volume));
            // Mix_PlayChannel plays loops + 1 times: 0 is once, -1 is forever.
            if (Mix_PlayChannel(channel, chunk, loop ? -1 : 0) < 0) {
                LogError(std::string("audio: cannot play a sound (") + Mix_GetError() + ")");
                return -1;
            }
            if (paused) Mix_Pause(channel);  // it starts with the others on resume
            *serial = nextSerial++;
            channels[static_cast<std::size_t>(channel)] = {id, *serial};
            return channel;
        }
        LogDebug("audio: all mixing channels are busy; a sound is dropped");
        return -1;
    }

    // Halts only what this source still holds: a stream or channel taken over by another play goes
    // on. OwnsChannel also rules out -1, which Mix_HaltChannel would take as all channels.
    void StopClip(Source& source, SourceId id) {
        if (source.Streamed) {
            if (musicOwner == id) {
                Mix_HaltMusic();
                musicOwner = NO_SOURCE;
            }
        } else if (OwnsChannel(source, id)) {
            Mix_HaltChannel(source.Channel);
        }
        source.Channel = -1;
    }

    // Has to run before StopClip, which resets source.Channel; without that number the source's
    // own clip would look like a one-shot.
    void StopOneShots(const Source& source, SourceId id) {
        for (int channel = 0; channel < static_cast<int>(channels.size()); ++channel) {
            auto& owner = channels[static_cast<std::size_t>(channel)];
            const bool isClip = channel == source.Channel && owner.Serial == source.Serial;
            if (owner.Source == id && !isClip) {
                Mix_HaltChannel(channel);
                owner = {};
            }
        }
    }
};

MixerAudioDevice::MixerAudioDevice() : impl(std::make_unique<Impl>()) { impl->Open(); }

MixerAudioDevice::~MixerAudioDevice() { impl->Close(); }

bool MixerAudioDevice::IsSilent() const { return impl->silent != nullptr; }

AudioClip MixerAudioDevice::LoadClip(const std::filesystem::path& file, ClipUse use) {
    if (impl->silent) return impl->silent->LoadClip(file, use);

    const std::string key = ClipCacheKey(file);
    std::shared_ptr<MixerClipData> data;
    if (const auto cached = impl->cache.find(key); cached != impl->cache.end()) {
        data = cached->second;
    } else {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            LogError("audio: cannot load " + file.string() + ": no such file");
            return {};
        }
        data = std::make_shared<MixerClipData>();
        data->Name = file.stem().string();
        data->Path = file;
        data->Device = impl.get();
    }
    // A cached clip asked for in the other use gets its second form here, so one handle can serve
    // a channel and the stream.
    const bool ready = use == ClipUse::Music ? impl->MusicOf(*data) != nullptr : impl->ChunkOf(*data) != nullptr;
    if (!ready) return {};
    // Reached only with a usable form, so a file that failed on its first load is not cached and a
    // direct call tries it again; AudioSystem remembers the null clip itself. For a cached key
    // emplace changes nothing.
    impl->cache.emplace(key, data);
    return AudioClip(data);
}

SourceId MixerAudioDevice::CreateSource(bool streamed) {
    if (impl->silent) return impl->silent->CreateSource(streamed);
    const SourceId id = impl->nextId++;
    impl->sources[id].Streamed = streamed;
    return id;
}

void MixerAudioDevice::DestroySource(SourceId id) {
    if (impl->silent) return impl->silent->DestroySource(id);
    if (Impl::Source* source = impl->Find(id)) {
        impl->StopOneShots(*source, id);
        impl->StopClip(*source, id);
        impl->sources.erase(id);
    }
}

void MixerAudioDevice::SetClip(SourceId id, const AudioClip& clip) {
    if (impl->silent) return impl->silent->SetClip(id, clip);
    Impl::Source* source = impl->Find(id);
    // Setting an equal clip again leaves the current play running; another one stops it, while
    // one-shots go on.
    if (!source || source->Clip == clip) return;
    impl->StopClip(*source, id);
    source->Clip = clip;
}

AudioClip MixerAudioDevice::GetClip(SourceId id) const {
    if (impl->silent) return impl->silent->GetClip(id);
    const Impl::Source* source = impl->Find(id);
    return source ? source->Clip : AudioClip();
}

void MixerAudioDevice::SetLoop(SourceId id, bool loop) {
    if (impl->silent) return impl->silent->SetLoop(id, loop);
    // The mixer takes the loop count when a play starts, so a change counts from the next Play.
    if (Impl::Source* source = impl->Find(id)) source->Loop = loop;
}

bool MixerAudioDevice::IsLooping(SourceId id) const {
    if (impl->silent) return impl->silent->IsLooping(id);
    const Impl::Source* source = impl->Find(id);
    return source && source->Loop;
}

void MixerAudioDevice::SetVolume(SourceId id, float volume) {
    if (impl->silent) return impl->silent->SetVolume(id, volume);
    Impl::Source* source = impl->Find(id);
    if (!source) return;
    source->Volume = ClampVolume(volume);
    if (source->Streamed) {
        // Music volume is one setting for the whole stream, so a source that does not hold it just
        // keeps its value for its next Play.
        if (impl->musicOwner == id) Mix_VolumeMusic(ToMixerVolume(source->Volume));
    } else if (impl->OwnsChannel(*source, id)) {
        Mix_Volume(source->Channel, ToMixerVolume(source->Volume));
    }
}

float MixerAudioDevice::GetVolume(SourceId id) const {
    if (impl->silent) return impl->silent->GetVolume(id);
    const Impl::Source* source = impl->Find(id);
    return source ? source->Volume : 1.0f;
}

void MixerAudioDevice::Play(SourceId id) {
    if (impl->silent) return impl->silent->Play(id);
    Impl::Source* source = impl->Find(id);
    if (!source) return;
    impl->StopClip(*source, id);
    MixerClipData* data = impl->Own(source->Clip);
    if (!data) return;

    if (source->Streamed) {
        Mix_Music* music = impl->MusicOf(*data);
        if (!music) return;
        // Mix_PlayMusic plays `loops` times: 1 is once, -1 is forever (unlike channels).
        Mix_VolumeMusic(ToMixerVolume(source->Volume));
        if (Mix_PlayMusic(music, source->Loop ? -1 : 1) != 0) {
            LogError("audio: cannot play " + data->Path.string() + ": " + Mix_GetError());
            return;
        }
        Mix_VolumeMusic(ToMixerVolume(source->Volume));
        // Music begun while paused is held at once and goes on with Mix_ResumeMusic in SetPaused.
        if (impl->paused) Mix_PauseMusic();
        impl->musicOwner = id;  // another streamed source's play has just been replaced
        return;
    }
    Mix_Chunk* chunk = impl->ChunkOf(*data);
    if (!chunk) return;
    source->Channel = impl->Start(id, chunk, source->Volume, source->Loop, &source->Serial);
}

void MixerAudioDevice::Stop(SourceId id) {
    if (impl->silent) return impl->silent->Stop(id);
    if (Impl::Source* source = impl->Find(id)) {
        impl->StopOneShots(*source, id);
        impl->StopClip(*source, id);
    }
}

bool MixerAudioDevice::IsPlaying(SourceId id) const {
    if (impl->silent) return impl->silent->IsPlaying(id);
    const Impl::Source* source = impl->Find(id);
    return source && impl->Playing(*source, id);
}

void MixerAudioDevice::PlayOneShot(SourceId id, const AudioClip& clip) {
    if (impl->silent) return impl->silent->PlayOneShot(id, clip);
    Impl::Source* source = impl->Find(id);
    MixerClipData* data = impl->Own(clip);
    if (!source || !data) return;
    Mix_Chunk* chunk = impl->ChunkOf(*data);
    if (!chunk) return;
    // The serial is not kept: the owner table is enough for StopOneShots, and the source's own
    // Channel and Serial must go on naming its clip.
    std::uint64_t serial = 0;
    impl->Start(id, chunk, source->Volume, false, &serial);
}

int MixerAudioDevice::ActiveVoices() const {
    if (impl->silent) return impl->silent->ActiveVoices();
    return Mix_Playing(-1) + (Mix_PlayingMusic() != 0 ? 1 : 0);
}

void MixerAudioDevice::Update(double realDeltaSeconds) {
    // The mixer runs on SDL's audio thread, so frame time matters only to the silent model's
    // clock.
    if (impl->silent) impl->silent->Update(realDeltaSeconds);
}

void MixerAudioDevice::SetPaused(bool paused) {
    if (impl->silent) return impl->silent->SetPaused(paused);
    if (paused == impl->paused) return;
    impl->paused = paused;
    if (paused) {
        // Reaches what is playing now; sounds begun later are held by Start and Play through
        // impl->paused, which is set above.
        Mix_Pause(-1);
        Mix_PauseMusic();
    } else {
        Mix_Resume(-1);
        Mix_ResumeMusic();
    }
}

bool MixerAudioDevice::IsPaused() const { return impl->silent ? impl->silent->IsPaused() : impl->paused; }

int MixerAudioDevice::ChannelOf(SourceId id) const {
    if (impl->silent) return -1;
    const Impl::Source* source = impl->Find(id);
    return source && !source->Streamed && impl->Playing(*source, id) ? source->Channel : -1;
}

}  // namespace engine
