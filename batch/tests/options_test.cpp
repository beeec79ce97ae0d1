// The options that bound a batch: time and memory limits that would
// overflow or mean nothing, and --list files that are not lists (devices,
// FIFOs, huge or binary files, empty ones), and the lines of one that is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "stand_ins.h"
#include "support.h"

using namespace batchtest;
using nlohmann::json;

namespace {

// argv with its address space bounded to 2 GB: a program that reads
// without bound fails instead of taking the machine's memory. (Not with
// AddressSanitizer, which reserves terabytes of address space at start.)
std::vector<std::string> bounded(const std::vector<std::string>& argv) {
#if defined(__SANITIZE_ADDRESS__)
    return argv;
#else
    std::vector<std::string> wrapped = {"/bin/sh", "-c", "ulimit -v 2000000 && exec \"$@\"", "sh"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
#endif
}

}  // namespace

TEST(OptionLimits, TimesAndSizesThatOverflowOrMeanNothingAreUsageErrors) {
    StandIns s;
    const std::string a = s.structure("a.cif", "ok 1");
    struct Case {
        const char* option;
        const char* value;
    } cases[] = {
        {"--timeout", "1e17"}, {"--timeout", "nan"},   {"--timeout", "inf"},  {"--timeout", "-1"},
        {"--timeout", "1e-400"}, {"--timeout", "0x10"}, {"--timeout", ""},     {"--timeout", "10s"},
        {"--timeout", "2e6"},  {"--memory", "99999999999999"}, {"--memory", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " '" + c.value + "'");
        ProgramRun r = runProgram(s.batch({a, c.option, c.value, "-o", s.dir / "out"}), s.dir.path());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(s.dir / "out"));
    }
    EXPECT_EQ(s.prepCalls(), 0);
    // The largest limit, and none at all, run as limits.
    for (const char* value : {"1e6", "0"}) {
        SCOPED_TRACE(value);
        ProgramRun r = runProgram(s.batch({a, "--timeout", value, "-o", s.dir / (std::string("ok-") + value)}),
                                  s.dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST(ListFile, OnlyARegularFileOfPathsIsReadAndNeverWithoutBound) {
    StandIns s;
    s.structure("a.cif", "ok 1");
    fs::create_directories(s.dir / "folder");
    writeFile(s.dir / "empty.txt", "");
    writeFile(s.dir / "comments.txt", "# nothing but\n\n   \n\t# comments\r\n");
    writeFile(s.dir / "binary.txt", std::string("a.cif\nab\0cd\n", 12));
    {  // one byte past the bound, as a sparse file
        std::ofstream huge(s.dir / "huge.txt");
    }
    fs::resize_file(s.dir / "huge.txt", (std::uintmax_t{256} << 20) + 1);
    ASSERT_EQ(mkfifo((s.dir / "fifo").c_str(), 0644), 0);
    // A writer that gives the FIFO a list when someone opens it for reading.
    std::thread writer([&] {
        int fd = open((s.dir / "fifo").c_str(), O_WRONLY);
        if (fd >= 0) {
            const std::string list = "a.cif\n";
            (void)!write(fd, list.data(), list.size());
            close(fd);
        }
    });
    struct Case {
        std::string list;
        std::string message;
    } cases[] = {
        {"/dev/zero", "/dev/zero: error: the list of structures is a device, not a regular file"},
        {s.dir / "fifo", "fifo: error: the list of structures is a named pipe (FIFO), not a regular file"},
        {s.dir / "folder", "folder: error: the list of structures is a folder, not a regular file"},
        {s.dir / "huge.txt", "huge.txt: error: the list of structures is larger than 256 MiB"},
        {s.dir / "binary.txt", "binary.txt:2: error: a NUL byte: this is not a list of paths"},
        {s.dir / "empty.txt", "empty.txt: error: the list holds no structure paths"},
        {s.dir / "comments.txt", "comments.txt: error: the list holds no structure paths"},
        {s.dir / "missing.txt", "missing.txt: error: cannot read the list of structures: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ProgramRun r = runProgram(bounded(s.batch({"--list", c.list, "-o", s.dir / "out"})), s.dir.path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(s.dir / "out"));
    }
    // The FIFO was never opened: release its writer.
    int reader = open((s.dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    close(reader);
    EXPECT_EQ(s.prepCalls(), 0);
}

TEST(ListFile, BlanksAroundAPathAndCommentLinesAreNotPartOfIt) {
    StandIns s;
    const std::string a = s.structure("a.cif", "ok 1");
    const std::string b = s.structure("b c.cif", "ok 2");
    writeFile(s.dir / "list.txt", "  a.cif \t\r\n\t# a note\n   \n\t./b c.cif\n#a.cif\n");
    ProgramRun r = runProgram(s.batch({"--list", s.dir / "list.txt", "-o", s.dir / "out"}), s.dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<json> rows = rowsWithoutTime(readFile(s.dir / "out/results.jsonl"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["input"], fs::canonical(a).string());
    EXPECT_EQ(rows[1]["input"], fs::canonical(b).string());
}
