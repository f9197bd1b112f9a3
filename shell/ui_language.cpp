/*
 * Switches the application's translators and font family to the language kept in the settings. A
 * static list remembers the installed translators between calls, so that each call can take out
 * the old set before loading the new one. A language change therefore needs the setting stored
 * first and the two apply functions called afterwards.
 */
#include "shell/ui_language.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFont>
#include <QLibraryInfo>
#include <QList>
#include <QPointer>
#include <QSettings>
#include <QTranslator>

namespace {
QList<QPointer<QTranslator>> &installedTranslators()
{
    // Holds guarded pointers because the translators are children of the application: once it
    // deletes them, the entries read as null instead of dangling.
    static QList<QPointer<QTranslator>> list;
    return list;
}

void keepIfLoaded(QApplication *app, QTranslator *translator, bool loaded)
{
    // Takes charge of the translator: a failed load deletes it at once, so only installed
    // translators enter the list.
    if (!loaded) {
        delete translator;
        return;
    }
    app->installTranslator(translator);
    installedTranslators().append(translator);
}
} // namespace

QString storedUiLanguage()
{
    return QSettings().value(QStringLiteral("ui/language"), QStringLiteral("zh")).toString();
}

QString englishTranslationBaseName()
{
    return QStringLiteral("SINTERDESK_en_US");
}

void applyUiLanguage(QApplication *app)
{
    if (!app)
        return;
    for (const QPointer<QTranslator> &translator : installedTranslators()) {
        if (!translator)
            continue;
        app->removeTranslator(translator);
        delete translator.data();
    }
    // The entries are null by now, as their translators are gone; clearing lets the new set start
    // from an empty list.
    installedTranslators().clear();

    const QString language = storedUiLanguage();
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString translationsDir = QDir(appDir).filePath(QStringLiteral("translations"));
    const QString qtDir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);

    if (language == QLatin1String("en")) {
        const QString base = englishTranslationBaseName();
        auto *own = new QTranslator(app);
        // Stops at the first place that loads: the translations folder by base name, the .qm file
        // there by full path, then the .qm file beside the program.
        const bool loaded =
            own->load(base, translationsDir) ||
            own->load(QDir(appDir).filePath(QStringLiteral("translations/%1.qm").arg(base))) ||
            own->load(QDir(appDir).filePath(base + QStringLiteral(".qm")));
        if (!loaded) {
            qWarning() << "SINTERDESK: failed to load" << base << ".qm from" << translationsDir << "or"
                       << appDir << "(English UI will stay in source language).";
        }
        keepIfLoaded(app, own, loaded);
        // Tried even if the application's own file failed. Qt searches the translator installed
        // last first, so a text missing here is then looked up in the application's own.
        auto *qt = new QTranslator(app);
        keepIfLoaded(app, qt, qt->load(QStringLiteral("qt_en"), qtDir));
        return;
    }
    // The source texts are Chinese, so only Qt's own texts need a translation.
    auto *qt = new QTranslator(app);
    keepIfLoaded(app, qt, qt->load(QStringLiteral("qt_zh_CN"), qtDir));
}

void applyUiFont(QApplication *app)
{
    if (!app)
        return;
    QFont font = QApplication::font();
    font.setFamily(storedUiLanguage() == QLatin1String("en") ? QStringLiteral("Segoe UI Semibold")
                                                             : QStringLiteral("Microsoft YaHei UI"));
    font.setWeight(QFont::Normal);
    QApplication::setFont(font);
}

int installedUiTranslatorCount()
{
    // Entries whose translator has been destroyed are skipped. English with both files loaded
    // gives 2, with one of them missing 1.
    int count = 0;
    for (const QPointer<QTranslator> &translator : installedTranslators())
        count += translator ? 1 : 0;
    return count;
}
