// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The link to the sound server: one libpulse threaded main loop for the life
// of the backend, and on it the current context. Every stream of the backend
// runs on this loop's thread; the loop's lock guards all device state shared
// with that thread.
//
// Nothing here waits for the server. Connecting runs on the loop's thread:
// while devices are open and no server answers (none there, it went away, or
// it takes the connection and never answers), the link tries again and again
// on a new context; each time it becomes ready it asks every open device to
// set up its stream anew.

#include <chrono>
#include <map>
#include <memory>
#include <set>

class PulseRestingApi;

struct pa_threaded_mainloop;
struct pa_context;
struct pa_time_event;
struct pa_server_info;

enum class PulseDirection { input, output };

class PulseConnection {
 public:
  // A user of the server: told, on the loop's thread with the lock held,
  // whenever the server is ready for new streams.
  class Client {
   public:
    virtual void onServerReady() = 0;

   protected:
    ~Client() = default;
  };

  // Starts the loop's thread; connects only when the first client joins.
  // nullptr when the loop cannot start.
  static std::shared_ptr<PulseConnection> Create();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  // The current context; nullptr between attempts. Call with the lock held.
  pa_context* context() const { return context_; }
  // True while the context is ready and the server has said what it is.
  // Call with the lock held.
  bool ready() const;
  // True when the server runs every device on one clock of its own (it
  // resamples any device that runs apart), as PipeWire does: its streams
  // never drift against each other. Known before any client is told that
  // the server is ready.
  bool keepsOneClock() const { return keepsOneClock_; }

  // Adds or removes a client; a client that joins a ready server is told at
  // once, and once the last one has left no attempt to connect goes on.
  // Call with the lock held; a client leaves before it is destroyed.
  void join(Client& client);
  void leave(Client& client);

  // A recording that needs nothing from the server for `length` (its next
  // block cannot be complete sooner) lets the connection rest: what the
  // server sends meanwhile waits, and the loop's thread sleeps through the
  // pieces in between (see PulseRestingApi). The rest lasts until the
  // earliest time any such client asked for; a client that listens keeps
  // the connection awake, and one that leaves takes no part any more.
  // Call with the lock held.
  void restFor(const Client& client, std::chrono::microseconds length);
  void listen(const Client& client);
  void forget(const Client& client);

  // Runs call(user) on the loop's thread after `delay`, unless cancelled.
  // Call with the lock held.
  pa_time_event* after(std::chrono::milliseconds delay, void (*call)(void* user), void* user) const;
  void cancel(pa_time_event*& event) const;

 private:
  PulseConnection();

  static void onContextState(pa_context* context, void* self);
  static void onRetry(void* self);
  static void onNoAnswer(void* self);
  static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
  // The server answered every question: tells every client.
  void becomeReady(bool keepsOneClock);
  // Starts a connection attempt on a new context.
  void connect();
  // Leaves the current context behind; its streams keep it alive until they go.
  void dropContext();
  // Tries again later while anyone still needs the server.
  void retryLater();
  // Rests until the earliest time asked for, or wakes when a client listens.
  void settleRest();

  pa_threaded_mainloop* loop_ = nullptr;
  // Between the loop and the context; freed after the loop (it takes the
  // destroy callbacks of the loop's events).
  std::unique_ptr<PulseRestingApi> resting_;
  std::map<const Client*, std::chrono::steady_clock::time_point> restUntil_;
  pa_context* context_ = nullptr;
  pa_time_event* retry_ = nullptr;     // the next attempt
  pa_time_event* noAnswer_ = nullptr;  // the attempt running now gives up
  std::set<Client*> clients_;
  bool wasReady_ = false;    // the server was ready once and went away since
  bool complained_ = false;  // the outage has been told on stderr
  bool keepsOneClock_ = false;
  bool serverKnown_ = false;  // the current context's server said what it is
};

// Holds the loop's lock for a scope (the loop's lock is recursive).
class PulseLock {
 public:
  explicit PulseLock(const PulseConnection& connection);
  ~PulseLock();
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The program's name as the server shows it for the client and its streams.
inline constexpr const char* kPulseClientName = "Quarvel Audio DSP";
