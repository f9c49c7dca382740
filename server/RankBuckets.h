#pragma once
// Leaderboard positions from per-statistic player counts, so that a position costs
// a few hundred small index reads however deep it lies on the board, instead of a
// walk over every row before it. Both stores keep the counts in a table
// statistic_counts(name, level, bucket, players) and change them in the same
// transaction as the statistic value they count.
//
// A value v has the key u = v + 2^31 (0 .. 2^32 - 1, higher is better). Level L
// (0 .. 3) counts the players per bucket u >> 8L: level 0 per exact value, level 3
// in 256 ranges of 2^24 values each. A bucket of level L + 1 holds 256 buckets of
// level L, so the players above v are those of the level-3 buckets above v's, plus
// at each lower level those of the buckets above v's inside v's parent: at most 255
// count rows per level. Among equal values the stored order (earlier change first)
// is walked on the rank index; that walk is as long as the run of equal values
// before the player.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace slingcell::server::rank {

constexpr int LEVELS = 4;
constexpr int BITS = 8;
constexpr int64_t FANOUT = int64_t{1} << BITS;
constexpr int64_t KEY_OFFSET = int64_t{1} << 31;

[[nodiscard]] constexpr int64_t BucketOf(int64_t value, int level) { return (value + KEY_OFFSET) >> (BITS * level); }

// One row of statistic_counts to change by Delta.
struct CountChange {
    int Level = 0;
    int64_t Bucket = 0;
    int Delta = 0;
};

// The count changes for a player whose value goes from before (none: no value yet)
// to after (none: value removed), in (level, bucket) order: the order in which rows
// are locked, so two concurrent changes never wait on each other in a circle.
[[nodiscard]] inline std::vector<CountChange> ChangesFor(std::optional<int64_t> before, std::optional<int64_t> after) {
    std::vector<CountChange> out;
    for (int level = 0; level < LEVELS; ++level) {
        const std::optional<int64_t> from = before ? std::optional(BucketOf(*before, level)) : std::nullopt;
        const std::optional<int64_t> to = after ? std::optional(BucketOf(*after, level)) : std::nullopt;
        if (from == to) continue;
        if (from && to && *to < *from) {
            out.push_back({level, *to, +1});
            out.push_back({level, *from, -1});
            continue;
        }
        if (from) out.push_back({level, *from, -1});
        if (to) out.push_back({level, *to, +1});
    }
    return out;
}

// Buckets After < bucket <= Last of one level.
struct BucketRange {
    int Level = 0;
    int64_t After = 0;
    int64_t Last = 0;
};

// The count rows whose sum is the number of players with a value above value.
[[nodiscard]] inline std::array<BucketRange, LEVELS> RangesAbove(int64_t value) {
    std::array<BucketRange, LEVELS> out{};
    for (int level = 0; level < LEVELS; ++level) {
        const int64_t bucket = BucketOf(value, level);
        const int64_t last = level == LEVELS - 1 ? FANOUT - 1 : ((bucket >> BITS) << BITS) + FANOUT - 1;
        out[static_cast<size_t>(level)] = {level, bucket, last};
    }
    return out;
}

// Where a position falls: the value there, and how many players with that value
// come before it.
struct Located {
    int64_t Value = 0;
    int64_t TiesBefore = 0;
};

// Finds the value at position (0-based, best first), descending from the top
// level. fetch(level, first, last) returns the buckets first..last of a level that
// hold players, highest first, as {bucket, players} pairs. None when the board has
// no more than position players.
template <class Fetch>
std::optional<Located> Locate(int64_t position, Fetch&& fetch) {
    if (position < 0) return std::nullopt;
    int64_t first = 0, last = FANOUT - 1, remaining = position, chosen = 0;
    for (int level = LEVELS - 1; level >= 0; --level) {
        bool found = false;
        for (const auto& [bucket, players] : fetch(level, first, last)) {
            if (remaining < players) {
                chosen = bucket;
                found = true;
                break;
            }
            remaining -= players;
        }
        if (!found) return std::nullopt;
        first = chosen << BITS;
        last = first + FANOUT - 1;
    }
    return Located{chosen - KEY_OFFSET, remaining};
}

// Fills an empty statistic_counts from the statistics table (a store written
// before the counts existed); the same text for SQLite and PostgreSQL.
constexpr const char* FILL_COUNTS_SQL = R"sql(
INSERT INTO statistic_counts(name, level, bucket, players)
SELECT name, 0, value + 2147483648, COUNT(*) FROM statistics GROUP BY name, value + 2147483648
UNION ALL SELECT name, 1, (value + 2147483648) >> 8, COUNT(*) FROM statistics GROUP BY name, (value + 2147483648) >> 8
UNION ALL SELECT name, 2, (value + 2147483648) >> 16, COUNT(*) FROM statistics GROUP BY name, (value + 2147483648) >> 16
UNION ALL SELECT name, 3, (value + 2147483648) >> 24, COUNT(*) FROM statistics GROUP BY name, (value + 2147483648) >> 24
)sql";

}  // namespace slingcell::server::rank
