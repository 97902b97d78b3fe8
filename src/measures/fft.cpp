// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/fft.h"

#include <fftw3.h>

#include <cstdint>
#include <limits>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace measures::fft {

namespace {

// FFTW's planner keeps global tables: making and destroying plans must be serialised, while
// fftw_execute on distinct plans and arrays may run concurrently.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A 12-megapixel picture takes 96 MB of fresh memory per call; faulting it in 4 KiB pages costs
// a fifth of the transform's own time. Transparent huge pages, where the system grants them,
// cut that to a few hundred faults. Only a hint: nothing depends on it.
void preferHugePages([[maybe_unused]] void* data, [[maybe_unused]] size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace

RealSpectrum2D::RealSpectrum2D(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    // In place, each row of reals is padded to hold its width/2 + 1 complex outputs.
    const size_t rowDoubles = 2 * (size_t(width) / 2 + 1);
    const size_t maxDoubles = std::numeric_limits<size_t>::max() / sizeof(double);
    if (rowDoubles > maxDoubles / size_t(height))
        return;
    const size_t bytes = rowDoubles * size_t(height) * sizeof(double);
    m_data = static_cast<double*>(fftw_malloc(bytes));
    if (!m_data)
        return;
    preferHugePages(m_data, bytes);
    m_width = width;
    m_height = height;
    m_rowDoubles = rowDoubles;
}

RealSpectrum2D::~RealSpectrum2D()
{
    if (m_plan) {
        std::lock_guard lock(plannerMutex());
        fftw_destroy_plan(static_cast<fftw_plan>(m_plan));
    }
    fftw_free(m_data);
}

bool RealSpectrum2D::execute()
{
    if (!m_data)
        return false;
    if (!m_plan) {
        std::lock_guard lock(plannerMutex());
        m_plan = fftw_plan_dft_r2c_2d(m_height, m_width, m_data,
                                      reinterpret_cast<fftw_complex*>(m_data), FFTW_ESTIMATE);
        if (!m_plan)
            return false;
    }
    fftw_execute(static_cast<fftw_plan>(m_plan));
    return true;
}

std::complex<double> RealSpectrum2D::at(int32_t y, int32_t x) const
{
    bool mirrored = false;
    if (x > m_width / 2) {
        mirrored = true;
        x = m_width - x;
        y = (m_height - y) % m_height;
    }
    const double* element = m_data + size_t(y) * m_rowDoubles + 2 * size_t(x);
    return {element[0], mirrored ? -element[1] : element[1]};
}

} // namespace measures::fft
