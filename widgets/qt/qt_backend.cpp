#include "widgets/qt/qt_backend.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#ifdef VESMIRA_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "language/language.h"
#include "widgets/application.h"
#include "widgets/dialogs.h"
#include "widgets/qt/qt_form_peer.h"

namespace vesmira::widgets {
namespace qt {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether Qt will find a display to show windows on. Qt ends the process when
// the one it picks cannot be reached; the caller would rather report it.
bool DisplayAvailable() {
  // A platform named by the user is the user's choice.
  if (Set("QT_QPA_PLATFORM")) return true;
  if (Set("WAYLAND_DISPLAY")) return true;
  if (!Set("DISPLAY")) return false;
#ifdef VESMIRA_HAVE_XCB
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reached = !xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  return reached;
#else
  return true;
#endif
}

QtMessageHandler g_previous_handler = nullptr;
constexpr char kNoDisplay[] = "vesmira: No window system is available.\n";

// Qt aborts (a core dump) when its platform cannot reach the display it was
// given, even one that answered a moment before (a server that dies as we
// start): said as the missing display it is, and exit 1. Only while the
// application object is being made.
void StartingMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    g_previous_handler(type, context, text);
    return;
  }
  std::fputs(kNoDisplay, stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

// Qt's X11 plugin may also crash outright (a screen it never got) when the
// server dies in the middle of its handshake: while the application object is
// being made, that too is the display gone. Only async-signal-safe calls.
extern "C" void StartingCrash(int) {
  [[maybe_unused]] const ssize_t written = ::write(2, kNoDisplay, sizeof kNoDisplay - 1);
  ::_exit(1);
}

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
  struct sigaction crash {}, old_segv {}, old_bus {};
  crash.sa_handler = StartingCrash;
  sigemptyset(&crash.sa_mask);
  ::sigaction(SIGSEGV, &crash, &old_segv);
  ::sigaction(SIGBUS, &crash, &old_bus);
  g_previous_handler = qInstallMessageHandler(StartingMessage);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(g_previous_handler);
  ::sigaction(SIGSEGV, &old_segv, nullptr);
  ::sigaction(SIGBUS, &old_bus, nullptr);
  return application;
}

// The window that a modal box or dialog belongs to.
QWidget* DialogParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  if (Application && Application->MainForm()) {
    QWidget* main = WindowOf(*Application->MainForm());
    if (main && main->isVisible()) return main;
  }
  return nullptr;
}

class QtBackend final : public Backend {
 public:
  explicit QtBackend(std::unique_ptr<QApplication> owned) : owned_(std::move(owned)) {}
  ~QtBackend() override {
    if (loop_) loop_->quit();
  }

  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override { return std::make_unique<QtFormPeer>(form); }

  void RunEventLoop() override {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }

  void QuitEventLoop() override {
    if (loop_) loop_->quit();
  }

  void Post(std::function<void()> task) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  }

  void ServeEventsUntil(const std::function<bool()>& done) override {
    // Each posted task wakes the wait; the last one is posted after the work.
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }

  void ShowMessageBox(const std::string& text) override {
    // Titled like the program's main window, as the system's own boxes are.
    QString title = QCoreApplication::applicationName();
    if (Application && Application->MainForm()) title = QString::fromStdString(Application->MainForm()->Caption());
    QMessageBox box(QMessageBox::NoIcon, title, QString::fromStdString(text), QMessageBox::Ok, DialogParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }

  std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest& request) override {
    const bool save = request.kind == FileDialogRequest::Kind::Save;
    QFileDialog dialog(DialogParent());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A typed name need not exist yet; an existing one is taken without asking.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = NameFilters(request.filter);
    if (!filters.isEmpty()) {
      dialog.setNameFilters(filters);
      const int index = request.filter_index >= 1 && request.filter_index <= filters.size() ? request.filter_index : 1;
      dialog.selectNameFilter(filters[index - 1]);
    }
    if (!request.file_name.empty()) dialog.selectFile(QFile::decodeName(request.file_name.c_str()));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    FileDialogAnswer answer;
    // The name's bytes as the file system takes them.
    answer.file_name = QFile::encodeName(files.front()).toStdString();
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    answer.filter_index = chosen >= 0 ? static_cast<int>(chosen) + 1 : 1;
    return answer;
  }

 private:
  std::unique_ptr<QApplication> owned_;
  QEventLoop* loop_ = nullptr;
};

}  // namespace

QWidget* WindowOf(const TForm& form) {
  auto* peer = dynamic_cast<QtFormPeer*>(form.Peer());
  return peer ? peer->Window() : nullptr;
}

QWidget* WidgetOf(const TControl& control) {
  if (!control.Owner()) return nullptr;
  auto* peer = dynamic_cast<QtFormPeer*>(control.Owner()->Peer());
  return peer ? peer->WidgetOf(control) : nullptr;
}

QStringList NameFilters(std::string_view filter) {
  QStringList result;
  for (const FilterEntry& entry : ParseFilter(filter)) {
    QStringList patterns;
    for (const std::string& p : SplitPatterns(entry.patterns)) {
      const QString pattern = QString::fromStdString(p);
      patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    // Qt filters by the patterns in the last brackets, so the description's
    // own bracketed list gives way to the real one.
    QString description = QString::fromStdString(entry.description).trimmed();
    if (description.endsWith(QLatin1Char(')'))) {
      const qsizetype open = description.lastIndexOf(QLatin1Char('('));
      if (open >= 0) description = description.left(open).trimmed();
    }
    const QString list = patterns.join(QLatin1Char(' '));
    result << (description.isEmpty() ? list : description) + QStringLiteral(" (") + list + QLatin1Char(')');
  }
  return result;
}

// The compiled language/qt_lt.ts.
std::string_view LithuanianQtTexts();

// Qt's own texts (file dialogs, the message box's button, edit menus) in
// Lithuanian: Qt's qt_lt, with ours on top for the texts it lacks.
void InstallTranslations() {
  static bool installed = false;
  if (installed || !language::Lithuanian()) return;
  installed = true;
  auto* app = QCoreApplication::instance();
  auto* qt = new QTranslator(app);
  if (qt->load(QStringLiteral("qt_lt"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  auto* own = new QTranslator(app);
  const std::string_view texts = LithuanianQtTexts();
  if (own->load(reinterpret_cast<const uchar*>(texts.data()), static_cast<int>(texts.size())))
    QCoreApplication::installTranslator(own);
}

}  // namespace qt

std::unique_ptr<Backend> CreateNativeBackend() {
  std::unique_ptr<QApplication> owned;
  if (!QCoreApplication::instance()) {
    // Without a display the caller reports that there is no window system.
    if (!qt::DisplayAvailable()) return nullptr;
    // Qt keeps argc and argv for the application's life; it gets the program's
    // path and nothing else to read.
    static std::string program = [] {
      std::error_code ec;
      const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
      return ec ? std::string("vesmira") : path.string();
    }();
    static char* argv[] = {program.data(), nullptr};
    static int argc = 1;
    owned = qt::StartApplication(argc, argv);
    // The desktop knows the program by its file's name: its entry and icon.
    QGuiApplication::setDesktopFileName(QCoreApplication::applicationName());
    if (QApplication::windowIcon().isNull())
      QApplication::setWindowIcon(QIcon::fromTheme(QCoreApplication::applicationName()));
  } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return nullptr;
  }
  // Windows are hidden and shown by the forms; the event loop ends when the
  // main form says so, not when the last window goes.
  QApplication::setQuitOnLastWindowClosed(false);
  qt::InstallTranslations();
  return std::make_unique<qt::QtBackend>(std::move(owned));
}

}  // namespace vesmira::widgets
