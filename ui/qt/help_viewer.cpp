// Help viewer: the help file's path is a DOS text mapped to this host; its
// contents page is the file's text, shown in a window beside the dialogs.
#include "ui/qt/help_viewer.hpp"

#include <QDialog>
#include <QFile>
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
  browser->setPlainText(contents);
  layout->addWidget(browser);
  viewer->resize(560, 420);
  viewer->show();
}

}  // namespace bmx::ui::qt
