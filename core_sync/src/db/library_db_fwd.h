#pragma once

// The index database, its tables and rows by name only, for headers that pass them on: the
// full classes pull the whole database layer into every unit that includes such a header.
#include "core_sync/src/db/library_tables_g.h"

namespace ombrel::sync::db {

class LibraryDb;

}  // namespace ombrel::sync::db
