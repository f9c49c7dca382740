#pragma once
// Plays on a copy of the process: a launch tried from a game as it stands is played in
// a child process forked from this one. The copy costs little (its pages are shared
// until written), the child plays the launch on its copy of the game, writes what came
// of it into a pipe and ends without tidying up (the game and its data folder stay the
// parent's), and the parent's game is left as it was, ready for the next launch. The
// same as making the game afresh and playing its frames again (which every recording
// relies on), without loading the scene and playing every frame so far again for each
// launch. The headless game runs on one thread, which is what makes the copy whole.
//
//   std::optional<Wire> answer = InChild([&](Wire& w) { w.Put(Play(game)); });
//   if (answer) result = answer->Get<float>(); else result = PlayOnAFreshGame();

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Input.h"

namespace slingcell::playtest {

// What a child writes back: numbers, words and frames, in order.
class Wire {
public:
    Wire() = default;
    explicit Wire(std::string b) : bytes(std::move(b)) {}
    template <class T> void Put(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void PutText(const std::string& t) {
        Put(static_cast<uint32_t>(t.size()));
        bytes += t;
    }
    // The frames the game makes: a pointer, a button and the windows clicked away.
    void PutFrames(const std::vector<engine::FrameInput>& frames, size_t from) {
        Put(static_cast<uint32_t>(frames.size() - std::min(from, frames.size())));
        for (size_t i = from; i < frames.size(); ++i) {
            const engine::FrameInput& f = frames[i];
            // Only what the games of the tools put in a frame; anything else would be lost.
            if (!f.Touches.empty() || !f.KeysHeld.empty() || !f.Text.empty() || !f.Composition.empty() || !f.KeyPresses.empty() ||
                !f.Replies.empty() || f.WheelDelta != 0.0f || f.QuitRequested || f.InBackground)
                throw std::runtime_error("a frame with more than a pointer, a button and clicks cannot be sent back");
            Put(f.FrameTime);
            Put(f.MousePosition.x);
            Put(f.MousePosition.y);
            Put(f.MouseDown);
            Put(static_cast<uint32_t>(f.Clicks.size()));
            for (const std::string& c : f.Clicks) PutText(c);
        }
    }
    template <class T> T Get() {
        T v{};
        if (at + sizeof v > bytes.size()) throw std::runtime_error("a launch tried in a child process came back cut short");
        std::memcpy(&v, bytes.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string GetText() {
        const auto n = Get<uint32_t>();
        if (at + n > bytes.size()) throw std::runtime_error("a launch tried in a child process came back cut short");
        std::string t = bytes.substr(at, n);
        at += n;
        return t;
    }
    void GetFrames(std::vector<engine::FrameInput>& into) {
        const auto n = Get<uint32_t>();
        for (uint32_t i = 0; i < n; ++i) {
            engine::FrameInput f;
            f.FrameTime = Get<double>();
            f.MousePosition.x = Get<float>();
            f.MousePosition.y = Get<float>();
            f.MouseDown = Get<bool>();
            const auto clicks = Get<uint32_t>();
            for (uint32_t c = 0; c < clicks; ++c) f.Clicks.push_back(GetText());
            into.push_back(std::move(f));
        }
    }
    [[nodiscard]] const std::string& Bytes() const { return bytes; }

private:
    std::string bytes;
    size_t at = 0;
};

// Runs `play` (which writes its answer into a Wire) in a forked child and gives back
// the answer; nothing when no child can be made (then the caller plays it itself).
// Throws when the child dies before it has answered.
template <class Play>
 std::optional<Wire> InChild(Play&& play) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        int code = 0;
        try {
            Wire w;
            play(w);
            const std::string& b = w.Bytes();
            for (size_t done = 0; done < b.size();) {
                const ssize_t n = ::write(fds[1], b.data() + done, b.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    code = 4;
                    break;
                }
                done += static_cast<size_t>(n);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "playtest: a launch tried in a child process failed: %s\n", e.what());
            code = 3;
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a launch tried in a child process ended without its answer (status " + std::to_string(status) + ")");
    return Wire(std::move(bytes));
}

}  // namespace slingcell::playtest
