/*
 * Follows a material from the overlay's catalog to the stored document: opening reads the catalog
 * and builds the tiles, a release on a tile leads to the name page, and confirming a name adds the
 * material, saves it and closes the overlay. The helpers mirror these steps in that order, and
 * add() runs them all. Tests feed the page through the user catalog in QSettings and read results
 * from widgets, toasts and the stored JSON. Many pages here are never shown, so the helpers test
 * isHidden(), which works without a visible window.
 */
#include "pages/material_page.h"
#include "material_test_support.h"
#include "pages/material_state.h"
#include "test_support.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using namespace materialtest;

// The page reads the user's vendors and templates from here in addition to the built-in ones. It
// does so at each opening of the overlay, so a change to this key shows up in the tiles at the
// next opening.
const char kCatalogKey[] = "materials/machine_catalog/v1";

// A missing member turns into an empty array, so callers can check for "nothing stored" without a
// special case.
QJsonArray storedCustoms()
{
    return storedDocument().value(QLatin1String("custom_materials")).toArray();
}

// Empty text removes the key instead of storing an empty value, which is how tests return to the
// built-in catalog.
void storeSetting(const char *key, const QString &text)
{
    QSettings settings;
    if (text.isEmpty())
        settings.remove(QLatin1String(key));
    else
        settings.setValue(QLatin1String(key), text);
    settings.sync();
}

// A user catalog with vendor "Mine" holding the given templates (JSON array text) and an empty
// vendor "Empty".
QString userCatalog(const QString &templates)
{
    // The text replaces %1 as raw JSON, so it must be a complete array including its brackets.
    return QStringLiteral(
               "{\"vendors\":[{\"id\":\"v.mine\",\"name\":\"Mine\"},{\"id\":\"v.empty\",\"name\":\"Empty\"}],"
               "\"templates\":%1}")
        .arg(templates);
}

// The cover spans the whole page and holds the panel; whether it is hidden tells whether the
// overlay is open.
QWidget *cover(const QWidget &page)
{
    return page.findChild<QWidget *>(QStringLiteral("addMaterialOverlay"));
}

QWidget *panel(const QWidget &page)
{
    return page.findChild<QWidget *>(QStringLiteral("addDeviceFloatingPanel"));
}

QFrame *namePage(const QWidget &page)
{
    return page.findChild<QFrame *>(QStringLiteral("addDeviceNamePage"));
}

QLineEdit *nameEdit(const QWidget &page)
{
    return page.findChild<QLineEdit *>(QStringLiteral("addDeviceNamePageEdit"));
}

// Tiles carry their template id as a dynamic property. Null means there is no such tile, which
// some tests expect. The pointer must not be kept across an opening or a resize, because both
// rebuild the tiles.
QFrame *tileThumb(const QWidget &page, const QString &templateId)
{
    for (QFrame *thumb : page.findChildren<QFrame *>(QStringLiteral("addDeviceVantoThumb"))) {
        if (thumb->property("materialCatalogTemplateId").toString() == templateId)
            return thumb;
    }
    return nullptr;
}

void openOverlay(const QWidget &page)
{
    page.findChild<QPushButton *>(QStringLiteral("panelPrimaryBtn"))->click();
}

// False has two causes: there is no tile for the id, or the release on it did not open the name
// page. A template that has vanished since the tiles were built gives the second.
bool chooseTemplate(const QWidget &page, const QString &templateId)
{
    QFrame *thumb = tileThumb(page, templateId);
    if (!thumb)
        return false;
    QTest::mouseRelease(thumb, Qt::LeftButton);
    return !namePage(page)->isHidden();
}

void confirmName(const QWidget &page, const QString &name)
{
    nameEdit(page)->setText(name);
    page.findChild<QPushButton *>(QStringLiteral("addDeviceNamePageOkBtn"))->click();
}

// A refused name leaves the overlay open, so a hidden cover at the end stands for a completed
// addition.
bool add(const QWidget &page, const QString &templateId, const QString &name)
{
    openOverlay(page);
    if (!chooseTemplate(page, templateId))
        return false;
    confirmName(page, name);
    return cover(page)->isHidden();
}

// Returns an empty string when no toast was shown, so a comparison fails cleanly instead of
// reading from an empty list.
QString lastToast(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QString() : spy.last().at(0).toString();
}

} // namespace

class TestMaterialAddOverlay : public QObject
{
    Q_OBJECT

private slots:
    void init() { sdtest::clearSettings(); }

    // The name field's clear button fades in and out with animations that only the event loop
    // ends and frees; let them run out before the next test.
    void cleanup()
    {
        // The metrics test creates no page and thus no animations, so its rows skip the wait.
        if (qstrcmp(QTest::currentTestFunction(), "metrics") != 0)
            QTest::qWait(200);
    }

    void metrics_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        // The widths follow from the tile size: three tiles plus 52 give the catalog, and 64 more
        // the panel. For 600 wide that is 3 * 150 + 52 = 502 and 502 + 64 = 566. At 294 and at 80
        // the tile is 48 alike, so it does not shrink with the width there.
        QTest::addColumn<QVector<int>>("expected"); // S, C, P, T
        QTest::newRow("600 wide") << 600 << 700 << QVector<int>({150, 502, 566, 387});
        QTest::newRow("too small: as 480 x 360") << 79 << 20 << QVector<int>({110, 382, 446, 190});
        QTest::newRow("294 wide") << 294 << 120 << QVector<int>({48, 196, 260, 120});
        QTest::newRow("80 wide") << 80 << 80 << QVector<int>({48, 196, 260, 120});
        QTest::newRow("huge") << 3000 << 3000 << QVector<int>({360, 1132, 1196, 720});
    }

    void metrics()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QVector<int>, expected);
        const MaterialOverlayMetrics m = materialOverlayMetrics(w, h);
        QCOMPARE(QVector<int>({m.tileSize, m.catalogWidth, m.panelMinimumWidth, m.topPaneMinimumHeight}),
                 expected);
    }

    void addFromTemplate_data()
    {
        QTest::addColumn<QString>("catalog");
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("customName");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<Seven>("expected");
        QTest::addColumn<bool>("withImage");

        // The full name is the template's name, a hyphen and the trimmed custom name. Blanks
        // inside are kept: "  x y  " becomes "x y". An empty catalog column leaves just the
        // built-in templates.
        QTest::newRow("PA12-L") << QString() << "builtin.mtpl.pa12_l"
                                << "abc"
                                << "PA12-L-abc" << Seven({110, 115, 0, 30, 50, 10, 30}) << true;
        QTest::newRow("custom entry, blanks dropped")
            << QString() << "builtin.mtpl.custom_entry"
            << "  x y  "
            << "自定义工艺-x y" << Seven({155, 140, 0, 10, 10, 10, 5}) << true;
        // A user template gives its print_temp, and the second value lies 15 below it: 200 gives
        // 185. The remaining values are defaults, and no image is stored because the template
        // names none.
        QTest::newRow("user template 200")
            << userCatalog("[{\"id\":\"u.hot\",\"vendorId\":\"v.mine\",\"name\":\"Hot\",\"print_temp\":200}]")
            << "u.hot"
            << "a"
            << "Hot-a" << Seven({200, 185, 0, 10, 10, 10, 5}) << false;
        // 10 - 15 would be negative, so the second value stops at 0.
        QTest::newRow("user template 10")
            << userCatalog(
                   "[{\"id\":\"u.cold\",\"vendorId\":\"v.mine\",\"name\":\"Cold\",\"print_temp\":10}]")
            << "u.cold"
            << "b"
            << "Cold-b" << Seven({10, 0, 0, 10, 10, 10, 5}) << false;
        // A name of blanks counts as missing and is replaced by 工艺. Without print_temp the first
        // value is 195, and the second again lies 15 lower.
        QTest::newRow("user template without name")
            << userCatalog("[{\"id\":\"u.blank\",\"vendorId\":\"v.mine\",\"name\":\"  \"}]") << "u.blank"
            << "c"
            << "工艺-c" << Seven({195, 180, 0, 10, 10, 10, 5}) << false;
    }

    // The first material on an empty page: named, valued, saved with the built-ins, opened in the
    // editor and made the process material.
    void addFromTemplate()
    {
        QFETCH(QString, catalog);
        QFETCH(QString, templateId);
        QFETCH(QString, customName);
        QFETCH(QString, expectedName);
        QFETCH(Seven, expected);
        QFETCH(bool, withImage);
        storeSetting(kCatalogKey, catalog);

        MaterialPageWidget page;
        page.resize(900, 700);
        QSignalSpy toasts(&page, &MaterialPageWidget::toastRequested);
        // The page starts with no materials, so this addition also has to fill the editor and set
        // the process material.
        QVERIFY(add(page, templateId, customName));
        QCOMPARE(lastToast(toasts), QStringLiteral("已添加工艺：") + expectedName);
        QCOMPARE(page.materialDisplayNames(), QStringList({expectedName}));
        QCOMPARE(page.processMaterialIndex(), 0);
        QCOMPARE(editorValues(page), expected);

        const QJsonArray customs = storedCustoms();
        QCOMPARE(customs.size(), 1);
        const QJsonObject material = customs[0].toObject();
        const QString id = material.value(QLatin1String("id")).toString();
        QVERIFY(id.startsWith(QLatin1String("user.")));
        // The id is the five characters of "user." followed by a UUID without braces, 36
        // characters long; the next check rules out the braced form.
        QCOMPARE(id.size(), 5 + 36);
        QVERIFY(!id.contains(QLatin1Char('{')));
        QCOMPARE(material.value(QLatin1String("name")).toString(), expectedName);
        QCOMPARE(material.value(QLatin1String("template_id")).toString(), templateId);
        QCOMPARE(material.contains(QLatin1String("image")), withImage);
        // The document is written before the list picks its process material, so it names none yet;
        // a page reading it picks the same one.
        QVERIFY(storedDocument().value(QLatin1String("process_material_id")).toString().isEmpty());
        QCOMPARE(MaterialPageWidget().processMaterialIndex(), 0);
        // The values hold more entries than custom_materials, because the built-in materials are
        // saved along with the new one.
        QCOMPARE(storedDocument().value(QLatin1String("values")).toObject().size(), 5);
        QCOMPARE(storedValues(id), expected);
    }

    // Later materials open in the editor while the process material stays; the editor's unsaved
    // values are committed and saved with the addition.
    void laterAdditionKeepsProcessMaterial()
    {
        MaterialPageWidget page;
        page.resize(900, 700);
        QVERIFY(add(page, QStringLiteral("builtin.mtpl.pa12"), QStringLiteral("one")));
        // This spin box edits the first of the seven values, so widget order and value order
        // differ. Nothing saves the 177 at this point; it exists in the editor alone until the
        // next addition.
        page.findChildren<QDoubleSpinBox *>(QStringLiteral("deviceFormingSizeSpin"))[1]->setValue(177);
        QVERIFY(add(page, QStringLiteral("builtin.mtpl.tpu"), QStringLiteral("two")));
        QCOMPARE(page.materialDisplayNames(), QStringList({"PA12-one", "TPU-two"}));
        QCOMPARE(page.processMaterialIndex(), 0);
        // The editor and the highlight move to the new material, while the process material stays
        // at index 0.
        QCOMPARE(editorValues(page), Seven({125, 120, 0, 10, 20, 10, 10}));
        const QList<QFrame *> cards = page.findChildren<QFrame *>(QStringLiteral("deviceOptionCard"));
        QVERIFY(cards[1]->property("cardSelected").toBool());
        QVERIFY(!cards[0]->property("cardSelected").toBool());
        const QString firstId = storedCustoms()[0].toObject().value(QLatin1String("id")).toString();
        // Had the addition loaded the new material without committing the editor first, the 177
        // would be lost.
        QCOMPARE(storedValues(firstId), Seven({177, 160, 0, 30, 50, 10, 10}));
    }

    void refusedNames()
    {
        // This template has its own id but the name of a built-in one. Duplicates are judged by
        // the full material name, so the two templates can collide.
        storeSetting(kCatalogKey,
                     userCatalog("[{\"id\":\"u.t\",\"vendorId\":\"v.mine\",\"name\":\"PA12\"}]"));
        MaterialPageWidget page;
        page.resize(900, 700);
        QSignalSpy toasts(&page, &MaterialPageWidget::toastRequested);
        QVERIFY(add(page, QStringLiteral("builtin.mtpl.pa12"), QStringLiteral("x")));

        openOverlay(page);
        QVERIFY(chooseTemplate(page, QStringLiteral("builtin.mtpl.pa12")));
        // Three blanks trim to nothing and count as no name.
        confirmName(page, QStringLiteral("   "));
        QCOMPARE(lastToast(toasts), QStringLiteral("请输入自定义名称。"));
        QVERIFY(!namePage(page)->isHidden());
        // Trimming comes before the comparison, so " x " gives PA12-x, which exists. A refusal
        // keeps the name page and its template, so the next name can be confirmed without choosing
        // the tile again.
        confirmName(page, QStringLiteral(" x "));
        QCOMPARE(lastToast(toasts), QStringLiteral("已存在同名工艺，请修改自定义名称。"));
        QVERIFY(!namePage(page)->isHidden());
        QCOMPARE(page.materialDisplayNames().size(), 1);

        // Names compare exactly: another letter case is another name.
        confirmName(page, QStringLiteral("X"));
        QCOMPARE(lastToast(toasts), QStringLiteral("已添加工艺：PA12-X"));
        // The same custom name under another template is another name.
        QVERIFY(add(page, QStringLiteral("builtin.mtpl.pa11"), QStringLiteral("x")));
        // A user template with the same name as a built-in one gives the same full name.
        openOverlay(page);
        QVERIFY(chooseTemplate(page, QStringLiteral("u.t")));
        confirmName(page, QStringLiteral("x"));
        QCOMPARE(lastToast(toasts), QStringLiteral("已存在同名工艺，请修改自定义名称。"));
        // The refused attempts left no trace, and the names stand in the order they were added.
        QCOMPARE(page.materialDisplayNames(), QStringList({"PA12-x", "PA12-X", "PA11-x"}));
    }

    void templateGoneFromCatalog()
    {
        storeSetting(kCatalogKey, userCatalog("[{\"id\":\"u.t\",\"vendorId\":\"v.mine\",\"name\":\"T\"}]"));
        MaterialPageWidget page;
        page.resize(900, 700);
        QSignalSpy toasts(&page, &MaterialPageWidget::toastRequested);
        openOverlay(page);
        QVERIFY(chooseTemplate(page, QStringLiteral("u.t")));
        // The key is removed while the name page is open. Confirming looks the template up in the
        // current catalog rather than in what the tiles were built from, so it fails without
        // adding or storing anything.
        storeSetting(kCatalogKey, QString());
        confirmName(page, QStringLiteral("n"));
        QCOMPARE(lastToast(toasts), QStringLiteral("无法读取自定义工艺模板。"));
        QVERIFY(!namePage(page)->isHidden());
        QVERIFY(page.materialDisplayNames().isEmpty());
        QVERIFY(storedCustoms().isEmpty());

        // Back on the catalog nothing is pending any more.
        page.findChild<QPushButton *>(QStringLiteral("addDeviceNamePageCancelBtn"))->click();
        QVERIFY(namePage(page)->isHidden());
        QVERIFY(!cover(page)->isHidden());
        // The slot is invoked by name; on the same thread this runs it directly, before the next
        // check. With no template pending it must refuse.
        QMetaObject::invokeMethod(&page, "onAddMaterialNamePageConfirm");
        QCOMPARE(lastToast(toasts), QStringLiteral("无法读取自定义工艺模板。"));

        // The tile of the vanished template is still shown, but opens nothing; the catalog is read
        // anew at the next opening.
        QVERIFY(!chooseTemplate(page, QStringLiteral("u.t")));
        openOverlay(page);
        QVERIFY(!tileThumb(page, QStringLiteral("u.t")));
        // Restoring the key alone does not bring the tile back, since the tiles on display come
        // from the last opening. The second click on the open button rebuilds them.
        storeSetting(kCatalogKey, userCatalog("[{\"id\":\"u.t\",\"vendorId\":\"v.mine\",\"name\":\"T\"}]"));
        QVERIFY(!tileThumb(page, QStringLiteral("u.t")));
        openOverlay(page);
        QVERIFY(tileThumb(page, QStringLiteral("u.t")));
    }

    // Sections per vendor in catalog order, three tiles to a row, an empty vendor keeps its title;
    // a release (not a press) on a tile opens the name page with the template's picture.
    void catalogAndNamePage()
    {
        // Declared before the page and so destroyed after it, which keeps the picture file in
        // place for as long as the page may load it.
        QTemporaryDir dir;
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString png = dir.filePath(QStringLiteral("t.png"));
        QVERIFY(image.save(png, "PNG"));
        // arg() fills both places marked %1, so the broken template points to the same path with
        // .missing appended, a file that does not exist.
        storeSetting(
            kCatalogKey,
            userCatalog(QStringLiteral("[{\"id\":\"u.pic\",\"vendorId\":\"v.mine\",\"name\":\"Pic\","
                                       "\"image\":\"%1\"},{\"id\":\"u.broken\",\"vendorId\":\"v.mine\","
                                       "\"name\":\"Broken\",\"image\":\"%1.missing\"}]")
                            .arg(png)));
        MaterialPageWidget page;
        // The same size as the first metrics row, so the tiles must measure 150 and the panel at
        // least 566.
        page.resize(600, 700);
        page.show();
        openOverlay(page);
        QVERIFY(cover(page)->isVisible());
        QCOMPARE(cover(page)->geometry(), page.rect());

        QStringList titles;
        for (QLabel *title : page.findChildren<QLabel *>(QStringLiteral("addDeviceVantoTitle")))
            titles.append(title->text());
        // The built-in vendors come before those of the user catalog.
        QCOMPARE(titles, QStringList({"VANTO", "自定义", "Mine", "Empty"}));
        const QList<QFrame *> bodies = page.findChildren<QFrame *>(QStringLiteral("addDeviceVantoBody"));
        QCOMPARE(bodies.size(), 4);
        QCOMPARE(bodies[3]->layout()->count(), 0);
        auto *grid = qobject_cast<QGridLayout *>(bodies[0]->layout());
        QVERIFY(grid);
        QCOMPARE(grid->count(), 4);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        // Item 3 is the fourth tile. With three tiles to a row it starts the second one: column 0,
        // row 1.
        grid->getItemPosition(3, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QPoint(column, row), QPoint(0, 1));

        QFrame *thumb = tileThumb(page, QStringLiteral("u.pic"));
        QVERIFY(thumb);
        QCOMPARE(thumb->size(), QSize(150, 150));
        QCOMPARE(panel(page)->minimumWidth(), 566);
        auto *tilePicture = thumb->findChild<QLabel *>(QStringLiteral("addDeviceVantoThumbImage"));
        QVERIFY(!tilePicture->pixmap(Qt::ReturnByValue).isNull());

        // The first tile is in view, so a press on it stays inside the panel.
        QFrame *first = tileThumb(page, QStringLiteral("builtin.mtpl.pa12"));
        QTest::mousePress(first, Qt::LeftButton);
        QVERIFY(cover(page)->isVisible());
        QVERIFY(!namePage(page)->isVisible());
        // Text is left in the field between press and release, so the empty field afterwards
        // proves that opening the name page clears it.
        nameEdit(page)->setText(QStringLiteral("left over"));
        QTest::mouseRelease(first, Qt::LeftButton);
        QVERIFY(namePage(page)->isVisible());
        QVERIFY(nameEdit(page)->text().isEmpty());
        page.findChild<QPushButton *>(QStringLiteral("addDeviceNamePageCancelBtn"))->click();
        QVERIFY(!namePage(page)->isVisible());

        QVERIFY(chooseTemplate(page, QStringLiteral("u.pic")));
        QVERIFY(nameEdit(page)->text().isEmpty());
        // The name page covers the whole panel, and with it the catalog below.
        QCOMPARE(namePage(page)->geometry(), panel(page)->rect());
        auto *bigPicture = page.findChild<QLabel *>(QStringLiteral("addDeviceNamePageDeviceImage"));
        QVERIFY(!bigPicture->pixmap(Qt::ReturnByValue).isNull());

        // Back, then a template whose picture does not load shows none, not the previous one.
        page.findChild<QPushButton *>(QStringLiteral("addDeviceNamePageCancelBtn"))->click();
        QVERIFY(chooseTemplate(page, QStringLiteral("u.broken")));
        QVERIFY(bigPicture->pixmap(Qt::ReturnByValue).isNull());

        // A resize while open refits the cover and rebuilds the tiles at the new size.
        page.resize(700, 500);
        QCOMPARE(page.width(), 700);
        QCOMPARE(cover(page)->geometry(), page.rect());
        QCOMPARE(tileThumb(page, QStringLiteral("u.pic"))->size(), QSize(184, 184));
        QCOMPARE(panel(page)->minimumWidth(), 3 * 184 + 52 + 64);
        QVERIFY(namePage(page)->isVisible());
        QCOMPARE(namePage(page)->geometry(), panel(page)->rect());
    }

    void closing()
    {
        MaterialPageWidget page;
        page.resize(900, 700);
        page.show();
        QApplication::setActiveWindow(&page);
        // The check on focusWidget() further down needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(&page));

        openOverlay(page);
        // The event goes to the cover but its position lies within the panel: the position
        // decides, so the overlay stays open.
        QTest::mousePress(cover(page), Qt::LeftButton, {}, panel(page)->geometry().center());
        QVERIFY(cover(page)->isVisible());
        // A press that the panel does not handle travels on to its parent, the cover, and must not
        // close the overlay from there.
        QTest::mousePress(panel(page), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(cover(page)->isVisible());
        QTest::mousePress(cover(page), Qt::RightButton, {}, QPoint(2, 2));
        QVERIFY(cover(page)->isVisible());

        // Esc on the catalog does nothing; on the name page it goes back to the catalog.
        QTest::keyClick(panel(page), Qt::Key_Escape);
        QVERIFY(cover(page)->isVisible());
        QVERIFY(chooseTemplate(page, QStringLiteral("builtin.mtpl.pa12")));
        // The name field receives the focus when its page opens, so the user can type at once, and
        // Esc arrives there.
        QCOMPARE(QApplication::focusWidget(), nameEdit(page));
        QTest::keyClick(nameEdit(page), Qt::Key_Escape);
        QVERIFY(!namePage(page)->isVisible());
        QVERIFY(cover(page)->isVisible());

        // A left press outside the panel closes the overlay, unlike the right press at the same
        // point before.
        QTest::mousePress(cover(page), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!cover(page)->isVisible());

        openOverlay(page);
        QVERIFY(chooseTemplate(page, QStringLiteral("builtin.mtpl.pa12")));
        // The close button closes the whole overlay from the name page, whereas Cancel and Esc go
        // back one step.
        page.findChild<QPushButton *>(QStringLiteral("addDeviceDialogCloseBtn"))->click();
        QVERIFY(!cover(page)->isVisible());
        // Reopening starts on the catalog.
        openOverlay(page);
        QVERIFY(cover(page)->isVisible());
        QVERIFY(!namePage(page)->isVisible());

        // Return in the name field confirms.
        QVERIFY(chooseTemplate(page, QStringLiteral("builtin.mtpl.pa12")));
        nameEdit(page)->setText(QStringLiteral("ret"));
        // The key takes the same path as the OK button: the overlay closes and the material is
        // added.
        QTest::keyClick(nameEdit(page), Qt::Key_Return);
        QVERIFY(!cover(page)->isVisible());
        QCOMPARE(page.materialDisplayNames(), QStringList({"PA12-ret"}));
    }
};

SD_TEST_MAIN_WIDGETS(TestMaterialAddOverlay)
#include "tst_material_add_overlay.moc"
