/*
 * Makes the certificates, keys and signed executables the update tests run on, by driving the
 * openssl and osslsigncode programs through one process runner. TestPki::create writes a
 * configuration into a temporary folder, makes two CAs and then the leaves, each step reading
 * files that earlier steps left there. The PE builder and the signing function stand apart from
 * the class: a test writes the image to disk and signs that file with one of the class's
 * certificates. Failures come back as false with a reason in the error string.
 */
#include "test_pki.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

const char kConfig[] = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = SINTERDESK test
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
[wrongname]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong.example
[codesign]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
[serverauth]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
)";

// Succeeds only on a normal exit with code 0. `error` is written on failure only and must not be
// null; after a failed run it holds the command line and the program's merged output. A child
// still running after 60 seconds is killed when `p` is destroyed.
bool runProgram(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        *error = program + QStringLiteral(" cannot be started");
        return false;
    }
    // Gives the child end-of-file on its input, so a program that asks a question does not sit
    // waiting for an answer until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                 QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// PE fields are little-endian.
void putLittleEndian(QByteArray &b, int at, quint32 v, int bytes)
{
    // Lowest byte first: 0x14c written as two bytes becomes 4c 01. The range from `at` to `at +
    // bytes` must lie inside the buffer.
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

void put16(QByteArray &b, int at, quint16 v)
{
    putLittleEndian(b, at, v, 2);
}

void put32(QByteArray &b, int at, quint32 v)
{
    putLittleEndian(b, at, v, 4);
}

} // namespace

// An unreadable file and an empty one both give an empty array, so the caller cannot tell them
// apart.
QByteArray TestPki::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestPki::openssl(const QStringList &args, QString *error) const
{
    return runProgram(QStringLiteral("openssl"), args, error);
}

bool TestPki::create(QString *error)
{
    if (!folder.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString config = path("pki.cnf");
    {
        // The inner block closes the file, which flushes it to disk before the first openssl
        // process reads it.
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly) || f.write(kConfig) < 0) {
            *error = QStringLiteral("cannot write the openssl configuration");
            return false;
        }
    }
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // With -x509, req writes a self-signed certificate instead of a request. -nodes, part of `ec`,
    // leaves the key unencrypted, so neither openssl nor a later reader needs a passphrase.
    auto selfSigned = [&](const QString &cert, const QString &key, const char *cn, const char *section) {
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                           QStringList{QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                       QString::fromLatin1(cn), QStringLiteral("-config"), config,
                                       QStringLiteral("-extensions"), QString::fromLatin1(section)},
                       error);
    };
    auto request = [&](const QString &csr, const QString &key, const char *cn) {
        return openssl(QStringList{QStringLiteral("req")} + ec +
                           QStringList{QStringLiteral("-keyout"), key, QStringLiteral("-out"), csr,
                                       QStringLiteral("-subj"), QString::fromLatin1(cn),
                                       QStringLiteral("-config"), config},
                       error);
    };
    int serial = 1;
    // Extensions come from the configuration section here, not from the request, which is why one
    // request can yield leaves for different uses. The serial is raised before use, so the four
    // leaves get 2, 3, 4 and 5.
    auto issue = [&](const QString &csr, const QString &cert, const char *section) {
        return openssl(QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                                   QStringLiteral("-CA"), caCert(), QStringLiteral("-CAkey"), path("ca.key"),
                                   QStringLiteral("-set_serial"), QString::number(++serial),
                                   QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-extfile"), config, QStringLiteral("-extensions"),
                                   QString::fromLatin1(section)},
                       error);
    };
    // The chain stops at the first failure, leaving its reason in `error`. Order matters: the CA
    // must exist before issue() signs with it, and signing.key, made by the signing request, must
    // exist before the two leaves and the last self-signed certificate that share it.
    return selfSigned(caCert(), path("ca.key"), "/CN=SINTERDESK Test CA", "ca") &&
           selfSigned(otherCaCert(), path("other-ca.key"), "/CN=Unrelated Test CA", "ca") &&
           request(path("server.csr"), serverKey(), "/CN=127.0.0.1") &&
           issue(path("server.csr"), serverCert(), "server") &&
           request(path("wrong-name.csr"), wrongNameKey(), "/CN=wrong.example") &&
           issue(path("wrong-name.csr"), wrongNameCert(), "wrongname") &&
           request(path("signing.csr"), signingKey(), "/CN=SINTERDESK Test Publisher") &&
           issue(path("signing.csr"), codeSigningCert(), "codesign") &&
           issue(path("signing.csr"), serverAuthOnlyCert(), "serverauth") &&
           openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-key"), signingKey(),
                    QStringLiteral("-out"), selfSignedCert(), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=SINTERDESK Test Publisher"),
                    QStringLiteral("-config"), config, QStringLiteral("-extensions"), QStringLiteral("codesign")},
                   error);
}

QByteArray minimalPeImage()
{
    QByteArray b(1024, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    const int pe = 0x40;
    put32(b, 0x3c, pe);
    b.replace(pe, 4, QByteArray("PE\0\0", 4));
    // COFF header: i386, one section, optional header of 0xE0 bytes, executable 32-bit image.
    put16(b, pe + 4, 0x14c);
    put16(b, pe + 6, 1);
    put16(b, pe + 20, 0xE0);
    // 0x0002 marks an executable image and 0x0100 a 32-bit machine; together they give 0x0102.
    put16(b, pe + 22, 0x0102);
    const int opt = pe + 24;
    put16(b, opt, 0x10b);          // PE32
    put32(b, opt + 16, 0x1000);    // entry point
    put32(b, opt + 28, 0x400000);  // image base
    put32(b, opt + 32, 0x1000);    // section alignment
    put32(b, opt + 36, 0x200);     // file alignment
    put16(b, opt + 40, 6);         // OS version
    put16(b, opt + 48, 6);         // subsystem version
    put32(b, opt + 56, 0x2000);    // size of image
    put32(b, opt + 60, 0x200);     // size of headers
    put16(b, opt + 68, 3);         // console subsystem
    put32(b, opt + 72, 0x100000);  // stack reserve
    put32(b, opt + 76, 0x1000);    // stack commit
    put32(b, opt + 80, 0x100000);  // heap reserve
    put32(b, opt + 84, 0x1000);    // heap commit
    put32(b, opt + 92, 16);        // data directories
    // The optional header takes 96 fixed bytes plus 16 directories of 8 bytes, 224 or 0xE0. The
    // section header therefore starts at 0x138 and its 40 bytes end at 0x160, inside the 0x200
    // bytes of headers.
    const int sec = opt + 0xE0;
    b.replace(sec, 8, QByteArray(".text\0\0\0", 8));
    put32(b, sec + 8, 0x200);      // virtual size
    put32(b, sec + 12, 0x1000);    // virtual address
    put32(b, sec + 16, 0x200);     // raw size
    put32(b, sec + 20, 0x200);     // raw offset
    put32(b, sec + 36, 0x60000020); // code, execute, read
    b[0x200] = char(0xC3);         // ret
    return b;
}

bool signPeFile(const QString &in, const QString &out, const QString &cert, const QString &key, QString *error)
{
    // Removing the old output first means a leftover cannot pass for a new result. `in` and `out`
    // must differ, or the input is deleted here.
    QFile::remove(out);
    return runProgram(QStringLiteral("osslsigncode"),
                      {QStringLiteral("sign"), QStringLiteral("-certs"), cert, QStringLiteral("-key"), key,
                       QStringLiteral("-in"), in, QStringLiteral("-out"), out},
                      error);
}
