/*
 * Checks the verdict of verifyInstallerSignature on small PE files that differ in one respect
 * each. They are built once at start from a single unsigned image, signed with different
 * certificates or changed afterwards. The test CA and the verifier program are process-wide
 * settings that a row may replace, and cleanup() resets them so that rows do not affect each
 * other.
 */
#include "test_pki.h"
#include "test_support.h"

#include "update/installer_signature.h"

#include <QFile>
#include <QTemporaryDir>

class TestInstallerSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void verdicts_data();
    void verdicts();
    void missingProgramRejects();
    void abortFlagRejects();

private:
    QString file(const char *name) const { return files.filePath(QString::fromLatin1(name)); }

    TestPki pki;
    QTemporaryDir files;
};

void TestInstallerSignature::initTestCase()
{
    QString error;
    QVERIFY2(pki.create(&error), qPrintable(error));
    {
        // The block closes the file, so the whole image is on disk when the signing program opens
        // it.
        QFile f(file("unsigned.exe"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(minimalPeImage());
    }
    QVERIFY2(signPeFile(file("unsigned.exe"), file("signed.exe"), pki.codeSigningCert(), pki.signingKey(), &error),
             qPrintable(error));
    QVERIFY2(signPeFile(file("unsigned.exe"), file("serverauth.exe"), pki.serverAuthOnlyCert(), pki.signingKey(),
                        &error),
             qPrintable(error));
    QVERIFY2(signPeFile(file("unsigned.exe"), file("selfsigned.exe"), pki.selfSignedCert(), pki.signingKey(), &error),
             qPrintable(error));
    QByteArray changed = TestPki::readFile(file("signed.exe"));
    // Offset 0x200 holds the image's one instruction, 0xC3, which becomes 0xC2. Size and headers
    // stay the same, so only the signed digest can reveal the change.
    changed[0x200] = char(changed.at(0x200) ^ 0x01); // inside the signed code section
    QFile f(file("changed.exe"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(changed);
}

void TestInstallerSignature::cleanup()
{
    signaturetest::setCaFile(QString());
    signaturetest::setProgram(QString());
}

void TestInstallerSignature::verdicts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<bool>("trusted");

    QTest::newRow("code-signing leaf of a trusted CA") << "signed.exe" << true << true;
    // The same file as in the row above: only the CA setting differs, which proves that a good
    // signature alone is not enough.
    QTest::newRow("same file, CA not in the system bundle") << "signed.exe" << false << false;
    // Issued by the same CA and over the same key as the accepted leaf, so the refusal can only
    // come from the key usage.
    QTest::newRow("leaf for TLS servers only") << "serverauth.exe" << true << false;
    QTest::newRow("self-signed") << "selfsigned.exe" << true << false;
    QTest::newRow("one byte changed after signing") << "changed.exe" << true << false;
    QTest::newRow("unsigned") << "unsigned.exe" << true << false;
    QTest::newRow("missing file") << "absent.exe" << true << false;
}

void TestInstallerSignature::verdicts()
{
    QFETCH(QString, name);
    QFETCH(bool, trustTestCa);
    QFETCH(bool, trusted);
    if (trustTestCa)
        signaturetest::setCaFile(pki.caCert());
    QCOMPARE(verifyInstallerSignature(files.filePath(name)), trusted);
}

void TestInstallerSignature::missingProgramRejects()
{
    // With the CA set and a properly signed file, the absent program is the one reason left to
    // refuse: no verifier means no acceptance.
    signaturetest::setCaFile(pki.caCert());
    signaturetest::setProgram(files.filePath(QStringLiteral("no-such-verifier")));
    QVERIFY(!verifyInstallerSignature(file("signed.exe")));
}

void TestInstallerSignature::abortFlagRejects()
{
    // A verifier that never answers stands in for one fetching revocation lists from a dead host.
    const QString slow = file("slow-verifier.sh");
    {
        QFile f(slow);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // `exec` replaces the shell with sleep, so stopping the started process stops the sleep
        // too. The file must be closed before it is run, because Linux refuses to execute a file
        // that is open for writing.
        f.write("#!/bin/sh\nexec sleep 30\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    signaturetest::setProgram(slow);
    std::atomic_bool abort{true};
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!verifyInstallerSignature(file("signed.exe"), &abort));
    // Far less than the script's 30 seconds, so the call cannot have waited for the verifier to
    // end.
    QVERIFY(timer.elapsed() < 2000);
}

SD_TEST_MAIN(TestInstallerSignature)
#include "tst_installer_signature.moc"
