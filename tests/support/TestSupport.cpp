/*
 * Gives tests temporary folders, file reading, a queue pump with a time limit, an unused port and
 * control over a child process. The waits here poll against a steady clock or a fixed number of
 * tries, so a silent peer cannot hang them; ChildProcess::Wait is the exception and blocks until
 * the child exits. A ChildProcess owns both the process and the read end of its pipe, and its
 * destructor gives up both.
 */
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {
// As in the programs: a peer that closes while a test writes to it fails that write,
// it does not kill the test binary (the game and the server ignore SIGPIPE too).
[[maybe_unused]] const bool pipeSignalIgnored = (signal(SIGPIPE, SIG_IGN), true);
}  // namespace

namespace slingcell::test {

TempDir::TempDir() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("slingcell-test-" + std::to_string(device()));
        // Returns false when the folder already exists, and the loop then draws another number;
        // other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            path = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PumpUntil(engine::MainThreadQueue& queue, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        // Sleeps just when the queue was empty, so a backlog is worked off without pauses.
        if (queue.Drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void PumpFor(engine::MainThreadQueue& queue, std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        if (queue.Drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

ChildProcess::ChildProcess(std::vector<std::string> args) {
    int fds[2];
    // Both ends close on exec; the copy made onto stdout does not carry that flag, so it is the
    // one the child keeps. If the pipe fails, pid stays -1 and Started() is false.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed by now; otherwise the child's exit would never show as end
    // of output.
    out = fds[0];
}

ChildProcess::~ChildProcess() {
    // Once Wait has collected the child, its pid may belong to another process and must not be
    // signalled.
    if (pid > 0 && !reaped) {
        ::kill(pid, SIGTERM);
        int status = 0;
        // 200 tries of 10 ms make the two seconds. If the loop collected the child, the waitpid
        // below returns -1, not 0, and no SIGKILL is sent.
        for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    if (out >= 0) ::close(out);
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{out, POLLIN, 0};
        // Short 50 ms waits let the loop look at the deadline again.
        if (::poll(&p, 1, 50) <= 0) continue;
        char c;
        // One byte at a time, so text after the newline stays in the pipe for the next call.
        if (::read(out, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

int ChildProcess::Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Does not collect the child; Wait or the destructor still has to.
void ChildProcess::Kill() { ::kill(pid, SIGKILL); }

}  // namespace slingcell::test
