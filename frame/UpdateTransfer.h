#pragma once
// The HTTPS requests of the update check. The network library is reached only through this, from
// a module beside the program loaded by the first check, so that the program's start does not
// load it. Qt Core types only: the module needs nothing else of the program.

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

struct TUpdateReply {
    QUrl Url;        // the final address, after redirects
    QVariant Status; // the HTTP status; invalid when there was none
    QString Reason;  // the HTTP reason phrase
    int Error = 0;   // QNetworkReply::NetworkError
};

class IUpdateTransfer {
public:
    virtual ~IUpdateTransfer() = default;
    // A GET of Url that trusts only CaPem (certificates, PEM) when it is not empty. Chunk takes the
    // body piece by piece and answers false to stop the transfer; Progress (may be empty) answers
    // false to stop it too. Waits for the end in a local event loop run with Flags.
    virtual TUpdateReply Get(const QUrl& Url, int TimeoutMs, const QList<QByteArray>& CaPem,
                             QEventLoop::ProcessEventsFlags Flags, const std::function<bool(const QByteArray&)>& Chunk,
                             const std::function<bool(qint64, qint64)>& Progress) = 0;
};

// The module's one entry: a transfer with a network access manager of its own.
#define TERRAVOX_UPDATE_TRANSFER_ENTRY "terravox_update_transfer"
extern "C" IUpdateTransfer* terravox_update_transfer();
