// The fuzz targets without libFuzzer (any compiler): every seed, then changes of the seeds made
// at random (bytes flipped, cut, repeated, tokens of the dictionary put in) until the time is
// up. A crash or a sanitizer report ends the run; the input that caused it is kept first in the
// file named by -keep=, so that it can be replayed: <target> <that file>.
//   <target> [-max_total_time=S] [-dict=FILE] [-keep=FILE] [-seed=N] FILE|FOLDER...

#include <QByteArray>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

QByteArray ReadFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Tokens of a libFuzzer dictionary: name="text" lines with \\, \" and \xNN escapes.
std::vector<QByteArray> ReadDictionary(const QString& Path) {
    std::vector<QByteArray> out;
    static const QRegularExpression entry(QStringLiteral("^[^#=]*=?\\s*\"(.*)\"\\s*$"));
    for (const QByteArray& line : ReadFile(Path).split('\n')) {
        const auto m = entry.match(QString::fromLatin1(line.trimmed()));
        if (!m.hasMatch())
            continue;
        const QByteArray text = m.captured(1).toLatin1();
        QByteArray token;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 >= text.size()) {
                token += text[i];
            } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
                token += char(text.mid(i + 2, 2).toInt(nullptr, 16));
                i += 3;
            } else {
                token += text[++i];
            }
        }
        out.push_back(token);
    }
    return out;
}

QByteArray Mutate(QByteArray in, const std::vector<QByteArray>& Dict, const std::vector<QByteArray>& Seeds,
                  QRandomGenerator& R) {
    const int steps = 1 + int(R.bounded(4));
    for (int s = 0; s < steps; ++s) {
        const qsizetype n = in.size();
        const qsizetype at = n ? qsizetype(R.bounded(int(n))) : 0;
        switch (R.bounded(7)) {
        case 0: // flip a bit
            if (n)
                in[at] = char(in[at] ^ (1 << R.bounded(8)));
            break;
        case 1: // a random byte
            if (n)
                in[at] = char(R.bounded(256));
            break;
        case 2: // cut a piece out
            if (n)
                in.remove(at, 1 + qsizetype(R.bounded(int(std::min<qsizetype>(n - at, 64)))));
            break;
        case 3: // repeat a piece
            if (n)
                in.insert(at, in.mid(at, 1 + qsizetype(R.bounded(int(std::min<qsizetype>(n - at, 64))))));
            break;
        case 4: // a token of the dictionary
            if (!Dict.empty())
                in.insert(at, Dict[R.bounded(quint32(Dict.size()))]);
            break;
        case 5: // cut the end off
            in.truncate(at);
            break;
        default: // a piece of another seed
            if (!Seeds.empty()) {
                const QByteArray& o = Seeds[R.bounded(quint32(Seeds.size()))];
                if (!o.isEmpty()) {
                    const qsizetype from = qsizetype(R.bounded(int(o.size())));
                    in.insert(at, o.mid(from, 1 + qsizetype(R.bounded(int(std::min<qsizetype>(o.size() - from, 256))))));
                }
            }
        }
    }
    return in;
}

void Run(const QByteArray& Input, const QString& Keep) {
    if (!Keep.isEmpty()) {
        QFile f(Keep);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(Input);
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Input.constData()), size_t(Input.size()));
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 0;
    quint32 seed = 1;
    QString keep;
    std::vector<QByteArray> dict, seeds;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("-max_total_time=")))
            seconds = a.mid(16).toInt();
        else if (a.startsWith(QLatin1String("-dict=")))
            dict = ReadDictionary(a.mid(6));
        else if (a.startsWith(QLatin1String("-keep=")))
            keep = a.mid(6);
        else if (a.startsWith(QLatin1String("-seed=")))
            seed = a.mid(6).toUInt();
        else if (QFileInfo(a).isDir()) {
            QDirIterator it(a, QDir::Files, QDirIterator::Subdirectories);
            QStringList files;
            while (it.hasNext())
                files << it.next();
            files.sort();
            for (const QString& f : files)
                seeds.push_back(ReadFile(f));
        } else if (QFileInfo(a).isFile()) {
            seeds.push_back(ReadFile(a));
        }
    }
    for (const QByteArray& s : seeds)
        Run(s, keep);
    std::fprintf(stderr, "%zu seeds passed\n", seeds.size());
    QRandomGenerator random(seed);
    QElapsedTimer clock;
    clock.start();
    long runs = 0;
    while (!seeds.empty() && clock.elapsed() < qint64(seconds) * 1000) {
        Run(Mutate(seeds[random.bounded(quint32(seeds.size()))], dict, seeds, random), keep);
        ++runs;
    }
    std::fprintf(stderr, "%ld changed inputs passed in %lld s\n", runs, clock.elapsed() / 1000);
    if (!keep.isEmpty())
        QFile::remove(keep);
    return 0;
}
