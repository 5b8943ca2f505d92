#pragma once

#include <QString>

#include <exception>
#include <string>

namespace core {

// Base of every failure the application raises on purpose. The message is a
// finished sentence meant for the user (Spanish) unless the type says otherwise.
class Error : public std::exception {
public:
    explicit Error(QString message) : _message(std::move(message)), _utf8(_message.toStdString()) {}
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};

} // namespace core

// Stored or received data that breaks its format; the message is shown to the user.
class FormatError : public core::Error {
public:
    using Error::Error;
};

// An argument that breaks a rule ("Escribe un nombre").
class ArgumentError : public core::Error {
public:
    using Error::Error;
};

// A required JSON key is missing or has the wrong type.
class TypeError : public core::Error {
public:
    using Error::Error;
};

// A failure reported across a method channel or by a platform service.
class PlatformError : public core::Error {
public:
    PlatformError(QString code, QString message) : Error(std::move(message)), _code(std::move(code)) {}
    const QString &code() const noexcept { return _code; }

private:
    QString _code;
};

// A file-system operation failed (message names the path; not a user sentence).
class IoError : public core::Error {
public:
    using Error::Error;
};
