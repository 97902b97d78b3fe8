// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures/statistics/statistics.h"

#include <stdexcept>

namespace velkor::stats {

int rand1() { throw std::logic_error("not built yet"); }
int rand2(const int&) { throw std::logic_error("not built yet"); }
float chiSquare(int (*)(const int&), const int&, const int&) { throw std::logic_error("not built yet"); }
float chiSquare(int (*)(), const int&, const int&) { throw std::logic_error("not built yet"); }
double round(const double&) { throw std::logic_error("not built yet"); }
double round(const double&, const int&) { throw std::logic_error("not built yet"); }

} // namespace velkor::stats
