// The Qt code's headers and the test framework's, for the Qt code's test programs (OMBREL_PCH).
#pragma once

#include "cmake/pch/qt_code.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
