/*
 * Drives the main window as a user would and compares its widgets with the scene behind it.
 * Typically a case builds a window, fills the global model table with boxes directly, then acts
 * through the controller, a button, a menu action or a slot; the window refreshes from the
 * controller, and the case reads labels, fields, enabled states, the selection mask and the stored
 * settings. Slicing is not run: cases that need a finished slice put a one-layer result into the
 * window and clear sliceDirty themselves. Settings, model table, drag state and default locale are
 * shared by the whole process, so init and cleanup reset them around each data row.
 */
#include "shell/app_window.h"

#include "pages/device_page.h"

#include "scene/app_controller.h"
#include "scene/model_table.h"
#include "shell/slice_path_canvas.h"
#include "shell/file_dialog.h"
#include "shell/ui_language.h"
#include "view3d/gl_viewport.h"

#include "../scene/stl_fixtures.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstdint>

namespace {

QStringList menuTitles(const AppWindow &w)
{
    QStringList titles;
    for (QAction *action : w.topMenuBar->actions())
        titles << action->text();
    return titles;
}

// The order here is what the entry column of viewEntriesSelectTheirTabs indexes, and that case
// asks each of these actions whether it is checked. Nothing is filtered out, so a separator added
// to the menu would shift the indexes.
QList<QAction *> viewEntries(const AppWindow &w)
{
    return w.viewMenu->actions();
}

// Counts the rows highlighted in the list widget, not the bits of selectionMask. Cases compare the
// two to see that widget and model table agree.
int selectedRowCount(const AppWindow &w)
{
    return w.modelList->selectedItems().size();
}

// A stored result of one layer, as a successful slice leaves it.
SliceResult oneLayerResult()
{
    SliceResult result;
    result.ok = true;
    SliceLayer layer;
    // Each segment starts where the one before it ended and the last returns to (0, 0), so the
    // layer is one closed triangle.
    layer.segments = {QLineF(0, 0, 10, 0), QLineF(10, 0, 10, 10), QLineF(10, 10, 0, 0)};
    result.layers << layer;
    return result;
}

// Asks the field's validator without touching the field. QValidator::validate takes the text and
// the cursor position by non-const reference and may rewrite both, hence the local copies. The
// field must have a validator; the pointer is not checked.
QValidator::State validate(QLineEdit *field, const QString &text)
{
    QString copy = text;
    int pos = 0;
    return field->validator()->validate(copy, pos);
}

} // namespace

// Qt Test runs the private slots as cases: init before and cleanup after each data row, with the
// slot of the same name plus _data supplying the rows. A row therefore starts with a new window
// but with whatever global state cleanup leaves.
class AppWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { winfix::resetSettings(); }
    // A failing QVERIFY or QCOMPARE returns from the case at once, so whatever must be undone in
    // any event is undone here and not at the end of the cases.
    void cleanup()
    {
        winfix::closeMenus();
        // shortcutsStayOutOfTheWay sets the active flag of this shared state. Left on, it would
        // hold back the paste and delete shortcuts in the rows after it.
        transformDragState() = TransformDragState();
        // transformFields changes the default locale, which widgets and validators created later
        // would pick up.
        QLocale::setDefault(QLocale::c());
        scenefix::resetScene();
        // A failed language case must not leave the next ones in English.
        QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("zh"));
        // The call is given only the application and no language, so the setting has to be stored
        // before it.
        applyUiLanguage(qobject_cast<QApplication *>(QCoreApplication::instance()));
    }

    void constructionBuildsTheNamedWidgets()
    {
        AppWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("SINTERDESK v1.0.0"));
        QCOMPARE(w.minimumSize(), minimumWindowSize());
        // findChild searches the whole widget tree by object name and returns null for a name that
        // is missing; the second argument of QVERIFY2 then prints which one it was.
        for (const char *name :
             {"mainTabWidget", "rightPanel", "leftPanel", "topMenuBar", "modelListWidget",
              "previewPlaceholderPanel", "slicePreviewRail", "sliceLayerSlider", "sliceProgressSlider",
              "sliceLayerValueLabel", "previewModeBtn", "slicePathCanvas", "sliceFloatPanel",
              "sliceQuickDeviceCombo", "sliceQuickSliceCombo", "sliceQuickMaterialCombo",
              "sliceProgressPanel", "placeFloatPanel", "placeSpacingEdit"})
            QVERIFY2(w.findChild<QWidget *>(QString::fromLatin1(name)), name);
        // These names are checked through the members and not by a search, which ties each name to
        // one particular button or label.
        QCOMPARE(w.sliceButton->objectName(), QStringLiteral("panelPrimaryBtn"));
        QCOMPARE(w.deleteButton->objectName(), QStringLiteral("deviceDeleteAddedBtn"));
        QCOMPARE(w.moveButton->objectName(), QStringLiteral("modeToolBtn"));
        QVERIFY(w.moveButton->isCheckable());
        QCOMPARE(w.modelCountLabel->objectName(), QStringLiteral("panelStatusLabel"));
        QCOMPARE(w.fieldNameLabels[0]->objectName(), QStringLiteral("fieldLabel"));
        QVERIFY(!w.topMenuBar->isNativeMenuBar());

        // The titles are the Chinese source texts because no language is stored at this point, and
        // Chinese is the default, as the first row of languageEntriesAtStart shows.
        QCOMPARE(menuTitles(w), (QStringList{"文件", "编辑", "视图", "语言", "帮助"}));
        QStringList tabs;
        for (int i = 0; i < w.tabWidget->count(); ++i)
            tabs << w.tabWidget->tabText(i);
        QCOMPARE(tabs, (QStringList{"3D视图", "预览视图", "设备", "切片", "工艺"}));
        // These positions are fixed numbers elsewhere in the tests: 0 is the 3D view, 1 the
        // preview, 2 the devices, 3 the slice page and 4 the material page. Reordering the tabs
        // means changing the tab column of viewEntriesSelectTheirTabs and the setCurrentIndex
        // calls too.
        QCOMPARE(w.tabWidget->widget(0), static_cast<QWidget *>(w.viewport));
        QCOMPARE(w.tabWidget->widget(1), w.previewPage);
        // reinterpret_cast compiles even where the page class is only declared, but it does not
        // adjust the pointer. The comparison holds as long as the QWidget part lies at the very
        // start of the page object.
        QCOMPARE(w.tabWidget->widget(2), reinterpret_cast<QWidget *>(w.devicePage));
        QCOMPARE(w.tabWidget->widget(3), reinterpret_cast<QWidget *>(w.slicePage));
        QCOMPARE(w.tabWidget->widget(4), reinterpret_cast<QWidget *>(w.materialPage));
        QStringList file;
        // Separators have no text of their own, so they are written as a bar; that way their place
        // in the menu is compared as well.
        for (QAction *a : w.fileMenu->actions())
            file << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(file, (QStringList{"导入模型...", "删除选中", "|", "退出"}));

        // The history is empty at start.
        QVERIFY(!w.undoAction->isEnabled());
        QVERIFY(!w.redoAction->isEnabled());
        // QKeySequence::Undo stands for the platform's own undo keys, so the expectation is not
        // tied to one key combination.
        QCOMPARE(w.undoAction->shortcut(), QKeySequence(QKeySequence::Undo));

        // Fresh state: nothing sliced, compensated preview, the start texts.
        QVERIFY(w.sliceDirty);
        QVERIFY(w.previewCompensated);
        QVERIFY(!w.sliceResult.ok);
        QCOMPARE(w.layerValueLabel->text(), QStringLiteral("—"));
        QCOMPARE(w.progressLabel->text(), QStringLiteral("正在切片…"));
        QCOMPARE(w.spacingEdit->text(), QStringLiteral("5"));
        QCOMPARE(w.previewModeButton->text(), QStringLiteral("预览：补偿轮廓"));
        QCOMPARE(w.sliceButton->text(), QStringLiteral("切片"));
        QVERIFY(!w.layerSlider->isEnabled());
        QVERIFY(!w.pathProgressSlider->isEnabled());
    }

    // Menu order and tab order differ: the slice entry is third in the menu but opens tab 3, and
    // the device entry is fourth but opens tab 2. An implementation that used the menu position as
    // tab index would pass the other three rows and fail these two.
    void viewEntriesSelectTheirTabs_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("text");
        QTest::newRow("3D") << 0 << 0 << "3D视图";
        QTest::newRow("preview") << 1 << 1 << "预览视图";
        QTest::newRow("slice") << 2 << 3 << "切片";
        QTest::newRow("device") << 3 << 2 << "设备";
        QTest::newRow("material") << 4 << 4 << "工艺";
    }
    void viewEntriesSelectTheirTabs()
    {
        QFETCH(int, entry);
        QFETCH(int, tab);
        QFETCH(QString, text);
        auto w = winfix::makeWindow();
        QAction *action = viewEntries(*w).at(entry);
        QCOMPARE(action->text(), text);
        // Starts on a tab other than the expected one, tab 1 for the 3D row and tab 0 for the
        // rest, so that the trigger has to cause the change.
        w->tabWidget->setCurrentIndex(tab == 0 ? 1 : 0);
        action->trigger();
        QCOMPARE(w->tabWidget->currentIndex(), tab);
        QVERIFY(action->isChecked());

        // Clicking a tab checks its entry and only that one.
        w->tabWidget->setCurrentIndex(0);
        w->tabWidget->tabBar()->setCurrentIndex(tab);
        // Counting over all entries catches an old entry that stays checked, which a look at the
        // expected action alone would miss.
        int checked = 0;
        for (QAction *a : viewEntries(*w))
            checked += a->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
        QVERIFY(action->isChecked());
    }

    void languageEntriesAtStart_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("english");
        QTest::newRow("default") << QString() << true << false;
        QTest::newRow("zh") << "zh" << true << false;
        QTest::newRow("en") << "en" << false << true;
        // An unknown code checks neither entry; it is not treated as the Chinese default, which
        // applies when nothing is stored.
        QTest::newRow("fr") << "fr" << false << false;
    }
    void languageEntriesAtStart()
    {
        QFETCH(QString, language);
        QFETCH(bool, chinese);
        QFETCH(bool, english);
        // An empty column writes nothing, so the row runs with the key as init left it. The window
        // is built after this, because the entries are read right after construction without any
        // further action.
        if (!language.isEmpty())
            QSettings().setValue(QStringLiteral("ui/language"), language);
        AppWindow w;
        QCOMPARE(w.chineseAction->isChecked(), chinese);
        QCOMPARE(w.englishAction->isChecked(), english);
    }

    void switchingTheLanguageStoresItAndChecksTheEntry()
    {
        AppWindow w;
        const QString qm =
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("translations/%1.qm").arg(englishTranslationBaseName()));
        // This translator is never installed. It only tells whether the file can be loaded and
        // which text the window should then show.
        QTranslator english;
        const bool built = english.load(qm);
        // An announced message that does not arrive fails the case, so the warning is announced
        // only when the file cannot be loaded, and then it is required. It must be announced
        // before the trigger that causes it.
        if (!built)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^SINTERDESK: failed to load")));
        w.englishAction->trigger();
        QCOMPARE(QSettings().value(QStringLiteral("ui/language")).toString(), QStringLiteral("en"));
        QVERIFY(w.englishAction->isChecked());
        QVERIFY(!w.chineseAction->isChecked());
        // Without a translation file beside the test the texts stay Chinese.
        const QString file = built ? english.translate("AppWindow", "文件") : QString();
        // translate returns an empty string when the catalogue has no entry for this context and
        // text; the window then shows the source text, so that is expected instead.
        QCOMPARE(menuTitles(w).first(), file.isEmpty() ? QStringLiteral("文件") : file);
        w.chineseAction->trigger();
        QCOMPARE(QSettings().value(QStringLiteral("ui/language")).toString(), QStringLiteral("zh"));
        QVERIFY(w.chineseAction->isChecked());
        QVERIFY(!w.englishAction->isChecked());
    }

    // Bit i of the mask stands for model i. In the last row 0b1101 selects models 0, 2 and 3,
    // hence three selected. In the row before it 0b100 selects model 2, and the label counts from
    // 1, hence #3.
    void statusTextsFollowTheSelection_data()
    {
        QTest::addColumn<int>("models");
        QTest::addColumn<qulonglong>("mask");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("selection");
        QTest::newRow("empty") << 0 << qulonglong(0) << -1 << "模型数量：0"
                               << "当前未选中模型";
        QTest::newRow("none selected") << 2 << qulonglong(0) << -1 << "模型数量：2"
                                       << "当前未选中模型";
        QTest::newRow("one") << 3 << qulonglong(0b100) << 2 << "模型数量：3"
                             << "当前选中：#3";
        QTest::newRow("three") << 4 << qulonglong(0b1101) << 2 << "模型数量：4"
                               << "当前选中 3 个模型";
    }
    void statusTextsFollowTheSelection()
    {
        QFETCH(int, models);
        QFETCH(qulonglong, mask);
        QFETCH(int, primary);
        QFETCH(QString, count);
        QFETCH(QString, selection);
        auto w = winfix::makeWindow();
        // This fills the table behind the window's back; the labels and the list catch up with the
        // controller call that follows, even for an empty mask.
        ctlfix::appendBoxes(models);
        w->controller->applyMultiSelection(mask, primary);
        QCOMPARE(w->modelCountLabel->text(), count);
        QCOMPARE(w->selectionLabel->text(), selection);
        QCOMPARE(w->modelList->count(), models);
        // The window is never shown in this case, so isVisible would be false throughout.
        // isVisibleTo tells whether the list would appear if the window did.
        QCOMPARE(w->modelList->isVisibleTo(w.get()), models > 0);
        QCOMPARE(selectedRowCount(*w), qPopulationCount(quint64(mask)));
        if (primary >= 0)
            QCOMPARE(w->modelList->currentRow(), primary);
        QCOMPARE(w->leftPanel->isVisibleTo(w.get()), mask != 0);
        QCOMPARE(w->deleteButton->isEnabled(), mask != 0);
        // The fields follow the selection; their page follows the edit mode as well.
        QCOMPARE(w->posXEdit->isEnabledTo(w->transformPages), mask != 0);
        QVERIFY(!w->transformPages->isEnabled());
        // A box has six faces of two triangles each, hence 12.
        if (models > 0)
            QCOMPARE(w->modelList->item(0)->toolTip(),
                     w->controller->modelName(0) + QStringLiteral("\n三角形：12"));
    }

    // The name contains place markers. Were the tooltip built from a pattern by chained arg calls,
    // name first, the second call would fill the lowest marker left, the one in the name, and give
    // p12q%2r.stl with the count missing from its own line.
    void tooltipTakesTheNameAsItIs()
    {
        auto w = winfix::makeWindow();
        scenefix::appendBox(10, 10, 10, QStringLiteral("p%1q%2r.stl"));
        w->controller->selectModel(0);
        QCOMPARE(w->modelList->item(0)->toolTip(), QStringLiteral("p%1q%2r.stl\n三角形：12"));
    }

    void listSelectionMarksTheSliceOutOfDate()
    {
        auto w = winfix::makeWindow();
        ctlfix::appendBoxes(3);
        w->controller->applyMultiSelection(0, -1);
        // A new window starts out of date, so the flag is cleared first; otherwise the checks
        // below could not tell who set it.
        w->sliceDirty = false;

        // Selecting in the 3D view (through the controller) leaves the slice current.
        w->controller->selectModel(1);
        QVERIFY(!w->sliceDirty);
        QCOMPARE(w->modelList->currentRow(), 1);

        // Selecting through the widget adds row 0 to row 1, as the user would do it. The slice
        // goes out of date, while the primary model remains 1 and does not follow the row added
        // last.
        w->modelList->item(0)->setSelected(true);
        QVERIFY(w->sliceDirty);
        QVERIFY(w->controller->isModelIndexSelected(0));
        QVERIFY(w->controller->isModelIndexSelected(1));
        QCOMPARE(w->controller->selectedIndex(), 1);
        QCOMPARE(w->selectionLabel->text(), QStringLiteral("当前选中 2 个模型"));
    }

    void selectAllEntryCoversEveryModel_data()
    {
        QTest::addColumn<int>("models");
        QTest::newRow("3") << 3;
        QTest::newRow("64") << 64;
    }
    void selectAllEntryCoversEveryModel()
    {
        QFETCH(int, models);
        auto w = winfix::makeWindow();
        ctlfix::appendBoxes(models, 2, 2, 2);
        w->controller->applyMultiSelection(0, -1);
        w->sliceDirty = false;
        // The slot is given an action that has nothing but an object name, so the name alone
        // decides which menu command runs; the text, which changes with the language, plays no
        // part.
        QAction selectAll;
        selectAll.setObjectName(QStringLiteral("modelMenuSelectAll"));
        w->onModelContextMenuTriggered(&selectAll);
        // Shifting a 64-bit value by 64 is undefined in C++, so a full table gets its mask
        // directly. For 3 models the formula gives (1 << 3) - 1 = 7, bits 0 to 2.
        const std::uint64_t all = models >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << models) - 1;
        QCOMPARE(quint64(selectionMask), quint64(all));
        QCOMPARE(primaryIndex, 0);
        QCOMPARE(selectedRowCount(*w), models);
        // Unlike a selection made in the list widget, this command goes through without marking
        // the slice out of date.
        QVERIFY(!w->sliceDirty);
    }

    void shortcutsStayOutOfTheWay_data()
    {
        QTest::addColumn<int>("situation"); // 0 free, 1 drag, 2 line edit focused, 3 other tab
        QTest::addColumn<bool>("acts");
        QTest::newRow("free") << 0 << true;
        QTest::newRow("during a handle drag") << 1 << false;
        QTest::newRow("line edit focused") << 2 << false;
        QTest::newRow("tab 1") << 3 << false;
    }
    void shortcutsStayOutOfTheWay()
    {
        QFETCH(int, situation);
        QFETCH(bool, acts);
        auto w = winfix::makeWindow();
        w->show();
        w->activateWindow();
        // Keyboard focus is only given within an active window; without this wait the line edit
        // row could not reach its situation.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        winfix::setActiveDevice(300, 300, 300);
        ctlfix::appendBoxes(2);
        w->controller->selectModel(0);
        // The clipboard is filled before the situation is set up. With nothing to paste the count
        // would stay at 2 in any case, and the held-back rows would prove nothing.
        w->controller->copySelectedModel();
        if (situation == 1)
            transformDragState().active = true;
        if (situation == 2) {
            w->spacingEdit->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->spacingEdit));
        }
        if (situation == 3)
            w->tabWidget->setCurrentIndex(1);
        // The slots are called by name, with no key event involved, so this tests the conditions
        // inside them and not the delivery of the shortcut.
        QMetaObject::invokeMethod(w.get(), "onShortcutPasteModel");
        QCOMPARE(modelCount, acts ? 3 : 2);
        // Reduces the selection to one model in all rows, so that an acting delete removes exactly
        // one.
        w->controller->selectModel(0);
        QMetaObject::invokeMethod(w.get(), "onShortcutDeleteModels");
        // Free: 3 - 1; held back: the 2 there were (a delete would have left 1).
        QCOMPARE(modelCount, 2);
    }

    void rightClickInTheList()
    {
        auto w = winfix::makeWindow();
        w->show();
        ctlfix::appendBoxes(4);
        w->controller->applyMultiSelection(0b0111, 0);
        // Positions are those of the list's viewport, the coordinates that visualItemRect returns
        // and the slot is handed.
        const QPoint onRow1 = w->modelList->visualItemRect(w->modelList->item(1)).center();
        const QPoint onRow3 = w->modelList->visualItemRect(w->modelList->item(3)).center();

        // A right click in move mode only leaves the mode.
        w->controller->setEditMode(EditModeMove);
        QMetaObject::invokeMethod(w.get(), "onModelListContextMenu", Q_ARG(QPoint, onRow3));
        QCOMPARE(w->controller->editMode(), int(EditModeNone));
        QCOMPARE(quint64(selectionMask), quint64(0b0111));
        // The menu is opened from the event loop, so its absence means something only after
        // pending events have run.
        QCoreApplication::processEvents();
        QVERIFY(!qobject_cast<QMenu *>(QApplication::activePopupWidget()));

        // On a selected row of a multi-selection the selection stays; the row becomes current.
        QMetaObject::invokeMethod(w.get(), "onModelListContextMenu", Q_ARG(QPoint, onRow1));
        // 0b0111 covers rows 0 to 2, so row 1 belongs to the selection and the click must not
        // reduce it to that row.
        QCOMPARE(quint64(selectionMask), quint64(0b0111));
        QCOMPARE(selectedRowCount(*w), 3);
        QCOMPARE(w->modelList->currentRow(), 1);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QStringList entries;
        for (QAction *a : menu->actions())
            entries << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(entries, (QStringList{"选中所有模型", "移动", "旋转", "|", "复制", "粘贴", "|", "删除选中",
                                       "删除范围外模型"}));
        winfix::closeMenus();

        // On an unselected row that model alone is selected.
        QMetaObject::invokeMethod(w.get(), "onModelListContextMenu", Q_ARG(QPoint, onRow3));
        QCOMPARE(quint64(selectionMask), quint64(0b1000));
        // The menu comes from the event loop; close it before the window goes.
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        winfix::closeMenus();

        // On another tab nothing happens.
        w->tabWidget->setCurrentIndex(2);
        // Row 1 is not selected now, so a click that was acted on would change the mask to 0b0010.
        // The unchanged 0b1000 shows that the slot did nothing.
        QMetaObject::invokeMethod(w.get(), "onModelListContextMenu", Q_ARG(QPoint, onRow1));
        QCOMPARE(quint64(selectionMask), quint64(0b1000));

        // After the popup, the tab switch's focus move queued an activation of this window with
        // the offscreen platform. Delivered while the window is destroyed (Qt's backing store
        // flushes the queue there), it would leave the freed window as the application's active
        // one, and the next test's window activation would use it.
        QCoreApplication::processEvents();
    }

    void transformFields_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<double>("x"); // expected position X after editing, NaN: unchanged
        QTest::newRow("plain") << "zh_CN"
                               << "12.5" << true << 12.5;
        QTest::newRow("group separator zh") << "zh_CN"
                                            << "1,500" << false << qQNaN();
        // A comma is refused in all the locales tried. 1,500 could be meant as 1500 or as 1.5, and
        // even under de_DE, where the comma is the decimal sign, only the point form is accepted.
        QTest::newRow("group separator en") << "en_US"
                                            << "1,500" << false << qQNaN();
        QTest::newRow("comma decimal de") << "de_DE"
                                          << "1,5" << false << qQNaN();
        QTest::newRow("negative de") << "de_DE"
                                     << "-0.25" << true << -0.25;
        // 1e39 is a valid double, so the validator lets it through, but it exceeds the largest
        // float, about 3.4e38. The position must then stay as it was and not become infinite.
        QTest::newRow("beyond float") << "zh_CN"
                                      << "1e39" << true << qQNaN();
    }
    void transformFields()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        QFETCH(double, x);
        // Set before the window is built, because widgets and validators take the default locale
        // when they are constructed.
        QLocale::setDefault(QLocale(locale));
        auto w = winfix::makeWindow();
        winfix::setActiveDevice(200, 200, 200);
        ctlfix::appendBoxes(1);
        w->controller->selectModel(0);
        const float before = w->controller->posX();
        QCOMPARE(validate(w->posXEdit, text) == QValidator::Acceptable, acceptable);
        if (acceptable) {
            w->posXEdit->setText(text);
            // setText clears the modified flag, so the two calls cannot change places.
            w->posXEdit->setModified(true); // as typing leaves it
            w->onPositionFieldEdited(0);
        }
        // NaN is unequal even to itself, so the marker for an unchanged position has to be
        // recognised by qIsNaN before anything is compared.
        if (qIsNaN(x))
            QCOMPARE(w->controller->posX(), before);
        else
            QCOMPARE(double(w->controller->posX()), x);
        // The field shows what the controller holds.
        QCOMPARE(w->posXEdit->text(), QString::number(double(w->controller->posX()), 'f', 3));
    }

    void focusLossWithoutEditKeepsTheSlice_data()
    {
        QTest::addColumn<int>("field"); // 0 position X, 1 rotation Z, 2 scale
        // The number serves both as edit mode and as page of the transform fields, so it has to
        // match the field: 0 for position, 1 for rotation, 2 for scale.
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("typed"); // empty: only clicked into
        QTest::addColumn<bool>("enter");    // Enter pressed after typing
        QTest::addColumn<bool>("kept");
        QTest::newRow("position, no edit") << 0 << 0 << "" << false << true;
        QTest::newRow("rotation, no edit") << 1 << 1 << "" << false << true;
        QTest::newRow("scale, no edit") << 2 << 2 << "" << false << true;
        QTest::newRow("position, edited") << 0 << 0 << "5" << false << false;
        QTest::newRow("scale, edited") << 2 << 2 << "0" << false << false;
        // Enter applies the edit; the focus loss after it sets nothing again.
        QTest::newRow("rotation, edited, Enter") << 1 << 1 << "5" << true << true;
    }
    void focusLossWithoutEditKeepsTheSlice()
    {
        QFETCH(int, field);
        QFETCH(int, page);
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QFETCH(bool, kept);
        auto w = winfix::makeWindow();
        winfix::setActiveDevice(200, 200, 200);
        ctlfix::appendBoxes(1);
        w->controller->selectModel(0);
        // Without an edit mode the container of the fields is disabled, and a disabled field takes
        // no focus.
        w->controller->setEditMode(page);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The result is put in only after the selection, the edit mode and the window are set up,
        // so that nothing but the focus change or the typing can discard it.
        w->sliceResult = oneLayerResult();
        w->sliceDirty = false;
        w->updateSliceButtonText();
        QLineEdit *edit = field == 0 ? w->posXEdit : field == 1 ? w->rotZEdit : w->scaleEdit;
        edit->setFocus(Qt::MouseFocusReason);
        QVERIFY(edit->hasFocus());
        if (!typed.isEmpty()) {
            // Moves the cursor behind the shown digits, so the typed digit is appended and does
            // not replace a selection.
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClicks(edit, typed);
        }
        if (enter) {
            const float before = w->controller->rotZ();
            QTest::keyClick(edit, Qt::Key_Return);
            QVERIFY(edit->hasFocus());
            QVERIFY(w->controller->rotZ() != before);
            QVERIFY(!w->hasStoredSliceResult());
            // Enter has applied the rotation and discarded the first result. A new one is put in
            // so that the focus loss below can be judged by itself: if it applied the same text
            // once more, this result would go too.
            w->sliceResult = oneLayerResult(); // as if sliced again
            w->sliceDirty = false;
            w->updateSliceButtonText();
        }
        w->spacingEdit->setFocus(Qt::MouseFocusReason); // a click anywhere else
        QVERIFY(!edit->hasFocus());
        QCOMPARE(w->hasStoredSliceResult(), kept);
        QCOMPARE(w->sliceDirty, !kept);
        // The button has two roles: with a current result it offers to save in the active output
        // format, otherwise it offers to slice.
        QCOMPARE(w->sliceButton->text(),
                 kept ? w->saveButtonText(w->currentOutputFormat()) : QStringLiteral("切片"));
        // Once refreshed, the field counts as unedited again.
        w->sliceResult = oneLayerResult();
        w->sliceDirty = false;
        edit->setFocus(Qt::MouseFocusReason);
        w->spacingEdit->setFocus(Qt::MouseFocusReason);
        QVERIFY(w->hasStoredSliceResult());
    }

    // The field holds percent and the controller a factor: 150 becomes 1.5. Text that is no number
    // leaves the factor at 1, and the field is rewritten from it as 100.00.
    void scaleFieldTakesPercent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("scale");
        QTest::newRow("150") << "150" << 1.5;
        QTest::newRow("not a number") << "abc" << 1.0;
        QTest::newRow("empty") << "" << 1.0;
    }
    void scaleFieldTakesPercent()
    {
        QFETCH(QString, text);
        QFETCH(double, scale);
        auto w = winfix::makeWindow();
        winfix::setActiveDevice(200, 200, 200);
        ctlfix::appendBoxes(1);
        w->controller->selectModel(0);
        w->scaleEdit->setText(text);
        w->scaleEdit->setModified(true); // as typing leaves it
        w->onScaleFieldEdited();
        QCOMPARE(double(w->controller->scale()), scale);
        QCOMPARE(w->scaleEdit->text(), QString::number(scale * 100.0, 'f', 2));
        // The validator has an upper limit below 2000000 percent, a factor of 20000. The check
        // leaves open whether such text is refused outright or only as incomplete.
        QCOMPARE(validate(w->scaleEdit, QStringLiteral("2000000")) == QValidator::Acceptable, false);
    }

    void importAsksForAFileAndRemembersItsFolder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("part.stl"));
        QVERIFY(stlfix::writeFile(path, stlfix::binaryStl(stlfix::boxFacets(20, 20, 10))));
        QSettings().setValue(QStringLiteral("ui/lastImportDir"), QStringLiteral("/nowhere"));
        auto w = winfix::makeWindow();
        w->controller->setEditMode(EditModeMove);
        QList<FileDialogRequest> asked;
        QString answer;
        // Replaces the file dialog: the function records each request and returns the current
        // value of answer. It holds both by reference, so assigning answer later changes what the
        // next request gets. The empty string at first stands for a cancelled dialog.
        setFileDialogFunction([&](const FileDialogRequest &request) {
            asked << request;
            return answer;
        });
        w->importAction->trigger(); // cancelled
        QCOMPARE(modelCount, 0);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].mode, FileDialogRequest::Open);
        QCOMPARE(asked[0].title, QStringLiteral("选择模型文件"));
        // The remembered folder is passed on as stored, although it need not exist.
        QCOMPARE(asked[0].folder, QStringLiteral("/nowhere"));
        QCOMPARE(
            asked[0].filter,
            QStringLiteral(
                "3D 模型 (*.stl *.step *.stp);;STL 文件 (*.stl);;STEP 文件 (*.step *.stp);;所有文件 (*.*)"));
        // Only an import that goes ahead leaves the edit mode; a cancelled one changes neither
        // mode nor table.
        QCOMPARE(w->controller->editMode(), int(EditModeMove));

        answer = path;
        w->importButton->click();
        // Must happen within this case, since the function refers to local variables that end with
        // it.
        setFileDialogFunction(FileDialogFunction());
        QCOMPARE(modelCount, 1);
        QCOMPARE(w->modelList->count(), 1);
        QCOMPARE(w->controller->editMode(), int(EditModeNone));
        QCOMPARE(w->viewport->currentEditMode(), int(EditModeNone));
        // What is remembered is the folder of the chosen file, not the file itself.
        QCOMPARE(QSettings().value(QStringLiteral("ui/lastImportDir")).toString(),
                 QDir(dir.path()).absolutePath());
        // The controller's success text shows no toast.
        QVERIFY(!w->toastPanel || !w->toastPanel->isVisible());
    }

    void emptySpacingArrangesAtFive()
    {
        auto w = winfix::makeWindow();
        winfix::setActiveDevice(300, 300, 300);
        ctlfix::appendBoxes(2);
        for (const QString &text : {QString(), QStringLiteral("-3")}) {
            // setText does not consult a validator, so even a negative value reaches the arranging
            // code. Both texts fall back to 5, and the field is rewritten to show the spacing in
            // use.
            w->spacingEdit->setText(text);
            w->autoArrangeFromPanel();
            QCOMPARE(w->spacingEdit->text(), QStringLiteral("5"));
        }
        // A spacing that converts is kept as typed.
        w->spacingEdit->setText(QStringLiteral("12.5"));
        w->autoArrangeFromPanel();
        QCOMPARE(w->spacingEdit->text(), QStringLiteral("12.5"));
    }

    void quickCombosWithoutEntries()
    {
        auto w = winfix::makeWindow();
        QCOMPARE(w->quickDeviceCombo->count(), 1);
        // With no device the combo holds one placeholder entry and is disabled, so the placeholder
        // cannot be picked as if it were a device.
        QCOMPARE(w->quickDeviceCombo->itemText(0), QStringLiteral("设备：无"));
        QVERIFY(!w->quickDeviceCombo->isEnabled());
        QCOMPARE(w->quickDeviceCombo->toolTip(), QStringLiteral("快速切换设备"));
        QCOMPARE(w->quickSliceCombo->toolTip(), QStringLiteral("快速切换切片配置"));
        QCOMPARE(w->quickMaterialCombo->toolTip(), QStringLiteral("快速切换工艺"));
    }

    // Devices but none checked: the combo lists them and shows no current entry.
    void quickDeviceComboWithoutACheckedDevice()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("devices/added_list_json"),
                          QStringLiteral(R"([{"pickId":0,"suffix":"a","deviceId":"d1"},)"
                                         R"({"pickId":0,"suffix":"b","deviceId":"d2"}])"));
        // The list must be stored before the window is made, because the pages are examined right
        // after construction.
        settings.sync();
        auto w = winfix::makeWindow();
        QCOMPARE(w->devicePage->checkedDeviceIndex(), -1);
        QCOMPARE(w->quickDeviceCombo->count(), 2);
        QVERIFY(w->quickDeviceCombo->isEnabled());
        // QComboBox makes the first entry current by itself when an empty combo is filled, so
        // having none takes a deliberate reset. Otherwise the combo would name device 0 while the
        // page has none checked.
        QCOMPARE(w->quickDeviceCombo->currentIndex(), -1);
    }

    // A stored name of any length lists only its head, so the slice panel keeps a usable width; the
    // other entries are listed as they are.
    void quickDeviceComboWithAVeryLongName()
    {
        const QString name(300000, QLatin1Char('n'));
        QSettings settings;
        settings.setValue(QStringLiteral("devices/added_list_json"),
                          QStringLiteral(R"([{"pickId":0,"suffix":"%1","deviceId":"d1"},)"
                                         R"({"pickId":0,"suffix":"b","deviceId":"d2"}])")
                              .arg(name));
        settings.sync();
        auto w = winfix::makeWindow();
        QCOMPARE(w->quickDeviceCombo->count(), 2);
        const QString head = w->quickDeviceCombo->itemText(0);
        QVERIFY(head.size() < 300);
        QVERIFY(head.endsWith(QChar(0x2026)));
        // chopped(1) takes off the ellipsis; what remains must be an unchanged beginning of the
        // full name, which the device page still keeps whole.
        QVERIFY(w->devicePage->deviceDisplayNames().value(0).startsWith(head.chopped(1)));
        QCOMPARE(w->quickDeviceCombo->itemText(1), w->devicePage->deviceDisplayNames().value(1));
        QVERIFY(w->quickDeviceCombo->sizeHint().width() < 4000);
    }

    void lastModelDeletedAfterASlice()
    {
        auto w = winfix::makeWindow();
        w->show();
        winfix::setActiveDevice(200, 200, 200);
        ctlfix::appendBoxes(1);
        w->controller->selectModel(0);
        QVERIFY(w->sliceButton->isVisible());
        w->sliceResult = oneLayerResult();
        w->sliceDirty = false;
        w->layerSlider->setEnabled(true);
        w->layerValueLabel->setText(QStringLiteral("层 1 / 1"));
        // Removing the only model must drop the result as well: the layer label and slider return
        // to their start state, the slice button and panel disappear, and sliceDirty is set again.
        w->controller->deleteSelected();
        QVERIFY(!w->sliceResult.ok);
        QCOMPARE(w->layerValueLabel->text(), QStringLiteral("—"));
        QVERIFY(!w->layerSlider->isEnabled());
        QVERIFY(!w->sliceButton->isVisible());
        QVERIFY(!w->sliceFloatPanel->isVisible());
        QVERIFY(w->sliceDirty);
    }

    void undoEntriesFollowTheHistory()
    {
        auto w = winfix::makeWindow();
        winfix::setActiveDevice(200, 200, 200);
        ctlfix::appendBoxes(1);
        w->controller->selectModel(0);
        // A move through the controller makes one history step. Redo stays disabled until that
        // step has been undone.
        w->controller->setPosX(10.0f);
        QVERIFY(w->undoAction->isEnabled());
        QVERIFY(!w->redoAction->isEnabled());
        w->undoAction->trigger();
        QVERIFY(w->redoAction->isEnabled());
    }

    void editModeButtons()
    {
        auto w = winfix::makeWindow();
        ctlfix::appendBoxes(1);
        w->controller->selectModel(0);
        w->rotateButton->click();
        // The mode is held by the controller and mirrored by the viewport, the page index and the
        // checked buttons; one click has to bring all of them into line.
        QCOMPARE(w->controller->editMode(), int(EditModeRotate));
        QCOMPARE(w->viewport->currentEditMode(), int(EditModeRotate));
        QCOMPARE(w->transformPages->currentIndex(), 1);
        QVERIFY(w->rotateButton->isChecked());
        QVERIFY(!w->moveButton->isChecked());
        QVERIFY(w->transformPages->isVisibleTo(w.get()));
    }
};

int main(int argc, char **argv)
{
    // Runs before runTests, so the cache locations are already redirected when the application and
    // the first window are set up. The test object is passed as a function and is created only
    // when runTests calls it.
    winfix::isolateCaches();
    return sdtest::runTests(argc, argv, sdtest::AppKind::Widgets, [] { return new AppWindowTest; });
}
#include "tst_app_window.moc"
