// A dialog window built from a template of the application's resource module:
// modal (DoModal returns the id EndDialog gave) or a child dialog placed
// inside another (Create). It owns the model of its controls, maps control
// notifications to handlers, and offers the window operations the
// application uses: show, enable, position, size, caption, icon, system
// menu, focus and data exchange. Application dialogs derive from it.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_module.hpp"
#include "ui/backend.hpp"
#include "ui/control.hpp"
#include "ui/geometry.hpp"
#include "ui/ids.hpp"
#include "ui/system_menu.hpp"

namespace bmx::ui {

class DataExchange;
struct ControlState;

class Dialog {
 public:
  // `parent`: the owner of a modal dialog (null: the active window); ignored
  // by Create, which names its own parent.
  explicit Dialog(int template_id, Dialog* parent = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window, runs OnInitDialog, shows it and waits until
  // EndDialog; the window is destroyed before the result is returned.
  // -1 when it cannot be created (no application, backend or template).
  int DoModal();
  // Creates the window as a child of `parent` (which must be open), hidden
  // until ShowWindow(true), and runs OnInitDialog (the focus stays where it
  // is). False when it cannot be created.
  bool Create(Dialog* parent);
  // Ends a modal dialog with `result` once the current handler returns.
  void EndDialog(int result);
  // Destroys the window (and its child dialogs' windows); handles stay bound to nothing.
  void DestroyWindow();

  [[nodiscard]] bool IsOpen() const { return open_; }
  // A modal dialog on which EndDialog was called, and the result it was given.
  [[nodiscard]] bool HasEnded() const { return ended_; }
  [[nodiscard]] int EndResult() const { return result_; }
  [[nodiscard]] bool IsModal() const { return modal_; }
  [[nodiscard]] bool IsChild() const { return open_ && !modal_; }
  [[nodiscard]] int TemplateId() const { return template_id_; }
  [[nodiscard]] const res::DialogTemplate* Template() const { return template_; }
  // The parent of a child dialog, the owner of a modal one.
  [[nodiscard]] Dialog* GetParent() const { return parent_; }
  // The top-level window this dialog is or sits in.
  [[nodiscard]] Dialog* TopLevel();
  [[nodiscard]] const Dialog* TopLevel() const;

  // WM_SHOWWINDOW: OnShowWindow runs after a change of visibility.
  void ShowWindow(bool show);
  // True when this window and every parent are shown.
  [[nodiscard]] bool IsWindowVisible() const;
  // This window's own shown state, whatever its parents'.
  [[nodiscard]] bool IsShownItself() const { return open_ && visible_; }
  void EnableWindow(bool enable);
  [[nodiscard]] bool IsWindowEnabled() const { return enabled_; }
  // Minimised (top-level windows only).
  [[nodiscard]] bool IsIconic() const { return minimized_; }
  // Maximised (top-level windows with MAXIMIZEBOX); stays so while minimised.
  [[nodiscard]] bool IsZoomed() const { return zoomed_; }

  // Top-level: screen coordinates; child: the parent's client coordinates.
  // The rectangle is the client area; a window manager's frame is not counted.
  [[nodiscard]] Rect GetWindowRect() const;
  [[nodiscard]] Size GetClientSize() const { return client_; }
  // Moves the window; size and stacking order unchanged. A child dialog's
  // position is the one at its parent's minimum size: a larger parent lays
  // it out again (see SetWindowSize).
  void SetWindowPos(Point top_left);
  // The template's size: a resizable window is never smaller.
  [[nodiscard]] Size GetMinimumSize() const { return min_client_; }
  // A top-level window with the THICKFRAME style.
  [[nodiscard]] bool IsResizable() const;
  // Resizes a resizable top-level window's client area to `size` (each side
  // at least the minimum) and lays out its controls and child dialogs by
  // LayoutRects (layout.hpp) from their template places: list boxes and
  // frames grow, the rest moves; a child dialog placed at a growing
  // control's corner grows with that control and lays out its own controls
  // alike. False (nothing changed) for other windows.
  //   min 300 x 200, SetWindowSize({250, 400}) => client 300 x 400
  bool SetWindowSize(Size size);
  void SetWindowText(std::string_view caption);
  [[nodiscard]] std::string GetWindowText() const { return caption_; }
  // The window's icon: a number of the resource module (0: none).
  void SetIcon(int icon_id);
  [[nodiscard]] int GetIcon() const { return icon_; }
  // Null when the template has no SYSMENU style or the window is not open.
  [[nodiscard]] SystemMenu* GetSystemMenu();
  [[nodiscard]] const SystemMenu* GetSystemMenu() const;

  // The dialog's own handle on control `id`, of the control's kind; null when
  // there is no such control or the window is not open.
  [[nodiscard]] Control* GetDlgItem(int id) const;
  template <class T>
  [[nodiscard]] T* GetItem(int id) const {
    return dynamic_cast<T*>(GetDlgItem(id));
  }
  // The control of this dialog that has the focus of its window, or null.
  [[nodiscard]] Control* GetFocus() const;

  // Runs DoDataExchange: `save` copies controls to members, otherwise members
  // to controls. False when an exchange failed (for example a missing control).
  bool UpdateData(bool save = true);

  // A string of the application's resource module (empty when missing).
  [[nodiscard]] std::string LoadString(int id) const;

  // Message map: `handler` runs when control `control_id` sends `notify`.
  // A later entry for the same pair replaces the earlier one.
  using Handler = std::function<void()>;
  void OnNotify(int control_id, Notify notify, Handler handler);
  // The message map has a handler for the pair.
  [[nodiscard]] bool Handles(int control_id, Notify notify) const;

  // Delivery, as the host does it (input.hpp and the backends call these).
  // kClicked of kIdOk / kIdCancel without a map entry runs OnOK / OnCancel.
  void SendNotify(int control_id, Notify notify);
  void SendSysCommand(unsigned command);
  void SendClose();
  // F1: OnHelp.
  void SendHelp();

  // For the framework and backends.
  [[nodiscard]] DialogView* View() const { return view_.get(); }
  [[nodiscard]] const std::vector<std::unique_ptr<ControlState>>& ControlStates() const { return controls_; }
  [[nodiscard]] ControlState* FindControl(int id) const;
  [[nodiscard]] BaseUnits GetBaseUnits() const { return units_; }
  [[nodiscard]] const std::vector<Dialog*>& Children() const { return children_; }
  // Where a child dialog's controls come in its window's tab order: right
  // after control `control_id` of its parent (as a child window placed after
  // that control in the Z order); until it is called, after all of the
  // parent's own controls. The top-level view hears kTabOrder.
  void SetTabOrderAfter(int control_id);
  // Every control of this window and of its child dialogs in the order Tab
  // visits them: template order, each child's controls after its anchor, so
  // main window {label, combo 1021, frame, OK} with a page placed after 1021
  // => label, 1021, <the page's controls>, frame, OK. Hidden, disabled and
  // unfocusable controls are included; input.hpp picks the reachable ones.
  [[nodiscard]] std::vector<ControlState*> ControlsInTabOrder() const;
  // Focus of the top-level window: moves it (and tells the view) / records a
  // move the backend already made / reads it.
  void SetFocusTo(ControlState* control);
  void NoteFocus(ControlState* control);
  [[nodiscard]] ControlState* FocusState() const;
  // The push button Enter presses in this window and is drawn as the
  // default: the focused push button (of the window or of one of its pages),
  // else the window's own default push button; null when there is none.
  // Every view of the window hears kDefaultButton when it changes.
  [[nodiscard]] ControlState* DefaultButtonState() const;
  // A modal dialog or message box owned by this top-level window is open.
  [[nodiscard]] bool IsBlocked() const { return blocked_ > 0; }
  void Block(bool on);
  // Open top-level windows, oldest first; the last one is the active window.
  [[nodiscard]] static const std::vector<Dialog*>& TopLevels();
  [[nodiscard]] static Dialog* ActiveWindow();

 protected:
  // Base: UpdateData(false); true lets the framework give the focus to the
  // first control that takes it.
  virtual bool OnInitDialog();
  virtual void OnShowWindow(bool show);
  // Base (the default processing): minimise, maximise, restore (from the
  // icon, else from maximised to the size before), close; the system menu's
  // Size and Maximize items, where the window has them, grayed where they do
  // not apply (Size while minimised or maximised, Maximize while maximised).
  virtual void OnSysCommand(unsigned command);
  // Base: nothing.
  virtual void OnHelp();
  // Base: as IDCANCEL.
  virtual void OnClose();
  // Base: UpdateData(true), then EndDialog(kIdOk).
  virtual void OnOK();
  // Base: EndDialog(kIdCancel).
  virtual void OnCancel();
  virtual void DoDataExchange(DataExchange& dx);

 private:
  bool Build(Dialog* parent, bool modal);
  void SetMinimized(bool minimized);
  void SetZoomed(bool zoomed);
  void UpdateFrameMenu();
  // Client size and position from the layout; lays out controls and children.
  void ApplyRect(Rect rect);
  void LayoutContents();
  void FocusFirstControl();
  // Tells the views of the window and of its pages that the default button changed.
  void DefaultButtonChanged();
  void Changed(DialogChange change);
  void AppendTabOrder(std::vector<ControlState*>& out) const;
  // Tells the top-level view that the tab order of its window changed.
  void TabOrderChanged();

  int template_id_;
  Dialog* initial_parent_;  // as constructed; parent_ is the one of the open window
  Dialog* parent_;
  std::shared_ptr<const res::ResourceModule> module_;
  const res::DialogTemplate* template_ = nullptr;
  std::unique_ptr<DialogView> view_;
  std::vector<std::unique_ptr<ControlState>> controls_;
  std::vector<std::unique_ptr<Control>> handles_;
  std::vector<Dialog*> children_;
  struct MapEntry {
    int id;
    Notify notify;
    Handler handler;
  };
  std::vector<MapEntry> map_;
  SystemMenu menu_;
  BaseUnits units_;
  Size client_;
  Size min_client_;
  Point position_;
  Point base_position_;  // child dialogs: the place at the parent's minimum size
  Rect restore_rect_;    // maximised: the window before
  std::string caption_;
  int icon_ = 0;
  int tab_after_ = kTabAfterAll;  // child dialogs: the parent's control they follow in the tab order
  static constexpr int kTabAfterAll = -0x7FFFFFFF;
  bool open_ = false;
  bool modal_ = false;
  bool visible_ = false;
  bool enabled_ = true;
  bool minimized_ = false;
  bool zoomed_ = false;
  bool ended_ = false;
  int result_ = -1;
  int blocked_ = 0;
  ControlState* focus_ = nullptr;  // top-level windows: the focused control of the whole window
};

}  // namespace bmx::ui
