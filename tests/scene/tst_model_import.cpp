/*
 * Feeds STL and STEP files, most of them written on the spot, to the model importer and checks
 * what ends up in the global model table. A successful import must fill the next slot with a mesh
 * moved to a fixed place and make it the primary model. A failed one must leave the count,
 * selection, clipboard and first mesh as they were, which the tests check by comparing
 * tableState() before and after the call. The table is shared by all tests, so init() empties it
 * before each of them. Other tests call the single readers, the normal helper and the Assimp node
 * walk directly, to reach results and error texts that the whole import hides.
 */
#include "scene/model_import.h"
#include "scene/model_table.h"
#include "scene/step_reader.h"
#include "scene_fixtures.h"
#include "stl_fixtures.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS_Shape.hxx>
#include <assimp/scene.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

using stlfix::Facet;

namespace {
// A snapshot of the global model table, taken before an import that should fail and compared with
// a second one afterwards.
struct TableState
{
    int count = 0;
    std::uint64_t mask = 0;
    int primary = -1;
    Triangle *clipboard = nullptr;
    Triangle *first = nullptr;
    // Meshes are compared by address, not by content: a buffer at another address counts as a
    // change, an edit inside the same buffer does not.
    bool operator==(const TableState &o) const
    {
        return count == o.count && mask == o.mask && primary == o.primary && clipboard == o.clipboard &&
               first == o.first;
    }
};

TableState tableState()
{
    // The values are matched to the fields by position, so their order must follow the
    // declarations in TableState. The two pointers have the same type, and swapping them would
    // still compile.
    return TableState{modelCount, selectionMask, primaryIndex, modelClipboard.triangles, models[0].triangles};
}

bool near(float a, float b, float tolerance = 1e-3f)
{
    // The equality test comes first for the sake of infinities: inf - inf is NaN, and NaN <=
    // tolerance is false, so two equal infinities would otherwise count as different. A NaN on
    // either side is never near anything.
    return a == b || std::fabs(a - b) <= tolerance;
}

QString boxText(const ModelSlot &s)
{
    return QStringLiteral("box %1..%2 x %3..%4 x %5..%6")
        .arg(double(s.localMinX))
        .arg(double(s.localMaxX))
        .arg(double(s.localMinY))
        .arg(double(s.localMaxY))
        .arg(double(s.localMinZ))
        .arg(double(s.localMaxZ));
}

// The stored box is normalised: XY centre (50, 50), floor at 0.0001.
bool hasNormalisedBox(const ModelSlot &s, float sx, float sy, float sz, float tolerance = 1e-3f)
{
    // A part of 20 x 30 x 40 must lie at x 40..60, y 35..65 and z 0.0001..40.0001. The floor keeps
    // its own limit of 1e-6 whatever tolerance is passed, because 1e-3 would also accept a floor
    // at 0 and so miss a lost offset.
    return near(s.localMinX, 50 - sx / 2, tolerance) && near(s.localMaxX, 50 + sx / 2, tolerance) &&
           near(s.localMinY, 50 - sy / 2, tolerance) && near(s.localMaxY, 50 + sy / 2, tolerance) &&
           near(s.localMinZ, 0.0001f, 1e-6f) && near(s.localMaxZ, sz + 0.0001f, tolerance);
}

// Every facet normal points away from the box centre (a convex solid).
bool normalsPointOutward(const ModelSlot &s)
{
    // The centre comes from the stored box, so the check works wherever the importer has moved the
    // mesh.
    const float c[3] = {(s.localMinX + s.localMaxX) / 2, (s.localMinY + s.localMaxY) / 2,
                        (s.localMinZ + s.localMaxZ) / 2};
    for (int i = 0; i < s.triangleCount; ++i) {
        const Triangle &t = s.triangles[i];
        float dot = 0;
        for (int k = 0; k < 3; ++k)
            dot += t.normal[k] * ((t.vertex0[k] + t.vertex1[k] + t.vertex2[k]) / 3 - c[k]);
        // Written as a negated comparison so that a NaN fails too; dot <= 0 would let it through.
        // A zero normal gives 0 and fails as well.
        if (!(dot > 0))
            return false;
        // The winding agrees with the normal.
        const float u[3] = {t.vertex1[0] - t.vertex0[0], t.vertex1[1] - t.vertex0[1],
                            t.vertex1[2] - t.vertex0[2]};
        const float v[3] = {t.vertex2[0] - t.vertex0[0], t.vertex2[1] - t.vertex0[1],
                            t.vertex2[2] - t.vertex0[2]};
        // The cross product of the two edges that leave vertex0 points to the side from which the
        // vertices run anticlockwise. Only its sign against the stored normal matters, so neither
        // vector has to be of unit length.
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        if (!(n[0] * t.normal[0] + n[1] * t.normal[1] + n[2] * t.normal[2] > 0))
            return false;
    }
    return true;
}

// Writes the shape as a STEP file in the given unit. The shape's own numbers count as millimetres
// and are converted on the way out, so an edge of 25.4 written with INCH is stored as 1.
bool writeStep(const TopoDS_Shape &shape, const QString &path, const char *unit)
{
    // OCCT keeps this parameter for the whole process, not for one writer, so it must be set
    // before the shape is transferred.
    Interface_Static::SetCVal("write.step.unit", unit);
    STEPControl_Writer writer;
    if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone)
        return false;
    const bool ok = writer.Write(QFile::encodeName(path).constData()) == IFSelect_RetDone;
    // Back to millimetres, so that the next writer does not inherit the unit of this file.
    Interface_Static::SetCVal("write.step.unit", "MM");
    return ok;
}

// Returns an empty array when the file can't be opened, so a test has to check for that before it
// trusts a refusal: an empty input would be refused too and hide the missing fixture.
QByteArray readFixture(const char *name)
{
    QFile file(QStringLiteral(SD_TEST_DATA_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

Q_DECLARE_METATYPE(TableState)

class TestModelImport : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // The directory lasts for the whole run, not for one test, so a file stays there for later
    // tests unless it is removed.
    QString file(const QString &name) const { return dir.filePath(name); }

    // One selected model and a clipboard copy, so that "unchanged" means something.
    void seedTable()
    {
        // The box has to land in slot 0, which the next two calls name, so this must run on the
        // empty table that init() leaves.
        scenefix::appendBox(10, 10, 10, QStringLiteral("seed"));
        selectOnlyModel(0);
        QVERIFY(copyToClipboard(0));
    }

private slots:
    // When this check fails, QtTest runs none of the test functions, which could not write their
    // input files anyway.
    void initTestCase() { QVERIFY(dir.isValid()); }
    // QtTest calls this before every data row too, not just once for each function. That is why a
    // row can expect its model in slot 0 and a count of 1.
    void init()
    {
        sdtest::clearSettings();
        scenefix::resetScene();
    }
    void cleanupTestCase() { scenefix::resetScene(); }

    void stlReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("triangles");
        const QVector<Facet> box = stlfix::boxFacets(20, 30, 40);
        QTest::newRow("binary") << stlfix::binaryStl(box, "exported part") << 12;
        // Header begins with "solid" but the size is exactly 84 + 50 * count: binary.
        QTest::newRow("binary with solid header") << stlfix::binaryStl(box, "solid part") << 12;
        QTest::newRow("binary with blank solid header") << stlfix::binaryStl(box, "solid") << 12;
        // 84 + 50 * 12 = 684 bytes, and 691 with the extra seven. The size no longer matches the
        // count exactly, yet the file holds all the facets it promises and has to be read.
        QByteArray trailing = stlfix::binaryStl(box, "binary");
        trailing.append(7, 'x');
        QTest::newRow("binary with trailing bytes") << trailing << 12;
        QTest::newRow("ascii lf") << stlfix::asciiStl(box) << 12;
        QTest::newRow("ascii crlf") << stlfix::asciiStl(box, "\r\n") << 12;
        QTest::newRow("ascii without final newline") << stlfix::asciiStl(box, "\n", false) << 12;
        QTest::newRow("ascii crlf without final newline") << stlfix::asciiStl(box, "\r\n", false) << 12;
        // Bytes 80..83 of an ASCII file read as a count whose binary size differs from the file's.
        QByteArray padded = stlfix::asciiStl(box);
        // Ten bytes replace ten bytes, so the rest of the text keeps its place and bytes 80 to 83
        // stay what they were.
        padded.replace(0, 10, "solid     ");
        QTest::newRow("ascii whatever bytes 80 to 83 hold") << padded << 12;
        // One bad coordinate costs the whole facet, so facets 3 and 7 go and 12 - 2 = 10 remain.
        // The remaining ones still reach all sides of the box, so stlReads() can expect the full
        // size here as well.
        QVector<Facet> withNan = box;
        withNan[3].v[1][2] = std::nanf("");
        withNan[7].v[0][0] = INFINITY;
        QTest::newRow("binary drops non-finite facets") << stlfix::binaryStl(withNan) << 10;
        QByteArray asciiInf = stlfix::asciiStl(box);
        // This changes every occurrence of the corner, once for each facet that uses it, hence 12
        // - 5 = 7.
        asciiInf.replace("vertex 20 30 40", "vertex inf 30 40");
        QTest::newRow("ascii drops non-finite facets") << asciiInf << 7; // the corner is in 5 facets
    }
    void stlReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, triangles);
        const QString path = file(QStringLiteral("part.stl"));
        QVERIFY(stlfix::writeFile(path, bytes));
        QVERIFY(importModelFile(path));
        QCOMPARE(modelCount, 1);
        const ModelSlot &s = models[0];
        QCOMPARE(s.triangleCount, triangles);
        QVERIFY2(hasNormalisedBox(s, 20, 30, 40), qPrintable(boxText(s)));
        for (int i = 0; i < s.triangleCount; ++i)
            QVERIFY(hasFiniteVertices(s.triangles[i]));
        QVERIFY(normalsPointOutward(s));
        QCOMPARE(s.name, QStringLiteral("part.stl"));
        // A new model starts unscaled and unmoved. It is also the whole selection: bit 0 of the
        // mask and primary index 0 both stand for slot 0.
        QCOMPARE(s.scale, 1.0f);
        QCOMPARE(s.displayList, 0u);
        QCOMPARE(s.posZ, 0.0f);
        QCOMPARE(quint64(selectionMask), quint64(1));
        QCOMPARE(primaryIndex, 0);
        QVERIFY(lastImportError().isEmpty());
    }

    void stlRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QVector<Facet> box = stlfix::boxFacets(20, 30, 40);
        QByteArray truncated = stlfix::binaryStl(box);
        // 684 - 51 = 633 bytes hold the header and count, ten whole records and 49 bytes of the
        // eleventh. The reader must not settle for the ten.
        truncated.chop(51);
        QTest::newRow("binary shorter than its count") << truncated;
        QTest::newRow("binary count 0") << stlfix::binaryStl({}, "binary");
        // The last argument replaces the count in the header. Twelve records follow, but the count
        // says none, and the count decides.
        QTest::newRow("binary count 0 with records") << stlfix::binaryStl(box, "binary", 0);
        // One more than the count that binaryAtTheFacetLimit() imports, so the two tests fix the
        // limit from both sides.
        QTest::newRow("binary count over the limit") << stlfix::binaryStl(box, "binary", 10000001);
        // The size for this count needs 64-bit arithmetic. In 32 bits, 84 + 50 * 4294967295 wraps
        // round to 34, and this file would look long enough for its count.
        QTest::newRow("binary count near 2^32") << stlfix::binaryStl(box, "binary", 0xffffffffLL);
        // The header is complete, but the four bytes of the count are not there.
        QTest::newRow("header only") << QByteArray(80, 'x');
        QTest::newRow("shorter than a header") << QByteArray("solid x\n");
        QTest::newRow("empty") << QByteArray();
        QByteArray upper = stlfix::asciiStl(box);
        // The keywords are matched by case. The leading "solid" stays in lower case, so the
        // refusal comes from the facet words and not from the first line.
        upper.replace("facet normal", "FACET NORMAL")
            .replace("vertex", "VERTEX")
            .replace("endfacet", "ENDFACET");
        QTest::newRow("ascii upper-case keywords") << upper;
        QTest::newRow("ascii without a complete facet")
            << QByteArray("solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n"
                          "endfacet\nendsolid a\n");
        QTest::newRow("ascii vertices without facet lines")
            << QByteArray("solid a\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendsolid a\n");
        QVector<Facet> allNan = box;
        for (Facet &f : allNan)
            f.v[0][1] = std::nanf("");
        QTest::newRow("binary all facets non-finite") << stlfix::binaryStl(allNan);
        // A single facet is enough: once it is dropped there is nothing left to store, and a file
        // without usable facets counts as a failure.
        QByteArray asciiNan = stlfix::asciiStl(box.mid(0, 1));
        asciiNan.replace("vertex 0 0 0", "vertex nan 0 0");
        QTest::newRow("ascii all facets non-finite") << asciiNan;
        // Every coordinate is finite, but the mesh is taller than a float can measure: moved onto
        // the floor its top would lie at infinity.
        QVector<Facet> vast = box.mid(0, 1);
        // The height would be 3e38 + 3e38 = 6e38, while the largest float is about 3.4e38.
        vast[0].v[0][2] = -3e38f;
        vast[0].v[1][2] = 3e38f;
        QTest::newRow("binary beyond the float range") << stlfix::binaryStl(vast);
        QTest::newRow("ascii beyond the float range")
            << QByteArray("solid a\nfacet normal 0 0 1\nvertex 0 0 -3e38\nvertex 1 0 3e38\nvertex 0 1 0\n"
                          "endfacet\nendsolid a\n");
    }
    void stlRefused()
    {
        QFETCH(QByteArray, bytes);
        // The refusal is tested on a table that already holds a model, a selection and a clipboard
        // copy, so damage to any of them shows.
        seedTable();
        const QString path = file(QStringLiteral("bad.stl"));
        QVERIFY(stlfix::writeFile(path, bytes));
        const TableState before = tableState();
        QVERIFY(!importModelFile(path));
        QVERIFY(tableState() == before);
        QCOMPARE(models[0].name, QStringLiteral("seed"));
        // The slot that the import would have filled must not keep a mesh from the failed attempt.
        QVERIFY(models[1].triangles == nullptr);
        QVERIFY(lastImportError().isEmpty()); // the STL reader leaves the generic failure to the caller
    }

    void binaryAtTheFacetLimit()
    {
        // A sparse file: 10,000,000 zero facets.
        const QString path = file(QStringLiteral("limit.stl"));
        // No facets are passed, only their count, so this is just the 84 bytes in front of the
        // records.
        QByteArray head = stlfix::binaryStl({}, "binary", 10000000);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(head);
        // Growing the file to 500,000,084 bytes fills the new part with zeros, which saves
        // building the records in memory. Each record then has three vertices at the origin; they
        // are finite, so such flat facets are kept and the full count can be expected.
        QVERIFY(out.resize(84 + 50LL * 10000000));
        out.close();
        QVERIFY(importStlFile(path));
        QCOMPARE(models[0].triangleCount, 10000000);
        // At twelve floats, or 48 bytes, for each facet the mesh takes at least 480 MB, so the
        // scene is reset here and not left to the next init().
        scenefix::resetScene();
        QVERIFY(QFile::remove(path));
    }

    // From 262,144 facets the binary reader splits the file between threads; a count that no
    // thread count divides leaves a remainder, which must be read and normalised like the rest.
    void threadedBinaryReadsEveryFacet()
    {
        // 262144 + 3: with 4, 8 or 16 threads, three facets are left over after an even split.
        const int count = 262147;
        Facet common;
        const float n[3] = {0, 0, 1};
        const float v[3][3] = {{100, 200, 30}, {101, 200, 30}, {100, 201, 31}};
        std::memcpy(common.n, n, sizeof n);
        std::memcpy(common.v, v, sizeof v);
        // All facets but the last are equal and span x 100..101, y 200..201 and z 30..31. If the
        // last one were lost, the box would measure 1 x 1 x 1 and not 21 x 21 x 31, so the size
        // check alone would notice it.
        QVector<Facet> facets(count, common);
        // The last facet alone reaches the far corner of the box.
        for (int k = 0; k < 3; ++k) {
            facets.last().v[k][0] += 20;
            facets.last().v[k][1] += 20;
            facets.last().v[k][2] += 30;
        }
        const QString path = file(QStringLiteral("threaded.stl"));
        QVERIFY(stlfix::writeFile(path, stlfix::binaryStl(facets, "threaded")));
        QVERIFY(importStlFile(path));
        const ModelSlot &s = models[0];
        QCOMPARE(s.triangleCount, count);
        // Box x 100..121, y 200..221, z 30..61: centre (110.5, 210.5) goes to (50, 50).
        QVERIFY2(hasNormalisedBox(s, 21, 21, 31), qPrintable(boxText(s)));
        // The shift is -60.5 in x, -160.5 in y and -29.9999 in z. The first vertex goes from (100,
        // 200, 30) to (39.5, 39.5, 0.0001), and the last facet's vertex0 from (120, 220, 60) to
        // (59.5, 59.5, 30.0001). A thread that skipped the move would leave its facets near the
        // file's coordinates.
        const Triangle &first = s.triangles[0];
        const Triangle &last = s.triangles[count - 1];
        QVERIFY(near(first.vertex0[0], 39.5f) && near(first.vertex0[1], 39.5f) &&
                near(first.vertex0[2], 0.0001f, 1e-5f));
        QVERIFY2(near(last.vertex0[0], 59.5f) && near(last.vertex0[1], 59.5f) &&
                     near(last.vertex0[2], 30.0001f),
                 qPrintable(QStringLiteral("%1 %2 %3")
                                .arg(double(last.vertex0[0]))
                                .arg(double(last.vertex0[1]))
                                .arg(double(last.vertex0[2]))));
        QVERIFY(near(last.vertex2[0], 59.5f) && near(last.vertex2[1], 60.5f) &&
                near(last.vertex2[2], 31.0001f));
        scenefix::resetScene();
        QVERIFY(QFile::remove(path));
    }

    void asciiDetails()
    {
        // A facet with a fourth vertex, a normal with two numbers, a facet without a normal line,
        // and a last piece that ends right after "vertex": the stray fourth vertex must not leak
        // into the next facet, missing normal parts are zero, and nothing after the end is read.
        const QByteArray text = "solid odd\n"
                                "facet normal 0.5 0.25\n"
                                "vertex 0 0 0\nvertex 10 0 0\nvertex 0 10 0\nvertex 99 99 99\n"
                                "endfacet\n"
                                "facet normal 0 0 1\n"
                                "vertex 0 0 5\nvertex 10 0 5\nvertex 0 10 5\n"
                                "endfacet\n"
                                "vertex 1 1 1\nvertex 2 2 2\nvertex 3 3 3\n"
                                "facet\n"
                                "vertex 4 5 6\nvertex 4 5 6\n"
                                "vertex";
        const QString path = file(QStringLiteral("odd.stl"));
        QVERIFY(stlfix::writeFile(path, text));
        QVERIFY(importStlFile(path));
        const ModelSlot &s = models[0];
        // The third facet is the group of vertices 1, 2 and 3 that follows an endfacet. In a file
        // with no facet line at all, as in stlRefused_data(), such a group does not count. The
        // piece after it has only two complete vertices and gives no facet.
        QCOMPARE(s.triangleCount, 3);
        const float expectedNormals[3][3] = {{0.5f, 0.25f, 0}, {0, 0, 1}, {0, 0, 0}};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                QCOMPARE(s.triangles[i].normal[k], expectedNormals[i][k]);
        // Second facet: its own three vertices at z = 5 (normalised: the mesh spans z 0 .. 5).
        QVERIFY(near(s.triangles[1].vertex0[2], 5.0001f));
        QVERIFY(near(s.triangles[1].vertex2[2], 5.0001f));
        // Box: x and y 0 .. 10, z 0 .. 5; the stray (99, 99, 99) is not in it.
        QVERIFY2(hasNormalisedBox(s, 10, 10, 5), qPrintable(boxText(s)));
    }

    void asciiUnderCommaLocale()
    {
        // The sizes have fractions on purpose. A number parser that follows the locale would stop
        // at the point and read 20.5 as 20, which the size check at the end would catch.
        const QVector<Facet> box = stlfix::boxFacets(20.5f, 30.25f, 40.75f);
        const QString path = file(QStringLiteral("comma.stl"));
        QVERIFY(stlfix::writeFile(path, stlfix::asciiStl(box)));

        // Copied into a QByteArray, because later setlocale() calls may overwrite the string that
        // this one returns.
        const QByteArray previous = std::setlocale(LC_ALL, nullptr);
        bool haveComma = false;
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "nl_NL.UTF-8"}) {
            // setlocale() returns null for a name the system does not have and leaves the current
            // locale as it is, so the names can be tried one after the other.
            if (std::setlocale(LC_ALL, name)) {
                haveComma = true;
                break;
            }
        }
        QTemporaryDir locales;
        if (!haveComma && locales.isValid()) {
            // Build one into a private folder when the machine has none installed.
            const int rc =
                QProcess::execute(QStringLiteral("localedef"),
                                  {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                   QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
            if (rc == 0) {
                // glibc looks in this folder for locales, so it must be set before the setlocale()
                // call that is to find the new one.
                qputenv("LOCPATH", QFile::encodeName(locales.path()));
                haveComma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
            }
        }
        // What counts is the decimal sign in force, not the name of the locale that was accepted.
        if (haveComma && std::localeconv()->decimal_point[0] != ',')
            haveComma = false;
        if (!haveComma) {
            std::setlocale(LC_ALL, previous.constData());
            QSKIP("no locale with a decimal comma on this machine");
        }
        // The result is kept and checked only after the locale is back. A failing QVERIFY leaves
        // the function at once and would leave the comma in force for the tests that follow.
        const bool ok = importStlFile(path);
        std::setlocale(LC_ALL, previous.constData());
        qunsetenv("LOCPATH");
        QVERIFY(ok);
        QCOMPARE(models[0].triangleCount, 12);
        QVERIFY2(hasNormalisedBox(models[0], 20.5f, 30.25f, 40.75f), qPrintable(boxText(models[0])));
    }

    void suffixDispatchAndNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("step");
        QTest::addColumn<QString>("expectedName");
        // The stored name keeps the blank at its end; only the choice of reader must not be misled
        // by it.
        QTest::newRow("STL capitals and a blank")
            << QStringLiteral("PART.STL ") << false << QStringLiteral("PART.STL ");
        // A row marked false gets STL bytes, so a name without a suffix must reach the STL reader.
        QTest::newRow("no suffix") << QStringLiteral("part") << false << QStringLiteral("part");
        QTest::newRow("Stp") << QStringLiteral("part.Stp") << true << QStringLiteral("part.Stp");
        QTest::newRow("step") << QStringLiteral("part.step") << true << QStringLiteral("part.step");
        QTest::newRow("blanks and non-ASCII stl")
            << QStringLiteral("模型 零件 ä.stl") << false << QStringLiteral("模型 零件 ä.stl");
        QTest::newRow("blanks and non-ASCII step")
            << QStringLiteral("模型 零件 ä.step") << true << QStringLiteral("模型 零件 ä.step");
        // On this platform a backslash is part of a file name, yet it still separates the name.
        QTest::newRow("backslash") << QStringLiteral("folder\\part.stl") << false
                                   << QStringLiteral("part.stl");
    }
    void suffixDispatchAndNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, step);
        QFETCH(QString, expectedName);
        const QString path = file(name);
        if (step)
            QVERIFY(writeStep(BRepPrimAPI_MakeBox(20, 30, 40).Shape(), path, "MM"));
        else
            QVERIFY(stlfix::writeFile(path, stlfix::binaryStl(stlfix::boxFacets(20, 30, 40))));
        QVERIFY2(importModelFile(path), qPrintable(lastImportError()));
        QCOMPARE(models[0].name, expectedName);
        // The STL reader keeps the 12 facets; STEP goes through meshing, whose normals are unit length.
        if (step) {
            const float *n = models[0].triangles[0].normal;
            // The squared length is compared, as it is 1 exactly when the length is 1 and needs no
            // root.
            QVERIFY(near(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f));
        }
        QCOMPARE(models[0].triangleCount, 12);
    }

    void stepShapes_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QVector<float>>("size");
        QTest::addColumn<int>("minTriangles");
        QTest::newRow("box") << 0 << QByteArray("MM") << QVector<float>{20, 30, 40} << 12;
        // 1 x 2 x 3 inches in the file; the reader converts to millimetres.
        QTest::newRow("box in inches")
            << 1 << QByteArray("INCH") << QVector<float>{25.4f, 50.8f, 76.2f} << 12;
        // Radius 10 and height 15 give a box of 20 x 20 x 15. The triangle count depends on the
        // meshing, so the row sets only a lower bound.
        QTest::newRow("cylinder") << 2 << QByteArray("MM") << QVector<float>{20, 20, 15} << 40;
    }
    void stepShapes()
    {
        QFETCH(int, shape);
        QFETCH(QByteArray, unit);
        QFETCH(QVector<float>, size);
        QFETCH(int, minTriangles);
        TopoDS_Shape solid;
        if (shape == 0)
            solid = BRepPrimAPI_MakeBox(20, 30, 40).Shape();
        else if (shape == 1)
            solid = BRepPrimAPI_MakeBox(25.4, 50.8, 76.2).Shape();
        else
            solid = BRepPrimAPI_MakeCylinder(10, 15).Shape();
        const QString path = file(QStringLiteral("shape %1.step").arg(shape));
        QVERIFY(writeStep(solid, path, unit.constData()));
        // The expected size is the same as for a millimetre file, so the row would pass even if
        // the unit had not been applied. The text of the file proves that inches were really
        // written.
        if (shape == 1) {
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY(written.readAll().contains("INCH"));
        }
        QVERIFY2(importModelFile(path), qPrintable(lastImportError()));
        const ModelSlot &s = models[0];
        QVERIFY(s.triangleCount >= minTriangles);
        // A flat rectangular face needs two triangles, and 6 * 2 = 12. The cylinder's count is
        // left open.
        if (shape != 2)
            QCOMPARE(s.triangleCount, 12);
        // A cylinder's facets lie within the deflection of 0.2 mm from the round surface.
        QVERIFY2(hasNormalisedBox(s, size[0], size[1], size[2], shape == 2 ? 0.25f : 1e-3f),
                 qPrintable(boxText(s)));
        QVERIFY(normalsPointOutward(s));
        QCOMPARE(s.name, QStringLiteral("shape %1.step").arg(shape));
        QVERIFY(lastImportError().isEmpty());
        QCOMPARE(primaryIndex, 0);
    }

    // A reader that reports failed entities has not read the part, even when its status is
    // done: the import fails with its text, after the fallback has failed too.
    void damagedStepEntity_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::newRow("NUL byte in the shell's face list") << QByteArray(1, '\0');
        QTest::newRow("letter in the shell's face list") << QByteArray("x");
    }
    void damagedStepEntity()
    {
        QFETCH(QByteArray, damage);
        const QString sound = file(QStringLiteral("sound.step"));
        QVERIFY(writeStep(BRepPrimAPI_MakeCylinder(10, 15).Shape(), sound, "MM"));
        QFile in(sound);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        in.close();
        const int shell = bytes.indexOf("CLOSED_SHELL");
        QVERIFY(shell > 0);
        // The first ",#" after the keyword stands between the shell's first and second face. In a
        // list such as (#17,#25) it is found at the comma, and the digit to damage, the 2, lies
        // two bytes further on.
        const int list = bytes.indexOf(",#", shell);
        QVERIFY(list > shell);
        // The first digit of the second face's reference.
        bytes[list + 2] = damage[0];
        seedTable();
        const QString path = file(QStringLiteral("damaged.step"));
        QVERIFY(stlfix::writeFile(path, bytes));
        TriangleList list0;
        // The reader is called directly first, to show that it refuses the part itself and hands
        // out none of the faces it could still read.
        QVERIFY(!readStepWithOcct(path, &list0));
        QVERIFY(list0.empty());
        const TableState before = tableState();
        QVERIFY(!importModelFile(path));
        QVERIFY(tableState() == before);
        QCOMPARE(lastImportError(), QStringLiteral("OCCT 读取 STEP 失败（状态码 3）"));
        // The same file undamaged imports whole.
        scenefix::resetScene();
        QVERIFY2(importModelFile(sound), qPrintable(lastImportError()));
    }

    void unreadableStep()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QString path = file(QStringLiteral("locked.step"));
        QVERIFY(writeStep(BRepPrimAPI_MakeBox(5, 5, 5).Shape(), path, "MM"));
        // With write permission only, the file exists and can be found but not opened for reading,
        // so the error must come from opening it.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        seedTable();
        const TableState before = tableState();
        QVERIFY(!importModelFile(path));
        QVERIFY(tableState() == before);
        QCOMPARE(lastImportError(), QStringLiteral("无法打开 STEP 文件：Permission denied"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    void ifcStepThroughAssimp()
    {
        const QByteArray ifc = readFixture("block_ifc.step");
        QVERIFY(!ifc.isEmpty());
        const QString path = file(QStringLiteral("block.step"));
        QVERIFY(stlfix::writeFile(path, ifc));
        QVERIFY2(importModelFile(path), qPrintable(lastImportError()));
        const ModelSlot &s = models[0];
        // Only a lower bound, since the way the faces are split is left to the reader; the size
        // check below is the strict one.
        QVERIFY(s.triangleCount >= 12);
        // 20 x 30 in plan, 40 high, in millimetres, standing upright.
        QVERIFY2(hasNormalisedBox(s, 20, 30, 40, 0.01f), qPrintable(boxText(s)));
        // The fallback has stored a mesh, so no message from the attempt before it may remain.
        QVERIFY(lastImportError().isEmpty());
    }

    void stepRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("errorPrefix");
        // The prefix shows whose message survives. Both readers fail on these rows, and the user
        // is to see the text of OCCT, not that of the fallback.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("OCCT ");
        QTest::newRow("garbage") << QByteArray("\x01\x02 this is not a STEP file at all;;;\n", 37)
                                 << QStringLiteral("OCCT ");
        QTest::newRow("header without data")
            << QByteArray("ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
                          "ENDSEC;\nEND-ISO-10303-21;\n")
            << QStringLiteral("OCCT ");
    }
    void stepRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, errorPrefix);
        seedTable();
        const QString path = file(QStringLiteral("bad.step"));
        QVERIFY(stlfix::writeFile(path, bytes));
        const TableState before = tableState();
        QVERIFY(!importModelFile(path));
        QVERIFY(tableState() == before);
        QVERIFY2(lastImportError().startsWith(errorPrefix), qPrintable(lastImportError()));
    }

    // Inputs that once crashed, hung or leaked under the fuzzer: each must fail cleanly (or
    // import) without touching the table.
    void fuzzFindings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("assimpError"); // start of the fallback's error; empty: not checked
        const QByteArray ifc = readFixture("block_ifc.step");
        QByteArray dangling = ifc;
        // Entity #44 gets another number while the reference to it stays, so that reference now
        // points at nothing.
        dangling.replace("#44=IFCEXTRUDEDAREASOLID", "#34=IFCEXTRUDEDAREASOLID");
        QTest::newRow("ifc reference to a missing entity")
            << dangling << QStringLiteral("Assimp 解析 STEP 失败：entity #44 is referenced but not defined");
        QByteArray nul = ifc;
        // Three NULs go into the middle of the name: 16 + 3 + 5 = 24 bytes. The length has to be
        // given, or the replacement would end at the first NUL. The position of that NUL is then
        // the byte number expected in the error text.
        nul.replace("REPRESENTATIONCONTEXT", QByteArray("REPRESENTATIONCO\0\0\0NTEXT", 24));
        QTest::newRow("ifc entity name with NUL bytes")
            << nul
            << QStringLiteral("Assimp 解析 STEP 失败：control character at byte %1").arg(nul.indexOf('\0'));
        // The next two crash Assimp itself; the import survives them.
        QByteArray unknown = ifc;
        unknown.replace("#48=IFCDIRECTION", "#48=IFCDIRECTIONX");
        QTest::newRow("ifc entity of an unknown type")
            << unknown << QStringLiteral("Assimp 解析 STEP 失败：");
        QByteArray highBytes = ifc;
        // The literal is split because D is a hexadecimal digit: written in one piece, the escape
        // would take it in as part of the number.
        highBytes.replace("#48=IFCDIRECTION", "#48=I\xba\xbb"
                                              "DIRECTION");
        QTest::newRow("ifc keyword with bytes above 127")
            << highBytes << QStringLiteral("Assimp 解析 STEP 失败：");
        QByteArray wrongType = ifc;
        // The rows above show #48 to be an IFCDIRECTION, so the solid now names an entity that
        // exists but has the wrong type for this attribute.
        wrongType.replace("IFCEXTRUDEDAREASOLID(#45,", "IFCEXTRUDEDAREASOLID(#48,");
        QTest::newRow("ifc attribute of the wrong entity type") << wrongType << QString();
        // Inputs kept from fuzzing runs.
        const QDir found(QStringLiteral(SD_TEST_DATA_DIR "/fuzz"));
        const QStringList names = found.entryList(QDir::Files, QDir::Name);
        // With an empty folder the loop below would add no rows and the kept inputs would go
        // untested without any notice.
        QVERIFY(!names.isEmpty());
        for (const QString &name : names)
            QTest::newRow(qPrintable(name))
                << readFixture(qPrintable(QStringLiteral("fuzz/") + name)) << QString();
    }
    void fuzzFindings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, assimpError);
        QVERIFY(!bytes.isEmpty());
        seedTable();
        const QString path = file(QStringLiteral("found.step"));
        QVERIFY(stlfix::writeFile(path, bytes));
        const TableState before = tableState();
        const bool imported = importModelFile(path);
        // Either outcome is accepted, but nothing in between: one model more, or a table that has
        // not changed at all.
        QVERIFY(imported ? modelCount == before.count + 1 : tableState() == before);
        // The fallback is called on its own here, because importModelFile() may report the text of
        // OCCT and hide this one.
        if (!assimpError.isEmpty()) {
            TriangleList list;
            QVERIFY(!readStepWithAssimp(path, &list));
            QVERIFY2(lastImportError().startsWith(assimpError), qPrintable(lastImportError()));
        }
        // The same bytes through the STL reader.
        scenefix::resetScene();
        const QString stl = file(QStringLiteral("found.stl"));
        QVERIFY(stlfix::writeFile(stl, bytes));
        // Some of these bytes might pass as STL, so success is allowed if it gives a mesh with
        // facets. Starting from the empty table, a refusal must leave the count at 0.
        if (importStlFile(stl)) {
            QCOMPARE(modelCount, 1);
            QVERIFY(models[0].triangleCount > 0);
        } else {
            QCOMPARE(modelCount, 0);
        }
    }

    void errorTexts()
    {
        QVERIFY(!importModelFile(QString()));
        QCOMPARE(lastImportError(), QStringLiteral("路径为空"));
        // The STEP entry point has its own check and its own text, for callers that do not come
        // through importModelFile().
        QVERIFY(!importStepFile(QString()));
        QCOMPARE(lastImportError(), QStringLiteral("STEP 路径为空"));
        TriangleList list;
        QVERIFY(!storeImportedMesh(list, QStringLiteral("x.step"), QString()));
        QCOMPARE(lastImportError(), QStringLiteral("STEP 未输出可用三角面片"));
        // A null list must give a plain failure in both readers.
        QVERIFY(!readStepWithOcct(QStringLiteral("x.step"), nullptr));
        QVERIFY(!readStepWithAssimp(QStringLiteral("x.step"), nullptr));

        const QString empty = file(QStringLiteral("empty.step"));
        QVERIFY(stlfix::writeFile(empty, QByteArray()));
        QVERIFY(!readStepWithAssimp(empty, &list));
        QCOMPARE(lastImportError(), QStringLiteral("STEP 文件为空"));
        QVERIFY(!readStepWithAssimp(file(QStringLiteral("missing.step")), &list));
        QVERIFY2(lastImportError().startsWith(QStringLiteral("无法打开 STEP 文件：")),
                 qPrintable(lastImportError()));

        // A CAD STEP that Assimp's IFC-only reader cannot turn into triangles.
        const QString cad = file(QStringLiteral("cad.step"));
        // Sound CAD data that OCCT can read, so the failure below belongs to the fallback alone.
        QVERIFY(writeStep(BRepPrimAPI_MakeBox(5, 5, 5).Shape(), cad, "MM"));
        QVERIFY(!readStepWithAssimp(cad, &list));
        QVERIFY2(lastImportError().startsWith(QStringLiteral("Assimp ")), qPrintable(lastImportError()));

        const QString garbage = file(QStringLiteral("garbage.step"));
        QVERIFY(stlfix::writeFile(garbage, "ISO-10303-21;\nnonsense"));
        QVERIFY(!readStepWithOcct(garbage, &list));
        QVERIFY2(lastImportError().startsWith(QStringLiteral("OCCT ")), qPrintable(lastImportError()));
        // The same list went through the failed calls above, so this also shows that none of them
        // left triangles in it.
        QVERIFY(list.empty());
    }

    void storedNamesAndDefaults()
    {
        TriangleList list(1);
        Triangle &t = list[0];
        const float v[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        std::memcpy(t.vertex0, v[0], 12);
        std::memcpy(t.vertex1, v[1], 12);
        std::memcpy(t.vertex2, v[2], 12);
        // A zero normal is no reason to refuse the mesh; only the coordinates decide.
        std::memset(t.normal, 0, 12);
        // The path ends in a separator, so no file name is left after it. With an empty default
        // the name becomes "model.step"; the next call passes a default of its own and gets that
        // one.
        QVERIFY(storeImportedMesh(list, QStringLiteral("C:\\parts\\"), QString()));
        QCOMPARE(models[0].name, QStringLiteral("model.step"));
        QVERIFY(storeImportedMesh(list, QStringLiteral("/a/b/"), QStringLiteral("other.step")));
        QCOMPARE(models[1].name, QStringLiteral("other.step"));
        QCOMPARE(primaryIndex, 1);
        // The only triangle becomes unusable, so the call must fail just as it does for an empty
        // list.
        list[0].vertex1[0] = std::nanf("");
        QVERIFY(!storeImportedMesh(list, QStringLiteral("x.step"), QString()));
        QCOMPARE(modelCount, 2);
        // Finite coordinates, but moved onto the floor the top would lie at infinity.
        list[0].vertex1[0] = 1;
        // The NaN has been taken out again, so the height of 6e38 is now the only cause of the
        // refusal.
        list[0].vertex0[2] = -3e38f;
        list[0].vertex1[2] = 3e38f;
        QVERIFY(!storeImportedMesh(list, QStringLiteral("x.step"), QString()));
        QCOMPARE(lastImportError(), QStringLiteral("STEP 未输出可用三角面片"));
        QCOMPARE(modelCount, 2);
        QVERIFY(models[2].triangles == nullptr);
        QCOMPARE(primaryIndex, 1);
    }

    void normalizeNormal_data()
    {
        QTest::addColumn<QVector<float>>("in");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QVector<float>>("out");
        // The length is 5, which gives 3 / 5 = 0.6 and 4 / 5 = 0.8.
        QTest::newRow("3 4 0") << QVector<float>{3, 4, 0} << true << QVector<float>{0.6f, 0.8f, 0};
        // Its square, 1e-20, still fits a float, so the refusal comes from a lower bound on the
        // length and not from underflow. As in the other failing rows, the input must come back as
        // it was.
        QTest::newRow("tiny") << QVector<float>{1e-10f, 0, 0} << false << QVector<float>{1e-10f, 0, 0};
        QTest::newRow("zero") << QVector<float>{0, 0, 0} << false << QVector<float>{0, 0, 0};
        QTest::newRow("nan") << QVector<float>{std::nanf(""), 1, 0} << false
                             << QVector<float>{std::nanf(""), 1, 0};
        QTest::newRow("infinite") << QVector<float>{INFINITY, 0, 0} << false
                                  << QVector<float>{INFINITY, 0, 0};
    }
    void normalizeNormal()
    {
        QFETCH(QVector<float>, in);
        QFETCH(bool, ok);
        QFETCH(QVector<float>, out);
        float x = in[0], y = in[1], z = in[2];
        // The leading colons are needed: inside the class the name means this test slot, which
        // hides the function under test.
        QCOMPARE(::normalizeNormal(&x, &y, &z), ok);
        const float got[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            // NaN differs from itself, so it needs a check of its own. The infinite row passes
            // through near(), which accepts equal infinities.
            if (std::isnan(out[k]))
                QVERIFY(std::isnan(got[k]));
            else
                QVERIFY(near(got[k], out[k], 1e-6f));
        }
    }

    void assimpNodeWalk()
    {
        // Two nodes, the child moved by (10, 0, 0) and scaled by 0 in Z (singular): its normal
        // falls back to the edges; an out-of-range index gives the origin; quads are skipped.
        aiScene scene;
        scene.mNumMeshes = 1;
        // The scene's destructor deletes its meshes and nodes and the arrays they hold. Each part
        // therefore comes from new or new[], and the test frees nothing itself.
        scene.mMeshes = new aiMesh *[1];
        aiMesh *mesh = new aiMesh;
        scene.mMeshes[0] = mesh;
        mesh->mNumVertices = 4;
        mesh->mVertices = new aiVector3D[4]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        mesh->mNormals = new aiVector3D[4]{{0, 0, 2}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}};
        mesh->mNumFaces = 3;
        mesh->mFaces = new aiFace[3];
        auto setFace = [](aiFace &f, std::initializer_list<unsigned> idx) {
            f.mNumIndices = unsigned(idx.size());
            f.mIndices = new unsigned[idx.size()];
            unsigned k = 0;
            for (unsigned i : idx)
                f.mIndices[k++] = i;
        };
        setFace(mesh->mFaces[0], {0, 1, 2});
        setFace(mesh->mFaces[1], {0, 1, 2, 3});
        // The mesh has four vertices, 0 to 3, so index 7 is out of range.
        setFace(mesh->mFaces[2], {1, 7, 2});
        scene.mRootNode = new aiNode;
        scene.mRootNode->mNumMeshes = 1;
        scene.mRootNode->mMeshes = new unsigned[1]{0};
        aiNode *child = new aiNode;
        child->mNumMeshes = 1;
        // The child shows the same mesh 0 as the root, so each usable face comes out twice, once
        // for each node's position.
        child->mMeshes = new unsigned[1]{0};
        // The values are given row by row: the 10 at the end of the first row is the shift in x,
        // and the third row of zeros flattens z.
        child->mTransformation = aiMatrix4x4(1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
        // From here on the root owns the child and deletes it.
        scene.mRootNode->addChildren(1, &child);

        TriangleList out;
        appendAssimpNodeTriangles(&scene, scene.mRootNode, aiMatrix4x4(), &out);
        // A null node must add nothing and must not crash, so the count below stays at two usable
        // faces for each of two nodes.
        appendAssimpNodeTriangles(&scene, nullptr, aiMatrix4x4(), &out);
        QCOMPARE(int(out.size()), 4);
        QCOMPARE(out[0].normal[2], 1.0f);  // the vertex normal, made unit length
        // The root's triangles come before the child's: out[0] and out[1] are faces 0 and 2 of the
        // root, out[2] and out[3] the same faces of the child.
        QCOMPARE(out[1].vertex1[0], 0.0f); // index 7 is out of range: the origin
        QCOMPARE(out[2].vertex0[0], 10.0f);
        // The moved corners are (10, 0, 0), (11, 0, 0) and (10, 1, 0), and the cross product of
        // their edges is (0, 0, 1).
        QCOMPARE(out[2].normal[2], 1.0f); // singular normal matrix: from the edges
        // With index 7 at the origin, the edges of this triangle would give -1, so the 1 shows
        // that the mesh's stored normals were used.
        QCOMPARE(out[1].normal[2], 1.0f);
    }

    void sixtyFourModels()
    {
        for (int i = 0; i < maxModelCount; ++i)
            scenefix::appendBox(1, 1, 1);
        const QString stl = file(QStringLiteral("one.stl"));
        QVERIFY(stlfix::writeFile(stl, stlfix::binaryStl(stlfix::boxFacets(1, 1, 1))));
        const QString step = file(QStringLiteral("one.step"));
        QVERIFY(writeStep(BRepPrimAPI_MakeBox(1, 1, 1).Shape(), step, "MM"));
        // A selection in the middle of the table can't be mistaken for the first or the last
        // model, so a refused import that moved it would show.
        selectOnlyModel(5);
        const TableState before = tableState();
        QVERIFY(!importModelFile(step));
        QCOMPARE(lastImportError(), QStringLiteral("已达到最大模型数量上限"));
        QVERIFY(!importModelFile(stl));
        // The STL import sets no text when the table is full. The empty string also shows that the
        // message of the STEP import before it was cleared.
        QVERIFY(lastImportError().isEmpty());
        QVERIFY(tableState() == before);
        QCOMPARE(modelCount, 64);
    }

    void specialFilesAreRefused()
    {
        const QString fifoStl = file(QStringLiteral("pipe.stl"));
        const QString fifoStep = file(QStringLiteral("pipe.step"));
        // Opening a pipe for reading normally waits until somebody opens it for writing, and here
        // nobody does. The importer has to notice the file type or it would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(fifoStl).constData(), 0600), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(fifoStep).constData(), 0600), 0);
        seedTable();
        const TableState before = tableState();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!importModelFile(fifoStl));
        QVERIFY(!importModelFile(fifoStep));
        QVERIFY(!lastImportError().isEmpty());
        QVERIFY(!importModelFile(dir.path())); // a folder
        // Covers all three imports together, so a reader that waits a long time before it gives up
        // fails too.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(tableState() == before);
    }
};

// Q_OBJECT is used in a .cpp file here, so the code that moc generates for the class has to be
// included at the end, after the class is complete.
SD_TEST_MAIN(TestModelImport)
#include "tst_model_import.moc"
