// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/chain.h"
#include "tools/render/sample_stream.h"

#include <span>
#include <string>
#include <string_view>

// What the command line asks the renderer to do.
struct TRenderOptions {
  enum class TAction { Render, ShowHelp, ShowVersion };

  TAction Action = TAction::Render;
  TEffectSettings Settings;  // effects named on the command line are on
  bool Raw = false;          // headerless u8 bytes instead of sound files
  bool Quiet = false;        // no line on stderr about converting the input
  bool Strict = false;       // an input shorter than its header gives is refused
  // Of a sound file OUTPUT: the one --output-format names, or its extension.
  TOutputFormat OutputFormat = TOutputFormat::Wav;
  std::string Input;   // "-": standard input (only with Raw)
  std::string Output;  // "-": standard output (only with Raw)
};

// The usage text that --help prints.
std::string RenderUsage();

// Reads the arguments after the program name. Throws TRenderError naming the
// problem: an unknown or repeated option, a missing or non-numeric amount, an
// amount outside its slider's range, an unknown output format, a missing or
// extra file name, "-" without --raw, --output-format with --raw, or a sound
// file OUTPUT whose extension contradicts --output-format or, without it,
// is neither .wav nor .flac.
TRenderOptions ParseRenderOptions(std::span<const std::string_view> arguments);
