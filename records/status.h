#pragma once
// What a call on the records came to: done (with its value, if it has one), or why not. Every
// call in records/ answers this way, so a caller reads `if (!got) say(got.error())` throughout.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tq {

// Why a call was not done, as far as what the caller does next depends on it.
enum class Fault {
    Failed,       // the engine or the file refused: the error says why
    Unreachable,  // the server did not answer: nothing was done, and it may answer later
    Refused,      // the engine refused the record itself (its text, a constraint): sending it
                  // again will not help
};

struct Failure {
    Fault fault = Fault::Failed;
    std::string error;  // fit for any message: never a password
};

inline Failure failedWith(std::string error) { return {Fault::Failed, std::move(error)}; }
inline Failure unreachableWith(std::string error) { return {Fault::Unreachable, std::move(error)}; }
inline Failure refusedWith(std::string error) { return {Fault::Refused, std::move(error)}; }

// A value, or the failure that stood in its way.
template <class T>
class [[nodiscard]] Expected {
  public:
    template <class U = T>
    requires std::is_convertible_v<U&&, T> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Failure>)Expected(U&& value)
        : m_v(std::in_place_index<0>, std::forward<U>(value)) {}
    Expected(Failure f) : m_v(std::in_place_index<1>, std::move(f)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& operator*() & { return std::get<0>(m_v); }
    const T& operator*() const& { return std::get<0>(m_v); }
    T&& operator*() && { return std::get<0>(std::move(m_v)); }
    T* operator->() { return &std::get<0>(m_v); }
    const T* operator->() const { return &std::get<0>(m_v); }

    const Failure& failure() const { return std::get<1>(m_v); }
    Fault fault() const { return failure().fault; }
    // "" when there is none, so a message may always quote it.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : failure().error;
    }

  private:
    std::variant<T, Failure> m_v;
};

// Done, or why not.
template <>
class [[nodiscard]] Expected<void> {
  public:
    Expected() = default;
    Expected(Failure f) : m_failed(true), m_failure(std::move(f)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }

    const Failure& failure() const { return m_failure; }
    Fault fault() const { return m_failure.fault; }
    const std::string& error() const { return m_failure.error; }

  private:
    bool m_failed = false;
    Failure m_failure;
};
using Status = Expected<void>;

}  // namespace tq
