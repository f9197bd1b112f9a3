/*
 * Seeds a settings store, calls the device settings functions on it and compares the returned
 * values or the whole store afterwards. Test cases come from tables: each is a map of keys and
 * texts, built by small helpers so that a case shows just what differs from a plain device. The
 * cases together pin down an order of sources for a device's values: its own stored keys, then the
 * older keys without an id, then a template. The active-device readers are also expected to write
 * missing keys while reading, so some tests check the store as well as the result.
 */
#include "scene/device_settings.h"

#include "test_support.h"

#include <QSettings>
#include <QVariantMap>

#include <cmath>

using Store = QMap<QString, QString>;
// The alias keeps the comma of the map type out of macros such as this one and QFETCH, which would
// otherwise take it as two arguments.
Q_DECLARE_METATYPE(Store)

namespace {

const QString kDev = QStringLiteral("dev-1");
// Must hold the same id as kDev, so that the active device is also a listed one.
const QString kOneDevice = QStringLiteral("[{\"id\":\"dev-1\"}]");

// Clearing first makes the store equal to the map passed in, which lets a test compare the
// complete store afterwards.
void writeStore(const Store &store)
{
    sdtest::clearSettings();
    sdtest::storeSettings(store);
}

// Every stored key as text, read through a fresh settings object the way the readers see it.
Store readStore()
{
    Store store;
    const QSettings settings;
    // Numbers and texts both come back as text, so a size saved as the double 120.0 compares equal
    // to "120" in the expected maps.
    for (const QString &key : settings.allKeys())
        store.insert(key, settings.value(key).toString());
    return store;
}

// Puts each leaf under the device's path: inst("dev-1", {{"pick_id", "2"}}) gives
// devices/instance/dev-1/pick_id. The path is spelled out rather than taken from the key builders,
// so a changed builder shows up as a mismatch.
Store inst(const QString &id, const Store &leaves)
{
    Store store;
    for (auto it = leaves.cbegin(); it != leaves.cend(); ++it)
        store.insert(QStringLiteral("devices/instance/") + id + QLatin1Char('/') + it.key(), it.value());
    return store;
}

// On a shared key the value of b wins. Test rows use this to replace one key of a ready-made
// store, such as the active id by the same id with blanks.
Store merged(Store a, const Store &b)
{
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

// The smallest store with a listed and active device. The leaves decide how complete that device
// is.
Store activeDevice(const Store &leaves)
{
    return merged(Store{{QStringLiteral("devices/active_instance_id"), kDev},
                        {QStringLiteral("devices/added_list_json"), kOneDevice}},
                  inst(kDev, leaves));
}

// The six keys that completing a device from nothing is expected to write. pick_id and template_id
// are not among them: they choose the source and are left as stored.
Store fullDevice(const QString &x, const QString &y, const QString &z, const QString &origin,
                 const QString &ip, const QString &format)
{
    return {{QStringLiteral("forming_size_x"), x}, {QStringLiteral("forming_size_y"), y},
            {QStringLiteral("forming_size_z"), z}, {QStringLiteral("platform_origin"), origin},
            {QStringLiteral("device_ip"), ip},     {QStringLiteral("output_format"), format}};
}

} // namespace

class TestDeviceSettings : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before every data row too, so keys written by one row cannot reach the
    // next.
    void init() { sdtest::clearSettings(); }

    void keyBuilders_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString id = QStringLiteral("a1b2");
        // The builders run while the table is filled; the test function itself only compares two
        // strings.
        QTest::newRow("x") << instanceKeyFormingSizeX(id) << "devices/instance/a1b2/forming_size_x";
        QTest::newRow("y") << instanceKeyFormingSizeY(id) << "devices/instance/a1b2/forming_size_y";
        QTest::newRow("z") << instanceKeyFormingSizeZ(id) << "devices/instance/a1b2/forming_size_z";
        QTest::newRow("origin") << instanceKeyPlatformOrigin(id) << "devices/instance/a1b2/platform_origin";
        QTest::newRow("ip") << instanceKeyDeviceIp(id) << "devices/instance/a1b2/device_ip";
        QTest::newRow("format") << instanceKeyOutputFormat(id) << "devices/instance/a1b2/output_format";
        QTest::newRow("pick") << instanceKeyPickId(id) << "devices/instance/a1b2/pick_id";
        QTest::newRow("template") << instanceKeyTemplateId(id) << "devices/instance/a1b2/template_id";
        // Callers trim; the builder must not alter what it is given.
        QTest::newRow("id as passed")
            << instanceKeyPickId(QStringLiteral(" x ")) << "devices/instance/ x /pick_id";
    }
    void keyBuilders()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(key, expected);
    }

    void simpleReaders_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<QString>("activeId");
        QTest::addColumn<int>("pickId");
        QTest::addColumn<bool>("hasDevices");
        const QString activeKey = QStringLiteral("devices/active_instance_id");
        const QString listKey = QStringLiteral("devices/added_list_json");
        const QString pickKey = instanceKeyPickId(kDev);
        QTest::newRow("nothing stored") << Store{} << "" << 0 << false;
        QTest::newRow("blanks around active id") << Store{{activeKey, "  dev-1\t"}} << "dev-1" << 0 << false;
        // The pick id belongs to the id passed in, so it is found with no active device and no
        // list stored.
        QTest::newRow("pick id 2") << Store{{pickKey, "2"}} << "" << 2 << false;
        // A negative number is returned as it is, while text that is no number gives 0, the same
        // result as a missing key.
        QTest::newRow("pick id -1") << Store{{pickKey, "-1"}} << "" << -1 << false;
        QTest::newRow("pick id not a number") << Store{{pickKey, "two"}} << "" << 0 << false;
        QTest::newRow("list blank") << Store{{listKey, "   "}} << "" << 0 << false;
        QTest::newRow("list invalid json") << Store{{listKey, "[{\"id\":"}} << "" << 0 << false;
        // Valid JSON is not enough: the top level has to be an array.
        QTest::newRow("list is object") << Store{{listKey, "{\"id\":\"x\"}"}} << "" << 0 << false;
        QTest::newRow("list empty array") << Store{{listKey, " [ ] "}} << "" << 0 << false;
        QTest::newRow("list with blanks") << Store{{listKey, "\n [{\"id\":\"x\"}] "}} << "" << 0 << true;
        // One element of whatever kind makes the list non-empty; it need not be an object with an
        // id.
        QTest::newRow("list of numbers") << Store{{listKey, "[1]"}} << "" << 0 << true;
    }
    // All three readers run on every row, so a row that seeds one key also checks that the other
    // two keep their defaults.
    void simpleReaders()
    {
        QFETCH(Store, store);
        QFETCH(QString, activeId);
        QFETCH(int, pickId);
        QFETCH(bool, hasDevices);
        writeStore(store);
        QCOMPARE(activeInstanceId(), activeId);
        QCOMPARE(instancePickId(kDev), pickId);
        QCOMPARE(hasAddedDevices(), hasDevices);
    }

    void pickIdOfEmptyIdIsZero()
    {
        // The 3 is stored under the very key the builder gives for an empty id, so a plain lookup
        // would find it. Zero is expected because an empty id names no device.
        writeStore({{instanceKeyPickId(QString()), "3"}});
        QCOMPARE(instancePickId(QString()), 0);
    }

    void templateDefaults_data()
    {
        QTest::addColumn<int>("pickId");
        QTest::addColumn<Store>("store");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("format");
        // Override leaves are named differently from instance leaves: ov(7, "forming_x") gives
        // devices/profile_override/7/forming_x, whereas a device stores forming_size_x.
        const auto ov = [](int pick, const char *leaf) {
            return QStringLiteral("devices/profile_override/%1/%2").arg(pick).arg(QLatin1String(leaf));
        };
        QTest::newRow("row 0") << 0 << Store{} << 120.0 << 120.0 << 120.0 << 4 << "0.0.0.0"
                               << "CLP";
        QTest::newRow("row 3") << 3 << Store{} << 150.0 << 150.0 << 200.0 << 4 << "0.0.0.0"
                               << "CLP";
        QTest::newRow("row 20") << 20 << Store{} << 200.0 << 200.0 << 200.0 << 4 << "0.0.0.0"
                                << "SLC";
        // No built-in row exists for 7, so the base values are those of row 0, but overrides are
        // still looked up under 7. That gives x = 77, while y stays 120 because the 55 is stored
        // for pick id 0.
        QTest::newRow("pick 7 takes row 0 but its own overrides")
            << 7 << Store{{ov(7, "forming_x"), "77"}, {ov(0, "forming_y"), "55"}} << 77.0 << 120.0 << 120.0
            << 4 << "0.0.0.0"
            << "CLP";
        QTest::newRow("negative pick id keys with a minus sign")
            << -1 << Store{{ov(-1, "output_format"), "gcode"}} << 120.0 << 120.0 << 120.0 << 4 << "0.0.0.0"
            << "gcode";
        QTest::newRow("all six overrides, texts trimmed")
            << 1 << Store{{ov(1, "forming_x"), "10.5"},       {ov(1, "forming_y"), "11"},
                          {ov(1, "forming_z"), "12"},         {ov(1, "platform_origin"), "2"},
                          {ov(1, "device_ip"), " 10.0.0.9 "}, {ov(1, "output_format"), " CLSP "}}
            << 10.5 << 11.0 << 12.0 << 2 << "10.0.0.9"
            << "CLSP";
        // Two spaces trim to an empty format, which is kept. Origin 9 also passes through here;
        // limiting it is left to activePlatformOrigin, which gives 0 for the same number.
        QTest::newRow("override may empty the format and is not range-tested")
            << 2 << Store{{ov(2, "output_format"), "  "}, {ov(2, "platform_origin"), "9"}} << 120.0 << 120.0
            << 120.0 << 9 << "0.0.0.0"
            << "";
    }
    // Each row ends with a null output pointer, which the function has to accept; that call passes
    // if it simply returns.
    void templateDefaults()
    {
        QFETCH(int, pickId);
        QFETCH(Store, store);
        writeStore(store);
        // The leading :: in the call is needed because this slot has the same name and would hide
        // the free function.
        DeviceProfile profile;
        ::templateDefaults(pickId, &profile);
        // QTEST compares with the current row's column of that name and needs the same type on
        // both sides, so a column type has to change along with its profile field.
        QTEST(profile.formingX, "x");
        QTEST(profile.formingY, "y");
        QTEST(profile.formingZ, "z");
        QTEST(profile.platformOrigin, "origin");
        QTEST(profile.deviceIp, "ip");
        QTEST(profile.outputFormat, "format");
        ::templateDefaults(pickId, nullptr);
    }

    // The rows follow the order of decisions. An empty id stops at once. A device with
    // forming_size_x can only gain a missing output_format. Without that size, a single older key
    // is enough to copy from the older set, with fixed defaults for its gaps. Only when there is
    // none does a template supply all six values.
    void ensureInstanceSettings_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<Store>("before");
        QTest::addColumn<Store>("written"); // keys expected to be added, nothing else may change
        const QString legacyKeyX = QStringLiteral("devices/forming_size_x");
        // The template leaves out y, z, origin and address, so the rows using it also show the
        // defaults for absent fields. Its format has blanks and lower case: the blanks are
        // expected to go, the case to stay.
        const QString userCatalog = QStringLiteral(
            "{\"templates\":[{\"id\":\"user.t1\",\"forming_x\":50,\"output_format\":\" clp \"}]}");
        const QString formatOverride0 = QStringLiteral("devices/profile_override/0/output_format");

        // Y, z, origin and address are missing here too, yet x and the format are enough for the
        // device to be left alone.
        QTest::newRow("complete device: nothing written")
            << kDev << inst(kDev, {{"forming_size_x", "90"}, {"output_format", "CLP"}}) << Store{};
        // The older key is there to be copied, so an unchanged store shows that the empty id is
        // checked first.
        QTest::newRow("empty id: nothing written") << QString() << Store{{legacyKeyX, "90"}} << Store{};
        QTest::newRow("size but no format: format of pick id 2")
            << kDev << inst(kDev, {{"forming_size_x", "90"}, {"pick_id", "2"}})
            << inst(kDev, {{"output_format", "CLP"}});
        // Built-in row 0 would give CLP, so SLC shows that the id was trimmed and found instead of
        // falling back.
        QTest::newRow("size but no format: custom template gives SLC")
            << kDev << inst(kDev, {{"forming_size_x", "90"}, {"template_id", " builtin.tpl.custom "}})
            << inst(kDev, {{"output_format", "SLC"}});
        QTest::newRow("size but no format: user template, trimmed")
            << kDev
            << merged(inst(kDev, {{"forming_size_x", "90"}, {"template_id", "user.t1"}}),
                      {{"devices/machine_catalog/v1", userCatalog}})
            << inst(kDev, {{"output_format", "clp"}});
        QTest::newRow("size but no format: vanished template falls back to row 0")
            << kDev << inst(kDev, {{"forming_size_x", "90"}, {"template_id", "user.gone"}})
            << inst(kDev, {{"output_format", "CLP"}});
        QTest::newRow("size but no format: vanished template with override of pick 0")
            << kDev
            << merged(inst(kDev, {{"forming_size_x", "90"}, {"template_id", "user.gone"}}),
                      {{formatOverride0, " gcode "}})
            << inst(kDev, {{"output_format", "gcode"}});
        // The blank override trims to an empty format. templateDefaults returns that as it is, but
        // a device must not be stored without a format, so SLC is written.
        QTest::newRow("size but no format: empty override format becomes SLC")
            << kDev
            << merged(inst(kDev, {{"forming_size_x", "90"}, {"template_id", "user.gone"}}),
                      {{formatOverride0, "  "}})
            << inst(kDev, {{"output_format", "SLC"}});
        // The gaps are filled with 100, 100, origin 0, an empty address and SLC, not with the 120s
        // of built-in row 0.
        QTest::newRow("legacy x only") << kDev << Store{{legacyKeyX, "90"}}
                                       << inst(kDev, fullDevice("90", "100", "100", "0", "", "SLC"));
        // Values are copied without being parsed, so "abc" arrives unchanged. Turning it into a
        // usable size happens when activeFormingSize reads it.
        QTest::newRow("legacy all six copied as stored")
            << kDev
            << Store{{legacyKeyX, "90"},
                     {"devices/forming_size_y", "80.5"},
                     {"devices/forming_size_z", "abc"},
                     {"devices/platform_origin", "3"},
                     {"devices/device_ip", "10.1.1.1"},
                     {"devices/output_format", "CLSP"}}
            << inst(kDev, fullDevice("90", "80.5", "abc", "3", "10.1.1.1", "CLSP"));
        // Pick id 3 would have given 150, 150 and 200. The one older z is enough to rule the
        // template out, leaving 100, 100 and 70.
        QTest::newRow("legacy z only, own template ignored")
            << kDev << merged(inst(kDev, {{"pick_id", "3"}}), {{"devices/forming_size_z", "70"}})
            << inst(kDev, fullDevice("100", "100", "70", "0", "", "SLC"));
        // With no template_id stored, the pick id forms the template id: 2 leads to builtin.tpl.2.
        QTest::newRow("no keys, pick id 2: template builtin.tpl.2")
            << kDev << inst(kDev, {{"pick_id", "2"}})
            << inst(kDev, fullDevice("120", "120", "120", "4", "0.0.0.0", "CLP"));
        QTest::newRow("no keys, template id with blanks")
            << kDev << inst(kDev, {{"template_id", " builtin.tpl.3 "}})
            << inst(kDev, fullDevice("150", "150", "200", "4", "0.0.0.0", "CLP"));
        // Only x = 50 and the format come from the template. The 120, 200, origin 0 and address
        // are the defaults for fields it lacks, and they differ from built-in row 0.
        QTest::newRow("no keys, user template from the catalog")
            << kDev
            << merged(inst(kDev, {{"template_id", "user.t1"}}), {{"devices/machine_catalog/v1", userCatalog}})
            << inst(kDev, fullDevice("50", "120", "200", "0", "192.168.1.100", "clp"));
        // Catalog lookups apply no overrides; only the fallback to the built-in row does.
        QTest::newRow("no keys, pick 0 from the catalog ignores overrides")
            << kDev << Store{{formatOverride0, "gcode"}}
            << inst(kDev, fullDevice("120", "120", "120", "4", "0.0.0.0", "CLP"));
        // The unknown template leads to built-in row 0, where the override applies: x becomes 130
        // while y and z stay 120.
        QTest::newRow("no keys, vanished template takes row 0 with overrides")
            << kDev
            << merged(inst(kDev, {{"template_id", "user.gone"}}),
                      {{"devices/profile_override/0/forming_x", "130"}})
            << inst(kDev, fullDevice("130", "120", "120", "4", "0.0.0.0", "CLP"));
        // The device's own x = 90 settles the matter, so the older 50 is ignored and y, z, origin
        // and address are not filled in. Readers must therefore cope with missing keys.
        QTest::newRow("size present, other keys missing stay missing")
            << kDev << merged(inst(kDev, {{"forming_size_x", "90"}, {"pick_id", "1"}}), {{legacyKeyX, "50"}})
            << inst(kDev, {{"output_format", "CLP"}});
    }
    void ensureInstanceSettings()
    {
        QFETCH(QString, id);
        QFETCH(Store, before);
        QFETCH(Store, written);
        writeStore(before);
        ::ensureInstanceSettings(id);
        // Comparing the complete store catches changed or removed keys as well as wrong additions.
        QCOMPARE(readStore(), merged(before, written));
        // A second run finds nothing missing.
        ::ensureInstanceSettings(id);
        QCOMPARE(readStore(), merged(before, written));
    }

    void activeFormingSize_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        const QString list = QStringLiteral("devices/added_list_json");
        const Store devicesNoneActive{{list, kOneDevice}};
        // Stores the output format too, so the device counts as complete and the texts under test
        // are read exactly as given.
        const auto sizes = [](const QString &x, const QString &y, const QString &z) {
            return activeDevice({{"forming_size_x", x},
                                 {"forming_size_y", y},
                                 {"forming_size_z", z},
                                 {"output_format", "SLC"}});
        };

        QTest::newRow("no device, no list: custom machine") << Store{} << 200.0 << 200.0 << 200.0;
        // The plain custom size equals built-in row 20, so only an override can tell the two
        // apart: 300 would mean that the override had been applied.
        QTest::newRow("no device, no list: overrides of 20 not applied")
            << Store{{"devices/profile_override/20/forming_x", "300"}} << 200.0 << 200.0 << 200.0;
        // The older x = 90 would be used if a device were listed. Getting 200 shows that the list
        // is judged before the older keys are.
        QTest::newRow("unparsable list counts as no devices")
            << Store{{list, "[oops"}, {"devices/forming_size_x", "90"}} << 200.0 << 200.0 << 200.0;
        QTest::newRow("list that is an object counts as no devices")
            << Store{{list, "{}"}, {"devices/forming_size_x", "90"}} << 200.0 << 200.0 << 200.0;
        QTest::newRow("devices, none active, no legacy: row 0")
            << devicesNoneActive << 120.0 << 120.0 << 120.0;
        // Unlike the custom machine, built-in row 0 does take its overrides here, so z is 180.
        QTest::newRow("devices, none active, no legacy: override of 0")
            << merged(devicesNoneActive, {{"devices/profile_override/0/forming_z", "180"}}) << 120.0 << 120.0
            << 180.0;
        // One older key selects the older set as a whole; x and z then take its default of 100,
        // not the 120 of built-in row 0.
        QTest::newRow("devices, none active, legacy y only")
            << merged(devicesNoneActive, {{"devices/forming_size_y", "150"}}) << 100.0 << 150.0 << 100.0;
        // The key's presence selects the older set, and only then is its value rejected. Hence 100
        // and not 120.
        QTest::newRow("devices, none active, legacy nan")
            << merged(devicesNoneActive, {{"devices/forming_size_x", "nan"}}) << 100.0 << 100.0 << 100.0;
        QTest::newRow("active device") << sizes("90", "80", "70") << 90.0 << 80.0 << 70.0;
        QTest::newRow("active id with blanks uses trimmed keys")
            << merged(sizes("90", "80", "70"), {{"devices/active_instance_id", "  dev-1  "}}) << 90.0 << 80.0
            << 70.0;
        // The read first completes the device from its template and then takes the sizes from the
        // stored keys.
        QTest::newRow("active device without keys, pick 3")
            << activeDevice({{"pick_id", "3"}}) << 150.0 << 150.0 << 200.0;
        // The stored x stops the template from filling in y and z, so both fall to the reader's
        // default of 100.
        QTest::newRow("active device, only x stored")
            << activeDevice({{"forming_size_x", "90"}}) << 90.0 << 100.0 << 100.0;
        // 0.005 is positive but below the smallest accepted size of 0.01, so it is replaced like
        // zero and negative values.
        QTest::newRow("zero and negative") << sizes("0", "-5", "0.005") << 100.0 << 100.0 << 100.0;
        // The lower limit is inclusive, exponent notation is understood, and 100000 is not cut
        // down.
        QTest::newRow("smallest size kept") << sizes("0.01", "0.0100001", "1e5") << 0.01 << 0.0100001 << 1e5;
        // The whole text has to be a number; "12mm" is not read as 12.
        QTest::newRow("text that is no number") << sizes("abc", "", "12mm") << 100.0 << 100.0 << 100.0;
        // Qt converts "nan" and "inf" to doubles without an error, so a successful conversion
        // alone does not make a size usable.
        QTest::newRow("non-finite") << sizes("nan", "inf", "-inf") << 100.0 << 100.0 << 100.0;
        // 1e400 is beyond the range of a double. Each axis is judged by itself, so the bad x and y
        // leave z = 120 untouched.
        QTest::newRow("overflowing") << sizes("1e400", "-1e400", "120") << 100.0 << 100.0 << 120.0;
    }
    void activeFormingSize()
    {
        QFETCH(Store, store);
        writeStore(store);
        // No row expects -1, so an output that is never written fails the comparison.
        double x = -1, y = -1, z = -1;
        ::activeFormingSize(&x, &y, &z);
        QVERIFY(std::isfinite(x) && std::isfinite(y) && std::isfinite(z));
        QTEST(x, "x");
        QTEST(y, "y");
        QTEST(z, "z");
    }

    void activePlatformOrigin_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<int>("origin");
        const QString list = QStringLiteral("devices/added_list_json");
        const Store devicesNoneActive{{list, kOneDevice}};
        // Size and format are stored along with the origin, so nothing is filled in and the code
        // is tested as given.
        const auto origin = [](const QString &code) {
            return activeDevice(
                {{"forming_size_x", "100"}, {"output_format", "SLC"}, {"platform_origin", code}});
        };
        QTest::newRow("no device, no list: custom machine centre") << Store{} << 4;
        QTest::newRow("no device, no list: overrides of 20 not applied")
            << Store{{"devices/profile_override/20/platform_origin", "1"}} << 4;
        QTest::newRow("devices, none active, legacy origin")
            << merged(devicesNoneActive, {{"devices/platform_origin", "2"}}) << 2;
        // 0 to 4 are the accepted origins. The 9 becomes 0 and does not move on to the 4 of
        // built-in row 0.
        QTest::newRow("devices, none active, legacy origin out of range")
            << merged(devicesNoneActive, {{"devices/platform_origin", "9"}}) << 0;
        QTest::newRow("devices, none active, no legacy: row 0") << devicesNoneActive << 4;
        QTest::newRow("devices, none active, override of 0")
            << merged(devicesNoneActive, {{"devices/profile_override/0/platform_origin", "3"}}) << 3;
        // The limit also applies to a value that comes from an override: -2 gives 0, not the 4 it
        // replaced.
        QTest::newRow("devices, none active, override out of range")
            << merged(devicesNoneActive, {{"devices/profile_override/0/platform_origin", "-2"}}) << 0;
        QTest::newRow("active 0") << origin("0") << 0;
        QTest::newRow("active 3") << origin("3") << 3;
        QTest::newRow("active 4") << origin("4") << 4;
        QTest::newRow("active 5") << origin("5") << 0;
        QTest::newRow("active -1") << origin("-1") << 0;
        QTest::newRow("active text") << origin("centre") << 0;
        // The stored size keeps the template out, so the missing origin reads as 0. In the next
        // row nothing but the pick id is stored, the template is written first, and 4 is read.
        QTest::newRow("active, key missing") << activeDevice({{"forming_size_x", "100"}}) << 0;
        QTest::newRow("active device without keys, pick 1") << activeDevice({{"pick_id", "1"}}) << 4;
    }
    void activePlatformOrigin()
    {
        QFETCH(Store, store);
        writeStore(store);
        QTEST(::activePlatformOrigin(), "origin");
    }

    // Reading the active device completes its keys, so the device page later finds them stored.
    void firstReadFillsInTheActiveDevice_data()
    {
        QTest::addColumn<bool>("readOrigin");
        QTest::newRow("forming size") << false;
        QTest::newRow("origin") << true;
    }
    // Either reader alone has to complete the device, so each data row calls just one of them on a
    // store that holds only the pick id.
    void firstReadFillsInTheActiveDevice()
    {
        QFETCH(bool, readOrigin);
        const Store before = activeDevice({{"pick_id", "2"}});
        writeStore(before);
        if (readOrigin) {
            QCOMPARE(::activePlatformOrigin(), 4);
        } else {
            // A caller may pass null for the sizes it does not need.
            double x = 0;
            ::activeFormingSize(&x, nullptr, nullptr);
            QCOMPARE(x, 120.0);
        }
        QCOMPARE(readStore(),
                 merged(before, inst(kDev, fullDevice("120", "120", "120", "4", "0.0.0.0", "CLP"))));
    }

    // The device page writes behind the readers' backs; each call must see the latest value.
    void readersSeeEveryChange()
    {
        // A complete device, so the reads write nothing and cannot disturb the changes made below.
        writeStore(activeDevice(fullDevice("90", "80", "70", "1", "", "SLC")));
        double x = 0;
        ::activeFormingSize(&x, nullptr, nullptr);
        QCOMPARE(x, 90.0);
        QCOMPARE(::activePlatformOrigin(), 1);
        // Saved as numbers this time, not as text like the seeded values; the readers have to take
        // both.
        QSettings().setValue(instanceKeyFormingSizeX(kDev), 60.0);
        QSettings().setValue(instanceKeyPlatformOrigin(kDev), 2);
        ::activeFormingSize(&x, nullptr, nullptr);
        QCOMPARE(x, 60.0);
        QCOMPARE(::activePlatformOrigin(), 2);
        // Both keys have to go. With the list still there, a device would exist without being
        // active and the size would be 120 from built-in row 0. The device's own keys stay stored,
        // yet the result is 200.
        QSettings().remove(QStringLiteral("devices/active_instance_id"));
        QSettings().remove(QStringLiteral("devices/added_list_json"));
        ::activeFormingSize(&x, nullptr, nullptr);
        QCOMPARE(x, 200.0);
    }
};

// The class is defined in a .cpp file, so the moc output has to be included after it for the slots
// to be found and linked.
SD_TEST_MAIN(TestDeviceSettings)
#include "tst_device_settings.moc"
