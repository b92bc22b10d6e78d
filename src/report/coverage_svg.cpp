// See coverage_svg.h. The colours are the window's palette.
#include "report/coverage_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "merge/utf8.h"
#include "text/count_format.h"

namespace talvorin::report {

namespace {

constexpr const char* kBg = "#0a0d14";
constexpr const char* kCard = "#131b2a";
constexpr const char* kBorder = "#1e2d45";
constexpr const char* kAccent = "#00d4ff";
constexpr const char* kAccent2 = "#0088cc";
constexpr const char* kSuccess = "#00e5a0";
constexpr const char* kWarn = "#ffb800";
constexpr const char* kError = "#ff4d6d";
constexpr const char* kText = "#e8f0fe";
constexpr const char* kMuted = "#4a6080";

constexpr double kWidth = 1200;
constexpr double kNameLeft = 12;
constexpr double kNameWidth = 226;
constexpr double kPlotLeft = 250;
constexpr double kPlotRight = 1180;
constexpr double kLanesTop = 96;
constexpr double kTickRow = 8;  // conflict ticks above the output lane
constexpr double kCharWidth = 0.6;  // of a monospaced character, in font sizes
constexpr double kAxisFont = 11;
// Gaps with a title when hovered, at most: a title per gap of a thinly
// traded series would make a picture of hundreds of megabytes.
constexpr std::size_t kHoveredGaps = 200;
// Beyond this many lanes the date labels are repeated below them.
constexpr std::size_t kLanesForBottomAxis = 20;

// "1 gap", "2 gaps": a count with its noun.
auto counted(std::uint64_t n, std::string_view one, std::string_view many) -> std::string {
  return format_count(n) + " " + std::string(n == 1 ? one : many);
}

auto number(double value) -> std::string {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// U+FFFE or U+FFFF at `text[i]`: characters, but none that XML allows.
auto noncharacter_at(std::string_view text, std::size_t i) -> bool {
  return text.substr(i, 2) == "\xEF\xBF" && i + 2 < text.size() &&
         (text[i + 2] == '\xBE' || text[i + 2] == '\xBF');
}

// Text for an XML text node or attribute: markup characters escaped, and
// what XML does not allow as U+FFFD: control characters, U+FFFE and U+FFFF,
// and every byte of 0x80 or above of text that is not UTF-8 (an encoded
// surrogate among them).
auto xml_text(std::string_view text) -> std::string {
  Utf8Validator utf8;
  const bool valid = !utf8.feed(text) && !utf8.finish();
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else if (byte < 0x20 || byte == 0x7F || (!valid && byte >= 0x80)) out += kReplacement;
    else if (valid && noncharacter_at(text, i)) {
      out += kReplacement;
      i += 2;
    } else out += c;
  }
  return out;
}

auto base_name(std::string_view path) -> std::string_view {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos || slash + 1 == path.size() ? path
                                                                     : path.substr(slash + 1);
}

// The last `parts` components of `path`; the whole path when it has no more,
// or when the last one is empty (a name ending in '/', as base_name keeps it).
auto path_suffix(std::string_view path, std::size_t parts) -> std::string_view {
  std::size_t start = path.size();
  for (; parts > 0; --parts) {
    if (start == 0) return path;
    const std::size_t slash = path.find_last_of('/', start - 1);
    if (slash == std::string_view::npos || slash + 1 == path.size()) return path;
    start = slash;
  }
  return path.substr(start + 1);
}

// Each input's lane label: its base name, or, when another input has the same
// one, the shortest suffix of whole components that no other input ends in.
auto lane_labels(const std::vector<InputAudit>& inputs) -> std::vector<std::string> {
  std::map<std::string_view, std::vector<std::size_t>> by_base;
  for (std::size_t i = 0; i < inputs.size(); ++i) by_base[base_name(inputs[i].path)].push_back(i);
  std::vector<std::string> labels(inputs.size());
  for (const auto& [base, alike] : by_base) {
    for (const std::size_t i : alike) {
      const std::string_view path = inputs[i].path;
      std::string_view label = base;
      for (std::size_t parts = 2; label != path; ++parts) {
        const bool shared = std::ranges::any_of(alike, [&](std::size_t j) {
          return j != i && path_suffix(inputs[j].path, parts - 1) == label;
        });
        if (!shared) break;
        label = path_suffix(path, parts);
      }
      labels[i] = label;
    }
  }
  return labels;
}

// `text` cut to `chars` characters, the last of them an ellipsis when cut.
auto elide(std::string_view text, std::size_t chars) -> std::string {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ + 1 == chars) {
      std::size_t rest = 0;
      for (std::size_t j = i; j < text.size(); ++j) {
        if ((static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) ++rest;
      }
      if (rest > 1) return std::string(text.substr(0, i)) + "…";
      return std::string(text);
    }
  }
  return std::string(text);
}

// The time axis: minutes to x.
struct Axis {
  Minutes start = 0;
  double span = 1;  // minutes across the plot
  [[nodiscard]] auto x(Minutes t) const -> double {
    return kPlotLeft + double(t - start) * (kPlotRight - kPlotLeft) / span;
  }
};

// Rectangles of one lane in time order, merged where they meet within half a
// pixel, so a lane has at most one rectangle per pixel however many spans.
class LaneRects {
 public:
  // `stroke`: an outline colour, or none.
  LaneRects(std::string& out, const char* fill, double y, double height,
            const char* stroke = nullptr)
      : out_(out), fill_(fill), stroke_(stroke), y_(y), height_(height) {}
  LaneRects(const LaneRects&) = delete;
  auto operator=(const LaneRects&) -> LaneRects& = delete;
  ~LaneRects() { flush(); }

  void add(double x1, double x2) {
    x2 = std::max(x2, x1 + 1);  // a bar or a gap stays visible
    if (open_ && x1 <= right_ + 0.5) {
      right_ = std::max(right_, x2);
      return;
    }
    flush();
    open_ = true;
    left_ = x1;
    right_ = x2;
  }

 private:
  void flush() {
    if (!open_) return;
    out_ += "<rect x=\"" + number(left_) + "\" y=\"" + number(y_) + "\" width=\"" +
            number(right_ - left_) + "\" height=\"" + number(height_) + "\" fill=\"" + fill_ +
            "\"" + (stroke_ != nullptr ? std::string(" stroke=\"") + stroke_ + "\"" : "") + "/>\n";
    open_ = false;
  }

  std::string& out_;
  const char* fill_;
  const char* stroke_;
  double y_;
  double height_;
  bool open_ = false;
  double left_ = 0;
  double right_ = 0;
};

// The spans a series covers: from each run's first bar to the end of its last.
void draw_spans(LaneRects& rects, const Axis& axis, const SeriesTrack& times, Minutes step) {
  if (times.empty()) return;
  const Minutes bar = std::max<Minutes>(step, 1);
  Minutes run_start = times.first();
  times.for_each_break([&](const SeriesBreak& pair) {
    rects.add(axis.x(run_start), axis.x(pair.before + bar));
    run_start = pair.after;
  });
  rects.add(axis.x(run_start), axis.x(times.last() + bar));
}

struct Tick {
  Minutes at;
  std::string label;
};

// Date labels at round times on the output's clock, at most about seven
// across the axis.
auto date_ticks(const Axis& instants, const AuditCollector& audit) -> std::vector<Tick> {
  // Round times are found on the output's clock and drawn at their instants:
  // an offset read at a guess of the instant, then at the instant it gives.
  const auto instant_of = [&audit](Minutes shown) {
    const Minutes guess = shown - (audit.shown_minutes(shown) - shown);
    return shown - (audit.shown_minutes(guess) - guess);
  };
  const Minutes shown_start = audit.shown_minutes(instants.start);
  const Axis axis{shown_start, double(audit.shown_minutes(instants.start + Minutes(instants.span)) -
                                      shown_start)};
  struct Choice {
    Minutes minutes;  // a fixed size, or 0 for whole months
    int months;
  };
  constexpr Choice choices[] = {{60, 0},    {180, 0}, {360, 0}, {720, 0},  {1440, 0}, {2880, 0},
                                {10080, 0}, {0, 1},   {0, 3},   {0, 6},    {0, 12},   {0, 24},
                                {0, 60},    {0, 120}, {0, 600}, {0, 1200}, {0, 6000}};
  const Minutes end = axis.start + Minutes(axis.span);
  for (const Choice& choice : choices) {
    const double size =
        choice.minutes > 0 ? double(choice.minutes) : choice.months * 30.44 * kMinutesPerDay;
    if (axis.span / size > 7) continue;
    std::vector<Tick> ticks;
    char text[32];
    if (choice.minutes > 0) {
      // Weeks start on a Monday (1970-01-05); other sizes at round hours or days.
      const Minutes origin = choice.minutes == kMinutesPerWeek ? 4 * kMinutesPerDay : 0;
      Minutes t = axis.start - origin;
      t = (t >= 0 ? (t + choice.minutes - 1) / choice.minutes : t / choice.minutes) *
              choice.minutes +
          origin;
      for (; t <= end; t += choice.minutes) {
        const CandleTime c = from_minutes(t);
        if (choice.minutes < kMinutesPerDay) {
          std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", c.month, c.day, c.hour, c.minute);
        } else {
          std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
        }
        ticks.push_back({instant_of(t), text});
      }
    } else {
      const CandleTime first = from_minutes(axis.start);
      int month = first.year * 12 + first.month - 1;  // months since year 0
      if (first.day != 1 || first.hour != 0 || first.minute != 0) ++month;
      month = (month + choice.months - 1) / choice.months * choice.months;
      for (;; month += choice.months) {
        const Minutes t = to_minutes(CandleTime{month / 12, month % 12 + 1, 1, 0, 0});
        if (month / 12 > 9999 || t > end) break;
        if (choice.months % 12 == 0) {
          std::snprintf(text, sizeof text, "%04d", month / 12);
        } else {
          std::snprintf(text, sizeof text, "%04d-%02d", month / 12, month % 12 + 1);
        }
        ticks.push_back({instant_of(t), text});
      }
    }
    return ticks;
  }
  return {};
}

auto text_element(double x, double y, double size, const char* fill, const std::string& body,
                  const char* extra = "") -> std::string {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" + number(size) +
         "\" fill=\"" + fill + "\"" + extra + ">" + body + "</text>\n";
}

// The date labels at `y` and, from `line_top` to `line_bottom`, their grid
// lines; each label kept inside the picture, moved in from an edge.
auto axis_labels(const std::vector<Tick>& ticks, const Axis& axis, double y, double line_top,
                 double line_bottom) -> std::string {
  std::string out;
  for (const Tick& tick : ticks) {
    const double x = axis.x(tick.at);
    if (x < kPlotLeft || x > kPlotRight) continue;
    if (line_bottom > line_top) {
      out += "<line x1=\"" + number(x) + "\" y1=\"" + number(line_top) + "\" x2=\"" + number(x) +
             "\" y2=\"" + number(line_bottom) + "\" stroke=\"" + kBorder + "\"/>\n";
    }
    const double half = kCharWidth * kAxisFont * double(tick.label.size()) / 2;
    const double centre = std::min(x, kWidth - 4 - half);
    out += text_element(centre, y, kAxisFont, kMuted, xml_text(tick.label),
                        R"( text-anchor="middle")");
  }
  return out;
}

// A transparent rectangle that shows `title` when hovered.
auto hover_rect(double x, double y, double width, double height, const std::string& title)
    -> std::string {
  return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
         number(std::max(width, 1.0)) + "\" height=\"" + number(height) +
         R"(" fill="none" pointer-events="all"><title>)" + xml_text(title) + "</title></rect>\n";
}

// The name of a lane at the left, cut to its column, the full path as tooltip.
auto lane_name(const std::string& path, const std::string& shown, double y, double font)
    -> std::string {
  const auto chars = std::size_t(std::max(4.0, kNameWidth / (0.6 * font)));
  return "<text x=\"" + number(kNameLeft) + "\" y=\"" + number(y) + "\" font-size=\"" +
         number(font) + "\" fill=\"" + kText + "\"><title>" + xml_text(path) + "</title>" +
         xml_text(elide(shown, chars)) + "</text>\n";
}

// The gaps that get a title: the kHoveredGaps with the most missing bars
// (the earlier of equal ones), in time order; every gap when there are no more.
auto hovered_gaps(const GapList& gaps) -> std::vector<Gap> {
  std::vector<Gap> chosen;
  const auto smaller = [](const Gap& a, const Gap& b) {
    return a.missing != b.missing ? a.missing > b.missing : a.start < b.start;
  };
  for (const Gap& gap : gaps) {
    if (chosen.size() == kHoveredGaps && !smaller(gap, chosen.front())) continue;
    Gap kept = gap;
    kept.skip_reason.clear();  // not told here
    chosen.push_back(std::move(kept));
    std::push_heap(chosen.begin(), chosen.end(), smaller);
    if (chosen.size() > kHoveredGaps) {
      std::pop_heap(chosen.begin(), chosen.end(), smaller);
      chosen.pop_back();
    }
  }
  std::ranges::sort(chosen, {}, &Gap::start);
  return chosen;
}

// Each gap's closed-market parts in grey, then its open parts over them.
void draw_gap_parts(std::string& svg, const Axis& axis, const MergeFacts& facts, double top,
                    double height) {
  for (const bool open : {false, true}) {
    LaneRects rects(svg, open ? kWarn : kMuted, top, height);
    MarketHours hours(facts.calendar);
    for (const Gap& gap : facts.gaps) {
      if ((open ? gap.open_bars : gap.closed_bars) == 0) continue;
      for (Minutes at = gap.start; at < gap.end;) {
        const MarketHours::State state = hours.state_at(at);
        const Minutes end = std::min(state.until, gap.end);
        if (state.open == open) rects.add(axis.x(at), axis.x(end));
        at = end;
      }
    }
  }
}

// One input's lane at `top`: its name, the spans it covers (hollow when every
// row was dropped, as it then gave the output nothing) and its story as a
// title.
void draw_input_lane(std::string& svg, const InputAudit& input, const std::string& label,
                     const Axis& axis, double top, double pitch, double font,
                     const AuditCollector& audit) {
  const double bar = std::round(pitch * 0.6);
  const double bar_top = top + (pitch - bar) / 2;
  svg += lane_name(input.path, label, top + (pitch + font) / 2 - 1, font);
  svg += "<rect x=\"" + number(kPlotLeft) + "\" y=\"" + number(bar_top) + "\" width=\"" +
         number(kPlotRight - kPlotLeft) + "\" height=\"" + number(bar) + "\" fill=\"" + kCard +
         "\"/>\n";
  // An input whose every row was dropped gave the output nothing: its spans
  // are drawn hollow.
  const bool all_dropped = input.rows.kept == 0 && input.rows.dropped > 0;
  if (input.rows.times.empty()) {
    svg += text_element(kPlotLeft + 6, top + (pitch + font) / 2 - 1, font, kMuted,
                        format_count(input.records) + " records, no row used");
  } else if (all_dropped) {
    LaneRects rects(svg, "none", bar_top + 0.5, bar - 1, kAccent2);
    draw_spans(rects, axis, input.rows.times, input.rows.times.step());
  } else {
    LaneRects rects(svg, kAccent2, bar_top, bar);
    draw_spans(rects, axis, input.rows.times, input.rows.times.step());
  }
  std::string title = input.path + ": " + counted(input.records, "record", "records") + ", " +
                      counted(input.rows.kept, "row", "rows") + " written, " +
                      format_count(input.rows.dropped) + " dropped";
  if (all_dropped) title += " (every row dropped: a duplicate of an earlier file)";
  if (!input.rows.times.empty()) {
    title += ", " + audit.time_text(input.rows.times.first()) + " to " +
             audit.time_text(input.rows.times.last());
  }
  svg += hover_rect(kPlotLeft, bar_top, kPlotRight - kPlotLeft, bar, title);
}

// The counts under the title on one line, or on two split at a " · " when
// one would not fit.
auto counts_text(const std::string& counts) -> std::string {
  std::string out;
  const auto count_chars = double(std::ranges::count_if(
      counts, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  const std::string_view separator = " · ";
  const std::size_t split = counts.find(separator, counts.size() / 2);
  if (kNameLeft + kCharWidth * 12 * count_chars > kWidth - 12 && split != std::string::npos) {
    out += text_element(kNameLeft, 46, 12, kText, xml_text(counts.substr(0, split) + " ·"));
    out +=
        text_element(kNameLeft, 62, 12, kText, xml_text(counts.substr(split + separator.size())));
  } else {
    out += text_element(kNameLeft, 50, 12, kText, xml_text(counts));
  }
  return out;
}

}  // namespace

auto coverage_svg(const MergeFacts& facts) -> std::string {
  const AuditCollector& audit = facts.audit;
  const auto& inputs = audit.inputs();
  const auto lanes = static_cast<double>(inputs.size() + 1);
  // Lanes get thinner with more inputs, down to a floor that keeps the names
  // (one per lane) readable.
  const double pitch = std::clamp(std::round(480 / lanes), 8.0, 24.0);
  const double bar = std::round(pitch * 0.6);
  const double font = std::min(12.0, pitch - 1);
  const double output_top = kLanesTop + kTickRow;
  const double inputs_top = output_top + pitch + 8;
  const double lanes_bottom = inputs_top + double(inputs.size()) * pitch;
  const bool bottom_axis = inputs.size() > kLanesForBottomAxis;
  const double legend_y = lanes_bottom + (bottom_axis ? 46 : 30);
  const double height = legend_y + 22;

  // The axis spans every row read, from the earliest bar to the end of the latest.
  Axis axis;
  bool any = false;
  Minutes first = 0;
  Minutes last = 0;
  for (const InputAudit& input : inputs) {
    if (input.rows.times.empty()) continue;
    first = any ? std::min(first, input.rows.times.first()) : input.rows.times.first();
    last = any ? std::max(last, input.rows.times.last()) : input.rows.times.last();
    any = true;
  }
  axis.start = first;
  axis.span = double(std::max<Minutes>(last + std::max<Minutes>(facts.step, 1) - first, 1));

  const std::uint64_t trading = facts.gaps.trading();
  const std::uint64_t trading_bars = facts.gaps.open_bars();
  const std::uint64_t closed = facts.gaps.closed();

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + number(kWidth) + "\" height=\"" +
         number(height) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(height) +
         "\" font-family=\"'Courier New', 'Liberation Mono', monospace\">\n";
  svg += R"(<rect width="100%" height="100%" fill=")" + std::string(kBg) + "\"/>\n";
  svg +=
      text_element(kNameLeft, 28, 16, kAccent,
                   "talvorin-merge coverage: " + xml_text(elide(base_name(facts.output_path), 60)),
                   " font-weight=\"bold\"");
  const std::string counts = counted(inputs.size(), "file", "files") + " · " +
                             counted(facts.summary.merged, "row", "rows") + " written · " +
                             counted(facts.summary.dupes, "duplicate", "duplicates") + " (" +
                             format_count(audit.conflicting()) + " conflicting) · " +
                             counted(trading, "gap", "gaps") + " in trading time (" +
                             counted(trading_bars, "bar", "bars") + " missing) · " +
                             counted(closed, "closed-market gap", "closed-market gaps");
  svg += counts_text(counts);

  // Date labels and their grid lines through every lane; below them too when
  // the lanes run long.
  if (any) {
    const std::vector<Tick> ticks = date_ticks(axis, audit);
    svg += axis_labels(ticks, axis, kLanesTop - 10, kLanesTop - 6, lanes_bottom);
    if (bottom_axis) svg += axis_labels(ticks, axis, lanes_bottom + 16, 0, 0);
  }

  // The output lane: what was written, its gaps over it, the conflicts above it.
  svg += lane_name(facts.output_path, "output: " + std::string(base_name(facts.output_path)),
                   output_top + (pitch + font) / 2 - 1, font);
  const double output_bar_top = output_top + (pitch - bar) / 2;
  svg += "<rect x=\"" + number(kPlotLeft) + "\" y=\"" + number(output_bar_top) + "\" width=\"" +
         number(kPlotRight - kPlotLeft) + "\" height=\"" + number(bar) + "\" fill=\"" + kCard +
         "\"/>\n";
  {
    LaneRects rects(svg, kSuccess, output_bar_top, bar);
    draw_spans(rects, axis, audit.output(), facts.step);
  }
  draw_gap_parts(svg, axis, facts, output_bar_top, bar);
  // The largest gaps tell their times and bars when hovered.
  for (const Gap& gap : hovered_gaps(facts.gaps)) {
    svg += hover_rect(axis.x(gap.start), output_bar_top, axis.x(gap.end) - axis.x(gap.start), bar,
                      "gap " + audit.time_text(gap.start) + " to " + audit.time_text(gap.end) +
                          ": " + counted(gap.missing, "bar", "bars") + " missing, " +
                          format_count(gap.open_bars) + " with the market open");
  }
  {
    LaneRects ticks(svg, kError, kLanesTop, kTickRow - 2);
    for (const Minutes t : audit.conflict_times()) ticks.add(axis.x(t), axis.x(t) + 1);
  }

  // One lane per input, in queue order.
  const std::vector<std::string> labels = lane_labels(inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const InputAudit& input = inputs[i];
    const double top = inputs_top + double(i) * pitch;
    draw_input_lane(svg, input, labels[i], axis, top, pitch, font, audit);
  }

  // The legend.
  struct Key {
    const char* colour;
    const char* label;
  };
  const Key keys[] = {{kAccent2, "input rows"},       {"none", "all dropped"},
                      {kSuccess, "written"},          {kWarn, "gap, market open"},
                      {kMuted, "gap, market closed"}, {kError, "conflict"}};
  double x = kPlotLeft;
  for (const Key& key : keys) {
    svg += "<rect x=\"" + number(x) + "\" y=\"" + number(legend_y - 10) +
           R"(" width="12" height="12" fill=")" + key.colour + "\"" +
           (std::string_view(key.colour) == "none" ? std::string(" stroke=\"") + kAccent2 + "\""
                                                   : "") +
           "/>\n";
    svg += text_element(x + 18, legend_y, 12, kText, key.label);
    x += 18 + 7.5 * double(std::string_view(key.label).size()) + 24;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace talvorin::report
