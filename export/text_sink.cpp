#include "export/text_sink.h"

#include "export/writer_common.h"

#include <QIODevice>

#include <cmath>
#include <cstdint>
#include <limits>

namespace sdexport {

namespace {

// value * 100 is exact in a significand of at least 60 bits (53 bits times the 5 significant
// bits of 100), so the rounding below sees the true binary value, as Qt's formatter does.
constexpr bool exactScaling = std::numeric_limits<long double>::digits >= 60;

} // namespace

void appendFixed2(QByteArray &out, double value)
{
    if (!exactScaling || !(std::fabs(value) < 1e15)) {
        out.append(QString::number(value, 'f', 2).toLatin1());
        return;
    }
    const long double scaled = std::fabs(static_cast<long double>(value) * 100.0L);
    long double whole = std::floor(scaled);
    if (scaled - whole >= 0.5L)
        whole += 1.0L;
    const std::uint64_t hundredths = static_cast<std::uint64_t>(whole);
    char digits[24];
    int n = 0;
    std::uint64_t rest = hundredths;
    digits[n++] = char('0' + rest % 10);
    rest /= 10;
    digits[n++] = char('0' + rest % 10);
    rest /= 10;
    digits[n++] = '.';
    do {
        digits[n++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0.0)
        digits[n++] = '-';
    char text[24];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    out.append(text, n);
}

TextSink::TextSink(QIODevice *device) : device(device)
{
    buffer.reserve(blockSize + 4096);
}

void TextSink::drain()
{
    if (buffer.isEmpty())
        return;
    // After a failed block nothing more is handed over: the file keeps what it got so far.
    if (!failed && !writeFully(device, buffer.constData(), buffer.size()))
        failed = true;
    buffer.resize(0); // keeps the reserved block
}

bool TextSink::finish(QString *error)
{
    drain();
    return finishWrite(device, failed, error);
}

} // namespace sdexport
