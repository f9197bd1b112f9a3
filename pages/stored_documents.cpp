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
    const QString text = value.toString();
    if (text.trimmed().isEmpty())
        return QString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.trimmed().toUtf8(), &error);
    const bool readable = error.error == QJsonParseError::NoError &&
                          (kind == DocumentKind::Array ? doc.isArray() : doc.isObject());
    if (readable)
        return QString();
    const QString copyKey = unreadableCopyKey(key);
    if (settings.value(copyKey).toString() != text) {
        settings.setValue(copyKey, text);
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
    return settings.status() == QSettings::NoError;
}
