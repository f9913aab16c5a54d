// Chooses the deflate settings of the staged frame files: write time,
// read-back time and size for each level / filter / strategy, on frames of
// the default output size (540 x 303) and of 720p, with natural-looking and
// screen-like content.
//
// Run: png_staging_bench --benchmark_counters_tabular=true
//
// Medians of 7 (ms write + ms read, KiB), one loaded 15-core machine:
//                  natural 540x303     natural 1280x720    screen 540x303    screen 1280x720
//   z1 sub rle     9.95 + 2.75, 150    38.5 + 15.1, 787    3.19 + 2.03, 38   14.5 + 11.6, 203  <- chosen
//   z1 up rle      8.69 + 2.67, 174    40.8 + 17.5, 820    3.26 + 1.94, 33   14.8 + 10.8, 175
//   z1 sub         12.3 + 3.30, 196    43.8 + 17.3, 1019   2.76 + 1.27, 29   15.0 + 8.16, 162
//   z1 none        19.1 + 3.46, 382    78.4 + 21.2, 1784   2.89 + 1.02, 27   12.4 + 5.13, 153
//   z2 none        20.2 + 3.55, 381    66.0 + 21.4, 1766   2.75 + 0.82, 24   11.9 + 4.77, 138
//   z6 all (libpng's default, single run)
//                  90.2 + 4.65, 178    438 + 22.0, 870     14.3 + 1.48, 21   80.1 + 9.88, 112
// Natural frames cost several times more than screen-like ones and are what
// video staging mostly sees; on them Sub + run-length deflate is among the
// fastest both ways and the smallest. Levels 2-3 and the Paeth/All filters
// only add write time.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/png_writer.h"
#include "platform/utf.h"

namespace {

using gifapi::platform::PngSettings;

struct Frame {
  std::vector<uint32_t> pixels;
  int width, height;
};

uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Value noise: a random lattice `cells` wide, bilinearly interpolated.
class ValueNoise {
 public:
  ValueNoise(int cells, uint32_t seed) : cells_(cells), lattice_(static_cast<size_t>(cells + 1) * (cells + 1)) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (double& v : lattice_) v = d(rng);
  }
  double At(double u, double v) const {  // u, v in [0, 1)
    const double x = u * cells_, y = v * cells_;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const double fx = x - x0, fy = y - y0;
    const auto l = [&](int i, int j) { return lattice_[static_cast<size_t>(j) * (cells_ + 1) + i]; };
    const double top = l(x0, y0) * (1 - fx) + l(x0 + 1, y0) * fx;
    const double bottom = l(x0, y0 + 1) * (1 - fx) + l(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
  }

 private:
  int cells_;
  std::vector<double> lattice_;
};

// Fractal (1/f) texture per channel with a soft horizon and a little sensor
// noise: the statistics of a photograph resampled to the output width.
Frame Natural(int w, int h) {
  Frame f{std::vector<uint32_t>(static_cast<size_t>(w) * h), w, h};
  std::vector<ValueNoise> octaves[3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 8; ++k) octaves[c].emplace_back(2 << k, 100 * c + k);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      const double horizon = 60 * std::tanh(12 * (v - 0.4 - 0.08 * std::sin(7 * u)));
      uint8_t ch[3];
      for (int c = 0; c < 3; ++c) {
        double t = 0, amplitude = 70;
        for (const ValueNoise& o : octaves[c]) {
          t += amplitude * o.At(u, v);
          amplitude *= 0.55;
        }
        ch[c] = Clamp(128 + t + (c == 2 ? -horizon : horizon) + noise(rng));
      }
      f.pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | (uint32_t{ch[0]} << 16) | (uint32_t{ch[1]} << 8) | ch[2];
    }
  return f;
}

// Flat panels, thin lines and text-like speckle, as a screen recording.
Frame Screen(int w, int h) {
  Frame f{std::vector<uint32_t>(static_cast<size_t>(w) * h), w, h};
  std::mt19937 rng(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = (x < w / 5) ? 0xFF2B2B2Bu : (y < h / 12) ? 0xFF3C6EB4u : 0xFFF4F4F4u;
      if (x >= w / 5 && y >= h / 12 && (y / 9) % 2 == 0 && (rng() % 7) < 2) c = 0xFF202020u;
      if (x % 97 == 0 || y % 61 == 0) c = 0xFFC8C8C8u;
      f.pixels[static_cast<size_t>(y) * w + x] = c;
    }
  return f;
}

std::u16string TempPath(const std::string& name) {
  return gifapi::platform::Utf8ToUtf16((std::filesystem::temp_directory_path() / name).string());
}

bool ReadBack(const std::u16string& path, std::vector<uint8_t>& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, gifapi::platform::Utf16ToUtf8(path).c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  out.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
}

struct Variant {
  std::string name;
  PngSettings settings;
};

void Write(benchmark::State& state, const Frame* frame, PngSettings s, std::u16string path) {
  for (auto _ : state)
    if (!gifapi::platform::WritePngRgb(path, frame->pixels.data(), frame->width * 4, frame->width, frame->height, s)
             .ok())
      state.SkipWithError("write failed");
  state.counters["KiB"] = static_cast<double>(std::filesystem::file_size(gifapi::platform::Utf16ToUtf8(path))) / 1024;
  state.counters["Mpx/s"] = benchmark::Counter(
      static_cast<double>(frame->width) * frame->height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void Read(benchmark::State& state, const Frame* frame, PngSettings s, std::u16string path) {
  (void)gifapi::platform::WritePngRgb(path, frame->pixels.data(), frame->width * 4, frame->width, frame->height, s);
  std::vector<uint8_t> pixels;
  for (auto _ : state)
    if (!ReadBack(path, pixels)) state.SkipWithError("read failed");
  state.counters["KiB"] = static_cast<double>(std::filesystem::file_size(gifapi::platform::Utf16ToUtf8(path))) / 1024;
  state.counters["Mpx/s"] = benchmark::Counter(
      static_cast<double>(frame->width) * frame->height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  static const Frame frames[] = {Natural(540, 303), Screen(540, 303), Natural(1280, 720), Screen(1280, 720)};
  static const char* frameNames[] = {"natural540", "screen540", "natural720", "screen720"};
  std::vector<Variant> variants;
  const struct {
    const char* name;
    int mask;
  } filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
                 {"avg", PNG_FILTER_AVG},   {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
  for (int level = 1; level <= 3; ++level)
    for (const auto& f : filters) {
      std::string name(1, 'z');
      name.append(std::to_string(level)).append(1, '/').append(f.name);
      variants.push_back({name, {level, f.mask, Z_DEFAULT_STRATEGY}});
    }
  for (const auto& f : filters) {
    std::string name("z1/");
    name.append(f.name).append("/rle");
    variants.push_back({name, {1, f.mask, Z_RLE}});
  }
  variants.push_back({"z6/all(libpng-default)", {6, PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY}});

  for (const char* op : {"write", "read"}) {
    for (size_t i = 0; i < std::size(frames); ++i) {
      for (const Variant& v : variants) {
        std::string base(frameNames[i]);
        base.append(1, '/').append(v.name);
        const std::u16string path = TempPath("gifapi_png_bench_" + std::to_string(i) + ".png");
        const bool write = op[0] == 'w';
        benchmark::RegisterBenchmark(std::string(op).append(1, '/').append(base).c_str(), write ? Write : Read,
                                     &frames[i], v.settings, path)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (size_t i = 0; i < std::size(frames); ++i)
    std::remove(gifapi::platform::Utf16ToUtf8(TempPath("gifapi_png_bench_" + std::to_string(i) + ".png")).c_str());
  return 0;
}
