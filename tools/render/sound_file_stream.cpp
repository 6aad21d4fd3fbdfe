// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/sound_file_stream.h"

#include "tools/render/input_file.h"
#include "tools/render/mono_conversion.h"
#include "tools/render/render_error.h"
#include "tools/render/replacing_file.h"
#include "tools/render/wav_data_size.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct TSoundFileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using TSoundFile = std::unique_ptr<SNDFILE, TSoundFileCloser>;

// Standard error points at /dev/null while it lives. libsndfile's MPEG
// decoder prints notes about damaged frames there ("Note: Illegal
// Audio-MPEG-Header ..."), even while it only probes a file of another kind;
// the renderer's one line on standard error stays its own.
class TQuietStandardError {
 public:
  TQuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~TQuietStandardError() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  TQuietStandardError(const TQuietStandardError&) = delete;
  TQuietStandardError& operator=(const TQuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

SNDFILE* OpenQuietly(const std::string& path, SF_INFO& info) {
  const TQuietStandardError quiet;
  return sf_open(path.c_str(), SFM_READ, &info);
}

// Bytes per sample of a subformat whose samples all take the same room;
// 0 for the compressed ones.
int SampleBytes(int subformat) {
  switch (subformat) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// The frames that the header of a regular file gives, where it tells them:
// a FLAC file's stream info (which libsndfile reports as it is), a WAV
// file's data chunk (which libsndfile reports cut to what the file holds).
std::optional<sf_count_t> DeclaredFrames(const std::string& path, const SF_INFO& info) {
  const int container = info.format & SF_FORMAT_TYPEMASK;
  if (container == SF_FORMAT_FLAC && info.frames > 0 && info.frames < SF_COUNT_MAX) return info.frames;
  if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) return std::nullopt;
  const int frameBytes = SampleBytes(info.format & SF_FORMAT_SUBMASK) * info.channels;
  const std::optional<std::uint32_t> size = WavDataSize(path);
  if (frameBytes <= 0 || !size) return std::nullopt;
  return *size / frameBytes;
}

std::string Seconds(sf_count_t frames, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(frames) / rate);
  return text;
}

class TSoundFileSource final : public TSampleSource {
 public:
  explicit TSoundFileSource(const std::string& path) : path_(path), name_("INPUT '" + path + "'") {
    const TInputKind kind = InspectInput(path, name_);
    SF_INFO info{};
    file_.reset(OpenQuietly(path, info));
    if (file_ == nullptr) throw TRenderError(name_ + " is not a sound file libsndfile reads: " + sf_strerror(nullptr));
    channels_ = info.channels;
    rate_ = info.samplerate;
    flac_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    converter_.emplace(info.channels, info.samplerate, name_);
    conversion_ = DescribeConversion(info.channels, info.samplerate);
    // A stream's header may hold a stand-in length (its writer could not
    // know the real one), and there is no file length to check it against.
    if (kind == TInputKind::RegularFile) declaredFrames_ = DeclaredFrames(path, info);
  }

  std::size_t Read(std::span<std::uint8_t> samples) override {
    if (conversion_.empty()) {
      // Mono at 44100 Hz: each sample goes to 8 bits as it was read.
      const std::size_t read = ReadFrames(samples.size());
      std::transform(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(read), samples.begin(),
                     ToUnsigned8);
      return read;
    }
    while (mono_.size() - taken_ < samples.size() && !ended_) ConvertMoreFrames(samples.size());
    const std::size_t filled = std::min(samples.size(), mono_.size() - taken_);
    const auto from = mono_.begin() + static_cast<std::ptrdiff_t>(taken_);
    std::transform(from, from + static_cast<std::ptrdiff_t>(filled), samples.begin(), ToUnsigned8);
    taken_ += filled;
    return filled;
  }

  std::string Conversion() const override { return conversion_; }

  std::string Shortfall() const override {
    if (!declaredFrames_ || framesRead_ >= *declaredFrames_) return {};
    return path_ + ": ends after " + Seconds(framesRead_, rate_) + " s of the " + Seconds(*declaredFrames_, rate_) +
           " s its header gives";
  }

 private:
  // Reads up to `count` frames into frames_; gives how many it read, fewer
  // only at the end of the input.
  std::size_t ReadFrames(std::size_t count) {
    frames_.resize(count * static_cast<std::size_t>(channels_));
    const TQuietStandardError quiet;
    const sf_count_t read =
        std::max<sf_count_t>(sf_readf_double(file_.get(), frames_.data(), static_cast<sf_count_t>(count)), 0);
    if (read < static_cast<sf_count_t>(count) && sf_error(file_.get()) != SF_ERR_NO_ERROR && !CutShort(read))
      throw TRenderError("cannot read " + name_ + ": " + sf_strerror(file_.get()));
    framesRead_ += read;
    return static_cast<std::size_t>(read);
  }

  // Whether the decoding stopped at `read` more frames before the length the
  // header gives: the end of a FLAC file cut short, whose last frame is cut
  // too, is a decoding error, and what came before it is whole.
  bool CutShort(sf_count_t read) const { return flac_ && declaredFrames_ && framesRead_ + read < *declaredFrames_; }

  // Reads up to `count` more frames and appends their mono samples at
  // 44100 Hz; at the end of the input, the converter's last ones.
  void ConvertMoreFrames(std::size_t count) {
    mono_.erase(mono_.begin(), mono_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
    const std::size_t frames = ReadFrames(count);
    converter_->Convert(std::span<const double>(frames_.data(), frames * static_cast<std::size_t>(channels_)), mono_);
    if (frames < count) {
      converter_->Finish(mono_);
      ended_ = true;
    }
  }

  std::string path_;  // as the user gave it
  std::string name_;
  TSoundFile file_;
  int channels_ = 1;
  int rate_ = RenderSampleRate;
  bool flac_ = false;
  std::optional<sf_count_t> declaredFrames_;  // by the header, where it tells them
  sf_count_t framesRead_ = 0;
  std::optional<TMonoConverter> converter_;
  std::string conversion_;      // empty: mono at 44100 Hz, read as it is
  std::vector<double> frames_;  // interleaved, as read
  std::vector<double> mono_;    // converted, from taken_ on not yet handed out
  std::size_t taken_ = 0;
  bool ended_ = false;
};

class TSoundFileSink final : public TSampleSink {
 public:
  TSoundFileSink(const std::string& path, TOutputFormat format) : name_("OUTPUT '" + path + "'"), replacing_(path) {
    SF_INFO info{};
    info.samplerate = RenderSampleRate;
    info.channels = 1;
    info.format = format == TOutputFormat::Flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    file_.reset(sf_open_fd(replacing_.Descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (file_ == nullptr) throw TRenderError("cannot write " + name_ + ": " + sf_strerror(nullptr));
  }

  void Write(std::span<const std::uint8_t> samples) override {
    // An 8-bit sample u as the 16-bit sample (u - 128) * 256: libsndfile
    // stores that in an 8-bit WAV file as u again, and in a 16-bit FLAC file
    // as it is.
    shorts_.resize(samples.size());
    std::transform(samples.begin(), samples.end(), shorts_.begin(),
                   [](std::uint8_t sample) { return static_cast<short>((sample - 128) * 256); });
    if (sf_write_short(file_.get(), shorts_.data(), static_cast<sf_count_t>(shorts_.size())) !=
        static_cast<sf_count_t>(shorts_.size()))
      throw TRenderError("cannot write " + name_ + ": " + sf_strerror(file_.get()));
  }

  void Finish() override {
    const int result = sf_close(file_.release());
    if (result != 0) throw TRenderError("cannot write " + name_ + ": " + sf_error_number(result));
    replacing_.Commit();
  }

 private:
  std::string name_;
  TReplacingFile replacing_;  // declared first: closed after the sound file
  TSoundFile file_;
  std::vector<short> shorts_;
};

}  // namespace

std::uint8_t ToUnsigned8(double normalised) noexcept {
  if (std::isnan(normalised)) return 128;
  const double scaled = std::nearbyint(std::clamp(normalised * 128.0, -128.0, 127.0));
  return static_cast<std::uint8_t>(static_cast<int>(scaled) + 128);
}

std::unique_ptr<TSampleSource> OpenSoundFileSource(const std::string& path) {
  return std::make_unique<TSoundFileSource>(path);
}

std::unique_ptr<TSampleSink> OpenSoundFileSink(const std::string& path, TOutputFormat format) {
  return std::make_unique<TSoundFileSink>(path, format);
}
