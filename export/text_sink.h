#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace sdexport {

// Appends value in fixed-point notation with two decimals, exactly as QString::number(value,
// 'f', 2) writes it (ties of the binary value round away from zero, a negative value that
// rounds to zero keeps its minus sign, negative zero has none), without the detour through a
// QString per number: the text writers spend most of their time formatting coordinates.
void appendFixed2(QByteArray &out, double value);

// Tags that put a number into a TextSink: two decimals as appendFixed2 writes them, or a plain
// decimal integer.
struct Fixed2
{
    double value;
};
struct Integer
{
    qint64 value;
};

// Line-oriented UTF-8 output of the text writers, buffered in large blocks. Replaces a text
// stream so that numbers go straight into the bytes; the text is the same.
class TextSink
{
public:
    explicit TextSink(QIODevice *device);

    TextSink &operator<<(const char *ascii)
    {
        buffer.append(ascii);
        drainIfFull();
        return *this;
    }
    TextSink &operator<<(char c)
    {
        buffer.append(c);
        return *this;
    }
    TextSink &operator<<(const QString &text)
    {
        buffer.append(text.toUtf8());
        drainIfFull();
        return *this;
    }
    TextSink &operator<<(Fixed2 number)
    {
        appendFixed2(buffer, number.value);
        drainIfFull();
        return *this;
    }
    TextSink &operator<<(Integer number)
    {
        buffer.append(QByteArray::number(number.value));
        return *this;
    }

    // Hands the rest to the device and flushes it; false with the device's reason when any
    // part could not be written.
    bool finish(QString *error);

private:
    void drainIfFull()
    {
        if (buffer.size() >= blockSize)
            drain();
    }
    void drain();

    static constexpr int blockSize = 1 << 18;
    QIODevice *device;
    QByteArray buffer;
    bool failed = false;
};

} // namespace sdexport
