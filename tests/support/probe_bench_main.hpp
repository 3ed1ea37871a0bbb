#pragma once

// The main function of the probe benchmarks (include it once, in the benchmark's file): the
// descriptor limit is raised first, as the program does at start-up, so that the cap on probes
// in flight, not the limit, bounds the descriptors.

#include <benchmark/benchmark.h>

#include "platform/descriptor_limit.hpp"

int main(int argc, char** argv) {
  vorna::platform::raise_descriptor_limit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
