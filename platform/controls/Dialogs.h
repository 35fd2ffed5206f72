// File dialogs with the platform's filter strings ("description|patterns|..."),
// shown as Qt file dialogs that offer the same choices.
#pragma once

#include "platform/core/Component.h"

#include <functional>
#include <string>
#include <vector>

// One choice of a filter: its description and its patterns ("*.png").
struct TFilterChoice {
    std::string description;
    std::vector<std::string> patterns;
};

// Splits "desc|*.a;*.b|desc2|*.c" into its choices (a trailing lone
// description gets no patterns).
std::vector<TFilterChoice> ParseFilter(const std::string& filter);
// The Qt name filters for those choices: "desc (*.a *.b)". A description
// that already ends with its patterns in parentheses keeps them once.
std::vector<std::string> QtNameFilters(const std::string& filter);

class TCommonDialog : public TComponent
{
public:
    using TComponent::TComponent;
    const char* ClassName() const override { return "TCommonDialog"; }

    std::string Filter;
    std::string FileName;
    std::string DefaultExt; // without the dot, added to a name typed without one
    std::string Title;
    // A save dialog asks before an existing file is replaced.
    bool ConfirmOverwrite = false;

    // Shows the dialog; false when the user cancels.
    bool Execute();

    // Replaces the dialog (tests): gets the dialog, sets FileName, returns
    // what Execute returns.
    static inline std::function<bool(TCommonDialog& dialog)> ExecuteHook;

    virtual bool Saving() const = 0;
};

class TOpenDialog : public TCommonDialog
{
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const override { return "TOpenDialog"; }
    bool Saving() const override { return false; }
};

// Does not ask before replacing an existing file.
class TSaveDialog : public TCommonDialog
{
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const override { return "TSaveDialog"; }
    bool Saving() const override { return true; }
};
