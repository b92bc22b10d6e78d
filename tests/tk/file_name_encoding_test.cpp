// The file-name encoding: every byte string comes back unchanged from Tcl,
// well-formed UTF-8 reads as text, each other byte shows as U+FFFD; Tcl's
// channels read through it in pieces as in one; and it is chosen for the
// locales that say UTF-8 or nothing.
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tk/file_name_encoding.h"
#include "tk/interp.h"
#include "tk/native_text.h"
#include "tk/support/locale_variables.h"

namespace talvorin::tk {
namespace {

// Sends byte strings, a file and sets of locale variables through Tcl and compares the results
// with fixed values or with a direct conversion by from_native. The tests share one Interp, built
// at the first call, and call interp() before they convert text or switch locales, because the
// system encoding is set up with the interpreter.
auto interp() -> Interp& {
  static Interp instance;
  return instance;
}

TEST(FileNameEncoding, EveryNameGoesThereAndBackUnchanged) {
  struct Case {
    const char* what;
    std::string native;
    std::string shown;
    int length;  // Tcl's string length: a pair of surrogates counts twice
  };
  // Each byte outside well-formed UTF-8 counts as one character, so "a\xE2\x82" has length 1 + 2 =
  // 3. U+10080 splits into D800 and DC80, so a genuine pair can hold a half from DC80..DCFF and
  // must still read as text. ED B2 80 would decode to DC80 itself, yet has to come back as three
  // bytes.
  const Case cases[] = {
      {"ASCII", "plain.csv", "plain.csv", 9},
      {"UTF-8", "gr\u00fc\u00df \u20ac.csv", "gr\u00fc\u00df \u20ac.csv", 10},
      {"beyond the BMP", "\U0001F600.csv", "\U0001F600.csv", 6},
      {"low half in DC80..DCFF", "\U00010080", "\U00010080", 2},
      {"Latin-1 byte", "caf\xE9.csv", "caf\uFFFD.csv", 8},
      {"bytes that start nothing", "\x80\xBF\xFF", "\uFFFD\uFFFD\uFFFD", 3},
      {"cut short", "a\xE2\x82", "a\uFFFD\uFFFD", 3},
      {"cut short before ASCII", "\xE2\x82z", "\uFFFD\uFFFDz", 3},
      {"overlong slash", "\xC0\xAF", "\uFFFD\uFFFD", 2},
      {"encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", 3},
      {"an escape's own bytes", "\xED\xB2\x80", "\uFFFD\uFFFD\uFFFD", 3},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", 4},
  };
  interp();
  ASSERT_EQ(Tcl_GetEncodingName(nullptr), std::string(kFileNameEncoding));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto text = from_native(c.native);
    EXPECT_EQ(to_native(text), c.native);
    EXPECT_EQ(interp().call("string", "length", text).to_int(), c.length);
    EXPECT_EQ(to_native(readable(text)), c.shown);
  }
}

TEST(FileNameEncoding, ChannelsReadInPiecesAsInOne) {
  testing::TempFolder folder;
  std::string native;
  // Each round is 2 + 3 + 4 + 1 + 1 = 11 bytes. The lone E9 could open a three-byte sequence; only
  // the space after it shows that it does not.
  for (int i = 0; i < 20000; ++i) native += "\u00e9\u20ac\U0001F600\xE9 ";
  const auto path = folder.write("text", "first line\n" + native);
  const auto channel = interp().call("open", from_native(path), "r");
  // 4093 is 372 * 11 + 1, so successive buffers of that size start one byte further into the round
  // and cut its characters at different places.
  interp().call("fconfigure", channel, "-buffersize", 4093);
  EXPECT_EQ(interp().call("gets", channel).str(), "first line");
  const auto text = interp().call("read", channel);
  interp().call("close", channel);
  EXPECT_EQ(text.str(), from_native(native));
  EXPECT_EQ(interp().call("string", "length", text).to_int(), 20000 * 6);
}

TEST(FileNameEncoding, ChosenWhenTheLocaleSaysUtf8OrNothing) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string encoding;
  };
  const Case cases[] = {
      {{}, kFileNameEncoding},
      {{{"LANG", "C"}}, kFileNameEncoding},
      {{{"LC_ALL", "POSIX"}, {"LANG", "C.UTF-8"}}, kFileNameEncoding},
      {{{"LANG", "C.UTF-8"}}, kFileNameEncoding},
      {{{"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "C"}}, kFileNameEncoding},
      {{{"LANG", "de_DE.ISO-8859-15"}}, "iso8859-15"},
      {{{"LC_ALL", "ja_JP.eucJP"}, {"LANG", "C.UTF-8"}}, "euc-jp"},
  };
  interp();
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.variables) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    // Destroyed at the end of each round, which restores the program's own variables before the
    // next case.
    const testing::LocaleVariables locale(c.variables);
    EXPECT_EQ(interp().call("encoding", "system").str(), c.encoding);
  }
  EXPECT_EQ(interp().call("encoding", "system").str(), kFileNameEncoding);
}

}  // namespace
}  // namespace talvorin::tk
