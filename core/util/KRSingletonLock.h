#pragma once

#include <QRecursiveMutex>

// The one recursive lock shared by the whole process.
class KRSingletonLock : public QRecursiveMutex {
public:
    static KRSingletonLock* getInstance();

private:
    KRSingletonLock() = default;
};
