// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the velkor-cli program as a child process, its output caught in files outside the folder
// it works in, so a walk of that folder never meets them.
#pragma once

#include "support/temp_dir.h"

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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

inline CliRun runCli(const std::string& cwd, const std::vector<std::string>& args,
                     const std::string& stdinPath = "/dev/null")
{
    return CliProcess(cwd, args, stdinPath).finish();
}

} // namespace clitest
