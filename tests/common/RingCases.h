#pragma once
// The objects whose nodes are handed both as texts and as numbers, shared by the engine's tests and
// gis-session's: one table, so both stores are held to the same cases.

#include "gislink/MapBasicText.h"

#include <QRandomGenerator>
#include <QtGlobal>
#include <vector>

namespace RingCases {

// One object's sections: each section's nodes (x, y of each) and the node its first goes to.
struct TSection {
    int Polygon = 1;
    int First = 1;
    std::vector<double> XY;
};
struct TObjectCase {
    const char* What;
    const char* Create;
    std::vector<TSection> Sections;
};

// Points nodes (x, y of each) inside the layer tables' bounds, every digit used; the same for a seed.
inline std::vector<double> Ring(int Points, quint32 Seed) {
    QRandomGenerator random(Seed);
    std::vector<double> xy;
    for (int i = 0; i < 2 * Points; ++i)
        xy.push_back(ExponentValue(random.bounded(20000000.0) - 5000000.0));
    return xy;
}

inline std::vector<TObjectCase> ObjectCases() {
    return {
        // Larger than one item of a call over the private connection: it goes in several.
        {"a ring of many points", "Create Region WithOut Style", {{1, 1, Ring(10000, 1)}}},
        {"one point", "Create PLine WithOut Style", {{1, 1, {ExponentValue(620000.125), ExponentValue(-0.0)}}}},
        {"an empty section adds none", "Create Region WithOut Style", {{1, 1, Ring(4, 2)}, {2, 1, {}}}},
        {"two rings", "Create Region WithOut Style", {{1, 1, Ring(5, 3)}, {2, 1, Ring(7, 4)}}},
        // A second section under the first's number goes before its nodes, as node by node.
        {"into a section made before", "Create Region WithOut Style", {{1, 1, Ring(5, 5)}, {1, 1, Ring(3, 6)}}},
        {"from a node past the end", "Create PLine WithOut Style", {{1, 1, Ring(3, 7)}, {1, 9, Ring(2, 8)}}},
    };
}

} // namespace RingCases
