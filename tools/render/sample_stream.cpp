// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/sample_stream.h"

#include "tools/render/raw_stream.h"
#include "tools/render/sound_file_stream.h"

std::unique_ptr<TSampleSource> OpenSampleSource(const std::string& path, bool raw) {
  return raw ? OpenRawSource(path) : OpenSoundFileSource(path);
}

// `format` counts only for a sound file; with `raw` set it is dropped, as headerless bytes have no
// container to choose.
std::unique_ptr<TSampleSink> OpenSampleSink(const std::string& path, bool raw, TOutputFormat format) {
  return raw ? OpenRawSink(path) : OpenSoundFileSink(path, format);
}
