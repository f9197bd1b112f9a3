#include "scene/isolated_call.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

bool runIsolated(const std::function<QByteArray()> &work, int timeoutMs, QByteArray *answer, QString *why)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *answer = work();
        return true;
    }
    // Output still buffered in this process would otherwise be written twice, once by the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        *answer = work();
        return true;
    }
    if (child == 0) {
        // A fault ends the child plainly, without the crash handlers it inherited; _exit skips
        // the parent's exit handlers.
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
            ::signal(fault, SIG_DFL);
        ::close(fds[0]);
        // An exception must not leave work: it would unwind into the caller's frames, copied
        // from the window, and this copy would carry on as a second application.
        QByteArray result;
        try {
            result = work();
        } catch (...) {
            ::_exit(1);
        }
        const std::uint64_t size = static_cast<std::uint64_t>(result.size());
        const bool sent = writeAll(fds[1], reinterpret_cast<const char *>(&size), sizeof size) &&
                          writeAll(fds[1], result.constData(), static_cast<std::size_t>(result.size()));
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray received;
    bool timedOut = false;
    bool brokenPipe = false;
    QElapsedTimer clock;
    clock.start();
    static char buffer[1 << 16];
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait = {fds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0) {
            brokenPipe = true;
            break;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            brokenPipe = true;
        if (n <= 0)
            break;
        received.append(buffer, static_cast<int>(n));
    }
    ::close(fds[0]);
    // Without the pipe nothing tells a stuck child from a slow one, so it must not be waited for.
    if (timedOut || brokenPipe)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::uint64_t size = 0;
    if (!timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        static_cast<std::size_t>(received.size()) >= sizeof size) {
        std::memcpy(&size, received.constData(), sizeof size);
        if (size == static_cast<std::uint64_t>(received.size()) - sizeof size) {
            *answer = received.mid(static_cast<int>(sizeof size));
            return true;
        }
    }
    // The reasons end up inside the window's Chinese import messages.
    if (timedOut)
        *why =
            QCoreApplication::translate("IsolatedCall", "读取程序未能在 %1 秒内完成").arg(timeoutMs / 1000);
    else if (WIFSIGNALED(status))
        *why = QCoreApplication::translate("IsolatedCall", "读取程序崩溃（信号 %1）").arg(WTERMSIG(status));
    else
        *why = isolatedNoAnswerText();
    return false;
}

QString isolatedNoAnswerText()
{
    return QCoreApplication::translate("IsolatedCall", "读取程序结束时未给出结果");
}
