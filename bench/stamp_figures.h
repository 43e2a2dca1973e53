// The stamps' figures (stamp_figures.cpp).
#pragma once

#include "report.h"

namespace bench {

void stamp_figures(Report& rep);

}  // namespace bench
