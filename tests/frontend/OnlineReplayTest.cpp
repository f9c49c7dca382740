// A recording of a session that went online plays back the same, however late the
// backend's replies came while it was recorded: a first start on a new device (the
// device sign-in, the nickname window, a new game, the first map's story and a few
// launches) recorded through the headless runtime against the local server behind a
// proxy that holds every reply for a while, then replayed on a runtime of its own
// that asks no server at all. And a replay whose run goes elsewhere says where.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppOptions.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Replay.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "game/GameManager.h"
#include "online/PlayfabManager.h"
#include "online/playfab/PlayfabWire.h"
#include "server/EmbeddedServer.h"
#include "tests/kit/HeadlessGame.h"
#include "tests/support/TestSupport.h"

namespace slingcell::test {
namespace {

namespace fs = std::filesystem;
using engine::FrameInput;
using engine::MainThreadQueue;
using engine::Vec2;

const std::string NICKNAME = "Canvas/CreateUserWindow";

// The local server behind a loopback proxy that holds each reply 15 to 135 ms.
class SlowBackend {
public:
    SlowBackend() : server({.DatabasePath = folder.Path() / "server.db"}) {
        std::string error;
        EXPECT_TRUE(server.Start(error)) << error;
        proxy.Post(R"(/Client/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
            const int held = 15 + (requests++ * 37) % 120;
            std::this_thread::sleep_for(std::chrono::milliseconds(held));
            httplib::Client upstream(server.BaseUrl());
            httplib::Headers headers;
            for (const auto& [name, value] : request.headers)
                if (name == "X-Authorization" || name == "X-PlayFabSDK") headers.emplace(name, value);
            auto result = upstream.Post(request.path, headers, request.body, "application/json");
            if (!result) {
                response.status = 502;
                return;
            }
            response.status = result->status;
            response.set_content(result->body, "application/json");
        });
        port = proxy.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { proxy.listen_after_bind(); });
        while (!proxy.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SlowBackend() {
        proxy.stop();
        thread.join();
        server.Stop();
    }
    [[nodiscard]] std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::atomic<int> requests{0};

private:
    TempDir folder;
    server::EmbeddedServer server;
    httplib::Server proxy;
    int port = 0;
    std::thread thread;
};

// One runtime of the whole game with the real menu, over the real content.
struct Game {
    explicit Game(app::AppOptions options, MainThreadQueue::ReplyMode mode) {
        rt = MakeHeadlessGame(SLINGCELL_TEST_CONTENT, data.Path(), SLINGCELL_TEST_AUDIO, std::move(options));
        rt->Queue().SetReplyMode(mode);
    }
    TempDir data;
    std::unique_ptr<engine::Runtime> rt;
};

// Drives the recorded session frame by frame; every frame's input is kept with the
// replies it delivered.
class Session {
public:
    explicit Session(engine::Runtime& runtime) : rt(runtime) {
        rt.SetInputObserver([this](const FrameInput& f) { frames.push_back(f); });
    }
    void Frame() {
        rt.RunFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    bool Until(const std::function<bool()>& done, int maxFrames = 20000) {
        for (int i = 0; i < maxFrames && !done(); ++i) Frame();
        return done();
    }
    void Click(const std::string& path) {
        rt.NextInput().Clicks.push_back(path);
        Frame();
    }
    void Type(const std::string& text) {
        rt.NextInput().Text = text;
        Frame();
    }
    void Mouse(Vec2 at, bool down) {
        rt.NextInput().MousePosition = at;
        rt.NextInput().MouseDown = down;
        Frame();
    }
    bool Shown(const std::string& path) {
        const engine::SceneObject* o = rt.FindPath(path);
        return o && o->ActiveInHierarchy();
    }
    std::vector<FrameInput> frames;

private:
    engine::Runtime& rt;
};

// What the two runs must agree on: the whole state dump.
std::string StateOf(engine::Runtime& rt) { return rt.DumpState(); }

TEST(OnlineReplay, AFirstStartRecordedAgainstASlowBackendPlaysBackTheSameWithoutIt) {
    SlowBackend backend;
    const fs::path file = fs::temp_directory_path() / ("slingcell-online-" + std::to_string(::getpid()) + ".jsonl");
    std::string recordedState;
    {
        app::AppOptions options;
        options.ServerUrl = backend.Url();
        Game game(options, MainThreadQueue::ReplyMode::Record);
        engine::Runtime& rt = *game.rt;
        Session s(rt);
        rt.LoadSceneNow("MenuScene");
        ASSERT_TRUE(s.Until([&] { return s.Shown(NICKNAME); })) << "the device sign-in never asked for a nickname";
        s.Click(NICKNAME + "/Name");
        s.Type("느린세포");
        s.Click(NICKNAME + "/Buttons/CreateButton");
        ASSERT_TRUE(s.Until([&] { return !s.Shown(NICKNAME) && !PlayfabManager::Instance()->IsLoading(); }));
        ASSERT_EQ(PlayfabManager::Instance()->UserName(), "느린세포");
        s.Click("Canvas/MenuScene/Buttons/StartBtn");
        s.Click("Canvas/StartMenu/Buttons/NewGameButton");
        ASSERT_TRUE(s.Until([&] { return rt.SceneName() == "GameScene" && s.Shown("Canvas/StoryWindow"); }, 200));
        ASSERT_TRUE(s.Until([&] {
            s.Click("Canvas/StoryWindow");
            return !s.Shown("Canvas/StoryWindow");
        }, 400));
        for (int launch = 0; launch < 3; ++launch) {
            for (int i = 0; i < 90; ++i) s.Frame();
            s.Mouse({900.0f, 500.0f}, true);
            s.Mouse({1000.0f, 300.0f}, true);
            for (int i = 0; i < 20; ++i) s.Mouse({1000.0f, 300.0f}, true);
            s.Mouse({1000.0f, 300.0f}, false);
        }
        for (int i = 0; i < 120; ++i) s.Frame();
        ASSERT_LT(GameManager::Health, 95.0f) << "the launches cost health";
        recordedState = StateOf(rt);

        engine::ReplayHeader header{"MenuScene", {}, {}, true};
        engine::ReplayWriter writer(file, slingcell::app::APP_NAME, header);
        for (const FrameInput& f : s.frames) writer.Write(f);
    }
    ASSERT_GE(backend.requests.load(), 4) << "sign-in, profile, nickname, data";

    const engine::Replay replay = engine::Replay::Load(file, slingcell::app::APP_NAME);
    fs::remove(file);
    EXPECT_TRUE(replay.Header.KeepsReplies);
    size_t replies = 0;
    for (const FrameInput& f : replay.Frames)
        for (const engine::ReplyRecord& r : f.Replies) {
            ++replies;
            EXPECT_EQ(r.Body.find("\"SessionTicket\":\"" + std::string(playfab::wire::SECRET_NOT_KEPT)) == std::string::npos,
                      r.Call.rfind("Login", 0) != 0)
                << r.Call << ": a sign-in reply keeps no session ticket";
        }
    EXPECT_EQ(replies, static_cast<size_t>(backend.requests.load()));

    // Headless and as fast as possible, with a server that is not there.
    app::AppOptions options;
    options.ServerUrl = "http://127.0.0.1:9";
    Game again(options, MainThreadQueue::ReplyMode::Replay);
    again.rt->LoadSceneNow(replay.Header.Scene);
    for (const FrameInput& f : replay.Frames) again.rt->RunFrame(f);
    EXPECT_EQ(again.rt->Queue().ReplayProblem(), "");
    EXPECT_EQ(PlayfabManager::Instance()->UserName(), "느린세포");
    EXPECT_EQ(again.rt->SceneName(), "GameScene");
    EXPECT_EQ(StateOf(*again.rt), recordedState);
}

TEST(OnlineReplay, AReplayWhoseRunGoesElsewhereSaysWhere) {
    // A recorded reply on the second frame to a request this run never makes: the
    // device sign-in is off, so nothing is asked.
    std::vector<FrameInput> frames(3);
    frames[1].Replies.push_back({1, "LoginWithGoogleAccount", 200, "{}", "", false});
    app::AppOptions options;
    options.NoPlayGames = true;
    options.ServerUrl = "http://127.0.0.1:9";
    Game game(options, MainThreadQueue::ReplyMode::Replay);
    game.rt->LoadSceneNow("MenuScene");
    for (const FrameInput& f : frames) game.rt->RunFrame(f);
    const std::string problem = game.rt->Queue().ReplayProblem();
    EXPECT_NE(problem.find("frame 2"), std::string::npos) << problem;
    EXPECT_NE(problem.find("request 1 (LoginWithGoogleAccount)"), std::string::npos) << problem;
}

}  // namespace
}  // namespace slingcell::test
