#pragma once

namespace Nortavex
{

// Registers, once per process, the types that travel through queued connections and through
// connections made by signature text, under every name the code spells them with (for example
// both "Nortavex::BaseNodePtr" and "BaseNodePtr"). Safe to call from any thread, any number of times.
void registerMetaTypes();

} // namespace Nortavex
