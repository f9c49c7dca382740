/*
 * Chooses the music for the menu, the seasons and the endings, and plays it through a single
 * AudioSource. currentBgmClipsNum remembers the current stage, so asking again for music that
 * already runs doesn't restart it. Spring, autumn and winter play unlooped playlists that OnFrame
 * advances whenever the source falls silent; the other pieces loop a single clip.
 */
#include "audio/BgmAudio.h"

#include "engine/audio/AudioSource.h"
#include "frontend/SettingManager.h"
#include "game/GameManager.h"

namespace slingcell {

namespace {
// Each limit is the last map of its stage, inclusive: map 20 is still spring and map 21 is autumn.
constexpr int LAST_SPRING_MAP = 20;
constexpr int LAST_AUTUMN_MAP = 36;
constexpr int LAST_WINTER_MAP = 45;
constexpr int LAST_FINAL_MAP = 49;
constexpr int SILENT_MAP = 50;
constexpr int PLAYLIST_LENGTH = 2;
}  // namespace

engine::AudioSource* BgmAudio::Source() const { return audioSource.Get(); }

void BgmAudio::OnCreate() {
    // A source set in the scene wins; otherwise the one on this object is used. With neither, the
    // music calls do nothing audible.
    if (!audioSource) audioSource = engine::Handle<engine::AudioSource>(Object().GetComponent<engine::AudioSource>());
}

void BgmAudio::StartBgm_GameScene() {
    // The limits are tested in rising order, so each branch only needs its upper bound.
    const int map = GameManager::MapNum;
    if (map <= LAST_SPRING_MAP) StartGameBgm_Spring();
    else if (map <= LAST_AUTUMN_MAP) StartGameBgm_Autumn();
    else if (map <= LAST_WINTER_MAP) StartGameBgm_Winter();
    else if (map <= LAST_FINAL_MAP) StartGameBgm_Final();
    else if (map == SILENT_MAP) StopBgm();
    else StartGameBgm_NormalEnding();
}

void BgmAudio::StartGameBgm_Spring() {
    // Carries on with the current track when spring or a later stage is already set, as when
    // another spring map starts. The season guards rely on the BGM_ values rising from menu
    // through spring, autumn and winter to final. They only let the music move forward;
    // StartMenuBgm sets the stage back.
    if (currentBgmClipsNum > BGM_MENU) return;
    currentBgmClipsNum = BGM_SPRING;
    currentBgmIndex = 0;
    if (auto* source = Source()) source->SetLoop(false);
    if (const std::string* clip = PlaylistEntry(GameBgmClips_Spring, 0)) PlayBgm(*clip);
}

void BgmAudio::StartGameBgm_Autumn() {
    if (currentBgmClipsNum > BGM_SPRING) return;
    currentBgmClipsNum = BGM_AUTUMN;
    currentBgmIndex = 0;
    // Looping must be off, since a looping track would never end and OnFrame would not reach the
    // second one.
    if (auto* source = Source()) source->SetLoop(false);
    if (const std::string* clip = PlaylistEntry(GameBgmClips_Autumn, 0)) PlayBgm(*clip);
}

void BgmAudio::StartGameBgm_Winter() {
    if (currentBgmClipsNum > BGM_AUTUMN) return;
    currentBgmClipsNum = BGM_WINTER;
    currentBgmIndex = 0;
    if (auto* source = Source()) source->SetLoop(false);
    if (const std::string* clip = PlaylistEntry(GameBgmClips_Winter, 0)) PlayBgm(*clip);
}

void BgmAudio::StartGameBgm_Final() {
    if (currentBgmClipsNum > BGM_WINTER) return;
    currentBgmClipsNum = BGM_FINAL;
    if (auto* source = Source()) source->SetLoop(true);
    PlayBgm(GameBgmClip_Final);
}

// Leaves currentBgmClipsNum as it was and has no guard, so each call starts the clip afresh.
// Looping keeps the source playing, which stops OnFrame from going back to a season's playlist.
void BgmAudio::StartGameBgm_NormalEnding() {
    if (auto* source = Source()) source->SetLoop(true);
    PlayBgm(GameBgmClip_NormalEnding);
}

void BgmAudio::StartGameBgm_TrueEnding() {
    if (auto* source = Source()) source->SetLoop(true);
    PlayBgm(GameBgmClip_TrueEnding);
}

void BgmAudio::StartMenuBgm() {
    // Returning to a menu screen while the menu stage is set leaves its track running instead of
    // restarting it.
    if (currentBgmClipsNum == BGM_MENU) return;
    currentBgmClipsNum = BGM_MENU;
    if (auto* source = Source()) source->SetLoop(true);
    PlayBgm(MenuBgmClip);
}

void BgmAudio::PlayBgm(const std::string& audioClip) {
    engine::AudioSource* source = Source();
    if (!source) return;
    source->SetClip(audioClip);
    source->Play();
}

void BgmAudio::SetVolume() {
    if (auto* source = Source()) source->SetVolume(SettingManager::BgmVolume());
}

void BgmAudio::StopBgm() {
    if (auto* source = Source()) source->Stop();
}

const std::string* BgmAudio::PlaylistEntry(const std::vector<std::string>& list, int index) const {
    // A playlist shorter than the two tracks it should hold plays what it has (its
    // only track again), and an empty one stays silent.
    if (list.empty()) return nullptr;
    // With one track, index 1 is out of range and becomes 0, so that track repeats.
    return &list[static_cast<size_t>(index) < list.size() ? static_cast<size_t>(index) : list.size() - 1];
}

void BgmAudio::OnFrame() {
    engine::AudioSource* source = Source();
    // A playing source needs nothing; past this line the last track has ended or none is running.
    if (!source || source->IsPlaying()) return;
    currentBgmIndex += 1;
    // The index alternates 0, 1, 0. Each season start resets it to 0, so its second track follows
    // the first.
    if (currentBgmIndex >= PLAYLIST_LENGTH) currentBgmIndex = 0;
    const std::vector<std::string>* playlist = nullptr;
    if (currentBgmClipsNum == BGM_WINTER) playlist = &GameBgmClips_Winter;
    else if (currentBgmClipsNum == BGM_AUTUMN) playlist = &GameBgmClips_Autumn;
    else if (currentBgmClipsNum == BGM_SPRING) playlist = &GameBgmClips_Spring;
    else return;
    if (const std::string* clip = PlaylistEntry(*playlist, currentBgmIndex)) PlayBgm(*clip);
}

void BgmAudio::Describe(engine::TypeBuilder<BgmAudio>& t) {
    t.Field("audioSource", &BgmAudio::audioSource);
    t.Field("MenuBgmClip", &BgmAudio::MenuBgmClip);
    t.Field("GameBgmClips_Spring", &BgmAudio::GameBgmClips_Spring);
    t.Field("GameBgmClips_Autumn", &BgmAudio::GameBgmClips_Autumn);
    t.Field("GameBgmClips_Winter", &BgmAudio::GameBgmClips_Winter);
    t.Field("GameBgmClip_Final", &BgmAudio::GameBgmClip_Final);
    t.Field("GameBgmClip_NormalEnding", &BgmAudio::GameBgmClip_NormalEnding);
    t.Field("GameBgmClip_TrueEnding", &BgmAudio::GameBgmClip_TrueEnding);
}

}  // namespace slingcell
