#pragma once

namespace Nortavex
{

// Optional second base of a plug-in's editor widget; the action editor finds it by dynamic
// cast and asks aboutToApply() before it applies the widget's changes.
class IActionEditorNotifications
{
public:
    virtual ~IActionEditorNotifications() = default;
    virtual bool aboutToApply() { return true; }
    virtual bool aboutToTest() { return true; }

    // Older editors ask by this name; it must always agree with aboutToApply().
    bool canApply() { return aboutToApply(); }
};

} // namespace Nortavex
