#include "stored_documents.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtGlobal>
#include <QSettings>

QString unreadableCopyKey(const QString &key)
{
    return key + QStringLiteral("_unreadable");
}

QString keepUnreadableDocument(const QString &key, DocumentKind kind)
{
    QSettings settings;
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return QString();
    // A damaged quote in the settings file makes the text a list of its comma-separated pieces,
    // which reads as no text at all: that value is kept as it is, like a text that is no document.
    const bool isText = value.type() == QVariant::String || value.type() == QVariant::ByteArray;
    if (isText) {
        const QByteArray bytes = value.toString().trimmed().toUtf8();
        if (bytes.isEmpty())
            return QString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError &&
            (kind == DocumentKind::Array ? doc.isArray() : doc.isObject()))
            return QString();
    } else if (value.toStringList().join(QString()).trimmed().isEmpty()) {
        return QString();
    }
    const QString copyKey = unreadableCopyKey(key);
    if (settings.value(copyKey) != value) {
        settings.setValue(copyKey, value);
        if (!syncSucceeded(settings))
            qWarning().noquote() << "[pages]"
                                 << "could not keep the unreadable document" << key;
    }
    qWarning().noquote() << "[pages]"
                         << "unreadable document" << key << "kept as" << copyKey;
    return copyKey;
}

QString settingsFilePath()
{
    return QSettings().fileName();
}

bool syncSucceeded(QSettings &settings)
{
    settings.sync();
    if (settings.status() != QSettings::FormatError)
        return settings.status() == QSettings::NoError;
    // A format error tells of damage in the file as this object read it, and hides whether the
    // write that follows failed. A second object retries what is still unwritten: it reports an
    // access error when the file cannot be written, and nothing when the write went through
    // (which also replaced the damaged file).
    const QSettings again;
    return again.status() == QSettings::NoError;
}
