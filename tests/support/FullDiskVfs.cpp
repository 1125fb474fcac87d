/*
 * Stands between SQLite and its default VFS and keeps count of free space. The constructor fills
 * two method tables and registers them; SQLite then calls Open, which sets up a shim in front of
 * the real file, and every later call on that file goes through the shim. Write takes from the
 * count, Truncate and Delete give back, and the remaining calls are forwarded unchanged.
 */
#include "tests/support/FullDiskVfs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace testing_support {

namespace {

// The shim's file: a pointer to its disk, then the default VFS's own file right behind it.
struct ShimFile {
    // Must stay the first member: SQLite only knows the sqlite3_file at this address and finds the
    // method table there.
    sqlite3_file base;
    FullDiskVfs* disk;
};
ShimFile& ShimOf(sqlite3_file* file) { return *reinterpret_cast<ShimFile*>(file); }
// One whole ShimFile past the start lies the real file. The memory is there because the
// constructor adds both sizes into szOsFile.
sqlite3_file* RealOf(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(&ShimOf(file) + 1);
}

using File = sqlite3_file;

// Everything but writing and shortening goes straight to the default VFS's file.
int Close(File* f) {
    sqlite3_file* real = RealOf(f);
    // A real file without methods was never opened and has nothing to close.
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int Read(File* f, void* data, int amount, sqlite3_int64 offset) {
    return RealOf(f)->pMethods->xRead(RealOf(f), data, amount, offset);
}
int Sync(File* f, int flags) { return RealOf(f)->pMethods->xSync(RealOf(f), flags); }
int FileSize(File* f, sqlite3_int64* size) {
    return RealOf(f)->pMethods->xFileSize(RealOf(f), size);
}
int Lock(File* f, int level) { return RealOf(f)->pMethods->xLock(RealOf(f), level); }
int Unlock(File* f, int level) { return RealOf(f)->pMethods->xUnlock(RealOf(f), level); }
int CheckReservedLock(File* f, int* out) {
    return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), out);
}
int FileControl(File* f, int op, void* arg) {
    return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg);
}
int SectorSize(File* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); }
int DeviceCharacteristics(File* f) {
    return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f));
}
// Shared memory for WAL goes to the default VFS without touching free_, so LeaveFree sets no limit
// on it.
int ShmMap(File* f, int region, int size, int extend, void volatile** out) {
    return RealOf(f)->pMethods->xShmMap(RealOf(f), region, size, extend, out);
}
int ShmLock(File* f, int offset, int n, int flags) {
    return RealOf(f)->pMethods->xShmLock(RealOf(f), offset, n, flags);
}
void ShmBarrier(File* f) { RealOf(f)->pMethods->xShmBarrier(RealOf(f)); }
int ShmUnmap(File* f, int deleteFlag) {
    return RealOf(f)->pMethods->xShmUnmap(RealOf(f), deleteFlag);
}
int Fetch(File* f, sqlite3_int64 offset, int amount, void** out) {
    return RealOf(f)->pMethods->xFetch(RealOf(f), offset, amount, out);
}
int Unfetch(File* f, sqlite3_int64 offset, void* page) {
    return RealOf(f)->pMethods->xUnfetch(RealOf(f), offset, page);
}

}  // namespace

// The default has to be looked up before this VFS is registered. Afterwards the lookup would
// return the shim itself, and each forwarded call would come back here without end.
FullDiskVfs::FullDiskVfs() : real_(sqlite3_vfs_find(nullptr)) {
    // Copying first keeps the fields not set below, such as the longest path name, equal to the
    // default's.
    vfs_ = *real_;
    vfs_.zName = kName;
    vfs_.pNext = nullptr;
    // The callbacks are plain functions; through this pointer Of gets back to the object. SQLite
    // keeps the address, so the object must not move while registered.
    vfs_.pAppData = this;
    // SQLite allocates this many bytes for each file it opens, and both the shim and the real file
    // must fit.
    vfs_.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_->szOsFile;
    vfs_.xOpen = &FullDiskVfs::Open;
    vfs_.xDelete = &FullDiskVfs::Delete;
    // The other VFS methods take the VFS itself: they get the default one's.
    vfs_.xAccess = [](sqlite3_vfs* v, const char* n, int f, int* o) {
        // The default VFS must be passed in place of v, because its methods may use their own
        // pAppData, while v's holds this object.
        return Of(v).real_->xAccess(Of(v).real_, n, f, o);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* v, const char* n, int size, char* out) {
        return Of(v).real_->xFullPathname(Of(v).real_, n, size, out);
    };
    vfs_.xDlOpen = [](sqlite3_vfs* v, const char* n) {
        return Of(v).real_->xDlOpen(Of(v).real_, n);
    };
    vfs_.xDlError = [](sqlite3_vfs* v, int n, char* out) {
        Of(v).real_->xDlError(Of(v).real_, n, out);
    };
    vfs_.xDlSym = [](sqlite3_vfs* v, void* h, const char* s) {
        return Of(v).real_->xDlSym(Of(v).real_, h, s);
    };
    vfs_.xDlClose = [](sqlite3_vfs* v, void* h) { Of(v).real_->xDlClose(Of(v).real_, h); };
    vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* out) {
        return Of(v).real_->xRandomness(Of(v).real_, n, out);
    };
    vfs_.xSleep = [](sqlite3_vfs* v, int us) { return Of(v).real_->xSleep(Of(v).real_, us); };
    vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) {
        return Of(v).real_->xCurrentTime(Of(v).real_, out);
    };
    vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
        return Of(v).real_->xGetLastError(Of(v).real_, n, out);
    };
    vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
        return Of(v).real_->xCurrentTimeInt64(Of(v).real_, out);
    };
    vfs_.xSetSystemCall = nullptr;
    vfs_.xGetSystemCall = nullptr;
    vfs_.xNextSystemCall = nullptr;
    // Version 2 ends with xCurrentTimeInt64, so SQLite won't look at the system call entries,
    // which belong to version 3.
    vfs_.iVersion = 2;

    // Version 3 offers shared memory and memory mapping. The forwarders call the real file's
    // entries directly, so the default VFS has to provide them as well.
    methods_.iVersion = 3;
    methods_.xClose = Close;
    methods_.xRead = Read;
    methods_.xWrite = &FullDiskVfs::Write;
    methods_.xTruncate = &FullDiskVfs::Truncate;
    methods_.xSync = Sync;
    methods_.xFileSize = FileSize;
    methods_.xLock = Lock;
    methods_.xUnlock = Unlock;
    methods_.xCheckReservedLock = CheckReservedLock;
    methods_.xFileControl = FileControl;
    methods_.xSectorSize = SectorSize;
    methods_.xDeviceCharacteristics = DeviceCharacteristics;
    methods_.xShmMap = ShmMap;
    methods_.xShmLock = ShmLock;
    methods_.xShmBarrier = ShmBarrier;
    methods_.xShmUnmap = ShmUnmap;
    methods_.xFetch = Fetch;
    methods_.xUnfetch = Unfetch;
    // Comes last, since from here on SQLite may open files through both tables. The 1 makes this
    // the default VFS.
    sqlite3_vfs_register(&vfs_, 1);
}

FullDiskVfs::~FullDiskVfs() {
    sqlite3_vfs_unregister(&vfs_);
    // Registering a VFS that is already known only makes it the default again.
    sqlite3_vfs_register(real_, 1);
}

int FullDiskVfs::Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                      int* outFlags) {
    FullDiskVfs& disk = Of(vfs);
    ShimFile& shim = ShimOf(file);
    // SQLite closes a file only if its methods are set, so they are cleared before anything can
    // fail.
    shim.base.pMethods = nullptr;
    shim.disk = &disk;
    sqlite3_file* real = RealOf(file);
    const int rc = disk.real_->xOpen(disk.real_, name, real, flags, outFlags);
    // The default VFS sets its methods when it opened the file, and only then must they be
    // closed; the shim's file follows.
    if (real->pMethods) shim.base.pMethods = &disk.methods_;
    return rc;
}

int FullDiskVfs::Delete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    FullDiskVfs& disk = Of(vfs);
    std::error_code ec;
    // The size must be read before the file is gone. If it can't be read, ec is set and no space
    // is given back.
    const auto size = std::filesystem::file_size(name, ec);
    const int rc = disk.real_->xDelete(disk.real_, name, syncDir);
    if (rc == SQLITE_OK && !ec) disk.free_ += static_cast<std::int64_t>(size);
    // Only successful deletions are recorded, in the order in which they happened.
    if (rc == SQLITE_OK) disk.deletions_.push_back({name, syncDir != 0});
    return rc;
}

int FullDiskVfs::Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    ShimFile& shim = ShimOf(file);
    sqlite3_file* real = RealOf(file);
    sqlite3_int64 size = 0;
    if (const int rc = real->pMethods->xFileSize(real, &size); rc != SQLITE_OK) return rc;
    // Only bytes beyond the present end count. In a file of 4096 bytes, 4096 more at offset 4096
    // grow it by 4096, and the same at offset 0 by nothing. A gap left before the offset counts
    // too.
    const std::int64_t growth = std::max<std::int64_t>(0, offset + amount - size);
    // A write that needs exactly what is left still passes. A refused one writes nothing and takes
    // nothing, so a smaller one may succeed later.
    if (growth > shim.disk->free_) {
        ++shim.disk->refused_;
        return SQLITE_FULL;
    }
    shim.disk->free_ -= growth;
    return real->pMethods->xWrite(real, data, amount, offset);
}

int FullDiskVfs::Truncate(sqlite3_file* file, sqlite3_int64 size) {
    ShimFile& shim = ShimOf(file);
    sqlite3_file* real = RealOf(file);
    sqlite3_int64 before = 0;
    // Read before shortening, because the space returned is the difference: from 8192 to 4096
    // bytes gives back 4096.
    real->pMethods->xFileSize(real, &before);
    const int rc = real->pMethods->xTruncate(real, size);
    if (rc == SQLITE_OK && before > size) shim.disk->free_ += before - size;
    return rc;
}

}  // namespace testing_support
