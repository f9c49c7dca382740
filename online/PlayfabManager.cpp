/*
 * Signs the player in, holds the session, and loads and saves nickname, progress and records. A
 * successful sign-in goes through StartSession, which clears the former account's state, and then
 * either announces a new user or loads the profile, followed by user data and records. Requests
 * within a session go through Send, which ignores replies for a former account and repeats a call
 * once after an expired ticket was renewed. Three counters support this: signInSerial marks the
 * newest sign-in, account the session's owner, ticketSerial its current ticket. isLoading is
 * shared, so one reply may clear it while another request is pending.
 */
#include "online/PlayfabManager.h"

#include <cctype>
#include <charconv>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/PlatformServices.h"
#include "frontend/ToastManager.h"
#include "game/GameManager.h"
#include "online/AccountSettings.h"
#include "online/playfab/PlayfabClient.h"
#include "online/playgames/PlayGamesPlatform.h"

namespace slingcell {

namespace {

// Toast texts.
constexpr const char* GOOGLE_LOGIN_FAILED = "구글 로그인에 실패했습니다.";
constexpr const char* LOGIN_FAILED = "로그인에 실패했습니다.";
constexpr const char* NAME_TOO_SHORT = "이름은 3글자 이상이어야 합니다.";
constexpr const char* NAME_TAKEN = "이미 존재하는 별명입니다.";
constexpr const char* CREATE_SUCCEEDED = "계정 생성에 성공했습니다.";
constexpr const char* CREATE_FAILED = "계정 생성에 실패했습니다.";
constexpr const char* USER_DATA_FAILED = "유저 정보를 불러오는데 실패했습니다.";
constexpr const char* RECORD_FAILED = "내 기록을 불러오는데 실패했습니다.";
constexpr const char* LEADERBOARD_FAILED = "리더보드를 불러오는데 실패했습니다.";

// The score-report failure text for a PlayFab error code.
const char* ReportFailureText(int code) {
    // The first case falls into the second on purpose: both codes tell the player to sign in
    // again.
    switch (code) {
        case 1001:                                                                              // AccountNotFound
        case 1074: return "계정 로그인이 제대로 되지 않았습니다. 재로그인해주세요";            // NotAuthenticated (signing in again failed)
        case 1082: return "서버에서 접근을 허용하지 않았습니다. 관리자에게 문의해주세요";      // APINotEnabledForGameClientAccess
        case 1196: return "데이터 이름이 충돌합니다. 관리자에게 문의해주세요";                // StatisticNameConflict
        case 1203: return "데이터 한도를 넘었습니다. 관리자에게 문의해주세요";                // StatisticCountLimitExceeded
        case 1253: return "이미 존재하는 데이터입니다. 관리자에게 문의해주세요";              // DuplicateStatisticName
        default: return "알 수 없는 오류가 발생했습니다. 관리자에게 문의해주세요";
    }
}

// A failure the client made up because no usable reply came (down, slow, garbage).
bool IsTransportFailure(const playfab::PlayfabError& error) {
    return error.Error == playfab::PlayfabErrorCode::ConnectionError ||
           error.Error == playfab::PlayfabErrorCode::JsonParseError;
}

// The session ticket is expired or unknown to the backend.
bool IsExpiredTicket(const playfab::PlayfabError& error) {
    // Either sign is enough: a reply with status 401 counts even when its error code is a
    // different one.
    return error.HttpCode == 401 || error.Error == playfab::PlayfabErrorCode::NotAuthenticated;
}

void LogFailure(const char* operation, const playfab::PlayfabError& error) {
    engine::LogInfo(std::string("PlayfabManager: ") + operation + " failed: " + error.Report());
}

// Length in UTF-16 code units of UTF-8 text: one per character, two beyond U+FFFF.
size_t Utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // A lead byte of 0xF0 or more starts a four-byte sequence, which is a surrogate pair in
        // UTF-16. "별명" has six bytes but two lead bytes below 0xF0 and counts 2; a single emoji of
        // four bytes also counts 2. The loop variable must be unsigned for these comparisons to
        // hold.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The casts are needed because a byte of UTF-8 text can be negative as a char, for which
// std::isspace is undefined. Text of nothing but white space gives an empty string: the first loop
// runs to the end and the second has nothing left.
std::string Trim(std::string_view piece) {
    size_t begin = 0;
    size_t end = piece.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(piece[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(piece[end - 1]))) --end;
    return std::string(piece.substr(begin, end - begin));
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    // Both must end together: neither "tru" nor "trueish" equals "true".
    return i == a.size() && b[i] == '\0';
}

std::vector<LeaderboardData> RowsOf(const std::vector<playfab::PlayerLeaderboardEntry>& entries) {
    std::vector<LeaderboardData> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries) rows.push_back(LeaderboardData::FromEntry(entry));
    return rows;
}

}  // namespace

// Defined here, where PlayfabClient and PlayGamesPlatform are complete types, since destroying
// them through their smart pointers requires that.
PlayfabManager::PlayfabManager() = default;
PlayfabManager::~PlayfabManager() = default;

void PlayfabManager::Describe(engine::TypeBuilder<PlayfabManager>& t) { t.Method("Login", &PlayfabManager::Login); }

// ---- lifecycle ----

void PlayfabManager::OnInstanceCreate() {
    engine::Runtime& runtime = GetRuntime();

    AccountSettings* settings = AccountSettings::Of(runtime);
    // This call may start the local backend. Without installed settings the client gets a
    // default-built configuration and the default anchor, and the retry delays keep their initial
    // value.
    playfab::PlayfabClientDef clientDef = settings ? settings->ClientDef() : playfab::PlayfabClientDef{};
    anchorPlayerId = settings ? settings->AnchorPlayerId() : DEFAULT_ANCHOR_PLAYER_ID;
    if (settings) loadRetryDelays = settings->LoadRetryDelays();
    client = std::make_unique<playfab::PlayfabClient>(runtime.Queue(), std::move(clientDef));

    playgames::PlayGamesPlatformDef playGamesDef;
    playGamesDef.Enabled = settings ? settings->PlayGamesEnabled() : true;
    if (settings && !settings->DataDir().empty()) playGamesDef.DataDir = settings->DataDir();
    else playGamesDef.DataDir = engine::PlatformServices::Of(runtime).GetPaths().DataDir();
    playGames = std::make_unique<playgames::PlayGamesPlatform>(runtime.Queue(), std::move(playGamesDef));

    // Configured once per program run: only the first instance gets here.
    playgames::PlayGamesClientConfiguration configuration;
    // Login() and RenewSession() pass this code to the backend as proof of the device sign-in, so
    // it has to be asked for here.
    configuration.RequestServerAuthCode = true;
    configuration.ForceRefresh = false;
    configuration.Scopes = {"profile"};
    configuration.DebugLog = true;
    playGames->Initialize(std::move(configuration));
}

void PlayfabManager::OnInstanceDestroy() {
    // Outstanding calls are cancelled with their clients: no handler runs after this.
    client.reset();
    playGames.reset();
}

void PlayfabManager::Toast(const std::string& message) const {
    if (ToastManager* toasts = ToastManager::Instance()) toasts->Show(message);
    else engine::LogInfo("PlayfabManager: no toast service for \"" + message + "\"");
}

// ---- accessors ----

int PlayfabManager::Level() const {
    if (!userData) return 1;
    auto it = userData->find(LEVEL_KEY);
    if (it == userData->end()) return 1;
    const std::string& text = it->second;
    int value = 0;
    // The whole text must be a number in int range, otherwise the level is 1. For "12x" from_chars
    // reads 12 but stops before the end, so the result is 1; a number too large for int sets the
    // error and also gives 1.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 1;
    return value;
}

std::vector<bool> PlayfabManager::ChestList() const {
    if (!userData) return std::vector<bool>(CHEST_COUNT, false);
    auto it = userData->find(CHEST_KEY);
    if (it == userData->end()) return std::vector<bool>(CHEST_COUNT, false);
    std::vector<bool> flags;
    std::string_view rest = it->second;
    for (;;) {
        // For "True, False" the first comma is at 4: the piece "True" gives true, the rest "
        // False" is trimmed and gives false. The last piece has no comma and ends the loop. Text
        // other than "true" in any case counts as a closed chest, and the number of flags follows
        // the saved text, which need not be CHEST_COUNT.
        const size_t comma = rest.find(',');
        flags.push_back(EqualsIgnoringCase(Trim(rest.substr(0, comma)), "true"));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return flags;
}

// Writes the form that ChestList() reads back: capitalised words separated by a comma and a space,
// which the reader undoes by trimming and ignoring case.
std::string PlayfabManager::ChestText(const std::vector<bool>& flags) {
    std::string text;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (i > 0) text += ", ";
        text += flags[i] ? "True" : "False";
    }
    return text;
}

std::string PlayfabManager::LevelText(int level) { return std::to_string(level); }

// White space around the name does not count: the backend trims it.
bool PlayfabManager::CheckName(const std::string& name) {
    const std::string trimmed = Trim(name);
    // At least three UTF-16 units are needed after trimming: "  ab " leaves two and is refused,
    // while an emoji with one letter counts three and passes.
    return !trimmed.empty() && Utf16Length(trimmed) > 2;
}

// ---- sign-in ----

void PlayfabManager::Login() {
    if (!client) return;
    // The newest sign-in wins: the replies of any earlier one are dropped whole.
    const uint64_t serial = ++signInSerial;
    isLoading = true;
    // Device sign-in, auth code and backend login follow one another, each started from the reply
    // to the one before. A newer Login() or PCLogin() may begin between any two of them, which is
    // why each reply compares its serial before it changes state or shows a toast.
    playGames->Authenticate([this, serial](bool success) {
        if (serial != signInSerial) return;
        if (!success) {
            isLoading = false;
            Toast(GOOGLE_LOGIN_FAILED);
            return;
        }
        playGames->RequestServerSideAccess(false, [this, serial](std::string authCode) {
            if (serial != signInSerial) return;
            playfab::LoginWithGoogleAccountRequest request;
            request.ServerAuthCode = std::move(authCode);
            // A player signing in for the first time gets an account; the reply's NewlyCreated
            // then sends OnLoginSuccess() down the new-user path.
            request.CreateAccount = true;
            client->LoginWithGoogleAccount(
                request,
                [this, serial](const playfab::LoginResult& result) {
                    if (serial != signInSerial) {
                        KeepSession();
                        return;
                    }
                    StartSession(result, SessionKind::Device, {});
                    OnLoginSuccess(result);
                },
                // IsLoading stays set until a later sign-in succeeds.
                [this, serial](const playfab::PlayfabError& error) {
                    LogFailure("LoginWithGoogleAccount", error);
                    if (serial == signInSerial) Toast(LOGIN_FAILED);
                });
        });
    });
}

void PlayfabManager::PCLogin(const std::string& customId, Action onSuccess) {
    if (!client) return;
    const uint64_t serial = ++signInSerial;
    playfab::LoginWithCustomIDRequest request;
    request.CustomId = customId;
    client->LoginWithCustomID(
        request,
        [this, serial, customId, onSuccess = std::move(onSuccess)](const playfab::LoginResult& result) {
            if (serial != signInSerial) {
                KeepSession();
                return;
            }
            // The ID is stored only after the backend accepted it, so a mistyped one is not
            // remembered.
            engine::PlatformServices::Of(GetRuntime()).Prefs().SetString(TESTER_ID_KEY, customId);
            StartSession(result, SessionKind::CustomId, customId);
            OnLoginSuccess(result);
            // Runs after StartSession() and OnLoginSuccess(). For an existing account the profile
            // has been asked for by now, but the caller must not count on the nickname or saved
            // data being there.
            if (onSuccess) onSuccess();
        },
        [this, serial](const playfab::PlayfabError& error) {
            LogFailure("LoginWithCustomID", error);
            if (serial != signInSerial) return;
            // The backend's own message; when no backend answered there is none to show.
            if (IsTransportFailure(error) || error.ErrorMessage.empty()) Toast(LOGIN_FAILED);
            else Toast(error.ErrorMessage);
        });
}

void PlayfabManager::StartSession(const playfab::LoginResult& loginResult, SessionKind kind,
                                  const std::string& customId) {
    // Pending replies, waiting retries and a renewal under way carry the old number and stop
    // themselves once it has changed. That is what keeps one account's data out of the next one's
    // cache.
    ++account;
    sessionKind = kind;
    sessionCustomId = customId;
    sessionTicket = loginResult.SessionTicket;
    ++ticketSerial;
    id = loginResult.PlayFabId;
    KeepSession();
    // Nothing known of the former account belongs to this one: its name, its own row
    // ("내 기록") and its saved data go; the anchor's row is the same for everyone.
    userName.clear();
    myBest.reset();
    userData.reset();
    dataLoaded = false;
    profileRead = false;
    loadPending = false;
    loadTries = 0;
    // A renewal for the former account returns early on its account test and would never clear
    // this flag; left set, it would make the new session's first renewal wait for an answer that
    // does not come.
    renewing = false;
    renewalWaiters.clear();
    // Raised last, so listeners that read the nickname, level or best time see the cleared state
    // and not the former player's.
    AccountChanged.Raise();
}

// Puts the ticket and ID held here back into the client. Login replies that are dropped call it
// too, so a superseded sign-in cannot leave the client working with another account's session.
void PlayfabManager::KeepSession() {
    if (client) client->SetSession(sessionTicket, id);
}

void PlayfabManager::OnLoginSuccess(const playfab::LoginResult& loginResult) {
    isLoading = false;
    if (loginResult.NewlyCreated) {
        // A new account has nothing saved. Profile and user data follow the nickname.
        dataLoaded = true;
        // With both flags set, SaveStage() does not hold back the first save of a new account, for
        // which no user data is ever loaded beforehand.
        profileRead = true;
        OnNewUser.Raise();
        return;
    }
    LoadProfile();
}

void PlayfabManager::LoadProfile() {
    // Stays set through failed tries and the waits between them, until a reply arrives or
    // RetryLoad() gives up. SaveStage() looks at it so as not to start a second load beside this
    // one.
    loadPending = true;
    isLoading = true;
    playfab::GetPlayerProfileRequest request;
    request.PlayFabId = id;
    Send(
        &playfab::PlayfabClient::GetPlayerProfile, request,
        [this](const playfab::GetPlayerProfileResult& result) {
            loadPending = false;
            profileRead = true;
            // A reply without a profile is treated like an empty nickname: the player is asked for
            // one.
            userName = result.PlayerProfile ? result.PlayerProfile->DisplayName : std::string();
            if (!userName.empty()) {
                GetUserData();
                return;
            }
            OnNewUser.Raise();
            // An account without a nickname may still have saved progress (one whose
            // nickname window was left): it is read, so that no save replaces it unread.
            if (!dataLoaded && !loadPending) {
                loadTries = 0;
                LoadUserData();
            }
        },
        [this](const playfab::PlayfabError& error) {
            // Nothing else would clear the flag (no record query follows).
            LogFailure("GetPlayerProfile", error);
            isLoading = false;
            RetryLoad(&PlayfabManager::LoadProfile);
        });
}

void PlayfabManager::RetryLoad(void (PlayfabManager::*step)()) {
    // Each failure uses up one delay. With 1, 2 and 4 seconds there are four tries in all: the
    // first three failures wait, the fourth finds loadTries at 3 and shows the toast. The count
    // then returns to 0, so a load started later has the full set again.
    if (loadTries < loadRetryDelays.size()) {
        const double wait = loadRetryDelays[loadTries++];
        engine::LogInfo("PlayfabManager: loading the player's data again in " + std::to_string(wait) + " s");
        Object().StartRoutine(RetryLater(wait, account, step));
        return;
    }
    loadPending = false;
    loadTries = 0;
    Toast(USER_DATA_FAILED);
}

engine::Routine PlayfabManager::RetryLater(double seconds, uint64_t owner, void (PlayfabManager::*step)()) {
    // Much can change during the wait, so both conditions are tested after it: another account may
    // have signed in, and OnInstanceDestroy() resets the client. The arguments are passed by value
    // because the routine outlives the call that created it.
    co_await engine::WaitRealSeconds(seconds);
    if (owner == account && client) (this->*step)();
}

void PlayfabManager::RenewSession(std::function<void(bool)> done) {
    renewalWaiters.push_back(std::move(done));
    if (renewing) return;  // one new sign-in serves every call that waits for it
    renewing = true;
    const uint64_t owner = account;
    auto finish = [this, owner](bool success) {
        if (owner != account) return;
        // The flag is cleared and the list moved out before a waiter runs. Waiters send calls
        // again or report failures, and whatever asks for a renewal meanwhile must enter a fresh
        // list and start a new sign-in instead of growing the list being walked.
        renewing = false;
        std::vector<std::function<void(bool)>> waiters = std::move(renewalWaiters);
        renewalWaiters.clear();
        for (auto& waiter : waiters) waiter(success);
    };
    auto accept = [this, owner, finish](const playfab::LoginResult& result) {
        if (owner != account) {
            KeepSession();
            return;
        }
        // Only the same account may go on: a call is never answered into another.
        if (result.PlayFabId != id) {
            KeepSession();
            finish(false);
            return;
        }
        // Ticket, serial and client are updated before finish(true), because the waiters send
        // their calls again at once and need the new ticket. The raised ticketSerial tells Send()
        // that calls still out were made with the old one.
        sessionTicket = result.SessionTicket;
        ++ticketSerial;
        KeepSession();
        finish(true);
    };
    auto refuse = [finish](const playfab::PlayfabError& error) {
        LogFailure("signing in again", error);
        finish(false);
    };
    engine::LogInfo("PlayfabManager: the session ended; signing in again");
    // The session is renewed the same way it was opened, with the custom ID kept by StartSession()
    // or through the device sign-in.
    if (sessionKind == SessionKind::CustomId) {
        playfab::LoginWithCustomIDRequest request;
        request.CustomId = sessionCustomId;
        client->LoginWithCustomID(request, accept, refuse);
    } else if (sessionKind == SessionKind::Device) {
        playGames->Authenticate([this, owner, accept, refuse, finish](bool success) {
            if (owner != account) return;
            if (!success) {
                finish(false);
                return;
            }
            playGames->RequestServerSideAccess(false, [this, owner, accept, refuse](std::string authCode) {
                if (owner != account) return;
                playfab::LoginWithGoogleAccountRequest request;
                request.ServerAuthCode = std::move(authCode);
                request.CreateAccount = false;  // the same account again, never a new one
                client->LoginWithGoogleAccount(request, accept, refuse);
            });
        });
    } else {
        // Without a session there is nothing to renew, but the waiter queued above must still get
        // its answer.
        finish(false);
    }
}

// Sends one request for the current session and sees to it that the handlers run only while the
// same account is signed in. Request and Result are deduced from the client method alone;
// std::type_identity_t keeps the other parameters out of deduction, so plain lambdas can be passed
// as handlers. The argument repeated marks the second attempt: its failure goes to onFailure
// whatever the cause, so a call answered with 401 twice is reported and not tried a third time.
template <class Request, class Result>
void PlayfabManager::Send(ClientCall<Request, Result> call, std::type_identity_t<Request> request,
                          std::type_identity_t<std::function<void(const Result&)>> onReply,
                          std::type_identity_t<FailureHandler> onFailure, bool repeated) {
    if (!client) return;
    // Both numbers are taken at the moment of sending; the handlers compare them with the values
    // current when the reply arrives.
    const uint64_t owner = account;
    const uint64_t ticket = ticketSerial;
    auto reply = [this, owner, onReply](const Result& result) {
        if (owner == account) onReply(result);
    };
    // Holds copies of the request and both handlers, since it may have to send the whole call
    // again long after this function has returned.
    auto failure = [this, owner, ticket, call, request, onReply, onFailure,
                    repeated](const playfab::PlayfabError& error) {
        if (owner != account) return;
        if (!repeated && IsExpiredTicket(error) && sessionKind != SessionKind::None) {
            // Sent with a ticket that another call's new sign-in has replaced since:
            // repeated with the new one, without signing in once more.
            if (ticket != ticketSerial && !renewing) {
                Send<Request, Result>(call, request, onReply, onFailure, true);
                return;
            }
            // If the renewal fails, the caller receives the error of its own call, not that of the
            // sign-in. SaveStage() depends on this to recognise the ended session and tell the
            // player.
            RenewSession([this, owner, call, request, onReply, onFailure, error](bool renewed) {
                if (owner != account) return;
                if (renewed) Send<Request, Result>(call, request, onReply, onFailure, true);
                else onFailure(error);
            });
            return;
        }
        onFailure(error);
    };
    (client.get()->*call)(request, std::move(reply), std::move(failure));
}

void PlayfabManager::CreateUser(const std::string& name, Action onSuccess) {
    if (!client) return;
    if (!CheckName(name)) {
        Toast(NAME_TOO_SHORT);
        return;
    }
    playfab::GetAccountInfoRequest lookup;
    lookup.TitleDisplayName = name;
    Send(
        &playfab::PlayfabClient::GetAccountInfo, lookup,
        [this](const playfab::GetAccountInfoResult&) { Toast(NAME_TAKEN); },
        // Any failure counts as "nobody has the name".
        [this, name, onSuccess = std::move(onSuccess)](const playfab::PlayfabError&) {
            // The lookup is only a first check and the backend decides here: if the lookup failed
            // for another reason, such as a lost connection, a refusal of this update still ends
            // in the failure toast.
            playfab::UpdateUserTitleDisplayNameRequest update;
            update.DisplayName = name;
            Send(
                &playfab::PlayfabClient::UpdateUserTitleDisplayName, update,
                [this, name, onSuccess](const playfab::UpdateUserTitleDisplayNameResult& result) {
                    // The name as the backend keeps it (trimmed, normalised), else as sent.
                    userName = result.DisplayName.empty() ? name : result.DisplayName;
                    // The nickname is known now, so a load that SaveStage() has to start later can
                    // go straight to the user data.
                    profileRead = true;
                    Toast(CREATE_SUCCEEDED);
                    GetUserData();
                    if (onSuccess) onSuccess();
                },
                [this](const playfab::PlayfabError& error) {
                    LogFailure("UpdateUserTitleDisplayName", error);
                    Toast(CREATE_FAILED);
                });
        });
}

// ---- data and records ----

void PlayfabManager::GetUserData() {
    if (!client) return;
    // The profile may have used up some delays; the user data gets the full set. The three
    // requests below go out together, their replies may come in any order, and each raises
    // UserDataUpdated by itself when it brings data, so listeners must cope with a partly filled
    // state.
    loadTries = 0;
    LoadUserData();
    GetMyRecord();
    GetTotal();
}

void PlayfabManager::LoadUserData() {
    loadPending = true;
    playfab::GetUserDataRequest request;
    request.PlayFabId = id;
    Send(
        &playfab::PlayfabClient::GetUserData, request,
        [this](const playfab::GetUserDataResult& result) {
            loadPending = false;
            loadTries = 0;
            UserDataTable table;
            for (const auto& [key, record] : result.Data) table.emplace(key, record.Value);
            // The cache is replaced as a whole, not merged: a key the backend no longer has
            // disappears here too. Setting dataLoaded right after it is what allows SaveStage() to
            // write.
            userData = std::move(table);
            dataLoaded = true;
            UserDataUpdated.Raise();
        },
        [this](const playfab::PlayfabError& error) {
            LogFailure("GetUserData", error);
            RetryLoad(&PlayfabManager::LoadUserData);
        });
}

void PlayfabManager::SaveStage(int level) {
    // The run state of the game scene, as it is at this moment. Before any run there
    // are no flags: the save holds eleven closed chests rather than an empty "chest",
    // which would read back as a list of one.
    if (GameManager::IsOpenChestList.empty()) SaveStage(level, std::vector<bool>(CHEST_COUNT, false));
    else SaveStage(level, GameManager::IsOpenChestList);
}

void PlayfabManager::SaveStage(int level, const std::vector<bool>& chestFlags) {
    if (!client || !IsLogin()) return;
    if (!dataLoaded) {
        // The stage and chests stored for this account were never read: this save would
        // replace them. It is kept back, and the record is asked for again.
        Toast(SAVE_NOT_LOADED_TOAST);
        // The save held back is not sent later by itself; the caller has to save again once the
        // data is there. A load already running, or waiting for its next try, is left to finish.
        if (!loadPending) {
            loadTries = 0;
            // Picks up where loading broke off: with the profile read only the user data is
            // missing, otherwise LoadProfile() starts the chain again and leads on to it.
            if (profileRead) LoadUserData();
            else LoadProfile();
        }
        return;
    }
    // Turned into text now and captured by the reply handler, so the cache receives exactly what
    // was sent even if the run's chest flags change before the answer.
    std::string levelText = LevelText(level);
    std::string chestText = ChestText(chestFlags);
    playfab::UpdateUserDataRequest request;
    request.Data[LEVEL_KEY] = levelText;
    request.Data[CHEST_KEY] = chestText;
    Send(
        &playfab::PlayfabClient::UpdateUserData, request,
        [this, levelText, chestText](const playfab::UpdateUserDataResult&) {
            // Without a loaded cache (a new account, nothing stored) the two keys just
            // saved are what is known of the player's data: the cache starts with them.
            if (!userData) userData.emplace();
            (*userData)[LEVEL_KEY] = levelText;
            (*userData)[CHEST_KEY] = chestText;
            UserDataUpdated.Raise();
        },
        // A failed save leaves the cache as it was. It is silent, except when the
        // session ended and could not be renewed: the player must sign in again.
        [this](const playfab::PlayfabError& error) {
            LogFailure("UpdateUserData", error);
            if (IsExpiredTicket(error)) Toast(ReportFailureText(error.ErrorCode()));
        });
}

void PlayfabManager::ReportScore(float score) {
    if (!client) return;
    isLoading = true;
    playfab::UpdatePlayerStatisticsRequest request;
    playfab::StatisticUpdate update;
    update.StatisticName = RECORD_STATISTIC;
    // Stored negated, so the faster run has the larger value: 80.5 s becomes -8050 and 90.25 s
    // becomes -9025.
    update.Value = LeaderboardData::RecordValue(score);
    request.Statistics.push_back(std::move(update));
    Send(
        &playfab::PlayfabClient::UpdatePlayerStatistics, request,
        [this](const playfab::UpdatePlayerStatisticsResult&) { isLoading = false; },
        [this](const playfab::PlayfabError& error) {
            LogFailure("UpdatePlayerStatistics", error);
            isLoading = false;
            // The failure is already logged; without this test Toast() would write a second line
            // when no toast service exists.
            if (ToastManager::Instance()) Toast(ReportFailureText(error.ErrorCode()));
        });
}

void PlayfabManager::GetMyRecord() {
    if (!client) return;
    isLoading = true;
    playfab::GetLeaderboardAroundPlayerRequest request;
    request.StatisticName = RECORD_STATISTIC;
    request.PlayFabId = id;
    // Asking for a single row around a player returns that player's own row, with its place on the
    // whole board. GetTotal() uses the same query for the anchor.
    request.MaxResultsCount = 1;
    Send(
        &playfab::PlayfabClient::GetLeaderboardAroundPlayer, request,
        [this](const playfab::GetLeaderboardAroundPlayerResult& result) {
            isLoading = false;
            // An empty answer leaves myBest as it was and raises no event.
            if (result.Leaderboard.empty()) return;
            myBest = LeaderboardData::FromEntry(result.Leaderboard.front());
            UserDataUpdated.Raise();
        },
        [this](const playfab::PlayfabError& error) {
            LogFailure("GetLeaderboardAroundPlayer (own record)", error);
            isLoading = false;
            Toast(RECORD_FAILED);
        });
}

void PlayfabManager::GetTotal() {
    if (!client) return;
    isLoading = true;
    playfab::GetLeaderboardAroundPlayerRequest request;
    request.StatisticName = RECORD_STATISTIC;
    request.PlayFabId = anchorPlayerId;
    request.MaxResultsCount = 1;
    Send(
        &playfab::PlayfabClient::GetLeaderboardAroundPlayer, request,
        [this](const playfab::GetLeaderboardAroundPlayerResult& result) {
            if (!result.Leaderboard.empty()) {
                // Keyed by the name of this scene object, so a later reply overwrites the earlier
                // row. The event is raised while isLoading is normally still set, so a listener
                // that calls MoreScores() from it can find its request dropped.
                total[Object().Name()] = LeaderboardData::FromEntry(result.Leaderboard.front());
                UserDataUpdated.Raise();
            }
            isLoading = false;
        },
        [this](const playfab::PlayfabError& error) {
            LogFailure("GetLeaderboardAroundPlayer (anchor record)", error);
            isLoading = false;
            Toast(RECORD_FAILED);
        });
}

void PlayfabManager::MoreScores(int start, RowsCallback callback) {
    // A request made while the client is busy is dropped without a word, and a failed one shows
    // only a toast. In neither case does the callback run, so callers must not change state that
    // only the callback would restore.
    if (!client || isLoading) return;
    isLoading = true;
    playfab::GetLeaderboardRequest request;
    request.StatisticName = RECORD_STATISTIC;
    // Positions count from 0: a start of 10 asks for the rows shown as ranks 11 to 20.
    request.StartPosition = start;
    request.MaxResultsCount = PAGE_SIZE;
    Send(
        &playfab::PlayfabClient::GetLeaderboard, request,
        [this, callback = std::move(callback)](const playfab::GetLeaderboardResult& result) {
            // The callback runs before the flag is cleared, so a request for the next page made
            // inside it is dropped; it has to come after the callback has returned.
            if (callback) callback(RowsOf(result.Leaderboard));
            isLoading = false;
        },
        [this](const playfab::PlayfabError& error) {
            LogFailure("GetLeaderboard", error);
            Toast(LEADERBOARD_FAILED);
            isLoading = false;
        });
}

}  // namespace slingcell
