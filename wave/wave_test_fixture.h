// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the component tests: a scripted device backend, and a log of the
// components' events in the order they fired.

#include "platform/api/event_loop.h"
#include "platform/testing/scripted_backend.h"
#include "wave/wave_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUARVEL_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVEL_LEAK_CHECKS 1
#endif
#endif
#ifdef QUARVEL_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

// Tells the leak checker of a sanitizer build that the heap block holding
// `inside` is left behind on purpose (with what it points to), so that the
// check still catches every other leak of the test program.
inline void AcceptDeliberateLeak(const void* inside) {
#ifdef QUARVEL_LEAK_CHECKS
  __lsan_ignore_object(inside);
#else
  static_cast<void>(inside);
#endif
}

// What `run` wrote on stderr.
inline std::string StderrOf(const std::function<void()>& run) {
  ::testing::internal::CaptureStderr();
  run();
  return ::testing::internal::GetCapturedStderr();
}

class WaveComponentTest : public ::testing::Test {
 protected:
  ~WaveComponentTest() override { LimitWaveHeapForTest(-1); }

  // An event handler that writes its name into the log.
  TNotifyEvent logs(const std::string& name) {
    return [this, name](TObject*) { events.push_back(name); };
  }
  // The backend calls since the last clearCalls(), by name.
  std::vector<std::string> calls() const { return backend->callNames(); }
  // The headers that the named calls were made with, in call order.
  std::vector<WAVEHDR*> headersOf(const std::string& name) const {
    std::vector<WAVEHDR*> headers;
    for (const auto& call : backend->calls()) {
      if (call.name == name) headers.push_back(call.header);
    }
    return headers;
  }
  // The last backend call of that name, or nullptr.
  const ScriptedBackend::Call* lastCall(const std::string& name) const {
    const auto& all = backend->calls();
    const auto found = std::find_if(all.rbegin(), all.rend(),
                                    [&name](const ScriptedBackend::Call& call) { return call.name == name; });
    return found == all.rend() ? nullptr : &*found;
  }
  // Forges a notification from a device, as a late or stray report would be.
  void postAs(std::int32_t device, UINT msg, WAVEHDR* header) {
    ASSERT_TRUE(backend->post(backend->notifyWindow(device), msg, static_cast<WPARAM>(device),
                              reinterpret_cast<LPARAM>(header)));
  }

  ScriptedBackend::Installed backend;
  std::vector<std::string> events;
};
