#pragma once
// The account client: signs the player in to the PlayFab backend (device sign-in
// through Google Play Games, or a typed custom ID), registers the nickname, keeps the
// player's per-player data in a cache, saves the reached stage and opened chests,
// reports finishing times to the statistic "record" and asks for leaderboard rows.
//
// Lifetime: one instance for the whole program run (engine::SingleInstance). The first
// one created becomes Instance() and its scene object is kept across scene loads; a
// further one (made when a scene holding one loads again) destroys its own scene
// object at creation and changes nothing. It finds its backend in the runtime's AccountSettings.
//
// Only the newest sign-in's reply is taken; taking one changes the account, and
// replies to calls sent under the former account are dropped. An expired ticket signs
// in again once, the way the session began, and repeats the call. A failed load after
// sign-in is tried again (AccountSettingsDef::LoadRetryDelays); until the account's
// stored data has been read, saves are kept back with a toast.
//
// Every operation returns at once; replies arrive on the main thread while the frame
// loop runs. A server that is down, slow (past the HTTP deadline) or answers garbage
// ends in the operation's failure toast. Requests overlap freely; IsLoading() is one
// flag, not a count: whichever reply clears it clears it for all.
//
// onSuccess and callback arguments may run after a scene load: capture handles,
// not raw pointers, of scene objects. None runs after this instance is destroyed.
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"
#include "engine/core/SingleInstance.h"
#include "online/LeaderboardData.h"

namespace slingcell::playfab {
class PlayfabClient;
struct LoginResult;
struct PlayfabError;
}  // namespace slingcell::playfab
namespace slingcell::playgames {
class PlayGamesPlatform;
}

namespace slingcell {

class PlayfabManager : public engine::SingleInstance<PlayfabManager, engine::Duplicate::DestroyObject> {
public:
    // Statistic and per-player data keys.
    static constexpr const char* RECORD_STATISTIC = "record";
    static constexpr const char* LEVEL_KEY = "level";
    static constexpr const char* CHEST_KEY = "chest";
    // The preferences key of the last custom ID that signed in.
    static constexpr const char* TESTER_ID_KEY = "TesterId";
    // Chest flags of a run, and of ChestList without saved data.
    static constexpr int CHEST_COUNT = 11;
    // Rows per leaderboard page.
    static constexpr int PAGE_SIZE = 10;
    // Shown when a save is kept back because the player's saved stage and chests have
    // not been read yet (it would write over them).
    static constexpr const char* SAVE_NOT_LOADED_TOAST =
        "저장된 진행 정보를 아직 불러오지 못해 이번 진행은 저장하지 않았습니다.";

    using Action = std::function<void()>;
    using RowsCallback = std::function<void(const std::vector<LeaderboardData>& rows)>;
    using UserDataTable = std::map<std::string, std::string>;

    // Raised without arguments: the signed-in account has no nickname yet (after a
    // sign-in that created the account, or a profile with an empty display name).
    static inline engine::Event<void()> OnNewUser;
    // Raised after each user-data reply, each record reply with a row and each
    // successful save.
    static inline engine::Event<void()> UserDataUpdated;
    // Raised without arguments when a sign-in's reply is taken and the signed-in
    // account changes (its name, own row and data are then not known yet).
    static inline engine::Event<void()> AccountChanged;

    // ---- state ----
    [[nodiscard]] bool IsLogin() const { return !id.empty(); }
    [[nodiscard]] const std::string& Id() const { return id; }
    [[nodiscard]] const std::string& UserName() const { return userName; }
    [[nodiscard]] bool IsLoading() const { return isLoading; }
    // The saved stage: the cached "level" read as a decimal integer; 1 without a
    // cache, without the key, or when the text is not such an integer.
    [[nodiscard]] int Level() const;
    // The opened-chest flags of the cached "chest" ("True, False, ..."), in stored
    // order and as many as stored; 11 false values without a cache or the key. A
    // piece that is not a boolean reads false. Every call builds a new list.
    [[nodiscard]] std::vector<bool> ChestList() const;
    // The player's own leaderboard row, once a record reply had one.
    [[nodiscard]] const std::optional<LeaderboardData>& MyBest() const { return myBest; }
    // The anchor player's row, under this instance's scene object name.
    [[nodiscard]] const std::map<std::string, LeaderboardData>& Total() const { return total; }
    // The cached per-player data (key -> value text); none until the first reply.
    [[nodiscard]] const std::optional<UserDataTable>& UserData() const { return userData; }

    // ---- sign-in and nickname ----
    // Device sign-in (Google Play Games), then LoginWithGoogleAccount creating the
    // account when new. Sets IsLoading.
    void Login();
    // Sign-in with a custom ID (no account is created). On success stores id under
    // "TesterId", continues as after any sign-in, then calls onSuccess; on failure
    // toasts the backend's message.
    void PCLogin(const std::string& id, Action onSuccess = {});
    // Registers name as the nickname: at least 3 UTF-16 code units, not taken by
    // another account. On success loads the player's data, then calls onSuccess.
    void CreateUser(const std::string& name, Action onSuccess = {});

    // ---- data and records ----
    // Loads the per-player data into the cache, then asks for both records.
    void GetUserData();
    // Saves "level" = level and "chest" = the run's chest flags as they are now
    // (the game's run state; 11 closed chests when no run state exists). Kept back
    // (SAVE_NOT_LOADED_TOAST, and the data asked for again) while the account's stored
    // data has not been read; nothing is sent while signed out.
    void SaveStage(int level);
    // The same with the chest flags given.
    void SaveStage(int level, const std::vector<bool>& chestFlags);
    // Reports a finished run of score seconds to "record" (LeaderboardData::RecordValue).
    void ReportScore(float score);
    // The player's own row into MyBest.
    void GetMyRecord();
    // The anchor player's row into Total.
    void GetTotal();
    // One page of PAGE_SIZE rows from position start (0-based), best first. Dropped
    // (no request, no callback) while IsLoading is set; on failure no callback.
    void MoreScores(int start, RowsCallback callback);

    // ---- formats of the per-player data ----
    // "True, False, ..." for the flags in order.
    [[nodiscard]] static std::string ChestText(const std::vector<bool>& flags);
    // The text of "level": a plain decimal integer.
    [[nodiscard]] static std::string LevelText(int level);

    PlayfabManager();
    ~PlayfabManager() override;

    static void Describe(engine::TypeBuilder<PlayfabManager>& t);

protected:
    void OnInstanceCreate() override;
    void OnInstanceDestroy() override;

private:
    // How the signed-in session began, and so how it signs in again.
    enum class SessionKind { None, Device, CustomId };
    template <class Request, class Result>
    using ClientCall = void (playfab::PlayfabClient::*)(const Request&, std::function<void(const Result&)>,
                                                         std::function<void(const playfab::PlayfabError&)>);
    using FailureHandler = std::function<void(const playfab::PlayfabError&)>;

    // Sends a call for the signed-in account. Its reply or failure is handled only while
    // that account is still the signed-in one. An expired or unknown ticket (401,
    // NotAuthenticated) signs in again once, the way the session began, and repeats
    // the call; when that fails the call's own failure handler runs.
    template <class Request, class Result>
    void Send(ClientCall<Request, Result> call, std::type_identity_t<Request> request,
              std::type_identity_t<std::function<void(const Result&)>> onReply,
              std::type_identity_t<FailureHandler> onFailure, bool repeated = false);

    void OnLoginSuccess(const playfab::LoginResult& loginResult);
    // A sign-in's reply is taken: the account (and everything known of the former one) changes.
    void StartSession(const playfab::LoginResult& loginResult, SessionKind kind, const std::string& customId);
    // Puts the session this client keeps back into the backend client after a login
    // reply that is not taken.
    void KeepSession();
    // Signs the account in again; done(true) once the new session is in place.
    void RenewSession(std::function<void(bool)> done);
    void LoadProfile();
    void LoadUserData();
    void RetryLoad(void (PlayfabManager::*step)());
    engine::Routine RetryLater(double seconds, uint64_t owner, void (PlayfabManager::*step)());
    [[nodiscard]] static bool CheckName(const std::string& name);
    void Toast(const std::string& message) const;

    bool isLoading = false;
    std::string id;
    std::string userName;
    std::optional<LeaderboardData> myBest;
    std::map<std::string, LeaderboardData> total;
    std::optional<UserDataTable> userData;

    // Every sign-in started (Login, PCLogin) gets the next number; only the newest one's
    // reply is taken.
    uint64_t signInSerial = 0;
    // Grows whenever a sign-in's reply is taken; a reply to a call sent under another
    // value belongs to a former account and is dropped.
    uint64_t account = 0;
    SessionKind sessionKind = SessionKind::None;
    std::string sessionCustomId;
    std::string sessionTicket;  // never logged
    uint64_t ticketSerial = 0;  // grows with every new ticket (sign-in or renewal)
    bool renewing = false;
    std::vector<std::function<void(bool)>> renewalWaiters;
    // The account's stored stage and chests have been read (or it was just created, so
    // it has none): until then a save would write over what was never read.
    bool dataLoaded = false;
    bool profileRead = false;
    bool loadPending = false;  // a profile or data load, or its next try, is on its way
    size_t loadTries = 0;
    std::vector<double> loadRetryDelays = {1.0, 2.0, 4.0};

    std::string anchorPlayerId;
    std::unique_ptr<playfab::PlayfabClient> client;
    std::unique_ptr<playgames::PlayGamesPlatform> playGames;
};

}  // namespace slingcell
