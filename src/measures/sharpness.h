// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/bitmap.h"

#include <memory>

namespace measures {

namespace fft {
class RealSpectrum2D;
}

/// Work memory and transform plan kept between calls, so that a run over pictures of one size
/// transforms each without planning or faulting in fresh memory. Holds the last size only.
class SharpnessWorkspace {
public:
    SharpnessWorkspace();
    ~SharpnessWorkspace();
    SharpnessWorkspace(const SharpnessWorkspace&) = delete;
    SharpnessWorkspace& operator=(const SharpnessWorkspace&) = delete;

    /// The spectrum for a width x height picture: the kept one if it has that size, else a new
    /// one (the old is released first). Null when the memory is refused.
    fft::RealSpectrum2D* spectrumFor(int32_t width, int32_t height);
    /// Gives the memory back.
    void release();

private:
    std::unique_ptr<fft::RealSpectrum2D> m_spectrum;
};

/// Sharpness: the relative frequency (0 to 0.5) of the outermost shell of the luminance spectrum
/// on which the power reaches the square of the mean luminance; 0 when none does (a 1x1, uniform
/// or black picture, or one whose lines along its longer side are each uniform), 1.0 when memory
/// or the transform fails, and 1.0 for an empty view, which has no spectrum.
///
/// Takes 8 bytes per pixel of work memory for the call. Writes "Forward fft ..." to standard
/// output before the transform and "Unable to allocate memory.\n" to standard error when the
/// work memory is refused. Re-entrant: calls on different threads share nothing but FFTW's
/// planner lock. A single-channel view is measured as its 32-bit copy would be.
double measureSharpness(const imaging::BitmapView& bmp);

/// The same, with work memory and plan taken from, and left in, `workspace`.
double measureSharpness(const imaging::BitmapView& bmp, SharpnessWorkspace& workspace);

} // namespace measures
