// The widgets of the control kinds: one creator per kind, the placement at
// the control's rectangle, and the multiple-selection list whose selection
// only the model changes.
#include "ui/qt/control_widgets.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "ui/application.hpp"
#include "ui/qt/qt_text.hpp"

namespace bmx::ui::qt {

// ---- ListWidget

ListWidget::ListWidget(QWidget* parent, const ControlActions& actions) : QListWidget(parent), actions_(actions) {
  setSelectionMode(QAbstractItemView::MultiSelection);
  setUniformItemSizes(true);
}

void ListWidget::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  const bool range = (event->modifiers() & Qt::ShiftModifier) != 0;
  actions_.click_item(index.row(), range ? input::ItemClick::kRange : input::ItemClick::kToggle);
}

void ListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) actions_.double_click_item(index.row());
}

void ListWidget::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void ListWidget::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void ListWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    event->accept();
    if (currentIndex().isValid()) actions_.click_item(currentIndex().row(), input::ItemClick::kToggle);
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    event->accept();
    actions_.select_all();
    return;
  }
  if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    actions_.delete_key();
    return;
  }
  // Navigation moves the current item only (multiple selection leaves the
  // selection alone); Enter and Escape go on to the dialog.
  QListWidget::keyPressEvent(event);
}

void ListWidget::keyboardSearch(const QString& search) {
  const QItemSelection kept = selectionModel()->selection();
  QListWidget::keyboardSearch(search);
  if (selectionModel()->selection() != kept) selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
}

// ---- The creators, one per kind of control

namespace {

using res::ControlKind;

// Static text wraps and keeps to the top; the kind gives its alignment.
QWidget* CreateLabel(QWidget* parent, ControlKind kind) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  const Qt::Alignment h = kind == ControlKind::kLText   ? Qt::AlignLeft
                          : kind == ControlKind::kCText ? Qt::AlignHCenter
                                                        : Qt::AlignRight;
  label->setAlignment(h | Qt::AlignTop);
  return label;
}

QWidget* CreateFrame(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  return frame;
}

// The module's icon scaled into the control's rectangle; none drawn when it cannot be loaded.
QWidget* CreateIcon(QWidget* parent, const ControlState& s) {
  auto* label = new QLabel(parent);
  const Application* app = GetApp();
  const QPixmap pixmap = IconPixmap(app ? app->LoadIcon(s.icon) : nullptr);
  if (!pixmap.isNull())
    label->setPixmap(pixmap.scaled(s.rect.Width(), s.rect.Height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return label;
}

// Push buttons, check boxes and radio buttons. The model keeps radio sets
// exclusive and chooses the default button, so Qt does neither.
QWidget* CreateButton(QWidget* parent, ControlKind kind, const std::function<void()>& click) {
  QAbstractButton* b = nullptr;
  if (kind == ControlKind::kCheckBox) {
    b = new QCheckBox(parent);
  } else if (kind == ControlKind::kRadioButton) {
    auto* radio = new QRadioButton(parent);
    radio->setAutoExclusive(false);
    b = radio;
  } else {
    auto* push = new QPushButton(parent);
    push->setAutoDefault(false);
    push->setDefault(kind == ControlKind::kDefPushButton);
    b = push;
  }
  QObject::connect(b, &QAbstractButton::clicked, b, [click] { click(); });
  return b;
}

QWidget* CreateEdit(QWidget* parent, const std::function<void(const std::string&)>& edit) {
  auto* line = new QLineEdit(parent);
  QObject::connect(line, &QLineEdit::textEdited, line, [edit](const QString& text) {
    const std::string utf8 = FromQt(text);
    edit(utf8);
  });
  return line;
}

QWidget* CreateComboBox(QWidget* parent, const std::function<void(int)>& choose) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(false);
  QObject::connect(combo, &QComboBox::activated, combo, [choose](int index) { choose(index); });
  return combo;
}

// A combo box's template height includes the dropped-down list: the widget
// gets its closed height, the rest becomes visible rows (five at least).
void PlaceComboBox(QComboBox* combo, const Rect& r) {
  const int closed = combo->sizeHint().height();
  combo->setGeometry(r.left, r.top, r.Width(), closed < r.Height() ? closed : r.Height());
  const int rows = (r.Height() - closed) / (closed > 0 ? closed : 1);
  combo->setMaxVisibleItems(rows > 5 ? rows : 5);
}

QWidget* CreateUnplaced(QWidget* parent, const ControlState& s, const ControlActions& actions) {
  switch (s.kind) {
    case ControlKind::kLText:
    case ControlKind::kCText:
    case ControlKind::kRText: return CreateLabel(parent, s.kind);
    case ControlKind::kGroupBox: return new QGroupBox(parent);
    case ControlKind::kFrame: return CreateFrame(parent);
    case ControlKind::kIcon: return CreateIcon(parent, s);
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton:
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton: return CreateButton(parent, s.kind, actions.click);
    case ControlKind::kEdit: return CreateEdit(parent, actions.edit);
    case ControlKind::kComboBox: return CreateComboBox(parent, actions.choose);
    case ControlKind::kListBox: return new ListWidget(parent, actions);
  }
  return nullptr;
}

}  // namespace

QWidget* CreateControlWidget(QWidget* parent, const ControlState& s, const ControlActions& actions) {
  QWidget* w = CreateUnplaced(parent, s, actions);
  PlaceControlWidget(w, s);
  return w;
}

void PlaceControlWidget(QWidget* w, const ControlState& s) {
  const Rect& r = s.rect;
  if (auto* combo = qobject_cast<QComboBox*>(w); combo != nullptr && s.kind == ControlKind::kComboBox)
    PlaceComboBox(combo, r);
  else
    w->setGeometry(r.left, r.top, r.Width(), r.Height());
}

}  // namespace bmx::ui::qt
