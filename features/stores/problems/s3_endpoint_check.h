#pragma once
// What is wrong with an S3 endpoint typed for a storage option; the validator of every endpoint field.
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

struct StorageOption;

// None when the text can be tried; `offer` is the option the form is for, or none for the blank form.
std::optional<std::string> checkEndpointText(std::string_view text, const StorageOption* offer);

}  // namespace ombrel
