#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Throw-away certificates made with the openssl program when a test starts: a CA with a TLS leaf for
// 127.0.0.1, a TLS leaf for another name, an unrelated CA, and code-signing material. Nothing of it
// outlives the test.
class TestPki
{
public:
    // Makes every file; false (with the reason in `error`) when openssl is missing or fails.
    bool create(QString *error);

    QString dir() const { return folder.path(); }
    QString caCert() const { return path("ca.pem"); }
    QString otherCaCert() const { return path("other-ca.pem"); }
    QString serverCert() const { return path("server.pem"); }
    QString serverKey() const { return path("server.key"); }
    QString wrongNameCert() const { return path("wrong-name.pem"); }
    QString wrongNameKey() const { return path("wrong-name.key"); }
    // Leaves for Authenticode: signed by the CA for code signing, signed by the CA for TLS servers
    // only, and a self-signed code-signing certificate. All share one key.
    QString codeSigningCert() const { return path("codesign.pem"); }
    QString serverAuthOnlyCert() const { return path("serverauth.pem"); }
    QString selfSignedCert() const { return path("selfsigned.pem"); }
    QString signingKey() const { return path("signing.key"); }

    static QByteArray readFile(const QString &path);

private:
    QString path(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }
    bool openssl(const QStringList &args, QString *error) const;

    QTemporaryDir folder;
};

// A minimal 1 KB PE32 image that the signing tool accepts.
QByteArray minimalPeImage();

// Signs `in` into `out` with `cert` and `key` by osslsigncode; false when that fails.
bool signPeFile(const QString &in, const QString &out, const QString &cert, const QString &key, QString *error);
