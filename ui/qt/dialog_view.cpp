// The Qt view of a dialog: building the window and its control widgets
// (control_widgets.hpp) from the model, mirroring every model change, and
// passing a person's clicks, double clicks, choices, typing, keys, close box,
// minimise/maximise/restore, resizing and system-menu picks to input.hpp.
#include "ui/qt/dialog_view.hpp"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QWindow>

#include "ui/application.hpp"
#include "ui/dialog_units.hpp"
#include "ui/input.hpp"
#include "ui/qt/qt_text.hpp"

namespace bmx::ui::qt {
namespace {

// Person's actions under way (any view): widgets of views destroyed meanwhile
// are deleted later, never inside their own signal.
int g_acting = 0;

using res::ControlKind;

// The kinds whose QLabel carries text. Callers that find a QLabel ask this too, so a QLabel drawn
// for another kind gets neither a buddy nor a text.
bool IsLabel(ControlKind k) { return k == ControlKind::kLText || k == ControlKind::kCText || k == ControlKind::kRText; }

// Records focus moves the person makes with Tab, a click or a mnemonic.
class FocusWatcher : public QObject {
 public:
  FocusWatcher(QObject* parent, Dialog& dialog) : QObject(parent), dialog_(dialog) {}
  // Runs for the view's own setFocus as well as for the person's moves, because a QSignalBlocker
  // holds back signals but not events. The control is looked up by id at each event, so an id the
  // model no longer knows is passed over.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      const QVariant id = watched->property("bmx_control_id");
      if (id.isValid())
        if (ControlState* s = dialog_.FindControl(id.toInt())) dialog_.NoteFocus(s);
    }
    // The filter only watches: returning true would keep the event from the widget, which would
    // then never draw or handle its focus.
    return false;
  }

 private:
  Dialog& dialog_;
};

}  // namespace

// ---- TopLevelWindow

TopLevelWindow::TopLevelWindow(QtDialogView& view, QWidget* parent) : QDialog(parent), view_(view) {}

void TopLevelWindow::PopupSystemMenu(const QPoint& global) {
  QMenu* menu = view_.SystemMenu();
  if (menu != nullptr && !menu->actions().isEmpty()) menu->popup(global);
}

void TopLevelWindow::keyPressEvent(QKeyEvent* event) {
  // Enter on the number pad arrives with KeypadModifier set; masking it lets that key count as
  // unmodified. Shift, Ctrl or Alt with these keys still falls through to the end.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    event->accept();
    view_.Act([](Dialog& d) { input::PressEnter(d); });
    return;
  }
  if (mods == Qt::NoModifier && event->key() == Qt::Key_F1) {
    event->accept();
    view_.Act([](Dialog& d) { input::PressHelp(d); });
    return;
  }
  if (mods == Qt::NoModifier && event->key() == Qt::Key_Escape) {
    event->accept();
    view_.Act([](Dialog& d) { input::PressEscape(d); });
    return;
  }
  // Goes past QDialog's handler on purpose: that one clicks the default button on Enter and
  // rejects on Escape by itself, without asking the model.
  QWidget::keyPressEvent(event);
}

// The event is refused first, so Qt does not hide the window. Whether it closes is the model's
// decision, and a modal window then goes away through EndModal.
void TopLevelWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  view_.Act([](Dialog& d) { input::CloseWindow(d); });
}

// Turns the window manager's new state into model calls. The flags are copied before Act because
// the action may change the window again. Changes made under applying_ are skipped, otherwise
// ApplyWindowState would report the model's own state back to it as a person's act.
void TopLevelWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && !view_.Applying()) {
    const bool minimized = (windowState() & Qt::WindowMinimized) != 0;
    const bool maximized = (windowState() & Qt::WindowMaximized) != 0;
    const std::weak_ptr<bool> guard = view_.Guard();
    view_.Act([minimized, maximized](Dialog& d) {
      if (minimized && !d.IsIconic()) input::Minimize(d);
      else if (!minimized && d.IsIconic()) input::Restore(d);
      // A window minimised from maximised carries both flags, so the maximised one is not compared
      // until it comes back. Example: restoring such a window calls Restore for the iconic state,
      // then compares maximised with IsZoomed separately.
      if (!d.IsOpen() || minimized) return;
      if (maximized && !d.IsZoomed()) input::Maximize(d);
      else if (!maximized && d.IsZoomed()) input::Restore(d);
    });
    // Back to the model's state when the application did not follow.
    if (!guard.expired()) view_.DialogChanged(DialogChange::kMinimized);
  }
  QDialog::changeEvent(event);
}

void TopLevelWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The window manager's size is the window's size: the model lays out for it.
  Dialog& d = view_.GetDialog();
  const Size size{event->size().width(), event->size().height()};
  // Comparing sizes first ends the round trip: a resize that came from the model finds both sizes
  // equal and stops here. If the model keeps another size than the one offered, kSize puts the
  // window back to the model's rectangle.
  if (d.IsOpen() && d.IsResizable() && !d.IsIconic() && d.GetClientSize() != size) {
    (void)d.SetWindowSize(size);
    if (d.GetClientSize() != size) view_.DialogChanged(DialogChange::kSize);
  }
}

void TopLevelWindow::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  PopupSystemMenu(event->globalPos());
}

// QDialog's own reject would hide the window and end its loop. Here it is one more Escape, which
// the model may turn down.
void TopLevelWindow::reject() {
  view_.Act([](Dialog& d) { input::PressEscape(d); });
}

// ---- QtDialogView

QtDialogView* ViewOf(const Dialog& dialog) { return dynamic_cast<QtDialogView*>(dialog.View()); }

// A modal dialog becomes a window of its own, any other a plain widget inside the parent view's
// widget. Both branches only set up widget_; font, colours and controls after them are common to
// the two. alive_ holds the one lasting strong reference, so resetting it expires the guards
// handed out.
QtDialogView::QtDialogView(Dialog& dialog) : dialog_(dialog), alive_(std::make_shared<bool>(true)) {
  const res::DialogTemplate& t = *dialog.Template();
  QFont font(t.font_face.empty() ? QString(kDefaultFontFace) : ToQt(t.font_face));
  font.setPointSize(t.font_face.empty() ? kDefaultFontPoints : t.font_points);
  const Size client = dialog.GetClientSize();
  const Rect rect = dialog.GetWindowRect();
  QWidget* parent_widget = nullptr;
  if (Dialog* parent = dialog.GetParent(); parent != nullptr)
    if (QtDialogView* pv = ViewOf(*parent)) parent_widget = pv->Widget();

  if (dialog.IsModal()) {
    top_ = new TopLevelWindow(*this, parent_widget);
    widget_ = top_;
    // CustomizeWindowHint switches off Qt's default title bar buttons, so that just those the
    // template's styles ask for are added below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.styles & res::kDialogSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.styles & res::kDialogMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (t.styles & res::kDialogMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    top_->setWindowFlags(flags);
    top_->setWindowModality(Qt::ApplicationModal);
    top_->setWindowTitle(ToQt(dialog.GetWindowText()));
    // A fixed size keeps the window manager from offering a resize that the model would not lay
    // out for; a resizable window is held to the model's minimum instead.
    if (dialog.IsResizable()) {
      top_->setMinimumSize(dialog.GetMinimumSize().cx, dialog.GetMinimumSize().cy);
      top_->resize(client.cx, client.cy);
    } else {
      top_->setFixedSize(client.cx, client.cy);
    }
    top_->move(rect.left, rect.top);
    // Must exist before RebuildSystemMenu, which does nothing without a menu. As a child of top_
    // it is deleted together with the window.
    menu_ = new QMenu(top_);
    menu_->setObjectName("system_menu");
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), top_);
    QObject::connect(shortcut, &QShortcut::activated, top_,
                     [top = top_] { top->PopupSystemMenu(top->mapToGlobal(QPoint(0, 0))); });
    RebuildSystemMenu();
  } else {
    widget_ = new QWidget(parent_widget);
    widget_->setGeometry(rect.left, rect.top, client.cx, client.cy);
    // Qt shows a child along with its parent unless it was hidden explicitly. Without this call
    // the page would appear before the model reports kVisible.
    widget_->hide();
  }
  widget_->setObjectName(QString("dialog_%1").arg(t.id));
  widget_->setFont(font);
  // Set on the modal window alone: Qt hands a palette down to child widgets, and so to the child
  // dialogs placed inside it.
  if (const Application* app = GetApp(); app != nullptr && app->HasDialogColors() && dialog.IsModal()) {
    QPalette p = widget_->palette();
    const Rgb bk = app->DialogBackground(), fg = app->DialogText();
    p.setColor(QPalette::Window, QColor(bk.r, bk.g, bk.b));
    p.setColor(QPalette::WindowText, QColor(fg.r, fg.g, fg.b));
    p.setColor(QPalette::Button, QColor(bk.r, bk.g, bk.b));
    widget_->setPalette(p);
    widget_->setAutoFillBackground(true);
  }
  CreateControls();
}

// alive_ goes first, so that callbacks still held by widgets or menu actions find their guard
// expired. widget_ is a QPointer because Qt deletes a child's widget along with its parent's, and
// then nothing is left to do here.
QtDialogView::~QtDialogView() {
  alive_.reset();
  widgets_.clear();
  if (widget_ != nullptr) {
    widget_->hide();
    // With an action under way a handler of this widget may still be on the stack, so deletion
    // waits for the event loop while hide() takes the widget off the screen now. Example: a click
    // whose action destroys this view finds g_acting at 1 and defers; with g_acting at 0 the
    // widget is deleted at once.
    if (g_acting > 0) widget_->deleteLater();
    else delete widget_.data();
  }
}

// The action may destroy this view, so nothing after it touches a member; g_acting is global for
// that reason. It is a count, not a flag: a click that runs a modal dialog makes a click in that
// dialog the second level, and leaving the inner one brings it back to 1, not 0.
void QtDialogView::Act(const std::function<void(Dialog&)>& action) {
  ++g_acting;
  action(dialog_);
  --g_acting;
}

// Null for an id the model does not know, for a control without a widget here, and for a widget Qt
// has already deleted.
QWidget* QtDialogView::ControlWidget(int id) const {
  const ControlState* s = dialog_.FindControl(id);
  if (s == nullptr) return nullptr;
  auto it = widgets_.find(s);
  return it == widgets_.end() ? nullptr : it->second.data();
}

// Works in two passes, because a label's buddy comes after it in the model's order and has no
// widget yet when the label is made. Each widget is entered in widgets_ before SyncControl, which
// finds it there and would otherwise leave it blank.
void QtDialogView::CreateControls() {
  auto* watcher = new FocusWatcher(widget_, dialog_);
  std::vector<std::pair<ControlState*, QWidget*>> created;
  for (const auto& s : dialog_.ControlStates()) {
    QWidget* w = CreateControl(*s);
    w->setObjectName(QString("ctl_%1").arg(s->id));
    w->setProperty("bmx_control_id", s->id);
    w->installEventFilter(watcher);
    widgets_[s.get()] = w;
    created.emplace_back(s.get(), w);
    SyncControl(*s);
  }
  // A label's mnemonic moves the focus to the next control that takes it.
  for (std::size_t i = 0; i < created.size(); ++i) {
    // Several labels may share a buddy: with labels at 0 and 1 and an edit at 2, both point to the
    // edit. A label with no focusable control after it gets none.
    auto* label = dynamic_cast<QLabel*>(created[i].second);
    if (label == nullptr || !IsLabel(created[i].first->kind)) continue;
    for (std::size_t j = i + 1; j < created.size(); ++j)
      if (created[j].first->TakesFocus()) {
        label->setBuddy(created[j].second);
        break;
      }
    // The first pass found no buddy and stripped the mnemonic; this second sync puts it back for
    // labels that now have one.
    SyncControl(*created[i].first);
  }
}

// The callbacks keep the id, not `s`, and look the control up again after the action, which may
// have changed the model. Each one runs its action before returning, so the inner lambdas may hold
// the typed text by reference.
QWidget* QtDialogView::CreateControl(ControlState& s) {
  const int id = s.id;
  std::weak_ptr<bool> guard = alive_;
  // A person's action on this control, then the widget redrawn from the
  // model (which may have refused what the widget did by itself); nothing
  // once the view is gone, before or after the action.
  auto act_and_sync = [this, guard, id](const std::function<void(Dialog&)>& action) {
    if (guard.expired()) return;
    Act(action);
    if (guard.expired()) return;
    if (const ControlState* st = dialog_.FindControl(id)) SyncControl(*st);
  };
  // A list shows its selection as the model has it; no redraw after an item's click.
  auto act = [this, guard](const std::function<void(Dialog&)>& action) {
    if (guard.expired()) return;
    Act(action);
  };
  ControlActions actions;
  actions.click = [act_and_sync, id] { act_and_sync([id](Dialog& d) { input::Click(d, id); }); };
  actions.edit = [act_and_sync, id](const std::string& utf8) {
    act_and_sync([id, &utf8](Dialog& d) { input::EditText(d, id, utf8); });
  };
  actions.choose = [act_and_sync, id](int index) {
    act_and_sync([id, index](Dialog& d) { input::Choose(d, id, index); });
  };
  actions.click_item = [act, id](int row, input::ItemClick how) {
    act([id, row, how](Dialog& d) { input::ClickItem(d, id, row, how); });
  };
  actions.double_click_item = [act, id](int row) {
    act([id, row](Dialog& d) { input::DoubleClickFollowUp(d, id, row); });
  };
  actions.select_all = [act, id] { act([id](Dialog& d) { input::SelectAllItems(d, id); }); };
  actions.delete_key = [act] { act([](Dialog& d) { input::PressDelete(d); }); };
  return CreateControlWidget(widget_, s, actions);
}

namespace {

// The list's rows are the items the model shows, in order: rebuilt in one
// go (updates held back) when they differ, so that a long list or a new
// filter costs one fill, never one layout per item.
void SyncRows(QListWidget* list, const ItemList& items) {
  // clear() drops the selection too, so a caller must follow this with SyncSelection, as SyncItems
  // does. Example: items a, b, c with b not shown give the rows a and c; a list already holding
  // those two is left untouched, with its scroll position.
  QStringList rows;
  rows.reserve(items.ShownCount());
  for (const Item& item : items.Items())
    if (item.shown) rows.push_back(ToQt(item.text));
  bool same = list->count() == rows.size();
  for (int i = 0; same && i < rows.size(); ++i) same = list->item(i)->text() == rows[i];
  if (same) return;
  list->setUpdatesEnabled(false);
  list->clear();
  list->addItems(rows);
  list->setUpdatesEnabled(true);
}

// The selection as the model has it, as runs of rows in one call.
void SyncSelection(QListWidget* list, const ItemList& items) {
  // Needs the rows to match the model already. `row` counts shown items only and `run` is the
  // first row of an open run, or -1. Example: of rows 0 to 4 with 1, 2 and 4 selected, row 3
  // closes the run 1-2 and row 4 opens another.
  QItemSelection selection;
  QAbstractItemModel* model = list->model();
  int row = 0, run = -1;
  for (const Item& item : items.Items()) {
    if (!item.shown) continue;
    if (item.selected && run < 0) run = row;
    if (!item.selected && run >= 0) {
      selection.select(model->index(run, 0), model->index(row - 1, 0));
      run = -1;
    }
    ++row;
  }
  // A run that reaches the last row has no unselected row to close it: in the example above `row`
  // ends at 5, which gives the run 4-4.
  if (run >= 0) selection.select(model->index(run, 0), model->index(row - 1, 0));
  if (list->selectionModel()->selection() != selection)
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

}  // namespace

// Rows come before the selection, which is expressed in row numbers. Callers hold a QSignalBlocker
// on the widget, so refilling a combo box is not taken for a person's choice.
void QtDialogView::SyncItems(const ControlState& s) {
  QWidget* w = widgets_[&s];
  if (auto* list = dynamic_cast<QListWidget*>(w)) {
    SyncRows(list, s.items);
    SyncSelection(list, s.items);
  } else if (auto* combo = dynamic_cast<QComboBox*>(w)) {
    // Only a different count costs a refill; with equal counts the texts are corrected in place by
    // the loop below.
    if (combo->count() != s.items.Count()) {
      combo->clear();
      for (const Item& item : s.items.Items()) combo->addItem(ToQt(item.text));
    }
    for (int i = 0; i < s.items.Count(); ++i)
      if (combo->itemText(i) != ToQt(s.items.At(i)->text)) combo->setItemText(i, ToQt(s.items.At(i)->text));
    // Comes last because Qt moves the current index by itself while filling: the first item added
    // to an empty combo box becomes current.
    if (combo->currentIndex() != s.cur_sel) combo->setCurrentIndex(s.cur_sel);
  }
}

void QtDialogView::SyncControl(const ControlState& s) {
  auto it = widgets_.find(&s);
  if (it == widgets_.end() || it->second.isNull()) return;
  QWidget* w = it->second;
  // The setters below emit the same signals as a person's typing or click; unblocked, a redraw
  // from the model would come back as a new action.
  const QSignalBlocker block(w);
  const QString text = ToQt(s.text);
  if (auto* label = dynamic_cast<QLabel*>(w); label != nullptr && IsLabel(s.kind)) {
    label->setText(label->buddy() != nullptr && HasMnemonic(text) ? text : StripMnemonic(text));
  } else if (auto* group = dynamic_cast<QGroupBox*>(w)) {
    group->setTitle(text);
  } else if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
    if (button->text() != text) button->setText(text);
    if (s.kind == ControlKind::kCheckBox || s.kind == ControlKind::kRadioButton) {
      button->setCheckable(true);
      if (button->isChecked() != (s.check != 0)) button->setChecked(s.check != 0);
    }
  } else if (auto* edit = dynamic_cast<QLineEdit*>(w)) {
    // setText moves the cursor to the end and clears the undo history. Since this runs after each
    // edit a person makes, equal text must be left alone, or typing in the middle of a word would
    // throw the cursor out.
    if (edit->text() != text) edit->setText(text);
  } else {
    SyncItems(s);
  }
  if (w->isEnabled() != s.enabled) w->setEnabled(s.enabled);
  // Asks whether the widget would show once widget_ does. isVisible() is false for every control
  // while the window is hidden, so it would not tell a hidden control from a waiting one.
  if (w->isVisibleTo(widget_) != s.visible) w->setVisible(s.visible);
}

// Applies single changes directly where it can, so that filling a long list does not compare all
// rows for each item. Changes without a case of their own end in a full SyncControl.
void QtDialogView::ControlChanged(const ControlState& s, Change change, int index) {
  auto it = widgets_.find(&s);
  if (it == widgets_.end() || it->second.isNull()) return;
  QWidget* w = it->second;
  const QSignalBlocker block(w);
  switch (change) {
    case Change::kItemInserted:
      // `index` counts the model's items and equals the row only without a filter. Example: with
      // item 1 filtered out, item 2 stands on row 1, so a filtered list is synced as a whole.
      if (auto* list = dynamic_cast<QListWidget*>(w); list != nullptr && s.items.Filter().empty()) {
        list->insertItem(index, ToQt(s.items.At(index)->text));
        list->item(index)->setSelected(s.items.At(index)->selected);
      } else if (list != nullptr) {
        SyncItems(s);
      } else if (auto* combo = dynamic_cast<QComboBox*>(w)) {
        combo->insertItem(index, ToQt(s.items.At(index)->text));
        // Inserting can shift the combo box's current index or set it for the first item, so the
        // model's choice is put back.
        if (combo->currentIndex() != s.cur_sel) combo->setCurrentIndex(s.cur_sel);
      }
      break;
    case Change::kItemRemoved:
      if (auto* list = dynamic_cast<QListWidget*>(w); list != nullptr && s.items.Filter().empty()) {
        // takeItem gives up ownership of the item, so it has to be deleted here.
        delete list->takeItem(index);
      } else if (list != nullptr) {
        SyncItems(s);
      } else if (auto* combo = dynamic_cast<QComboBox*>(w)) {
        combo->removeItem(index);
        if (combo->currentIndex() != s.cur_sel) combo->setCurrentIndex(s.cur_sel);
      }
      break;
    case Change::kItemsReset:
      if (dynamic_cast<QListWidget*>(w) != nullptr) SyncItems(s);
      else if (auto* combo = dynamic_cast<QComboBox*>(w)) combo->clear();
      break;
    case Change::kItemSelection:
      if (auto* list = dynamic_cast<QListWidget*>(w)) {
        // A negative index names no single item, and an item without a row yields none to update;
        // both cases take the whole selection from the model.
        const int row = index < 0 ? kErr : s.items.RowOf(index);
        if (row != kErr && row < list->count()) list->item(row)->setSelected(s.items.At(index)->selected);
        else SyncSelection(list, s.items);
      }
      break;
    case Change::kFocus:
      w->setFocus(Qt::OtherFocusReason);
      break;
    case Change::kRect:
      PlaceControlWidget(w, s);
      break;
    default:
      SyncControl(s);
      break;
  }
}

void QtDialogView::DialogChanged(DialogChange change) {
  if (widget_ == nullptr) return;
  switch (change) {
    case DialogChange::kCaption:
      widget_->setWindowTitle(ToQt(dialog_.GetWindowText()));
      break;
    case DialogChange::kVisible:
      widget_->setVisible(dialog_.IsShownItself());
      if (top_ != nullptr && dialog_.IsShownItself()) {
        top_->raise();
        top_->activateWindow();
        // The focused control may belong to a child dialog, whose widgets only that dialog's view
        // knows, so the request goes through its owner's view.
        if (ControlState* f = dialog_.FocusState())
          if (QtDialogView* v = ViewOf(*f->owner)) v->ControlChanged(*f, Change::kFocus, -1);
      }
      break;
    case DialogChange::kEnabled:
      widget_->setEnabled(dialog_.IsWindowEnabled());
      break;
    case DialogChange::kPosition: {
      // A maximised window is where the window manager put it.
      const Rect r = dialog_.GetWindowRect();
      if (!dialog_.IsZoomed()) widget_->move(r.left, r.top);
      break;
    }
    case DialogChange::kSize: {
      const Rect r = dialog_.GetWindowRect();
      // Raised so that a window-state event set off by the resize or move is not taken for the
      // person's. A maximised window keeps the size the window manager gave it.
      ++applying_;
      if (top_ == nullptr) widget_->setGeometry(r.left, r.top, r.Width(), r.Height());
      else if (!dialog_.IsZoomed()) {
        if (top_->size() != QSize(r.Width(), r.Height())) top_->resize(r.Width(), r.Height());
        if (top_->pos() != QPoint(r.left, r.top)) top_->move(r.left, r.top);
      }
      --applying_;
      break;
    }
    // Both changes share one function because it sets the two flags together from the model;
    // changeEvent relies on this to undo a state the model did not accept.
    case DialogChange::kMinimized:
    case DialogChange::kMaximized:
      ApplyWindowState();
      break;
    case DialogChange::kSystemMenu:
      RebuildSystemMenu();
      break;
    case DialogChange::kIcon: {
      const Application* app = GetApp();
      widget_->setWindowIcon(QIcon(IconPixmap(app ? app->LoadIcon(dialog_.GetIcon()) : nullptr)));
      break;
    }
    case DialogChange::kTabOrder:
      ApplyTabOrder();
      break;
    case DialogChange::kDefaultButton: {
      // Drawn as default is what Enter presses: the focused push button, else the window's default.
      const ControlState* def = dialog_.DefaultButtonState();
      // Visits all push buttons, since the previous default has to lose its frame as well; a null
      // `def` leaves none drawn as default.
      for (const auto& [state, w] : widgets_)
        if (auto* push = qobject_cast<QPushButton*>(w.data()); push != nullptr && state->IsPushButton())
          push->setDefault(state == def);
      break;
    }
  }
}

void QtDialogView::ApplyTabOrder() {
  if (top_ == nullptr) return;
  // Qt's focus chain in the model's order, pages' widgets included; Qt skips
  // the hidden and disabled ones as the model does.
  QWidget* previous = nullptr;
  // setTabOrder links two widgets at a time: for A, B, C the calls are (A, B) and (B, C). A
  // control passed over leaves `previous` as it is, so the chain closes over the gap. Child
  // dialogs do nothing themselves, as their controls are reached here through their owners' views.
  for (const ControlState* s : dialog_.ControlsInTabOrder()) {
    if (!s->TakesFocus() || s->owner == nullptr) continue;
    const QtDialogView* view = ViewOf(*s->owner);
    if (view == nullptr) continue;
    const auto it = view->widgets_.find(s);
    if (it == view->widgets_.end() || it->second.isNull()) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, it->second);
    previous = it->second;
  }
}

// Starts from the present state so that flags other than these two survive. setWindowState leads
// back into changeEvent, and applying_ tells it that the model already knows.
void QtDialogView::ApplyWindowState() {
  if (top_ == nullptr) return;
  ++applying_;
  Qt::WindowStates state = top_->windowState();
  if (dialog_.IsIconic()) state |= Qt::WindowMinimized;
  else state &= ~Qt::WindowMinimized;
  if (dialog_.IsZoomed()) state |= Qt::WindowMaximized;
  else state &= ~Qt::WindowMaximized;
  if (state != top_->windowState()) top_->setWindowState(state);
  --applying_;
}

// Empties the menu, separators included, and fills it from the model. With no system menu in the
// model it stays empty, and PopupSystemMenu then opens nothing.
void QtDialogView::RebuildSystemMenu() {
  if (menu_ == nullptr) return;
  // Actions go later: this may run inside one of them being triggered.
  for (QAction* a : menu_->actions()) {
    menu_->removeAction(a);
    a->deleteLater();
  }
  const ui::SystemMenu* model = dialog_.GetSystemMenu();
  if (model == nullptr) return;
  std::weak_ptr<bool> guard = alive_;
  for (const MenuItem& item : model->Items()) {
    if (item.separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* a = menu_->addAction(ToQt(item.text));
    a->setEnabled(!item.grayed);
    a->setData(item.command);
    // Copied for the callback: `item` belongs to the model's menu, which may have changed by the
    // time the action is picked.
    const unsigned command = item.command;
    QObject::connect(a, &QAction::triggered, menu_, [this, guard, command] {
      if (guard.expired()) return;
      bool picked = false;
      Act([command, &picked](Dialog& d) { picked = input::PickSystemMenu(d, command); });
      // Size: the window manager lets the person drag the window's corner.
      if (!guard.expired() && picked && command == kScSize && top_ != nullptr && top_->windowHandle() != nullptr)
        (void)top_->windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
    });
  }
}

// A dialog that ended before its loop began must not enter it: the done() call that stops exec()
// has already passed, and the loop would wait for another.
void QtDialogView::RunModal() {
  if (top_ == nullptr || dialog_.HasEnded()) return;
  top_->exec();
}

// done() hides the window and makes exec() in RunModal return. RunModal drops the value exec()
// gives back, and a child dialog has no loop to end.
void QtDialogView::EndModal(int result) {
  if (top_ != nullptr) top_->done(result);
}

}  // namespace bmx::ui::qt
