#pragma once

#include <QString>

class QApplication;

// The UI language stored in the settings ("ui/language", default "zh"). Only the exact text "en"
// selects English; every other value means the Chinese source texts.
QString storedUiLanguage();

// Removes the translators the previous call installed and installs those of the stored language.
// Does nothing for a null application.
void applyUiLanguage(QApplication *app);

// Sets the application font's family for the stored language, at normal weight, keeping its size.
void applyUiFont(QApplication *app);

// How many translators the last applyUiLanguage call left installed.
int installedUiTranslatorCount();

// Base name of the application's own English translation file.
QString englishTranslationBaseName();
