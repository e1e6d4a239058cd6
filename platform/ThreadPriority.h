#pragma once

// A thread priority p from 0.0 to 1.0 (0.5 normal) is a nice offset round((0.5 - p) * 20)
// added to the process's nice value, clamped to 0..19. Only the calling thread changes.
class ThreadPriority {
public:
    static int niceValueFor(double priority, int processNice);
    // Answers false when the system refuses the change (an unprivileged thread may not
    // lower its nice value); the thread then keeps its own.
    static bool setCurrentThreadPriority(double priority);
};
