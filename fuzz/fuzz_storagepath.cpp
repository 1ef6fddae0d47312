// Feeds arbitrary text (as a name from a listing or a line of a list file would arrive) through
// the storage path type and the conversion from the job kinds' path texts: whatever passes
// must be a place below the root, made of names that pass the name check, and must read back
// to itself.
#include "storage/storagepath.h"

#include <cstddef>
#include <cstdint>

using namespace corvane;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckPlace(const StoragePath& p)
{
    for (const QString& segment : p.segments())
        Check(CheckStorageName(segment).ok());
    const Result<StoragePath> again = StoragePath::parse(p.text());
    Check(again.ok() && *again == p);
    Check(p.parent().contains(p));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const Result<StoragePath> p = StoragePath::parse(text); p.ok())
        CheckPlace(*p);
    // The first line as a root, the rest as a path below it.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    if (cut >= 0) {
        const QString root = text.left(cut);
        if (const Result<StoragePath> p = StoragePathBelow(root, text.mid(cut + 1)); p.ok())
            CheckPlace(*p);
    }
    if (const Result<StoragePath> child = StoragePath().child(text); child.ok())
        Check(child->segments().size() == 1 && child->name() == text);
    return 0;
}
