// What the commands share: errors worded for a file, the output type asked
// for by a name, and a text mark as the command line describes it.
#pragma once

#include "cli/Commands.h"
#include "platform/imageformats/files/Encoders.h"
#include "stamp/TextMark.h"

#include <optional>
#include <string>

// "vellumstamp: SUBJECT: REASON" on standard error.
void PrintError(const std::string& subject, const std::string& reason);

// The type a file name asks for; says why on standard error when none.
std::optional<TOutputFormat> RequireOutputFormat(const std::string& output);

TTextMarkStyle TextStyle(const TTextArgs& args);
