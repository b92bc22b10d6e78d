// AnimatedButton, in the order of its life: create, draw, react to events.
#include "widgets/animated_button.h"

namespace talvorin {

namespace {

// Colours of the button alone.
constexpr std::string_view kBodyFill = "#111d2e";
constexpr std::string_view kBodyFillHovered = "#1a2d45";
constexpr std::string_view kCaptionHovered = "white";

// The first free child name of `parent` in the series "animatedbutton",
// "animatedbutton2", "animatedbutton3", ...
auto fresh_child(tk::Interp& tk, std::string_view parent) -> std::string {
  std::string path = tk::child_path(parent, "animatedbutton");
  for (int n = 2; tk.call("winfo", "exists", path).to_int() != 0; ++n) {
    path = tk::child_path(parent, "animatedbutton" + std::to_string(n));
  }
  return path;
}

}  // namespace

AnimatedButton::AnimatedButton(tk::Interp& tk, std::string_view parent, std::string text_,
                               std::function<void()> command_, std::string_view accent_, int width,
                               int height, const ExtraOptions& /*extra*/)
    : command(std::move(command_)),
      accent(accent_),
      w(width),
      h(height),
      text(std::move(text_)),
      path(fresh_child(tk, parent)),
      tk_(&tk) {
  tk.call("canvas", path, "-width", w, "-height", h, "-bg", PANEL, "-highlightthickness", 0,
          "-cursor", "hand2");
  _draw(false);
  // Each binding holds a copy of this record: the fields never change.
  tk.bind(path, "<Enter>", [self = *this] { self._on_enter(); });
  tk.bind(path, "<Leave>", [self = *this] { self._on_leave(); });
  tk.bind(path, "<Button-1>", [self = *this] { self._on_click(); });
}

// The hovered look draws the body's outline thicker, its fill lighter and the
// caption white. Outline rings inside the body would be covered entirely by
// its fill, so none are drawn.
void AnimatedButton::_draw(bool hovered) const {
  tk::Interp& tk = *tk_;
  tk.call(path, "delete", "all");
  tk.call(path, "create", "rectangle", 2, 2, w - 2, h - 2, "-outline", accent, "-width",
          hovered ? 2 : 1, "-fill", hovered ? kBodyFillHovered : kBodyFill);
  tk.call(path, "create", "rectangle", 2, 2, 6, h - 2, "-fill", accent, "-outline", "");
  // Widths and heights are positive, so / is floor division here.
  tk.call(path, "create", "text", w / 2 + 4, h / 2, "-text", text, "-fill",
          hovered ? kCaptionHovered : TEXT, "-font", tk::list("Courier New", 9, "bold"));
}

void AnimatedButton::_on_enter() const { _draw(true); }

void AnimatedButton::_on_leave() const { _draw(false); }

void AnimatedButton::_on_click() const {
  if (command) command();
}

}  // namespace talvorin
