#include "world/MapManager.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/AudioManager.h"
#include "engine/core/Log.h"
#include "engine/core/LoadError.h"
#include "engine/core/ObjectDesc.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Localization.h"
#include "engine/platform/PlatformServices.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteWarmup.h"
#include "frontend/MenuScene.h"
#include "frontend/SettingManager.h"
#include "game/GameManager.h"
#include "online/PlayfabManager.h"
#include "world/MaceWall.h"
#include "world/Virus.h"

namespace slingcell {

namespace {

constexpr engine::Color LAST_MAPS_TINT{0.5f, 0.75f, 0.75f, 0.56f};

// The sprites a parsed map's objects draw, read out of it once: crossing back and forth
// between maps lists them again without walking the maps or copying their paths anew.
struct MapSprites {
    std::weak_ptr<const engine::FileDesc> Map;
    std::vector<engine::SpriteNeed> Needs;
};
std::map<int, MapSprites>& SpritesOfMaps() {
    static std::map<int, MapSprites> maps;
    return maps;
}

const std::vector<engine::SpriteNeed>& SpritesOf(int mapNum, const std::shared_ptr<const engine::FileDesc>& map) {
    MapSprites& kept = SpritesOfMaps()[mapNum];
    if (kept.Map.lock() != map) {
        kept.Needs.clear();
        engine::CollectSpriteNeeds(*map, kept.Needs);
        kept.Map = map;
    }
    return kept.Needs;
}

}  // namespace

void MapManager::StoryShowed() { OnStoryShowed.Raise(DialogList, EmoticonList); }

void MapManager::VirusBeKilled() { OnVirusBeKilled.Raise(); }

bool MapManager::IsFirstStory() const {
    const PlayfabManager* account = PlayfabManager::Instance();
    return account && account->Level() < GameManager::MapNum;
}

void MapManager::OnStart() {
    const int mapNum = GameManager::MapNum;
    engine::Runtime& rt = GetRuntime();

    // A killed virus may open this map's mace wall.
    OnVirusBeKilled.Subscribe<&MapManager::RemoveMaceWall>(this);
    subscribed = true;

    // The music of this part of the game.
    if (AudioManager* audio = AudioManager::Instance()) audio->StartBgm_GameScene();

    // The highest map reached on this device only grows.
    auto* services = rt.GetSystem<engine::PlatformServices>();
    if (services && services->Prefs().GetInt(STORY_NUM_KEY, 0) < mapNum) services->Prefs().SetInt(STORY_NUM_KEY, mapNum);

    // The last maps have a tinted background.
    if (mapNum > TINT_ABOVE_MAP)
        if (engine::SceneObject* cameraObject = rt.Find("Main Camera"))
            if (auto* camera = cameraObject->GetComponent<engine::Camera>()) camera->BackgroundColor = LAST_MAPS_TINT;

    // Every arrival on the final map saves it; only a run begun as a new game reports.
    if (mapNum > FINAL_ABOVE_MAP) {
        if (PlayfabManager* account = PlayfabManager::Instance()) account->SaveStage(FINAL_STAGE);
        if (MenuScene::IsNewGameStart.value_or(false))
            if (PlayfabManager* account = PlayfabManager::Instance()) account->ReportScore(GameManager::time);
    }

    // The map's story, at most once per run: PassedMapNum only grows.
    if ((SettingManager::IsShownStoryAlways() || IsFirstStory()) && GameManager::PassedMapNum < mapNum) ShowStory(mapNum);

    if (GameManager::PassedMapNum < mapNum) GameManager::PassedMapNum = mapNum;

    if (engine::SpriteWarmup::Of(rt)) Object().StartRoutine(WarmNeighbours(mapNum));
}

engine::Routine MapManager::WarmNeighbours(int mapNum) {
    // Not in the frame that brought this map: that one has enough to do.
    co_await engine::NextFrame();
    // This map's own too: what it shows only further along (maces behind the first
    // hill) is made before the camera gets there. A line past the last map leads
    // nowhere. The map before only as a map behind: its large pictures (the season
    // before's background) are not kept for it.
    const int next = mapNum + 1 <= GameManager::EndedMapNum ? mapNum + 1 : 0;
    WarmMaps(GetRuntime(), {mapNum, next}, mapNum - 1);
}

void MapManager::WarmMaps(engine::Runtime& rt, std::initializer_list<int> maps, int behind) {
    engine::SpriteWarmup* warmup = engine::SpriteWarmup::Of(rt);
    if (!warmup) return;
    // Kept from list to list: listing the same sprites again reuses their room.
    static std::vector<engine::SpriteNeed> needs;
    size_t count = 0;
    auto list = [&](int map, bool isBehind) {
        if (map < 1) return;
        try {
            // Parsed once and kept: crossing the line later instantiates it unparsed.
            for (const engine::SpriteNeed& need : SpritesOf(map, rt.GetResources().Template("Map/Map_" + std::to_string(map) + "_"))) {
                // Listed once, as ahead when a map ahead draws it too.
                const auto listed = needs.begin() + static_cast<std::ptrdiff_t>(count);
                if (std::find_if(needs.begin(), listed, [&](const engine::SpriteNeed& n) {
                        return n.Sprite == need.Sprite && n.Size == need.Size;
                    }) != listed)
                    continue;
                if (count < needs.size()) needs[count] = need;
                else needs.push_back(need);
                needs[count].Behind = isBehind;
                ++count;
            }
        } catch (const engine::LoadError& e) {
            engine::LogError(std::string("map ") + std::to_string(map) + " cannot be read ahead: " + e.what());
        }
    };
    for (int map : maps) list(map, false);
    list(behind, true);
    needs.resize(count);
    warmup->Assign(needs);
}

void MapManager::ShowStory(int mapNum) {
    auto* services = GetRuntime().GetSystem<engine::PlatformServices>();
    if (!services) return;
    std::optional<std::string> story = services->Phrases().Find("Story" + std::to_string(mapNum));
    if (!story) return;  // a map without a story shows none
    DialogList = engine::SplitLines(*story);
    StoryShowed();
}

void MapManager::OnDestroy() {
    if (!subscribed) return;
    subscribed = false;
    OnVirusBeKilled.Unsubscribe<&MapManager::RemoveMaceWall>(this);
}

bool MapManager::IsExistVirus() const {
    for (int k = 0; k < COUNTED_VIRUSES; ++k) {
        const engine::SceneObject* virus = Object().FindChild("Virus (" + std::to_string(k) + ")");
        const engine::SceneObject* sprite = virus ? virus->FindChild(Virus::SPRITE_CHILD) : nullptr;
        if (sprite && sprite->ActiveSelf()) return true;
    }
    return false;
}

void MapManager::RemoveMaceWall() {
    if (IsExistVirus()) return;
    engine::SceneObject* wall = Object().FindChild(MaceWall::OBJECT_NAME);
    if (!wall || wall->IsDestroying()) return;  // already open: a later kill changes nothing
    GetRuntime().Destroy(*wall);
    GameManager::RecentVirus = GameManager::MapNum;
}

}  // namespace slingcell
