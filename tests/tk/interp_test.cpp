// The Tk layer against a real interpreter: data passes through calls and
// commands unchanged, errors carry Tcl's message, and closures posted from
// other threads run on the interpreter's thread in posting order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tk/interp.h"
#include "tk/native_text.h"
#include "tk/tcl_error.h"

namespace talvorin::tk {
namespace {

// One interpreter for the whole test program: Tk wants one main window per thread.
auto interp() -> Interp& {
  // Built on the first call and kept until the program ends, so widgets and commands left by one
  // test would still be there in the next. That is why the tests destroy or rename away what they
  // create.
  static Interp instance;
  return instance;
}

// Texts that would break a script pasted together from strings.
const std::vector<std::string> kAwkwardTexts = {
    "plain",
    "two  spaces and a trailing space ",
    "{unbalanced",
    "}",
    "[exit 3]",
    "$env(HOME)",
    "back\\slash\\n",
    "\"quoted\" and 'single'",
    "semi; colon # hash",
    "line\nbreak\ttab",
    "",
    "non-BMP \xF0\x9F\x98\x80 and \xE2\x97\x88 and \xE2\x88\x99",
    "C:\\Users\\Ann Smith\\data [1] {copy}.csv",
};

TEST(InterpCall, LabelTextRoundTripsUnchanged) {
  auto& tk = interp();
  tk.call("label", ".roundtrip");
  for (const auto& text : kAwkwardTexts) {
    // Each argument must arrive as one finished word: "[exit 3]" is stored as text and not run,
    // and "$env(HOME)" is not substituted.
    tk.call(".roundtrip", "configure", "-text", text);
    EXPECT_EQ(tk.call(".roundtrip", "cget", "-text").str(), text);
  }
  tk.call("destroy", ".roundtrip");
}

TEST(InterpCall, RegisteredCommandSeesEachWordWhole) {
  auto& tk = interp();
  std::vector<std::string> seen;
  // The command name is not among args, so the call below with two words returns 2. The closure
  // holds seen by reference and must not outlive this test.
  tk.create_command("record_words", [&seen](const std::vector<Obj>& args) {
    for (const auto& arg : args) seen.push_back(arg.str());
    return Obj(static_cast<int>(args.size()));
  });
  for (const auto& text : kAwkwardTexts) {
    seen.clear();
    EXPECT_EQ(tk.call("record_words", text, "second").to_int(), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{text, "second"}));
  }
  // Renaming a command to the empty string deletes it in Tcl, here before seen goes out of scope.
  tk.call("rename", "record_words", "");
}

TEST(InterpCall, ListsAreBuiltFromElements) {
  auto& tk = interp();
  Obj types = list(list("CSV Files", "*.csv"), list("All {Files}", "*.*"));
  // Two nested pairs count as 2 elements; joined flat they would be 4.
  EXPECT_EQ(tk.call("llength", types).to_int(), 2);
  EXPECT_EQ(tk.call("lindex", types, 1, 0).str(), "All {Files}");
  EXPECT_EQ(tk.call("lindex", pad(24, 0), 0).to_int(), 24);
  auto items = list_of({"a b", "[c]", ""}).elements();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].str(), "a b");
  EXPECT_EQ(items[1].str(), "[c]");
  EXPECT_EQ(items[2].str(), "");
}

TEST(InterpCall, ResultsReadBackAsIntAndDouble) {
  auto& tk = interp();
  EXPECT_EQ(tk.call("expr", "6*7").to_int(), 42);
  EXPECT_DOUBLE_EQ(tk.call("expr", "1/4.0").to_double(), 0.25);
  // The text starts with a digit, but a number followed by other characters must be refused, not
  // cut to 4.
  EXPECT_THROW((void)Obj("4x").to_int(), TclError);
}

TEST(InterpCall, FailedCallCarriesTclMessage) {
  auto& tk = interp();
  try {
    tk.call("no_such_command", "arg");
    // FAIL records the failure and returns from the test; it throws no TclError, so the handler
    // below cannot swallow it.
    FAIL() << "no error";
  } catch (const TclError& e) {
    EXPECT_STREQ(e.what(), "invalid command name \"no_such_command\"");
  }
  try {
    tk.call("label", ".bad", "-fg", "not a colour");
    FAIL() << "no error";
  } catch (const TclError& e) {
    EXPECT_STREQ(e.what(), "unknown color name \"not a colour\"");
  }
}

TEST(InterpCall, CommandExceptionBecomesTclError) {
  auto& tk = interp();
  // The exception starts inside a callback run by Tcl, so its text has to travel as a Tcl error
  // result and come out of call() as a TclError.
  tk.create_command("fails", []() { throw std::runtime_error("went wrong"); });
  try {
    tk.call("fails");
    FAIL() << "no error";
  } catch (const TclError& e) {
    EXPECT_STREQ(e.what(), "went wrong");
  }
  tk.call("rename", "fails", "");
}

TEST(InterpCall, DeletingCommandReleasesCallable) {
  auto& tk = interp();
  auto token = std::make_shared<int>(0);
  tk.create_command("holds_token", [token]() {});
  // One reference is the local token, the other the copy inside the registered closure. The count
  // must fall to 1 as soon as the command is deleted, not when the interpreter ends.
  EXPECT_EQ(token.use_count(), 2);
  tk.call("rename", "holds_token", "");
  EXPECT_EQ(token.use_count(), 1);
}

TEST(InterpBind, EventRunsCallable) {
  auto& tk = interp();
  tk.call("frame", ".target", "-width", 50, "-height", 50);
  tk.call("pack", ".target");
  tk.call("update");
  int entered = 0;
  // Bound after the update, so an Enter event caused by the frame first appearing under the
  // pointer is not counted.
  tk.bind(".target", "<Enter>", [&entered]() { ++entered; });
  tk.call("event", "generate", ".target", "<Enter>");
  tk.call("update");
  EXPECT_EQ(entered, 1);
  tk.call("destroy", ".target");
}

TEST(Poster, ClosuresFromSeveralThreadsRunInOrderOnTheUiThread) {
  auto& tk = interp();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  const auto ui = std::this_thread::get_id();
  std::map<int, std::vector<int>> order;  // touched on the UI thread only
  int ran = 0;
  bool off_thread = false;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // The poster is obtained on the UI thread while the closure is built, and each worker owns its
    // copy. t is copied too, because the loop goes on changing it.
    workers.emplace_back([&, t, poster = tk.poster()]() {
      for (int i = 0; i < kPerThread; ++i) {
        poster.post([&, t, i]() {
          off_thread |= std::this_thread::get_id() != ui;
          order[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  // No events are handled while this thread waits here, so post() has to return without waiting
  // for its closure to run.
  for (auto& w : workers) w.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // ran changes only inside update, on this thread, so it needs no lock. The deadline turns a lost
  // closure into a failed check instead of an endless loop.
  while (ran < kThreads * kPerThread && std::chrono::steady_clock::now() < deadline) {
    tk.call("update");
  }
  ASSERT_EQ(ran, kThreads * kPerThread);
  EXPECT_FALSE(off_thread);
  // Workers may interleave in any way, so order is checked per worker: each list must read 0 to
  // 199.
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(order[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(order[t][i], i);
  }
}

TEST(Poster, UpdateIdletasksDoesNotRunPostedClosures) {
  auto& tk = interp();
  bool ran = false;
  tk.poster().post([&ran]() { ran = true; });
  // This form of update runs idle callbacks only, while posted closures wait for the full event
  // loop.
  tk.call("update", "idletasks");
  EXPECT_FALSE(ran);
  tk.call("update");
  EXPECT_TRUE(ran);
}

TEST(NativeText, RoundTripsThroughTheSystemEncoding) {
  interp();  // the system encoding is set up with the interpreter
  for (const std::string text : {"plain.csv", "/tmp/a b/[1] {2}.csv", "caf\xC3\xA9.csv"}) {
    EXPECT_EQ(to_native(from_native(text)), text);
  }
}

TEST(ChildPath, JoinsUnderRootAndDeeper) {
  // The root path already ends in a dot, so only deeper parents get one added; "..a" would be no
  // valid window path.
  EXPECT_EQ(child_path(".", "a"), ".a");
  EXPECT_EQ(child_path(".a", "b"), ".a.b");
}

}  // namespace
}  // namespace talvorin::tk
