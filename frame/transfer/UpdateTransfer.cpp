// The update check's HTTPS requests over Qt Network, built as a module of its own (and linked
// into the tests).
#include "frame/UpdateTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <memory>

namespace {

// Runs one blocking GET over Qt Network and returns its outcome as plain Qt Core data. Get sets
// the request's TLS and redirect rules, feeds body pieces to Chunk and byte counts to Progress
// from the reply's signals, then copies the result before the reply is destroyed. The flag
// "stopped" is shared by these handlers and the final read, so neither callback is called again
// after one has answered false.
class TNetworkTransfer final : public IUpdateTransfer {
public:
    TUpdateReply Get(const QUrl& Url, int TimeoutMs, const QList<QByteArray>& CaPem, QEventLoop::ProcessEventsFlags Flags,
                     const std::function<bool(const QByteArray&)>& Chunk,
                     const std::function<bool(qint64, qint64)>& Progress) override {
        QNetworkRequest request(Url);
        // Redirects only from HTTPS to HTTPS; the final address is checked again by the caller.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(TimeoutMs);
        // This copy of the default configuration belongs to the request, so a custom authority
        // list does not change other connections of the process.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!CaPem.isEmpty()) {
            QList<QSslCertificate> authorities;
            for (const QByteArray& pem : CaPem)
                authorities += QSslCertificate::fromData(pem, QSsl::Pem);
            // Replaces the list instead of adding to it: a server certified only by a system
            // authority is then refused.
            ssl.setCaCertificates(authorities);
        }
        request.setSslConfiguration(ssl);
        std::unique_ptr<QNetworkReply> reply(FNetwork.get(request));
        QNetworkReply* r = reply.get();
        bool stopped = false;
        const auto stop = [&] {
            if (!stopped) {
                // Set before abort(), which emits finished() at once and may re-enter the
                // handlers. That signal also ends the loop below, and the reply's error becomes
                // OperationCanceledError.
                stopped = true;
                r->abort();
            }
        };
        QObject::connect(r, &QNetworkReply::readyRead, r, [&] {
            if (!stopped && !Chunk(r->readAll()))
                stop();
        });
        if (Progress)
            QObject::connect(r, &QNetworkReply::downloadProgress, r, [&](qint64 Received, qint64 Total) {
                if (!stopped && !Progress(Received, Total))
                    stop();
            });
        // A reply that has already finished will not emit finished() again, so entering the loop
        // would wait forever.
        if (!r->isFinished()) {
            QEventLoop loop;
            QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec(Flags);
        }
        if (!stopped)
            Chunk(r->readAll()); // whatever arrived with the end of the reply
        TUpdateReply result;
        result.Url = r->url();
        result.Status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result.Reason = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        result.Error = int(r->error());
        return result;
    }

private:
    QNetworkAccessManager FNetwork;
};

} // namespace

extern "C" __attribute__((visibility("default"))) IUpdateTransfer* terravox_update_transfer() {
    // The caller owns the object and frees it through the interface's virtual destructor.
    return new TNetworkTransfer;
}
