#pragma once

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace server {

// The bytes of request bodies the server holds at once, per user and over
// all users. A body is counted at the length its request announces, from
// before its first byte is read until its answer is ready, so that a user
// who opens many connections and sends their bodies slowly holds no more
// than the user's share of memory, and all users together no more than the
// server's. Safe to use from any thread.
class BodyBudget {
public:
    struct Options {
        qint64 perUser = 16LL * 1024 * 1024;
        qint64 total = 128LL * 1024 * 1024;
    };

    // Bytes taken from the budget; they go back when it is destroyed (or
    // release() is called). Empty when default-made.
    class Hold {
    public:
        Hold() = default;
        ~Hold() { release(); }
        Hold(Hold &&other) noexcept;
        Hold &operator=(Hold &&other) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        void release();
        qint64 bytes() const { return _bytes; }

    private:
        friend class BodyBudget;
        struct Ledger;
        Hold(std::shared_ptr<Ledger> ledger, QString user, qint64 bytes)
            : _ledger(std::move(ledger)), _user(std::move(user)), _bytes(bytes)
        {
        }
        std::shared_ptr<Ledger> _ledger;
        QString _user;
        qint64 _bytes = 0;
    };

    enum class Refusal { UserFull, ServerFull };

    BodyBudget();
    explicit BodyBudget(Options options);

    // Takes bytes for a body of the user's, or says whose share has no room.
    std::variant<Hold, Refusal> take(const QString &user, qint64 bytes);
    // Bytes held now, by one user and by everyone.
    qint64 heldBy(const QString &user) const;
    qint64 held() const;
    const Options &options() const { return _options; }

private:
    Options _options;
    std::shared_ptr<Hold::Ledger> _ledger;
};

} // namespace server
