/*
 * Tests queue_print, which answers a print request at once and leaves the printing to work queued
 * for the main thread. PrintableView counts print() calls and QueueApp keeps run_on_main work
 * until the test runs it, so a test can see that the answer arrives before any print and that the
 * print happens when the queued function runs. The second test covers refusals: a view that is not
 * its window's own, a null view, no app, and a dispatcher call with no calling view.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/files/print_request.h"
#include "support/call.h"

namespace brenk::shell {
namespace {

// A web view whose label and window label the test picks; print() is the only member with an
// effect, and it counts calls in prints.
class PrintableView : public host::WebView {
 public:
  PrintableView(std::string label, std::string window)
      : label_(std::move(label)), window_(std::move(window)) {}
  std::string label() const override { return label_; }
  std::string window_label() const override { return window_; }
  std::optional<std::string> url() const override { return std::nullopt; }
  void reload() override {}
  void evaluate_script(const std::string&) override {}
  void print() override { ++prints; }
  bool set_zoom(double) override { return true; }
  int prints = 0;

 private:
  std::string label_, window_;
};

// An event loop that runs queued work only when told to.
class QueueApp : public host::App {
 public:
  void emit(const std::string&, const host::Json&) override {}
  std::shared_ptr<host::WebView> webview(const std::string&) override { return nullptr; }
  // Stores the work instead of running it, so nothing queued happens until a test calls the stored
  // functions itself.
  void run_on_main(std::function<void()> fn) override { queued.push_back(std::move(fn)); }
  bool window_focused(const std::string&) override { return true; }
  void exit(int) override {}
  std::optional<std::string> restart() override { return std::nullopt; }
  const config::BuiltInConfig& config() const override { std::abort(); }
  std::vector<std::function<void()>> queued;
};

constexpr const char* kNotAWindow = "the calling webview is not the webview of a window";

TEST(PrintPage, AnswersNullBeforeTheDialogOpens) {
  auto view = std::make_shared<PrintableView>("main", "main");
  QueueApp app;
  // The answer is already null while prints is still 0, so the answer does not wait for the print
  // to run.
  EXPECT_EQ(std::get<host::Json>(queue_print(view, &app)), host::Json(nullptr));
  EXPECT_EQ(view->prints, 0);
  ASSERT_EQ(app.queued.size(), 1u);
  app.queued.front()();
  EXPECT_EQ(view->prints, 1);
}

TEST(PrintPage, NeedsAWindowsOwnWebViewAndARunningLoop) {
  QueueApp app;
  // The label "panel" differs from the window label "main", so this is not the window's own view;
  // it is refused like a null view, and nothing is queued.
  auto child = std::make_shared<PrintableView>("panel", "main");
  EXPECT_EQ(std::get<host::ErrorAnswer>(queue_print(child, &app)).value, kNotAWindow);
  EXPECT_EQ(std::get<host::ErrorAnswer>(queue_print(nullptr, &app)).value, kNotAWindow);
  EXPECT_TRUE(app.queued.empty());

  auto view = std::make_shared<PrintableView>("main", "main");
  // With no app the request cannot be queued, and the answer says so.
  EXPECT_EQ(std::get<host::ErrorAnswer>(queue_print(view, nullptr)).value,
            "failed to queue the print request: the event loop is not running");
  // Through the dispatcher, a call without a calling web view gets the same answer.
  EXPECT_EQ(std::get<host::ErrorAnswer>(test::call("print_page", host::Json::object())).value,
            kNotAWindow);
}

}  // namespace
}  // namespace brenk::shell
