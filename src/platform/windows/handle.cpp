// The one write of both programs on Windows (handle.h).
#include "platform/windows/handle.h"

#include <algorithm>
#include <cstddef>

// Writes the bytes in pieces of at most 1 MiB, each starting where the last one ended, so a short
// write is continued.
bool write_all(HANDLE h, const std::vector<unsigned char> &bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD n = 0;
        // Success with nothing written would otherwise repeat forever.
        if (!WriteFile(h, bytes.data() + written, chunk, &n, nullptr) || n == 0)
            return false;
        written += n;
    }
    return true;
}
