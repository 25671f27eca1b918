// A diagnostic for bench/run only, preloaded into talvoro: fsync, fdatasync
// and syncfs return success at once, so the difference to a normal run is the time spent
// waiting for the disk. Nothing outside the benchmarks uses it.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
extern "C" int syncfs(int) { return 0; }
