#include "workflow_fixture.h"

#include "export/slc_writer.h"
#include "slicing/slicing_core.h"

#include <QBuffer>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>


using namespace wf;

namespace {

// Gives the bytes that writeSliceSlc produces for a result, so that a saved file can be compared
// whole. A writer failure is logged but not returned; the comparison in the caller then has to
// show it.
QByteArray slcBytes(const SliceResult &result, double thickness, double spot)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!writeSliceSlc(&buffer, result, thickness, spot, ProgressCallback(), &error))
        qWarning() << "SLC writer failed:" << error;
    return buffer.data();
}

// Every file write of the process beyond `bytes` fails with "File too large" while it lives,
// as on a disk that fills up in the middle of a save.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which
        // the code under test can report. This has to come before the limit is lowered.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        // The soft limit alone is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        limit.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        // Reverse order of the constructor: the limit goes first, so that there is no moment with
        // a low limit and the default, fatal signal action.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another limit is
    // in force.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Tells whether the limit took hold. Tests check it first, since without the limit the save
    // would simply succeed.
    bool active = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

// Qt Test runs the private slots; a slot named with _data fills the rows for the test of the same
// name. init() runs before each row, so rows do not see one another's files.
class TestSaveWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void formats_data();
    void formats();
    void platformSaveDialogAddsSuffix();
    void platformSaveDialogTakesExistingTargetAsTyped_data();
    void platformSaveDialogTakesExistingTargetAsTyped();
    void cancelledDialogWritesNothing();
    void slcTakesPageLayerHeightWhenResultHasNone();
    void clpWithoutProcessMaterial();
    void unopenableTarget();
    void fullDevice();
    void pipeOrSocketTargetIsRefused_data();
    void pipeOrSocketTargetIsRefused();
    void failedSaveKeepsPreviousFile_data();
    void failedSaveKeepsPreviousFile();
    void fileInReadOnlyFolderIsNotWrittenInPlace();
    void noSecondRunInsideASave();
    void resultDroppedDuringSave_data();
    void resultDroppedDuringSave();

private:
    std::unique_ptr<AppWindow> slicedWindow(const QString &format);
    std::unique_ptr<QTemporaryDir> folder; // one per test function
};

void TestSaveWorkflow::init()
{
    // Assigning the new folder destroys the former one, and QTemporaryDir deletes its directory
    // with whatever the last test left there.
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
}

// Returns a window that holds a finished slice, or null when the import or the slice failed.
// QVERIFY cannot be used here because it returns without a value, so callers must check the
// pointer. A null format leaves the stored setting alone.
std::unique_ptr<AppWindow> TestSaveWorkflow::slicedWindow(const QString &format)
{
    auto window = makeWindow();
    if (!format.isNull())
        setOutputFormat(format);
    if (!window->controller->importStl(platePath()))
        return nullptr;
    // Lets events posted by the import run before the slice starts.
    QCoreApplication::processEvents();
    // A direct connection runs the slot inside this call, so the result can be tested on the next
    // line.
    QMetaObject::invokeMethod(window.get(), "onSliceClicked", Qt::DirectConnection);
    if (!window->hasStoredSliceResult())
        return nullptr;
    return window;
}

void TestSaveWorkflow::formats_data()
{
    QTest::addColumn<QString>("device");   // active device id; empty for none
    QTest::addColumn<QString>("stored");   // null: nothing stored
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<QString>("toast");
    // The stored text is neither trimmed nor in capitals, yet the title must say CLP and the
    // suffix must be clp.
    QTest::newRow("device's clp with blanks")
        << "d1" << "  clp " << "保存CLP" << "CLP 文件 (*.clp);;所有文件 (*.*)" << "clp"
        << QByteArray("# SINTERDESK CLP") << "CLP 已保存";
    // QString() is null, so formats() skips setOutputFormat for this row, and SLC is expected as
    // the default. An empty string would have been stored as a setting.
    QTest::newRow("no device, nothing stored")
        << "" << QString() << "保存SLC" << "SLC 文件 (*.slc);;所有文件 (*.*)" << "slc" << QByteArray("-SLCVER 2.0")
        << "SLC 已保存";
    QTest::newRow("gcode") << "" << "gcode" << "保存GCODE" << "GCODE 文件 (*.gcode);;所有文件 (*.*)" << "gcode"
                           << QByteArray("# SINTERDESK G-code") << "GCODE 已保存";
    QTest::newRow("CLSP") << "d2" << "CLSP" << "保存CLSP" << "CLSP 文件 (*.clsp);;所有文件 (*.*)" << "clsp"
                          << QByteArray("; CLSP export (placeholder)") << "CLSP 已保存";
}

void TestSaveWorkflow::formats()
{
    QFETCH(QString, device);
    QFETCH(QString, stored);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, firstLine);
    QFETCH(QString, toast);

    auto window = makeWindow();
    if (!device.isEmpty())
        useDevice(device, 200.0, 200.0, 200.0, QString());
    if (!stored.isNull())
        setOutputFormat(stored);
    QVERIFY(window->controller->importStl(platePath()));
    QCoreApplication::processEvents();
    invoke(window.get(), "onSliceClicked");
    QVERIFY(window->hasStoredSliceResult());
    // With a current result the slice button carries the save title, so the same slot slices on
    // the first call and saves on the second.
    QCOMPARE(window->sliceButton->text(), title);

    DialogStandIn dialog;
    const QString path = folder->filePath(QStringLiteral("job.") + suffix);
    dialog.answers << path;
    // Counting starts after the slice, so the one show expected below belongs to the save.
    ShowCounter panelShows(window->progressPanel);
    invoke(window.get(), "onSliceClicked"); // the button saves a current result

    QCOMPARE(dialog.requests.size(), 1);
    const FileDialogRequest &request = dialog.requests.first();
    QCOMPARE(request.mode, FileDialogRequest::Save);
    QVERIFY(request.parent == window.get());
    QCOMPARE(request.title, title);
    QCOMPARE(request.filter, filter);
    QCOMPARE(request.defaultSuffix, suffix);
    QVERIFY(request.folder.isEmpty());
    QCOMPARE(panelShows.shows, 1);
    QVERIFY(window->progressPanel->isHidden());
    QCOMPARE(toastText(window.get()), toast);
    // The label is back to its text without a percentage, ready for the next slice.
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在切片…"));
    QVERIFY(fileBytes(path).startsWith(firstLine));
    QVERIFY(!window->sliceDirty); // saving changes neither the result nor its state
    QVERIFY(window->hasStoredSliceResult());
    // Hidden files are counted too, so a temporary file left beside the job would make this 2.
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QFile::remove(path);
}

void TestSaveWorkflow::platformSaveDialogAddsSuffix()
{
    // Qt's own dialog, as on this platform: a name typed without a suffix gets the format's
    // suffix, and only then does the dialog ask whether to replace an existing file.
    {
        // The block closes the empty file before the dialog looks at the folder.
        QFile existing(folder->filePath(QStringLiteral("old.slc")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }
    FileDialogRequest request;
    request.mode = FileDialogRequest::Save;
    request.title = QStringLiteral("保存SLC");
    request.filter = QStringLiteral("SLC 文件 (*.slc);;所有文件 (*.*)");
    request.defaultSuffix = QStringLiteral("slc");

    QStringList titles;
    const auto answer = [&](const QString &typed) {
        // askForFileName blocks in the dialog's own event loop, so the answer is queued beforehand
        // and runs once that loop turns. The typed name is captured by value because the argument
        // is gone by then.
        QTimer::singleShot(0, [&, typed] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            titles << dialog->windowTitle();
            dialog->setDirectory(folder->path());
            dialog->selectFile(typed);
            // A question about replacing comes as a nested message box: answer no, then give up.
            QTimer::singleShot(0, [&, dialog] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    titles << box->text();
                    box->reject();
                }
                QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
            });
            // accept() is protected in QFileDialog but public in QDialog. The cast makes it
            // callable, and being virtual it still runs QFileDialog's version.
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as the Save button
        });
    };
    answer(QStringLiteral("new"));
    QCOMPARE(askForFileName(request), folder->filePath(QStringLiteral("new.slc")));
    answer(QStringLiteral("old"));
    // The question is answered with no and the dialog is then rejected, so no name comes back.
    QCOMPARE(askForFileName(request), QString());
    // "new" adds one entry, the window title; "old" adds two, the window title and the question
    // about replacing. The question is therefore at index 2.
    QCOMPARE(titles.size(), 3);
    QCOMPARE(titles.at(0), QStringLiteral("保存SLC"));
    QVERIFY2(titles.at(2).contains(QStringLiteral("old.slc")), qPrintable(titles.at(2)));
}

void TestSaveWorkflow::platformSaveDialogTakesExistingTargetAsTyped_data()
{
    QTest::addColumn<QString>("typed"); // relative to the test's folder unless absolute
    QTest::newRow("device") << "/dev/full";
    QTest::newRow("file without suffix") << "plain";
}

void TestSaveWorkflow::platformSaveDialogTakesExistingTargetAsTyped()
{
    // The name of something that exists is the target itself; the dialog asks about replacing it
    // and never makes a new file of that name with the suffix beside it.
    QFETCH(QString, typed);
    // "/dev/full" is used as it stands, while "plain" becomes a path in the test's folder and is
    // created empty below. Nothing is created at an absolute path.
    const QString target = QDir::isAbsolutePath(typed) ? typed : folder->filePath(typed);
    if (!QDir::isAbsolutePath(typed)) {
        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }
    if (!QFileInfo::exists(target))
        QSKIP("no such target here");
    FileDialogRequest request;
    request.mode = FileDialogRequest::Save;
    request.title = QStringLiteral("保存CLP");
    request.filter = QStringLiteral("CLP 文件 (*.clp);;所有文件 (*.*)");
    request.defaultSuffix = QStringLiteral("clp");

    QString question;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->setDirectory(folder->path());
        dialog->selectFile(typed);
        // Goes with the dialog when it closes without asking.
        QTimer::singleShot(0, dialog, [&, dialog] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                question = box->text();
                // Clicking the button makes Yes the recorded answer; merely closing the box would
                // not.
                box->button(QMessageBox::Yes)->click();
            }
            // Left open only when the answer was not taken: give up then.
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        });
        static_cast<QDialog *>(dialog)->accept();
    });
    QCOMPARE(askForFileName(request), target);
    // The blank after the name matters: a question about "plain.clp" also starts with "plain", but
    // goes on with a dot and fails here.
    QVERIFY2(question.startsWith(QFileInfo(target).fileName() + QLatin1Char(' ')), qPrintable(question));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".clp")));
}

void TestSaveWorkflow::cancelledDialogWritesNothing()
{
    auto window = slicedWindow(QStringLiteral("SLC"));
    QVERIFY(window);
    DialogStandIn dialog; // no answer: cancelled
    ShowCounter panelShows(window->progressPanel);
    // The slice may have left a toast, so the check is that the text stays the same, not that it
    // is empty.
    const QString toastBefore = toastText(window.get());
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在切片… 100%")); // as the slice left it
    invoke(window.get(), "onSaveSliceClicked");
    QCOMPARE(dialog.requests.size(), 1);
    QCOMPARE(panelShows.shows, 0);
    QCOMPARE(toastText(window.get()), toastBefore);
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在切片…"));

    // Without a stored result not even the dialog opens.
    window->sliceResult = SliceResult();
    invoke(window.get(), "onSaveSliceClicked");
    QCOMPARE(dialog.requests.size(), 1);
}

void TestSaveWorkflow::slcTakesPageLayerHeightWhenResultHasNone()
{
    auto window = slicedWindow(QStringLiteral("SLC"));
    QVERIFY(window);
    // Zero stands for a result without its own layer height, which must send the save to the
    // page's value.
    window->sliceResult.layerHeightMm = 0.0;
    DialogStandIn dialog;
    const QString path = folder->filePath(QStringLiteral("zero.slc"));
    dialog.answers << path;
    invoke(window.get(), "onSaveSliceClicked");
    const double pageHeight = window->slicePage->layerHeightMm();
    // If the page height were zero too, the comparison below could not tell the fallback from a
    // plain copy of the result's value.
    QVERIFY(pageHeight > 0.0);
    QCOMPARE(fileBytes(path),
             slcBytes(window->sliceResult, pageHeight, window->slicePage->spotCompensationMm()));
}

void TestSaveWorkflow::clpWithoutProcessMaterial()
{
    auto window = slicedWindow(QStringLiteral("CLP"));
    QVERIFY(window);
    // A negative index means that no process material is chosen, the case this test needs.
    QVERIFY(window->materialPage->processMaterialIndex() < 0);
    DialogStandIn dialog;
    const QString path = folder->filePath(QStringLiteral("plain.clp"));
    dialog.answers << path;
    invoke(window.get(), "onSaveSliceClicked");
    QCOMPARE(toastText(window.get()), QStringLiteral("CLP 已保存"));
    const QByteArray text = fileBytes(path);
    QVERIFY(!text.contains("# process"));
    QVERIFY(!text.contains("# overhang"));
    // The leading line break ties the match to the start of a line, and the seven lines must
    // follow one another without anything between them.
    QVERIFY(text.contains("\nTAR0.0\nTAP0.0\nTBP0.0\nHAR0\nHAS0\nHAE0\nHAT0\n"));
}

void TestSaveWorkflow::unopenableTarget()
{
    auto window = slicedWindow(QStringLiteral("SLC"));
    QVERIFY(window);
    DialogStandIn dialog;
    // The folder "missing" is never created, so opening the target fails before there is progress
    // to show.
    const QString path = folder->filePath(QStringLiteral("missing/job.slc"));
    dialog.answers << path;
    ShowCounter panelShows(window->progressPanel);
    invoke(window.get(), "onSaveSliceClicked");
    QCOMPARE(toastText(window.get()), QStringLiteral("无法写入文件：") + path);
    QCOMPARE(panelShows.shows, 0);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!window->sliceOrSaveBusy);
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在切片…"));
}

void TestSaveWorkflow::fullDevice()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    auto window = slicedWindow(QStringLiteral("SLC"));
    QVERIFY(window);
    DialogStandIn dialog;
    // This device can be opened, but writes to it fail with ENOSPC. The toast is therefore the one
    // for a failed save, not the one for a target that cannot be opened.
    dialog.answers << QStringLiteral("/dev/full");
    invoke(window.get(), "onSaveSliceClicked");
    QCOMPARE(toastText(window.get()), QStringLiteral("SLC 保存失败：No space left on device"));
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在切片…"));
    QVERIFY(window->progressPanel->isHidden());
    // A device is written in place, never replaced.
    QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
}

void TestSaveWorkflow::pipeOrSocketTargetIsRefused_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<bool>("link"); // the name chosen is a symbolic link to it
    QTest::newRow("named pipe without reader") << true << false;
    QTest::newRow("link to a named pipe") << true << true;
    QTest::newRow("socket") << false << false;
}

void TestSaveWorkflow::pipeOrSocketTargetIsRefused()
{
    QFETCH(bool, pipe);
    QFETCH(bool, link);
    auto window = slicedWindow(QStringLiteral("SLC"));
    QVERIFY(window);
    const QString path = folder->filePath(pipe ? QStringLiteral("pipe") : QStringLiteral("socket"));
    const QByteArray native = QFile::encodeName(path);
    int listener = -1;
    if (pipe) {
        // Opening a pipe for writing normally waits until a reader opens the other end, and this
        // one has none.
        QVERIFY(mkfifo(native.constData(), 0600) == 0);
    } else {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less leaves a byte for the terminating zero: where sun_path holds 108 bytes, a
        // name may have at most 107.
        QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
        qstrcpy(address.sun_path, native.constData());
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        // bind() creates the socket's entry in the folder. Closing the descriptor does not remove
        // it, so the entry can still be checked at the end.
        QVERIFY(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0);
    }
    // Should the save wait for a reader of the pipe after all, one comes after a while and takes
    // everything, so that the test fails instead of hanging.
    std::promise<void> finished;
    std::atomic<bool> readerCame{false};
    // Returns at once for a socket, or as soon as the promise is fulfilled. After five seconds
    // without that it opens the pipe, which releases a blocked writer, and reads until the writer
    // closes its end.
    std::thread rescue([&, done = finished.get_future()] {
        if (!pipe || done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return;
        readerCame = true;
        const int fd = ::open(native.constData(), O_RDONLY);
        char buffer[65536];
        while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    });
    const QString chosen = link ? folder->filePath(QStringLiteral("link")) : path;
    if (link)
        QVERIFY(QFile::link(path, chosen));
    DialogStandIn dialog;
    dialog.answers << chosen;
    ShowCounter panelShows(window->progressPanel);
    invoke(window.get(), "onSaveSliceClicked");
    // Must come before join(): otherwise the thread would wait out its five seconds and report a
    // reader that was not needed.
    finished.set_value();
    rescue.join();
    if (listener >= 0)
        ::close(listener);
    QVERIFY2(!readerCame, "the save waited for a reader of the pipe");
    // The message names the path that was chosen, so for a link it shows the link and not the pipe
    // behind it.
    QCOMPARE(toastText(window.get()),
             QStringLiteral("无法写入文件：%1（目标是管道或套接字，不是文件）").arg(chosen));
    QCOMPARE(panelShows.shows, 0);
    QVERIFY(!window->sliceOrSaveBusy);
    QVERIFY(window->hasStoredSliceResult());
    const QFileInfo after(path);
    // The target is still there and still no regular file, so it was neither removed nor replaced
    // by a job.
    QVERIFY(after.exists() && !after.isFile());
    QVERIFY(QFileInfo(chosen).isSymLink() == link);
}

void TestSaveWorkflow::failedSaveKeepsPreviousFile_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("failure");
    // The file system's own reason, whether a writer or the closing flush meets the limit.
    QTest::newRow("SLC") << "SLC" << "SLC 保存失败：File too large";
    QTest::newRow("G-code") << "gcode" << "GCODE 保存失败：File too large";
    QTest::newRow("CLP") << "CLP" << "CLP 保存失败：File too large";
}

void TestSaveWorkflow::failedSaveKeepsPreviousFile()
{
    QFETCH(QString, format);
    QFETCH(QString, failure);
    auto window = slicedWindow(format);
    QVERIFY(window);
    const QString path = folder->filePath(QStringLiteral("previous.job"));
    // A size and content unlike a job's, so that a cut, overwritten or replaced file is noticed.
    const QByteArray previous(3000, 'P');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(previous), qint64(previous.size()));
    }
    DialogStandIn dialog;
    dialog.answers << path;
    {
        // The limit holds for the whole process, so the block covers just the save and ends before
        // the checks and the second save.
        const FileSizeLimit limit(4096); // the new job is larger
        QVERIFY(limit.active);
        invoke(window.get(), "onSaveSliceClicked");
    }
    QCOMPARE(toastText(window.get()), failure);
    QCOMPARE(fileBytes(path), previous);
    // With hidden files listed, this also shows that the failed save cleaned up its partial
    // output.
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("previous.job")});
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在切片…"));
    QVERIFY(!window->sliceOrSaveBusy);

    // The same save without the limit replaces the file.
    dialog.answers << path;
    invoke(window.get(), "onSaveSliceClicked");
    QVERIFY(toastText(window.get()).endsWith(QStringLiteral("已保存")));
    // Also proves that the job is larger than the limit, so the first save did have to fail.
    QVERIFY(fileBytes(path).size() > 4096);
    QFile::remove(path);
}

void TestSaveWorkflow::fileInReadOnlyFolderIsNotWrittenInPlace()
{
    // A writable job in a folder that takes no new file: the save cannot be made beside it, and
    // writing into the job itself would leave it cut short when the save fails.
    auto window = slicedWindow(QStringLiteral("SLC"));
    QVERIFY(window);
    const QString locked = folder->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(locked));
    const QString path = locked + QStringLiteral("/previous.slc");
    const QByteArray previous(3000, 'P');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(previous), qint64(previous.size()));
    }
    // QTemporaryDir makes its folder accessible to the owner alone. Another user must be able to
    // pass through it to reach the job.
    QVERIFY(chmod(QFile::encodeName(folder->path()).constData(), 0755) == 0);
    // Anyone may write the job itself, so a refusal can only stem from the folder, which the next
    // line closes to new entries.
    QVERIFY(chmod(QFile::encodeName(path).constData(), 0666) == 0);
    QVERIFY(chmod(QFile::encodeName(locked).constData(), 0555) == 0);
    // The superuser writes anywhere; the save then runs as an ordinary user.
    const bool asRoot = geteuid() == 0;
    DialogStandIn dialog;
    dialog.answers << path;
    ShowCounter panelShows(window->progressPanel);
    {
        // Below the 3000 bytes of the old job: writing in place would leave at most 2048 bytes,
        // and the comparison with the previous content would fail.
        const FileSizeLimit limit(2048);
        QVERIFY(limit.active);
        // seteuid() changes the effective user alone. The real user stays root, which is what
        // permits the way back after the save.
        if (asRoot && seteuid(65534) != 0)
            QSKIP("cannot run the save as an ordinary user");
        invoke(window.get(), "onSaveSliceClicked");
        if (asRoot)
            QVERIFY(seteuid(0) == 0);
    }
    // Makes the folder writable again so that its contents can be deleted with the temporary
    // folder.
    chmod(QFile::encodeName(locked).constData(), 0755);
    QCOMPARE(toastText(window.get()), QStringLiteral("无法写入文件：") + path);
    QCOMPARE(panelShows.shows, 0);
    QCOMPARE(fileBytes(path), previous);
    QCOMPARE(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("previous.slc")});
}

void TestSaveWorkflow::noSecondRunInsideASave()
{
    // Clicks that reach the window from a nested event loop while a save runs (an overlay's loop
    // inside a progress pass) start nothing: no second dialog, no slice.
    auto window = slicedWindow(QStringLiteral("gcode"));
    QVERIFY(window);
    // The copy shares its data with the result and keeps that buffer alive. An equal constData()
    // at the end thus proves that the layers were neither replaced nor modified, since either
    // would give another address.
    const QVector<SliceLayer> layersBefore = window->sliceResult.layers;
    bool tried = false;
    // The queued connection delivers the value when the save next processes events, which is how a
    // click would arrive, instead of from within setValue().
    connect(
        window->progressBar, &QProgressBar::valueChanged, window.get(),
        [&](int value) {
            if (value <= 0 || tried)
                return;
            // Set before the nested calls, so that progress signals arriving later do not try
            // again.
            tried = true;
            window->sliceDirty = true; // would make the button slice
            QMetaObject::invokeMethod(window.get(), "onSliceClicked", Qt::DirectConnection);
            QMetaObject::invokeMethod(window.get(), "onSaveSliceClicked", Qt::DirectConnection);
            window->sliceDirty = false;
        },
        Qt::QueuedConnection);
    DialogStandIn dialog;
    const QString path = folder->filePath(QStringLiteral("once.gcode"));
    // The second answer is there for a second dialog, should one open: it would then show up as
    // another request and as the file twice.gcode.
    dialog.answers << path << folder->filePath(QStringLiteral("twice.gcode"));
    invoke(window.get(), "onSaveSliceClicked");
    // Without this check the test would pass even if no progress value had ever arrived during the
    // save.
    QVERIFY(tried);
    QCOMPARE(dialog.requests.size(), 1);
    QVERIFY(window->sliceResult.layers.constData() == layersBefore.constData());
    QCOMPARE(toastText(window.get()), QStringLiteral("GCODE 已保存"));
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList{QStringLiteral("once.gcode")});
}

void TestSaveWorkflow::resultDroppedDuringSave_data()
{
    // Where the controller's request arrives: 0 while the dialog is open, 1 in the progress pass
    // before the writer, 2 in a pass of the writer.
    QTest::addColumn<int>("when");
    QTest::addColumn<QString>("toast");
    QTest::newRow("while the dialog is open") << 0 << "SLC 保存失败：no layers";
    QTest::newRow("in the pass before the writer") << 1 << "SLC 保存失败：no layers";
    QTest::newRow("in a pass of the writer") << 2 << "SLC 已保存";
}

void TestSaveWorkflow::resultDroppedDuringSave()
{
    // The writer gets the result as it stands when it is called: one dropped before then is not
    // written as if it were still current; one dropped while the writer runs is written whole.
    QFETCH(int, when);
    QFETCH(QString, toast);
    auto window = slicedWindow(QStringLiteral("SLC"));
    QVERIFY(window);
    // Kept as a copy because the drop empties the window's own result, and the file has to be
    // compared with what was there before.
    const SliceResult saved = window->sliceResult;
    const double spot = window->slicePage->spotCompensationMm();

    bool dropped = false;
    bool busyWhenDropped = false;
    // Acts once, however often it is triggered, and notes whether the save was marked as running
    // at that moment. It emits the controller's own signal, so the window reacts through its usual
    // connection.
    const auto drop = [&] {
        if (dropped)
            return;
        dropped = true;
        busyWhenDropped = window->sliceOrSaveBusy;
        emit window->controller->sliceDirtyRequested();
    };
    if (when == 2) {
        // A positive value shows that progress is under way. The handler runs in one event pass
        // and the zero timer puts the drop into a later one.
        connect(
            window->progressBar, &QProgressBar::valueChanged, window.get(),
            [&](int value) {
                if (value > 0)
                    QTimer::singleShot(0, window.get(), drop);
            },
            Qt::QueuedConnection);
    }
    const QString path = folder->filePath(QStringLiteral("dropped.slc"));
    // A function of its own replaces DialogStandIn because the drop must be timed against the
    // dialog. For 0 it happens before the name is returned; for 1 the timer waits until events are
    // processed after the return.
    setFileDialogFunction([&](const FileDialogRequest &) {
        if (when == 0)
            drop();
        else if (when == 1)
            QTimer::singleShot(0, window.get(), drop);
        return path;
    });
    invoke(window.get(), "onSaveSliceClicked");
    // The installed function refers to locals of this test, so it is taken out before they go away
    // and before a failing check can return.
    setFileDialogFunction(FileDialogFunction());

    QVERIFY(dropped);
    // This holds for the drop inside the dialog too, so the busy flag must already be set while
    // the dialog is open.
    QVERIFY(busyWhenDropped);
    QVERIFY(!window->hasStoredSliceResult());
    QCOMPARE(toastText(window.get()), toast);
    QCOMPARE(window->progressLabel->text(), QStringLiteral("正在切片…"));
    // In the last case the file must equal the complete result from before the drop. In the other
    // two the writer finds no layers, and no file may remain.
    if (when == 2)
        QCOMPARE(fileBytes(path), slcBytes(saved, saved.layerHeightMm, spot));
    else
        QVERIFY(!QFileInfo::exists(path));
    QFile::remove(path);
}

// A class with Q_OBJECT declared in a .cpp needs its moc output included after the declaration, as
// done below.
WF_TEST_MAIN(TestSaveWorkflow)
#include "tst_save_workflow.moc"
