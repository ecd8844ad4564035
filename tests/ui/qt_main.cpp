// Entry of the Qt tests (the backend's here, the dialog application's in
// tests/app/qt): one Qt application object for the whole run, on the
// offscreen platform unless another is asked for; listing the tests needs none.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "common/qt_runtime_dir.hpp"
#include <memory>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (listing) return RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const bmx::test::QtRuntimeDir runtime_dir;
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
