// The check of the carried OS image, run once at start-up.
#include <benchmark/benchmark.h>

#include "engine/ImageCheck.h"
#include "resources/Resources.h"

namespace {

void BM_ImageCheck(benchmark::State& state)
{
    const auto image = Resources::Find(Resources::kOsImage);
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckOsImage(image->data, image->size));
    state.SetBytesProcessed(int64_t(state.iterations()) * image->size);
}
BENCHMARK(BM_ImageCheck);

} // namespace
