#pragma once

#include <QString>

#include <functional>

class QWidget;

// The window asks for file names only through askForFileName, so that tests can answer in
// place of the platform's dialogs.
struct FileDialogRequest
{
    enum Mode
    {
        Open,
        Save,
    };
    Mode mode = Open;
    QWidget *parent = nullptr;
    QString title;
    QString folder; // where the dialog starts; empty for the dialog's own choice
    QString filter; // entries separated by ";;"
    // Save only: appended to a new name typed without a suffix, before the dialog asks whether to
    // replace an existing file; the name of an existing target is taken as typed. Qt's own
    // dialog does not take it from the chosen filter.
    QString defaultSuffix;
};

using FileDialogFunction = std::function<QString(const FileDialogRequest &request)>;

// The chosen path, or an empty text when the user cancelled.
QString askForFileName(const FileDialogRequest &request);

// Replaces the dialogs; an empty function brings back the platform's dialogs.
void setFileDialogFunction(const FileDialogFunction &function);
