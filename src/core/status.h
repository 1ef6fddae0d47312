#pragma once
// The error convention below the engine: an operation answers with a Status (a code the caller
// branches on and a one-line message for the user) or, when it produces a value, a Result<T>
// holding either. Messages are already in the caller's language: whoever builds a Status is
// handed the translator of the run or of the front end it works for.
//
// Nothing here is an exception: these values cross threads, C callbacks and queued calls.

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace corvane {

enum class StatusCode {
    Ok,
    InvalidArgument, // the caller's input breaks a rule (a name, a path, a number)
    NotFound,        // the named thing does not exist
    AlreadyExists,   // the target is taken
    Busy,            // the thing is in use (a running job, a held lock)
    Refused,         // the peer or the system said no (access, a full disk, a server's 5xx)
    Unreachable,     // the peer could not be reached at all
    Damaged,         // a file we read is not in the shape we wrote
    Cancelled,       // the user (or the closing program) stopped it
    Failed,          // anything else; the message says what
};

class [[nodiscard]] Status {
public:
    Status() = default; // success
    Status(StatusCode code, QString message) : code_(code), message_(std::move(message)) {}

    static Status success() { return {}; }

    bool ok() const { return code_ == StatusCode::Ok; }
    explicit operator bool() const { return ok(); }
    StatusCode code() const { return code_; }
    const QString& message() const { return message_; }

private:
    StatusCode code_ = StatusCode::Ok;
    QString message_;
};

// A value or the Status that explains why there is none.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Status failure) : v_(std::in_place_index<1>, std::move(failure))
    {
        // A successful Status carries no value: building a Result from it is a programming error.
        if (std::get<1>(v_).ok())
            v_.template emplace<1>(StatusCode::Failed, QString());
    }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    // The failure; a success reads as Status::success().
    Status status() const { return ok() ? Status::success() : std::get<1>(v_); }

private:
    std::variant<T, Status> v_;
};

} // namespace corvane
