// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording device on the probe rig whose clock runs apart from the rig's
// own: a pipe source on the sound server, fed by a thread of this object
// with (1 + ppm / 10^6) frames for each frame it records from pmic.monitor.
// That writing is the device's clock: the server takes from the pipe what
// comes, when it comes. Each written frame is the recorded frame nearest its
// time (one repeated or dropped every 10^6 / ppm frames), written a fixed
// distance behind the recording, so that a click played into pmic reaches
// the program through the skewed device, and the program's output on pspk
// sits beside the click in a recording of probe.monitor, on the rig's clock.
// At 0 ppm every byte goes through unchanged.
//
// Two ways to keep the device's time (SkewedSourcePace):
// - rig-paced: written as the recording of pmic.monitor arrives, so the
//   device's timing follows every step of the server's own scheduling;
// - own timer: written in pieces of a fixed length on a timer of its own,
//   each up to a given jitter early or late, as a sound card's interrupt
//   hands on a period: a device whose timing is its own, as every real
//   microphone's is. Its rate is the rig's, filtered over about a second
//   (ArrivalClock), times the speed: the rig's null sink runs apart from
//   the machine's clock by some tens to over a hundred ppm, depending on
//   the periods its clients ask for, so a timer on the machine's clock
//   alone would part from the rig at "0 ppm". At 0 ppm every byte goes
//   through unchanged and the device's delay holds to a fraction of a
//   millisecond.
//
// To the program this is the same as an output device whose clock runs the
// other way: its recorder and its player part by ppm.

#include "tools/measure/arrival_clock.h"
#include "tools/measure/pipe_device.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>

struct SkewedSourcePace {
  bool ownTimer = false;  // false: paced by the recording's arrivals
  // Own timer only: the device hands on a piece of this length...
  double pieceMs = 10;
  // ...each up to this much early or late (uniformly, a fixed seed).
  double jitterMs = 1;
};

class SkewedSource {
 public:
  // Loads the pipe source `name` (its pipe in `folder`) and starts feeding it
  // from `recordFrom`.
  SkewedSource(double ppm, const std::string& folder, const SkewedSourcePace& pace = {}, std::string name = "skewedin",
               std::string recordFrom = "pmic.monitor");
  ~SkewedSource();  // stops and unloads the source
  SkewedSource(const SkewedSource&) = delete;
  SkewedSource& operator=(const SkewedSource&) = delete;

  // The pipe source: its name, and whether loading, recording or feeding
  // failed.
  const PipeDevice& device() const { return device_; }
  // Frames written into the pipe so far.
  std::uint64_t framesWritten() const { return framesWritten_; }
  // The device's own delay: frames recorded so far minus the recorded frame
  // that the last written frame is. It steps with the recording's fragments,
  // so each figure is the lowest over 10 s of writing: over the first 10 s,
  // and over the last complete 10 s (the stretch under way before that).
  // -1 until the first write.
  std::int64_t delayAtStart() const { return delayAtStart_; }
  std::int64_t delayLately() const { return delayLately_; }

 private:
  // The device's clock: writes the pipe at the skewed pace.
  void run(double ppm, const std::string& recordFrom);
  // Frames the device has captured by now, in its own count from the start
  // of its clock; `startFrames`: the recording's count then. Called with
  // the recording's lock held.
  std::uint64_t dueFrames(double speed, std::uint64_t startFrames);
  // Own timer: frames of the pieces handed on so far.
  std::uint64_t piecesDue() const;
  // Sleeps until the device's next piece is due.
  void waitForPiece(double speed);
  // Records what the device passes on, on a thread of its own.
  void record(const std::string& source);

  PipeDevice device_;
  const SkewedSourcePace pace_;
  std::chrono::steady_clock::time_point nextWake_;  // when the next piece goes into the pipe
  // Own timer: the rig's clock as the recording's arrivals show it, the
  // rig's frame at which the device's clock started, the pieces handed on.
  ArrivalClock rigClock_;
  double rigStart_ = 0;
  std::uint64_t pieces_ = 0;
  std::minstd_rand jitter_{20};
  std::atomic<std::uint64_t> framesWritten_{0};
  std::atomic<std::int64_t> delayAtStart_{-1};
  std::atomic<std::int64_t> delayLately_{-1};
  std::mutex recordedLock_;
  std::deque<std::uint8_t> recorded_;                 // recorded, not yet passed on
  std::uint64_t recordedEnd_ = 0;                     // frames recorded so far
  std::chrono::steady_clock::time_point recordedAt_;  // when the last piece came
  std::thread thread_;
};
