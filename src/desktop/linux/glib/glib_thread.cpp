/*
 * Runs GLib's default main context on a single detached thread that is never stopped. `runSync`
 * runs work on that thread and blocks until it finishes, rethrowing any exception in the caller.
 * `postAfter` schedules work on a timer without waiting for it. Log silencing is installed once
 * for the process.
 */
#include "desktop/linux/glib/glib_thread.h"

#include <glib.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace desktop::glib {
namespace {

// A SyncTask lives on the caller's stack. This is sound because the caller waits until `finished`
// is set.
struct SyncTask {
  const std::function<void()>* work = nullptr;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::exception_ptr failure;
};

// Called from GLib's C frames, which no exception may cross: it is carried to the waiting thread.
gboolean runSyncTask(gpointer data) {
  auto* task = static_cast<SyncTask*>(data);
  try {
    (*task->work)();
  } catch (...) {
    task->failure = std::current_exception();
  }
  // `finished` is set under the lock, so the waiter cannot miss the notification.
  std::lock_guard lock(task->mutex);
  task->finished = true;
  task->done.notify_one();
  return G_SOURCE_REMOVE;
}

gboolean runPosted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  try {
    (*work)();
  } catch (...) {
    // Nobody waits for posted work; what it could not do is left undone.
  }
  return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Written once, by the new thread, before the constructor returns.
std::thread::id glibThreadId;

GLogWriterOutput silentWriter(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}
void silentHandler(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void silenceGlibLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_writer_func(silentWriter, nullptr, nullptr);
    g_log_set_default_handler(silentHandler, nullptr);
  });
}

// The constructor waits until the thread owns the context and has recorded its id, so `onThread`
// and `runSync` are correct from the moment it returns.
GlibThread::GlibThread() {
  std::mutex mutex;
  std::condition_variable started;
  bool running = false;
  std::thread([&] {
    GMainContext* context = g_main_context_default();
    // Acquiring the context makes this thread its owner.
    g_main_context_acquire(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex);
      glibThreadId = std::this_thread::get_id();
      running = true;
      started.notify_one();
    }
    g_main_loop_run(loop);
  }).detach();
  std::unique_lock lock(mutex);
  started.wait(lock, [&] { return running; });
}

GlibThread& GlibThread::instance() {
  static GlibThread* thread = new GlibThread();  // never destroyed: exit() may come at any time
  return *thread;
}

bool GlibThread::onThread() const { return std::this_thread::get_id() == glibThreadId; }

void GlibThread::runSync(const std::function<void()>& work) {
  // Work arriving on the GLib thread itself runs inline. Queueing it and waiting would wait on
  // this very thread forever.
  if (onThread()) {
    work();
    return;
  }
  SyncTask task;
  task.work = &work;
  // From any other thread, the work is queued to the default context.
  g_main_context_invoke(g_main_context_default(), runSyncTask, &task);
  std::unique_lock lock(task.mutex);
  task.done.wait(lock, [&] { return task.finished; });
  if (task.failure) std::rethrow_exception(task.failure);
}

void GlibThread::postAfter(unsigned milliseconds, std::function<void()> work) {
  GSource* source = g_timeout_source_new(milliseconds);
  // `deletePosted` frees the work when the source is destroyed, once it has run.
  g_source_set_callback(source, runPosted, new std::function<void()>(std::move(work)),
                        deletePosted);
  g_source_attach(source, g_main_context_default());
  // The attached context keeps its own reference to the source.
  g_source_unref(source);
}

}  // namespace desktop::glib
