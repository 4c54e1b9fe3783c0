// The calls of the module that run without the GIL, counted, so that the two moments when no
// other thread may be inside the module can wait for them:
// - A fork: a lock held at the fork by a thread the child does not have (the shaping lock, a font
//   or document cache, the pool's) stays held for ever in the child. Every lock the module takes
//   without the GIL is taken inside such a call, so a fork waits until none is in flight and
//   holds new ones back until it is done; the forking thread holds the GIL, so nothing else can
//   be inside the module then.
// - The interpreter's exit: the process's exit handlers free what the calls use (caches, the
//   font library), so calls in flight on daemon threads are asked to stop and waited for first.
#pragma once

namespace CorExtract {

// One call in flight for as long as it lives. Waits, before counting itself, while a fork is
// under way.
class CallInFlight {
public:
    CallInFlight();
    ~CallInFlight();
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;

private:
    struct Gate* gate_;
};

// True once the interpreter is exiting: long calls stop taking new work (and fail) rather than
// keep the exit waiting.
bool calls_asked_to_stop();

// Before a fork: waits until no call is in flight and holds new ones back.
void hold_calls_for_fork();
// After the fork, in the parent: lets the calls held back go on.
void release_calls_after_fork();
// After the fork, in the child: a gate of its own, with no call in flight and none held back
// (the parent's gate may have threads the child does not have waiting on it).
void reset_calls_in_child();

// At the interpreter's exit: asks the calls in flight to stop and waits until none is left.
void stop_calls_and_wait();

}  // namespace CorExtract
