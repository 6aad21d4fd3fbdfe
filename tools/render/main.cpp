// SPDX-License-Identifier: GPL-3.0-or-later
// quarvel-render: the effect chain offline, on a sound file or raw bytes.

#include "tools/render/interrupt_cleanup.h"
#include "tools/render/render_blocks.h"
#include "tools/render/render_error.h"
#include "tools/render/render_options.h"
#include "tools/render/sample_stream.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int ExitProblem = 2;

int Render(const std::vector<std::string_view>& arguments) {
  const TRenderOptions options = ParseRenderOptions(arguments);
  switch (options.Action) {
    case TRenderOptions::TAction::ShowHelp:
      std::fputs(RenderUsage().c_str(), stdout);
      return 0;
    case TRenderOptions::TAction::ShowVersion:
      // "Copyright" opens the manual page's COPYRIGHT section, where help2man
      // puts the licence after it.
      std::printf(
          "quarvel-render %s\nCopyright 2026 the Quarvel Audio DSP developers\n"
          "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n",
          QUARVEL_VERSION);
      return 0;
    case TRenderOptions::TAction::Render:
      break;
  }
  WatchInterruptions();
  const auto source = OpenSampleSource(options.Input, options.Raw);
  const auto sink = OpenSampleSink(options.Output, options.Raw, options.OutputFormat);
  RenderBlocks(*source, *sink, options.Settings);
  const std::string shortfall = source->Shortfall();
  if (!shortfall.empty() && options.Strict) throw TRenderError(shortfall + "; OUTPUT not written (--strict)");
  sink->Finish();
  if (!options.Quiet && !source->Conversion().empty())
    std::fprintf(stderr, "quarvel-render: %s\n", source->Conversion().c_str());
  if (!shortfall.empty()) std::fprintf(stderr, "quarvel-render: %s; rendered what it holds\n", shortfall.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output is then a write error we report.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return Render(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const std::exception& problem) {  // a TRenderError, or the standard library's (bad_alloc)
    std::fprintf(stderr, "quarvel-render: %s\n", problem.what());
  }
  return ExitProblem;
}
