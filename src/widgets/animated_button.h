// AnimatedButton: a push button drawn on a Tk canvas. It redraws itself when
// the pointer enters or leaves it and runs its command on the press of mouse
// button 1 (not on the release). It takes no keyboard input.
//
// The button's fields are set once by the constructor and never change, so
// the record is a value: each event binding holds its own copy, and the
// button keeps working after the creator's copy is gone. Its look (normal or
// hovered) lives only in what the canvas shows.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/interp.h"
#include "tk/obj.h"
#include "widgets/palette.h"

namespace talvorin {

class AnimatedButton {
 public:
  // Named options beyond the fixed parameters, as {name, value} pairs. They
  // are accepted so that callers may pass them, and have no effect: they are
  // not passed on to the canvas.
  using ExtraOptions = std::vector<std::pair<std::string, tk::Obj>>;

  // Creates the canvas as a new child of `parent` (named "animatedbutton",
  // "animatedbutton2", ... like Tk's own unnamed widgets), draws the normal
  // look and binds <Enter>, <Leave> and <Button-1>. The caller packs it.
  AnimatedButton(tk::Interp& tk, std::string_view parent, std::string text,
                 std::function<void()> command = {}, std::string_view accent = ACCENT,
                 int width = 160, int height = 38, const ExtraOptions& extra = {});

  // Deletes every item and draws the normal or the hovered look.
  void _draw(bool hovered) const;

  void _on_enter() const;
  void _on_leave() const;
  void _on_click() const;

  std::function<void()> command;  // run on the press of button 1; empty: no command
  std::string accent;  // colour of the body's outline and the accent strip
  int w;  // canvas width in pixels
  int h;  // canvas height in pixels
  std::string text;  // the caption
  std::string path;  // the canvas's Tk path name

 private:
  tk::Interp* tk_;  // the interpreter that owns the canvas
};

}  // namespace talvorin
