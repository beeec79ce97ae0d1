// The fingerprint of a structure file: its size, modification time and the
// FNV-1a hash of its content, taken before a unit's programs read it and
// kept in the unit's record, so that a resumed batch runs a changed file
// again. Reads regular files only; never blocks on a FIFO or a device.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>  // the record's "source"

namespace batch {

struct Fingerprint {
    bool regular = false;  // a regular file, read whole; false: never the same as any
    uint64_t bytes = 0;
    int64_t modifiedNs = 0;  // st_mtim, in nanoseconds since 1970
    std::string fnv1a;       // 16 hex digits of the content
};

Fingerprint fingerprintOf(const std::string& path);

// True when both are regular files of the same size and content hash. The
// modification time is kept for people: a file touched but not changed is
// the same, one changed within the same clock tick is not.
bool sameContent(const Fingerprint& a, const Fingerprint& b);

// {"bytes": N, "modified_ns": N, "fnv1a": "..."}, or null when not regular.
nlohmann::json fingerprintJson(const Fingerprint& f);
// The opposite; a missing or malformed value gives a fingerprint that is not regular.
Fingerprint fingerprintFromJson(const nlohmann::json& j);

}  // namespace batch
