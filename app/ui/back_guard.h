#pragma once

namespace core {

// A page that decides itself what going back means (asking before a running
// quiz is left, say): the navigator's Escape goes back through goBack()
// instead of popping the page, as the page's own back arrow does.
class BackGuard {
public:
    virtual ~BackGuard() = default;
    virtual void goBack() = 0;
};

} // namespace core
