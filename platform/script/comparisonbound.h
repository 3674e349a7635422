#pragma once

namespace Nortavex
{
namespace Script
{

    // Lua 5.1 compares two strings with strcoll once per run between zero bytes, all inside one
    // instruction: two long runs of zero bytes take seconds. The Lua library's calls of strcoll
    // are pointed (once, in its own table of imported functions) at one that answers at once while
    // the run on its thread must end (RunGuard::comparisonsMustEnd), so that the comparison ends
    // and the run stops at its next instruction. Does nothing where that table is not found.
    void boundStringComparisons();

} // namespace Script
} // namespace Nortavex
