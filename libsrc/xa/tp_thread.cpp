// Worker threads and their hand-over (see tp_thread.h).
#include "xa/tp_thread.h"

#include <cstdlib>
#include <new>

namespace {

// The thread procedure: runs the start task and returns its result as the
// thread's exit code.
unsigned thread_entry(void *arg) {
  // The start task must stay allocated until the thread has read it here; TP_WorkerFree releases
  // it after the stop.
  TP_Task *start = static_cast<TP_Task *>(arg);
  return unsigned(start->fn(start->arg));
}

// The worker's loop: one task at a time until it is asked to end.
uint64_t worker_loop(void *arg) {
  TP_Worker *w = static_cast<TP_Worker *>(arg);
  TP_Task *task = nullptr;
  // Ends on a stop request and also on a failed wait. Callers then find the thread no longer alive
  // and get 0 instead of waiting.
  while (TP_MailboxGet(&w->mailbox, &task, &w->stop_event)) {
    task->fn(task->arg);
    // Once this signals, the caller may return and its stack task is gone, so task must not be
    // read afterwards.
    TP_MailboxDone(&w->mailbox, task);
  }
  // The exit code must differ from STILL_ACTIVE (259), or TP_ThreadIsAlive would take the ended
  // thread for a running one.
  return 0;
}

// Waits for the first of two handles; the index (0 or 1), or -1 when the
// wait failed.
int wait_first(HANDLE first, HANDLE second) {
  TP_WaitSet set;
  TP_WaitSetClear(&set);
  TP_WaitSetAdd(&set, first);
  TP_WaitSetAdd(&set, second);
  const int64_t rc = TP_WaitSetWait(&set, 0);
  // With both handles signalled the wait reports the lower index and consumes only that object, so
  // argument order sets the priority.
  if (rc == int64_t(WAIT_OBJECT_0)) return 0;
  if (rc == int64_t(WAIT_OBJECT_0 + 1)) return 1;
  return -1;
}

}  // namespace

// --- Events, semaphores, wait sets ---------------------------------------

void TP_EventCreate(TP_Event *event, int signalled) {
  // The first FALSE asks for auto-reset: a set releases one waiter and that wait clears it, so a
  // completion cannot be seen twice.
  event->handle = CreateEventA(nullptr, FALSE, signalled ? TRUE : FALSE, nullptr);
}

int TP_EventSet(TP_Event *event) { return event->handle && SetEvent(event->handle) ? 1 : 0; }

int TP_EventWait(TP_Event *event) {
  return event->handle && WaitForSingleObject(event->handle, INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

void TP_EventClose(TP_Event *event) {
  if (event->handle) CloseHandle(event->handle);
  // With the handle null, a second close does nothing and later sets or waits answer 0.
  event->handle = nullptr;
}

void TP_SemaphoreCreate(TP_Semaphore *sem, int32_t initial, int32_t maximum) {
  sem->handle = CreateSemaphoreA(nullptr, initial, maximum, nullptr);
}

int TP_SemaphoreRelease(TP_Semaphore *sem) {
  return sem->handle && ReleaseSemaphore(sem->handle, 1, nullptr) ? 1 : 0;
}

int TP_SemaphoreWait(TP_Semaphore *sem) {
  return sem->handle && WaitForSingleObject(sem->handle, INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

void TP_SemaphoreClose(TP_Semaphore *sem) {
  if (sem->handle) CloseHandle(sem->handle);
  sem->handle = nullptr;
}

void TP_WaitSetClear(TP_WaitSet *set) { set->count = 0; }

int TP_WaitSetAdd(TP_WaitSet *set, HANDLE handle) {
  if (set->count >= MAXIMUM_WAIT_OBJECTS) return 0;
  set->handles[set->count++] = handle;
  return 1;
}

int64_t TP_WaitSetWait(TP_WaitSet *set, int wait_all) {
  if (set->count == 0) return -1;
  // WAIT_FAILED widens to 4294967295, so it stays distinct from the -1 of an empty set.
  return int64_t(
      WaitForMultipleObjects(set->count, set->handles, wait_all ? TRUE : FALSE, INFINITE));
}

// --- Tasks and threads ----------------------------------------------------

TP_Task *TP_TaskNew(uint64_t (*fn)(void *), void *arg) {
  TP_Task *t = static_cast<TP_Task *>(std::calloc(1, sizeof(TP_Task)));
  if (!t) return nullptr;
  t->fn = fn;
  t->arg = arg;
  return t;
}

void TP_ThreadStart(TP_Thread *thread, TP_Task *start) {
  thread->start = start;
  thread->thread = nullptr;
  if (!start) return;
  unsigned id = 0;
  uintptr_t h = _beginthreadex(nullptr, 0, thread_entry, start, 0, &id);
  // Both 0 and -1 count as a failed start and leave a null handle, which the alive, join and
  // terminate calls answer with 0.
  if (h == uintptr_t(-1)) h = 0;
  thread->thread = reinterpret_cast<HANDLE>(h);
  thread->thread_id = h ? uint32_t(id) : 0;
}

int TP_ThreadIsAlive(const TP_Thread *thread) {
  DWORD code = 0;
  if (!thread || !thread->thread || !GetExitCodeThread(thread->thread, &code)) return 0;
  return code == STILL_ACTIVE ? 1 : 0;
}

int TP_ThreadJoin(const TP_Thread *thread) {
  return thread && thread->thread && WaitForSingleObject(thread->thread, INFINITE) == WAIT_OBJECT_0
             ? 1
             : 0;
}

int TP_ThreadTerminate(const TP_Thread *thread, uint32_t code) {
  return thread && thread->thread && TerminateThread(thread->thread, code) ? 1 : 0;
}

// --- Mailbox --------------------------------------------------------------

void TP_MailboxInit(TP_Mailbox *mailbox, TP_Worker *owner) {
  mailbox->slot = nullptr;
  // The counts for one call, as (request, slot_free): idle (0,1), slot taken (0,0), task posted
  // (1,0), worker took it (0,0), slot given back (0,1).
  TP_SemaphoreCreate(&mailbox->request, 0, 1);
  TP_SemaphoreCreate(&mailbox->slot_free, 1, 1);
  TP_EventCreate(&mailbox->done, 0);
  mailbox->owner = owner;
}

void TP_MailboxDestroy(TP_Mailbox *mailbox) {
  TP_SemaphoreClose(&mailbox->request);
  TP_SemaphoreClose(&mailbox->slot_free);
  TP_EventClose(&mailbox->done);
}

int TP_MailboxCall(TP_Mailbox *mailbox, TP_Task *task) {
  TP_Thread *thread = mailbox->owner ? mailbox->owner->thread : nullptr;
  if (!TP_ThreadIsAlive(thread)) return 0;
  // Every wait also watches the worker's thread, so a worker that ends
  // (stopped, or its thread gone) never leaves a caller waiting: the lower
  // index wins, so a completed task still counts as run.
  if (wait_first(thread->thread, mailbox->slot_free.handle) != 1) return 0;
  // Written only while holding slot_free, and before request is released, so the worker finds this
  // task when it wakes.
  mailbox->slot = task;
  int ran = 0;
  if (TP_SemaphoreRelease(&mailbox->request))
    ran = wait_first(mailbox->done.handle, thread->thread) == 0 ? 1 : 0;
  // Given back whether or not the task ran, so callers queued behind this one move on to their own
  // check of the thread.
  TP_SemaphoreRelease(&mailbox->slot_free);
  return ran;
}

int TP_MailboxGet(TP_Mailbox *mailbox, TP_Task **task, TP_Event *stop_event) {
  TP_Worker *w = mailbox->owner;
  // Read afresh before each wait; a change made while the worker is already waiting takes effect
  // at the next one.
  if (w && w->terminate_on_stop.load(std::memory_order_acquire)) {
    if (!TP_SemaphoreWait(&mailbox->request)) return 0;
  } else {
    // The stop event first: signalled together with a request, it wins.
    if (wait_first(stop_event->handle, mailbox->request.handle) != 1) return 0;
  }
  *task = mailbox->slot;
  return 1;
}

void TP_MailboxDone(TP_Mailbox *mailbox, TP_Task *task) {
  // The slot is written before the signal because the woken caller releases it, and the next
  // caller may then store its own task there.
  mailbox->slot = task;
  TP_EventSet(&mailbox->done);
}

// --- Workers --------------------------------------------------------------

void TP_WorkerCreate(TP_Worker *worker) {
  TP_EventCreate(&worker->stop_event, 0);
  TP_MailboxInit(&worker->mailbox, worker);
  worker->terminate_on_stop.store(0, std::memory_order_release);
  // The event, mailbox and flag are set up first because the new thread uses them at once. If this
  // allocation fails, no thread starts and calls to the worker answer 0.
  worker->start = TP_TaskNew(worker_loop, worker);
  worker->thread = static_cast<TP_Thread *>(std::calloc(1, sizeof(TP_Thread)));
  if (worker->thread) TP_ThreadStart(worker->thread, worker->start);
}

TP_Worker *TP_WorkerNew() {
  TP_Worker *w = new (std::nothrow) TP_Worker();
  if (w) TP_WorkerCreate(w);
  return w;
}

void TP_WorkerStop(TP_Worker *worker) {
  if (!worker || !worker->thread || !worker->thread->thread) return;
  if (worker->terminate_on_stop.load(std::memory_order_acquire)) {
    TP_ThreadTerminate(worker->thread, 0);
  } else {
    // The worker looks at this event only between tasks, so a running task finishes before the
    // join returns.
    TP_EventSet(&worker->stop_event);
    TP_ThreadJoin(worker->thread);
  }
}

void TP_WorkerFree(TP_Worker *worker) {
  if (!worker) return;
  if (worker->thread) {
    if (worker->thread->thread) CloseHandle(worker->thread->thread);
    std::free(worker->thread);
  }
  // The running loop uses the start task, event and mailbox, so the thread must have ended before
  // they are released.
  std::free(worker->start);
  TP_EventClose(&worker->stop_event);
  TP_MailboxDestroy(&worker->mailbox);
  delete worker;
}

// The layer turns a 0 from here into E_WORKER_TASK for statements and XAER_RMERR for XA
// operations.
int TP_WorkerCall(TP_Worker *worker, uint64_t (*fn)(void *), void *arg) {
  if (!worker) return 0;
  TP_Task task{fn, arg};  // the caller's own; it outlives the hand-over
  return TP_MailboxCall(&worker->mailbox, &task);
}

// The id is kept after the thread has ended, so a non-zero answer does not prove that the worker
// is alive.
uint32_t TP_WorkerThreadId(const TP_Worker *worker) {
  return worker && worker->thread ? worker->thread->thread_id : 0;
}
