// WRCXX.COM: tests/clients/kitwr.c built by g++ as C++, on korve.h's g++
// layer. The source keeps bcc's plain char * for its texts (bcc has no const).
#pragma GCC diagnostic ignored "-Wwrite-strings"
#include "kitwr.c"
