#include "gif/lzw_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

namespace gifapi {
namespace {

// The table against a plain map of (prefix, value) to the newest code entered
// for it: strings entered again (as the choosing encoders may), tables filled
// to the end, resets, every code size.
TEST(LzwTable, ChildIsTheNewestCodeOfEachString) {
  std::mt19937 random(11);
  for (const int minCodeSize : {2, 5, 8}) {
    SCOPED_TRACE(minCodeSize);
    LzwTable table(minCodeSize);
    const int values = 1 << minCodeSize;
    for (int round = 0; round < 3; ++round) {
      std::map<std::pair<int, int>, int> model;
      int next = table.ClearCode() + 2;
      while (!table.Full()) {
        const int prefix = static_cast<int>(random() % static_cast<uint32_t>(next));
        const auto value = static_cast<uint8_t>(random() % static_cast<uint32_t>(values));
        // Every fourth entry repeats a string already in the table.
        auto [p, v] = std::pair{prefix, static_cast<int>(value)};
        if (!model.empty() && random() % 4 == 0)
          std::tie(p, v) = std::next(model.begin(), random() % model.size())->first;
        table.Add(p, static_cast<uint8_t>(v));
        model[{p, v}] = next++;
      }
      for (int code = 0; code < next; ++code) {
        for (int v = 0; v < values; ++v) {
          const auto found = model.find({code, v});
          ASSERT_EQ(table.Child(code, static_cast<uint8_t>(v)), found == model.end() ? kLzwNoCode : found->second)
              << code << " " << v;
        }
      }
      table.Reset();
      for (const auto& [string, code] : model) {
        ASSERT_EQ(table.Child(string.first, static_cast<uint8_t>(string.second)), kLzwNoCode);
      }
    }
  }
}

}  // namespace
}  // namespace gifapi
