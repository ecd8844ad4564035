// Help viewer: the help file's path is a DOS text mapped to this host; its
// contents page is the file's text (UTF-8), shown unwrapped in a fixed-pitch
// font, so that its columns line up, in a window beside the dialogs.
#include "ui/qt/help_viewer.hpp"

#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/host.hpp"
#include "ui/application.hpp"
#include "ui/dialog.hpp"
#include "ui/framework_strings.hpp"
#include "ui/qt/dialog_view.hpp"
#include "ui/qt/qt_text.hpp"

namespace bmx::ui::qt {
namespace {

// Every character of `font` as wide as any other (fontconfig does not mark
// every monospace face as fixed pitch, so the widths decide).
bool EvenlySpaced(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QChar('M'));
  for (QChar c : QStringLiteral("il.: W"))
    if (metrics.horizontalAdvance(c) != width) return false;
  return true;
}

// The desktop's fixed-pitch font, else the first monospace family the host has.
QFont FixedPitchFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "monospace"}) {
    if (EvenlySpaced(font)) break;
    font.setFamily(family);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
  }
  return font;
}

}  // namespace

void ShowHelpViewer(const HelpRequest& request) {
  QWidget* parent = nullptr;
  if (Dialog* active = Dialog::ActiveWindow())
    if (QtDialogView* view = ViewOf(*active)) parent = view->Widget();
  const Application* app = GetApp();
  const QString title = ToQt(app ? app->GetAppName() : std::string());
  QFile file(ToQt(host_path(request.file)));
  if (!file.open(QIODevice::ReadOnly)) {
    QString text = ToQt(FrameworkString(kStrHelpMissing));
    text.replace("%s", ToQt(request.file));
    QMessageBox::warning(parent, title, text);
    return;
  }
  const QString contents = QString::fromUtf8(file.read(1 << 20));
  // A window of its own, so that the modal dialog does not block it.
  auto* viewer = new QDialog(parent, Qt::Window);
  viewer->setObjectName("help_viewer");
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->setWindowTitle(title);
  auto* layout = new QVBoxLayout(viewer);
  auto* browser = new QTextBrowser(viewer);
  browser->setFont(FixedPitchFont());
  browser->setLineWrapMode(QTextEdit::NoWrap);
  browser->setPlainText(contents);
  layout->addWidget(browser);
  // Wide enough for the file's 78 columns and a scroll bar.
  const QFontMetrics metrics(browser->font());
  viewer->resize(metrics.horizontalAdvance(QString(82, QChar('x'))) + 48, 36 * metrics.lineSpacing());
  viewer->show();
}

}  // namespace bmx::ui::qt
