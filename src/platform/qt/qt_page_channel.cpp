#include "platform/qt/qt_page_channel.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThreadPool>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "platform/qt/qt_scheme.h"

namespace kestro::platform::qt {
namespace {

// Hands the answer back to the page on the main thread, once, whichever thread completes it.
class ChannelReply : public Reply {
 public:
  ChannelReply(PageChannel* channel, int requestId) : channel_(channel), requestId_(requestId) {}
  void resolve(const std::string& resultJson) override { send(true, resultJson); }
  void reject(const std::string& message) override { send(false, message); }

 private:
  void send(bool ok, const std::string& payload) {
    if (done_.exchange(true)) return;
    QPointer<PageChannel> channel = channel_;
    const int id = requestId_;
    const QString text = QString::fromStdString(payload);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [channel, id, ok, text] {
          if (channel) emit channel->replied(id, ok, text);
        },
        Qt::QueuedConnection);
  }

  QPointer<PageChannel> channel_;
  int requestId_;
  std::atomic<bool> done_{false};
};

}  // namespace

PageChannel::PageChannel(QWebEnginePage* page, const std::map<std::string, RegisteredCommand>* commands,
                         QThreadPool* tasks, QObject* parent)
    : QObject(parent), page_(page), commands_(commands), tasks_(tasks) {}

bool PageChannel::callerIsBuiltIn() const { return page_ && isBuiltInOrigin(page_->url()); }

void PageChannel::invoke(int requestId, const QString& command, const QString& argsJson) {
  auto reply = std::make_shared<ChannelReply>(this, requestId);
  if (!callerIsBuiltIn()) {
    reply->reject("host commands are only available to the built-in pages");
    return;
  }
  const auto it = commands_->find(command.toStdString());
  if (it == commands_->end()) {
    reply->reject("unknown host command: " + command.toStdString());
    return;
  }
  const CommandHandler handler = it->second.handler;
  const std::string args = argsJson.isEmpty() ? std::string("null") : argsJson.toStdString();
  if (it->second.where == CommandThread::Main) {
    handler(args, reply);
    return;
  }
  tasks_->start([handler, args, reply] {
    try {
      handler(args, reply);
    } catch (const std::exception& e) {
      reply->reject(e.what());
    }
  });
}

void PageChannel::alert(const QString& text) {
  if (!callerIsBuiltIn()) return;
  QWidget* parent = QWebEngineView::forPage(page_);
  auto* box =
      new QMessageBox(QMessageBox::Information, QStringLiteral("Kestro"), text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();  // the page goes on without waiting
}

void PageChannel::listening(const QString& channel) {
  if (!callerIsBuiltIn()) return;
  listened_.insert(channel);
  const auto it = held_.find(channel);
  if (it == held_.end()) return;
  const QString payload = it.value();
  held_.erase(it);
  emit event(channel, payload);
}

void PageChannel::deliverEvent(const QString& channel, const QString& payloadJson) {
  if (!listened_.contains(channel)) {
    held_.insert(channel, payloadJson);
    return;
  }
  emit event(channel, payloadJson);
}

void PageChannel::documentChanged() { listened_.clear(); }

}  // namespace kestro::platform::qt
