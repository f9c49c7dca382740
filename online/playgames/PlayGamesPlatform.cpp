/*
 * Stands in for a sign-in with a random code kept in a file in the data folder, which serves as
 * the server auth code. Authenticate does the file work before it returns, creating the code on
 * first use and reading it back, and records the outcome. RequestServerSideAccess then hands out
 * the code, so it must follow a successful Authenticate. Both answer through Deliver, which posts
 * the callback to the main thread queue and drops it if the platform is gone by then.
 */
#include "online/playgames/PlayGamesPlatform.h"

#include "engine/core/MainThreadQueue.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace slingcell::playgames {

namespace {

// 32 random bytes are written as 64 hex digits, so the file holds 65 bytes with its newline.
constexpr size_t CODE_BYTES = 32;

// Only lowercase hex passes, matching what CreateCode writes; an uppercase digit makes the file
// count as damaged.
bool IsCode(const std::string& text) {
    return text.size() == CODE_BYTES * 2 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Reads errno, so it must be called before another system call can overwrite the failure's value.
std::string SystemError(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Reads the code from an existing file; "" with error set when it cannot be used.
std::string ReadCode(const std::filesystem::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot open the device identity", path);
        return {};
    }
    // The mask 077 covers all group and other permissions: a file with mode 0644 is set back to
    // 0600.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) {
        // The secret is the account: keep it readable by its owner only.
        ::fchmod(fd, 0600);
    }
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // A failed read or an empty file gives an empty text, which IsCode refuses like other damage.
    std::string text = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!IsCode(text)) {
        error = "the device identity " + path.string() + " is damaged; it is left as it is";
        return {};
    }
    return text;
}

// Makes the identity file if it does not exist yet. Written to a private temporary
// file first and linked into place, so a crash never leaves a half-written identity
// and two processes starting together end up with the same one.
bool CreateCode(const std::filesystem::path& path, std::string& error) {
    unsigned char bytes[CODE_BYTES];
    // The code must be impossible to guess, so a failing generator ends the attempt and no weaker
    // source is tried.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        error = "the system random source failed";
        return false;
    }
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    text += '\n';
    // The process ID keeps two processes from writing to the same temporary file. It sits beside
    // the target because a hard link cannot cross file systems.
    const std::filesystem::path temp = path.string() + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = SystemError("cannot create the device identity", temp);
        return false;
    }
    // A short write counts as failure, and fsync comes before the link so that the final name does
    // not appear ahead of its contents.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        error = SystemError("cannot write the device identity", temp);
        ::unlink(temp.c_str());
        return false;
    }
    // Unlike rename, link fails when the target exists, so an identity already in place is not
    // overwritten.
    const int linked = ::link(temp.c_str(), path.c_str());
    // Saved because the unlink below may change errno.
    const int linkError = errno;
    ::unlink(temp.c_str());
    // EEXIST means another process stored its code first. That counts as success, since
    // Authenticate reads the file afterwards and both get the same code.
    if (linked != 0 && linkError != EEXIST) {
        errno = linkError;
        error = SystemError("cannot store the device identity", path);
        return false;
    }
    return true;
}

}  // namespace

PlayGamesPlatform::PlayGamesPlatform(engine::MainThreadQueue& q, PlayGamesPlatformDef d) : queue(q), def(std::move(d)) {}

PlayGamesPlatform::~PlayGamesPlatform() { *alive = false; }

void PlayGamesPlatform::Initialize(PlayGamesClientConfiguration c) { configuration = std::move(c); }

void PlayGamesPlatform::Deliver(std::function<void()> work) {
    // The closure holds a weak reference, so work still queued when the platform is destroyed does
    // nothing when it runs.
    queue.Post([alive = std::weak_ptr<bool>(alive), work = std::move(work)] {
        if (auto a = alive.lock(); a && *a) work();
    });
}

void PlayGamesPlatform::Authenticate(std::function<void(bool)> callback) {
    lastError.clear();
    bool ok = false;
    if (!def.Enabled) {
        lastError = "Google Play Games sign-in is turned off";
    } else {
        std::error_code ec;
        std::filesystem::create_directories(def.DataDir, ec);
        const auto path = def.DataDir / IDENTITY_FILE;
        if (ec) {
            // ec is tested before exists, which reuses it and would overwrite the folder's error.
            lastError = "cannot create the data folder " + def.DataDir.string() + ": " + ec.message();
        } else if (std::filesystem::exists(path, ec) || CreateCode(path, lastError)) {
            // The code is read back even when it was just created, because another process's file
            // may have won.
            serverAuthCode = ReadCode(path, lastError);
            ok = !serverAuthCode.empty();
        }
    }
    authenticated = ok;
    if (!ok) serverAuthCode.clear();
    Deliver([callback = std::move(callback), ok] {
        if (callback) callback(ok);
    });
}

void PlayGamesPlatform::RequestServerSideAccess(bool, std::function<void(std::string)> callback) {
    // The code is copied now, not when the callback runs, so a later Authenticate does not change
    // this answer. Without a successful sign-in the callback gets an empty string.
    Deliver([callback = std::move(callback), code = authenticated ? serverAuthCode : std::string()] {
        if (callback) callback(code);
    });
}

}  // namespace slingcell::playgames
