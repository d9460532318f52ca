#pragma once
// Failures of the program: exceptions carrying a Russian message.

#include <QByteArray>
#include <QString>
#include <exception>

class ETerravox : public std::exception {
public:
    explicit ETerravox(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A text that is not a number of the expected kind.
class EConvertError : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// Division by zero, an invalid operation or an overflow: raised explicitly so that NaN or
// infinity never reaches a statement, a file or a display.
class EMathError : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// A file that cannot be opened, read or written.
class EInOutError : public ETerravox {
public:
    using ETerravox::ETerravox;
};
