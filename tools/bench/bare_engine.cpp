// Benchmark baseline: the same web engine showing the same interface files, without any of
// Kestro's host code (no scheme, facilities, profile or start-up sequence). Usage:
//   kestro-bare-engine <file-url-of-root-document>
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QWebEngineView view;
  view.resize(980, 720);
  view.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}
