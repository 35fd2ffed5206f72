/*
 * Turns the platform's filter strings into Qt's form and asks the user for a file name through a
 * Qt file dialog. ParseFilter splits the string, QtNameFilters renders each choice as one entry of
 * the dialog's type list, and TCommonDialog::Execute builds a fresh dialog from the object's
 * fields unless ExecuteHook answers instead. FileName goes both ways: it preselects a name going
 * in and holds the chosen path after acceptance.
 */
#include "platform/controls/Dialogs.h"

#include "platform/core/SysUtils.h"

#include <QFileDialog>
#include <QStringList>

#include <filesystem>

std::vector<TFilterChoice> ParseFilter(const std::string& filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The comparison includes the end position, so a filter that ends in a bar yields a last empty
    // part: "A|*.a|" gives "A", "*.a" and "".
    while (start <= filter.size()) {
        const size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<TFilterChoice> choices;
    for (size_t i = 0; i < parts.size(); i += 2) {
        TFilterChoice choice { parts[i], {} };
        if (i + 1 < parts.size()) {
            const std::string& patterns = parts[i + 1];
            size_t from = 0;
            while (from <= patterns.size()) {
                const size_t semi = patterns.find(';', from);
                std::string one
                    = patterns.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
                if (!one.empty())
                    choice.patterns.push_back(one);
                if (semi == std::string::npos)
                    break;
                from = semi + 1;
            }
        }
        // Drops pairs with neither text nor patterns, such as the one left by a trailing bar or by
        // an empty filter, which therefore gives no choices.
        if (!choice.description.empty() || !choice.patterns.empty())
            choices.push_back(std::move(choice));
    }
    return choices;
}

std::vector<std::string> QtNameFilters(const std::string& filter)
{
    std::vector<std::string> out;
    for (const TFilterChoice& choice : ParseFilter(filter)) {
        std::string patterns;
        for (const std::string& p : choice.patterns)
            patterns += (patterns.empty() ? "" : " ") + p;
        std::string description = choice.description;
        // "Portable Network Graphics (*.png)" already names its patterns; Qt
        // reads the patterns from the last parentheses, so keep one pair.
        const size_t open = description.rfind('(');
        // For "PNG (*.png)" the cut leaves "PNG ", the loop below trims the space, and the
        // parentheses are rebuilt from choice.patterns.
        if (open != std::string::npos && !description.empty() && description.back() == ')')
            description = description.substr(0, open);
        while (!description.empty() && description.back() == ' ')
            description.pop_back();
        out.push_back(description + " (" + patterns + ")");
    }
    return out;
}

bool TCommonDialog::Execute()
{
    // The hook runs before any Qt object is made, and its result is returned as it is.
    if (ExecuteHook)
        return ExecuteHook(*this);
    QStringList filters;
    for (const std::string& f : QtNameFilters(Filter))
        filters << QString::fromStdString(f);
    QFileDialog dialog(nullptr, QString::fromStdString(Title));
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !ConfirmOverwrite);
    // Wide enough for the names, sizes, types and dates of its columns.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(880, 520)));
    if (Saving()) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!DefaultExt.empty())
            dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // A name that does not exist is accepted too; loading it then does nothing.
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (!FileName.empty())
        dialog.selectFile(QString::fromStdString(FileName));
    // A cancelled dialog returns before FileName is written, so the earlier name stays.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().front().toStdString();
    return true;
}
