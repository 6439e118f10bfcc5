/*
 * Hands the page's calls to ShellBase together with the page's current address. That address is
 * read from the engine for each call and never taken from the call's arguments.
 */
#include "platform/qt/qt_page_channel.h"

#include <QMessageBox>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "platform/shell_base.h"

namespace kestro::platform::qt {

PageChannel::PageChannel(QWebEnginePage* page, ShellBase& shell, QObject* parent)
    : QObject(parent), page_(page), shell_(shell) {}

std::string PageChannel::callerUrl() const {
  // Without a page the caller's address is empty.
  return page_ ? page_->url().toString().toStdString() : std::string();
}

void PageChannel::invoke(int requestId, const QString& command, const QString& argsJson) {
  shell_.handleInvoke(callerUrl(), requestId, command.toStdString(), argsJson.toStdString());
}

void PageChannel::alert(const QString& text) {
  // A document of another origin gets no box and no error.
  if (!shell_.isBuiltIn(callerUrl())) return;
  QWidget* parent = QWebEngineView::forPage(page_);
  auto* box =
      new QMessageBox(QMessageBox::Information, QStringLiteral("Kestro"), text, QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);  // a page's text (often a peer's), never read as markup
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The box is on the heap because it outlives this call; closing it deletes it.
  box->open();  // the page goes on without waiting
}

void PageChannel::listening(const QString& channel) {
  shell_.handleListening(callerUrl(), channel.toStdString());
}

}  // namespace kestro::platform::qt
