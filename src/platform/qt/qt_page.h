#pragma once
// The main window's page: native confirm/alert boxes, navigation and permission rules. The page
// never leaves the built-in origin; links open in the user's browser only when the user clicked
// them and only over https; camera and microphone only while the call module has asked.
#include <QWebEnginePage>

namespace kestro::platform::qt {

class MainPage : public QWebEnginePage {
  Q_OBJECT
 public:
  MainPage(QWebEngineProfile* profile, QObject* parent = nullptr);

  // Whether the built-in pages may capture audio and video now. Off at first and again whenever a
  // new document loads.
  void setMediaCaptureAllowed(bool allowed) { mediaAllowed_ = allowed; }

 protected:
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  // The page's console stays in the page (and its developer tools); the host's standard error
  // carries fatal start-up messages only.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {
  }

 private:
  void answerPermission(const QUrl& origin, Feature feature);

  bool mediaAllowed_ = false;
};

}  // namespace kestro::platform::qt
