// Time per DrawScope call on the real drawing box and meter, in a window laid
// out as the main window (background picture, a widget above the box's top
// row, the meter beside the box). Runs offscreen unless QT_QPA_PLATFORM says
// otherwise (for instance xcb on a virtual X display).
//
//   DrawScope/SameFrame     a voice-like block whose meter frame stays put:
//                           the box's fill, 209 strokes and its synchronous
//                           repaint
//   DrawScope/HiddenBox     the same with the box hidden: the canvas's
//                           drawing alone, without the repaint
//   DrawScope/NewFrame      blocks whose frame alternates, followed each time
//                           by the event loop's next paint (the meter's new
//                           frame), as while audio runs
// The counter allocs_per_call is the number of heap allocations (operator
// new) made during the calls, Qt's repaint included.

#include "app/draw_scope.h"
#include "platform/vcl/gif_animator.h"
#include "platform/vcl/paint_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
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

// A tone of the given peak deviation from the zero level, 440 Hz at 44100 Hz.
Block Tone(double peak) {
  Block block{};
  for (int i = 0; i < kBlock; ++i)
    block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
        std::lround(128.0 + peak * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0)));
  return block;
}

class ScopeWindow {
 public:
  ScopeWindow() {
    window_.setFixedSize(330, 274);
    auto* background = new QLabel(&window_);
    background->setPixmap(QPixmap(QUARVEL_ASSETS "/background.bmp"));
    background->setGeometry(0, 0, 330, 274);
    box = new TPaintBox(&window_);
    box->setGeometry(80, 184, 209, 89);
    auto* cover = new QLabel("Graph ?", &window_);  // stacked above the box's top row
    cover->setGeometry(80, 168, 65, 17);
    cover->setAutoFillBackground(true);
    meter = new TRxGIFAnimator(&window_);
    meter->move(296, 184);
    ok = meter->LoadFromFile(QUARVEL_ASSETS "/meter.gif");
    window_.show();
    ok = ok && QTest::qWaitForWindowExposed(&window_);
  }

  TPaintBox* box;
  TRxGIFAnimator* meter;
  bool ok = false;

 private:
  QWidget window_;
};

ScopeWindow* scope = nullptr;

// Runs DrawScope on `block` once per iteration and reports the heap
// allocations made inside the calls.
void TimeDrawScope(benchmark::State& state, const Block& block) {
  DrawScope(*scope->box, *scope->meter, block.data(), kBlock);
  QCoreApplication::processEvents();
  long long allocated = 0;
  for (auto _ : state) {
    const long long before = allocations.load();
    DrawScope(*scope->box, *scope->meter, block.data(), kBlock);
    allocated += allocations.load() - before;
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(allocated) / static_cast<double>(state.iterations());
}

void SameFrame(benchmark::State& state) { TimeDrawScope(state, Tone(60.0)); }

// The box not shown: the canvas's drawing alone, without the repaint.
void HiddenBox(benchmark::State& state) {
  scope->box->hide();
  TimeDrawScope(state, Tone(60.0));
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
  ScopeWindow window;
  if (!window.ok) {
    std::fprintf(stderr, "scope_bench: the window or its meter picture did not come up\n");
    return 1;
  }
  scope = &window;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
