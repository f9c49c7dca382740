#pragma once
// The music player: one streamed audio source and the game's tracks. Music follows the
// place in the game: the menu track, a season chosen from the map number (spring,
// autumn and winter are two-track playlists that alternate; the final season is one
// looping track), silence on map 50, the normal-ending track beyond it, the true-ending
// track on request. Season music only moves forward: a season start is refused while
// a later season (or the final one) already runs.
//
// Each frame, when the source has stopped, the playlist step flips the track index
// (0, 1, 0, ...) and, while a two-track season runs, plays that entry of its playlist.
// Clips are asset paths ("music/spring_1.ogg"). Main thread only.

#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/Handle.h"
#include "engine/core/Registry.h"

namespace engine {
class AudioSource;
}

namespace slingcell {

class BgmAudio : public engine::Component {
public:
    // Values of the running music (CurrentBgmClipsNum).
    static constexpr int BGM_NONE = -1;
    static constexpr int BGM_MENU = 0;
    static constexpr int BGM_SPRING = 1;
    static constexpr int BGM_AUTUMN = 2;
    static constexpr int BGM_WINTER = 3;
    static constexpr int BGM_FINAL = 4;

    std::string MenuBgmClip;
    std::vector<std::string> GameBgmClips_Spring;   // entries 0 and 1 are used
    std::vector<std::string> GameBgmClips_Autumn;
    std::vector<std::string> GameBgmClips_Winter;
    std::string GameBgmClip_Final;
    std::string GameBgmClip_NormalEnding;
    std::string GameBgmClip_TrueEnding;

    void StartMenuBgm();
    void StartBgm_GameScene();
    void StartGameBgm_TrueEnding();
    // The music source's volume becomes SettingManager::BgmVolume().
    void SetVolume();
    void StopBgm();

    // Which music runs: -1 none yet, 0 menu, 1 spring, 2 autumn, 3 winter, 4 final.
    [[nodiscard]] int CurrentBgmClipsNum() const { return currentBgmClipsNum; }
    // Index of the current track inside the running season playlist (0 or 1).
    [[nodiscard]] int CurrentBgmIndex() const { return currentBgmIndex; }
    [[nodiscard]] engine::AudioSource* Source() const;

    void OnCreate() override;
    void OnFrame() override;
    static void Describe(engine::TypeBuilder<BgmAudio>& t);

private:
    void StartGameBgm_Spring();
    void StartGameBgm_Autumn();
    void StartGameBgm_Winter();
    void StartGameBgm_Final();
    void StartGameBgm_NormalEnding();
    void PlayBgm(const std::string& audioClip);
    const std::string* PlaylistEntry(const std::vector<std::string>& list, int index) const;

    engine::Handle<engine::AudioSource> audioSource;  // scene field "audioSource"
    int currentBgmClipsNum = BGM_NONE;
    int currentBgmIndex = 0;
};

}  // namespace slingcell
