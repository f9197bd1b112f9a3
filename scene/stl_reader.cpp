#include "scene/model_import.h"

#include "scene/placement.h"

#include <QFile>

#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {
constexpr std::uint32_t maxBinaryFacets = 10000000;
constexpr std::size_t binaryRecordSize = 50;
// Records per read: small enough to stay in a core's cache, big enough that a read costs little.
constexpr std::size_t recordsPerChunk = 8192;
// Below this a single reader is as quick as several.
constexpr std::size_t parallelFacetMinimum = 1 << 18;
constexpr std::size_t maxReaderThreads = 8;

struct FileCloser
{
    std::FILE *file = nullptr;
    ~FileCloser()
    {
        if (file)
            std::fclose(file);
    }
};

struct BlockFree
{
    Triangle *block = nullptr;
    ~BlockFree() { std::free(block); }
    Triangle *release()
    {
        Triangle *b = block;
        block = nullptr;
        return b;
    }
};

// Opens only regular files: opening a FIFO would wait for a writer and block the window, and a
// device would never end. O_NONBLOCK keeps the open itself from waiting.
std::FILE *openRegularFile(const QString &path, const char *mode, std::int64_t *size)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE *file = ::fdopen(fd, mode);
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    if (size)
        *size = static_cast<std::int64_t>(info.st_size);
    return file;
}

// Numbers in STL files use a decimal point whatever the user's locale says.
locale_t numberLocale()
{
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Reads up to count numbers the way "%f %f %f" does (blanks skipped), in the C locale; returns
// how many were read. Values not read are left as they are.
int parseFloats(const char *text, float *values, int count)
{
    const locale_t c = numberLocale();
    int read = 0;
    const char *cursor = text;
    while (read < count) {
        char *end = nullptr;
        const float value = ::strtof_l(cursor, &end, c);
        if (end == cursor)
            break;
        values[read++] = value;
        cursor = end;
    }
    return read;
}

// A big mesh block would otherwise be faulted in page by page as it fills (120,000 traps for
// 10 million facets); asking the kernel to map it in one go is much cheaper. Only a hint: on a
// kernel without it nothing changes.
void prefaultBlock(void *block, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    if (bytes >= (std::size_t(1) << 24) && end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}

// Reads bytes at offset until all have arrived; false on an error or an early end of file.
bool readFully(int fd, unsigned char *into, std::size_t bytes, std::int64_t offset)
{
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, into, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        bytes -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// One stretch of facets, read into its own part of the mesh block: the finite facets are packed
// to the front of that part, in file order.
struct FacetRun
{
    std::size_t first = 0;
    std::size_t records = 0;
    std::size_t kept = 0;
    MeshBox box;
    bool ok = false;
};

void readFacetRun(int fd, Triangle *block, FacetRun *run)
{
    std::vector<unsigned char> chunk(binaryRecordSize * std::min(run->records, recordsPerChunk));
    Triangle *out = block + run->first;
    std::size_t kept = 0;
    std::size_t done = 0;
    MeshBox box;
    while (done < run->records) {
        const std::size_t records = std::min(run->records - done, recordsPerChunk);
        const std::int64_t offset = 84 + static_cast<std::int64_t>(binaryRecordSize * (run->first + done));
        if (!readFully(fd, chunk.data(), binaryRecordSize * records, offset))
            return;
        const unsigned char *record = chunk.data();
        for (std::size_t r = 0; r < records; ++r, record += binaryRecordSize) {
            Triangle &t = out[kept];
            std::memcpy(&t, record, sizeof(Triangle));
            if (hasFiniteVertices(t)) {
                box.add(t);
                ++kept;
            }
        }
        done += records;
    }
    run->kept = kept;
    run->box = box;
    run->ok = true;
}

// Folds a later run's box into an earlier one's. A bound moves only for a strictly smaller or
// larger value, as in MeshBox::add, so the result is bit for bit what one pass over all facets
// in file order gives (the first of equal values wins, a -0 included).
void mergeBox(MeshBox *into, const MeshBox &later)
{
    into->minX = later.minX < into->minX ? later.minX : into->minX;
    into->minY = later.minY < into->minY ? later.minY : into->minY;
    into->minZ = later.minZ < into->minZ ? later.minZ : into->minZ;
    into->maxX = later.maxX > into->maxX ? later.maxX : into->maxX;
    into->maxY = later.maxY > into->maxY ? later.maxY : into->maxY;
    into->maxZ = later.maxZ > into->maxZ ? later.maxZ : into->maxZ;
}

bool readBinary(std::FILE *file, std::uint32_t count, Triangle **out, int *outCount, MeshBox *box)
{
    BlockFree block;
    block.block = static_cast<Triangle *>(std::malloc(sizeof(Triangle) * count));
    if (!block.block)
        return false;
    const int fd = ::fileno(file);

    // A large file is read as a few stretches side by side: copying out of the page cache,
    // faulting in the new block and checking the facets then spread over several cores.
    std::size_t runCount = 1;
    if (count >= parallelFacetMinimum) {
        const unsigned cores = std::thread::hardware_concurrency();
        runCount = std::max<std::size_t>(1, std::min<std::size_t>(cores, maxReaderThreads));
    }
    std::vector<FacetRun> runs(runCount);
    const std::size_t perRun = count / runCount;
    for (std::size_t i = 0; i < runCount; ++i) {
        runs[i].first = i * perRun;
        runs[i].records = i + 1 == runCount ? count - runs[i].first : perRun;
    }
    if (runCount == 1)
        prefaultBlock(block.block, sizeof(Triangle) * count);

    std::vector<std::thread> helpers;
    helpers.reserve(runCount - 1);
    std::size_t next = 1;
    try {
        for (; next < runCount; ++next)
            helpers.emplace_back(readFacetRun, fd, block.block, &runs[next]);
    } catch (...) {
        // No thread to be had: the rest is read on this one.
    }
    readFacetRun(fd, block.block, &runs[0]);
    for (std::size_t i = next; i < runCount; ++i)
        readFacetRun(fd, block.block, &runs[i]);
    for (std::thread &helper : helpers)
        helper.join();

    std::size_t kept = 0;
    for (const FacetRun &run : runs) {
        if (!run.ok)
            return false;
        if (run.kept > 0 && kept != run.first)
            std::memmove(block.block + kept, block.block + run.first, sizeof(Triangle) * run.kept);
        kept += run.kept;
        mergeBox(box, run.box);
    }
    if (kept == 0)
        return false;
    if (kept < count) {
        if (auto *smaller = static_cast<Triangle *>(std::realloc(block.block, sizeof(Triangle) * kept)))
            block.block = smaller;
    }
    *out = block.release();
    *outCount = static_cast<int>(kept);
    return true;
}

bool readAscii(std::FILE *file, Triangle **out, int *outCount)
{
    // The buffer holds one triangle per piece that mentions "facet" (endfacet lines included),
    // which is at least the number of facets.
    std::size_t capacity = 0;
    char piece[512];
    while (std::fgets(piece, 256, file)) {
        if (std::strstr(piece, "facet"))
            ++capacity;
    }
    if (capacity == 0 || capacity > 0x7fffffff || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    BlockFree block;
    block.block = static_cast<Triangle *>(std::malloc(sizeof(Triangle) * capacity));
    if (!block.block)
        return false;

    std::size_t complete = 0;
    int vertexIndex = 0;
    std::memset(&block.block[0], 0, sizeof(Triangle));
    while (complete < capacity && std::fgets(piece, sizeof piece, file)) {
        Triangle &current = block.block[complete];
        if (const char *normal = std::strstr(piece, "facet normal")) {
            float n[3] = {0.0f, 0.0f, 0.0f};
            parseFloats(normal + 12, n, 3);
            std::memcpy(current.normal, n, sizeof n);
            vertexIndex = 0;
        } else if (const char *vertex = std::strstr(piece, "vertex")) {
            // The numbers start one character after the keyword; a keyword at the very end of
            // the piece has nothing after it.
            const std::size_t start = static_cast<std::size_t>(vertex - piece) + 7;
            float v[3];
            if (start <= std::strlen(piece) && parseFloats(piece + start, v, 3) == 3) {
                float *target = vertexIndex == 0   ? current.vertex0
                                : vertexIndex == 1 ? current.vertex1
                                                   : current.vertex2;
                std::memcpy(target, v, sizeof v);
                if (++vertexIndex == 3) {
                    vertexIndex = 0;
                    if (hasFiniteVertices(current))
                        ++complete;
                    if (complete < capacity)
                        std::memset(&block.block[complete], 0, sizeof(Triangle));
                }
            }
        }
    }
    if (complete == 0)
        return false;
    if (complete < capacity) {
        if (auto *smaller = static_cast<Triangle *>(std::realloc(block.block, sizeof(Triangle) * complete)))
            block.block = smaller;
    }
    *out = block.release();
    *outCount = static_cast<int>(complete);
    return true;
}
} // namespace

bool importStlFile(const QString &path)
{
    if (modelCount >= maxModelCount)
        return false;
    ModelSlot &slot = models[modelCount];
    slot = ModelSlot();
    slot.scale = 1.0f;

    std::int64_t size = 0;
    FileCloser binary;
    binary.file = openRegularFile(path, "rb", &size);
    if (!binary.file)
        return false;
    unsigned char header[80];
    if (std::fread(header, 1, sizeof header, binary.file) != sizeof header)
        return false;
    unsigned char countBytes[4];
    std::uint32_t count = 0;
    if (std::fread(countBytes, 1, 4, binary.file) == 4) {
        count = std::uint32_t(countBytes[0]) | std::uint32_t(countBytes[1]) << 8 |
                std::uint32_t(countBytes[2]) << 16 | std::uint32_t(countBytes[3]) << 24;
    }
    // 64-bit: a count near 2^32 must not wrap around to the file's size.
    const std::int64_t binarySize = 84 + 50 * static_cast<std::int64_t>(count);
    const bool ascii = std::memcmp(header, "solid", 5) == 0 && size != binarySize;

    Triangle *triangles = nullptr;
    int triangleCount = 0;
    MeshBox box;
    bool boxKnown = false;
    if (ascii) {
        std::fclose(binary.file);
        binary.file = nullptr;
        FileCloser text;
        text.file = openRegularFile(path, "r", nullptr);
        if (!text.file || !readAscii(text.file, &triangles, &triangleCount))
            return false;
    } else {
        // Facets beyond the end of a short file would be made up: refuse it.
        if (count < 1 || count > maxBinaryFacets || size < binarySize)
            return false;
        if (!readBinary(binary.file, count, &triangles, &triangleCount, &box))
            return false;
        boxKnown = true;
    }

    slot.triangles = triangles;
    slot.triangleCount = triangleCount;
    if (boxKnown)
        normalizeModelMesh(&slot, box);
    else
        normalizeModelMesh(&slot);
    if (!hasFiniteBox(slot)) {
        std::free(slot.triangles);
        slot = ModelSlot();
        return false;
    }
    autoPlaceModel(&slot);
    slot.name = modelNameFromPath(path, QStringLiteral("model.stl"));
    ++modelCount;
    selectOnlyModel(modelCount - 1);
    return true;
}
