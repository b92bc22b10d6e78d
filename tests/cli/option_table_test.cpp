// talvorin-merge's option table against everything else that names the
// options: the bash completion, the manual page, the README's usage block and
// --help's paragraph on layouts. A row added to the table without its lines
// there fails here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_arguments.h"
#include "cli/option_table.h"
#include "engine/merge_engine.h"
#include "merge/candle_layout.h"
#include "report/market_calendar.h"

namespace talvorin::cli {
namespace {

using ::testing::HasSubstr;
using Names = std::set<std::string>;

auto source_file(const std::string& path) -> std::string {
  std::ifstream in(TALVORIN_SOURCE_DIR "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// The text from the first `from` after `at` to the `to` after it.
auto between(std::string_view text, std::string_view from, std::string_view to, std::size_t at = 0)
    -> std::string_view {
  const std::size_t start = text.find(from, at);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find(to, start + from.size());
  return text.substr(start + from.size(), end - start - from.size());
}

// Every word in `text` that is an option's form: "--" alone, or one or two
// dashes and a letter, standing at a word's start ("-5" and "YYYY-MM" are not).
auto options_in(std::string_view text) -> Names {
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  Names found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-' || (i > 0 && (word_char(text[i - 1]) || text[i - 1] == '-'))) continue;
    std::size_t end = i;
    while (end < text.size() && (word_char(text[end]) || text[end] == '-')) ++end;
    const std::string_view word = text.substr(i, end - i);
    const std::string_view after_dashes = word.substr(word.starts_with("--") ? 2 : 1);
    if (word == "--" ||
        (!after_dashes.empty() && std::isalpha(static_cast<unsigned char>(after_dashes[0])) != 0))
      found.emplace(word);
    i = end;
  }
  return found;
}

// roff as plain text: "\-" a dash, font changes and macro names dropped.
auto plain_roff(std::string_view roff) -> std::string {
  std::string text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') {
      text += '-';
      ++i;
    } else if (roff[i] == '\\' && i + 2 < roff.size() && roff[i + 1] == 'f') {
      i += 2;
    } else if (roff[i] == '.' && (i == 0 || roff[i - 1] == '\n')) {
      while (i + 1 < roff.size() && roff[i + 1] != ' ' && roff[i + 1] != '\n') ++i;
    } else {
      text += roff[i];
    }
  }
  return text;
}

auto table_names() -> Names {
  const std::vector<std::string> names = option_names();
  return {names.begin(), names.end()};
}

// The words of `text`, split at white space.
auto words(std::string_view text) -> Names {
  Names found;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) found.insert(word);
  return found;
}

// The lines of `text`, without the white space around them.
auto lines(std::string_view text) -> Names {
  Names found;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    line.erase(0, line.find_first_not_of(" \t"));
    line.erase(line.find_last_not_of(" \t") + 1);
    if (!line.empty()) found.insert(line);
  }
  return found;
}

// The manual's section `name`, up to the next one.
auto manual_section(std::string_view name) -> std::string {
  const std::string manual = source_file("packaging/talvorin-merge.1");
  return std::string(between(manual, ".SH " + std::string(name) + "\n", "\n.SH "));
}

TEST(OptionTable, FormsAreWellMadeAndUnique) {
  Names seen;
  for (const OptionSpec& option : option_table()) {
    EXPECT_TRUE(option.long_name.empty() || option.long_name.starts_with("--")) << option.long_name;
    EXPECT_TRUE(option.short_name.empty() || option.short_name == "--" ||
                (option.short_name.size() == 2 && option.short_name[0] == '-'))
        << option.short_name;
    EXPECT_EQ(option.takes_value(), !option.needs.empty()) << option.long_name;
    EXPECT_NE(option.set, nullptr) << option.long_name;
  }
  for (const std::string& name : option_names()) {
    EXPECT_TRUE(seen.insert(name).second) << name << " is in two rows";
  }
}

// A row's help, written out or wrapped, ends by column 73 like the others.
TEST(OptionTable, HelpLinesEndByColumn73) {
  std::istringstream help(option_help());
  for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 73U) << line;
}

TEST(OptionTable, EveryValueIsNamedWhenMissing) {
  struct Case {
    std::string option;
    std::string error;
  };
  const Case cases[] = {
      {"-o", "option -o needs a file name"},
      {"--output", "option --output needs a file name"},
      {"--report", "option --report needs a file name or -"},
      {"--conflicts", "option --conflicts needs a file name"},
      {"--price-tolerance", "option --price-tolerance needs a number"},
      {"--coverage", "option --coverage needs a file name"},
      {"--calendar", "option --calendar needs 24x7, weekdays or fx"},
      {"--holidays", "option --holidays needs a file name"},
      {"--zone", "option --zone needs a time zone"},
      {"--zone-of", "option --zone-of needs FILE=ZONE"},
      {"--output-zone", "option --output-zone needs a time zone"},
      {"--utc-offset", "option --utc-offset needs an offset such as +03:00"},
      {"--memory", "option --memory needs a size"},
      {"--layout", "option --layout needs a layout or auto"},
      {"--layout-of", "option --layout-of needs FILE=LAYOUT"},
      {"--columns", "option --columns needs a list of columns"},
      {"--columns-of", "option --columns-of needs FILE=LIST"},
      {"--files-from", "option --files-from needs a file name or -"},
      {"--files0-from", "option --files0-from needs a file name or -"},
      {"--timeframe", "option --timeframe needs a timeframe"},
      {"--session-start", "option --session-start needs a time such as 09:30"},
      {"--output-layout", "option --output-layout needs a layout"},
      {"--line-end", "option --line-end needs crlf or lf"},
      {"--encoding", "option --encoding needs an encoding"},
      {"--encoding-of", "option --encoding-of needs FILE=ENC"},
      {"--stamped-at", "option --stamped-at needs open or close"},
      {"--stamped-at-of", "option --stamped-at-of needs FILE=WHEN"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"a.csv", c.option};
    const std::vector<char*> argv = {args[0].data(), args[1].data()};
    EXPECT_EQ(parse_arguments(argv).usage_error, c.error);
  }
  // And every option of the table that takes a value is among them.
  Names valued;
  for (const OptionSpec& option : option_table()) {
    if (!option.takes_value()) continue;
    valued.insert(option.long_name);
    if (!option.short_name.empty()) valued.insert(option.short_name);
  }
  Names listed;
  for (const Case& c : cases) listed.insert(c.option);
  EXPECT_EQ(valued, listed);
}

// An option with a value is given once, whatever its forms, unless it may
// repeat; switches may come again.
TEST(OptionTable, ASecondValueIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string zone = "the zone (--zone or --utc-offset)";
  const Case cases[] = {
      {{"-o", "x.csv", "-o", "y.csv"}, "the output is given more than once"},
      {{"--output=x.csv", "-oy.csv"}, "the output is given more than once"},
      {{"--report", "a.json", "--report", "b.json"}, "--report is given more than once"},
      {{"--report=a.json", "--report", "a.json"}, "--report is given more than once"},
      {{"--conflicts", "a.csv", "--conflicts", "b.csv"}, "--conflicts is given more than once"},
      {{"--price-tolerance", "0.1", "--price-tolerance", "0.2"},
       "--price-tolerance is given more than once"},
      {{"--coverage", "a.svg", "--coverage", "b.svg"}, "--coverage is given more than once"},
      {{"--calendar", "fx", "--calendar", "24x7"}, "--calendar is given more than once"},
      {{"--holidays", "a.txt", "--holidays", "b.txt"}, "--holidays is given more than once"},
      {{"--memory", "1G", "--memory", "2G"}, "--memory is given more than once"},
      {{"--layout", "auto", "--layout", "auto"}, "--layout is given more than once"},
      {{"--encoding", "latin1", "--encoding", "auto"}, "--encoding is given more than once"},
      {{"--columns", "datetime,open,high,low,close", "--columns", "datetime,open,high,low,close"},
       "--columns is given more than once"},
      {{"--output-zone", "UTC", "--output-zone", "UTC"}, "--output-zone is given more than once"},
      {{"--timeframe", "1h", "--timeframe", "H1"}, "--timeframe is given more than once"},
      {{"--session-start", "09:30", "--timeframe", "1d", "--session-start", "09:30"},
       "--session-start is given more than once"},
      {{"--output-layout", "epoch-s", "--output-layout", "epoch-s"},
       "--output-layout is given more than once"},
      {{"--line-end", "lf", "--line-end", "crlf"}, "--line-end is given more than once"},
      {{"--stamped-at", "open", "--stamped-at", "close"}, "--stamped-at is given more than once"},
      {{"--zone", "UTC", "--zone", "Europe/Athens"}, zone + " is given more than once"},
      {{"--utc-offset", "+03:00", "--utc-offset", "+03:00"}, zone + " is given more than once"},
      {{"--zone", "UTC", "--utc-offset", "+03:00"}, zone + " is given more than once"},
      {{"--utc-offset", "+03:00", "--zone=UTC"}, zone + " is given more than once"},
      // The first error stands.
      {{"--memory", "x", "--memory", "1G"}, "invalid memory size 'x' (for example 256M or 1G)"},
      {{"--zone-of",   "a.csv=UTC",  "--zone-of",     "a.csv=UTC",    "-q",
        "-q",          "--strict",   "--strict",      "--layout-of",  "a.csv=auto",
        "--layout-of", "a.csv=auto", "--encoding-of", "a.csv=latin1", "--encoding-of",
        "a.csv=auto",  "--progress", "--progress",    "--header",     "--header",
        "-o",          "out.csv"},
       ""},
      {{"--stamped-at-of", "a.csv=close", "--stamped-at-of", "a.csv=open", "-o", "out.csv"}, ""},
      {{"--columns-of", "a.csv=date,time,open,high,low,close", "--columns-of",
        "a.csv=date,time,open,high,low,close", "-o", "out.csv"},
       ""},
  };
  Names refused;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"a.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv(args.size());
    std::ranges::transform(args, argv.begin(), [](std::string& arg) { return arg.data(); });
    EXPECT_EQ(parse_arguments(argv).usage_error, c.error) << c.error;
    if (c.error.ends_with(" is given more than once")) refused.insert(c.args.front());
  }
  // Every option with a value that may not repeat is among them.
  Names once;
  for (const OptionSpec& option : option_table()) {
    if (!option.once_name().empty())
      once.insert(option.short_name.empty() ? option.long_name : option.short_name);
  }
  refused.erase("--output=x.csv");
  refused.erase("--report=a.json");
  EXPECT_EQ(once, refused);
}

TEST(OptionTable, DefaultsComeFromWhereTheyAreSet) {
  EXPECT_EQ(CliArguments{}.memory_budget, MergeOptions::kDefaultMemoryBudget);
  EXPECT_EQ(parse_size(size_name(MergeOptions::kDefaultMemoryBudget)),
            MergeOptions::kDefaultMemoryBudget);
  struct Case {
    std::size_t bytes;
    std::string name;
  };
  const Case cases[] = {
      {std::size_t{256} << 20, "256M"},
      {std::size_t{1536} << 10, "1536K"},
      {1000, "1000"},
      {std::size_t{1} << 40, "1T"},
      {std::size_t{3} << 30, "3G"},
      {std::size_t{2048} << 40, "2048T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(size_name(c.bytes), c.name);
    EXPECT_EQ(parse_size(c.name), c.bytes) << c.name;
  }
  const std::string help = help_text();
  EXPECT_THAT(help, HasSubstr("(default " + size_name(MergeOptions::kDefaultMemoryBudget) + ")"));
  EXPECT_THAT(help, HasSubstr("(default " + layout_name(CandleLayout{}) + ")"));
  EXPECT_THAT(help, HasSubstr(std::string(report::calendar_name(report::MarketCalendar{}.kind)) +
                              " (default;"));
}

// Every option's help starts in one column: beside the option, or on the
// next line when the option and its value leave less than two spaces.
TEST(OptionTable, HelpStartsInOneColumn) {
  constexpr std::size_t kColumn = 24;
  std::istringstream help(option_help());
  bool help_below = false;  // the line before was an option alone
  for (std::string line; std::getline(help, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    ASSERT_NE(start, std::string::npos) << "an empty line in the option list";
    if (start == kColumn) {
      help_below = false;
      continue;
    }
    EXPECT_FALSE(help_below) << line << ": the help above it is missing";
    EXPECT_TRUE(start == 2 || start == 6) << line;  // "  -o, --output", "      --strict"
    const std::size_t gap = line.find("  ", start);
    if (gap == std::string::npos) {
      help_below = true;
      continue;
    }
    EXPECT_EQ(line.find_first_not_of(' ', gap), kColumn) << line;
  }
  EXPECT_FALSE(help_below) << "the last option has no help";
}

// --help says what "-" is, as an input and as the output.
TEST(OptionTable, HelpNamesStandardInputAndOutput) {
  const std::string help = help_text();
  EXPECT_THAT(help, ::testing::StartsWith(std::string(kUsageLine)));
  EXPECT_THAT(help, HasSubstr("A FILE of - is standard input;"));
  EXPECT_THAT(help, HasSubstr("-o - writes the rows to\nstandard output"));
}

// The words the completion offers for "-", and for the values of --calendar
// and --layout, are the table's.
TEST(OptionTable, CompletionOffersTheTablesWords) {
  const std::string completion = source_file("packaging/talvorin-merge.bash-completion");
  const std::string_view offered =
      between(completion, "compgen -W \"", "\"", completion.find("if [[ $cur == -* ]]"));
  Names expected = table_names();
  expected.erase("--");  // after "--" only files are completed
  EXPECT_EQ(words(offered), expected);

  Names calendars;
  for (const auto& calendar : report::kCalendarNames) calendars.emplace(calendar.name);
  EXPECT_EQ(words(between(completion, "compgen -W \"", "\"", completion.find("--calendar)"))),
            calendars);

  const Names layouts =
      lines(between(completion, "compgen -W \"", "\"", completion.find("--layout)")));
  EXPECT_TRUE(layouts.contains(std::string(kAutoLayout)));
  for (const std::string& layout : layouts) {
    EXPECT_TRUE(parse_input_layout(layout).has_value()) << layout;
  }
}

// The layouts the completion offers: those of --layout's word list, and
// those written with a tab ("\\t"), which it lists apart, each in quotes.
auto completion_layouts() -> Names {
  const std::string completion = source_file("packaging/talvorin-merge.bash-completion");
  const std::size_t arm = completion.find("--layout)");
  Names layouts = lines(between(completion, "compgen -W \"", "\"", arm));
  std::string_view tabbed = between(completion, "for name in ", "; do", arm);
  while (tabbed.find('\'') != std::string_view::npos) {
    tabbed.remove_prefix(tabbed.find('\'') + 1);
    layouts.emplace(tabbed.substr(0, tabbed.find('\'')));
    tabbed.remove_prefix(tabbed.find('\'') + 1);
  }
  return layouts;
}

// A date as a layout spells it: one order, joined by one mark.
struct DateSpelling {
  std::size_t order;  // in kDateForms
  char mark;  // of kDateMarks
  std::string text;
};

auto date_spellings() -> std::vector<DateSpelling> {
  std::vector<DateSpelling> spellings;
  for (std::size_t order = 0; order < kDateForms.size(); ++order) {
    for (const char mark : kDateMarks) {
      const std::string joint = mark == '\0' ? "" : std::string(1, mark);
      const auto& parts = kDateForms[order].parts;
      std::string text(parts[0]);
      text += joint;
      text += parts[1];
      text += joint;
      text += parts[2];
      spellings.push_back({order, mark, text});
    }
  }
  return spellings;
}

// Each layout the completion offers is read as one, and between them they
// show every named form a layout's name is made of: each date order and each
// mark, each clock and epoch, each separator (a tab as "\\t"), the joins of a
// date and time in one field, and +decimal-comma.
TEST(OptionTable, CompletionOffersEveryLayoutForm) {
  std::string all;
  for (const std::string& layout : completion_layouts()) {
    EXPECT_TRUE(parse_input_layout(layout).has_value()) << layout;
    all += layout + "\n";
  }
  std::vector<std::string> forms = {
      std::string(kAutoLayout), std::string(kDecimalComma), ",", ";", "\\t", " HH", "THH", "Z"};
  for (const ClockForm& clock : kClockForms) forms.emplace_back(clock.spelling);
  for (const EpochForm& epoch : kEpochForms) forms.emplace_back(epoch.word);
  for (const std::string& form : forms) EXPECT_THAT(all, HasSubstr(form));

  std::set<std::size_t> orders;
  std::set<char> marks;
  for (const DateSpelling& date : date_spellings()) {
    if (all.find(date.text) == std::string::npos) continue;
    orders.insert(date.order);
    marks.insert(date.mark);
  }
  EXPECT_EQ(orders.size(), kDateForms.size());
  EXPECT_EQ(marks, std::set<char>(kDateMarks.begin(), kDateMarks.end()));
}

// Each option with a value has its arm in the completion's `case`, which says
// how its value is completed, and each arm names such options.
TEST(OptionTable, CompletionCompletesEveryValue) {
  const std::string completion = source_file("packaging/talvorin-merge.bash-completion");
  Names armed;
  std::istringstream arms{std::string(between(completion, "case $option in\n", "esac"))};
  for (std::string line; std::getline(arms, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] != '-' || !line.ends_with(")")) continue;
    std::string arm = line.substr(start, line.size() - start - 1);
    std::ranges::replace(arm, '|', ' ');
    armed.merge(words(arm));
  }
  Names valued;
  for (const OptionSpec& option : option_table()) {
    if (!option.takes_value()) continue;
    valued.insert(option.long_name);
    if (!option.short_name.empty()) valued.insert(option.short_name);
  }
  EXPECT_EQ(armed, valued);
}

// The manual's synopsis shows every option (one of its forms), and its
// OPTIONS section has an entry naming all of an option's forms, and neither
// names an option the table lacks.
TEST(OptionTable, ManualNamesEveryOption) {
  const Names synopsis = options_in(plain_roff(manual_section("SYNOPSIS")));
  Names entries;
  std::vector<Names> tags;
  const std::string options = manual_section("OPTIONS");
  for (std::size_t at = options.find(".TP\n"); at != std::string::npos;
       at = options.find(".TP\n", at + 1)) {
    const std::size_t start = at + 4;
    tags.push_back(
        options_in(plain_roff(options.substr(start, options.find('\n', start) - start))));
    entries.insert(tags.back().begin(), tags.back().end());
  }
  for (const OptionSpec& option : option_table()) {
    const std::string& name = option.long_name.empty() ? option.short_name : option.long_name;
    EXPECT_TRUE(synopsis.contains(option.long_name) || synopsis.contains(option.short_name))
        << name << " is not in the manual's SYNOPSIS";
    Names forms;
    if (!option.long_name.empty()) forms.insert(option.long_name);
    if (!option.short_name.empty()) forms.insert(option.short_name);
    EXPECT_TRUE(std::ranges::find(tags, forms) != tags.end())
        << name << " has no entry of its own under the manual's OPTIONS";
  }
  const Names table = table_names();
  for (const Names& found : {synopsis, entries}) {
    for (const std::string& name : found) {
      EXPECT_TRUE(table.contains(name)) << name << " is in the manual but not in the table";
    }
  }
}

// The manual's EXIT STATUS names every option whose value can be refused.
TEST(OptionTable, ManualExitStatusNamesEveryRefusedValue) {
  const std::string exit_status = plain_roff(manual_section("EXIT STATUS"));
  for (const OptionSpec& option : option_table()) {
    if (!option.takes_value()) continue;
    std::vector<std::string> args = {"-o", "out.csv", "in.csv", option.long_name, "no such value"};
    std::vector<char*> argv(args.size());
    std::ranges::transform(args, argv.begin(), [](std::string& arg) { return arg.data(); });
    const std::string error = parse_arguments(argv).usage_error;
    if (error.empty() || error.ends_with(" is given more than once")) continue;
    EXPECT_THAT(exit_status, HasSubstr(option.long_name))
        << option.long_name << " refuses a value, and EXIT STATUS does not name it";
  }
}

// The README's usage block is --help's text.
TEST(OptionTable, ReadmeUsageIsTheHelp) {
  const std::string readme = source_file("README.md");
  const std::string_view block =
      between(readme, "```\n", "\n```", readme.find("\n## talvorin-merge\n"));
  EXPECT_EQ(std::string(block) + "\n", help_text());
}

// The README's usage block, under "## talvorin-merge", names the table's
// options and no other.
TEST(OptionTable, ReadmeUsageNamesEveryOption) {
  const std::string readme = source_file("README.md");
  const std::string_view block =
      between(readme, "```\n", "\n```", readme.find("\n## talvorin-merge\n"));
  ASSERT_TRUE(block.starts_with("Usage: talvorin-merge")) << block.substr(0, 80);
  EXPECT_EQ(options_in(block), table_names());
}

// --help's paragraph on layouts names every named form that a layout's name
// is made of, and --calendar's help every calendar.
TEST(OptionTable, HelpNamesEveryLayoutFormAndCalendar) {
  const std::string help = help_text();
  const std::string_view layouts = between(help, "\nA LAYOUT names", "\n\n");
  std::vector<std::string> forms = {std::string(kAutoLayout), std::string(kDecimalComma)};
  for (const DateForm& date : kDateForms) {
    std::string spelled;
    for (const std::string_view part : date.parts)
      spelled += (spelled.empty() ? "" : " ") + std::string(part);
    forms.push_back(spelled);
  }
  for (const ClockForm& clock : kClockForms) forms.emplace_back(clock.spelling);
  for (const EpochForm& epoch : kEpochForms) forms.emplace_back(epoch.word);
  for (const std::string_view date : kMonthNameDates) forms.emplace_back(date);
  for (const OffsetForm& offset : kOffsetForms) forms.emplace_back(offset.spelling);
  forms.emplace_back(kDateOnly);
  for (const std::string& form : forms) {
    EXPECT_TRUE(form == kAutoLayout || layouts.find(form) != std::string_view::npos) << form;
  }
  EXPECT_THAT(help, HasSubstr("or " + std::string(kAutoLayout) + ":"));
  const auto table = option_table();
  const auto calendar = std::ranges::find_if(
      table, [](const OptionSpec& option) { return option.long_name == "--calendar"; });
  ASSERT_NE(calendar, table.end());
  std::string calendar_help = calendar->help;
  std::ranges::replace(calendar_help, '\n', ' ');
  for (const report::CalendarName& row : report::kCalendarNames) {
    EXPECT_THAT(calendar_help, HasSubstr(std::string(row.name))) << row.name;
    EXPECT_THAT(calendar_help, HasSubstr(std::string(row.hours))) << row.name;
  }
}

}  // namespace
}  // namespace talvorin::cli
