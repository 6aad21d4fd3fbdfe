// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/chain.h"
#include "tools/render/sample_stream.h"

// Runs the chain over the whole source in consecutive 2048-sample blocks,
// from a generator at 0 as after a program start, and writes every block to
// the sink. A last, shorter block is filled up with 128 (the zero level),
// processed, and cut back, so the sink gets exactly as many samples as the
// source had. The caller finishes the sink, once it takes the output as
// good. Throws TRenderError from either stream.
void RenderBlocks(TSampleSource& source, TSampleSink& sink, const TEffectSettings& settings);
