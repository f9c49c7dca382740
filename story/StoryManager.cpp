#include "story/StoryManager.h"

#include <algorithm>
#include <string_view>

#include "audio/AudioManager.h"
#include "engine/core/Input.h"
#include "engine/core/LoadError.h"
#include "engine/core/Log.h"
#include "engine/core/PointerEvent.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Animator.h"
#include "engine/render/FollowCamera.h"
#include "engine/render/SpriteWarmup.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Utf8.h"
#include "game/GameManager.h"
#include "game/PlayerController.h"
#include "game/PlayerObserver.h"
#include "world/MapManager.h"

namespace slingcell {

bool StoryManager::IsEndingCredit = false;
bool StoryManager::IsEndedCredit = false;
bool StoryManager::IsTrueEnding = false;

namespace {

constexpr std::string_view CELL_PREFIX = "셀:";
constexpr std::string_view BONE_PREFIX = "본:";
// Both prefixes are one syllable and a colon: the same number of bytes.
static_assert(CELL_PREFIX.size() == BONE_PREFIX.size());
constexpr size_t PREFIX_BYTES = CELL_PREFIX.size();

// The objects whose clicks advance a dialog.
constexpr std::string_view DIALOG_PARTS[] = {"StoryWindow", "BoneSpeech", "BoneText", "BoneEmoticon",
                                             "CellSpeech",  "CellText",   "CellEmoticon"};

// The interface items hidden while the credit rolls: direct children of the manager.
constexpr std::string_view HUD_ITEMS[] = {"StageText", "HealthHolder", "PauseButton"};

void SetShown(const engine::ObjectHandle& object, bool shown) {
    if (engine::SceneObject* o = object.Get()) o->SetActive(shown);
}

void SetLabel(const engine::Handle<engine::Text>& label, std::string text) {
    if (engine::Text* t = label.Get()) t->SetText(std::move(text));
}

engine::SceneObject* ChildOf(const engine::ObjectHandle& parent, std::string_view path) {
    engine::SceneObject* o = parent.Get();
    return o ? o->FindChild(path) : nullptr;
}

engine::Handle<engine::Text> TextUnder(engine::SceneObject* parent, std::string_view name) {
    engine::SceneObject* child = parent ? parent->FindChild(name) : nullptr;
    return engine::Handle<engine::Text>(child ? child->GetComponent<engine::Text>() : nullptr);
}

// The sprites of the images at and under object, shown or hidden, at the size each is
// drawn in its rectangle.
void CollectImages(const engine::SceneObject& object, const engine::Rect& rect, std::vector<engine::ImageNeed>& out) {
    if (const auto* image = object.GetComponent<engine::Image>(); image && !image->Sprite.empty())
        out.push_back({image->Sprite, {rect.width, rect.height}, image->Sliced});
    for (const engine::SceneObject* child : object.Children())
        CollectImages(*child, engine::Canvas::ChildRect(*child, rect), out);
}

// The spoken part of a dialog line: everything after its two-character prefix.
std::string_view Spoken(std::string_view line) {
    return line.size() >= PREFIX_BYTES ? line.substr(PREFIX_BYTES) : std::string_view{};
}

}  // namespace

// ---- creation ----

void StoryManager::OnCreate() {
    // The dialogs, the chest message and the ending follow the game's events.
    PlayerObserver::OnChestOpened.Subscribe<&StoryManager::ChestOpened>(this);
    MapManager::OnStoryShowed.Subscribe<&StoryManager::StoryWindowOpened>(this);
    PlayerObserver::OnGameEndingShowed.Subscribe<&StoryManager::GameNormalEnding>(this);
    subscribed = true;

    // The speech bubbles, their faces and texts.
    engine::SceneObject* window = StoryWindow.Get();
    engine::SceneObject* bone = window ? window->FindChild("BoneSpeech") : nullptr;
    BoneSpeech = engine::ObjectHandle(bone);
    BoneEmoticon = TextUnder(bone, "BoneEmoticon");
    BoneText = TextUnder(bone, "BoneText");
    engine::SceneObject* cell = window ? window->FindChild("CellSpeech") : nullptr;
    CellSpeech = engine::ObjectHandle(cell);
    CellEmoticon = TextUnder(cell, "CellEmoticon");
    CellText = TextUnder(cell, "CellText");

    // The dialog opens at most maps and the chest message at any chest: their bubbles,
    // faces and panels are made ahead and kept, so opening them draws what is there.
    if (engine::SpriteWarmup* warmup = engine::SpriteWarmup::Of(GetRuntime())) {
        std::vector<engine::ImageNeed> images;
        for (const engine::ObjectHandle& handle : {StoryWindow, MessageWindow})
            if (const engine::SceneObject* o = handle.Get()) CollectImages(*o, engine::Canvas::RectOf(*o), images);
        warmup->AddImages(images);
    }
}

void StoryManager::OnDestroy() {
    Unsubscribe();
    // Leaving the scene (restart or home from the pause window) while the credit
    // rolls ends that credit: a roll left marked as running would keep the next
    // run's player from taking any input and start a credit at once. A true ending
    // left that way did not happen either: the next finished credit must not show
    // its title on the menu.
    IsEndingCredit = false;
    if (trueEndingStarted && !creditFinished) IsTrueEnding = false;
}

void StoryManager::Unsubscribe() {
    if (!subscribed) return;
    subscribed = false;
    PlayerObserver::OnChestOpened.Unsubscribe<&StoryManager::ChestOpened>(this);
    MapManager::OnStoryShowed.Unsubscribe<&StoryManager::StoryWindowOpened>(this);
    PlayerObserver::OnGameEndingShowed.Unsubscribe<&StoryManager::GameNormalEnding>(this);
}

// ---- the story dialog ----

void StoryManager::StoryWindowOpened(const std::vector<std::string>& dialogList,
                                     const std::vector<std::string>& emoticonList) {
    SetShown(StoryWindow, true);
    ShowStory(dialogList, emoticonList);
}

void StoryManager::ShowStory(const std::vector<std::string>& dialogList, const std::vector<std::string>& emoticonList) {
    DialogList = dialogList;
    EmoticonList = emoticonList;
    GameManager::ChangeTimeScale(0);
    currentDialogIndex = 0;
    ShowDialog();
}

void StoryManager::ShowDialog() {
    // A line without a speaker cannot be shown: it is passed over, so such a line
    // neither leaves the window without a line to click nor types into the wrong bubble.
    const int count = static_cast<int>(DialogList.size());
    while (currentDialogIndex < count) {
        const std::string& line = DialogList[static_cast<size_t>(currentDialogIndex)];
        engine::ObjectHandle speech;
        engine::Handle<engine::Text> label;
        if (line.starts_with(CELL_PREFIX)) {
            speech = CellSpeech;
            label = CellText;
        } else if (line.starts_with(BONE_PREFIX)) {
            speech = BoneSpeech;
            label = BoneText;
        } else {
            ++currentDialogIndex;
            continue;
        }
        currentDialog = line;
        SetShown(speech, true);
        currentPlayingLabel = label;
        // Each line gets a new number, so a routine of an earlier line never types again.
        Object().StartRoutine(ShowText(label, std::string(Spoken(line)), ++shownLine));
        return;
    }
    // Nothing (left) to show: the dialog ends as if its last line had been clicked away.
    currentDialogIndex = std::max(0, count - 1);
    SkipStory();
}

engine::Routine StoryManager::ShowText(engine::Handle<engine::Text> label, std::string text, unsigned line) {
    // Runs on this manager's object, so `this` outlives it.
    SetLabel(label, {});
    // The label holds the whole line's room from the start: typing appends in place.
    if (engine::Text* target = label.Get()) target->ReserveText(text.size());
    const size_t length = engine::utf8::Length(text);
    size_t at = 0;
    while (at < text.size()) {
        const size_t bytes = engine::utf8::PrefixBytes(std::string_view(text).substr(at), 1);
        engine::Text* target = label.Get();
        const engine::SceneObject* window = StoryWindow.Get();
        if (line == shownLine && target && window && window->ActiveSelf() &&
            engine::utf8::Length(target->GetText()) < length) {
            target->AppendText(std::string_view(text).substr(at, bytes));
            AudioManager::PlayEffect("typing");
            // Real time: the game is frozen while the dialog shows.
            co_await engine::WaitRealSeconds(TYPING_SECONDS);
        }
        at += bytes;
    }
}

void StoryManager::OnClick(engine::PointerEvent& event) {
    if (!event.Hit) return;
    const std::string& name = event.Hit->Name();
    if (std::find(std::begin(DIALOG_PARTS), std::end(DIALOG_PARTS), name) == std::end(DIALOG_PARTS)) return;
    engine::Text* label = currentPlayingLabel.Get();
    if (!label) return;  // no line has been shown yet
    const std::string_view spoken = Spoken(currentDialog);
    if (engine::utf8::Length(label->GetText()) >= engine::utf8::Length(spoken)) {
        // The line is fully typed: the next one, or the end of the story.
        if (currentDialogIndex + 1 >= static_cast<int>(DialogList.size())) {
            SkipStory();
        } else {
            currentDialogIndex += 1;
            ShowDialog();
        }
    } else {
        // Still typing: the whole line at once; the routine stops at its next step.
        label->SetText(std::string(spoken));
    }
}

void StoryManager::SkipStory() {
    SetShown(CellSpeech, false);
    SetShown(BoneSpeech, false);
    SetLabel(BoneText, {});
    SetLabel(CellText, {});
    SetShown(StoryWindow, false);
    currentDialog.clear();
    GameManager::ChangeTimeScale(1);
    GameNormalEnding();
}

// ---- the chest message ----

void StoryManager::ChestOpened(const std::string& message) {
    // The message window with its sound and text.
    SetShown(MessageWindow, true);
    AudioManager::PlayEffect("booksori");
    if (engine::SceneObject* content = ChildOf(MessageWindow, "Content"))
        if (auto* text = content->GetComponent<engine::Text>()) text->SetText(message);
    // An aim in progress is dropped, so no jump follows the window.
    engine::SceneObject* player = Player.Get();
    if (player)
        if (auto* controller = player->GetComponent<PlayerController>()) controller->InactivateTouchDown();
    // The game waits under the message.
    GameManager::ChangeTimeScale(0);
    if (GameManager::MapNum != FINAL_MAP) return;

    // The final map: the game runs on under the message, the player turns white and
    // cannot launch, and closing the message starts the true ending.
    GameManager::ChangeTimeScale(1);
    if (player) {
        if (auto* animator = player->GetComponent<engine::Animator>()) animator->SetBool("IsWhite", true);
        const int layer = GetRuntime().Project().LayerIndex("PlayerInvincible");
        if (layer >= 0) player->SetLayer(layer);
    }
    if (engine::SceneObject* quit = ChildOf(MessageWindow, "QuitButton")) {
        if (auto* button = quit->GetComponent<engine::Button>()) {
            engine::Handle<StoryManager> self(this);
            button->AddListener([self] {
                if (StoryManager* manager = self.Get()) manager->GameTrueEnding();
            });
        }
    }
}

void StoryManager::CloseMessageWindow() {
    AudioManager::PlayEffect("button_click_02");
    SetShown(MessageWindow, false);
    GameManager::ChangeTimeScale(1);
}

// ---- endings and the credit ----

void StoryManager::GameNormalEnding() {
    const auto& chests = GameManager::IsOpenChestList;
    if (GameManager::MapNum > LAST_MAP_BEFORE_ENDING && std::find(chests.begin(), chests.end(), false) != chests.end())
        Object().StartRoutine(ShowEndingCredit());
}

void StoryManager::GameTrueEnding() {
    IsTrueEnding = true;
    trueEndingStarted = true;
    // The view closes in on the player.
    if (engine::SceneObject* vcam = GetRuntime().FindIncludingInactive("CM vcam"))
        if (auto* follow = vcam->GetComponent<engine::FollowCamera>()) follow->SetOrthographicSize(TRUE_ENDING_CAMERA_SIZE);
    // Its music, title and text, then the credit.
    if (AudioManager* audio = AudioManager::Instance()) audio->StartGameBgm_TrueEnding();
    if (engine::SceneObject* title = ChildOf(GameEndingWindow, "EndingText/EndingTitle"))
        if (auto* text = title->GetComponent<engine::Text>()) text->SetText(TRUE_ENDING_TITLE);
    if (engine::SceneObject* content = ChildOf(GameEndingWindow, "EndingText/EndingContent"))
        if (auto* text = content->GetComponent<engine::Text>()) text->SetText(TRUE_ENDING_CONTENT);
    Object().StartRoutine(ShowEndingCredit());
}

engine::Routine StoryManager::ShowEndingCredit() {
    for (std::string_view name : HUD_ITEMS)
        if (engine::SceneObject* item = Object().FindChild(name)) item->SetActive(false);
    co_await engine::WaitSeconds(CREDIT_START_SECONDS);
    IsEndingCredit = true;
    IsEndedCredit = false;
}

void StoryManager::OnFrame() {
    if (!IsEndingCredit) return;
    RollCredit(GetRuntime().GetTime().DeltaTime);
}

void StoryManager::RollCredit(float dt) {
    engine::SceneObject* window = GameEndingWindow.Get();
    if (!window) return;
    window->SetActive(true);
    // Holding the screen runs the whole credit faster.
    const engine::Input& input = GetRuntime().GetInput();
    const float f = input.TouchCount() > 0 || input.GetMouseButton() ? CREDIT_HOLD_FACTOR : 1.0f;
    // The window fades in; the alpha is not capped, it only has to reach 1.
    auto* image = window->GetComponent<engine::Image>();
    if (image && image->Color.a < CREDIT_FADE_IN_ALPHA) image->Color.a += f * CREDIT_FADE_IN_SPEED * dt;
    // The text block rolls up.
    engine::SceneObject* block = window->FindChild("EndingText");
    if (!block) return;
    const engine::Vec2 at = block->Position();
    block->SetPosition({at.x, at.y + f * CREDIT_SCROLL_SPEED * dt});
    // Past its own height and the margin the block has left the screen: fade out.
    const float height = engine::Canvas::RectOf(*block).height;
    if (block->Position().y > height + CREDIT_END_MARGIN && image) {
        image->Color.a += f * CREDIT_FADE_OUT_SPEED * dt;
        if (image->Color.a >= 1.0f && !IsEndedCredit) Object().StartRoutine(WaitAndLoadMenuScene());
    }
}

engine::Routine StoryManager::WaitAndLoadMenuScene() {
    // The roll stops here; window and text stay as they are.
    IsEndedCredit = true;
    IsEndingCredit = false;
    creditFinished = true;
    co_await engine::WaitSeconds(MENU_RETURN_SECONDS);
    // A scene that cannot be loaded would end the program between frames: check it
    // first, and stay on the finished credit with a clear error instead.
    engine::Runtime& rt = GetRuntime();
    try {
        (void)rt.GetResources().Scene(MENU_SCENE);
    } catch (const engine::LoadError& e) {
        engine::LogError(std::string("cannot return to the menu after the credit: ") + e.what());
        co_return;
    }
    rt.LoadScene(MENU_SCENE);
    GameManager::ChangeTimeScale(1);
}


// ---- registry ----

void StoryManager::Describe(engine::TypeBuilder<StoryManager>& t) {
    t.Field("GameEndingWindow", &StoryManager::GameEndingWindow);
    t.Field("MessageWindow", &StoryManager::MessageWindow);
    t.Field("StoryWindow", &StoryManager::StoryWindow);
    t.Field("Player", &StoryManager::Player);
    t.Method("SkipStory", &StoryManager::SkipStory);
    t.Method("CloseMessageWindow", &StoryManager::CloseMessageWindow);
}

}  // namespace slingcell
