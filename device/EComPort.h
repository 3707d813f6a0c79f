#pragma once

#include <QString>

#include <exception>

// An error of the serial component, carrying the message the operator sees.
class EComPort final : public std::exception
{
public:
    explicit EComPort(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
