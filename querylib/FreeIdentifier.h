#pragma once
// The identifier a new record of a table or file gets: one more than the largest taken; past the
// largest integer, the lowest positive one no record has; none when every one is taken. Never a
// wrapped negative one, which every later record would share.

#include <QList>

#include <algorithm>
#include <limits>
#include <optional>

// Max: the largest identifier taken (0 or less when none). Taken(): every identifier taken, asked
// only when Max leaves no room above it.
template <class TTaken> std::optional<int> NextFreeIdentifier(int Max, TTaken&& Taken) {
    if (Max < std::numeric_limits<int>::max())
        return std::max(Max, 0) + 1;
    QList<int> taken = Taken();
    std::sort(taken.begin(), taken.end());
    int free = 1;
    for (const int id : taken) {
        if (id < free)
            continue;
        if (id > free)
            return free;
        if (free == std::numeric_limits<int>::max())
            return std::nullopt;
        ++free;
    }
    return free;
}
