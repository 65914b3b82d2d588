/*
 * Wraps SQLite's default VFS so that a test can count xSync calls on write-ahead logs. Each open
 * file is one block of memory: a File in front, the base VFS's own file object behind it. The
 * methods unwrap to that second object and pass the call on, and xSync also adds to the counter
 * that take reads. Files point back to the counter object, so it must outlive the connections
 * opened through it.
 */
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace ombrel::sync::db::testing_support {

// The default file system wrapped to count flushes of write-ahead logs: installed as the default while
// it lives, so connections opened meanwhile go through it.
class LogFlushCounter {
 public:
  LogFlushCounter() {
    base_ = sqlite3_vfs_find(nullptr);
    // Starts from a copy, so whatever is not replaced below stays the base's own function.
    vfs_ = *base_;
    vfs_.zName = "log-flush-counter";
    // SQLite allocates this many bytes per file, which must hold both parts.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~LogFlushCounter() {
    // Registering the base again with 1 makes it the default for later connections.
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  // Reads and clears in one atomic step, so a flush from another thread is not lost between the
  // two.
  int take() { return flushes_.exchange(0); }

 private:
  struct File {
    // Must stay the first member: SQLite passes a pointer to it, which self casts back to File.
    sqlite3_file base;
    LogFlushCounter* owner;
    bool log;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* self(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* owner = static_cast<LogFlushCounter*>(vfs->pAppData);
    File* wrapped = self(file);
    // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the base
    // open has succeeded.
    wrapped->base.pMethods = nullptr;
    int rc = owner->base_->xOpen(owner->base_, name, wrapped->real(), flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    wrapped->owner = owner;
    wrapped->log = (flags & SQLITE_OPEN_WAL) != 0;
    static const sqlite3_io_methods kMethods = makeMethods();
    wrapped->base.pMethods = &kMethods;
    return SQLITE_OK;
  }

  static sqlite3_io_methods makeMethods() {
    sqlite3_io_methods m{};
    // Version 2 adds the shared-memory methods that WAL mode uses, version 3 xFetch and xUnfetch.
    m.iVersion = 3;
    m.xClose = [](sqlite3_file* f) { return self(f)->real()->pMethods->xClose(self(f)->real()); };
    m.xRead = [](sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
      return self(f)->real()->pMethods->xRead(self(f)->real(), out, n, at);
    };
    m.xWrite = [](sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
      return self(f)->real()->pMethods->xWrite(self(f)->real(), in, n, at);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      return self(f)->real()->pMethods->xTruncate(self(f)->real(), size);
    };
    m.xSync = [](sqlite3_file* f, int flags) {
      // Counted before the real sync runs, so a sync that fails counts too.
      if (self(f)->log) ++self(f)->owner->flushes_;
      return self(f)->real()->pMethods->xSync(self(f)->real(), flags);
    };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return self(f)->real()->pMethods->xFileSize(self(f)->real(), size);
    };
    m.xLock = [](sqlite3_file* f, int level) {
      return self(f)->real()->pMethods->xLock(self(f)->real(), level);
    };
    m.xUnlock = [](sqlite3_file* f, int level) {
      return self(f)->real()->pMethods->xUnlock(self(f)->real(), level);
    };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return self(f)->real()->pMethods->xCheckReservedLock(self(f)->real(), out);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return self(f)->real()->pMethods->xFileControl(self(f)->real(), op, arg);
    };
    m.xSectorSize = [](sqlite3_file* f) { return self(f)->real()->pMethods->xSectorSize(self(f)->real()); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
      return self(f)->real()->pMethods->xDeviceCharacteristics(self(f)->real());
    };
    m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
      return self(f)->real()->pMethods->xShmMap(self(f)->real(), region, size, extend, out);
    };
    m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return self(f)->real()->pMethods->xShmLock(self(f)->real(), offset, n, flags);
    };
    m.xShmBarrier = [](sqlite3_file* f) { self(f)->real()->pMethods->xShmBarrier(self(f)->real()); };
    m.xShmUnmap = [](sqlite3_file* f, int remove) {
      return self(f)->real()->pMethods->xShmUnmap(self(f)->real(), remove);
    };
    m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
      return self(f)->real()->pMethods->xFetch(self(f)->real(), at, n, out);
    };
    m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
      return self(f)->real()->pMethods->xUnfetch(self(f)->real(), at, p);
    };
    return m;
  }

  sqlite3_vfs* base_;
  sqlite3_vfs vfs_;
  std::atomic<int> flushes_{0};
};

}  // namespace ombrel::sync::db::testing_support
