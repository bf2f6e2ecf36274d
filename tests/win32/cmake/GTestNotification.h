// GoogleTest's Notification for a runtime without std::mutex (the Win32 thread model):
// included ahead of every translation unit that sees GoogleTest.
#pragma once

#ifdef __cplusplus
#include <atomic>

extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long dwMilliseconds);

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { m_bNotified.store(true); }
    void WaitForNotification()
    {
        while (!m_bNotified.load())
            Sleep(1);
    }

private:
    std::atomic<bool> m_bNotified{false};
};

} // namespace testing::internal
#endif
