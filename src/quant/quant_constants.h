#pragma once
// Numbers the quantizer's plain and fast kernel forms share, and the alpha
// below which a colour counts as invisible (also the GIF writer's rule).

#include <cstddef>
#include <cstdint>

namespace gifapi {

// Alpha below this is invisible: remapped to the transparent entry, written
// as black.
inline constexpr float kMinVisibleAlpha = 1.0f / 256.0f;

// The nearest search keeps colours in blocks of kLaneBlock: kLaneBlock
// alphas, then as many reds, greens and blues (offsets kLaneA .. kLaneB); a
// head block also holds the heads' radii. An SSE2 step takes half a block.
inline constexpr uint32_t kLaneBlock = 8;
inline constexpr uint32_t kLaneA = 0;
inline constexpr uint32_t kLaneR = kLaneBlock;
inline constexpr uint32_t kLaneG = 2 * kLaneBlock;
inline constexpr uint32_t kLaneB = 3 * kLaneBlock;
inline constexpr uint32_t kLaneRadius = 4 * kLaneBlock;
inline constexpr uint32_t kCandidateBlockFloats = 4 * kLaneBlock;
inline constexpr uint32_t kHeadBlockFloats = 5 * kLaneBlock;
// Blocks start on a cache line, so that no block load straddles two.
inline constexpr size_t kLaneAlignment = 64;

// Added to a translucent candidate's distance when the colour searched for
// is more opaque than minOpaque.
inline constexpr float kTranslucentPenalty = 1.0f / 1024.0f;

// The median cut: a box whose largest alpha reaches this may come out opaque.
inline constexpr float kNearlyOpaqueAlpha = 255.0f / 256.0f;
// Squared deviations (alpha, colour) and colour distances below these count
// half.
inline constexpr double kSmallAlphaDeviation = 1.0 / 16384;
inline constexpr double kSmallColourDeviation = 1.0 / 65536;
inline constexpr float kSmallColourDistance = 1.0f / 65536;

}  // namespace gifapi
