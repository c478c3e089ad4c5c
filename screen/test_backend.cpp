// The test back end: cells in memory, keys from a script, fake time.
#include <algorithm>

#include "screen/screen_kit.h"

namespace vor {
namespace {

// KeyPressed misses in a row, with no fake time passing, before a stalled test is ended.
constexpr int64_t kMaxIdlePolls = 1000000;

void Gone(ScreenKit& kit, const char* why) {
  kit.terminalGone = true;
  kit.goneReason = why;
}

// Moves the keys whose time has come from the script to the key queue.
bool ReleaseDue(ScreenKit& kit) {
  TestScreenState& st = *kit.test;
  bool any = false;
  // PushKeyAfter keeps the script sorted by due time, so the first key still in the future ends
  // the search.
  while (!st.script.empty() && st.script.front().dueMs <= st.time->monotonic) {
    kit.keyQueue.push_back(st.script.front().key);
    st.script.pop_front();
    any = true;
  }
  return any;
}

// A timeout of 0 is a poll, a negative one waits without limit. A wait moves the fake clock to the
// next key or to the timeout, whichever comes first: with a key due in 200 ms and a timeout of 500
// it advances by 200 and queues the key.
void ReadInput(ScreenKit& kit, int timeoutMs) {
  TestScreenState& st = *kit.test;
  ReleaseDue(kit);
  // The hook runs only before a wait, not on a poll, and may script keys that are due at once,
  // hence the second release.
  if (kit.keyQueue.empty() && timeoutMs != 0 && st.onWait) {
    st.onWait(kit);
    ReleaseDue(kit);
  }
  if (!kit.keyQueue.empty()) {
    st.idleMs = 0;
    st.idlePolls = 0;
    return;
  }
  if (timeoutMs == 0) {
    if (++st.idlePolls > kMaxIdlePolls) Gone(kit, "test script stalled");
    return;
  }
  st.idlePolls = 0;
  int64_t wait = timeoutMs < 0 ? INT64_MAX : timeoutMs;
  if (!st.script.empty()) wait = std::min(wait, st.script.front().dueMs - st.time->monotonic);
  // No limit and an empty script mean that nothing could end this wait, so the input ends instead.
  if (wait == INT64_MAX) {
    Gone(kit, "end of input");
    return;
  }
  st.time->Advance(wait);
  if (ReleaseDue(kit)) {
    st.idleMs = 0;
    return;
  }
  st.idleMs += wait;
  if (st.idleMs > st.idleLimitMs) Gone(kit, "idle limit of the test screen reached");
}

}  // namespace

// The test state and kit.clock share one time object, so a wait in ReadInput shows in the
// program's clock too.
ScreenKit MakeTestScreen(TestScreenOptions options) {
  ScreenKit kit;
  auto st = std::make_shared<TestScreenState>();
  st->time = options.time ? options.time : std::make_shared<FakeTime>();
  st->idleLimitMs = options.idleLimitMs;
  kit.test = st;
  kit.clock = MakeFakeClock(st->time);
  kit.backEnd.flush = [](ScreenKit& k) { ++k.test->flushes; };
  kit.backEnd.readInput = ReadInput;
  kit.backEnd.sleep = [](ScreenKit& k, int ms) {
    k.test->time->Advance(ms);
  };
  kit.backEnd.consoleEcho = [](ScreenKit& k, std::string_view text) {
    k.test->console.append(text);
    k.test->bells += int(std::count(text.begin(), text.end(), '\a'));
  };
  kit.backEnd.bell = [](ScreenKit& k) { ++k.test->bells; };
  bool alternate = options.alternateScreen;
  kit.backEnd.alternateScreen = [alternate](ScreenKit& k, bool enter) {
    if (!alternate) return false;
    k.test->alternateSwitches.push_back(enter);
    return true;
  };
  return kit;
}

void PushKeyAfter(ScreenKit& kit, int ms, uint16_t key) {
  if (!kit.test) return;
  TestScreenState& st = *kit.test;
  int64_t due = st.time->monotonic + std::max(ms, 0);
  // upper_bound puts the key behind those with the same due time, so keys pushed for one moment
  // come out in the order they were pushed.
  auto it = std::upper_bound(st.script.begin(), st.script.end(), due,
                             [](int64_t d, const TestScreenState::Scripted& s) { return d < s.dueMs; });
  st.script.insert(it, TestScreenState::Scripted{key, due});
}

FakeTime* TestTime(ScreenKit& kit) { return kit.test ? kit.test->time.get() : nullptr; }

}  // namespace vor
