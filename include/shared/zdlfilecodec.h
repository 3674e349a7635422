#pragma once

#include "shared/basenode.h"

class QIODevice;

namespace Nortavex
{

// The .zdl file format: one XML document holding one file node and its tree.
class ZdlFileCodec
{
public:
    // Current format version; files of a later version are refused.
    static constexpr int FormatVersion = 1;

    // The file node read from `device`, or null with the reason in `error` (and the XML
    // reader's own message in `xmlError`) when the document is malformed, of an unknown
    // version, or uses a node id twice.
    static BaseNodePtr read(QIODevice& device, QString& error, QString& xmlError);
    // Writes the tree of `fileNode` as a document; the caller has checked kind and depth.
    static bool write(QIODevice& device, const BaseNode& fileNode);
};

} // namespace Nortavex
