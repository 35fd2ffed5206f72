/*
 * Runs the program inside each test, with hooks standing in for file dialogs and message boxes.
 * SetUp installs the dialog hook and the program path before Start creates the windows. Stop and
 * Start may be repeated in one test to imitate a restart.
 */
#include "AppFixture.h"

#include "app/Program.h"
#include "persist/AppFiles.h"
#include "platform/controls/Dialogs.h"
#include "platform/imageformats/Registry.h"

void AppTest::SetUp()
{
    RegisterImageFormats();
    SetProgramPathOverride(dir.File("vellumstamper"));
    TCommonDialog::ExecuteHook = [this](TCommonDialog& dialog) {
        dialogFilters.push_back(dialog.Filter);
        // Each dialog uses up one answer from the front; with none left, it counts as cancelled.
        if (answers.empty())
            return false;
        std::string name = answers.front();
        answers.erase(answers.begin());
        if (name.empty())
            return false;
        dialog.FileName = name;
        return true;
    };
    Start();
}

void AppTest::TearDown()
{
    Stop();
    TCommonDialog::ExecuteHook = nullptr;
    SetProgramPathOverride("");
}

void AppTest::Start()
{
    app = std::make_unique<TApplication>(nullptr);
    Application = app.get();
    // The hook belongs to the application object, so each Start has to install it anew.
    app->MessageBoxHook = [this](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return IDOK;
    };
    CreateProgramWindows();
}

void AppTest::Stop()
{
    app.reset();
    Application = nullptr;
    Form1 = nullptr;
    Form2 = nullptr;
}

void AppTest::AnswerDialogs(std::vector<std::string> names)
{
    answers = std::move(names);
}
