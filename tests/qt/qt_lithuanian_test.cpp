// The program's windows for a Lithuanian user: our texts from the catalogue,
// Qt's own (file dialog, message box buttons, edit menus) from qt_lt and our
// additions, and names that never change. Runs with LANGUAGE=lt set before
// anything reads it. VESMIRA_SCREENSHOTS=<folder> keeps pictures to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include "conversion/charsets/catalogue.h"
#include "language/language.h"
#include "language/texts.h"
#include "qt_test_support.h"
#include "tests/support/temp_dir.h"
#include "ui/AboutVesmiraForm.h"
#include "ui/VesmiraForm.h"

namespace vesmira {
namespace {

namespace fs = std::filesystem;
using widgets::qt_test::Native;
using widgets::qt_test::Soon;
using widgets::qt_test::WhenModal;

// Installed before every other translator, so asked last: what reaches it is
// a text that nothing translated.
class Untranslated : public QTranslator {
 public:
  // Returns an empty string for every text, so Qt falls back to the text as written, and records
  // each one that reached it so the test can list what nothing translated.
  QString translate(const char* context, const char* source, const char*, int) const override {
    // Key names are the keyboard's, in every language; the image writer
    // serves only this test's own pictures.
    if (std::string_view(context) == "QShortcut" || std::string_view(context) == "QImageWriter") return {};
    // Empty sources are skipped; each text is stored as its context, a space, and the source in
    // quotes, so context Ctx with source Open becomes `Ctx "Open"`, and the set drops duplicates
    // and keeps the listing sorted.
    if (source != nullptr && *source != '\0') seen.insert(std::string(context) + " \"" + source + "\"");
    return {};
  }
  // Reports that it holds translations, so Qt does not treat it as an empty translator.
  bool isEmpty() const override { return false; }
  // Mutable because translate is const; SetUp clears it, so each test checks only the texts its
  // own run produced.
  mutable std::set<std::string> seen;
};
// Created and installed by main before any test runs; the fixture and the tests dereference it
// without a check.
Untranslated* untranslated = nullptr;

// Does nothing unless VESMIRA_SCREENSHOTS is set; the picture's format follows the file name's
// suffix.
void Keep(QWidget* w, const char* name) {
  if (const char* folder = std::getenv("VESMIRA_SCREENSHOTS"))
    w->grab().save(QString::fromStdString((fs::path(folder) / name).string()));
}

// Gives an empty string for any widget that is neither a button nor a label, so a check on the
// wrong kind of widget fails instead of crashing.
std::string Text(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  return {};
}

class QtLithuanianTest : public ::testing::Test {
 protected:
  // The settings file lives in the test's own temporary folder, so no test reads or writes the
  // user's settings.
  void SetUp() override {
    auto backend = widgets::CreateNativeBackend();
    ASSERT_NE(backend, nullptr);
    app_.SetBackend(std::move(backend));
    TConverterForm::SetSettingsPathOverride(dir_.File("vesmira.ini"));
    untranslated->seen.clear();
  }
  // Clears the global form pointers and the settings override, so nothing from a finished test is
  // left for the next one.
  void TearDown() override {
    TConverterForm::SetSettingsPathOverride(std::nullopt);
    ConverterForm = nullptr;
    AbouConverterForm = nullptr;
  }
  // Both forms are created before the event loop starts; `look` is queued to run inside app_.Run,
  // and the main form is closed after it so that the run can end.
  void Run(const std::function<void()>& look) {
    app_.Initialize();
    app_.CreateForm(ConverterForm);
    app_.CreateForm(AbouConverterForm);
    Soon([&] {
      // Waits until the main window is really exposed, so the checks see shown widgets.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(widgets::qt::WindowOf(*ConverterForm)));
      look();
      ConverterForm->Close();
    });
    app_.Run();
  }

  widgets::TApplication app_;
  test::TempDir dir_;
};

TEST_F(QtLithuanianTest, TheWindowsSpeakLithuanianAndNamesStayAsTheyAre) {
  // Confirms that the environment main sets before anything else reached the language code.
  ASSERT_TRUE(language::Lithuanian());
  Run([&] {
    auto* f = ConverterForm;
    EXPECT_EQ(Text(Native(*f->ConvertButton)), "Konvertuoti");
    EXPECT_EQ(Text(Native(*f->OpenInputButton)), "Atverti failą");
    EXPECT_EQ(Text(Native(*f->AboutButton)), "Apie");
    EXPECT_EQ(Text(Native(*f->InputFileAutodetectCheckBox)), "Automatiškai atpažinti lietuvišką koduotę");
    auto* naming = qobject_cast<QComboBox*>(Native(*f->OutputFileComboBox));
    EXPECT_EQ(naming->itemText(1).toStdString(), "vardas + _out.txt");
    // Charset names are names in every language.
    auto* charsets = qobject_cast<QComboBox*>(Native(*f->OutputFileFormatComboBox));
    // The charset list must hold exactly kCharsetCount items, each one the same text as
    // CharsetListText gives for its index.
    ASSERT_EQ(charsets->count(), kCharsetCount);
    for (int i = 0; i < kCharsetCount; ++i) EXPECT_EQ(charsets->itemText(i).toStdString(), CharsetListText(i));
    Keep(widgets::qt::WindowOf(*f), "main.png");

    AbouConverterForm->Show();
    QWidget* about = widgets::qt::WindowOf(*AbouConverterForm);
    EXPECT_EQ(about->windowTitle().toStdString(), "Apie");
    const QString description =
        qobject_cast<QPlainTextEdit*>(Native(*AbouConverterForm->VesmiraDescriptionMemo))->toPlainText();
    EXPECT_TRUE(description.startsWith("Vesmira konvertuoja tarp šių koduočių:")) << description.toStdString();
    EXPECT_TRUE(description.contains(QString::fromStdString(std::string(CharsetListText(1)))));
    const QString info = qobject_cast<QPlainTextEdit*>(Native(*AbouConverterForm->SysInfoMemo))->toPlainText();
    EXPECT_TRUE(info.contains("Laisva Linux atmintis: ")) << info.toStdString();
    EXPECT_TRUE(info.contains("Operacinė sistema: ")) << info.toStdString();
    Keep(about, "about.png");
    AbouConverterForm->Close();
  });
}

TEST_F(QtLithuanianTest, MessagesAndQtsOwnTextsAreLithuanian) {
  std::vector<std::string> boxes, buttons;
  Run([&] {
    auto* f = ConverterForm;
    // Both file dialogs, their edit menus included.
    for (auto* button : {f->OpenInputButton, f->OpenOutputButton}) {
      WhenModal<QFileDialog>([&](QFileDialog* d) {
        // Building each edit menu and deleting it at once is enough to pass its texts through the
        // translators.
        for (auto* edit : d->findChildren<QLineEdit*>()) delete edit->createStandardContextMenu();
        Keep(d, button == f->OpenInputButton ? "open.png" : "save.png");
        d->reject();
      });
      QTest::mouseClick(Native(*button), Qt::LeftButton);
    }
    delete qobject_cast<QPlainTextEdit*>(Native(*f->OutputMemo))->createStandardContextMenu();
    // Convert without an input file: the error in a box with its button.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      boxes.push_back(box->text().toStdString());
      for (auto* b : box->buttons()) buttons.push_back(b->text().toStdString());
      Keep(box, "message.png");
      // Closing the box ends its modal loop, so the click on Convert returns and `look` can
      // finish.
      box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(Native(*f->ConvertButton), Qt::LeftButton);
  });
  EXPECT_EQ(boxes, std::vector<std::string>{"Klaida: nepavyko atverti pradinio failo."});
  EXPECT_EQ(buttons, std::vector<std::string>{"Gerai"});
  // Empty exactly when every text Qt asked for found a translation before reaching the recorder.
  std::string missing;
  for (const auto& m : untranslated->seen) missing += m + "\n";
  EXPECT_EQ(missing, "") << "Qt's texts without Lithuanian: add them to language/qt_lt.ts";
}

TEST_F(QtLithuanianTest, AReportIsLithuanian) {
  const fs::path input = dir_.path() / "laiškas.txt";
  // Written in binary mode so the bytes reach the file exactly as given.
  std::ofstream(input, std::ios::binary) << "\xC0\xFEuolas\n";
  std::vector<std::string> boxes;
  Run([&] {
    auto* f = ConverterForm;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
      d->selectFile(QString::fromStdString(input.string()));
      static_cast<QDialog*>(d)->accept();
    });
    QTest::mouseClick(Native(*f->OpenInputButton), Qt::LeftButton);
    // Chooses the input charset by its position in the list before converting.
    qobject_cast<QComboBox*>(Native(*f->InputFileFormatComboBox))->setCurrentIndex(4);
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      boxes.push_back(box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(Native(*f->ConvertButton), Qt::LeftButton);
  });
  EXPECT_EQ(boxes, std::vector<std::string>{"Konvertuota. Pakeistų raidžių skaičius: 2"});
}

}  // namespace
}  // namespace vesmira

int main(int argc, char** argv) {
  // The user's language is read once, before anything else runs.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "lt_LT.UTF-8", 1);
  setenv("LANGUAGE", "lt", 1);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // The application must exist before any test creates a widget, and it lives until all tests have
  // run.
  QApplication app(argc, argv);
  vesmira::untranslated = new vesmira::Untranslated;
  // Installed before the tests create any form, so any translator installed later is asked before
  // this one.
  QCoreApplication::installTranslator(vesmira::untranslated);
  return RUN_ALL_TESTS();
}
