// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/render_options.h"

#include "tools/render/render_error.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// "--distortion" for Distortion, and so on.
std::string OptionName(const TEffectRow& effect) {
  std::string name = "--";
  // The cast to unsigned char is needed because std::tolower is undefined for a negative char.
  for (const char c : effect.Name) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The whole text must be a number: std::from_chars skips no blanks and takes no plus sign, and
// "12x" fails because end stops at the "x". A number too big for 32 bits sets error as well, so it
// is reported as not a whole number rather than as out of range.
std::int32_t ParseAmount(const std::string& option, std::string_view text, const TEffectRow& effect) {
  std::int32_t amount = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), amount);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw TRenderError("amount '" + std::string(text) + "' for " + option + " is not a whole number");
  // Both bounds are themselves allowed.
  if (amount < effect.Min || amount > effect.Max)
    throw TRenderError("amount " + std::string(text) + " for " + option + " is outside " + std::to_string(effect.Min) +
                       ".." + std::to_string(effect.Max));
  return amount;
}

// The match is exact, so "WAV" is refused here although an extension may be in any case.
TOutputFormat ParseOutputFormat(std::string_view text) {
  if (text == "wav") return TOutputFormat::Wav;
  if (text == "flac") return TOutputFormat::Flac;
  throw TRenderError("output format '" + std::string(text) + "' for --output-format is neither wav nor flac");
}

// The format that an extension names (.wav or .flac, in any case).
std::optional<TOutputFormat> FormatOfExtension(std::string extension) {
  // The parameter is a copy, so lowering it in place leaves the caller's spelling intact for its
  // error message.
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".wav") return TOutputFormat::Wav;
  if (extension == ".flac") return TOutputFormat::Flac;
  // An unknown or empty extension is no error yet, since --output-format may still settle the
  // format.
  return std::nullopt;
}

// The format of a named sound file OUTPUT: the one --output-format asks for,
// which its extension must not contradict, or else the extension's.
TOutputFormat ChooseOutputFormat(const std::string& output, std::optional<TOutputFormat> asked) {
  // Only the last extension counts, dot included: "take.flac.wav" gives ".wav". A file named just
  // ".wav" has no extension by the rules of std::filesystem.
  const std::string extension = std::filesystem::path(output).extension().string();
  const std::optional<TOutputFormat> named = FormatOfExtension(extension);
  // "song.flac" with --output-format wav is refused, while "song.out" with it passes and becomes
  // WAV.
  if (asked && named && *asked != *named)
    throw TRenderError("OUTPUT '" + output + "' ends in " + extension + ", but --output-format is " +
                       (*asked == TOutputFormat::Flac ? "flac" : "wav"));
  if (asked) return *asked;
  if (named) return *named;
  throw TRenderError("OUTPUT '" + output +
                     "': its name ends in neither .wav nor .flac; give --output-format wav or flac");
}

// Gives a pointer to the table's own row, which is why the loop goes by reference, or null when no
// effect has that option.
const TEffectRow* FindEffectOption(std::string_view option) {
  for (const TEffectRow& candidate : EffectTable)
    if (OptionName(candidate) == option) return &candidate;
  return nullptr;
}

// Reads the arguments in one pass. Read and ValueText share next_, so a value taken by an option
// is not seen again as a file or an option. The position, the seen names and the asked format are
// never reset, so a reader serves for one Read.
class TOptionReader {
 public:
  // The span is kept, not its contents, so the arguments must outlive the reader.
  explicit TOptionReader(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  TRenderOptions Read() {
    TRenderOptions options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    while (next_ < arguments_.size()) {
      // next_ moves on before the argument is handled, so that ValueText finds the one after the
      // option.
      const std::string_view argument = arguments_[next_++];
      // A lone "-" is a file name, and after "--" everything is, so "-- -a.wav b.wav" names two
      // files.
      if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
        files.emplace_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--help" || argument == "-h") {
        // Returns at once, without needing files or reading further: "--help --bogus" shows the
        // help, but "--bogus --help" has already thrown.
        options.Action = TRenderOptions::TAction::ShowHelp;
        return options;
      } else if (argument == "--version" || argument == "-V") {
        options.Action = TRenderOptions::TAction::ShowVersion;
        return options;
      } else {
        ReadOption(argument, options);
      }
    }
    // Files are checked only after the loop, because --raw may follow them, as in "- out.raw
    // --raw", and decides whether "-" is allowed.
    TakeFiles(files, options);
    if (options.Raw && askedFormat_)
      throw TRenderError("--output-format is for sound files; --raw writes headerless bytes");
    if (!options.Raw) options.OutputFormat = ChooseOutputFormat(options.Output, askedFormat_);
    return options;
  }

 private:
  void ReadOption(std::string_view argument, TRenderOptions& options) {
    // Without a "=", find gives npos and substr keeps the whole argument.
    const std::string option(argument.substr(0, argument.find('=')));
    // Names are compared without their values, so "--volume 5 --volume=6" counts as given twice.
    if (std::ranges::find(seen_, option) != seen_.end()) throw TRenderError("option " + option + " given twice");
    seen_.push_back(option);
    // The second condition holds only without a "=", so "--raw=1" does not switch raw on but goes
    // on to the effect lookup.
    if (option == "--raw" && argument == option) {
      options.Raw = true;
      return;
    }
    if (option == "--quiet" && argument == option) {
      options.Quiet = true;
      return;
    }
    if (option == "--strict" && argument == option) {
      options.Strict = true;
      return;
    }
    if (option == "--output-format") {
      // Only noted here; Read weighs it against OUTPUT's extension and --raw once all the
      // arguments are known.
      askedFormat_ = ParseOutputFormat(ValueText(argument, option, "wav or flac"));
      return;
    }
    const TEffectRow* effect = FindEffectOption(option);
    if (effect == nullptr) throw TRenderError("unknown option " + std::string(argument));
    // On and Amount are member pointers held in the row, so one pair of lines sets the fields of
    // whichever effect was found.
    options.Settings.*effect->On = true;
    options.Settings.*effect->Amount = ParseAmount(option, ValueText(argument, option, "an amount"), *effect);
  }

  // The value after "--name=" or in the next argument.
  std::string_view ValueText(std::string_view argument, const std::string& option, std::string_view what) {
    // A longer argument has its "=" right after the name: for "--volume=30" the name is 8
    // characters and the value starts at 9. "--volume=" gives an empty value, which both parsers
    // refuse.
    if (argument.size() > option.size()) return argument.substr(option.size() + 1);
    if (next_ == arguments_.size()) throw TRenderError("option " + option + " needs " + std::string(what));
    // Taken whatever it looks like, so an amount may start with a minus, and "--volume --quiet"
    // fails on the amount instead of setting quiet.
    return arguments_[next_++];
  }

  static void TakeFiles(const std::vector<std::string>& files, TRenderOptions& options) {
    if (files.empty()) throw TRenderError("missing INPUT and OUTPUT (see --help)");
    if (files.size() == 1) throw TRenderError("missing OUTPUT (see --help)");
    if (files.size() > 2) throw TRenderError("unexpected argument '" + files[2] + "' after INPUT and OUTPUT");
    options.Input = files[0];
    options.Output = files[1];
    // Goes by the text alone, so a "-" given after "--" still stands for standard input or output.
    if (!options.Raw && (options.Input == "-" || options.Output == "-"))
      throw TRenderError("'-' (standard input or output) needs --raw");
  }

  std::span<const std::string_view> arguments_;
  // Index of the next unread argument; equal to the size when none is left.
  std::size_t next_ = 0;
  // Option names as given, without "=" and value.
  std::vector<std::string> seen_;
  std::optional<TOutputFormat> askedFormat_;  // by --output-format
};

// The effect options, one a line in chain order, with their amounts' ranges.
std::string EffectOptionLines() {
  constexpr std::size_t kTextColumn = 27;  // where every option's text starts
  std::string lines;
  for (const TEffectRow& effect : EffectTable) {
    std::string line = "  " + OptionName(effect) + " N";
    // Pads "  --volume N", 12 characters, with 15 blanks. resize would also cut a longer line, so
    // an option name must stay within 23 characters, or 21 to keep two blanks before its text.
    line.resize(kTextColumn, ' ');
    lines += line + "amount " + std::to_string(effect.Min) + ".." + std::to_string(effect.Max) + "\n";
  }
  return lines;
}

}  // namespace

// The effect lines come from the table that parsing uses, so names and ranges agree by themselves.
// The other options are written out by hand and must be kept in step with TOptionReader, their
// text starting at kTextColumn.
std::string RenderUsage() {
  // Laid out as help2man reads it: the usage line, one option a line with its
  // text two spaces or more after it, and headings that end in a colon.
  // help2man makes every heading after "Files:" a sub-heading of FILES, so
  // the manual page's EXIT STATUS and EXAMPLES sections come from
  // packaging/man/quarvel-render.h2m; here the exit status is a sentence.
  return "Usage: quarvel-render [OPTION]... INPUT OUTPUT\n"
         "Runs the effect chain on a recording, in 2048-sample blocks, as the live\n"
         "program would from its start. Each effect option switches its effect on\n"
         "with amount N (also written --volume=N); effects not named stay off.\n"
         "Whatever the order of the options, the effects run in the order below.\n"
         "It exits with 0 once OUTPUT is written, and with 2 on a problem, which one\n"
         "line on stderr names.\n"
         "\n"
         "Effects:\n" +
         EffectOptionLines() +
         "\n"
         "Options:\n"
         "  --output-format FORMAT   wav: 8-bit unsigned PCM WAV; flac: 16-bit FLAC of\n"
         "                           the same samples, a smaller file; needed only\n"
         "                           when OUTPUT ends in neither .wav nor .flac\n"
         "  --quiet                  no line on stderr about converting the input\n"
         "  --strict                 refuse an INPUT that holds less than its header\n"
         "                           gives (a file cut short), writing no OUTPUT\n"
         "  --raw                    INPUT and OUTPUT are headerless unsigned 8-bit\n"
         "                           mono bytes at 44100 Hz; '-' stands for standard\n"
         "                           input or output\n"
         "  -h, --help               show this text and exit\n"
         "  -V, --version            show the version and licence, and exit\n"
         "\n"
         "Files:\n"
         "INPUT is any sound file libsndfile reads (WAV, FLAC, AIFF, ...), with any\n"
         "number of channels, at 1000 to 768000 Hz. Its channels are mixed to mono\n"
         "(their mean) and its rate is converted to 44100 Hz, and one line on stderr\n"
         "says so, such as \"stereo 48000 Hz -> mono 44100 Hz\". A mono 44100 Hz input\n"
         "is taken as it is. A WAV or FLAC file that holds less than its header gives\n"
         "(cut short) is rendered as far as it goes, and one line on stderr says so.\n"
         "OUTPUT is a mono 44100 Hz file, WAV or FLAC as its name ends (.wav, .flac,\n"
         "in any case) or as --output-format says, written under a temporary name\n"
         "beside it and renamed when complete.\n";
}

// The arguments must come without the program's name, which would be taken for INPUT. The first
// problem found throws TRenderError. When Action asks for help or the version, the files and the
// output format have not been filled in.
TRenderOptions ParseRenderOptions(std::span<const std::string_view> arguments) {
  return TOptionReader(arguments).Read();
}
