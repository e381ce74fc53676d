// Worker threads of the distributed-transaction layer: one thread per
// XA-opened connection that runs one task at a time, and the one-slot
// hand-over (TP_Mailbox) through which any number of caller threads give it
// work, each waiting until its own task has run. Thin wrappers over the
// platform's threads, auto-reset events, semaphores and multiple-object
// waits sit beside it.
//
// A worker is never killed from outside: stopping asks it to end and waits
// until it has (TP_WorkerStop).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/winthread.h"

// A unit of work: fn(arg); its result is not used by the worker.
struct TP_Task {
  uint64_t (*fn)(void *arg);
  void *arg;
};

struct TP_Thread {
  HANDLE thread;  // null when the start failed
  TP_Task *start;
  uint32_t thread_id;
};

// Auto-reset, unnamed.
struct TP_Event {
  HANDLE handle;
};

// Released by exactly 1.
struct TP_Semaphore {
  HANDLE handle;
};

struct TP_WaitSet {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  uint32_t count;
};

struct TP_Worker;

struct TP_Mailbox {
  TP_Task *slot;           // the task being handed over
  TP_Semaphore request;    // (0, 1): a task waits in slot
  TP_Semaphore slot_free;  // (1, 1): held by the one caller that owns slot
  TP_Event done;           // the task in slot has run
  TP_Worker *owner;
};

struct TP_Worker {
  TP_Thread *thread;
  TP_Event stop_event;
  TP_Mailbox mailbox;
  // Set: the worker waits for requests only and is stopped by asking its
  // thread to end (TP_ThreadTerminate); clear: it also watches stop_event.
  // May change while the worker runs; read at every wait and at the stop.
  std::atomic<int32_t> terminate_on_stop;
  TP_Task *start;
};

// Worker. TP_WorkerNew allocates and starts one (null when out of memory; a
// failed thread start shows as a dead worker). TP_WorkerStop ends its thread
// and waits for it; TP_WorkerFree releases a stopped worker.
TP_Worker *TP_WorkerNew();
void TP_WorkerCreate(TP_Worker *worker);
void TP_WorkerStop(TP_Worker *worker);
void TP_WorkerFree(TP_Worker *worker);
// Runs fn(arg) on the worker's thread and waits for it: 1 when the task ran,
// 0 when it could not be handed over or its completion is unknown (the
// worker is dead or ended before it finished). The result travels in arg.
int TP_WorkerCall(TP_Worker *worker, uint64_t (*fn)(void *), void *arg);
// The worker thread's id (0 when it did not start).
uint32_t TP_WorkerThreadId(const TP_Worker *worker);

// Mailbox.
void TP_MailboxInit(TP_Mailbox *mailbox, TP_Worker *owner);
void TP_MailboxDestroy(TP_Mailbox *mailbox);
int TP_MailboxCall(TP_Mailbox *mailbox, TP_Task *task);
int TP_MailboxGet(TP_Mailbox *mailbox, TP_Task **task, TP_Event *stop_event);
void TP_MailboxDone(TP_Mailbox *mailbox, TP_Task *task);

// Task and thread.
TP_Task *TP_TaskNew(uint64_t (*fn)(void *), void *arg);
void TP_ThreadStart(TP_Thread *thread, TP_Task *start);
int TP_ThreadIsAlive(const TP_Thread *thread);
int TP_ThreadJoin(const TP_Thread *thread);
// Asks the thread to end (every wait it makes fails from then on) and waits
// until it has.
int TP_ThreadTerminate(const TP_Thread *thread, uint32_t code);

// Events and semaphores (waits without time-out: 1 when signalled/taken).
void TP_EventCreate(TP_Event *event, int signalled);
int TP_EventSet(TP_Event *event);
int TP_EventWait(TP_Event *event);
void TP_EventClose(TP_Event *event);
void TP_SemaphoreCreate(TP_Semaphore *sem, int32_t initial, int32_t maximum);
int TP_SemaphoreRelease(TP_Semaphore *sem);
int TP_SemaphoreWait(TP_Semaphore *sem);
void TP_SemaphoreClose(TP_Semaphore *sem);

// Wait sets: Add answers 0 when 64 handles are held, else 1; Wait answers -1
// for an empty set, else the platform wait's result (WAIT_OBJECT_0 + index,
// or WAIT_FAILED).
void TP_WaitSetClear(TP_WaitSet *set);
int TP_WaitSetAdd(TP_WaitSet *set, HANDLE handle);
int64_t TP_WaitSetWait(TP_WaitSet *set, int wait_all);
