#include "platform/qt/qt_page.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

#include "platform/qt/qt_scheme.h"

namespace kestro::platform::qt {
namespace {

// Only https addresses leave for the user's browser: no plain http, no local files, no other
// programs' schemes.
bool opensOutside(const QUrl& url) { return url.scheme() == QLatin1String("https") && !url.host().isEmpty(); }

}  // namespace

MainPage::MainPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &MainPage::answerPermission);
  // Links that ask for a new browsing context open in the user's browser, when the user asked
  // (a click, a key), never for a script on its own.
  connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
    if (request.isUserInitiated() && opensOutside(request.requestedUrl()))
      QDesktopServices::openUrl(request.requestedUrl());
  });
  connect(this, &QWebEnginePage::loadStarted, this, [this] { mediaAllowed_ = false; });
}

void MainPage::javaScriptAlert(const QUrl& /*securityOrigin*/, const QString& msg) {
  // Reached only if a page bypasses the injected non-blocking alert; keep it non-blocking too.
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Kestro"), msg, QMessageBox::Ok,
                              QWebEngineView::forPage(this));
  box->setTextFormat(Qt::PlainText);  // a page's text, never read as markup
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

bool MainPage::javaScriptConfirm(const QUrl& /*securityOrigin*/, const QString& msg) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Kestro"), msg, QMessageBox::Ok | QMessageBox::Cancel,
                  QWebEngineView::forPage(this));
  box.setTextFormat(Qt::PlainText);  // a page's text, never read as markup
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

bool MainPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  // No frame ever shows anything but the built-in pages. A navigation away is refused and not
  // sent to the browser either: the engine cannot tell a click from a script here, and the panel's
  // outside links open a new browsing context (newWindowRequested), which can.
  return isBuiltInOrigin(url);
}

void MainPage::answerPermission(const QUrl& origin, Feature feature) {
  const bool media =
      feature == MediaAudioCapture || feature == MediaVideoCapture || feature == MediaAudioVideoCapture;
  setFeaturePermission(
      origin, feature,
      media && mediaAllowed_ && isBuiltInOrigin(origin) ? PermissionGrantedByUser : PermissionDeniedByUser);
}

}  // namespace kestro::platform::qt
