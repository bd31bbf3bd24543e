// The text of `klapo --help`: every option and environment variable, from one table in
// Usage.cpp. An option is added there together with its handling in main.cpp.
#pragma once

#include <cstdio>

void PrintUsage(FILE* stream);
