// Worker threads of the distributed-transaction layer: the one-slot
// hand-over, concurrent callers, stopping, and wait sets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "xa/tp_thread.h"

namespace {

// Drives real worker threads through the hand-over call and checks where, when and whether each
// task ran. A caller passes a function and a pointer to a record on its own stack; the task fills
// in the record on the worker, and the caller reads it after the call returns. The tests stop a
// worker before freeing it, because its thread state is still inspected in between. The last tests
// exercise the event, semaphore and wait-set wrappers without a worker.
struct Work {
  std::atomic<int> *in_flight;
  std::atomic<int> *overlaps;
  int input;
  int output;
  std::thread::id ran_on;
};

uint64_t square(void *p) {
  Work *w = static_cast<Work *>(p);
  // A nonzero count on entry means another task is still between the add and the subtract, so two
  // ran at once.
  if (w->in_flight->fetch_add(1) != 0) w->overlaps->fetch_add(1);
  w->output = w->input * w->input;
  w->ran_on = std::this_thread::get_id();
  // Gives other threads a chance to run while the count is raised, which makes an overlap easier
  // to catch.
  std::this_thread::yield();
  w->in_flight->fetch_sub(1);
  return 0;
}

TEST(TpWorker, ConcurrentCallersEachGetTheirOwnResultOneAtATime) {
  TP_Worker *w = TP_WorkerNew();
  ASSERT_NE(w, nullptr);
  std::atomic<int> in_flight{0}, overlaps{0};
  constexpr int kThreads = 8, kCalls = 200;
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread::id> seen(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // The input is unique per call because kCalls is below 1000: thread 3, call 7 passes 3007.
        // The largest, 7199, still squares within an int.
        Work work{&in_flight, &overlaps, t * 1000 + i, 0, {}};
        if (TP_WorkerCall(w, square, &work) != 1) ++failed;
        if (work.output != work.input * work.input) ++wrong;
        if (work.ran_on == std::this_thread::get_id()) ++wrong;
        // Each caller writes its own element, and the elements are read after the joins, so no
        // lock is needed.
        seen[t] = work.ran_on;
      }
    });
  }
  for (auto &t : callers) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(overlaps.load(), 0) << "one task at a time";
  for (const auto &id : seen) EXPECT_EQ(id, seen[0]) << "every task ran on the one worker";
  TP_WorkerStop(w);
  TP_WorkerFree(w);
}

TEST(TpWorker, StopEndsAnIdleWorkerAndLaterCallsFailAtOnce) {
  for (int terminate_on_stop : {0, 1}) {
    TP_Worker *w = TP_WorkerNew();
    ASSERT_NE(w, nullptr);
    w->terminate_on_stop = terminate_on_stop;
    std::atomic<int> in_flight{0}, overlaps{0};
    Work work{&in_flight, &overlaps, 3, 0, {}};
    ASSERT_EQ(TP_WorkerCall(w, square, &work), 1);
    EXPECT_EQ(work.output, 9);
    EXPECT_TRUE(TP_ThreadIsAlive(w->thread));
    TP_WorkerStop(w);  // returns once the thread has ended
    EXPECT_FALSE(TP_ThreadIsAlive(w->thread)) << terminate_on_stop;
    // Starts at 1 so that the 0 expected below must have been written by the query.
    DWORD code = 1;
    ASSERT_TRUE(GetExitCodeThread(w->thread->thread, &code));
    EXPECT_EQ(code, 0u);
    // Clears the earlier 9; a task run by mistake would put it back.
    work.output = 0;
    EXPECT_EQ(TP_WorkerCall(w, square, &work), 0) << "no hand-over to a stopped worker";
    EXPECT_EQ(work.output, 0);
    TP_WorkerFree(w);
  }
}

TEST(TpWorker, WithTerminateOnStopTheStopEventIsNotWatched) {
  TP_Worker *w = TP_WorkerNew();
  ASSERT_NE(w, nullptr);
  std::atomic<int> in_flight{0}, overlaps{0};
  Work work{&in_flight, &overlaps, 4, 0, {}};
  // The flag is read at every wait: the first call makes the worker wait
  // again under the new setting.
  w->terminate_on_stop = 1;
  ASSERT_EQ(TP_WorkerCall(w, square, &work), 1);
  // A worker still watching this event would end here, and the next call would return 0 instead of
  // 1.
  TP_EventSet(&w->stop_event);
  ASSERT_EQ(TP_WorkerCall(w, square, &work), 1) << "the stop event alone does not end it";
  EXPECT_EQ(work.output, 16);
  TP_WorkerStop(w);
  EXPECT_FALSE(TP_ThreadIsAlive(w->thread));
  TP_WorkerFree(w);
}

struct Blocking {
  HANDLE release;  // the task waits for it
  // Atomic because the test thread polls it while the task runs; wait_result is read after the
  // join and needs no such care.
  std::atomic<int> started{0};
  DWORD wait_result = 0;
};

uint64_t block(void *p) {
  Blocking *b = static_cast<Blocking *>(p);
  b->started = 1;
  b->wait_result = WaitForSingleObject(b->release, INFINITE);
  return 0;
}

TEST(TpWorker, CallersWaitingOnAWorkerThatEndsAreReleased) {
  TP_Worker *w = TP_WorkerNew();
  ASSERT_NE(w, nullptr);
  w->terminate_on_stop = 1;
  Blocking b;
  // Manual-reset, initially unsignalled and never set, so the blocked task can leave its wait only
  // when the wait fails.
  b.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int first = -1, second = -1;
  std::thread a([&] { first = TP_WorkerCall(w, block, &b); });
  while (!b.started) std::this_thread::yield();
  std::atomic<int> in_flight{0}, overlaps{0};
  Work work{&in_flight, &overlaps, 5, 0, {}};
  std::atomic<int> waiting{0};
  std::thread c([&] {
    waiting = 1;
    // The flag goes up just before this call, so the stop may come before or during the wait for
    // the slot; the result is 0 in both cases.
    second = TP_WorkerCall(w, square, &work);  // waits for the slot
  });
  while (!waiting) std::this_thread::yield();
  // Asking the worker's thread to end makes its blocked task's wait fail;
  // the task completes and the thread ends.
  TP_WorkerStop(w);
  a.join();
  c.join();
  EXPECT_EQ(first, 1) << "the running task completed";
  EXPECT_EQ(b.wait_result, WAIT_FAILED);
  EXPECT_EQ(second, 0) << "the waiting caller is released, its task not run";
  EXPECT_EQ(work.output, 0);
  CloseHandle(b.release);
  TP_WorkerFree(w);
}

TEST(TpWaitSet, SixtyFourHandlesAtMostAndAnEmptySetFailsAtOnce) {
  TP_WaitSet set;
  TP_WaitSetClear(&set);
  EXPECT_EQ(TP_WaitSetWait(&set, 0), -1);
  TP_Event ev;
  // The 1 makes the event start signalled: nothing sets it, yet the wait below reports index 0.
  TP_EventCreate(&ev, 1);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(TP_WaitSetAdd(&set, ev.handle), 1);
  EXPECT_EQ(TP_WaitSetAdd(&set, ev.handle), 0);
  EXPECT_EQ(set.count, 64u);
  EXPECT_EQ(TP_WaitSetWait(&set, 0), int64_t(WAIT_OBJECT_0)) << "the first signalled handle";
  TP_EventClose(&ev);
}

TEST(TpWaitSet, AutoResetEventsAndSemaphoresOfTheWrappers) {
  TP_Event ev;
  TP_EventCreate(&ev, 0);
  TP_Semaphore sem;
  TP_SemaphoreCreate(&sem, 0, 1);
  // The count starts at 0 with a maximum of 1: this release raises it to 1, the next is refused,
  // and the wait takes it back to 0.
  EXPECT_EQ(TP_SemaphoreRelease(&sem), 1);
  EXPECT_EQ(TP_SemaphoreRelease(&sem), 0) << "maximum 1";
  EXPECT_EQ(TP_SemaphoreWait(&sem), 1);
  TP_WaitSet set;
  TP_WaitSetClear(&set);
  TP_WaitSetAdd(&set, ev.handle);
  TP_WaitSetAdd(&set, sem.handle);
  // Both objects are signalled before the first wait. That wait consumes the event alone, so the
  // semaphore's count is left for the second wait, which reports index 1.
  TP_EventSet(&ev);
  TP_SemaphoreRelease(&sem);
  EXPECT_EQ(TP_WaitSetWait(&set, 0), int64_t(WAIT_OBJECT_0)) << "the lower index wins";
  EXPECT_EQ(TP_WaitSetWait(&set, 0), int64_t(WAIT_OBJECT_0 + 1)) << "the event reset itself";
  TP_EventClose(&ev);
  TP_SemaphoreClose(&sem);
}

}  // namespace
