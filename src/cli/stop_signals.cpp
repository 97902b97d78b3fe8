// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace cli {

namespace {

std::atomic<int> g_stopSignal {0};
std::atomic<bool> g_quiet {false};

// What the handler needs to keep the finished rows when it ends the program at once.
std::atomic<int> g_outputDescriptor {-1};
std::atomic<const char*> g_temporary {nullptr};
std::atomic<const char*> g_target {nullptr};
std::atomic<off_t> g_completeBytes {0};

/// Writes a note to standard error unless that would wait: a handler that waited on a full
/// pipe would hold the program, and the second signal with it.
void say(const char* text, size_t length)
{
    pollfd error {STDERR_FILENO, POLLOUT, 0};
    if (::poll(&error, 1, 0) != 1 || !(error.revents & POLLOUT))
        return;
    if (::write(STDERR_FILENO, text, length) < 0) {
        // Nothing sensible is left to do inside a signal handler.
    }
}

extern "C" void onStopSignal(int signal)
{
    int expected = 0;
    if (!g_stopSignal.compare_exchange_strong(expected, signal)) {
        // The second signal: keep what is complete and end now, with the first one's status.
        const int fd = g_outputDescriptor.load();
        const char* temporary = g_temporary.load();
        const char* target = g_target.load();
        if (fd >= 0 && temporary && target) {
            if (::ftruncate(fd, g_completeBytes.load()) == 0 && ::fsync(fd) == 0)
                ::rename(temporary, target);
        }
        ::_exit(exitStatusFor(expected));
    }
    if (!g_quiet.load()) {
        static const char kNote[] =
            "\nvelkor-cli: stopping after the files in progress (a second signal quits at once)\n";
        say(kNote, sizeof kNote - 1);
    }
}

} // namespace

void openStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

void installStopSignals(bool quiet)
{
    g_quiet = quiet;
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a slow open or read going until the current file is done.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

int stopSignal()
{
    return g_stopSignal.load();
}

void keepOutputOnAbort(int descriptor, const char* temporary, const char* target)
{
    g_completeBytes = 0;
    g_temporary = temporary;
    g_target = target;
    g_outputDescriptor = descriptor;
}

void markComplete(off_t bytes)
{
    g_completeBytes = bytes;
}

void forgetOutput()
{
    g_outputDescriptor = -1;
    g_temporary = nullptr;
    g_target = nullptr;
}

void endForClosedPipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    std::raise(SIGPIPE);
    ::_exit(exitStatusFor(SIGPIPE));
}

} // namespace cli
