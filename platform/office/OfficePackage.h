#pragma once
// An Office Open XML package held in memory: every part as its bytes, parsed only when a call
// needs it. Parts that were never parsed, or parsed and not changed, are written back byte for
// byte. Saving writes a new archive beside the target and renames it over the target.

#include "OfficeXml.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class TOfficePackage {
public:
    struct TRelation {
        QString Id, Type, Target, TargetMode;
    };

    // Reads the package at Path. Legacy binary, encrypted, macro-enabled and damaged files, and
    // ZIP entries with absolute or ".." names raise EOfficeRefused naming the file.
    static std::unique_ptr<TOfficePackage> Load(const QString& Path);
    // A package made of the given parts (name, bytes), in that order.
    static std::unique_ptr<TOfficePackage> FromParts(const QList<QPair<QString, QByteArray>>& Parts);
    std::unique_ptr<TOfficePackage> Clone() const;

    // Uncompressed limits, checked while inflating.
    static void SetLimits(qint64 PartLimit, qint64 TotalLimit);

    const QString& SourcePath() const { return FSourcePath; }

    bool Has(const QString& Part) const;
    QStringList Parts() const;
    QByteArray Bytes(const QString& Part) const;
    // The parsed part; parsed on first use.
    xmlDoc* Xml(const QString& Part);
    bool IsParsed(const QString& Part) const;
    bool IsChanged(const QString& Part) const;
    // Marks a parsed part as changed so that it is serialized on save.
    void Touch(const QString& Part);
    void Put(const QString& Part, const QByteArray& Data);
    void Remove(const QString& Part);

    // Content types; Part without the leading "/".
    QString ContentType(const QString& Part);
    void SetOverride(const QString& Part, const QString& Type);
    void RemoveOverride(const QString& Part);
    void EnsureDefault(const QString& Extension, const QString& Type);

    // Relationships of Source ("" for the package itself).
    QList<TRelation> Relations(const QString& Source);
    // The part a relationship points at, resolved against Source.
    QString ResolveTarget(const QString& Source, const QString& Target) const;
    QString TargetOf(const QString& Source, const QString& Id);
    QString AddRelation(const QString& Source, const QString& Type, const QString& TargetPart);
    void RemoveRelation(const QString& Source, const QString& Id);
    // A relationship with a given id and raw target (as a copied part keeps its ids).
    void AddRelationAs(const QString& Source, const QString& Id, const QString& Type, const QString& Target,
                       const QString& TargetMode = QString());
    static QString RelsPartOf(const QString& Source);
    // A relative reference from Source to TargetPart.
    static QString RelativeTarget(const QString& Source, const QString& TargetPart);

    // A part name Prefix + N + Suffix not used yet, N counted from 1.
    QString FreePartName(const QString& Prefix, const QString& Suffix) const;

    // Writes the package to Target atomically. With Replace false an existing Target is never
    // overwritten (raises EOfficeError instead).
    void Save(const QString& Target, bool Replace) const;

private:
    struct TPart {
        QByteArray Data;
        OfficeXml::TDocPtr Doc;
        bool Dirty = false;
    };
    TPart* Find(const QString& Part);
    const TPart* Find(const QString& Part) const;

    QString FSourcePath;
    std::vector<QString> FOrder;
    std::map<QString, TPart> FParts;
};
