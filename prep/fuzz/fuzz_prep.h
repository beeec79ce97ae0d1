// Shared by the importer's fuzz targets: one structure text through the
// reader of its format and the whole preparation (a guest at the origin,
// images within 6), and the three files written as text. A Failure is the
// expected answer to bad input; anything else escaping is a fault.
#pragma once

#include <cstdint>
#include <string>

#include "companion/tool.h"
#include "prep/prepare.h"
#include "prep/write.h"

namespace prepfuzz {

inline int importOne(const uint8_t* data, size_t size, const char* name, const char* format) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        prep::SourceStructure s = prep::readStructureText(text, name, format);
        prep::Options o;
        o.structure = name;
        o.guestAt = std::array<double, 3>{0.0, 0.0, 0.0};
        o.within = 6.0;
        o.radiusOverrides = {};
        prep::PreparedRun run = prep::prepare(o, std::move(s));
        if (run.atoms.size() > static_cast<size_t>(prep::HOST_ATOM_LIMIT) ||
            run.types.size() > static_cast<size_t>(prep::RADIUS_TYPE_COUNT) ||
            run.bonds.size() > static_cast<size_t>(prep::BOND_LIMIT))
            __builtin_trap();
        std::string all = prep::controlFileText(run) + prep::structureFileText(run) + prep::prepJsonText(run);
        if (all.empty()) __builtin_trap();
    } catch (const companion::Failure&) {
    }
    return 0;
}

}  // namespace prepfuzz
