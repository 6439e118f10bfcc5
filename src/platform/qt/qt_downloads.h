#pragma once
class QWebEngineProfile;
class QWidget;

namespace kestro::platform::qt {

// Saves the page asks for (a link with a `download` name to a file the page holds in memory, such
// as a decrypted attachment) go where the user picks in a save dialog over `parent`; every other
// download, and a dialog the user closes, is cancelled. Nothing is saved without the dialog.
void saveDownloadsWithDialog(QWebEngineProfile* profile, QWidget* parent);

}  // namespace kestro::platform::qt
