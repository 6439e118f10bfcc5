// The Qt WebEngine backend of the platform layer.
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLoggingCategory>
#include <QPalette>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QThread>
#include <QThreadPool>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "assets/resolve.h"
#include "platform/installer.h"
#include "platform/process.h"
#include "platform/qt/qt_dbus_notifier.h"
#include "platform/qt/qt_display_check.h"
#include "platform/qt/qt_downloads.h"
#include "platform/qt/qt_page.h"
#include "platform/qt/qt_page_channel.h"
#include "platform/qt/qt_scheme.h"
#include "platform/qt/qt_single_instance.h"
#include "platform/qt/qt_termination.h"
#include "platform/shell.h"
#include "platform/shell_base.h"

namespace kestro::platform {
namespace qt {
namespace {

// Shown behind the page until the document paints its own background, so a loading window does not
// flash white.
constexpr char kWindowColour[] = "#0b0e14";

// Throws when the resource is not built into the program; from buildWebView() the error leaves
// run() before the event loop starts.
QString readResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing resource " + path.toStdString());
  return QString::fromUtf8(file.readAll());
}

// Fusion takes its colours from the palette, which native styles may partly ignore, so message
// boxes match the dark page.
void applyDarkTheme(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette p;
  const QColor window(0x14, 0x1a, 0x24), base(0x0e, 0x13, 0x1c), text(0xe7, 0xea, 0xf1);
  const QColor accent(0x38, 0xbd, 0xf8);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x1a, 0x21, 0x30));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, QColor(0x06, 0x11, 0x1a));
  p.setColor(QPalette::Link, accent);
  app.setPalette(p);
}

// The constructor makes the application object; run() builds the web view, blocks in the event
// loop and takes the view down again. Outside that span view_, page_ and pageChannel_ are null,
// which is why the methods using them test first.
class QtShell final : public ShellBase {
 public:
  QtShell(const AppIdentity& identity, int& argc, char** argv)
      : ShellBase(std::string(assets::pageOrigin())), identity_(identity) {
    // Copied before QApplication sees argv, since it removes the options it handles itself (such
    // as -platform); a restart then passes on the full list, without the program name.
    for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
    registerBuiltInScheme();
    // The engine's start-up report is not ours to print; only fatal errors reach stderr.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // Comes before QApplication is made; the exception leaves through createShell() and no shell
    // exists.
    if (const std::string problem = displayProblem(); !problem.empty()) throw std::runtime_error(problem);
    QCoreApplication::setOrganizationName(QString::fromStdString(identity.publisher));
    QCoreApplication::setApplicationName(QString::fromStdString(identity.productName));
    QCoreApplication::setApplicationVersion(QString::fromStdString(identity.version));
    QGuiApplication::setDesktopFileName(QString::fromStdString(identity.appId));
    app_ = std::make_unique<QApplication>(argc, argv);
    applyDarkTheme(*app_);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 256})
      icon.addFile(QStringLiteral(":/icons/kestro-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    notifier_ = std::make_unique<DbusNotifier>(identity.appId, identity.productName);
    // Further tasks wait in the pool's queue until one of the eight threads is free.
    tasks_.setMaxThreadCount(8);
    quitEventLoopOnTermination(app_.get());
  }

  // After a normal run() the web view is already gone and the second call finds only null
  // pointers; it matters when run() threw or was never called.
  ~QtShell() override {
    detachFromEngine();
    shutdownWebView();
  }

  // If this is never called, instance_ stays null and the later release and claim steps are
  // skipped.
  bool claimSingleInstance() override {
    instance_ = std::make_unique<SingleInstance>(QString::fromStdString(identity_.appId));
    return instance_->claim([this] { bringWindowForward(); });
  }

  // Not remembered: a call before run() has built the page has no effect.
  void allowMediaCapture(bool allowed) override {
    if (page_) page_->setMediaCaptureAllowed(allowed);
  }

  void setWindowTitle(const std::string& title) override {
    if (view_) view_->setWindowTitle(QString::fromStdString(title));
  }

  void bringWindowForward() override {
    if (!view_) return;
    // Clears only the minimized bit, so a window that was maximized before it was minimized comes
    // back maximized.
    view_->setWindowState((view_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    view_->show();
    view_->raise();
    view_->activateWindow();
  }

  Notifier& notifier() override { return *notifier_; }

  int run(const WindowSpec& window) override {
    buildWebView(window);
    view_->show();
    view_->activateWindow();
    view_->raise();
    // The loop is not running yet: whatever these steps post to the main thread waits for exec()
    // below.
    runStartupSteps();
    const int status = app_->exec();
    // Has to precede the relaunch, so that the new process does not open the profile's storage
    // while this one still holds it.
    shutdownWebView();
    // The program started next must find no instance in its way.
    if (instance_) instance_->release();
    if (relaunch_) {
      const std::string error = startDetached(currentExecutable(), arguments_);
      // A failed restart is only reported; the exit status stays that of the event loop.
      if (!error.empty()) std::fprintf(stderr, "restart failed: %s\n", error.c_str());
    }
    if (tasks_.activeThreadCount() > 0) {
      // An update check or download is still running: it is abandoned, not awaited.
      std::fflush(nullptr);
      // Returning would lead to the thread pool's destructor, which waits for running tasks.
      // _exit() skips destructors and also stdio's own flush, hence the fflush() before it.
      _exit(status);
    }
    return status;
  }

  void exitProcess(int status) override {
    // Queued, so it may be called from any thread, lets the current handler finish, and still
    // counts if posted before exec() starts.
    QMetaObject::invokeMethod(
        app_.get(), [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
  }

  void restart() override {
    QMetaObject::invokeMethod(
        app_.get(),
        [this] {
          // Set on the main thread in the same task that ends the loop, so run() reads it
          // afterwards without a lock.
          relaunch_ = true;
          QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
  }

  std::string startInstallerAndExit(const std::string& packagePath) override {
    const std::optional<InstallerCommand> command = installerCommandFor(packagePath, arguments_);
    if (!command) return "no installer is known for " + packagePath;
    // The installer starts the new version, maybe before this process has ended: from here on
    // this one no longer answers as the running instance. If the installer cannot start, it is
    // the instance again.
    onMainThread([this] {
      // onMainThread() returns only when the release is done, so it is complete before the
      // installer starts.
      if (instance_) instance_->release();
    });
    const std::string error = startDetached(command->program, command->args);
    if (error.empty()) {
      // Only queues the exit; the empty result still goes back to the caller first.
      exitProcess(0);
    } else {
      onMainThread([this] {
        if (instance_) instance_->claim([this] { bringWindowForward(); });
      });
    }
    return error;
  }

 protected:
  void postToMain_impl(std::function<void()> task) override {
    // Queued on the main thread's loop, which runs them in the order they were posted.
    QMetaObject::invokeMethod(app_.get(), std::move(task), Qt::QueuedConnection);
  }
  void runAsync_impl(std::function<void()> task) override { tasks_.start(std::move(task)); }
  void deliverReply_impl(int requestId, bool ok, const std::string& payload) override {
    // A reply that comes after the web view was shut down is dropped.
    if (pageChannel_) emit pageChannel_->replied(requestId, ok, QString::fromStdString(payload));
  }
  void deliverEvent_impl(const std::string& channel, const std::string& payloadJson) override {
    if (pageChannel_)
      emit pageChannel_->event(QString::fromStdString(channel), QString::fromStdString(payloadJson));
  }

 private:
  // Runs `task` on the main thread and waits for it.
  void onMainThread(const std::function<void()>& task) {
    // A blocking queued call to the current thread would deadlock, so there the task runs
    // directly. From other threads the main loop must be running, or the call waits.
    if (QThread::currentThread() == app_->thread())
      task();
    else
      QMetaObject::invokeMethod(app_.get(), task, Qt::BlockingQueuedConnection);
  }

  void buildWebView(const WindowSpec& window) {
    // The generic locations contain no organisation or application name; the application id alone
    // names the folder, typically ~/.local/share/<appId>.
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" +
                            QString::fromStdString(identity_.appId);
    const QString cacheDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/" +
                             QString::fromStdString(identity_.appId);
    QDir().mkpath(dataDir);

    // A named profile is persistent; local storage lives under the data folder.
    profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("kestro"));
    profile_->setPersistentStoragePath(dataDir + "/webview");
    profile_->setCachePath(cacheDir + "/webview");
    schemeHandler_ = std::make_unique<AssetSchemeHandler>();
    // The profile does not own the handler, so schemeHandler_ has to outlive it.
    profile_->installUrlSchemeHandler(kSchemeName, schemeHandler_.get());

    QWebEngineSettings* settings = profile_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

    page_ = std::make_unique<MainPage>(profile_.get());
    page_->setBackgroundColor(QColor(kWindowColour));
    pageChannel_ = std::make_unique<PageChannel>(page_.get(), *this);
    // With pageChannel_ as context the connection ends when the channel object is destroyed.
    QObject::connect(page_.get(), &QWebEnginePage::loadStarted, pageChannel_.get(),
                     [this] { handleDocumentChanged(); });
    webChannel_ = std::make_unique<QWebChannel>();
    webChannel_->registerObject(QStringLiteral("kestroHost"), pageChannel_.get());
    // The same world as the script below; in another one that script would not see the channel's
    // transport object.
    page_->setWebChannel(webChannel_.get(), QWebEngineScript::MainWorld);

    QWebEngineScript facilities;
    facilities.setName(QStringLiteral("kestro-page-facilities"));
    // Runs before the document's own scripts, so they find the facilities in place from their
    // first line.
    facilities.setInjectionPoint(QWebEngineScript::DocumentCreation);
    facilities.setWorldId(QWebEngineScript::MainWorld);
    facilities.setRunsOnSubFrames(false);
    // One enclosing function lets the second script use what qwebchannel.js declares without
    // making those names globals of the page. The newline before the closing brace keeps a
    // trailing line comment from swallowing it.
    facilities.setSourceCode(QStringLiteral("(function () {\n") +
                             readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" +
                             readResource(QStringLiteral(":/kestro/page_facilities.js")) + "\n})();");
    page_->scripts().insert(facilities);

    view_ = std::make_unique<QWebEngineView>();
    view_->setPage(page_.get());
    view_->setWindowTitle(QString::fromStdString(window.title));
    view_->setMinimumSize(window.minWidth, window.minHeight);
    view_->resize(window.width, window.height);
    saveDownloadsWithDialog(profile_.get(), view_.get());
    view_->setUrl(QUrl(
        QStringLiteral("%1://%2%3").arg(kSchemeName, kSchemeHost, QString::fromStdString(window.firstPage))));
  }

  // View, page and profile go in that order, so the engine writes out the page's storage.
  void shutdownWebView() {
    if (view_) view_->close();
    view_.reset();
    webChannel_.reset();
    pageChannel_.reset();
    page_.reset();
    profile_.reset();
    // Goes after the profile, which refers to it until its own end.
    schemeHandler_.reset();
  }

  AppIdentity identity_;
  std::vector<std::string> arguments_;
  // Members are destroyed in reverse order, so the Qt objects declared below go while the
  // application object still exists; keep it above them.
  std::unique_ptr<QApplication> app_;
  // Made once the application object exists, and gone before it.
  std::unique_ptr<DbusNotifier> notifier_;
  QThreadPool tasks_;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<AssetSchemeHandler> schemeHandler_;
  std::unique_ptr<MainPage> page_;
  std::unique_ptr<PageChannel> pageChannel_;
  std::unique_ptr<QWebChannel> webChannel_;
  std::unique_ptr<QWebEngineView> view_;
  bool relaunch_ = false;
  std::unique_ptr<SingleInstance> instance_;
};

}  // namespace
}  // namespace qt

// QApplication keeps the reference to argc and uses argv, so both must outlive the returned shell.
std::unique_ptr<Shell> createShell(const AppIdentity& identity, int& argc, char** argv) {
  return std::make_unique<qt::QtShell>(identity, argc, argv);
}

}  // namespace kestro::platform
