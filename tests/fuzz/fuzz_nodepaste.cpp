// Paste and Import read bytes that any program can provide: the window's record reader must
// stop on its own, and a file must give a file node or nothing.
#include "mainwindow.h"

#include "shared/zdltree.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (data[0] & 1) {
        // Import: the whole input as a node file.
        QBuffer file;
        file.setData(bytes);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        Nortavex::ZDLTree tree;
        const Nortavex::BaseNodePtr root = tree.open(file, QStringLiteral("fuzz.zdl"));
        if (root && root->nodeType() != Nortavex::BaseNode::FileNodeType)
            __builtin_trap();
        return 0;
    }
    // Paste: records one after the other, never more than asked for.
    const QList<Nortavex::BaseNodePtr> nodes = MainWindow::readNodeRecords(bytes, 64);
    if (nodes.size() > 64)
        __builtin_trap();
    for (const Nortavex::BaseNodePtr& node : nodes) {
        if (!node)
            __builtin_trap();
    }
    return 0;
}
