#include "core/inset_ranks.h"

#include <algorithm>
#include <cmath>

#include "core/edge_distance_field.h"

namespace stratova {

InsetRanks::InsetRanks(const SourceView& source, const CloneInstanceList& instances) : source_(source) {
  for (const CloneInstance& inst : instances)
    if (inst.insetPx > 0.0f) insets_.push_back(inst.insetPx);
  std::sort(insets_.begin(), insets_.end());
  insets_.erase(std::unique(insets_.begin(), insets_.end()), insets_.end());
  if (source.empty() || insets_.empty() || insets_.size() > kMostInsets) return;
  // A path of float cost below I_m takes fewer steps than I_m plus its rounding, well under 1 %, and a step
  // moves by at most one row.
  const double reach = std::ceil(static_cast<double>(insets_.back()) * 1.01) + 2.0;
  // A window of a band and its margins, one per worker, is held at most a third of the source's rows, so
  // that ranks and windows together take less than the float field; bands of at least twice the margin.
  const double windowRows = source.height / 3.0;
  if (!(reach * 4.0 <= windowRows)) return;
  margin_ = static_cast<int32_t>(reach);
  bandRows_ = static_cast<int32_t>(windowRows) - 2 * margin_;
  bands_ = (source.height + bandRows_ - 1) / bandRows_;
  ranks_.resize(static_cast<size_t>(source.width) * static_cast<size_t>(source.height));
  usable_ = true;
}

uint8_t InsetRanks::rankOf(float insetPx) const {
  if (!(insetPx > 0.0f)) return 0;
  return static_cast<uint8_t>(std::lower_bound(insets_.begin(), insets_.end(), insetPx) - insets_.begin() +
                              1);
}

uint8_t InsetRanks::rankOfDistance(float distance) const {
  return static_cast<uint8_t>(std::upper_bound(insets_.begin(), insets_.end(), distance) - insets_.begin());
}

void InsetRanks::computeWorker(int32_t w) {
  if (!usable_) return;
  FrameVector<float> window;
  for (int32_t band = w; band < bands_; band += kWorkers) computeBand(band, window);
}

void InsetRanks::computeBand(int32_t band, FrameVector<float>& window) {
  const int32_t width = source_.width, height = source_.height;
  const int32_t y0 = band * bandRows_, y1 = std::min(y0 + bandRows_, height);
  const int32_t top = std::max(y0 - margin_, 0), bottom = std::min(y1 + margin_, height);
  window.resize(static_cast<size_t>(bottom - top) * static_cast<size_t>(width));
  edgeDistancesOfRows(source_, top, bottom, window.data());
  // Most distances are 0 (transparent) or reach every inset (inside): those are ranked without a search.
  const float least = insets_.front(), most = insets_.back();
  const uint8_t all = static_cast<uint8_t>(insets_.size());
  for (int32_t y = y0; y < y1; ++y) {
    const float* distances = window.data() + static_cast<size_t>(y - top) * width;
    uint8_t* ranks = ranks_.data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const float d = distances[x];
      ranks[x] = d >= most ? all : d < least ? 0 : rankOfDistance(d);
    }
  }
}

}  // namespace stratova
