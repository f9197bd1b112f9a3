/*
 * Checks the functions that turn the stored device list, the stored selection and the settings
 * groups of single devices into entries and back, without a widget. A test writes raw text or keys
 * into QSettings, calls the function under test, and compares the returned entries or the keys now
 * stored. The settings are the shared state: the user catalog is handed over through them and not
 * as an argument, so it has to be stored before the call that needs it.
 */
#include "pages/added_devices.h"

#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

// Writes through a settings object of its own and syncs before returning, so the value has gone to
// the backing store when the tested function opens its own object.
void store(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(key, value);
    settings.sync();
}

// Reads through a new object on every call. A key that is absent gives an invalid QVariant, which
// is how the tests tell a removed or unwritten key from one stored as empty text or 0.
QVariant stored(const QString &key)
{
    return QSettings().value(key);
}

// The last three arguments are all strings, so a swapped order would compile: suffix, then
// template id, then device id.
AddedDeviceEntry entry(int pickId, const QString &suffix, const QString &templateId, const QString &deviceId)
{
    AddedDeviceEntry e;
    e.pickId = pickId;
    e.suffix = suffix;
    e.templateId = templateId;
    e.deviceId = deviceId;
    return e;
}

// A user catalog with a template "user.box" of a user vendor, with a picture of its own.
const char kUserCatalog[] =
    R"({"vendors":[{"id":"acme","name":"Acme"}],)"
    R"("templates":[{"id":"user.box","vendorId":"acme","name":"Box","image":"/tmp/box.png",)"
    R"("forming_x":0.005,"forming_y":80,"forming_z":90,"platform_origin":9,"output_format":"  "}]})";

} // namespace

class TestAddedDevices : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row as well as every test, so a catalog or a renamed
    // model stored by one row cannot change the result of the next.
    void init() { sdtest::clearSettings(); }

    void storedListIsFiltered_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("userCatalog");
        QTest::addColumn<QStringList>("expected"); // "pickId|templateId|suffix" per kept entry

        // Pick id 2 alone is enough to derive the template id builtin.tpl.2, and the suffix is
        // trimmed: " lab " is kept as "lab".
        QTest::newRow("old entry without template id")
            << R"([{"pickId":2,"suffix":" lab "}])" << false << QStringList{"2|builtin.tpl.2|lab"};
        // Pick id 1 would be acceptable, but the suffix is empty once trimmed, and that alone
        // drops the entry.
        QTest::newRow("blank suffix") << R"([{"pickId":1,"suffix":"   "}])" << false << QStringList{};
        // Number 7 belongs to no built-in template and the entry names none, so nothing says which
        // machine it is.
        QTest::newRow("pick id without template")
            << R"([{"pickId":7,"suffix":"x"}])" << false << QStringList{};
        // The same number is kept once the entry names a template that the catalog holds; the 7
        // itself is passed on unchanged.
        QTest::newRow("pick id 7 of a user template")
            << R"([{"pickId":7,"suffix":"x","templateId":"user.box"}])" << true
            << QStringList{"7|user.box|x"};
        // The catalog is not stored in this row, so user.gone is unknown. Pick id 0 still gives
        // the entry a picture, and the unknown template id is kept as it stands, not replaced by
        // the built-in one.
        QTest::newRow("vanished user template keeps built-in picture")
            << R"([{"pickId":0,"suffix":"x","templateId":"user.gone"}])" << false
            << QStringList{"0|user.gone|x"};
        QTest::newRow("vanished user template without picture")
            << R"([{"pickId":7,"suffix":"x","templateId":"user.gone"}])" << false << QStringList{};
        QTest::newRow("not an array") << R"({"pickId":2,"suffix":"lab"})" << false << QStringList{};
        QTest::newRow("broken json") << R"([{"pickId":2,)" << false << QStringList{};
        // One odd element costs only itself, not the list: the number and the string are skipped,
        // the pick id "2" given as text does not count as 2, and the last entry is still read.
        QTest::newRow("elements of other kinds")
            << R"([3,"a",{"pickId":"2","suffix":"s"},{"pickId":20,"suffix":"c"}])" << false
            << QStringList{"20|builtin.tpl.custom|c"};
    }

    void storedListIsFiltered()
    {
        QFETCH(QString, json);
        QFETCH(bool, userCatalog);
        QFETCH(QStringList, expected);
        if (userCatalog)
            store(QStringLiteral("devices/machine_catalog/v1"), QString::fromLatin1(kUserCatalog));

        QStringList got;
        // The one-argument call fills %1 first; the two-argument call then fills %2 and %3 in a
        // single pass, so a percent sign in a template id could not be taken for a place marker.
        for (const StoredDeviceEntry &e : readStoredDeviceList(json))
            got << QStringLiteral("%1|%2|%3").arg(e.pickId).arg(e.templateId, e.suffix);
        QCOMPARE(got, expected);
    }

    // Ids become settings groups: an id with a separator or a repeated one would make two devices
    // share or wipe groups, so the load gives those entries ids of their own.
    void unusableIdsAreReplaced_data()
    {
        // Both columns run in step: made[i] says whether ids[i] has to be replaced.
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<bool>>("made");

        // Hyphens, dots and inner spaces do not split a settings path, so such ids stay.
        QTest::newRow("sound ids kept")
            << QStringList{"a-1", "b.2", "c d"} << QList<bool>{false, false, false};
        QTest::newRow("missing id") << QStringList{"", "a"} << QList<bool>{true, false};
        QTest::newRow("slash alone") << QStringList{"/", "a"} << QList<bool>{true, false};
        QTest::newRow("slash inside") << QStringList{"a/b"} << QList<bool>{true};
        QTest::newRow("backslash") << QStringList{"a\\b"} << QList<bool>{true};
        // The first holder of an id keeps it, with whatever group is stored under it; only the
        // later holder gets a new one.
        QTest::newRow("repeated id") << QStringList{"a", "b", "a"} << QList<bool>{false, false, true};
    }

    void unusableIdsAreReplaced()
    {
        QFETCH(QStringList, ids);
        QFETCH(QList<bool>, made);
        QJsonArray array;
        // Pick id and suffix are the same in all elements and pass the filter, so the device id is
        // the only thing that can make a difference. Equal suffixes do not drop an entry either.
        for (const QString &id : ids)
            array.append(QJsonObject{{"pickId", 0}, {"suffix", "s"}, {"deviceId", id}});
        const QVector<StoredDeviceEntry> entries =
            readStoredDeviceList(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));

        // This comes before the loop because the loop indexes ids and made by entry position; a
        // mismatch ends the test here.
        QCOMPARE(entries.size(), ids.size());
        QSet<QString> seen;
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i].idMade, made[i]);
            if (made[i]) {
                QCOMPARE(entries[i].deviceId.size(), 36);
                QVERIFY(isUsableDeviceId(entries[i].deviceId));
            } else {
                QCOMPARE(entries[i].deviceId, ids[i].trimmed());
            }
            // Kept and made ids go into one set, so a made id that equals a kept one fails as
            // well.
            QVERIFY(!seen.contains(entries[i].deviceId));
            seen.insert(entries[i].deviceId);
        }
    }

    void removingNeverReachesOtherGroups()
    {
        // Two groups are needed: a removal that reaches too far shows in b even where a was meant
        // to go.
        store(instanceKeyFormingSizeX("a"), 50);
        store(instanceKeyFormingSizeX("b"), 60);
        // None of these three ids names one group: put into a key path, a bare separator or an
        // empty id could point at the parent of all groups, and "a\" could point at a. Each call
        // must therefore change nothing.
        removeInstanceSettings(QStringLiteral("/"));
        removeInstanceSettings(QStringLiteral("a\\"));
        removeInstanceSettings(QString());
        QCOMPARE(stored(instanceKeyFormingSizeX("a")).toInt(), 50);
        QCOMPARE(stored(instanceKeyFormingSizeX("b")).toInt(), 60);
        // The counter-check: a usable id does remove its group, and only that one.
        removeInstanceSettings(QStringLiteral("a"));
        QVERIFY(!stored(instanceKeyFormingSizeX("a")).isValid());
        QCOMPARE(stored(instanceKeyFormingSizeX("b")).toInt(), 60);
    }

    void documentsKeepTheirKeys()
    {
        // The entries differ in what they lack: the second has no device id, the third and fourth
        // no template id.
        const QVector<AddedDeviceEntry> entries{
            entry(2, "lab", "builtin.tpl.2", "id-1"),
            entry(0, "u", "user.box", ""),
            entry(7, "lost", "", "id-3"), // neither template nor built-in number: not written
            entry(20, "c", "", "id-4"),
        };
        // Index 1 counts in the vector passed in, before the unwritable third entry is left out.
        saveAddedDeviceDocuments(entries, 1);

        const QJsonArray list = QJsonDocument::fromJson(stored(addedListKey()).toString().toUtf8()).array();
        QCOMPARE(list.size(), 3);
        // Whole objects are compared, so an extra or missing key fails just as a wrong value does.
        QCOMPARE(
            list[0].toObject(),
            (QJsonObject{
                {"pickId", 2}, {"suffix", "lab"}, {"templateId", "builtin.tpl.2"}, {"deviceId", "id-1"}}));
        // In the list an empty device id is still written as a key, while an empty template id, as
        // in the next object, leaves its key out.
        QCOMPARE(list[1].toObject(),
                 (QJsonObject{{"pickId", 0}, {"suffix", "u"}, {"templateId", "user.box"}, {"deviceId", ""}}));
        QCOMPARE(list[2].toObject(), (QJsonObject{{"pickId", 20}, {"suffix", "c"}, {"deviceId", "id-4"}}));
        // The selection document differs from the list here: the empty device id is left out
        // altogether.
        QCOMPARE(QJsonDocument::fromJson(stored(addedSelectionKey()).toString().toUtf8()).object(),
                 (QJsonObject{{"pickId", 0}, {"suffix", "u"}, {"templateId", "user.box"}}));

        // Index -1 means no selection. The key has to disappear, not keep the document of the
        // previous save.
        saveAddedDeviceDocuments(entries, -1);
        QVERIFY(!stored(addedSelectionKey()).isValid());
    }

    void selectionFindsItsEntry_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("index");

        // The trimmed id decides. Template and suffix of the same document would fit entry 0, yet
        // the result is entry 1.
        QTest::newRow("by device id")
            << R"({"deviceId":" id-2 ","templateId":"builtin.tpl.0","suffix":"a"})" << true << 1;
        QTest::newRow("unknown id, template and suffix match")
            << R"({"deviceId":"gone","templateId":"builtin.tpl.0","suffix":"b","pickId":0})" << true << 2;
        QTest::newRow("pick id and suffix") << R"({"pickId":0,"suffix":"b"})" << true << 2;
        // The document is readable, so the call returns true, but " b" is not trimmed to "b" and
        // no entry is found.
        QTest::newRow("suffix compared exactly") << R"({"pickId":0,"suffix":" b"})" << true << -1;
        QTest::newRow("letter case counts")
            << R"({"templateId":"builtin.tpl.0","suffix":"B","pickId":9})" << true << -1;
        QTest::newRow("no object") << R"([1])" << false << -1;
        QTest::newRow("empty") << "" << false << -1;
    }

    void selectionFindsItsEntry()
    {
        QFETCH(QString, selection);
        QFETCH(bool, valid);
        QFETCH(int, index);
        const QVector<AddedDeviceEntry> entries{entry(0, "a", "builtin.tpl.0", "id-1"),
                                                entry(2, "a", "builtin.tpl.2", "id-2"),
                                                entry(0, "b", "builtin.tpl.0", "id-3")};
        // A value that no row expects: a call that returns false without setting the index to -1
        // would leave -5 and fail.
        int found = -5;
        QCOMPARE(findSelectedEntry(entries, selection, &found), valid);
        QCOMPARE(found, index);
    }

    void newDeviceGroupFromTemplate_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QVariantList>("expected"); // x, y, z, origin, ip, format, pick id (invalid: none)

        QTest::newRow("built-in 2") << "builtin.tpl.2"
                                    << QVariantList{120.0, 120.0, 120.0, 4, "0.0.0.0", "CLP", 2};
        QTest::newRow("custom machine")
            << " builtin.tpl.custom " << QVariantList{200.0, 200.0, 200.0, 4, "0.0.0.0", "SLC", 20};
        // From the catalog text: X 0.005 gives way to 100, Y 80 and Z 90 are taken, origin 9
        // becomes 0, the blank format becomes SLC, and the address, which the catalog does not
        // give, is 192.168.1.100.
        QTest::newRow("user template, clamped")
            << "user.box" << QVariantList{100.0, 80.0, 90.0, 0, "192.168.1.100", "SLC", QVariant()};
        // The sizes, origin, address and format are those of the built-in 2 row, but no pick id is
        // written.
        QTest::newRow("template the catalog lacks")
            << "user.gone" << QVariantList{120.0, 120.0, 120.0, 4, "0.0.0.0", "CLP", QVariant()};
    }

    void newDeviceGroupFromTemplate()
    {
        QFETCH(QString, templateId);
        QFETCH(QVariantList, expected);
        // Stored for every row, so user.gone is looked up in a catalog that exists and merely
        // lacks it.
        store(QStringLiteral("devices/machine_catalog/v1"), QString::fromLatin1(kUserCatalog));

        initInstanceFromTemplate(QStringLiteral("dev"), templateId);
        QCOMPARE(stored(instanceKeyFormingSizeX("dev")).toDouble(), expected[0].toDouble());
        QCOMPARE(stored(instanceKeyFormingSizeY("dev")).toDouble(), expected[1].toDouble());
        QCOMPARE(stored(instanceKeyFormingSizeZ("dev")).toDouble(), expected[2].toDouble());
        QCOMPARE(stored(instanceKeyPlatformOrigin("dev")).toInt(), expected[3].toInt());
        QCOMPARE(stored(instanceKeyDeviceIp("dev")).toString(), expected[4].toString());
        QCOMPARE(stored(instanceKeyOutputFormat("dev")).toString(), expected[5].toString());
        QCOMPARE(stored(instanceKeyTemplateId("dev")).toString(), templateId.trimmed());
        // Presence is compared before the value, because an absent pick id would read as 0, and 0
        // is a valid pick id.
        QCOMPARE(stored(instanceKeyPickId("dev")).isValid(), expected[6].isValid());
        if (expected[6].isValid())
            QCOMPARE(stored(instanceKeyPickId("dev")).toInt(), expected[6].toInt());
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<int>("renamedModel"); // the model number whose display name the user set
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("vendor");

        // An empty new name means that nothing is renamed in this row. The title is the model
        // name, a hyphen and the suffix.
        QTest::newRow("custom machine") << "builtin.tpl.custom" << 20 << ""
                                        << "自定义设备-a"
                                        << "自定义";
        QTest::newRow("custom machine renamed") << "builtin.tpl.custom" << 20 << " Custom box "
                                                << "Custom box-a"
                                                << "自定义";
        QTest::newRow("first built-in model renamed") << "builtin.tpl.0" << 0 << " Shop one "
                                                      << "Shop one-a"
                                                      << "VANTO";
        QTest::newRow("last built-in model renamed") << "builtin.tpl.3" << 3 << " Kit "
                                                     << "Kit-a"
                                                     << "VANTO";
        QTest::newRow("another model's name is not taken") << "builtin.tpl.2" << 3 << "Kit"
                                                           << "ARCLINE-MINI-a"
                                                           << "VANTO";
        QTest::newRow("user template") << "user.box" << 20 << ""
                                       << "Box-a"
                                       << "Acme";
        // Without a template there is no model name, so the title is the bare suffix with no
        // hyphen before it.
        QTest::newRow("vanished user template") << "user.gone" << 20 << ""
                                                << "a"
                                                << "其它";
    }

    void displayNames()
    {
        QFETCH(QString, templateId);
        QFETCH(int, renamedModel);
        QFETCH(QString, newName);
        QFETCH(QString, title);
        QFETCH(QString, vendor);
        store(QStringLiteral("devices/machine_catalog/v1"), QString::fromLatin1(kUserCatalog));
        // Stored only when there is a name, so that the other rows run with the key absent and not
        // with an empty value.
        if (!newName.isEmpty())
            store(QStringLiteral("devices/display/model_%1").arg(renamedModel), newName);

        // The pick id passed is 0 in every row, so the titles of the other models can only come
        // from the template id. The suffix arrives with spaces and is trimmed.
        QCOMPARE(deviceDisplayName(templateId, 0, QStringLiteral(" a ")), title);
        QCOMPARE(templateVendorName(templateId, 0), vendor);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, hence the moc output
// included after it.
SD_TEST_MAIN(TestAddedDevices)
#include "tst_added_devices.moc"
