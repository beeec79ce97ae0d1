#include "batch/list.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // read

#include <cerrno>
#include <cstring>

#include "companion/tool.h"

namespace batch {

namespace {

// What a file that is not a regular one is, for the message.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

companion::Failure notRegular(mode_t mode, const std::string& file) {
    return companion::Failure(std::string("the list of structures is ") + kindOf(mode) +
                                  ", not a regular file; write the paths into a file, one a line, and give that",
                              file);
}

companion::Failure cannotRead(int error, const std::string& file) {
    return companion::Failure(std::string("cannot read the list of structures: ") + std::strerror(error), file);
}

}  // namespace

std::vector<std::string> parseList(const std::string& text, const std::string& file) {
    std::vector<std::string> paths;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (line.find('\0') != std::string::npos)
            throw companion::Failure("a NUL byte: this is not a list of paths (one a line, as text)", file, number);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const size_t last = line.find_last_not_of(" \t");
        paths.push_back(line.substr(first, last - first + 1));
    }
    if (paths.empty())
        throw companion::Failure(
            "the list holds no structure paths (only empty lines or # comments); give one path a line", file);
    return paths;
}

std::vector<std::string> readList(const std::string& file) {
    // A FIFO or a device is refused before it is opened; one that takes the
    // file's place after stat opens at once (O_NONBLOCK) and fstat refuses it.
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw notRegular(st.st_mode, file);
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw cannotRead(errno, file);
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        throw cannotRead(error, file);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        throw notRegular(st.st_mode, file);
    }
    std::string text;
    const std::string tooLarge = "the list of structures is larger than " + std::to_string(MaxListBytes >> 20) +
                                 " MiB; is it a list of paths? (split a larger one into several batches)";
    if (static_cast<unsigned long long>(st.st_size) > MaxListBytes) {
        close(fd);
        throw companion::Failure(tooLarge, file);
    }
    // The bound again while reading: the file may grow after fstat.
    char buffer[1 << 16];
    int error = 0;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > MaxListBytes) break;
    }
    close(fd);
    if (error) throw cannotRead(error, file);
    if (text.size() > MaxListBytes) throw companion::Failure(tooLarge, file);
    return parseList(text, file);
}

}  // namespace batch
