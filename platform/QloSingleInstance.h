#pragma once
// One running copy per user: a lock file in the user's runtime folder, plus a
// local socket on which the running copy hears a second one asking it to come
// to the front. The socket is the module's of QloInstanceLoader, opened only
// to listen or to ask.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class IQloInstanceListener;

class QloSingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QloSingleInstance)

public:
    enum TResult { Failed = 0, Taken = 1, HeldElsewhere = 2 };

    //! Name is a plain word (no path separators); the lock file and the
    //! socket are named after it.
    explicit QloSingleInstance(const QString &Name, QObject *Parent = nullptr);
    //! Releases the lock and stops listening.
    ~QloSingleInstance() override;

    //! Takes the lock without waiting; a lock left by a dead process is
    //! taken over. Taken: this object holds it and, with ListenNow, listens
    //! for activation requests (else from Listen()); HeldElsewhere: a live
    //! process holds it; Failed: the lock file cannot be made.
    TResult TryLock(bool ListenNow = true);
    //! Starts listening for activation requests, once the lock is held; a
    //! copy that asked meanwhile is heard then.
    void Listen();
    bool IsListening() const { return m_listener != nullptr; }
    //! Gives the lock up and stops listening.
    void Release();
    bool IsLocked() const;

    //! Asks the running copy to come to the front; false when none answered
    //! within TimeoutMs or the socket module can't be loaded. A copy that
    //! holds the lock but does not listen yet (it is still starting) is asked
    //! again until it does.
    bool SendActivation(int TimeoutMs = 2000) const;

    QString LockFileName() const;
    //! The local socket's name (a path in the runtime folder).
    QString ServerName() const;

Q_SIGNALS:
    //! A second copy asked this one to come to the front.
    void activationRequested();

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<IQloInstanceListener> m_listener;
};
