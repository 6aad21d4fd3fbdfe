#include "tools/render/sound_file_stream.h"

#include "tools/render/mono_conversion.h"
#include "tools/render/render_error.h"
#include "tools/render/replacing_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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

class TSoundFileSource final : public TSampleSource {
 public:
  explicit TSoundFileSource(const std::string& path) : name_("INPUT '" + path + "'") {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) throw TRenderError("cannot read " + name_ + ": " + std::strerror(errno));
    SF_INFO info{};
    file_.reset(OpenQuietly(path, info));
    if (file_ == nullptr) throw TRenderError(name_ + " is not a sound file libsndfile reads: " + sf_strerror(nullptr));
    channels_ = info.channels;
    converter_.emplace(info.channels, info.samplerate, name_);
    conversion_ = DescribeConversion(info.channels, info.samplerate);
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

 private:
  // Reads up to `count` frames into frames_; gives how many it read, fewer
  // only at the end of the input.
  std::size_t ReadFrames(std::size_t count) {
    frames_.resize(count * static_cast<std::size_t>(channels_));
    const TQuietStandardError quiet;
    const sf_count_t read = sf_readf_double(file_.get(), frames_.data(), static_cast<sf_count_t>(count));
    if (read < static_cast<sf_count_t>(count) && sf_error(file_.get()) != SF_ERR_NO_ERROR)
      throw TRenderError("cannot read " + name_ + ": " + sf_strerror(file_.get()));
    return static_cast<std::size_t>(std::max<sf_count_t>(read, 0));
  }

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

  std::string name_;
  TSoundFile file_;
  int channels_ = 1;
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
