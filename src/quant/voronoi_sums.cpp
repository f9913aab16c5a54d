#include "quant/voronoi_sums.h"

#include <algorithm>
#include <vector>

#include "common/thread_pool.h"

namespace gifapi {

namespace {

// The search is fastest on many colours at once.
constexpr uint32_t kChunk = 4096;

// An item's colour times its perceptual weight, channel by channel in
// single precision as the sums add them, and the weight.
struct WeightedColor {
  float a, r, g, b, w;
};

void ColorsOf(const GridHistogramItem* items, uint32_t count, FloatPixel* colors) {
  for (uint32_t i = 0; i < count; ++i) colors[i] = ColorOf(items[i]);
}

// Matches `count` items and calls the callback on each; it changes only the
// working weight, which neither the search nor the sums read.
void MatchItems(GridHistogramItem* items, uint32_t count, const NearestMap& nearest, float minOpaque,
                VoronoiCallback callback, FloatPixel* colors, uint32_t* index, float* distance) {
  std::fill_n(distance, count, 0.0f);  // kept when no head accepts
  ColorsOf(items, count, colors);
  FindNearestBatch(nearest, colors, sizeof(FloatPixel), count, minOpaque, index, distance);
  if (callback) {
    for (uint32_t j = 0; j < count; ++j) callback(items[j], distance[j]);
  }
}

void Add(VoronoiAccumulator& a, const WeightedColor& c) {
  a.a += c.a;
  a.r += c.r;
  a.g += c.g;
  a.b += c.b;
  a.total += c.w;
}

WeightedColor Weighted(const FloatPixel& color, float w) {
  return {color.a * w, color.r * w, color.g * w, color.b * w, w};
}

}  // namespace

double MatchAndSum(GridHistogram& histogram, const NearestMap& nearest, float minOpaque, VoronoiCallback callback,
                   VoronoiAccumulator* acc) {
  GridHistogramItem* items = histogram.items.get();
  const uint32_t capacity = std::min(kChunk, std::max(histogram.size, 1u));
  std::vector<uint32_t> index(capacity);
  std::vector<float> distance(capacity);
  std::vector<FloatPixel> colors(capacity);
  double sum = 0;
  for (uint32_t base = 0; base < histogram.size; base += kChunk) {
    const uint32_t n = std::min(kChunk, histogram.size - base);
    MatchItems(items + base, n, nearest, minOpaque, callback, colors.data(), index.data(), distance.data());
    for (uint32_t j = 0; j < n; ++j) {
      const float w = items[base + j].perceptualWeight;
      sum += distance[j] * w;
      Add(acc[index[j]], Weighted(colors[j], w));
    }
  }
  return sum;
}

// Batch by batch: the chunks of a batch are matched on the pool, and each
// chunk lists its items by entry, in item order. Then each entry's sums are
// taken over its lists chunk after chunk, so they see the items in item
// order without reading anyone else's. The error is one ordered sum over the
// products the chunks left; it runs on its own beside the next batch.
double MatchAndSumOnPool(GridHistogram& histogram, const NearestMap& nearest, uint32_t entries, float minOpaque,
                         VoronoiCallback callback, VoronoiAccumulator* acc, ThreadPool& pool) {
  const uint32_t chunksPerBatch = static_cast<uint32_t>(pool.Threads()) * 4;
  const uint32_t batch = kChunk * chunksPerBatch;
  const uint32_t capacity = std::min(batch, std::max(histogram.size, 1u));
  const uint32_t stride = entries + 1;
  std::vector<WeightedColor> listed(capacity);
  // Per chunk, where each entry's list starts inside the chunk.
  std::vector<uint32_t> starts(size_t{chunksPerBatch} * stride);
  // Two batches' error products: one being summed, one being made.
  std::vector<float> products[2] = {std::vector<float>(capacity), std::vector<float>(capacity)};
  double sum = 0;
  GridHistogramItem* items = histogram.items.get();
  // Declared after what its task reads, so that it waits for the task first.
  TaskGroup errorSum(&pool, TaskGroup::Urgency::kFirst);
  for (uint32_t base = 0, parity = 0; base < histogram.size; base += batch, parity ^= 1) {
    const uint32_t n = std::min(batch, histogram.size - base);
    const uint32_t chunks = (n + kChunk - 1) / kChunk;
    float* product = products[parity].data();
    ParallelFor(&pool, chunks, [&](size_t c) {
      const uint32_t first = static_cast<uint32_t>(c) * kChunk;
      const uint32_t m = std::min(kChunk, n - first);
      GridHistogramItem* chunkItems = items + base + first;
      std::vector<FloatPixel> colors(m);
      std::vector<uint32_t> index(m);
      std::vector<float> distance(m);
      MatchItems(chunkItems, m, nearest, minOpaque, callback, colors.data(), index.data(), distance.data());
      uint32_t* start = starts.data() + c * stride;
      std::fill_n(start, stride, 0u);
      for (uint32_t j = 0; j < m; ++j) ++start[index[j] + 1];
      for (uint32_t e = 0; e < entries; ++e) start[e + 1] += start[e];
      std::vector<uint32_t> next(start, start + entries);
      WeightedColor* list = listed.data() + first;
      for (uint32_t j = 0; j < m; ++j) {
        const float w = chunkItems[j].perceptualWeight;
        product[first + j] = distance[j] * w;
        list[next[index[j]]++] = Weighted(colors[j], w);
      }
    });
    errorSum.Wait();  // the previous batch's, which read the other buffer
    errorSum.Run([&sum, product, n] {
      for (uint32_t j = 0; j < n; ++j) sum += product[j];
    });
    constexpr uint32_t kEntriesPerTask = 4;
    ParallelFor(&pool, (entries + kEntriesPerTask - 1) / kEntriesPerTask, [&](size_t t) {
      const uint32_t lo = static_cast<uint32_t>(t) * kEntriesPerTask;
      const uint32_t hi = std::min(entries, lo + kEntriesPerTask);
      for (uint32_t e = lo; e < hi; ++e) {
        VoronoiAccumulator& a = acc[e];
        for (uint32_t c = 0; c < chunks; ++c) {
          const uint32_t* start = starts.data() + size_t{c} * stride;
          const WeightedColor* list = listed.data() + size_t{c} * kChunk;
          for (uint32_t k = start[e]; k < start[e + 1]; ++k) Add(a, list[k]);
        }
      }
    });
  }
  errorSum.Wait();
  return sum;
}

}  // namespace gifapi
