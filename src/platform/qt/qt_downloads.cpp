/*
 * Answers a profile's download signal by cancelling the request or accepting it under the path the
 * user picked. The profile is also the connection's context, so the hook ends with it.
 */
#include "platform/qt/qt_downloads.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWidget>

namespace kestro::platform::qt {

void saveDownloadsWithDialog(QWebEngineProfile* profile, QWidget* parent) {
  QObject::connect(
      profile, &QWebEngineProfile::downloadRequested, profile, [parent](QWebEngineDownloadRequest* request) {
        // Only files the built-in page made itself (blob: addresses of its own origin).
        if (request->url().scheme() != QStringLiteral("blob")) {
          request->cancel();
          return;
        }
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (folder.isEmpty()) folder = QDir::homePath();
        // Keeps only the last path component: a suggested "../../a.txt" is offered as "a.txt" in
        // the download folder.
        const QString name = QFileInfo(request->suggestedFileName()).fileName();
        const QString chosen =
            QFileDialog::getSaveFileName(parent, QStringLiteral("Save file"), QDir(folder).filePath(name));
        if (chosen.isEmpty()) {
          request->cancel();
          return;
        }
        const QFileInfo target(chosen);
        // Folder and name have to be set before accept(), which starts the transfer.
        request->setDownloadDirectory(target.absolutePath());
        request->setDownloadFileName(target.fileName());
        request->accept();
      });
}

}  // namespace kestro::platform::qt
