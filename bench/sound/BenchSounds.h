// Sound files the sound benchmarks play, written into /tmp.
#pragma once

#include <string>

// A stereo 44.1 kHz file of `seconds` of two detuned sines; returns its path.
std::string write_bench_tone(double seconds);
// A 20-frame mono click at 0.8; returns its path.
std::string write_bench_click();
// The calling thread's CPU time in seconds.
double thread_seconds();
