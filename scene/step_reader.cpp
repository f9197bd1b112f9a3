#include "scene/step_reader.h"

#include "scene/isolated_call.h"

#include <QFile>
#include <QFileInfo>

#include <BRepMesh_IncrementalMesh.hxx>
#include <BinTools.hxx>
#include <Interface_CheckIterator.hxx>
#include <XSControl_WorkSession.hxx>
#include <BRep_Tool.hxx>
#include <OSD.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <fenv.h>
#include <signal.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>
#include <utility>

namespace {
void setNormalFromEdges(Triangle *t)
{
    float ux = t->vertex1[0] - t->vertex0[0];
    float uy = t->vertex1[1] - t->vertex0[1];
    float uz = t->vertex1[2] - t->vertex0[2];
    float vx = t->vertex2[0] - t->vertex0[0];
    float vy = t->vertex2[1] - t->vertex0[1];
    float vz = t->vertex2[2] - t->vertex0[2];
    float nx = uy * vz - uz * vy;
    float ny = uz * vx - ux * vz;
    float nz = ux * vy - uy * vx;
    if (!normalizeNormal(&nx, &ny, &nz)) {
        nx = 0.0f;
        ny = 0.0f;
        nz = 1.0f;
    }
    t->normal[0] = nx;
    t->normal[1] = ny;
    t->normal[2] = nz;
}

void setVertex(float *target, double x, double y, double z)
{
    target[0] = static_cast<float>(x);
    target[1] = static_cast<float>(y);
    target[2] = static_cast<float>(z);
}

// Readers of outside files run in a child process (see isolated_call.h). OpenCASCADE has been
// seen to loop forever on a damaged file (it reads memory it never set), so a reader that takes
// longer than 20 s plus 5 s per MB of file is given up: far beyond what either needs for a
// sound file of that size.
int readerTimeoutMs(qint64 fileBytes)
{
    const qint64 ms = 20000 + fileBytes / 200;
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

// The part of the OpenCASCADE import that reads the file: damaged files have made it crash and
// loop forever, so it runs in a child, which sends back the shape in OpenCASCADE's own binary
// BREP form ('S'), the error text ('E', UTF-8) or word of an exception ('X'). Meshing, which runs
// threads of its own, stays in this process.
QByteArray readStepShape(const QByteArray &nativePath)
{
    try {
        STEPControl_Reader reader;
        const IFSelect_ReturnStatus status = reader.ReadFile(nativePath.constData());
        if (status != IFSelect_RetDone)
            return "E" +
                   QStringLiteral("OCCT 读取 STEP 失败（状态码 %1）").arg(static_cast<int>(status)).toUtf8();
        // A syntax error inside an entity (one damaged byte in a face list, say) leaves the
        // status done but drops what it could not read, and the part would arrive with faces
        // missing: a read with failed entities has failed.
        if (!reader.WS()->ModelCheckList(Standard_False).IsEmpty(Standard_True))
            return "E" + QStringLiteral("OCCT 读取 STEP 失败（状态码 %1）")
                             .arg(static_cast<int>(IFSelect_RetFail))
                             .toUtf8();
        if (reader.TransferRoots() <= 0)
            return "E" + QStringLiteral("OCCT 未能从 STEP 中转换出任何几何（TransferRoots = 0）").toUtf8();
        const TopoDS_Shape shape = reader.OneShape();
        if (shape.IsNull())
            return "E" + QStringLiteral("OCCT 得到的形状为空").toUtf8();
        // The binary form keeps every coordinate exactly; the text form rounds to 15 digits.
        std::ostringstream brep(std::ios::out | std::ios::binary);
        BinTools::Write(shape, brep, Standard_False, Standard_False, BinTools_FormatVersion_CURRENT);
        const std::string text = brep.str();
        return "S" + QByteArray(text.data(), static_cast<int>(text.size()));
    } catch (...) {
        return QByteArray("X");
    }
}

bool readOcctTriangles(const QString &path, TriangleList *out)
{
    out->reserve(16384);
    const QByteArray nativePath = QFile::encodeName(path);
    QByteArray answer;
    QString why;
    // A crash or a hang of the reader counts as an exception: no text of its own.
    const int timeoutMs = readerTimeoutMs(QFileInfo(path).size());
    if (!runIsolated([&nativePath] { return readStepShape(nativePath); }, timeoutMs, &answer, &why))
        return false;
    if (answer.startsWith('E')) {
        setImportError(QString::fromUtf8(answer.mid(1)));
        return false;
    }
    if (!answer.startsWith('S'))
        return false;
    TopoDS_Shape shape;
    {
        std::istringstream brep(
            std::string(answer.constData() + 1, static_cast<std::size_t>(answer.size() - 1)),
            std::ios::in | std::ios::binary);
        BinTools::Read(shape, brep);
    }
    if (shape.IsNull()) {
        setImportError(QStringLiteral("OCCT 得到的形状为空"));
        return false;
    }
    BRepMesh_IncrementalMesh mesher(shape, 0.2, Standard_False, 0.5, Standard_True);
    mesher.Perform();

    for (TopExp_Explorer faces(shape, TopAbs_FACE); faces.More(); faces.Next()) {
        const TopoDS_Face &face = TopoDS::Face(faces.Current());
        TopLoc_Location location;
        const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
        if (triangulation.IsNull())
            continue;
        const bool reversed = face.Orientation() == TopAbs_REVERSED;
        const gp_Trsf transformation = location.Transformation();
        const int nodeCount = triangulation->NbNodes();
        for (int i = 1; i <= triangulation->NbTriangles(); ++i) {
            int a = 0, b = 0, c = 0;
            triangulation->Triangle(i).Get(a, b, c);
            if (reversed)
                std::swap(b, c);
            if (a < 1 || b < 1 || c < 1 || a > nodeCount || b > nodeCount || c > nodeCount)
                continue;
            Triangle t;
            const gp_Pnt p0 = triangulation->Node(a).Transformed(transformation);
            const gp_Pnt p1 = triangulation->Node(b).Transformed(transformation);
            const gp_Pnt p2 = triangulation->Node(c).Transformed(transformation);
            setVertex(t.vertex0, p0.X(), p0.Y(), p0.Z());
            setVertex(t.vertex1, p1.X(), p1.Y(), p1.Z());
            setVertex(t.vertex2, p2.X(), p2.Y(), p2.Z());
            if (!hasFiniteVertices(t))
                continue;
            setNormalFromEdges(&t);
            out->push_back(t);
        }
    }
    if (out->empty()) {
        setImportError(QStringLiteral("OCCT 三角化后未得到任何三角面片"));
        return false;
    }
    return true;
}

// Assimp delivers IFC geometry in metres with Y up; the plate works in millimetres with Z up.
void ifcToPlateFrame(TriangleList *triangles)
{
    for (Triangle &t : *triangles) {
        for (float *v : {t.vertex0, t.vertex1, t.vertex2}) {
            const float y = v[1];
            v[0] = v[0] * 1000.0f;
            v[1] = -v[2] * 1000.0f;
            v[2] = y * 1000.0f;
        }
        const float ny = t.normal[1];
        t.normal[1] = -t.normal[2];
        t.normal[2] = ny;
    }
}

// Assimp's IFC reader follows entity references without checking them and crashes on one
// that names no entity; such a file is refused before it gets there. Returns the first
// undefined id, or -1. Quoted strings ('' inside is a quote) and comments are skipped.
long long firstUndefinedEntityReference(const QByteArray &text)
{
    std::unordered_set<long long> defined;
    std::vector<long long> referenced;
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end) {
        const char c = *p;
        if (c == '\'') {
            ++p;
            while (p < end) {
                if (*p == '\'') {
                    if (p + 1 < end && p[1] == '\'') {
                        p += 2;
                        continue;
                    }
                    break;
                }
                ++p;
            }
            ++p;
            continue;
        }
        if (c == '/' && p + 1 < end && p[1] == '*') {
            p += 2;
            while (p + 1 < end && !(p[0] == '*' && p[1] == '/'))
                ++p;
            p += 2;
            continue;
        }
        if (c == '#' && p + 1 < end && p[1] >= '0' && p[1] <= '9') {
            ++p;
            long long id = 0;
            while (p < end && *p >= '0' && *p <= '9') {
                if (id < (1LL << 50))
                    id = id * 10 + (*p - '0');
                ++p;
            }
            const char *q = p;
            while (q < end && (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n'))
                ++q;
            if (q < end && *q == '=')
                defined.insert(id);
            else
                referenced.push_back(id);
            continue;
        }
        ++p;
    }
    for (long long id : referenced) {
        if (defined.find(id) == defined.end())
            return id;
    }
    return -1;
}

// OpenCASCADE turns a fault inside its own code (a damaged file can leave it a null entity to
// follow) into a Standard_Failure when its signal handlers are set and the call runs under
// OCC_CATCH_SIGNALS; its STEP translation is made for that and goes on past entities it cannot
// translate. The handlers are set only around the call, and what the process had before (the
// handlers and the floating-point traps) is put back afterwards.
class ScopedOcctSignals
{
public:
    ScopedOcctSignals()
    {
        for (std::size_t i = 0; i < count; ++i)
            ::sigaction(handledSignals[i], nullptr, &saved[i]);
        savedTraps = ::fegetexcept();
        OSD::SetSignal(OSD_SignalMode_Set, Standard_False);
    }
    ~ScopedOcctSignals()
    {
        for (std::size_t i = 0; i < count; ++i)
            ::sigaction(handledSignals[i], &saved[i], nullptr);
        ::fedisableexcept(FE_ALL_EXCEPT);
        if (savedTraps > 0)
            ::feenableexcept(savedTraps);
    }
    ScopedOcctSignals(const ScopedOcctSignals &) = delete;
    ScopedOcctSignals &operator=(const ScopedOcctSignals &) = delete;

private:
    static constexpr int handledSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL,  SIGHUP,
                                             SIGINT, SIGQUIT, SIGSYS, SIGTERM, SIGABRT};
    static constexpr std::size_t count = sizeof handledSignals / sizeof handledSignals[0];
    struct sigaction saved[count];
    int savedTraps = 0;
};

// A STEP exchange file is text; control characters (a NUL inside an entity name, say) make
// Assimp's IFC reader lose entities that others still point to, and crash. Returns the offset
// of the first one, or -1.
qsizetype firstControlCharacter(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text.at(i));
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return i;
    }
    return -1;
}

// A path that names something else than a regular file (a FIFO would wait for a writer).
bool isOtherThanRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}
} // namespace

bool readStepWithOcct(const QString &path, TriangleList *out)
{
    if (!out)
        return false;
    try {
        ScopedOcctSignals faultsBecomeExceptions;
        OCC_CATCH_SIGNALS
        return readOcctTriangles(path, out);
    } catch (const Standard_Failure &) {
    } catch (...) {
    }
    out->clear();
    return false;
}

void appendAssimpNodeTriangles(const aiScene *scene, const aiNode *node, const aiMatrix4x4 &parent,
                               TriangleList *out)
{
    if (!scene || !node || !out)
        return;
    const aiMatrix4x4 global = parent * node->mTransformation;
    aiMatrix3x3 normalMatrix(global);
    if (normalMatrix.Determinant() == 0.0f) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        normalMatrix = aiMatrix3x3(nan, nan, nan, nan, nan, nan, nan, nan, nan);
    } else {
        normalMatrix.Inverse().Transpose();
    }
    for (unsigned int m = 0; m < node->mNumMeshes; ++m) {
        const unsigned int meshIndex = node->mMeshes[m];
        if (meshIndex >= scene->mNumMeshes)
            continue;
        const aiMesh *mesh = scene->mMeshes[meshIndex];
        if (!mesh || mesh->mNumFaces == 0 || !mesh->mFaces)
            continue;
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace &face = mesh->mFaces[f];
            if (face.mNumIndices != 3 || !face.mIndices)
                continue;
            Triangle t;
            float *targets[3] = {t.vertex0, t.vertex1, t.vertex2};
            for (int k = 0; k < 3; ++k) {
                const unsigned int index = face.mIndices[k];
                aiVector3D v(0.0f, 0.0f, 0.0f);
                if (index < mesh->mNumVertices && mesh->mVertices)
                    v = global * mesh->mVertices[index];
                targets[k][0] = v.x;
                targets[k][1] = v.y;
                targets[k][2] = v.z;
            }
            bool haveNormal = false;
            if (mesh->mNormals && face.mIndices[0] < mesh->mNumVertices) {
                const aiVector3D n = normalMatrix * mesh->mNormals[face.mIndices[0]];
                float nx = n.x, ny = n.y, nz = n.z;
                if (normalizeNormal(&nx, &ny, &nz)) {
                    t.normal[0] = nx;
                    t.normal[1] = ny;
                    t.normal[2] = nz;
                    haveNormal = true;
                }
            }
            if (!haveNormal)
                setNormalFromEdges(&t);
            if (hasFiniteVertices(t))
                out->push_back(t);
        }
    }
    for (unsigned int c = 0; c < node->mNumChildren; ++c)
        appendAssimpNodeTriangles(scene, node->mChildren[c], global, out);
}

namespace {
// What Assimp made of a file: the triangles of its scene, or its error text; or, when it ran in
// a child process that did not finish, why it stopped.
struct AssimpOutcome
{
    bool sceneRead = false;
    QByteArray error;
    TriangleList triangles;
    bool stopped = false;
    QString stopReason;
};

void readWithAssimp(const QByteArray &bytes, const QByteArray &hint, AssimpOutcome *outcome)
{
    try {
        Assimp::Importer importer;
        const aiScene *scene =
            importer.ReadFileFromMemory(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                        aiProcess_JoinIdenticalVertices | aiProcess_Triangulate |
                                            aiProcess_GenSmoothNormals | aiProcess_SortByPType,
                                        hint.constData());
        if (!scene || !scene->mRootNode) {
            const char *message = importer.GetErrorString();
            outcome->error = message ? QByteArray(message) : QByteArray();
            return;
        }
        outcome->triangles.reserve(8192);
        appendAssimpNodeTriangles(scene, scene->mRootNode, aiMatrix4x4(), &outcome->triangles);
        outcome->sceneRead = true;
    } catch (...) {
        outcome->sceneRead = false;
        outcome->error.clear();
        outcome->triangles.clear();
    }
}

// Assimp's IFC reader follows entities it could not read (a missing or unknown one, a damaged
// keyword) and crashes; such files cannot all be told apart beforehand, so it runs in a child
// that sends back its outcome: three 64-bit words (scene read, error length, triangle count),
// the error text and the triangles.
void readWithAssimpIsolated(const QByteArray &bytes, const QByteArray &hint, AssimpOutcome *outcome)
{
    auto work = [&bytes, &hint] {
        AssimpOutcome result;
        readWithAssimp(bytes, hint, &result);
        const std::uint64_t header[3] = {result.sceneRead ? 1u : 0u, std::uint64_t(result.error.size()),
                                         std::uint64_t(result.triangles.size())};
        QByteArray packed(reinterpret_cast<const char *>(header), int(sizeof header));
        packed += result.error;
        packed.append(reinterpret_cast<const char *>(result.triangles.data()),
                      int(result.triangles.size() * sizeof(Triangle)));
        return packed;
    };
    QByteArray answer;
    if (!runIsolated(work, readerTimeoutMs(bytes.size()), &answer, &outcome->stopReason)) {
        outcome->stopped = true;
        return;
    }
    std::uint64_t header[3] = {0, 0, 0};
    if (std::size_t(answer.size()) >= sizeof header) {
        std::memcpy(header, answer.constData(), sizeof header);
        const std::uint64_t size = std::uint64_t(answer.size());
        if (header[1] <= size && header[2] <= size &&
            sizeof header + header[1] + header[2] * sizeof(Triangle) == size) {
            outcome->sceneRead = header[0] == 1;
            outcome->error = answer.mid(int(sizeof header), int(header[1]));
            outcome->triangles.resize(std::size_t(header[2]));
            if (header[2] > 0)
                std::memcpy(outcome->triangles.data(), answer.constData() + sizeof header + header[1],
                            std::size_t(header[2]) * sizeof(Triangle));
            return;
        }
    }
    outcome->stopped = true;
    outcome->stopReason = isolatedNoAnswerText();
}
} // namespace

bool readStepWithAssimp(const QString &path, TriangleList *out)
{
    if (!out)
        return false;
    QFile file(path);
    if (isOtherThanRegularFile(path)) {
        setImportError(QStringLiteral("无法打开 STEP 文件：%1").arg(QStringLiteral("Not a regular file")));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setImportError(QStringLiteral("无法打开 STEP 文件：%1").arg(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        setImportError(QStringLiteral("STEP 文件为空"));
        return false;
    }
    const qsizetype control = firstControlCharacter(bytes);
    if (control >= 0) {
        setImportError(QStringLiteral("Assimp 解析 STEP 失败：%1")
                           .arg(QStringLiteral("control character at byte %1").arg(control)));
        return false;
    }
    const long long dangling = firstUndefinedEntityReference(bytes);
    if (dangling >= 0) {
        setImportError(QStringLiteral("Assimp 解析 STEP 失败：%1")
                           .arg(QStringLiteral("entity #%1 is referenced but not defined").arg(dangling)));
        return false;
    }
    QByteArray hint = QFileInfo(path).suffix().trimmed().toLower().toLatin1();
    if (hint.isEmpty())
        hint = "step";
    AssimpOutcome outcome;
    readWithAssimpIsolated(bytes, hint, &outcome);
    if (outcome.stopped) {
        setImportError(QStringLiteral("Assimp 解析 STEP 失败：%1").arg(outcome.stopReason));
        return false;
    }
    if (!outcome.sceneRead) {
        const QString text =
            outcome.error.isEmpty() ? QStringLiteral("未知错误") : QString::fromLocal8Bit(outcome.error);
        setImportError(QStringLiteral("Assimp 解析 STEP 失败：%1").arg(text));
        return false;
    }
    *out = std::move(outcome.triangles);
    if (out->empty()) {
        setImportError(QStringLiteral(
            "Assimp 的 STEP importer 仅支持 IFC schema，当前文件可能是 AP203/AP214 等通用 CAD STEP"));
        return false;
    }
    ifcToPlateFrame(out);
    return true;
}

bool importStepFile(const QString &path)
{
    if (modelCount >= maxModelCount) {
        setImportError(QStringLiteral("已达到最大模型数量上限"));
        return false;
    }
    if (path.isEmpty()) {
        setImportError(QStringLiteral("STEP 路径为空"));
        return false;
    }
    // Both readers would open a FIFO and wait for a writer that never comes.
    if (isOtherThanRegularFile(path)) {
        setImportError(QStringLiteral("无法打开 STEP 文件：%1").arg(QStringLiteral("Not a regular file")));
        return false;
    }
    // A file that cannot be read (no permission) would reach the user as a reader's status
    // number, while the system knows the reason.
    {
        QFile readable(path);
        if (!readable.open(QIODevice::ReadOnly)) {
            setImportError(QStringLiteral("无法打开 STEP 文件：%1").arg(readable.errorString()));
            return false;
        }
    }
    TriangleList triangles;
    setImportError(QString());
    if (readStepWithOcct(path, &triangles))
        return storeImportedMesh(triangles, path, QStringLiteral("model.step"));
    const QString occtError = lastImportError();
    triangles.clear();
    if (readStepWithAssimp(path, &triangles))
        return storeImportedMesh(triangles, path, QStringLiteral("model.step"));
    if (!occtError.isEmpty())
        setImportError(occtError);
    return false;
}
