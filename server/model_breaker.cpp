/*
 * Callers take a pass from admit(), make the call without the lock held, and hand the same pass
 * back to report(), which opens or closes the breaker.
 */
#include "model_breaker.h"

namespace server {

ModelBreaker::Pass ModelBreaker::admit(Clock::time_point now)
{
    std::lock_guard lock(_mutex);
    if (!_open)
        return Pass::Call;
    if (_probing || now < _coolUntil)
        return Pass::Skip;
    // Stays set until the Probe pass is reported. Until then, and while the breaker is open, other
    // callers are skipped even though the cooling is over.
    _probing = true;
    return Pass::Probe;
}

void ModelBreaker::report(Pass pass, Outcome outcome, Clock::time_point now)
{
    std::lock_guard lock(_mutex);
    if (pass == Pass::Probe)
        _probing = false;
    switch (outcome) {
    case Outcome::Answered:
        _failures = 0;
        _open = false;
        return;
    // A cancelled probe leaves the breaker open with its cooling already past, so the next call
    // probes at once.
    case Outcome::Cancelled:
        return;
    case Outcome::Failed:
        // A call let through before the breaker opened counts too; a failed
        // probe cools again at once.
        ++_failures;
        if (pass == Pass::Probe || (!_open && _failures >= _options.failures)) {
            _open = true;
            _coolUntil = now + _options.cooling;
        }
        return;
    }
}

bool ModelBreaker::open() const
{
    std::lock_guard lock(_mutex);
    return _open;
}

} // namespace server
