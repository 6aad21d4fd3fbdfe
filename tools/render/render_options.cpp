#include "tools/render/render_options.h"

#include "tools/render/render_error.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace {

// "--distortion" for Distortion, and so on.
std::string OptionName(const TEffectRow& effect) {
  std::string name = "--";
  for (const char c : effect.Name) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::int32_t ParseAmount(const std::string& option, std::string_view text, const TEffectRow& effect) {
  std::int32_t amount = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), amount);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw TRenderError("amount '" + std::string(text) + "' for " + option + " is not a whole number");
  if (amount < effect.Min || amount > effect.Max)
    throw TRenderError("amount " + std::string(text) + " for " + option + " is outside " + std::to_string(effect.Min) +
                       ".." + std::to_string(effect.Max));
  return amount;
}

const TEffectRow* FindEffectOption(std::string_view option) {
  for (const TEffectRow& candidate : EffectTable)
    if (OptionName(candidate) == option) return &candidate;
  return nullptr;
}

class TOptionReader {
 public:
  explicit TOptionReader(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  TRenderOptions Read() {
    TRenderOptions options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    while (next_ < arguments_.size()) {
      const std::string_view argument = arguments_[next_++];
      if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
        files.emplace_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--help") {
        options.Action = TRenderOptions::TAction::ShowHelp;
        return options;
      } else if (argument == "--version") {
        options.Action = TRenderOptions::TAction::ShowVersion;
        return options;
      } else {
        ReadOption(argument, options);
      }
    }
    TakeFiles(files, options);
    return options;
  }

 private:
  void ReadOption(std::string_view argument, TRenderOptions& options) {
    const std::string option(argument.substr(0, argument.find('=')));
    if (std::ranges::find(seen_, option) != seen_.end()) throw TRenderError("option " + option + " given twice");
    seen_.push_back(option);
    if (option == "--raw" && argument == option) {
      options.Raw = true;
      return;
    }
    const TEffectRow* effect = FindEffectOption(option);
    if (effect == nullptr) throw TRenderError("unknown option " + std::string(argument));
    options.Settings.*effect->On = true;
    options.Settings.*effect->Amount = ParseAmount(option, AmountText(argument, option), *effect);
  }

  // The amount after "--name=" or in the next argument.
  std::string_view AmountText(std::string_view argument, const std::string& option) {
    if (argument.size() > option.size()) return argument.substr(option.size() + 1);
    if (next_ == arguments_.size()) throw TRenderError("option " + option + " needs an amount");
    return arguments_[next_++];
  }

  static void TakeFiles(const std::vector<std::string>& files, TRenderOptions& options) {
    if (files.empty()) throw TRenderError("missing INPUT and OUTPUT (see --help)");
    if (files.size() == 1) throw TRenderError("missing OUTPUT (see --help)");
    if (files.size() > 2) throw TRenderError("unexpected argument '" + files[2] + "' after INPUT and OUTPUT");
    options.Input = files[0];
    options.Output = files[1];
    if (!options.Raw && (options.Input == "-" || options.Output == "-"))
      throw TRenderError("'-' (standard input or output) needs --raw");
  }

  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
  std::vector<std::string> seen_;
};

}  // namespace

std::string_view RenderUsage() noexcept {
  return "Usage: quarvel-render [--distortion N] [--volume N] [--robotdist N] [--noisegate N]\n"
         "                      [--pitch N] [--bumpy N] [--bumpyback N] [--raw] INPUT OUTPUT\n"
         "\n"
         "Runs the effect chain on a recording, in 2048-sample blocks, as the live\n"
         "program would from its start. Each option switches its effect on with\n"
         "amount N; the chain order stays Distortion, Volume, RobotDist, NoiseGate,\n"
         "Pitch, Bumpy, Bumpyback whatever the order of the options.\n"
         "\n"
         "  --distortion N   0..127       --pitch N       -40..40\n"
         "  --volume N       0..50        --bumpy N       1..2047\n"
         "  --robotdist N    0..50        --bumpyback N   1..2047\n"
         "  --noisegate N    0..10\n"
         "  --raw            INPUT and OUTPUT are headerless unsigned 8-bit mono\n"
         "                   bytes; '-' stands for standard input or output\n"
         "  --help           show this text\n"
         "  --version        show the version\n"
         "\n"
         "INPUT: any sound file libsndfile reads, mono at 44100 Hz.\n"
         "OUTPUT: a WAV file, 8-bit unsigned PCM, mono, 44100 Hz.\n"
         "On any problem: one line on stderr, exit code 2, and no OUTPUT written.\n";
}

TRenderOptions ParseRenderOptions(std::span<const std::string_view> arguments) {
  return TOptionReader(arguments).Read();
}
