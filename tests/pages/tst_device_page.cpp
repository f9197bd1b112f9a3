/*
 * Runs a real DevicePageWidget on prepared settings, operates it with clicks, keys and direct
 * calls, and checks both what the page shows and what it stores. A test writes the settings before
 * it builds the page, because the page reads, repairs and restores its devices as it starts;
 * building a second page stands for a restart. Three things that often coincide are checked apart:
 * the checked device, which is the active one in the settings; the highlighted card; and the
 * device whose values the editor holds. Child widgets are found by object name, so a renamed
 * object breaks the helpers at the top.
 */
#include "pages/device_page.h"

#include "scene/catalogs.h"
#include "scene/device_settings.h"
#include "test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

using Store = QMap<QString, QVariant>;

namespace {

// Opens new settings each time, so a check sees what the page has stored and not what a widget
// still holds. Absent keys come back invalid.
QVariant stored(const QString &key)
{
    return QSettings().value(key);
}

// Takes an array or an object; a value of another kind would become an empty object. The compact
// form matters where a test compares the result with stored text.
QString json(const QJsonValue &value)
{
    return QString::fromUtf8(value.isArray()
                                 ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// A complete entry whose template id is derived from the pick id, so the two agree. Tests that
// need an incomplete entry build their own object.
QJsonObject device(int pickId, const QString &suffix, const QString &deviceId)
{
    return QJsonObject{{"pickId", pickId},
                       {"suffix", suffix},
                       {"templateId", machineTemplateIdForPickId(pickId)},
                       {"deviceId", deviceId}};
}

// A list of devices with their own groups; forming X tells them apart.
Store devices(const QList<QPair<QString, double>> &idsAndX, int checked)
{
    Store store;
    QJsonArray list;
    for (const auto &d : idsAndX) {
        // One name serves as suffix and as device id: {"a", 50} gives the card "M-240-a", the id
        // "a" and the group of "a" with forming X 50.
        list.append(device(0, d.first, d.first));
        store.insert(instanceKeyFormingSizeX(d.first), d.second);
        store.insert(instanceKeyFormingSizeY(d.first), 110.0);
        store.insert(instanceKeyFormingSizeZ(d.first), 120.0);
        store.insert(instanceKeyPlatformOrigin(d.first), 2);
        store.insert(instanceKeyDeviceIp(d.first), QStringLiteral("1.2.3.4"));
        store.insert(instanceKeyOutputFormat(d.first), QStringLiteral("CLP"));
    }
    store.insert(QStringLiteral("devices/added_list_json"), json(list));
    // A negative index leaves the selection out. The active instance id is not stored in either
    // case, so a page built from this has to work it out from the selection.
    if (checked >= 0)
        store.insert(QStringLiteral("devices/added_select_btn_json"),
                     json(device(0, idsAndX[checked].first, idsAndX[checked].first)));
    return store;
}

// The page is shown because clicks, layout and focus need a visible widget. The caller owns it,
// and letting the pointer go out of scope ends the page as closing the program would.
std::unique_ptr<DevicePageWidget> makePage(QSize size = QSize(1200, 800))
{
    auto page = std::make_unique<DevicePageWidget>();
    page->resize(size);
    page->show();
    return page;
}

// Tests index the result by device position, so this relies on the cards having the same order
// among the page's children as the devices in the list.
QList<QFrame *> cards(DevicePageWidget &page)
{
    return page.findChildren<QFrame *>(QStringLiteral("deviceOptionCard"));
}

QPushButton *selectButton(DevicePageWidget &page, int index)
{
    return cards(page).at(index)->findChild<QPushButton *>(QStringLiteral("deviceCardSelectBtn"));
}

// The tests take the order as X, Y, Z: index 1 is compared with the Y key, for example.
QList<QDoubleSpinBox *> spins(DevicePageWidget &page)
{
    return page.findChildren<QDoubleSpinBox *>(QStringLiteral("deviceFormingSizeSpin"));
}

// The search starts at the address card and not at the page, because each spin box has a line edit
// of its own that would be found too. Index 0 is the first part of the address.
QList<QLineEdit *> ipEdits(DevicePageWidget &page)
{
    return page.findChild<QFrame *>(QStringLiteral("deviceIpCard"))->findChildren<QLineEdit *>();
}

QComboBox *formatCombo(DevicePageWidget &page)
{
    return page.findChild<QComboBox *>(QStringLiteral("deviceOutputFormatCombo"));
}

// Gives -1 when no card is highlighted and -2 when several are, so comparing the result with an
// index also proves that no other card is highlighted.
int highlighted(DevicePageWidget &page)
{
    int found = -1;
    const QList<QFrame *> all = cards(page);
    for (int i = 0; i < all.size(); ++i) {
        if (all[i]->property("cardSelected").toBool()) {
            if (found >= 0)
                return -2;
            found = i;
        }
    }
    return found;
}

// The events go to the given widget itself. A plain label does not handle them, so they pass on to
// its parent, which lets a test click a card through its title.
void releaseOn(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));
}

// Reads the ids from the stored document, not from the page; an absent or unreadable document
// gives an empty list.
QStringList storedListIds()
{
    QStringList ids;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(stored("devices/added_list_json").toString().toUtf8()).array())
        ids << v.toObject().value("deviceId").toString();
    return ids;
}

// Gives empty text when no selection is stored or when the selection names no device id.
QString storedSelectionId()
{
    return QJsonDocument::fromJson(stored("devices/added_select_btn_json").toString().toUtf8())
        .object()
        .value("deviceId")
        .toString();
}

// The unreadable list's copy, the notice about it, and both surviving two saves of the list and
// a restart.
void checkListIsKept(const QVariant &text, const QString &copyKey)
{
    {
        // The inner block destroys the first page before the second is built, which is the
        // restart. A failed check leaves only this helper, so callers use it as their last step.
        auto page = makePage();
        QSignalSpy toasts(page.get(), &DevicePageWidget::toastRequested);
        // The notice is waited for: it can reach a spy connected after the constructor has run
        // only if the page sends it later, from the event loop.
        QTRY_COMPARE(toasts.count(), 1);
        const QString notice = toasts.at(0).at(0).toString();
        // The user has to be able to find the copy, so the notice must give both the key and the
        // settings file.
        QVERIFY2(notice.contains(copyKey) && notice.contains(QSettings().fileName()), qPrintable(notice));
        QCOMPARE(stored(copyKey), text);

        // Each added card saves the list again over the unreadable text. The second save matters
        // as well: by then the stored list is readable, and it must not replace the copy.
        page->addDeviceCard(QString(), 0, "new", true, QString(), true);
        page->addDeviceCard(QString(), 1, "newer", true, QString(), true);
        QCOMPARE(storedListIds().size(), 2);
        QCOMPARE(stored(copyKey), text);
    }
    auto again = makePage();
    QSignalSpy toasts(again.get(), &DevicePageWidget::toastRequested);
    // Without this wait a count of 0 would prove nothing, since the notice comes with a delay.
    QTest::qWait(20);
    QCOMPARE(toasts.count(), 0);
    // The two added devices are back, and nothing from the unreadable text has joined them.
    QCOMPARE(again->deviceDisplayNames().size(), 2);
    QCOMPARE(stored(copyKey), text);
}

} // namespace

class TestDevicePage : public QObject
{
    Q_OBJECT

private slots:
    void init() { sdtest::clearSettings(); }

    void emptyPageShowsCustomMachine()
    {
        // An active id with no list behind it, as leftover data. The last check expects the page
        // to remove it, so that nothing goes on using a device that does not exist.
        sdtest::storeSettings({{"devices/active_instance_id", "stale"}});
        auto page = makePage();
        QCOMPARE(page->checkedDeviceIndex(), -1);
        QVERIFY(page->deviceDisplayNames().isEmpty());
        // Index 0 is the page of the stack shown while the list is empty; the test that deletes
        // the only device ends on it too.
        QCOMPARE(page->findChild<QStackedWidget *>("deviceParamsStack")->currentIndex(), 0);
        double x = 0, y = 0, z = 0;
        QVERIFY(page->editorFormingSize(&x, &y, &z));
        QCOMPARE(QList<double>({x, y, z}), QList<double>({200, 200, 200}));
        // All three pointers are required: a single null one makes the call return false.
        QVERIFY(!page->editorFormingSize(&x, nullptr, &z));
        QCOMPARE(page->editorOriginName(), QStringLiteral("center"));
        QCOMPARE(formatCombo(*page)->currentText(), QStringLiteral("SLC"));
        QVERIFY(!stored("devices/active_instance_id").isValid());
    }

    void oldEntryIsRepairedAtStartUp()
    {
        // The entry has neither a template id nor a device id, so the page has to add both and
        // create a settings group as well.
        sdtest::storeSettings({{"devices/added_list_json", R"([{"pickId":2,"suffix":"lab"}])"},
                               {"devices/active_instance_id", "stale"}});
        auto page = makePage();

        QCOMPARE(page->deviceDisplayNames(), QStringList{"ARCLINE-MINI-lab"});
        const QJsonArray list =
            QJsonDocument::fromJson(stored("devices/added_list_json").toString().toUtf8()).array();
        // The checks read the stored list because the repair has to be saved: an id that existed
        // only in memory would be a different one at each start, and its group would be orphaned.
        QCOMPARE(list.size(), 1);
        const QJsonObject entry = list[0].toObject();
        QCOMPARE(entry.value("templateId").toString(), QStringLiteral("builtin.tpl.2"));
        const QString id = entry.value("deviceId").toString();
        QCOMPARE(id.size(), 36);
        // The new group holds the values of template 2, the same ones that
        // initInstanceFromTemplate gives for builtin.tpl.2.
        QCOMPARE(stored(instanceKeyFormingSizeX(id)).toDouble(), 120.0);
        QCOMPARE(stored(instanceKeyFormingSizeY(id)).toDouble(), 120.0);
        QCOMPARE(stored(instanceKeyFormingSizeZ(id)).toDouble(), 120.0);
        QCOMPARE(stored(instanceKeyPlatformOrigin(id)).toInt(), 4);
        QCOMPARE(stored(instanceKeyDeviceIp(id)).toString(), QStringLiteral("0.0.0.0"));
        QCOMPARE(stored(instanceKeyOutputFormat(id)).toString(), QStringLiteral("CLP"));
        QCOMPARE(stored(instanceKeyPickId(id)).toInt(), 2);

        // Without a stored selection nothing is checked and no device is active.
        QCOMPARE(page->checkedDeviceIndex(), -1);
        // The stale id is removed and not passed to the repaired device: a repair does not select
        // anything.
        QVERIFY(!stored("devices/active_instance_id").isValid());
        QVERIFY(!stored("devices/added_select_btn_json").isValid());
    }

    // Deleting a device removes its settings group: an id that reaches other groups, or one shared
    // by two entries, would take other devices' values with it.
    void unusableIdsGetGroupsOfTheirOwn()
    {
        // The first id is a bare separator and the last two are equal. Only the middle entry may
        // keep its id, and with it the stored values 77 and SLC.
        QJsonArray list{device(0, "a", "/"), device(1, "b", "x"), device(3, "c", "x")};
        sdtest::storeSettings({{"devices/added_list_json", json(list)},
                               {instanceKeyFormingSizeX("x"), 77.0},
                               {instanceKeyOutputFormat("x"), "SLC"}});
        auto page = makePage();

        const QStringList ids = storedListIds();
        QCOMPARE(ids.size(), 3);
        QCOMPARE(ids[1], QStringLiteral("x"));
        QVERIFY(ids[0] != "/" && ids[0].size() == 36);
        QVERIFY(ids[2] != "x" && ids[2] != ids[0] && ids[2].size() == 36);
        // The third device must not start with the 77 stored under the id it used to share.
        QCOMPARE(stored(instanceKeyFormingSizeX(ids[2])).toDouble(), 150.0); // from template 3

        // Device 0 once had "/" as its id. Removing it must leave the groups of both others in
        // place.
        page->removeAddedDevice(0);
        QCOMPARE(stored(instanceKeyFormingSizeX("x")).toDouble(), 77.0);
        QCOMPARE(stored(instanceKeyFormingSizeX(ids[2])).toDouble(), 150.0);
        // After the first removal the former third entry is at index 1. It once shared the id x,
        // so x has to keep its 77.
        page->removeAddedDevice(1);
        QCOMPARE(stored(instanceKeyFormingSizeX("x")).toDouble(), 77.0);
        QCOMPARE(storedListIds(), QStringList{"x"});
    }

    // The start-up repair of one entry must not cost the user the checked device, whichever entry
    // it is and however the stored selection names it.
    void repairKeepsTheCheckedDevice_data()
    {
        QTest::addColumn<QJsonObject>("repaired");
        QTest::addColumn<bool>("byId");

        // None of the three objects has a template id, and the last two also carry an id that
        // cannot be used: one already taken by the device before it, one with a separator.
        const QJsonObject withoutId{{"pickId", 1}, {"suffix", "r"}};
        const QJsonObject repeatedId{{"pickId", 1}, {"suffix", "r"}, {"deviceId", "u"}};
        const QJsonObject slashId{{"pickId", 1}, {"suffix", "r"}, {"deviceId", "a/b"}};
        QTest::newRow("without id, selection by id") << withoutId << true;
        QTest::newRow("without id, selection by template") << withoutId << false;
        QTest::newRow("repeated id, selection by id") << repeatedId << true;
        QTest::newRow("repeated id, selection by template") << repeatedId << false;
        QTest::newRow("id with slash, selection by id") << slashId << true;
        QTest::newRow("id with slash, selection by template") << slashId << false;
    }

    void repairKeepsTheCheckedDevice()
    {
        QFETCH(QJsonObject, repaired);
        QFETCH(bool, byId);
        // The user's device u keeps its id; the entry after it gets a new one. By id, the
        // selection names u; by template (as older versions stored it), the repaired entry.
        const QJsonArray list{device(0, "u", "u"), repaired};
        // The two forms lead to different entries: by id to index 0, by template and suffix to
        // index 1. The second must still match although the repair changes that entry's template
        // id and device id.
        const QJsonObject selection =
            byId ? device(0, "u", "u")
                 : QJsonObject{{"pickId", 1}, {"suffix", "r"}, {"templateId", "builtin.tpl.1"}};
        sdtest::storeSettings({{"devices/added_list_json", json(list)},
                               {"devices/added_select_btn_json", json(selection)},
                               {"devices/active_instance_id", byId ? "u" : ""},
                               {instanceKeyFormingSizeX("u"), 77.0}});
        const int expected = byId ? 0 : 1;
        // The first start repairs, the second reads what the first one saved. Equal results in
        // both rounds show that the repaired list and the selection still fit together. The page
        // of a round is gone before the next begins.
        for (int start = 0; start < 2; ++start) {
            auto page = makePage();
            const QStringList ids = storedListIds();
            QCOMPARE(ids.size(), 2);
            QCOMPARE(ids[0], QStringLiteral("u"));
            QVERIFY(ids[1] != "u" && ids[1].size() == 36);
            QCOMPARE(page->checkedDeviceIndex(), expected);
            QCOMPARE(highlighted(*page), expected);
            // For the repaired entry this is its new id, so the active id has to be written after
            // the replacement, not before.
            QCOMPARE(stored("devices/active_instance_id").toString(), ids[expected]);
            QVERIFY(stored("devices/added_select_btn_json").isValid());
            // Device u shows 77 from its own group; the repaired entry has a new group filled from
            // template 1, which gives 120.
            QCOMPARE(spins(*page)[0]->value(), byId ? 77.0 : 120.0);
        }
    }

    // A list that cannot be read is shown as empty; its text must outlive the rewrites of the list.
    void unreadableListIsKept_data()
    {
        QTest::addColumn<QString>("text");
        // Escaped rather than raw: moc reads raw strings as code, and these brackets do not close.
        QTest::newRow("cut off") << "[{\"pickId\":0,\"suffix\":\"a\",\"deviceId\":\"a\"},{\"pick";
        // Valid JSON, but an object: readable text alone is not enough, the list has to be an
        // array.
        QTest::newRow("not an array") << "{\"pickId\":0,\"suffix\":\"a\"}";
    }

    void unreadableListIsKept()
    {
        QFETCH(QString, text);
        sdtest::storeSettings({{"devices/added_list_json", text}});
        const QString copyKey = QStringLiteral("devices/added_list_json_unreadable");
        checkListIsKept(text, copyKey);
    }

    // One lost byte in the settings file itself: the opening quote of the list's value. The value
    // then reads as a list of comma-separated pieces, no text at all.
    void listWithADamagedQuoteIsKept()
    {
        // The settings are written normally first and the file is then edited as bytes, because no
        // call of QSettings would write a value with half its quotes.
        sdtest::storeSettings({{"devices/added_list_json", json(QJsonArray{device(0, "a", "a")})}});
        const QString path = QSettings().fileName();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const QByteArray quoted("added_list_json=\"");
        // The edit relies on the key and the opening quote standing together in the file. Were
        // they written in another way, replace() would change nothing and the test would run on an
        // intact list.
        QVERIFY(bytes.contains(quoted));
        bytes.replace(quoted, "added_list_json=");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // Kept as a QVariant, because this is what the copy has to equal. A list of several
        // strings converts to empty text, so a page that looked at the text alone would take the
        // damaged list for no list and lose it.
        const QVariant damaged = QSettings().value("devices/added_list_json");
        QVERIFY(damaged.toString().isEmpty());
        checkListIsKept(damaged, QStringLiteral("devices/added_list_json_unreadable"));
    }

    // A save that did not reach the file is not reported as saved.
    void saveIntoAnUnwritableFileIsReported()
    {
        sdtest::storeSettings(devices({{"a", 50}}, 0));
        auto page = makePage();
        QSignalSpy toasts(page.get(), &DevicePageWidget::toastRequested);
        auto *save = page->findChild<QPushButton *>("deviceParamsSaveBtn");
        // The edit makes the value to be saved, 55, different from the stored 50, so the last
        // check can tell them apart.
        spins(*page)[0]->setValue(55);
        sdtest::checkSaveFailureIsReported(save, &toasts, QStringLiteral("设备参数已保存。"));
        // A failed check inside the helper ends the helper only, so the test asks for it and stops
        // before its own comparison.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(stored(instanceKeyFormingSizeX("a")).toDouble(), 55.0);
    }

    // Damage that reaches the settings file while the program runs is found by the next object
    // that reads it, the save's own; the save replaces the file all the same and is reported as
    // saved.
    void saveIntoADamagedFileIsReportedAsSaved()
    {
        sdtest::storeSettings(devices({{"a", 50}}, 0));
        auto page = makePage();
        QSignalSpy toasts(page.get(), &DevicePageWidget::toastRequested);
        // The edit comes before the damage, so the save button is the first thing that brings the
        // page back to the file.
        spins(*page)[0]->setValue(55);
        QFile file(QSettings().fileName());
        QVERIFY(file.open(QIODevice::Append));
        // A section header without its closing bracket, which QSettings reports as a format error
        // when it next parses the file.
        file.write("\n[devices\n");
        file.close();
        page->findChild<QPushButton *>("deviceParamsSaveBtn")->click();
        // Exactly one message: the success text must not come together with a warning about the
        // damage.
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("设备参数已保存。"));
        QCOMPARE(stored(instanceKeyFormingSizeX("a")).toDouble(), 55.0);
    }

    // A card shows two short lines: a name of megabytes, shaped and wrapped in full at every
    // layout pass, kept the window black for seconds. The card gets a head of it, the list and
    // every other user of the names the whole name.
    void veryLongNameShowsItsHeadOnTheCard()
    {
        const QString name(200000, QLatin1Char('n'));
        sdtest::storeSettings(
            {{"devices/added_list_json", json(QJsonArray{device(0, name, "a"), device(1, "short", "b")})}});
        auto page = makePage();
        const QStringList names = page->deviceDisplayNames();
        QCOMPARE(names.size(), 2);
        // The name list has the whole name, prefix included: 6 characters of "M-240-" and 200000
        // of the suffix.
        QCOMPARE(names[0].size(), QStringLiteral("M-240-").size() + name.size());
        const QString title =
            cards(*page)[0]->findChild<QLabel *>(QStringLiteral("deviceOptionCardTitle"))->text();
        // The title is bounded and ends in an ellipsis. With that one character taken off it must
        // be the exact beginning of the full name, so nothing is left out in the middle.
        QVERIFY(title.size() < 300);
        QVERIFY(title.endsWith(QChar(0x2026)));
        QVERIFY(names[0].startsWith(title.chopped(1)));
        // A name that fits is shown unchanged, with no ellipsis.
        QCOMPARE(cards(*page)[1]->findChild<QLabel *>(QStringLiteral("deviceOptionCardTitle"))->text(),
                 names[1]);
        // Shortening is for display only: the stored list is still, character for character, the
        // one written before the start.
        QCOMPARE(stored("devices/added_list_json").toString(),
                 json(QJsonArray{device(0, name, "a"), device(1, "short", "b")}));
    }

    void checkedDeviceIsRestored_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<int>("checked");

        QTest::newRow("by id") << json(device(0, "b", "b")) << 1;
        // The id leads nowhere, so template and suffix decide, and they fit the third device.
        QTest::newRow("unknown id, template and suffix match")
            << json(QJsonObject{
                   {"pickId", 0}, {"suffix", "c"}, {"templateId", "builtin.tpl.0"}, {"deviceId", "gone"}})
            << 2;
        // Neither the id nor the suffix fits, and sharing template builtin.tpl.0 with all three
        // devices is not enough.
        QTest::newRow("nothing matches") << json(device(0, "zz", "zz")) << -1;
        QTest::newRow("no selection") << QString() << -1;
    }

    void checkedDeviceIsRestored()
    {
        QFETCH(QString, selection);
        QFETCH(int, checked);
        // Forming X gives the device away: index 1 shows 60 and index 2 shows 70. The 90 under the
        // key without a device belongs to none of them, so it can be seen only when nothing is
        // checked.
        Store store = devices({{"a", 50}, {"b", 60}, {"c", 70}}, -1);
        // Wrong for every row on purpose: a is never the expected device, so the page has to
        // overwrite this id or remove it and cannot simply trust it.
        store.insert("devices/active_instance_id", "a");
        store.insert("devices/forming_size_x", 90.0);
        if (!selection.isEmpty())
            store.insert("devices/added_select_btn_json", selection);
        sdtest::storeSettings(store);
        auto page = makePage();

        QCOMPARE(page->checkedDeviceIndex(), checked);
        QCOMPARE(highlighted(*page), checked);
        const QStringList ids{"a", "b", "c"};
        // The editor shows the checked device, or the legacy values when none is checked.
        QCOMPARE(spins(*page)[0]->value(), checked >= 0 ? 50.0 + 10 * checked : 90.0);
        if (checked >= 0)
            QCOMPARE(stored("devices/active_instance_id").toString(), ids[checked]);
        else
            QVERIFY(!stored("devices/active_instance_id").isValid());
    }

    void selectingSavesTheEditorsDeviceFirst()
    {
        sdtest::storeSettings(devices({{"a", 50}, {"b", 60}}, 0));
        auto page = makePage();
        QSignalSpy saved(page.get(), &DevicePageWidget::formingSizeSaved);
        QSignalSpy edited(page.get(), &DevicePageWidget::deviceParametersEdited);

        spins(*page)[0]->setValue(55);
        QCOMPARE(edited.count(), 1);
        // The click does two things in order: it stores the editor's values under a, then makes b
        // active. In the other order the 55 typed for a would land in the group of b.
        selectButton(*page, 1)->click();

        QCOMPARE(stored(instanceKeyFormingSizeX("a")).toDouble(), 55.0);
        QCOMPARE(stored(instanceKeyFormingSizeX("b")).toDouble(), 60.0);
        QCOMPARE(stored("devices/active_instance_id").toString(), QStringLiteral("b"));
        QCOMPARE(page->checkedDeviceIndex(), 1);
        // Card, check, stored selection and active id all move to b together, although the editor
        // does not.
        QCOMPARE(highlighted(*page), 1);
        QCOMPARE(storedSelectionId(), QStringLiteral("b"));
        // The click reports one saved size, not one for the save and another for the change of
        // device.
        QCOMPARE(saved.count(), 1);
        // The editor keeps the device it holds: a save still goes to a.
        QCOMPARE(spins(*page)[0]->value(), 55.0);
        spins(*page)[0]->setValue(56);
        page->findChild<QPushButton *>("deviceParamsSaveBtn")->click();
        QCOMPARE(stored(instanceKeyFormingSizeX("a")).toDouble(), 56.0);
        QCOMPARE(stored(instanceKeyFormingSizeX("b")).toDouble(), 60.0);
    }

    // A template may be larger than the editor takes. However its group comes to be written, the
    // stored size, the scene's size and the editor agree, and a select click keeps them.
    void templateBeyondTheSpinRange_data()
    {
        QTest::addColumn<QString>("how");
        // Three ways to the same group: a card added while the page runs, a repaired entry that
        // gets a new id, and an entry with an id but no stored values.
        QTest::newRow("added from the catalog") << "add";
        QTest::newRow("stored entry without id") << "repair";
        QTest::newRow("stored id without a group") << "group";
    }

    void templateBeyondTheSpinRange()
    {
        QFETCH(QString, how);
        const QString big = QStringLiteral("user.big");
        // X 250000 and Z 1e9 lie above the editor's limit of 100000, while Y 120 lies within it
        // and has to pass unchanged.
        Store store{{"devices/machine_catalog/v1",
                     json(QJsonObject{{"templates", QJsonArray{QJsonObject{{"id", big},
                                                                           {"name", "Big"},
                                                                           {"image", ":/device/M-240.png"},
                                                                           {"forming_x", 250000},
                                                                           {"forming_y", 120},
                                                                           {"forming_z", 1e9}}}}})}};
        const QJsonObject entry{{"pickId", 0}, {"suffix", "big"}, {"templateId", big}};
        QJsonObject withId = entry;
        withId.insert("deviceId", "g");
        if (how != "add") {
            // Here the large device comes first and the other second. In the "add" row it is the
            // other way round, which is why the indexes below depend on how.
            store.insert("devices/added_list_json",
                         json(QJsonArray{how == "repair" ? entry : withId, device(0, "other", "other")}));
            // The selection has no device id in either case, so the device is found by template
            // and suffix.
            store.insert("devices/added_select_btn_json", json(entry));
        }
        sdtest::storeSettings(store);
        auto page = makePage();
        if (how == "add") {
            page->addDeviceCard(QString(), 1, "other", true, QString(), false);
            // The two calls differ in their last argument, and the check of the active id below
            // expects this second device to be the active one.
            page->addDeviceCard(big, 0, "big", true, QString(), true);
        }
        const QStringList ids = storedListIds();
        const QString id = ids.at(how == "add" ? 1 : 0);
        QCOMPARE(stored("devices/active_instance_id").toString(), id);

        const QList<double> expected{100000, 120, 100000};
        // Compares the stored group with the size the scene reads for the active device, so it is
        // meaningful only while the large device is active. A failed comparison leaves the lambda,
        // not the test. The zeros make an axis that is not filled in visible.
        const auto check = [&] {
            double scene[3] = {0, 0, 0};
            activeFormingSize(&scene[0], &scene[1], &scene[2]);
            const QString keys[3] = {instanceKeyFormingSizeX(id), instanceKeyFormingSizeY(id),
                                     instanceKeyFormingSizeZ(id)};
            for (int axis = 0; axis < 3; ++axis) {
                QCOMPARE(stored(keys[axis]).toDouble(), expected[axis]);
                QCOMPARE(scene[axis], expected[axis]);
            }
        };
        check();
        page->loadDeviceIntoEditor(id);
        for (int axis = 0; axis < 3; ++axis)
            QCOMPARE(spins(*page)[axis]->value(), expected[axis]);
        // Away to the other device and back. The first click saves the editor, which holds the
        // large device; the second makes that device active again, which check() needs.
        selectButton(*page, how == "add" ? 0 : 1)->click();
        selectButton(*page, how == "add" ? 1 : 0)->click();
        check();
    }

    // Values a store already holds that the editor cannot show as they are: a select click, which
    // saves the editor into its device, writes back only what the user changed.
    void selectClickKeepsWhatWasNotEdited_data()
    {
        QTest::addColumn<bool>("editY");
        QTest::newRow("nothing edited") << false;
        QTest::newRow("only Y edited") << true;
    }

    void selectClickKeepsWhatWasNotEdited()
    {
        QFETCH(bool, editY);
        // Each value loses something in the editor: X is above the limit, Y has three decimals,
        // the address has five parts, and the format is in lower case with spaces around it.
        Store store = devices({{"a", 250000}, {"b", 60}}, 0);
        store.insert(instanceKeyFormingSizeY("a"), 120.125);
        store.insert(instanceKeyDeviceIp("a"), "10.0.0.1.9");
        store.insert(instanceKeyOutputFormat("a"), " clp ");
        sdtest::storeSettings(store);
        auto page = makePage();
        // Shows that the editor really does hold another value than the store, so the check for
        // 250000 below is not met by chance.
        QCOMPARE(spins(*page)[0]->value(), 100000.0);
        if (editY)
            spins(*page)[1]->setValue(130);
        selectButton(*page, 1)->click();

        QCOMPARE(stored("devices/active_instance_id").toString(), QStringLiteral("b"));
        // X was not touched, so the stored 250000 survives, even in the row where Y was edited:
        // what counts is each field, not the editor as a whole.
        QCOMPARE(stored(instanceKeyFormingSizeX("a")).toDouble(), 250000.0);
        QCOMPARE(stored(instanceKeyFormingSizeY("a")).toDouble(), editY ? 130.0 : 120.125);
        QCOMPARE(stored(instanceKeyFormingSizeZ("a")).toDouble(), 120.0);
        QCOMPARE(stored(instanceKeyPlatformOrigin("a")).toInt(), 2);
        QCOMPARE(stored(instanceKeyDeviceIp("a")).toString(), QStringLiteral("10.0.0.1.9"));
        // The format is trimmed but not rewritten as the CLP that the combo box would give.
        QCOMPARE(stored(instanceKeyOutputFormat("a")).toString(), QStringLiteral("clp"));
    }

    // The save button writes what the editor shows; a select click after it must keep that
    // save, not bring back the values the editor was loaded with.
    void selectClickAfterASaveKeepsTheSave()
    {
        Store store = devices({{"a", 250000}, {"b", 60}}, 0);
        store.insert(instanceKeyFormingSizeY("a"), 120.125);
        store.insert(instanceKeyDeviceIp("a"), "10.0.0.1.9");
        sdtest::storeSettings(store);
        auto page = makePage();
        // Nothing is edited before the save, so all that changes in the store comes from what the
        // editor shows: X 250000 becomes 100000 and the fifth address part is lost.
        page->findChild<QPushButton *>("deviceParamsSaveBtn")->click();
        // The order matters below: index 0 is forming X and index 4 the address.
        const QStringList keys{instanceKeyFormingSizeX("a"), instanceKeyFormingSizeY("a"),
                               instanceKeyFormingSizeZ("a"), instanceKeyPlatformOrigin("a"),
                               instanceKeyDeviceIp("a"),     instanceKeyOutputFormat("a")};
        QVariantList saved;
        for (const QString &key : keys)
            saved << stored(key);
        QCOMPARE(saved.at(0).toDouble(), 100000.0);
        QCOMPARE(saved.at(4).toString(), QStringLiteral("10.0.0.1"));
        // After a save the values to compare edits with are the saved ones. Were they still those
        // of the first load, this click would find the fields unedited and write 250000 back.
        selectButton(*page, 1)->click();
        QCOMPARE(stored("devices/active_instance_id").toString(), QStringLiteral("b"));
        // Compared as text, so only the content counts and not the type in which a number comes
        // back from the settings.
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(stored(keys.at(i)).toString(), saved.at(i).toString());
    }

    void selectDeviceFromTheWindow()
    {
        sdtest::storeSettings(devices({{"a", 50}, {"b", 60}}, 0));
        auto page = makePage();
        QSignalSpy saved(page.get(), &DevicePageWidget::formingSizeSaved);
        // With two devices the valid indexes are 0 and 1; anything else is refused with false.
        QVERIFY(!page->selectDevice(2));
        QVERIFY(!page->selectDevice(-1));

        spins(*page)[0]->setValue(51);
        QVERIFY(page->selectDevice(0)); // already checked: saves the editor, stays active
        QCOMPARE(stored(instanceKeyFormingSizeX("a")).toDouble(), 51.0);
        // One report even though the device did not change, because the size was saved.
        QCOMPARE(saved.count(), 1);
        QVERIFY(page->selectDevice(1));
        QCOMPARE(page->checkedDeviceIndex(), 1);
        QCOMPARE(stored("devices/active_instance_id").toString(), QStringLiteral("b"));
        QCOMPARE(saved.count(), 2);
    }

    void cardReleaseLoadsButNeverActivates()
    {
        sdtest::storeSettings(devices({{"a", 50}, {"b", 60}}, 0));
        auto page = makePage();
        QSignalSpy saved(page.get(), &DevicePageWidget::formingSizeSaved);
        QSignalSpy edited(page.get(), &DevicePageWidget::deviceParametersEdited);

        // The click goes to the title label and not to the card, as a user's click mostly would,
        // and has to work in the same way.
        releaseOn(cards(*page)[1]->findChild<QLabel *>("deviceOptionCardTitle"));
        // The editor and the highlight move to b, while the check and the active id stay with a.
        // Only the select button or selectDevice() changes those.
        QCOMPARE(spins(*page)[0]->value(), 60.0);
        QCOMPARE(highlighted(*page), 1);
        QCOMPARE(page->checkedDeviceIndex(), 0);
        QCOMPARE(stored("devices/active_instance_id").toString(), QStringLiteral("a"));
        // Loading fills the fields by program, which must count neither as a save nor as an edit
        // by the user.
        QCOMPARE(saved.count(), 0);
        QCOMPARE(edited.count(), 0);
    }

    // Saved before the neighbour carried the check, the selection would be lost at the next start.
    void deletingTheCheckedLastChecksItsNeighbour()
    {
        sdtest::storeSettings(devices({{"a", 50}, {"b", 60}, {"c", 70}}, 2));
        {
            auto page = makePage();
            QSignalSpy toasts(page.get(), &DevicePageWidget::toastRequested);
            // The delete button works on the card loaded last, so the card is clicked first. Here
            // it is also the checked one.
            releaseOn(cards(*page)[2]);
            page->findChild<QPushButton *>("deviceDeleteAddedBtn")->click();

            QCOMPARE(page->deviceDisplayNames(), (QStringList{"M-240-a", "M-240-b"}));
            // There is no card after the last one, so the check goes to the one before it,
            // together with the highlight, the editor, the active id and the stored selection.
            QCOMPARE(page->checkedDeviceIndex(), 1);
            QCOMPARE(highlighted(*page), 1);
            QCOMPARE(spins(*page)[0]->value(), 60.0);
            QCOMPARE(stored("devices/active_instance_id").toString(), QStringLiteral("b"));
            QCOMPARE(storedSelectionId(), QStringLiteral("b"));
            // The deleted device's group goes with it, so a later device could not pick up its
            // values.
            QVERIFY(!stored(instanceKeyFormingSizeX("c")).isValid());
            QCOMPARE(toasts.count(), 1);
            QCOMPARE(toasts[0][0].toString(), QStringLiteral("已删除设备：M-240-c"));
        }
        // The first page is gone by now, so what this one shows can only come from the settings:
        // the selection must have been stored with b in it.
        auto rebuilt = makePage();
        QCOMPARE(rebuilt->checkedDeviceIndex(), 1);
        QCOMPARE(stored("devices/active_instance_id").toString(), QStringLiteral("b"));
        QCOMPARE(spins(*rebuilt)[0]->value(), 60.0);
    }

    void deletingAnUncheckedCardKeepsTheActiveDevice()
    {
        sdtest::storeSettings(devices({{"a", 50}, {"b", 60}, {"c", 70}}, 0));
        auto page = makePage();
        // Puts b into the editor and under the highlight while a stays checked, so the delete
        // takes b.
        releaseOn(cards(*page)[1]);
        page->findChild<QPushButton *>("deviceDeleteAddedBtn")->click();
        QCOMPARE(page->checkedDeviceIndex(), 0);
        QCOMPARE(stored("devices/active_instance_id").toString(), QStringLiteral("a"));
        // The editor held the deleted device and now goes back to the checked one, not to the card
        // that is highlighted.
        QCOMPARE(spins(*page)[0]->value(), 50.0);
        QCOMPARE(highlighted(*page), 1); // the card that moved into the place
        QCOMPARE(storedSelectionId(), QStringLiteral("a"));
    }

    void deletingTheOnlyDevice()
    {
        sdtest::storeSettings(devices({{"a", 50}}, 0));
        auto page = makePage();
        QSignalSpy saved(page.get(), &DevicePageWidget::formingSizeSaved);
        releaseOn(cards(*page)[0]);
        page->findChild<QPushButton *>("deviceDeleteAddedBtn")->click();

        QCOMPARE(page->findChild<QStackedWidget *>("deviceParamsStack")->currentIndex(), 0);
        QVERIFY(!stored("devices/active_instance_id").isValid());
        QVERIFY(!stored("devices/added_select_btn_json").isValid());
        // The list stays as an empty array while the selection key is removed.
        QCOMPARE(stored("devices/added_list_json").toString(), QStringLiteral("[]"));
        double x = 0, y = 0, z = 0;
        page->editorFormingSize(&x, &y, &z);
        // The same values as on a page that started without devices, so nothing of the deleted
        // device remains in the editor.
        QCOMPARE(QList<double>({x, y, z}), QList<double>({200, 200, 200}));
        QCOMPARE(page->editorOriginName(), QStringLiteral("center"));
        QCOMPARE(formatCombo(*page)->currentText(), QStringLiteral("SLC"));
        // Removing the active device changes the size in use, and this signal reports that too.
        QCOMPARE(saved.count(), 1);
        // isHidden() asks about the button itself; a check for visibility would also depend on
        // whether its parents are shown.
        QVERIFY(page->findChild<QPushButton *>("deviceDeleteAddedBtn")->isHidden());

        // An empty list saves nothing.
        QSignalSpy toasts(page.get(), &DevicePageWidget::toastRequested);
        page->findChild<QPushButton *>("deviceParamsSaveBtn")->click();
        QCOMPARE(toasts.count(), 0);
        QVERIFY(!stored("devices/forming_size_x").isValid());
    }

    void saveWithoutDeviceWritesTheLegacyKeys()
    {
        // There is a device but none is checked, so the editor belongs to no group and its values
        // go under the keys without an instance id.
        sdtest::storeSettings(devices({{"a", 50}}, -1));
        auto page = makePage();
        QSignalSpy saved(page.get(), &DevicePageWidget::formingSizeSaved);
        QSignalSpy toasts(page.get(), &DevicePageWidget::toastRequested);
        spins(*page)[1]->setValue(33);
        page->findChild<QPushButton *>("deviceParamsSaveBtn")->click();

        // All six values are written, although only Y was edited.
        for (const char *key : {"forming_size_x", "forming_size_y", "forming_size_z", "platform_origin",
                                "device_ip", "output_format"})
            QVERIFY2(stored(QStringLiteral("devices/") + key).isValid(), key);
        QCOMPARE(stored("devices/forming_size_y").toDouble(), 33.0);
        QCOMPARE(stored("devices/output_format").toString(), formatCombo(*page)->currentText());
        QCOMPARE(saved.count(), 1);
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("设备参数已保存。"));
    }

    void editorLoadsAndSaves_data()
    {
        QTest::addColumn<Store>("group");
        QTest::addColumn<QList<double>>("sizes");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QStringList>("ip");
        QTest::addColumn<QString>("format");
        QTest::addColumn<Store>("saved");

        // Text forms, as an INI file may hold them. 0.005 is too small and "nan" is no number, so
        // both give 100, while 0.01 is just large enough to be kept. The group has no origin and
        // no address: these rows show bottom_left and empty fields.
        QTest::newRow("sizes the scene reads as 100")
            << Store{{"forming_size_x", "0.005"}, {"forming_size_y", "nan"}, {"forming_size_z", "0.01"}}
            << QList<double>{100, 100, 0.01} << "bottom_left" << QStringList{"", "", "", ""} << "SLC"
            << Store{{"forming_size_x", 100.0}, {"forming_size_y", 100.0}, {"forming_size_z", 0.01}};
        // Number 7 names no origin. The editor falls back to bottom_left, and a save stores that
        // as 0.
        QTest::newRow("unknown origin")
            << Store{{"platform_origin", 7}} << QList<double>{1, 2, 3} << "bottom_left"
            << QStringList{"", "", "", ""} << "SLC" << Store{{"platform_origin", 0}};
        QTest::newRow("lower-case clp")
            << Store{{"output_format", " clp "}, {"platform_origin", 3}} << QList<double>{1, 2, 3}
            << "top_right" << QStringList{"", "", "", ""} << "CLP"
            << Store{{"output_format", "CLP"}, {"platform_origin", 3}};
        QTest::newRow("five address parts")
            << Store{{"device_ip", "10.0.0.1.9"}} << QList<double>{1, 2, 3} << "bottom_left"
            << QStringList{"10", "0", "0", "1"} << "SLC" << Store{{"device_ip", "10.0.0.1"}};
        // The missing parts stay empty, and the save keeps their dots: "10.0" is stored as
        // "10.0..".
        QTest::newRow("two address parts")
            << Store{{"device_ip", "10.0"}} << QList<double>{1, 2, 3} << "bottom_left"
            << QStringList{"10", "0", "", ""} << "SLC" << Store{{"device_ip", "10.0.."}};
        // When all four parts are empty, empty text is stored and not three dots.
        QTest::newRow("no address") << Store{{"device_ip", ""}} << QList<double>{1, 2, 3} << "bottom_left"
                                    << QStringList{"", "", "", ""} << "SLC" << Store{{"device_ip", ""}};
    }

    void editorLoadsAndSaves()
    {
        // The alias is needed here: QFETCH is a macro, and the comma in QMap<QString, QVariant>
        // would split its argument in two.
        QFETCH(Store, group);
        QFETCH(QList<double>, sizes);
        QFETCH(QString, origin);
        QFETCH(QStringList, ip);
        QFETCH(QString, format);
        QFETCH(Store, saved);
        // The base every row starts from: sizes 1, 2 and 3 and the format SLC, with the origin and
        // the address left out on purpose.
        Store store{{"devices/added_list_json", json(QJsonArray{device(0, "a", "a")})},
                    {"devices/added_select_btn_json", json(device(0, "a", "a"))},
                    {instanceKeyFormingSizeX("a"), 1.0},
                    {instanceKeyFormingSizeY("a"), 2.0},
                    {instanceKeyFormingSizeZ("a"), 3.0},
                    {instanceKeyOutputFormat("a"), "SLC"}};
        // insert() replaces a key that is already there, so a row's values win over the base.
        for (auto it = group.cbegin(); it != group.cend(); ++it)
            store.insert(QStringLiteral("devices/instance/a/") + it.key(), it.value());
        sdtest::storeSettings(store);

        auto page = makePage();
        QSignalSpy edited(page.get(), &DevicePageWidget::deviceParametersEdited);
        releaseOn(cards(*page)[0]); // loads again, still silently
        QCOMPARE(edited.count(), 0);

        QList<double> shown;
        for (QDoubleSpinBox *spin : spins(*page))
            shown << spin->value();
        QCOMPARE(shown, sizes);
        QCOMPARE(page->editorOriginName(), origin);
        QStringList fields;
        for (QLineEdit *edit : ipEdits(*page))
            fields << edit->text();
        QCOMPARE(fields, ip);
        QCOMPARE(formatCombo(*page)->currentText(), format);

        // The save writes what is shown, so it also puts right a value that was only corrected on
        // loading.
        page->findChild<QPushButton *>("deviceParamsSaveBtn")->click();
        // A row lists only the keys it is about, and only those are compared.
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            QCOMPARE(stored(QStringLiteral("devices/instance/a/") + it.key()).toString(),
                     it.value().toString());
    }

    void userEditsAreReported()
    {
        sdtest::storeSettings(devices({{"a", 50}}, 0));
        auto page = makePage();
        QSignalSpy edited(page.get(), &DevicePageWidget::deviceParametersEdited);
        spins(*page)[2]->setValue(12);
        QCOMPARE(edited.count(), 1);
        // The radio buttons share one object name, so the right one is known by its text. Its
        // click also switches another button off, yet the count goes up by one only.
        for (QRadioButton *radio : page->findChildren<QRadioButton *>("deviceOriginRadio")) {
            if (radio->text() == QStringLiteral("中间"))
                radio->click();
        }
        QCOMPARE(edited.count(), 2);
        // The stored format is CLP, so index 0 is a real change; setting the index already shown
        // would send nothing.
        formatCombo(*page)->setCurrentIndex(0);
        QCOMPARE(edited.count(), 3);
        QTest::keyClicks(ipEdits(*page)[3], "7");
        QCOMPARE(edited.count(), 4);
        QCOMPARE(page->editorOriginName(), QStringLiteral("center"));
    }

    void threeDigitsMoveToTheNextOctet()
    {
        sdtest::storeSettings(devices({{"a", 50}}, 0));
        auto page = makePage();
        QApplication::setActiveWindow(page.get());
        // A widget has the keyboard focus only in an active window, so without this wait the
        // hasFocus() checks would fail for reasons of the window system.
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        const QList<QLineEdit *> edits = ipEdits(*page);
        edits[0]->setFocus();
        edits[0]->clear();
        // One digit may be the whole part or its start, so the focus stays. The third digit fills
        // the part and moves the focus on.
        QTest::keyClicks(edits[0], "1");
        QVERIFY(edits[0]->hasFocus());
        QTest::keyClicks(edits[0], "92");
        QVERIFY(edits[1]->hasFocus());
        // The next part is selected as a whole, so typing replaces its old digits and does not add
        // to them.
        QCOMPARE(edits[1]->selectedText(), edits[1]->text());
        QTest::keyClick(edits[1], Qt::Key_Return);
        QVERIFY(edits[2]->hasFocus());
        edits[3]->setFocus();
        // There is no field after the fourth, so a full part leaves the focus where it is.
        QTest::keyClicks(edits[3], "255");
        QVERIFY(edits[3]->hasFocus());
    }

    // Keys go to whichever field has the focus, as a user's typing does: "\t" is Tab.
    void typedAddressIsSaved_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("saved");

        // The third digit of 192 has already moved the focus, so the Tab right after it has to be
        // swallowed. If it moved too, 168 would land in the third field. After "1" the Tab moves
        // as usual.
        QTest::newRow("tabs after full parts") << "192\t168\t1\t50"
                                               << "192.168.1.50";
        QTest::newRow("dots after full parts") << "192.168.1.50"
                                               << "192.168.1.50";
        QTest::newRow("short parts with tabs") << "10\t0\t0\t7"
                                               << "10.0.0.7";
        QTest::newRow("short parts with dots") << "10.0.0.7"
                                               << "10.0.0.7";
        // The digits split by the automatic moves alone: 100, 100 and 200 are full after three
        // digits, and 30 is left for the last field.
        QTest::newRow("full parts without separators") << "10010020030"
                                                       << "100.100.200.30";
        // Only the first Tab is swallowed. The second skips the field that has the focus, so the
        // second part stays empty.
        QTest::newRow("second tab after a full part moves on") << "192\t\t5\t6"
                                                               << "192..5.6";
        // "<" is Shift+Tab: it goes back even right after a move, and the Tab that follows it
        // moves on again.
        QTest::newRow("shift+tab after a full part goes back") << "192<\t168\t1\t50"
                                                               << "192.168.1.50";
        // "^" pastes 192: a pasted full part moves the focus as a typed one does.
        QTest::newRow("pasted full part, then tab") << "^\t168\t1\t50"
                                                    << "192.168.1.50";
        // The dot after 100 comes when the focus is already in the last field, and so does the
        // final dot. Neither may leave a trace in that field.
        QTest::newRow("dots after a full last-but-one part and at the end") << "1.2.100.50."
                                                                            << "1.2.100.50";
    }

    void typedAddressIsSaved()
    {
        QFETCH(QString, keys);
        QFETCH(QString, saved);
        sdtest::storeSettings(devices({{"a", 50}}, 0));
        auto page = makePage();
        QApplication::setActiveWindow(page.get());
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        const QList<QLineEdit *> edits = ipEdits(*page);
        // The stored address has filled the fields, and without this its digits would mix with the
        // typed ones.
        for (QLineEdit *edit : edits)
            edit->clear();
        edits[0]->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("192"));
        for (const QChar c : keys) {
            // Asked again for every key, since the key before may have moved the focus.
            QWidget *focused = QApplication::focusWidget();
            // Stops the test at the first key that would go outside the address, for example after
            // one Tab too many.
            QVERIFY(edits.contains(qobject_cast<QLineEdit *>(focused)));
            if (c == QLatin1Char('\t'))
                QTest::keyClick(focused, Qt::Key_Tab);
            else if (c == QLatin1Char('<'))
                QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
            else if (c == QLatin1Char('^'))
                QTest::keyClick(focused, Qt::Key_V, Qt::ControlModifier);
            else
                QTest::keyClicks(focused, QString(c));
        }
        page->findChild<QPushButton *>("deviceParamsSaveBtn")->click();
        QCOMPARE(stored(instanceKeyDeviceIp("a")).toString(), saved);
    }

    void typedPartsStayWithin255_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");

        QTest::newRow("255") << "255"
                             << "255";
        // The check is made as each key arrives: 25 is accepted, and the 6 that would make it 256
        // is refused, so the field keeps 25 and is not corrected to 255.
        QTest::newRow("256") << "256"
                             << "25";
        QTest::newRow("300") << "300"
                             << "30";
        QTest::newRow("999") << "999"
                             << "99";
        // The characters that are no digits are dropped one by one, and the digit after them is
        // still taken.
        QTest::newRow("letters and sign") << "-a7"
                                          << "7";
        // A leading zero is kept and counts as a digit, and the save stores it as typed:
        // 1.2.3.012.
        QTest::newRow("leading zero") << "012"
                                      << "012";
    }

    void typedPartsStayWithin255()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        sdtest::storeSettings(devices({{"a", 50}}, 0));
        auto page = makePage();
        QApplication::setActiveWindow(page.get());
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        // The last field, because a full part does not move the focus there and all the keys stay
        // in one place.
        QLineEdit *last = ipEdits(*page)[3];
        last->setFocus();
        last->clear();
        QTest::keyClicks(last, typed);
        QCOMPARE(last->text(), shown);
        page->findChild<QPushButton *>("deviceParamsSaveBtn")->click();
        QCOMPARE(stored(instanceKeyDeviceIp("a")).toString(), QStringLiteral("1.2.3.") + shown);
    }

    // The validator finds an empty field unfinished; Return must pass the focus on all the same.
    void returnPassesTheFocusOn_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("focused");

        QTest::newRow("first, empty") << 0 << "" << 1;
        QTest::newRow("second, with digits") << 1 << "17" << 2;
        QTest::newRow("third, empty") << 2 << "" << 3;
        // The last field has no successor, so Return keeps the focus there, with or without
        // digits.
        QTest::newRow("last, empty") << 3 << "" << 3;
        QTest::newRow("last, with digits") << 3 << "9" << 3;
    }

    void returnPassesTheFocusOn()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(int, focused);
        sdtest::storeSettings(devices({{"a", 50}}, 0));
        auto page = makePage();
        QApplication::setActiveWindow(page.get());
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        const QList<QLineEdit *> edits = ipEdits(*page);
        edits[field]->setFocus();
        edits[field]->setText(text);
        // The third field gets the Enter key of the number pad and the others get Return, so both
        // keys are covered.
        QTest::keyClick(edits[field], field == 2 ? Qt::Key_Enter : Qt::Key_Return);
        QVERIFY(edits[focused]->hasFocus());
        if (focused != field)
            QCOMPARE(edits[focused]->selectedText(), edits[focused]->text());
    }
};

// The tests create widgets, so they run under the widget variant of the test main.
SD_TEST_MAIN_WIDGETS(TestDevicePage)
#include "tst_device_page.moc"
