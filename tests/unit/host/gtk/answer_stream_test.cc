/*
 * Tests the GIO input stream that answer_input_stream builds over a ByteStream reader.
 * Asynchronous reads run on a main context the fixture owns, pushed as the thread default for each
 * test so their callbacks are dispatched there when until_done turns it. A read waits for bytes
 * pushed from another thread, then reports the end, a failure (passed once to an optional
 * callback) or a cancellation. Dropping the last reference, or closing the stream, marks the
 * producer abandoned so its pushes report Gone.
 */
#include "host/gtk/answer_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/owned.h"

namespace brenk::host::gtk {
namespace {

// One asynchronous read, run on a main context of the test's own until it completes.
struct ReadOutcome {
  // -2 marks a read still pending, apart from the -1 of a failure and the 0 of the end.
  gssize count = -2;
  std::string error;
  int error_code = 0;
};

class AnswerStream : public ::testing::Test {
 protected:
  void SetUp() override { g_main_context_push_thread_default(context_); }
  void TearDown() override {
    // Popped before the context is released, because the thread-default stack holds it while
    // pushed.
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Starts a read; `until_done` turns the context until it completes.
  ReadOutcome* start_read(GInputStream* stream, std::uint8_t* buffer, gsize size,
                          GCancellable* cancellable = nullptr) {
    // Owned by outcomes_ so the completion callback's pointer stays valid until the fixture is
    // destroyed, even if until_done gave up.
    auto* outcome = new ReadOutcome();
    outcomes_.emplace_back(outcome);
    g_input_stream_read_async(
        stream, buffer, size, G_PRIORITY_DEFAULT, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<ReadOutcome*>(data);
          GError* error = nullptr;
          out->count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
          if (error) {
            out->error = error->message;
            out->error_code = error->code;
            g_error_free(error);
          }
        },
        outcome);
    return outcome;
  }

  // Turns the context without blocking, sleeping 1 ms between turns for at most 20 seconds. It
  // returns false on timeout, so a read that never completes fails the ASSERT instead of hanging
  // the test.
  bool until_done(ReadOutcome* outcome) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (outcome->count == -2 && std::chrono::steady_clock::now() < give_up) {
      g_main_context_iteration(context_, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return outcome->count != -2;
  }

  GMainContext* context_ = g_main_context_new();
  std::vector<std::unique_ptr<ReadOutcome>> outcomes_;
};

TEST_F(AnswerStream, ReadsWaitForBytesFromAnotherThreadThenSeeTheEndOrTheFailureWhichIsTold) {
  for (bool fails : {false, true}) {
    auto [producer, reader] = ByteStream::open();
    std::vector<std::string> told;
    Owned<GInputStream, g_object_unref> stream(answer_input_stream(
        std::move(reader), [&told](const std::string& why) { told.push_back(why); }));
    std::uint8_t buffer[8];
    // Nothing has come: the read waits until the producer's thread hands bytes in.
    ReadOutcome* first = start_read(stream.get(), buffer, sizeof buffer);
    // Five turns with nothing pushed must leave the read pending.
    for (int i = 0; i < 5; ++i) g_main_context_iteration(context_, FALSE);
    EXPECT_EQ(first->count, -2);
    std::thread([p = producer] { p->push(Bytes{'a', 'b', 'c'}); }).join();
    ASSERT_TRUE(until_done(first));
    EXPECT_EQ(first->count, 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "abc");

    ReadOutcome* last = start_read(stream.get(), buffer, sizeof buffer);
    std::thread([p = producer, fails] {
      if (fails) {
        p->fail("connection lost");
      } else {
        p->finish();
      }
    }).join();
    ASSERT_TRUE(until_done(last));
    // A finish ends the read with 0, a failure with -1 and the producer's message.
    EXPECT_EQ(last->count, fails ? -1 : 0);
    EXPECT_EQ(last->error, fails ? "connection lost" : "");
    // The failure is told once, for the page to ask why its download failed.
    EXPECT_EQ(told,
              fails ? std::vector<std::string>{"connection lost"} : std::vector<std::string>{});
  }
}

TEST_F(AnswerStream, ACancelledReadEndsAtOnceAndADroppedStreamStopsTheProducer) {
  auto [producer, reader] = ByteStream::open();
  // Held as a raw pointer so the test can drop its last reference itself and watch the producer
  // become abandoned.
  GInputStream* stream = answer_input_stream(std::move(reader));
  Owned<GCancellable, g_object_unref> cancel(g_cancellable_new());
  std::uint8_t buffer[8];
  ReadOutcome* read = start_read(stream, buffer, sizeof buffer, cancel.get());
  g_cancellable_cancel(cancel.get());
  ASSERT_TRUE(until_done(read));
  EXPECT_EQ(read->count, -1);
  EXPECT_EQ(read->error_code, G_IO_ERROR_CANCELLED);
  // A cancelled read does not abandon the producer; only releasing the stream does.
  EXPECT_FALSE(producer->abandoned());
  g_object_unref(stream);
  EXPECT_TRUE(producer->abandoned());
  EXPECT_EQ(producer->push(Bytes{1}), ByteStream::Push::Gone);

  // Closing says the same before the stream goes.
  auto [second, second_reader] = ByteStream::open();
  Owned<GInputStream, g_object_unref> closed(answer_input_stream(std::move(second_reader)));
  // Closing marks the producer abandoned while the stream is still referenced.
  EXPECT_TRUE(g_input_stream_close(closed.get(), nullptr, nullptr));
  EXPECT_TRUE(second->abandoned());
}

}  // namespace
}  // namespace brenk::host::gtk
