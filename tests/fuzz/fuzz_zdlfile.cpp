// .zdl files are user files: any bytes must give a file node or null.
#include "shared/zdltree.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // Inputs with an odd first byte start inside a valid file node, so that random bytes reach
    // the node parser instead of stopping at the document element.
    if (size > 0 && (data[0] & 1))
        bytes = QByteArray(
                    "<zdl version=\"1\"><node kind=\"1\" fileId=\"{6f1c3a52-7d0e-4b8e-9a3c-2b1d5e6f7a80}\">")
            + bytes.mid(1);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Nortavex::ZDLTree tree;
    Nortavex::BaseNodePtr file = tree.open(buffer, QStringLiteral("fuzz.zdl"));
    if (file) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        if (!Nortavex::ZDLTree::write(out, file))
            __builtin_trap();
    }
    return 0;
}
