/*
 * Builds thread, event and semaphore handles on pthreads, with a handle being a pointer to a
 * heap-allocated KernelObject. Setting an event, releasing a semaphore or ending a thread changes
 * the object under one process-wide mutex and then wakes the waiters on one condition variable.
 * Each waiter rechecks its own objects in wait_until, which also consumes what satisfied it. A
 * thread finds its own record through t_self, which is how a stop request reaches its waits.
 */
#include "platform/winthread.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// All waitable objects share one mutex and condition variable: waits on
// several objects at once (WaitForMultipleObjects) then need no lock order,
// and the driver waits rarely enough that contention does not matter.
// Both live for the whole process (static storage, never destroyed), so a
// thread that still waits at process end never meets a destroyed object.
std::mutex &wait_mutex() {
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  // Placement new into a static buffer registers no destructor for process exit, and the static
  // pointer makes the first construction thread-safe.
  static std::mutex *m = new (storage) std::mutex;
  return *m;
}
std::condition_variable &wait_cv() {
  alignas(std::condition_variable) static unsigned char storage[sizeof(std::condition_variable)];
  static std::condition_variable *cv = new (storage) std::condition_variable;
  return *cv;
}

enum class Kind { Event, Semaphore, Thread };

struct KernelObject {
  explicit KernelObject(Kind k) : kind(k) {}
  virtual ~KernelObject() = default;
  // Fixed at construction, so callers can test it without the mutex before casting down.
  Kind kind;
  // Under wait_mutex():
  virtual bool signalled() const = 0;
  virtual void consume() {}  // called when a wait is satisfied by this object
};

struct Event : KernelObject {
  Event(bool manual, bool state) : KernelObject(Kind::Event), manual(manual), state(state) {}
  bool manual, state;
  bool signalled() const override { return state; }
  void consume() override {
    if (!manual) state = false;
  }
};

struct Semaphore : KernelObject {
  Semaphore(int32_t count, int32_t max) : KernelObject(Kind::Semaphore), count(count), max(max) {}
  int32_t count, max;
  bool signalled() const override { return count > 0; }
  void consume() override { --count; }
};

struct Thread : KernelObject {
  Thread() : KernelObject(Kind::Thread) {}
  pthread_t tid{};
  KOR_THREAD_START start = nullptr;
  void *arg = nullptr;
  // Between them, ended and detached decide who deletes the record: CloseHandle or the thread
  // itself.
  bool ended = false, joined = false, stop = false, detached = false;
  // STILL_ACTIVE also means no code has been stored yet. If TerminateThread stores 5 first, a
  // routine that then returns 0 still reports 5.
  DWORD exit_code = STILL_ACTIVE;
  bool signalled() const override { return ended; }
};

// Null in threads not started by _beginthreadex, so stop requests do not concern them.
thread_local Thread *t_self = nullptr;

KernelObject *obj(HANDLE h) { return static_cast<KernelObject *>(h); }

// Threads keep their record alive until both the thread has ended and its
// handle was closed.
void *thread_main(void *p) {
  Thread *t = static_cast<Thread *>(p);
  t_self = t;
  unsigned rc = t->start(t->arg);
  bool free_it;
  {
    std::lock_guard<std::mutex> g(wait_mutex());
    if (t->exit_code == STILL_ACTIVE) t->exit_code = rc;
    t->ended = true;
    // Read in the same critical section that sets ended: CloseHandle either sees ended and frees
    // the record, or has already set detached and leaves that to this thread.
    free_it = t->detached;
  }
  wait_cv().notify_all();
  if (free_it) delete t;
  return nullptr;
}

// WAIT_OBJECT_0 (index set), WAIT_TIMEOUT, or WAIT_FAILED when the waiting
// thread has been asked to stop (TerminateThread): a thread blocked in a wait
// would otherwise never see the request.
DWORD wait_until(const std::vector<KernelObject *> &objs, bool all, DWORD ms, DWORD *index) {
  std::unique_lock<std::mutex> lk(wait_mutex());
  bool stopped = false;
  auto ready = [&]() -> bool {
    // Checked before the objects, so a stop request wins even over a signalled object and consumes
    // nothing.
    if (t_self && t_self->stop) return stopped = true;
    if (all) {
      // Test everything before consuming anything: if one of two auto-reset events is unset, the
      // other must stay set.
      for (auto *o : objs)
        if (!o->signalled()) return false;
      for (auto *o : objs) o->consume();
      *index = 0;
      return true;
    }
    // The lowest signalled index wins and only that object is consumed. With objects 1 and 2 both
    // signalled, the index is 1 and object 2 stays signalled.
    for (size_t i = 0; i < objs.size(); ++i) {
      if (objs[i]->signalled()) {
        objs[i]->consume();
        *index = DWORD(i);
        return true;
      }
    }
    return false;
  };
  bool done;
  // INFINITE needs its own branch, as a plain count of milliseconds it would expire after about
  // 49.7 days.
  if (ms == INFINITE) {
    wait_cv().wait(lk, ready);
    done = true;
  } else {
    // The predicate is tested before blocking, so a time-out of 0 polls the objects once.
    done = wait_cv().wait_for(lk, std::chrono::milliseconds(ms), ready);
  }
  if (stopped) return WAIT_FAILED;
  return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace

HANDLE CreateEventA(void *, BOOL manual_reset, BOOL initial_state, const char *) {
  return new Event(manual_reset != 0, initial_state != 0);
}

BOOL SetEvent(HANDLE h) {
  if (!h || obj(h)->kind != Kind::Event) return 0;
  {
    std::lock_guard<std::mutex> g(wait_mutex());
    static_cast<Event *>(obj(h))->state = true;
  }
  // Waiters on unrelated objects share the condition variable; waking only one could pick a thread
  // that does not wait for this event.
  wait_cv().notify_all();
  return 1;
}

BOOL ResetEvent(HANDLE h) {
  if (!h || obj(h)->kind != Kind::Event) return 0;
  std::lock_guard<std::mutex> g(wait_mutex());
  static_cast<Event *>(obj(h))->state = false;
  return 1;
}

HANDLE CreateSemaphoreA(void *, int32_t initial_count, int32_t maximum_count, const char *) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) return nullptr;
  return new Semaphore(initial_count, maximum_count);
}

BOOL ReleaseSemaphore(HANDLE h, int32_t release_count, int32_t *previous_count) {
  if (!h || obj(h)->kind != Kind::Semaphore || release_count <= 0) return 0;
  {
    std::lock_guard<std::mutex> g(wait_mutex());
    Semaphore *s = static_cast<Semaphore *>(obj(h));
    // Subtracting avoids overflow in the sum. With max 10 and count 8, releasing 3 fails and
    // changes nothing, while releasing 2 succeeds.
    if (release_count > s->max - s->count) return 0;
    if (previous_count) *previous_count = s->count;
    s->count += release_count;
  }
  wait_cv().notify_all();
  return 1;
}

// The security and flag arguments are ignored, so the thread starts running at once.
uintptr_t _beginthreadex(void *, unsigned stack_size, KOR_THREAD_START start, void *arg, unsigned,
                         unsigned *thread_id) {
  if (!start) return 0;
  auto *t = new Thread;
  t->start = start;
  t->arg = arg;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size) pthread_attr_setstacksize(&attr, stack_size);
  int rc = pthread_create(&t->tid, &attr, thread_main, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    return 0;
  }
  // The id is the low 32 bits of the record's address, not a system thread id.
  if (thread_id) *thread_id = unsigned(reinterpret_cast<uintptr_t>(t) & 0xFFFFFFFFu);
  return reinterpret_cast<uintptr_t>(static_cast<KernelObject *>(t));
}

BOOL GetExitCodeThread(HANDLE h, DWORD *exit_code) {
  if (!h || obj(h)->kind != Kind::Thread || !exit_code) return 0;
  std::lock_guard<std::mutex> g(wait_mutex());
  // TerminateThread may store a code while the thread still runs, so ended decides whether it is
  // reported.
  Thread *t = static_cast<Thread *>(obj(h));
  *exit_code = t->ended ? t->exit_code : STILL_ACTIVE;
  return 1;
}

bool ThreadStopRequested() {
  if (!t_self) return false;
  std::lock_guard<std::mutex> g(wait_mutex());
  return t_self->stop;
}

// Blocks without a time limit until the start routine returns; a routine that neither waits nor
// polls ThreadStopRequested holds the caller here.
BOOL TerminateThread(HANDLE h, DWORD exit_code) {
  if (!h || obj(h)->kind != Kind::Thread) return 0;
  Thread *t = static_cast<Thread *>(obj(h));
  if (t == t_self) return 0;  // a thread cannot wait for itself
  std::unique_lock<std::mutex> lk(wait_mutex());
  t->stop = true;
  if (t->exit_code == STILL_ACTIVE) t->exit_code = exit_code;
  // The target may be blocked in wait_until and must wake to see stop. It can proceed once the
  // wait below releases the mutex.
  wait_cv().notify_all();
  wait_cv().wait(lk, [t] { return t->ended; });
  return 1;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  if (!h) return WAIT_FAILED;
  DWORD index = 0;
  return wait_until({obj(h)}, false, ms, &index);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL wait_all, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !objects) return WAIT_FAILED;
  std::vector<KernelObject *> objs;
  for (DWORD i = 0; i < count; ++i) {
    if (!objects[i]) return WAIT_FAILED;
    objs.push_back(obj(objects[i]));
  }
  DWORD index = 0;
  const DWORD rc = wait_until(objs, wait_all != 0, ms, &index);
  // Only success carries an index; time-out and failure codes pass through unchanged.
  return rc == WAIT_OBJECT_0 ? WAIT_OBJECT_0 + index : rc;
}

BOOL CloseHandle(HANDLE h) {
  if (!h) return 0;
  KernelObject *o = obj(h);
  if (o->kind == Kind::Thread) {
    Thread *t = static_cast<Thread *>(o);
    bool ended;
    pthread_t tid;
    {
      std::lock_guard<std::mutex> g(wait_mutex());
      ended = t->ended;
      // Copied under the lock, because once detached is set the thread may delete its record.
      tid = t->tid;
      if (!ended) t->detached = true;  // the thread frees its record when it ends
    }
    if (ended) {
      // ended is set before thread_main returns, so the join lets its last steps finish before the
      // record goes.
      pthread_join(t->tid, nullptr);
      delete t;
    } else {
      pthread_detach(tid);  // t may already be gone
    }
    return 1;
  }
  // Events and semaphores are freed at once, so no thread may still be waiting on them.
  delete o;
  return 1;
}

DWORD TlsAlloc() {
  pthread_key_t key;
  // No destructor is registered: values left in a slot at thread exit remain their owner's to
  // free.
  if (pthread_key_create(&key, nullptr) != 0) return TLS_OUT_OF_INDEXES;
  return DWORD(key);
}

BOOL TlsFree(DWORD index) { return pthread_key_delete(pthread_key_t(index)) == 0; }

void *TlsGetValue(DWORD index) { return pthread_getspecific(pthread_key_t(index)); }

BOOL TlsSetValue(DWORD index, void *value) {
  return pthread_setspecific(pthread_key_t(index), value) == 0;
}
