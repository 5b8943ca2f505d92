/*
 * Counts request-body bytes against a per-user and a total limit and hands each grant out as a
 * movable hold. take() checks and books under one lock, and the hold books the same amount back
 * when released. Both work on a ledger they own jointly, whose mutex guards the per-user map and
 * the total.
 */
#include "body_budget.h"

#include <algorithm>

namespace server {

// Shared with the holds, so that a hold outliving the budget gives its bytes
// back to nothing harmful.
struct BodyBudget::Hold::Ledger {
    mutable std::mutex mutex;
    std::map<QString, qint64> byUser;
    qint64 total = 0;

    void giveBack(const QString &user, qint64 bytes)
    {
        std::lock_guard lock(mutex);
        total -= bytes;
        auto it = byUser.find(user);
        // A user whose bytes fall to 0 leaves the map, so it does not grow with users who hold
        // nothing.
        if (it != byUser.end() && (it->second -= bytes) <= 0)
            byUser.erase(it);
    }
};

BodyBudget::Hold::Hold(Hold &&other) noexcept
    : _ledger(std::move(other._ledger)), _user(std::move(other._user)), _bytes(other._bytes)
{
    other._bytes = 0;
}

BodyBudget::Hold &BodyBudget::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        // What this hold already has goes back first; overwriting the fields would leave those
        // bytes booked for good.
        release();
        _ledger = std::move(other._ledger);
        _user = std::move(other._user);
        _bytes = other._bytes;
        other._bytes = 0;
    }
    return *this;
}

void BodyBudget::Hold::release()
{
    if (_ledger && _bytes > 0)
        _ledger->giveBack(_user, _bytes);
    _ledger.reset();
    _bytes = 0;
}

BodyBudget::BodyBudget() : BodyBudget(Options{}) {}

BodyBudget::BodyBudget(Options options) : _options(options), _ledger(std::make_shared<Hold::Ledger>()) {}

std::variant<BodyBudget::Hold, BodyBudget::Refusal> BodyBudget::take(const QString &user, qint64 bytes)
{
    // A negative length counts as 0: it books nothing and cannot lower the sums.
    bytes = std::max<qint64>(0, bytes);
    std::lock_guard lock(_ledger->mutex);
    const auto it = _ledger->byUser.find(user);
    const qint64 mine = it == _ledger->byUser.end() ? 0 : it->second;
    // Reaching the limit exactly is allowed: with 10 MiB held of 16, 6 more fit, and one byte
    // beyond that is UserFull.
    if (mine + bytes > _options.perUser)
        return Refusal::UserFull;
    if (_ledger->total + bytes > _options.total)
        return Refusal::ServerFull;
    if (bytes > 0) {
        _ledger->byUser[user] += bytes;
        _ledger->total += bytes;
    }
    return Hold(_ledger, user, bytes);
}

qint64 BodyBudget::heldBy(const QString &user) const
{
    std::lock_guard lock(_ledger->mutex);
    const auto it = _ledger->byUser.find(user);
    return it == _ledger->byUser.end() ? 0 : it->second;
}

qint64 BodyBudget::held() const
{
    std::lock_guard lock(_ledger->mutex);
    return _ledger->total;
}

} // namespace server
