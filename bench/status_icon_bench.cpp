// Reading a status item's IconPixmap: drawing its 48 by 48 icon with cairo and packing
// the pixels into the D-Bus value, as every property read does.

#include <benchmark/benchmark.h>

#include "desktop/status_items_internal.h"

namespace {

using velto::status_items::Glyph;

void iconPixmapRead(benchmark::State& state, Glyph glyph, bool enabled) {
    for (auto _ : state) {
        auto pixmap = velto::status_items::iconPixmap(glyph, enabled);
        benchmark::DoNotOptimize(pixmap.get());
    }
}

BENCHMARK_CAPTURE(iconPixmapRead, back_disabled, Glyph::back, false);
BENCHMARK_CAPTURE(iconPixmapRead, back_enabled, Glyph::back, true);
BENCHMARK_CAPTURE(iconPixmapRead, history, Glyph::history, true);
BENCHMARK_CAPTURE(iconPixmapRead, history_paused, Glyph::paused, true);
BENCHMARK_CAPTURE(iconPixmapRead, forward_enabled, Glyph::forward, true);

}  // namespace
