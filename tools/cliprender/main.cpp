// cliprender: plays one sound file through SDL2_mixer, exactly as the game would, and
// writes what the mixer produced to a WAV file, faster than real time. The music build
// renders the scores' MIDI files through it (FluidSynth and the General MIDI soundfont),
// and any clip can be measured with it: `sox OUT.wav -n stat`.
//   cliprender IN.(mid|ogg|wav) OUT.wav [--effect] [--plays N] [--tail SECONDS]
// Music is played N times (default once) through Mix_LoadMUS, which shows the loop
// seam; --effect plays the file as a chunk.
#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex captureLock;
std::vector<int16_t> captured;

void Capture(void*, Uint8* stream, int len) {
    std::lock_guard<std::mutex> lock(captureLock);
    const auto* s = reinterpret_cast<const int16_t*>(stream);
    captured.insert(captured.end(), s, s + len / 2);
}

void Put32(FILE* f, uint32_t v) { std::fwrite(&v, 4, 1, f); }
void Put16(FILE* f, uint16_t v) { std::fwrite(&v, 2, 1, f); }

bool WriteWav(const char* path, const std::vector<int16_t>& samples, int rate) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    uint32_t bytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, 2);
    Put32(f, uint32_t(rate));
    Put32(f, uint32_t(rate) * 4);
    Put16(f, 4);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, bytes);
    std::fwrite(samples.data(), 2, samples.size(), f);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* usage =
        "usage: cliprender IN OUT.wav [--effect] [--plays N] [--tail SECONDS]\n"
        "  Renders a clip through SDL2_mixer into a WAV file.\n";
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    bool effect = false;
    double tail = 0.0;
    int plays = 1;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--effect") == 0) effect = true;
        else if (std::strcmp(argv[i], "--tail") == 0 && i + 1 < argc) tail = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--plays") == 0 && i + 1 < argc) plays = std::atoi(argv[++i]);
    }
    // The disk driver with no delay runs the mixer as fast as it can; what it writes is
    // thrown away, the post-mix hook keeps the samples.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MID | MIX_INIT_FLAC);
    const int rate = 44100;
    if (Mix_OpenAudio(rate, AUDIO_S16SYS, 2, 1024) != 0) {
        std::fprintf(stderr, "Mix_OpenAudio: %s\n", Mix_GetError());
        return 1;
    }
    Mix_Chunk* chunk = nullptr;
    Mix_Music* music = nullptr;
    if (effect) chunk = Mix_LoadWAV(argv[1]);
    else music = Mix_LoadMUS(argv[1]);
    if (!chunk && !music) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], Mix_GetError());
        return 1;
    }
    Mix_SetPostMix(Capture, nullptr);
    if (chunk) Mix_PlayChannel(-1, chunk, 0);
    else Mix_PlayMusic(music, plays);
    // Safety limit: ten minutes of audio.
    const size_t limit = size_t(rate) * 2 * 600;
    auto size = [] {
        std::lock_guard<std::mutex> lock(captureLock);
        return captured.size();
    };
    while ((chunk ? Mix_Playing(-1) : Mix_PlayingMusic()) && size() < limit) SDL_Delay(1);
    size_t stop = size() + size_t(tail * rate) * 2;
    while (size() < stop) SDL_Delay(1);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    if (chunk) Mix_FreeChunk(chunk);
    if (music) Mix_FreeMusic(music);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_Quit();
    std::lock_guard<std::mutex> lock(captureLock);
    if (!WriteWav(argv[2], captured, rate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
