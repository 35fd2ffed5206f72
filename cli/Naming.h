// Output file names from a template: {stem} is the input's name without its
// extension, {ext} the output type's extension (without the dot) and {n}
// the input's number in the run, from 1.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* kDefaultNameTemplate = "{stem}.{ext}";

// "" for a usable template, else what is wrong with it.
std::string CheckNameTemplate(std::string_view nameTemplate);

// The name for one input; the template must have passed CheckNameTemplate.
std::string ExpandName(std::string_view nameTemplate, const std::string& stem, const std::string& ext, int n);
