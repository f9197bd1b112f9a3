/*
 * Answers each file name request through the installed replacement function when there is one, and
 * otherwise through Qt's static open dialog or a save dialog built by hand.
 */
#include "shell/file_dialog.h"

#include <QFileDialog>

namespace {

FileDialogFunction &fileDialogOverride()
{
    static FileDialogFunction function;
    return function;
}

QString platformFileDialog(const FileDialogRequest &request)
{
    if (request.mode == FileDialogRequest::Open)
        return QFileDialog::getOpenFileName(request.parent, request.title, request.folder, request.filter);
    // Qt's static save helper takes no default suffix, so saving needs a dialog object of its own.
    QFileDialog dialog(request.parent, request.title, request.folder, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace

QString askForFileName(const FileDialogRequest &request)
{
    if (fileDialogOverride())
        return fileDialogOverride()(request);
    return platformFileDialog(request);
}

void setFileDialogFunction(const FileDialogFunction &function)
{
    fileDialogOverride() = function;
}
