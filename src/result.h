// How every step that can fail says so, across both programs: it gives back
// a result, holding either what the step made or the problem that stopped
// it. A problem is what a person reads (one line, without the program's
// name or a line ending) and, where callers branch on it, its kind.
//
//   result<picture> r = read_picture(name);
//   if (!r)
//       return report(r.failure().line);
//   use(r.value());
//
// Steps that make nothing give back result<done>; steps whose callers never
// branch on the kind use the default kind, `failed`. A result may not be
// dropped unread ([[nodiscard]]): a step whose failure nobody looks at is a
// failure nobody hears of.
#pragma once

#include <string>
#include <utility>
#include <variant>

// The kind of a problem nobody branches on.
enum class failed { failed };

template <class Kind> struct problem {
    Kind kind;
    std::string line;
};

// A problem of the default kind, from its line alone.
inline problem<failed> fail(std::string line) {
    return {failed::failed, std::move(line)};
}
// A problem of a named kind.
template <class Kind> problem<Kind> fail(Kind kind, std::string line) {
    return {kind, std::move(line)};
}

// What a step that makes nothing gives back when it went well.
struct done {};

template <class T, class Kind = failed> struct [[nodiscard]] result {
    std::variant<T, problem<Kind>> held;

    result(T value) : held(std::in_place_index<0>, std::move(value)) {}
    result(problem<Kind> p) : held(std::in_place_index<1>, std::move(p)) {}

    bool ok() const { return held.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() { return std::get<0>(held); }
    const T &value() const { return std::get<0>(held); }
    const problem<Kind> &failure() const { return std::get<1>(held); }
};
