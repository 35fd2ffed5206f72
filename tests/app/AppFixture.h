// A running program in a test: the application object, the main window and
// the options window, with the program's files in a folder of the test's own
// and message boxes recorded instead of shown.
#pragma once

#include "app/Unit11.h"
#include "app/Unit12.h"
#include "platform/controls/Forms.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class AppTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the two windows as the program's start does.
    void Start();
    // Ends the program's windows (as when the program ends, without closing).
    void Stop();

    // Answers the next file dialogs with these names (an empty name cancels).
    void AnswerDialogs(std::vector<std::string> names);

    testing_support::TempDir dir;
    std::unique_ptr<TApplication> app;
    std::vector<std::string> boxes; // texts of the message boxes shown
    std::vector<std::string> dialogFilters;
    std::vector<std::string> answers;
};
