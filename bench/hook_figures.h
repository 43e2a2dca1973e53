// The tick hook's and the pacer's figures (hook_figures.cpp).
#pragma once

#include "report.h"

namespace bench {

void hook_figures(Report& rep);

}  // namespace bench
