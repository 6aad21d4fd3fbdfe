// SPDX-License-Identifier: GPL-3.0-or-later
// Time per DrawScope call on the main window's own scope box and meter (its
// background picture beneath, its "Graph ?" switch above the box's top row).
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (for instance xcb on a
// virtual X display).
//
//   DrawScope/SameFrame     two voice-like blocks in turn (one tone, a
//                           quarter period apart) whose meter frame stays
//                           put: the box's fill, 209 strokes and its
//                           synchronous repaint
//   DrawScope/HiddenBox     the same with the box hidden: the canvas's
//                           drawing alone, without the repaint
//   DrawScope/NewFrame      blocks whose frame alternates, followed each time
//                           by the event loop's next paint (the meter's new
//                           frame), as while audio runs
// The counter allocs_per_call is the number of heap allocations (operator
// new) made during the calls, Qt's repaint included.

#include "app/draw_scope.h"
#include "app/unit1.h"
#include "platform/vcl/gif_animator.h"
#include "platform/vcl/paint_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numbers>

namespace {

std::atomic<long long> allocations{0};

constexpr int kBlock = 2048;
using Block = std::array<std::uint8_t, kBlock>;

// A tone of the given peak deviation from the zero level, 440 Hz at 44100
// Hz, starting `phase` (in periods) into its period.
Block Tone(double peak, double phase = 0.0) {
  Block block{};
  for (int i = 0; i < kBlock; ++i)
    block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
        std::lround(128.0 + peak * std::sin(2.0 * std::numbers::pi * (440.0 * i / 44100.0 + phase))));
  return block;
}

// The main window, shown, with its real scope box, switch and meter.
struct Scope {
  TPaintBox* box;
  TRxGIFAnimator* meter;
};
Scope* scope = nullptr;

// Two blocks of one tone a quarter period apart: every column's stroke
// changes from one to the other, the meter's frame does not.
std::array<Block, 2> TwoDrawings() { return {Tone(60.0), Tone(60.0, 0.25)}; }

// Runs DrawScope on the blocks in turn, one per iteration, and reports the
// heap allocations made inside the calls.
void TimeDrawScope(benchmark::State& state, const std::array<Block, 2>& blocks) {
  DrawScope(*scope->box, *scope->meter, blocks[1].data(), kBlock);
  const std::int32_t frame = scope->meter->FrameIndex();
  DrawScope(*scope->box, *scope->meter, blocks[0].data(), kBlock);
  if (scope->meter->FrameIndex() != frame) {
    state.SkipWithError("the two blocks give different meter frames");
    return;
  }
  QCoreApplication::processEvents();
  long long allocated = 0;
  std::size_t next = 1;
  for (auto _ : state) {
    const long long before = allocations.load();
    DrawScope(*scope->box, *scope->meter, blocks[next].data(), kBlock);
    allocated += allocations.load() - before;
    next = 1 - next;
  }
  state.counters["allocs_per_call"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}

void SameFrame(benchmark::State& state) { TimeDrawScope(state, TwoDrawings()); }

// The box not shown: the canvas's drawing alone, without the repaint.
void HiddenBox(benchmark::State& state) {
  scope->box->hide();
  TimeDrawScope(state, TwoDrawings());
  scope->box->show();
}

void NewFrame(benchmark::State& state) {
  const std::array<Block, 2> blocks = {Tone(20.0), Tone(90.0)};
  std::size_t next = 0;
  for (auto _ : state) {
    DrawScope(*scope->box, *scope->meter, blocks[next].data(), kBlock);
    QCoreApplication::processEvents();  // the meter's repaint
    next = 1 - next;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

BENCHMARK(SameFrame)->Name("DrawScope/SameFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK(HiddenBox)->Name("DrawScope/HiddenBox")->Unit(benchmark::kMicrosecond);
BENCHMARK(NewFrame)->Name("DrawScope/NewFrame")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TForm1 form(nullptr);
  form.ShowCentred();
  if (!QTest::qWaitForWindowExposed(&form) || form.RxGIFAnimator1->FrameCount() < 9) {
    std::fprintf(stderr, "scope_bench: the window or its meter picture did not come up\n");
    return 1;
  }
  Scope parts{form.PaintBox1, form.RxGIFAnimator1};
  scope = &parts;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
