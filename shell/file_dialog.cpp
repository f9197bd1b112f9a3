#include "shell/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

// Qt's dialog puts the default suffix on every name typed without one, so typing the name of an
// existing target (a device such as /dev/full, a file without a suffix) would write a new file
// beside it. The suffix is decided when the name is confirmed, before the dialog asks about
// replacing: a name that exists is the target as typed, only a new name gets the suffix.
class SaveFileDialog : public QFileDialog
{
public:
    SaveFileDialog(QWidget *parent, const QString &title, const QString &folder, const QString &filter,
                   const QString &suffix)
        : QFileDialog(parent, title, folder, filter), suffix(suffix)
    {
        setAcceptMode(QFileDialog::AcceptSave);
        setDefaultSuffix(suffix);
    }

protected:
    void accept() override
    {
        setDefaultSuffix(QString());
        const QString typed = selectedFiles().value(0);
        setDefaultSuffix(!typed.isEmpty() && QFileInfo::exists(typed) ? QString() : suffix);
        QFileDialog::accept();
    }

private:
    const QString suffix;
};

FileDialogFunction &fileDialogOverride()
{
    static FileDialogFunction function;
    return function;
}

QString platformFileDialog(const FileDialogRequest &request)
{
    if (request.mode == FileDialogRequest::Open)
        return QFileDialog::getOpenFileName(request.parent, request.title, request.folder, request.filter);
    SaveFileDialog dialog(request.parent, request.title, request.folder, request.filter,
                          request.defaultSuffix);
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
