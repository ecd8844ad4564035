// Qt backend: the application object, font metrics and screen size, dialog
// views, message boxes with the module's button texts, and posted actions.
#include "ui/qt/qt_backend.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "ui/dialog.hpp"
#include "ui/dialog_units.hpp"
#include "ui/framework_strings.hpp"
#include "ui/ids.hpp"
#include "ui/qt/dialog_view.hpp"
#include "ui/qt/help_viewer.hpp"
#include "ui/qt/qt_text.hpp"

namespace bmx::ui::qt {
namespace {

// QApplication keeps referring to argc and argv as long as it lives, so these defaults have static
// storage; argv ends with a null pointer as in main.
int g_default_argc = 1;
char g_default_name[] = "bmxadmin";
char* g_default_argv[] = {g_default_name, nullptr};

QMessageBox::Icon QtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kStop: return QMessageBox::Critical;
    case MessageIcon::kQuestion: return QMessageBox::Question;
    case MessageIcon::kExclamation: return QMessageBox::Warning;
    case MessageIcon::kInformation: return QMessageBox::Information;
    case MessageIcon::kNone: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

struct QtBackend::Impl {
  std::unique_ptr<QApplication> app;
  bool busy = false;
};

// Makes an application object only when the process has none. Otherwise impl_->app stays null and
// the destructor leaves the existing one alone.
QtBackend::QtBackend(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  if (QApplication::instance() == nullptr) impl_->app = std::make_unique<QApplication>(argc, argv);
  // Dialogs run their own loops; hiding the last one must not end the others.
  QApplication::setQuitOnLastWindowClosed(false);
}

QtBackend::QtBackend() : QtBackend(g_default_argc, g_default_argv) {}

// The order matters: the cursor and the widgets that views left to deleteLater need a living
// application, so both are dealt with before it is destroyed.
QtBackend::~QtBackend() {
  SetBusyCursor(false);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  impl_->app.reset();
}

// Falls back to the same font as QtDialogView's constructor, so that units are measured in the
// font the dialog is drawn with. An empty face takes the default size as well, whatever
// font_points says.
BaseUnits QtBackend::DialogBaseUnits(std::string_view font_face, int font_points) {
  QFont font(font_face.empty() ? QString(kDefaultFontFace) : ToQt(font_face));
  font.setPointSize(font_face.empty() || font_points <= 0 ? kDefaultFontPoints : font_points);
  const QFontMetrics metrics(font);
  return BaseUnitsFromFont(metrics.horizontalAdvance(QString(kBaseUnitLetters)), metrics.height());
}

Size QtBackend::ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the callers still get a usable size to place dialogs on.
  if (screen == nullptr) return {640, 480};
  const QRect g = screen->geometry();
  return {g.width(), g.height()};
}

std::unique_ptr<DialogView> QtBackend::CreateView(Dialog& dialog) { return std::make_unique<QtDialogView>(dialog); }

int QtBackend::ShowMessageBox(const MessageBoxRequest& request, Dialog* owner) {
  QWidget* parent = nullptr;
  if (owner != nullptr)
    if (QtDialogView* view = ViewOf(*owner)) parent = view->Widget();
  QMessageBox box(parent);
  box.setObjectName("message_box");
  box.setWindowTitle(ToQt(request.caption));
  box.setText(ToQt(request.text));
  box.setIcon(QtIcon(request.icon));
  QPushButton* first = nullptr;
  QPushButton* second = nullptr;
  if (request.buttons == MessageButtons::kYesNo) {
    first = box.addButton(ToQt(FrameworkString(kStrYes)), QMessageBox::YesRole);
    second = box.addButton(ToQt(FrameworkString(kStrNo)), QMessageBox::NoRole);
  } else {
    first = box.addButton(ToQt(FrameworkString(kStrOk)), QMessageBox::AcceptRole);
    box.setEscapeButton(first);
  }
  // An OK box has no second button, so a request for the second falls back to the first.
  box.setDefaultButton(request.default_button == MessageDefault::kSecond && second != nullptr ? second : first);
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  // Closing the box without a button counts as No: just a click on Yes gives kIdYes.
  if (request.buttons == MessageButtons::kYesNo) return clicked == second ? kIdNo : (clicked == first ? kIdYes : kIdNo);
  return kIdOk;
}

void QtBackend::ShowHelp(const HelpRequest& request) { ShowHelpViewer(request); }

// Qt stacks override cursors, so each one set needs one restore. The flag reduces on, on, off to a
// single pair.
void QtBackend::SetBusyCursor(bool on) {
  if (impl_->busy == on) return;
  impl_->busy = on;
  if (on) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else QGuiApplication::restoreOverrideCursor();
}

// A zero timer runs the action from the event loop, after the caller has returned, and never
// inside this call.
void QtBackend::Post(std::function<void()> action) { QTimer::singleShot(0, qApp, std::move(action)); }

void QtBackend::ProcessEvents() { QCoreApplication::processEvents(); }

// Draws the widget itself rather than copying the screen, so other windows do not cover it. False
// also when the file cannot be written.
bool QtBackend::SaveScreenshot(const Dialog& dialog, const std::string& png_path) {
  const QtDialogView* view = ViewOf(dialog);
  if (view == nullptr || view->Widget() == nullptr) return false;
  return view->Widget()->grab().save(ToQt(png_path), "PNG");
}

// The qualifier is needed: unqualified, the name would find this member and call itself without
// end.
void QtBackend::SetApiCharset(const CharsetRow* set) { qt::SetApiCharset(set); }

}  // namespace bmx::ui::qt
