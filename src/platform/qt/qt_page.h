#pragma once
// The main window's page: native confirm/alert boxes, navigation and permission rules.
#include <QWebEnginePage>

namespace kestro::platform::qt {

class MainPage : public QWebEnginePage {
  Q_OBJECT
 public:
  MainPage(QWebEngineProfile* profile, QObject* parent = nullptr);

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
};

}  // namespace kestro::platform::qt
