/*
 * Each thread keeps a small table that pairs a kind of step (the address of a per-type tag) with
 * its recorder, and recorder_of and install read and replace it. CarriedSpans asks each installed
 * recorder for a child on the handing thread. enter swaps the children into the working thread's
 * table and remembers what was there, and leave restores those and destroys the children on that
 * thread.
 */
#include "platform/spans.hpp"

#include <array>
#include <vector>

namespace tavrel {

namespace {

// A few kinds of step are recorded at once (the weekly update's and the
// prediction's); a small table does.
constexpr std::size_t kKinds = 4;

struct Installed {
  const void* kind = nullptr;
  SpanRecorder* recorder = nullptr;
};

thread_local std::array<Installed, kKinds> installed{};

}  // namespace

namespace span_detail {

// An empty slot or a kind never installed answers null, so a Span of that kind records nothing.
SpanRecorder* recorder_of(const void* kind) {
  for (const auto& entry : installed) {
    if (entry.kind == kind) return entry.recorder;
  }
  return nullptr;
}

void install(const void* kind, SpanRecorder* recorder) {
  for (auto& entry : installed) {
    if (entry.kind == kind) {
      entry.recorder = recorder;
      // Clearing the kind with the recorder frees the slot for another kind.
      if (!recorder) entry.kind = nullptr;
      return;
    }
  }
  // Removing a kind that has no slot changes nothing; installing when all kKinds slots hold other
  // kinds also installs nothing.
  if (!recorder) return;
  for (auto& entry : installed) {
    if (entry.kind == nullptr) {
      entry = {kind, recorder};
      return;
    }
  }
}

}  // namespace span_detail

struct CarriedSpans::Carried {
  struct Entry {
    const void* kind;
    std::unique_ptr<SpanRecorder> recorder;
    SpanRecorder* set_aside = nullptr;
  };
  std::vector<Entry> entries;
};

CarriedSpans::CarriedSpans() {
  for (const auto& entry : installed) {
    if (entry.recorder == nullptr) continue;
    auto handed = entry.recorder->for_handed_work();
    // Recorders that answer null are not carried; when none are, carried_ stays null and enter and
    // leave do nothing.
    if (!handed) continue;
    if (!carried_) carried_ = std::make_unique<Carried>();
    carried_->entries.push_back({entry.kind, std::move(handed), nullptr});
  }
}

CarriedSpans::~CarriedSpans() = default;
CarriedSpans::CarriedSpans(CarriedSpans&&) noexcept = default;
CarriedSpans& CarriedSpans::operator=(CarriedSpans&&) noexcept = default;

void CarriedSpans::enter() {
  if (!carried_) return;
  for (auto& entry : carried_->entries) {
    // Remembered so that leave can put back the working thread's own recorder, or null.
    entry.set_aside = span_detail::recorder_of(entry.kind);
    span_detail::install(entry.kind, entry.recorder.get());
  }
}

void CarriedSpans::leave() {
  if (!carried_) return;
  for (auto& entry : carried_->entries) span_detail::install(entry.kind, entry.set_aside);
  // The recorders end here, on the thread that did the work.
  carried_.reset();
}

}  // namespace tavrel
