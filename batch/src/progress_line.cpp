/*
 * Turns per-filter sample counts into a one-line progress display. Update stores a filter's
 * percentage under mutex_ and, when display_ says a redraw is due, has Forms build alternative
 * texts from the whole percentage array. Finish, which the destructor also calls, erases the line
 * under the same lock.
 */
#include "batch/progress_line.h"

#include <string_view>

namespace brindlevar {
namespace {

// The names a narrow terminal has room for.
std::string_view ShortName(FilterId filter) {
  switch (filter) {
    case FilterId::kLowPass:
      return "LP";
    case FilterId::kLowPass2:
      return "LP2";
    case FilterId::kHighPass:
      return "HP";
    case FilterId::kNotch:
      return "N";
    case FilterId::kBandPass:
      return "BP";
  }
  return "?";
}

}  // namespace

ProgressLine::ProgressLine(bool enabled) : display_(enabled) { percent_.fill(-1); }

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Update(FilterId filter, std::uint64_t done, std::uint64_t total) {
  if (!display_.enabled()) return;
  // Division rounds down, so 1999 of 2000 gives 99 and a filter reaches 100, which Forms treats as
  // finished, only at its full total.
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  std::lock_guard lock(mutex_);
  // Stored before the Due check, so an update that draws nothing still counts in the next draw.
  percent_[SlotOf(filter)] = percent;
  if (!display_.Due()) return;
  // Finished filters drop out; once none runs, Finish erases the line.
  const std::vector<std::string> forms = Forms(percent_);
  if (!forms.empty()) display_.Draw(forms);
}

std::vector<std::string> ProgressLine::Forms(const std::array<int, kFilterCount>& percent) {
  std::string named;
  std::string shortNamed;
  int sum = 0;
  for (const FilterId filter : kAllFilters) {
    const int share = percent[SlotOf(filter)];
    // Unstarted filters (-1) add 0 and finished ones 100: with five slots, 100, 50 and three at -1
    // give 150 / 5 = 30%.
    sum += share < 0 ? 0 : share;
    if (share < 0 || share >= 100) continue;
    const std::string done = ' ' + std::to_string(share) + '%';
    named += ' ' + std::string(FilterName(filter)) + done;
    shortNamed += ' ' + std::string(ShortName(filter)) + done;
  }
  if (named.empty()) return {};
  const std::string overall = std::to_string(sum / static_cast<int>(kFilterCount)) + '%';
  return {"brindlevar: filtering" + named,    "brindlevar:" + named,  "brindlevar:" + shortNamed,
          "brindlevar: filtering " + overall, "filtering " + overall, overall};
}

void ProgressLine::Finish() {
  std::lock_guard lock(mutex_);
  display_.Erase();
}

}  // namespace brindlevar
