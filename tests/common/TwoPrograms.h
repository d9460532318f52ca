#pragma once
// Two copies of the running test program changing one file at the same moment, round after round,
// as two users' programs would. The parent starts this test program twice, each running only the
// child test named and kept running across the rounds; every round it tells both children the
// round, and once both are waiting on the barrier (tests/common/Barrier.h) releases them, so both
// take their step at the same instant; then it waits until both have done it.

#include "tests/common/Barrier.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>

namespace TwoPrograms {

inline const char* const IndexVariable = "TERRAVOX_TWO_PROGRAMS_INDEX";
// What the children say to the parent; the rest of their output is the test program's own.
inline const QByteArray Tag = "@@two-programs ";

// In a child: its number (0 or 1); -1 in a run of the test program that is no child.
inline int ChildIndex() {
    bool ok = false;
    const int i = qEnvironmentVariable(IndexVariable).toInt(&ok);
    return ok ? i : -1;
}

// In a child: runs Step for every round the parent releases, until the parent closes the input.
// Step answers an empty text when it did its change, else what went wrong (or, for a parent that
// takes the answers, what it did). Prepare, when given, runs before the child says it is ready:
// what each round needs before the race (a file opened), so that only Step races.
inline void ServeRounds(const std::function<QString(int Round)>& Step,
                        const std::function<void(int Round)>& Prepare = {}) {
    const int barrier = Barrier::InheritedReadEnd();
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        int round = 0;
        if (std::sscanf(line, "round %d", &round) != 1)
            break;
        if (Prepare)
            Prepare(round);
        std::printf("%sready %d\n", Tag.constData(), round);
        std::fflush(stdout);
        // Blocks until the parent lets both children go.
        if (!Barrier::Wait(barrier))
            break;
        QString failure = Step(round);
        failure.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::printf("%sdone %d %s\n", Tag.constData(), round, failure.toUtf8().constData());
        std::fflush(stdout);
    }
}

class TTwoPrograms {
public:
    // ChildTest: the gtest name of the child test; Environment: the children's (the shared files'
    // folders), to which the barrier and each child's number are added.
    TTwoPrograms(const QString& ChildTest, QProcessEnvironment Environment) {
        FBarrier.Export(Environment);
        for (int i = 0; i < 2; ++i) {
            FChild[i] = std::make_unique<QProcess>();
            QProcessEnvironment e = Environment;
            e.insert(QString::fromLatin1(IndexVariable), QString::number(i));
            FChild[i]->setProcessEnvironment(e);
            FChild[i]->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            FChild[i]->start(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("--gtest_filter=") + ChildTest});
        }
    }
    ~TTwoPrograms() {
        for (auto& c : FChild) {
            c->closeWriteChannel();
            if (!c->waitForFinished(60000))
                c->kill();
            c->waitForFinished(5000);
        }
    }
    TTwoPrograms(const TTwoPrograms&) = delete;
    TTwoPrograms& operator=(const TTwoPrograms&) = delete;

    // One round with both children released at once. Empty when both did their step; else what
    // went wrong, child by child. With Said, what each child answered goes there (null for a child
    // that ended without answering) and is no failure.
    QString Round(int N, std::array<QString, 2>* Said = nullptr) {
        QString failure;
        for (auto& c : FChild)
            c->write(QByteArray("round ") + QByteArray::number(N) + '\n');
        for (int i = 0; i < 2; ++i)
            if (const QString said = Await(i, "ready " + QByteArray::number(N)); said.isNull())
                failure += QStringLiteral("программа %1 не готова к шагу %2; ").arg(i).arg(N);
        // Both wait on the barrier now (or one is gone): one write lets both go.
        FBarrier.Release(2);
        for (int i = 0; i < 2; ++i) {
            const QString said = Await(i, "done " + QByteArray::number(N));
            if (Said) {
                (*Said)[i] = said.isNull() ? QString() : said.trimmed();
                continue;
            }
            if (said.isNull())
                failure += QStringLiteral("программа %1 не закончила шаг %2; ").arg(i).arg(N);
            else if (!said.trimmed().isEmpty())
                failure += QStringLiteral("программа %1: %2; ").arg(i).arg(said.trimmed());
        }
        return failure;
    }

private:
    // The rest of the child's line that starts with the tag and What; null when the child ended or
    // said nothing of it for a minute.
    QString Await(int Index, const QByteArray& What) {
        QProcess& c = *FChild[Index];
        const QByteArray prefix = Tag + What;
        const QDeadlineTimer deadline(60000);
        for (;;) {
            while (c.canReadLine()) {
                const QByteArray line = c.readLine();
                if (line.startsWith(prefix))
                    return QString::fromUtf8(line.mid(prefix.size()));
            }
            if (c.state() == QProcess::NotRunning || deadline.hasExpired())
                return {};
            c.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        }
    }

    Barrier::TBarrier FBarrier;
    std::array<std::unique_ptr<QProcess>, 2> FChild;
};

} // namespace TwoPrograms
