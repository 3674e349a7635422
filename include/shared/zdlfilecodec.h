#pragma once

#include "shared/basenode.h"

class QIODevice;

namespace Nortavex
{

// What one .zdl file may make the program hold. The defaults are those of the engine settings.
struct ZdlLimits {
    // Bytes of one file, read or written.
    qint64 maxFileBytes = 256 * 1024 * 1024;
    // Attributes of one element (the writer uses fewer than a dozen).
    int maxAttributes = 64;
    // Characters of one text (name, comment, script, ...).
    int maxTextLength = 16 * 1024 * 1024;
    // Nodes one file may bring.
    quint64 maxNodes = quint64(1) << 22;
};

// The .zdl file format: one XML document holding one file node and its tree.
class ZdlFileCodec
{
public:
    // Current format version; files of a later version are refused.
    static constexpr int FormatVersion = 1;

    // The file node read from `device`, or null with the reason in `error` (and the XML
    // reader's own message in `xmlError`) when the document is malformed, of an unknown
    // version, over a limit, or uses a node id twice. Running out of memory while reading is
    // a failed read too.
    static BaseNodePtr read(QIODevice& device, QString& error, QString& xmlError);
    static BaseNodePtr read(QIODevice& device, const ZdlLimits& limits, QString& error, QString& xmlError);
    // Writes the tree of `fileNode` as a document; the caller has checked kind and depth.
    static bool write(QIODevice& device, const BaseNode& fileNode);
    // Why the tree of `fileNode` could not be read back under `limits` (a text too long, too
    // many nodes); empty when it could. The file's size is checked once it is written.
    static QString overLimit(const BaseNode& fileNode, const ZdlLimits& limits);
};

} // namespace Nortavex
