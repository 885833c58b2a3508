// A decoder of DICOM pictures that never answers, as one stuck on a damaged
// file would: it writes its process ID into the file named by
// DENTARC_STALL_PIDFILE, then sleeps for a minute without reading a byte.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main() {
    if (const char* file = std::getenv("DENTARC_STALL_PIDFILE")) {
        const std::string partial = std::string(file) + ".part";
        if (FILE* f = std::fopen(partial.c_str(), "w")) {
            std::fprintf(f, "%d\n", int(::getpid()));
            std::fclose(f);
            std::rename(partial.c_str(), file);
        }
    }
    ::sleep(60);
    return 0;
}
