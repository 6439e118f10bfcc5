#pragma once
#include <QWebEngineUrlSchemeHandler>

namespace kestro::platform::qt {

inline constexpr char kSchemeName[] = "kestro";
inline constexpr char kSchemeHost[] = "app";

// Registers the built-in scheme; must run before the application object exists.
void registerBuiltInScheme();

// Answers built-in scheme requests from the asset table.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// True for URLs of the built-in origin (kestro://app).
bool isBuiltInOrigin(const QUrl& url);

}  // namespace kestro::platform::qt
