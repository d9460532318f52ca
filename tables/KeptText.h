#pragma once
// A short text a thread keeps from call to call, in plain storage: a thread's own object with a
// destructor (a QString) registers that destructor under the dynamic loader's lock at first use,
// and an import's reading would wait there while GDAL is being loaded beside it.

#include <QString>
#include <algorithm>
#include <iterator>

struct TKeptText {
    char16_t Text[32]{};
    qsizetype Length = 0;

    // False, nothing kept, for a text longer than the storage.
    bool Keep(const QString& S) {
        if (S.size() > qsizetype(std::size(Text)))
            return false;
        Length = S.size();
        std::copy_n(S.utf16(), Length, Text);
        return true;
    }
    QString Get() const { return QString(reinterpret_cast<const QChar*>(Text), Length); }
};
