#include "scene/step_reader.h"

#include <QFile>
#include <QFileInfo>

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <limits>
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

bool readOcctTriangles(const QString &path, TriangleList *out)
{
    out->reserve(16384);
    STEPControl_Reader reader;
    const IFSelect_ReturnStatus status = reader.ReadFile(QFile::encodeName(path).constData());
    if (status != IFSelect_RetDone) {
        setImportError(QStringLiteral("OCCT 读取 STEP 失败（状态码 %1）").arg(static_cast<int>(status)));
        return false;
    }
    if (reader.TransferRoots() <= 0) {
        setImportError(QStringLiteral("OCCT 未能从 STEP 中转换出任何几何（TransferRoots = 0）"));
        return false;
    }
    const TopoDS_Shape shape = reader.OneShape();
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
    try {
        out->reserve(8192);
        Assimp::Importer importer;
        const aiScene *scene =
            importer.ReadFileFromMemory(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                        aiProcess_JoinIdenticalVertices | aiProcess_Triangulate |
                                            aiProcess_GenSmoothNormals | aiProcess_SortByPType,
                                        hint.constData());
        if (!scene || !scene->mRootNode) {
            const char *message = importer.GetErrorString();
            const QString text =
                message && *message ? QString::fromLocal8Bit(message) : QStringLiteral("未知错误");
            setImportError(QStringLiteral("Assimp 解析 STEP 失败：%1").arg(text));
            return false;
        }
        appendAssimpNodeTriangles(scene, scene->mRootNode, aiMatrix4x4(), out);
    } catch (...) {
        out->clear();
        setImportError(QStringLiteral("Assimp 解析 STEP 失败：%1").arg(QStringLiteral("未知错误")));
        return false;
    }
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
