#pragma once
// Locks that carry a name and remember a holder that failed: a guard left by an exception poisons
// its lock, and every later taker fails abnormally with "<name> lock poisoned". A lock given a
// recovery puts its value back in order instead (the catalogue rolls back what the failed holder
// left open) and is poisoned only when that recovery fails. A lock that guards no value (a busy
// lock such as "sync busy") has nothing a failed holder could leave broken: it is released as it
// is, and its holder puts back what it made outside the lock.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace reelhaven::shell {

// Thrown, not returned: a poisoned lock is a broken invariant that ends the operation. The command
// dispatcher turns it into the command's failure with this message.
class LockPoisoned : public std::runtime_error {
public:
    explicit LockPoisoned(std::string_view name) : std::runtime_error(std::string(name) + " lock poisoned") {}
};

namespace detail {
// When the guard is left by an exception thrown after it was taken: runs the lock's recovery on
// the value, still under the lock, and marks the flag unless there is one and it succeeded.
template <class T>
class PoisonOnUnwind {
public:
    using Recover = bool (*)(T&) noexcept;
    PoisonOnUnwind(std::atomic<bool>* flag, T* value, Recover recover)
        : flag_(flag), value_(value), recover_(recover), exceptions_(std::uncaught_exceptions()) {}
    PoisonOnUnwind(PoisonOnUnwind&& other) noexcept
        : flag_(std::exchange(other.flag_, nullptr)), value_(other.value_), recover_(other.recover_),
          exceptions_(other.exceptions_) {}
    PoisonOnUnwind& operator=(PoisonOnUnwind&&) = delete;
    ~PoisonOnUnwind() {
        if (!flag_ || std::uncaught_exceptions() <= exceptions_) return;
        if (recover_ && recover_(*value_)) return;
        flag_->store(true);
    }

private:
    std::atomic<bool>* flag_;
    T* value_;
    Recover recover_;
    int exceptions_;
};
} // namespace detail

template <class T>
class NamedLock {
public:
    // Puts the value in order after a holder failed, without throwing; false when it could not.
    using Recover = typename detail::PoisonOnUnwind<T>::Recover;

    class Guard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }
        T& get() const { return *value_; }

    private:
        friend class NamedLock;
        Guard(std::unique_lock<std::mutex> lock, T* value, std::atomic<bool>* poisoned, Recover recover)
            : lock_(std::move(lock)), value_(value), poison_(poisoned, value, recover) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
        detail::PoisonOnUnwind<T> poison_; // destroyed before the lock is released
    };

    NamedLock(std::string_view name, T value, Recover recover = nullptr)
        : name_(name), recover_(recover ? recover : nothing_to_recover()), value_(std::move(value)) {}
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    std::string_view name() const { return name_; }
    bool poisoned() const { return poisoned_.load(); }

    // Waits as long as needed. Throws LockPoisoned.
    Guard lock() {
        std::unique_lock lock(mutex_);
        if (poisoned_.load()) throw LockPoisoned(name_);
        return Guard(std::move(lock), &value_, &poisoned_, recover_);
    }
    // None when another holder has it or it is poisoned.
    std::optional<Guard> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || poisoned_.load()) return std::nullopt;
        return Guard(std::move(lock), &value_, &poisoned_, recover_);
    }

private:
    static constexpr Recover nothing_to_recover() {
        if constexpr (std::is_same_v<T, std::monostate>) return [](T&) noexcept { return true; };
        else return nullptr;
    }

    std::string name_;
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    Recover recover_;
    T value_;
};

// A reader-writer lock with a name; readers and writers poison it alike.
template <class T>
class NamedSharedLock {
public:
    class ReadGuard {
    public:
        const T& operator*() const { return *value_; }
        const T* operator->() const { return value_; }

    private:
        friend class NamedSharedLock;
        ReadGuard(std::shared_lock<std::shared_mutex> lock, const T* value, std::atomic<bool>* poisoned)
            : lock_(std::move(lock)), value_(value), poison_(poisoned, value, nullptr) {}
        std::shared_lock<std::shared_mutex> lock_;
        const T* value_;
        detail::PoisonOnUnwind<const T> poison_;
    };
    class WriteGuard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class NamedSharedLock;
        WriteGuard(std::unique_lock<std::shared_mutex> lock, T* value, std::atomic<bool>* poisoned)
            : lock_(std::move(lock)), value_(value), poison_(poisoned, value, nullptr) {}
        std::unique_lock<std::shared_mutex> lock_;
        T* value_;
        detail::PoisonOnUnwind<T> poison_;
    };

    NamedSharedLock(std::string_view name, T value) : name_(name), value_(std::move(value)) {}
    NamedSharedLock(const NamedSharedLock&) = delete;
    NamedSharedLock& operator=(const NamedSharedLock&) = delete;

    std::string_view name() const { return name_; }

    ReadGuard read() const {
        std::shared_lock lock(mutex_);
        if (poisoned_.load()) throw LockPoisoned(name_);
        return ReadGuard(std::move(lock), &value_, &poisoned_);
    }
    WriteGuard write() {
        std::unique_lock lock(mutex_);
        if (poisoned_.load()) throw LockPoisoned(name_);
        return WriteGuard(std::move(lock), &value_, &poisoned_);
    }

private:
    std::string name_;
    mutable std::shared_mutex mutex_;
    mutable std::atomic<bool> poisoned_{false};
    T value_;
};

} // namespace reelhaven::shell
