// The bevel test of the CPU casters in one byte a source pixel.
//
// A slice shows nothing at a solid sample whose pixel's edge distance is below the slice's inset:
// insetPx > distance. A frame's slices carry few distinct insets I_1 < ... < I_m, so the test needs of a
// pixel only its rank, the number of insets its distance reaches (I_j <= distance): the slice of the k-th
// inset cuts the pixel exactly when k > rank. With at most 255 distinct insets the rank is a byte, a
// quarter of the float field's memory.
//
// The ranks are computed in bands of rows, each from the edge distance field of the band's rows and of
// margin rows above and below it, as if the source had no other rows: a distance below I_m is reached by a
// path of steps no longer than itself, which stays within the margin, so the band's distances below I_m are
// the whole field's, float for float, and the others reach I_m in both. The bands are split between two
// workers, each holding the distances of one window at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/clone_instance.h"
#include "core/frame_vector.h"
#include "core/source_view.h"

namespace stratova {

class InsetRanks {
 public:
  static constexpr size_t kMostInsets = 255;
  static constexpr int32_t kWorkers = 2;

  // The ranks of `source` for the positive insets of `instances`, allocated but not computed. usable() is
  // false when there are more than kMostInsets distinct insets, or when margins would cover so much of the
  // source that the float field is cheaper: the caster then reads the field itself.
  InsetRanks(const SourceView& source, const CloneInstanceList& instances);

  bool usable() const { return usable_; }
  // Computes the bands of worker w (0 <= w < kWorkers). Workers may run at the same time.
  void computeWorker(int32_t w);

  // The rank for an inset: 0 for none (not positive), else its place among the insets, from 1.
  uint8_t rankOf(float insetPx) const;
  // One byte a source pixel, row stride the source's width.
  const uint8_t* data() const { return ranks_.data(); }
  size_t bytes() const { return ranks_.capacity(); }

 private:
  void computeBand(int32_t band, FrameVector<float>& window);
  uint8_t rankOfDistance(float distance) const;

  SourceView source_;
  std::vector<float> insets_;  // distinct positive insets, ascending
  int32_t margin_ = 0;         // rows above and below a band
  int32_t bandRows_ = 0;
  int32_t bands_ = 0;
  bool usable_ = false;
  FrameVector<uint8_t> ranks_;
};

}  // namespace stratova
