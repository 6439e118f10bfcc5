#include "platform/qt/qt_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "assets/resolve.h"
#include "platform/shell_base.h"

namespace kestro::platform::qt {

void registerBuiltInScheme() {
  QWebEngineUrlScheme scheme(kSchemeName);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: Web Crypto and media need a secure context. CORS-enabled: module imports and workers.
  // No local access: every file comes from the asset table, nothing from disk.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

bool isBuiltInOrigin(const QUrl& url) {
  return isInOrigin(url.toString(QUrl::FullyEncoded).toStdString(), assets::pageOrigin());
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // The engine calls in here from its own C++ frames: an error (a broken table entry, memory
  // running out) fails this one request instead of leaving through the engine.
  try {
    // The resolver wants the path exactly as requested, escapes included.
    const QByteArray raw = job->requestUrl().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const assets::Response response = assets::resolve(std::string_view(raw.constData(), raw.size()));
    // This engine's scheme replies carry the content type only; other headers cannot be set.
    auto* body = new QBuffer(job);
    body->setData(QByteArray(response.body.data(), static_cast<qsizetype>(response.body.size())));
    job->reply(QByteArray::fromStdString(response.contentType), body);
  } catch (...) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
  }
}

}  // namespace kestro::platform::qt
