// Making something new under a name nobody had (new_name.h).
#include "platform/windows/new_name.h"

#include "platform/windows/text.h"
#include "words.h"

#include <chrono>

// Hands candidate names to a callback until one reports that it made something. For files the
// callback opens with CREATE_NEW, so testing a name and claiming it are one step, and the open
// handle comes out through a captured variable.
result<std::string>
make_under_new_name(const std::string &stem, const std::string &suffix,
                    const std::function<result<attempt>(const std::string &)> &make) {
    // The process's number keeps two processes apart, the time two runs of
    // one program that got the same number; the count, tries within one.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const std::string unique =
        stem + std::to_string(GetCurrentProcessId()) + "-" +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + "-";
    // Only the count changes between tries: stem "a-", process 12, time 3456 and suffix ".dat"
    // give a-12-3456-0.dat, then a-12-3456-1.dat, up to 99.
    for (int count = 0; count < 100; count++) {
        const std::string name = unique + std::to_string(count) + suffix;
        const result<attempt> tried = make(name);
        if (!tried)
            return tried.failure();
        if (tried.value() == attempt::made)
            return name;
    }
    return fail(words("every name tried is taken"));
}

result<new_file> create_new_file(const std::string &stem, const std::string &suffix, DWORD access,
                                 DWORD share, DWORD attributes) {
    HANDLE h = INVALID_HANDLE_VALUE;
    const result<std::string> name =
        make_under_new_name(stem, suffix, [&](const std::string &name) -> result<attempt> {
            h = CreateFileW(widen(name).c_str(), access, share, nullptr, CREATE_NEW, attributes,
                            nullptr);
            if (h != INVALID_HANDLE_VALUE)
                return attempt::made;
            // Read at once, before another system call can replace it.
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                return attempt::taken;
            return fail(system_message(code));
        });
    if (!name)
        return name.failure();
    // A name comes back only after attempt::made, so h is open here; new_file does not close it,
    // which is left to the caller.
    return new_file{name.value(), h};
}
