// The desktop Play Games sign-in: a device identity kept in a private file, whose
// code signs in to the local server as the same account every time.

#include "engine/core/MainThreadQueue.h"
#include "online/playfab/PlayfabClient.h"
#include "online/playgames/PlayGamesPlatform.h"
#include "server/EmbeddedServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using slingcell::playgames::PlayGamesPlatform;
using slingcell::test::PumpUntil;

// Each field stays empty until its callback has run, so "no answer yet" can be told apart from an
// answer of false or an empty code.
struct Signed {
    std::optional<bool> success;
    std::optional<std::string> code;
};

// Runs the two steps in order, pumping the queue until each callback has run. The code is asked
// for even when authentication failed, because the failing cases check that an empty code comes
// back. Both callbacks write into the local `out`, so each wait belongs before the return.
Signed SignIn(engine::MainThreadQueue& queue, PlayGamesPlatform& platform) {
    Signed out;
    platform.Authenticate([&](bool ok) { out.success = ok; });
    // The optional is tested for presence, not for its value, so a false delivered inside the call
    // would fail here too.
    EXPECT_FALSE(out.success) << "the result came inside the call";
    EXPECT_TRUE(PumpUntil(queue, [&] { return out.success.has_value(); }));
    platform.RequestServerSideAccess(false, [&](std::string c) { out.code = std::move(c); });
    EXPECT_TRUE(PumpUntil(queue, [&] { return out.code.has_value(); }));
    return out;
}

// Reads up to the end iterator given by the empty braces; a file that cannot be opened reads as an
// empty string.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PlayGamesPlatform, TheDeviceIdentityIsMadeOnceAndKeptPrivate) {
    slingcell::test::TempDir dir;
    engine::MainThreadQueue queue;
    const auto data = dir / "data" / "slingcell";  // created on first use
    std::string first;
    {
        // The inner scope destroys this platform before the next one opens the same directory, so
        // a repeated code can only come from what was stored there.
        PlayGamesPlatform platform(queue, {.DataDir = data});
        std::optional<std::string> early;
        platform.RequestServerSideAccess(false, [&](std::string c) { early = std::move(c); });
        ASSERT_TRUE(PumpUntil(queue, [&] { return early.has_value(); }));
        EXPECT_EQ(*early, "") << "no code before authentication";
        const Signed s = SignIn(queue, platform);
        ASSERT_TRUE(s.success && *s.success) << platform.LastError();
        first = *s.code;
        EXPECT_EQ(first.size(), 64u);
        EXPECT_TRUE(platform.IsAuthenticated());
    }
    const auto file = data / PlayGamesPlatform::IDENTITY_FILE;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode; 0600 leaves read and write to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    PlayGamesPlatform again(queue, {.DataDir = data});
    EXPECT_EQ(*SignIn(queue, again).code, first) << "the identity must not change between runs";

    // A second empty directory plays another device. Both run on the same machine, so differing
    // codes show that the identity is not simply derived from the host.
    slingcell::test::TempDir otherDevice;
    PlayGamesPlatform other(queue, {.DataDir = otherDevice.Path()});
    EXPECT_NE(*SignIn(queue, other).code, first);
}

TEST(PlayGamesPlatform, TurnedOffOrDamagedItFailsAndLeavesTheFileAlone) {
    slingcell::test::TempDir dir;
    engine::MainThreadQueue queue;
    PlayGamesPlatform off(queue, {.DataDir = dir.Path(), .Enabled = false});
    const Signed refused = SignIn(queue, off);
    EXPECT_FALSE(*refused.success);
    EXPECT_EQ(*refused.code, "");
    // Checked before the damaged file is written to this same path, after which its existence
    // would prove nothing.
    EXPECT_FALSE(std::filesystem::exists(dir / PlayGamesPlatform::IDENTITY_FILE));

    // The unnamed stream in the next block is closed at the end of its statement, so the text is
    // on disk before the platform reads it.
    const auto file = dir / PlayGamesPlatform::IDENTITY_FILE;
    { std::ofstream(file) << "half-written"; }
    PlayGamesPlatform damaged(queue, {.DataDir = dir.Path()});
    const Signed broken = SignIn(queue, damaged);
    EXPECT_FALSE(*broken.success);
    EXPECT_EQ(*broken.code, "");
    EXPECT_NE(damaged.LastError().find("damaged"), std::string::npos) << damaged.LastError();
    // A damaged identity is kept as found; writing a new one over it would sign in as a different
    // account.
    EXPECT_EQ(FileText(file), "half-written");
}

TEST(PlayGamesPlatform, TheDeviceCodeSignsInToTheLocalServerAsOneAccount) {
    slingcell::test::TempDir dir;
    slingcell::server::EmbeddedServer server({.DatabasePath = dir / "server.db"});
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    engine::MainThreadQueue queue;
    PlayGamesPlatform platform(queue, {.DataDir = dir / "device"});
    platform.Initialize({.RequestServerAuthCode = true, .Scopes = {"profile"}, .DebugLog = true});
    std::vector<std::string> ids;
    std::vector<bool> created;
    // Each round authenticates again and builds a new client, so only the code ties the two logins
    // to one account.
    for (int run = 0; run < 2; ++run) {
        const Signed s = SignIn(queue, platform);
        ASSERT_TRUE(*s.success);
        slingcell::playfab::PlayfabClient client(queue, {.BaseUrl = server.BaseUrl(), .TitleId = "SLINGCELL"});
        bool done = false;
        client.LoginWithGoogleAccount(
            {.ServerAuthCode = *s.code, .CreateAccount = true},
            [&](const slingcell::playfab::LoginResult& r) {
                ids.push_back(r.PlayFabId);
                created.push_back(r.NewlyCreated);
                done = true;
            },
            [&](const slingcell::playfab::PlayfabError& e) {
                ADD_FAILURE() << e.Report();
                done = true;
            });
        // Both handlers set `done`, so a failed login ends the wait at once; the size check below
        // then catches the missing ID.
        ASSERT_TRUE(PumpUntil(queue, [&] { return done; }));
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
    // CreateAccount is true in both rounds, yet only the first creates: the second finds the
    // account that already belongs to the code.
    EXPECT_EQ(created, (std::vector<bool>{true, false}));
}

}  // namespace
