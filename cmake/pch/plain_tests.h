// The plain code's headers and the test framework's, for the test programs without Qt (OMBREL_PCH).
#pragma once

#include "cmake/pch/plain_code.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
