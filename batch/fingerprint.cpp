#include "batch/fingerprint.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // read

#include <algorithm>
#include <cerrno>
#include <vector>

#include "batch/manifest.h"  // fnv1aAdd

namespace batch {

Fingerprint fingerprintOf(const std::string& path) {
    Fingerprint f;
    // A FIFO or a device is never opened (that could wake its writer); one
    // that takes the file's place after stat opens at once (O_NONBLOCK) and
    // fstat turns it away.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return f;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return f;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return f;
    }
    // The size at the start bounds the reading: a file that grows meanwhile
    // is hashed as it was, one that shrinks is not regular (run it again).
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t hash = Fnv1aBasis, read = 0;
    std::vector<char> buffer(1 << 20);
    while (read < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - read));
        ssize_t got = ::read(fd, buffer.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        hash = fnv1aAdd(hash, buffer.data(), static_cast<size_t>(got));
        read += static_cast<uint64_t>(got);
    }
    close(fd);
    if (read != size) return f;
    f.regular = true;
    f.bytes = size;
    f.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.fnv1a = hex16(hash);
    return f;
}

bool sameContent(const Fingerprint& a, const Fingerprint& b) {
    return a.regular && b.regular && a.bytes == b.bytes && a.fnv1a == b.fnv1a;
}

nlohmann::json fingerprintJson(const Fingerprint& f) {
    if (!f.regular) return nullptr;
    return {{"bytes", f.bytes}, {"modified_ns", f.modifiedNs}, {"fnv1a", f.fnv1a}};
}

Fingerprint fingerprintFromJson(const nlohmann::json& j) {
    Fingerprint f;
    if (!j.is_object() || !j.contains("bytes") || !j.contains("modified_ns") || !j.contains("fnv1a") ||
        !j["bytes"].is_number_unsigned() || !j["modified_ns"].is_number_integer() || !j["fnv1a"].is_string())
        return f;
    f.regular = true;
    f.bytes = j["bytes"].get<uint64_t>();
    f.modifiedNs = j["modified_ns"].get<int64_t>();
    f.fnv1a = j["fnv1a"].get<std::string>();
    return f;
}

}  // namespace batch
