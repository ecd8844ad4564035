// The wait cursor while the program is busy: a scoped object the application
// holds around a long load or save. Nested scopes show it once; a message box
// opened meanwhile has the normal cursor, as a person is to answer it.
#pragma once

namespace bmx::ui {

class BusyCursor {
 public:
  // The first live BusyCursor turns the backend's wait cursor on ...
  BusyCursor();
  // ... and the last one to go turns it off.
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

  // A BusyCursor is alive (whether or not a box has lifted the cursor for now).
  [[nodiscard]] static bool Active();
};

// Lifts the wait cursor for its lifetime when one is shown (message boxes, modal dialogs).
class BusyCursorPause {
 public:
  BusyCursorPause();
  ~BusyCursorPause();
  BusyCursorPause(const BusyCursorPause&) = delete;
  BusyCursorPause& operator=(const BusyCursorPause&) = delete;

 private:
  bool paused_ = false;
};

}  // namespace bmx::ui
