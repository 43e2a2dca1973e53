// The client kit's figures (kit_figures.cpp).
#pragma once

#include "report.h"

namespace bench {

void kit_figures(Report& rep);

}  // namespace bench
