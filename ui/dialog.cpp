// Dialog windows: building the control model from a template, the modal run
// and child creation, visibility, focus, sizing and layout, the message map
// and the default processing of IDOK, IDCANCEL, close and the system commands.
#include "ui/dialog.hpp"

#include <algorithm>
#include <utility>

#include "ui/application.hpp"
#include "ui/busy_cursor.hpp"
#include "ui/button.hpp"
#include "ui/combo_box.hpp"
#include "ui/control_state.hpp"
#include "ui/data_exchange.hpp"
#include "ui/dialog_units.hpp"
#include "ui/edit.hpp"
#include "ui/framework_strings.hpp"
#include "ui/layout.hpp"
#include "ui/list_box.hpp"
#include "ui/static_control.hpp"

namespace bmx::ui {
namespace {

// The modal dialogs now open, oldest first and not owned. Build appends and DestroyWindow removes,
// so the back is the active window; child dialogs are listed in their parent's children_ instead.
std::vector<Dialog*>& OpenTopLevels() {
  static std::vector<Dialog*> list;
  return list;
}

// The handle's class decides which GetItem<T> calls succeed: check boxes and radio buttons are
// found as Button, and a kind not named here gets a Static.
std::unique_ptr<Control> HandleFor(res::ControlKind kind) {
  switch (kind) {
    case res::ControlKind::kPushButton:
    case res::ControlKind::kDefPushButton:
    case res::ControlKind::kCheckBox:
    case res::ControlKind::kRadioButton: return std::make_unique<Button>();
    case res::ControlKind::kEdit: return std::make_unique<Edit>();
    case res::ControlKind::kComboBox: return std::make_unique<ComboBox>();
    case res::ControlKind::kListBox: return std::make_unique<ListBox>();
    default: return std::make_unique<Static>();
  }
}

}  // namespace

Dialog::Dialog(int template_id, Dialog* parent)
    : template_id_(template_id), initial_parent_(parent), parent_(parent), menu_(*this) {}

// Closing a window that is still open takes this object out of the top-level list or its parent's
// children_, which would otherwise keep a dangling pointer.
Dialog::~Dialog() { DestroyWindow(); }

// Climbs only from open child dialogs. A modal dialog stops the climb although parent_ holds its
// owner, and a closed dialog returns itself.
Dialog* Dialog::TopLevel() {
  Dialog* d = this;
  while (d->open_ && !d->modal_ && d->parent_ != nullptr) d = d->parent_;
  return d;
}

const Dialog* Dialog::TopLevel() const { return const_cast<Dialog*>(this)->TopLevel(); }

const std::vector<Dialog*>& Dialog::TopLevels() { return OpenTopLevels(); }

Dialog* Dialog::ActiveWindow() { return OpenTopLevels().empty() ? nullptr : OpenTopLevels().back(); }

bool Dialog::Build(Dialog* parent, bool modal) {
  // All the checks come before the first assignment, so a refused Build leaves the object as it
  // was.
  if (open_) return false;
  Application* app = GetApp();
  if (app == nullptr || app->GetBackend() == nullptr || app->SharedResourceModule() == nullptr) return false;
  if (!modal && (parent == nullptr || !parent->open_)) return false;
  const res::DialogTemplate* t = app->GetResourceModule()->dialog(template_id_);
  if (t == nullptr) return false;
  Backend& backend = *app->GetBackend();

  // A share of the resource module is held for as long as the window is open; DestroyWindow clears
  // template_ before it lets the share go.
  module_ = app->SharedResourceModule();
  template_ = t;
  parent_ = parent;
  modal_ = modal;
  units_ = backend.DialogBaseUnits(t->font_face, t->font_points);
  client_ = {DluToPixelsX(t->cx, units_), DluToPixelsY(t->cy, units_)};
  // The size at opening is also the minimum. LayoutContents measures growth as client_ minus
  // min_client_, so a new window starts with none.
  min_client_ = client_;
  position_ = {DluToPixelsX(t->x, units_), DluToPixelsY(t->y, units_)};
  // A modal dialog's template x, y count from its owner's corner, so that it
  // opens over the owner wherever that is; without an owner, from the screen's.
  if (modal && parent != nullptr) {
    const Rect owner = parent->TopLevel()->GetWindowRect();
    position_.x += owner.left;
    position_.y += owner.top;
  }
  base_position_ = position_;
  caption_ = t->caption;
  icon_ = 0;
  // The same object can be opened again after it was closed, so the state of the last run is reset
  // here. The message map and tab_after_ are kept: both may be set before opening.
  visible_ = false;
  enabled_ = true;
  minimized_ = false;
  zoomed_ = false;
  ended_ = false;
  result_ = -1;
  blocked_ = 0;
  focus_ = nullptr;
  for (const res::ControlTemplate& c : t->controls) {
    auto s = std::make_unique<ControlState>();
    s->kind = c.kind;
    s->id = c.id;
    s->rect = DluRect(c.x, c.y, c.cx, c.cy, units_);
    // The unscaled place is kept apart from rect because each layout starts from it; repeated
    // resizing therefore adds up no errors.
    s->base_rect = s->rect;
    s->text = c.text;
    s->enabled = (c.styles & res::kStyleDisabled) == 0;
    s->visible = (c.styles & res::kStyleHidden) == 0;
    s->items = ItemList((c.styles & res::kStyleSort) != 0);
    s->icon = c.icon;
    s->owner = this;
    controls_.push_back(std::move(s));
  }
  open_ = true;  // handles look their controls up through an open dialog
  for (const auto& s : controls_) {
    // Unnamed controls have a state, and so are laid out and take part in the tab order, but no
    // handle, so GetDlgItem cannot return them.
    if (s->id == res::kUnnamedControl) continue;
    auto handle = HandleFor(s->kind);
    handle->Attach(*this, s->id);
    handles_.push_back(std::move(handle));
  }
  std::vector<MenuItem> items;
  if (t->styles & res::kDialogSysMenu) {
    items.push_back(MenuItem{kScMove, FrameworkString(kStrMove), false, false});
    items.push_back(MenuItem{kScClose, FrameworkString(kStrClose), false, false});
  }
  menu_.Reset(std::move(items));
  if (modal) OpenTopLevels().push_back(this);
  else parent->children_.push_back(this);
  // Made last, when the controls, menu and window lists are complete, because the backend receives
  // the whole dialog. The code below tests view_ for null before using it.
  view_ = backend.CreateView(*this);
  if (!modal) TabOrderChanged();
  return true;
}

int Dialog::DoModal() {
  // A constructor parent that is not open is passed over for the active window. With no window
  // open the owner is null, and the dialog's position then counts from the screen's corner.
  Dialog* owner = initial_parent_ != nullptr && initial_parent_->open_ ? initial_parent_->TopLevel() : ActiveWindow();
  if (!Build(owner, true)) return -1;
  if (owner != nullptr) owner->Block(true);
  const bool default_focus = OnInitDialog();
  // OnInitDialog may already have called EndDialog; the window is then never shown and its result
  // is still returned.
  if (!ended_) {
    if (default_focus) FocusFirstControl();
    ShowWindow(true);
  }
  // Tested again because ShowWindow runs OnShowWindow, which may end the dialog too.
  if (!ended_ && view_ != nullptr) {
    const BusyCursorPause pause;  // a person works in it with the normal cursor
    view_->RunModal();
  }
  // Still -1 from Build when the modal run returned without a call of EndDialog.
  const int result = result_;
  if (owner != nullptr && owner->open_) owner->Block(false);
  DestroyWindow();
  return result;
}

bool Dialog::Create(Dialog* parent) {
  // Build also enters the child in the parent's children_, so the layout below includes it.
  if (!Build(parent, false)) return false;
  // Made in a parent larger than its template: laid out for that size at once.
  if (parent->client_ != parent->min_client_) parent->LayoutContents();
  OnInitDialog();  // hidden: there is no control to give the focus to yet
  return true;
}

// Only records the result and tells the view; DoModal destroys the window after RunModal returns.
// Closed and child dialogs ignore the call, and a second call replaces the result.
void Dialog::EndDialog(int result) {
  if (!open_ || !modal_) return;
  result_ = result;
  ended_ = true;
  if (view_ != nullptr) view_->EndModal(result);
}

void Dialog::DestroyWindow() {
  if (!open_) return;
  // Iterates over a copy because each child erases itself from children_ while it is destroyed.
  for (Dialog* child : std::vector<Dialog*>(children_)) child->DestroyWindow();
  // Must run before open_ and parent_ change, since TopLevel climbs by them, and before controls_
  // is cleared, or the top-level window would keep its focus on a freed control.
  Dialog* top = TopLevel();
  if (top->focus_ != nullptr && top->focus_->owner == this) top->focus_ = nullptr;
  // The view goes first, while the control states it was told about still exist.
  view_.reset();
  handles_.clear();
  controls_.clear();
  if (modal_) {
    auto& list = OpenTopLevels();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  } else if (parent_ != nullptr) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  open_ = false;
  visible_ = false;
  focus_ = nullptr;
  // Back to the constructor's parent for the next opening. result_ and ended_ are left, so
  // EndResult and HasEnded still answer until the next Build.
  parent_ = initial_parent_;
  template_ = nullptr;
  module_.reset();
}

void Dialog::Changed(DialogChange change) {
  if (view_ != nullptr) view_->DialogChanged(change);
}

// A call that changes nothing returns early, so OnShowWindow runs only on real changes, after the
// view has heard of them.
void Dialog::ShowWindow(bool show) {
  if (!open_ || visible_ == show) return;
  visible_ = show;
  Changed(DialogChange::kVisible);
  OnShowWindow(show);
}

bool Dialog::IsWindowVisible() const {
  if (!open_ || !visible_) return false;
  return modal_ || parent_ == nullptr || parent_->IsWindowVisible();
}

void Dialog::EnableWindow(bool enable) {
  if (!open_ || enabled_ == enable) return;
  enabled_ = enable;
  Changed(DialogChange::kEnabled);
}

// zoomed_ is not touched, so a maximised window comes back maximised from its icon.
void Dialog::SetMinimized(bool minimized) {
  if (!open_ || !modal_ || minimized_ == minimized) return;
  minimized_ = minimized;
  Changed(DialogChange::kMinimized);
  UpdateFrameMenu();
}

void Dialog::SetZoomed(bool zoomed) {
  if (!open_ || !modal_ || zoomed_ == zoomed) return;
  if (zoomed) {
    // Laid out for the screen first: a backend whose window manager then
    // gives another size reports it, and that size is the last word.
    restore_rect_ = GetWindowRect();
    zoomed_ = true;
    const Size screen = GetScreenSize();
    ApplyRect({0, 0, screen.cx, screen.cy});
    Changed(DialogChange::kMaximized);
  } else {
    // The view leaves the maximised state before the old size reaches it. ApplyRect then brings
    // back both the position and the size saved on maximising.
    zoomed_ = false;
    Changed(DialogChange::kMaximized);
    ApplyRect(restore_rect_);
  }
  UpdateFrameMenu();
}

// Build adds only Move and Close, so Size and Maximize are looked up first and skipped when
// absent. Maximize stays enabled on a minimised window, where the command also brings it back from
// the icon.
void Dialog::UpdateFrameMenu() {
  if (menu_.Find(kScSize) >= 0) {
    if (zoomed_ || minimized_) (void)menu_.GrayItem(kScSize);
    else (void)menu_.EnableItem(kScSize);
  }
  if (menu_.Find(kScMaximize) >= 0) {
    if (zoomed_ && !minimized_) (void)menu_.GrayItem(kScMaximize);
    else (void)menu_.EnableItem(kScMaximize);
  }
}

bool Dialog::IsResizable() const {
  return open_ && modal_ && template_ != nullptr && (template_->styles & res::kDialogThickFrame) != 0;
}

// Keeps the top-left corner. True means the window can be resized, even when the minimum turned
// the request into the present size.
bool Dialog::SetWindowSize(Size size) {
  if (!IsResizable()) return false;
  ApplyRect({position_.x, position_.y, position_.x + size.cx, position_.y + size.cy});
  return true;
}

// The common path for resizing, maximising and placing children. A parent's LayoutContents calls
// it for each child, and a child that changed size lays out its own contents in turn, so one call
// works down the whole tree.
void Dialog::ApplyRect(Rect rect) {
  const Size size{std::max(rect.Width(), min_client_.cx), std::max(rect.Height(), min_client_.cy)};
  const Point at = rect.TopLeft();
  if (size == client_ && at == position_) return;
  const bool moved = at != position_;
  const bool resized = size != client_;
  position_ = at;
  client_ = size;
  // Comes before the notices, so that a view reading the controls finds their new rectangles.
  if (resized) LayoutContents();
  // A child's kSize carries its position too.
  if (resized) Changed(DialogChange::kSize);
  else if (moved) Changed(DialogChange::kPosition);
  if (resized)
    for (const auto& c : controls_)
      if (view_ != nullptr) view_->ControlChanged(*c, Change::kRect, -1);
}

void Dialog::LayoutContents() {
  // Example: minimum 300 x 200 and client 360 x 250 leave 60 x 50 to share out.
  const Size extra{client_.cx - min_client_.cx, client_.cy - min_client_.cy};
  // Controls go in first and children after them; the results are read back by the same positions,
  // so child k is at controls_.size() + k.
  std::vector<LayoutItem> items;
  for (const auto& c : controls_)
    items.push_back({c->base_rect, c->kind == res::ControlKind::kListBox || c->kind == res::ControlKind::kFrame,
                     c->kind == res::ControlKind::kEdit});
  for (const Dialog* child : children_)
    items.push_back({{child->base_position_.x, child->base_position_.y, child->base_position_.x + child->min_client_.cx,
                      child->base_position_.y + child->min_client_.cy},
                     false});
  const std::vector<Rect> rects = LayoutRects(items, extra);
  for (std::size_t i = 0; i < controls_.size(); ++i) controls_[i]->rect = rects[i];
  for (std::size_t k = 0; k < children_.size(); ++k) {
    Dialog* child = children_[k];
    Rect r = rects[controls_.size() + k];
    // Placed at a growing control's corner: it grows with that control.
    for (const auto& c : controls_) {
      const bool grows = c->kind == res::ControlKind::kListBox || c->kind == res::ControlKind::kFrame;
      // Only an exact match of the template corners ties a child to a control, and the first such
      // control in template order wins. Example: a frame grown from 100 x 80 to 160 x 130 makes a
      // child of minimum 90 x 70 become 150 x 120.
      if (!grows || c->base_rect.TopLeft() != child->base_position_) continue;
      const Rect& g = c->rect;
      r = {g.left, g.top, g.left + child->min_client_.cx + (g.Width() - c->base_rect.Width()),
           g.top + child->min_client_.cy + (g.Height() - c->base_rect.Height())};
      break;
    }
    child->ApplyRect(r);
  }
}

Rect Dialog::GetWindowRect() const {
  return {position_.x, position_.y, position_.x + client_.cx, position_.y + client_.cy};
}

void Dialog::SetWindowPos(Point top_left) {
  if (!open_) return;
  // A child's new place is stored as its place at the parent's minimum size. If the parent is
  // larger now, the layout works out the actual position and ApplyRect sends the notice; otherwise
  // the child moves directly below.
  if (!modal_ && parent_ != nullptr) {
    base_position_ = top_left;
    if (parent_->client_ != parent_->min_client_) {
      parent_->LayoutContents();
      return;
    }
  }
  if (position_ == top_left) return;
  position_ = top_left;
  Changed(DialogChange::kPosition);
}

void Dialog::SetWindowText(std::string_view caption) {
  if (!open_ || caption_ == caption) return;
  caption_ = std::string(caption);
  Changed(DialogChange::kCaption);
}

void Dialog::SetIcon(int icon_id) {
  if (!open_ || icon_ == icon_id) return;
  icon_ = icon_id;
  Changed(DialogChange::kIcon);
}

SystemMenu* Dialog::GetSystemMenu() {
  return open_ && template_ != nullptr && (template_->styles & res::kDialogSysMenu) ? &menu_ : nullptr;
}

const SystemMenu* Dialog::GetSystemMenu() const { return const_cast<Dialog*>(this)->GetSystemMenu(); }

ControlState* Dialog::FindControl(int id) const {
  if (!open_ || id == res::kUnnamedControl) return nullptr;
  for (const auto& s : controls_)
    if (s->id == id) return s.get();
  return nullptr;
}

Control* Dialog::GetDlgItem(int id) const {
  if (!open_) return nullptr;
  for (const auto& h : handles_)
    if (h->GetDlgCtrlID() == id) return h.get();
  return nullptr;
}

// The default button is read before and after the move, and its notice goes out only if it
// differs. Going from an edit to a focused Cancel button changes it; going from an edit to a list
// leaves it alone. Clearing the focus sends no kFocus.
void Dialog::SetFocusTo(ControlState* control) {
  Dialog* top = TopLevel();
  if (top->focus_ == control) return;
  const ControlState* was = top->DefaultButtonState();
  top->focus_ = control;
  if (control != nullptr && control->owner != nullptr && control->owner->view_ != nullptr)
    control->owner->view_->ControlChanged(*control, Change::kFocus, -1);
  if (top->DefaultButtonState() != was) top->DefaultButtonChanged();
}

// As SetFocusTo, but without the kFocus notice, which would send the move back to the backend that
// reported it.
void Dialog::NoteFocus(ControlState* control) {
  Dialog* top = TopLevel();
  const ControlState* was = top->DefaultButtonState();
  top->focus_ = control;
  if (top->DefaultButtonState() != was) top->DefaultButtonChanged();
}

ControlState* Dialog::DefaultButtonState() const {
  const Dialog* top = TopLevel();
  if (ControlState* f = top->focus_; f != nullptr && f->IsPushButton()) return f;
  // Only the top-level window's own controls are searched, so a page's default push button counts
  // only while it has the focus.
  for (const auto& c : top->controls_)
    if (c->kind == res::ControlKind::kDefPushButton) return c.get();
  return nullptr;
}

// May be called before Create: the anchor is kept, and Build announces the tab order once the
// child is open.
void Dialog::SetTabOrderAfter(int control_id) {
  tab_after_ = control_id;
  if (IsChild()) TabOrderChanged();
}

void Dialog::TabOrderChanged() {
  if (Dialog* top = TopLevel(); top->view_ != nullptr) top->view_->DialogChanged(DialogChange::kTabOrder);
}

std::vector<ControlState*> Dialog::ControlsInTabOrder() const {
  std::vector<ControlState*> out;
  AppendTabOrder(out);
  return out;
}

void Dialog::AppendTabOrder(std::vector<ControlState*>& out) const {
  // Children that share an anchor follow in the order they were created, each bringing its own
  // nested children through the recursion.
  const auto children_after = [&](int anchor) {
    for (const Dialog* child : children_)
      if (child->open_ && child->tab_after_ == anchor) child->AppendTabOrder(out);
  };
  for (const auto& c : controls_) {
    out.push_back(c.get());
    if (c->id != res::kUnnamedControl) children_after(c->id);
  }
  // Children whose anchor is missing (or not given) come last.
  for (const Dialog* child : children_) {
    if (!child->open_) continue;
    // Children placed in the loop above are skipped here, so none is listed twice and none with an
    // unknown anchor is lost.
    bool anchored = false;
    for (const auto& c : controls_) anchored = anchored || (c->id != res::kUnnamedControl && c->id == child->tab_after_);
    if (!anchored) child->AppendTabOrder(out);
  }
}

void Dialog::DefaultButtonChanged() {
  if (view_ != nullptr) view_->DialogChanged(DialogChange::kDefaultButton);
  for (Dialog* child : children_) child->DefaultButtonChanged();
}

ControlState* Dialog::FocusState() const { return TopLevel()->focus_; }

Control* Dialog::GetFocus() const {
  const ControlState* f = FocusState();
  // Focus on a child dialog's control gives null here; asking that child returns the handle.
  return f != nullptr && f->owner == this ? GetDlgItem(f->id) : nullptr;
}

// A count, not a flag: with two windows over one owner it goes 1, 2, 1, and the owner stays
// blocked until the second one closes.
void Dialog::Block(bool on) {
  blocked_ += on ? 1 : -1;
  if (blocked_ < 0) blocked_ = 0;
}

// Looks at this dialog's own controls in template order, not at its children's. If none qualifies,
// the focus stays as it was.
void Dialog::FocusFirstControl() {
  for (const auto& s : controls_)
    if (s->TakesFocus() && s->enabled && s->visible) {
      SetFocusTo(s.get());
      return;
    }
}

// A failure does not stop DoDataExchange by itself, so false can come with other values already
// copied.
bool Dialog::UpdateData(bool save) {
  if (!open_) return false;
  DataExchange dx(*this, save);
  DoDataExchange(dx);
  return !dx.Failed();
}

std::string Dialog::LoadString(int id) const {
  const Application* app = GetApp();
  return app ? app->LoadString(id) : std::string();
}

// Entries survive closing and reopening. Replacing a handler with an empty one brings back the
// default processing for that pair.
void Dialog::OnNotify(int control_id, Notify notify, Handler handler) {
  for (MapEntry& e : map_)
    if (e.id == control_id && e.notify == notify) {
      e.handler = std::move(handler);
      return;
    }
  map_.push_back(MapEntry{control_id, notify, std::move(handler)});
}

bool Dialog::Handles(int control_id, Notify notify) const {
  return std::any_of(map_.begin(), map_.end(), [&](const MapEntry& e) {
    return e.id == control_id && e.notify == notify && static_cast<bool>(e.handler);
  });
}

void Dialog::SendNotify(int control_id, Notify notify) {
  if (!open_) return;
  for (const MapEntry& e : map_)
    if (e.id == control_id && e.notify == notify && e.handler) {
      Handler handler = e.handler;  // the handler may change the map
      handler();
      // The handler replaces the default, so one mapped to kIdOk must end the dialog itself.
      // Returning at once also keeps the loop off map_, which the call may have changed.
      return;
    }
  if (notify == Notify::kClicked && control_id == kIdOk) OnOK();
  else if (notify == Notify::kClicked && control_id == kIdCancel) OnCancel();
}

void Dialog::SendSysCommand(unsigned command) {
  if (open_) OnSysCommand(command);
}

void Dialog::SendClose() {
  if (open_) OnClose();
}

void Dialog::SendHelp() {
  if (open_) OnHelp();
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnShowWindow(bool) {}

void Dialog::OnSysCommand(unsigned command) {
  // The system keeps the low four bits for its own use, so they are masked off: 0xF012 is compared
  // as 0xF010.
  switch (command & 0xFFF0u) {
    case kScMinimize: SetMinimized(true); break;
    case kScMaximize:
      if (template_ != nullptr && (template_->styles & res::kDialogMaximizeBox)) {
        SetMinimized(false);
        SetZoomed(true);
      }
      break;
    // Undoes one step at a time: a window minimised while maximised needs two restores to reach
    // its earlier size.
    case kScRestore:
      if (minimized_) SetMinimized(false);
      else SetZoomed(false);
      break;
    case kScClose: SendClose(); break;
    default: break;
  }
}

void Dialog::OnHelp() {}

// Goes through SendNotify, so a handler mapped to kIdCancel also decides what closing does;
// without one, OnCancel ends the dialog.
void Dialog::OnClose() { SendNotify(kIdCancel, Notify::kClicked); }

// A failed exchange keeps the dialog open.
void Dialog::OnOK() {
  if (UpdateData(true)) EndDialog(kIdOk);
}

void Dialog::OnCancel() { EndDialog(kIdCancel); }

void Dialog::DoDataExchange(DataExchange&) {}

}  // namespace bmx::ui
