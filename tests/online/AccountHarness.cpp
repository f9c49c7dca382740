/*
 * Runs the account code in a runtime against three kinds of server: an embedded one, one that
 * returns canned replies, and a proxy that passes requests to a real embedded server but can fail
 * or hold them. The test's thread drives the runtime through Pump, which runs frames until a
 * condition holds, while the HTTP servers answer on threads of their own. A mutex in each HTTP
 * server guards the state shared between the two sides. EventLog records the manager's events as
 * they are raised, for tests of their number and order.
 */
#include "tests/online/AccountHarness.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/AppOptions.h"
#include "app/LocalBackend.h"
#include "engine/platform/PlatformServices.h"
#include "engine/ui/UiComponents.h"
#include "frontend/FrontendComponents.h"
#include "online/OnlineComponents.h"
#include "server/EmbeddedServer.h"

namespace slingcell::test {

using namespace std::chrono_literals;

AccountRun::AccountRun(AccountSettingsDef def) {
    RegisterOnlineComponents();
    RegisterFrontendComponents();   // the toast service
    engine::RegisterUiComponents();
    engine::RuntimeOptions options;
    options.ContentDir = ONLINE_FIXTURES_DIR "/content";
    runtime = std::make_unique<engine::Runtime>(options);
    engine::PlatformServices::Install(*runtime, engine::Paths(slingcell::app::APP_NAME, dir.Path()), /*persistent=*/false);
    engine::InstallUi(*runtime);
    if (def.DataDir.empty()) def.DataDir = dir.Path();
    // With neither a server address nor a title given, the run gets an embedded server on a
    // temporary database. A test that passes FaultyPlayfab::Settings() has a ServerUrl and skips
    // this.
    if (def.ServerUrl.empty() && def.TitleId.empty()) {
        app::LocalBackend::Attach(*runtime, def, {.TemporaryDatabase = true});
        def.StartNow = true;
    }
    // def is moved from here, so whatever reads or changes it must stand above.
    AccountSettings::Install(*runtime, std::move(def));
    runtime->LoadSceneNow("Account");
}

AccountRun::~AccountRun() { runtime.reset(); }

PlayfabManager& AccountRun::Manager() {
    PlayfabManager* manager = PlayfabManager::Instance();
    if (manager == nullptr) throw std::logic_error("no PlayfabManager");
    return *manager;
}

server::PlayerStore& AccountRun::Store() {
    server::EmbeddedServer* embedded = app::LocalServer(*runtime);
    if (embedded == nullptr || embedded->Store() == nullptr) throw std::logic_error("no embedded server");
    return *embedded->Store();
}

bool AccountRun::Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // A condition that another thread meets between the two checks still counts. One that
        // holds from the start costs no frame at all.
        if (std::chrono::steady_clock::now() > deadline) return done();
        runtime->RunFrame();
        ++frames;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void AccountRun::PumpFor(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        runtime->RunFrame();
        ++frames;
        std::this_thread::sleep_for(1ms);
    }
}

void AccountRun::SignIn(const std::string& customId) {
    bool signedIn = false;
    // Subscribed before the login starts, so that a new-user event raised during it is counted.
    EventLog events;
    Manager().PCLogin(customId, [&signedIn] { signedIn = true; });
    // A failed ASSERT returns from SignIn alone; the caller runs on unless it checks for a fatal
    // failure.
    ASSERT_TRUE(Pump([&] { return signedIn; })) << "sign-in of " << customId;
    // The new-user event may also come after the login callback, which is why the wait below
    // accepts it too.
    if (events.NewUser > 0) return;
    // Named: the profile, then the user data and both records (three updates at most,
    // fewer when a record has no row); they are settled once IsLoading is clear and
    // the cache is there.
    ASSERT_TRUE(Pump([&] { return events.NewUser > 0 || (Manager().UserData() && !Manager().IsLoading()); }));
    PumpFor(50ms);
}

// ---- events ----

EventLog::EventLog() {
    PlayfabManager::OnNewUser.Subscribe<&EventLog::OnNewUser>(this);
    PlayfabManager::UserDataUpdated.Subscribe<&EventLog::OnUpdated>(this);
}

EventLog::~EventLog() {
    // The events are static and hold this pointer, so they would call into a dead object if the
    // log did not withdraw.
    PlayfabManager::OnNewUser.Unsubscribe<&EventLog::OnNewUser>(this);
    PlayfabManager::UserDataUpdated.Unsubscribe<&EventLog::OnUpdated>(this);
}

void EventLog::OnNewUser() {
    ++NewUser;
    LoadingAtNewUser.push_back(PlayfabManager::Instance()->IsLoading());
    Order.emplace_back("NewUser");
    // The hook runs last, so it sees this event already counted and put in order.
    if (AtNewUser) AtNewUser();
}

void EventLog::OnUpdated() {
    ++Updated;
    LoadingAtUpdated.push_back(PlayfabManager::Instance()->IsLoading());
    Order.emplace_back("UserDataUpdated");
}

// ---- servers ----

CannedPlayfab::CannedPlayfab() : svr(std::make_unique<httplib::Server>()) {
    svr->Post(R"(/Client/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        received.push_back({request.matches[1].str(), request.body, request.get_header_value("X-Authorization")});
        // The wait gives up the mutex, so the test can still read the requests or change the
        // answer. The answer is looked up afterwards, so a change made during the hold counts.
        // After 10 seconds the reply goes out anyway.
        if (hold) released.wait_for(lock, 10s, [&] { return !hold; });
        if (garbage) {
            response.status = 200;
            response.set_content("<html>not a reply</html>", "text/html");
            return;
        }
        auto it = replies.find(request.matches[1].str());
        if (it == replies.end()) it = replies.find("");
        const Reply reply = it == replies.end() ? Reply{200, R"({"code":200,"status":"OK","data":{}})"} : it->second;
        response.status = reply.Status;
        response.set_content(reply.Body, "application/json");
    });
    // Binding before the thread starts means the port is known when the constructor returns; the
    // wait below keeps a test from sending a request too early.
    port = svr->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { svr->listen_after_bind(); });
    while (!svr->is_running()) std::this_thread::sleep_for(1ms);
}

CannedPlayfab::~CannedPlayfab() {
    {
        std::lock_guard lock(mutex);
        // Without this a held handler could keep the join waiting for up to 10 seconds.
        hold = false;
    }
    released.notify_all();
    svr->stop();
    thread.join();
}

void CannedPlayfab::AnswerError(const std::string& operation, int errorCode, const std::string& name,
                                const std::string& message) {
    std::lock_guard lock(mutex);
    // name and message are pasted in as they are, so they must already be valid inside a JSON
    // string.
    replies[operation] = {400, R"({"code":400,"status":"BadRequest","error":")" + name + R"(","errorCode":)" +
                                   std::to_string(errorCode) + R"(,"errorMessage":")" + message + R"("})"};
}

void CannedPlayfab::AnswerData(const std::string& operation, const std::string& dataJson) {
    std::lock_guard lock(mutex);
    // dataJson must be a complete JSON value: {"a":1} gives
    // {"code":200,"status":"OK","data":{"a":1}}.
    replies[operation] = {200, R"({"code":200,"status":"OK","data":)" + dataJson + "}"};
}

void CannedPlayfab::AnswerGarbage() {
    std::lock_guard lock(mutex);
    garbage = true;
}

void CannedPlayfab::HoldReplies() {
    std::lock_guard lock(mutex);
    hold = true;
}

std::vector<CannedPlayfab::Received> CannedPlayfab::Requests() {
    std::lock_guard lock(mutex);
    return received;
}

std::string CannedPlayfab::Url() const { return "http://127.0.0.1:" + std::to_string(port); }

// ---- the real server behind faults ----

FaultyPlayfab::FaultyPlayfab(server::ServerConfig config) : svr(std::make_unique<httplib::Server>()) {
    server::EmbeddedServerDef def;
    def.DatabasePath = dir.Path() / "server.db";
    def.Config = std::move(config);
    real = std::make_unique<server::EmbeddedServer>(def);
    std::string error;
    if (!real->Start(error)) throw std::runtime_error("the local server did not start: " + error);
    const int realPort = real->Port();
    app::LocalBackend::ProvisionAnchor(*real->Store(), DEFAULT_ANCHOR_PLAYER_ID);

    svr->Post(R"(/Client/(\w+))", [this, realPort](const httplib::Request& request, httplib::Response& response) {
        const std::string operation = request.matches[1].str();
        bool hold = false;
        {
            std::lock_guard lock(mutex);
            received.push_back({operation, request.body, request.get_header_value("X-Authorization")});
            // Failures are used up before holds: with both set, a request made to fail does not
            // reach the real server and leaves the hold for a later one.
            if (failures[operation] > 0) {
                --failures[operation];
                response.status = failureStatus[operation];
                response.set_content(failureBodies[operation], "application/json");
                return;
            }
            if (holds[operation] > 0) {
                --holds[operation];
                hold = true;
            }
        }
        // Forwarded without the mutex, so other requests and the test's own calls go on meanwhile.
        httplib::Client upstream("127.0.0.1", realPort);
        upstream.set_read_timeout(std::chrono::seconds(10));
        httplib::Headers headers;
        for (const char* name : {"X-Authorization", "X-PlayFabSDK"})
            if (request.has_header(name)) headers.emplace(name, request.get_header_value(name));
        auto result = upstream.Post(request.path.c_str(), headers, request.body,
                                    request.get_header_value("Content-Type").c_str());
        if (hold) {
            std::unique_lock lock(mutex);
            // The real server has been asked by now, so a hold delays just the reply. Holding()
            // turning true tells the test that forwarding is over, not merely that the request
            // came in.
            ++holding[operation];
            // Releases are counted, so one made before the handler gets here is not lost, and with
            // two replies held one Release frees one.
            released.wait_for(lock, 10s, [&] { return stopping || releases[operation] > 0; });
            if (releases[operation] > 0) --releases[operation];
            --holding[operation];
        }
        if (!result) {
            response.status = 502;
            return;
        }
        response.status = result->status;
        response.set_content(result->body, "application/json");
    });
    port = svr->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { svr->listen_after_bind(); });
    while (!svr->is_running()) std::this_thread::sleep_for(1ms);
}

FaultyPlayfab::~FaultyPlayfab() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    released.notify_all();
    svr->stop();
    thread.join();
    // Stopped last, so that a handler still forwarding has its server until the front one has
    // finished.
    real->Stop();
}

void FaultyPlayfab::Fail(const std::string& operation, int times, int http, int errorCode, const std::string& name) {
    std::lock_guard lock(mutex);
    // Sets the count rather than adding to it: 2 times with http 503 turns away the next two
    // requests and lets the third through.
    failures[operation] = times;
    failureStatus[operation] = http;
    failureBodies[operation] = R"({"code":)" + std::to_string(http) + R"(,"status":"Failed","error":")" + name +
                               R"(","errorCode":)" + std::to_string(errorCode) +
                               R"(,"errorMessage":"made to fail by the test"})";
}

void FaultyPlayfab::Hold(const std::string& operation) {
    std::lock_guard lock(mutex);
    ++holds[operation];
}

void FaultyPlayfab::Release(const std::string& operation) {
    {
        std::lock_guard lock(mutex);
        ++releases[operation];
    }
    released.notify_all();
}

int FaultyPlayfab::Count(const std::string& operation) {
    std::lock_guard lock(mutex);
    int n = 0;
    // Requests made to fail are counted too, as they are recorded before the fault is chosen.
    for (const auto& r : received) n += r.Operation == operation ? 1 : 0;
    return n;
}

bool FaultyPlayfab::Holding(const std::string& operation) {
    std::lock_guard lock(mutex);
    return holding[operation] > 0;
}

std::vector<CannedPlayfab::Received> FaultyPlayfab::Requests() {
    std::lock_guard lock(mutex);
    return received;
}

std::string FaultyPlayfab::Url() const { return "http://127.0.0.1:" + std::to_string(port); }

server::PlayerStore& FaultyPlayfab::Store() { return *real->Store(); }

AccountSettingsDef FaultyPlayfab::Settings() const {
    AccountSettingsDef def;
    def.ServerUrl = Url();
    return def;
}

}  // namespace slingcell::test
