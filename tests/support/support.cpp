/*
 * Gives the tests scratch directories, whole-file reads and writes, and child processes whose
 * outcome comes back as data. runBinary and renderCropped both fork, point the child's output at
 * files in a ScratchDir of their own, wait for the child, and read those files back before the
 * directory is removed on return. Failure to create a scratch directory or to get or change the
 * current directory throws, while a program's failure is reported in the returned value.
 */
#include "tests/support/support.h"

#include <fcntl.h>         // open for the child's standard streams
#include <sys/resource.h>  // setrlimit: a file size limit makes writes fail
#include <csignal>         // signal: SIGXFSZ ignored, so a write past the limit fails
#include <sys/wait.h>  // waitpid
#include <unistd.h>    // fork, execl, chdir, mkdtemp, alarm

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovira-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern holds the real directory name only after
    // this call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    if (std::getenv("OVIRA_KEEP_TEST_DIRS")) return;
    // With an error_code, remove_all reports a failed removal without throwing a filesystem_error
    // out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
    writeFile(file(name), content);
}
std::string ScratchDir::read(const std::string& name) const { return readFile(file(name)); }
bool ScratchDir::exists(const std::string& name) const { return fileExists(file(name)); }

// A file that cannot be opened gives an empty string, just as an empty file does; use fileExists
// to tell them apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// symlink_status does not follow links, so a dangling symlink counts as existing; a path that
// cannot be examined counts as absent.
bool fileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

RunResult runBinary(const std::string& binary, const std::string& dir, const RunOptions& options) {
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string threads = std::to_string(options.threads);
    ScratchDir streams;  // outside `dir`, so the run directory holds only its own files
    std::string errPath = streams.file("stderr"), outPath = streams.file("stdout");
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit status 127 stands for any setup failure here as well as a failed execv. Because
        // chdir comes first, a relative binary path is resolved from dir. _exit skips the exit
        // handlers and stdio buffers copied from the parent.
        if (in < 0 || err < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("LC_ALL", "C", 1);
        if (options.threads > 0) setenv("OVIRA_THREADS", threads.c_str(), 1);
        // Set last, so an entry here can override LC_ALL and OVIRA_THREADS.
        for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
        if (options.hangSeconds > 0) alarm(options.hangSeconds);  // kept across exec
        if (options.fileSizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across exec
            // The limit also covers the files that capture stdout and stderr, since they are
            // regular files.
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    RunResult result;
    // Runs before waitpid, so the pid cannot have been reaped and reused, though the child may not
    // have reached execv yet.
    if (pid > 0 && options.whileRunning) options.whileRunning(pid);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 9 gives 137; if fork failed, status keeps its initial -1.
    if (pid > 0)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.stderrText = readFile(errPath);
    result.stdoutText = readFile(outPath);
    return result;
}

std::string renderCropped(const std::string& drawing, int resolution) {
    ScratchDir out;
    const std::string png = out.file("page.png"), text = out.file("gs.txt");
    const std::string output = "-sOutputFile=" + png;
    const std::string dpi = "-r" + std::to_string(resolution);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        execlp("gs", "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m",
               dpi.c_str(), output.c_str(), drawing.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string printed = readFile(text);
    // Tested before the general failure so that a missing gs gets its own message.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "cannot run gs (install Debian's ghostscript package)";
    // Any printed text counts as failure, even with exit status 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !printed.empty())
        return "gs failed: " + printed;
    if (!fileExists(png) || std::filesystem::file_size(png) == 0) return "gs wrote no page";
    return "";
}

void changeDirectory(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) throw std::runtime_error("getcwd failed");
    return buffer;
}

}  // namespace testing_support
