#include "platform/qt/qt_page.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

#include "platform/qt/qt_scheme.h"

namespace kestro::platform::qt {
namespace {

bool isWebLink(const QUrl& url) {
  return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http") ||
         url.scheme() == QLatin1String("mailto");
}

}  // namespace

MainPage::MainPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &MainPage::answerPermission);
  // Links that ask for a new browsing context open in the user's browser.
  connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
    if (isWebLink(request.requestedUrl())) QDesktopServices::openUrl(request.requestedUrl());
  });
}

void MainPage::javaScriptAlert(const QUrl& /*securityOrigin*/, const QString& msg) {
  // Reached only if a page bypasses the injected non-blocking alert; keep it non-blocking too.
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Kestro"), msg, QMessageBox::Ok,
                              QWebEngineView::forPage(this));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

bool MainPage::javaScriptConfirm(const QUrl& /*securityOrigin*/, const QString& msg) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Kestro"), msg, QMessageBox::Ok | QMessageBox::Cancel,
                  QWebEngineView::forPage(this));
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

bool MainPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (isBuiltInOrigin(url) || !isMainFrame) return true;
  // The window only ever shows the built-in pages; outside links go to the user's browser.
  if (type == NavigationTypeLinkClicked && isWebLink(url)) QDesktopServices::openUrl(url);
  return false;
}

void MainPage::answerPermission(const QUrl& origin, Feature feature) {
  const bool media =
      feature == MediaAudioCapture || feature == MediaVideoCapture || feature == MediaAudioVideoCapture;
  setFeaturePermission(origin, feature,
                       media && isBuiltInOrigin(origin) ? PermissionGrantedByUser : PermissionDeniedByUser);
}

}  // namespace kestro::platform::qt
