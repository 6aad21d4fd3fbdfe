// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave/fuzz/enhwave_fuzz_model.h"

#include "platform/api/event_loop.h"
#include "wave/enh_wave_in.h"
#include "wave/enh_wave_out.h"
#include "wave/fuzz/fuzz_allocations.h"
#include "wave/fuzz/fuzz_devices.h"
#include "wave/wave_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fuzz {
namespace {

// Runs seeded random sequences of calls, device actions and faults against one recorder and one
// player, and checks after each step that they keep their promises. An observer on the scripted
// devices feeds a model of prepared headers, block contents and windows. Device reports wait in a
// mailbox until a step hands one on, reorders, repeats, loses or forges it. Around each component
// call the code notes the state and the call log, makes the call, and compares the results with
// the model. The first broken promise ends the sequence and prints its seed, index and last steps.
constexpr int kLongestSequence = 360;  // steps; each sequence runs 1..this many

// The sequence now running, for a sanitizer report that ends the program.
char runningSequence[160] = "no sequence";

// Adding an odd multiple of index + 1, then xor-shifts and odd multiplications, are all reversible
// modulo 2^64. For one seed, two different indexes therefore never give the same engine seed,
// while neighbouring indexes still start from very different states.
std::uint64_t Mix(std::uint64_t seed, std::uint64_t index) {
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (index + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The byte a device records at position i of the fill with this id.
char FillByte(std::uint64_t id, std::size_t i) { return static_cast<char>((id * 131 + i * 7 + (i >> 8)) & 0xFF); }

// Taking a void pointer makes the stream print an address. A char pointer streamed directly would
// be read as text, which recorded audio bytes are not.
std::string Hex(const void* p) {
  std::ostringstream text;
  text << p;
  return text.str();
}

// What the device recorded into a buffer it handed back (or will hand back).
struct Fill {
  // Drawn from lastFill_, which is raised before use, so real fills count from 1. FillByte can
  // rebuild the expected bytes from this number alone, so the bytes themselves need not be kept.
  std::uint64_t id = 0;
  // The bytes that fit, not the bytes offered: 3000 offered to a buffer of 2048 is stored as 2048.
  DWORD size = 0;
};

// A buffer of the recorder's as the device saw it prepared.
struct RecorderBuffer {
  // The header's lpData when it was prepared. bufferOf compares it with the header's present
  // pointer to notice a slot that has moved on to another block.
  char* data = nullptr;
  // An address can be used again after a block is freed, so the pointer alone cannot show that
  // this is still the same allocation.
  std::uint64_t serial = 0;  // of the heap block `data`
  DWORD length = 0;
  std::optional<Fill> recorded;  // set by a fill, cleared when queued again
  // Set when a fill completes or a stop or reset lists the header, and cleared when the buffer is
  // queued again or its report has been handled. A second copy of the same report then counts as
  // stale.
  bool handedBack = false;       // by the device, and its report not acted on yet
};

// A block the player queued: its header's heap serial and the bytes it must keep.
struct PlayerBlock {
  std::uint64_t serial = 0;
  // Copied at the prepare call, so that playNext can tell whether the queued copy changed while it
  // waited.
  std::vector<char> bytes;
};

// What the events fired while one step ran.
struct Events {
  // Zeroed before a report is handed on and before a component is destroyed, so the counts belong
  // to that one action.
  int recOpen = 0, recData = 0, recClose = 0;
  int outOpen = 0, outDone = 0, outClose = 0;
};

// Owns the devices, both components and the model of what they should hold. Either component may
// be absent for a while, so steps test rec_ and out_ before using them.
class Sequence {
 public:
  // The name is written before anything is built, so that a crash in the set-up is already
  // reported under the right sequence. The observer must be in place before the first component
  // call, or the model would miss headers.
  Sequence(std::uint64_t seed, std::uint64_t index, Counts& counts) : engine_(Mix(seed, index)), counts_(counts) {
    std::snprintf(runningSequence, sizeof runningSequence, "QUARVEL_FUZZ_SEED=%llu QUARVEL_FUZZ_SEQUENCE=%llu",
                  static_cast<unsigned long long>(seed), static_cast<unsigned long long>(index));
    devices_ = std::make_unique<fuzz::Devices>();
    devices_->observer = [this](const fuzz::SeenCall& call) { observe(call); };
  }

  // The order is written out because members die in reverse order of declaration: the maps and the
  // log would go before the components, whose last device calls still reach observe. The heap
  // limit is lifted first because it is not part of this object and would carry over into the next
  // sequence. After a failure finish does nothing, so the components are destroyed here.
  ~Sequence() {
    LimitWaveHeapForTest(-1);
    rec_.reset();
    out_.reset();
    devices_.reset();
    ProcessMessages();
  }

  // The observer and the event handlers capture this, so a copy would leave them pointing at the
  // wrong object.
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // Runs the sequence; false once a promise was broken (reported already).
  bool run() {
    // Later checks compare the total of live blocks with what the components count, which only
    // works from a start of zero.
    expect(fuzz::LiveNothrowBlockCount() == 0, "heap blocks live before any component exists");
    createRecorder();
    createPlayer();
    // below gives 0..359, so adding one gives 1..360 steps.
    const int steps = static_cast<int>(below(kLongestSequence)) + 1;
    for (int step = 0; step < steps && !failed_; ++step) {
      ++counts_.steps;
      randomStep();
      // Runs after every step, so a broken state is reported next to the step that caused it and
      // not many steps later.
      checkInvariants();
    }
    finish();
    ++counts_.sequences;
    return !failed_;
  }

 private:
  // ---- randomness ----------------------------------------------------------
  std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine_); }
  // Each call draws from the shared engine. Adding, removing or moving a draw changes everything
  // that follows it for the same seed.
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  template <typename T, std::size_t N>
  T pick(const std::array<T, N>& values) {
    // N must be above zero, because below(0) would wrap its upper bound round to the largest
    // size_t.
    return values[below(N)];
  }

  // ---- reporting -----------------------------------------------------------
  void log(std::string what) { log_.push_back(std::move(what)); }

  // Keeps only the first broken promise, since later ones are often just its consequences. It does
  // not leave the calling function, so a caller must test a pointer itself before using it, even
  // right after expecting it not to be null.
  void expect(bool holds, const std::string& promise) {
    if (holds || failed_) return;
    failed_ = true;
    std::ostringstream steps;
    // With 75 entries the first one printed is number 15. Entries keep their true positions, so
    // the numbers show how far the sequence had come.
    const std::size_t first = log_.size() > 60 ? log_.size() - 60 : 0;
    for (std::size_t i = first; i < log_.size(); ++i) steps << "  " << i << ": " << log_[i] << "\n";
    // ADD_FAILURE records the failure and lets the code go on; the sequence ends because failed_
    // is now set.
    ADD_FAILURE() << runningSequence << ": " << promise << "\nsteps (last 60):\n" << steps.str();
  }

  // ---- what the devices saw ------------------------------------------------
  std::size_t mark() const { return devices_->seen().size(); }
  // Returns a copy, so the calls under check stay put while further device calls are recorded.
  // Pointers that first gives into this list are valid only as long as the list is.
  std::vector<fuzz::SeenCall> callsSince(std::size_t from) const {
    return {devices_->seen().begin() + static_cast<std::ptrdiff_t>(from), devices_->seen().end()};
  }
  // Finds the earliest call of that name at or after from. A from equal to the list's size is
  // allowed and finds nothing.
  static const fuzz::SeenCall* first(const std::vector<fuzz::SeenCall>& calls, const std::string& name,
                                     std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (calls[i].name == name) return &calls[i];
    }
    return nullptr;
  }
  // The call must point into this same list, because its position comes from pointer subtraction.
  // Null gives the size, a position past the last call, so a search that starts there finds
  // nothing.
  static std::size_t indexOf(const std::vector<fuzz::SeenCall>& calls, const fuzz::SeenCall* call) {
    return call == nullptr ? calls.size() : static_cast<std::size_t>(call - calls.data());
  }
  // Compares addresses only and never reads through the header, so a stale or forged pointer can
  // be passed in.
  bool deviceHolds(std::int32_t handle, const WAVEHDR* header) const {
    const auto queued = devices_->scripted().queued(handle);
    return std::find(queued.begin(), queued.end(), header) != queued.end();
  }
  // The recorder's buffer behind a header, if the header is one of its slots
  // in use: prepared by this recorder (the map forgets the headers of a
  // recorder when it goes), and its block still the live one.
  RecorderBuffer* bufferOf(const WAVEHDR* header) {
    // The lookup comes before any read through the header. A report may name a header that no
    // longer exists, and only one that the map knows is read.
    auto found = recBuffers_.find(header);
    if (found == recBuffers_.end()) return nullptr;
    RecorderBuffer& buffer = found->second;
    // Both tests are needed: the slot must still point at the same address, and the block at that
    // address must be the same allocation as when it was prepared.
    if (header->lpData != buffer.data || fuzz::LiveNothrowBlockSerial(buffer.data) != buffer.serial) return nullptr;
    return &buffer;
  }
  // Never reads the header itself, since it may already be freed. The serial tells a live queued
  // block from a later one at the same address.
  bool inPlayerQueue(const WAVEHDR* header) const {
    auto found = outBlocks_.find(header);
    return found != outBlocks_.end() && fuzz::LiveNothrowBlockSerial(header) == found->second.serial;
  }

  // Called for each device call as it is recorded, and turns it into changes of the model. Apart
  // from prepareOutput, calls that failed leave the model as it was.
  void observe(const fuzz::SeenCall& call) {
    if (call.name == "prepareOutput") {  // queued by the player, prepared or not
      const WAVEHDR& header = *call.header;
      // Assignment replaces an older entry at the same address, which happens when the heap gives
      // a freed header's memory to a new block.
      outBlocks_[call.header] = PlayerBlock{fuzz::LiveNothrowBlockSerial(call.header),
                                            std::vector<char>(header.lpData, header.lpData + header.dwBufferLength)};
    }
    // Comes after the prepareOutput branch on purpose: a block whose prepare failed may stay in
    // the player's queue, so it must be known here too.
    if (call.result != MMSYSERR_NOERROR) return;
    if (call.name == "prepareInput" && rec_) {  // only the recorder prepares input headers
      // Preparing makes a fresh entry: nothing is recorded yet, and handedBack keeps its default
      // of false.
      recBuffers_[call.header] = RecorderBuffer{call.header->lpData, fuzz::LiveNothrowBlockSerial(call.header->lpData),
                                                call.header->dwBufferLength, std::nullopt};
    } else if (call.name == "addBuffer") {
      if (auto found = recBuffers_.find(call.header); found != recBuffers_.end()) {
        // Queuing the buffer again ends the life of its last recording. A report still waiting for
        // that recording no longer matches and must be ignored.
        found->second.recorded.reset();
        found->second.handedBack = false;
      }
    } else if (call.name == "stopInput" || call.name == "resetInput") {
      for (WAVEHDR* header : call.handedBack) {
        // These buffers come back without a completed fill. One that was partly filled keeps its
        // recorded entry, so its data may still be due at OnData.
        if (auto found = recBuffers_.find(header); found != recBuffers_.end()) found->second.handedBack = true;
      }
    } else if (call.name == "openInput") {
      // The window is learnt from the open call, because letters are matched to a component by
      // window. opened_ keeps the handle, so checkInvariants can later notice a device left open.
      recWindow_ = devices_->ownerOf(call.handle);
      opened_.insert(call.handle);
    } else if (call.name == "openOutput") {
      outWindow_ = devices_->ownerOf(call.handle);
      opened_.insert(call.handle);
    }
  }

  // ---- making the components ------------------------------------------------
  void createRecorder() {
    rec_ = std::make_unique<TEnhWaveIn>(nullptr);
    // No window is known until an open call succeeds; forge makes no report while this is zero.
    recWindow_ = 0;
    recStopped_ = true;
    // Half the recorders keep their default settings, so both the defaults and the main window's
    // values get exercised.
    if (chance(0.5)) {  // as the main window sets it up
      rec_->SetSamples(44100);
      rec_->SetMaxBuffers(6);
    }
    rec_->OnOpen = [this](TObject* sender) {
      ++events_.recOpen;
      expect(sender == rec_.get(), "the recorder's OnOpen came from another sender");
      // recStart updates recStopped_ only after Start returns, so an OnOpen fired from inside a
      // first Start breaks this promise as well.
      expect(!recStopped_, "the recorder's OnOpen fired after Stop");
      // unique_ptr::reset empties the pointer before it deletes the object, so an event fired
      // during destruction finds rec_ null and is reported.
      expect(rec_ && rec_->Opened(), "the recorder's OnOpen fired while it is not open");
    };
    rec_->OnData = [this](TObject* sender, char* data, std::int32_t size) { onData(sender, data, size); };
    rec_->OnClose = [this](TObject* sender) {
      ++events_.recClose;
      expect(sender == rec_.get(), "the recorder's OnClose came from another sender");
    };
    log("create recorder");
  }

  // The handlers only count and check the sender. Whether an event was due is judged in handOn,
  // which knows the report that led to it.
  void createPlayer() {
    out_ = std::make_unique<TEnhWaveOut>(nullptr);
    outWindow_ = 0;
    if (chance(0.5)) out_->SetSamples(44100);
    out_->OnOpen = [this](TObject* sender) {
      ++events_.outOpen;
      expect(sender == out_.get(), "the player's OnOpen came from another sender");
    };
    out_->OnDone = [this](TObject* sender) {
      ++events_.outDone;
      expect(sender == out_.get(), "the player's OnDone came from another sender");
    };
    out_->OnClose = [this](TObject* sender) {
      ++events_.outClose;
      expect(sender == out_.get(), "the player's OnClose came from another sender");
    };
    log("create player");
  }

  // ---- the recorder's data event -------------------------------------------
  void onData(TObject* sender, char* data, std::int32_t size) {
    ++events_.recData;
    ++counts_.blocks;
    expect(sender == rec_.get(), "OnData came from another sender");
    expect(!recStopped_, "OnData fired after Stop");
    expect(rec_ && rec_->Opened(), "OnData fired while the recorder is not open");
    // Which of the recorder's buffers is this?
    RecorderBuffer* buffer = nullptr;
    const WAVEHDR* header = nullptr;
    // OnData brings only a data pointer, so the header is found by searching. Comparing the entry
    // returned by bufferOf also makes sure that the block is still the live one.
    for (auto& [candidate, entry] : recBuffers_) {
      if (candidate->lpData == data && bufferOf(candidate) == &entry) {
        buffer = &entry;
        header = candidate;
      }
    }
    expect(buffer != nullptr, "OnData got " + Hex(data) + ", not a live buffer of the recorder's");
    // expect does not return from this function, so without this line the null pointer would be
    // used below.
    if (buffer == nullptr) return;
    // A device that still holds the buffer could write into it while the handler reads.
    expect(!deviceHolds(rec_->DeviceID(), header), "OnData got a buffer that the device still holds");
    expect(buffer->recorded.has_value(), "OnData got a buffer that the device has not recorded into since queued");
    if (!buffer->recorded) return;
    // Copied before the reset below destroys the value inside the optional.
    const Fill fill = *buffer->recorded;
    buffer->recorded.reset();  // each recording reaches OnData once
    // An empty recording must not reach OnData at all, hence size > 0. The other half compares
    // with the clipped size: 3000 bytes offered to a 2048-byte buffer must arrive as 2048.
    expect(size > 0 && static_cast<DWORD>(size) == fill.size,
           "OnData got size " + std::to_string(size) + " for a recording of " + std::to_string(fill.size));
    bool same = true;
    // Rebuilds the bytes from the fill's id. For id 1 the bytes at 0 and 1 are 131 and 138. Byte
    // 256 is 132 and not 131, because of the i >> 8 term, so data shifted by 256 bytes is noticed
    // too.
    for (std::int32_t i = 0; i < size && same; ++i) same = data[i] == FillByte(fill.id, static_cast<std::size_t>(i));
    expect(same, "OnData got other bytes than the device recorded");
    if (failed_) return;
    // What the main window's data handler does, and now and then a restart.
    if (out_ && chance(0.6)) play(data, size, "Play from OnData");
    // Stop comes in 3% of the events and Start in 3% of the rest, so never both in one event.
    if (chance(0.03)) {
      // Tells handOn that the handler itself changed the recorder's state, so the reported buffer
      // need not go back to the device.
      handlerRestarted_ = true;
      recStop("Stop from OnData");
    } else if (chance(0.03)) {
      handlerRestarted_ = true;
      recStart("Start from OnData");
    }
  }

  // ---- steps ----------------------------------------------------------------
  enum Step {
    // Values start at 0 without gaps, because each one is also the index of its row in
    // kStepWeights.
    kStart,
    kStop,
    kOpen,
    kClose,
    kPlay,
    kPlayBurst,
    kSetter,
    kFill,
    kFillPartly,
    kPlayNext,
    kDeliver,
    kDeliverOutOfOrder,
    kDeliverTwice,
    kDrop,
    kForge,
    kPump,
    kFail,
    kHeapLimit,
    kHeapLift,
    kDestroyRecorder,
    kDestroyPlayer,
    kCreate,
    // Must stay last: its value is the number of steps and sets the size of the weight table.
    kStepKinds
  };

  // How often each step comes, against the others. Kept in the order of
  // Step, so that a seed gives the sequences it always gave.
  struct StepWeight {
    Step kind;
    double weight;
  };
  // The weights sum to 103, so kFill comes in 16 of 103 draws, about 15.5%. Filling and delivering
  // are frequent because the other steps need buffers and reports to work on, while destroying is
  // rare so that components live long enough to build up state.
  static constexpr std::array<StepWeight, kStepKinds> kStepWeights{{
      {kStart, 6},         {kStop, 3},      {kOpen, 6},     {kClose, 3},
      {kPlay, 10},         {kPlayBurst, 2}, {kSetter, 5},   {kFill, 16},
      {kFillPartly, 2},    {kPlayNext, 10}, {kDeliver, 16}, {kDeliverOutOfOrder, 4},
      {kDeliverTwice, 3},  {kDrop, 2},      {kForge, 2},    {kPump, 2},
      {kFail, 3},          {kHeapLimit, 1}, {kHeapLift, 2}, {kDestroyRecorder, 1},
      {kDestroyPlayer, 1}, {kCreate, 3},
  }};

  // Draws one step by weight and runs it. A step whose component is absent does nothing but still
  // counts as a step.
  void randomStep() {
    // Stops the build when a row is missing or misplaced. With too few rows the rest are
    // zero-filled, so their kind is 0 and fails to match their index.
    static_assert(
        [] {
          for (int i = 0; i < kStepKinds; ++i)
            if (kStepWeights[static_cast<std::size_t>(i)].kind != i) return false;
          return true;
        }(),
        "every step once, in the order of Step");
    // Copies the weights into a plain array at compile time, because the distribution takes a
    // range of numbers and not of rows.
    static constexpr auto weights = [] {
      std::array<double, kStepKinds> w{};
      for (std::size_t i = 0; i < w.size(); ++i) w[i] = kStepWeights[i].weight;
      return w;
    }();
    std::discrete_distribution<int> kinds(weights.begin(), weights.end());
    switch (kStepWeights[static_cast<std::size_t>(kinds(engine_))].kind) {
      case kStart:
        if (rec_) recStart("Start");
        break;
      case kStop:
        if (rec_) recStop("Stop");
        break;
      case kOpen:
        if (out_) outOpen();
        break;
      case kClose:
        if (out_) outClose();
        break;
      case kPlay:
        playRandomBlock();
        break;
      case kPlayBurst:  // blocks arriving while the output device plays none
        // Gives 1 to 20 blocks in a row and stops early once a promise is broken. Without playback
        // in between, the queue can reach its limit.
        for (std::size_t n = below(20) + 1; n > 0 && !failed_; --n) playRandomBlock();
        break;
      case kSetter:
        setter();
        break;
      case kFill:
        fill(false);
        break;
      case kFillPartly:
        fill(true);
        break;
      case kPlayNext:
        playNext();
        break;
      case kDeliver:
        deliverInOrder();
        break;
      case kDeliverOutOfOrder:
        deliverOutOfOrder();
        break;
      case kDeliverTwice:
        deliverTwice();
        break;
      case kDrop:
        drop();
        break;
      case kForge:
        forge();
        break;
      case kPump:
        pump();
        break;
      case kFail:
        failACall();
        break;
      case kHeapLimit:
        limitHeap();
        break;
      case kHeapLift:
        liftHeapLimit();
        break;
      case kDestroyRecorder:
        if (rec_) destroyRecorder();
        break;
      case kDestroyPlayer:
        if (out_) destroyPlayer();
        break;
      case kCreate:
        // Makes just the component that is missing; with both present the step changes nothing.
        if (!rec_) createRecorder();
        if (!out_) createPlayer();
        break;
      default:
        break;
    }
  }

  // Also called from OnData, so it can run in the middle of handling a report. The mark keeps its
  // view to the device calls made by this Start.
  void recStart(const char* what) {
    const bool wasOpen = rec_->Opened();
    const std::size_t from = mark();
    const bool result = rec_->Start();
    const auto calls = callsSince(from);
    // Reports count from a Start that opened a device on.
    const fuzz::SeenCall* open = first(calls, "openInput");
    // A Start that could not close the old device makes no open call. The recorder then counts as
    // stopped even if Opened is still true, and data reports must not reach OnData.
    recStopped_ = open == nullptr || open->result != MMSYSERR_NOERROR;
    log(std::string(what) + " -> " + (result ? "started" : "not started") + (rec_->Opened() ? ", open" : ""));
    expect(result == rec_->Started(), "Start returned another value than Started");
    // A null result means that no open call was made, so below this line open is known not to be
    // null.
    if (!expectOpenedAfresh(calls, "Input", wasOpen, rec_->Opened())) return;
    // The search begins at the open call, so a startInput made before it cannot count as the start
    // of the new device.
    const fuzz::SeenCall* start = first(calls, "startInput", indexOf(calls, open));
    // Also covers a failed open: with no start call after it, Started must be false.
    expect(rec_->Started() == (start != nullptr && start->result == MMSYSERR_NOERROR),
           "Started does not follow the start call's result");
    if (open->result == MMSYSERR_NOERROR) {
      expect(rec_->DeviceID() == open->handle, "DeviceID is not the handle of the device just opened");
      // Buffers are queued when MM_WIM_OPEN is handled; checkQueuedBuffers judges them there.
      expect(rec_->BufferCount() == 0, "Start queued buffers before the device reported that it is open");
      expectOpenedWith("openInput", *rec_);
    }
  }

  // Start and Open: a component that was open closes its device before it
  // opens a new one, or, when that close failed, keeps it and opens none;
  // Opened follows the open call. Gives the open call, if one was made.
  const fuzz::SeenCall* expectOpenedAfresh(const std::vector<fuzz::SeenCall>& calls, const std::string& direction,
                                           bool wasOpen, bool openedNow) {
    // The direction completes the call's name, so "Input" looks for openInput and closeInput, and
    // one check serves both components.
    const fuzz::SeenCall* open = first(calls, "open" + direction);
    if (open == nullptr) {
      // A missing open call is allowed only where an old device was kept. A component that was
      // closed must at least try to open.
      expect(wasOpen && openedNow, "no open call, yet the component was not left open by a failed stop or close");
      return nullptr;
    }
    if (wasOpen) {
      const fuzz::SeenCall* close = first(calls, "close" + direction);
      // The first close must have worked and must come before the open; otherwise two devices
      // would be open for one component.
      expect(close != nullptr && close->result == MMSYSERR_NOERROR && indexOf(calls, close) < indexOf(calls, open),
             "a new device was opened while the old one was not closed");
    }
    expect(openedNow == (open->result == MMSYSERR_NOERROR), "Opened does not follow the open call's result");
    return open;
  }

  // Follows Stop through its stop, reset and close calls and checks that each result shows in the
  // recorder's state, including the cases where one of them failed.
  void recStop(const char* what) {
    const bool wasOpen = rec_->Opened();
    const bool wasStarted = rec_->Started();
    const std::int32_t wasCount = rec_->BufferCount();
    const std::size_t from = mark();
    rec_->Stop();
    // Set after Stop returns, so events fired while it runs are still judged as belonging to the
    // recording.
    recStopped_ = true;
    const auto calls = callsSince(from);
    log(std::string(what) + (rec_->Opened() ? " -> still open" : " -> closed"));
    // With nothing open or started there is nothing to undo, so no device call may be made.
    if (!wasOpen && !wasStarted) {
      expect(calls.empty(), "Stop of an idle recorder called the device");
      return;
    }
    const fuzz::SeenCall* stop = first(calls, "stopInput");
    const fuzz::SeenCall* reset = first(calls, "resetInput");
    const fuzz::SeenCall* close = first(calls, "closeInput");
    if (wasOpen) expect(reset != nullptr, "Stop did not reset the open device");
    // Started ends only when the stop call works. If that call failed it stays set, and if no stop
    // call was made it keeps its old value.
    expect(rec_->Started() == (stop != nullptr ? stop->result != MMSYSERR_NOERROR : wasStarted),
           "Started does not follow the stop call's result");
    if (close != nullptr) {
      expect(rec_->Opened() == (close->result != MMSYSERR_NOERROR), "Opened does not follow the close call's result");
      // Holds even when the close call itself failed: a close follows a reset, after which the
      // device holds no buffers, so the count must be zero.
      expect(rec_->BufferCount() == 0, "Stop closed the device and still counts buffers");
    } else if (wasOpen) {
      // A failed reset is the one accepted reason for not closing. The device may still write into
      // its buffers, so the recorder must keep them all.
      expect(reset != nullptr && reset->result != MMSYSERR_NOERROR,
             "Stop left the device open although its reset worked");
      expect(rec_->Opened() && rec_->BufferCount() == wasCount,
             "Stop whose reset failed gave up buffers the device may hold");
    }
  }

  void outOpen() {
    const bool wasOpen = out_->Opened();
    const std::size_t from = mark();
    const bool result = out_->Open();
    const auto calls = callsSince(from);
    log(std::string("Open -> ") + (result ? "open" : "not open"));
    expect(result == out_->Opened(), "Open returned another value than Opened");
    const fuzz::SeenCall* open = expectOpenedAfresh(calls, "Output", wasOpen, out_->Opened());
    // No open call was made because the old device could not be closed; expectOpenedAfresh has
    // already judged that case.
    if (open == nullptr) return;
    if (open->result == MMSYSERR_NOERROR) {
      expect(out_->DeviceID() == open->handle, "DeviceID is not the handle of the device just opened");
      // A failed close may have left the player with its old state, but a new device starts empty,
      // so blocks of the old one must not be counted.
      expect(out_->QueueLength() == 0 && !out_->Playing(), "a newly opened player has blocks queued");
      expectOpenedWith("openOutput", *out_);
    }
  }

  // Accepts two outcomes for an open player: closed with an empty queue, or still open because the
  // device kept some of its blocks.
  void outClose() {
    const bool wasOpen = out_->Opened();
    const bool wasPlaying = out_->Playing();
    const std::int32_t wasQueued = out_->QueueLength();
    const std::size_t from = mark();
    out_->Close();
    const auto calls = callsSince(from);
    log(std::string("Close") + (out_->Opened() ? " -> still open" : " -> closed"));
    // Blocks that the device kept (its reset failed) stay queued, and Playing says so.
    expect(out_->Playing() == (out_->QueueLength() > 0), "Playing after Close does not say whether blocks are kept");
    const fuzz::SeenCall* reset = first(calls, "resetOutput");
    const fuzz::SeenCall* close = first(calls, "closeOutput");
    if (wasPlaying) expect(reset != nullptr, "Close of a playing player did not reset the device");
    if (close != nullptr) {
      expect(out_->Opened() == (close->result != MMSYSERR_NOERROR), "Opened does not follow the close call's result");
      expect(out_->QueueLength() == 0, "Close closed the device and still has blocks queued");
    } else if (wasOpen) {
      // The queue may shrink here but must not become empty: a player whose queue was empty had no
      // reason to skip the close call.
      expect(out_->Opened() && out_->QueueLength() > 0 && out_->QueueLength() <= wasQueued,
             "Close left the device open without blocks that the device still holds");
    } else {
      // Closing a closed player may make at most one device call, and that one has to be a reset.
      expect(calls.empty() || (reset != nullptr && calls.size() == 1),
             "Close of a closed player did more than a reset");
    }
  }

  // Plays `size` bytes from data, as a step or from OnData, and checks what
  // the player made of them.
  void play(const char* data, std::int32_t size, const char* what) {
    const bool wasOpen = out_->Opened();
    const bool wasPlaying = out_->Playing();
    const std::int32_t wasQueued = out_->QueueLength();
    const std::size_t from = mark();
    const bool result = out_->Play(data, size);
    const auto calls = callsSince(from);
    // Judged by the queue's length, because Play's result tells whether anything is playing. A
    // full player that refuses a block still returns true.
    const bool taken = out_->QueueLength() == wasQueued + 1;
    log(std::string(what) + " " + std::to_string(size) + " bytes -> " + (taken ? "queued" : "refused") + ", " +
        std::to_string(out_->QueueLength()) + " queued");
    expect(result == out_->Playing(), "Play returned another value than Playing");
    // These refusals must come before any device call and leave Playing as it was. That includes a
    // full queue: one block more than kMaxQueued is turned away.
    if (!wasOpen || wasQueued >= TEnhWaveOut::kMaxQueued || size < 0) {
      expect(!taken && calls.empty() && out_->Playing() == wasPlaying,
             "Play took a block while closed, full or of a negative size");
      return;
    }
    const fuzz::SeenCall* prepare = first(calls, "prepareOutput");
    const fuzz::SeenCall* write = first(calls, "write");
    if (prepare != nullptr && prepare->result == MMSYSERR_NOERROR) {
      // A block prepared but never written would wait in the queue for a done report that cannot
      // come.
      expect(write != nullptr, "Play prepared a block and did not write it");
    }
    if (prepare != nullptr &&
        (prepare->result != MMSYSERR_NOERROR || (write != nullptr && write->result != MMSYSERR_NOERROR))) {
      // A block the device refused leaves the queue at once, unless
      // unpreparing it says the device still plays it.
      const fuzz::SeenCall* unprepare = first(calls, "unprepareOutput");
      // WAVERR_STILLPLAYING means that the device still uses the block, so freeing it would take
      // memory away from a running playback. The block then has to stay counted.
      const bool kept = unprepare != nullptr && unprepare->result == WAVERR_STILLPLAYING;
      expect(out_->QueueLength() == wasQueued + (kept ? 1 : 0), "a block the device refused stayed in the queue");
      expect(result == (out_->QueueLength() > 0), "Playing does not follow the queue after a refused block");
      return;
    }
    if (!taken) {
      // By now only an exhausted heap can explain the refusal. The empty call list shows that the
      // memory was asked for before the device was touched.
      expect(heapLimited_ && calls.empty() && out_->QueueLength() == wasQueued,
             "Play refused a block while open, with room and with heap to spare");
      return;
    }
    // Counts only blocks that were queued and written, so the total shows how much playback the
    // run really reached.
    ++counts_.plays;
    expect(out_->Playing(), "Playing is clear after Play took a block");
    expect(prepare != nullptr, "Play took a block without preparing it");
    if (prepare == nullptr) return;
    const WAVEHDR& header = *prepare->header;
    // The pointer must differ and the bytes must match, which together prove a copy. memcmp is
    // skipped for size 0, where the caller's vector may give a null pointer.
    expect(header.dwBufferLength == static_cast<DWORD>(size) && header.lpData != data &&
               (size == 0 || std::memcmp(header.lpData, data, static_cast<std::size_t>(size)) == 0),
           "the queued block is not a copy of the bytes given to Play");
  }

  void playRandomBlock() {
    if (!out_) return;
    // Sizes gather round 2048, which is listed twice to come up more often. Zero is a valid empty
    // block, while -1 must be refused.
    static constexpr std::array<std::int32_t, 12> sizes{0, 1, 2, 15, 100, 2047, 2048, 2048, 2049, 3000, 5000, -1};
    const std::int32_t size = pick(sizes);
    // Without the lower bound of 0, -1 would turn into a huge unsigned size and the allocation
    // would fail.
    std::vector<char> bytes(static_cast<std::size_t>(std::max(size, 0)));
    for (char& byte : bytes) byte = static_cast<char>(engine_());
    play(bytes.data(), size, "Play");
    // The caller may reuse its bytes at once: the queued copy must not change.
    std::fill(bytes.begin(), bytes.end(), '\x5A');
  }

  // Gives one property of one component a usual or extreme value and reads it back. Format values
  // are stored as given, while the two buffer properties refuse values out of range.
  void setter() {
    static constexpr std::array<std::int32_t, 14> anyValues{INT_MIN, -65536, -1, 0,  1,     2,     8,
                                                            9,       10,     16, 17, 44100, 65537, INT_MAX};
    static constexpr std::array<std::int32_t, 16> bufferSizes{INT_MIN, -1,   0,    1,    15,   16,   17,   100,
                                                              1000,    2047, 2048, 2048, 2049, 4096, 9000, 65536};
    static constexpr std::array<std::int32_t, 12> bufferCounts{INT_MIN, -1, 0, 1, 2, 5, 6, 9, 10, 255, 256, INT_MAX};
    // With both components present the recorder is picked 60% of the time. If only one exists it
    // is the one used, and with none the null pointer below ends the step.
    const bool onRecorder = rec_ && (!out_ || chance(0.6));
    WaveDeviceSettings* settings = onRecorder ? static_cast<WaveDeviceSettings*>(rec_.get()) : out_.get();
    if (settings == nullptr) return;
    const std::size_t from = mark();
    std::string what;
    // The format properties, which store any value.
    struct FormatProperty {
      const char* name;
      // Pointers to members let the three format properties share one check, whichever component
      // the settings belong to.
      void (WaveDeviceSettings::*set)(std::int32_t);
      std::int32_t (WaveDeviceSettings::*get)() const;
      std::int32_t usual;  // the value the main window gives it
    };
    static const std::array<FormatProperty, 3> formatProperties{{
        {"channels", &WaveDeviceSettings::SetChannels, &WaveDeviceSettings::channels, 1},
        {"samples", &WaveDeviceSettings::SetSamples, &WaveDeviceSettings::samples, 44100},
        {"SampleBits", &WaveDeviceSettings::SetSampleBits, &WaveDeviceSettings::SampleBits, 8},
    }};
    // Cases 4 and 5 exist on the recorder only. Drawing from 4 for the player keeps them out of
    // reach, so they can use rec_ without a test.
    const std::size_t which = below(onRecorder ? 6 : 4);
    switch (which) {
      case 0:
      case 1:
      case 2: {
        const FormatProperty& property = formatProperties[which];
        const std::int32_t value = chance(0.5) ? property.usual : pick(anyValues);
        (settings->*property.set)(value);
        expect((settings->*property.get)() == value, std::string(property.name) + " did not take a new value");
        what = std::string(property.name) + " " + std::to_string(value);
        break;
      }
      case 3: {
        const auto value = static_cast<TEWDev>(below(14));  // 11..13 lie outside the enumeration
        settings->SetDevice(value);
        expect(settings->device() == value, "device did not take a new value");
        what = "device " + std::to_string(static_cast<int>(value));
        break;
      }
      case 4: {
        const std::int32_t value = pick(bufferCounts);
        const int before = rec_->MaxBuffers();
        rec_->SetMaxBuffers(value);
        // Setting 9 gives 9, while setting 10 or 0 leaves the earlier value in place; it is not
        // clamped to the nearest limit.
        expect(rec_->MaxBuffers() == (value >= 1 && value <= 9 ? value : before),
               "MaxBuffers took a value outside 1..9 or refused one inside");
        what = "MaxBuffers " + std::to_string(value);
        break;
      }
      default: {
        const std::int32_t value = pick(bufferSizes);
        const std::int32_t before = rec_->BufferSize();
        rec_->SetBufferSize(value);
        // Setting 16 is taken, and setting 15 keeps the value that was there before. The lower
        // limit is the only one checked.
        expect(rec_->BufferSize() == (value >= 16 ? value : before),
               "BufferSize took a value below 16 or refused one of 16 or more");
        what = "BufferSize " + std::to_string(value);
        break;
      }
    }
    log(std::string(onRecorder ? "recorder " : "player ") + what);
    // Property changes stay inside the component. The open call is where expectOpenedWith looks
    // for the device and format values.
    expect(mark() == from, "a setter called the device");
  }

  // The device and format an open call got, from the component's properties.
  void expectOpenedWith(const std::string& name, const WaveDeviceSettings& settings) {
    const auto& calls = devices_->scripted().calls();
    // Searches from the back, because earlier opens of the same kind may have been made with other
    // settings.
    auto open = std::find_if(calls.rbegin(), calls.rend(), [&](const auto& call) { return call.name == name; });
    if (open == calls.rend()) return;
    const int device = settings.device();
    // The property counts devices from 1 and the platform from 0: 3 becomes id 2 and 10 becomes id
    // 9. Zero and values above 10 go to the default device, WAVE_MAPPER.
    const UINT id = device >= 1 && device <= 10 ? static_cast<UINT>(device - 1) : WAVE_MAPPER;
    expect(open->deviceId == id, "the open call got device id " + std::to_string(open->deviceId));
    // The expected values go through the same narrowing as the format's fields. A channels value
    // of 65537 becomes 1 and -1 becomes 65535, so extreme settings still compare correctly.
    expect(open->format.wFormatTag == WAVE_FORMAT_PCM &&
               open->format.nChannels == static_cast<WORD>(settings.channels()) &&
               open->format.nSamplesPerSec == static_cast<DWORD>(settings.samples()) &&
               open->format.wBitsPerSample == static_cast<WORD>(settings.SampleBits()),
           "the open call got another format than the properties give");
  }

  // The input device records into its next buffer, all of it or part.
  void fill(bool partly) {
    // A device that is not started records nothing, and one left behind by a destroyed component
    // is not driven again.
    if (!rec_ || abandoned_.count(rec_->DeviceID()) != 0 || !devices_->started(rec_->DeviceID())) return;
    const auto queued = devices_->scripted().queued(rec_->DeviceID());
    if (queued.empty()) return;
    WAVEHDR* header = queued.front();
    RecorderBuffer* buffer = bufferOf(header);
    expect(buffer != nullptr, "the device holds a header that is not a buffer of the recorder's");
    if (buffer == nullptr) return;
    static constexpr std::array<std::size_t, 10> sizes{0, 1, 15, 100, 2047, 2048, 2048, 2049, 3000, 5000};
    const std::size_t size = pick(sizes);
    const std::uint64_t id = ++lastFill_;
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = FillByte(id, i);
    // Noted before the device is driven, so the model already knows the fill by the time its
    // report is handled.
    buffer->recorded = Fill{id, static_cast<DWORD>(std::min<std::size_t>(size, buffer->length))};
    if (partly) {
      // handedBack stays false here: the buffer remains with the device until a stop or reset call
      // lists its header.
      devices_->scripted().fillPartly(rec_->DeviceID(), bytes);
    } else {
      devices_->scripted().fillNextInput(rec_->DeviceID(), bytes);
      buffer->handedBack = true;
    }
    log(std::string(partly ? "device records part, " : "device records ") + std::to_string(size) + " bytes");
  }

  // The output device reports its next block as played.
  void playNext() {
    // The first block in the device's queue is the one to finish. Its bytes are compared just
    // before that, which covers the whole time it waited.
    if (!out_ || abandoned_.count(out_->DeviceID()) != 0) return;
    const auto queued = devices_->scripted().queued(out_->DeviceID());
    if (queued.empty()) return;
    WAVEHDR* header = queued.front();
    expect(inPlayerQueue(header), "the device plays a block that is not in the player's queue");
    // The check above only reports. Without this return, the lookup below would add an empty entry
    // for an unknown header.
    if (!inPlayerQueue(header)) return;
    const std::vector<char>& bytes = outBlocks_[header].bytes;
    expect(header->dwBufferLength == bytes.size() && std::equal(bytes.begin(), bytes.end(), header->lpData),
           "a queued copy changed before it was played");
    devices_->scripted().playNextOutput(out_->DeviceID());
    log("device plays a block");
  }

  // ---- handing on device reports -------------------------------------------
  void pump() {
    // Hands on no letter itself, so reports in the mailbox go on waiting and grow stale while
    // other steps run.
    ProcessMessages();
    log("event loop runs (" + std::to_string(devices_->mailbox().size()) + " reports waiting)");
  }

  void deliverInOrder() {
    // The event loop runs first, so that reports posted by the devices are counted among those
    // waiting.
    ProcessMessages();
    auto& mailbox = devices_->mailbox();
    // With 3 letters waiting n is 1 to 4, so the mailbox is sometimes emptied completely. An empty
    // mailbox ends the loop at once.
    for (std::size_t n = below(mailbox.size() + 1) + 1; n > 0 && !mailbox.empty() && !failed_; --n) {
      // Copied and taken out before it is handed on, because handling it can add new letters to
      // the mailbox.
      const fuzz::Letter letter = mailbox.front();
      mailbox.pop_front();
      handOn(letter, "in order");
    }
  }

  void deliverOutOfOrder() {
    ProcessMessages();
    auto& mailbox = devices_->mailbox();
    if (mailbox.empty()) return;
    const std::size_t at = below(mailbox.size());
    const fuzz::Letter letter = mailbox[at];
    mailbox.erase(mailbox.begin() + static_cast<std::ptrdiff_t>(at));
    // Position 0 is simply the next letter, so the log calls it in order even though this step
    // picked it at random.
    handOn(letter, at == 0 ? "in order" : "out of order");
  }

  // Hands on a report and keeps it, so that it arrives again later.
  void deliverTwice() {
    // The letter stays where it is in the mailbox. Its second arrival must be recognised as
    // repeated by the component, and by the handedBack flag in this model.
    ProcessMessages();
    auto& mailbox = devices_->mailbox();
    if (mailbox.empty()) return;
    handOn(mailbox[below(mailbox.size())], "the first of twice");
  }

  // Takes a letter away unhandled. The component must stay consistent although it never learns of
  // the event.
  void drop() {
    ProcessMessages();
    auto& mailbox = devices_->mailbox();
    if (mailbox.empty()) return;
    const std::size_t at = below(mailbox.size());
    log("report " + name(mailbox[at].msg) + " is lost");
    mailbox.erase(mailbox.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // A report that no device made: any notification, for the device now open,
  // one closed before or none, naming no header, an old one or a live one.
  void forge() {
    static constexpr std::array<UINT, 6> messages{MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_CLOSE,
                                                  MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE};
    const UINT msg = pick(messages);
    // The platform numbers the MM_WIM messages directly above the MM_WOM ones, so one comparison
    // splits the two groups.
    const bool input = msg >= MM_WIM_OPEN;
    const HWND window = input ? recWindow_ : outWindow_;
    // Zero means that the component is gone or has not opened a device yet, so there is no window
    // to send to.
    if (window == 0) return;
    std::vector<std::int32_t> handles(opened_.begin(), opened_.end());
    // Zero stands for no device. Adding it also keeps the list from being empty, which below
    // requires.
    handles.push_back(0);
    const std::int32_t device = handles[below(handles.size())];
    LPARAM header = 0;
    const auto& seen = devices_->seen();
    // Any header from the call log may be chosen, freed ones included. In the other 20% of cases,
    // and before any call was made, the report names none.
    if (!seen.empty() && chance(0.8)) header = reinterpret_cast<LPARAM>(seen[below(seen.size())].header);
    handOn(fuzz::Letter{window, msg, static_cast<WPARAM>(device), header}, "forged");
  }

  static std::string name(UINT msg) {
    switch (msg) {
      case MM_WIM_OPEN:
        return "MM_WIM_OPEN";
      case MM_WIM_DATA:
        return "MM_WIM_DATA";
      case MM_WIM_CLOSE:
        return "MM_WIM_CLOSE";
      case MM_WOM_OPEN:
        return "MM_WOM_OPEN";
      case MM_WOM_DONE:
        return "MM_WOM_DONE";
      case MM_WOM_CLOSE:
        return "MM_WOM_CLOSE";
      default:
        return std::to_string(msg);
    }
  }

  // Hands one report on to its window, lets the component handle it, and
  // checks what the component made of it.
  void handOn(const fuzz::Letter& letter, const char* how) {
    ++counts_.letters;
    // Compared with the present window, so a letter for a component destroyed since then matches
    // neither side, even if a new one has taken its place.
    const bool toRecorder = rec_ && letter.window == recWindow_;
    const bool toPlayer = out_ && letter.window == outWindow_;
    const auto device = static_cast<std::int32_t>(letter.device);
    const auto* header = reinterpret_cast<WAVEHDR*>(letter.header);
    // What the component is to make of it, judged before it arrives.
    const bool recCurrent = toRecorder && rec_->Opened() && device == rec_->DeviceID() && !recStopped_;
    // Read before the letter is handed on, because handling it can queue buffers and change the
    // count.
    const std::int32_t recCount = rec_ ? rec_->BufferCount() : 0;
    const RecorderBuffer* buffer = toRecorder && letter.msg == MM_WIM_DATA ? bufferOf(header) : nullptr;
    const bool recDeviceHolds = buffer != nullptr && deviceHolds(device, header);
    const bool recHandedBack = buffer != nullptr && buffer->handedBack;
    // Zero bytes do not count as recorded: such a buffer goes back to the device without an
    // OnData.
    const bool recorded = buffer != nullptr && buffer->recorded && buffer->recorded->size > 0;
    const bool outCurrent = toPlayer && out_->Opened() && device == out_->DeviceID();
    const bool outQueued = toPlayer && letter.msg == MM_WOM_DONE && inPlayerQueue(header);
    const bool outDeviceHolds = outQueued && deviceHolds(device, header);
    const std::int32_t outCount = out_ ? out_->QueueLength() : 0;
    log("report " + name(letter.msg) + " " + how + " for device " + std::to_string(device) + ", header " + Hex(header) +
        (toRecorder || toPlayer ? "" : " (its window is gone)"));

    // From here on the counts belong to this letter alone, including events fired by nested calls
    // from the handlers.
    events_ = Events{};
    handlerRestarted_ = false;
    const std::size_t from = mark();
    fuzz::Devices::hand(letter);
    // Lets the component finish its work on the letter before the checks read its state.
    ProcessMessages();
    const auto calls = callsSince(from);

    // The window's owner is gone, so no event may fire at all, not even from the component that is
    // still alive.
    if (!toRecorder && !toPlayer) {
      expect(
          events_.recOpen + events_.recData + events_.recClose + events_.outOpen + events_.outDone + events_.outClose ==
              0,
          "an event fired for a report to a window that is gone");
      return;
    }
    switch (letter.msg) {
      case MM_WIM_OPEN:
        // The first open report finds no buffers and queues them. A repeated one finds them
        // already queued and must neither fire OnOpen nor call the device.
        if (recCurrent && recCount == 0) {
          expect(events_.recOpen == 1, "the open report of the device did not fire OnOpen once");
          checkQueuedBuffers(calls);
        } else {
          expect(events_.recOpen == 0 && calls.empty(), "a stale or repeated open report was acted on");
        }
        break;
      case MM_WIM_DATA: {
        // Acted on: the report of a buffer the device handed back, from the
        // device now recording; anything else is stale or repeated.
        const bool current = recCurrent && buffer != nullptr && !recDeviceHolds && recHandedBack;
        const bool deliver = current && recorded;
        expect(events_.recData == (deliver ? 1 : 0),
               deliver ? "a recorded buffer reported while recording did not reach OnData"
                       : "OnData fired for a report it must ignore");
        // Looks the buffer up again, because the handler may have restarted the recorder and the
        // earlier pointer may describe a block that is gone. Clearing the flag makes a second copy
        // of this report stale.
        if (RecorderBuffer* now = current ? bufferOf(header) : nullptr) now->handedBack = false;
        if (!current) {
          // A handled buffer goes back even if it was empty. The call must have been made for this
          // very header, but its result may be a failure.
          expect(calls.empty(), "a stale data report gave a buffer back to the device");
        } else if (!handlerRestarted_) {
          const fuzz::SeenCall* prepare = first(calls, "prepareInput");
          expect(prepare != nullptr && prepare->header == header, "a handled buffer did not go back to the device");
        }
        break;
      }
      case MM_WIM_CLOSE:
        // Fires for any device handle, current or not, since OnClose only passes the news on and
        // touches no buffers.
        expect(events_.recClose == 1 && calls.empty(), "a close report did more than fire OnClose once");
        break;
      case MM_WOM_OPEN:
        expect(events_.outOpen == 1 && calls.empty(), "an open report did more than fire the player's OnOpen once");
        break;
      case MM_WOM_DONE: {
        // OnDone fires for stale and forged reports too; the queue is what must be protected from
        // them.
        expect(events_.outDone == 1, "a done report did not fire OnDone once");
        // The player keeps a block that the platform says is still playing.
        const fuzz::SeenCall* unprepare = first(calls, "unprepareOutput");
        const bool stillPlaying = unprepare != nullptr && unprepare->result == WAVERR_STILLPLAYING;
        // A block may go only if the report names the open device and a block still queued, and
        // both the device and the platform are finished with it. If one of these fails, the queue
        // must keep its length.
        const bool release = outCurrent && outQueued && !outDeviceHolds && !stillPlaying;
        expect(out_->QueueLength() == outCount - (release ? 1 : 0),
               release ? "a played block was not released" : "a done report released a block it must not");
        if (release) {
          // A serial of 0 means that no live block is at this address. The header is compared by
          // address and not read.
          expect(fuzz::LiveNothrowBlockSerial(header) == 0, "a released header is still live");
        }
        expect(out_->Playing() == (out_->QueueLength() > 0), "Playing does not follow the queue after a done report");
        break;
      }
      case MM_WOM_CLOSE:
        expect(events_.outClose == 1 && calls.empty(), "a close report did more than fire the player's OnClose once");
        break;
      default:
        break;
    }
  }

  // After the open report: the buffers queued, as many as MaxBuffers unless
  // a call or the heap failed, each of BufferSize bytes.
  void checkQueuedBuffers(const std::vector<fuzz::SeenCall>& calls) {
    int prepared = 0;
    // A failure of any call excuses a short queue, because a scripted fault can strike while
    // buffers are being prepared or added.
    bool anyFailed = false;
    for (const auto& call : calls) {
      if (call.result != MMSYSERR_NOERROR) anyFailed = true;
      if (call.name == "prepareInput" && call.result == MMSYSERR_NOERROR) ++prepared;
    }
    expect(rec_->BufferCount() == prepared, "BufferCount is not the number of buffers prepared");
    expect(prepared <= rec_->MaxBuffers(), "more buffers queued than MaxBuffers");
    // An active heap limit counts as an excuse even if blocks were left, because heapLimited_ does
    // not track how many.
    if (!anyFailed && !heapLimited_) {
      expect(prepared == rec_->MaxBuffers(), "fewer buffers queued than MaxBuffers with nothing failing");
    }
    for (const auto& call : calls) {
      if (call.name != "prepareInput" || call.result != MMSYSERR_NOERROR) continue;
      expect(call.header->dwBufferLength == static_cast<DWORD>(rec_->BufferSize()),
             "a buffer queued at the open report is not BufferSize bytes");
    }
  }

  // ---- faults ---------------------------------------------------------------
  void failACall() {
    static const std::array<const char*, 14> calls{
        "openInput",  "startInput", "stopInput",     "resetInput", "prepareInput", "addBuffer",       "unprepareInput",
        "closeInput", "openOutput", "prepareOutput", "write",      "resetOutput",  "unprepareOutput", "closeOutput"};
    static constexpr std::array<MMRESULT, 6> results{MMSYSERR_ERROR,    MMSYSERR_INVALHANDLE, MMSYSERR_NOMEM,
                                                     MMSYSERR_NODRIVER, WAVERR_STILLPLAYING,  MMSYSERR_INVALPARAM};
    const char* call = pick(calls);
    // Draws 1 to 3 failures after 0 to 3 further calls. With times 2 and after 1, the next call
    // goes through and the two after it fail, so faults also hit the middle of a run of calls.
    const int times = static_cast<int>(below(3)) + 1;
    const int after = static_cast<int>(below(4));
    devices_->scripted().fail(call, pick(results), times, after);
    ++counts_.failures;
    log(std::string("the next ") + std::to_string(times) + " " + call + " fail after " + std::to_string(after));
  }

  void limitHeap() {
    // Gives 0 to 5 further blocks. A queued play needs two, a header and a copy, so the limit can
    // also fall between them.
    const int successes = static_cast<int>(below(6));
    LimitWaveHeapForTest(successes);
    // Loosens the checks in play and checkQueuedBuffers, which otherwise demand success from an
    // open component with room.
    heapLimited_ = true;
    log("the heap gives " + std::to_string(successes) + " more blocks");
  }

  void liftHeapLimit() {
    // A limit of -1 turns the counting off; the flag goes with it, so refusals are no longer
    // excused.
    LimitWaveHeapForTest(-1);
    heapLimited_ = false;
    log("the heap gives blocks again");
  }

  // ---- Destroy --------------------------------------------------------------
  // A device that stays open after its component is gone (its reset or close
  // failed) may hold headers of that component: it is not driven again.
  void abandonIfOpen(std::int32_t handle) {
    // Handle 0 means that the component never opened a device.
    if (handle != 0 && devices_->scripted().isOpen(handle)) abandoned_.insert(handle);
  }

  // The heap blocks that a component just destroyed left behind, of the
  // `held` it had: none when its device closed; when the device is still
  // open (its reset and close failed), what the device may still touch is
  // kept for good rather than freed under it.
  std::size_t leftBehindBy(std::int32_t device, std::size_t held, const char* component) {
    // Called once the destroyed component's pointer is null, so its own count is zero and only the
    // surviving component's blocks are taken off.
    const std::size_t others = recorderBlocks() + playerBlocks();
    const std::size_t live = fuzz::LiveNothrowBlockCount();
    // The sizes are unsigned, so a plain subtraction would wrap to a huge number if fewer blocks
    // were live than expected.
    const std::size_t left = live > others ? live - others : 0;
    if (abandoned_.count(device) == 0) {
      expect(left == 0, std::string("the ") + component + " left " + std::to_string(left) +
                            " heap blocks behind though its device closed");
    } else {
      expect(left <= held, std::string("the ") + component + " left more heap blocks behind than it held");
    }
    return left;
  }

  // The test takes back what a component left to a device that stays open:
  // nothing touches that device again, and thousands of sequences would
  // otherwise pile their leaks up. `slots` is the recorder's first header
  // slot (the start of its slot array).
  void reclaimRecorderBuffers(const WAVEHDR* slots) {
    for (auto& [header, buffer] : recBuffers_) {
      // Only a block with the remembered serial is given back. Otherwise a block freed earlier, or
      // a new one at the same address, could be released by mistake.
      if (fuzz::LiveNothrowBlockSerial(buffer.data) == buffer.serial) GiveBackBlock(buffer.data);
    }
    delete[] slots;
  }
  void reclaimPlayerBlocks() {
    for (auto& [header, block] : outBlocks_) {
      if (fuzz::LiveNothrowBlockSerial(header) != block.serial) continue;
      auto* kept = const_cast<WAVEHDR*>(header);
      // The data block goes first, since the pointer to it is stored in the header that the next
      // line gives back.
      GiveBackBlock(kept->lpData);
      GiveBackHeader(kept);
    }
  }

  void destroyRecorder() {
    // The handle, the block count and the slot address are all read now, because none of them can
    // be asked for once the recorder is gone.
    const std::int32_t device = rec_->DeviceID();
    const std::size_t held = recorderBlocks();
    // The lowest header the recorder prepared is its first slot.
    const WAVEHDR* slots = recBuffers_.empty() ? nullptr : recBuffers_.begin()->first;
    events_ = Events{};
    rec_.reset();
    // Must come before leftBehindBy, which reads abandoned_ to decide whether leftover blocks are
    // allowed.
    abandonIfOpen(device);
    const std::size_t left = leftBehindBy(device, held, "recorder");
    // The recorder keeps all its buffers or none, matching recStop, where a failed reset leaves
    // the count unchanged.
    expect(left == 0 || left == held, "the recorder kept only some of its buffers");
    if (left > 0) reclaimRecorderBuffers(slots);
    // Cleared only after the reclaiming, which walks this map. From here on, reports naming the
    // old headers find nothing.
    recBuffers_.clear();
    recWindow_ = 0;
    log("Destroy recorder");
    expect(events_.recOpen + events_.recData + events_.recClose == 0, "Destroy fired an event of the recorder");
  }

  void destroyPlayer() {
    const std::int32_t device = out_->DeviceID();
    const std::size_t held = playerBlocks();
    events_ = Events{};
    out_.reset();
    abandonIfOpen(device);
    // Unlike the recorder, the player may leave just part of its blocks, because a reset can
    // release some and keep others. leftBehindBy only sets the upper bound.
    if (leftBehindBy(device, held, "player") > 0) reclaimPlayerBlocks();
    outBlocks_.clear();
    outWindow_ = 0;
    log("Destroy player");
    expect(events_.outOpen + events_.outDone + events_.outClose == 0, "Destroy fired an event of the player");
  }

  // The heap blocks each component counts as its own: a buffer per slot in
  // use, a header and a copy per queued block.
  std::size_t recorderBlocks() const { return rec_ ? static_cast<std::size_t>(std::max(rec_->BufferCount(), 0)) : 0; }
  // Three queued blocks count as 6 heap blocks. The lower bound of 0 keeps a negative length from
  // becoming a huge size; checkInvariants reports such a length separately.
  std::size_t playerBlocks() const { return out_ ? 2 * static_cast<std::size_t>(std::max(out_->QueueLength(), 0)) : 0; }

  // ---- after every step -----------------------------------------------------
  void checkInvariants() {
    // Compares the components' own counts with the heap and with the devices. A leak, an early
    // release or a buffer held by the wrong side shows up here even if no step noticed it.
    const std::size_t recBlocks = recorderBlocks();
    const std::size_t outBlocks = playerBlocks();
    // The sum has to match exactly: more live blocks mean a leak, fewer mean that something still
    // counted was freed.
    expect(fuzz::LiveNothrowBlockCount() == recBlocks + outBlocks,
           std::to_string(fuzz::LiveNothrowBlockCount()) + " heap blocks live, but the recorder counts " +
               std::to_string(recBlocks) + " buffers and the player " + std::to_string(outBlocks / 2) +
               " queued blocks (a header and a copy each)");
    std::set<std::int32_t> ours;
    if (rec_) {
      expect(rec_->BufferCount() >= 0 && rec_->BufferCount() <= TEnhWaveIn::kHeaderSlots, "BufferCount outside 0..9");
      expect(rec_->BufferCount() == 0 || rec_->Opened(), "the recorder holds buffers while not open");
      // Before the first open there is no handle to ask about, so the device checks are left out.
      if (rec_->DeviceID() != 0) {
        expect(rec_->Opened() == devices_->scripted().isOpen(rec_->DeviceID()),
               "the recorder's Opened differs from whether its device is open");
        ours.insert(rec_->DeviceID());
        for (WAVEHDR* header : devices_->scripted().queued(rec_->DeviceID())) {
          // Each header in the device's queue must lead to live memory, since the device will
          // write to it later.
          expect(bufferOf(header) != nullptr,
                 "the input device holds a buffer that is not a live one of the recorder's");
        }
      }
    }
    if (out_) {
      expect(out_->QueueLength() >= 0 && out_->QueueLength() <= TEnhWaveOut::kMaxQueued,
             "the player's queue holds " + std::to_string(out_->QueueLength()) + " blocks");
      expect(!out_->Playing() || out_->QueueLength() > 0, "Playing is set with an empty queue");
      expect(out_->QueueLength() == 0 || out_->Opened(), "the player holds blocks while not open");
      if (out_->DeviceID() != 0) {
        expect(out_->Opened() == devices_->scripted().isOpen(out_->DeviceID()),
               "the player's Opened differs from whether its device is open");
        ours.insert(out_->DeviceID());
        for (WAVEHDR* header : devices_->scripted().queued(out_->DeviceID())) {
          expect(inPlayerQueue(header), "the output device holds a block that is not a live one of the player's");
        }
      }
    }
    for (const std::int32_t handle : opened_) {
      // Devices of the present components were checked above, and abandoned ones may stay open.
      // Any other handle is from an earlier open and must be closed by now.
      if (ours.count(handle) == 0 && abandoned_.count(handle) == 0) {
        expect(!devices_->scripted().isOpen(handle), "device " + std::to_string(handle) + " was left open");
      }
    }
  }

  // Destroys what is left, hands on every report still waiting (to windows
  // that are gone) and checks that no block is left behind.
  void finish() {
    // After a failure the state cannot be relied on and only the first report counts, so the
    // destructor does the clearing up.
    if (failed_) return;
    // Lifted so that an old limit does not colour the closing checks.
    LimitWaveHeapForTest(-1);
    heapLimited_ = false;
    if (rec_) destroyRecorder();
    if (out_) destroyPlayer();
    ProcessMessages();
    auto& mailbox = devices_->mailbox();
    while (!mailbox.empty() && !failed_) {
      const fuzz::Letter letter = mailbox.front();
      mailbox.pop_front();
      // Both window fields are zero by now, so handOn takes the path for windows that are gone and
      // expects no event.
      handOn(letter, "after Destroy");
    }
    expect(fuzz::LiveNothrowBlockCount() == 0,
           std::to_string(fuzz::LiveNothrowBlockCount()) + " heap blocks live after both components are gone");
  }

  // The engine's numbers are fixed by the standard, but the distributions built on it are not, so
  // a seed may give other sequences with another standard library.
  std::mt19937_64 engine_;
  // Belongs to the caller and adds up over all sequences, so it must outlive this object.
  Counts& counts_;
  std::unique_ptr<fuzz::Devices> devices_;  // installed for the sequence's life
  std::unique_ptr<TEnhWaveIn> rec_;
  std::unique_ptr<TEnhWaveOut> out_;
  HWND recWindow_ = 0;
  HWND outWindow_ = 0;
  bool recStopped_ = true;  // Stop ran, and no Start since
  bool heapLimited_ = false;
  // Cleared for each letter and set by onData, so it covers only the report being handled.
  bool handlerRestarted_ = false;
  Events events_;
  // Keyed by the slot's address, so an entry is replaced when its slot is prepared again.
  std::map<const WAVEHDR*, RecorderBuffer> recBuffers_;
  // Entries stay after their block is released. The serial, not the presence of an entry, says
  // whether a block is still queued.
  std::map<const WAVEHDR*, PlayerBlock> outBlocks_;
  std::set<std::int32_t> opened_;     // every device opened in this sequence
  std::set<std::int32_t> abandoned_;  // open devices whose component is gone
  std::uint64_t lastFill_ = 0;
  std::vector<std::string> log_;
  // Never cleared once set. It ends the step loop and silences further checks, so one sequence
  // gives one report.
  bool failed_ = false;
};

}  // namespace

// The same seed and index rebuild the same sequence, so a failing one can be run alone. The
// temporary object's destructor clears up before the result reaches the caller.
bool RunSequence(std::uint64_t seed, std::uint64_t index, Counts& counts) {
  Sequence sequence(seed, index, counts);
  return sequence.run();
}

// Points at a static buffer that the next sequence overwrites, so a caller who needs the text for
// longer must copy it. The name stays in place after its sequence has ended.
const char* RunningSequence() { return runningSequence; }

}  // namespace fuzz
