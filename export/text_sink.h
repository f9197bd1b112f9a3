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

// Tags that put a number into a TextBuffer: two decimals as appendFixed2 writes them, or a
// plain decimal integer.
struct Fixed2
{
    double value;
};
struct Integer
{
    qint64 value;
};

// UTF-8 text under construction; names are converted, everything else is ASCII.
class TextBuffer
{
public:
    TextBuffer &operator<<(const char *ascii)
    {
        buffer.append(ascii);
        return *this;
    }
    TextBuffer &operator<<(char c)
    {
        buffer.append(c);
        return *this;
    }
    TextBuffer &operator<<(const QString &text)
    {
        buffer.append(text.toUtf8());
        return *this;
    }
    TextBuffer &operator<<(Fixed2 number)
    {
        appendFixed2(buffer, number.value);
        return *this;
    }
    TextBuffer &operator<<(Integer number)
    {
        buffer.append(QByteArray::number(number.value));
        return *this;
    }

    QByteArray &bytes() { return buffer; }

protected:
    QByteArray buffer;
};

// The text writers' output: text collects in large blocks that go to the device whole. Layers
// are formatted into their own buffers, possibly on other threads, and appended in order.
class TextSink : public TextBuffer
{
public:
    explicit TextSink(QIODevice *device);

    void append(const QByteArray &text)
    {
        // A text of a block or more goes to the device as it is, after what came before it.
        if (text.size() >= blockSize) {
            drain();
            handOver(text.constData(), text.size());
            return;
        }
        buffer.append(text);
        if (buffer.size() >= blockSize)
            drain();
    }

    // Hands the rest to the device and flushes it; false with the device's reason when any
    // part could not be written.
    bool finish(QString *error);

private:
    void drain();
    void handOver(const char *data, qint64 size);

    static constexpr int blockSize = 1 << 18;
    QIODevice *device;
    bool failed = false;
};

} // namespace sdexport
