#include "host/gtk/answer_stream.h"

#include <utility>

namespace brenk::host::gtk {

namespace {

// The one read in flight (a GInputStream allows no more), finished on its main context.
struct PendingRead {
  GTask* task = nullptr;
  void* buffer = nullptr;
  gsize count = 0;
  GSource* cancel = nullptr;
  GMainContext* context = nullptr;
};

struct StreamState {
  std::shared_ptr<ByteStream::Reader> reader;
  std::function<void(const std::string&)> on_failure;
  PendingRead pending;
};

struct BrenkAnswerStream {
  GInputStream parent;
  StreamState* state;
};

struct BrenkAnswerStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(BrenkAnswerStream, brenk_answer_stream, G_TYPE_INPUT_STREAM)

StreamState& state_of(gpointer stream) {
  return *G_TYPE_CHECK_INSTANCE_CAST(stream, brenk_answer_stream_get_type(), BrenkAnswerStream)
              ->state;
}

// A weak reference the producer's thread can hold without keeping the stream alive.
struct WeakStream {
  GWeakRef ref;
  explicit WeakStream(GObject* object) { g_weak_ref_init(&ref, object); }
  ~WeakStream() { g_weak_ref_clear(&ref); }
};

void try_read(GInputStream* stream);

std::function<void()> waker_for(GInputStream* stream, GMainContext* context) {
  auto weak = std::make_shared<WeakStream>(G_OBJECT(stream));
  g_main_context_ref(context);
  std::shared_ptr<GMainContext> ctx(context, g_main_context_unref);
  return [weak, ctx] {
    g_main_context_invoke_full(
        ctx.get(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* weak = static_cast<std::shared_ptr<WeakStream>*>(data);
          if (GObject* object = static_cast<GObject*>(g_weak_ref_get(&(*weak)->ref))) {
            try_read(G_INPUT_STREAM(object));
            g_object_unref(object);
          }
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<WeakStream>(weak),
        [](gpointer data) { delete static_cast<std::shared_ptr<WeakStream>*>(data); });
  };
}

// Takes the pending read out, with its cancel source and context let go of, for its task to be
// answered. Taken out first: the task's callback may start the next read at once.
GTask* take_pending(StreamState& s) {
  PendingRead done = std::exchange(s.pending, {});
  if (done.cancel) {
    g_source_destroy(done.cancel);
    g_source_unref(done.cancel);
  }
  g_main_context_unref(done.context);
  return done.task;
}

// Hands the pending read what it waits for, or leaves it waiting.
void try_read(GInputStream* stream) {
  StreamState& s = state_of(stream);
  PendingRead& p = s.pending;
  if (!p.task) return;
  ByteStream::Reader::Read read{ByteStream::Reader::State::Ended, 0, {}};
  if (s.reader) {
    read = s.reader->read({static_cast<std::uint8_t*>(p.buffer), p.count},
                          waker_for(stream, p.context));
  }
  if (read.state == ByteStream::Reader::State::Waiting) return;
  GTask* task = take_pending(s);
  if (read.state == ByteStream::Reader::State::Failed) {
    if (auto told = std::exchange(s.on_failure, nullptr)) told(read.failure);
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", read.failure.c_str());
  } else {
    g_task_return_int(task, static_cast<gssize>(read.count));
  }
  g_object_unref(task);
}

gboolean on_cancelled(GCancellable*, gpointer data) {
  StreamState& s = state_of(data);
  if (!s.pending.task) return G_SOURCE_REMOVE;
  GTask* task = take_pending(s);
  g_task_return_error_if_cancelled(task);
  g_object_unref(task);
  return G_SOURCE_REMOVE;
}

void read_async(GInputStream* stream, void* buffer, gsize count, int priority,
                GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, priority);
  StreamState& s = state_of(stream);
  s.pending = {task, buffer, count, nullptr, g_main_context_ref_thread_default()};
  if (cancellable) {
    // The source is gone before the task lets go of the stream, so it needs no reference.
    s.pending.cancel = g_cancellable_source_new(cancellable);
    g_source_set_callback(s.pending.cancel, G_SOURCE_FUNC(on_cancelled), stream, nullptr);
    g_source_attach(s.pending.cancel, s.pending.context);
  }
  try_read(stream);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// WebKit reads asynchronously only; a blocking read would hold a thread for as long as the
// server takes.
gssize read_fn(GInputStream*, void*, gsize, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                      "this stream is read asynchronously only");
  return -1;
}

gboolean close_fn(GInputStream* stream, GCancellable*, GError**) {
  state_of(stream).reader.reset();
  return TRUE;
}

// On the calling thread, not on a worker as by default: the reader is only touched there.
void close_async(GInputStream* stream, int priority, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, priority);
  state_of(stream).reader.reset();
  g_task_return_boolean(task, TRUE);
  g_object_unref(task);
}

gboolean close_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void brenk_answer_stream_init(BrenkAnswerStream* self) { self->state = new StreamState(); }

void finalize(GObject* object) {
  auto* self =
      G_TYPE_CHECK_INSTANCE_CAST(object, brenk_answer_stream_get_type(), BrenkAnswerStream);
  delete self->state;
  G_OBJECT_CLASS(brenk_answer_stream_parent_class)->finalize(object);
}

void brenk_answer_stream_class_init(BrenkAnswerStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = read_fn;
  input->read_async = read_async;
  input->read_finish = read_finish;
  input->close_fn = close_fn;
  input->close_async = close_async;
  input->close_finish = close_finish;
}

}  // namespace

GInputStream* answer_input_stream(std::shared_ptr<ByteStream::Reader> reader,
                                  std::function<void(const std::string&)> on_failure) {
  auto* stream = G_INPUT_STREAM(g_object_new(brenk_answer_stream_get_type(), nullptr));
  state_of(stream).reader = std::move(reader);
  state_of(stream).on_failure = std::move(on_failure);
  return stream;
}

}  // namespace brenk::host::gtk
