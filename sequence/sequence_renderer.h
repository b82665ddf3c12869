// Renders a list of frames through the one loaded module: up to `jobs` frames at once on their own
// threads (sharing the host's render threads, as the host's multi-frame rendering does), while the
// finished frames are written in order on the calling thread: alongside the next renders when there is
// more than one thread of work, between them when the host has one render thread and one job. Output
// images go back to the host for later frames, so a sequence allocates only the frames in flight.
#pragma once

#include <functional>
#include <vector>

#include "hostsim/host.h"
#include "sequence/frame_sink.h"
#include "sequence/progress_listener.h"

namespace stratova::cli {

struct SequenceJob {
  hostsim::EffectInstance* effect = nullptr;
  std::vector<long> frames;  // in the order they are written
  int downsample = 1;
  int jobs = 1;  // frames rendered at once
  // Called on a render thread before and after a frame renders (a numbered source loads its file).
  std::function<void(long frame)> beforeFrame;
  std::function<void(long frame)> afterFrame;
  // Asked on a render thread right before a frame renders (before beforeFrame): true leaves the frame
  // out (another process has written it meanwhile).
  std::function<bool(long frame)> alreadyWritten;
  // Called on a render thread for each frame rendered without error, before it is written; may throw to
  // stop the sequence.
  std::function<void(long frame, const hostsim::RenderResult& result)> checkFrame;
};

struct SequenceStats {
  double moduleSeconds = 0;   // the module's own time, summed over the frames
  int width = 0, height = 0;  // of the frames
  long leftOut = 0;           // frames alreadyWritten left out
};

// Throws RenderError when a render fails, and what the sink or the callbacks throw.
SequenceStats renderSequence(hostsim::SimulatedHost& host, const SequenceJob& job, FrameSink& sink,
                             ProgressListener& progress);

}  // namespace stratova::cli
