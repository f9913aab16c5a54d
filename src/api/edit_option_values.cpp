/*
 * Maps public edit option numbers to fields of ConversionSettings through one table of ranges and
 * member pointers. The setter, the getter and the range check look an option up there, so a new
 * row serves all three. Each value is judged alone; combinations such as an end before the start
 * pass here.
 */
#include "api/edit_option_values.h"

#include <limits>

#include "gifapi_ext.h"

namespace gifapi {
namespace {

// Each row sets exactly one of the three member pointers; GetEditOption's last return uses side
// without a test and depends on that.
struct EditOption {
  int32_t option;
  int32_t low, high;
  int32_t EditOptions::*number = nullptr;
  bool EditOptions::*flag = nullptr;
  int32_t CropRect::*side = nullptr;
};

constexpr int32_t kMost = std::numeric_limits<int32_t>::max();

const EditOption kEditOptions[] = {
    {GIFAPIX_OPTION_START_MS, 0, kMost, &EditOptions::startMs},
    {GIFAPIX_OPTION_END_MS, 0, kMost, &EditOptions::endMs},
    {GIFAPIX_OPTION_DURATION_MS, 0, kMost, &EditOptions::durationMs},
    {GIFAPIX_OPTION_CROP_X, 0, kMost, nullptr, nullptr, &CropRect::x},
    {GIFAPIX_OPTION_CROP_Y, 0, kMost, nullptr, nullptr, &CropRect::y},
    {GIFAPIX_OPTION_CROP_WIDTH, 0, kMost, nullptr, nullptr, &CropRect::width},
    {GIFAPIX_OPTION_CROP_HEIGHT, 0, kMost, nullptr, nullptr, &CropRect::height},
    {GIFAPIX_OPTION_HEIGHT, 0, kMaxGifSide, &EditOptions::height},
    {GIFAPIX_OPTION_SPEED, kMinSpeed, kMaxSpeed, &EditOptions::speed},
    {GIFAPIX_OPTION_REVERSE, 0, 1, nullptr, &EditOptions::reverse},
    {GIFAPIX_OPTION_BOUNCE, 0, 1, nullptr, &EditOptions::bounce},
};

const EditOption* Find(int32_t option) {
  for (const EditOption& e : kEditOptions)
    if (e.option == option) return &e;
  return nullptr;
}

}  // namespace

bool IsEditValue(int32_t option, int32_t value) {
  const EditOption* e = Find(option);
  return e && value >= e->low && value <= e->high;
}

bool SetEditOption(ConversionSettings& settings, int32_t option, int32_t value) {
  if (!IsEditValue(option, value)) return false;
  const EditOption* e = Find(option);
  EditOptions& edit = settings.edit;
  if (e->number) edit.*(e->number) = value;
  if (e->flag) edit.*(e->flag) = value != 0;
  // Setting GIFAPIX_OPTION_CROP_X to 10 finds only side set and writes 10 to edit.crop.x; a value
  // of -1 was refused above, leaving the field as it was.
  if (e->side) edit.crop.*(e->side) = value;
  return true;
}

int32_t GetEditOption(const ConversionSettings& settings, int32_t option) {
  const EditOption* e = Find(option);
  if (!e) return 0;
  const EditOptions& edit = settings.edit;
  if (e->number) return edit.*(e->number);
  if (e->flag) return edit.*(e->flag) ? 1 : 0;
  return edit.crop.*(e->side);
}

}  // namespace gifapi
