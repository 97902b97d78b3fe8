// SPDX-License-Identifier: GPL-3.0-or-later
// The peak resident memory of the test process, measured from a chosen moment on, so a test
// can show that some work stayed within a memory bound even after earlier tests used more.
#pragma once

#include <fstream>
#include <string>
#include <sys/resource.h>

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
#define VELKOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKOR_TEST_ASAN 1
#endif
#endif

/// Extra resident memory to allow for AddressSanitizer, whose quarantine keeps up to 256 MiB of
/// freed blocks mapped and whose shadow adds an eighth of everything.
#ifdef VELKOR_TEST_ASAN
inline constexpr long kSanitizerAllowanceKiB = 768 * 1024;
#else
inline constexpr long kSanitizerAllowanceKiB = 0;
#endif

class PeakMemory {
public:
    /// Starts a measurement. Linux lets a process reset its high-water mark (clear_refs 5);
    /// where that is refused, the lifetime peak of getrusage is the fallback, which can only
    /// under-report growth when an earlier test peaked higher.
    PeakMemory()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        m_reset = bool(clear);
        m_start = m_reset ? statusKiB("VmRSS:") : lifetimePeakKiB();
    }
    /// How far the resident memory rose above its level at the start, in KiB.
    long growthKiB() const
    {
        const long peak = m_reset ? statusKiB("VmHWM:") : lifetimePeakKiB();
        return peak > m_start ? peak - m_start : 0;
    }

private:
    static long lifetimePeakKiB()
    {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
    static long statusKiB(const std::string& key)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, key.size(), key) == 0)
                return std::stol(line.substr(key.size()));
        return 0;
    }

    bool m_reset = false;
    long m_start = 0;
};

} // namespace testsupport
