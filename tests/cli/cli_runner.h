// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the velkor-cli program as a child process, its output caught in files outside the folder
// it works in, so a walk of that folder never meets them.
#pragma once

#include "support/temp_dir.h"

#include <chrono>
#include <cstdint>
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

/// A started velkor-cli with TZ=UTC0.
class CliProcess {
public:
    CliProcess(const std::string& cwd, const std::vector<std::string>& args,
               const std::string& stdinPath = "/dev/null")
        : m_capture(std::make_unique<testsupport::TempDir>())
    {
        const std::string outPath = *m_capture / "out";
        const std::string errPath = *m_capture / "err";
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(99);
            const int in = ::open(stdinPath.c_str(), O_RDONLY);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::setenv("TZ", "UTC0", 1);
            std::vector<char*> argv {const_cast<char*>(kCli.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(kCli.c_str(), argv.data());
            ::_exit(98);
        }
    }
    ~CliProcess()
    {
        if (m_pid > 0 && !m_finished) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return m_pid; }
    /// What has reached standard output so far.
    std::string outSoFar() const { return testsupport::readText(*m_capture / "out"); }

    CliRun finish()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_finished = true;
        CliRun run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        run.out = testsupport::readText(*m_capture / "out");
        run.err = testsupport::readText(*m_capture / "err");
        return run;
    }

private:
    std::unique_ptr<testsupport::TempDir> m_capture;
    pid_t m_pid = -1;
    bool m_finished = false;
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

/// Waits until the process sleeps in an open() (the FIFO's, which waits for a writer).
inline bool waitUntilBlockedInOpen(pid_t pid)
{
    const std::string syscallFile = "/proc/" + std::to_string(pid) + "/syscall";
    for (int i = 0; i < 1000; ++i) {
        const std::string call = testsupport::readText(syscallFile);
        if (call.rfind("257 ", 0) == 0 || call.rfind("2 ", 0) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/// A list of small files with a FIFO among them, so the run waits there until the test lets it
/// go on: `before` pictures p0.ppm ..., the FIFO slow.bmp, then `others` files f0.bmp ...
struct BlockingList {
    testsupport::TempDir dir;
    std::string list;
    explicit BlockingList(int others = 5, int before = 0)
    {
        ::mkfifo((dir / "slow.bmp").c_str(), 0600);
        std::string names;
        for (int i = 0; i < before; ++i)
            names += dir.write("p" + std::to_string(i) + ".ppm", ppm(6, 4, i)) + "\n";
        names += "slow.bmp\n";
        for (int i = 0; i < others; ++i)
            names += dir.write("f" + std::to_string(i) + ".bmp", "x") + "\n";
        list = dir.write("list.txt", names);
    }
    void release() const
    {
        const int fd = ::open((dir / "slow.bmp").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace clitest
