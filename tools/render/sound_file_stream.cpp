#include "tools/render/sound_file_stream.h"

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
    if (info.channels != 1)
      throw TRenderError(name_ + " has " + std::to_string(info.channels) + " channels; it must be mono");
    if (info.samplerate != RenderSampleRate)
      throw TRenderError(name_ + " is at " + std::to_string(info.samplerate) + " Hz; it must be at 44100 Hz");
  }

  std::size_t Read(std::span<std::uint8_t> samples) override {
    normalised_.resize(samples.size());
    const TQuietStandardError quiet;
    const sf_count_t count = sf_read_double(file_.get(), normalised_.data(), static_cast<sf_count_t>(samples.size()));
    if (count < static_cast<sf_count_t>(samples.size()) && sf_error(file_.get()) != SF_ERR_NO_ERROR)
      throw TRenderError("cannot read " + name_ + ": " + sf_strerror(file_.get()));
    const auto filled = static_cast<std::size_t>(std::max<sf_count_t>(count, 0));
    std::transform(normalised_.begin(), normalised_.begin() + static_cast<std::ptrdiff_t>(filled), samples.begin(),
                   ToUnsigned8);
    return filled;
  }

 private:
  std::string name_;
  TSoundFile file_;
  std::vector<double> normalised_;
};

class TWavSink final : public TSampleSink {
 public:
  explicit TWavSink(const std::string& path) : name_("OUTPUT '" + path + "'"), replacing_(path) {
    SF_INFO info{};
    info.samplerate = RenderSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    file_.reset(sf_open_fd(replacing_.Descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (file_ == nullptr) throw TRenderError("cannot write " + name_ + ": " + sf_strerror(nullptr));
  }

  void Write(std::span<const std::uint8_t> samples) override {
    // libsndfile stores a 16-bit sample s as the byte (s >> 8) + 128.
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

std::unique_ptr<TSampleSink> OpenWavSink(const std::string& path) { return std::make_unique<TWavSink>(path); }
