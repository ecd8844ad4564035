// The Qt backend's windows: the shipped templates drawn as real dialogs laid
// out from dialog units and rendered to PNG with their texts, child pages
// inside a main window, message boxes with the module's button texts, the
// window icon and colours, the help viewer and the wait cursor.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <fstream>
#include <functional>
#include <set>

#include "common/scoped_restore.hpp"
#include "common/temp_dir.hpp"
#include "messages/message_handle.hpp"
#include "nls/environment.hpp"
#include "qt_person.hpp"
#include "resources/module_file.hpp"
#include "tools/msbgen/msb_compiler.hpp"
#include "ui/busy_cursor.hpp"
#include "ui/button.hpp"
#include "ui/dialog_units.hpp"
#include "ui/input.hpp"
#include "ui/list_box.hpp"
#include "ui/message_box.hpp"
#include "ui/qt/qt_backend.hpp"
#include "ui/qt/qt_text.hpp"
#include "ui_fixture.hpp"

namespace bmx::ui::test {
namespace {

// Opens dialogs and message boxes on the Qt backend and checks widgets, rendered pixels and
// returned values. DoModal and MessageBox block until they are answered, so the action is planted
// beforehand: Show posts its body to the backend, while AnswerBox and PressEnterInBox start a
// timer that waits for the box. What a box showed is copied into the fixture's box_ fields and
// read after the call has returned. Every test but the wait cursor's first sets a resource module,
// which supplies the dialog templates and texts.
std::shared_ptr<const res::ResourceModule> Shipped(const char* script) {
  auto module = std::make_shared<res::ResourceModule>();
  res::ScriptError error;
  EXPECT_TRUE(res::load_module(std::string(BMX_RESOURCE_SOURCE_DIR) + "/" + script, *module, error)) << error.text();
  return module;
}

class QtWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { app_.SetBackend(&backend_); }

  // Runs `body` once `dialog`'s window is on the screen, then ends it.
  int Show(Dialog& dialog, const std::function<void(Dialog&, QWidget*)>& body) {
    // Posted before DoModal, so it runs inside the dialog's own event loop, when the window
    // exists. Capturing by reference works because this frame stays in DoModal until the dialog
    // has ended.
    backend_.Post([&] {
      QWidget* window = QtPerson::WindowOf(dialog);
      // Pixels can be grabbed and clicks delivered only once the window is exposed. A failure is
      // noted without returning, because the dialog must still be ended below.
      if (QTest::qWaitForWindowExposed(window)) body(dialog, window);
      else ADD_FAILURE() << "window not exposed";
      // A failed ASSERT in the body returns only from the body, so control still gets here;
      // without this call DoModal would go on waiting. A body that ended the dialog itself keeps
      // its own result.
      if (!dialog.HasEnded()) dialog.EndDialog(kIdOk);
    });
    return dialog.DoModal();
  }

  // Answers the next message box with the button whose text is `button`,
  // keeping what it showed.
  void AnswerBox(const QString& button) {
    // The box does not exist yet when this is called, so a timer looks for it every 20 ms. The
    // application owns the timer, and the callback stops and deletes it after one box: each box
    // needs its own call, made before MessageBox.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      // Everything is copied before the click, since the box need not outlive the MessageBox call.
      box_text_ = box->text();
      box_title_ = box->windowTitle();
      box_buttons_.clear();
      for (QAbstractButton* b : box->buttons()) box_buttons_ << b->text();
      // The text must match exactly, with its ampersand, as in "&Nein". With no match nothing is
      // clicked and the box stays open.
      for (QAbstractButton* b : box->buttons())
        if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
      timer->stop();
      timer->deleteLater();
    });
    timer->start(20);
  }

  // Presses Enter in the next box and notes the button drawn as its default.
  void PressEnterInBox() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      // Read before Enter closes the box. Without a default button the text is empty, so a value
      // left from an earlier box cannot pass the comparison.
      box_default_ = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
      // The key goes to the box and not to a button, so the box itself has to find its default.
      QTest::keyClick(box, Qt::Key_Return);
      timer->stop();
      timer->deleteLater();
    });
    timer->start(20);
  }

  // Declared before app_ and so destroyed after it: the application holds a pointer to the
  // backend.
  qt::QtBackend backend_;
  TestApp app_;
  QString box_default_;
  QString box_text_, box_title_;
  QStringList box_buttons_;
};

// Pixels of `image` inside `rect` that differ between two renderings.
int Differing(const QImage& a, const QImage& b, const QRect& rect) {
  int n = 0;
  // A QRect's right and bottom are the last column and row inside it, hence the <=: 10 wide from x
  // = 5 covers 5 to 14. Both images must contain the rectangle, and widget coordinates must equal
  // pixels.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return n;
}

// Every text control shows its text: blanking the widget's text changes its
// part of the picture.
void ExpectTextsDrawn(Dialog& d, QWidget* window) {
  const QImage full = window->grab().toImage();
  for (const auto& s : d.ControlStates()) {
    if (s->text.empty()) continue;
    QWidget* w = nullptr;
    for (QObject* child : window->children()) {
      auto* cw = qobject_cast<QWidget*>(child);
      // The id alone is not enough when several controls share one, so the position must match
      // too. Only direct children of the window are looked at, so controls on child pages are not
      // found.
      if (cw != nullptr && cw->property("bmx_control_id").toInt() == s->id && cw->geometry().topLeft() ==
          QPoint(s->rect.left, s->rect.top))
        w = cw;
    }
    ASSERT_NE(w, nullptr) << s->text;
    SCOPED_TRACE(s->text);
    // The mnemonic's ampersand is stripped on both sides, so the comparison covers the letters the
    // user reads.
    const QString shown = qt::StripMnemonic(qt::ToQt(s->text));
    QString before;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(qt::StripMnemonic(label->text()), shown);
      before = label->text();
      label->setText("");
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(qt::StripMnemonic(button->text()), shown);
      before = button->text();
      button->setText("");
    } else {
      // Other kinds of control that hold a text need a widget, but are not blanked.
      continue;
    }
    const QImage blank = window->grab().toImage();
    // Only this control's text changed between the two pictures, so differing pixels in its area
    // must come from that text. The threshold of 20 keeps a few stray pixels from counting as
    // text.
    EXPECT_GT(Differing(full, blank, w->geometry()), 20);
    // Put back before the next control, because full is the reference for all of them and shows
    // every text.
    if (auto* label = qobject_cast<QLabel*>(w)) label->setText(before);
    else qobject_cast<QAbstractButton*>(w)->setText(before);
  }
}

// Not blank: many pixels differ from the background, in many colours.
void ExpectNotBlank(const QImage& image) {
  // The pixel next to the corner stands for the background, so nothing may be drawn there.
  const QRgb background = image.pixel(1, 1);
  int other = 0;
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      other += image.pixel(x, y) != background ? 1 : 0;
      colours.insert(image.pixel(x, y));
    }
  // More than a fiftieth of the picture: at 300 by 100 pixels, more than 600 have to differ.
  EXPECT_GT(other, image.width() * image.height() / 50);
  EXPECT_GT(colours.size(), 10u);
}

TEST_F(QtWindowTest, ConfigurationNameDialogIsDrawnFromItsTemplateWithItsTexts) {
  app_.SetResourceModule(Shipped("us.rc"));
  Dialog dialog(28486);
  const std::string png = std::string(BMX_TEST_OUTPUT_DIR) + "/name_dialog.png";
  Show(dialog, [&](Dialog& d, QWidget* window) {
    // Laid out in dialog units with the template font's base units.
    QFont font("DejaVu Sans");
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    // The base units are worked out here from the font alone, so the dialog's own value is checked
    // against a separate calculation.
    const BaseUnits units = BaseUnitsFromFont(metrics.horizontalAdvance(kBaseUnitLetters), metrics.height());
    EXPECT_EQ(d.GetBaseUnits(), units);
    // Four horizontal units make one base width and eight vertical ones one base height: with base
    // units of 6 by 16, 200 by 62 units are 300 by 124 pixels.
    EXPECT_EQ(window->size(), QSize(DluToPixelsX(200, units), DluToPixelsY(62, units)));
    const Rect edit = DluRect(7, 18, 186, 12, units);
    EXPECT_EQ(QtPerson::WidgetOf(d, 1023)->geometry(), QRect(edit.left, edit.top, edit.Width(), edit.Height()));
    EXPECT_EQ(window->windowTitle(), "New Configuration");
    EXPECT_FALSE(QtPerson::WidgetOf(d, 1)->isEnabled());
    ASSERT_TRUE(qt::QtBackend::SaveScreenshot(d, png));
    // Loaded back from the disk, so the checks below see the saved file and not the window.
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), window->size());
    ExpectNotBlank(image);
    ExpectTextsDrawn(d, window);
  });
}

TEST_F(QtWindowTest, AboutBoxShowsTheModulesIconAndTexts) {
  app_.SetResourceModule(Shipped("d.rc"));
  Dialog dialog(1017);
  Show(dialog, [&](Dialog& d, QWidget* window) {
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Info über die Brimax Client-Verwaltung"));
    const QImage image = window->grab().toImage();
    qt::QtBackend::SaveScreenshot(d, std::string(BMX_TEST_OUTPUT_DIR) + "/about_box.png");
    ExpectNotBlank(image);
    ExpectTextsDrawn(d, window);
    // The icon control draws icon 2: its screen blue is in the picture's corner.
    int blue = 0;
    // Only the exact colour counts, and going through QColor drops the alpha value. Of the 2500
    // pixels in the corner, more than 100 must match.
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 50; ++x) blue += QColor(image.pixel(x, y)) == QColor(0x1F, 0x4E, 0x9A) ? 1 : 0;
    EXPECT_GT(blue, 100);
  });
}

TEST_F(QtWindowTest, PagesAreChildWidgetsPlacedAndShownInTheMainWindow) {
  app_.SetResourceModule(ParseModule(kTestScript));
  Dialog main(200);
  Dialog page(201);
  Dialog other(202);
  int clicks = 0;
  // Set before the page has a window, so the handler has to survive Create.
  page.OnNotify(7, Notify::kClicked, [&] { ++clicks; });
  Show(main, [&](Dialog& d, QWidget* window) {
    ASSERT_TRUE(page.Create(&d));
    ASSERT_TRUE(other.Create(&d));
    QWidget* page_widget = qt::ViewOf(page)->Widget();
    EXPECT_EQ(page_widget->parentWidget(), window);
    // Create leaves a page hidden until ShowWindow.
    EXPECT_FALSE(page_widget->isVisible());
    const Rect frame = d.GetDlgItem(1022)->GetRect();
    // The page is a child of the main window, so the frame's position in that window is also the
    // page's.
    page.SetWindowPos(frame.TopLeft());
    page.ShowWindow(true);
    QtPerson::Settle();
    EXPECT_TRUE(page_widget->isVisible());
    EXPECT_EQ(page_widget->pos(), QPoint(frame.left, frame.top));
    QtPerson person;
    // The button is looked up in the page's view, but the click enters through the main window, so
    // this also proves that the page lies on top there.
    EXPECT_TRUE(person.Click(page, 7));
    EXPECT_EQ(clicks, 1);
    page.ShowWindow(false);
    other.ShowWindow(true);
    QtPerson::Settle();
    EXPECT_FALSE(page_widget->isVisible());
    EXPECT_TRUE(qt::ViewOf(other)->Widget()->isVisible());
  });
  // Ending the main dialog closes the pages created in it.
  EXPECT_FALSE(page.IsOpen());
}

TEST_F(QtWindowTest, MessageBoxesShowTextCaptionAndTheModulesButtons) {
  app_.SetResourceModule(Shipped("d.rc"));
  app_.SetAppName(app_.LoadString(0xE000));
  AnswerBox("&Nein");
  EXPECT_EQ(MessageBox(6, MessageButtons::kYesNo, MessageIcon::kStop), kIdNo);
  EXPECT_EQ(box_text_, QString::fromUtf8("Die Änderungen dieser Sitzung verwerfen?"));
  EXPECT_EQ(box_title_, QString::fromUtf8("Brimax Client-Verwaltung"));
  EXPECT_EQ(box_buttons_, (QStringList{"&Ja", "&Nein"}));
  AnswerBox("&Ja");
  EXPECT_EQ(MessageBox("?", MessageButtons::kYesNo, MessageIcon::kQuestion), kIdYes);
  AnswerBox("OK");
  EXPECT_EQ(MessageBox("Fertig"), kIdOk);
  EXPECT_EQ(box_buttons_, (QStringList{"OK"}));
}

// The administration API's texts are bytes in the set the language settings
// name: a German message looked up in a file of our message compiler and a
// client name as the store holds it show with their letters in the real
// widgets, the module's UTF-8 texts still show as they are, and what the user
// types comes back in the set.
TEST_F(QtWindowTest, TextsOfTheApiShowFromTheSetOfTheLanguageSettings) {
  // The character set is static in the backend and would reach later tests; the guard resets it
  // even when an ASSERT leaves the test early.
  const bmx::test::ScopedRestore no_set{[] { qt::QtBackend::SetApiCharset(nullptr); }};
  // The literal is split after \x9F and \xBC because a hex escape runs on over hex digits and
  // would swallow the "e" and the "b" that follow.
  const std::string message = "Die Gr\xC3\xB6\xC3\x9F" "e \xC3\xA4ndern und \xC3\xBC" "bernehmen?";
  std::string image;
  std::vector<msbgen::SourceError> errors;
  ASSERT_EQ(msbgen::compile("charset WE8ISO8859P1\n2651 0 \"" + message + "\"\n", {}, image, errors), kOk);
  const std::string file = std::string(BMX_TEST_OUTPUT_DIR) + "/api_texts.MSB";
  bmx::test::write_bytes(file, image);
  app_.SetResourceModule(Shipped("d.rc"));
  app_.SetAppName(app_.LoadString(0xE000));
  // The sets give the same letter different bytes, Ü being DC in the first and 9A in the second,
  // so decoding with the wrong set cannot pass both rows.
  struct Case {
    const char* nls_lang;
    std::string client;  // "MÜLLER-01" as a workstation of the set writes it
    std::string typed;   // "für" as the model gets it
  } cases[] = {
      {"GERMAN_GERMANY.WE8ISO8859P1", "M\xDCLLER-01", "f\xFCr"},
      {"GERMAN_GERMANY.WE8PC850", "M\x9ALLER-01", "f\x81r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nls_lang);
    LanguageEnvironment env;
    ASSERT_EQ(environment_from_text(c.nls_lang, std::strlen(c.nls_lang), env), kOk);
    // Set before anything is shown, from the same environment the message handle is opened with,
    // so lookup and widgets agree on the bytes.
    qt::QtBackend::SetApiCharset(env.charset_data);
    MessageHandle handle;
    std::uint32_t cache_size = 0;
    message_handle_open(handle, nullptr, "BMXINST", "bxn", env, file.c_str(), cache_size);
    const std::string text = message_lookup(handle, 2651);
    EXPECT_EQ(handle.status, kMessageFound);
    message_handle_close(handle);
    EXPECT_NE(text, message) << "the lookup gives the bytes of the user's set";

    AnswerBox("OK");
    EXPECT_EQ(MessageBox(text), kIdOk);
    EXPECT_EQ(box_text_, QString::fromUtf8(message.c_str()));
    AnswerBox("&Nein");
    EXPECT_EQ(MessageBox(6, MessageButtons::kYesNo, MessageIcon::kStop), kIdNo);
    EXPECT_EQ(box_text_, QString::fromUtf8("Die \xC3\x84nderungen dieser Sitzung verwerfen?"));

    app_.SetResourceModule(ParseModule(kTestScript));
    Dialog dialog(100);
    Show(dialog, [&](Dialog& d, QWidget*) {
      d.GetItem<ListBox>(10)->AddString(c.client);
      QtPerson::Settle();
      auto* list = qobject_cast<QListWidget*>(QtPerson::WidgetOf(d, 10));
      ASSERT_NE(list, nullptr);
      // Checked first, because item(0) is null in an empty list.
      ASSERT_EQ(list->count(), 1);
      EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("M\xC3\x9CLLER-01"));
      QtPerson person;
      ASSERT_TRUE(person.Type(d, 30, "f\xC3\xBCr"));
      // The same key presses must give Unicode in the widget and bytes of the set in the model: ü
      // arrives as FC in the first row and as 81 in the second.
      EXPECT_EQ(d.GetDlgItem(30)->GetWindowText(), c.typed);
      EXPECT_EQ(qobject_cast<QLineEdit*>(QtPerson::WidgetOf(d, 30))->text(), QString::fromUtf8("f\xC3\xBCr"));
    });
    // The next pass answers a box with "&Nein" and needs the German module again.
    app_.SetResourceModule(Shipped("d.rc"));
  }
}

// The button drawn as default follows the focus: a focused push button,
// else the template's default push button.
TEST_F(QtWindowTest, TheFocusedPushButtonIsDrawnAsTheDefault) {
  app_.SetResourceModule(Shipped("us.rc"));
  Dialog dialog(28487);
  Show(dialog, [&](Dialog& d, QWidget* window) {
    // Collects every button marked as default, so two at once fail the comparison just as none
    // does.
    const auto drawn_default = [&] {
      QStringList ids;
      for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->isDefault()) ids << b->text();
      return ids;
    };
    EXPECT_EQ(drawn_default(), QStringList{"OK"});
    auto* revert = qobject_cast<QPushButton*>(QtPerson::WidgetOf(d, 1005));
    ASSERT_NE(revert, nullptr);
    revert->setFocus(Qt::TabFocusReason);
    QtPerson::Settle();
    EXPECT_EQ(drawn_default(), QStringList{"Re&vert All"});
    ASSERT_NE(d.DefaultButtonState(), nullptr);
    // The focus was set on the widget, so the model must have followed; the call to input::Focus
    // below moves it from the model's side.
    EXPECT_EQ(d.DefaultButtonState()->id, 1005);
    ASSERT_TRUE(input::Focus(d, 1021));
    QtPerson::Settle();
    EXPECT_EQ(drawn_default(), QStringList{"OK"});
  });
}

TEST_F(QtWindowTest, EnterPressesTheBoxsDefaultButton) {
  app_.SetResourceModule(Shipped("us.rc"));
  PressEnterInBox();
  // The default is the second button, so Enter must give No; the box below leaves the default
  // argument out and gives Yes.
  EXPECT_EQ(MessageBox("Delete?", MessageButtons::kYesNo, MessageIcon::kQuestion, MessageDefault::kSecond), kIdNo);
  EXPECT_EQ(box_default_, "&No");
  PressEnterInBox();
  EXPECT_EQ(MessageBox("Go on?", MessageButtons::kYesNo, MessageIcon::kQuestion), kIdYes);
  EXPECT_EQ(box_default_, "&Yes");
}

TEST_F(QtWindowTest, WindowIconColoursAndSystemMenuComeFromTheModel) {
  app_.SetResourceModule(Shipped("us.rc"));
  // Set before the dialog opens; the first colour is the background that the palette check
  // expects.
  app_.SetDialogBkColor({192, 192, 192}, {0, 0, 0});
  Dialog dialog(28487);
  Show(dialog, [&](Dialog& d, QWidget* window) {
    EXPECT_TRUE(window->windowIcon().isNull());
    d.SetIcon(2);
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(192, 192, 192));
    d.GetSystemMenu()->InsertItem(0, kScRestore, "&Restore");
    d.GetSystemMenu()->GrayItem(kScRestore);
    QMenu* menu = QtPerson::OpenSystemMenu(d);
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->text() + (a->isEnabled() ? "" : " (grayed)"));
    EXPECT_EQ(texts, (QStringList{"&Restore (grayed)", "&Move", "&Close"}));
    // OpenSystemMenu leaves the menu open, and an open popup would hold on to the input.
    menu->hide();
    // The main window's template can be minimised; Qt's window follows the model.
    d.SendSysCommand(kScMinimize);
    QtPerson::Settle();
    EXPECT_TRUE(window->isMinimized());
    d.SendSysCommand(kScRestore);
    QtPerson::Settle();
    EXPECT_FALSE(window->isMinimized());
  });
}

TEST_F(QtWindowTest, TheWaitCursorIsQtsOverrideCursorLiftedWhileABoxIsOpen) {
  const auto shape = [] {
    // Without an override cursor Qt returns null. It becomes -1, which no shape uses, as the arrow
    // is 0.
    const QCursor* c = QGuiApplication::overrideCursor();
    return c == nullptr ? -1 : static_cast<int>(c->shape());
  };
  ASSERT_EQ(shape(), -1);
  {
    const BusyCursor busy;
    EXPECT_EQ(shape(), static_cast<int>(Qt::WaitCursor));
    {
      // Pausing leaves the outer BusyCursor alive; the end of this scope must bring its cursor
      // back.
      const BusyCursorPause box;
      EXPECT_EQ(shape(), -1);
    }
    EXPECT_EQ(shape(), static_cast<int>(Qt::WaitCursor));
  }
  EXPECT_EQ(shape(), -1);
}

TEST_F(QtWindowTest, HelpShowsTheFileOrSaysItCannotBeOpened) {
  app_.SetResourceModule(Shipped("us.rc"));
  app_.SetHelpFilePath(std::string(BMX_TEST_OUTPUT_DIR) + "/no such help.hlp");
  AnswerBox("OK");
  app_.ShowHelp(HelpCommand::kContents);
  EXPECT_TRUE(box_text_.contains("no such help.hlp")) << box_text_.toStdString();
  const std::string help = std::string(BMX_TEST_OUTPUT_DIR) + "/help.hlp";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // viewer reads it.
  std::ofstream(help) << "Contents of the help file";
  app_.SetHelpFilePath(help);
  app_.ShowHelp(HelpCommand::kContents);
  QWidget* viewer = nullptr;
  // ShowHelp returns with the viewer still open, so it has to be searched for among the top-level
  // windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "help_viewer" && w->isVisible()) viewer = w;
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->findChild<QTextBrowser*>()->toPlainText(), "Contents of the help file");
  // Closed here so that no visible viewer is left for a later test to find.
  viewer->close();
  QtPerson::Settle();
}

}  // namespace
}  // namespace bmx::ui::test
