// The memory allocator of the programs that run commands (the window, the
// command-line driver, the browser tests' command server and the
// benchmarks): jemalloc, linked in, with its memory backed by transparent
// huge pages. Reading years of stored events touches hundreds of megabytes of
// fresh memory in small allocations; a page fault per 4 KiB page dominates
// that cost on virtual machines, and huge pages cut it, where the kernel
// gives them on request. The setting is read by jemalloc when the process
// makes its first allocation, so nothing needs to happen at start-up.
extern "C" {
[[gnu::used, gnu::visibility("default")]] const char* malloc_conf = "thp:always,metadata_thp:always";
}
