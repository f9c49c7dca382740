#pragma once
// Helpers of the account client tests: a headless runtime with the account scene, its
// settings and a bounded frame pump; and a loopback PlayFab stand-in of the test's own
// that answers with canned replies, holds them (a slow server) or answers garbage.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Runtime.h"
#include "online/AccountSettings.h"
#include "online/PlayfabManager.h"
#include "server/ServerConfig.h"
#include "tests/support/TestSupport.h"
#include "engine/ui/ToastService.h"

namespace httplib {
class Server;
}
namespace slingcell::server {
class EmbeddedServer;
class PlayerStore;
}  // namespace slingcell::server

namespace slingcell::test {

// A runtime with platform services (preferences in memory), the interface systems
// (the engine's toast service), the given account settings and the scene "Account"
// (a PlayfabManager, a ToastManager and an object "Window").
class AccountRun {
public:
    // DataDir defaults to a folder of the run; with neither ServerUrl nor TitleId the
    // local server starts at once on a temporary database.
    explicit AccountRun(AccountSettingsDef def = {});
    ~AccountRun();

    [[nodiscard]] engine::Runtime& Runtime() { return *runtime; }
    [[nodiscard]] PlayfabManager& Manager();
    [[nodiscard]] const std::vector<std::string>& Toasts() { return engine::ToastService::Of(*runtime)->Shown(); }
    // The embedded server's store (for provisioning); fails the test when there is none.
    [[nodiscard]] server::PlayerStore& Store();
    [[nodiscard]] AccountSettings& Settings() { return *AccountSettings::Of(*runtime); }
    [[nodiscard]] const std::filesystem::path& Folder() const { return dir.Path(); }

    // Runs frames until done() holds or limit passes; returns done().
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs frames for the given time (for checks that nothing more arrives).
    void PumpFor(std::chrono::milliseconds time);
    // Frames run so far by Pump and PumpFor.
    [[nodiscard]] long Frames() const { return frames; }

    // Signs in with a custom ID through the manager and waits until the sign-in, its
    // profile and (for a named player) the user data and both records have arrived.
    void SignIn(const std::string& customId);

private:
    TempDir dir;
    std::unique_ptr<engine::Runtime> runtime;
    long frames = 0;
};

// Counts the account client's events and notes IsLoading at each.
class EventLog {
public:
    EventLog();
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    int NewUser = 0;
    int Updated = 0;
    std::vector<bool> LoadingAtNewUser;
    std::vector<bool> LoadingAtUpdated;
    std::vector<std::string> Order;  // "NewUser", "UserDataUpdated" and what tests add
    std::function<void()> AtNewUser;  // runs inside each OnNewUser

private:
    void OnNewUser();
    void OnUpdated();
};

// A loopback stand-in answering POST /Client/{Operation}: the canned reply of that
// operation (or the default), garbage, or nothing until released (at most 10 s).
class CannedPlayfab {
public:
    CannedPlayfab();
    ~CannedPlayfab();
    CannedPlayfab(const CannedPlayfab&) = delete;
    CannedPlayfab& operator=(const CannedPlayfab&) = delete;

    // A PlayFab error envelope for operation ("" = every operation without its own).
    void AnswerError(const std::string& operation, int errorCode, const std::string& name, const std::string& message);
    // A successful reply with this data object text.
    void AnswerData(const std::string& operation, const std::string& dataJson);
    // Every reply is this text (not JSON).
    void AnswerGarbage();
    // Replies wait until the stand-in is destroyed.
    void HoldReplies();
    [[nodiscard]] std::string Url() const;

    // One request as it arrived.
    struct Received {
        std::string Operation;
        std::string Body;
        std::string Authorization;  // the X-Authorization header, "" when absent
    };
    // Every request so far, in arrival order.
    [[nodiscard]] std::vector<Received> Requests();

private:
    struct Reply {
        int Status = 200;
        std::string Body;
    };
    std::unique_ptr<httplib::Server> svr;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    bool garbage = false;
    std::map<std::string, Reply> replies;
    std::vector<Received> received;
};

// The real local server (its own database, with the anchor player) behind a loopback stand-in that forwards
// every call to it, except that chosen calls fail with a chosen error instead of
// reaching it, or have their real reply held back until released (a slow server).
class FaultyPlayfab {
public:
    explicit FaultyPlayfab(server::ServerConfig config = {});
    ~FaultyPlayfab();  // releases every held reply, then stops both servers
    FaultyPlayfab(const FaultyPlayfab&) = delete;
    FaultyPlayfab& operator=(const FaultyPlayfab&) = delete;

    // The next `times` calls of operation are answered with this error envelope and
    // never reach the server.
    void Fail(const std::string& operation, int times, int http, int errorCode, const std::string& name);
    // The next call of operation reaches the server at once, but its reply waits
    // until Release(operation) (or 10 s). A held call keeps one of the game's two HTTP
    // workers busy: hold one call at a time.
    void Hold(const std::string& operation);
    void Release(const std::string& operation);
    // Calls of operation so far (failed ones included).
    [[nodiscard]] int Count(const std::string& operation);
    // A held call of operation has reached the server and waits for its release.
    [[nodiscard]] bool Holding(const std::string& operation);
    [[nodiscard]] std::vector<CannedPlayfab::Received> Requests();

    [[nodiscard]] std::string Url() const;
    [[nodiscard]] server::PlayerStore& Store();
    // Account settings pointing the game at the stand-in.
    [[nodiscard]] AccountSettingsDef Settings() const;

private:
    TempDir dir;
    std::unique_ptr<server::EmbeddedServer> real;
    std::unique_ptr<httplib::Server> svr;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    std::map<std::string, int> failures;
    std::map<std::string, std::string> failureBodies;
    std::map<std::string, int> failureStatus;
    std::map<std::string, int> holds;      // calls still to hold
    std::map<std::string, int> holding;    // calls waiting now
    std::map<std::string, int> releases;   // releases not yet taken
    std::vector<CannedPlayfab::Received> received;
};

}  // namespace slingcell::test
