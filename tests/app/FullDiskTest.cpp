// The program started on a data folder whose disk is full: a small file system of the
// test's own (a tmpfs in a mount namespace of this process, so it goes with it; this
// needs the right to mount, and the test is skipped without it).
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using slingcell::test::ChildProcess;
using slingcell::test::ReadFile;
using slingcell::test::TempDir;

constexpr const char* DISK_FULL_TOAST = "저장 공간이 부족하여 설정이 저장되지 않고 오프라인으로 실행됩니다.";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Runs the program headless on that data folder; its stderr goes to errors.
int RunGame(const fs::path& data, const fs::path& errors, const std::vector<std::string>& more = {}) {
    std::string command = "exec env SDL_AUDIODRIVER=dummy '" SLINGCELL_BINARY "' --headless --frames 30 --data-dir '" +
                          data.string() + "'";
    for (const std::string& arg : more) command += " '" + arg + "'";
    command += " 2> '" + errors.string() + "'";
    ChildProcess game({"/bin/sh", "-c", command});
    if (!game.Started()) return -1;
    return game.Wait();
}

TEST(FullDisk, TheProgramSaysOnceThatTheDiskIsFullAndThatItRunsOffline) {
    TempDir dir;
    const fs::path disk = dir.Path() / "disk";
    fs::create_directories(disk);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "a small file system cannot be mounted here (" << std::strerror(errno)
                     << "); run the suite as root to check a full disk";
    }
    const fs::path data = disk / "data";
    // A first start makes the player's files; then the disk fills up.
    ASSERT_EQ(RunGame(data, dir.Path() / "first.txt"), 0) << ReadFile(dir.Path() / "first.txt");
    ASSERT_EQ(ReadFile(dir.Path() / "first.txt").find("[error]"), std::string::npos) << ReadFile(dir.Path() / "first.txt");
    {
        std::ofstream fill(disk / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 1000 && fill; ++i) fill << block << std::flush;
    }
    const fs::path state = dir.Path() / "state.json";
    ASSERT_EQ(RunGame(data, dir.Path() / "full.txt", {"--dump-state", state.string()}), 0);

    const std::string errors = ReadFile(dir.Path() / "full.txt");
    EXPECT_EQ(Count(errors, "[error]"), 1u) << "one error line says it all:\n" << errors;
    EXPECT_EQ(Count(errors, "the disk holding " + data.string() + " is full"), 1u) << errors;
    EXPECT_NE(errors.find("the game runs offline"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("not a readable"), std::string::npos) << "a full disk is not a damaged file:\n" << errors;

    const nlohmann::json dump = nlohmann::json::parse(ReadFile(state));
    const std::string toasts = dump.dump();
    EXPECT_EQ(Count(toasts, DISK_FULL_TOAST), 1u) << toasts;
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos) << "nothing was moved aside";
    umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
