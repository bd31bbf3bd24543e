// The text of `klapo --help`: the options of the command line's table (CommandLine.h) and the
// environment variables.
#pragma once

#include <cstdio>

void PrintUsage(FILE* stream);
