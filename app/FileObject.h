#pragma once

// A QML-callable object for a parameter file in JSON form: reads and writes
// its text, keeps the last read file's object and returns four of its
// sections, reads and writes other text files, and merges or copies
// parameter values from another parameter file into its own. Nothing
// registers it; it stands alone.
//
// Text is UTF-8 both ways. Writes go to a temporary file beside the target
// that replaces it only once it is whole, so a failed write keeps the old
// file.

#include <QJsonObject>
#include <QObject>
#include <QString>

class FileObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit FileObject(QObject* parent = nullptr);

    QString source() const { return m_strSource; }
    // Stores the path; emits nothing.
    void setSource(const QString& strSource) { m_strSource = strSource; }

    Q_INVOKABLE QString read();
    Q_INVOKABLE bool write(QString data);
    Q_INVOKABLE bool openFile(QString& filePath, QString& data);
    Q_INVOKABLE bool write2File(QString& data, QString filePath);
    Q_INVOKABLE int mergeValueByOtherTree(QString filePath);
    Q_INVOKABLE void replaceValueByOtherPath(QString filePath);
    Q_INVOKABLE QJsonObject seliceSource();
    Q_INVOKABLE QJsonObject printSource();
    Q_INVOKABLE QJsonObject machineSource();
    Q_INVOKABLE QJsonObject materailSource();

    // Files above this size are not read: a parameter file is far smaller.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

signals:
    void sourceChanged(QString source);

private:
    // The file's text as far as its first zero byte; empty when it cannot
    // be read.
    static QString ReadText(const QString& strPath);
    static bool WriteText(const QString& strPath, const QString& strData);
    QJsonObject Section(const char* szKey) const;
    // Merges (bMerge) or replaces values from the other file; the number of
    // items added.
    int MergeFrom(const QString& strOther, bool bMerge);

    QString m_strSource;
    QJsonObject m_LastRead;
};
