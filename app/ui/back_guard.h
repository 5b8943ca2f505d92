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

// A page that can hold an input of its own in progress beyond a text field
// with the keyboard (a text box being written, a selection on the page): the
// navigator's Escape ends it first. endInput() ends it and says whether there
// was one.
class InputHolder {
public:
    virtual ~InputHolder() = default;
    virtual bool endInput() = 0;
};

} // namespace core
