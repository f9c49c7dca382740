#pragma once
// The persistent key-value store of the game's settings and markers: typed keys
// (32-bit int, 32-bit float, string), each read with a default, kept in an SQLite
// file (by default Paths::PreferencesFile()).
//
// Contract:
// - A key holds one value of one type. Writing a key with another type replaces the
//   value and its type. Reading a key with a type other than the one it holds returns
//   the default, as if the key were absent for that type (HasKey still says true).
// - Values round-trip exactly: floats are kept as their 32-bit pattern (negative
//   zero, NaN payloads, large values), strings as UTF-8 bytes (embedded NULs too).
//   An empty string is a value; a missing key is not.
// - Every write changes the value in memory at once. It is durable when the write
//   returns true: committed, with the journal synced (WAL, synchronous=FULL). It
//   returns false when the value could only be kept in memory; the reason was logged
//   (once per run of failures). A passing failure (disk full, I/O error, lock held
//   too long) leaves the file open and the next write tries again.
// - A damaged file (not a database, truncated, with pages that do not check, another
//   program's database, a table of another shape) is moved aside: renamed to
//   "<file>.damaged-<UTC time>" beside it, with its journal or write-ahead log, never
//   deleted; one error line names both paths, and a fresh store takes its place
//   (MovedAside() says where the old one went, so the player can be told).
// - A file that cannot be opened or read because of its surroundings (a lock held by
//   another program, a full disk, missing rights), was written by a newer format, or
//   is read-only: the store keeps working in memory for the run (values already read
//   from the file stay readable) and the file is not written, moved or deleted. One
//   error line says why, except for a full disk, which DiskFull() reports for the
//   program to say once. Everything is read and checked before the first write, so
//   a file the store does not take is left exactly as it was. Rows of an unknown type
//   are ignored (and logged), not removed.
// - Reads are served from memory (loaded once at open), so they cost no I/O.
//
// Not thread-safe: the main thread owns the store.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Preferences {
public:
    // A store that lives in memory only; every write returns false.
    Preferences();
    // Opens (creating when missing) the store in file. Never throws for a bad file.
    explicit Preferences(const std::filesystem::path& file);
    ~Preferences();
    // A moved-from store may only be destroyed or assigned to.
    Preferences(Preferences&&) noexcept;
    Preferences& operator=(Preferences&&) noexcept;
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    [[nodiscard]] std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
    [[nodiscard]] float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    [[nodiscard]] bool HasKey(std::string_view key) const;

    bool SetInt(std::string_view key, std::int32_t value);
    bool SetFloat(std::string_view key, float value);
    bool SetString(std::string_view key, std::string_view value);
    // Removing a key that is absent succeeds.
    bool DeleteKey(std::string_view key);
    bool DeleteAll();

    // Moves what the write-ahead log holds into the file itself (a checkpoint), so the
    // file alone has every value: for when the program goes to the background and may
    // be ended without a word. Writes were durable already; false when the store is
    // in memory or the checkpoint could not finish (logged).
    bool Flush();

    // Every key with its value as text that Restore reads back exactly: "i:<int>",
    // "f:<the float's 32 bits in hex>" or "s:<the string>". For recordings of a run
    // (the settings it started with).
    [[nodiscard]] std::map<std::string, std::string> Snapshot() const;
    // Writes every key of a snapshot; a value of another form is skipped and logged.
    // False when a value could not be written durably (or was skipped).
    bool Restore(const std::map<std::string, std::string>& snapshot);

    // True while the file is open for writing; false for an in-memory store or after
    // a failure of the file made it fall back to memory for the rest of the run.
    [[nodiscard]] bool IsPersistent() const;
    // The file this store was opened on (empty for an in-memory store).
    [[nodiscard]] const std::filesystem::path& File() const;
    // Where a damaged file found at open was moved to; empty when none was.
    [[nodiscard]] const std::filesystem::path& MovedAside() const;
    // The file could not be opened, set up or written because its disk is full.
    [[nodiscard]] bool DiskFull() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace engine
