// The wait cursor's nesting count and its pauses for boxes; the backend shows it.
#include "ui/busy_cursor.hpp"

#include "ui/application.hpp"

namespace bmx::ui {
namespace {

int g_depth = 0;   // live BusyCursor objects
int g_paused = 0;  // live pauses that lifted it

void Show(bool on) {
  if (Backend* backend = GetBackend()) backend->SetBusyCursor(on);
}

}  // namespace

BusyCursor::BusyCursor() {
  if (g_depth++ == 0 && g_paused == 0) Show(true);
}

BusyCursor::~BusyCursor() {
  if (--g_depth == 0 && g_paused == 0) Show(false);
}

bool BusyCursor::Active() { return g_depth > 0; }

BusyCursorPause::BusyCursorPause() : paused_(g_depth > 0) {
  if (paused_ && g_paused++ == 0) Show(false);
}

BusyCursorPause::~BusyCursorPause() {
  if (paused_ && --g_paused == 0 && g_depth > 0) Show(true);
}

}  // namespace bmx::ui
