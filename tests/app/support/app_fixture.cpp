/*
 * Keeps one Tk interpreter and one application window alive for the tests, built on first use,
 * with Tk's file and message dialogs replaced by commands that record their arguments. The
 * recorders and the fixture's accessors share one log: a call is appended to it, and the answer
 * registered under the dialog's name is returned. SetUp empties the calls and answers but leaves
 * the window as the previous test left it. Dialogs raised while the window is built are set aside
 * in a list of their own. The event loop advances through "update", or inside the real Tk dialog,
 * which is opened by its script-level command and so bypasses the recorders.
 */
#include "app/support/app_fixture.h"

#include <filesystem>
#include <memory>
#include <thread>

#include "app/window_icon.h"
#include "tk/native_text.h"

namespace talvorin::testing {

namespace {

struct DialogLog {
  std::vector<DialogCall> calls;
  std::vector<DialogCall> startup;
  std::map<std::string, std::string> answers;
};

// The log is built, at the latest, inside Window's constructor, so it is finished before the
// window is and destroyed after it. A recorder that runs while the window is torn down still finds
// its log.
auto log() -> DialogLog& {
  static DialogLog instance;
  return instance;
}

void replace_dialogs(tk::Interp& interp) {
  for (const char* name : {"tk_getOpenFile", "tk_getSaveFile", "tk_messageBox"}) {
    interp.create_command(name, [name = std::string(name)](const std::vector<tk::Obj>& args) {
      DialogCall call{name};
      for (const auto& arg : args) call.push_back(arg.str());
      log().calls.push_back(std::move(call));
      return tk::Obj(log().answers[name]);
    });
  }
}

// Start-up as the program does it, from a working directory that holds no
// icon file, with the dialogs already replaced so that any message is seen.
struct Window {
  // Declared before the app, so that the app is destroyed first, while its interpreter still
  // exists.
  tk::Interp interp{"talvorin"};
  std::unique_ptr<DataMergerApp> app;

  Window() {
    replace_dialogs(interp);
    const auto here = std::filesystem::current_path();
    const auto empty = std::filesystem::temp_directory_path() / "talvorin-test-no-icon";
    std::filesystem::create_directories(empty);
    std::filesystem::current_path(empty);
    set_window_icon(interp, ".");
    std::filesystem::current_path(here);
    app = std::make_unique<DataMergerApp>(interp, ".");
    // Runs what start-up has queued, so that a dialog raised from a queued handler still counts as
    // a start-up dialog.
    interp.call("update");
    log().startup = std::move(log().calls);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
    log().calls.clear();
  }
};

auto window() -> Window& {
  static Window instance;
  return instance;
}

}  // namespace

void AppFixture::SetUp() {
  // Builds the window before the first test body runs. Built later, the constructor would carry
  // that test's own recorded calls off into the start-up list.
  window();
  log().calls.clear();
  log().answers.clear();
}

auto AppFixture::interp() -> tk::Interp& { return window().interp; }
auto AppFixture::app() -> DataMergerApp& { return *window().app; }
auto AppFixture::dialogs() -> const std::vector<DialogCall>& { return log().calls; }
auto AppFixture::startup_dialogs() -> const std::vector<DialogCall>& { return log().startup; }
void AppFixture::answer(const std::string& dialog, const std::string& text) {
  log().answers[dialog] = text;
}

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of zero. The limit is looked at between updates and cannot cut a long handler short.
auto AppFixture::pump_until(const std::function<bool()>& done, std::chrono::seconds limit) -> bool {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    interp().call("update");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let a worker get on
  }
  return true;
}

auto AppFixture::real_open_dialog(const std::string& dir, const std::vector<std::string>& choice,
                                  std::vector<std::string>& shown) -> std::string {
  const std::string data = "::tk::dialog::file::__tk_filedialog";
  int polls = 0;
  std::string poll;
  // Tk keeps the dialog between uses, withdrawn, with the last folder listed:
  // it is ready once it is shown again with no listing of the folder pending.
  poll = interp().callback([&] {
    const bool shown_now = interp().call("winfo", "exists", ".__tk_filedialog").to_int() != 0 &&
                           interp().call("winfo", "ismapped", ".__tk_filedialog").to_int() != 0;
    const bool listed_now =
        shown_now && interp().call("info", "exists", data + "(updateId)").to_int() == 0;
    const auto icons = listed_now ? interp().call("set", data + "(icons)") : tk::Obj();
    const int count = listed_now ? interp().call(icons, "index", "end").to_int() : 0;
    // An empty folder also counts 0 entries, so the wait ends at the 1000th empty poll, after
    // roughly ten seconds, and the choice is entered anyway.
    if (count == 0 && ++polls < 1000) {
      interp().call("after", 10, poll);
      return;
    }
    for (int i = 0; i < count; ++i) shown.push_back(interp().call(icons, "get", i).str());
    const auto entry = interp().call("set", data + "(ent)");
    interp().call(entry, "delete", 0, "end");
    // Joined as a Tcl list, so that a file name with spaces stays one name.
    interp().call(entry, "insert", 0, tk::list_of(choice));
    interp().call(interp().call("set", data + "(okBtn)"), "invoke");
  });
  // A timer, not an idle handler: the dialog runs idle handlers before it
  // starts waiting for the answer, and an answer given then would be lost.
  interp().call("after", 10, poll);
  return interp()
      .call("::tk::dialog::file::", "open", "-title", "Select CSV Files", "-multiple", true,
            "-initialdir", tk::from_native(dir), "-filetypes",
            tk::list(tk::list("CSV Files", "*.csv"), tk::list("All Files", "*.*")))
      .str();
}

auto AppFixture::listed() -> std::vector<std::string> {
  std::vector<std::string> lines;
  for (const auto& line : interp().call(app().file_listbox, "get", 0, "end").elements()) {
    lines.push_back(line.str());
  }
  return lines;
}

auto AppFixture::cget(const std::string& widget, const std::string& option) -> std::string {
  return interp().call(widget, "cget", option).str();
}

// Splits the value as a Tcl list, so an element that contains spaces comes back as one string.
auto AppFixture::words(const std::string& widget, const std::string& option)
    -> std::vector<std::string> {
  std::vector<std::string> result;
  for (const auto& item : interp().call(widget, "cget", option).elements()) {
    result.push_back(item.str());
  }
  return result;
}

auto option_of(const DialogCall& call, const std::string& key) -> std::string {
  // Element 0 is the dialog's name, so the pairs start at 1. A last key without a value is
  // ignored, and the first match wins.
  for (std::size_t i = 1; i + 1 < call.size(); i += 2) {
    if (call[i] == key) return call[i + 1];
  }
  return "<absent>";
}

}  // namespace talvorin::testing
