#include "export/text_sink.h"

#include "export/writer_common.h"

#include <QIODevice>

#include <cmath>
#include <cstdint>

namespace sdexport {

namespace {

// |value| * 100 as an unevaluated sum hi + lo of two doubles, exactly.
inline void timesHundred(double a, double *hi, double *lo)
{
#ifdef FP_FAST_FMA
    *hi = a * 100.0;
    *lo = std::fma(a, 100.0, -*hi);
#else
    // Veltkamp's split: a = ah + al with at most 26 significant bits in ah and 27 in al, so
    // both products with 100 (7 bits) are exact; Knuth's two-sum then adds them without loss.
    constexpr double splitter = 134217729.0; // 2^27 + 1
    const double t = splitter * a;
    const double ah = t - (t - a);
    const double al = a - ah;
    const double x = ah * 100.0;
    const double y = al * 100.0;
    const double s = x + y;
    const double v = s - x;
    *hi = s;
    *lo = (x - (s - v)) + (y - v);
#endif
}

} // namespace

void appendFixed2(QByteArray &out, double value)
{
    // Up to here hundredths stay below 2^52, where a double holds every half integer.
    if (!(std::fabs(value) < 4e13)) {
        out.append(QString::number(value, 'f', 2).toLatin1());
        return;
    }
    // Qt rounds the true binary value to hundredths, halves away from zero. With the scaled
    // value exact as hi + lo (|lo| at most half an ulp of hi), hi - floor(hi) is an exact
    // multiple of that ulp, so lo can decide only an exact half.
    double hi, lo;
    timesHundred(std::fabs(value), &hi, &lo);
    double whole = std::floor(hi);
    const double frac = hi - whole;
    if (frac > 0.5 || (frac == 0.5 && lo >= 0.0))
        whole += 1.0;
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
    handOver(buffer.constData(), buffer.size());
    buffer.resize(0); // keeps the reserved block
}

void TextSink::handOver(const char *data, qint64 size)
{
    // After a failed block nothing more is handed over: the file keeps what it got so far.
    if (!failed && !writeFully(device, data, size))
        failed = true;
}

bool TextSink::finish(QString *error)
{
    drain();
    return finishWrite(device, failed, error);
}

} // namespace sdexport
