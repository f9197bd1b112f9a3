#pragma once

#include <QString>

class QSettings;

// The pages keep each list as one JSON document under one settings key, and rewrite the whole
// document at every change. These helpers keep an unreadable document from being lost by that
// rewrite, and tell a save that did not reach the disk from one that did.

enum class DocumentKind
{
    Array,
    Object
};

// Settings key under which the text of an unreadable document is kept: key + "_unreadable".
QString unreadableCopyKey(const QString &key);

// When the value under key is not empty and is no JSON document of the kind (invalid JSON, the
// wrong top-level value, or no text at all), stores that value unchanged under
// unreadableCopyKey(key) and syncs, before anything can overwrite it. Returns the copy's key, or
// empty when the document is readable or missing. A copy that already holds the same value is
// not written again.
QString keepUnreadableDocument(const QString &key, DocumentKind kind);

// The settings file every default QSettings of this process reads and writes.
QString settingsFilePath();

// Syncs and tells whether the settings reached the file: false when the file or its folder
// cannot be written (a read-only file, a folder that is no folder). Damage found in the file
// while it is read does not count: the write replaces the file.
bool syncSucceeded(QSettings &settings);
