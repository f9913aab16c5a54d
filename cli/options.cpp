/*
 * Turns the argument list into an Options record, or into one error message, and writes the help
 * text. ParseCommandLine walks the arguments once, storing each value as its option is met, and
 * then checks the combinations, since those depend on options that may come in any order.
 * FilterMode, which the parser uses for --filter and --float, maps a name or number to a
 * resampling mode. Limits and defaults come largely from option_table.h, which the help text and
 * the parser share. CheckEditsForKind and UnusedForKind cover what the parser cannot know: whether
 * the inputs turn out to be a video or still images.
 */
#include "options.h"

#include <charconv>

#include "byte_size.h"
#include "option_table.h"

namespace gifconv {
namespace {

using table::kFilters;

// Takes an int32_t, so a table value of a wider type has to be narrowed by the caller, as the help
// text does with the megapixel figure.
std::string Number(int32_t n) { return std::to_string(n); }

// Accepts a decimal integer that fills the whole text, with an optional leading minus. A plus
// sign, surrounding blanks or trailing characters give nullopt, so range checks are left to the
// callers.
std::optional<int32_t> ParseInt(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // An out-of-range number sets ec, while trailing text leaves ptr short of end: "12px" stops at
  // the p and is refused rather than read as 12.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int32_t> FilterMode(const std::string& text, bool useFloat) {
  // A number is tried first and is taken as the exact mode, so useFloat has no influence on it. A
  // number outside the limits is refused here and does not go on to the name lookup.
  if (auto n = ParseInt(text)) {
    if (*n < table::kModeLimit.low || *n > table::kModeLimit.high) return std::nullopt;
    return n;
  }
  std::string name = text;
  // An alias is replaced by the name it stands for before the filter table is searched. The loop
  // goes on after a match, so an alias that names another alias resolves only if that one comes
  // later in the table.
  for (const auto& a : table::kAliases)
    if (name == a.name) name = a.filter;
  // Modes come in pairs, the float one first and the fixed-point one right after it: a filter
  // whose floatMode is 4 gives 4 with useFloat and 5 without. A new table entry has to keep that
  // pairing, with an even floatMode, for the help text to stay true.
  for (const auto& f : kFilters)
    if (name == f.name) return useFloat ? f.floatMode : f.floatMode + 1;
  return std::nullopt;
}

// Numbers joined in from the table follow a change there by themselves. Those written out in the
// strings, such as 0.01..655.35 for --delay or 0.25..4 for --speed, have to be edited by hand.
std::string UsageText() {
  std::string text =
      "Usage: gifconv [options] INPUT... -o OUTPUT.gif\n"
      "       gifconv [options] --each INPUT... --out-dir DIR\n"
      "\n"
      "Turns one video (.mp4, .mov, .m4v, .mkv, .webm, .avi, .wmv, .ts, .mts,\n"
      ".m2ts, .3gp, .mpg, .mpeg, .flv), an animated GIF or WebP (each frame with\n"
      "its own delay; a still .webp is one frame of 0.1 s) or a sequence of still\n"
      "images (.png, .jpg, .jpeg, .tif, .tiff, .bmp, and phone photos .heic,\n"
      ".heif, .hif) into one animated GIF;\n"
      "extensions in any case (IMG_0001.JPG). The first input's extension\n"
      "decides which. A folder given as input stands for the images in it, in\n"
      "natural order (frame2.png before frame10.png). Pictures are turned as\n"
      "their camera recorded them (rotation, Exif orientation).\n"
      "\n"
      "Transparency is kept: when some image has pixels that are not fully\n"
      "opaque, the GIF is transparent where alpha is below one half and opaque\n"
      "elsewhere.\n"
      "\n"
      "Options:\n"
      "  -o, --output FILE   the GIF to write (replaced only when the conversion\n"
      "                      succeeds); - for standard output\n"
      "  --fps N             output frame rate " +
      Number(table::kFpsLimit.low) + ".." + Number(table::kFpsLimit.high) + " (default " + Number(table::kDefaultFps) +
      "); still images\n"
      "                      all get the delay 1/N s\n"
      "  --delay SECONDS     still images: each is shown that long, 0.01..655.35\n"
      "                      in hundredths (2, 0.5, 1.25); instead of --fps\n"
      "  --width N           output width in pixels (default " +
      Number(table::kDefaultWidth) +
      ", or the input's\n"
      "                      own width when that is smaller: a picture is\n"
      "                      never enlarged unless asked); the height follows\n"
      "                      the input's aspect ratio\n"
      "  --height N          output height in pixels " +
      Number(table::kHeightLimit.low) + ".." + Number(table::kHeightLimit.high) +
      "; alone, the width follows;\n"
      "                      with --width the picture fits inside the box,\n"
      "                      aspect kept\n"
      "  --keep-size         keep the input's own size (no scaling)\n"
      "  --keep-frames       video: keep every source frame with its own duration\n"
      "  --blend             video: average the source frames that fall into one\n"
      "                      output frame instead of picking one\n"
      "  --filter NAME|N     resampling filter (default " +
      std::string(table::kDefaultFilter) + "), one of:\n";
  for (const auto& f : kFilters) {
    std::string line = "                        ";
    line += f.name;
    // Pads the 24 blanks and the name to column 36, which leaves 12 characters for the name.
    // resize also cuts, so a longer name would lose its end, and one of exactly 12 would touch its
    // description.
    line.resize(36, ' ');
    text += line + f.about + (std::string(f.name) == table::kDefaultFilter ? " (default)\n" : "\n");
  }
  text += "                      or a mode number " + Number(table::kModeLimit.low) + ".." +
          Number(table::kModeLimit.high) +
          " (even: float weights, odd:\n"
          "                      16-bit fixed-point weights)\n"
          "  --float             with a filter name: use float weights instead of\n"
          "                      16-bit fixed point\n"
          "  --loop N            GIF loop count " +
          Number(table::kLoopLimit.low) + ".." + Number(table::kLoopLimit.high) +
          ": 0 repeats forever; N repeats\n"
          "                      the animation N times after it first plays\n"
          "                      (default " +
          Number(table::kDefaultLoop) +
          ")\n"
          "  -O, --optimize      smaller GIF showing exactly the same frames (only\n"
          "                      what changes is coded, transparent or not as codes\n"
          "                      shorter, repeated frames merged, smallest table)\n"
          "  --lossy N           also let colours move up to N/2 (R,G,B distance)\n"
          "                      where that codes shorter, the error dithered on;\n"
          "                      " +
          Number(table::kLossyLimit.low) + ".." + Number(table::kLossyLimit.high) + " (default " +
          Number(table::kDefaultLossy) +
          ": off); implies -O\n"
          "  --colors N          colour table entries counting the transparent one,\n"
          "                      " +
          Number(table::kColorsLimit.low) + ".." + Number(table::kColorsLimit.high) + " (default " +
          Number(table::kDefaultColors) +
          ")\n"
          "  --start T           video: begin at T, in seconds (12.5) or\n"
          "                      [hh:]mm:ss[.ms] (1:02.5); only that part is read\n"
          "  --end T             video: end at T (same forms)\n"
          "  --duration D        video: end D after the start (instead of --end)\n"
          "  --crop W:H:X:Y      keep the W x H rectangle at X, Y of the picture as\n"
          "                      it is shown (after rotation), before scaling\n"
          "  --speed F           play F times as fast, 0.25..4 (default 1); a video\n"
          "                      is sampled over its own time at the output rate\n"
          "  --reverse           play backwards\n"
          "  --bounce            play forwards, then backwards (the first and last\n"
          "                      frames are not shown twice)\n"
          "  --max-size SIZE     the GIF fits in SIZE bytes (8M, 500k; k = 1000): the\n"
          "                      best of -O, then --lossy 20..200, then 128 and 64\n"
          "                      colours, then smaller widths; says what it chose\n"
          "  --threads N         threads the conversion may use (default: the number\n"
          "                      of processors; in a batch, shared among --jobs); 1\n"
          "                      runs it on one thread. The GIF is the same for\n"
          "                      every N\n"
          "  --trace             print the library's video trace lines on stdout\n"
          "\n"
          "Batches:\n"
          "  --each              one GIF per input (a video, an image, or a folder of\n"
          "                      images as one sequence), named after it: clip.mp4\n"
          "                      and frames/ give DIR/clip.gif and DIR/frames.gif\n"
          "  --out-dir DIR       the folder the batch's GIFs go to\n"
          "  --jobs N            conversions at once (default: the processors divided\n"
          "                      by --threads; without --threads, one thread each\n"
          "                      and one job per processor)\n"
          "  --skip-existing     leave the GIFs that are newer than their input\n"
          "\n"
          "  -q, --quiet         no progress output\n"
          "  -h, --help          this text\n"
          "  --version           the version\n"
          "\n"
          "An option's value may follow it as --fps=10. A frame above " +
          Number(static_cast<int32_t>(table::kLargeFramePixels / 1'000'000)) +
          " megapixels\n"
          "is announced with a warning before the conversion starts.\n"
          "\n"
          "Progress goes to stderr; a batch ends with a summary of what was done,\n"
          "skipped and failed (and why), and one failure does not stop the others.\n"
          "Ctrl-C stops the conversion (every job of a batch) and removes what it\n"
          "made. Exit status: 0 done (a batch: every job), 1 conversion failed,\n"
          "2 usage error, 130 stopped.\n";
  return text;
}

// Stops at the first error and returns with result.error set; the options may then be partly
// filled, so a caller has to look at error before using them. A repeated option generally replaces
// its earlier value, inputs add up, and a second -o is refused.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult result;
  Options& o = result.options;
  // Kept as text until the loop ends, because a later --float changes which mode a filter name
  // stands for.
  std::optional<std::string> filterText;
  bool useFloat = false;
  bool endOfOptions = false;

  // Records the message and hands back a copy of result, so it ends parsing only when written as
  // "return fail(...)".
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // After "--" everything is an input, even a name that starts with a dash. A lone "-" and an
    // empty argument also count as inputs; testing for empty comes before a[0] is looked at.
    if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
      o.inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    // --name=value gives the value in the same argument.
    std::optional<std::string> attached;
    // Splits at the first equals sign, so the value may contain more of them. Only names with two
    // dashes are split: "-o=x.gif" stays whole and ends as an unknown option.
    if (const size_t equals = a.find('='); a.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached = a.substr(equals + 1);
      // Cuts the argument down to its name, so the comparisons below and the error messages see
      // "--fps" and not "--fps=10". The value has to be copied out before this.
      a.resize(equals);
    }
    bool attachedTaken = false;
    // Gives the option's value: the attached one if there is one, otherwise the next argument,
    // which is consumed by moving i on. That next argument is taken even when it starts with a
    // dash, which lets "-o -" work but also makes "--fps --loop" read "--loop" as the rate and
    // fail on it.
    auto value = [&](const char* what) -> std::optional<std::string> {
      (void)what;
      if (attached) {
        attachedTaken = true;
        return attached;
      }
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    // Reads a whole number within low..high, both included, into field. On failure it leaves field
    // alone and sets result.error itself, so callers simply return result.
    auto number = [&](std::optional<int32_t>& field, int32_t low, int32_t high) -> bool {
      auto text = value(a.c_str());
      if (!text) {
        result.error = a + " needs a value";
        return false;
      }
      auto n = ParseInt(*text);
      if (!n || *n < low || *n > high) {
        result.error = a + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not '" + *text + "'";
        return false;
      }
      field = n;
      return true;
    };

    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "-O" || a == "--optimize") {
      o.optimize = true;
    } else if (a == "--lossy") {
      if (!number(o.lossy, table::kLossyLimit.low, table::kLossyLimit.high)) return result;
    } else if (a == "--max-size") {
      auto text = value("max-size");
      if (!text) return fail("--max-size needs a size (8M, 500k)");
      // The optional is stored directly and then tested, so a size that cannot be read leaves
      // maxSize unset and ends in the error below.
      o.maxSize = ParseByteSize(*text);
      if (!o.maxSize) return fail("--max-size must be a size such as 8M or 500k (k = 1000 bytes), not '" + *text + "'");
    } else if (a == "--colors") {
      if (!number(o.colors, table::kColorsLimit.low, table::kColorsLimit.high)) return result;
    } else if (a == "--keep-size") {
      o.keepSize = true;
    } else if (a == "--keep-frames") {
      o.keepFrames = true;
    } else if (a == "--blend") {
      o.blend = true;
    } else if (a == "--each") {
      o.each = true;
    } else if (a == "--skip-existing") {
      o.skipExisting = true;
    } else if (a == "--out-dir") {
      auto text = value("out-dir");
      // "--out-dir=" attaches an empty value, which is refused here because the checks after the
      // loop take an empty outDir to mean the option was not given.
      if (!text || text->empty()) return fail("--out-dir needs a folder");
      o.outDir = *text;
    } else if (a == "--jobs") {
      if (!number(o.jobs, 1, 1024)) return result;
    } else if (a == "--float") {
      useFloat = true;
    } else if (a == "-o" || a == "--output") {
      auto text = value("output");
      if (!text || text->empty()) return fail(a + " needs a file name");
      // An empty output stands for "not given yet", which works because an empty file name was
      // refused just above.
      if (!o.output.empty()) return fail("only one output can be given");
      o.output = *text;
    } else if (a == "--fps") {
      // Delays are whole hundredths: a GIF cannot show more frames than that.
      if (!number(o.fps, table::kFpsLimit.low, table::kFpsLimit.high)) {
        // Tells the two failures of number apart by the end of the message: the remark on GIF
        // rates is added to a bad or out-of-range value, not to a missing one.
        if (!result.error.ends_with("needs a value"))
          result.error += " (a GIF shows at most " + Number(table::kFpsLimit.high) + " frames per second)";
        return result;
      }
    } else if (a == "--width") {
      if (!number(o.width, table::kWidthLimit.low, table::kWidthLimit.high)) return result;
    } else if (a == "--loop") {
      if (!number(o.loop, table::kLoopLimit.low, table::kLoopLimit.high)) return result;
    } else if (a == "--threads") {
      if (!number(o.threads, 1, 1024)) return result;
    } else if (a == "--height") {
      if (!number(o.height, table::kHeightLimit.low, table::kHeightLimit.high)) return result;
    } else if (a == "--start" || a == "--end" || a == "--duration") {
      auto text = value(a.c_str());
      if (!text) return fail(a + " needs a time (seconds, or [hh:]mm:ss[.ms])");
      const std::optional<int32_t> ms = ParseTimeMs(*text);
      // Zero is a valid start, but an end or a duration of zero would leave nothing to show, so
      // "--start 0" passes and "--end 0" does not.
      if (!ms || (a != "--start" && *ms == 0)) {
        return fail(a + " must be a time in seconds (12.5) or [hh:]mm:ss[.ms] (1:02.5)" +
                    std::string(a != "--start" ? " above 0" : "") + ", not '" + *text + "'");
      }
      (a == "--start" ? o.startMs : a == "--end" ? o.endMs : o.durationMs) = ms;
    } else if (a == "--crop") {
      auto text = value(a.c_str());
      if (!text) return fail("--crop needs W:H:X:Y");
      o.crop = ParseCrop(*text);
      if (!o.crop)
        return fail("--crop must be W:H:X:Y in whole pixels, the width and height at least 1, not '" + *text + "'");
    } else if (a == "--speed") {
      auto text = value(a.c_str());
      if (!text) return fail("--speed needs a factor");
      o.speed = ParseThousandths(*text);
      // The factor is held in thousandths, so 1.5 is compared and stored as 1500 and no floating
      // point is involved.
      if (!o.speed || *o.speed < table::kSpeedLimit.low || *o.speed > table::kSpeedLimit.high) {
        return fail("--speed must be a number from 0.25 to 4, not '" + *text + "'");
      }
    } else if (a == "--reverse") {
      o.reverse = true;
    } else if (a == "--bounce") {
      o.bounce = true;
    } else if (a == "--filter") {
      auto text = value("filter");
      if (!text) return fail("--filter needs a name or a mode number");
      filterText = *text;
    } else if (a == "--delay") {
      auto text = value(a.c_str());
      if (!text) return fail("--delay needs a time in seconds");
      const std::optional<int32_t> ms = ParseThousandths(*text);
      const int64_t low = table::kDelayCsLimit.low, high = table::kDelayCsLimit.high;
      // The text is read in thousandths and must come out as whole hundredths: 1.25 gives 1250 and
      // is stored as 125, while 0.125 gives 125, leaves a remainder of 5 and is refused rather
      // than rounded.
      if (!ms || *ms % 10 != 0 || *ms / 10 < low || *ms / 10 > high) {
        return fail("--delay must be seconds in hundredths from 0.01 to " + std::to_string(high / 100) + "." +
                    std::to_string(high % 100) + ", not '" + *text + "'");
      }
      o.delayCs = *ms / 10;
    } else {
      return fail("unknown option '" + a + "'");
    }
    // Catches a value attached to a plain switch, such as "--quiet=1". It has to come after the
    // whole chain, since only then is it known whether the option asked for its value.
    if (attached && !attachedTaken) return fail(a + " takes no value");
  }
  // Leaves before the checks below, so --help and --version need neither input nor output. A bad
  // argument anywhere in the list has already returned an error by now, even when --help came
  // first.
  if (o.help || o.version) return result;

  // With neither --filter nor --float, o.filter stays unset. --float alone selects the float mode
  // of the default filter, and next to a mode number it changes nothing.
  if (filterText) {
    o.filter = FilterMode(*filterText, useFloat);
    if (!o.filter) return fail("unknown filter '" + *filterText + "' (see --help for the names, or use 0..17)");
  } else if (useFloat) {
    o.filter = FilterMode(table::kDefaultFilter, true);
  }
  if (o.endMs && o.durationMs) return fail("--end and --duration cannot both be given");
  // Two ways of saying one thing: which one is meant is not known.
  if (o.keepSize && (o.width || o.height))
    return fail(
        "--keep-size and --width or --height cannot both be given: one keeps the input's size, the other sets it");
  if (o.keepFrames && o.fps)
    return fail(
        "--keep-frames and --fps cannot both be given: one keeps the video's own frames and times, the other sets a "
        "rate");
  if (o.delayCs && (o.fps || o.speed))
    return fail("--delay and --fps or --speed cannot both be given: each sets how long an image is shown");
  // A warning and not an error: result.error stays empty and the conversion can go on.
  if (o.keepFrames && o.blend)
    result.warnings.push_back("--blend has no effect with --keep-frames (every frame is kept, none is averaged)");
  // Without --start the span begins at 0. An end equal to the start is refused too, as the span
  // would be empty: "--start 10 --end 10" fails.
  if (o.endMs && *o.endMs <= o.startMs.value_or(0)) return fail("--end must lie after --start");
  // One operand is widened to 64 bits before the addition, because two int32_t millisecond values
  // can add up to more than an int32_t holds: 2,000,000,000 plus 2,000,000,000 would overflow.
  if (o.durationMs && int64_t{o.startMs.value_or(0)} + *o.durationMs > table::kTimeMsLimit.high) {
    return fail("--start plus --duration lies past the longest time a video can be read to");
  }
  if (o.inputs.empty()) return fail("no input given");
  // A batch returns from inside this block, so the checks after it apply to a single conversion
  // and may treat any batch option as misplaced.
  if (o.each) {
    if (!o.output.empty()) return fail("--each writes into --out-dir, not to -o");
    if (o.outDir.empty()) return fail("--each needs --out-dir DIR");
    return result;
  }
  if (!o.outDir.empty() || o.jobs || o.skipExisting)
    return fail("--out-dir, --jobs and --skip-existing belong to a batch (--each)");
  if (o.output.empty()) return fail("no output given (-o OUTPUT.gif)");
  return result;
}

// Meant for after parsing, once the kind of the inputs is known. Crop, speed, reverse and bounce
// are not looked at here, so they pass for both kinds.
std::string CheckEditsForKind(const Options& options, bool video) {
  // Tests whether the options were given, not their values, so "--start 0" with still images is
  // refused as well.
  if (!video && (options.startMs || options.endMs || options.durationMs)) {
    return "--start, --end and --duration apply to a video, not to still images";
  }
  if (video && options.delayCs) {
    return "--delay applies to still images; a video's frames keep their own times (--fps, --speed change them)";
  }
  return {};
}

// The text already begins with "warning: ", unlike the entries of ParseResult::warnings, so
// whoever prints both must not add the prefix twice.
std::string UnusedForKind(const Options& options, bool video) {
  if (video || !(options.keepFrames || options.blend)) return {};
  return "warning: --keep-frames and --blend apply to a video and have no effect on still images";
}

}  // namespace gifconv
