// For the test programs that link the application library: the Qt tests' header and the project's own
// headers that most of them parse: the core providers' above all (1.3 s of the front end of a unit that
// includes them) and the library wiring beside it (OMBREL_PCH). Only headers that read no macro a program
// defines for itself: the UI harness reads OMBREL_UI_SCREENSHOTS and stays out.
#pragma once

#include "cmake/pch/qt_tests.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
// Every index table: these programs use most of them, and parsing them here is cheaper than in each unit.
#include "core_sync/src/db/library_db_g.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"
