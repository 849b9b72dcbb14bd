// The desktop side of the seam: Qt's own dialog and boxes, answered from a timer as an operator would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/window/corvane_u.h"

namespace {

// Runs `answer` on the modal window that the next call opens.
template <typename Dialog>
void AnswerNextModal(std::function<void(Dialog&)> answer) {
  // A zero timer fires only when an event loop runs, here the one the modal dialog starts. So this
  // has to be called before the call that blocks, and `answer` is captured by copy because this
  // function has returned by then.
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "no modal dialog is open";
    answer(*dialog);
  });
}

TEST(FormPlatform, BoxesAreModalAndShowTheText) {
  TFormPlatform platform;
  QString shown;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  auto read = [&](QMessageBox& box) {
    shown = box.text();
    icon = box.icon();
    // The box has to be closed here, or the call that opened it would never return.
    box.accept();
  };
  AnswerNextModal<QMessageBox>(read);
  platform.ShowMessage(nullptr, "Failed: 550 refused");
  EXPECT_EQ(shown, "Failed: 550 refused");

  // The timer is single-shot, so each box needs its own answer set up beforehand.
  AnswerNextModal<QMessageBox>(read);
  platform.ShowException(nullptr, "Cannot open file x");
  EXPECT_EQ(shown, "Cannot open file x");
  EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(FormPlatform, TheOpenDialogHasNoFilterAndCancelChoosesNothing) {
  TFormPlatform platform;
  QStringList filters;
  AnswerNextModal<QFileDialog>([&](QFileDialog& dialog) {
    filters = dialog.nameFilters();
    dialog.reject();
  });
  EXPECT_EQ(platform.ChooseFile(nullptr), std::nullopt);
  EXPECT_EQ(filters, QStringList{"All Files (*)"});

  // The process id in the name keeps test processes running at the same time from sharing the
  // file.
  const auto file = std::filesystem::temp_directory_path() / ("corvane-choose-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file) << "x@example.com\n";
  AnswerNextModal<QFileDialog>([&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(file.string()));
    // QFileDialog's own accept() is protected; through the base class it can be called, and being
    // virtual it still runs the file dialog's version.
    static_cast<QDialog&>(dialog).accept();  // as the Open button does
  });
  const std::optional<QString> chosen = platform.ChooseFile(nullptr);
  // Removed before the assertion, which would leave the test and the file behind on failure.
  std::filesystem::remove(file);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(std::filesystem::path(chosen->toStdString()), file);
}

}  // namespace
