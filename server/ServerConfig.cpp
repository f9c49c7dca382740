/*
 * Matches the text, whole, against four lower-case words, so "MAX" gives Max while "max " with a
 * trailing space gives none.
 */
#include "server/ServerConfig.h"

#include <algorithm>
#include <cctype>

namespace slingcell::server {

std::optional<StatisticAggregation> ParseAggregation(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values, so each character passes through unsigned char
    // first.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "last") return StatisticAggregation::Last;
    if (lower == "max") return StatisticAggregation::Max;
    if (lower == "min") return StatisticAggregation::Min;
    if (lower == "sum") return StatisticAggregation::Sum;
    return std::nullopt;
}

}  // namespace slingcell::server
