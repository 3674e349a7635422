#pragma once

// The forms' picture lives in a resource of a static library: it is registered on first use.
void initNestResources();
