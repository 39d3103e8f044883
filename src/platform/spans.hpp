// Where work spends its time, for the benchmarks. Areas name their steps
// (an enum each); the runners time them: `timed` around a step on the
// calling thread, the executor around a step it runs beside it. A benchmark
// installs a recorder per kind of step on the thread that runs the work, and
// the executor carries the recorders to the threads it starts. Without a
// recorder a span costs one look at an empty thread-local table.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace tavrel {

// Receives the spans of one kind of step.
class SpanRecorder {
 public:
  virtual ~SpanRecorder() = default;
  // Called on the thread the step runs on.
  virtual void begin(int step) = 0;
  virtual void end(int step) = 0;
  // Called on a thread that hands work to a thread the executor starts: the
  // recorder to install there while the work runs (dropped on that thread
  // when it is done), or null to record nothing there.
  virtual std::unique_ptr<SpanRecorder> for_handed_work() = 0;
};

namespace span_detail {

SpanRecorder* recorder_of(const void* kind);
void install(const void* kind, SpanRecorder* recorder);

template <class Step>
const void* kind_of() {
  static const char tag = 0;
  return &tag;
}

}  // namespace span_detail

// Installs `recorder` for the steps of type `Step` on this thread while it
// lives; the recorder installed before is taken up again after.
template <class Step>
class SpanRecording {
 public:
  explicit SpanRecording(SpanRecorder& recorder)
      : outer_(span_detail::recorder_of(span_detail::kind_of<Step>())) {
    span_detail::install(span_detail::kind_of<Step>(), &recorder);
  }
  ~SpanRecording() { span_detail::install(span_detail::kind_of<Step>(), outer_); }
  SpanRecording(const SpanRecording&) = delete;
  SpanRecording& operator=(const SpanRecording&) = delete;

 private:
  SpanRecorder* outer_;
};

// The time of its life, as a span of `step` on this thread.
template <class Step>
class Span {
 public:
  explicit Span(Step step)
      : recorder_(span_detail::recorder_of(span_detail::kind_of<Step>())), step_(static_cast<int>(step)) {
    if (recorder_) recorder_->begin(step_);
  }
  ~Span() {
    if (recorder_) recorder_->end(step_);
  }
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  SpanRecorder* recorder_;
  int step_;
};

// Runs `work` as the step `step`.
template <class Step, class Work>
decltype(auto) timed(Step step, Work&& work) {
  const Span<Step> span(step);
  return std::forward<Work>(work)();
}

// The recorders of the calling thread, taken to another thread: installed
// there by `enter`, and dropped by `leave`, on that thread.
class CarriedSpans {
 public:
  // On the handing thread.
  CarriedSpans();
  ~CarriedSpans();
  CarriedSpans(CarriedSpans&&) noexcept;
  CarriedSpans& operator=(CarriedSpans&&) noexcept;
  CarriedSpans(const CarriedSpans&) = delete;
  CarriedSpans& operator=(const CarriedSpans&) = delete;

  // On the thread that does the work, around it.
  void enter();
  void leave();

 private:
  struct Carried;
  std::unique_ptr<Carried> carried_;
};

}  // namespace tavrel
