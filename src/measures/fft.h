// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that talks to FFTW: a two-dimensional real-to-complex transform in double
// precision with its own work memory, so that several pictures can be transformed at once.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace measures::fft {

/// A real-valued picture of `height` rows by `width` columns and, after execute(), its discrete
/// Fourier spectrum X(y, x) = sum over rows v and columns u of value(v, u) * e^(-2 pi i (yv/height
/// + xu/width)), unnormalised. The transform works in place on one buffer taken with
/// fftw_malloc and released by the destructor; its plan is made with FFTW_ESTIMATE, so it never
/// touches the buffer while planning and gives the same result every run. The plan is made by
/// the first execute() and kept, so one object transforms picture after picture of its size
/// without planning or fresh memory. Plans are made and destroyed under one process-wide lock
/// (FFTW's planner is not thread-safe); execution runs without it, so distinct objects may be
/// used on distinct threads at the same time.
class RealSpectrum2D {
public:
    /// Takes the work memory. On failure (a size of 0 or one whose byte count overflows, or
    /// memory refused) the object is not valid() and holds nothing.
    RealSpectrum2D(int32_t width, int32_t height);
    ~RealSpectrum2D();
    RealSpectrum2D(const RealSpectrum2D&) = delete;
    RealSpectrum2D& operator=(const RealSpectrum2D&) = delete;

    bool valid() const { return m_data != nullptr; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

    /// The `width` input values of row y (row 0 first), to be filled before execute().
    double* inputRow(int32_t y) { return m_data + size_t(y) * m_rowDoubles; }

    /// Runs the transform, planning it first if this is the first call. False when FFTW cannot
    /// make a plan; the input is then lost and the spectrum undefined.
    bool execute();

    /// X(y, x) for 0 <= y < height, 0 <= x < width, after a successful execute(). Only columns
    /// 0 to width/2 are stored; the others come from the symmetry of a real input's spectrum,
    /// X(y, x) = conj(X((height - y) % height, (width - x) % width)).
    std::complex<double> at(int32_t y, int32_t x) const;

    /// The stored elements X(y, 0) to X(y, width/2) of row y, after a successful execute().
    const std::complex<double>* outputRow(int32_t y) const
    {
        return reinterpret_cast<const std::complex<double>*>(m_data + size_t(y) * m_rowDoubles);
    }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    size_t m_rowDoubles = 0; ///< input row pitch: room for width/2 + 1 complex outputs
    double* m_data = nullptr;
    void* m_plan = nullptr; ///< the fftw_plan, made by the first execute()
};

} // namespace measures::fft
