// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the velkor-cli program as a child process, its output caught in files outside the folder
// it works in, so a walk of that folder never meets them.
#pragma once

#include "support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace clitest {

// VELKOR_CLI names another build of the program to test, for example an installed one.
inline const std::string kCli = std::getenv("VELKOR_CLI")
                                    ? std::getenv("VELKOR_CLI")
                                    : std::string(VELKOR_BINARY_DIR) + "/src/cli/velkor-cli";

struct CliRun {
    int status = -1; ///< exit code, or 1000 + the signal that ended it
    std::string out;
    std::string err;
};

/// Where a started velkor-cli's standard error goes.
enum class ErrorStream {
    File, ///< caught in a file, read by finish()
    Pipe, ///< a pipe nobody reads until drainErrors(): once it is full, the program waits
};

/// A started velkor-cli with TZ=UTC0 and a results cache of its own that starts empty, so every
/// run analyses its files and no test touches the user's cache.
class CliProcess {
public:
    CliProcess(const std::string& cwd, const std::vector<std::string>& args,
               const std::string& stdinPath = "/dev/null", ErrorStream errors = ErrorStream::File)
        : m_capture(std::make_unique<testsupport::TempDir>())
    {
        const std::string outPath = *m_capture / "out";
        const std::string errPath = *m_capture / "err";
        const std::string cacheHome = *m_capture / "cache";
        int errorPipe[2] = {-1, -1};
        if (errors == ErrorStream::Pipe && ::pipe(errorPipe) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(99);
            const int in = ::open(stdinPath.c_str(), O_RDONLY);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = errors == ErrorStream::Pipe
                                ? errorPipe[1]
                                : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (errorPipe[0] >= 0)
                ::close(errorPipe[0]);
            ::setenv("TZ", "UTC0", 1);
            ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
            std::vector<char*> argv {const_cast<char*>(kCli.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(kCli.c_str(), argv.data());
            ::_exit(98);
        }
        if (errorPipe[1] >= 0)
            ::close(errorPipe[1]);
        m_errorPipe = errorPipe[0];
    }
    ~CliProcess()
    {
        if (m_pid > 0 && !m_finished) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_errorPipe >= 0)
            ::close(m_errorPipe);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return m_pid; }
    /// What has reached standard output so far.
    std::string outSoFar() const { return testsupport::readText(*m_capture / "out"); }

    /// Reads the error pipe to its end, letting a program that waits on it go on.
    void drainErrors()
    {
        char buffer[4096];
        ssize_t n = 0;
        while (m_errorPipe >= 0 && (n = ::read(m_errorPipe, buffer, sizeof buffer)) != 0) {
            if (n > 0)
                m_errors.append(buffer, size_t(n));
            else if (errno != EINTR)
                break;
        }
    }

    /// Waits for the end without reading the error pipe, at most 20 seconds, then SIGKILL.
    /// Returns the wait status.
    int waitBounded()
    {
        int status = 0;
        for (int i = 0; i < 2000; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_finished = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_finished = true;
        return status;
    }

    CliRun finish()
    {
        drainErrors();
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_finished = true;
        CliRun run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        run.out = testsupport::readText(*m_capture / "out");
        run.err = m_errorPipe >= 0 ? m_errors : testsupport::readText(*m_capture / "err");
        return run;
    }

private:
    std::unique_ptr<testsupport::TempDir> m_capture;
    pid_t m_pid = -1;
    bool m_finished = false;
    int m_errorPipe = -1;
    std::string m_errors;
};

/// A started velkor-cli that is run to its end.
inline CliRun runCli(const std::string& cwd, const std::vector<std::string>& args,
                     const std::string& stdinPath = "/dev/null")
{
    return CliProcess(cwd, args, stdinPath).finish();
}

/// A binary PPM with a pattern that depends on `seed`.
inline std::string ppm(int width, int height, int seed)
{
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height * 3; ++i)
        data += char((i * 37 + seed * 11 + (i / 3) % 5 * 40) & 0xFF);
    return data;
}

/// A 24-bit bottom-up BMP with a grey ramp, stored at `pixelsPerMeter` (2835: 72 dpi; 0: none).
inline std::string bmp(int width, int height, uint32_t pixelsPerMeter = 2835)
{
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t size = 54 + uint32_t(stride * height);
    std::string d;
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            d += char((v >> (8 * i)) & 0xFF);
    };
    d += "BM";
    le(size, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(uint32_t(width), 4);
    le(uint32_t(height), 4);
    le(1, 2);
    le(24, 2);
    le(0, 4);
    le(uint32_t(stride * height), 4);
    le(pixelsPerMeter, 4);
    le(pixelsPerMeter, 4);
    le(0, 4);
    le(0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            d += std::string(3, char((x * 40 + y * 20) & 0xFF));
        d += std::string(size_t(stride - width * 3), '\0');
    }
    return d;
}

/// Waits until the main thread of `pid` sleeps in write() (x86-64 system call 1), the call that
/// a full pipe holds.
inline bool waitUntilBlockedInWrite(pid_t pid)
{
    const std::string syscallFile = "/proc/" + std::to_string(pid) + "/syscall";
    int seen = 0;
    for (int i = 0; i < 2000 && seen < 3; ++i) {
        seen = testsupport::readText(syscallFile).rfind("1 ", 0) == 0 ? seen + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen >= 3;
}

/// A list of `count` files that fail at once (f0000.bmp ... hold no picture), each named on
/// standard error: with standard error a pipe nobody reads (ErrorStream::Pipe), the run is held
/// in the middle of the list, reporting a file, until the test drains the pipe. Where it stops
/// depends only on the pipe's size, not on timing.
struct HeldRun {
    testsupport::TempDir dir;
    std::string list;
    std::vector<std::string> names;
    explicit HeldRun(int count = 3000)
    {
        std::string text;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%04d.bmp", i);
            names.push_back(name);
            dir.write(name, "no picture");
            text += names.back() + "\n";
        }
        list = dir.write("list.txt", text);
    }
    /// True when `found` is the list's first entries, at least `atLeast` and fewer than all.
    bool isShortPrefix(const std::vector<std::string>& found, size_t atLeast = 1) const
    {
        if (found.size() < atLeast || found.size() >= names.size())
            return false;
        for (size_t i = 0; i < found.size(); ++i)
            if (found[i] != names[i])
                return false;
        return true;
    }
};

} // namespace clitest
