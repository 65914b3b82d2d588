#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "core/values/pending_original.h"

namespace ombrel {

// The sentence for an error met while reading or writing a file; `error` may be empty.
std::string fileErrorText(const std::exception_ptr& error);

}  // namespace ombrel
